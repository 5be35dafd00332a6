// Helpers shared by the files of the MediaWiki writer.
#pragma once

#include <optional>
#include <string_view>

#include "ast/document.hpp"
#include "writers/mediawiki/mediawiki.hpp"

namespace velorin::writers::mediawiki {

// The first byte the inlines render to at top level, found without
// rendering them; nothing when they render to nothing.
std::optional<char> first_rendered_byte(const State& state, const ast::Inlines& inlines);

}  // namespace velorin::writers::mediawiki
