/*
 * Tests of the JSON codec for the document tree, run in both directions and end to end. Encoder
 * tests build small trees, wrap them in a default document, cut the wrapper off the result and
 * compare the rest with literal JSON. Decoder tests feed JSON text and compare either the exact
 * error with its byte offset or the canonical re-encoding of what was accepted. The codec tests
 * then join the two on seeded random trees, on outputs of many megabytes and on nesting far past
 * the decoder's limit. The helpers rely on kHead being exactly what a new document encodes to
 * before its first block.
 */
#include "ast/codec.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace velorin::ast;
using codec::from_json;
using codec::to_json;

namespace {

// The 53 bytes a default Document encodes to ahead of its first block: the default version, empty
// metadata and the open block list. The cut in encode_block and the offsets in NodeLevelErrors are
// both measured from its length, so it must change together with the default version.
const std::string kHead = R"({"verodu-api-version":[1,23,1,2],"meta":{},"blocks":[)";

// Closes the block list and the document that kHead leaves open; `blocks` is pasted in unchecked,
// so broken JSON can be passed on purpose.
std::string doc_json(const std::string& blocks) { return kHead + blocks + "]}"; }

// Encodes `b` as the sole block of a default document and cuts by length: kHead in front, the two
// closing bytes "]}" behind. Metadata or another version in the document would shift the cut.
std::string encode_block(Block b) {
  Document d;
  d.blocks.push_back(std::move(b));
  std::string j = to_json(d);
  return j.substr(kHead.size(), j.size() - kHead.size() - 2);
}

// Wraps the inline in a Plain block and cuts that off again. The 20 is the 18 bytes of the opening
// {"t":"Plain","c":[ plus the 2 bytes that close it.
std::string encode_inline(Inline i) {
  Inlines is;
  is.push_back(std::move(i));
  std::string b = encode_block(Block::plain(std::move(is)));
  return b.substr(std::string(R"({"t":"Plain","c":[)").size(), b.size() - 20);
}

// Folds success into the text "ok", so that a table of cases can compare one string whether the
// decoding failed or not.
std::string decode_error(const std::string& json) {
  auto r = from_json(json);
  return r.ok() ? "ok" : r.error.message;
}

}  // namespace

// Pins the one spelling the encoder gives each form: no spaces, members in fixed order, and tags
// without content written with no "c" at all.
TEST(Encoder, CanonicalForms) {
  Document empty;
  EXPECT_EQ(to_json(empty), R"({"verodu-api-version":[1,23,1,2],"meta":{},"blocks":[]})");
  empty.api_version.numbers = {};
  EXPECT_EQ(to_json(empty), R"({"verodu-api-version":[],"meta":{},"blocks":[]})");

  // The four columns take the four width outcomes: an exact fraction, one that needs 16 digits,
  // the default width, which has no number, and NaN, which JSON cannot hold and which comes out as
  // null.
  Table t;
  t.colspecs = {ColSpec{Alignment::AlignLeft, ColWidth::fraction(0.5)},
                ColSpec{Alignment::AlignDefault, ColWidth::fraction(1.0 / 3)},
                ColSpec{Alignment::AlignRight, ColWidth::default_width()},
                ColSpec{Alignment::AlignCenter, ColWidth::fraction(NAN)}};
  t.bodies.push_back(TableBody{{}, 0, {}, {Row{{}, {Cell{}}}}});
  // An engaged but empty short caption must stay apart from an absent one: it is written [] where
  // a caption without one has null.
  Caption with_short;
  with_short.short_caption = Inlines{};

  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {encode_block(Block::para({Inline::str("Hi"), Inline::space(), Inline::str("there")})),
       R"({"t":"Para","c":[{"t":"Str","c":"Hi"},{"t":"Space"},{"t":"Str","c":"there"}]})"},
      {encode_block(Block::header(2, Attr{"intro", {}, {}}, {Inline::str("Intro")})),
       R"({"t":"Header","c":[2,["intro",[],[]],[{"t":"Str","c":"Intro"}]]})"},
      {encode_block(Block::ordered_list({-3, ListNumberStyle::Decimal, ListNumberDelim::Period},
                                        {{Block::plain({Inline::str("a")})}})),
       R"({"t":"OrderedList","c":[[-3,{"t":"Decimal"},{"t":"Period"}],[[{"t":"Plain","c":[{"t":"Str","c":"a"}]}]]]})"},
      {encode_block(Block::horizontal_rule()), R"({"t":"HorizontalRule"})"},
      {encode_block(Block::figure(Attr{"f", {"a", "b"}, {{"k", "v"}}}, {}, {})),
       R"({"t":"Figure","c":[["f",["a","b"],[["k","v"]]],[null,[]],[]]})"},
      {encode_block(Block::figure({}, with_short, {})), R"({"t":"Figure","c":[["",[],[]],[[],[]],[]]})"},
      {encode_block(Block::table(t)),
       R"({"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},{"t":"ColWidth","c":0.5}],)"
       R"([{"t":"AlignDefault"},{"t":"ColWidth","c":0.3333333333333333}],[{"t":"AlignRight"},{"t":"ColWidthDefault"}],)"
       R"([{"t":"AlignCenter"},{"t":"ColWidth","c":null}]],[["",[],[]],[]],)"
       R"([[["",[],[]],0,[],[[["",[],[]],[[["",[],[]],{"t":"AlignDefault"},1,1,[]]]]]]],[["",[],[]],[]]]})"},
      {encode_inline(Inline::math(MathType::InlineMath, "x^2")), R"({"t":"Math","c":[{"t":"InlineMath"},"x^2"]})"},
      {encode_inline(Inline::quoted(QuoteType::DoubleQuote, {Inline::str("q")})),
       R"({"t":"Quoted","c":[{"t":"DoubleQuote"},[{"t":"Str","c":"q"}]]})"},
      {encode_inline(Inline::link({}, {Inline::str("here")}, {"a.html", ""})),
       R"({"t":"Link","c":[["",[],[]],[{"t":"Str","c":"here"}],["a.html",""]]})"},
      {encode_inline(Inline::cite({Citation{"doe", {}, {}, CitationMode::NormalCitation, 0, 0}}, {})),
       R"({"t":"Cite","c":[[{"citationId":"doe","citationPrefix":[],"citationSuffix":[],)"
       R"("citationMode":{"t":"NormalCitation"},"citationNoteNum":0,"citationHash":0}],[]]})"},
      {encode_inline(Inline::str("\"\\\n\t\x1b\x0b\x7f/\xC3\xA9\xE2\x80\xA8")),
       "{\"t\":\"Str\",\"c\":\"\\\"\\\\\\n\\t\\u001b\\u000b\x7f/\xC3\xA9\xE2\x80\xA8\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // The keys go in as "title", then "Author", and come out the other way round: metadata is
  // written in byte order of its keys, where "A" (0x41) precedes "t" (0x74), not in order of
  // insertion.
  Document m;
  m.meta.insert("title", MetaValue::boolean(true));
  m.meta.insert("Author", MetaValue::map({}));
  EXPECT_EQ(to_json(m),
            R"({"verodu-api-version":[1,23,1,2],"meta":{"Author":{"t":"MetaMap","c":{}},)"
            R"("title":{"t":"MetaBool","c":true}},"blocks":[]})");

  std::string out = "x";  // the string writer appends
  codec::ser::write_string(out, "a\"\x01\xC3\xA9");
  EXPECT_EQ(out, "x\"a\\\"\\u0001\xC3\xA9\"");
}

