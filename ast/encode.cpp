// Document JSON encoder: one depth-first pass into one growing buffer; fixed
// fragments are copied as whole pieces and string bytes in runs.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ast/codec.hpp"
#include "ast/json_scan.hpp"
#include "core/pages.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::ast::codec {
namespace ser {
namespace {

// Escape class per byte: 0 copied, 1 written as \u00XX, else the letter
// that follows the backslash.
constexpr auto kEscape = [] {
  struct T { unsigned char v[256]; } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 1;
  t.v[0x08] = 'b';
  t.v[0x09] = 't';
  t.v[0x0A] = 'n';
  t.v[0x0C] = 'f';
  t.v[0x0D] = 'r';
  t.v['"'] = '"';
  t.v['\\'] = '\\';
  return t;
}();

// A text grows in a malloc'ed buffer up to this size (the heap keeps such
// blocks resident between calls); a larger one moves once into a string
// with room well ahead, where it is written in place and handed over.
constexpr std::size_t kSmallText = std::size_t{1} << 20;
// A document's text starts with this much room, which most pages' text
// fits, and a small text grows kSmallFactor times at each realloc, soon
// reaching the small limit: each realloc may copy all that was written, and
// the room beyond what is written costs address space, not pages.
constexpr std::size_t kFirstSmall = std::size_t{64} << 10;
constexpr std::size_t kSmallFactor = 16;
// The first room of a large text, and how much more a move gives: room
// costs address space only, pages are touched as they are written.
constexpr std::size_t kFirstRoom = std::size_t{32} << 20;
constexpr std::size_t kRoomFactor = 4;
// A large text's room is opened (faulted in, and zeroed as a string's
// size must cover what is written) this many bytes at a time ahead of the
// cursor: one call per step costs about half of a trap per page, and the
// step bounds what is resident and not yet written.
constexpr std::size_t kStep = std::size_t{1} << 18;

// The output, written through a raw cursor. A small text is malloc'ed and
// grows by realloc; past kSmallText it moves into `large_`, whose room is
// opened a step at a time, and which becomes the result without a copy:
// the text is written once and held once beside the document. When the
// room runs out, it moves into a larger one a step at a time, the old
// pages given back behind each step, so it is never resident twice.
class Out {
 public:
  explicit Out(std::size_t reserve) {
    small_ = p_ = buf_ = static_cast<char*>(std::malloc(reserve));
    if (!small_) throw std::bad_alloc();
    end_ = buf_ + reserve;
  }
  // The first room for the text of an input of `expect` bytes: a page's
  // text takes up to about six times its input (its markup written out),
  // and room costs address space only. A text that will likely pass the
  // small limit starts in its large room, which saves moving the first
  // megabyte there.
  static std::size_t first_room(std::size_t expect) {
    return std::min(kSmallText, std::max(kFirstSmall, expect * 6 + 4096));
  }
  struct Large {};
  Out(Large, std::size_t expect) : small_(nullptr), buf_(nullptr), p_(nullptr), end_(nullptr) {
    large_.reserve(std::max(kFirstRoom, expect * 2 + kStep));
    open(0, kStep);
    point(large_.data(), 0, large_.size());
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { std::free(small_); }

  [[gnu::always_inline]] void ensure(std::size_t k) {
    if (static_cast<std::size_t>(end_ - p_) < k) grow(k);
  }
  [[gnu::always_inline]] void put(char c) {
    ensure(1);
    *p_++ = c;
  }
  void put(const char* d, std::size_t k) {
    std::size_t room = static_cast<std::size_t>(end_ - p_);
    while (k > room) {
      // A long string fills the room and goes on in the next step.
      std::memcpy(p_, d, room);
      p_ += room;
      d += room;
      k -= room;
      grow(k < kStep ? k : kStep);
      room = static_cast<std::size_t>(end_ - p_);
    }
    std::memcpy(p_, d, k);
    p_ += k;
  }
  // A fixed fragment: with room at hand, a copy of known size the compiler
  // writes as a few moves.
  template <std::size_t N>
  [[gnu::always_inline]] void lit(const char (&a)[N]) {
    if (static_cast<std::size_t>(end_ - p_) >= N - 1) [[likely]] {
      std::memcpy(p_, a, N - 1);
      p_ += N - 1;
    } else {
      put(a, N - 1);
    }
  }
  void put(std::string_view v) { put(v.data(), v.size()); }
  char*& cursor() { return p_; }
  // The text written so far while it is still in the small room.
  bool small() const { return small_ != nullptr; }
  std::string_view small_text() const { return {buf_, used()}; }
  // The end of the room opened so far; valid until the next ensure or put.
  char* end() const { return end_; }

  // Appends everything written to out; a large text into an empty `out`
  // is handed over whole.
  void append_to(std::string& out) {
    const std::size_t n = used();
    if (small_) {
      out.append(buf_, n);
    } else {
      large_.resize(n);
      if (out.empty()) out.swap(large_);
      else out.append(large_);
      std::string().swap(large_);
      small_ = p_ = buf_ = end_ = nullptr;
      return;
    }
    p_ = buf_;
  }

 private:
  std::size_t used() const { return static_cast<std::size_t>(p_ - buf_); }

  void point(char* b, std::size_t n, std::size_t size) {
    buf_ = b;
    p_ = b + n;
    end_ = b + size;
  }

  void grow(std::size_t k) {
    const std::size_t n = used();
    if (small_) {
      const std::size_t cap = static_cast<std::size_t>(end_ - buf_);
      if (n + k <= kSmallText) {
        std::size_t next = cap * kSmallFactor < kSmallText ? cap * kSmallFactor : kSmallText;
        if (next < n + k) next = n + k;
        char* b = static_cast<char*>(std::realloc(small_, next));
        if (!b) throw std::bad_alloc();
        small_ = b;
        point(b, n, next);
        return;
      }
      large_.reserve(std::max(kFirstRoom, n + k + kStep));
      open(n, k);
      std::memcpy(large_.data(), small_, n);
      std::free(std::exchange(small_, nullptr));
      point(large_.data(), n, large_.size());
      return;
    }
    if (n + k > large_.capacity()) {
      std::string room;
      room.reserve(std::max(large_.capacity() * kRoomFactor, n + k + kStep));
      core::pages::ReleaseBehind release(large_.data());
      for (std::size_t from = 0; from < n;) {
        const std::size_t to = std::min(n, from + kStep);
        core::pages::populate(room.data() + from, room.data() + to);
        room.append(large_.data() + from, to - from);
        from = to;
        release.upto(large_.data() + from);
      }
      large_.swap(room);
    }
    open(n, k);
    point(large_.data(), n, large_.size());
  }

  // Opens at least k bytes of the large text's room after its first n,
  // a step or more, and never past its capacity.
  void open(std::size_t n, std::size_t k) {
    const std::size_t size = std::min(large_.capacity(), n + std::max(k, kStep));
    // Only what lies beyond the text's size is new.
    char* from = large_.data() + large_.size();
    core::pages::populate(from, large_.data() + size);
    large_.resize(size);
  }

  char* small_;        // the malloc'ed text, until it moves into large_
  std::string large_;  // the large text: its size is the room opened so far
  char* buf_;
  char* p_;
  char* end_;
};

// Writes the escape of byte c (one that find_special stops at) at p.
inline char* put_escape(char* p, unsigned char c) {
  const unsigned char esc = kEscape.v[c];
  if (esc == 1) {
    static constexpr char hex[] = "0123456789abcdef";
    p[0] = '\\';
    p[1] = 'u';
    p[2] = '0';
    p[3] = '0';
    p[4] = hex[c >> 4];
    p[5] = hex[c & 15];
    return p + 6;
  }
  p[0] = '\\';
  p[1] = static_cast<char>(esc);
  return p + 2;
}

// Appends a JSON string to a sink with put(char) and put(bytes, n), a run
// between escapes at a time.
template <class Sink>
void write_string_runs(Sink& o, std::string_view s) {
  o.put('"');
  const char* q = s.data();
  const char* e = q + s.size();
  const char* run = q;
  for (;;) {
    q = detail::find_special(q, e);
    if (q == e) break;
    o.put(run, static_cast<std::size_t>(q - run));
    char b[6];
    o.put(b, static_cast<std::size_t>(put_escape(b, static_cast<unsigned char>(*q)) - b));
    run = ++q;
  }
  o.put(run, static_cast<std::size_t>(e - run));
  o.put('"');
}

template <class Sink>
void write_string(Sink& o, std::string_view s) {
  write_string_runs(o, s);
}

// Most strings of a document are short words that need no escape: they are
// checked and copied a machine word or a vector at a time (overlapping
// loads and stores of the string's own bytes, never past them). A string
// with an escape is copied or escaped a byte at a time into room reserved
// for its worst case.
constexpr std::size_t kShortString = 64;
// Room a short string may take: every byte escaped, and its quotes.
constexpr std::size_t short_room(std::size_t n) { return n * 6 + 2; }

inline std::uint64_t load8(const char* s) {
  std::uint64_t w;
  std::memcpy(&w, s, 8);
  return w;
}
inline void store8(char* o, std::uint64_t w) { std::memcpy(o, &w, 8); }
inline std::uint32_t load4(const char* s) {
  std::uint32_t w;
  std::memcpy(&w, s, 4);
  return w;
}
inline void store4(char* o, std::uint32_t w) { std::memcpy(o, &w, 4); }

// Whether any byte of w is a control, '"' or '\\' (exact for "any": a
// borrow only ever marks bytes above a byte that is marked itself).
inline bool special8(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t high = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t slash = w ^ (ones * '\\');
  return ((((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & high) != 0;
}

// Copies the n bytes at s to o when none needs an escape, else returns
// false (o may then hold some of them; the caller writes over them).
[[gnu::always_inline]] inline bool copy_plain(const char* s, std::size_t n, char* o) {
  if (n >= 16) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    auto step = [&](std::size_t i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, slash)),
                                     _mm_cmpeq_epi8(_mm_min_epu8(x, ctl), x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), x);
      return _mm_movemask_epi8(m) == 0;
    };
    for (std::size_t i = 0; i + 16 < n; i += 16)
      if (!step(i)) return false;
    return step(n - 16);
#else
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      const std::uint64_t w = load8(s + i);
      if (special8(w)) return false;
      store8(o + i, w);
    }
    const std::uint64_t w = load8(s + n - 8);
    store8(o + n - 8, w);
    return !special8(w);
#endif
  }
  if (n >= 8) {
    const std::uint64_t a = load8(s), b = load8(s + n - 8);
    store8(o, a);
    store8(o + n - 8, b);
    return !special8(a) && !special8(b);
  }
  if (n >= 4) {
    const std::uint32_t a = load4(s), b = load4(s + n - 4);
    store4(o, a);
    store4(o + n - 4, b);
    return !special8(a | (std::uint64_t{b} << 32));
  }
  if (n == 0) return true;
  // One to three bytes: the first, the middle and the last cover them.
  const auto a = static_cast<unsigned char>(s[0]);
  const auto b = static_cast<unsigned char>(s[n / 2]);
  const auto c = static_cast<unsigned char>(s[n - 1]);
  o[0] = static_cast<char>(a);
  o[n / 2] = static_cast<char>(b);
  o[n - 1] = static_cast<char>(c);
  return (kEscape.v[a] | kEscape.v[b] | kEscape.v[c]) == 0;
}

// Writes the JSON string of s (n <= kShortString) at p, which has
// short_room(n) bytes; returns the end.
inline char* put_short(char* p, std::string_view s) {
  *p++ = '"';
  if (copy_plain(s.data(), s.size(), p)) {
    p += s.size();
  } else {
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (kEscape.v[c] == 0) [[likely]] *p++ = ch;
      else p = put_escape(p, c);
    }
  }
  *p++ = '"';
  return p;
}

