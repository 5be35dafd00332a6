#include "writers/markdown/div_fences.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/saturating.hpp"
#include "writers/common/stand_ins.hpp"

namespace velorin::writers::markdown {

namespace {

using Delimited = common::PrefixedOut::Delimited;

constexpr std::size_t kShortest = 3;

using common::stand_ins::line_end;
using common::stand_ins::line_start;
using common::stand_ins::StandIn;

struct Edit {
  std::size_t start, end;
  std::size_t fence;  // colons written in place of [start, end)
};

class Sizer {
 public:
  Sizer(std::string_view text, std::span<const Delimited> divs, common::NestingAllowance* allowance)
      : text_(text), divs_(divs), allowance_(allowance), fence_(divs.size(), 0), valid_(divs.size(), false), open_(divs.size(), false) {}

  std::vector<Edit> run() {
    const std::vector<StandIn> stand_ins = common::stand_ins::collect(
        divs_,
        [&](const Delimited& d) {
          return d.close != common::PrefixedOut::kOpen && d.open < d.close && d.close < text_.size() &&
                 text_[d.open] == ':' && text_[d.close] == ':';
        },
        valid_);
    common::stand_ins::walk_lines(
        text_, stand_ins, [&] { return entries_.empty(); },
        [&](std::size_t start, std::size_t end, std::span<const StandIn> on_line) {
          note_line(start, end, on_line);
          for (const StandIn& e : on_line) {
            if (e.close) close(e.record);
            else open(e.record);
          }
        });
    while (!entries_.empty()) close(entries_.back().div);
    return edits();
  }

 private:
  struct Entry {
    std::size_t div;
    std::size_t level;    // the body's prefix, never smaller than the enclosing div's
    std::size_t longest;  // longest run opening a line of the body so far
  };
  struct Group {
    std::size_t level;
    std::size_t first;  // its first entry; entries of one group are consecutive
  };

  // A colon run starting at `at` of the line starting at `ls` counts for
  // the divs whose body prefix ends at most three spaces before it.
  void note_run(std::size_t ls, std::size_t at, std::size_t run) {
    if (groups_.empty()) return;
    std::size_t lo = at;
    while (lo > ls && at - lo < 3 && text_[lo - 1] == ' ') --lo;
    const std::size_t from = lo - ls, to = at - ls;
    auto it = std::lower_bound(groups_.begin(), groups_.end(), from,
                               [](const Group& g, std::size_t level) { return g.level < level; });
    for (; it != groups_.end() && it->level <= to; ++it) {
      const std::size_t top = std::next(it) == groups_.end() ? entries_.size() - 1 : std::next(it)->first - 1;
      entries_[top].longest = std::max(entries_[top].longest, run);
    }
  }

  void note_line(std::size_t ls, std::size_t end, std::span<const StandIn> stand_ins) {
    if (entries_.empty()) return;
    for (std::size_t i = ls; i < end;) {
      const std::size_t at = text_.find(':', i);
      if (at >= end) break;
      std::size_t j = at;
      while (j < end && text_[j] == ':') ++j;
      // A stand-in counts with its fence once that is sized.
      if (std::none_of(stand_ins.begin(), stand_ins.end(), [&](const StandIn& ev) { return ev.pos == at; }))
        note_run(ls, at, j - at);
      i = j;
    }
  }

  void open(std::size_t i) {
    const std::size_t prefix = divs_[i].prefix;
    const std::size_t level = entries_.empty() ? prefix : std::max(prefix, entries_.back().level);
    if (groups_.empty() || groups_.back().level != level) groups_.push_back({level, entries_.size()});
    entries_.push_back({i, level, 0});
    open_[i] = true;
  }

  void close(std::size_t i) {
    // Divs are properly nested; one left open inside closes with it.
    if (!open_[i]) return;
    while (entries_.back().div != i) close(entries_.back().div);
    const Entry e = entries_.back();
    entries_.pop_back();
    open_[i] = false;
    if (groups_.back().first == entries_.size()) groups_.pop_back();
    // What counted for the div counts for the enclosing div under the same
    // prefix; enclosing divs under other prefixes took their lines as read.
    if (!groups_.empty() && groups_.back().level == e.level)
      entries_.back().longest = std::max(entries_.back().longest, e.longest);
    const std::size_t want = std::max(e.longest + 1, kShortest);
    const std::size_t extra = want - kShortest;
    const bool paid = !extra || !allowance_ || allowance_->take(core::saturating_add(extra, extra));
    fence_[i] = paid ? want : 0;
    if (!paid) return;
    const Delimited& d = divs_[i];
    note_run(line_start(text_, d.open), d.open, want);
    note_run(line_start(text_, d.close), d.close, want);
  }

  std::vector<Edit> edits() const {
    std::vector<Edit> out;
    for (std::size_t i = 0; i < divs_.size(); ++i) {
      if (!valid_[i]) continue;
      const Delimited& d = divs_[i];
      if (fence_[i]) {
        out.push_back({d.open, d.open + 1, fence_[i]});
        out.push_back({d.close, d.close + 1, fence_[i]});
        continue;
      }
      // No fence: the opener's line goes, the body's first line continuing
      // where the fence stood, and so does the closing line.
      const std::size_t open_end = line_end(text_, d.open);
      const std::size_t close_ls = line_start(text_, d.close);
      if (open_end + 1 >= close_ls) {
        out.push_back({d.open, d.close + 1, 0});
        continue;
      }
      const std::size_t body = std::min(open_end + 1 + d.prefix, line_end(text_, open_end + 1));
      out.push_back({d.open, body, 0});
      out.push_back({close_ls - 1, d.close + 1, 0});
    }
    std::sort(out.begin(), out.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    return out;
  }

  std::string_view text_;
  std::span<const Delimited> divs_;
  common::NestingAllowance* allowance_;
  std::vector<std::size_t> fence_;
  std::vector<bool> valid_;
  std::vector<Entry> entries_;
  std::vector<Group> groups_;
  std::vector<bool> open_;
};

}  // namespace

void size_div_fences(std::string& text, std::span<const Delimited> divs, common::NestingAllowance* allowance) {
  if (divs.empty()) return;
  const std::vector<Edit> edits = Sizer(text, divs, allowance).run();
  std::size_t grow = 0;
  for (const Edit& e : edits) grow += e.fence;
  common::stand_ins::apply_edits(text, edits, grow, [](std::string& out, const Edit& e) { out.append(e.fence, ':'); });
}

}  // namespace velorin::writers::markdown
