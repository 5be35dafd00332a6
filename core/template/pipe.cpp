/*
 * Applies a single pipe to a value and returns the result as a new value. apply() branches on the
 * pipe's kind and, where it matters, on the value's kind, leaving the longer work to small
 * helpers. A value that a pipe has no use for comes back unchanged or as its text form rather than
 * as an error. The renderer chains pipes by feeding each result to the next call, and no state is
 * kept between calls.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/roman.hpp"
#include "core/template/internal.hpp"

namespace velorin::core::templates::detail {

namespace {

// Widths are not bounded by the syntax; padding beyond this many spaces
// would only exhaust memory, so such a render fails instead.
constexpr std::uint64_t kMaxPadding = limits::kTemplatePadding;

enum class End { First, Last };

// A non-list passes through unchanged; an empty list gives an empty text, so later pipes still
// have a value to work on.
Value nth_end(const Value& v, End end) {
  if (!v.is_list()) return v;
  const Value::List& items = v.as_list();
  if (items.empty()) return Value();
  return end == End::First ? items.front() : items.back();
}

// Builds one entry for pairs(), whose fields a loop body can reach as "it.key" and "it.value".
Value record(std::string key, const Value& value) {
  Value::Map m;
  m.emplace("key", Value(std::move(key)));
  m.emplace("value", value);
  return Value(std::move(m));
}

// The value must be a list or a map, which apply() checks first. List items are keyed from 1, so a
// list of x and y gives keys "1" and "2"; map entries come in key order.
Value pairs(const Value& v) {
  Value::List out;
  if (v.is_list()) {
    out.reserve(v.as_list().size());
    std::size_t k = 0;
    for (const Value& item : v.as_list()) out.push_back(record(std::to_string(++k), item));
  } else {
    out.reserve(v.as_map().size());
    for (const auto& [key, item] : v.as_map()) out.push_back(record(key, item));
  }
  return Value(std::move(out));
}

std::string reverse_chars(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t end = s.size();
  // Collect character boundaries, then copy them back to front; malformed
  // bytes move as single characters.
  std::vector<std::size_t> starts;
  // The loop depends on decode_utf8() moving `i` forward. For "aé" the starts are 0 and 1, so
  // bytes 1 to 2 are copied first, then byte 0, giving "éa".
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    if (static_cast<unsigned char>(s[i]) < 0x80)
      ++i;
    else
      unicode::decode_utf8(s, i);
  }
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    out.append(s, *it, end - *it);
    end = *it;
  }
  return out;
}

std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string block(const Value& v, const Pipe& p) {
  std::string t = v.text();
  std::uint64_t w = char_count(t);
  // The comparison avoids unsigned wrap-around; text wider than the width is not cut. Centering
  // "ab" in 7 gives a pad of 5: 2 spaces before and 3 after.
  std::uint64_t pad = p.width > w ? p.width - w : 0;
  std::uint64_t lead = 0;
  std::uint64_t trail = 0;
  switch (p.align) {
    case Align::Left:
      trail = pad;
      break;
    case Align::Right:
      lead = pad;
      break;
    case Align::Center:
      lead = pad / 2;
      trail = pad - lead;
      break;
  }
  if (p.right.empty()) {
    // Trailing spaces go, those of the text itself included; a text of
    // spaces only leaves nothing, its leading padding included.
    trail = 0;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.empty()) lead = 0;
  }
  // Tested after trailing padding may have been dropped, so a huge width on a left-aligned block
  // without a right border passes. The sum cannot overflow, as it is at most `pad`.
  if (lead + trail > kMaxPadding)
    throw TemplateError{"block pipe width " + std::to_string(p.width) + " is too large"};
  std::string out;
  out.reserve(p.left.size() + lead + t.size() + trail + p.right.size());
  out += p.left;
  out.append(lead, ' ');
  out += t;
  out.append(trail, ' ');
  out += p.right;
  return out;
}

}  // namespace

// Works on the text form, so a list of "1" and "2" reads as 12. A lone minus, a leading plus or a
// number beyond 64 bits gives nullopt.
std::optional<std::int64_t> as_int(const Value& v) {
  std::string t = v.text();
  const char* b = t.data();
  const char* e = b + t.size();
  const char* digits = (b != e && *b == '-') ? b + 1 : b;
  if (digits == e || !std::all_of(digits, e, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(b, e, n);
  if (ec != std::errc() || ptr != e) return std::nullopt;
  return n;
}

Value apply(const Value& v, const Pipe& p) {
  using K = Pipe::Kind;
  switch (p.kind) {
    case K::Uppercase:
    case K::Lowercase:
      // A list is flattened to its text first; maps and booleans are returned as they are.
      if (v.is_string() || v.is_list()) {
        std::string t = v.text();
        return Value(p.kind == K::Uppercase ? unicode::to_upper(t) : unicode::to_lower(t));
      }
      return v;
    case K::Length: {
      std::size_t n = 0;
      switch (v.kind()) {
        case Value::Kind::String: n = char_count(v.as_string()); break;
        case Value::Kind::List: n = v.as_list().size(); break;
        case Value::Kind::Map: n = v.as_map().size(); break;
        case Value::Kind::Bool: n = 0; break;
      }
      return Value(std::to_string(n));
    }
    case K::Reverse:
      if (v.is_string()) return Value(reverse_chars(v.as_string()));
      if (v.is_list()) {
        Value::List items(v.as_list().rbegin(), v.as_list().rend());
        return Value(std::move(items));
      }
      return v;
    case K::First:
      return nth_end(v, End::First);
    case K::Last:
      return nth_end(v, End::Last);
    case K::Rest:
    case K::AllButLast: {
      if (!v.is_list()) return v;
      const Value::List& items = v.as_list();
      // Guards the iterator arithmetic below, which would leave the range of an empty list.
      if (items.empty()) return v;
      if (p.kind == K::Rest) return Value(Value::List(items.begin() + 1, items.end()));
      return Value(Value::List(items.begin(), items.end() - 1));
    }
    case K::Pairs:
      if (v.is_list() || v.is_map()) return pairs(v);
      return v;
    case K::Alpha: {
      auto n = as_int(v);
      // 1 gives "a", 28 gives "b" (28 % 26 is 2), and both 0 and 26 give "z". Negative numbers and
      // other text fall back to the text form.
      if (n && *n >= 0) {
        // Multiples of 26 give "z", closing each run of the alphabet.
        int r = static_cast<int>(*n % 26);
        return Value(std::string(1, r == 0 ? 'z' : static_cast<char>('a' + r - 1)));
      }
      return Value(v.text());
    }
    case K::Roman: {
      auto n = as_int(v);
      // Numbers outside 0 to 3999 are shown as their plain text instead.
      if (n && *n >= 0 && *n <= 3999) return Value(core::roman_numeral(*n));
      return Value(v.text());
    }
    case K::Chomp:
      return Value(chomp(v.text()));
    case K::NoWrap:
      return v;
    case K::Block:
      return Value(block(v, p));
  }
  return v;
}

}  // namespace velorin::core::templates::detail
