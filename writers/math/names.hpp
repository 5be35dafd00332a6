// Constant name tables of the math engine: arrays of records with a `name`,
// sorted bytewise (checked at compile time) and searched by bisection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace velorin::writers::math {

template <class Table>
constexpr bool names_ascending(const Table& table) {
  for (std::size_t i = 1; i < std::size(table); ++i)
    if (!(std::string_view(table[i - 1].name) < std::string_view(table[i].name))) return false;
  return true;
}

// Bytewise a < b, as std::string_view orders, inline: names are short and
// most comparisons end at the first byte, where a library call would cost
// more than the comparison.
constexpr bool name_less(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The record named `name`, or null.
template <class Table>
auto find_name(const Table& table, std::string_view name) -> decltype(&*std::begin(table)) {
  auto it = std::lower_bound(std::begin(table), std::end(table), name,
                             [](const auto& e, std::string_view n) { return name_less(std::string_view(e.name), n); });
  return it != std::end(table) && !name_less(name, std::string_view(it->name)) ? &*it : nullptr;
}

}  // namespace velorin::writers::math
