// The built-in definitions: every one loads and parses, its patterns compile,
// and a real source file of its language tokenizes back to itself.
#include "highlight/highlighter.hpp"
#include "highlight/registry.hpp"
#include "highlight/tokenizer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

using namespace velorin::highlight;

namespace {

void for_each_rule(const std::vector<Rule>& rules, const auto& f) {
  for (const Rule& r : rules) {
    f(r);
    for_each_rule(r.children, f);
  }
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Builtin, EveryDefinitionParsesAndItsPatternsCompile) {
  Registry reg;
  const auto& rows = builtin_syntaxes();
  ASSERT_EQ(rows.size(), kBuiltinSyntaxCount);
  std::vector<std::string> not_compiling;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(rows[i].short_name));
    GrammarPtr g = reg.load(i);
    ASSERT_TRUE(g);
    ASSERT_FALSE(g->contexts.empty()) << "definition missing or unparsable";
    EXPECT_EQ(g->name, rows[i].full_name);
    EXPECT_EQ(reg.load(i), g) << "a built-in is loaded once and shared";
    for (const Context& c : g->contexts) {
      for_each_rule(c.rules, [&](const Rule& r) {
        if (r.kind != RuleKind::RegExpr || r.dynamic) return;
        if (!build_regex(RegexKey{r.text, r.insensitive, r.minimal}))
          not_compiling.push_back(std::string(rows[i].short_name) + ": " + r.text);
      });
    }
  }
  // A pattern the engine rejects would only make its rule never match;
  // none of the built-in ones should.
  std::string list;
  for (const auto& p : not_compiling) list += p + "\n";
  EXPECT_TRUE(not_compiling.empty()) << list;
}

TEST(Builtin, SamplesTokenizeBackToTheirText) {
  const auto& rows = builtin_syntaxes();
  std::filesystem::path dir = std::filesystem::path(VELORIN_TEST_DATA) / "samples";
  Highlighter hl;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.short_name));
    std::filesystem::path file;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().stem() == row.short_name) file = e.path();
    ASSERT_FALSE(file.empty()) << "no sample for " << row.short_name;
    std::string code = read_file(file);
    auto lines = hl.highlight(row.short_name, code);
    ASSERT_TRUE(lines);
    std::string joined;
    std::size_t highlighted = 0;
    for (const auto& line : *lines) {
      for (const Token& t : line) {
        EXPECT_FALSE(t.text.empty());
        joined += t.text;
        highlighted += t.kind != TokenKind::Normal;
      }
      joined += '\n';
    }
    if (!code.empty() && code.back() != '\n') joined.pop_back();
    EXPECT_EQ(joined, code);
    // Default has no rules; PureScript only includes a language that is not
    // built in, so both leave every token Normal.
    if (row.short_name != "default" && row.short_name != "purescript") {
      EXPECT_GT(highlighted, 0u) << "nothing was classified";
    }
  }
}
