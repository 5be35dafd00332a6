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

struct Open {
  std::size_t block;
  std::size_t prefix;
  // The largest prefix of this block and those around it: never smaller
  // along the stack, so the owner of a line is found by bisection.
  std::size_t level;
  Body body;
};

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
      : text_(text), blocks_(blocks), sized_(blocks.size()), valid_(blocks.size(), false), open_(blocks.size(), false) {}

  std::vector<Edit> run() {
    const std::vector<StandIn> stand_ins = common::stand_ins::collect(
        blocks_,
        [&](const Delimited& b) {
          return b.open < b.close && b.close < text_.size() && text_[b.open] == b.stand_in && text_[b.close] == b.stand_in;
        },
        valid_);
    common::stand_ins::walk_lines(
        text_, stand_ins, [&] { return stack_.empty(); },
        [&](std::size_t start, std::size_t end, std::span<const StandIn> on_line) {
          if (on_line.empty()) {
            note_line(text_.substr(start, end - start));
            return;
          }
          for (const StandIn& e : on_line) {
            if (e.close) close(e.record);
            else open(e.record);
          }
        });
    while (!stack_.empty()) close(stack_.back().block);
    return edits();
  }

 private:
  // The innermost open block whose body the line at this indentation
  // belongs to.
  Body* owner(std::size_t indent) {
    auto it = std::upper_bound(stack_.begin(), stack_.end(), indent,
                               [](std::size_t i, const Open& o) { return i < o.level; });
    if (it == stack_.begin()) return nullptr;
    --it;
    return it->level == indent && it->prefix == indent ? &it->body : nullptr;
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
    rest = rest.substr(0, rest.find_last_not_of(" \t\r") + 1);
    if (rest.size() < kShortest || rest.find_first_not_of(c) != std::string_view::npos) return;
    if (Body* b = owner(indent)) b->runs(c).add(rest.size(), rest.size());
  }

  void open(std::size_t i) {
    const std::size_t prefix = blocks_[i].prefix;
    open_[i] = true;
    stack_.push_back({i, prefix, stack_.empty() ? prefix : std::max(prefix, stack_.back().level), {}});
  }

  void close(std::size_t i) {
    // A block closed out of order closes those opened inside it first.
    if (!open_[i]) return;
    while (stack_.back().block != i) close(stack_.back().block);
    Open o = std::move(stack_.back());
    stack_.pop_back();
    open_[i] = false;
    const Delimited& b = blocks_[i];
    Sized& s = sized_[i];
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

  std::vector<Edit> edits() const {
    std::vector<Edit> out;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (!valid_[i]) continue;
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
  std::vector<bool> valid_;
  std::vector<bool> open_;
  std::vector<Open> stack_;
};

}  // namespace

void size_delimiters(std::string& text, std::span<const Delimited> blocks, common::NestingAllowance*) {
  if (blocks.empty()) return;
  const std::vector<Edit> edits = Sizer(text, blocks).run();
  std::size_t grow = 0;
  for (const Edit& e : edits) grow += e.text.size();
  common::stand_ins::apply_edits(text, edits, grow, [](std::string& out, const Edit& e) { out.append(e.text); });
}

}  // namespace velorin::writers::asciidoc
