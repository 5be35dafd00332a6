// A per-thread hand-over between a caller and the writer deep inside a
// conversion: the caller installs an object for its thread for a scope's
// life, and the one writer that may use it claims it, leaving the slot empty
// so that no other writer of the conversion takes it too.
#pragma once

#include <utility>

namespace velorin::core {

template <class T>
class SlotScope {
 public:
  SlotScope(T*& slot, T* value) noexcept : slot_(slot), before_(slot) { slot_ = value; }
  ~SlotScope() { slot_ = before_; }
  SlotScope(const SlotScope&) = delete;
  SlotScope& operator=(const SlotScope&) = delete;

 private:
  T*& slot_;
  T* before_;
};

// The object installed in `slot`, taken away; null when there is none.
template <class T>
T* claim_slot(T*& slot) noexcept {
  return std::exchange(slot, nullptr);
}

}  // namespace velorin::core
