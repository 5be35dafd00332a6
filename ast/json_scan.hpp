// Byte scanning shared by the JSON encoder and decoder (internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::ast::codec::detail {

// True for the bytes a JSON string cannot hold raw: '"', '\\' and controls.
inline bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first byte in [p, end) that is special, or end.
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i ctl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, slash)),
                             _mm_cmpeq_epi8(_mm_min_epu8(x, ctl), x));
    int bits = _mm_movemask_epi8(m);
    if (bits) return p + __builtin_ctz(static_cast<unsigned>(bits));
    p += 16;
  }
#endif
  while (p < end && !is_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The first byte in [p, end) with the high bit set, or end.
inline const char* find_non_ascii(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

}  // namespace velorin::ast::codec::detail
