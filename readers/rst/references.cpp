#include "readers/rst/references.hpp"

#include "readers/rst/text.hpp"

namespace velorin::readers::rst {

std::optional<std::string> indirect_referent(std::string_view url) {
  if (url.empty() || url.back() != '_') return std::nullopt;
  if (url.size() >= 2 && url[url.size() - 2] == '_') return std::nullopt;
  std::string_view name = trim(url.substr(0, url.size() - 1));
  while (!name.empty() && name.front() == '`') name.remove_prefix(1);
  while (!name.empty() && name.back() == '`') name.remove_suffix(1);
  return std::string(trim(name));
}

}  // namespace velorin::readers::rst
