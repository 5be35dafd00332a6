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

// What the lines of a div's body hold: the longest colon run opening one.
struct Longest {
  std::size_t run = 0;
};
using Open = common::stand_ins::OpenBlocks<Longest>;

class Sizer {
 public:
  Sizer(std::string_view text, std::span<const Delimited> divs, common::NestingAllowance* allowance)
      : text_(text), divs_(divs), allowance_(allowance), fence_(divs.size(), 0), open_(divs.size()) {}

  std::vector<Edit> run() { return edits(common::stand_ins::pass(text_, divs_, open_, *this)); }

  void line(std::size_t ls, std::size_t end, std::span<const StandIn> stand_ins) {
    if (open_.empty()) return;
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

  void closed(Open::Entry& e) {
    // What counted for the div counts for the enclosing div under the same
    // prefix; enclosing divs under other prefixes took their lines as read.
    if (Open::Entry* up = open_.at(e.level)) up->body.run = std::max(up->body.run, e.body.run);
    const std::size_t want = std::max(e.body.run + 1, kShortest);
    const std::size_t extra = want - kShortest;
    const bool paid = !extra || !allowance_ || allowance_->take(core::saturating_add(extra, extra));
    fence_[e.record] = paid ? want : 0;
    if (!paid) return;
    const Delimited& d = divs_[e.record];
    note_run(line_start(text_, d.open), d.open, want);
    note_run(line_start(text_, d.close), d.close, want);
  }

 private:
  // A colon run starting at `at` of the line starting at `ls` counts for
  // the divs whose body prefix ends at most three spaces before it.
  void note_run(std::size_t ls, std::size_t at, std::size_t run) {
    if (open_.empty()) return;
    std::size_t lo = at;
    while (lo > ls && at - lo < 3 && text_[lo - 1] == ' ') --lo;
    open_.each_level(lo - ls, at - ls, [&](Open::Entry& e) { e.body.run = std::max(e.body.run, run); });
  }

  std::vector<Edit> edits(const std::vector<bool>& taken) const {
    std::vector<Edit> out;
    for (std::size_t i = 0; i < divs_.size(); ++i) {
      if (!taken[i]) continue;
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
  Open open_;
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
