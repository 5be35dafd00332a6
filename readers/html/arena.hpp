// Bump allocation for a page's element tree: nodes, child lists, attribute
// lists and decoded text are carved from a few growing blocks and released
// all at once with the tree, so building a tree costs no allocation per node
// and freeing it no walk.
#pragma once

#include "core/pages.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velorin::readers::html {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& o) noexcept : blocks_(std::exchange(o.blocks_, nullptr)), cur_(o.cur_), end_(o.end_), next_(o.next_) {
    o.cur_ = o.end_ = nullptr;
    o.next_ = kFirst;
  }
  Arena& operator=(Arena&& o) noexcept {
    if (this != &o) {
      release();
      blocks_ = std::exchange(o.blocks_, nullptr);
      cur_ = std::exchange(o.cur_, nullptr);
      end_ = std::exchange(o.end_, nullptr);
      next_ = std::exchange(o.next_, kFirst);
    }
    return *this;
  }
  ~Arena() { release(); }

  void* allocate(std::size_t n, std::size_t align) {
    auto p = (reinterpret_cast<std::uintptr_t>(cur_) + align - 1) & ~(align - 1);
    if (cur_ == nullptr || p + n > reinterpret_cast<std::uintptr_t>(end_)) return grow(n, align);
    cur_ = reinterpret_cast<char*>(p + n);
    return reinterpret_cast<void*>(p);
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  template <class T>
  std::span<const T> copy(const T* first, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (n == 0) return {};
    T* p = static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
    std::memcpy(static_cast<void*>(p), first, n * sizeof(T));
    return {p, n};
  }

 private:
  // Blocks double from 16 KiB to 256 KiB, so a small fragment takes little
  // and a large page few blocks; a request larger than that gets its own.
  static constexpr std::size_t kFirst = std::size_t{16} << 10;
  static constexpr std::size_t kLargest = std::size_t{256} << 10;
  // Released blocks of the largest size that the thread keeps for its next
  // trees (4 MiB): a page read after another finds its memory already
  // mapped instead of faulting in fresh pages.
  static constexpr std::size_t kKept = 16;
  struct alignas(std::max_align_t) Header {
    Header* prev;
    std::size_t size;
  };
  struct Kept {
    Header* top = nullptr;
    std::size_t count = 0;
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() {
      while (top) std::free(std::exchange(top, top->prev));
    }
  };
  static Kept& kept() {
    thread_local Kept k;
    return k;
  }

  [[gnu::noinline]] void* grow(std::size_t n, std::size_t align) {
    std::size_t want = n + align + sizeof(Header);
    std::size_t size = std::max(next_, want);
    Header* h = nullptr;
    if (size <= kLargest) {
      if (Kept& k = kept(); k.top) {
        h = std::exchange(k.top, k.top->prev);
        --k.count;
        size = kLargest;
      }
    }
    if (!h) {
      h = static_cast<Header*>(std::malloc(size));
      if (!h) throw std::bad_alloc();
      // A block of the largest size or more is filled whole, but for the
      // last: one system call makes it resident, rather than a trap a page.
      if (size >= kLargest) core::pages::populate(reinterpret_cast<char*>(h), reinterpret_cast<char*>(h) + size);
      h->size = size;
    }
    h->prev = blocks_;
    blocks_ = h;
    char* start = reinterpret_cast<char*>(h + 1);
    char* stop = reinterpret_cast<char*>(h) + size;
    if (size > std::max(next_, kLargest)) {
      // An outsized request: its block serves it alone, the current one goes on.
      auto p = (reinterpret_cast<std::uintptr_t>(start) + align - 1) & ~(align - 1);
      return reinterpret_cast<void*>(p);
    }
    next_ = std::min(next_ * 2, kLargest);
    cur_ = start;
    end_ = stop;
    auto p = (reinterpret_cast<std::uintptr_t>(cur_) + align - 1) & ~(align - 1);
    cur_ = reinterpret_cast<char*>(p + n);
    return reinterpret_cast<void*>(p);
  }

  void release() noexcept {
    if (!blocks_) return;
    Kept& k = kept();
    while (blocks_) {
      Header* h = std::exchange(blocks_, blocks_->prev);
      if (h->size == kLargest && k.count < kKept) {
        h->prev = k.top;
        k.top = h;
        ++k.count;
      } else {
        std::free(h);
      }
    }
  }

  Header* blocks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_ = kFirst;
};

}  // namespace velorin::readers::html
