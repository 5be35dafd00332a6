/*
 * Decides from the start of a line, and sometimes the lines after it, which block construct begins
 * there, and answers nothing when the marker does not fit. List items are read by enumerator()
 * alone or by enumerator_in() in the style of a running list; item_well_formed() then checks the
 * next line against the marker that would follow. Column results count characters, not bytes, so
 * that callers can cut the marker off with drop_chars. explicit_body() gathers the text behind a
 * marker once its end is known. Nothing is kept between calls.
 */
#include "readers/rst/markers.hpp"

#include <limits>

#include "ast/unicode.hpp"
#include "core/roman.hpp"
#include "readers/common/roman.hpp"

namespace velorin::readers::rst::markers {

using ast::ListNumberDelim;
using ast::ListNumberStyle;

namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_punct(char32_t c) {
  return c >= 0x21 && c <= 0x7E && !is_ascii_alnum(static_cast<char>(c));
}
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// The enumerator token: "#", digits and ASCII letters from `p` on.
std::string_view token_at(std::string_view line, std::size_t p) {
  std::size_t e = p;
  while (e < line.size() && (line[e] == '#' || is_ascii_alnum(line[e]))) ++e;
  return line.substr(p, e - p);
}

// Steps over an opening parenthesis just as enumerator() does, so both see the same token: "c" for
// "(c) x".
std::string_view enum_token(std::string_view line) {
  return token_at(line, !line.empty() && line[0] == '(' ? 1 : 0);
}

std::string roman_text(std::int32_t value, bool upper) {
  std::string out = core::roman_numeral(value);
  if (upper)
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::optional<std::size_t> bullet_content_col(std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::size_t i = 0;
  char32_t c = unicode::decode_utf8(line, i);
  if (c != '*' && c != '+' && c != '-' && c != 0x2022 && c != 0x2023 && c != 0x2043) return std::nullopt;
  // A bare marker is an item with an empty first line; its content column is 1, just past the
  // bullet.
  if (i == line.size()) return 1;
  if (line[i] != ' ') return std::nullopt;
  std::size_t spaces = indent_of(line.substr(i + 1));
  // The marker and one space make 2 columns, even for a bullet of several bytes. "-   x" has two
  // more spaces, so its content starts at column 4.
  return 2 + spaces;
}

namespace {

// A roman numeral as written in one case: 1 to 4999 in its usual form
// ("iv", not "iiii" or "il"), as list markers are numbered.
std::optional<std::int32_t> roman_marker(std::string_view token, bool upper) {
  // Sixteen letters are enough for the longest numeral up to 4999: 4888 is "mmmmdccclxxxviii".
  if (token.empty() || token.size() > 16) return std::nullopt;
  for (char c : token)
    if (upper ? !is_upper(c) : !is_lower(c)) return std::nullopt;
  auto v = roman::roman_value_loose_reverse(token);
  if (!v || *v > 4999) return std::nullopt;
  // Writing the value back and comparing is what enforces the usual form: 4 is written "iv", so
  // the token "iiii" cannot match.
  return roman_text(*v, upper) == token ? v : std::nullopt;
}

// An enumerator's token read in `style`: "c" is 3 in a lettered list and
// 100 in a roman one; "#" has no value of its own.
std::optional<std::int32_t> value_in(std::string_view token, ListNumberStyle style) {
  switch (style) {
    case ListNumberStyle::LowerAlpha:
    case ListNumberStyle::UpperAlpha: {
      bool upper = style == ListNumberStyle::UpperAlpha;
      if (token.size() != 1 || !(upper ? is_upper(token[0]) : is_lower(token[0]))) return std::nullopt;
      return token[0] - (upper ? 'A' : 'a') + 1;
    }
    case ListNumberStyle::LowerRoman: return roman_marker(token, false);
    case ListNumberStyle::UpperRoman: return roman_marker(token, true);
    case ListNumberStyle::Decimal: {
      if (token.empty()) return std::nullopt;
      std::int64_t v = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Tested after each digit, so the 64-bit `v` cannot overflow however long the token is.
        // Leading zeros are accepted: "007" is 7.
        if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      }
      return static_cast<std::int32_t>(v);
    }
    default: return std::nullopt;
  }
}

// The enumerator `value` would be written with in `style`, "" when the style
// has no such number (a 27th letter, a roman 5000).
std::string marker_text(std::int64_t value, ListNumberStyle style) {
  switch (style) {
    case ListNumberStyle::LowerAlpha:
    case ListNumberStyle::UpperAlpha:
      if (value < 1 || value > 26) return {};
      return std::string(1, static_cast<char>((style == ListNumberStyle::UpperAlpha ? 'A' : 'a') + value - 1));
    case ListNumberStyle::LowerRoman:
    case ListNumberStyle::UpperRoman:
      if (value < 1 || value > 4999) return {};
      return roman_text(static_cast<std::int32_t>(value), style == ListNumberStyle::UpperRoman);
    default: return std::to_string(value);
  }
}

}  // namespace

// Reads a marker without knowing its list. Digits are tried first, then a single letter counts as
// a letter, except "i" and "I", which start roman lists; longer tokens must be roman. So "c." is
// letter 3, "i." is roman 1 and "iv." is roman 4. A token mixing kinds, such as "a1", fails in the
// roman branch.
std::optional<Enumerator> enumerator(std::string_view line) {
  std::size_t p = !line.empty() && line[0] == '(' ? 1 : 0;
  std::string_view token = token_at(line, p);
  if (token.empty()) return std::nullopt;
  Enumerator e;
  if (token == "#") {
    e.automatic = true;
  } else if (auto v = value_in(token, ListNumberStyle::Decimal)) {
    e.value = *v;
    e.style = ListNumberStyle::Decimal;
  } else if (token.size() == 1 && token[0] != 'I' && token[0] != 'i') {
    e.style = is_lower(token[0]) ? ListNumberStyle::LowerAlpha : ListNumberStyle::UpperAlpha;
    auto v = value_in(token, e.style);
    if (!v) return std::nullopt;
    e.value = *v;
  } else {
    e.style = is_upper(token[0]) ? ListNumberStyle::UpperRoman : ListNumberStyle::LowerRoman;
    auto v = value_in(token, e.style);
    if (!v) return std::nullopt;
    e.value = *v;
  }
  std::size_t d = p + token.size();
  if (d >= line.size()) return std::nullopt;
  if (p == 1) {
    if (line[d] != ')') return std::nullopt;
    e.format = ListNumberDelim::TwoParens;
  } else if (line[d] == '.') {
    e.format = ListNumberDelim::Period;
  } else if (line[d] == ')') {
    e.format = ListNumberDelim::OneParen;
  } else {
    return std::nullopt;
  }
  // `format` keeps the punctuation as written even for "#", because later items and
  // item_well_formed() are compared by it; `delimiter` is what goes into the list's attributes.
  e.delimiter = e.automatic ? ListNumberDelim::DefaultDelim : e.format;
  // The space is required, so "1.5 litres" is no item, and neither is a lone "1.".
  if (d + 1 >= line.size() || line[d + 1] != ' ') return std::nullopt;
  // Everything before this point is ASCII, so the byte index is also the character column. In "(a)
  // x", d is 2 and one extra space follows, giving 5.
  e.content_column = d + 2 + indent_of(line.substr(d + 2));
  return e;
}

// Settles letters that enumerator() cannot judge alone. After "h." in a lettered list, "i." is
// first read as roman 1 and here becomes 9, the number the list expects; after "iv.", "v." turns
// from letter 22 into roman 5.
std::optional<Enumerator> enumerator_in(std::string_view line, ListNumberStyle style) {
  auto e = enumerator(line);
  if (!e || e->automatic || e->style == style) return e;
  auto v = value_in(enum_token(line), style);
  if (!v) return std::nullopt;
  e->value = *v;
  e->style = style;
  return e;
}

// The successor is computed from the value and style in `e`, so `e` must already be read in the
// list's style: "i" as a letter expects "j", as a roman numeral "ii". A blank or indented next
// line, or none, ends the check at once.
bool item_well_formed(const Lines& lines, std::size_t index, const Enumerator& e) {
  if (index + 1 >= lines.size()) return true;
  const std::string& next = lines[index + 1];
  if (is_blank(next) || indent_of(next) > 0) return true;
  // An item followed at once by another must be followed by the next one in
  // sequence: "(c) Copyright ..." on two lines is a paragraph, not a list
  // that would number its second line "(d)".
  std::string open = e.format == ListNumberDelim::TwoParens ? "(" : "";
  std::string close = e.format == ListNumberDelim::Period ? ". " : ") ";
  auto starts = [&](const std::string& body) {
    // `close` is two characters in both forms, hence the 2. Its space is part of the match, so a
    // next line of just "2." does not continue "1. one".
    return !body.empty() && std::string_view(next).substr(0, open.size() + body.size() + 2) == open + body + close;
  };
  if (e.automatic) return starts("#");
  // Past the last value of its kind ("z", 4999) no item may follow, not even
  // an automatic one.
  std::string following = marker_text(static_cast<std::int64_t>(e.value) + 1, e.style);
  if (following.empty()) return false;
  return starts("#") || starts(following);
}

std::optional<std::pair<std::string, std::size_t>> field_marker(std::string_view line) {
  if (line.size() < 2 || line[0] != ':' || line[1] == ':') return std::nullopt;
  // The second character may be multi-byte; the closing colon is searched
  // from the third character on.
  std::size_t from = byte_offset(line, 2);
  for (std::size_t k = from; k < line.size(); ++k) {
    if (line[k] != ':') continue;
    // A colon before a backquote belongs to a role (":func:`f`: text" is a
    // paragraph), which no field name holds.
    if (k + 1 < line.size() && line[k + 1] == '`') return std::nullopt;
    // A colon inside the name is passed over when no space follows: ":a:b: text" has the name
    // "a:b".
    if (k + 1 < line.size() && line[k + 1] != ' ') continue;
    std::string name(line.substr(1, k - 1));
    std::size_t colon_col = char_count(line.substr(0, k));
    // For ":a: x" the closing colon is at column 2 and the body at 4, past one space; with nothing
    // after the colon it is 3. Further spaces are left for explicit_body() to trim.
    return std::make_pair(std::move(name), k + 1 < line.size() ? colon_col + 2 : colon_col + 1);
  }
  return std::nullopt;
}

// Accepts one or more options parted by ", ", each with at most one argument, as in "-f FILE,
// --file=FILE  text". Two spaces end the options and begin the description. "-a some words" is
// refused, because after the argument "some" neither the end nor a comma follows.
std::optional<std::pair<std::string, std::size_t>> option_marker(std::string_view line) {
  std::size_t s = line.find("  ");
  std::string_view head = s == std::string_view::npos ? line : line.substr(0, s);
  std::string_view t = trim_end(head);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  auto arg_char = [&](std::size_t at, std::size_t* next) {
    std::size_t j = at;
    char32_t c = unicode::decode_utf8(t, j);
    if (c == ',' || unicode::is_white_space(c)) return false;
    *next = j;
    return true;
  };
  while (true) {
    // One option.
    if (i >= t.size()) return std::nullopt;
    bool long_option = false;
    if (t[i] == '/') {
      if (i + 1 >= t.size() || !is_ascii_alnum(t[i + 1])) return std::nullopt;
      i += 2;
    } else if (t[i] == '-') {
      if (i + 1 < t.size() && t[i + 1] == '-') {
        std::size_t j = i + 2;
        while (j < t.size() && (is_ascii_alnum(t[j]) || t[j] == '-')) ++j;
        if (j == i + 2) return std::nullopt;
        i = j;
        long_option = true;
      } else {
        if (i + 1 >= t.size() || !is_ascii_alnum(t[i + 1])) return std::nullopt;
        i += 2;
      }
    } else {
      return std::nullopt;
    }
    // Its argument, if any.
    std::size_t j = i;
    if (i < t.size() && (t[i] == ' ' || t[i] == '=')) {
      std::size_t k = i + 1, nk;
      while (k < t.size() && arg_char(k, &nk)) k = nk;
      // A separator with no argument behind it is not consumed, so the ", " test below refuses a
      // line like "-a=, -b".
      if (k > i + 1) j = k;
    } else if (!long_option) {
      // Only a short option takes an argument without a separator
      // ("-fFILE"): "--name::" is a paragraph before a literal block.
      std::size_t k = i, nk;
      while (k < t.size() && arg_char(k, &nk)) k = nk;
      j = k;
    }
    i = j;
    if (i == t.size()) break;
    if (t.substr(i, 2) != ", " || i + 2 >= t.size()) return std::nullopt;
    i += 2;
  }
  std::size_t column;
  if (s == std::string_view::npos) {
    column = char_count(t);
  } else {
    // The whole gap is skipped, so "-f    text" yields column 6, where the description starts.
    std::size_t k = s;
    while (k < line.size() && line[k] == ' ') ++k;
    column = char_count(line.substr(0, k));
  }
  return std::make_pair(std::string(t), column);
}

// There is no minimum length: a lone "-" qualifies. Callers weigh the length themselves, as
// Parser::paragraph does against the line before.
std::optional<char> adornment_char(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty()) return std::nullopt;
  char c = t[0];
  if (!is_ascii_punct(static_cast<unsigned char>(c))) return std::nullopt;
  for (char d : t)
    if (d != c) return std::nullopt;
  return c;
}

