// The module's small-object allocator (it serves operator new and delete;
// see alloc.cpp).
#pragma once

namespace velorin::core::alloc {

// Hands back to the system the whole memory pages between `from` and `to`
// of a buffer whose bytes there are not read again (a large result being
// copied out); returns where the next release of the same buffer starts:
// `to` rounded down to a page, or `from` when no page was whole. A refusal
// leaves the pages resident.
const char* release_pages(const char* from, const char* to) noexcept;

// Hands the pages that conversions have left empty back to the system,
// beyond a small reserve. Called after each conversion.
void trim() noexcept;

}  // namespace velorin::core::alloc
