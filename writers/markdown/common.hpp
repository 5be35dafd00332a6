// Small pieces of markdown syntax shared by the markdown dialect writers and
// the CommonMark writer: link destinations, indented code, the word-boundary
// and named-reference tests of text escaping, autolinks, code spans and HTML
// text as fill pieces. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "writers/common/fill.hpp"

namespace velorin::writers::markdown_common {

using common::fill::Piece;
using common::fill::Pieces;

// A code fence's info, where backslash escapes and character references
// are read: a backslash that would escape what follows is doubled and every
// "&" is written "&amp;". Some readers decode references before escapes
// ("\&#65;" is "\A" there), others in one pass; this form reads back the
// same either way.
std::string escape_literal(std::string_view text);

// The first word of a class, all a fence's info keeps of it as the
// language: the class without leading white space, up to the next.
std::string_view fence_word(std::string_view cls);

// The link destination and optional title as written between "(" and ")".
// A URL that would not read back bare (white space, controls, "<", ">",
// unbalanced parentheses) is written between angle brackets; backslashes
// that would be read as escapes are doubled, and double quotes of the title
// get a backslash.
std::string destination(const ast::Target& target);

// The code as an indented code block: four spaces before each non-empty
// line, trailing line feeds dropped.
std::string indent_code(std::string_view code);
// Whether the indented form keeps the code: it holds a line, and its first
// and last lines are not blank (a final line feed makes a blank last line),
// since blank lines at the edges of indented code are not part of it.
bool indented_form_keeps(std::string_view code);

// False only when both characters exist and are alphanumeric (0 means "no
// character").
bool is_word_boundary(char32_t previous, char32_t next);

// The text begins with "&", an HTML5 character-reference name and ";".
bool begins_named_entity(std::string_view text);

// The text begins with a numeric character reference ("&#12;", "&#x1F;") or
// a named one.
bool begins_char_reference(std::string_view text);

// "<label>" when the link is written as an autolink: its content is one Str
// that reads back from the brackets as the same text, and the URL is that
// text (percent escapes aside) or, for an address, "mailto:" and the text.
std::optional<std::string> autolink(const ast::Inlines& content, const ast::Target& target);

// The code between backtick fences one longer than its longest backtick run
// (with a space inside each fence when the code holds backticks or has a
// space at both ends).
std::string code_span(std::string_view code);

// Whether a list may not start right under a paragraph line in CommonMark:
// one not counting from 1, or whose first item is empty, is read into the
// line above as text.
bool list_cannot_interrupt(const ast::Block& block);

// Code spans side by side would share their fences ("`a``b`" is one span
// of "a``b"; their attributes are not written): the end of the run of code
// that starts at inlines[i] when it holds two or more, their texts joined
// in `text`, and i otherwise.
std::size_t code_run(std::span<const ast::Inline> inlines, std::size_t i, std::string& text);

// Whether an emphasis written as the delimiter run at pieces[open], the
// pieces after it and the same run appended at the end reads back as
// emphasis: the opening run must be left-flanking and the closing one
// right-flanking ("d**.**x" is neither: the marks stay text and a later
// "**" closes them over the words between). `next` is the inline written
// after it. Runs of "*", "_" and "~~" are judged; others always pass.
bool emphasis_flanks(const Pieces& pieces, std::size_t open, std::string_view delimiter, const ast::Inline* next);
// The HTML element of such a run ("em", "strong", "del").
std::string_view emphasis_tag(std::string_view delimiter);

// Drops the hard breaks (with their mark `hard_break`) and spaces that end
// a paragraph's pieces: a break there is none, and its backslash would show.
void drop_trailing_breaks(Pieces& pieces, std::string_view hard_break);

// One line of a line block: spaces and soft breaks one space, and a hard
// break inside it ends a line of the text as the lines' own breaks do (its
// mark kept). A bar line (`bars`) holds no break: there it is a space.
std::string line_block_line(const Pieces& pieces, std::string_view hard_break, bool bars);

// Whether pieces[k] is the text a hard break is written with, the line
// break right after it.
inline bool hard_break_mark(std::span<const Piece> pieces, std::size_t k, std::string_view hard_break) {
  return !hard_break.empty() && pieces[k].str == hard_break && k + 1 < pieces.size() &&
         pieces[k + 1].kind == Piece::Kind::LineBreak;
}

// The word a break at pieces[k] would put at a line start, as that line
// reads: the text pieces after the break up to the next one, without the
// spaces kept before the word (up to three still let a line open a block)
// and without the mark of a hard break ending it (`hard_break`; judged
// without it, a word counts as a marker at least as often). Content held
// by a piece counts as a letter. Reading stops past `limit` bytes; `end`
// gets the index after the last piece read.
std::string word_after_break(const Pieces& pieces, std::size_t k, std::string_view hard_break, std::size_t limit,
                             std::size_t& end);

// A line starting at pieces[0] may read as a rule of spaced characters
// ("- - -", "-- -"), wherever a wrap ends it.
bool spaced_rule_start(std::span<const Piece> pieces, std::string_view hard_break);

// Keeps the break at pieces[k] on its line as a space, and the breaks right
// before it, since the word after those would begin with this space.
void keep_break(Pieces& pieces, std::size_t k);

// Appends HTML text: whole, or (split) cut into words at spaces outside
// double quotes so a long tag can wrap between its attributes.
void push_html(Pieces& pieces, std::string_view html, bool split);

// The delimiter a decimal list number keeps where only "." and ")" close
// one: parentheses become ")", anything else ".".
inline ast::ListNumberDelim decimal_delim(ast::ListNumberDelim d) {
  return d == ast::ListNumberDelim::OneParen || d == ast::ListNumberDelim::TwoParens ? ast::ListNumberDelim::OneParen
                                                                                     : ast::ListNumberDelim::Period;
}

// Which runs of the fence character a code fence must outgrow.
enum class FenceRuns {
  // Runs that open a line after at most three blanks: only those can close
  // the fence. A tab counts as one blank, since inside a list item or a
  // quote the marker may leave it a single column wide.
  LineStart,
  // Every run, wherever it stands.
  Anywhere,
};

// The length of a fence of `c` one longer than the text's longest run of
// the kind, at least 3.
std::size_t fence_length(std::string_view text, char c, FenceRuns runs);

// The text between two fences of `c` sized for it, the info text right
// after the opening one.
std::string fenced(char c, FenceRuns runs, std::string_view info, std::string_view text);

// Length of the longest run of `c` anywhere in the text.
std::size_t longest_run(std::string_view text, char c);

// The text without one line feed at its end (a block's text ends with the
// line feed the block's own end writes).
inline std::string_view strip_one_line_feed(std::string_view t) {
  if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  return t;
}

// The characters a backslash can escape.
inline bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

}  // namespace velorin::writers::markdown_common
