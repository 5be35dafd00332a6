// Tab stops set with "ta", applied to no-fill text as a terminal shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::readers::man::tabs {

// A stop's column, counted from the indentation, and how the text after
// the tab stands against it.
struct Stop {
  std::size_t column = 0;
  char align = 'L';  // 'L', 'R' or 'C'
};

// The stops of one "ta" request: the given ones, then (after "T") the
// repeated ones, each repetition counted from the last stop before.
struct Stops {
  std::vector<Stop> fixed;
  std::vector<Stop> repeated;
  // Some stop lies past the bound on columns: a tab beyond the last stop
  // kept still parts its words.
  bool beyond = false;
};

// The stops of "ta"'s arguments, or nothing when an argument is not a
// number this reader reads (register references, expressions): the tabs
// are then kept as they are. Columns are those of a terminal (an inch is
// ten columns); a stop not right of the one before is dropped, and so is
// one past a bound on columns (see `Stops::beyond`).
std::optional<Stops> parse_stops(std::string_view args);

// Asked for the spaces a tab would add; answers whether they may be made.
using Allow = std::function<bool(std::size_t)>;

// `line`, which starts at `column`, with each tab replaced by the spaces
// that take the text after it to its stop; a tab past the last stop is
// set as nothing, as the formatter sets it, and one whose stop lies past
// the bound on columns as one space. Padding `allow` refuses is one space.
// `column` ends where the line ends.
std::string expand(std::string_view line, std::size_t& column, const Stops& stops, const Allow& allow);

}  // namespace velorin::readers::man::tabs
