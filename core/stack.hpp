// Stack depth for deeply recursive work: a probe of the stack that remains on
// the current thread, continuation on a fresh stack segment of the same
// thread, and the deep-stack worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.hpp"
#include "core/limits.hpp"

namespace velorin::core::stack {

// Stack of the deep-stack worker thread.
inline constexpr std::size_t kDeepStackSize = limits::kDeepStackBytes;
// The render step of a conversion wants this much stack, and gets a segment
// of the same size when less remains.
inline constexpr std::size_t kRenderMinimum = limits::kRenderStackBytes;
inline constexpr std::size_t kRenderSegment = limits::kRenderStackBytes;
// Recursive writers continue on a new segment when less than this remains.
inline constexpr std::size_t kWriterMinimum = limits::kWriterStackRedZone;
inline constexpr std::size_t kWriterSegment = limits::kWriterStackSegment;

namespace detail {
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
[[gnu::tls_model("initial-exec")]] extern constinit thread_local Segment* t_segment;
[[gnu::tls_model("initial-exec")]] extern constinit thread_local ThreadBounds t_bounds;

// The thread's bounds, read on its first probe (slow: for the main thread
// it scans the process maps).
const ThreadBounds& probe_thread_bounds();

inline std::uintptr_t stack_pointer() {
#if defined(__x86_64__)
  std::uintptr_t sp;
  asm("movq %%rsp, %0" : "=r"(sp));
  return sp;
#elif defined(__aarch64__)
  std::uintptr_t sp;
  asm("mov %0, sp" : "=r"(sp));
  return sp;
#else
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
}
}  // namespace detail

// Bytes of stack left below the current position on this thread (on the
// current segment when running on one); nullopt when it cannot be told.
// Always inline, so that recursive code can probe at each level for the
// cost of a few loads and compares.
[[gnu::always_inline]] inline std::optional<std::size_t> remaining() {
  const std::uintptr_t sp = detail::stack_pointer();
  std::uintptr_t lo, hi;
  if (const detail::Segment* s = detail::t_segment) {
    lo = s->lo;
    hi = s->hi;
  } else {
    const detail::ThreadBounds& b = detail::t_bounds.probed ? detail::t_bounds : detail::probe_thread_bounds();
    if (!b.known) return std::nullopt;
    lo = b.lo;
    hi = b.hi;
  }
  // A position outside the known bounds means someone else switched stacks.
  if (sp <= lo || sp > hi) return std::nullopt;
  return sp - lo;
}

namespace detail {
// Runs fn(arg) on a newly mapped stack of `size` bytes on this thread, frees
// the stack and rethrows whatever fn threw.
void run_on_segment(std::size_t size, void (*fn)(void*), void* arg);
// Runs fn(arg) on a new joined thread with a stack of `stack_size` bytes.
// Returns 0, or the error number when the thread could not be created. An
// exception escaping fn is stored in *failure.
int run_on_thread(std::size_t stack_size, void (*fn)(void*), void* arg, std::exception_ptr* failure);

template <class F>
void invoke_thunk(void* p) {
  (*static_cast<F*>(p))();
}

template <class R>
using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
}  // namespace detail

// Calls fn() on a fresh stack segment of `size` bytes on this thread and
// returns its result; an exception of fn propagates to the caller after the
// segment is released. Nests freely.
template <class F>
auto on_new_segment(std::size_t size, F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<R>, "return a value, not a reference");
  if constexpr (std::is_void_v<R>) {
    auto thunk = [&] { fn(); };
    detail::run_on_segment(size, &detail::invoke_thunk<decltype(thunk)>, &thunk);
  } else {
    std::optional<R> result;
    auto thunk = [&] { result.emplace(fn()); };
    detail::run_on_segment(size, &detail::invoke_thunk<decltype(thunk)>, &thunk);
    return std::move(*result);
  }
}

// Calls fn() here when at least `min_remaining` bytes of stack are known to
// remain, else on a new segment of `segment_size` bytes.
template <class F>
auto ensure(std::size_t min_remaining, std::size_t segment_size, F&& fn) -> std::invoke_result_t<F&> {
  auto left = remaining();
  if (left && *left >= min_remaining) return fn();
  return on_new_segment(segment_size, fn);
}

// The guard of recursive writers: 128 KiB red zone, 32 MiB segments.
template <class F>
auto ensure_writer_stack(F&& fn) -> std::invoke_result_t<F&> {
  return ensure(kWriterMinimum, kWriterSegment, fn);
}

// The three outcomes of on_deep_stack.
struct SpawnError {
  int errnum;  // the operating system's error from thread creation
  Error error() const { return Error::io_os(errnum); }
};
struct WorkerFailure {
  std::exception_ptr payload;  // what escaped the work
};

template <class T>
class Outcome {
 public:
  explicit Outcome(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  explicit Outcome(SpawnError e) : v_(std::in_place_index<1>, e) {}
  explicit Outcome(WorkerFailure f) : v_(std::in_place_index<2>, std::move(f)) {}

  bool completed() const { return v_.index() == 0; }
  bool spawn_failed() const { return v_.index() == 1; }
  bool failed() const { return v_.index() == 2; }

  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const SpawnError& spawn_error() const { return std::get<1>(v_); }
  const WorkerFailure& failure() const { return std::get<2>(v_); }

 private:
  std::variant<T, SpawnError, WorkerFailure> v_;
};

// Runs work() once on a new thread with a 256 MiB stack and waits for it. The
// work may borrow from the caller: the thread is joined before this returns.
// A void work gives Outcome<std::monostate>.
template <class F>
auto on_deep_stack(F&& work) -> Outcome<detail::Stored<std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  using T = detail::Stored<R>;
  std::optional<T> result;
  auto thunk = [&] {
    if constexpr (std::is_void_v<R>) {
      work();
      result.emplace();
    } else {
      result.emplace(work());
    }
  };
  std::exception_ptr failure;
  int rc = detail::run_on_thread(kDeepStackSize, &detail::invoke_thunk<decltype(thunk)>, &thunk, &failure);
  if (rc != 0) return Outcome<T>(SpawnError{rc});
  if (failure || !result) return Outcome<T>(WorkerFailure{failure});
  return Outcome<T>(std::move(*result));
}

// What a converter does when the worker thread cannot be created.
enum class OnSpawnFailure {
  RunHere,  // run the work on the calling thread instead
  Fail,     // container error "worker thread could not be spawned"
};

namespace detail {
template <class R>
struct AsResult {
  using type = Result<R>;
};
template <class T>
struct AsResult<Result<T>> {
  using type = Result<T>;
};
}  // namespace detail

// on_deep_stack for converters: a work returning T or Result<T> gives
// Result<T>. A failure inside the worker is the container error "worker
// thread failed"; a thread that cannot be created is handled by `policy`.
template <class F>
auto run_on_worker(F&& work, OnSpawnFailure policy) -> typename detail::AsResult<std::invoke_result_t<F&>>::type {
  auto outcome = on_deep_stack(work);
  if (outcome.completed()) return std::move(outcome).value();
  if (outcome.failed()) return Error::container("worker thread failed");
  if (policy == OnSpawnFailure::Fail) return Error::container("worker thread could not be spawned");
  return work();
}

}  // namespace velorin::core::stack
