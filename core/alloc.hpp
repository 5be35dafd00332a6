// The module's small-object allocator (it serves operator new and delete;
// see alloc.cpp).
#pragma once

namespace velorin::core::alloc {

// Hands the pages that conversions have left empty back to the system,
// beyond a small reserve. Called after each conversion.
void trim() noexcept;

// While one lives, the thread's small requests are carved one after
// another from pages of their own, whatever their size, instead of from
// the free lists of their classes: the nodes of one stretch of work (a
// paragraph's inlines) then sit side by side in the lines just written,
// and a page is carved again from its start as soon as all its blocks are
// released. Blocks are released as any others, by their owners, so one
// kept past the stretch (moved elsewhere) only keeps its page in use.
class RunScope {
 public:
  RunScope() noexcept;
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  bool outer_;
};

}  // namespace velorin::core::alloc
