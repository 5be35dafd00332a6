// An output text for writers that indent nested blocks: every line after a
// line feed that gets content starts with the current prefix, so a nested
// block is written once, in place, however deep it sits, instead of being
// rendered apart and re-indented by each enclosing level.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writers/common/nesting.hpp"

namespace velorin::writers::common {

class PrefixedOut {
 public:
  // A position to roll back to or trim down to.
  struct Mark {
    std::size_t size = 0;
    bool line_start = false;
  };

  // Appends the text; empty lines get no prefix.
  void append(std::string_view text);
  void append(char c) { append(std::string_view(&c, 1)); }

  Mark mark() const { return {buf_.size(), line_start_}; }
  // Drops everything written since the mark.
  void rollback(Mark m) {
    buf_.resize(m.size);
    line_start_ = m.line_start;
    while (!delimited_.empty() && delimited_.back().open >= m.size) delimited_.pop_back();
    for (auto it = delimited_.rbegin(); it != delimited_.rend() && it->close != kOpen && it->close >= m.size; ++it)
      it->close = kOpen;
  }
  bool wrote_since(Mark m) const { return buf_.size() != m.size; }
  // Removes line feeds from the end, never below the mark.
  void trim_line_feeds(Mark floor);

  // Adds to the prefix of later lines; returns what pop_prefix restores.
  std::size_t push_prefix(std::string_view p) {
    std::size_t old = prefix_.size();
    prefix_.append(p);
    std::size_t last = p.find_last_not_of(' ');
    if (last != std::string_view::npos) ends_.push_back({prefix_.size(), old + last + 1});
    return old;
  }
  void pop_prefix(std::size_t old) {
    prefix_.resize(old);
    while (!ends_.empty() && ends_.back().size > old) ends_.pop_back();
  }
  // The length of the prefix in force.
  std::size_t prefix_size() const { return prefix_.size(); }

  // Whether a carriage return before a line feed is dropped on the lines
  // written while a prefix is in force (off by default).
  void set_drop_cr_in_prefixed(bool on) { drop_cr_ = on; }

  // Whether an empty line gets the prefix without its trailing spaces (a
  // block quote marks its blank lines), instead of nothing (off by default).
  void set_prefix_blank_lines(bool on) { blank_prefix_ = on; }

  // The prefix of each line is paid from `allowance` (borrowed, per
  // conversion); a line whose prefix it cannot pay is written without one.
  void set_allowance(NestingAllowance* allowance) { allowance_ = allowance; }
  NestingAllowance* allowance() const { return allowance_; }

  // Blocks whose delimiters depend on their whole body (longer than any
  // run of their character opening a line of it): each delimiter is
  // written as a one-character stand-in and sized when the text is taken
  // (the format's sizer on the pass of stand_ins.hpp), so that a chain of
  // nested blocks is measured in one pass over the output rather than by
  // rendering each body once per enclosing level.
  static constexpr std::size_t kOpen = static_cast<std::size_t>(-1);
  struct Delimited {
    std::size_t open = 0;      // where the opening stand-in is
    std::size_t close = kOpen;  // where the closing stand-in is
    std::size_t prefix = 0;    // the length of the prefix the body is under
    char stand_in = 0;         // the character of both stand-ins
    // The body goes inside a second, fixed block unless a line of it would
    // end that block (an AsciiDoc quote holding quotes: an open block).
    bool open_block = false;
  };
  // Replaces the stand-ins of the blocks (in the order they were opened).
  using SizeDelimiters = void (*)(std::string& text, std::span<const Delimited> blocks,
                                  NestingAllowance* allowance);
  // What a format's sizer reads beyond the stand-ins (value-initialized:
  // all off).
  struct DelimitedOptions {
    bool open_block;
  };
  // Writes the opening stand-in; returns the block's handle for close_delimited.
  std::size_t open_delimited(char stand_in, SizeDelimiters size, DelimitedOptions options = {});
  // Writes the block's closing stand-in.
  void close_delimited(std::size_t block);

  // The text so far, its delimited blocks not yet sized.
  const std::string& text() const { return buf_; }
  // The finished text, delimiters sized.
  std::string take() {
    if (!delimited_.empty()) {
      size_(buf_, delimited_, allowance_);
      delimited_.clear();
    }
    return std::move(buf_);
  }

 private:
  void blank_line_prefix();

  // For each push that brought more than spaces: the prefix's size after
  // it, and where the prefix's last non-space ends, so that a blank line
  // finds its trimmed prefix without scanning the prefix.
  struct End {
    std::size_t size;
    std::size_t trimmed;
  };
  std::vector<End> ends_;
  std::vector<Delimited> delimited_;
  SizeDelimiters size_ = nullptr;
  std::string buf_;
  std::string prefix_;
  bool line_start_ = false;  // a line feed was the last thing written
  bool drop_cr_ = false;
  bool blank_prefix_ = false;
  NestingAllowance* allowance_ = nullptr;
};

// A table written as the blocks of its caption and cells, in reading order,
// blank lines between those that write something (a table nested deeper
// than the nesting allowance lays out); `blocks` writes one list.
void write_table_cells(PrefixedOut& out, const ast::Table& table, core::FunctionRef<void(const ast::Blocks&)> blocks);

}  // namespace velorin::writers::common
