/*
 * Breaks a count of seconds since the epoch into UTC calendar fields and formats them by percent
 * directives. format_date() calls DateParts::from_seconds() once, then walks the format and
 * expands each directive from those fields. The conversions use integer arithmetic and fixed
 * English names, so locale and time zone have no effect. The week numbers rely on weekday and yday
 * agreeing with the date.
 */
#include <chrono>
#include <string>

#include "readers/rst/definitions.hpp"

namespace velorin::readers::rst::definitions {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// C++ division truncates toward zero; this rounds down, so -1 by 400 gives -1, not 0, and
// floor_mod() stays within 0 to b - 1 for a positive b.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year is taken to start in March, which puts the leap day last; January and February count
  // to the year before. For 2000-03-01, era is 5 and doe is 0, so the result is 5 * 146097 -
  // 719468 = 11017.
  y -= m <= 2;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The weekday of 31 December of year y, with Sunday as 0.
std::int64_t p_of(std::int64_t y) {
  return floor_mod(y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400), 7);
}
// A year has 53 ISO weeks when it ends on a Thursday or, its predecessor ending on a Wednesday,
// begins on one. For 2020, p_of() is 4.
std::int64_t iso_weeks(std::int64_t y) { return p_of(y) == 4 || p_of(y - 1) == 3 ? 53 : 52; }

void pad(std::string& out, std::int64_t v, std::size_t width, char fill) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  // The sign is outside the width: -5 padded with zeros to 2 gives "-05".
  if (v < 0) out.push_back('-');
  if (digits.size() < width) out.append(width - digits.size(), fill);
  out += digits;
}

// Hours and minutes, and seconds when asked, each of two digits.
void clock_time(std::string& out, std::int64_t hour, const DateParts& d, bool seconds) {
  pad(out, hour, 2, '0');
  out.push_back(':');
  pad(out, d.minute, 2, '0');
  if (!seconds) return;
  out.push_back(':');
  pad(out, d.second, 2, '0');
}

std::int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

}  // namespace

DateParts DateParts::from_seconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  DateParts p;
  std::int64_t days = seconds / 86400, s = seconds % 86400;
  p.hour = s / 3600;
  p.minute = (s / 60) % 60;
  p.second = s % 60;
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing. On the last day of an era, doe 146096
  // becomes 145999 and yields 399; without the final term, 146000 would yield 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  p.day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  p.month = mp < 10 ? mp + 3 : mp - 9;
  p.year = yoe + era * 400 + (p.month <= 2);
  // Day 0, 1 January 1970, was a Thursday.
  p.weekday = floor_mod(days + 4, 7);
  p.yday = days - days_from_civil(p.year, 1, 1) + 1;
  return p;
}

std::pair<std::int64_t, std::int64_t> DateParts::iso_week() const {
  std::int64_t iso_day = weekday == 0 ? 7 : weekday;
  // 2021-01-01 is a Friday with yday 1, giving (1 - 5 + 10) / 7 = 0, so it falls in week 53 of
  // 2020.
  std::int64_t w = (yday - iso_day + 10) / 7;
  if (w < 1) return {year - 1, iso_weeks(year - 1)};
  if (w > iso_weeks(year)) return {year + 1, 1};
  return {year, w};
}

std::string format_date(std::string_view format) { return format_date(format, now_seconds()); }

std::string format_date(std::string_view format, std::int64_t seconds) {
  if (format.empty()) format = "%Y-%m-%d";
  const DateParts d = DateParts::from_seconds(seconds);
  const std::int64_t h12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
  const char* am_pm = d.hour < 12 ? "AM" : "PM";
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    char k = format[++i];
    switch (k) {
      case 'Y': pad(out, d.year, 0, '0'); break;
      case 'C': pad(out, floor_div(d.year, 100), 2, '0'); break;
      case 'y': pad(out, floor_mod(d.year, 100), 2, '0'); break;
      case 'm': pad(out, d.month, 2, '0'); break;
      case 'B': out += kMonths[d.month - 1]; break;
      case 'b': case 'h': out.append(kMonths[d.month - 1], 3); break;
      case 'd': pad(out, d.day, 2, '0'); break;
      case 'e': pad(out, d.day, 2, ' '); break;
      case 'j': pad(out, d.yday, 3, '0'); break;
      case 'H': pad(out, d.hour, 2, '0'); break;
      case 'k': pad(out, d.hour, 2, ' '); break;
      case 'I': pad(out, h12, 2, '0'); break;
      case 'l': pad(out, h12, 2, ' '); break;
      case 'M': pad(out, d.minute, 2, '0'); break;
      case 'S': pad(out, d.second, 2, '0'); break;
      case 'p': out += am_pm; break;
      case 'P': out += d.hour < 12 ? "am" : "pm"; break;
      case 'A': out += kWeekdays[d.weekday]; break;
      case 'a': out.append(kWeekdays[d.weekday], 3); break;
      case 'w': pad(out, d.weekday, 0, '0'); break;
      case 'u': pad(out, d.weekday == 0 ? 7 : d.weekday, 0, '0'); break;
      // Days before the first Sunday are week 0: yday 1 on a Friday gives (1 - 5 + 6) / 7 = 0, on
      // a Sunday 1.
      case 'U': pad(out, (d.yday - d.weekday + 6) / 7, 2, '0'); break;
      case 'W': pad(out, (d.yday - (d.weekday + 6) % 7 + 6) / 7, 2, '0'); break;
      case 'G': pad(out, d.iso_week().first, 0, '0'); break;
      case 'g': pad(out, floor_mod(d.iso_week().first, 100), 2, '0'); break;
      case 'V': pad(out, d.iso_week().second, 2, '0'); break;
      case 'D':
        pad(out, d.month, 2, '0');
        out.push_back('/');
        pad(out, d.day, 2, '0');
        out.push_back('/');
        pad(out, floor_mod(d.year, 100), 2, '0');
        break;
      case 'F':
        pad(out, d.year, 0, '0');
        out.push_back('-');
        pad(out, d.month, 2, '0');
        out.push_back('-');
        pad(out, d.day, 2, '0');
        break;
      case 'R': clock_time(out, d.hour, d, false); break;
      case 'T': clock_time(out, d.hour, d, true); break;
      case 'r':
        clock_time(out, h12, d, true);
        out.push_back(' ');
        out += am_pm;
        break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '%': out.push_back('%'); break;
      default:
        // An unknown directive is copied unchanged, percent sign included.
        out.push_back('%');
        out.push_back(k);
    }
  }
  return out;
}

}  // namespace velorin::readers::rst::definitions
