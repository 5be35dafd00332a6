// The module's small-object allocator (it serves operator new and delete;
// see alloc.cpp).
#pragma once

namespace velorin::core::alloc {

// Hands the pages that conversions have left empty back to the system,
// beyond a small reserve. Called after each conversion.
void trim() noexcept;

}  // namespace velorin::core::alloc
