// Block-level HTML: end conditions of the seven HTML block kinds and the
// complete-tag scanner of kind 7.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace velorin::readers::commonmark::html_block {

// The kind (1 to 5) of the HTML block that `line`, past its indentation,
// opens when only an end marker closes that kind; 0 otherwise. These start
// anywhere a block may, so they need no context.
int marker_closed_kind(std::string_view line);

// Whether `line` ends an HTML block of `kind` (1 to 5; 6, 7 and others
// never end on a line of their own).
bool closes(int kind, std::string_view line);

// A complete open or close tag at the start of `text`: (found, index after).
std::pair<bool, std::size_t> scan_complete_tag(std::string_view text);

// An optional "= value" after an attribute name at `i`: (acceptable, index
// after the value).
std::pair<bool, std::size_t> scan_optional_attribute_value(std::string_view text, std::size_t i);

bool is_block_tag_name(std::string_view lower_name);

}  // namespace velorin::readers::commonmark::html_block
