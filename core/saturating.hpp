// Signed 64-bit addition that clamps at the limits instead of overflowing.
#pragma once

#include <cstdint>
#include <limits>

namespace velorin::core {

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  return r;
}

}  // namespace velorin::core
