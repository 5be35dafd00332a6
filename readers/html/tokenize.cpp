#include "readers/html/tokenize.hpp"

#include <cstdint>
#include <string>

#include "readers/common/entities.hpp"
#include "readers/html/scanner.hpp"

namespace velorin::readers::html::tokenize {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
using scan::is_letter;
using scan::ascii_lower;
using scan::find_byte;
using scan::npos;

// Decodes the reference at text[amp] ("&"), appending its replacement to
// `out`; returns the index after it, or npos when it is no reference.
std::size_t decode_one(std::string_view text, std::size_t amp, std::string& out) {
  const std::size_t n = text.size();
  std::size_t i = amp + 1;
  if (text[i] == '#') {
    ++i;
    bool hex = i < n && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t start = i;
    std::uint64_t v = 0;
    bool overflow = false;
    while (i < n && (hex ? is_hex(text[i]) : is_digit(text[i]))) {
      if (!overflow) {
        char c = text[i];
        unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
        v = v * (hex ? 16 : 10) + d;
        if (v > 0xFFFFFFFFull) overflow = true;
      }
      ++i;
    }
    if (i == start || overflow) return npos;
    if (i < n && text[i] == ';') ++i;
    out += entities::code_point_text(static_cast<std::uint32_t>(v));
    return i;
  }
  std::size_t start = i;
  while (i < n && (is_letter(text[i]) || is_digit(text[i]))) ++i;
  if (i == start) return npos;
  const std::string_view name = text.substr(start, i - start);
  auto rep = entities::lookup_named(name);
  if (!rep) return npos;
  if (i < n && text[i] == ';') ++i;
  out += *rep;
  return i;
}

}  // namespace

void decode_into(std::string_view text, std::string& out) {
  std::size_t amp = find_byte(text, 0, '&');
  std::size_t copied = 0;
  // A reference is decoded aside first: text before a bare "&" is copied
  // once, when a reference or the end follows, not again at every "&".
  std::string rep;
  while (amp != npos) {
    std::size_t next = amp + 1;
    if (amp + 1 < text.size()) {
      rep.clear();
      std::size_t end = decode_one(text, amp, rep);
      if (end != npos) {
        out.append(text.data() + copied, amp - copied);
        out += rep;
        copied = end;
        next = end;
      }
    }
    amp = find_byte(text, next, '&');
  }
  out.append(text.data() + copied, text.size() - copied);
}

std::string decode_entities(std::string_view text) {
  std::string out;
  decode_into(text, out);
  return out;
}

}  // namespace velorin::readers::html::tokenize
