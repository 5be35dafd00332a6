// Resolving language names to definitions: names, globs, priorities, user
// definitions and the caches.
#include "highlight/parse.hpp"
#include "highlight/registry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace velorin::highlight;

namespace {

// Turns a null result into text, so that tables can list a failed lookup like any other answer.
std::string name_of(const GrammarPtr& g) { return g ? g->name : "(none)"; }

// Only the fields that lookups read are filled in. There are no contexts, which is enough because
// these grammars are never used to tokenize.
std::shared_ptr<Grammar> grammar(std::string name, std::vector<std::string> globs, std::int64_t priority,
                                 bool hidden = false) {
  auto g = std::make_shared<Grammar>();
  g->name = std::move(name);
  g->extensions = std::move(globs);
  g->priority = priority;
  g->hidden = hidden;
  return g;
}

}  // namespace

TEST(Registry, ResolvesBuiltinNames) {
  struct Case {
    const char* name;
    const char* full_name;
  };
  // A name is tried against full and short names without regard to case, then against the globs.
  // "commonlisp" is a short name and "common lisp" a full one. An extension by itself is no name,
  // so "ts" finds nothing while "x.ts" matches a glob. "Main.F90" shows that file names match
  // whatever their case.
  const Case cases[] = {
      {"Dart", "Dart"},
      {"dart", "Dart"},
      {"DART", "Dart"},
      {"common lisp", "Common Lisp"},
      {"commonlisp", "Common Lisp"},
      {"tcl/tk", "Tcl/Tk"},
      {"alert", "Alerts"},
      {"default", "Default"},
      {"Modelines", "Modelines"},
      {"notes.txt", "(none)"},  // *.txt belongs to the hidden Default row
      {"lib.zig", "Zig"},
      {"build.zig", "Zig"},
      {"Main.F90", "Fortran (Free Format)"},
      {"prog.f", "Fortran (Fixed Format)"},
      {"Containerfile", "(none)"},  // its glob has a capital letter
      {"page.md.html", "Markdown"},
      {"csharp", "(none)"},
      {"fortran", "(none)"},
      {"cobol", "(none)"},
      {"", "(none)"},
      {"ts", "(none)"},
      {"x.ts", "TypeScript"},
      {"start.s", "MIPS Assembler"},
      {".zshrc", "Zsh"},
      {"rust", "Rust"},
  };
  // A single registry serves all cases, so later ones run with the cache already filled by earlier
  // ones.
  Registry reg;
  for (const auto& c : cases) EXPECT_EQ(name_of(reg.resolve(c.name)), c.full_name) << c.name;
}

TEST(Registry, CachesAnswersAndSharesGrammars) {
  Registry reg;
  GrammarPtr a = reg.resolve("Dart");
  // GrammarPtr compares by address: equal means the same shared object, not a second copy with the
  // same content.
  EXPECT_EQ(reg.resolve("dart"), a);
  EXPECT_EQ(reg.resolve("DART"), a);
  // Dart is row 5 of the built-in table, so a row inserted before it changes this index.
  EXPECT_EQ(reg.load(5), a);
  // Answers are kept under the spelling that was asked for, which gives three entries for one
  // grammar.
  EXPECT_TRUE(reg.resolve_cache_has("Dart") && reg.resolve_cache_has("dart") && reg.resolve_cache_has("DART"));

  EXPECT_FALSE(reg.resolve("csharp"));
  EXPECT_FALSE(reg.resolve("Fortran"));
  // Nobody asked for "cs" or "for". Finding them here shows that "csharp" and "Fortran" were
  // looked up under those other names on the way to failing.
  EXPECT_TRUE(reg.resolve_cache_has("cs"));
  EXPECT_TRUE(reg.resolve_cache_has("for"));

  std::size_t n = reg.resolve_cache_size();
  EXPECT_FALSE(reg.resolve("cobol"));
  EXPECT_FALSE(reg.is_known("cobol"));
  // A miss is cached as well, and is_known reuses that entry, so the two calls together add just
  // one.
  EXPECT_EQ(reg.resolve_cache_size(), n + 1);

  // References go by name only: no globs.
  EXPECT_EQ(name_of(reg.resolve_reference("Doxygen")), "Doxygen");
  // The same kind of name reaches Zig through resolve, which does try globs.
  EXPECT_EQ(name_of(reg.resolve_reference("x.zig")), "(none)");
  EXPECT_EQ(name_of(reg.resolve_reference("JavaScript")), "(none)");

  // An index past the table is an empty grammar, not a failure.
  GrammarPtr empty = reg.load(99);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->contexts.empty());
  EXPECT_TRUE(empty->name.empty());
}