// Strings are checked and copied a word or a vector at a time: a byte that
// needs an escape, or one next to those values, at every position of every
// length around the word and vector sizes, as a word (Str) and as code.
TEST(Encoder, StringsEscapedAtEveryPositionAndLength) {
  // A byte-at-a-time model of the escaping, to hold the fast writer against. It knows \n as its
  // one short control escape, so a probe such as a tab, which the encoder writes as \t, would need
  // a branch of its own here.
  auto reference = [](const std::string& s) {
    std::string o = "\"";
    // Taken as unsigned, since with a signed char the bytes from 0x80 up would be negative and
    // fall into the branch for c < 0x20.
    for (unsigned char c : s) {
      if (c == '"') o += "\\\"";
      else if (c == '\\') o += "\\\\";
      else if (c == '\n') o += "\\n";
      else if (c < 0x20) {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", c);
        o += b;
      } else o += static_cast<char>(c);
    }
    return o + "\"";
  };
  // The escaped values and their neighbours: 0x1f and 0x20 at the control limit, '!' and '#'
  // around the quote (0x22), '[' and ']' around the backslash (0x5c), and bytes with the high bit
  // set. Some words are therefore not valid UTF-8, which is why this output is compared and not
  // decoded.
  const char probes[] = {'"', '\\', '\n', '\x01', '\x1f', ' ', '!', '#', '[', ']', '\x7f', '\x80', '\xc3', '\xff'};
  Inlines words;
  std::string want_words, want_codes;
  Blocks codes;
  // 14 probes at each position of lengths 1 to 80 make 14 * 3240 = 45360 words, gathered into one
  // paragraph so that a single encoding covers them.
  for (std::size_t n = 1; n <= 80; ++n) {
    for (char probe : probes) {
      for (std::size_t k = 0; k < n; ++k) {
        std::string s(n, 'x');
        s[k] = probe;
        // The comma must be decided before the push_back below, while `words` still tells whether
        // this is the first word.
        if (!words.empty()) want_words += ',';
        want_words += R"({"t":"Str","c":)" + reference(s) + "}";
        words.push_back(Inline::str(s));
      }
    }
  }
  // A node without text and an empty text follow the long run, to show that nothing of the earlier
  // words carries over into them.
  words.push_back(Inline::space());
  words.push_back(Inline::str(""));
  want_words += R"(,{"t":"Space"},{"t":"Str","c":""})";
  Inlines code;
  // 70 quotes in a row double in size: 140 bytes of escapes from 70 bytes of text, so room
  // reckoned from the text's length alone would not do.
  code.push_back(Inline::code({}, std::string(70, '"')));
  Document d;
  d.blocks.push_back(Block::para(std::move(words)));
  d.blocks.push_back(Block::para(std::move(code)));
  EXPECT_EQ(to_json(d), kHead + R"({"t":"Para","c":[)" + want_words + R"(]},{"t":"Para","c":[{"t":"Code","c":[["",[],[]],)" +
                            reference(std::string(70, '"')) + "]}]}]}");
}

