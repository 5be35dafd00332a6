// Token kinds, themes and their JSON form, and the CSS and LaTeX renderings.
#include "highlight/highlighter.hpp"

#include "ast/json_text.hpp"
#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "highlight/style_builtin.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace velorin::highlight {

namespace {

// One row per token kind. The name is also the key into Theme::text_styles and the stem of the
// LaTeX macro, so changing one changes which theme entries are found.
struct KindInfo {
  std::string_view name;
  std::string_view css;
  std::string_view default_style;
};

// Rows are indexed by the numeric value of TokenKind, so their order must follow the enumeration.
// The style name cannot be derived from the kind name: the last row pairs Other with dsOthers.
constexpr std::array<KindInfo, kTokenKindCount> kKinds = {{
    {"Normal", "", ""},
    {"Keyword", "kw", "dsKeyword"},
    {"DataType", "dt", "dsDataType"},
    {"DecVal", "dv", "dsDecVal"},
    {"BaseN", "bn", "dsBaseN"},
    {"Float", "fl", "dsFloat"},
    {"Constant", "cn", "dsConstant"},
    {"Char", "ch", "dsChar"},
    {"SpecialChar", "sc", "dsSpecialChar"},
    {"String", "st", "dsString"},
    {"VerbatimString", "vs", "dsVerbatimString"},
    {"SpecialString", "ss", "dsSpecialString"},
    {"Import", "im", "dsImport"},
    {"Comment", "co", "dsComment"},
    {"Documentation", "do", "dsDocumentation"},
    {"Annotation", "an", "dsAnnotation"},
    {"CommentVar", "cv", "dsCommentVar"},
    {"Function", "fu", "dsFunction"},
    {"Variable", "va", "dsVariable"},
    {"ControlFlow", "cf", "dsControlFlow"},
    {"Operator", "op", "dsOperator"},
    {"BuiltIn", "bu", "dsBuiltIn"},
    {"Extension", "ex", "dsExtension"},
    {"Preprocessor", "pp", "dsPreprocessor"},
    {"Attribute", "at", "dsAttribute"},
    {"RegionMarker", "re", "dsRegionMarker"},
    {"Information", "in", "dsInformation"},
    {"Warning", "wa", "dsWarning"},
    {"Alert", "al", "dsAlert"},
    {"Error", "er", "dsError"},
    {"Other", "ot", "dsOthers"},
}};

// The index must be below kTokenKindCount, since the result is used to index kKinds; the loops
// over the kinds keep to that bound.
TokenKind kind_at(std::size_t i) { return static_cast<TokenKind>(i); }

}  // namespace

std::string_view token_kind_name(TokenKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }
std::string_view token_css_class(TokenKind kind) { return kKinds[static_cast<std::size_t>(kind)].css; }
// Keyword, for example, gives KeywordTok; theme_latex_macros puts the backslash in front.
std::string token_latex_macro(TokenKind kind) { return std::string(token_kind_name(kind)) + "Tok"; }

// An unknown name falls back to Normal just as an empty one does, so callers cannot tell the two
// apart.
TokenKind from_default_style(std::string_view name) {
  if (name.empty()) return TokenKind::Normal;
  // Row 0 is left out because its style name is empty and could match only the empty name handled
  // above.
  for (std::size_t i = 1; i < kKinds.size(); ++i)
    if (kKinds[i].default_style == name) return kind_at(i);
  return TokenKind::Normal;
}

