#include "core/stack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace velorin::core::stack {

namespace {

// One stack segment we switched to; they nest, newest first.
struct Segment {
  std::uintptr_t lo;
  std::uintptr_t hi;
  Segment* prev;
};

struct ThreadBounds {
  bool probed = false;
  bool known = false;
  std::uintptr_t lo = 0;
  std::uintptr_t hi = 0;
};

// Read by every stack probe: initial-exec, so without a call.
[[gnu::tls_model("initial-exec")]] thread_local Segment* t_segment = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local ThreadBounds t_bounds;

// Reading the bounds can be slow (for the main thread it scans the process
// maps), so it happens once per thread.
const ThreadBounds& thread_bounds() {
  if (!t_bounds.probed) {
    t_bounds.probed = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size) {
        t_bounds.known = true;
        t_bounds.lo = reinterpret_cast<std::uintptr_t>(addr);
        t_bounds.hi = t_bounds.lo + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return t_bounds;
}

struct SegmentCall {
  void (*fn)(void*);
  void* arg;
  std::exception_ptr error;
  ucontext_t caller;
  ucontext_t callee;
};

thread_local SegmentCall* t_pending = nullptr;

void segment_entry() {
  SegmentCall* call = t_pending;
  {
    try {
      call->fn(call->arg);
    } catch (...) {
      call->error = std::current_exception();
    }
  }
  // Never returns: the caller frees this stack after switching back.
  swapcontext(&call->callee, &call->caller);
  __builtin_unreachable();
}

std::size_t page_size() {
  long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<std::size_t>(p) : 4096;
}

struct Mapping {
  void* base = MAP_FAILED;
  std::size_t length = 0;
  ~Mapping() {
    if (base != MAP_FAILED) munmap(base, length);
  }
};

struct ThreadCall {
  void (*fn)(void*);
  void* arg;
  std::exception_ptr* failure;
};

void* thread_entry(void* p) {
  auto* call = static_cast<ThreadCall*>(p);
  try {
    call->fn(call->arg);
  } catch (...) {
    *call->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::optional<std::size_t> remaining() {
  auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  std::uintptr_t lo, hi;
  if (t_segment) {
    lo = t_segment->lo;
    hi = t_segment->hi;
  } else {
    const ThreadBounds& b = thread_bounds();
    if (!b.known) return std::nullopt;
    lo = b.lo;
    hi = b.hi;
  }
  // A position outside the known bounds means someone else switched stacks.
  if (sp <= lo || sp > hi) return std::nullopt;
  return sp - lo;
}

namespace detail {

namespace {

// The outermost segment of this thread, kept for its next call: mapping,
// guarding and unmapping a fresh one per conversion costs three system
// calls and faults in every stack page it uses again.
struct SpareSegment {
  void* base = MAP_FAILED;
  std::size_t length = 0;
  ~SpareSegment() {
    if (base != MAP_FAILED) munmap(base, length);
  }
};
thread_local SpareSegment t_spare;

// Pages of a kept segment that stay resident between calls; the deeper
// pages an unusually deep call touched go back.
constexpr std::size_t kKeepResident = std::size_t{1} << 20;

}  // namespace

void run_on_segment(std::size_t size, void (*fn)(void*), void* arg) {
  const std::size_t page = page_size();
  std::size_t usable = (size + page - 1) / page * page;
  if (usable == 0) usable = page;
  Mapping map;
  map.length = usable + page;  // plus a guard page below the stack
  const bool outermost = t_segment == nullptr;
  if (outermost && t_spare.base != MAP_FAILED && t_spare.length == map.length) {
    map.base = t_spare.base;
    t_spare.base = MAP_FAILED;
  } else {
    map.base = mmap(nullptr, map.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
    if (map.base == MAP_FAILED) throw std::bad_alloc();
    if (mprotect(map.base, page, PROT_NONE) != 0) throw std::bad_alloc();
  }
  auto* stack_lo = static_cast<char*>(map.base) + page;

  SegmentCall call{fn, arg, nullptr, {}, {}};
  if (getcontext(&call.callee) != 0) throw std::bad_alloc();
  call.callee.uc_stack.ss_sp = stack_lo;
  call.callee.uc_stack.ss_size = usable;
  call.callee.uc_link = nullptr;
  makecontext(&call.callee, &segment_entry, 0);

  Segment seg{reinterpret_cast<std::uintptr_t>(stack_lo), reinterpret_cast<std::uintptr_t>(stack_lo) + usable,
              t_segment};
  t_segment = &seg;
  t_pending = &call;
  swapcontext(&call.caller, &call.callee);
  t_segment = seg.prev;
  t_pending = nullptr;

  if (outermost && t_spare.base == MAP_FAILED) {
    if (usable > kKeepResident) (void)madvise(stack_lo, usable - kKeepResident, MADV_DONTNEED);
    t_spare.base = map.base;
    t_spare.length = map.length;
    map.base = MAP_FAILED;
  }
  if (call.error) std::rethrow_exception(call.error);
}

int run_on_thread(std::size_t stack_size, void (*fn)(void*), void* arg, std::exception_ptr* failure) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc != 0) {
    pthread_attr_destroy(&attr);
    return rc;
  }
  ThreadCall call{fn, arg, failure};
  pthread_t thread;
  rc = pthread_create(&thread, &attr, &thread_entry, &call);
  pthread_attr_destroy(&attr);
  if (rc != 0) return rc;
  pthread_join(thread, nullptr);
  return 0;
}

}  // namespace detail

}  // namespace velorin::core::stack
