// Roman numerals and letter numbering, shared by the template pipes, the
// list writers and the readers that compute labels (each checks its own
// range first).
#pragma once

#include <cstdint>
#include <string>

namespace velorin::core {

// The numeral of n in lower case; nothing for n < 1. Values from 4000 up
// repeat "m".
inline std::string roman_numeral(std::int64_t n) {
  static constexpr struct {
    int value;
    const char* digits;
  } kTable[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  for (const auto& [value, digits] : kTable) {
    while (n >= value) {
      out += digits;
      n -= value;
    }
  }
  return out;
}

// The numeral of n, upper-cased when asked.
inline std::string roman_numeral(std::int64_t n, bool upper) {
  std::string out = roman_numeral(n);
  if (upper)
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Bijective base-26 letters: 1 a, 26 z, 27 aa; nothing for n < 1.
inline std::string letter_numeral(std::int64_t n, bool upper) {
  const char base = upper ? 'A' : 'a';
  std::string out;
  for (; n > 0; n = (n - 1) / 26) out.push_back(static_cast<char>(base + (n - 1) % 26));
  return std::string(out.rbegin(), out.rend());
}

}  // namespace velorin::core
