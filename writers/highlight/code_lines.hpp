// Small services the writers share for code blocks: the first line number
// of a numbered block and the lines of code that is not highlighted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "highlight/highlighter.hpp"

namespace velorin::writers::highlight {

using velorin::highlight::Token;
using velorin::highlight::TokenLine;

// The value of the first startFrom pair as a signed decimal integer; 1 when
// there is none or it does not read as one.
std::int64_t start_line(const ast::Attr& attr);

// The code split at line feeds (no empty last line after a final one), each
// non-empty line one Normal token, an empty line no token.
std::vector<TokenLine> plain_source_lines(std::string_view code);

}  // namespace velorin::writers::highlight
