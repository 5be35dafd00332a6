#include "readers/man/tabs.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/man/expressions.hpp"

namespace velorin::readers::man::tabs {
namespace {

// A stop further right than any terminal line: larger values would only
// pad lines with spaces.
constexpr double kMaxColumn = 1000;

struct Parsed {
  long long units = 0;  // basic units
  bool relative = false;
  char align = 'L';
};

// One stop: "[+]number[unit][LRC]", the unit ems (a column) by default.
std::optional<Parsed> parse_one(std::string_view s) {
  Parsed p;
  if (!s.empty() && (s.back() == 'L' || s.back() == 'R' || s.back() == 'C')) {
    p.align = s.back();
    s.remove_suffix(1);
  }
  if (!s.empty() && s.front() == '+') {
    p.relative = true;
    s.remove_prefix(1);
  }
  std::size_t at = 0;
  auto units = expressions::scaled_number(s, at, 'm');
  if (!units || at != s.size()) return std::nullopt;
  p.units = *units;
  return p;
}

// Far past any bound on columns, yet far from overflowing when added to.
constexpr long long kMaxUnits = 1'000'000'000'000'000LL;

}  // namespace

std::optional<Stops> parse_stops(std::string_view args) {
  Stops out;
  bool repeating = false;
  // Where the last stop kept stands, in basic units: the fixed stops from
  // the indentation, the repeated ones within one repetition.
  long long last = 0;
  bool fixed_beyond = false;
  std::size_t i = 0;
  while (i < args.size()) {
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < args.size() && args[i] != ' ' && args[i] != '\t') ++i;
    std::string_view word = args.substr(start, i - start);
    if (word.empty()) break;
    if (word == "T") {
      if (repeating) return std::nullopt;
      repeating = true;
      last = 0;
      continue;
    }
    auto p = parse_one(word);
    if (!p) return std::nullopt;
    // Positions past the bound only need to stay past it: keep them from
    // growing without end over many relative steps.
    long long at = std::min(kMaxUnits, p->relative ? last + p->units : p->units);
    // A stop not right of the one before is dropped, as the formatter
    // drops it.
    if (at <= last) continue;
    last = at;
    long long column = expressions::column_of(at);
    if (column > static_cast<long long>(kMaxColumn)) {
      out.beyond = true;
      fixed_beyond = fixed_beyond || !repeating;
      continue;
    }
    (repeating ? out.repeated : out.fixed).push_back(Stop{static_cast<std::size_t>(column), p->align});
  }
  // A repetition that does not move on would never pass a column, and one
  // counted from a stop past the bound lies past it too.
  if (!out.repeated.empty() && (out.repeated.back().column == 0 || fixed_beyond)) out.repeated.clear();
  // Stops that round to one column are one stop.
  for (std::vector<Stop>* v : {&out.fixed, &out.repeated})
    v->erase(std::unique(v->begin(), v->end(), [](const Stop& a, const Stop& b) { return a.column == b.column; }),
             v->end());
  return out;
}

namespace {

// The first stop right of `column`, or nothing past the last.
std::optional<Stop> first_after(const std::vector<Stop>& v, std::size_t column) {
  auto it = std::upper_bound(v.begin(), v.end(), column, [](std::size_t c, const Stop& s) { return c < s.column; });
  if (it == v.end()) return std::nullopt;
  return *it;
}

std::optional<Stop> next_stop(const Stops& stops, std::size_t column) {
  if (auto s = first_after(stops.fixed, column)) return s;
  if (stops.repeated.empty()) return std::nullopt;
  std::size_t base = stops.fixed.empty() ? 0 : stops.fixed.back().column;
  std::size_t period = stops.repeated.back().column;
  // Skip whole repetitions at once: the columns are bounded, the periods not.
  if (column > base) base += (column - base) / period * period;
  for (int round = 0; round < 2; ++round, base += period) {
    std::optional<Stop> s = first_after(stops.repeated, column >= base ? column - base : 0);
    if (!s && column < base) s = stops.repeated.front();
    if (!s) continue;
    std::size_t at = base + s->column;
    if (at > static_cast<std::size_t>(kMaxColumn)) return std::nullopt;
    if (at > column) return Stop{at, s->align};
  }
  return std::nullopt;
}

}  // namespace

std::string expand(std::string_view line, std::size_t& column, const Stops& stops, const Allow& allow) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t tab = line.find('\t', i);
    std::string_view piece = line.substr(i, tab == std::string_view::npos ? std::string_view::npos : tab - i);
    out.append(piece);
    column += unicode::display_width(piece);
    if (tab == std::string_view::npos) break;
    i = tab + 1;
    // The text the stop places: up to the next tab or the line's end.
    std::size_t end = line.find('\t', i);
    std::size_t field = unicode::display_width(line.substr(i, end == std::string_view::npos ? line.size() - i : end - i));
    std::optional<Stop> stop = next_stop(stops, column);
    // Past the last stop a tab moves nothing, as the formatter sets it.
    std::size_t target = column;
    // A stop past the bound still parts the words around the tab.
    if (!stop && (stops.beyond || !stops.repeated.empty())) target = column + 1;
    if (stop) {
      std::size_t shift = stop->align == 'R' ? field : stop->align == 'C' ? field / 2 : 0;
      target = stop->column > column + shift ? stop->column - shift : column;
    }
    // Padding the page's size does not pay for stays a word space.
    if (target - column > 1 && !allow(target - column)) target = column + 1;
    out.append(target - column, ' ');
    column = target;
  }
  return out;
}

}  // namespace velorin::readers::man::tabs
