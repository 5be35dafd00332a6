#include "core/alloc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <random>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Block {
  unsigned char* p;
  std::size_t n;
  unsigned char fill;
};

Block make(std::size_t n, unsigned char fill) {
  auto* p = static_cast<unsigned char*>(::operator new(n));
  std::memset(p, fill, n);
  return {p, n, fill};
}

bool intact(const Block& b) {
  for (std::size_t i = 0; i < b.n; ++i)
    if (b.p[i] != b.fill) return false;
  return true;
}

TEST(Alloc, BlocksOfEverySizeAreDistinctAlignedAndKeepTheirBytes) {
  std::mt19937 rng(7);
  std::vector<Block> live;
  for (int round = 0; round < 4; ++round) {
    for (std::size_t n = 0; n <= 2100; n += 1 + rng() % 7) live.push_back(make(n, static_cast<unsigned char>(rng())));
    for (const Block& b : live) {
      // Aligned for any object of that size: its alignment divides its size.
      const std::size_t need = b.n ? std::min<std::size_t>(16, b.n & (~b.n + 1)) : 1;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % need, 0u) << b.n;
      ASSERT_TRUE(intact(b));
    }
    // Release every other block in a scrambled order, then reuse the holes.
    std::shuffle(live.begin(), live.end(), rng);
    std::size_t half = live.size() / 2;
    for (std::size_t i = half; i < live.size(); ++i) ::operator delete(live[i].p, live[i].n);
    live.resize(half);
  }
  for (const Block& b : live) {
    ASSERT_TRUE(intact(b));
    ::operator delete(b.p);
  }
}

TEST(Alloc, PagesHandedBackAreUsableAgain) {
  std::vector<Block> live;
  for (int i = 0; i < 200000; ++i) live.push_back(make(16 + i % 200, static_cast<unsigned char>(i)));
  for (const Block& b : live) ::operator delete(b.p);
  live.clear();
  velorin::core::alloc::trim();
  for (int i = 0; i < 200000; ++i) live.push_back(make(48 + i % 300, static_cast<unsigned char>(i * 3)));
  for (const Block& b : live) {
    ASSERT_TRUE(intact(b));
    ::operator delete(b.p);
  }
  velorin::core::alloc::trim();
}

TEST(Alloc, MemoryFromMallocIsReleasedToMalloc) {
  // Memory the C++ runtime allocated on its own may reach these deletes.
  void* p = std::malloc(40);
  ::operator delete(p);
  void* q = std::malloc(1 << 20);
  ::operator delete(q, 1 << 20);
  ::operator delete(nullptr);
}

TEST(Alloc, ThreadsAllocateAndReleaseEachOthersBlocks) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50000;
  std::vector<std::vector<Block>> made(kThreads);
  std::atomic<bool> bad{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < kPerThread; ++i) {
        made[t].push_back(make(rng() % 1500, static_cast<unsigned char>(t * 31 + i)));
        // Some churn within the thread as well.
        if (i % 3 == 0) {
          Block b = made[t].back();
          made[t].pop_back();
          if (!intact(b)) bad = true;
          ::operator delete(b.p);
        }
      }
    });
  }
  for (auto& th : ts) th.join();
  ts.clear();
  // Each thread releases the blocks another one made.
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (const Block& b : made[(t + 1) % kThreads]) {
        if (!intact(b)) bad = true;
        ::operator delete(b.p);
      }
    });
  }
  for (auto& th : ts) th.join();
  EXPECT_FALSE(bad.load());
  velorin::core::alloc::trim();
}

TEST(Alloc, BlocksReleasedByAnotherThreadWhileTheOwnerAllocatesAreReused) {
  // One thread makes blocks and hands them over as it goes; another checks
  // and releases them at the same time. With few in flight, the maker's
  // memory stays a few pages: the returned blocks serve it again.
  constexpr int kBlocks = 400000;
  constexpr std::size_t kInFlight = 512;
  std::mutex m;
  std::vector<Block> queue;
  std::atomic<bool> done{false}, bad{false};
  std::set<std::uintptr_t> pages;
  std::thread taker([&] {
    while (true) {
      std::vector<Block> got;
      {
        std::lock_guard<std::mutex> l(m);
        got.swap(queue);
      }
      for (const Block& b : got) {
        if (!intact(b)) bad = true;
        ::operator delete(b.p);
      }
      if (got.empty()) {
        if (done) break;
        std::this_thread::yield();
      }
    }
  });
  std::thread maker([&] {
    for (int i = 0; i < kBlocks; ++i) {
      Block b = make(40 + i % 3 * 8, static_cast<unsigned char>(i));
      pages.insert(reinterpret_cast<std::uintptr_t>(b.p) >> 16);
      while (true) {
        std::lock_guard<std::mutex> l(m);
        if (queue.size() < kInFlight) {
          queue.push_back(b);
          break;
        }
      }
    }
    done = true;
  });
  maker.join();
  taker.join();
  EXPECT_FALSE(bad.load());
  // Never reused, the blocks would fill about 300 pages.
  EXPECT_LT(pages.size(), 40u);
  velorin::core::alloc::trim();
}

TEST(Alloc, BlocksOfAThreadThatEndedServeTheThreadThatReleasesThem) {
  // A reader on a worker thread: it makes a tree, releases its scratch
  // blocks (holes in every page) and ends; the caller then allocates and
  // finally releases the tree. The caller's blocks fill the worker's holes,
  // and round after round the same pages serve both.
  constexpr int kBlocks = 40000;
  constexpr std::size_t kSize = 48;
  std::set<std::uintptr_t> all_pages;
  std::size_t first_round_pages = 0;
  for (int round = 0; round < 8; ++round) {
    std::vector<Block> tree;
    std::thread worker([&] {
      std::vector<Block> made;
      for (int i = 0; i < kBlocks; ++i) made.push_back(make(kSize, static_cast<unsigned char>(i + round)));
      for (std::size_t i = 0; i < made.size(); ++i) {
        if (i % 4 == 0) tree.push_back(made[i]);
        else ::operator delete(made[i].p, made[i].n);
      }
    });
    worker.join();
    std::set<std::uintptr_t> worker_pages;
    for (const Block& b : tree) worker_pages.insert(reinterpret_cast<std::uintptr_t>(b.p) >> 16);
    std::vector<Block> mine;
    std::size_t in_worker_pages = 0;
    for (int i = 0; i < kBlocks * 3 / 4; ++i) {
      mine.push_back(make(kSize, static_cast<unsigned char>(i * 7)));
      in_worker_pages += worker_pages.count(reinterpret_cast<std::uintptr_t>(mine.back().p) >> 16);
    }
    EXPECT_GT(in_worker_pages, mine.size() * 9 / 10) << "round " << round;
    for (const auto* set : {&tree, &mine}) {
      for (const Block& b : *set) {
        ASSERT_TRUE(intact(b));
        all_pages.insert(reinterpret_cast<std::uintptr_t>(b.p) >> 16);
        ::operator delete(b.p, b.n);
      }
    }
    if (round == 0) first_round_pages = all_pages.size();
    velorin::core::alloc::trim();
  }
  // Taking fresh pages each round, the eight rounds would use eight times as many.
  EXPECT_LT(all_pages.size(), first_round_pages * 3 / 2);
}

TEST(Alloc, NothrowAndArrayFormsPairUp) {
  int* a = new (std::nothrow) int[100];
  ASSERT_NE(a, nullptr);
  a[99] = 5;
  delete[] a;
  auto* v = new std::vector<int>(1000, 3);
  EXPECT_EQ((*v)[999], 3);
  delete v;
}

}  // namespace