std::optional<std::string> directive_name(std::string_view text) {
  std::size_t p = text.find("::");
  if (p == std::string_view::npos || p == 0) return std::nullopt;
  // One space may stand before the colons (".. note ::"), as documents
  // write it and docutils reads it; more make no directive.
  std::size_t end = text[p - 1] == ' ' ? p - 1 : p;
  if (end == 0) return std::nullopt;
  std::string name;
  name.reserve(end);
  for (std::size_t k = 0; k < end; ++k) {
    char c = text[k];
    // A single colon is allowed, so "py:function::" names "py:function". Any other character
    // refuses the whole text, and classify_explicit() then treats ".. see this:: x" as a comment.
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != ':' && c != '_') return std::nullopt;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return name;
}

// Separates citations from footnotes: "12", "#", "*" and "#note" are footnote labels, "CIT2002" is
// a citation. An empty label counts as all digits and gives false.
bool is_citation_label(std::string_view label) {
  bool digits = true;
  for (char c : label) digits = digits && c >= '0' && c <= '9';
  if (digits) return false;
  if (char_count(label) == 1) return label != "#" && label != "*";
  return label[0] != '#';
}

std::optional<Explicit> classify_explicit(std::string_view line) {
  using K = Explicit::Kind;
  std::string_view t = trim_start(line);
  if (t == "__" || t.substr(0, 3) == "__ ") return Explicit{K::AnonymousTarget, {}};
  // The space is part of the test, so a line starting with an ellipsis "..." is ordinary text.
  if (t != ".." && t.substr(0, 3) != ".. ") return std::nullopt;
  std::string_view rest = trim_start(t.substr(2));
  if (rest.empty()) return Explicit{K::Comment, {}};
  // Must come before the test for a single "_", which would take ".. __" for a named target.
  if (rest.substr(0, 2) == "__") return Explicit{K::AnonymousTarget, {}};
  if (rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return Explicit{K::Comment, {}};
    std::string label(rest.substr(1, close - 1));
    return Explicit{is_citation_label(label) ? K::Citation : K::Footnote, std::move(label)};
  }
  if (rest[0] == '_') return Explicit{K::Target, {}};
  if (rest[0] == '|') return Explicit{K::SubstitutionDefinition, {}};
  if (auto name = directive_name(rest)) return Explicit{K::Directive, std::move(*name)};
  // After ".." whatever fits no other form is a comment, including an unclosed "[" or an empty
  // "[]" above.
  return Explicit{K::Comment, {}};
}

