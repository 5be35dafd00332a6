// A text result handed to the caller while the writer still holds it: a
// caller that makes an object of its own from the text (a Python str) takes
// it straight from the writer's buffer, and the text is never copied into a
// string only to be copied again.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/thread_slot.hpp"

namespace velorin::convert {

class TextTaker {
 public:
  virtual ~TextTaker() = default;
  // The whole text result, a view valid during the call only. The writer's
  // own result is then empty.
  virtual void take(std::string_view text) = 0;
  // Bytes the text will likely take (the input's size will do): the
  // writer's first room.
  std::size_t expect = 0;
};

namespace detail {
inline thread_local TextTaker* t_taker = nullptr;
}  // namespace detail

// The taker installed for this thread, taken away so that only the writer
// of the conversion's result hands it its text; null when there is none.
inline TextTaker* claim_taker() noexcept { return core::claim_slot(detail::t_taker); }

// Installs a taker for this thread for the scope's life.
class TakerScope : core::SlotScope<TextTaker> {
 public:
  explicit TakerScope(TextTaker* taker) noexcept : SlotScope(detail::t_taker, taker) {}
};

}  // namespace velorin::convert
