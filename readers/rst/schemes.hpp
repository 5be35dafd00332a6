// The schemes a bare address in reStructuredText text may have.
#pragma once

#include <string_view>

namespace velorin::readers::rst {

// True when `name` (lower case) is one of them.
bool is_standalone_scheme(std::string_view name);

}  // namespace velorin::readers::rst