#if defined(__SSE2__)
// Bytes of x that a JSON string must escape, as a bit mask.
inline unsigned special_bits(__m128i x) {
  const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                                 _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// Room a text kept in its node may take through put_inline: its whole 24
// bytes are stored, whatever its length.
constexpr std::size_t kInlineRoom = sizeof(Text);

// A text of up to 23 bytes lives inside its Text: the object's 24 bytes
// are readable whatever the length, so such a text is checked and copied
// as two overlapping 16-byte vectors, without a branch on its size (word
// lengths vary too much to predict). Writes the string's bytes (no quotes)
// at p, which has kInlineRoom bytes, and returns the end; null when the
// text lives on the heap or holds a byte to escape.
[[gnu::always_inline]] inline char* put_inline(char* p, const Text& t) {
#if defined(__SSE2__)
  static_assert(sizeof(Text) == 24);
  const char* s = t.data();
  if (s != reinterpret_cast<const char*>(&t)) return nullptr;
  const std::size_t n = t.size();
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
  if ((special_bits(a) | special_bits(b) << 8) & ((1u << n) - 1)) return nullptr;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), b);
  return p + n;
#else
  (void)p;
  (void)t;
  return nullptr;
#endif
}

template <>
[[gnu::noinline]] void write_string<Out>(Out& o, std::string_view s) {
  const std::size_t n = s.size();
  if (n > kShortString) return write_string_runs(o, s);
  o.ensure(short_room(n));
  o.cursor() = put_short(o.cursor(), s);
}

