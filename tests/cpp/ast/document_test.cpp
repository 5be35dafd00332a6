#include "ast/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace velorin::ast;

TEST(Text, InlineAndHeapStorage) {
  EXPECT_EQ(sizeof(Text), 24u);
  Text small("twenty-three bytes, yes");  // 23 bytes stay inline
  ASSERT_EQ(small.size(), 23u);
  EXPECT_EQ(small.capacity(), Text::kInline);
  Text big = small;
  big += "!";
  EXPECT_EQ(big, "twenty-three bytes, yes!");
  EXPECT_GT(big.capacity(), Text::kInline);
  big.append(big.view());  // appending itself survives reallocation
  EXPECT_EQ(big, "twenty-three bytes, yes!twenty-three bytes, yes!");
  Text moved = std::move(big);
  EXPECT_TRUE(big.empty());
  EXPECT_EQ(moved.size(), 48u);
  big = moved;  // a moved-from text takes a new value
  EXPECT_EQ(big, moved);
  big.resize(3);
  big.push_back('x');
  EXPECT_EQ(big, "twex");
  Text copy = small;
  copy.clear();
  copy += std::string(40, 'y');
  EXPECT_EQ(copy.size(), 40u);
  EXPECT_EQ(small, "twenty-three bytes, yes");
  EXPECT_LT(Text("Z"), Text("a"));
  EXPECT_LT(Text("z"), Text("\xC3\xA9"));  // bytes compare unsigned
}

TEST(Document, DefaultsAndMetaOrder) {
  Document d;
  EXPECT_EQ(d.api_version.numbers, (std::vector<std::uint32_t>{1, 23, 1, 2}));
  EXPECT_TRUE(d.meta.empty());
  for (const char* k : {"date", "author", "Title", "Author"}) d.meta.insert(k, MetaValue::string(k));
  d.meta.insert("date", MetaValue::boolean(true));  // replaces
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.meta) keys.push_back(k.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"Author", "Title", "author", "date"}));
  ASSERT_NE(d.meta.find("date"), nullptr);
  EXPECT_TRUE(d.meta.find("date")->as<MetaValue::MetaBool>().value);
  EXPECT_EQ(d.meta.find("nope"), nullptr);
}

TEST(Document, LargeMetaInDescendingOrderSortsOnceAndLastRepeatWins) {
  MetaMap m;
  for (int i = 999; i >= 0; --i) m.insert(Text(std::to_string(1000 + i)), MetaValue::string("first"));
  m.insert("1500", MetaValue::string("last"));  // a repeat among the unsorted
  m.insert("1500", MetaValue::string("later"));
  ASSERT_EQ(m.size(), 1000u);
  EXPECT_EQ(m.find("1500")->as<MetaValue::MetaString>().text, "later");
  EXPECT_TRUE(m.erase("1000"));
  m.insert("0999", MetaValue::boolean(true));
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k.str());
  ASSERT_EQ(keys.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "0999");
  EXPECT_EQ(keys[1], "1001");
}

TEST(Document, CopyIsDeepAndEqualityStructural) {
  Table t;
  t.caption.short_caption = Inlines{};
  t.bodies.push_back(TableBody{Attr{}, 1, {}, {Row{Attr{}, {Cell{Attr{}, Alignment::AlignLeft, 1, 2, {Block::para({Inline::str("c")})}}}}}});
  Attr a{"id", {"x"}, {{"k", "v"}, {"k", "w"}}};
  Block orig = Block::div(a, {Block::table(t), Block::header(0, {}, {Inline::note({Block::plain({Inline::str("n")})})})});
  Block copy = orig;
  EXPECT_EQ(copy, orig);
  // The copy owns its own cell content.
  auto& cell = copy.as<Block::Div>().content[0].as<Block::Table>().table->bodies[0].body[0].cells[0];
  cell.content[0].as<Block::Para>().content[0] = Inline::str("changed");
  EXPECT_NE(copy, orig);

  Caption absent, empty;
  empty.short_caption = Inlines{};
  EXPECT_NE(absent, empty);
  EXPECT_EQ(a.attributes.size(), 2u);  // duplicate keys kept in order
}

TEST(Document, MoveAssignFromOwnChild) {
  Block b = Block::block_quote({Block::block_quote({Block::para({Inline::str("x")})})});
  b = std::move(b.as<Block::BlockQuote>().content[0]);
  ASSERT_EQ(b.kind(), Block::Kind::BlockQuote);
  EXPECT_EQ(b.as<Block::BlockQuote>().content[0], Block::para({Inline::str("x")}));
  Inline i = Inline::emph({Inline::strong({Inline::str("y")})});
  i = i.as<Inline::Emph>().content[0];  // copy-assign from own child
  EXPECT_EQ(i, Inline::strong({Inline::str("y")}));
}

