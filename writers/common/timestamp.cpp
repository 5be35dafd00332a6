/*
 * Turns a count of seconds since 1970 into ISO 8601 UTC text, splitting it into days and seconds
 * of the day.
 */
#include "writers/common/timestamp.hpp"

#include <cstdio>

namespace velorin::writers::common {

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01, so that a leap day ends its year.
  z += 719468;
  // Rounds down for negative days too, which keeps doe within 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0: doy 31 gives mp 1 and d 1, 1 April.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

std::string utc_timestamp(std::int64_t seconds) {
  // Floor division, so that times before 1970 count back.
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  // For -1 second, rem becomes 86399 and days -1: 1969-12-31T23:59:59Z.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  char buf[64];
  const int hh = static_cast<int>(rem / 3600), mm = static_cast<int>(rem / 60 % 60), ss = static_cast<int>(rem % 60);
  // The sign is written apart because %04lld would count it among the four places.
  if (year < 0)
    std::snprintf(buf, sizeof buf, "-%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(-year), month, day, hh,
                  mm, ss);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month, day, hh,
                  mm, ss);
  return buf;
}

}  // namespace velorin::writers::common