// A Text: one kept in its node goes through put_inline here, in the
// caller; the rest take the out-of-line road.
[[gnu::always_inline]] inline void write_text(Out& o, const Text& t) {
  o.ensure(kInlineRoom + 2);
  char* p = o.cursor();
  *p = '"';
  if (char* e = put_inline(p + 1, t)) {
    *e = '"';
    o.cursor() = e + 1;
    return;
  }
  write_string(o, t.view());
}

void write_i64(Out& o, long long v) {
  o.ensure(24);
  // Spans, levels and most list starts are one digit.
  if (static_cast<unsigned long long>(v) < 10) {
    *o.cursor()++ = static_cast<char>('0' + v);
    return;
  }
  o.cursor() = std::to_chars(o.cursor(), o.cursor() + 24, v).ptr;
}

// How many values each enumeration written as a tag object has.
template <class E> constexpr std::size_t kValues = 0;
template <> constexpr std::size_t kValues<Alignment> = 4;
template <> constexpr std::size_t kValues<ListNumberStyle> = 7;
template <> constexpr std::size_t kValues<ListNumberDelim> = 4;
template <> constexpr std::size_t kValues<QuoteType> = 2;
template <> constexpr std::size_t kValues<MathType> = 2;
template <> constexpr std::size_t kValues<CitationMode> = 3;