// The pointer refers into text_styles and lasts only as long as that map entry. Null means the
// theme has no entry for the kind, which differs from an entry that sets nothing: theme_css skips
// the first and writes an empty rule for the second.
const TokenStyle* Theme::style_for(TokenKind kind) const {
  auto it = text_styles.find(std::string(token_kind_name(kind)));
  return it == text_styles.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Theme JSON

namespace {

constexpr int kMaxDepth = core::limits::kJsonDepth;

// A JSON reader that fills the theme model directly, so that every message
// can carry the position where the problem was noticed: the line and column
// of the last byte read.
class ThemeReader : public json::JsonText {
 public:
  explicit ThemeReader(std::string_view s) : JsonText(s) {}

  // The end check runs only after the theme itself was read, so an error inside the theme is the
  // one reported.
  bool read_theme_document(Theme& out) { return read_theme(out) && expect_end(); }

 private:
  // Reads a number and describes it as "integer `5`" or "floating point `1.5`".
  bool read_number(std::string& desc) {
    std::string_view text;
    bool is_float = false;
    if (!scan_number(text, is_float)) return false;
    // An integer that fits long long is quoted as it was written. A larger one falls through and
    // is described as a floating point number instead.
    if (!is_float) {
      long long v;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec == std::errc()) {
        desc = "integer `" + std::string(text) + "`";
        return true;
      }
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // A literal such as 1e400 has correct syntax but no finite double, so it ends here.
    if (r.ec != std::errc()) return fail("number out of range");
    char buf[64];
    auto w = std::to_chars(buf, buf + sizeof buf, d);
    std::string f(buf, w.ptr);
    // to_chars writes 2.0 as "2", which would read like an integer, so ".0" is added. A result
    // such as "1e+30" already shows its kind, and the "n" leaves inf and nan alone.
    if (f.find_first_of(".eEn") == std::string::npos) f += ".0";
    desc = "floating point `" + f + "`";
    return true;
  }

  // Skips any value (unknown keys), checking its syntax.
  bool skip_value(int depth) {
    // Strings and numbers are still decoded in full, so a malformed one under an unknown key fails
    // the whole document. The decoded text is dropped.
    std::string scratch;
    switch (peek_type()) {
      case Type::None:
        if (i_ >= s_.size()) return eof("a value");
        // Error positions refer to the last byte read, so the offending byte is consumed before
        // the failure is recorded.
        bump();
        return fail("expected value");
      case Type::String: return read_string(scratch);
      case Type::Number: return read_number(scratch);
      case Type::Bool: return s_[i_] == 't' ? literal("true") : literal("false");
      case Type::Null: return literal("null");
      case Type::Array: {
        // Each nested list or object recurses with depth + 1. The limit turns very deep nesting
        // into an error before the call stack runs out.
        if (depth >= kMaxDepth) return fail("recursion limit exceeded");
        bump();
        std::size_t n = 0;
        return read_elements(n, "a list", [&](std::size_t) { return skip_value(depth + 1); });
      }
      case Type::Object: {
        if (depth >= kMaxDepth) return fail("recursion limit exceeded");
        bump();
        return read_members([&](const std::string&) { return skip_value(depth + 1); });
      }
    }
    return false;
  }

  // Describes the value at the cursor for a type error, after consuming it
  // when it is a scalar.
  bool invalid_type(std::string_view expected) {
    // Callers return the result as their own failure. A scalar with broken syntax reports that
    // syntax error instead of the type mismatch, because its reader fails first.
    std::string desc;
    switch (peek_type()) {
      case Type::None:
        if (i_ >= s_.size()) return eof("a value");
        bump();
        return fail("expected value");
      case Type::String: {
        std::string v;
        if (!read_string(v)) return false;
        desc = "string \"" + v + "\"";
        break;
      }
      case Type::Number:
        if (!read_number(desc)) return false;
        break;
      case Type::Bool: {
        bool t = s_[i_] == 't';
        if (!literal(t ? "true" : "false")) return false;
        desc = t ? "boolean `true`" : "boolean `false`";
        break;
      }
      case Type::Null:
        if (!literal("null")) return false;
        desc = "null";
        break;
      case Type::Array:  // a compound is reported before its bracket
        desc = "sequence";
        break;
      case Type::Object:
        desc = "map";
        break;
    }
    return fail("invalid type: " + desc + ", expected " + std::string(expected));
  }

  // A record given as an object with named fields or as an array of all
  // fields in order. `required` has bit k set when field k must be present.
  template <std::size_t N, class F>
  bool read_struct(const std::string_view (&fields)[N], std::string_view name, unsigned required, int depth,
                   F read_field) {
    Type t = peek_type();
    if (t == Type::Array) {
      bump();
      std::size_t n = 0;
      // Elements past the last field are skipped but still counted, so the length message gives
      // the real total: six elements for a TokenStyle report "invalid length 6". The `required`
      // mask plays no part in this form, since all N elements must be there.
      bool ok = read_elements(n, "a list", [&](std::size_t k) { return k < N ? read_field(k) : skip_value(depth + 1); });
      if (!ok) return false;
      if (n != N)
        return fail("invalid length " + std::to_string(n) + ", expected struct " + std::string(name) + " with " +
                    std::to_string(N) + " elements");
      return true;
    }
    // Neither bracket matched, so the scalar is described in the error; null is refused here too.
    if (t != Type::Object) return invalid_type("struct " + std::string(name));
    bump();
    // Marks the fields met so far. It serves both the duplicate check and the final search for
    // missing fields.
    bool seen[N] = {};
    // The first callback reads a value and marks its field; the second refuses a field already
    // marked. This depends on the check running before the value is read, or a first occurrence
    // would count as a duplicate. Unknown keys are not tracked and may repeat.
    bool ok = read_members(
        [&](const std::string& key) {
          for (std::size_t k = 0; k < N; ++k) {
            if (key != fields[k]) continue;
            seen[k] = true;
            return read_field(k);
          }
          return skip_value(depth + 1);
        },
        [&](const std::string& key) {
          for (std::size_t k = 0; k < N; ++k)
            if (key == fields[k] && seen[k]) return fail("duplicate field `" + key + "`");
          return true;
        });
    if (!ok) return false;
    // Fields are tested in declaration order, so the first missing one is named. With the mask
    // 0b11100 an empty object reports `bold`, which is field 2.
    for (std::size_t k = 0; k < N; ++k)
      if ((required >> k & 1) && !seen[k]) return fail("missing field `" + std::string(fields[k]) + "`");
    return true;
  }

  // --- the theme model ----------------------------------------------------

  bool read_color(std::optional<std::string>& out) {
    // Null clears the colour and a string is stored without looking at its form. Only the LaTeX
    // side parses it later, through hex_channels.
    Type t = peek_type();
    if (t == Type::Null) {
      out.reset();
      return literal("null");
    }
    if (t == Type::String) {
      std::string v;
      if (!read_string(v)) return false;
      out = std::move(v);
      return true;
    }
    return invalid_type("a string");
  }

  bool read_bool(bool& out) {
    if (peek_type() == Type::Bool) {
      bool t = s_[i_] == 't';
      if (!literal(t ? "true" : "false")) return false;
      // The output is set only once the whole literal has been read, so a failure leaves the
      // earlier value in place.
      out = t;
      return true;
    }
    return invalid_type("a boolean");
  }

  bool read_style(TokenStyle& st, int depth) {
    // The order here fixes three things together: the element order of the array form, the bits of
    // the `required` mask and the case numbers below.
    static constexpr std::string_view kFields[5] = {"text-color", "background-color", "bold", "italic",
                                                    "underline"};
    // Bits 2 to 4 make bold, italic and underline mandatory; the two colours may be left out.
    return read_struct(kFields, "TokenStyle", 0b11100, depth, [&](std::size_t k) {
      switch (k) {
        case 0: return read_color(st.text_color);
        case 1: return read_color(st.background_color);
        case 2: return read_bool(st.bold);
        case 3: return read_bool(st.italic);
        default: return read_bool(st.underline);
      }
    });
  }

  bool read_styles(std::map<std::string, TokenStyle>& out) {
    // Only an object is accepted here, unlike the records, which also have an array form.
    if (peek_type() != Type::Object) return invalid_type("a map");
    bump();
    return read_members([&](const std::string& key) {
      // A fresh style is built for each key and then replaces any earlier one, so settings of two
      // entries never merge. Keys are not compared with the kind names; an unknown one is stored
      // but style_for never finds it.
      TokenStyle st;
      // The depth counts the enclosing levels: the theme is 0, the map of styles 1 and a single
      // style 2.
      if (!read_style(st, 2)) return false;
      out[key] = std::move(st);
      return true;
    });
  }

  bool read_theme(Theme& th) {
    static constexpr std::string_view kFields[5] = {"text-color", "background-color", "line-number-color",
                                                    "line-number-background-color", "text-styles"};
    // Only bit 4 is set, so `text-styles` must be present, though it may be an empty object. The
    // four colours are optional.
    return read_struct(kFields, "Theme", 0b10000, 0, [&](std::size_t k) {
      switch (k) {
        case 0: return read_color(th.text_color);
        case 1: return read_color(th.background_color);
        case 2: return read_color(th.line_number_color);
        case 3: return read_color(th.line_number_background_color);
        default: return read_styles(th.text_styles);
      }
    });
  }

};

}  // namespace

ThemeOrError Theme::from_json(std::string_view json) {
  Theme theme;
  ThemeReader reader(json);
  // On failure the theme may be partly filled; it is discarded and only the error is returned.
  if (!reader.read_theme_document(theme)) return ThemeError{reader.error()};
  return theme;
}

std::optional<ThemeOrError> builtin_style(std::string_view name) {
  // The requested name is lower-cased but the table names are not, so a table entry has to be in
  // lower case to be found.
  std::string lower = velorin::unicode::to_lower(name);
  // An empty optional means that no theme has this name, while a ThemeError inside the result
  // means that the entry's JSON did not parse. The JSON is parsed again on each call.
  for (const auto& t : detail::kBuiltinThemes)
    if (t.name == lower) return Theme::from_json(t.json);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// CSS

std::string theme_css(const Theme& theme) {
  // The text stops inside the rule for line numbers, whose braces stay open so that the optional
  // colours can be added before the closing line below.
  std::string out =
      "    /* CSS for syntax highlighting */\n"
      "    html { -webkit-text-size-adjust: 100%; }\n"
      "    pre > code.sourceCode { white-space: pre; position: relative; }\n"
      "    pre > code.sourceCode > span { display: inline-block; line-height: 1.25; }\n"
      "    pre > code.sourceCode > span:empty { height: 1.2em; }\n"
      "    .sourceCode { overflow: visible; }\n"
      "    code.sourceCode > span { color: inherit; text-decoration: inherit; }\n"
      "    div.sourceCode { margin: 1em 0; }\n"
      "    pre.sourceCode { margin: 0; }\n"
      "    @media screen {\n"
      "    div.sourceCode { overflow: auto; }\n"
      "    }\n"
      "    @media print {\n"
      "    pre > code.sourceCode { white-space: pre-wrap; }\n"
      "    pre > code.sourceCode > span { text-indent: -5em; padding-left: 5em; }\n"
      "    }\n"
      "    pre.numberSource code\n"
      "      { counter-reset: source-line 0; }\n"
      "    pre.numberSource code > span\n"
      "      { position: relative; left: -4em; counter-increment: source-line; }\n"
      "    pre.numberSource code > span > a:first-child::before\n"
      "      { content: counter(source-line);\n"
      "        position: relative; left: -1em; text-align: right; vertical-align: baseline;\n"
      "        border: none; display: inline-block;\n"
      "        -webkit-touch-callout: none; -webkit-user-select: none;\n"
      "        -khtml-user-select: none; -moz-user-select: none;\n"
      "        -ms-user-select: none; user-select: none;\n"
      "        padding: 0 4px; width: 4em;\n";
  if (theme.line_number_background_color)
    out += "        background-color: " + *theme.line_number_background_color + ";\n";
  if (theme.line_number_color) out += "        color: " + *theme.line_number_color + ";\n";
  out += "      }\n";
  // The line number colour also draws the border beside the code, so without it the border is left
  // out and only the spacing remains.
  if (theme.line_number_color)
    out += "    pre.numberSource { margin-left: 3em; border-left: 1px solid " + *theme.line_number_color +
           ";  padding-left: 4px; }\n";
  else
    out += "    pre.numberSource { margin-left: 3em;  padding-left: 4px; }\n";
  out += "    div.sourceCode\n      { ";
  // A missing colour still adds one space, so with neither colour set the block reads "{", three
  // spaces, "}".
  out += theme.text_color ? "color: " + *theme.text_color + "; " : std::string(" ");
  out += theme.background_color ? "background-color: " + *theme.background_color + "; " : std::string(" ");
  out += "}\n";
  out +=
      "    @media screen {\n"
      "    pre > code.sourceCode > span > a:first-child::before { text-decoration: underline; }\n"
      "    }\n";

  std::vector<TokenKind> order;
  for (std::size_t i = 1; i < kTokenKindCount; ++i) order.push_back(kind_at(i));
  // Rules come out by class code: al, an, at, bn and so on. The codes are distinct, so the
  // unstable sort still gives the same order each time.
  std::sort(order.begin(), order.end(),
            [](TokenKind a, TokenKind b) { return token_css_class(a) < token_css_class(b); });
  // Normal has no class code and gets the plain "code span" selector, so it is kept out of the
  // sort and placed first.
  order.insert(order.begin(), TokenKind::Normal);
  for (TokenKind k : order) {
    const TokenStyle* st = theme.style_for(k);
    if (!st) continue;
    std::vector<std::string> decls;
    if (st->text_color) decls.push_back("color: " + *st->text_color + ";");
    if (st->background_color) decls.push_back("background-color: " + *st->background_color + ";");
    if (st->bold) decls.push_back("font-weight: bold;");
    if (st->italic) decls.push_back("font-style: italic;");
    if (st->underline) decls.push_back("text-decoration: underline;");
    std::string body = "{ ";
    for (std::size_t i = 0; i < decls.size(); ++i) body += (i ? " " : "") + decls[i];
    // A style that sets nothing becomes "{ }" rather than a brace pair with two spaces.
    body = decls.empty() ? "{ }" : body + " }";
    if (k == TokenKind::Normal)
      out += "    code span " + body + " /* Normal */\n";
    else
      out += "    code span." + std::string(token_css_class(k)) + " " + body + " /* " +
             std::string(token_kind_name(k)) + " */\n";
  }
  // Drops the last newline. The fixed text above ensures that there is always one to remove.
  out.pop_back();
  return out;
}

// ---------------------------------------------------------------------------
// LaTeX

namespace {

// Accepts only the form "#rrggbb" in either letter case. Names such as "red" and short forms such
// as "#fff" give an empty result, which the callers treat as no colour. For "#1a2B3c" the channels
// are 26, 43 and 60.
std::optional<std::array<unsigned, 3>> hex_channels(const std::string& color) {
  if (color.size() != 7 || color[0] != '#') return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<unsigned, 3> ch{};
  for (int k = 0; k < 3; ++k) {
    // Channel k takes the two digits after the "#" at 1 + 2k and 2 + 2k, so the second channel
    // reads positions 3 and 4.
    int hi = hex(color[1 + 2 * k]), lo = hex(color[2 + 2 * k]);
    if (hi < 0 || lo < 0) return std::nullopt;
    ch[k] = static_cast<unsigned>(hi * 16 + lo);
  }
  return ch;
}

// Scales each channel from 0..255 to 0..1, as the LaTeX "rgb" model expects. The channels 26, 43
// and 60 become "0.10,0.17,0.24".
std::string fractions(const std::array<unsigned, 3>& ch) {
  std::string out;
  for (int k = 0; k < 3; ++k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", ch[k] / 255.0);
    if (k) out += ',';
    out += buf;
  }
  return out;
}

}  // namespace

std::string theme_latex_macros(const Theme& theme) {
  std::string out =
      "\\usepackage{fancyvrb}\n"
      "\\newcommand{\\VerbBar}{|}\n"
      "\\newcommand{\\VERB}{\\Verb[commandchars=\\\\\\{\\}]}\n"
      "\\DefineVerbatimEnvironment{Highlighting}{Verbatim}{commandchars=\\\\\\{\\}}\n"
      "% Add ',fontsize=\\small' for more characters per line\n";
  // A background that hex_channels cannot parse counts as absent. Either way Shaded is defined, so
  // a document can use the environment whatever the theme.
  std::optional<std::array<unsigned, 3>> bg;
  if (theme.background_color) bg = hex_channels(*theme.background_color);
  if (bg) {
    out += "\\usepackage{framed}\n";
    // The upper-case RGB model takes whole numbers from 0 to 255, unlike the lower-case rgb used
    // for the tokens below.
    out += "\\definecolor{shadecolor}{RGB}{" + std::to_string((*bg)[0]) + "," + std::to_string((*bg)[1]) + "," +
           std::to_string((*bg)[2]) + "}\n";
    out += "\\newenvironment{Shaded}{\\begin{snugshade}}{\\end{snugshade}}\n";
  } else {
    out += "\\newenvironment{Shaded}{}{}\n";
  }
  std::vector<TokenKind> order;
  // Normal is included here and sorted by name with the rest. Every kind gets a macro even when
  // the theme has no style for it, so no token macro is left undefined.
  for (std::size_t i = 0; i < kTokenKindCount; ++i) order.push_back(kind_at(i));
  std::sort(order.begin(), order.end(),
            [](TokenKind a, TokenKind b) { return token_kind_name(a) < token_kind_name(b); });
  for (TokenKind k : order) {
    const TokenStyle* st = theme.style_for(k);
    // The body starts as the macro argument and each step wraps it once more, so later steps end
    // up outside. Italic, bold and the colour "#1a2b3c" give
    // \textcolor[rgb]{0.10,0.17,0.24}{\textbf{\textit{#1}}}.
    std::string body = "#1";
    if (st) {
      if (st->background_color)
        if (auto c = hex_channels(*st->background_color))
          body = "\\colorbox[rgb]{" + fractions(*c) + "}{" + body + "}";
      if (st->underline) body = "\\underline{" + body + "}";
      if (st->italic) body = "\\textit{" + body + "}";
      if (st->bold) body = "\\textbf{" + body + "}";
    }
    // The theme's text colour stands in only when the token has none of its own. A token colour
    // that does not parse still wins the choice, and the macro then gets no colour at all.
    const std::optional<std::string>& color = st && st->text_color ? st->text_color : theme.text_color;
    if (color)
      if (auto c = hex_channels(*color)) body = "\\textcolor[rgb]{" + fractions(*c) + "}{" + body + "}";
    out += "\\newcommand{\\" + token_latex_macro(k) + "}[1]{" + body + "}\n";
  }
  out.pop_back();
  return out;
}

}  // namespace velorin::highlight
