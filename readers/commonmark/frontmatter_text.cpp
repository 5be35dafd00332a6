// The parts of the front matter that need no markdown parsing: typing of
// plain YAML scalars with canonical number text, and the fields of
// key-value blocks.
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>

#include "ast/unicode.hpp"
#include "readers/commonmark/frontmatter.hpp"

namespace velorin::readers::commonmark::frontmatter {

namespace {

// Matching is by exact spelling, so "yEs" is no boolean and ends up as text.
constexpr std::string_view kTrue[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON", "true", "True", "TRUE"};
constexpr std::string_view kFalse[] = {"n", "N", "no", "No", "NO", "off", "Off", "OFF", "false", "False", "FALSE"};

bool one_of(std::string_view t, std::span<const std::string_view> set) {
  for (auto s : set)
    if (t == s) return true;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no digit of the base: 'f' is 15 in base 16 but -1 in base 8.
int digit_value(char c, unsigned base) {
  int v = -1;
  if (is_digit(c)) v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

std::size_t digit_run(std::string_view t, std::size_t i) {
  std::size_t j = i;
  while (j < t.size() && is_digit(t[j])) ++j;
  return j - i;
}

// Canonical text of an integer given by the decimal digits of its
// magnitude: plain decimal when it fits 64 bits, else the decimal form.
std::string integer_text(bool negative, std::string_view magnitude) {
  // Leading zeros go first, because the length comparison below holds only without them: "007"
  // becomes "7". A magnitude of zeros alone gives "0" and loses its sign.
  std::size_t lead = magnitude.find_first_not_of('0');
  if (lead == std::string_view::npos) return "0";
  magnitude.remove_prefix(lead);
  constexpr std::string_view kMax = "9223372036854775807", kMin = "9223372036854775808";
  std::string_view limit = negative ? kMin : kMax;
  // Between texts of equal length, text order is numeric order. So 9223372036854775808 stays plain
  // when negative and goes to render_decimal when positive.
  bool fits = magnitude.size() < limit.size() || (magnitude.size() == limit.size() && magnitude <= limit);
  if (!fits) return yaml::render_decimal(negative, magnitude, "", 0);
  return (negative ? "-" : "") + std::string(magnitude);
}

// "0x" and "0o" integers: an optional sign after the prefix, digits of the
// base, a value within signed 128 bits.
std::optional<std::string> prefixed_integer(std::string_view t) {
  // Only lower-case prefixes count, and the size test makes t[2] readable below.
  if (t.size() < 3 || t[0] != '0' || (t[1] != 'x' && t[1] != 'o')) return std::nullopt;
  const unsigned base = t[1] == 'x' ? 16 : 8;
  std::size_t i = 2;
  bool negative = false;
  // The sign stands after the prefix: "0x-1F" is -31.
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  using u128 = unsigned __int128;
  const u128 limit = (u128{1} << 127) - (negative ? 0 : 1);
  u128 value = 0;
  for (; i < t.size(); ++i) {
    int d = digit_value(t[i], base);
    if (d < 0) return std::nullopt;
    // Tested before the multiplication, so value * base + d never passes the limit. A number that
    // is too large is refused here and, as decimal_number stops at the "x" or "o", stays text.
    if (value > (limit - static_cast<u128>(d)) / base) return std::nullopt;
    value = value * base + static_cast<u128>(d);
  }
  std::string digits;
  // The loop body runs once even for zero, which gives "0" and not an empty text. Digits come out
  // lowest first, hence the insertion at the front.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return integer_text(negative, digits);
}

// Takes a sign, digits, a fraction and an exponent, of which only the first digits are required:
// "5." and "1e3" are numbers, ".5" is not.
std::optional<std::string> decimal_number(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t int_len = digit_run(t, i);
  if (int_len == 0) return std::nullopt;
  std::string_view int_digits = t.substr(i, int_len);
  i += int_len;
  // Without a point or exponent the number is an integer; "12" takes this path, "12.0" goes on to
  // render_decimal.
  if (i == t.size()) return integer_text(negative, int_digits);

  std::string_view frac_digits;
  if (t[i] == '.') {
    ++i;
    std::size_t n = digit_run(t, i);
    frac_digits = t.substr(i, n);
    i += n;
  }
  std::int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    std::size_t start = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t n = digit_run(t, i);
    if (n == 0) return std::nullopt;
    // from_chars takes "-" but not "+".
    if (t[start] == '+') ++start;
    auto [end, ec] = std::from_chars(t.data() + start, t.data() + i + n, exponent);
    // An exponent outside 64 bits makes the whole scalar text rather than a clamped number.
    if (ec != std::errc{} || end != t.data() + i + n) return std::nullopt;
    i += n;
  }
  // Anything left over, as in "1.2.3", means this is no number.
  if (i != t.size()) return std::nullopt;
  return yaml::render_decimal(negative, int_digits, frac_digits, exponent);
}

}  // namespace

// Tries null, boolean, prefixed integer and decimal in that order and falls back to text. An empty
// scalar is null.
PlainScalar type_plain(std::string_view t) {
  PlainScalar out;
  if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") {
    out.kind = PlainScalar::Kind::Null;
    return out;
  }
  if (one_of(t, kTrue) || one_of(t, kFalse)) {
    out.kind = PlainScalar::Kind::Bool;
    out.flag = one_of(t, kTrue);
    return out;
  }
  std::optional<std::string> number = prefixed_integer(t);
  if (!number) number = decimal_number(t);
  if (number) {
    out.kind = PlainScalar::Kind::Number;
    out.text = std::move(*number);
    return out;
  }
  out.text = std::string(t);
  return out;
}

// "Date Created: a:b" gives the key "datecreated" and the value " a:b". The value is a view into
// `line`, so the line must outlive it.
std::optional<std::pair<std::string, std::string_view>> meta_key_line(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string key;
  std::string_view head = line.substr(0, colon);
  for (std::size_t i = 0; i < head.size();) {
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(head, i);
    if (c == ' ' || c == '\t') continue;
    // One character outside letters, digits, "-" and "_" rejects the whole line, so "a.b: c" is no
    // field.
    if (c != '-' && c != '_' && !unicode::is_alphanumeric(c)) return std::nullopt;
    key.append(head.substr(start, i - start));
  }
  if (key.empty()) return std::nullopt;
  return std::make_pair(unicode::to_lower(key), line.substr(colon + 1));
}

void insert_meta_field(ast::MetaMap& map, std::string key, const std::vector<std::string_view>& lines) {
  ast::Inlines inlines;
  for (std::string_view line : lines) {
    bool first_word = true;
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t k = i;
      // decode_utf8 moves the index it is given, so `k` looks one character ahead and `i` moves
      // only once the character is classified.
      if (unicode::is_white_space(unicode::decode_utf8(line, k))) {
        i = k;
        continue;
      }
      std::size_t start = i;
      while (i < line.size()) {
        k = i;
        if (unicode::is_white_space(unicode::decode_utf8(line, k))) break;
        i = k;
      }
      // The break is added with a line's first word and not at the line's end, so blank lines add
      // nothing: "a b", "", "c" become a, Space, b, SoftBreak, c.
      if (first_word && !inlines.empty()) inlines.push_back(ast::Inline::soft_break());
      if (!first_word) inlines.push_back(ast::Inline::space());
      inlines.push_back(ast::Inline::str(line.substr(start, i - start)));
      first_word = false;
    }
  }
  map.insert(ast::Text(key), ast::MetaValue::inlines(std::move(inlines)));
}

}  // namespace velorin::readers::commonmark::frontmatter
