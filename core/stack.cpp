#include "core/stack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace velorin::core::stack {

namespace detail {

[[gnu::tls_model("initial-exec")]] constinit thread_local Segment* t_segment = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local ThreadBounds t_bounds;

const ThreadBounds& probe_thread_bounds() {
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

}  // namespace detail

namespace {

using detail::Segment;
using detail::t_segment;

// The switch to and from a segment. Where the machine allows it, a switch
// of our own: the callee-saved registers, the stack pointer and the
// floating-point control words, without the two system calls a ucontext
// switch makes each way to save and restore the signal mask (a conversion
// never changes the mask, and it is the thread's own on both stacks).
// Elsewhere, and where a shadow stack is in force or a sanitizer tracks
// the stacks, ucontext does the switch.
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VELORIN_OWN_SWITCH 1
#endif

#if VELORIN_OWN_SWITCH
// velorin_stack_switch(from, to): saves rbp, rbx, r12-r15, MXCSR and the
// x87 control word on the current stack, stores its pointer at *from, and
// resumes the stack at `to` that such a call (or velorin_stack_frame)
// left: its words restored, it returns there.
// velorin_stack_begin: where a new segment's first switch returns; it calls
// r13(r12) on an aligned stack and never comes back (the entry switches
// away for good). Its return address is marked undefined, so unwinders
// stop here.
asm(R"(
  .text
  .p2align 4
  .globl velorin_stack_switch
  .hidden velorin_stack_switch
  .type velorin_stack_switch, @function
velorin_stack_switch:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $16, %rsp
  stmxcsr 8(%rsp)
  fnstcw 12(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr 8(%rsp)
  fldcw 12(%rsp)
  addq $16, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size velorin_stack_switch, .-velorin_stack_switch

  .p2align 4
  .globl velorin_stack_begin
  .hidden velorin_stack_begin
  .type velorin_stack_begin, @function
velorin_stack_begin:
  .cfi_startproc
  .cfi_undefined rip
  movq %r12, %rdi
  callq *%r13
  ud2
  .cfi_endproc
  .size velorin_stack_begin, .-velorin_stack_begin
)");

extern "C" void velorin_stack_switch(void** from, void* to);
extern "C" void velorin_stack_begin();

// The words velorin_stack_switch pops, lowest address first.
struct SwitchFrame {
  std::uint64_t pad;
  std::uint32_t mxcsr;
  std::uint16_t fpu_control;
  std::uint16_t pad2;
  std::uint64_t r15, r14, r13, r12, rbx, rbp;
  void (*ret)();
};
static_assert(sizeof(SwitchFrame) == 72);

// A shadow stack in force (its pointer is non-zero; the instruction reads
// as a no-op where there is none) needs the ucontext switch, which
// gives each segment a shadow stack of its own.
bool shadow_stack_active() {
  static const bool active = [] {
    std::uint64_t ssp = 0;
    asm volatile("rdsspq %0" : "+r"(ssp));
    return ssp != 0;
  }();
  return active;
}
#endif

struct Contexts {
  ucontext_t caller;
  ucontext_t callee;
};

struct SegmentCall {
  void (*fn)(void*);
  void* arg;
  std::exception_ptr error;
  Contexts* contexts = nullptr;  // the ucontext switch's, else null
  void* caller_sp = nullptr;
  void* callee_sp = nullptr;
};

// The body of a segment: runs the call, keeps what it threw, and goes back
// to the caller, which frees this stack.
[[noreturn]] void run_segment(SegmentCall* call) {
  try {
    call->fn(call->arg);
  } catch (...) {
    call->error = std::current_exception();
  }
#if VELORIN_OWN_SWITCH
  if (!call->contexts) velorin_stack_switch(&call->callee_sp, call->caller_sp);
#endif
  swapcontext(&call->contexts->callee, &call->contexts->caller);
  __builtin_unreachable();
}

[[gnu::tls_model("initial-exec")]] constinit thread_local SegmentCall* t_pending = nullptr;

void segment_entry() { run_segment(t_pending); }

#if VELORIN_OWN_SWITCH
void own_segment_entry(void* call) { run_segment(static_cast<SegmentCall*>(call)); }

// Switches to a fresh stack ending at `top` and runs the call there.
void switch_to_segment(SegmentCall& call, char* top) {
  auto top_aligned = reinterpret_cast<std::uintptr_t>(top) & ~std::uintptr_t{15};
  // velorin_stack_begin starts with the stack 16-aligned, as a call wants.
  auto* frame = reinterpret_cast<SwitchFrame*>(top_aligned - 16 - sizeof(SwitchFrame));
  *frame = SwitchFrame{};
  asm volatile("stmxcsr %0" : "=m"(frame->mxcsr));
  asm volatile("fnstcw %0" : "=m"(frame->fpu_control));
  frame->r12 = reinterpret_cast<std::uint64_t>(&call);
  frame->r13 = reinterpret_cast<std::uint64_t>(&own_segment_entry);
  frame->ret = &velorin_stack_begin;
  call.callee_sp = frame;
  velorin_stack_switch(&call.caller_sp, frame);
}
#endif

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

namespace detail {

namespace {

// The outermost segment of this thread, kept for its next call: mapping,
// guarding and unmapping a fresh one per conversion costs three system
// calls and faults in every stack page it uses again. Read at a fixed
// offset from the thread pointer (initial-exec); the owner that unmaps it
// when the thread ends is made once, when the thread first keeps one.
struct SpareSegment {
  void* base;  // null when none is kept
  std::size_t length;
};
[[gnu::tls_model("initial-exec")]] constinit thread_local SpareSegment t_spare{nullptr, 0};

// A length no segment has: the thread is ending and keeps none.
constexpr std::size_t kEnded = ~std::size_t{0};

struct SpareOwner {
  ~SpareOwner() {
    if (t_spare.base) munmap(t_spare.base, t_spare.length);
    t_spare.base = nullptr;
    t_spare.length = kEnded;
  }
};

[[gnu::noinline]] void own_spare_once() {
  thread_local SpareOwner owner;
  (void)owner;
}

// Pages of a kept segment that stay resident between calls; the deeper
// pages an unusually deep call touched go back.
constexpr std::size_t kKeepResident = std::size_t{1} << 20;

// Whether a call went below `line` on a kept segment. Handing back the
// deep pages costs a system call that walks the whole segment's tables
// (most of a small call's fixed cost), so it is made only when needed.
// Those pages read as zeros until written (fresh, or handed back): a call
// that went deeper wrote some of the words sampled every 512 bytes over the
// 64 KiB below the line, on its way down. A call that wrote none of them
// (a frame of more than 64 KiB left unwritten, or zeros alone) leaves its
// deep pages resident until a later deep call hands them back.
bool went_deep(const char* line, const char* lo) {
  constexpr std::size_t kWindow = std::size_t{64} << 10;
  constexpr std::size_t kStride = 512;
  const char* from = line - kWindow > lo ? line - kWindow : lo;
  std::uint64_t any = 0;
  for (const char* p = line - sizeof(std::uint64_t); p >= from; p -= kStride)
    any |= *reinterpret_cast<const volatile std::uint64_t*>(p);
  return any != 0;
}

}  // namespace

void run_on_segment(std::size_t size, void (*fn)(void*), void* arg) {
  const std::size_t page = page_size();
  std::size_t usable = (size + page - 1) / page * page;
  if (usable == 0) usable = page;
  Mapping map;
  map.length = usable + page;  // plus a guard page below the stack
  const bool outermost = t_segment == nullptr;
  if (outermost && t_spare.base && t_spare.length == map.length) {
    map.base = t_spare.base;
    t_spare.base = nullptr;
  } else {
    map.base = mmap(nullptr, map.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
    if (map.base == MAP_FAILED) throw std::bad_alloc();
    if (mprotect(map.base, page, PROT_NONE) != 0) throw std::bad_alloc();
  }
  auto* stack_lo = static_cast<char*>(map.base) + page;

  SegmentCall call{fn, arg, nullptr};
  Segment seg{reinterpret_cast<std::uintptr_t>(stack_lo), reinterpret_cast<std::uintptr_t>(stack_lo) + usable,
              t_segment};
#if VELORIN_OWN_SWITCH
  if (!shadow_stack_active()) {
    t_segment = &seg;
    switch_to_segment(call, stack_lo + usable);
    t_segment = seg.prev;
  } else
#endif
  {
    Contexts contexts;
    call.contexts = &contexts;
    if (getcontext(&contexts.callee) != 0) throw std::bad_alloc();
    contexts.callee.uc_stack.ss_sp = stack_lo;
    contexts.callee.uc_stack.ss_size = usable;
    contexts.callee.uc_link = nullptr;
    makecontext(&contexts.callee, &segment_entry, 0);
    t_segment = &seg;
    t_pending = &call;
    swapcontext(&contexts.caller, &contexts.callee);
    t_segment = seg.prev;
    t_pending = nullptr;
  }

  if (outermost && !t_spare.base && t_spare.length != kEnded) {
    if (!t_spare.length) own_spare_once();
    if (usable > kKeepResident && went_deep(stack_lo + usable - kKeepResident, stack_lo))
      (void)madvise(stack_lo, usable - kKeepResident, MADV_DONTNEED);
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
