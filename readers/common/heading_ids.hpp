// Unique heading identifiers within one document, shared by every reader
// that derives identifiers from heading text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::readers::heading_ids {

// The tables' hash, keyed by a secret of the process, for other tables of
// identifiers that a page could otherwise fill with colliding keys.
std::uint64_t keyed_hash(std::string_view s) noexcept;

// Copies of short texts in chunks that stay put, so views of them stay
// valid as long as the arena lives.
class TextArena {
 public:
  // A copy of `text`; never null (an empty text still gets an address).
  const char* keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* room_ = nullptr;  // the free rest of the last chunk
  std::size_t room_left_ = 0;
};

// Strings with a number each, found by hashing. The hash is keyed by a
// secret of the process, so that keys made to collide cannot be written
// down (every reader's headings and the markdown link labels go through
// it). The keys are copied into
// chunks owned by the table and viewed from its slots: a document with
// many headings costs one small copy per identifier, not a tree node and a
// string allocation each.
class ViewTable {
 public:
  ViewTable() = default;
  ViewTable(ViewTable&&) noexcept = default;
  ViewTable& operator=(ViewTable&&) noexcept = default;
  // Slots view the chunks: a copy would have to rebuild both.
  ViewTable(const ViewTable&) = delete;
  ViewTable& operator=(const ViewTable&) = delete;

  // The number kept for `key`, or null when it is absent.
  std::uint32_t* find(std::string_view key) noexcept;
  const std::uint32_t* find(std::string_view key) const noexcept;
  // The number kept for `key`, made 0 when it was absent; `added` tells which.
  std::uint32_t& get(std::string_view key, bool* added = nullptr);

 private:
  // Sixteen bytes: the key's address in its low 48 bits (user-space
  // addresses have no more on the 64-bit targets) and the top 16 bits of
  // its hash above, which settle nearly every unequal probe without
  // reading the key. Growing the table hashes the keys again.
  struct Slot {
    std::uint64_t key = 0;  // 0: empty
    std::uint32_t size = 0;
    std::uint32_t value = 0;
    const char* data() const noexcept { return reinterpret_cast<const char*>(key & kAddress); }
  };
  static constexpr std::uint64_t kAddress = (std::uint64_t{1} << 48) - 1;
  static_assert(sizeof(Slot) == 16);
  Slot* probe(std::string_view key, std::uint64_t hash) noexcept;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::size_t count_ = 0;
  TextArena text_;
};

class IdRegistry {
 public:
  // Identifiers held outside the registry, which generated ones step
  // around as if reserved: a reader whose source writes many identifiers
  // need not copy them all in first. Once set, every identifier the
  // registry reserves or hands out is claimed there.
  class Taken {
   public:
    // Marks `identifier` as taken; false when it already was.
    virtual bool claim(std::string_view identifier) = 0;

   protected:
    ~Taken() = default;
  };
  void set_taken(Taken* taken) { taken_ = taken; }

  // Marks an identifier written in the source as taken.
  void reserve_native(std::string_view identifier);
  // Marks `identifier` as taken; false when it already was.
  bool reserve_new(std::string_view identifier);
  // `base` when free (an empty base becomes "section"), else the first free
  // `base`, `sep`, n with n counting from the last one handed out.
  std::string assign_with_separator(std::string_view base, char separator);
  // GitHub mode: the GitHub slug, suffixed "-k" for its k-th repetition
  // (not recorded as used). Otherwise the plain slug made unique with "-".
  std::string assign(bool github, std::string_view text);

 private:
  ViewTable used_;
  ViewTable github_counts_;
  // Keyed by the base followed by its separator.
  ViewTable next_suffix_;
  Taken* taken_ = nullptr;
  // Whether `identifier` was free, marking it taken.
  bool claim(std::string_view identifier);
};

}  // namespace velorin::readers::heading_ids
