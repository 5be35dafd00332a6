// Known URI scheme names.
#pragma once

#include <span>
#include <string_view>

namespace velorin::readers::url_schemes {

// True when `name` is exactly one of the known schemes (lower case; callers
// that accept any case lower-case first).
bool is_scheme(std::string_view name);

// Every known scheme, sorted by bytes.
std::span<const std::string_view> all();

}  // namespace velorin::readers::url_schemes
