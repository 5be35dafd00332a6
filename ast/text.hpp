// Text: the UTF-8 string type of the document tree. Strings of up to 23
// bytes live inside the object (no allocation), which covers most words,
// identifiers and class names. It converts implicitly to std::string_view;
// it is not NUL-terminated, so use view() or str() to hand it on.
#pragma once

#include <bit>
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
  static constexpr std::size_t kInline = 23;

  // For a union that shares a Text's bytes with a form of its own (a view,
  // say): the byte at kTagByte tells a Text's form, and the other form
  // marks itself there with a value for which foreign_tag holds, one no
  // Text ever has. A Text holds its size there, 0 to kInline, or a value
  // with 0x80 set when its bytes are on the heap.
  static constexpr std::size_t kTagByte = sizeof(std::size_t) * 3 - 1;
  static constexpr bool foreign_tag(unsigned char b) noexcept { return b > kInline && (b & 0x80) == 0; }
  // The tag byte of `object`, a Text or the union's other form.
  static unsigned char tag_of(const void* object) noexcept {
    return static_cast<const unsigned char*>(object)[kTagByte];
  }

  Text() noexcept = default;
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const char* s, std::size_t n) { init(s, n); }
  Text(std::string_view s) { init(s.data(), s.size()); }
  Text(const std::string& s) : Text(std::string_view(s)) {}
  Text(const Text& o) {
    // A short text is the whole object: copy it as it stands.
    if (o.on_heap()) init(o.data(), o.size());
    else u_ = o.u_;
  }
  Text(Text&& o) noexcept : u_(o.u_) { o.set_inline_empty(); }
  ~Text() { if (on_heap()) release(); }

  Text& operator=(const Text& o) {
    if (this != &o) assign(o.data(), o.size());
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    if (this != &o) {
      if (on_heap()) release();
      u_ = o.u_;
      o.set_inline_empty();
    }
    return *this;
  }
  Text& operator=(std::string_view s) { assign(s.data(), s.size()); return *this; }
  Text& operator=(const char* s) { return *this = std::string_view(s); }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }

  const char* data() const noexcept { return on_heap() ? u_.heap.ptr : u_.buf; }
  char* data() noexcept { return on_heap() ? u_.heap.ptr : u_.buf; }
  std::size_t size() const noexcept { return on_heap() ? u_.heap.size : tag(); }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  std::size_t capacity() const noexcept { return on_heap() ? u_.heap.cap & ~kHeapFlag : kInline; }

  // The first n bytes of s, n at most kInline, when s has kInline bytes
  // to read: they are copied whole, at a fixed size, which costs less than
  // a copy of n bytes for the short words that make most of a text.
  static Text short_from(const char* s, std::size_t n) noexcept {
    Text t;
    std::memcpy(t.u_.buf, s, kInline);
    t.u_.buf[kTag] = static_cast<char>(n);
    return t;
  }

  // short_from() on a short text in place: a list of words writes each
  // straight into its node, without a temporary that the node would then
  // read back from the stack.
  void set_short(const char* s, std::size_t n) noexcept {
    std::memcpy(u_.buf, s, kInline);
    u_.buf[kTag] = static_cast<char>(n);
  }
  // The same when only the n bytes at s may be read (n at most kInline):
  // two overlapping copies of a fixed size, without a call.
  void set_short_exact(const char* s, std::size_t n) noexcept {
    char* d = u_.buf;
    if (n >= 8) {
      if (n >= 16) std::memcpy(d, s, 16);
      else std::memcpy(d, s, 8);
      std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(d, s, 4);
      std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n >= 2) {
      std::memcpy(d, s, 2);
      std::memcpy(d + n - 2, s + n - 2, 2);
    } else if (n == 1) {
      d[0] = s[0];
    }
    u_.buf[kTag] = static_cast<char>(n);
  }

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
  // 24 bytes in all. A short text keeps its bytes in `buf` and its size in
  // the last byte. A long one keeps pointer, size and capacity; the
  // capacity's top byte, which is that same last byte, carries the flag.
  static_assert(std::endian::native == std::endian::little, "the flag byte is the capacity's top byte");
  static constexpr std::size_t kHeapFlag = std::size_t{0x80} << 56;
  static constexpr std::size_t kTag = kTagByte;

  unsigned char tag() const noexcept { return static_cast<unsigned char>(u_.buf[kTag]); }
  bool on_heap() const noexcept { return (tag() & 0x80) != 0; }
  void set_inline_empty() noexcept { u_.buf[kTag] = 0; }
  // assign() for a new, empty text: short strings, the usual case, are
  // copied here without a call.
  void init(const char* s, std::size_t n) {
    if (n <= kInline) {
      if (n) std::memcpy(u_.buf, s, n);
      u_.buf[kTag] = static_cast<char>(n);
    } else {
      assign(s, n);
    }
  }
  void set_size(std::size_t n) noexcept {
    if (on_heap()) u_.heap.size = n;
    else u_.buf[kTag] = static_cast<char>(n);
  }
  void set_heap(char* p, std::size_t size, std::size_t cap) noexcept {
    u_.heap.ptr = p;
    u_.heap.size = size;
    u_.heap.cap = cap | kHeapFlag;
  }
  void release() noexcept;

  struct Heap {
    char* ptr;
    std::size_t size;
    std::size_t cap;  // with kHeapFlag set
  };
  union U {
    char buf[sizeof(Heap)];
    Heap heap;
  } u_{};  // zeroed: the empty short text
  // The heap flag and a short text's size share the tag byte.
  static_assert(offsetof(Heap, cap) + sizeof(std::size_t) - 1 == kTag && kTag < sizeof(U));
  static_assert(static_cast<unsigned char>(kHeapFlag >> (8 * (sizeof(std::size_t) - 1))) == 0x80);
};

static_assert(sizeof(Text) == 24);

std::ostream& operator<<(std::ostream& os, const Text& t);

}  // namespace velorin::ast

template <>
struct std::hash<velorin::ast::Text> {
  std::size_t operator()(const velorin::ast::Text& t) const noexcept {
    return std::hash<std::string_view>()(t.view());
  }
};
