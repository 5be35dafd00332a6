// The module's operator new and delete: a small-object allocator.
//
// A conversion builds a tree of millions of small nodes and vectors and then
// drops it whole; the general-purpose allocator spends more instructions on
// that than the parsing does (its per-thread caches are a few entries deep,
// so almost every request goes to its slow path). Here small requests (up to
// 1 KiB) are carved from 64 KiB pages of one class: a
// request pops the page's free list or bumps its end, a release pushes onto
// it. Blocks of a megabyte or more are mapped on their own (see
// allocate_large); the sizes between, and every small request once the
// reserved range is used up, go to malloc.
//
// The pages come from one range of address space reserved at the first
// request, so whether a pointer is ours is a single comparison: memory from
// elsewhere (the C++ runtime's own allocations released by inline code here)
// goes back to free(). Pages that fall empty are reused by any class; after
// a conversion `trim()` hands the pages above a small reserve back to the
// system.
//
// Each thread allocates from pages of its own, without a lock or an atomic
// operation: a conversion's blocks are made and released on the thread
// that runs it. A block released on another thread goes onto its page's
// list of returned blocks (one compare-and-swap), and the page onto its
// owner's list of pages with returned blocks, which the owner takes over
// when its current page is used up or at trim(). A thread's heap outlives
// the thread: at its end the heap is set aside for the next thread that
// starts allocating, and meanwhile a thread that needs a page takes over
// the pages with room in it (a reader's tree made on a worker thread is
// released on the caller's, whose next blocks fill the holes). One lock guards the shared state (the address
// range, the pool of empty pages, the large blocks), which the slow paths
// alone touch.
#include "core/alloc.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace velorin::core::alloc {
namespace {

constexpr std::size_t kPage = 64 * 1024;
constexpr std::size_t kHeader = 64;       // the page's bookkeeping, at its start
constexpr std::size_t kMaxSmall = 1024;   // larger requests go to malloc
// Classes step by 8 bytes up to 64, by 16 up to 128, then by a quarter of
// the power of two below (160, 192, 224, 256, 320 ... 1024). A block whose
// size is an odd multiple of 8 is only 8-aligned, which is all an object of
// that size can need (a 16-aligned type's size is a multiple of 16); the
// tree's 24-byte inlines and their one-element lists fill such blocks
// exactly. Above 128 bytes are mostly lists, each sized to its contents:
// with a class every 16 bytes each size was asked for seldom, so the block
// at the head of its free list had left the cache long before, and the
// list was written into cold lines. Fewer, wider classes hand out blocks
// freed moments before, for at most a quarter more room a block.
constexpr std::size_t kFine = 64;
constexpr std::size_t kMedium = 128;
constexpr std::size_t kMediumClass = kFine / 8 + (kMedium - kFine) / 16;
constexpr std::size_t kPerDoubling = 4;
constexpr std::size_t log2_floor(std::size_t n) noexcept { return 63 - static_cast<std::size_t>(__builtin_clzll(n)); }
constexpr std::size_t wide_class(std::size_t n) noexcept {
  const std::size_t e = log2_floor(n - 1), step = (std::size_t{1} << e) / kPerDoubling;
  return kMediumClass + (e - log2_floor(kMedium)) * kPerDoubling + (n - (std::size_t{1} << e) + step - 1) / step;
}
// The wide classes by size in steps of 16 bytes (their bounds are multiples
// of 32): a load instead of the arithmetic above.
constexpr auto kWideClass = [] {
  std::array<std::uint8_t, kMaxSmall / 16 + 1> t{};
  for (std::size_t k = kMedium / 16 + 1; k < t.size(); ++k) t[k] = static_cast<std::uint8_t>(wide_class(k * 16));
  return t;
}();
constexpr std::size_t class_of(std::size_t n) noexcept {
  if (n <= kFine) return n == 0 ? 1 : (n + 7) / 8;
  if (n <= kMedium) return kFine / 8 + (n - kFine + 15) / 16;
  return kWideClass[(n + 15) / 16];
}
constexpr std::size_t class_size(std::size_t cls) noexcept {
  if (cls <= kFine / 8) return cls * 8;
  if (cls <= kMediumClass) return kFine + (cls - kFine / 8) * 16;
  const std::size_t j = cls - kMediumClass - 1, e = log2_floor(kMedium) + j / kPerDoubling;
  return (std::size_t{1} << e) + (j % kPerDoubling + 1) * ((std::size_t{1} << e) / kPerDoubling);
}
constexpr std::size_t kClasses = class_of(kMaxSmall) + 1;
static_assert(class_size(class_of(kMaxSmall)) == kMaxSmall);
static_assert(class_size(class_of(24)) == 24 && class_size(class_of(65)) == 80);
static_assert(class_size(class_of(129)) == 160 && class_size(class_of(257)) == 320);
// Every size gets the smallest class that holds it.
constexpr bool classes_fit() noexcept {
  for (std::size_t n = 1; n <= kMaxSmall; ++n)
    if (class_size(class_of(n)) < n || (class_of(n) > 1 && class_size(class_of(n) - 1) >= n)) return false;
  return true;
}
static_assert(classes_fit());
constexpr std::size_t kReserve = std::size_t{32} << 30;  // address space reserved
constexpr std::size_t kCommit = std::size_t{2} << 20;    // made usable at a time
// Empty pages kept by trim(): enough for the next small call; more sit
// unused beside a large call's output and raise its peak.
constexpr std::size_t kKeepResident = 8;

struct Heap;

struct Page {
  void* free;         // released blocks, the owner's
  Page* next;         // in its owner's list of pages with room, or the empty pool
  Page* prev;
  Heap* owner;        // null while empty in the pool
  // Blocks released by other threads, with bit 0 set while the page is in
  // its owner's list of pages with such blocks: taking the blocks clears it
  // in the same step, so a page is in that list at most once.
  std::atomic<std::uintptr_t> returned;
  Page* returned_next;  // in that list
  std::uint32_t live;  // blocks handed out and not taken back by the owner
  std::uint32_t bump;  // offset of the never-used rest
  std::uint16_t size;  // block size
  std::uint8_t cls;
  bool listed;        // in its class's list
  bool current;       // its class allocates from it
};
static_assert(sizeof(Page) <= kHeader);

struct Heap {
  Page* current[kClasses];
  Page* avail[kClasses];  // pages with room that are not current
  std::atomic<Page*> returned;  // pages with blocks released elsewhere
  Heap* next_spare;
};

struct State {
  std::atomic<bool> locked;
  bool initialised;
  char* base;          // the reserved range, page-aligned
  char* committed;     // usable up to here
  char* used;          // pages handed out up to here
  char* end;
  Page* empty;         // empty pages, most recently emptied first
  std::size_t empty_count;
  char** released;     // empty pages handed back to the system (malloc'd)
  std::size_t released_count;
  Heap* spare_heaps;   // heaps of threads that ended
  pthread_key_t heap_key;
  bool has_key;
};

constinit State g{};
// Read without the lock by the ownership test: set once, before any page
// exists, so a pointer that could be ours is never tested against stale values.
constinit std::atomic<std::uintptr_t> g_lo{0};
constinit std::atomic<std::uintptr_t> g_span{0};
// The thread's heap. Initial-exec: a fixed offset from the thread pointer,
// not a lookup call per request; eight bytes of the static TLS room that
// the loader keeps for modules opened later.
[[gnu::tls_model("initial-exec")]] constinit thread_local Heap* t_heap = nullptr;

[[gnu::noinline]] void lock_contended() noexcept {
  for (int spins = 0; g.locked.exchange(true, std::memory_order_acquire); ++spins) {
    if (spins > 64) sched_yield();
  }
}
inline void lock() noexcept {
  if (g.locked.exchange(true, std::memory_order_acquire)) [[unlikely]] lock_contended();
}
inline void unlock() noexcept { g.locked.store(false, std::memory_order_release); }

void heap_ends(void* heap) noexcept;

void init() noexcept {
  g.initialised = true;
  g.has_key = pthread_key_create(&g.heap_key, heap_ends) == 0;
  void* p = mmap(nullptr, kReserve + kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  auto lo = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  g.base = g.committed = g.used = reinterpret_cast<char*>(lo);
  g.end = g.base + kReserve;
  g_lo.store(lo, std::memory_order_relaxed);
  g_span.store(kReserve, std::memory_order_relaxed);
  // A child forked while another thread holds the lock must not inherit it held.
  pthread_atfork([] { lock(); }, [] { unlock(); }, [] { unlock(); });
}

void unlink(Page*& head, Page* p) noexcept {
  if (p->prev) p->prev->next = p->next;
  else head = p->next;
  if (p->next) p->next->prev = p->prev;
  p->next = p->prev = nullptr;
}

void push(Page*& head, Page* p) noexcept {
  p->prev = nullptr;
  p->next = head;
  if (head) head->prev = p;
  head = p;
}

inline Page* page_of(const void* b) noexcept {
  return reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(b) & ~(kPage - 1));
}

// A page of heap `h` for class `cls`, or null when the range is used up.
Page* fresh_page(Heap* h, std::size_t cls) noexcept {
  lock();
  if (!g.initialised) init();
  Page* p = g.empty;
  if (p) {
    unlink(g.empty, p);
    --g.empty_count;
  } else if (g.released_count) {
    p = reinterpret_cast<Page*>(g.released[--g.released_count]);
  } else {
    if (g.used == g.end) {
      unlock();
      return nullptr;
    }
    if (g.used == g.committed) {
      if (mprotect(g.committed, kCommit, PROT_READ | PROT_WRITE) != 0) {
        unlock();
        return nullptr;
      }
      g.committed += kCommit;
    }
    p = reinterpret_cast<Page*>(g.used);
    g.used += kPage;
  }
  unlock();
  p->free = nullptr;
  p->next = p->prev = nullptr;
  p->owner = h;
  p->returned.store(0, std::memory_order_relaxed);
  p->returned_next = nullptr;
  p->live = 0;
  p->bump = kHeader;
  p->size = static_cast<std::uint16_t>(class_size(cls));
  p->cls = static_cast<std::uint8_t>(cls);
  p->listed = false;
  p->current = true;
  return p;
}

// A block came back to a page its class does not allocate from: list the
// page again, or pool it when it fell empty.
[[gnu::noinline]] void page_regained(Heap* h, Page* p) noexcept {
  if (p->live == 0) {
    if (p->listed) unlink(h->avail[p->cls], p);
    p->listed = false;
    p->owner = nullptr;
    lock();
    push(g.empty, p);
    ++g.empty_count;
    unlock();
  } else if (!p->listed) {
    push(h->avail[p->cls], p);
    p->listed = true;
  }
}

// Moves the blocks of a page's returned list (the word taken from it) onto
// its free list.
void take_blocks(Page* p, std::uintptr_t word) noexcept {
  void* b = reinterpret_cast<void*>(word & ~std::uintptr_t{1});
  if (!b) return;
  std::uint32_t n = 1;
  void* last = b;
  while (void* after = *static_cast<void**>(last)) {
    last = after;
    ++n;
  }
  *static_cast<void**>(last) = p->free;
  p->free = b;
  p->live -= n;
}

// Takes back the blocks other threads released into the heap's pages.
void take_returned(Heap* h) noexcept {
  Page* p = h->returned.exchange(nullptr, std::memory_order_acquire);
  while (p) {
    // Read first: once its blocks are taken, the page may be queued again.
    Page* next = p->returned_next;
    // Release as well: a page adopted by another heap has its new owner
    // published to the next thread that returns a block.
    std::uintptr_t word = p->returned.exchange(0, std::memory_order_acq_rel);
    if (word & ~std::uintptr_t{1}) {
      take_blocks(p, word);
      if (!p->current && (p->live == 0 || !p->listed)) page_regained(h, p);
    }
    p = next;
  }
}

// Puts a heap on the list of heaps set aside.
void set_aside(Heap* s) noexcept {
  lock();
  s->next_spare = g.spare_heaps;
  g.spare_heaps = s;
  unlock();
}

// The heap of a thread that starts allocating: one set aside, or a new one.
Heap* take_heap() noexcept {
  lock();
  if (!g.initialised) init();
  Heap* h = g.spare_heaps;
  if (h) g.spare_heaps = h->next_spare;
  const bool keyed = g.has_key;
  unlock();
  if (!h) {
    h = static_cast<Heap*>(std::calloc(1, sizeof(Heap)));
    if (!h) return nullptr;
  }
  h->next_spare = nullptr;
  t_heap = h;
  if (keyed) (void)pthread_setspecific(g.heap_key, h);
  return h;
}

// The thread ends: its heap's empty pages go to the pool, the rest waits
// for the next thread. Blocks it made may still be released elsewhere.
void heap_ends(void* heap) noexcept {
  auto* h = static_cast<Heap*>(heap);
  if (t_heap == h) t_heap = nullptr;
  take_returned(h);
  for (std::size_t cls = 0; cls < kClasses; ++cls) {
    if (Page* p = h->current[cls]) {
      h->current[cls] = nullptr;
      p->current = false;
      // A full page is listed when a block comes back, not before: a
      // listed page must have room.
      if (p->live == 0 || p->free || p->bump + p->size <= kPage) page_regained(h, p);
    }
  }
  set_aside(h);
}

// Takes a heap set aside whose pages hold room for class `cls` or blocks
// released since; null when none does. Whoever holds it has it alone.
Heap* take_spare_with_room(std::size_t cls) noexcept {
  lock();
  Heap** link = &g.spare_heaps;
  Heap* s = *link;
  while (s && !s->avail[cls] && !s->returned.load(std::memory_order_relaxed)) {
    link = &s->next_spare;
    s = *link;
  }
  if (s) *link = s->next_spare;
  unlock();
  return s;
}

// A thread that ended leaves its pages in its heap: the blocks of a tree it
// made and another thread released, the holes of what it released itself.
// The thread needing a page takes them over rather than the pool's fresh
// pages: a heap set aside has its returned blocks taken (pages fallen empty
// go to the pool) and its pages with room for the class move to `h`. A
// page moves only while its returned word is held at "listed" with no
// blocks, so no releasing thread reads its owner in between.
void adopt_spare_pages(Heap* h, std::size_t cls) noexcept {
  Heap* s = take_spare_with_room(cls);
  if (!s) return;
  take_returned(s);
  Page* p = s->avail[cls];
  while (p) {
    Page* next = p->next;
    std::uintptr_t idle = 0;
    if (p->returned.compare_exchange_strong(idle, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      unlink(s->avail[cls], p);
      p->owner = h;
      take_blocks(p, p->returned.exchange(0, std::memory_order_acq_rel));
      push(h->avail[cls], p);
    }
    p = next;
  }
  set_aside(s);
}

// The class's current page is full or missing: take a page with room, or
// a fresh one.
[[gnu::noinline]] void* allocate_slow(std::size_t cls) noexcept {
  Heap* h = t_heap;
  if (!h && !(h = take_heap())) return nullptr;
  if (h->returned.load(std::memory_order_relaxed)) take_returned(h);
  Page* p = h->current[cls];
  if (p && (p->free || p->bump + p->size <= kPage)) {
    // Blocks came back to it.
  } else {
    if (p) p->current = false;  // full: it is listed again when a block comes back
    if (!h->avail[cls] && __atomic_load_n(&g.spare_heaps, __ATOMIC_RELAXED)) adopt_spare_pages(h, cls);
    p = h->avail[cls];
    if (p) {
      unlink(h->avail[cls], p);
      p->listed = false;
      p->current = true;
    } else {
      p = fresh_page(h, cls);
    }
    h->current[cls] = p;
    if (!p) return nullptr;
  }
  void* b;
  if (p->free) {
    b = p->free;
    p->free = *static_cast<void**>(b);
  } else {
    b = reinterpret_cast<char*>(p) + p->bump;
    p->bump += p->size;
  }
  ++p->live;
  return b;
}

inline void* allocate_small(std::size_t cls) noexcept {
  if (Heap* h = t_heap) [[likely]] {
    if (Page* p = h->current[cls]) [[likely]] {
      if (void* b = p->free) {
        p->free = *static_cast<void**>(b);
        ++p->live;
        return b;
      }
      if (p->bump + p->size <= kPage) {
        void* b = reinterpret_cast<char*>(p) + p->bump;
        p->bump += p->size;
        ++p->live;
        return b;
      }
    }
  }
  return allocate_slow(cls);
}

// A block made by another thread's heap: onto its page's returned list,
// and the page onto its owner's list when it is not there yet.
[[gnu::noinline]] void release_elsewhere(Page* p, void* b) noexcept {
  std::uintptr_t old = p->returned.load(std::memory_order_relaxed);
  do {
    *static_cast<void**>(b) = reinterpret_cast<void*>(old & ~std::uintptr_t{1});
  } while (!p->returned.compare_exchange_weak(old, reinterpret_cast<std::uintptr_t>(b) | 1,
                                              std::memory_order_acq_rel, std::memory_order_relaxed));
  if (old & 1) return;
  Heap* h = p->owner;
  Page* head = h->returned.load(std::memory_order_relaxed);
  do {
    p->returned_next = head;
  } while (!h->returned.compare_exchange_weak(head, p, std::memory_order_release, std::memory_order_relaxed));
}

inline void release_small(void* b) noexcept {
  Page* p = page_of(b);
  Heap* h = t_heap;
  if (p->owner != h) [[unlikely]] return release_elsewhere(p, b);
  *static_cast<void**>(b) = p->free;
  p->free = b;
  --p->live;
  if (!p->current && (p->live == 0 || !p->listed)) [[unlikely]] page_regained(h, p);
}

inline bool ours(const void* b) noexcept {
  return reinterpret_cast<std::uintptr_t>(b) - g_lo.load(std::memory_order_relaxed) <
         g_span.load(std::memory_order_relaxed);
}

// Large blocks (the texts of a whole document: the output, its wrapped
// copy) are mapped on their own and unmapped when released. Left to malloc,
// they would stay in its heap after the conversion (it raises its own
// mapping threshold as such blocks come and go). A table keyed by address
// tells them from malloc's memory on release.
struct LargeTable {
  struct Entry {
    std::uintptr_t key;  // 0: empty, 1: removed
    std::size_t size;
  };
  Entry* slots = nullptr;
  std::size_t capacity = 0;  // a power of two
  std::size_t used = 0;      // entries and removed marks

  static std::size_t hash(std::uintptr_t k, std::size_t cap) { return (k >> 12) * 0x9E3779B97F4A7C15ull & (cap - 1); }

  bool grow() {
    std::size_t cap = capacity ? capacity * 2 : 64;
    auto* fresh = static_cast<Entry*>(std::calloc(cap, sizeof(Entry)));
    if (!fresh) return false;
    for (std::size_t i = 0; i < capacity; ++i) {
      if (slots[i].key <= 1) continue;
      std::size_t j = hash(slots[i].key, cap);
      while (fresh[j].key) j = (j + 1) & (cap - 1);
      fresh[j] = slots[i];
    }
    std::size_t live = 0;
    for (std::size_t i = 0; i < capacity; ++i) live += slots[i].key > 1;
    std::free(slots);
    slots = fresh;
    capacity = cap;
    used = live;
    return true;
  }
  bool insert(std::uintptr_t k, std::size_t size) {
    if ((used + 1) * 2 > capacity && !grow()) return false;
    std::size_t j = hash(k, capacity);
    while (slots[j].key > 1) j = (j + 1) & (capacity - 1);
    if (slots[j].key == 0) ++used;
    slots[j] = {k, size};
    return true;
  }
  // The size of the block at k, removing it; 0 when it is not here.
  std::size_t take(std::uintptr_t k) {
    if (!capacity) return 0;
    for (std::size_t j = hash(k, capacity);; j = (j + 1) & (capacity - 1)) {
      if (slots[j].key == 0) return 0;
      if (slots[j].key == k) {
        slots[j].key = 1;
        return slots[j].size;
      }
    }
  }
};
constinit LargeTable g_large{};
// Large blocks made since the last trim(): a conversion that made none was
// small, and malloc's heap is not worth a look after it.
constinit std::size_t g_large_since_trim = 0;
constexpr std::size_t kLarge = std::size_t{1} << 20;

[[gnu::noinline]] void* allocate_large(std::size_t n) noexcept {
  const std::size_t size = (n + 4095) & ~std::size_t{4095};
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return std::malloc(n);
  lock();
  bool kept = g_large.insert(reinterpret_cast<std::uintptr_t>(p), size);
  ++g_large_since_trim;
  unlock();
  if (!kept) {
    munmap(p, size);
    return std::malloc(n);
  }
  return p;
}

[[gnu::noinline]] void release_other(void* b) noexcept {
  lock();
  std::size_t size = g_large.take(reinterpret_cast<std::uintptr_t>(b));
  unlock();
  if (size) munmap(b, size);
  else std::free(b);
}

inline void* allocate(std::size_t n) noexcept {
  if (n <= kMaxSmall) {
    if (void* b = allocate_small(class_of(n))) return b;
    return std::malloc(n == 0 ? 1 : n);
  }
  if (n >= kLarge) return allocate_large(n);
  return std::malloc(n);
}

inline void release(void* b) noexcept {
  if (ours(b)) release_small(b);
  else release_other(b);
}

// With the size asked for at hand, a block too small to be mapped on its
// own skips the table.
inline void release(void* b, std::size_t n) noexcept {
  if (ours(b)) release_small(b);
  else if (n < kLarge) std::free(b);
  else release_other(b);
}

[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

// Blocks freed into malloc's heap stay resident: the caller's copy of a
// large input and the tree's lists of more than a kilobyte, among others,
// when malloc took them from the heap rather than mapping them. They would
// sit beside the result object the caller makes next, so the heap is
// trimmed once its free space has grown by a megabyte since the last trim (trimming leaves the space it hands
// back counted as free, hence the comparison with that figure). Measuring
// the free space walks malloc's lists: it is done only after a conversion
// that made large blocks, or when the heap's top has risen since.
void trim_heap(bool large) noexcept {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  constexpr std::size_t kHeapTrim = std::size_t{1} << 20;
  static std::atomic<std::size_t> free_after_last{0};
  static std::atomic<std::uintptr_t> top_after_last{0};
  // The trim after a large conversion's is measured too: the caller frees
  // its copy of a large input between the two, below the heap's top.
  static std::atomic<bool> after_large{false};
  const bool follows_large = after_large.exchange(large, std::memory_order_relaxed);
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (!large && !follows_large && top < top_after_last.load(std::memory_order_relaxed) + kHeapTrim) return;
  const std::size_t free_now = mallinfo2().fordblks;
  if (free_now >= free_after_last.load(std::memory_order_relaxed) + kHeapTrim) {
    malloc_trim(0);
    free_after_last.store(mallinfo2().fordblks, std::memory_order_relaxed);
  }
  top_after_last.store(reinterpret_cast<std::uintptr_t>(sbrk(0)), std::memory_order_relaxed);
#else
  (void)large;
#endif
}

// Takes the returned blocks of every heap set aside, one at a time.
void drain_spares() noexcept {
  lock();
  Heap* all = g.spare_heaps;
  g.spare_heaps = nullptr;
  unlock();
  while (Heap* s = all) {
    all = s->next_spare;
    take_returned(s);
    set_aside(s);
  }
}

}  // namespace

void trim() noexcept {
  // Pages other threads emptied into this thread's heap, or into the heaps
  // of threads that ended, join the pool first.
  if (Heap* h = t_heap) take_returned(h);
  drain_spares();
  lock();
  const bool large = g_large_since_trim != 0 || g.empty_count > kKeepResident;
  g_large_since_trim = 0;
  if (g.empty_count > kKeepResident) {
    // Keep the most recently emptied pages (warm, and reused first); hand
    // the rest back in address order, a run of neighbours per call. The
    // lists live outside the pages, in malloc's memory: a page handed back
    // reads as zeros when it is touched again.
    std::size_t n = g.empty_count - kKeepResident;
    std::size_t have = g.released_count;
    auto** grown = static_cast<char**>(std::realloc(g.released, (have + n) * sizeof(char*)));
    if (grown) {
      g.released = grown;
      Page* p = g.empty;
      for (std::size_t i = 1; i < kKeepResident; ++i) p = p->next;
      Page* rest = p->next;
      p->next = nullptr;
      for (std::size_t i = 0; i < n; ++i, rest = rest->next) grown[have + i] = reinterpret_cast<char*>(rest);
      g.empty_count = kKeepResident;
      std::sort(grown + have, grown + have + n);
      for (std::size_t i = have; i < have + n;) {
        std::size_t j = i + 1;
        while (j < have + n && grown[j] == grown[j - 1] + kPage) ++j;
        madvise(grown[i], (j - i) * kPage, MADV_DONTNEED);
        i = j;
      }
      g.released_count = have + n;
    }
  }
  unlock();
  trim_heap(large);
}

}  // namespace velorin::core::alloc

// The replaceable global forms. The module links its libraries with their
// symbols hidden, so these serve the module's own code only.
void* operator new(std::size_t n) {
  if (void* p = velorin::core::alloc::allocate(n)) return p;
  velorin::core::alloc::out_of_memory();
}
void* operator new[](std::size_t n) {
  if (void* p = velorin::core::alloc::allocate(n)) return p;
  velorin::core::alloc::out_of_memory();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return velorin::core::alloc::allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return velorin::core::alloc::allocate(n); }
void operator delete(void* p) noexcept { velorin::core::alloc::release(p); }
void operator delete[](void* p) noexcept { velorin::core::alloc::release(p); }
void operator delete(void* p, std::size_t n) noexcept { velorin::core::alloc::release(p, n); }
void operator delete[](void* p, std::size_t n) noexcept { velorin::core::alloc::release(p, n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { velorin::core::alloc::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { velorin::core::alloc::release(p); }
