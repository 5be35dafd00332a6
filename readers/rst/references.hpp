// Reference helpers shared by the block pass, the inline parser and the
// resolution of deferred references.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velorin::readers::rst {

// The reference name a link text points to ("name_", "`a b`_"), or nothing
// when it is no indirect reference (no final "_", or a final "__").
std::optional<std::string> indirect_referent(std::string_view url);
// The same for an address between angle brackets, where text that begins
// as an absolute URI ("http://x/a_") stays one.
std::optional<std::string> address_referent(std::string_view url);
// The same for a target's link or an image's target, where only a whole
// simple name ("pypi_", "a.b:c_") or a backquoted phrase ("`Some Name`_")
// is a reference: "a/b_" and "http://x/a_" are addresses.
std::optional<std::string> target_referent(std::string_view url);

}  // namespace velorin::readers::rst