TEST(Document, WrapperConstructorsAsValues) {
  InlineWrapper wrappers[] = {Inline::emph, Inline::underline, Inline::strong, Inline::strikeout,
                              Inline::superscript, Inline::subscript, Inline::small_caps};
  for (std::size_t k = 0; k < std::size(wrappers); ++k) {
    Inline w = wrappers[k]({Inline::str("a")});
    EXPECT_EQ(static_cast<int>(w.kind()), static_cast<int>(k) + 1);
    ASSERT_NE(w.children(), nullptr);
    EXPECT_EQ(w.children()->size(), 1u);
  }
  EXPECT_EQ(name(Inline::Kind::SmallCaps), "SmallCaps");
  EXPECT_EQ(name(Block::Kind::HorizontalRule), "HorizontalRule");
}

// A one-element list built by moving (a braced list would copy).
template <class T>
std::vector<T> one(T&& x) {
  std::vector<T> v;
  v.push_back(std::move(x));
  return v;
}

// Nested blocks and inlines 100,000 levels deep: build, copy, compare and
// drop on the ordinary test stack.
TEST(Document, DeepTreeIsStackSafe) {
  constexpr int kDepth = 100000;
  Inline in = Inline::str("leaf");
  for (int i = 0; i < kDepth; ++i) in = Inline::emph(one(std::move(in)));
  Block b = Block::para(one(std::move(in)));
  for (int i = 0; i < kDepth; ++i) b = Block::block_quote(one(std::move(b)));
  Document d;
  d.blocks.push_back(std::move(b));
  MetaValue m = MetaValue::string("m");
  for (int i = 0; i < kDepth; ++i) m = MetaValue::list(one(std::move(m)));
  d.meta.insert("deep", std::move(m));

  Document c = d;
  EXPECT_EQ(c, d);
  // Change the innermost leaf of the copy; equality must see it.
  Block* cur = &c.blocks[0];
  while (cur->is<Block::BlockQuote>()) cur = &cur->as<Block::BlockQuote>().content[0];
  Inline* leaf = &cur->as<Block::Para>().content[0];
  while (leaf->is<Inline::Emph>()) leaf = &leaf->as<Inline::Emph>().content[0];
  *leaf = Inline::str("other");
  EXPECT_NE(c, d);
}

// The wide payloads live in boxes: deep chains of them copy, compare and drop
// on the work lists, a moved-from node stays usable, and visit() hands out
// the payload itself.
TEST(Document, BoxedPayloadsBehaveAsValues) {
  constexpr int kDepth = 100000;
  Inline in = Inline::math(MathType::InlineMath, "x^2");
  for (int i = 0; i < kDepth; ++i) {
    switch (i % 4) {
      case 0: in = Inline::link(Attr{"a", {}, {}}, one(std::move(in)), Target{"u", "t"}); break;
      case 1: in = Inline::span(Attr{}, one(std::move(in))); break;
      case 2: in = Inline::quoted(QuoteType::SingleQuote, one(std::move(in))); break;
      default: in = Inline::cite({Citation{"k", {}, {}, CitationMode::NormalCitation, 0, 0}}, one(std::move(in)));
    }
  }
  Inline copy = in;
  EXPECT_EQ(copy, in);
  Inline* leaf = &copy;
  while (Inlines* c = leaf->children()) leaf = &(*c)[0];
  ASSERT_EQ(leaf->kind(), Inline::Kind::Math);
  leaf->as<Inline::Math>().text = "y";
  EXPECT_NE(copy, in);

  Inline link = Inline::link(Attr{}, {Inline::str("t")}, Target{"u", ""});
  Inline taken = std::move(link);
  EXPECT_EQ(taken.as<Inline::Link>().target->url, "u");
  Inline again = link;  // moved-from: copies, compares and drops safely
  EXPECT_EQ(again, link);
  EXPECT_EQ(link.children(), nullptr);
  link = Inline::code(Attr{}, "c");
  EXPECT_EQ(link.get_if<Inline::Code>()->text, "c");
  EXPECT_EQ(link.get_if<Inline::Link>(), nullptr);

  std::string seen;
  visit([&](const auto& p) {
    if constexpr (requires { p.text; }) seen = std::string(p.text.view());
  }, link);
  EXPECT_EQ(seen, "c");
}

// Cell and row attributes are null until given a value: empty and null
// compare equal, reading an empty one is safe, and an empty value frees it.
TEST(Document, SparseAttributesOfCellsAndRows) {
  EXPECT_LE(sizeof(Cell), 40u);
  Cell plain;
  EXPECT_TRUE(plain.attr.empty());
  EXPECT_TRUE(plain.attr->identifier.empty());

  Cell made;
  made.attr.mut();  // created, still empty
  EXPECT_EQ(made, plain);
  made.attr.mut().classes.push_back("num");
  EXPECT_NE(made, plain);
  EXPECT_EQ(made.attr->classes.size(), 1u);

  Cell copy = made;
  copy.attr.mut().identifier = "c1";
  EXPECT_EQ(made.attr->identifier, "");  // deep copy
  EXPECT_EQ(static_cast<const Attr&>(copy.attr).identifier, "c1");

  copy.attr = Attr{};
  EXPECT_TRUE(copy.attr.empty());
  EXPECT_EQ(copy, plain);
  copy = made;
  EXPECT_EQ(copy, made);
  Cell taken = std::move(copy);
  EXPECT_EQ(taken, made);
  EXPECT_TRUE(copy.attr.empty());

  Row r{Attr{"r", {}, {}}, {made, plain}};
  EXPECT_EQ(r.attr->identifier, "r");
  EXPECT_EQ(Row(r), r);
}

