// Helpers shared by the files of the HTML renderer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::writers::html {

void append_int(std::string& out, std::int64_t v);
void append_uint(std::string& out, std::uint64_t v);
// escape_into with both flags.
void append_escaped(std::string& out, std::string_view text);

}  // namespace velorin::writers::html
