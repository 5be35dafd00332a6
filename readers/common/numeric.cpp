/*
 * Turns doubles into decimal text, by splitting the shortest scientific form into bare digits and
 * an exponent and laying these out anew, and hexadecimal digits into a character.
 */
#include "readers/common/numeric.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace velorin::readers::numeric {

std::string general_decimal(double x) {
  // Negative zero also compares equal to 0.0, so it loses its sign; infinities and NaN must leave
  // here, as their text has no exponent to split off.
  if (x == 0.0 || std::isnan(x) || std::isinf(x)) return "0.0";
  const bool negative = x < 0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // sci is "d[.ddd]e[+-]XX".
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());

  std::string out;
  if (negative) out.push_back('-');
  // 12345678 has exponent 7 and gives "1.2345678e7"; a lone digit gets a zero, so 1e-5 gives
  // "1.0e-5".
  if (exponent >= 7 || exponent <= -2) {
    out.push_back(digits[0]);
    out.push_back('.');
    if (digits.size() > 1)
      out.append(digits, 1, std::string::npos);
    else
      out.push_back('0');
    out.push_back('e');
    out += std::to_string(exponent);
  } else if (exponent == -1) {
    out += "0.";
    out += digits;
  } else {
    // 123.5 has digits "1235" and exponent 2, so three go before the point; 1200 has digits "12"
    // and is padded to "1200.0".
    std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() > whole) {
      out.append(digits, 0, whole);
      out.push_back('.');
      out.append(digits, whole, std::string::npos);
    } else {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    }
  }
  return out;
}

std::optional<char32_t> hex_scalar(std::string_view hex) {
  if (hex.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
    if (v > 0x10FFFF) v = 0x110000;  // too large already; never wraps
  }
  // Surrogates are halves of UTF-16 pairs, not characters.
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(v);
}

}  // namespace velorin::readers::numeric
