#include "writers/html/wrap.hpp"

#include "core/pages.hpp"

#include "writers/html/out.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/unicode.hpp"

namespace velorin::writers::html {

namespace {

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

std::size_t char_width(char32_t c) {
  if (c < 0x300) return (c >= 0x80 && c <= 0x9F) || c == 0xAD ? 0 : 1;
  switch (unicode::category(c)) {
    case unicode::Category::Mn:
    case unicode::Category::Me:
    case unicode::Category::Cf:
    case unicode::Category::Cc:
      return 0;
    default:
      return unicode::is_wide(c) ? 2 : 1;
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

std::size_t first_escape_long(const char* p, std::size_t n, unsigned char mask) {
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  const __m128i quot = _mm_set1_epi8((mask & 2) ? '"' : '&');
  const __m128i apos = _mm_set1_epi8((mask & 4) ? '\'' : '&');
  const __m128i three = _mm_set1_epi8(3), cr = _mm_set1_epi8('\r');
  auto hits = [&](std::size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    // Unsigned x <= 3: the marker bytes.
    __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(x, three), x);
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(x, amp), _mm_cmpeq_epi8(x, lt)));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(x, gt), _mm_cmpeq_epi8(x, quot)));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(x, apos), _mm_cmpeq_epi8(x, cr)));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (unsigned m = hits(i)) return i + static_cast<unsigned>(__builtin_ctz(m));
  if (i == n) return n;
  // The last sixteen bytes, overlapping the ones already seen.
  const std::size_t at = n - 16;
  if (unsigned m = hits(at) >> (i - at)) return i + static_cast<unsigned>(__builtin_ctz(m));
  return n;
#else
  for (std::size_t i = 0; i < n; ++i)
    if (kEscape.flag[static_cast<unsigned char>(p[i])] & mask) return i;
  return n;
#endif
}

}  // namespace detail

void escape_char(char32_t c, bool quote, bool apostrophe, std::string& out) {
  switch (c) {
    case '&': out.append("&amp;"); return;
    case '<': out.append("&lt;"); return;
    case '>': out.append("&gt;"); return;
    case '\r': out.append("&#13;"); return;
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

namespace {

inline bool is_special(unsigned char b) { return b < 0x20 || b >= 0x7F; }

// One bit per byte of text[at, at + 64) that is not printable ASCII
// (marks, line feeds, other control bytes, 0x7F and every byte of a
// multibyte character); nothing for bytes past the end.
#if defined(__SSE2__)
inline std::uint64_t special_mask64(const unsigned char* p) {
  std::uint64_t mask = 0;
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  // As signed bytes, those below 0x20 include every byte from 0x80.
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto m = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del))));
    mask |= static_cast<std::uint64_t>(m) << (16 * k);
  }
  return mask;
}
#endif

inline std::uint64_t special_mask(const unsigned char* p, std::size_t at, std::size_t n) {
#if defined(__SSE2__)
  if (at + 64 <= n) return special_mask64(p + at);
  // The last bytes of every run come here: they are looked at from a copy
  // padded with a printable byte rather than one at a time.
  alignas(16) unsigned char tail[64];
  std::memset(tail, 'x', sizeof tail);
  std::memcpy(tail, p + at, n - at);
  return special_mask64(tail);
#else
  std::uint64_t mask = 0;
  const std::size_t end = std::min(n, at + 64);
  for (std::size_t k = at; k < end; ++k)
    if (is_special(p[k])) mask |= std::uint64_t{1} << (k - at);
  return mask;
#endif
}

inline bool is_mark(unsigned char b) { return b == 0x00 || b == 0x02; }

// The byte a restore escape code stands for, or -1 for a byte that is no
// escape code.
inline int escape_code_value(unsigned char code) {
  switch (code) {
    case '0': return 0x00;
    case 0x01: return 0x01;
    case '2': return 0x02;
    case '3': return 0x03;
    default: return -1;
  }
}

