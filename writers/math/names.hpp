// Constant name tables of the math engine: arrays of records with a `name`,
// sorted bytewise (checked at compile time) and searched by bisection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Where each first byte's names begin in a sorted table, so that a lookup
// bisects only the names that share the first byte of the one sought.
// Finds what find_name finds.
template <class Table>
class FirstByteIndex {
 public:
  constexpr explicit FirstByteIndex(const Table& table) {
    std::size_t k = 0;
    const std::size_t n = std::size(table);
    // An empty name sorts first and belongs to no first byte.
    while (k < n && std::string_view(table[k].name).empty()) ++k;
    for (std::size_t b = 0; b < 256; ++b) {
      start_[b] = static_cast<std::uint16_t>(k);
      while (k < n && static_cast<unsigned char>(std::string_view(table[k].name)[0]) == b)
        ++k;
    }
    start_[256] = static_cast<std::uint16_t>(k);
  }

  // The record named `name`, or null; `table` is the one indexed.
  auto find(const Table& table, std::string_view name) const -> decltype(&*std::begin(table)) {
    if (name.empty()) return find_name(table, name);
    const auto b = static_cast<unsigned char>(name[0]);
    auto first = std::begin(table) + start_[b];
    auto last = std::begin(table) + start_[b + 1];
    auto it = std::lower_bound(first, last, name,
                               [](const auto& e, std::string_view n) { return name_less(std::string_view(e.name), n); });
    return it != last && !name_less(name, std::string_view(it->name)) ? &*it : nullptr;
  }

 private:
  std::uint16_t start_[257] = {};
};

}  // namespace velorin::writers::math
