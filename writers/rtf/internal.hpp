// Helpers shared by the RTF writer's source files.
#pragma once

#include <cstdint>
#include <string>

namespace velorin::writers::rtf {

// Decimal digits, with a minus sign for negative values.
void append_number(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);

}  // namespace velorin::writers::rtf
