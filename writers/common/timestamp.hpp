// Seconds since 1970-01-01T00:00:00Z as a UTC date and time text.
#pragma once

#include <cstdint>
#include <string>

namespace velorin::writers::common {

// YYYY-MM-DDThh:mm:ssZ, the day found by floor division (times before 1970
// count back); years beyond four digits are written in full.
std::string utc_timestamp(std::int64_t seconds);

}  // namespace velorin::writers::common
