/*
 * Finds, escapes and decodes the bytes of link targets that need a percent escape. One lookup
 * table decides for both `needs_escape` and `escape_uri`, so the check and the rewrite agree; the
 * vector path only narrows down where the table is asked. Decoding works on bytes first and reads
 * them as UTF-8 afterwards, because one character may be spread over several escapes.
 */
#include "core/uri.hpp"

#include <array>

#include "ast/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::core::uri {

namespace {

constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  // The view stops before the literal's closing NUL, so byte 0 is not marked.
  for (unsigned char c : std::string_view("\t\n\f\r \"<>[]^`{|}")) t[c] = true;
  return t;
}();

bool needs_uri_escape(unsigned char c) { return kEscaped[c]; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool needs_escape(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, through a wider net: bytes up to '"', '<' to
  // '>', '[', ']', '^', '`' and '{' to '}'. Only a block the net catches
  // something in is looked at byte by byte.
  auto in_range = [](__m128i x, char lo, char span) {
    // The subtraction wraps, so a byte below `lo` turns into a large unsigned number and one
    // comparison checks both ends. For '<' with span 2, ';' becomes 0xFF and fails, '>' becomes 2
    // and passes.
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i m = _mm_or_si128(in_range(x, 0, 0x22), in_range(x, '<', 2));
    m = _mm_or_si128(m, in_range(x, '{', 2));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('[')), _mm_cmpeq_epi8(x, _mm_set1_epi8(']'))));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('^')), _mm_cmpeq_epi8(x, _mm_set1_epi8('`'))));
    if (_mm_movemask_epi8(m)) {
      // The net also catches bytes such as '!' and '=' that stay as they are, so the table has the
      // last word.
      for (std::size_t k = i; k < i + 16; ++k)
        if (needs_uri_escape(p[k])) return true;
    }
  }
#endif
  for (; i < n; ++i)
    if (needs_uri_escape(p[i])) return true;
  return false;
}

std::string escape_uri(std::string_view text) {
  return percent_encode_if(text, [](std::string_view t, std::size_t i) {
    return needs_uri_escape(static_cast<unsigned char>(t[i]));
  });
}

std::string percent_decode(std::string_view text) { return unicode::utf8_lossy(percent_decode_bytes(text)); }

std::string percent_decode_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" passes with 2 < 3, while a closing "%4" is
    // copied.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

}  // namespace velorin::core::uri
