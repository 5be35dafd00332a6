// The shared XML parser and its entity decoder.
#include <gtest/gtest.h>

#include <string>

#include "readers/xml/entities.hpp"
#include "readers/xml/xml.hpp"

namespace xml = velorin::readers::xml;

namespace {

// name[k=v ...](children) for elements, "text" for texts.
void dump(const xml::Element& e, std::string& out) {
  // An element with an empty name prints nothing here, so its dump starts straight at "[" or "(".
  out += e.name;
  if (!e.attributes.empty()) {
    out += "[";
    bool first = true;
    for (auto& [k, v] : e.attributes) {
      if (!first) out += ' ';
      first = false;
      out += std::string(k) + "=" + v;
    }
    out += "]";
  }
  if (e.children.empty()) return;
  out += "(";
  // Adjacent text nodes are printed one by one, so a dump also shows where the parser split the
  // text, as around a CDATA section.
  for (const xml::Node& n : e.children) {
    if (const xml::Element* c = n.element()) dump(*c, out);
    else out += "\"" + *n.text() + "\"";
  }
  out += ")";
}

// Gives "none" when there is no root element, which differs from the empty string dumped for a
// root without name, attributes or children.
std::string parsed(std::string_view in, std::size_t depth = 3072) {
  auto root = xml::parse(in, depth);
  if (!root) return "none";
  std::string out;
  dump(*root, out);
  return out;
}

struct Case {
  std::string input;
  std::string expected;
  std::size_t depth = 3072;
};

class Parse : public ::testing::TestWithParam<Case> {};

TEST_P(Parse, Tree) { EXPECT_EQ(parsed(GetParam().input, GetParam().depth), GetParam().expected); }

// The lenient parser repairs instead of failing. An end tag closes the open element whatever its
// name, so </b> ends a in "<a>x</b>y</a>z" and y is lost. At the depth limit an element stays
// childless and the next one becomes its sibling: limit 2 turns a, b, c into a(bc). An unquoted
// value becomes an attribute of its own, so z=3 gives z and 3, both empty. Text or a name with
// invalid UTF-8 is dropped, while such a value becomes empty. The NUL is appended as a char
// because it would end a literal early.
INSTANTIATE_TEST_SUITE_P(
    Xml, Parse,
    ::testing::Values(
        Case{"<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"u\"><w:body/></w:document>",
             "w:document[xmlns:w=u](w:body)"},
        Case{"\xEF\xBB\xBF<a/>", "a"}, Case{"<a>x</b>y</a>z", "a(\"x\")"},
        Case{"<a><b><c/></b>t</a>", "a(bc)", 2}, Case{"<a><b/></a>", "a", 1},
        Case{"<a>x<![CDATA[<&amp;>]]>y</a>", "a(\"x\"\"<&amp;>\"\"y\")"},
        Case{"<a><![CDATA[]]></a>", "a(\"\")"}, Case{"<a><![CDATA[x", "a(\"x\")"},
        Case{"<a><!-- c --> <b/></a>", "a(\" \"b)"},
        Case{"<a x='1' y=\"&lt;2&gt;\" z=3/>", "a[x=1 y=<2> z= 3=]"},
        Case{"<a / b=\"1\">x</a>", "a[b=1]"}, Case{"<a\tb = \"\t1\n\" >x", "a[b=\t1\n](\"x\")"},
        Case{"<a>1 &lt; 2 &amp;&amp; &#x41;&#66; &nbsp; &#xD800; &#0;</a>",
             std::string("a(\"1 < 2 && AB &nbsp; &#xD800; ") + '\0' + "\")"},
        Case{"text only", "none"}, Case{"", "none"}, Case{"<!-- only -->", "none"},
        Case{"<>x</>", "(\"x\")"}, Case{"< a>", "[a=]"}, Case{"<a =\"v\" b>", "a[b=]"},
        Case{"<a>x<!--", "a(\"x\")"}, Case{"<a>x<!---->y</a>", "a(\"x\"\"y\")"},
        Case{"<a>x<!--->y</a>", "a(\"x\")"},
        Case{"<a>x<?pi?>y<!DOCTYPE z>w</a>", "a(\"x\"\"y\"\"w\")"}, Case{"<a>x<?pi", "a(\"x\")"},
        Case{"<a>\xFF<b \xFF=\"1\" c=\"\xFE\"/></a>", "a(b[c=])"}, Case{"<\xFF>x</a>", "(\"x\")"},
        Case{"<a/><b/>", "a"}, Case{"x<", "", 0}, Case{"<a>x<", "a(\"x\")"}));

TEST(Xml, Accessors) {
  auto root = xml::parse("<r id=\"1\" r:id=\"2\" w:val=\"v\"><x:a>t1<b><c>t2</c></b></x:a><c>t3</c></r>", 3072);
  ASSERT_TRUE(root);
  // The full name r:id is preferred over the fallback id, although id="1" stands first in the tag.
  EXPECT_EQ(root->attribute("r:id", "id"), "2");
  EXPECT_EQ(root->attribute("id"), "1");
  // With one argument the lookup goes by local name, so w:val is found as val and not under its
  // prefixed name.
  EXPECT_EQ(root->attribute("val"), "v");
  EXPECT_FALSE(root->attribute("w:val"));
  EXPECT_EQ(root->child("a")->name, "x:a");
  // Looks at direct children, and b is a grandchild inside x:a.
  EXPECT_FALSE(root->child("b"));
  // Depth first: the "c" inside "a" comes before the later sibling.
  EXPECT_EQ(root->descendant("c")->inner_text(), "t2");
  // The search starts below the element, so the root does not find itself.
  EXPECT_FALSE(root->descendant("r"));
  EXPECT_EQ(root->inner_text(), "t1t2t3");
  EXPECT_EQ(root->element_children().size(), 2u);
  EXPECT_EQ(xml::local_name("w:p"), "p");
  EXPECT_EQ(xml::local_name("p"), "p");
  EXPECT_EQ(xml::local_name("a:b:c"), "c");
  EXPECT_EQ(xml::slice_str("ab\xFF", 0, 2), "ab");
  // A slice that takes in the invalid byte \xFF gives nothing, as does one that runs past the end
  // of the input.
  EXPECT_FALSE(xml::slice_str("ab\xFF", 0, 3));
  EXPECT_FALSE(xml::slice_str("ab", 1, 3));
}

TEST(Xml, DecodeEntities) {
  namespace xe = velorin::readers::xml_entities;
  // A plus sign before the digits is accepted, in decimal and in hex.
  EXPECT_EQ(xe::decode_entities("&#+65;"), "A");
  EXPECT_EQ(xe::decode_entities("&#x+41;&#X41;&#0065;"), "AAA");
  // References that cannot be decoded stay as written: no digits, a minus sign, a stray letter, or
  // a value above 0x10FFFF. 4294967296 is 2^32, which would wrap to 0 in 32-bit arithmetic.
  EXPECT_EQ(xe::decode_entities("&#+;&#-65;&#65a;&#x110000;&#4294967296;&#x;"),
            "&#+;&#-65;&#65a;&#x110000;&#4294967296;&#x;");
  // Entity names are case-sensitive and need their semicolon, so &AMP; and a bare &amp are left
  // alone.
  EXPECT_EQ(xe::decode_entities("&quot;&apos;&AMP;&amp"), "\"'&AMP;&amp");
  EXPECT_EQ(xe::decode_entities("a&b&lt;"), "a&b<");
  // The first & is kept as text, the second one starts &lt;, and the spare semicolon stays: "&" +
  // "<" + ";".
  EXPECT_EQ(xe::decode_entities("&&lt;;"), "&<;");
  // Many "&" before one distant ";" stay linear and unchanged.
  std::string many(1000000, '&');
  EXPECT_EQ(xe::decode_entities(many + ";"), many + ";");
  EXPECT_EQ(xe::decode_entities(many), many);
}

// The strict reading: well-formed content gives its nodes, anything else
// the offset of the first fault.
TEST(Xml, StrictReading) {
  constexpr std::size_t kOk = std::string_view::npos;
  struct StrictCase {
    std::string input;
    std::size_t fault;  // kOk when well-formed
  };
  // Offsets count bytes from 0 and point at what is to blame. A stray tag or ampersand is reported
  // where it starts, an attribute without a proper value at its name, and an unclosed element at
  // the end of input, so "<a>" gives 3. For "]]>" in text it is the final ">", offset 4 in "a ]]>
  // b". The invalid byte after a is reported at 0, not at its own offset 1.
  const StrictCase cases[] = {
      {"", kOk},
      {"text &amp; &#65; &#x1F600; <a b='1' c=\"&lt;\">x<br/><br /></a> tail", kOk},
      {"<a><!-- c --><?pi data?><![CDATA[<&>]]></a><b/>", kOk},
      {"<a:b x:y=\"1\"></a:b>", kOk},
      {"<a>", 3},                   // unclosed element
      {"<a></b>", 3},               // mismatched end tag
      {"x</a>", 1},                 // end tag without start
      {"<a></a >", kOk},
      {"a &nbsp; b", 2},            // entity XML does not know
      {"a & b", 2},
      {"&#xD800;", 0},              // not a character
      {"&#X41;", 0},
      {"a ]]> b", 4},
      {"<a b=1></a>", 3},           // unquoted value
      {"<a b></a>", 3},             // no value
      {"<a b=\"1\"c=\"2\"/>", 8},   // attributes not apart
      {"<a b=\"1\" b=\"2\"/>", 9},  // attribute twice
      {"<a b=\"<\"/>", 6},
      {"<a b=\"1/>", 3},            // unclosed value
      {"<a / >", 3},
      {"<1a/>", 0},
      {"< a/>", 0},
      {"<a", 0},
      {"<!-- a -- b -->", 0},
      {"<!-- a", 0},
      {"<![CDATA[x", 0},
      {"<!DOCTYPE html>", 0},
      {"<?xml version=\"1.0\"?>", 0},
      {"<?pi", 0},
      {"a\xFF", 0},
  };
  for (const auto& c : cases) {
    auto r = xml::parse_strict(c.input, 64);
    xml::Positions at;
    auto noted = xml::parse_strict(c.input, 64, at);
    // Asking for positions must not change whether the input is accepted. The variant index tells
    // a tree from a fault.
    EXPECT_EQ(noted.index(), r.index()) << c.input;
    if (c.fault == kOk) {
      // The streamed std::get runs just when the expectation fails; on a well-formed input it
      // would throw, as no Fault is held.
      EXPECT_TRUE(std::holds_alternative<xml::Element>(r)) << c.input << " at " << std::get<xml::Fault>(r).offset;
    } else {
      // Has to stop the test, since std::get on the next lines throws if the result is a tree.
      ASSERT_TRUE(std::holds_alternative<xml::Fault>(r)) << c.input;
      EXPECT_EQ(std::get<xml::Fault>(r).offset, c.fault) << c.input << ": " << std::get<xml::Fault>(r).what;
    }
  }
  // The strict reader takes content, not a document: several top-level nodes and bare text are
  // fine, and they come back as children of an element without a name. The lenient parser needs
  // one root, hence the <r> wrapper below.
  auto content = xml::parse_strict("x<a>1</a><b/>", 64);
  ASSERT_TRUE(std::holds_alternative<xml::Element>(content));
  EXPECT_EQ(parsed("<r>x<a>1</a><b/></r>"), "r(\"x\"a(\"1\")b)");
  std::string tree;
  dump(std::get<xml::Element>(content), tree);
  EXPECT_EQ(tree, "(\"x\"a(\"1\")b)");
  // Deeper than the bound is a fault, not a deeper tree.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<e>";
  for (int i = 0; i < 100; ++i) deep += "</e>";
  // 100 nested elements need a bound of 101; a bound equal to their number is already too small.
  EXPECT_TRUE(std::holds_alternative<xml::Element>(xml::parse_strict(deep, 101)));
  EXPECT_TRUE(std::holds_alternative<xml::Fault>(xml::parse_strict(deep, 100)));
}

// A repeated attribute name is found however many attributes the tag has,
// and names of one tag never count against the next.
TEST(Xml, StrictRepeatedAttributes) {
  // Builds one empty tag with the attributes a0, a1 and so on, then repeats the one numbered
  // repeat at the end. A negative repeat leaves the names distinct.
  auto tag = [](int count, int repeat) {
    std::string t = "<e";
    for (int i = 0; i < count; ++i) t += " a" + std::to_string(i) + "='x'";
    if (repeat >= 0) t += " a" + std::to_string(repeat) + "='y'";
    return t + "/>";
  };
  // Tries few and many attributes, with counts on both sides of 16, and repeats the first, the
  // middle and the last name.
  for (int count : {3, 15, 16, 17, 200}) {
    for (int repeat : {0, count / 2, count - 1}) {
      std::string in = tag(count, repeat);
      auto r = xml::parse_strict(in, 64);
      ASSERT_TRUE(std::holds_alternative<xml::Fault>(r)) << count << " " << repeat;
      EXPECT_EQ(std::string_view(std::get<xml::Fault>(r).what), "attribute given twice");
      // The fault points at the second occurrence, which is the last attribute. For count 3 and
      // repeat 0 the three attributes fill offsets 2 to 22, the space is at 23 and the name at 24.
      EXPECT_EQ(std::get<xml::Fault>(r).offset, in.rfind(" a") + 1);
    }
    // Two sibling tags with the same names are well-formed; names remembered from the first tag
    // would make the second one fail.
    std::string apart = "<r>" + tag(count, -1) + tag(count, -1) + "</r>";
    EXPECT_TRUE(std::holds_alternative<xml::Element>(xml::parse_strict(apart, 64))) << count;
  }
}

// Where each element's tags and each comment, CDATA section and
// instruction stand, elements in the order of their start tags.
TEST(Xml, StrictReadingPositions) {
  // Positions index the whole input, byte order mark included, so the first tag starts at 4: three
  // bytes of mark and the t. The quoted ">" must not end that tag.
  const std::string_view in = "\xEF\xBB\xBFt<a x='>'><!--c--><b/><c >y</c ></a><![CDATA[<z>]]><?p q?>";
  xml::Positions at;
  ASSERT_TRUE(std::holds_alternative<xml::Element>(xml::parse_strict(in, 64, at)));
  auto piece = [&](std::size_t begin, std::size_t end) { return std::string(in.substr(begin, end - begin)); };
  ASSERT_EQ(at.elements.size(), 3u);
  // The outer a comes first although it closes last. A self-closing tag has an empty closing
  // range.
  const char* const tags[][2] = {{"<a x='>'>", "</a>"}, {"<b/>", ""}, {"<c >", "</c >"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const xml::Positions::Tags& t = at.elements[i];
    EXPECT_EQ(piece(t.open_begin, t.open_end), tags[i][0]);
    EXPECT_EQ(piece(t.close_begin, t.close_end), tags[i][1]);
  }
  // The empty range of <b/> sits right behind its tag, so it still marks a usable place in the
  // input.
  EXPECT_EQ(at.elements[1].close_begin, at.elements[1].open_end);
  // Comments, CDATA sections and instructions share one list in document order, whether inside an
  // element or at the top level.
  ASSERT_EQ(at.others.size(), 3u);
  EXPECT_EQ(piece(at.others[0].first, at.others[0].second), "<!--c-->");
  EXPECT_EQ(piece(at.others[1].first, at.others[1].second), "<![CDATA[<z>]]>");
  EXPECT_EQ(piece(at.others[2].first, at.others[2].second), "<?p q?>");
}

TEST(Xml, DeepInputIsBoundedByTheLimit) {
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "<e>";
  auto root = xml::parse(deep, 3072);
  ASSERT_TRUE(root);
  std::size_t depth = 1;
  const xml::Element* e = &*root;
  // Follows the last child down. The tags beyond the limit became siblings on the deepest level:
  // 3071 stay open, and the other 996929 are childless elements under the last of them.
  while (!e->children.empty()) {
    e = e->children.back().element();
    ++depth;
  }
  EXPECT_EQ(depth, 3072u);  // 3071 open levels and their childless children
  xml::Element copy = *root;  // copies and frees without exhausting the stack
  EXPECT_EQ(copy.children.size(), 1u);
}

}  // namespace

// Our tree against what expat reports (after its line-end and attribute
// white-space normalisation) for the well-formed XML files of the machine
// and the parts of a made DOCX and ODT.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Puts a value on one line, since the expected dump is split at line ends. The backslash is
// escaped too, so a real line break and the two characters \n stay different.
std::string esc(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Turns "\r\n" and a lone "\r" into one "\n", so "a\r\n\rb" becomes "a\n\nb".
std::string norm_text(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string norm_attr(std::string s) {
  // Line ends are folded first so that "\r\n" becomes one space and not two.
  std::string out = norm_text(std::move(s));
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// Writes one line per event: S starts an element, A is an attribute, T is text and E ends the
// element. These must match the script's lines exactly, order included.
void expat_dump(const xml::Element& e, std::vector<std::string>& out) {
  out.push_back("S " + esc(e.name));
  for (auto& [k, v] : e.attributes) out.push_back("A " + esc(k) + "=" + esc(norm_attr(v)));
  std::string text;
  bool have_text = false;
  // Joins neighbouring text nodes into one T line, because our tree keeps text and CDATA apart.
  // Line ends are folded after joining, so a "\r\n" split between two nodes still counts as one.
  auto flush = [&] {
    if (have_text) out.push_back("T " + esc(norm_text(text)));
    text.clear();
    have_text = false;
  };
  for (const xml::Node& n : e.children) {
    if (const std::string* t = n.text()) {
      text += *t;
      // An empty CDATA section is a node in our tree but must not produce a T line by itself.
      have_text = have_text || !t->empty();
    } else {
      // Text before a child has to be written before the child's own lines.
      flush();
      expat_dump(*n.element(), out);
    }
  }
  flush();
  out.push_back("E");
}

TEST(Xml, AgreesWithExpat) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("xml_expat_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cmd = std::string(VELORIN_PYTHON) + " " + VELORIN_TEST_DATA + "/xml_expat.py '" + dir.string() + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string all;
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, got);
  // The output has been read to its end by now, so the script is not blocked on a full pipe. A
  // non-zero exit status ends the test.
  ASSERT_EQ(::pclose(pipe), 0);

  std::map<std::string, std::vector<std::string>> expected;
  std::vector<std::string> missing;
  std::istringstream lines(all);
  std::string line, current;
  while (std::getline(lines, line)) {
    if (line.starts_with("MISSING ")) {
      missing.push_back(line.substr(8));
    } else if (line.starts_with("FILE ")) {
      current = line.substr(5);
      // Creates the entry even if no lines follow, so the file is still parsed and compared.
      expected[current];
    } else {
      expected[current].push_back(line);
    }
  }
  // Missing makers are a failure just where the CI variable is set. Elsewhere they merely switch
  // off the count of made parts at the end.
  if (!missing.empty() && std::getenv("CI")) {
    ADD_FAILURE() << "missing makers: " << missing[0];
  }
  // Guards against a pass with next to nothing compared.
  EXPECT_GT(expected.size(), 20u);
  std::size_t parts = 0;
  for (auto& [path, want] : expected) {
    // Binary mode keeps "\r" in the data for the parser and norm_text to deal with.
    std::ifstream f(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto root = xml::parse(data, 3072);
    ASSERT_TRUE(root) << path;
    std::vector<std::string> have;
    expat_dump(*root, have);
    EXPECT_EQ(have, want) << path;
    // Adds 1 for a path that contains "made." and 0 otherwise.
    parts += path.find("made.") != std::string::npos;
  }
  if (missing.empty()) {
    EXPECT_GT(parts, 5u);
  }
  fs::remove_all(dir);
}

}  // namespace

TEST(Xml, Declaration) {
  using velorin::readers::xml::read_declaration;
  auto d = read_declaration("\xEF\xBB\xBF<?xml version='1.0' encoding = ' Shift_JIS '?><a/>");
  ASSERT_TRUE(d);
  // The end offset includes the byte order mark: 3 bytes plus 46 for the declaration. The encoding
  // comes back without the blanks inside its quotes.
  EXPECT_EQ(d->end, 49u);
  EXPECT_EQ(d->encoding, "Shift_JIS");
  d = read_declaration("<?xml version=\"1.0\"?>\n<a/>");
  ASSERT_TRUE(d);
  // The end lies just after "?>", so the line break that follows is not counted.
  EXPECT_EQ(d->end, 21u);
  EXPECT_EQ(d->encoding, "");
  // The target must be xml itself, not a longer name that begins with it; the next check shows
  // that an unclosed declaration is not accepted either.
  EXPECT_FALSE(read_declaration("<?xml-stylesheet href='a'?><a/>"));
  EXPECT_FALSE(read_declaration("<?xml version='1.0'"));
  EXPECT_FALSE(read_declaration("<a/>"));
}
