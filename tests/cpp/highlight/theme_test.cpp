// Themes: the JSON reader and its messages, the built-in themes, and the
// CSS and LaTeX renderings.
#include "highlight/highlighter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

using namespace velorin::highlight;

namespace {

// An error is reported as a test failure with its message, and an empty Theme is returned so that
// the caller can go on.
Theme parse_ok(std::string_view json) {
  auto r = Theme::from_json(json);
  if (auto* e = std::get_if<ThemeError>(&r)) ADD_FAILURE() << e->message;
  return std::holds_alternative<Theme>(r) ? std::get<Theme>(r) : Theme{};
}

// The text "(parsed)" stands for success. JSON that was wrongly accepted then shows up as a
// readable mismatch in the table.
std::string parse_error(std::string_view json) {
  auto r = Theme::from_json(json);
  if (auto* e = std::get_if<ThemeError>(&r)) return e->message;
  return "(parsed)";
}

// The name has to be a known one, because the result is unwrapped twice: first the optional, which
// is empty for unknown names, then the variant, where std::get throws if it holds an error.
Theme builtin(std::string_view name) {
  auto r = builtin_style(name);
  EXPECT_TRUE(r.has_value()) << name;
  return std::get<Theme>(*r);
}

// getline drops the line ends, and a final newline adds no extra empty line. Whether a text ends
// in a newline therefore has to be checked on the text itself.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST(Theme, JsonErrorsCarryTheirPosition) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Lines count from 1, and the column is the number of characters read on that line, so empty
  // input reports column 0. A missing field is noticed at the closing brace: in the second case
  // the inner '}' is character 59. A wrong scalar is reported at its last character, as with the 5
  // at 44, but a wrong '{' at 44 gives 43, just before it.
  const Case cases[] = {
      {"{}", "missing field `text-styles` at line 1 column 2"},
      {"{\"text-styles\": {\"Keyword\": {\"bold\": true, \"italic\": false}}}",
       "missing field `underline` at line 1 column 59"},
      {"{\"text-styles\": {\"Keyword\": {\"text-color\": 5, \"bold\": true, \"italic\": true, \"underline\": true}}}",
       "invalid type: integer `5`, expected a string at line 1 column 44"},
      {"{\"text-styles\": {\"Keyword\": \"red\"}}", "invalid type: string \"red\", expected struct TokenStyle at line 1 column 33"},
      // A repeated key is reported where it ends, a compound of the wrong
      // type where it begins.
      {"{\"text-styles\": {}, \"text-styles\": {}}", "duplicate field `text-styles` at line 1 column 33"},
      {"{\"text-styles\": {}, \"text-styles\" : 5}", "duplicate field `text-styles` at line 1 column 34"},
      {"{\"text-styles\": {\"Keyword\": {\"bold\": true, \"bold\": [}}}", "duplicate field `bold` at line 1 column 49"},
      {"{\"text-styles\": {\"Keyword\": {\"text-color\": {}, \"bold\": true}}}",
       "invalid type: map, expected a string at line 1 column 43"},
      {"{\"text-styles\": {}}\n x", "trailing characters at line 2 column 2"},
      {"[null, null, null, null]", "invalid length 4, expected struct Theme with 5 elements at line 1 column 24"},
      {"{\"text-styles\": {\"Keyword\": [null, null, true]}}",
       "invalid length 3, expected struct TokenStyle with 5 elements at line 1 column 46"},
      {"\"x\"", "invalid type: string \"x\", expected struct Theme at line 1 column 3"},
      {"{\"text-styles\": {\"Keyword\": {\"bold\": 1, \"italic\": true, \"underline\": true}}}",
       "invalid type: integer `1`, expected a boolean at line 1 column 38"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"text-styles\": []}", "invalid type: sequence, expected a map at line 1 column 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.json), c.message) << c.json;
  // The message itself carries no prefix; to_string adds it.
  ThemeError e{"x"};
  EXPECT_EQ(e.to_string(), "invalid theme: x");
}

TEST(Theme, JsonModel) {
  // text-styles is the one required key. Everything else may be absent and then equals the
  // default.
  Theme empty = parse_ok(R"({"text-styles": {}})");
  EXPECT_EQ(empty, Theme{});

  // Unknown keys are skipped, kind names are not checked, colours are texts.
  Theme t = parse_ok(R"({"name": [1, {"a": null}], "text-color": "red",
    "text-styles": {"Keywords": {"text-color": "#fff", "background-color": null,
                                 "bold": true, "italic": false, "underline": false, "extra": 1},
                    "Comment": [null, "x", false, true, false],
                    "Comment": {"bold": false, "italic": false, "underline": true}}})");
  // The colour is kept as the text it was, with no check that it is a hex value.
  EXPECT_EQ(t.text_color, "red");
  // The misspelt "Keywords" is stored under its own name, so the lookup for the Keyword kind below
  // finds nothing.
  EXPECT_EQ(t.text_styles.count("Keywords"), 1u);
  EXPECT_EQ(t.style_for(TokenKind::Keyword), nullptr);
  ASSERT_NE(t.style_for(TokenKind::Comment), nullptr);
  EXPECT_TRUE(t.style_for(TokenKind::Comment)->underline);  // the last duplicate wins

  // Objects may also be written as arrays, with the fields in fixed order. In a theme the first is
  // the text colour, the fourth the line number background and the last the style map. In a style
  // the two colours come first, then bold, italic and underline.
  Theme a = parse_ok(R"(["#000", null, null, "#111", {"Alert": ["#f00", null, true, false, false]}])");
  EXPECT_EQ(a.text_color, "#000");
  EXPECT_EQ(a.line_number_background_color, "#111");
  EXPECT_TRUE(a.style_for(TokenKind::Alert)->bold);
}

TEST(Theme, DefaultStyleNames) {
  struct Case {
    const char* name;
    TokenKind kind;
  };
  // The names must match exactly, letter case included, and anything unknown becomes Normal. The
  // name for Other is "dsOthers"; without the final s it is unknown.
  const Case cases[] = {
      {"dsKeyword", TokenKind::Keyword}, {"dsOthers", TokenKind::Other},   {"dsOther", TokenKind::Normal},
      {"dsnormal", TokenKind::Normal},   {"DSKeyword", TokenKind::Normal}, {"", TokenKind::Normal},
      {"dsError", TokenKind::Error},     {"dsBaseN", TokenKind::BaseN},
  };
  for (const auto& c : cases) EXPECT_EQ(from_default_style(c.name), c.kind) << c.name;
  EXPECT_EQ(token_css_class(TokenKind::Documentation), "do");
  EXPECT_EQ(token_latex_macro(TokenKind::BuiltIn), "BuiltInTok");
}

TEST(Theme, BuiltinLookup) {
  // An unknown name gives an empty optional, not an error.
  EXPECT_FALSE(builtin_style("solarized"));
  EXPECT_FALSE(builtin_style(""));
  // Lookup ignores letter case: both "BreezeDark" and "TANGO" find their themes.
  EXPECT_EQ(builtin("BreezeDark").background_color, "#232629");
  EXPECT_EQ(builtin("TANGO"), builtin("tango"));
  Theme kate = builtin("kate");
  ASSERT_NE(kate.style_for(TokenKind::RegionMarker), nullptr);
  EXPECT_EQ(*kate.style_for(TokenKind::RegionMarker), (TokenStyle{"#0057ae", "#e0e9f8", false, false, false}));
  // Pygments has no style for Normal, a case that the order check in the CSS test has to allow
  // for.
  EXPECT_EQ(builtin("pygments").style_for(TokenKind::Normal), nullptr);
}

// Per built-in theme: the div.sourceCode body, the Shaded line, the Keyword
// CSS rule and the Keyword and Alert LaTeX macros.
TEST(Theme, BuiltinCssAndLatex) {
  struct Case {
    const char* name;
    const char* div;
    const char* shaded;
    const char* css_kw;
    const char* tex_kw;
    const char* tex_alert;
  };
  // LaTeX colours are the CSS bytes divided by 255 with two decimals: #007020 is 0, 112 and 32,
  // giving 0.00, 0.44 and 0.13. The shade colour keeps whole numbers, so #f8f8f8 is 248,248,248. A
  // theme without a background gets an empty Shaded environment. The wrappers nest in a fixed
  // order, colour outside, then bold, then the background box, as in the Alert macro of kate.
  const Case cases[] = {
      {"pygments", "      {   }", R"(\newenvironment{Shaded}{}{})",
       "    code span.kw { color: #007020; font-weight: bold; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textcolor[rgb]{0.00,0.44,0.13}{\textbf{#1}}})",
       R"(\newcommand{\AlertTok}[1]{\textcolor[rgb]{1.00,0.00,0.00}{\textbf{#1}}})"},
      {"tango", "      {  background-color: #f8f8f8; }", R"(\definecolor{shadecolor}{RGB}{248,248,248})",
       "    code span.kw { color: #204a87; font-weight: bold; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textcolor[rgb]{0.13,0.29,0.53}{\textbf{#1}}})",
       R"(\newcommand{\AlertTok}[1]{\textcolor[rgb]{0.94,0.16,0.16}{#1}})"},
      {"espresso", "      { color: #bdae9d; background-color: #2a211c; }", R"(\definecolor{shadecolor}{RGB}{42,33,28})",
       "    code span.kw { color: #43a8ed; font-weight: bold; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textcolor[rgb]{0.26,0.66,0.93}{\textbf{#1}}})",
       R"(\newcommand{\AlertTok}[1]{\textcolor[rgb]{1.00,1.00,0.00}{#1}})"},
      {"zenburn", "      { color: #cccccc; background-color: #303030; }", R"(\definecolor{shadecolor}{RGB}{48,48,48})",
       "    code span.kw { color: #f0dfaf; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textcolor[rgb]{0.94,0.87,0.69}{#1}})",
       R"(\newcommand{\AlertTok}[1]{\textcolor[rgb]{1.00,0.81,0.69}{#1}})"},
      {"kate", "      { color: #1f1c1b; background-color: #ffffff; }", R"(\definecolor{shadecolor}{RGB}{255,255,255})",
       "    code span.kw { color: #1f1c1b; font-weight: bold; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textcolor[rgb]{0.12,0.11,0.11}{\textbf{#1}}})",
       R"(\newcommand{\AlertTok}[1]{\textcolor[rgb]{0.75,0.01,0.01}{\textbf{\colorbox[rgb]{0.97,0.90,0.90}{#1}}}})"},
      {"monochrome", "      {   }", R"(\newenvironment{Shaded}{}{})", "    code span.kw { font-weight: bold; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textbf{#1}})", R"(\newcommand{\AlertTok}[1]{\textbf{#1}})"},
      {"breezedark", "      { color: #cfcfc2; background-color: #232629; }", R"(\definecolor{shadecolor}{RGB}{35,38,41})",
       "    code span.kw { color: #cfcfc2; font-weight: bold; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textcolor[rgb]{0.81,0.81,0.76}{\textbf{#1}}})",
       R"(\newcommand{\AlertTok}[1]{\textcolor[rgb]{0.58,0.85,0.30}{\textbf{\colorbox[rgb]{0.30,0.12,0.14}{#1}}}})"},
      {"haddock", "      {   }", R"(\newenvironment{Shaded}{}{})", "    code span.kw { color: #0000ff; } /* Keyword */",
       R"(\newcommand{\KeywordTok}[1]{\textcolor[rgb]{0.00,0.00,1.00}{#1}})",
       R"(\newcommand{\AlertTok}[1]{\textcolor[rgb]{1.00,0.00,0.00}{#1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Theme t = builtin(c.name);
    std::string css = theme_css(t);
    // The text ends without a newline. This is checked on css because lines_of would hide one.
    EXPECT_NE(css.back(), '\n');
    auto lines = lines_of(css);
    // Has to come before the fixed indexes below, which would otherwise read past the end of a
    // short text.
    ASSERT_GT(lines.size(), 40u);
    EXPECT_EQ(lines[0], "    /* CSS for syntax highlighting */");
    EXPECT_EQ(lines[27], "        padding: 0 4px; width: 4em;");
    auto div = std::find(lines.begin(), lines.end(), "    div.sourceCode");
    ASSERT_NE(div, lines.end());
    // The selector and its body are on separate lines, hence the step to the next one.
    EXPECT_EQ(*(div + 1), c.div);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.css_kw), lines.end());
    // Normal first, then by class name.
    auto kinds = std::find(lines.begin(), lines.end(),
                           "    pre > code.sourceCode > span > a:first-child::before { text-decoration: underline; }");
    ASSERT_NE(kinds, lines.end());
    // Skips the underline rule and the closing brace after it. What remains is one line per token
    // style.
    std::vector<std::string> rules(kinds + 2, lines.end());
    // If the theme styles Normal, its rule comes first and the sorted part begins after it.
    // Without one, as in pygments, the check starts at the first rule.
    EXPECT_TRUE(std::is_sorted(rules.begin() + (t.style_for(TokenKind::Normal) ? 1 : 0), rules.end()));
    // Each style in the theme gives one rule, even when it sets nothing.
    EXPECT_EQ(rules.size(), t.text_styles.size());

    std::string tex = theme_latex_macros(t);
    EXPECT_NE(tex.back(), '\n');
    auto tl = lines_of(tex);
    EXPECT_EQ(tl[0], R"(\usepackage{fancyvrb})");
    EXPECT_EQ(tl[2], R"(\newcommand{\VERB}{\Verb[commandchars=\\\{\}]})");
    EXPECT_NE(std::find(tl.begin(), tl.end(), c.shaded), tl.end());
    EXPECT_NE(std::find(tl.begin(), tl.end(), c.tex_kw), tl.end());
    EXPECT_NE(std::find(tl.begin(), tl.end(), c.tex_alert), tl.end());
    // Every theme defines 31 token macros, however few kinds it styles, so a document can use any
    // of them. Looking for "Tok}[1]" leaves out \VERB, which starts the same way.
    EXPECT_EQ(std::count_if(tl.begin(), tl.end(), [](const std::string& l) { return l.starts_with("\\newcommand{\\") && l.find("Tok}[1]") != std::string::npos; }), 31);
  }
}

TEST(Theme, CssOfBareAndOddThemes) {
  std::string css = theme_css(Theme{});
  auto lines = lines_of(css);
  // Guards the access to the line before the last.
  ASSERT_GE(lines.size(), 3u);
  // With no styles the text stops at the closing brace of the fixed part, and no token rule
  // follows.
  EXPECT_EQ(lines.back(), "    }");
  EXPECT_EQ(lines[lines.size() - 2], "    pre > code.sourceCode > span > a:first-child::before { text-decoration: underline; }");
  EXPECT_NE(css.find("\n      {   }\n"), std::string::npos);
  // The two spaces before padding-left mark the place where the border goes. Without a line number
  // colour there is no border.
  EXPECT_NE(css.find("\n    pre.numberSource { margin-left: 3em;  padding-left: 4px; }\n"), std::string::npos);

  Theme t;
  t.line_number_color = "#aaaaaa";
  t.line_number_background_color = "#eee";
  // A style that sets nothing still has to yield a rule, with an empty body.
  t.text_styles["Extension"] = TokenStyle{};
  t.text_styles["Normal"] = TokenStyle{"red", std::nullopt, false, true, false};
  t.text_styles["Error"] = TokenStyle{std::nullopt, "#000", true, false, true};
  css = theme_css(t);
  // Both line number colours go into this block, and the same foreground also colours the border
  // checked next.
  EXPECT_NE(css.find("        background-color: #eee;\n        color: #aaaaaa;\n      }\n"), std::string::npos);
  EXPECT_NE(css.find("border-left: 1px solid #aaaaaa;  padding-left: 4px; }"), std::string::npos);
  // Normal leads although it was added second, and the others follow by class, er before ex. Its
  // rule has no class, so it applies to every span. Properties come in the order colour,
  // background, bold, italic, underline, and unset ones are left out.
  EXPECT_TRUE(css.ends_with("    code span { color: red; font-style: italic; } /* Normal */\n"
                            "    code span.er { background-color: #000; font-weight: bold; text-decoration: underline; } /* Error */\n"
                            "    code span.ex { } /* Extension */"));
}

TEST(Theme, LatexColours) {
  Theme t;
  // Upper case digits are accepted: F8 is 248.
  t.background_color = "#F8F8F8";
  EXPECT_NE(theme_latex_macros(t).find("\\usepackage{framed}\n\\definecolor{shadecolor}{RGB}{248,248,248}\n"
                                       "\\newenvironment{Shaded}{\\begin{snugshade}}{\\end{snugshade}}\n"),
            std::string::npos);
  // Only '#' followed by exactly six hex digits gives a colour here. A trailing space, three or
  // eight digits, a name and the digit g all fail, and the macros then fall back to the empty
  // Shaded environment.
  for (const char* bad : {"#F8F8F8 ", "#fff", "white", "#12345g", "#11223344"}) {
    t.background_color = bad;
    EXPECT_NE(theme_latex_macros(t).find("\n\\newenvironment{Shaded}{}{}\n"), std::string::npos) << bad;
  }
  // A style colour that gives no channels is not replaced by the theme's.
  t.text_color = "#000000";
  t.text_styles["Keyword"] = TokenStyle{"red", std::nullopt, false, false, false};
  auto tl = lines_of(theme_latex_macros(t));
  // "red" is valid in CSS but yields no numbers for LaTeX, so Keyword is left plain even though
  // the theme has a text colour.
  EXPECT_NE(std::find(tl.begin(), tl.end(), R"(\newcommand{\KeywordTok}[1]{#1})"), tl.end());
  // Extension has no style of its own and takes the theme's text colour, black.
  EXPECT_NE(std::find(tl.begin(), tl.end(), R"(\newcommand{\ExtensionTok}[1]{\textcolor[rgb]{0.00,0.00,0.00}{#1}})"),
            tl.end());
  // Finds the first line that contains the name. The braces in the searched text tie it to the
  // definition of that macro.
  auto at = [&](const char* name) {
    return std::find_if(tl.begin(), tl.end(), [&](const std::string& l) { return l.find(name) != std::string::npos; });
  };
  // The macros are ordered by name, with Normal between Keyword and Operator, unlike in the CSS
  // where it comes first.
  EXPECT_LT(at("{\\KeywordTok}"), at("{\\NormalTok}"));
  EXPECT_LT(at("{\\NormalTok}"), at("{\\OperatorTok}"));
  EXPECT_EQ(tl.back(), R"(\newcommand{\WarningTok}[1]{\textcolor[rgb]{0.00,0.00,0.00}{#1}})");
}

// The whole CSS and LaTeX texts of every built-in theme, byte for byte.
TEST(Theme, BuiltinOutputsMatchTheirFiles) {
  // Binary mode keeps line ends as they are in the file, which a comparison byte for byte needs. A
  // file that cannot be opened is reported by name.
  auto read = [](const std::string& name) {
    std::ifstream in(std::string(VELORIN_TEST_DATA) + "/themes/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // An intended change to either rendering means updating the stored .css or .tex files of the
  // themes it touches.
  for (const char* name : {"pygments", "tango", "espresso", "zenburn", "kate", "monochrome", "breezedark", "haddock"}) {
    Theme t = builtin(name);
    EXPECT_EQ(theme_css(t), read(std::string(name) + ".css")) << name;
    EXPECT_EQ(theme_latex_macros(t), read(std::string(name) + ".tex")) << name;
  }
}
