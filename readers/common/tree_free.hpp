// The readers' name for the non-recursive tree freeing of core.
#pragma once

#include "core/tree_free.hpp"

namespace velorin::readers {
using core::free_children;
}  // namespace velorin::readers