// The object of an enumeration value, {"t":"AlignDefault"}, made once:
// every table cell writes one, as one copy instead of three pieces.
template <class E>
std::string_view tag_object(E e) {
  static const auto table = [] {
    std::array<std::string, kValues<E>> t;
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = "{\"t\":\"" + std::string(name(static_cast<E>(i))) + "\"}";
    return t;
  }();
  const auto i = static_cast<std::size_t>(e);
  return i < table.size() ? std::string_view(table[i]) : std::string_view();
}

void write_f64(Out& o, double x) {
  if (!std::isfinite(x)) {
    o.lit("null");
    return;
  }
  if (x == 0) {
    if (std::signbit(x)) o.lit("-0.0");
    else o.lit("0.0");
    return;
  }
  if (x < 0) {
    o.put('-');
    x = -x;
  }
  // The shortest round-trip digits, from the scientific form "d.ddde±x".
  char sci[40];
  char* end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  char digits[24];
  int n = 0;
  const char* p = sci;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exp10);
  while (n > 1 && digits[n - 1] == '0') --n;
  const int e = exp10 - (n - 1);  // value = digits × 10^e
  const int k = n + e;            // position of the decimal point
  char buf[64];
  int len = 0;
  auto add = [&](char c) { buf[len++] = c; };
  if (e >= 0 && k <= 16) {
    for (int i = 0; i < n; ++i) add(digits[i]);
    for (int i = 0; i < e; ++i) add('0');
    add('.');
    add('0');
  } else if (0 < k && k <= 16) {
    for (int i = 0; i < n; ++i) {
      if (i == k) add('.');
      add(digits[i]);
    }
  } else if (-5 < k && k <= 0) {
    add('0');
    add('.');
    for (int i = 0; i < -k; ++i) add('0');
    for (int i = 0; i < n; ++i) add(digits[i]);
  } else {
    add(digits[0]);
    if (n > 1) {
      add('.');
      for (int i = 1; i < n; ++i) add(digits[i]);
    }
    add('e');
    len = static_cast<int>(std::to_chars(buf + len, buf + sizeof buf, k - 1).ptr - buf);
  }
  o.put(buf, static_cast<std::size_t>(len));
}

#define OPEN(tag) "{\"t\":\"" tag "\",\"c\":"
#define UNIT(tag) "{\"t\":\"" tag "\"}"

class Writer {
 public:
  Writer(Out& o, Deepen deepen) : o_(o), deepen_(deepen) {}

  void document(const Document& d) {
    o_.lit("{\"verodu-api-version\":[");
    bool first = true;
    for (std::uint32_t v : d.api_version.numbers) {
      if (!first) o_.put(',');
      first = false;
      write_i64(o_, v);
    }
    o_.lit("],\"meta\":");
    meta_map(d.meta);
    o_.lit(",\"blocks\":");
    blocks(d.blocks);
    o_.put('}');
  }

  void meta_map(const MetaMap& m) {
    o_.put('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) o_.put(',');
      first = false;
      write_text(o_, k);
      o_.put(':');
      meta(v);
    }
    o_.put('}');
  }

