// A compact text form of document blocks for reader tests.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/options.hpp"

namespace velorin::testing {

std::string show(const ast::Inlines& inlines);
std::string show(const ast::Blocks& blocks);

// Reader options of a markdown dialect with its default extensions, then
// "+name" / "-name" switches.
core::ReaderOptions dialect(std::string_view spec);

// Reads with CommonmarkReader and shows the blocks.
std::string md(std::string_view spec, std::string_view text);

}  // namespace velorin::testing
