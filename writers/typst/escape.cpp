// Typst escaping: document text, string literals and image sizes.
#include <charconv>
#include <cmath>

#include "ast/unicode.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/typst/typst.hpp"

namespace velorin::writers::typst::escape {
namespace {

bool always_escaped(char32_t c) {
  switch (c) {
    case '"': case '#': case '$': case '\'': case '*': case '<': case '>': case '@': case '[': case '\\': case ']':
    case '_': case '`': case '~': return true;
    default: return false;
  }
}

// The dashes that smart output spells with hyphens.
bool is_dash(char32_t c) { return c == 0x2013 || c == 0x2014; }

bool needs_attention(unsigned char b) {
  return b >= 0x80 || always_escaped(b) || b == '(' || b == '-' || b == '/' || b == '.' || b == ';';
}

bool needs_attention_in_term(unsigned char b) { return b == ':' || needs_attention(b); }

// Dashes and quotes in their ASCII spellings, which typst's smart quotes and
// dashes turn back into the marks; the ellipsis stays as written.
constexpr common::smart_punct::Spellings kSmart{"--", "---", "'", "'", "\"", "\"", std::nullopt};

}  // namespace

std::string escape_text(std::string_view text, bool after_space, bool first, bool smart, Glued* glued,
                        bool colons) {
  std::string out;
  out.reserve(text.size());
  char32_t prev = glued ? glued->last : 0;
  const bool after_call = glued && glued->after_call;
  if (glued) {
    // A bare hyphen before, and a "?" or digit here: the hyphen, written
    // already, takes the escape that keeps it. A bare full stop after a
    // call, and a letter here (any past ASCII, which may start a name):
    // the stop is escaped, lest it reach into the call.
    const char next = text.empty() ? '\0' : text[0];
    const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                        static_cast<unsigned char>(next) >= 0x80;
    glued->escape_last = (prev == '-' && glued->bare && (next == '?' || (next >= '0' && next <= '9'))) ||
                         (glued->call_dot && letter);
  }
  bool bare = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = colons ? common::clean_prefix_len(text.substr(i), needs_attention_in_term)
                           : common::clean_prefix_len(text.substr(i), needs_attention);
    if (n) {
      out.append(text.substr(i, n));
      prev = static_cast<unsigned char>(text[i + n - 1]);
      bare = false;
      i += n;
      if (i == text.size()) break;
    }
    std::size_t at = i;
    char32_t c = unicode::decode_utf8(text, i);
    bool is_first = at == 0, is_last = i == text.size();
    std::string_view original = text.substr(at, i - at);
    if (always_escaped(c) || (colons && c == ':')) {
      out.push_back('\\');
      out.append(original);
    } else if (c == '(') {
      // Right after a call, even a lone parenthesis would open its arguments.
      if (is_first && (first || !after_space) && (!is_last || after_call)) out.push_back('\\');
      out.push_back('(');
    } else if (c == '-' || c == '/') {
      // Typst reads "-?" as a soft hyphen and "-" before a digit as a
      // minus sign: the hyphen is kept by its escape.
      const char next = is_last ? '\0' : text[i];
      const bool shorthand = c == '-' && (next == '?' || (next >= '0' && next <= '9'));
      if (prev == c || shorthand || (c == '-' && smart && is_dash(prev))) out.push_back('\\');
      else bare = true;
      out.append(original);
    } else if (c == ';') {
      // A semicolon right after a call ends the call and is dropped.
      if (is_first && after_call) out.push_back('\\');
      out.push_back(';');
    } else if (c == '.') {
      // Alone right after a call, it is escaped only once a name follows.
      if (is_first && !is_last) out.push_back('\\');
      out.append(original);
    } else if (c == 0xA0) {
      out.push_back('~');
    } else if (smart && is_dash(c) && (prev == '-' || is_dash(prev))) {
      // Spelled with hyphens, it would join the hyphens written before it
      // into one longer dash: the mark itself shows the same.
      out.append(original);
    } else if (auto folded = smart ? common::smart_punct::spelling(c, kSmart) : std::nullopt) {
      out.append(*folded);
    } else {
      out.append(original);
    }
    if (c != '-' && c != '/') bare = false;
    prev = c;
  }
  if (glued && !text.empty()) {
    glued->last = prev;
    glued->bare = bare;
    glued->call_dot = after_call && text == ".";
    glued->after_call = false;
  }
  return out;
}

std::string escape_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  return out;
}

std::string trim_decimals(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string dimension(std::string_view value) {
  if (!value.empty() && value.back() == '%') {
    std::string_view number = value.substr(0, value.size() - 1);
    return std::string(number) + (number.find('.') == std::string_view::npos ? ".0%" : "%");
  }
  std::string_view number = value;
  if (number.size() >= 2 && number.ends_with("px")) number.remove_suffix(2);
  std::string_view digits = number;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double x = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
  // An infinite or undefined size is not a size: it passes unchanged like
  // any other value that is not a number.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(x)) {
    return std::string(value);
  }
  return common::dimensions::format_length_dimension(x / 96.0, "in");
}

}  // namespace velorin::writers::typst::escape