// A text of up to 23 bytes is read as its node's whole 24 bytes: what lies
// past its end (a shrunk word's old bytes, the size byte) must not leak
// into the output or mark it for escaping; texts of every other place
// (attributes, metadata, citations, code) take the same road.
TEST(Encoder, TextsKeptInTheirNode) {
  Text shrunk("ab\"\\\x01cdefghijklmnopqrstu");  // 23 bytes, specials past the 2nd
  shrunk.resize(2);
  // Shrunk to nothing, though its old bytes were both quotes: the result must be "" with no escape
  // in it.
  Text emptied("\"\"");
  emptied.resize(0);
  // The two lengths on either side of the limit: 23 bytes still fit in the node, 24 do not. The
  // cases below also put an escape in the very last byte of a 23-byte text (22 letters and a
  // quote) and behind a long one.
  const std::string at23(23, 'w'), at24(24, 'w');
  Document d;
  d.meta.insert("k\"y", MetaValue::string("s\\t"));
  d.meta.insert(at24, MetaValue::string(at23 + "\n"));
  d.blocks.push_back(Block::para({Inline::str(shrunk), Inline::str(emptied), Inline::str(at23), Inline::str(at24),
                                  Inline::str(at23.substr(1) + "\""),
                                  Inline::code(Attr{"i\"d", {"c\\", at23, at24 + "\t"}, {{"k", "v\"" + at24}}}, "x\ty"),
                                  Inline::cite({Citation{"do\"e", {}, {}, CitationMode::NormalCitation, 0, 0}}, {})}));
  const std::string w23 = at23, w24 = at24;
  EXPECT_EQ(to_json(d),
            R"({"verodu-api-version":[1,23,1,2],"meta":{"k\"y":{"t":"MetaString","c":"s\\t"},")" + w24 +
                R"(":{"t":"MetaString","c":")" + w23 + R"(\n"}},"blocks":[{"t":"Para","c":[{"t":"Str","c":"ab"},)"
                R"({"t":"Str","c":""},{"t":"Str","c":")" + w23 + R"("},{"t":"Str","c":")" + w24 + R"("},)"
                R"({"t":"Str","c":")" + w23.substr(1) + R"(\""},{"t":"Code","c":[["i\"d",["c\\",")" + w23 + R"(",")" +
                w24 + R"(\t"],[["k","v\")" + w24 + R"("]]],"x\ty"]},{"t":"Cite","c":[[{"citationId":"do\"e",)"
                R"("citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"NormalCitation"},"citationNoteNum":0,)"
                R"("citationHash":0}],[]]}]}]})");
}

// Attributes of short plain texts are written in one piece; one that
// meets a long or escaped text late (after its classes, in its last value)
// or holds many texts is written again by the general road.
TEST(Encoder, AttributesWrittenInOnePiece) {
  const std::string long_value(30, 'v');
  std::vector<std::string> many_classes;
  std::string many_json;
  // The names run from c0 to c69, each of them short, so it is their number and not their length
  // that leaves the one-piece road.
  for (int i = 0; i < 70; ++i) {
    many_classes.push_back("c" + std::to_string(i));
    many_json += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
  }
  Attr many{"m", {}, {}};
  for (const auto& c : many_classes) many.classes.push_back(c);
  struct Case {
    Attr attr;
    std::string want;
  };
  // The first three are plain, with parts left empty in turn. In the fourth, the quote sits in the
  // last value, after the id, the classes and a first pair are already written; a retry that kept
  // those bytes would show them twice.
  const Case cases[] = {
      {Attr{"id", {"a", "b"}, {{"k", "v"}, {"data-x", "1"}}}, R"(["id",["a","b"],[["k","v"],["data-x","1"]]])"},
      {Attr{"", {"only"}, {}}, R"(["",["only"],[]])"},
      {Attr{"", {}, {{"k", ""}}}, R"(["",[],[["k",""]]])"},
      {Attr{"id", {"a", "b"}, {{"k", "v"}, {"q", "x\"y"}}}, R"(["id",["a","b"],[["k","v"],["q","x\"y"]]])"},
      {Attr{"id", {"a", long_value}, {{"k", long_value}}},
       R"(["id",["a",")" + long_value + R"("],[["k",")" + long_value + R"("]]])"},
      {many, R"(["m",[)" + many_json + "],[]]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_block(Block::div(c.attr, {})), R"({"t":"Div","c":[)" + c.want + ",[]]}");
  }
}

// A cell's head and one-digit numbers are written at once; attributes,
// spans past one digit or below zero take the general road.
TEST(Encoder, CellHeadsAndNumbers) {
  Row row;
  // The numbers sit at the edges of the one-digit form: 1, 9 and 0 are inside it, 10 is the first
  // past it and -1 needs a sign. One cell has an id, so its head cannot be the fixed text for
  // empty attributes.
  row.cells = {Cell{{}, Alignment::AlignLeft, 1, 9, {}}, Cell{{}, Alignment::AlignRight, 10, 0, {}},
               Cell{Attr{"c", {}, {}}, Alignment::AlignCenter, 1, 1, {}}, Cell{{}, Alignment::AlignDefault, -1, 1, {}}};
  Table t;
  t.bodies.push_back(TableBody{{}, 0, {}, {row}});
  EXPECT_EQ(encode_block(Block::table(t)),
            R"({"t":"Table","c":[["",[],[]],[null,[]],[],[["",[],[]],[]],[[["",[],[]],0,[],[[["",[],[]],[)"
            R"([["",[],[]],{"t":"AlignLeft"},1,9,[]],[["",[],[]],{"t":"AlignRight"},10,0,[]],)"
            R"([["c",[],[]],{"t":"AlignCenter"},1,1,[]],[["",[],[]],{"t":"AlignDefault"},-1,1,[]]]]]]],[["",[],[]],[]]]})");
  std::string lists;
  // List starts meet the same edges as the cell numbers, and the largest 32-bit value checks the
  // full ten digits.
  for (int start : {0, 9, 10, -1, 2147483647}) {
    lists += encode_block(Block::ordered_list({start, ListNumberStyle::UpperAlpha, ListNumberDelim::TwoParens}, {}));
  }
  EXPECT_EQ(lists,
            R"({"t":"OrderedList","c":[[0,{"t":"UpperAlpha"},{"t":"TwoParens"}],[]]})"
            R"({"t":"OrderedList","c":[[9,{"t":"UpperAlpha"},{"t":"TwoParens"}],[]]})"
            R"({"t":"OrderedList","c":[[10,{"t":"UpperAlpha"},{"t":"TwoParens"}],[]]})"
            R"({"t":"OrderedList","c":[[-1,{"t":"UpperAlpha"},{"t":"TwoParens"}],[]]})"
            R"({"t":"OrderedList","c":[[2147483647,{"t":"UpperAlpha"},{"t":"TwoParens"}],[]]})");
}

