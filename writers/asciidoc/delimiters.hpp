// Delimiters of AsciiDoc quotes and admonitions. A delimited block ends at
// the first line equal to its delimiter, whatever the nesting, so its
// delimiter is the shortest run of four or more of its character that no
// line of its body equals (trailing blanks aside). The blocks are written in
// place with a one-character stand-in for each delimiter; once the output is
// finished one pass over it sizes every delimiter from the lines of its body,
// innermost first, so that a chain of nested quotes costs one scan of the
// output instead of one per level.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace velorin::writers::asciidoc {

// A delimited block of an output text: where its opening and closing
// stand-ins are (each one byte, the delimiter character), the length of
// the line prefix its body is written under, and whether its body goes in
// an open block ("--" lines inside the delimiters) unless a line of the body
// is "--" already, which would end it.
struct Delimited {
  std::size_t open = 0;
  std::size_t close = 0;
  std::size_t prefix = 0;
  char c = '_';
  bool open_block = false;
};

// Replaces the stand-ins of the blocks (properly nested, in the order they
// were opened) by their delimiters. A line belongs to the body of a block
// when it lies between the block's stand-ins and starts with exactly the
// block's prefix; the lines of nested blocks written under the same prefix
// count for the enclosing blocks too.
void size_delimiters(std::string& text, std::span<const Delimited> blocks);

}  // namespace velorin::writers::asciidoc
