// Metadata values as plain text, as the package writers store them in
// their document properties.
#pragma once

#include <string>

#include "ast/document.hpp"

namespace velorin::writers::common {

// Strings as they are, inlines as plain text, booleans as "true" or
// "false", lists with their items joined by "; ", blocks only when they
// are one Plain or Para; maps give the empty text.
std::string meta_plain_text(const ast::MetaValue& value);

}  // namespace velorin::writers::common
