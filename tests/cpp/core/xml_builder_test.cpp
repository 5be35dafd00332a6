/*
 * Checks the XML element tree and its streaming writer by comparing the exact text they produce.
 * An Element is built by chained or pushed children and then rendered compact, indented or as a
 * document, while an OpenElement writes the same markup to a string as the content arrives. Names,
 * text and attribute values have their own storage or escaping rules, tested apart from the tree.
 * Random trees are checked in two ways: a Python parser must accept them, and streaming must give
 * the same bytes as rendering whole. Very deep chains cover freeing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include <unistd.h>

#include "core/container/xml.hpp"

using velorin::core::container::xml::Element;
using velorin::core::container::xml::Name;
using velorin::core::container::xml::OpenElement;
using velorin::core::container::xml::escape_attribute;
using velorin::core::container::xml::escape_text;
using velorin::core::container::xml::is_xml_char;

namespace {
std::string compact(const Element& e) {
  std::string s;
  e.render_into(s);
  return s;
}
std::string pretty(const Element& e) {
  std::string s;
  e.render_pretty(s, 0);
  return s;
}
}  // namespace

TEST(XmlBuilder, Forms) {
  struct Case {
    Element e;
    std::string compact, pretty;
  };
  // The indented form keeps an element holding only text on one line, since added space would
  // become part of that text. Once there is a child element, each child gets its own line, two
  // spaces deeper per level, and so does text beside it.
  const Case cases[] = {
      {Element("a"), "<a />", "<a />"},
      {Element("a").attr("b", "x&y"), "<a b=\"x&amp;y\" />", "<a b=\"x&amp;y\" />"},
      {Element("a").text("1 < 2"), "<a>1 &lt; 2</a>", "<a>1 &lt; 2</a>"},
      {Element("a").child(Element("b")).text("t"), "<a><b />t</a>", "<a>\n  <b />\n  t\n</a>"},
      {Element("w:p").child(Element("w:r").child(Element("w:t").text("x"))),
       "<w:p><w:r><w:t>x</w:t></w:r></w:p>", "<w:p>\n  <w:r>\n    <w:t>x</w:t>\n  </w:r>\n</w:p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact(c.e), c.compact);
    EXPECT_EQ(pretty(c.e), c.pretty);
  }
}

TEST(XmlBuilder, EndTagOnEmptyElements) {
  Element e = Element("math").child(Element("mspace").attr("width", "1em")).child(Element("mi").text("x"));
  std::string s;
  // With EndTag an element without content gets a separate end tag; without the argument the same
  // element ends in " />", as in the cases above.
  e.render_into(s, velorin::core::container::xml::Empty::EndTag);
  EXPECT_EQ(s, "<math><mspace width=\"1em\"></mspace><mi>x</mi></math>");
}

TEST(XmlBuilder, Documents) {
  Element e("a");
  EXPECT_EQ(e.render_document(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a />");
  // The indented document ends in a newline, the compact one does not.
  EXPECT_EQ(e.render_document_pretty(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a />\n");
}

TEST(XmlBuilder, RawChildrenAndLastElement) {
  Element e("p");
  // Raw markup goes out unescaped and is not parsed, so the caller must supply well-formed markup.
  // For the same reason the element names inside it are unknown to last_child_element_name.
  e.push_raw("<x/>&<y/>");
  EXPECT_EQ(compact(e), "<p><x/>&<y/></p>");
  EXPECT_EQ(e.last_child_element_name(), std::nullopt);
  Element f = Element("r").child(Element("x")).child(Element("y")).text("z");
  // Text after the last element is passed over, so the answer is y and not nothing.
  EXPECT_EQ(f.last_child_element_name(), "y");
}

TEST(XmlBuilder, Escaping) {
  struct Case {
    std::string in, text, attr;
  };
  // Attributes write tab, newline and carriage return as character references, because a parser
  // turns the bare characters into spaces there. The double quote is escaped only in attributes,
  // whose values stand between double quotes. Characters that XML 1.0 forbids are dropped, not
  // replaced.
  const Case cases[] = {
      {"a\n\tb", "a\n\tb", "a&#10;&#9;b"},
      {"\r", "\r", "&#13;"},
      {"'\"", "'\"", "'&quot;"},
      {"x\x01y\xEF\xBF\xBFz", "xyz", "xyz"},            // U+0001 and U+FFFF dropped
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"<&>", "&lt;&amp;&gt;", "&lt;&amp;&gt;"},
  };
  for (const auto& c : cases) {
    std::string t, a;
    escape_text(c.in, t);
    escape_attribute(c.in, a);
    EXPECT_EQ(t, c.text);
    EXPECT_EQ(a, c.attr);
  }
  EXPECT_TRUE(is_xml_char(0x9));
  EXPECT_FALSE(is_xml_char(0x1));
  EXPECT_FALSE(is_xml_char(0xFFFE));
  EXPECT_TRUE(is_xml_char(0x10000));
}

// A first text is kept in the element; every reading and writing sees it
// in its place before the children.
TEST(XmlBuilder, LeadingTextReadsInOrder) {
  Element e("r");
  e.text("a");
  e.push(Element("b").text("c"));
  e.text("d");
  EXPECT_EQ(compact(e), "<r>a<b>c</b>d</r>");
  EXPECT_EQ(pretty(e), "<r>\n  a\n  <b>c</b>\n  d\n</r>");
  EXPECT_EQ(e.inner_text(), "acd");
  // Only the element's own texts are listed, so the "c" inside b is left out, while inner_text
  // above joins it in document order.
  EXPECT_EQ(e.direct_texts(), (std::vector<std::string_view>{"a", "d"}));
  // There is other content beside the text, so there is no single text to give.
  EXPECT_EQ(e.only_text(), std::nullopt);
  EXPECT_EQ(e.descendant("b")->inner_text(), "c");
  const Element copy = e;
  EXPECT_EQ(compact(copy), "<r>a<b>c</b>d</r>");

  Element mi("mi", "x");
  EXPECT_EQ(mi.only_text(), "x");
  mi.set_only_text("y");
  EXPECT_EQ(compact(mi), "<mi>y</mi>");
  // An empty text is still content: the element keeps its end tag.
  mi.set_only_text("");
  EXPECT_EQ(compact(mi), "<mi></mi>");
  EXPECT_EQ(compact(Element("w:t").text("")), "<w:t></w:t>");
  EXPECT_EQ(compact(Element("w:t", "")), "<w:t></w:t>");
  EXPECT_EQ(compact(Element("w:t")), "<w:t />");
}

TEST(XmlBuilder, NamesFromLiteralsAndCopies) {
  const std::string long_name = "text:list-level-style-number-and-more";  // past the inline room
  const std::string short_name = "w:p";
  for (const std::string& n : {long_name, short_name}) {
    Name a(n);
    Name b = a;
    Name c = std::move(a);
    EXPECT_EQ(b, std::string_view(n));
    EXPECT_EQ(c, b);
    EXPECT_TRUE(a.empty());
    Element e(n);
    e.attr(Name(n), "v");
    EXPECT_EQ(compact(e), "<" + n + " " + n + "=\"v\" />");
  }
  Name lit("mrow");
  EXPECT_EQ(lit, "mrow");
  EXPECT_EQ(lit.size(), 4u);

  // Assigning a part of itself: the characters are copied before the old
  // ones go.
  Name self(long_name);
  // The view points into the name being assigned. Dropping the first five characters, "text:",
  // leaves a name still read from the old storage during the assignment.
  self.assign(self.view().substr(5));
  EXPECT_EQ(self, long_name.substr(5));
}

// A node or element assigned one of its own descendants takes it before the
// old content is freed.
TEST(XmlBuilder, AssignFromOwnDescendant) {
  using velorin::core::container::xml::Node;
  Node n = Element("a").child(Element("b").child(Element("c")).text("t"));
  n = std::move(n.element()->children[0]);
  EXPECT_EQ(compact(*n.element()), "<b><c />t</b>");
  // n is now the old b, whose children are c at 0 and the text at 1. The text follows an element,
  // so it is a child and not the leading text.
  n = std::move(n.element()->children[1]);
  ASSERT_NE(n.text(), nullptr);
  EXPECT_EQ(*n.text(), "t");
  EXPECT_EQ(n.element(), nullptr);

  Element e = Element("x").child(Element("y").child(Element("z")));
  e = std::move(*e.children[0].element());
  EXPECT_EQ(compact(e), "<y><z /></y>");
}

// Random trees with hostile text must always render as well-formed XML.
TEST(XmlBuilder, RandomTreesAreWellFormed) {
  std::mt19937 rng(7);
  // Mixes markup characters, both quotes, a control character, U+FFFE, a two-byte letter and
  // "]]>", which XML does not allow bare in text.
  const char* pool[] = {"a", "&", "<", ">", "\"", "'", "\x01", "\xEF\xBF\xBE", "\xC3\xA9", " ", "\n", "]]>"};
  auto rand_text = [&] {
    std::string s;
    for (int i = rng() % 6; i > 0; --i) s += pool[rng() % std::size(pool)];
    return s;
  };
  std::function<Element(int)> build = [&](int depth) {
    Element e("e" + std::to_string(rng() % 3));
    // Counting down gives each attribute of an element its own name, k2 then k1; a repeated name
    // would make the file malformed whatever the escaping did.
    for (int i = rng() % 3; i > 0; --i) e.attr(Name("k" + std::to_string(i)), rand_text());
    for (int i = depth > 0 ? rng() % 4 : 0; i > 0; --i) {
      if (rng() % 2)
        e.push(build(depth - 1));
      else
        e.text(rand_text());
    }
    return e;
  };
  std::vector<std::string> paths;
  std::string cmd = std::string(VELORIN_PYTHON) +
                    " -c 'import sys, xml.dom.minidom as m; [m.parse(p) for p in sys.argv[1:]]'";
  for (int round = 0; round < 40; ++round) {
    Element root = build(4);
    for (bool indented : {false, true}) {
      paths.push_back(testing::TempDir() + "/velorin_xml_" + std::to_string(getpid()) + "_" +
                      std::to_string(paths.size()) + ".xml");
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before Python opens it.
      std::ofstream(paths.back(), std::ios::binary)
          << (indented ? root.render_document_pretty() : root.render_document());
      cmd += " " + paths.back();
    }
  }
  // One Python process parses all 80 files, two forms for each of 40 trees. A file that does not
  // parse raises an exception there, which gives a nonzero exit status.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  for (const auto& p : paths) std::remove(p.c_str());
}

// Freeing recurses only a few levels before handing over to a work list:
// chains far deeper than the call stack allows are freed, replaced and
// cleared without overflowing it, and shallow content is still released.
TEST(XmlBuilder, DeepTreesFreedWithoutDeepRecursion) {
  constexpr int kDepth = 300000;
  auto chain = [] {
    Element root("r");
    Element* at = &root;
    for (int i = 0; i < kDepth; ++i) {
      at->text("t");
      at->push(Element("e"));
      // The pointer stays valid because each element gets one child only, so its child list does
      // not grow again after the address is taken.
      at = at->children.back().element();
    }
    return root;
  };
  { Element gone = chain(); }
  Element e = chain();
  e = Element("x").text("y");
  EXPECT_EQ(compact(e), "<x>y</x>");
  e = chain();
  e.set_only_text("z");
  EXPECT_EQ(compact(e), "<r>z</r>");
}

namespace {

// Writes `e` into `into`: whole, or opened (some children given with the
// open tag) and the rest streamed, each child again either way.
void stream(const Element& e, OpenElement& into, std::mt19937& rng) {
  if (rng() % 3 == 0) return into.push(e);
  Element head(e.name);
  head.attributes = e.attributes;
  // The leading text is kept apart from children, so the loops below would miss it. Without this
  // copy the streamed output would lack it.
  head.lead = e.lead;
  // From none to all of the children go with the open tag; the rest are streamed. For three
  // children the count is 0 to 3, so both ends are covered.
  const std::size_t given = rng() % 2 ? rng() % (e.children.size() + 1) : 0;
  for (std::size_t i = 0; i < given; ++i) head.node(e.children[i]);
  OpenElement open(into, head);
  for (std::size_t i = given; i < e.children.size(); ++i) {
    const auto& c = e.children[i];
    if (const Element* el = c.element()) {
      stream(*el, open, rng);
    } else if (const std::string* t = c.text()) {
      open.text(*t);
    } else {
      open.push_raw(*c.raw());
    }
  }
  // Children given with the open tag and streamed ones count alike, and so does the search for the
  // last element name.
  EXPECT_EQ(open.size(), e.children.size());
  EXPECT_EQ(open.last_child_element_name(), e.last_child_element_name());
  open.close();
}

}  // namespace

// An element written as it is built reads exactly as the same tree
// rendered whole, in both forms of empty elements.
TEST(XmlBuilder, StreamedElementsMatchTheTree) {
  std::mt19937 rng(11);
  const char* pool[] = {"a", "&", "<", "\"", "\x01", "\xC3\xA9", "", "]]>"};
  std::function<Element(int)> build = [&](int depth) {
    Element e("e" + std::to_string(rng() % 3));
    if (rng() % 2) e.attr("k", pool[rng() % std::size(pool)]);
    for (int i = depth > 0 ? rng() % 5 : 0; i > 0; --i) {
      switch (rng() % 3) {
        case 0: e.push(build(depth - 1)); break;
        case 1: e.text(pool[rng() % std::size(pool)]); break;
        default: e.push_raw("<r/>"); break;
      }
    }
    return e;
  };
  for (int round = 0; round < 300; ++round) {
    const Element doc = build(5);
    for (auto empty : {velorin::core::container::xml::Empty::SelfClosing,
                       velorin::core::container::xml::Empty::EndTag}) {
      std::string whole = "before";
      doc.render_into(whole, empty);
      std::string streamed = "before";
      OpenElement root(streamed, Element("root"), empty);
      stream(doc, root, rng);
      root.close();
      // The prefix "before" is six characters long; it is cut from the whole rendering and
      // expected once in front of the root. This also shows that both writers append to the string
      // and do not clear it.
      EXPECT_EQ(streamed, "before<root>" + whole.substr(6) + "</root>");
    }
  }
  std::string s;
  OpenElement empty(s, Element("a").attr("b", "1"));
  empty.close();
  // Whether the element is empty is settled only at close, so the short form must still be
  // possible then.
  EXPECT_EQ(s, "<a b=\"1\" />");
}

// Writing out of order is refused rather than producing a malformed part.
TEST(XmlBuilder, StreamedElementsRefuseMisuse) {
  std::string s;
  OpenElement root(s, Element("r"));
  {
    OpenElement child(root, Element("c"));
    // While a child is open its parent takes no writes and cannot close; closing the child frees
    // the parent again, as the push below shows.
    EXPECT_THROW(root.push(Element("x")), std::logic_error);
    EXPECT_THROW(root.close(), std::logic_error);
    child.close();
    EXPECT_THROW(child.text("late"), std::logic_error);
  }
  root.push(Element("x"));
  root.close();
  EXPECT_THROW(root.close(), std::logic_error);
  // The refused calls leave no trace: x appears once, from the push after the child closed, and
  // "late" not at all.
  EXPECT_EQ(s, "<r><c /><x /></r>");
}
