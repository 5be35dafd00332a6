// The identifiers a page writes (an element's "id", an anchor's "name"), as
// the tree builder noted them, indexed only when the conversion first asks
// about one: whether the result keeps one (a generated heading identifier
// steps around it), and whether it was given already (a repeat is dropped).
// The index views the page's own text, one light hash an identifier, and
// the elements holding one are looked at only when a generated identifier
// meets it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "readers/common/heading_ids.hpp"
#include "readers/html/tree.hpp"

namespace velorin::readers::html {

class PageIds final : public heading_ids::IdRegistry::Taken {
 public:
  // Whether a noted element's identifiers reach the result.
  using Keeps = bool (*)(const void* context, const tree::Tree::Named& e);

  PageIds() = default;
  PageIds(std::span<const tree::Tree::Named> named, Keeps keeps, const void* context)
      : named_(named), keeps_(keeps), context_(context) {}
  PageIds(PageIds&&) = default;
  PageIds& operator=(PageIds&&) = default;
  ~PageIds() = default;

  // Free when no element whose identifier the result keeps holds it and it
  // was neither claimed nor given before; claimed then.
  bool claim(std::string_view identifier) override;

  // Whether `identifier`, carried into the result, is given first; given
  // then. The page's first holder of a value is where its links go: a
  // later one loses it.
  bool give(std::string_view identifier);

 private:
  struct Slot {
    std::uint32_t first = 0;  // 1 + the last entry of this value; 0: empty
    std::uint32_t hash = 0;   // low bits of the value's hash
    std::uint8_t kept = 0;    // 0 not known yet, 1 kept, 2 not
    bool claimed = false;
    bool given = false;
  };
  struct Entry {
    std::string_view value;
    std::uint32_t named;  // index of the noted element; kNone for a claimed value
    std::uint32_t next;   // 1 + the previous entry of the same value; 0: none
  };
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  void index();
  // The slot of `identifier`, added (as a value of no element) when the
  // page writes none.
  Slot& slot(std::string_view identifier);
  // The value's hash: a light one keyed by a secret of the process, until a
  // probe runs long; from then on the registry's, whose collisions cannot
  // be made without its key.
  std::uint64_t hash(std::string_view value) const;
  // The slot of `value`, or the empty one where it would go; `hash` is
  // made again when the index turns strong on the way.
  Slot& find(std::string_view value, std::uint64_t& hash);
  void rehash_strong();
  void add(Slot& slot, std::string_view value, std::uint64_t hash, std::uint32_t named);
  // The slots moved into a table of `size`, their hashes made again when
  // `rehash`.
  void place(std::size_t size, bool rehash);
  bool kept(Slot& slot);
  std::string_view keep(std::string_view value);

  std::span<const tree::Tree::Named> named_;
  Keeps keeps_ = nullptr;
  const void* context_ = nullptr;
  bool indexed_ = false;
  bool strong_ = false;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::vector<Entry> entries_;
  // Claimed and given values that are not the page's, copied.
  heading_ids::TextArena text_;
};

}  // namespace velorin::readers::html
