// Delimiters of AsciiDoc blocks. A delimited block ends at
// the first line equal to its delimiter, whatever the nesting, so its
// delimiter is the shortest run of four or more of its character that no
// line of its body equals (trailing blanks aside). The blocks are written in
// place with a one-character stand-in for each delimiter; once the output is
// finished one pass over it sizes every delimiter from the lines of its body,
// innermost first, so that a chain of nested quotes costs one scan of the
// output instead of one per level.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "writers/common/nesting.hpp"
#include "writers/common/prefixed_out.hpp"

namespace velorin::writers::asciidoc {

// The delimiter of a literal or listing block: the shortest run of four or
// more of `c` that no line of the code equals (trailing blanks aside), so
// the block cannot end early.
std::string code_delimiter(std::string_view code, char c);

// Replaces the stand-ins of the blocks (properly nested, in the order they
// were opened) by their delimiters: '_' for quotes, '=' for admonitions. A
// line belongs to the body of a block when it lies between the block's
// stand-ins and starts with exactly the block's prefix; the lines of nested
// blocks written under the same prefix count for the enclosing blocks too.
// A block with `open_block` has its body in an open block ("--" lines inside
// the delimiters) unless a line of the body is "--" already, which would end
// it. Delimiters take nothing from the allowance.
void size_delimiters(std::string& text, std::span<const common::PrefixedOut::Delimited> blocks,
                     common::NestingAllowance* allowance);

}  // namespace velorin::writers::asciidoc
