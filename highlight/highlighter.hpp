// Syntax highlighting of code: token kinds, colour themes, the highlighter
// and the theme renderings as CSS and LaTeX macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velorin::highlight {

// The 31 kinds a highlighted token can have, Normal first.
enum class TokenKind : std::uint8_t {
  Normal, Keyword, DataType, DecVal, BaseN, Float, Constant, Char, SpecialChar,
  String, VerbatimString, SpecialString, Import, Comment, Documentation,
  Annotation, CommentVar, Function, Variable, ControlFlow, Operator, BuiltIn,
  Extension, Preprocessor, Attribute, RegionMarker, Information, Warning,
  Alert, Error, Other,
};
inline constexpr std::size_t kTokenKindCount = 31;

// "Keyword", "DataType", ...: the kind's name, also its key in a theme.
std::string_view token_kind_name(TokenKind kind);
// The CSS class of the kind's span ("kw"); empty for Normal.
std::string_view token_css_class(TokenKind kind);
// The LaTeX macro wrapped around the kind's text ("KeywordTok").
std::string token_latex_macro(TokenKind kind);
// Maps a Kate default-style name ("dsKeyword") to its kind; anything else is
// Normal.
TokenKind from_default_style(std::string_view name);

struct Token {
  std::string text;
  TokenKind kind = TokenKind::Normal;
  bool operator==(const Token&) const = default;
};
using TokenLine = std::vector<Token>;

struct TokenStyle {
  std::optional<std::string> text_color;
  std::optional<std::string> background_color;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const TokenStyle&) const = default;
};

// A theme that cannot be read. to_string() gives "invalid theme: <message>".
struct ThemeError {
  std::string message;
  std::string to_string() const { return "invalid theme: " + message; }
};

struct Theme;
using ThemeOrError = std::variant<Theme, ThemeError>;

// A colour theme: colours of the code as a whole and a style per kind name.
struct Theme {
  std::optional<std::string> text_color;
  std::optional<std::string> background_color;
  std::optional<std::string> line_number_color;
  std::optional<std::string> line_number_background_color;
  std::map<std::string, TokenStyle> text_styles;

  // Reads a theme from its JSON text; errors carry the reader's message with
  // its position ("... at line L column C").
  static ThemeOrError from_json(std::string_view json);
  // The style the theme gives a kind, or null when it has none.
  const TokenStyle* style_for(TokenKind kind) const;

  bool operator==(const Theme&) const = default;
};

// One of the eight built-in themes by name (case-insensitive); nothing for
// any other name.
std::optional<ThemeOrError> builtin_style(std::string_view name);

// The theme as a style sheet for HTML output (no final line feed).
std::string theme_css(const Theme& theme);
// The theme as LaTeX preamble definitions (no final line feed).
std::string theme_latex_macros(const Theme& theme);

class Registry;

// One highlighter serves one conversion: it owns the syntax registry and the
// caches that make repeated code blocks cheap. Not thread-safe.
class Highlighter {
 public:
  Highlighter();
  explicit Highlighter(std::unique_ptr<Registry> registry);
  ~Highlighter();
  Highlighter(const Highlighter&) = delete;
  Highlighter& operator=(const Highlighter&) = delete;

  // The code's lines as token lists, or nothing when no definition serves
  // the language. An empty line is an empty list. Never fails otherwise.
  std::optional<std::vector<TokenLine>> highlight(std::string_view language,
                                                  std::string_view code) const;
  // True when highlight() would answer for this language name.
  bool is_known(std::string_view language) const;

  Registry& registry() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::highlight