// The state of a fill between two specials.
struct Fill {
  char* buf;
  std::size_t n;
  std::uint64_t columns;
  bool autowrap, preserve;
  std::size_t pos;                  // scanned up to here
  std::uint64_t col;                // the column at pos
  std::size_t pending;              // the separator awaiting its chunk's width
  std::uint64_t sep_col;            // the column after that separator
  std::size_t pending_gap;          // the gap in force where it stands
  std::size_t gap;                  // bytes dropped so far
  std::size_t kept;                 // text before this offset stands at its final place

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  [[gnu::always_inline]] void settle() {
    if (pending == kNone) return;
    if (columns < col) {
      buf[pending >= kept ? pending : pending - pending_gap] = '\n';
      col -= sep_col;
    }
    pending = kNone;
  }
  // Moves the text from `kept` up to `end` into place; `drop` bytes from
  // `end` on are then left out.
  void shrink(std::size_t end, std::size_t drop);
};

void Fill::shrink(std::size_t end, std::size_t drop) {
  if (gap) std::memmove(buf + kept - gap, buf + kept, end - kept);
  gap += drop;
  kept = end + drop;
}

// Every special but a single mark under automatic wrapping and a line feed:
// out of line, so that the loop over those keeps its state in registers.
template <bool kRestore>
[[gnu::noinline]] void fill_special(Fill& f, std::size_t j) {
  const auto* p = reinterpret_cast<const unsigned char*>(f.buf);
  const std::size_t n = f.n;
  const unsigned char b = p[j];
  if (b >= 0x80) {
    f.pos = j;
    f.col += char_width(unicode::decode_utf8(std::string_view(f.buf, n), f.pos));
  } else if (is_mark(b)) {
    if (f.preserve) {
      f.buf[j] = b == 0x00 ? ' ' : '\n';
      f.col = b == 0x00 ? f.col + 1 : 0;
      f.pos = j + 1;
      return;
    }
    f.settle();
    std::size_t r = j + 1;
    while (r < n && is_mark(p[r])) ++r;
    f.buf[j] = ' ';
    if (f.autowrap) {
      f.pending = j;
      f.pending_gap = f.gap;
    }
    if (r > j + 1) f.shrink(j + 1, r - j - 1);
    f.sep_col = ++f.col;
    f.pos = r;
  } else if (b == '\n') {
    f.settle();
    f.col = 0;
    f.pos = j + 1;
  } else if (b == 0x03) {
    f.settle();
    f.shrink(j, 1);
    f.pos = j + 1;
  } else {
    // Other control bytes and 0x7F take no column.
    f.pos = j + 1;
    if constexpr (kRestore) {
      if (b == 0x01 && j + 1 < n) {
        const unsigned char code = p[j + 1];
        const int value = escape_code_value(code);
        if (value >= 0) {
          f.buf[j + 1] = static_cast<char>(value);
          f.shrink(j, 1);
          if (code != 0x01) ++f.col;
          f.pos = j + 2;
        }
      }
    }
  }
}

// reflow over the text in place, and with `kRestore` restore in the same
// pass: an escape becomes its byte and keeps the width reflow gives it.
// Returns the new length.
//
// The filled text is never longer: a run of marks becomes one character,
// chunk ends and escapes shrink, everything else stays. Bytes are rewritten
// where they stand, and the stretch between two shrinking places moves down
// in one memmove, so text without them is never copied. A separator's
// character depends on the width of the chunk after it: it is written as a
// space and turned into a line feed when the end of that chunk shows it
// does not fit.
template <bool kRestore>
std::size_t fill_in_place(char* buf, std::size_t n, core::WrapMode mode, std::uint64_t columns) {
  const auto* p = reinterpret_cast<const unsigned char*>(buf);
  Fill f{buf, n, columns, mode == core::WrapMode::Auto, mode == core::WrapMode::Preserve, 0, 0,
         Fill::kNone, 0, 0, 0, 0};
  const bool autowrap = f.autowrap;
  // The loop's own copies of the state, written back around the rare calls.
  std::size_t pos = 0, pending = Fill::kNone, pending_gap = 0;
  std::uint64_t col = 0, sep_col = 0;
  for (std::size_t block = 0; block < n; block += 64) {
    std::uint64_t rest = special_mask(p, block, n);
    if (pos > block) {
      // The work on the block before went past its end.
      if (pos - block >= 64) continue;
      rest &= ~std::uint64_t{0} << (pos - block);
    }
    while (rest) {
      const std::size_t j = block + static_cast<std::size_t>(__builtin_ctzll(rest));
      rest &= rest - 1;
      if (j < pos) continue;  // taken with the special before it
      col += j - pos;
      const unsigned char b = p[j];
      // Single marks and line feeds, most of what stops the scan, here.
      const bool single_mark = autowrap && is_mark(b) && !(j + 1 < n && is_mark(p[j + 1]));
      if (single_mark || b == '\n') {
        if (pending != Fill::kNone) {
          if (columns < col) {
            buf[pending >= f.kept ? pending : pending - pending_gap] = '\n';
            col -= sep_col;
          }
          pending = Fill::kNone;
        }
        pos = j + 1;
        if (b == '\n') {
          col = 0;
        } else {
          buf[j] = ' ';
          pending = j;
          pending_gap = f.gap;
          sep_col = ++col;
        }
        continue;
      }
      f.pos = pos;
      f.col = col;
      f.pending = pending;
      f.sep_col = sep_col;
      f.pending_gap = pending_gap;
      fill_special<kRestore>(f, j);
      pos = f.pos;
      col = f.col;
      pending = f.pending;
      sep_col = f.sep_col;
      pending_gap = f.pending_gap;
    }
  }
  f.pos = pos;
  f.col = col + (n - pos);
  f.pending = pending;
  f.sep_col = sep_col;
  f.pending_gap = pending_gap;
  f.settle();
  f.shrink(n, 0);
  return n - f.gap;
}

}  // namespace

