#include "readers/common/heading_ids.hpp"

#include "ast/plain.hpp"

namespace velorin::readers::heading_ids {

void IdRegistry::reserve_native(std::string_view identifier) { used_.emplace(identifier); }

std::string IdRegistry::assign_with_separator(std::string_view base_in, char separator) {
  std::string base = base_in.empty() ? std::string("section") : std::string(base_in);
  if (used_.insert(base).second) return base;
  auto key = std::make_pair(base, separator);
  std::uint32_t n = 1;
  if (auto it = next_suffix_.find(key); it != next_suffix_.end()) n = it->second;
  std::string candidate;
  while (true) {
    candidate = base;
    candidate.push_back(separator);
    candidate += std::to_string(n);
    if (!used_.count(candidate)) break;
    ++n;
  }
  used_.insert(candidate);
  next_suffix_[key] = n + 1;
  return candidate;
}

std::string IdRegistry::assign(bool github, std::string_view text) {
  if (!github) return assign_with_separator(ast::slug(text), '-');
  std::string s = ast::slug_gfm(text);
  std::uint32_t& k = github_counts_[s];
  std::string out = s;
  if (k != 0) {
    out.push_back('-');
    out += std::to_string(k);
  }
  ++k;
  return out;
}

}  // namespace velorin::readers::heading_ids