  void meta(const MetaValue& m) {
    switch (m.kind()) {
      case MetaValue::Kind::MetaMap:
        o_.lit(OPEN("MetaMap"));
        meta_map(m.as<MetaValue::MetaMap>().map);
        break;
      case MetaValue::Kind::MetaList:
        o_.lit(OPEN("MetaList"));
        list(m.as<MetaValue::MetaList>().items, [&](const MetaValue& v) { meta(v); });
        break;
      case MetaValue::Kind::MetaBool:
        if (m.as<MetaValue::MetaBool>().value) o_.lit(OPEN("MetaBool") "true");
        else o_.lit(OPEN("MetaBool") "false");
        break;
      case MetaValue::Kind::MetaString:
        o_.lit(OPEN("MetaString"));
        write_text(o_, m.as<MetaValue::MetaString>().text);
        break;
      case MetaValue::Kind::MetaInlines:
        o_.lit(OPEN("MetaInlines"));
        inlines(m.as<MetaValue::MetaInlines>().content);
        break;
      case MetaValue::Kind::MetaBlocks:
        o_.lit(OPEN("MetaBlocks"));
        blocks(m.as<MetaValue::MetaBlocks>().content);
        break;
    }
    o_.put('}');
  }

  template <class T, class F>
  void list(const std::vector<T>& xs, F&& each) {
    o_.put('[');
    bool first = true;
    for (const T& x : xs) {
      if (!first) o_.put(',');
      first = false;
      each(x);
    }
    o_.put(']');
  }

  // Block and inline lists are where documents nest; every 32 levels the
  // caller's deepen hook gets a chance to move the rest to a fresh stack.
  template <class F>
  void nested(F&& f) {
    ++depth_;
    if (deepen_ && depth_ % 32 == 0) {
      deepen_([](void* p) { (*static_cast<F*>(p))(); }, &f);
    } else {
      f();
    }
    --depth_;
  }
  void blocks(const Blocks& bs) {
    nested([&] { list(bs, [&](const Block& b) { block(b); }); });
  }
  void inlines(const Inlines& is) {
    nested([&] { inline_items(is); });
  }
  // Words and spaces, most of any text, are written with one room check
  // each for their separator, their fixed text and their string.
  void inline_items(const Inlines& is) {
    using K = Inline::Kind;
    static constexpr char kStr[] = OPEN("Str") "\"";
    static constexpr char kSpace[] = UNIT("Space");
    // The most a word kept in its node or a space writes: its comma, its
    // opening, the 24 bytes put_inline stores and its close.
    constexpr std::size_t kItem = 1 + (sizeof kStr - 1) + kInlineRoom + 2;
    o_.put('[');
    // The cursor and the room's end stay in locals through runs of words
    // and spaces (stores through the cursor could otherwise change the
    // writer's own fields as far as the compiler knows): one compare per
    // item, and the writer is told only when another kind comes.
    char* p = o_.cursor();
    char* end = o_.end();
    std::size_t comma = 0;
    for (const Inline& i : is) {
      const K kind = i.kind();
      if (kind == K::Str || kind == K::Space) {
        if (static_cast<std::size_t>(end - p) < kItem) {
          o_.cursor() = p;
          o_.ensure(kItem * 16);
          p = o_.cursor();
          end = o_.end();
        }
        *p = ',';
        char* q = p + comma;
        if (kind == K::Space) {
          std::memcpy(q, kSpace, sizeof kSpace - 1);
          p = q + (sizeof kSpace - 1);
          comma = 1;
          continue;
        }
        std::memcpy(q, kStr, sizeof kStr - 1);
        if (char* e = put_inline(q + (sizeof kStr - 1), i.as<Inline::Str>().text)) {
          e[0] = '"';
          e[1] = '}';
          p = e + 2;
          comma = 1;
          continue;
        }
        const std::string_view t = i.as<Inline::Str>().text.view();
        if (t.size() <= kShortString) {
          o_.cursor() = p;
          o_.ensure(1 + (sizeof kStr - 2) + short_room(t.size()) + 1);
          p = o_.cursor();
          *p = ',';
          q = p + comma;
          std::memcpy(q, kStr, sizeof kStr - 2);
          q = put_short(q + (sizeof kStr - 2), t);
          *q++ = '}';
          p = q;
          end = o_.end();
          comma = 1;
          continue;
        }
      }
      o_.cursor() = p;
      if (comma) o_.put(',');
      inline_(i);
      comma = 1;
      p = o_.cursor();
      end = o_.end();
    }
    o_.cursor() = p;
    o_.put(']');
  }
  void block_lists(const std::vector<Blocks>& items) {
    list(items, [&](const Blocks& b) { blocks(b); });
  }