// Numbers are written with the fewest digits that read back to the same double, and keep a ".0" or
// an exponent so that they still look like fractions.
TEST(Encoder, ShortestDoubles) {
  struct Case {
    double x;
    const char* s;
  };
  // The pairs close to each other mark where the notation changes: 1e15 is written out in full and
  // 1e16 is not, 0.00001 is and 1e-6 is not. Negative zero keeps its sign, and infinity and NaN
  // become null.
  const Case cases[] = {
      {0.0, "0.0"},         {-0.0, "-0.0"},          {1.0, "1.0"},       {100.0, "100.0"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"},  {12.34, "12.34"},   {1.5, "1.5"},
      {0.5, "0.5"},         {0.001234, "0.001234"},  {0.00001, "0.00001"}, {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"}, {1.5e300, "1.5e300"},    {-2.5, "-2.5"},     {1.0 / 3, "0.3333333333333333"},
      {123456789012345680.0, "1.2345678901234568e17"}, {5e-324, "5e-324"},
      {INFINITY, "null"},   {NAN, "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    codec::ser::write_f64(out, c.x);
    EXPECT_EQ(out, c.s) << c.x;
  }
}

// Messages are compared whole, byte offset included, so a change in where the decoder notices an
// error shows up here even when the wording stays.
TEST(Decoder, DocumentLevelErrors) {
  struct Case {
    std::string in;
    std::string message;
  };
  // What an offset points at depends on the error. A missing field is reported just past the
  // closing brace ("{}" gives 2), an unknown or duplicate field at its value, after the colon, and
  // a number out of range past its last digit: 4294967296 starts at byte 23 and is reported at 33.
  // Bad UTF-8 has its own message even where the grammar wanted something else, as in the case
  // with 0xFF where a key should start.
  const Case cases[] = {
      {"", "expected '{' at byte 0"},
      {"  ", "expected '{' at byte 2"},
      {"[]", "expected '{' at byte 0"},
      {"\xEF\xBB\xBF{}", "expected '{' at byte 0"},
      {"{}", "missing field `verodu-api-version` at byte 2"},
      {R"({"blocks":[]})", "missing field `verodu-api-version` at byte 13"},
      {R"({"verodu-api-version":[]})", "missing field `blocks` at byte 25"},
      {R"({"verodu-api-version":[],"blocks":[],"x":1})", "unknown field `x` at byte 41"},
      {R"({"blocks":[],"blocks":[]})", "duplicate field `blocks` at byte 22"},
      {R"({"verodu-api-version":[1.0],"blocks":[]})", "expected an integer at byte 26"},
      {R"({"verodu-api-version":[-0],"blocks":[]})", "integer out of range for u32 at byte 25"},
      {R"({"verodu-api-version":[4294967296],"blocks":[]})", "integer out of range for u32 at byte 33"},
      {R"({"verodu-api-version":[01],"blocks":[]})", "invalid number at byte 24"},
      {R"({"verodu-api-version":[1,],"blocks":[]})", "expected value at byte 25"},
      {R"({"blocks":[] x})", "expected ',' or '}' at byte 14"},
      {R"({"blocks":[})", "expected '{' at byte 11"},
      {R"({"blocks":[],})", "expected '\"' at byte 13"},
      {R"({"blocks" [])", "expected ':' at byte 10"},
      {R"({"verodu-api-version":[],"blocks":[]}x)", "trailing characters at byte 37"},
      {R"({"verodu-api-version":[],"blocks":[]} {})", "trailing characters at byte 38"},
      {R"({"meta":{"a":{"t":"MetaBool","c":"true"}},"verodu-api-version":[],"blocks":[]})",
       "expected a boolean at byte 33"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"a)", "unterminated string at byte 45"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"a\q"}]}]})", "invalid escape at byte 47"},
      {"{\"blocks\":[{\"t\":\"Para\",\"c\":[{\"t\":\"Str\",\"c\":\"a\tb\"}]}]}", "control character in string at byte 45"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"\ud83d"}]}]})", "unpaired surrogate in escape at byte 50"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"\ud83dx"}]}]})", "unpaired surrogate in escape at byte 50"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"\ud83d\u0041"}]}]})", "unpaired surrogate in escape at byte 56"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"\udc00"}]}]})", "unpaired surrogate in escape at byte 50"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"\u12g4"}]}]})", "invalid unicode escape at byte 48"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"\u12)", "unterminated unicode escape at byte 48"},
      {R"({"blocks":[{"t":"Para","c":[{"t":"Str","c":"\)", "unterminated escape at byte 45"},
      {"{\xFF", "invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"{\"\xE2\x82\"", "invalid UTF-8: invalid utf-8 sequence of 2 bytes from index 2"},
      {"{\"\xE2\x82", "invalid UTF-8: incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.in), c.message) << c.in;
}

// Errors inside one block; offsets are given relative to the block's JSON
// and shifted past the document prefix.
TEST(Decoder, NodeLevelErrors) {
  struct Case {
    std::string block;
    std::string message;
    std::size_t offset;
  };
  // "expected ',' or '}'" and its twin for lists give the offset one past the byte they met: in
  // {"t":"Para" "c":[]} the stray quote is byte 12 and the error says 13. Messages that want a
  // single character point at the byte itself. An unknown variant is reported where its content
  // starts, so with "c" first it is byte 5, ahead of the tag.
  const Case cases[] = {
      {R"({"t":"HorizontalRule","c":[]})", "expected a content-free tagged value", 26},
      {R"({"t":"Para"})", "missing field `c`", 12},
      {R"({})", "missing field `t`", 2},
      {R"({"c":[]})", "missing field `t`", 8},
      {R"({"t":"Paragraph","c":[]})", "unknown variant `Paragraph`", 21},
      {R"({"t":"para","c":[]})", "unknown variant `para`", 16},
      {R"({"t":"Paragraph"})", "unknown variant `Paragraph`", 17},
      {R"({"c":[],"t":"Paragraph"})", "unknown variant `Paragraph`", 5},
      {R"({"t":"Para","t":"Para","c":[]})", "duplicate field `t`", 16},
      {R"({"t":"Para","c":[],"c":[]})", "duplicate field `c`", 23},
      {R"({"c":[1],"t":"Para"})", "expected '{' at byte", 6},
      {R"({"t":"Para","c":[],})", "expected '\"'", 19},
      {R"({"t":"Para" "c":[]})", "expected ',' or '}'", 13},
      {R"({"t":"Para","c":[{"t":"Space"} {"t":"Space"}]})", "expected ',' or ']'", 32},
      {R"({"t":"Header","c":[2147483648,["",[],[]],[]]})", "integer out of range for i32", 29},
      {R"({"t":"Header","c":[2.0,["",[],[]],[]]})", "expected an integer", 22},
      {R"({"t":"Header","c":[1,["",[],[]]]})", "expected ','", 31},
      {R"({"t":"Div","c":[["",[],[]],[],[]]})", "expected ']'", 29},
      {R"({"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},{"t":"ColWidth","c":"0.5"}]],[["",[],[]],[]],[],[["",[],[]],[]]]})",
       "expected value", 79},
      {R"({"t":"Para","c":[{"t":"Quoted","c":[{"t":"Triple"},[]]}]})", "unknown variant `Triple`", 50},
      {R"({"t":"Para","c":[{"t":"Quoted","c":[{"x":1},[]]}]})", "missing field `t`", 43},
      {R"({"t":"Para","c":[{"t":"Str","c":tru}]})", "expected '\"'", 32},
      {R"({"t":"Para","x":nul,"c":[]})", "invalid literal", 16},
      {R"({"c":[] x,"t":"Para"})", "expected ',' or '}'", 9},
      // Citations: members in any order, nothing skipped, all six required.
      {R"({"t":"Para","c":[{"t":"Cite","c":[[{}],[]]}]})", "missing field `citationId`", 37},
      {R"({"t":"Para","c":[{"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":1}],[]]}]})",
       "missing field `citationHash`", 149},
      {R"({"t":"Para","c":[{"t":"Cite","c":[[{"citationId":"k","extra":1}],[]]}]})", "unknown field `extra`", 61},
      {R"({"t":"Para","c":[{"t":"Cite","c":[[{"citationId":"k","citationId":"j"}],[]]}]})",
       "duplicate field `citationId`", 69},
      {R"({"t":"Para","c":[{"t":"Cite","c":[[{"citationMode":{"t":"X"},"citationMode":{"t":"Y"}}],[]]}]})",
       "unknown variant `X`", 60},
  };
  for (const auto& c : cases) {
    std::string msg = c.message;
    // Entries may leave out the " at byte" tail. The number added below is counted from the start
    // of the document: offset 12 becomes 53 + 12 = 65.
    if (msg.find(" at byte") == std::string::npos) msg += " at byte";
    EXPECT_EQ(decode_error(doc_json(c.block)), msg + " " + std::to_string(kHead.size() + c.offset)) << c.block;
  }
}

