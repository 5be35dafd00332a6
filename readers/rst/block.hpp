// Helpers of the paragraph step that are visible for testing.
#pragma once

#include <string>
#include <string_view>

namespace velorin::readers::rst::block {

// The paragraph text before a literal block: a final "::" becomes ":" after
// a word and disappears after white space.
std::string minimize_colons(std::string_view text);

}  // namespace velorin::readers::rst::block