  template <class E>
  [[gnu::noinline]] void tag_value(E e) {
    const std::string_view object = tag_object(e);
    if (!object.empty()) o_.put(object);
    else tag_only(name(e));
  }

  void tag_only(std::string_view name) {
    o_.lit("{\"t\":\"");
    o_.put(name);
    o_.lit("\"}");
  }

  // A fixed array: each part writes one element, in order.
  template <class First, class... Rest>
  void fixed(First&& first, Rest&&... rest) {
    o_.put('[');
    first();
    ((o_.put(','), rest()), ...);
    o_.put(']');
  }
  auto str(const Text& t) {
    return [this, &t] { write_text(o_, t); };
  }
  auto int_(long long v) {
    return [this, v] { write_i64(o_, v); };
  }
  template <class E>
  auto tag(E e) {
    return [this, e] { tag_value(e); };
  }
  auto attr_of(const Attr& a) {
    return [this, &a] { attr(a); };
  }
  auto inlines_of(const Inlines& l) {
    return [this, &l] { inlines(l); };
  }
  auto blocks_of(const Blocks& l) {
    return [this, &l] { blocks(l); };
  }

  void attr(const Attr& a) {
    if (a.empty()) {
      o_.lit("[\"\",[],[]]");
      return;
    }
    if (attr_in_place(a)) return;
    fixed(str(a.identifier), [&] { list(a.classes, [&](const Text& c) { write_text(o_, c); }); },
          [&] {
            list(a.attributes, [&](const std::pair<Text, Text>& kv) { fixed(str(kv.first), str(kv.second)); });
          });
  }

  // Most attributes hold a few short plain texts (an identifier, a class
  // or two): written through a local cursor, each text as its node's 24
  // bytes. False, with nothing written, when a text is long or needs an
  // escape (the caller then takes the general road).
  bool attr_in_place(const Attr& a) {
    const std::size_t texts = 1 + a.classes.size() + 2 * a.attributes.size();
    if (texts > 64) return false;
    // Per text: its quotes, the 24 bytes stored, and up to four separators.
    o_.ensure(texts * (kInlineRoom + 6) + 8);
    char* p = o_.cursor();
    auto text = [&p](const Text& t) {
      *p = '"';
      char* e = put_inline(p + 1, t);
      if (!e) return false;
      *e = '"';
      p = e + 1;
      return true;
    };
    *p++ = '[';
    if (!text(a.identifier)) return false;
    *p++ = ',';
    *p++ = '[';
    for (std::size_t i = 0; i < a.classes.size(); ++i) {
      if (i) *p++ = ',';
      if (!text(a.classes[i])) return false;
    }
    *p++ = ']';
    *p++ = ',';
    *p++ = '[';
    for (std::size_t i = 0; i < a.attributes.size(); ++i) {
      if (i) *p++ = ',';
      *p++ = '[';
      if (!text(a.attributes[i].first)) return false;
      *p++ = ',';
      if (!text(a.attributes[i].second)) return false;
      *p++ = ']';
    }
    *p++ = ']';
    *p++ = ']';
    o_.cursor() = p;
    return true;
  }

  void caption(const Caption& c) {
    fixed(
        [&] {
          if (c.short_caption) inlines(*c.short_caption);
          else o_.lit("null");
        },
        blocks_of(c.long_caption));
  }

  // A cell: [attr, alignment, row span, column span, blocks]. Most cells
  // of a table (all of a CSV file's) have no attributes and spans of one
  // digit: their head is written at once.
  void cell(const Cell& c) {
    const std::string_view align = tag_object(c.alignment);
    if (c.attr.empty() && !align.empty() && static_cast<std::uint32_t>(c.row_span) < 10 &&
        static_cast<std::uint32_t>(c.col_span) < 10) {
      static constexpr char kEmpty[] = "[[\"\",[],[]],";
      o_.ensure((sizeof kEmpty - 1) + align.size() + 5);
      char* p = o_.cursor();
      std::memcpy(p, kEmpty, sizeof kEmpty - 1);
      p += sizeof kEmpty - 1;
      std::memcpy(p, align.data(), align.size());
      p += align.size();
      p[0] = ',';
      p[1] = static_cast<char>('0' + c.row_span);
      p[2] = ',';
      p[3] = static_cast<char>('0' + c.col_span);
      p[4] = ',';
      o_.cursor() = p + 5;
      blocks(c.content);
      o_.put(']');
      return;
    }
    fixed(attr_of(c.attr), tag(c.alignment), int_(c.row_span), int_(c.col_span), blocks_of(c.content));
  }

