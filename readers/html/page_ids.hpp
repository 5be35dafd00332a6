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
  // How a noted element's identifier reaches the result: not at all; on an
  // element few formats write an identifier for (a table, its rows, parts
  // and cells); on one many write (a code span, an image, a figure...); on
  // one nearly every format marks (an anchor, a span, a heading, a
  // division).
  enum class Hold : std::uint8_t { None, Weak, Firm, Strong };
  using Holds = Hold (*)(const void* context, const tree::Tree::Named& e);

  PageIds() = default;
  PageIds(std::span<const tree::Tree::Named> named, Holds holds, const void* context)
      : named_(named), holds_(holds), context_(context) {}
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

  // The same for `e`, an element few formats write an identifier for: it
  // yields to a later element of the page that nearly every format marks,
  // so that a link to the value lands in every format; given then.
  bool give_weak(std::string_view identifier, const tree::Element& e);

  // The same for `e`, read out of the page's order (a note's content, read
  // before the page): given when no holder ranking before it in the page's
  // order keeps the value, firm and strong holders before weak ones.
  bool give_out_of_order(std::string_view identifier, const tree::Element& e, bool weak);

 private:
  struct Slot {
    std::uint32_t first = 0;  // 1 + the last entry of this value; 0: empty
    std::uint32_t hash = 0;   // low bits of the value's hash
    bool known = false;       // the holders below were looked at
    bool claimed = false;
    bool given = false;
    // 1 + the noted index of the first holder keeping the value, of the
    // first firm or strong one and of the last strong one; 0: none.
    std::uint32_t first_kept = 0, first_firm = 0, last_strong = 0;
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
  // The slot's holders looked at, once.
  Slot& known(Slot& slot);
  bool kept(Slot& slot) { return known(slot).first_kept != 0; }
  // 1 + the noted index of `e`; 0 when not noted.
  std::uint32_t position(const tree::Element& e);
  std::string_view keep(std::string_view value);

  std::span<const tree::Tree::Named> named_;
  Holds holds_ = nullptr;
  const void* context_ = nullptr;
  bool indexed_ = false;
  bool strong_ = false;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::vector<Entry> entries_;
  // The noted elements' attribute lists (an element's own) with 1 + their
  // index, in address order; made when a position is first asked.
  std::vector<std::pair<const tree::Attribute*, std::uint32_t>> positions_;
  // Claimed and given values that are not the page's, copied.
  heading_ids::TextArena text_;
};

}  // namespace velorin::readers::html