// Links, images, spans and code keep their attributes the same way, and a
// link's or image's target inside the node: a copy is deep, and a target
// or attribute changed on one side leaves the other as it was.
TEST(Document, InlineAttributesSparseAndTargetsInPlace) {
  Inline bare = Inline::link(Attr{}, {Inline::str("t")}, Target{"u", ""});
  Inline given = Inline::link(Attr{"id", {"c"}, {{"k", "v"}}}, {Inline::str("t")}, Target{"u", ""});
  auto& b = bare.as<Inline::Link>();
  EXPECT_TRUE(b.attr.empty());
  EXPECT_EQ(given.as<Inline::Link>().attr->classes[0], "c");

  Inline copy = given;
  auto& c = copy.as<Inline::Link>();
  c.attr.mut().identifier = "other";
  c.target->url = "v";
  EXPECT_EQ(given.as<Inline::Link>().attr->identifier, "id");
  EXPECT_EQ(given.as<Inline::Link>().target->url, "u");
  c.attr = Attr{};
  c.target->url = "u";
  EXPECT_EQ(copy, bare);

  b.attr.mut();  // created, still empty: equal to none
  EXPECT_EQ(bare, Inline::link(Attr{}, {Inline::str("t")}, Target{"u", ""}));
  EXPECT_NE(Inline::image(Attr{}, {}, Target{"i", "t"}), Inline::image(Attr{}, {}, Target{"i", ""}));
  EXPECT_NE(Inline::span(Attr{"s", {}, {}}, {}), Inline::span(Attr{}, {}));
  EXPECT_EQ(Inline::code(Attr{"x", {}, {}}, "c").as<Inline::Code>().attr->identifier, "x");
}

// An inline keeps its kind in the last byte of a Str's text: a Str of any
// length (up to the 23 bytes kept inside, past them on the heap, grown in
// place across that edge) stays a Str, and every other kind survives copy,
// move and comparison.
TEST(Document, InlineKindsInTwentyFourBytes) {
  static_assert(sizeof(Inline) == 24);
  for (std::size_t n : {0u, 1u, 22u, 23u, 24u, 200u}) {
    Inline s = Inline::str(Text(std::string(n, 'x')));
    EXPECT_EQ(s.kind(), Inline::Kind::Str) << n;
    EXPECT_EQ(s.as<Inline::Str>().text.size(), n);
  }
  Inline grown = Inline::str("");
  for (int i = 0; i < 40; ++i) {
    grown.as<Inline::Str>().text.push_back('y');
    ASSERT_EQ(grown.kind(), Inline::Kind::Str) << i;
  }
  EXPECT_EQ(grown.as<Inline::Str>().text, std::string(40, 'y'));

  Inlines all = {Inline::str(std::string(30, 's')), Inline::emph({Inline::str("e")}),
                 Inline::underline({}), Inline::strong({}), Inline::strikeout({}), Inline::superscript({}),
                 Inline::subscript({}), Inline::small_caps({}), Inline::quoted(QuoteType::SingleQuote, {}),
                 Inline::cite({}, {}), Inline::code(Attr{"id", {}, {}}, "c"), Inline::space(),
                 Inline::soft_break(), Inline::line_break(), Inline::math(MathType::DisplayMath, "m"),
                 Inline::raw_inline("html", "<b>"), Inline::link({}, {}, Target{"u", "t"}),
                 Inline::image({}, {}, Target{"i", ""}), Inline::note({}), Inline::span({}, {})};
  ASSERT_EQ(all.size(), static_cast<std::size_t>(Inline::kKinds));
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(static_cast<std::size_t>(all[k].kind()), k);
    Inline copy = all[k];
    EXPECT_EQ(copy, all[k]);
    Inline moved = std::move(copy);
    EXPECT_EQ(moved, all[k]);
    EXPECT_EQ(copy.kind(), Inline::Kind::Str);  // a moved-from inline is an empty Str
    for (std::size_t j = 0; j < all.size(); ++j)
      if (j != k) EXPECT_NE(all[j], all[k]) << j << " " << k;
  }
  EXPECT_EQ(all[10].as<Inline::Code>().attr->identifier, "id");
  EXPECT_EQ(all[16].as<Inline::Link>().target->url, "u");
}
