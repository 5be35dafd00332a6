// Helpers shared by the files of the HTML renderer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "writers/html/out.hpp"

namespace velorin::writers::html {

void append_int(Out& out, std::int64_t v);
void append_uint(Out& out, std::uint64_t v);
// escape_into with both flags.
void append_escaped(Out& out, std::string_view text);

}  // namespace velorin::writers::html
