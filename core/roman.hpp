// Lower-case Roman numerals, shared by the template pipes and the list
// writers (each checks its own range first).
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

}  // namespace velorin::core