std::string reflow(std::string_view t, core::WrapMode mode, std::uint64_t columns) {
  std::string out(t);
  out.resize(fill_in_place<false>(out.data(), out.size(), mode, columns));
  return out;
}

// A text from this size on is mapped on its own by the allocator: its pages
// cost nothing until they are written.
constexpr std::size_t kLargeOut = std::size_t{1} << 20;
// How far ahead of the cursor such a text is zeroed: a string may only be
// written up to its size, and zeroing the whole room would touch its pages
// long before they are needed.
constexpr std::size_t kWindow = std::size_t{64} << 10;
// The room of a text as it becomes large.
constexpr std::size_t kFirstRoom = std::size_t{32} << 20;
// The stretch moved between two page releases.
constexpr std::size_t kMoveStep = std::size_t{256} << 10;

void Out::window(std::size_t used, std::size_t n) {
  std::string& s = *s_;
  const std::size_t cap = s.capacity();
  s.resize(cap < kLargeOut ? cap : std::min(cap, used + std::max(n, kWindow)));
  point(s.data(), used, s.size());
}

void Out::grow(std::size_t n) {
  const std::size_t used = size();
  const std::size_t capacity = static_cast<std::size_t>(e_ - b_);
  if (!s_) {
    const std::size_t wanted = std::max(capacity * 2, used + n + 65536);
    char* b = static_cast<char*>(std::realloc(b_, wanted));
    if (!b) throw std::bad_alloc();
    point(b, used, wanted);
    return;
  }
  std::string& s = *s_;
  s.resize(used);
  if (used + n > s.capacity()) {
    const std::size_t wanted = std::max(s.capacity() * 2, used + n + 256);
    if (wanted < kLargeOut) {
      s.reserve(wanted);
    } else {
      // Room well ahead, since it costs address space only (a move faults
      // in fresh pages: most pages fit the first room and never move), and
      // the text moved into it a step at a time with the old pages given
      // back behind each step, so that it is never resident twice.
      std::string room;
      room.reserve(std::max({wanted, s.capacity() * 8, kFirstRoom}));
      // Stretches under 17 pages wait for a later step.
      core::pages::ReleaseBehind release(s.data(), 17 * core::pages::size());
      for (std::size_t from = 0; from < used;) {
        const std::size_t end = std::min(used, from + kMoveStep);
        room.append(s.data() + from, end - from);
        from = end;
        release.upto(s.data() + from);
      }
      s.swap(room);
    }
  }
  window(used, n);
}

void fill_append(char* marked, std::size_t size, core::WrapMode mode, std::uint64_t columns, std::string& out) {
  out.append(marked, fill_in_place<true>(marked, size, mode, columns));
}

void fill(std::string& marked, core::WrapMode mode, std::uint64_t columns) {
  marked.resize(fill_in_place<true>(marked.data(), marked.size(), mode, columns));
}

}  // namespace velorin::writers::html
