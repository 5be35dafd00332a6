// Tab expansion for readers that prepare their input line by line.
#pragma once

#include <string>
#include <string_view>

namespace velorin::readers::tabs {

// Replaces each TAB by spaces up to the next multiple of `width` (at least
// 1). Columns count characters, line breaks included, whatever their display
// width.
std::string expand_tabs(std::string_view text, unsigned width);

}  // namespace velorin::readers::tabs