// Input the decoder takes although the encoder would not write it so; each case is encoded again
// to show what was understood.
TEST(Decoder, AcceptedForms) {
  struct Case {
    std::string in;   // a block, or a whole document when it starts with "{\"v" or " "
    std::string out;  // canonical block
  };
  const Case cases[] = {
      {R"({"t":"HorizontalRule","c":null})", R"({"t":"HorizontalRule"})"},
      {R"({"c":null,"t":"HorizontalRule"})", R"({"t":"HorizontalRule"})"},
      {R"({"c":[] ,"t":"Para"})", R"({"t":"Para","c":[]})"},
      {R"({"t":"Para","x":{"y":[1,true,-2.5e3,"\u00e9",null,{}]},"c":[]})", R"({"t":"Para","c":[]})"},
      {" { \"t\" : \"Para\" , \"c\" : [ { \"t\" : \"Space\" } ] } ", R"({"t":"Para","c":[{"t":"Space"}]})"},
      {R"({"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft","c":[1,2]},{"t":"ColWidth","c":1}],[{"c":0,"t":"AlignRight"},{"c":25e-2,"t":"ColWidth"}]],[["",[],[]],[]],[],[["",[],[]],[]]]})",
       R"({"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},{"t":"ColWidth","c":1.0}],[{"t":"AlignRight"},{"t":"ColWidth","c":0.25}]],[["",[],[]],[]],[],[["",[],[]],[]]]})"},
      {R"({"t":"Para","c":[{"t":"Str","c":"\ud83d\ude00\u0000\/\b\f\n\r\t\"\\\u00E9"}]})",
       std::string(R"({"t":"Para","c":[{"t":"Str","c":")") + "\xF0\x9F\x98\x80\\u0000/\\b\\f\\n\\r\\t\\\"\\\\\xC3\xA9\"}]}"},
      {R"({"\u0074":"Para","\u0063":[]})", R"({"t":"Para","c":[]})"},
      {R"({"t":"Header","c":[-0,["",[],[]],[]]})", R"({"t":"Header","c":[0,["",[],[]],[]]})"},
      {R"({"t":"Header","c":[-2147483648,["",[],[]],[]]})", R"({"t":"Header","c":[-2147483648,["",[],[]],[]]})"},
      {R"({"t":"Para","c":[{"t":"Cite","c":[[{"citationHash":2,"citationNoteNum":1,"citationMode":{"t":"SuppressAuthor","c":7},"citationSuffix":[],"citationPrefix":[],"citationId":"k"}],[]]}]})",
       R"({"t":"Para","c":[{"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"SuppressAuthor"},"citationNoteNum":1,"citationHash":2}],[]]}]})"},
  };
  for (const auto& c : cases) {
    auto r = from_json(doc_json(c.in));
    // ASSERT and not EXPECT, because the next line dereferences the document, which a failed
    // result cannot be relied on to have.
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error.message;
    EXPECT_EQ(to_json(*r.document), doc_json(c.out)) << c.in;
  }

  // Whitespace of the four JSON kinds around the tokens, the fields in another order, the largest
  // 32-bit version number, and no metadata, which is optional and reads as empty.
  auto r = from_json(" \r\n{\"blocks\" : [ ] ,\"verodu-api-version\":[ 4294967295 ]}\n \t");
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_EQ(r.document->api_version.numbers, std::vector<std::uint32_t>{4294967295u});
  EXPECT_TRUE(r.document->meta.empty());

  // A repeated metadata key is no error, unlike a repeated document field: the later "b", a list,
  // replaces the string. The map comes out sorted although "b" was read first.
  r = from_json(R"({"verodu-api-version":[],"blocks":[],"meta":{"b":{"t":"MetaString","c":"1"},"a":{"t":"MetaBool","c":true},"b":{"t":"MetaList","c":[]}}})");
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_EQ(to_json(*r.document),
            R"({"verodu-api-version":[],"meta":{"a":{"t":"MetaBool","c":true},"b":{"t":"MetaList","c":[]}},"blocks":[]})");
}

