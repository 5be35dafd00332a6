// Link reference definitions of the markdown reader: collected by the block
// parser, extended by the resolution (implicit header references) and read by
// the inline parser.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/common/heading_ids.hpp"

namespace velorin::readers::commonmark {

// A destination and a title, already unescaped; no attributes.
struct LinkDef {
  std::string destination;
  std::string title;
};

// Keyed by the normalised label; the first definition of a label wins.
// Every bracket of the text is looked up here, so labels are found through
// the shared hash table of strings.
class LinkRefs {
 public:
  using value_type = std::pair<const std::string, LinkDef>;
  using const_iterator = const value_type*;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const_iterator end() const { return nullptr; }
  // The entry of `key`, or end().
  const_iterator find(std::string_view key) const;
  // Adds the definition unless the label has one; the entry and whether
  // it was added.
  std::pair<const value_type*, bool> try_emplace(std::string key, LinkDef def);
  // The definition of `key`, an empty one added when it has none.
  LinkDef& operator[](std::string key) {
    const value_type* e = try_emplace(std::move(key), LinkDef{}).first;
    return const_cast<LinkDef&>(e->second);
  }

 private:
  std::deque<value_type> entries_;  // in definition order; addresses stay
  heading_ids::ViewTable index_;     // label -> its entry's index
};

}  // namespace velorin::readers::commonmark
