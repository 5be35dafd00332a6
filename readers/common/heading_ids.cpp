#include "readers/common/heading_ids.hpp"

#include "ast/plain.hpp"

namespace velorin::readers::heading_ids {

void IdRegistry::reserve_native(std::string_view identifier) { used_.emplace(identifier); }

std::string IdRegistry::assign_with_separator(std::string_view base_in, char separator) {
  const std::string_view base_view = base_in.empty() ? std::string_view("section") : base_in;
  if (used_.find(base_view) == used_.end()) return *used_.emplace(base_view).first;
  const std::string base(base_view);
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
  std::uint32_t& k = github_counts_.try_emplace(s, 0).first->second;
  std::string out = s;
  if (k != 0) {
    out.push_back('-');
    out += std::to_string(k);
  }
  ++k;
  return out;
}

}  // namespace velorin::readers::heading_ids
