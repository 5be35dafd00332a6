/*
 * Checks a YAML subset parser by turning its result into a compact string and comparing that with
 * a table. The helper run maps the three parse outcomes to NOMAP, FAIL or a dump of the mapping,
 * so one string comparison covers both status and content. Two further tests probe the nesting
 * limits, and the last one covers the rendering of decimals.
 */
#include <gtest/gtest.h>

#include "readers/commonmark/yaml.hpp"

using namespace velorin::readers::commonmark::yaml;

namespace {

// A compact dump: P"x" Q"x" B"x" {k=v,...} [v,...]
std::string dump(const Yaml& y) {
  switch (y.kind) {
    case Yaml::Kind::Plain: return "P\"" + y.text + "\"";
    case Yaml::Kind::Quoted: return "Q\"" + y.text + "\"";
    case Yaml::Kind::Block: return "B\"" + y.text + "\"";
    case Yaml::Kind::Mapping: {
      std::string s = "{";
      // Entries are printed in stored order and duplicates are kept, so "a: 1" followed by "a: 2"
      // shows both.
      for (std::size_t i = 0; i < y.entries.size(); ++i)
        s += (i ? "," : "") + y.entries[i].first + "=" + dump(y.entries[i].second);
      return s + "}";
    }
    case Yaml::Kind::Sequence: {
      std::string s = "[";
      for (std::size_t i = 0; i < y.items.size(); ++i) s += (i ? "," : "") + dump(y.items[i]);
      return s + "]";
    }
  }
  return "?";
}

std::string run(std::string_view text) {
  ParseResult r = parse(text);
  switch (r.status) {
    case ParseResult::Status::NoMapping: return "NOMAP";
    case ParseResult::Status::Failure: return "FAIL";
    case ParseResult::Status::Mapping: {
      // The parser returns bare entries, so they are moved into a mapping node that dump can
      // print.
      Yaml m;
      m.kind = Yaml::Kind::Mapping;
      m.entries = std::move(r.entries);
      return dump(m);
    }
  }
  return "?";
}

std::string nested(char open, char close, int depth) {
  // Depth 2 with square brackets gives "a: [[]]".
  return "a: " + std::string(depth, open) + std::string(depth, close);
}

}  // namespace

TEST(YamlSubset, Table) {
  // NOMAP means the text does not open with a block key; FAIL means a mapping began and then
  // broke. A colon followed by a space or the line end is refused inside a plain value, so "10:30"
  // passes and "Hello: World" fails. The digit in "|2" fixes the indent, leaving two of the four
  // spaces before x. A folded block joins lines with a space and turns a blank line into a line
  // break. An unknown escape such as \q drops its backslash.
  const std::pair<std::string, std::string> cases[] = {
      {"", "{}"},
      {"\n# c\n  \n", "{}"},
      {"- a", "NOMAP"},
      {"[a]", "NOMAP"},
      {"{a: 1}", "NOMAP"},
      {"title", "NOMAP"},
      {"a #b: c", "NOMAP"},
      {"title: a # note", "{title=P\"a\"}"},
      {"title: #x", "{title=P\"\"}"},
      {"time: 10:30", "{time=P\"10:30\"}"},
      {"title: Hello: World", "FAIL"},
      {"title: Note:", "FAIL"},
      {"title: A: B", "FAIL"},
      {"a:\n  b: 1", "{a={b=P\"1\"}}"},
      {"a:\n  text", "FAIL"},
      {"a:\n- x", "{a=[P\"x\"]}"},
      {"a:\n  - x\n  - y", "{a=[P\"x\",P\"y\"]}"},
      {"s:\n- name: x\n  size: 2", "{s=[{name=P\"x\",size=P\"2\"}]}"},
      {"a: |\n  x\n\n  y\n", "{a=B\"x\n\ny\n\"}"},
      {"a: |-\n  x\n\n  y\n", "{a=B\"x\n\ny\"}"},
      {"a: |+\n  x\n\n  y\n", "{a=B\"x\n\ny\n\n\"}"},
      {"a: >\n  x\n  y\n\n  z", "{a=B\"x y\nz\n\"}"},
      {"a: |2\n    x", "{a=B\"  x\n\"}"},
      {"a: |\n  x\n   # not a comment", "{a=B\"x\n # not a comment\n\"}"},
      {"a: 'it''s'", "{a=Q\"it's\"}"},
      {"a: \"x\\ty\"", "{a=Q\"x\ty\"}"},
      {"a: \"\\q\"", "{a=Q\"q\"}"},
      {"a: \"open", "FAIL"},
      {"a: [1, 2, ]", "{a=[P\"1\",P\"2\"]}"},
      {"a: [1, 2", "FAIL"},
      {"a: {b}", "FAIL"},
      {"a: [b, {c: d}]", "{a=[P\"b\",{c=P\"d\"}]}"},
      {"a: 1\na: 2", "{a=P\"1\",a=P\"2\"}"},
      {"a: long\n  continued # kept\n", "{a=P\"long continued # kept\"}"},
      {"a: 1\n  b: 2", "FAIL"},
      {"'quoted key': v", "{quoted key=P\"v\"}"},
      {"a: - b", "{a=P\"- b\"}"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(run(in), want) << in;
}

TEST(YamlSubset, FlowDepthLimit) {
  // 513 nested lists are still accepted and 514 are not; braces fail at that same depth.
  EXPECT_NE(run(nested('[', ']', 513)), "FAIL");
  EXPECT_EQ(run(nested('[', ']', 514)), "FAIL");
  EXPECT_EQ(run(nested('{', '}', 514)), "FAIL");
}

TEST(YamlSubset, BlockDepthLimit) {
  std::string deep;
  // Indents each key by one more space than the last, so line i opens nesting level i.
  for (int i = 0; i < 600; ++i) deep += std::string(i, ' ') + "k:\n";
  EXPECT_EQ(run(deep), "FAIL");
  std::string ok;
  for (int i = 0; i < 100; ++i) ok += std::string(i, ' ') + "k:\n";
  EXPECT_NE(run(ok), "FAIL");
}

TEST(YamlSubset, RenderDecimal) {
  struct Case {
    bool neg;
    std::string i, f;
    std::int64_t e;
    std::string want;
  };
  // The value is i.f times 10^e. Whole numbers that fit 64 signed bits are written in full, so
  // -9223372036854775808 stays plain while the same digits without the sign need an exponent.
  // Fractions turn to exponent form below 0.1 and from 10^7 up: 12345678.9 gives 1.23456789e7.
  // Trailing zeros of the fraction go, so 2.0 is "2", and zero has no sign.
  const Case cases[] = {
      {false, "1", "50", 0, "1.5"},
      {false, "2", "0", 0, "2"},
      {false, "1", "", 3, "1000"},
      {false, "0", "05", 0, "5.0e-2"},
      {false, "12345678", "9", 0, "1.23456789e7"},
      {false, "1", "", 20, "1.0e20"},
      {false, "9223372036854775808", "", 0, "9.223372036854775808e18"},
      {true, "9223372036854775808", "", 0, "-9223372036854775808"},
      {false, "9223372036854775807", "", 0, "9223372036854775807"},
      {false, "0", "", 0, "0"},
      {true, "0", "", 0, "0"},
      {false, "1234567", "", 0, "1234567"},
      {false, "0", "1", 0, "0.1"},
      {false, "1", "", std::numeric_limits<std::int64_t>::max(), "1.0e9223372036854775806"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_decimal(c.neg, c.i, c.f, c.e), c.want) << c.i << "." << c.f;
}
