/*
 * Replaces character references in a text in one left-to-right pass. The main loop hops from "&"
 * to "&", copies the text between them unchanged, and looks at what stands before the next ";".
 * Numeric bodies go to a helper that only parses digits; the caller decides which values become
 * characters. Nothing fails: what is not a reference is copied as it stands.
 */
#include "readers/xml/entities.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include "ast/unicode.hpp"

namespace velorin::readers::xml_entities {
namespace {

// The value of a numeric reference body after "#": "x" or "X" and at least
// one more character selects hexadecimal; one leading "+" is allowed.
std::optional<std::uint32_t> numeric_value(std::string_view body) {
  unsigned base = 10;
  if (body.size() >= 2 && (body[0] == 'x' || body[0] == 'X')) {
    base = 16;
    body.remove_prefix(1);
  }
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : body) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // For "x41" the steps are 4, then 4 * 16 + 1 = 65. Checking the limit after each digit keeps
    // the 64-bit value from wrapping, however many digits follow.
    v = v * base + d;
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string decode_entities(std::string_view text) {
  const char* amp = static_cast<const char*>(std::memchr(text.data(), '&', text.size()));
  if (!amp) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // Where the next ";" stands, kept across references so that many "&"
  // before one distant ";" (or none) cost one search.
  std::size_t semi = 0;
  bool semi_known = false;
  const std::size_t n = text.size();
  std::size_t a = static_cast<std::size_t>(amp - text.data());
  while (true) {
    out.append(text.data() + i, a - i);
    // In "a&b&lt;c" the ";" found for the first "&" is at 6. It still lies past the second "&" at
    // 3, so it is used again.
    if (!semi_known || (semi != std::string_view::npos && semi <= a)) {
      semi = text.find(';', a + 1);
      semi_known = true;
    }
    std::size_t next = a + 1;  // resume after the "&" when no reference
    if (semi != std::string_view::npos) {
      std::string_view body = text.substr(a + 1, semi - a - 1);
      const char* rep = nullptr;
      if (body == "lt") rep = "<";
      else if (body == "gt") rep = ">";
      else if (body == "amp") rep = "&";
      else if (body == "quot") rep = "\"";
      else if (body == "apos") rep = "'";
      if (rep) {
        out += rep;
        // Output is not scanned again: "&amp;lt;" gives "&lt;", not "<".
        next = semi + 1;
      } else if (body.size() >= 2 && body[0] == '#') {
        auto v = numeric_value(body.substr(1));
        // Surrogates and values past U+10FFFF keep their "&", and the rest is then copied as text.
        if (v && *v <= 0x10FFFF && !(*v >= 0xD800 && *v <= 0xDFFF)) {
          if (*v == 0) out.push_back('\0');
          else unicode::append_utf8(out, static_cast<char32_t>(*v));
          next = semi + 1;
        } else {
          out.push_back('&');
        }
      } else {
        out.push_back('&');
      }
    } else {
      out.push_back('&');
    }
    i = next;
    if (i >= n) break;
    const char* nx = static_cast<const char*>(std::memchr(text.data() + i, '&', n - i));
    if (!nx) {
      out.append(text.data() + i, n - i);
      break;
    }
    a = static_cast<std::size_t>(nx - text.data());
  }
  return out;
}

}  // namespace velorin::readers::xml_entities
