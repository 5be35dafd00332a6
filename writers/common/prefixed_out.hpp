// An output text for writers that indent nested blocks: every line after a
// line feed that gets content starts with the current prefix, so a nested
// block is written once, in place, however deep it sits, instead of being
// rendered apart and re-indented by each enclosing level.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
  }
  bool wrote_since(Mark m) const { return buf_.size() != m.size; }
  // Removes line feeds from the end, never below the mark.
  void trim_line_feeds(Mark floor);

  // Adds to the prefix of later lines; returns what pop_prefix restores.
  std::size_t push_prefix(std::string_view p) {
    std::size_t old = prefix_.size();
    prefix_.append(p);
    return old;
  }
  void pop_prefix(std::size_t old) { prefix_.resize(old); }

  // Whether a carriage return before a line feed is dropped on the lines
  // written while a prefix is in force (off by default).
  void set_drop_cr_in_prefixed(bool on) { drop_cr_ = on; }

  // The prefix of each line is paid from `allowance` (borrowed, per
  // conversion); a line whose prefix it cannot pay is written without one.
  void set_allowance(NestingAllowance* allowance) { allowance_ = allowance; }
  NestingAllowance* allowance() const { return allowance_; }

  const std::string& text() const { return buf_; }
  std::string take() { return std::move(buf_); }

 private:
  std::string buf_;
  std::string prefix_;
  bool line_start_ = false;  // a line feed was the last thing written
  bool drop_cr_ = false;
  NestingAllowance* allowance_ = nullptr;
};

}  // namespace velorin::writers::common
