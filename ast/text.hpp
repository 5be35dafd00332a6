// Text: the UTF-8 string type of the document tree. Strings of up to 24
// bytes live inside the object (no allocation), which covers most words,
// identifiers and class names. It converts implicitly to std::string_view;
// it is not NUL-terminated, so use view() or str() to hand it on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <compare>
#include <string>
#include <string_view>

namespace velorin::ast {

class Text {
 public:
  static constexpr std::size_t kInline = 24;

  Text() noexcept : len_(0) {}
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const char* s, std::size_t n) : len_(0) { init(s, n); }
  Text(std::string_view s) : len_(0) { init(s.data(), s.size()); }
  Text(const std::string& s) : Text(std::string_view(s)) {}
  Text(const Text& o) : len_(0) { init(o.data(), o.size()); }
  Text(Text&& o) noexcept : len_(o.len_) {
    take(o);
  }
  ~Text() { if (on_heap()) release(); }

  Text& operator=(const Text& o) {
    if (this != &o) assign(o.data(), o.size());
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    if (this != &o) {
      if (on_heap()) release();
      len_ = o.len_;
      take(o);
    }
    return *this;
  }
  Text& operator=(std::string_view s) { assign(s.data(), s.size()); return *this; }
  Text& operator=(const char* s) { return *this = std::string_view(s); }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }

  const char* data() const noexcept { return on_heap() ? u_.heap.ptr : u_.buf; }
  char* data() noexcept { return on_heap() ? u_.heap.ptr : u_.buf; }
  std::size_t size() const noexcept { return len_ >> 1; }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  std::size_t capacity() const noexcept { return on_heap() ? u_.heap.cap : kInline; }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(data(), size()); }

  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  char& operator[](std::size_t i) noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }

  void assign(const char* s, std::size_t n);
  void reserve(std::size_t n);
  void clear() noexcept { set_size(0); }
  // Shrinks, or grows with NUL bytes.
  void resize(std::size_t n);
  void append(const char* s, std::size_t n);
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push_back(char c) {
    if (size() == capacity()) reserve(size() + 1);
    data()[size()] = c;
    set_size(size() + 1);
  }
  Text& operator+=(std::string_view s) { append(s); return *this; }
  Text& operator+=(char c) { push_back(c); return *this; }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
  // Byte order (unsigned), which is also the order of the metadata map.
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const Text& a, const char* b) noexcept { return a.view() <=> std::string_view(b); }

 private:
  bool on_heap() const noexcept { return len_ & 1; }
  // assign() for a new, empty text: short strings, the usual case, are
  // copied here without a call.
  void init(const char* s, std::size_t n) {
    if (n <= kInline) {
      if (n) std::memcpy(u_.buf, s, n);
      len_ = n << 1;
    } else {
      assign(s, n);
    }
  }
  void set_size(std::size_t n) noexcept { len_ = (n << 1) | (len_ & 1); }
  void release() noexcept;
  // Moves o's bytes or heap buffer here (len_ already copied) and empties o.
  void take(Text& o) noexcept {
    // The whole union, whichever member is live: a fixed-size copy costs
    // less than copying just the bytes in use.
    u_ = o.u_;
    o.len_ = 0;
  }

  union U {
    char buf[kInline];
    struct { char* ptr; std::size_t cap; } heap;
  } u_{};  // zeroed, so that moves may copy the whole union
  std::size_t len_;  // size << 1 | on-heap flag
};

std::ostream& operator<<(std::ostream& os, const Text& t);

}  // namespace velorin::ast

template <>
struct std::hash<velorin::ast::Text> {
  std::size_t operator()(const velorin::ast::Text& t) const noexcept {
    return std::hash<std::string_view>()(t.view());
  }
};
