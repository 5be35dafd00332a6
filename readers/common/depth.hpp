// How deep the structures a reader builds may nest. A level of a nested
// list, quote or table costs about a kilobyte in the tree and again in every
// writer, so a few hundred kilobytes of hostile markup could ask for
// gigabytes; past this depth a reader keeps the content, in order, at the
// depth it has reached.
#pragma once

#include <cstddef>

#include "core/limits.hpp"

namespace velorin::readers::depth {

inline constexpr std::size_t kMaxNesting = core::limits::kMarkupNesting;

// Counts one level for as long as it lives.
class Level {
 public:
  explicit Level(std::size_t& depth) : depth_(depth) { ++depth_; }
  ~Level() { --depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

 private:
  std::size_t& depth_;
};

}  // namespace velorin::readers::depth
