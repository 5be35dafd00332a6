// Where an Org emphasis or verbatim mark may open (after white space, some
// punctuation or the line's start) and close: after a character that is not
// white space, before white space, some punctuation or the line's end. The reader and the writer share these, so that a span the writer
// guards is the span the reader reads.
#pragma once

namespace velorin::readers::org {

// White space around marks: the characters Emacs gives white-space syntax
// in an Org buffer. Not the Unicode set: the zero width space is in it,
// vertical tab, NEL and the line and paragraph separators are not.
constexpr bool is_mark_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0xA0 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether `c` may stand before an opening mark.
constexpr bool may_precede_opening_mark(char32_t c) {
  return is_mark_space(c) || c == '"' || c == '\'' || c == '(' || c == '-' || c == '{';
}

// Whether `c` may follow a closing mark.
constexpr bool may_follow_closing_mark(char32_t c) {
  switch (c) {
    case '!': case '"': case '\'': case ')': case ',': case '-': case '.':
    case ':': case ';': case '?': case '[': case '}':
    // A backslash too: "*Name*\\" is bold text before a forced line break.
    case '\\':
      return true;
    default:
      return is_mark_space(c);
  }
}

}  // namespace velorin::readers::org
