// Unique heading identifiers within one document, shared by every reader
// that derives identifiers from heading text.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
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
  std::set<std::string, std::less<>> used_;
  std::map<std::string, std::uint32_t, std::less<>> github_counts_;
  std::map<std::pair<std::string, char>, std::uint32_t> next_suffix_;
};

}  // namespace velorin::readers::heading_ids
