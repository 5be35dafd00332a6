// Unique heading identifiers within one document, shared by every reader
// that derives identifiers from heading text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velorin::readers::heading_ids {

class IdRegistry {
 public:
  // Marks an identifier written in the source as taken.
  void reserve_native(std::string_view identifier);
  // `base` when free (an empty base becomes "section"), else the first free
  // `base`, `sep`, n with n counting from the last one handed out.
  std::string assign_with_separator(std::string_view base, char separator);
  // GitHub mode: the GitHub slug, suffixed "-k" for its k-th repetition
  // (not recorded as used). Otherwise the plain slug made unique with "-".
  std::string assign(bool github, std::string_view text);

 private:
  // Hashed: a document's identifiers are looked up far more often than
  // they would ever need to be listed in order.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> used_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> github_counts_;
  std::map<std::pair<std::string, char>, std::uint32_t> next_suffix_;
};

}  // namespace velorin::readers::heading_ids
