#include "core/stack.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace stack = velorin::core::stack;
using velorin::core::Error;
using velorin::core::Result;

namespace {

// Recurses `depth` times with a frame the optimiser cannot remove; returns
// the depth reached.
[[gnu::noinline]] std::uint64_t recurse(std::uint64_t depth) {
  volatile char pad[32];
  pad[0] = static_cast<char>(depth);
  if (depth == 0) return 0;
  std::uint64_t r = recurse(depth - 1) + 1;
  return r + static_cast<std::uint64_t>(pad[0] - static_cast<char>(depth));
}

}  // namespace

TEST(DeepStack, MillionsOfFramesCompleteOnTheWorker) {
  // About 3 million frames of at least 48 bytes: far more than an 8 MiB
  // stack holds.
  const std::uint64_t depth = 3'000'000;
  auto outcome = stack::on_deep_stack([&] { return recurse(depth); });
  ASSERT_TRUE(outcome.completed());
  EXPECT_EQ(outcome.value(), depth);
}

TEST(DeepStack, WorkerStackIsTheRequestedSize) {
  auto outcome = stack::on_deep_stack([] { return stack::remaining(); });
  ASSERT_TRUE(outcome.completed());
  ASSERT_TRUE(outcome.value().has_value());
  EXPECT_GT(*outcome.value(), stack::kDeepStackSize - 65536);
  EXPECT_LE(*outcome.value(), stack::kDeepStackSize);
}

TEST(DeepStack, OutcomesReachTheCaller) {
  int borrowed = 0;
  auto ok = stack::on_deep_stack([&]() -> Result<int> {
    borrowed = 7;
    return Error::container("own error");
  });
  ASSERT_TRUE(ok.completed());
  EXPECT_EQ(borrowed, 7);
  EXPECT_EQ(ok.value().error().message(), "container error: own error");

  auto thrown = stack::on_deep_stack([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_TRUE(thrown.failed());
  EXPECT_FALSE(thrown.completed());

  auto nothing = stack::on_deep_stack([] {});
  EXPECT_TRUE(nothing.completed());
}

TEST(DeepStack, ConverterWrapperReportsWorkerFailure) {
  for (auto policy : {stack::OnSpawnFailure::RunHere, stack::OnSpawnFailure::Fail}) {
    Result<int> r = stack::run_on_worker([]() -> Result<int> { throw std::logic_error("fault"); }, policy);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "container error: worker thread failed");
  }
  Result<std::string> plain = stack::run_on_worker([] { return std::string("done"); }, stack::OnSpawnFailure::Fail);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "done");
}

