// Integer expressions of roff conditions and registers: numbers with
// units, registers, text widths and the operators, read left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "readers/man/inline.hpp"

namespace velorin::readers::man::expressions {

// Values are held within this bound, so no run of operations overflows.
inline constexpr std::int64_t kBound = std::int64_t{1} << 50;

// The basic units in one of a scaled number's units (an inch 240, an en
// 24...); nothing for a character that is no unit.
std::optional<long double> unit_scale(char unit);

// The number at `at` in `text` ("12", "1.5", ".5i"), its unit or else
// `unit` applied, truncated to basic units as the formatter truncates
// them; `at` moves past it. Nothing, and `at` kept, when no digit stands
// there or the number overflows.
std::optional<std::int64_t> scaled_number(std::string_view text, std::size_t& at, char unit);

// The unit of a count, such as a level of ".RE": a unit written after a
// number is passed over, so "2n" and "2i" are both 2.
inline constexpr char kCount = '#';

// The width of one character cell on a terminal, in basic units.
inline constexpr std::int64_t kCell = 24;

// The column a position in basic units falls in, as a terminal rounds it
// (half a column goes down).
inline std::int64_t column_of(std::int64_t units) { return (units + 11) / 24; }

// The width "\w" measures on the delimited text at `at` (its delimiter)
// of `text`, in basic units: a terminal cell is 24, a wide character two
// cells. `at` moves past the closing delimiter; nothing, and `at` kept,
// when the delimiter does not recur.
std::optional<std::int64_t> width_of(std::string_view text, std::size_t& at, inline_::Strings& strings);

// The length of the expression at the start of `text`: up to the first
// blank that stands outside parentheses and escapes (‹(1 + 1)› is one).
std::size_t expression_length(std::string_view text);

// The expression a request ("nr", "in", "ti") takes first in its
// argument text, quotes around it dropped, and the text after it, its
// leading blanks skipped.
std::pair<std::string_view, std::string_view> leading_expression(std::string_view text);

// The value of the whole of `text`, in basic units of a terminal (an en is
// 24, an inch 240); nothing when it cannot be reckoned: an escape or a
// formatter register this reader does not know, a division by zero,
// nesting past a bound, or text left over. A number without a unit is in
// `unit` ("u" in conditions and registers, "m" in indentation).
std::optional<std::int64_t> evaluate(std::string_view text, inline_::Strings& strings, char unit = 'u');

// The value of the register `name`: the page's, or the formatter's as a
// terminal run sets it; 0 for one nobody set; nothing for a formatter
// register this reader does not know.
std::optional<std::int64_t> register_value(std::string_view name, const inline_::Strings& strings);

// Whether a register of that name is defined, the formatter's own included.
bool register_defined(std::string_view name, const inline_::Strings& strings);

}  // namespace velorin::readers::man::expressions