// Objects and lists count alike towards a limit of 128 open levels, tested at the last depth that
// passes and the first that fails.
TEST(Decoder, DepthLimit) {
  // n nested quotes, the innermost with an empty list. Each one adds two levels, its object and
  // its content list.
  auto quotes = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += R"({"t":"BlockQuote","c":[)";
    for (int i = 0; i < n; ++i) s += "]}";
    return s;
  };
  // Document 1, blocks list 2, then two levels per quote: 63 quotes put the
  // innermost list at level 128.
  std::string ok = R"({"verodu-api-version":[],"blocks":[)" + quotes(63) + "]}";
  EXPECT_EQ(decode_error(ok), "ok");
  std::string deep = R"({"verodu-api-version":[],"blocks":[)" + quotes(64) + "]}";
  // The 64th quote object would open level 129.
  std::size_t innermost = deep.rfind("{");
  // The last "{" of the text belongs to the innermost quote, as the list inside it is empty.
  EXPECT_EQ(decode_error(deep), "recursion limit exceeded at byte " + std::to_string(innermost));
  // Skipped values count too, and the failure is at their opening bracket.
  const std::string prefix = R"({"verodu-api-version":[],"blocks":[{"t":"Para","x":)";
  // Document, block list and paragraph object take levels 1 to 3, so 125 brackets fill levels 4 to
  // 128 and the next one, at index 125, fails. The brackets are left unclosed, which shows that
  // the limit strikes before the end of input is met.
  EXPECT_EQ(decode_error(prefix + std::string(200, '[')),
            "recursion limit exceeded at byte " + std::to_string(prefix.size() + 125));
}

namespace {

// Random trees covering every variant, for the round-trip property.
class Gen {
 public:
  // The seed fixes the tree within one build. Several calls below draw more than one argument in a
  // single call, and C++ leaves their order open, so another compiler may grow another tree from
  // the same seed.
  explicit Gen(unsigned seed) : rng_(seed) {}

