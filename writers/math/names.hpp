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

// The record named `name`, or null.
template <class Table>
auto find_name(const Table& table, std::string_view name) -> decltype(&*std::begin(table)) {
  auto it = std::lower_bound(std::begin(table), std::end(table), name,
                             [](const auto& e, std::string_view n) { return std::string_view(e.name) < n; });
  return it != std::end(table) && std::string_view(it->name) == name ? &*it : nullptr;
}

}  // namespace velorin::writers::math
