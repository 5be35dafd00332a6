// Integer expressions of roff conditions and registers: numbers with
// units, registers, text widths and the operators, read left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "readers/man/inline.hpp"

namespace velorin::readers::man::expressions {

// The length of the expression at the start of `text`: up to the first
// blank that stands outside parentheses and escapes (‹(1 + 1)› is one).
std::size_t expression_length(std::string_view text);

// The value of the whole of `text`, in basic units of a terminal (an en is
// 24, an inch 240); nothing when it cannot be reckoned: an escape or a
// formatter register this reader does not know, a division by zero,
// nesting past a bound, or text left over. A number without a unit is in
// `unit` ("u" in conditions and registers, "m" in indentation).
std::optional<std::int64_t> evaluate(std::string_view text, inline_::Strings& strings, char unit = 'u');

// Whether a register of that name is defined, the formatter's own included.
bool register_defined(std::string_view name, const inline_::Strings& strings);

}  // namespace velorin::readers::man::expressions
