// Fences of fenced divs. A div's fence is one colon longer than the longest
// run of colons opening a line of its body (after at most three spaces),
// and at least three. Divs are written with a one-colon stand-in for each
// fence; once the text is finished one pass over it sizes every fence,
// innermost first, so a chain of nested divs (with quotes or lists between
// them) costs one scan of the output instead of one render per level.
#pragma once

#include <span>
#include <string>

#include "writers/common/nesting.hpp"
#include "writers/common/prefixed_out.hpp"

namespace velorin::writers::markdown {

// Fences longer than three draw on the allowance (twice the extra colons);
// a div it cannot pay for loses its fence lines, its content kept in place.
void size_div_fences(std::string& text, std::span<const common::PrefixedOut::Delimited> divs,
                     common::NestingAllowance* allowance);

}  // namespace velorin::writers::markdown
