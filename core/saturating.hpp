// Arithmetic that clamps at the limits instead of overflowing or wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace velorin::core {

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  return r;
}

// A count or width plus another, kept at the largest value: a column on a
// line of unbounded width.
constexpr std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// A count or width less another, zero where the other is larger: what is
// left of a line after an indent, or a depth on leaving a level.
constexpr std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// A count or width times another, kept at the largest value: what an
// indent costs over many lines.
constexpr std::size_t saturating_mul(std::size_t a, std::size_t b) {
  return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? std::numeric_limits<std::size_t>::max() : a * b;
}

// A count one higher, kept at the largest value.
constexpr std::size_t saturating_inc(std::size_t n) {
  return n == std::numeric_limits<std::size_t>::max() ? n : n + 1;
}

}  // namespace velorin::core
