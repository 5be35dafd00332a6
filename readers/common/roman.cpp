/*
 * Reads Roman numerals in three ways. The strict reading walks one index through thousands,
 * hundreds, tens and ones in that order and accepts the text if the index reaches its end. The
 * loose readings first turn each letter into its value, then add or subtract these in whatever
 * order they stand. So "ic" is 99 to both loose readings and nothing to the strict one.
 */
#include "readers/common/roman.hpp"

#include <vector>

namespace velorin::readers::roman {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int digit_value(char c) {
  switch (lower(c)) {
    case 'i': return 1;
    case 'v': return 5;
    case 'x': return 10;
    case 'l': return 50;
    case 'c': return 100;
    case 'd': return 500;
    case 'm': return 1000;
    default: return 0;
  }
}

// One decimal place: "<one><ten>" (9), "<one><five>" (4), or an optional
// five followed by up to four ones.
bool read_place(std::string_view s, std::size_t& i, char one, char five, char ten, std::uint32_t unit,
                std::uint64_t& sum) {
  auto at = [&](std::size_t k) { return k < s.size() ? lower(s[k]) : '\0'; };
  // The pairs are tried first, or the "i" of "ix" would count as a one and leave the "x" unread.
  if (at(i) == one && at(i + 1) == ten) {
    sum += 9 * unit;
    i += 2;
    return true;
  }
  if (at(i) == one && at(i + 1) == five) {
    sum += 4 * unit;
    i += 2;
    return true;
  }
  if (at(i) == five) {
    sum += 5 * unit;
    ++i;
  }
  int ones = 0;
  // A fifth one stays unread, which makes the strict reading fail at its end check.
  while (at(i) == one && ones < 4) {
    sum += unit;
    ++i;
    ++ones;
  }
  return true;
}

std::optional<std::vector<int>> digits_of(std::string_view text) {
  std::vector<int> out;
  out.reserve(text.size());
  for (char c : text) {
    int v = digit_value(c);
    if (v == 0) return std::nullopt;
    out.push_back(v);
  }
  return out;
}

std::optional<std::int32_t> positive(std::int64_t sum) {
  // Reading "iiiiiv" from the right gives 5 - 5 = 0, which is no value.
  if (sum <= 0 || sum > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(sum);
}

}  // namespace

std::optional<std::uint32_t> roman_value_strict(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t sum = 0;
  std::size_t thousands = 0;
  while (i < text.size() && lower(text[i]) == 'm') {
    ++thousands;
    ++i;
  }
  // With at most 2147483 thousands the sum stays below 2147484000, which fits the 32-bit result.
  if (thousands > 2147483) return std::nullopt;
  sum += thousands * 1000;
  read_place(text, i, 'c', 'd', 'm', 100, sum);
  read_place(text, i, 'x', 'l', 'c', 10, sum);
  read_place(text, i, 'i', 'v', 'x', 1, sum);
  if (i != text.size() || sum == 0) return std::nullopt;
  return static_cast<std::uint32_t>(sum);
}

std::optional<std::int32_t> roman_value_loose_forward(std::string_view text) {
  auto digits = digits_of(text);
  if (!digits) return std::nullopt;
  std::int64_t sum = 0;
  const auto& d = *digits;
  for (std::size_t k = 0; k < d.size(); ++k) {
    // A digit is weighed against its right neighbour alone: "iix" is 1 - 1 + 10 = 10.
    if (k + 1 < d.size() && d[k] < d[k + 1])
      sum -= d[k];
    else
      sum += d[k];
  }
  return positive(sum);
}

std::optional<std::int32_t> roman_value_loose_reverse(std::string_view text) {
  auto digits = digits_of(text);
  if (!digits) return std::nullopt;
  std::int64_t sum = 0;
  int largest = 0;
  for (auto it = digits->rbegin(); it != digits->rend(); ++it) {
    // Here both ones in "iix" are below the 10 already seen, giving 8.
    if (*it < largest) {
      sum -= *it;
    } else {
      sum += *it;
      largest = *it;
    }
  }
  return positive(sum);
}

}  // namespace velorin::readers::roman
