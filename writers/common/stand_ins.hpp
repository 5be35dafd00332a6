// Delimiters sized after the fact: a writer leaves a one-character stand-in
// where each opening and closing delimiter goes, and once the whole text is
// written one pass reads it line by line through the stand-ins, innermost
// blocks closing first, so no body is rendered or scanned twice to size
// the delimiters around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::writers::common::stand_ins {

// Where the line holding `pos` starts, and where it ends (its line feed or
// the end of the text).
inline std::size_t line_start(std::string_view text, std::size_t pos) {
  const std::size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}
inline std::size_t line_end(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl;
}

// One stand-in: where it is, the record it belongs to, and which end.
struct StandIn {
  std::size_t pos;
  std::size_t record;
  bool close;
};

// The stand-ins of the records `valid` accepts (it is told which record is
// taken through `taken`), in the order of the text.
template <class Record, class Valid>
std::vector<StandIn> collect(std::span<const Record> records, Valid valid, std::vector<bool>& taken) {
  std::vector<StandIn> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!valid(records[i])) continue;
    taken[i] = true;
    out.push_back({records[i].open, i, false});
    out.push_back({records[i].close, i, true});
  }
  std::stable_sort(out.begin(), out.end(), [](const StandIn& a, const StandIn& b) { return a.pos < b.pos; });
  return out;
}

// Calls line(start, end, stand_ins) for each line from the first stand-in
// on, with the stand-ins on that line; while `outside()` (no block open) it
// skips ahead to the line of the next stand-in, as no line there counts.
template <class Outside, class Line>
void walk_lines(std::string_view text, std::span<const StandIn> stand_ins, Outside outside, Line line) {
  std::size_t pos = 0;
  for (std::size_t e = 0; e < stand_ins.size();) {
    if (outside()) pos = line_start(text, stand_ins[e].pos);
    const std::size_t end = line_end(text, pos);
    std::size_t last = e;
    while (last < stand_ins.size() && stand_ins[last].pos < end) ++last;
    line(pos, end, stand_ins.subspan(e, last - e));
    e = last;
    pos = end + 1;
  }
}

// Replaces each edit's range [start, end) of `text` with what
// `write(out, edit)` appends; the edits are in the order of the text, and
// one reaching into the range of the one before starts where that ended.
// `grow` is the room the replacements may add.
template <class Edit, class Write>
void apply_edits(std::string& text, const std::vector<Edit>& edits, std::size_t grow, Write write) {
  std::string out;
  out.reserve(text.size() + grow);
  std::size_t at = 0;
  for (const Edit& e : edits) {
    const std::size_t start = std::max(e.start, at);
    out.append(text, at, start - at);
    write(out, e);
    at = std::max(at, e.end);
  }
  out.append(text, std::min(at, text.size()), std::string::npos);
  text = std::move(out);
}

}  // namespace velorin::writers::common::stand_ins
