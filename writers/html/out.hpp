// The output of the HTML renderer, written through a cursor. A rendered
// page is millions of short appends (a word, a space, a tag); std::string
// checks, calls and terminates the text on each of them.
//
// An Out over a std::string writes into that string: while the Out is open
// the string holds its capacity (a large one only a window past the
// cursor), the bytes past the cursor being slack, and closing the Out trims
// the string to what was written. Nothing else may touch the string
// meanwhile. A whole page is written this way and then filled where it
// stands. An Out of its own writes into a buffer that grows without
// clearing its slack, for text that is filled in pieces and appended.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::writers::html {

class Out {
 public:
  Out() = default;
  explicit Out(std::string& s) : s_(&s) { window(s.size(), 0); }
  ~Out() {
    if (s_) s_->resize(size());
    else std::free(b_);
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  std::size_t size() const { return static_cast<std::size_t>(p_ - b_); }
  bool empty() const { return p_ == b_; }
  char back() const { return p_[-1]; }
  std::string_view view() const { return {b_, size()}; }
  char* data() { return b_; }
  // Drops what was written from offset n on (n <= size()).
  void resize(std::size_t n) { p_ = b_ + n; }
  // Room for n more bytes.
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(e_ - p_) < n) grow(n);
  }

  // Forced inline: the renderer calls these a few hundred thousand times
  // a page, and a call costs more than the append.
  [[gnu::always_inline]] void push_back(char c) {
    if (p_ == e_) grow(1);
    *p_++ = c;
  }
  [[gnu::always_inline]] void append(std::string_view t) { append(t.data(), t.size()); }
  [[gnu::always_inline]] void append(const char* s, std::size_t n) {
    if (static_cast<std::size_t>(e_ - p_) < n) grow(n);
    copy(p_, s, n);
    p_ += n;
  }

#if defined(__SSE2__)
  // The first n (at most sixteen) bytes of x.
  [[gnu::always_inline]] void append16(__m128i x, std::size_t n) {
    if (e_ - p_ < 16) grow(16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p_), x);
    p_ += n;
  }
#endif

 private:
  // Short copies, the common case, without a call: two loads that may
  // overlap cover the bytes.
  [[gnu::always_inline]] static void copy(char* d, const char* s, std::size_t n) {
    if (n >= 8) {
      if (n > 16) {
        std::memcpy(d, s, n);
        return;
      }
      std::uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + n - 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + n - 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
      d[0] = s[0];
      d[n / 2] = s[n / 2];
      d[n - 1] = s[n - 1];
    }
  }

  void point(char* b, std::size_t used, std::size_t capacity) {
    b_ = b;
    p_ = b_ + used;
    e_ = b_ + capacity;
  }
  // Out of line: rare, and it keeps the appends small.
  void grow(std::size_t n);
  // Points the cursor at `used` in the string, made writable at least n
  // bytes beyond it.
  void window(std::size_t used, std::size_t n);

  std::string* s_ = nullptr;  // the string written into, if any
  char* b_ = nullptr;
  char* p_ = nullptr;
  char* e_ = nullptr;
};

}  // namespace velorin::writers::html
