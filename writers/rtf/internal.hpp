// Helpers shared by the RTF writer's source files.
#pragma once

#include <cstdint>
#include <string>

namespace velorin::writers::rtf {

// Decimal digits, with a minus sign for negative values.
void append_number(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);

// Takes the paragraph mark off the paragraph group `out` ends with, leaving
// the group open; false when `out` ends otherwise. A destination's (a
// cell's, a note's) last paragraph ends with the destination: a mark there
// would leave an empty paragraph at its foot, as word processors show it.
bool open_last_paragraph(std::string& out);

}  // namespace velorin::writers::rtf
