// The output of the DokuWiki writer: text written in order, with block
// quotes applied as it is written and separators that appear only when
// the block after them writes something.
//
// A block quote puts ">" before each non-empty line of its content, or "> "
// when the line does not start with ">" already, and drops a line feed
// ending its content. Nested quotes are not rewritten level by level: every
// quote open around the current position is a frame, line feeds wait in the
// frame that received them until the next character shows whether they end
// the quote, and the markers of all frames at the start of a line are
// written once, when that line's first character arrives.
//
// Text with carriage returns is left to the writer's level-by-level quotes:
// a quote also drops a carriage return before a line feed, one per level,
// which this one-pass scheme does not track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/common/nesting.hpp"

namespace velorin::writers::dokuwiki {

class Sink {
 public:
  // Text at the current position, inside every open quote.
  void put(std::string_view text);
  void put(char c) { put(std::string_view(&c, 1)); }

  // Text whose lines after the first take no quote markers: the lines of
  // a code element, which the wiki reads to its end tag as they are.
  void put_verbatim(std::string_view text);

  void open_quote();
  void close_quote();

  // Announces a block: `separator` is written before the first thing the
  // block writes, and not at all when it writes nothing. Calls nest;
  // settle() ends the innermost and tells whether its block wrote anything.
  void expect(std::string_view separator);
  bool settle();

  // The quote markers of a line beyond the first are paid from `allowance`
  // (borrowed, per conversion); a line it cannot pay for gets one.
  void set_allowance(common::NestingAllowance* allowance) { allowance_ = allowance; }

  // The last character written, or the one the next text will follow
  // (a waiting separator's, a quote marker's); '\n' at the start.
  char last() const;

  // The finished text; every quote must be closed.
  std::string take();

 private:
  struct Frame {
    std::uint64_t held = 0;  // line feeds received and not passed on
  };
  struct Announced {
    std::string_view separator;
    std::size_t depth;  // open quotes when announced
    bool delivered = false;
  };
  std::size_t depth() const { return frames_.size(); }
  // Text at the top reaches every quote: all waiting separators go out.
  void deliver_all();
  // Line feeds at the top reach only the innermost quote.
  void deliver_at(std::size_t depth);
  void deliver_one(Announced& a);
  void write_raw(std::string_view text);
  void text_run(std::string_view text);
  void line_feeds(std::size_t frame_depth, std::uint64_t count);
  // Held line feeds and the markers of the quotes at the start of a line.
  void flush_line_start(char first);

  std::string out_;
  std::vector<Frame> frames_;
  // Frames from this index up are at the start of a line.
  std::size_t line_start_from_ = 0;
  std::vector<Announced> announced_;
  // Indices into announced_, depths ascending.
  std::vector<std::size_t> undelivered_;
  common::NestingAllowance* allowance_ = nullptr;
};

}  // namespace velorin::writers::dokuwiki