  void rows(const std::vector<Row>& rs) {
    list(rs, [&](const Row& r) {
      fixed(attr_of(r.attr), [&] {
        list(r.cells, [&](const Cell& c) { cell(c); });
      });
    });
  }

  void table(const Table& t) {
    fixed(attr_of(t.attr), [&] { caption(t.caption); },
          [&] {
            list(t.colspecs, [&](const ColSpec& cs) {
              fixed(tag(cs.alignment), [&] {
                if (cs.width.is_default) {
                  o_.lit(UNIT("ColWidthDefault"));
                } else {
                  o_.lit(OPEN("ColWidth"));
                  write_f64(o_, cs.width.value);
                  o_.put('}');
                }
              });
            });
          },
          [&] { fixed(attr_of(t.head.attr), [&] { rows(t.head.rows); }); },
          [&] {
            list(t.bodies, [&](const TableBody& b) {
              fixed(attr_of(b.attr), int_(b.row_head_columns), [&] { rows(b.head); }, [&] { rows(b.body); });
            });
          },
          [&] { fixed(attr_of(t.foot.attr), [&] { rows(t.foot.rows); }); });
  }

  void block(const Block& b) {
    using K = Block::Kind;
    switch (b.kind()) {
      case K::Plain:
        o_.lit(OPEN("Plain"));
        inlines(b.as<Block::Plain>().content);
        break;
      case K::Para:
        o_.lit(OPEN("Para"));
        inlines(b.as<Block::Para>().content);
        break;
      case K::LineBlock:
        o_.lit(OPEN("LineBlock"));
        list(b.as<Block::LineBlock>().lines, [&](const Inlines& l) { inlines(l); });
        break;
      case K::CodeBlock: {
        const auto& c = b.as<Block::CodeBlock>();
        o_.lit(OPEN("CodeBlock"));
        fixed(attr_of(*c.attr), str(c.text));
        break;
      }
      case K::RawBlock: {
        const auto& r = b.as<Block::RawBlock>();
        o_.lit(OPEN("RawBlock"));
        fixed(str(r.format), str(r.text));
        break;
      }
      case K::BlockQuote:
        o_.lit(OPEN("BlockQuote"));
        blocks(b.as<Block::BlockQuote>().content);
        break;
      case K::OrderedList: {
        const auto& l = b.as<Block::OrderedList>();
        o_.lit(OPEN("OrderedList"));
        fixed([&] { fixed(int_(l.attrs.start), tag(l.attrs.style), tag(l.attrs.delim)); },
              [&] { block_lists(l.items); });
        break;
      }
      case K::BulletList:
        o_.lit(OPEN("BulletList"));
        block_lists(b.as<Block::BulletList>().items);
        break;
      case K::DefinitionList:
        o_.lit(OPEN("DefinitionList"));
        list(b.as<Block::DefinitionList>().items, [&](const DefinitionItem& it) {
          fixed(inlines_of(it.term), [&] { block_lists(it.definitions); });
        });
        break;
      case K::Header: {
        const auto& h = b.as<Block::Header>();
        o_.lit(OPEN("Header"));
        fixed(int_(h.level), attr_of(*h.attr), inlines_of(h.content));
        break;
      }
      case K::HorizontalRule:
        o_.lit(UNIT("HorizontalRule"));
        return;
      case K::Table:
        o_.lit(OPEN("Table"));
        table(*b.as<Block::Table>().table);
        break;
      case K::Figure: {
        const auto& f = b.as<Block::Figure>();
        o_.lit(OPEN("Figure"));
        fixed(attr_of(*f.attr), [&] { caption(*f.caption); }, blocks_of(f.content));
        break;
      }
      case K::Div: {
        const auto& d = b.as<Block::Div>();
        o_.lit(OPEN("Div"));
        fixed(attr_of(*d.attr), blocks_of(d.content));
        break;
      }
    }
    o_.put('}');
  }