// With the address space capped below 256 MiB the thread cannot be created:
// the outcome says so, and the wrapper either runs the work here or fails.
TEST(DeepStackDeathTest, RefusedThreadIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto capped = [] {
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    // Current size plus 64 MiB leaves no room for a 256 MiB stack.
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t vm_kib = 0;
    while (status >> key)
      if (key == "VmSize:") {
        status >> vm_kib;
        break;
      }
    lim.rlim_cur = (vm_kib << 10) + (64u << 20);
    setrlimit(RLIMIT_AS, &lim);
  };
  EXPECT_EXIT(
      {
        capped();
        auto outcome = stack::on_deep_stack([] { return 1; });
        if (!outcome.spawn_failed()) _exit(1);
        if (outcome.spawn_error().error().kind() != Error::Kind::Io) _exit(2);
        Result<int> here = stack::run_on_worker([] { return 5; }, stack::OnSpawnFailure::RunHere);
        if (!here.ok() || *here != 5) _exit(3);
        Result<int> fail = stack::run_on_worker([] { return 5; }, stack::OnSpawnFailure::Fail);
        if (fail.ok() || fail.error().message() != "container error: worker thread could not be spawned") _exit(4);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(StackSegment, RunsDeepRecursionOnTheCallingThread) {
  auto caller = std::this_thread::get_id();
  auto [id, depth] = stack::on_new_segment(stack::kRenderSegment, [&] {
    return std::make_pair(std::this_thread::get_id(), recurse(2'000'000));
  });
  EXPECT_EQ(id, caller);
  EXPECT_EQ(depth, 2'000'000u);
}

TEST(StackSegment, ProbeKnowsTheSegmentAndNests) {
  auto outer = stack::remaining();
  ASSERT_TRUE(outer.has_value());
  std::size_t size = 1 << 20;
  auto inner = stack::on_new_segment(size, [&] {
    auto here = stack::remaining();
    auto nested = stack::on_new_segment(2 * size, [] { return stack::remaining(); });
    auto after = stack::remaining();
    return std::make_tuple(here, nested, after);
  });
  auto [here, nested, after] = inner;
  ASSERT_TRUE(here && nested && after);
  EXPECT_LT(*here, size);
  EXPECT_GT(*here, size - 16384);
  EXPECT_LT(*nested, 2 * size);
  EXPECT_GT(*nested, size);
  EXPECT_LT(*after, size);
  auto back = stack::remaining();
  ASSERT_TRUE(back.has_value());
  EXPECT_LT(*back > *outer ? *back - *outer : *outer - *back, 4096u);
}

TEST(StackSegment, ExceptionsAndVoidResults) {
  EXPECT_THROW(stack::on_new_segment(1 << 20, []() -> int { throw std::out_of_range("deep"); }), std::out_of_range);
  // Thrown two segments down, caught on the caller's stack.
  try {
    stack::on_new_segment(1 << 20, [] {
      stack::on_new_segment(1 << 20, [] { throw std::runtime_error("inner"); });
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "inner");
  }
  int calls = 0;
  stack::on_new_segment(1 << 20, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // The probe still works after the segments are gone.
  EXPECT_TRUE(stack::remaining().has_value());
}

TEST(StackSegment, EnsureGrowsOnlyWhenShort) {
  // Plenty left: runs in place (the probe sees the caller's stack).
  auto before = *stack::remaining();
  auto in_place = stack::ensure(1024, 1 << 20, [] { return *stack::remaining(); });
  EXPECT_GT(in_place, before - 4096);
  // Asking for more than any thread has forces a segment of the given size.
  auto moved = stack::ensure(std::size_t{1} << 40, 1 << 20, [] { return *stack::remaining(); });
  EXPECT_LT(moved, std::size_t{1} << 20);
  // The writer guard recurses without limit by hopping to new segments.
  struct Deep {
    static std::uint64_t go(std::uint64_t n) {
      if (n == 0) return 0;
      return stack::ensure_writer_stack([&] { return go(n - 1) + 1; });
    }
  };
  EXPECT_EQ(Deep::go(500'000), 500'000u);
}

namespace {
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
}  // namespace

// The thread keeps its outermost segment between calls: a deep call's pages
// go back to the system, a shallow call's top pages stay for the next one.
TEST(StackSegment, DeepPagesGoBackAfterTheCall) {
  stack::on_new_segment(stack::kRenderSegment, [] { return recurse(10); });
  const std::size_t before = resident_bytes();
  for (int round = 0; round < 3; ++round) {
    auto depth = stack::on_new_segment(stack::kRenderSegment, [] { return recurse(1'500'000); });
    EXPECT_EQ(depth, 1'500'000u);
    EXPECT_LT(resident_bytes(), before + (std::size_t{16} << 20)) << "round " << round;
    // Shallow calls in between keep working on the same segment.
    EXPECT_EQ(stack::on_new_segment(stack::kRenderSegment, [] { return recurse(100); }), 100u);
  }
}

// The floating-point modes are the caller's on the segment, and what the
// segment sets stays there.
TEST(StackSegment, FloatingPointModesCrossAsTheCallersOwn) {
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  auto inside = stack::on_new_segment(1 << 20, [] {
    const int seen = std::fegetround();
    std::fesetround(FE_UPWARD);
    volatile double third = 1.0;
    third /= 3.0;
    return std::make_pair(seen, third);
  });
  EXPECT_EQ(inside.first, FE_DOWNWARD);
  volatile double down = 1.0;
  down /= 3.0;
  EXPECT_LT(down, inside.second);  // rounded down here, up on the segment
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  std::fesetround(saved);
}

// Threads switch on segments of their own at once; what each throws comes
// back to it.
TEST(StackSegment, ThreadsSwitchIndependently) {
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &right] {
      for (int i = 0; i < 200; ++i) {
        try {
          stack::on_new_segment(stack::kRenderSegment, [&] {
            if (recurse(1000 + t) != static_cast<std::uint64_t>(1000 + t)) return;
            throw std::runtime_error(std::to_string(t));
          });
        } catch (const std::runtime_error& e) {
          if (e.what() == std::to_string(t)) ++right;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(right.load(), 800);
}
