/*
 * Reads template values of four kinds (string, list, map, bool) and measures or trims UTF-8 text.
 * A condition asks `is_truthy`, while output goes through `append_text`, which recurses into lists
 * and adds to one shared string. The text helpers all step by whole characters: `space_len`
 * classifies the one at an index, and both trims build on it, returning views into the caller's
 * buffer.
 */
#include <string>

#include "ast/unicode.hpp"
#include "core/template/internal.hpp"
#include "core/template/template.hpp"

namespace velorin::core::templates {

const Value* Value::find(std::string_view key) const {
  if (!is_map()) return nullptr;
  const Map& m = as_map();
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

bool Value::is_truthy() const {
  switch (kind()) {
    case Kind::String:
      return !as_string().empty();
    // A list counts as true only through an item that does, so an empty list and a list of empty
    // strings are both false.
    case Kind::List:
      for (const Value& item : as_list())
        if (item.is_truthy()) return true;
      return false;
    case Kind::Map:
      return true;
    case Kind::Bool:
      return as_bool();
  }
  return false;
}

void Value::append_text(std::string& out) const {
  switch (kind()) {
    case Kind::String:
      out += as_string();
      break;
    case Kind::List:
      // Items run together with no separator.
      for (const Value& item : as_list()) item.append_text(out);
      break;
    case Kind::Map:
      out += "true";
      break;
    case Kind::Bool:
      out += as_bool() ? "true" : "false";
      break;
  }
}

std::string Value::text() const {
  if (is_string()) return as_string();
  std::string out;
  append_text(out);
  return out;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

namespace detail {

// Byte length of the white space character at `i`, or 0 for anything else; `i` must be inside `s`.
// U+00A0, stored as C2 A0, gives 2.
std::size_t space_len(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  std::size_t j = i;
  char32_t cp = unicode::decode_utf8(s, j);
  return unicode::is_white_space(cp) ? j - i : 0;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = space_len(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  // Walk forward so multi-byte white space at the end is recognised.
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = space_len(s, i);
    if (n == 0) {
      if (static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
      else
        unicode::decode_utf8(s, i);
      // For "a b " this moves `end` to 1, then 3; the last space leaves it there.
      end = i;
    } else {
      i += n;
    }
  }
  return s.substr(0, end);
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80)
      ++i;
    else
      unicode::decode_utf8(s, i);
  }
  return n;
}

}  // namespace detail
}  // namespace velorin::core::templates
