#include "writers/asciidoc/delimiters.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/common/stand_ins.hpp"

namespace velorin::writers::asciidoc {

namespace {

using Delimited = common::PrefixedOut::Delimited;

// The lengths of lines that are runs of one character, kept as disjoint
// spans so that the shortest free length is found at once however many
// nested delimiters took the lengths below it.
class Runs {
 public:
  void add(std::size_t first, std::size_t last) {
    auto it = spans_.upper_bound(first);
    if (it != spans_.begin()) {
      auto before = std::prev(it);
      if (before->second + 1 >= first) {
        first = before->first;
        last = std::max(last, before->second);
        it = spans_.erase(before);
      }
    }
    while (it != spans_.end() && it->first <= last + 1) {
      last = std::max(last, it->second);
      it = spans_.erase(it);
    }
    spans_.emplace(first, last);
  }
  std::size_t shortest_free(std::size_t from) const {
    auto it = spans_.upper_bound(from);
    if (it == spans_.begin()) return from;
    --it;
    return it->second >= from ? it->second + 1 : from;
  }
  // The smaller set goes into the larger, so that a line's length moves
  // a logarithmic number of times up a chain of blocks.
  void merge(Runs&& other) {
    if (other.spans_.size() > spans_.size()) std::swap(spans_, other.spans_);
    for (const auto& [first, last] : other.spans_) add(first, last);
    other.spans_.clear();
  }

 private:
  std::map<std::size_t, std::size_t> spans_;
};

// What the lines of a body hold that its delimiter must not equal.
struct Body {
  Runs underscores, equals;
  bool dashes = false;  // a line "--"

  Runs& runs(char c) { return c == '=' ? equals : underscores; }
  void merge(Body&& other) {
    underscores.merge(std::move(other.underscores));
    equals.merge(std::move(other.equals));
    dashes = dashes || other.dashes;
  }
};

constexpr std::size_t kShortest = 4;

// The length of a line that a delimiter of `c` that long would be ended by
// (a run of four or more, trailing blanks aside), or 0.
std::size_t run_line(std::string_view line, char c) {
  if (line.empty() || line[0] != c) return 0;
  const std::size_t last = line.find_last_not_of(" \t\r");
  if (last == std::string_view::npos || last + 1 < kShortest) return 0;
  line = line.substr(0, last + 1);
  return line.find_first_not_of(c) == std::string_view::npos ? line.size() : 0;
}

using OpenBlocks = common::stand_ins::OpenBlocks<Body>;

struct Sized {
  std::size_t length = 0;
  bool wrap = false;
};

struct Edit {
  std::size_t start, end;
  std::string text;
};

using common::stand_ins::line_start;
using common::stand_ins::StandIn;

bool all_spaces(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

class Sizer {
 public:
  Sizer(std::string_view text, std::span<const Delimited> blocks)
      : text_(text), blocks_(blocks), sized_(blocks.size()), open_(blocks.size()) {}

  std::vector<Edit> run() { return edits(common::stand_ins::pass(text_, blocks_, open_, *this)); }

  // A line holding stand-ins is a delimiter line, counted once sized.
  void line(std::size_t start, std::size_t end, std::span<const StandIn> on_line) {
    if (on_line.empty()) note_line(text_.substr(start, end - start));
  }

  void closed(OpenBlocks::Entry& o) {
    const Delimited& b = blocks_[o.record];
    Sized& s = sized_[o.record];
    s.wrap = b.open_block && !o.body.dashes;
    s.length = o.body.runs(b.stand_in).shortest_free(kShortest);
    // The body, the delimiter lines and the open block's lines are lines
    // of the enclosing bodies under the same prefix.
    if (Body* up = owner(o.prefix)) up->merge(std::move(o.body));
    const std::size_t open_line = line_start(text_, b.open);
    if (all_spaces(text_.substr(open_line, b.open - open_line)))
      if (Body* up = owner(b.open - open_line)) up->runs(b.stand_in).add(s.length, s.length);
    const std::size_t close_line = line_start(text_, b.close);
    if (all_spaces(text_.substr(close_line, b.close - close_line))) {
      if (Body* up = owner(b.close - close_line)) {
        up->runs(b.stand_in).add(s.length, s.length);
        up->dashes = up->dashes || s.wrap;
      }
    }
  }

 private:
  // The innermost open block whose body the line at this indentation
  // belongs to: one written under exactly that prefix.
  Body* owner(std::size_t indent) {
    OpenBlocks::Entry* e = open_.at(indent);
    return e && e->prefix == indent ? &e->body : nullptr;
  }

  void note_line(std::string_view line) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) return;
    std::string_view rest = line.substr(indent);
    if (rest == "--") {
      if (Body* b = owner(indent)) b->dashes = true;
      return;
    }
    const char c = rest[0];
    if (c != '_' && c != '=') return;
    const std::size_t run = run_line(rest, c);
    if (!run) return;
    if (Body* b = owner(indent)) b->runs(c).add(run, run);
  }

  std::vector<Edit> edits(const std::vector<bool>& taken) const {
    std::vector<Edit> out;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (!taken[i]) continue;
      const Delimited& b = blocks_[i];
      const Sized& s = sized_[i];
      const std::string delimiter(s.length, b.stand_in);
      const std::size_t close_line = line_start(text_, b.close);
      const std::string_view prefix = text_.substr(close_line, b.close - close_line);
      if (!s.wrap) {
        out.push_back({b.open, b.open + 1, delimiter});
        out.push_back({b.close, b.close + 1, delimiter});
        continue;
      }
      std::string open = delimiter;
      open.append("\n").append(prefix).append("--");
      std::string close = "\n";
      close.append(prefix).append("--\n").append(prefix).append(delimiter);
      out.push_back({b.open, b.open + 1, std::move(open)});
      out.push_back({close_line, b.close + 1, std::move(close)});
    }
    std::sort(out.begin(), out.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    return out;
  }

  std::string_view text_;
  std::span<const Delimited> blocks_;
  std::vector<Sized> sized_;
  OpenBlocks open_;
};

}  // namespace

std::string code_delimiter(std::string_view code, char c) {
  std::vector<std::size_t> taken;
  for (std::size_t start = 0; start <= code.size();) {
    const std::size_t end = common::stand_ins::line_end(code, start);
    if (const std::size_t run = run_line(code.substr(start, end - start), c)) taken.push_back(run);
    start = end + 1;
  }
  std::sort(taken.begin(), taken.end());
  std::size_t n = kShortest;
  for (std::size_t t : taken) {
    if (t == n) ++n;
    else if (t > n) break;
  }
  return std::string(n, c);
}

void size_delimiters(std::string& text, std::span<const Delimited> blocks, common::NestingAllowance*) {
  if (blocks.empty()) return;
  const std::vector<Edit> edits = Sizer(text, blocks).run();
  std::size_t grow = 0;
  for (const Edit& e : edits) grow += e.text.size();
  common::stand_ins::apply_edits(text, edits, grow, [](std::string& out, const Edit& e) { out.append(e.text); });
}

}  // namespace velorin::writers::asciidoc
