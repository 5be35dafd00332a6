// Delimiters sized after the fact: a writer leaves a one-character stand-in
// where each opening and closing delimiter goes (PrefixedOut's delimited
// record), and once the whole text is written one pass reads it line by
// line through the stand-ins, innermost blocks closing first, so no body is
// rendered or scanned twice to size the delimiters around it. The pass and
// its stack of open blocks are shared; a format supplies what a body line
// holds that its delimiter must avoid, how long a delimiter is, and the
// edits that write it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writers/common/prefixed_out.hpp"

namespace velorin::writers::common::stand_ins {

using Delimited = PrefixedOut::Delimited;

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

// The blocks open at a point of the pass, innermost last, each with what
// the lines of its body gathered. A block's level is the largest prefix of
// it and the blocks around it, so levels never fall along the stack and the
// block that owns a line starting at some column is found by bisection.
template <class Body>
class OpenBlocks {
 public:
  struct Entry {
    std::size_t record;
    std::size_t prefix;
    std::size_t level;
    Body body;
  };

  explicit OpenBlocks(std::size_t records) : is_open_(records, false) {}

  bool empty() const { return entries_.empty(); }

  void open(std::size_t record, std::size_t prefix) {
    const std::size_t level = entries_.empty() ? prefix : std::max(prefix, entries_.back().level);
    entries_.push_back({record, prefix, level, Body{}});
    is_open_[record] = true;
  }

  // Closes the record's block; blocks left open inside it close first.
  // `closed(entry)` is told of each, the entry already off the stack.
  template <class Closed>
  void close(std::size_t record, Closed&& closed) {
    if (!is_open_[record]) return;
    for (;;) {
      Entry e = std::move(entries_.back());
      entries_.pop_back();
      is_open_[e.record] = false;
      const bool done = e.record == record;
      closed(e);
      if (done) return;
    }
  }

  template <class Closed>
  void close_all(Closed&& closed) {
    while (!entries_.empty()) close(entries_.back().record, closed);
  }

  // The innermost block at exactly this level, if any.
  Entry* at(std::size_t level) {
    auto it = after(level);
    if (it == entries_.begin()) return nullptr;
    --it;
    return it->level == level ? &*it : nullptr;
  }

  // Calls fn(entry) for the innermost block of each level in [from, to].
  template <class Fn>
  void each_level(std::size_t from, std::size_t to, Fn&& fn) {
    auto it = after(to);
    while (it != entries_.begin()) {
      --it;
      if (it->level < from) break;
      fn(*it);
      if (it != entries_.begin() && std::prev(it)->level == it->level)
        it = std::lower_bound(entries_.begin(), it, it->level,
                              [](const Entry& e, std::size_t level) { return e.level < level; });
    }
  }

 private:
  using Iter = typename std::vector<Entry>::iterator;
  // The first block above the level; most lookups are at the innermost.
  Iter after(std::size_t level) {
    if (entries_.empty() || entries_.back().level <= level) return entries_.end();
    return std::upper_bound(entries_.begin(), entries_.end(), level,
                            [](std::size_t l, const Entry& e) { return l < e.level; });
  }

  std::vector<Entry> entries_;
  std::vector<bool> is_open_;
};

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

// The one pass over a finished text. Blocks whose stand-ins are both in
// place are taken (the result tells which); each line is handed to
// `rules.line(start, end, stand_ins_on_it)` while a block is open or when it
// holds stand-ins, and then its stand-ins open and close blocks on `open`,
// `rules.closed(entry)` told of each block closed, innermost first.
template <class Body, class Rules>
std::vector<bool> pass(std::string_view text, std::span<const Delimited> blocks, OpenBlocks<Body>& open,
                       Rules& rules) {
  std::vector<bool> taken(blocks.size(), false);
  std::vector<StandIn> stand_ins;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Delimited& d = blocks[i];
    if (d.close == PrefixedOut::kOpen || d.open >= d.close || d.close >= text.size() ||
        text[d.open] != d.stand_in || text[d.close] != d.stand_in)
      continue;
    taken[i] = true;
    stand_ins.push_back({d.open, i, false});
    stand_ins.push_back({d.close, i, true});
  }
  std::stable_sort(stand_ins.begin(), stand_ins.end(),
                   [](const StandIn& a, const StandIn& b) { return a.pos < b.pos; });
  auto closed = [&](typename OpenBlocks<Body>::Entry& e) { rules.closed(e); };
  walk_lines(text, stand_ins, [&] { return open.empty(); },
             [&](std::size_t start, std::size_t end, std::span<const StandIn> on_line) {
               rules.line(start, end, on_line);
               for (const StandIn& s : on_line) {
                 if (s.close) open.close(s.record, closed);
                 else open.open(s.record, blocks[s.record].prefix);
               }
             });
  open.close_all(closed);
  return taken;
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
