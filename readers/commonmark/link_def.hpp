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

namespace velorin::readers::commonmark {

// A destination and a title, already unescaped; no attributes.
struct LinkDef {
  std::string destination;
  std::string title;
};

// Keyed by the normalised label; the first definition of a label wins.
// Every bracket of the text is looked up here, so it is a hash table; its
// hash is keyed by a secret of the process, so that labels made to collide
// cannot be written down.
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
  struct Slot {
    std::uint32_t index = 0;  // 1 + the entry's index; 0: empty
    std::uint32_t check = 0;  // the hash's high half
  };
  // The slot of `key` under `hash`: its entry's, or the empty one it would take.
  Slot* probe(std::string_view key, std::uint64_t hash) const;
  void grow();

  std::deque<value_type> entries_;  // in definition order; addresses stay
  std::vector<Slot> slots_;          // a power of two in size, or empty
};

}  // namespace velorin::readers::commonmark