  // A number from 0 to n - 1. n must be at least 1, since the distribution requires a range that
  // is not empty.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Half the draws come from the table of edge values, which uniform draws would hardly hit. The
  // default distribution runs from 0 to the maximum, so negative numbers come from the table
  // alone.
  std::int32_t i32() {
    static const std::int32_t special[] = {0, 1, -3, 99, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()};
    return pick(2) ? special[pick(6)] : std::uniform_int_distribution<std::int32_t>()(rng_);
  }
  // Joins up to four pieces, so lengths fall on both sides of the inline limit and may be zero.
  // The pieces are whole UTF-8 sequences, because the decoder refuses broken ones; the 13 must
  // follow the size of the table.
  Text text() {
    static const char* pieces[] = {"a", "word", "\xC3\xA9", "\"", "\\", "\n", "\x01", "\x7f", "/",
                                   "\xF0\x9F\x98\x80", " ", "\xE2\x80\xA8", "long text past the inline limit"};
    std::string s;
    for (int n = pick(5); n > 0; --n) s += pieces[pick(13)];
    return s;
  }
  // Half of the attributes stay empty, to keep the short form of empty attributes well represented
  // beside the general one.
  Attr attr() {
    Attr a;
    if (pick(2)) return a;
    a.identifier = text();
    for (int n = pick(3); n > 0; --n) a.classes.push_back(text());
    for (int n = pick(3); n > 0; --n) a.attributes.emplace_back(text(), text());
    return a;
  }
  // Here and in blocks() the recursion ends: at depth 0 the list is empty, otherwise its members
  // get one level less. The other generators hand their depth on unchanged and rely on these two
  // to lower it.
  Inlines inlines(int depth) {
    Inlines v;
    for (int n = depth > 0 ? pick(4) : 0; n > 0; --n) v.push_back(inline_(depth - 1));
    return v;
  }
  Blocks blocks(int depth) {
    Blocks v;
    for (int n = depth > 0 ? pick(3) : 0; n > 0; --n) v.push_back(block(depth - 1));
    return v;
  }
  std::vector<Blocks> items(int depth) {
    std::vector<Blocks> v;
    for (int n = pick(3); n > 0; --n) v.push_back(blocks(depth));
    return v;
  }
  // Leaves the short caption absent half the time. When present it may still be empty, so null and
  // [] are both exercised.
  Caption caption(int depth) {
    Caption c;
    if (pick(2)) c.short_caption = inlines(depth);
    c.long_caption = blocks(depth);
    return c;
  }
  // Spans are arbitrary 32-bit numbers, negative ones included, and rows differ in length: the
  // codec has to carry a table over, not make sense of it.
  std::vector<Row> rows(int depth) {
    std::vector<Row> rs;
    for (int n = pick(3); n > 0; --n) {
      Row r{attr(), {}};
      for (int m = pick(3); m > 0; --m)
        r.cells.push_back(Cell{attr(), Alignment(pick(4)), i32(), i32(), blocks(depth)});
      rs.push_back(std::move(r));
    }
    return rs;
  }
  // Finite values only: infinity and NaN are encoded as null and would not come back as the same
  // number, and NaN does not even equal itself.
  ColWidth width() {
    static const double ws[] = {0.5, 1.0, 1.0 / 3, 1e-7, 123456.789, 0.0, 1e300};
    return pick(3) ? ColWidth::fraction(ws[pick(7)]) : ColWidth::default_width();
  }
  // Numbers past 18 end in the default, a span. A kind added to Inline therefore needs a case of
  // its own here, or the round trip will not cover it.
  Inline inline_(int depth) {
    switch (pick(Inline::kKinds)) {
      case 0: return Inline::str(text());
      case 1: return Inline::emph(inlines(depth));
      case 2: return Inline::underline(inlines(depth));
      case 3: return Inline::strong(inlines(depth));
      case 4: return Inline::strikeout(inlines(depth));
      case 5: return Inline::superscript(inlines(depth));
      case 6: return Inline::subscript(inlines(depth));
      case 7: return Inline::small_caps(inlines(depth));
      case 8: return Inline::quoted(QuoteType(pick(2)), inlines(depth));
      case 9: {
        std::vector<Citation> cs;
        for (int n = pick(3); n > 0; --n)
          cs.push_back(Citation{text(), inlines(depth), inlines(depth), CitationMode(pick(3)), i32(), i32()});
        return Inline::cite(std::move(cs), inlines(depth));
      }
      case 10: return Inline::code(attr(), text());
      case 11: return Inline::space();
      case 12: return Inline::soft_break();
      case 13: return Inline::line_break();
      case 14: return Inline::math(MathType(pick(2)), text());
      case 15: return Inline::raw_inline(text(), text());
      case 16: return Inline::link(attr(), inlines(depth), Target{text(), text()});
      case 17: return Inline::image(attr(), inlines(depth), Target{text(), text()});
      case 18: return Inline::note(blocks(depth));
      default: return Inline::span(attr(), inlines(depth));
    }
  }
  // Works as inline_ does, with a div for numbers past 12.
  Block block(int depth) {
    switch (pick(Block::kKinds)) {
      case 0: return Block::plain(inlines(depth));
      case 1: return Block::para(inlines(depth));
      case 2: {
        std::vector<Inlines> lines;
        for (int n = pick(3); n > 0; --n) lines.push_back(inlines(depth));
        return Block::line_block(std::move(lines));
      }
      case 3: return Block::code_block(attr(), text());
      case 4: return Block::raw_block(text(), text());
      case 5: return Block::block_quote(blocks(depth));
      case 6:
        return Block::ordered_list({i32(), ListNumberStyle(pick(7)), ListNumberDelim(pick(4))}, items(depth));
      case 7: return Block::bullet_list(items(depth));
      case 8: {
        std::vector<DefinitionItem> its;
        for (int n = pick(3); n > 0; --n) its.push_back({inlines(depth), items(depth)});
        return Block::definition_list(std::move(its));
      }
      case 9: return Block::header(i32(), attr(), inlines(depth));
      case 10: return Block::horizontal_rule();
      case 11: {
        // Fields in order: attributes, caption, column specs, head, bodies, foot. The specs and
        // bodies start empty and are filled below, with no tie between the number of specs and the
        // cells in a row.
        Table t{attr(), caption(depth), {}, {attr(), rows(depth)}, {}, {attr(), rows(depth)}};
        for (int n = pick(4); n > 0; --n) t.colspecs.push_back({Alignment(pick(4)), width()});
        for (int n = pick(3); n > 0; --n) t.bodies.push_back({attr(), i32(), rows(depth), rows(depth)});
        return Block::table(std::move(t));
      }
      case 12: return Block::figure(attr(), caption(depth), blocks(depth));
      default: return Block::div(attr(), blocks(depth));
    }
  }
  MetaValue meta(int depth) {
    // At depth 0 just cases 2 and 3 can be drawn, a boolean or a string, so nested maps and lists
    // come to an end.
    switch (depth > 0 ? pick(6) : 2 + pick(2)) {
      case 0: {
        MetaMap m;
        for (int n = pick(4); n > 0; --n) m.insert(text(), meta(depth - 1));
        return MetaValue::map(std::move(m));
      }
      case 1: {
        std::vector<MetaValue> l;
        for (int n = pick(4); n > 0; --n) l.push_back(meta(depth - 1));
        return MetaValue::list(std::move(l));
      }
      case 2: return MetaValue::boolean(pick(2));
      case 3: return MetaValue::string(text());
      case 4: return MetaValue::inlines(inlines(depth));
      default: return MetaValue::blocks(blocks(depth));
    }
  }
  Document document() {
    Document d;
    // A new document starts with the default version numbers; clearing them lets the list be empty
    // or hold up to four others.
    d.api_version.numbers.clear();
    for (int n = pick(5); n > 0; --n) d.api_version.numbers.push_back(pick(2) ? 4294967295u : pick(100));
    for (int n = pick(4); n > 0; --n) d.meta.insert(text(), meta(3));
    d.blocks = blocks(5);
    return d;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

TEST(Codec, RandomTreesRoundTrip) {
  // The tree must survive decoding, and encoding it again must give the same bytes. The assertions
  // stop at the first failing seed and print it, so that one tree can be rebuilt alone.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Document d = Gen(seed).document();
    std::string j = to_json(d);
    auto r = from_json(j);
    ASSERT_TRUE(r.ok()) << "seed " << seed << ": " << r.error.message;
    ASSERT_TRUE(*r.document == d) << "seed " << seed;
    ASSERT_EQ(to_json(*r.document), j) << "seed " << seed;
  }
}

// Output of several megabytes is written in chunks: strings and small
// pieces that straddle chunk ends come out whole and in order.
TEST(Codec, LargeOutputRoundTrips) {
  Document d;
  // Repeats the 300 seeds eight times for bulk. Looping over a member of the temporary document is
  // sound because the loop's reference keeps the whole document alive until it ends.
  for (int copy = 0; copy < 8; ++copy)
    for (unsigned seed = 1; seed <= 300; ++seed)
      for (Block& b : Gen(seed).document().blocks) d.blocks.push_back(std::move(b));
  // A 3 MiB word with a quote at every 4093rd byte. As 4093 is odd, the escapes drift against
  // power-of-two boundaries: the first falls 3 bytes short of 4096, the next 6 short of 8192, so
  // they meet a chunk's end at varying places.
  std::string long_word(3u << 20, 'w');
  for (std::size_t i = 0; i < long_word.size(); i += 4093) long_word[i] = '"';
  // Put in the middle, so that the long string starts in output already under way and small pieces
  // follow it.
  d.blocks.insert(d.blocks.begin() + d.blocks.size() / 2, Block::para({Inline::str(Text(long_word))}));
  std::string j = to_json(d);
  // Guards the test itself: with less output than this, the chunked writing might not be reached.
  EXPECT_GT(j.size(), 4u << 20);
  auto r = from_json(j);
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_TRUE(*r.document == d);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of several megabytes on a
  // failure.
  EXPECT_TRUE(to_json(*r.document) == j);
}

namespace {
// Runs f on a thread with a large stack, as the pipeline does for writers.
void on_big_stack(std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512u << 20);
  pthread_t t;
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  // The thread gets the address of the parameter `f`, which stays valid because the join below
  // waits before this function returns. A failed assertion leaves just this helper; the caller
  // carries on, with whatever `f` was to produce still missing.
  ASSERT_EQ(pthread_create(&t, &attr, run, &f), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}
}  // namespace

// A text past the room a large output starts with moves into a larger one
// while it is written: every byte arrives, in order.
TEST(Codec, OutputPastItsFirstRoom) {
  Document d;
  // The expected text is built by hand next to the tree, so this test depends on the encoder alone
  // and not on a decoder that might mirror its mistakes.
  std::string want = kHead;
  for (int i = 0; i < 40; ++i) {
    // Neighbouring words have different letters, so a block of bytes copied to the wrong place or
    // left out shows in the comparison.
    std::string word(1u << 20, static_cast<char>('a' + i % 26));
    std::string escaped;
    for (std::size_t k = 0; k < word.size(); ++k) {
      // Byte 0 matches as well, so each word starts with an escape and holds 257 of them: 1048576
      // bytes become 1048833.
      if (k % 4093 == 0) word[k] = '"';
      if (word[k] == '"') escaped += '\\';
      escaped += word[k];
    }
    if (i) want += ',';
    want += R"({"t":"Para","c":[{"t":"Str","c":")" + escaped + "\"}]}";
    d.blocks.push_back(Block::para({Inline::str(Text(word))}));
  }
  want += "]}";
  const std::string j = to_json(d);
  EXPECT_GT(j.size(), 40u << 20);
  EXPECT_TRUE(j == want);
}

// The encoder has no depth limit of its own and must write 200,000 nested nodes, given the stack;
// the decoder must refuse the result with its usual error.
TEST(Codec, HundredThousandLevels) {
  constexpr int kDepth = 100000;
  // Built from the inside out, moving the tree into a new one-element list at each step, so that
  // construction needs neither recursion nor copies.
  Inline in = Inline::str("x");
  for (int i = 0; i < kDepth; ++i) {
    Inlines l;
    l.push_back(std::move(in));
    in = Inline::strong(std::move(l));
  }
  // Made empty and filled by push_back: an initializer list holds its elements as const, so the
  // deep inline would be copied from it and not moved.
  Block b = Block::plain({});
  b.as<Block::Plain>().content.push_back(std::move(in));
  for (int i = 0; i < kDepth; ++i) {
    Blocks l;
    l.push_back(std::move(b));
    b = Block::div({}, std::move(l));
  }
  Document d;
  d.blocks.push_back(std::move(b));

  std::string j;
  // Just the encoding runs on the large stack. The tree is built, and destroyed at the end, on the
  // test's own thread.
  on_big_stack([&] { j = to_json(d); });
  // A lower bound of 20 bytes a level: a Strong takes 21 (19 to open, 2 to close) and a Div with
  // empty attributes 31.
  EXPECT_GT(j.size(), 2u * kDepth * 20);
  // Runs on the ordinary stack, as the decoder gives up once its level limit is passed, long
  // before the depth of the input could matter.
  auto r = from_json(j);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 can match at the start alone, which makes this a test for the prefix;
  // the offset after it is left open.
  EXPECT_EQ(r.error.message.rfind("recursion limit exceeded at byte ", 0), 0u);
}