TEST(Registry, MatchGlob) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // '*' stands for any run of characters, the empty one included, and is the only wildcard: '?'
  // and '[' match themselves. The pattern has to cover the whole name, so "a*b" rejects "abx".
  const Case cases[] = {
      {"*", "", true},       {"*", "anything", true}, {"a*b", "ab", true},  {"a*b", "axxb", true},
      {"a*b", "abx", false}, {"?", "?", true},        {"?", "a", false},   {"*.s", "a.ss", false},
      {"", "", true},        {"", "a", false},        {"**.c", "x.c", true}, {"[ab]", "a", false},
      {"*.md.html", "page.md.html", true},            {"a*b*c", "abbbc", true}, {"a*b*c", "acb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(match_glob(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(Registry, HeaderScan) {
  struct Case {
    const char* text;
    Metadata expected;
  };
  // The scan is stricter than the full parser: hidden counts only as exactly "true", so " true" is
  // false here, and " 7" is no number and leaves priority 0. Text without quotes is passed over
  // and the attributes after it are still read.
  const Case cases[] = {
      {R"(<language name="A &amp; B" priority="+7" hidden="yes" extensions=" *.a ; ;*.b">)",
       {"A & B", {"*.a", "*.b"}, 7, false}},
      {R"(<language priority=" 7" hidden="true" name='Q'>)", {"Q", {}, 0, true}},
      {R"(<language hidden=" true" priority="x">)", {"", {}, 0, false}},
      {R"(<?xml?><language junk name = "N" name="M" bogus=unquoted extensions="*.m">)", {"M", {"*.m"}, 0, false}},
      {R"(<language name="a>b">)", {"", {}, 0, false}},  // the tag ends at the first '>'
  };
  for (const auto& c : cases) {
    auto m = language_metadata(c.text);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(*m, c.expected) << c.text;
  }
  // Nothing is returned when there is no language tag or when the tag is never closed by '>'.
  EXPECT_FALSE(language_metadata("<lang name='x'>"));
  EXPECT_FALSE(language_metadata("<language name='x'"));
}

TEST(Registry, UserDefinitionsByGlobAndName) {
  Registry reg;
  reg.add_grammar("one", grammar("One", {"*.x"}, 0));
  reg.add_grammar("two", grammar("Two", {"*.x"}, 0));        // same priority: later wins
  reg.add_grammar("low", grammar("Low", {"*.y"}, 1));
  reg.add_grammar("high", grammar("High", {"*.y"}, 5));      // higher wins regardless of order
  reg.add_grammar("early", grammar("Early", {"*.z"}, 9));
  reg.add_grammar("late", grammar("Late", {"*.z"}, 1));
  reg.add_grammar("hid", grammar("Hid", {"*.h"}, 100, true));
  reg.add_grammar("rust", grammar("My Rust", {"*.rs"}, 0));
  EXPECT_EQ(name_of(reg.resolve("a.x")), "Two");
  EXPECT_EQ(name_of(reg.resolve("a.y")), "High");
  EXPECT_EQ(name_of(reg.resolve("a.z")), "Early");
  // A hidden definition does not answer to globs, even with priority 100.
  EXPECT_EQ(name_of(reg.resolve("a.h")), "(none)");
  EXPECT_EQ(name_of(reg.resolve("HID")), "Hid");  // by name, hidden or not
  // Full names are tried before registration names, built-in ones included;
  // user globs come before built-in ones.
  EXPECT_EQ(name_of(reg.resolve("rust")), "Rust");
  EXPECT_EQ(name_of(reg.resolve("my rust")), "My Rust");
  EXPECT_EQ(name_of(reg.resolve("main.rs")), "My Rust");
  // Low lost its glob to High but can still be reached by name.
  EXPECT_EQ(name_of(reg.resolve("low")), "Low");
}

TEST(Registry, UserFileDefinitions) {
  // Unique per process: other builds may run this test at the same time.
  auto dir = std::filesystem::temp_directory_path() /
             ("velorin_highlight_registry_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The language tag lies beyond the first 16384 bytes.
  std::string late = "<?xml version=\"1.0\"?>\n<!-- " + std::string(20000, 'x') +
                     " -->\n<language name=\"Late\" extensions=\"*.late\"><highlighting><contexts>"
                     "<context name=\"c\" attribute=\"a\"/></contexts></highlighting></language>\n";
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // registry reads it.
  std::ofstream(dir / "late.xml") << late;
  // The opening tag is well formed and offers a glob, but the mismatched end tag makes the full
  // parse fail.
  std::ofstream(dir / "broken.xml") << "<language name=\"Broken\" extensions=\"*.brk\"><oops></language>";
  Registry reg;
  reg.add_file("late", (dir / "late.xml").string());
  reg.add_file("broken", (dir / "broken.xml").string());
  // A path that does not exist may be added; it shows up only later, as a name that resolves to
  // nothing.
  reg.add_file("missing", (dir / "nope.xml").string());
  EXPECT_EQ(name_of(reg.resolve("f.late")), "Late");
  EXPECT_EQ(name_of(reg.resolve("f.brk")), "(none)");  // unparsable: never answers
  EXPECT_EQ(name_of(reg.resolve("broken")), "(none)");
  EXPECT_EQ(name_of(reg.resolve("missing")), "(none)");
  EXPECT_EQ(name_of(reg.resolve("LATE")), "Late");
  // The checks above are EXPECTs, which do not leave the function, so the directory is removed
  // even after one has failed.
  std::filesystem::remove_all(dir);
}