  void citation(const Citation& ci) {
    o_.lit("{\"citationId\":");
    write_text(o_, ci.id);
    o_.lit(",\"citationPrefix\":");
    inlines(ci.prefix);
    o_.lit(",\"citationSuffix\":");
    inlines(ci.suffix);
    o_.lit(",\"citationMode\":");
    tag_value(ci.mode);
    o_.lit(",\"citationNoteNum\":");
    write_i64(o_, ci.note_num);
    o_.lit(",\"citationHash\":");
    write_i64(o_, ci.hash);
    o_.put('}');
  }

  // Link and Image: [attr, inlines, target].
  template <class P>
  void link(const P& p) {
    fixed(attr_of(*p.attr), inlines_of(p.content), [&] { fixed(str(p.target->url), str(p.target->title)); });
  }

  void inline_(const Inline& i) {
    using K = Inline::Kind;
#define WRAP(tag)                             \
  case K::tag:                                \
    o_.lit(OPEN(#tag));                       \
    inlines(i.as<Inline::tag>().content);     \
    break;
    switch (i.kind()) {
      case K::Str:
        o_.lit(OPEN("Str"));
        write_text(o_, i.as<Inline::Str>().text);
        break;
      WRAP(Emph)
      WRAP(Underline)
      WRAP(Strong)
      WRAP(Strikeout)
      WRAP(Superscript)
      WRAP(Subscript)
      WRAP(SmallCaps)
      case K::Quoted: {
        const auto& q = i.as<Inline::Quoted>();
        o_.lit(OPEN("Quoted"));
        fixed(tag(q.type), inlines_of(q.content));
        break;
      }
      case K::Cite: {
        const auto& c = i.as<Inline::Cite>();
        o_.lit(OPEN("Cite"));
        fixed([&] { list(c.citations, [&](const Citation& ci) { citation(ci); }); }, inlines_of(c.content));
        break;
      }
      case K::Code: {
        const auto& c = i.as<Inline::Code>();
        o_.lit(OPEN("Code"));
        fixed(attr_of(*c.attr), str(c.text));
        break;
      }
      case K::Space:
        o_.lit(UNIT("Space"));
        return;
      case K::SoftBreak:
        o_.lit(UNIT("SoftBreak"));
        return;
      case K::LineBreak:
        o_.lit(UNIT("LineBreak"));
        return;
      case K::Math: {
        const auto& m = i.as<Inline::Math>();
        o_.lit(OPEN("Math"));
        fixed(tag(m.type), str(m.text));
        break;
      }
      case K::RawInline: {
        const auto& r = i.as<Inline::RawInline>();
        o_.lit(OPEN("RawInline"));
        fixed(str(r.format), str(r.text));
        break;
      }
      case K::Link:
        o_.lit(OPEN("Link"));
        link(i.as<Inline::Link>());
        break;
      case K::Image:
        o_.lit(OPEN("Image"));
        link(i.as<Inline::Image>());
        break;
      case K::Note:
        o_.lit(OPEN("Note"));
        blocks(i.as<Inline::Note>().content);
        break;
      case K::Span: {
        const auto& s = i.as<Inline::Span>();
        o_.lit(OPEN("Span"));
        fixed(attr_of(*s.attr), inlines_of(s.content));
        break;
      }
    }
#undef WRAP
    o_.put('}');
  }

 private:
  Out& o_;
  Deepen deepen_;
  unsigned depth_ = 0;
};

}  // namespace

namespace {
struct StringSink {
  std::string& s;
  void put(char c) { s += c; }
  void put(const char* d, std::size_t n) { s.append(d, n); }
};
}  // namespace

void write_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  StringSink sink{out};
  write_string(sink, s);
}

void write_f64(std::string& out, double x) {
  Out o(64);
  write_f64(o, x);
  o.append_to(out);
}

}  // namespace ser

std::string to_json(const Document& d, Deepen deepen) {
  ser::Out o(ser::kFirstSmall);
  ser::Writer(o, deepen).document(d);
  std::string out;
  o.append_to(out);
  return out;
}

std::string to_json(const Document& d, Deepen deepen, std::size_t expect, TakeText take, void* taker) {
  std::string out;
  if (expect >= ser::kSmallText) {
    ser::Out o(ser::Out::Large{}, expect);
    ser::Writer(o, deepen).document(d);
    o.append_to(out);
    return out;
  }
  ser::Out o(ser::Out::first_room(expect));
  ser::Writer(o, deepen).document(d);
  if (o.small()) take(taker, o.small_text());
  else o.append_to(out);
  return out;
}

}  // namespace velorin::ast::codec
