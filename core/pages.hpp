// Memory pages of large buffers: handing back the pages behind a cursor
// and faulting in the pages ahead of one. Header-only, so that the layers
// below `core` (the document and its JSON codec) use it without linking it.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/thread_slot.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velorin::core::pages {

inline std::uintptr_t size() noexcept {
#if defined(__unix__) || defined(__APPLE__)
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
#else
  return 4096;
#endif
}

// The whole pages inside [from, to), as [*first, *last); false when none.
inline bool whole(const void* from, const void* to, std::uintptr_t& first, std::uintptr_t& last) noexcept {
  const std::uintptr_t page = size();
  first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  last = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  return first < last;
}

// Hands back to the system the whole pages between `from` and `to` of a
// buffer whose bytes there are not read again; returns where the next
// release of the same buffer starts: `to` rounded down to a page, or `from`
// when no page was whole. A refusal leaves the pages resident.
inline const char* release(const char* from, const char* to) noexcept {
  std::uintptr_t first, last;
  if (!whole(from, to, first, last)) return from;
#if defined(__unix__) || defined(__APPLE__)
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#endif
  return reinterpret_cast<const char*>(last);
}

// Makes the whole pages of [from, to) resident before they are written: one
// system call costs about half of the traps a page at a time would. Where
// the kernel cannot, the writes fault the pages in as usual.
inline void populate(char* from, char* to) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static std::atomic<bool> unsupported{false};
  if (unsupported.load(std::memory_order_relaxed)) return;
  std::uintptr_t first, last;
  if (!whole(from, to, first, last)) return;
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    unsupported.store(true, std::memory_order_relaxed);
#else
  (void)from;
  (void)to;
#endif
}

// Huge pages for a large buffer [from, to), about to be written front to
// back, where the system grants them on request: its writes then fault
// once per 2 MiB instead of once per page (each fault costs a trap, the
// accounting and the zeroing; only the zeroing stays). Only whole 2 MiB
// stretches are asked for, so a huge page begun at the end is never left
// mostly empty. The request marks the address range, not the buffer, and
// the allocator reuses a freed range for small blocks (each first write
// there would fault in 2 MiB, and the kernel's background collapsing would
// refill the range from one touched page): it is taken back, undo(),
// before the buffer is freed, moved or resized, or handed to an owner that
// frees it. What was faulted in stays resident, as small pages would.
// Where the system declines, nothing changes.
class HugeHint {
 public:
  HugeHint() = default;
  ~HugeHint() { undo(); }
  HugeHint(const HugeHint&) = delete;
  HugeHint& operator=(const HugeHint&) = delete;

  // Replaces the request held, if any.
  void ask(const void* from, const void* to) noexcept {
    undo();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(from) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(to) & ~(kHuge - 1);
    if (first < last && madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0) {
      first_ = first;
      last_ = last;
    }
#else
    (void)from;
    (void)to;
#endif
  }

  void undo() noexcept {
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
    if (first_ < last_) (void)madvise(reinterpret_cast<void*>(first_), last_ - first_, MADV_NOHUGEPAGE);
#endif
    first_ = last_ = 0;
  }

 private:
  std::uintptr_t first_ = 0;
  std::uintptr_t last_ = 0;
};

// A buffer read (or copied out) front to back whose pages go back behind
// the cursor. Stretches shorter than `min_bytes` wait for a later call: a
// system call each few pages costs more than it gives back.
class ReleaseBehind {
 public:
  explicit ReleaseBehind(const char* base, std::size_t min_bytes = 0) noexcept
      : next_(base), min_(min_bytes) {}
  void upto(const char* p) noexcept {
    if (static_cast<std::size_t>(p - next_) < min_) return;
    next_ = release(next_, p);
  }

 private:
  const char* next_;
  std::size_t min_;
};

// Where a large text result goes as it is written, when its caller can take
// it in pieces: the caller's copy of each piece is made while the piece is
// still in cache, and the whole text never exists in between. A caller
// installs one for its thread (SinkScope) around a conversion; a writer
// able to write its text in pieces claims it, and nobody else may. A sink
// may decline the pieces (takes_pieces()) and still learn which writer
// made the text.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // The next bytes of the text, cut at character boundaries.
  virtual void take(std::string_view bytes) = 0;
  // The text is complete; the writer's own result is then empty.
  virtual void finish() = 0;
  // Whether pieces are taken while the conversion runs; when not, the
  // writer gives its text whole as usual, and the sink only learns that
  // this writer made it (claimed()).
  virtual bool takes_pieces() const = 0;
  virtual void claimed() = 0;
  // The claiming writer was dropped unused, before it wrote anything.
  virtual void unclaimed() = 0;
};

namespace detail {
inline thread_local TextSink* t_sink = nullptr;
}  // namespace detail

// The sink installed for this thread, taken away so that only one writer
// of the conversion fills it; null when there is none or it takes no
// pieces.
inline TextSink* claim_sink() noexcept {
  TextSink* s = claim_slot(detail::t_sink);
  if (!s) return nullptr;
  s->claimed();
  return s->takes_pieces() ? s : nullptr;
}

// A claim made by a writer that may still be dropped unused (a body stream
// built before it is known whether the reader hands out its blocks): unless
// kept, the sink goes back to the thread, unclaimed, when the trial ends,
// for the writer that does write the text. Ends after the claimer.
class ClaimTrial {
 public:
  ClaimTrial() noexcept : sink_(detail::t_sink) {}
  ~ClaimTrial() {
    if (kept_ || !sink_ || detail::t_sink == sink_) return;
    detail::t_sink = sink_;
    sink_->unclaimed();
  }
  ClaimTrial(const ClaimTrial&) = delete;
  ClaimTrial& operator=(const ClaimTrial&) = delete;
  void keep() noexcept { kept_ = true; }

 private:
  TextSink* sink_;
  bool kept_ = false;
};

// Installs a sink for this thread for the scope's life.
class SinkScope : SlotScope<TextSink> {
 public:
  explicit SinkScope(TextSink* sink) noexcept : SlotScope(detail::t_sink, sink) {}
};

}  // namespace velorin::core::pages