// An option without a description on its own line counts only if the next non-blank line is
// indented. A lone "-f" before text at the margin, or at the end of the input, is therefore no
// item.
std::optional<std::pair<std::string, std::size_t>> option_item(const Lines& lines, std::size_t k) {
  auto marker = option_marker(lines[k]);
  if (!marker || !is_blank(drop_chars(lines[k], marker->second))) return marker;
  for (std::size_t j = k + 1; j < lines.size(); ++j)
    if (!is_blank(lines[j])) return indent_of(lines[j]) > 0 ? marker : std::nullopt;
  return std::nullopt;
}

// Returns the text after the first `skip` characters of line `start`, then the lines before `end`
// without their common margin. The first line has no say in that margin: following lines indented
// 4 and 6 keep 0 and 2 spaces. A `skip` covering the whole first line, as definition lists pass,
// leaves just the following lines.
std::vector<std::string> explicit_body(const Lines& lines, std::size_t start, std::size_t end, std::size_t skip) {
  std::vector<std::string> body;
  if (start < lines.size()) {
    std::string_view rest = drop_chars(lines[start], skip);
    if (!is_blank(rest)) body.emplace_back(trim_start(rest));
  }
  std::size_t stop = end < lines.size() ? end : lines.size();
  std::size_t m = std::numeric_limits<std::size_t>::max();
  bool any = false;
  for (std::size_t k = start + 1; k < stop; ++k) {
    if (is_blank(lines[k])) continue;
    std::size_t ind = indent_of(lines[k]);
    if (ind < m) m = ind;
    any = true;
  }
  if (!any) m = 0;
  for (std::size_t k = start + 1; k < stop; ++k) {
    // Blank lines stay as empty strings, since they part the paragraphs when the body is parsed;
    // those at the end are dropped below.
    if (is_blank(lines[k])) body.emplace_back();
    else body.emplace_back(dedent(lines[k], m));
  }
  while (!body.empty() && body.back().empty()) body.pop_back();
  return body;
}

}  // namespace velorin::readers::rst::markers
