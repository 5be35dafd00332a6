#include "writers/html/wrap.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/unicode.hpp"

namespace velorin::writers::html {

namespace {

// Escape code of a literal marker byte.
constexpr char kEscapeCode[4] = {'0', '\x01', '2', '3'};

// What a byte means to scan_chunk.
struct ChunkByte {
  enum Kind : unsigned char { Printable, Silent, End, Multi };
  Kind kind[256] = {};
  constexpr ChunkByte() {
    for (int b = 0; b < 256; ++b) kind[b] = b >= 0x80 ? Multi : (b >= 0x20 && b < 0x7F) ? Printable : Silent;
    kind[0x00] = kind[0x02] = kind[0x03] = kind[static_cast<unsigned char>('\n')] = End;
  }
};
constexpr ChunkByte kChunkByte;

bool is_wide(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1B000, 0x1B2FF},
      {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
  };
  for (const Range& r : kWide) {
    if (c < r.lo) return false;
    if (c <= r.hi) return true;
  }
  return false;
}

std::size_t char_width(char32_t c) {
  if (c < 0x300) return (c >= 0x80 && c <= 0x9F) || c == 0xAD ? 0 : 1;
  switch (unicode::category(c)) {
    case unicode::Category::Mn:
    case unicode::Category::Me:
    case unicode::Category::Cf:
    case unicode::Category::Cc:
      return 0;
    default:
      return is_wide(c) ? 2 : 1;
  }
}

}  // namespace

void protect_char(char32_t c, std::string& out) {
  if (c <= 3) {
    out.push_back(MARK_ESCAPE);
    out.push_back(kEscapeCode[c]);
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    unicode::append_utf8(out, c);
  }
}

void protect_into(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b > 3) continue;
    out.append(text.data() + run, i - run);
    out.push_back(MARK_ESCAPE);
    out.push_back(kEscapeCode[b]);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string protect(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  protect_into(out, text);
  return out;
}

std::string restore(std::string marked) {
  if (marked.find(MARK_ESCAPE) == std::string::npos) return marked;
  std::string out;
  out.reserve(marked.size());
  const std::size_t n = marked.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = marked[i];
    if (c != MARK_ESCAPE || i + 1 == n) {
      out.push_back(c);
      continue;
    }
    char next = marked[i + 1];
    switch (next) {
      case '0': out.push_back('\x00'); ++i; break;
      case '\x01': out.push_back('\x01'); ++i; break;
      case '2': out.push_back('\x02'); ++i; break;
      case '3': out.push_back('\x03'); ++i; break;
      default: out.push_back(c); break;  // the next character is copied on its own
    }
  }
  return out;
}

namespace detail {

void escape_from(std::string& out, std::string_view text, std::size_t first, unsigned char mask) {
  const char* p = text.data();
  const std::size_t n = text.size();
  out.append(p, first);
  std::size_t run = first;
  for (std::size_t i = first; i < n; ++i) {
    auto b = static_cast<unsigned char>(p[i]);
    if (!(kEscape.flag[b] & mask)) continue;
    out.append(p + run, i - run);
    run = i + 1;
    switch (b) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&#39;"); break;
      default:
        out.push_back(MARK_ESCAPE);
        out.push_back(kEscapeCode[b]);
        break;
    }
  }
  out.append(p + run, n - run);
}

}  // namespace detail

void escape_char(char32_t c, bool quote, bool apostrophe, std::string& out) {
  switch (c) {
    case '&': out.append("&amp;"); return;
    case '<': out.append("&lt;"); return;
    case '>': out.append("&gt;"); return;
    case '"':
      if (quote) {
        out.append("&quot;");
        return;
      }
      break;
    case '\'':
      if (apostrophe) {
        out.append("&#39;");
        return;
      }
      break;
    default: break;
  }
  protect_char(c, out);
}

std::string escape_attr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text, true, true);
  return out;
}

namespace {

// scan_chunk; with `kCopy` it also copies the chunk's bytes to `d` and
// advances it. Copying may store up to sixteen bytes past the chunk at
// `d`: callers keep `d` at or before the read position in a buffer as long
// as the text, so those bytes stay inside it and are overwritten later.
template <bool kCopy>
std::pair<std::size_t, std::size_t> scan_chunk_into(std::string_view text, std::size_t start, char*& d) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = start;
  std::size_t width = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
#endif
  while (i < n) {
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the first one that is not printable
    // ASCII: as signed bytes, those below 0x20 include every byte from 0x80.
    while (i + 16 <= n) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if constexpr (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
      const unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del))));
      const unsigned k = mask == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(mask));
      width += k;
      i += k;
      if constexpr (kCopy) d += k;
      if (k < 16) break;
    }
#else
    // Eight printable ASCII bytes at a time: no high bit, nothing below
    // 0x20, no 0x7F.
    while (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
      const std::uint64_t dl = x ^ (0x7F * ones);
      if ((x & highs) || ((x - 0x20 * ones) & ~x & highs) || ((dl - ones) & ~dl & highs)) break;
      if constexpr (kCopy) {
        std::memcpy(d, p + i, 8);
        d += 8;
      }
      width += 8;
      i += 8;
    }
#endif
    if (i >= n) break;
    const std::size_t at = i;
    switch (kChunkByte.kind[p[i]]) {
      case ChunkByte::Printable: ++width; ++i; break;
      case ChunkByte::Silent: ++i; break;
      case ChunkByte::End: return {i, width};
      case ChunkByte::Multi: width += char_width(unicode::decode_utf8(text, i)); break;
    }
    if constexpr (kCopy) {
      std::memcpy(d, p + at, i - at);
      d += i - at;
    }
  }
  return {i, width};
}

}  // namespace

std::pair<std::size_t, std::size_t> scan_chunk(std::string_view text, std::size_t start) {
  char* unused = nullptr;
  return scan_chunk_into<false>(text, start, unused);
}

std::string reflow(std::string_view t, core::WrapMode mode, std::uint64_t columns) {
  // The filled text is never longer than the marked one: each run of marks
  // becomes one character and everything else is copied. Writing through a
  // pointer into a buffer of that size spares a bounds check per chunk.
  std::string out(t.size(), '\0');
  char* const begin = out.data();
  char* d = begin;
  const std::size_t n = t.size();
  std::uint64_t col = 0;

  auto copy_chunk = [&](std::size_t from) {
    auto [end, w] = scan_chunk_into<true>(t, from, d);
    col += w;
    return end;
  };

  std::size_t i = copy_chunk(0);
  while (i < n) {
    char b = t[i];
    if (b == MARK_CHUNK_END) {
      i = copy_chunk(i + 1);
    } else if (b == '\n') {
      *d++ = '\n';
      col = 0;
      i = copy_chunk(i + 1);
    } else if (mode == core::WrapMode::Preserve) {
      if (b == MARK_SPACE) {
        *d++ = ' ';
        ++col;
      } else {
        *d++ = '\n';
        col = 0;
      }
      i = copy_chunk(i + 1);
    } else {
      std::size_t j = i + 1;
      while (j < n && (t[j] == MARK_SPACE || t[j] == MARK_SOFT_BREAK)) ++j;
      ++col;
      // The separator depends on the width of the chunk after it.
      char* separator = d++;
      auto [end, w] = scan_chunk_into<true>(t, j, d);
      if (mode == core::WrapMode::Auto && columns < col + w) {
        *separator = '\n';
        col = 0;
      } else {
        *separator = ' ';
      }
      col += w;
      i = end;
    }
  }
  out.resize(static_cast<std::size_t>(d - begin));
  return out;
}

}  // namespace velorin::writers::html
