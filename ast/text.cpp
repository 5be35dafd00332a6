/*
 * Handles Text's storage once bytes may outgrow the inline buffer. Growth allocates first, copies,
 * frees the old buffer and only then calls set_heap, so a throwing allocation leaves the text
 * unchanged. Shrinking keeps a heap buffer for reuse.
 */
#include "ast/text.hpp"

#include <cstdlib>
#include <new>
#include <ostream>

namespace velorin::ast {

void Text::release() noexcept {
  ::operator delete(u_.heap.ptr);
  set_inline_empty();
}

void Text::reserve(std::size_t n) {
  if (n <= capacity()) return;
  // Doubling keeps repeated appends cheap: a full inline text asked for 24 bytes gets 46, while a
  // request for 100 gets exactly 100.
  std::size_t cap = capacity() * 2;
  if (cap < n) cap = n;
  char* p = static_cast<char*>(::operator new(cap));
  std::size_t sz = size();
  std::memcpy(p, data(), sz);
  if (on_heap()) ::operator delete(u_.heap.ptr);
  set_heap(p, sz, cap);
}

void Text::assign(const char* s, std::size_t n) {
  if (n <= capacity()) {
    // memmove: s may point into this text.
    if (n) std::memmove(data(), s, n);
    set_size(n);
    return;
  }
  char* p = static_cast<char*>(::operator new(n));
  // Copied before the delete below, since s may lie in the old buffer.
  std::memcpy(p, s, n);
  if (on_heap()) ::operator delete(u_.heap.ptr);
  set_heap(p, n, n);
}

void Text::resize(std::size_t n) {
  std::size_t sz = size();
  if (n > sz) {
    reserve(n);
    std::memset(data() + sz, 0, n - sz);
  }
  set_size(n);
}

void Text::append(const char* s, std::size_t n) {
  if (n == 0) return;
  std::size_t sz = size();
  if (sz + n > capacity()) {
    // s may point into this text; copy before the old buffer is released.
    if (s >= data() && s < data() + sz) {
      // The offset outlives the move to a new buffer; the pointer would dangle.
      std::size_t off = static_cast<std::size_t>(s - data());
      reserve(sz + n);
      s = data() + off;
    } else {
      reserve(sz + n);
    }
  }
  std::memmove(data() + sz, s, n);
  set_size(sz + n);
}

std::ostream& operator<<(std::ostream& os, const Text& t) {
  return os.write(t.data(), static_cast<std::streamsize>(t.size()));
}

}  // namespace velorin::ast
