/*
 * Stores link entries in a deque and finds them through a hash index that holds their positions in
 * it.
 */
#include "readers/commonmark/link_def.hpp"

namespace velorin::readers::commonmark {

LinkRefs::const_iterator LinkRefs::find(std::string_view key) const {
  const std::uint32_t* index = index_.find(key);
  return index ? &entries_[*index] : nullptr;
}

std::pair<const LinkRefs::value_type*, bool> LinkRefs::try_emplace(std::string key, LinkDef def) {
  bool added = false;
  std::uint32_t& index = index_.get(key, &added);
  if (!added) return {&entries_[index], false};
  // The size before the append is the new entry's position: 0 for the first.
  index = static_cast<std::uint32_t>(entries_.size());
  entries_.emplace_back(std::move(key), std::move(def));
  return {&entries_.back(), true};
}

}  // namespace velorin::readers::commonmark
