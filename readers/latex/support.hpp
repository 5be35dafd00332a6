// Free helpers of the LaTeX reader: text tests, inline-list building and the
// name tables that do not need the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ast/document.hpp"
#include "core/limits.hpp"
#include "readers/latex/parser.hpp"

namespace velorin::readers::latex::support {

inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A letter of a control word's name; "@" is one where `at` says so.
inline bool is_name_letter(char32_t c, bool at) { return is_ascii_letter(c) || (at && c == '@'); }
bool is_block_ws(char32_t c);
bool is_alnum(char32_t c);

std::string utf8(std::u32string_view s);
std::u32string utf32(std::string_view s);
void append(std::string& buf, char32_t c);
std::u32string trim_ws(std::u32string_view s);
std::u32string_view trim_view(std::u32string_view s);

// What a comment takes, from just past its "%": its text runs to the line
// end; the line end and the next line's indent go with it, as TeX reads
// them, unless `keeps_line_end` (given the line end's offset) keeps the line
// end, as one before a blank line that ends a paragraph. `at(k)` is the
// character at offset k (kNone past the end), `past_blanks(k)` the offset
// past the blanks at k. `line_end`: where the text stops; `end`: past all
// that goes.
struct CommentReach {
  std::size_t line_end;
  std::size_t end;
};
template <class At, class PastBlanks, class KeepsLineEnd>
CommentReach comment_reach(const At& at, std::size_t k, const PastBlanks& past_blanks,
                           const KeepsLineEnd& keeps_line_end) {
  while (at(k) != kNone && at(k) != '\n') ++k;
  if (at(k) != '\n' || keeps_line_end(k)) return {k, k};
  return {k, past_blanks(k + 1)};
}
// The same with the line end always going and spaces and tabs as blanks.
template <class At>
std::size_t comment_end(const At& at, std::size_t k) {
  auto past_blanks = [&](std::size_t j) {
    while (at(j) == ' ' || at(j) == '\t') ++j;
    return j;
  };
  return comment_reach(at, k, past_blanks, [](std::size_t) { return false; }).end;
}

// Where the raw text holds, at or after `from`, the control word `word`
// (backslash included) followed by no ASCII letter; npos when it does not.
std::size_t find_control_word(std::u32string_view text, std::u32string_view word, std::size_t from = 0);

// A line feed or a carriage return: either ends a line.
inline bool line_end(char32_t c) { return c == '\n' || c == '\r'; }

// Where a "\verb" or "\verb*" starting at text[i] ends, and whether its
// delimiter closed it: TeX reads its text with "%", "&", braces and
// backslashes as plain characters. The star is one right after the name or
// past tabs; spaces and tabs after either are skipped. One its delimiter
// does not close ends before its line end (TeX stops there), so that no
// scan looks at the same text twice; so does one whose name (and star) a
// line end follows, which has no delimiter: scanners keep that line end as
// it stands. Nothing when no "\verb" starts there, or when its name (and
// star) end the text.
struct VerbSpan {
  std::size_t end;
  bool closed;
};
std::optional<VerbSpan> verb_span(std::u32string_view text, std::size_t i);
// Whether `next`, after the blanks that follow "\verb", is the star of the
// starred form: right after the name or past tabs only; past a space a "*"
// is the delimiter.
inline bool verb_starred(std::u32string_view blanks, char32_t next) {
  return next == '*' && blanks.find(U' ') == std::u32string_view::npos;
}

// Pieces of the text between separators met outside braces, as views of
// it or as copies; sep_len(i) gives the length of a separator starting at
// text[i], or 0; skip(i) the end of a span starting there whose braces and
// separators are plain text, or 0.
template <class SepLen, class Skip>
std::vector<std::u32string_view> pieces_outside_braces(std::u32string_view text, SepLen&& sep_len, Skip&& skip) {
  std::vector<std::u32string_view> pieces;
  std::size_t depth = 0, start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (std::size_t end = skip(i)) {
      i = end - 1;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      depth -= depth > 0;
    } else if (depth == 0) {
      if (std::size_t n = sep_len(i)) {
        pieces.push_back(text.substr(start, i - start));
        i += n - 1;
        start = i + 1;
      }
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}
template <class SepLen>
std::vector<std::u32string_view> pieces_outside_braces(std::u32string_view text, SepLen&& sep_len) {
  return pieces_outside_braces(text, sep_len, [](std::size_t) -> std::size_t { return 0; });
}
template <class SepLen>
std::vector<std::u32string> split_outside_braces(std::u32string_view text, SepLen&& sep_len) {
  std::vector<std::u32string> out;
  for (std::u32string_view piece : pieces_outside_braces(text, sep_len)) out.emplace_back(piece);
  return out;
}

// Whether the name equals one of the literals (std::string_view or
// std::u32string_view names).
template <class Str, class... Names>
bool one_of(const Str& name, const Names&... names) {
  using View = std::basic_string_view<typename Str::value_type>;
  const View v(name);
  // A literal's length is known: no strlen per word the reader meets.
  auto view = [](const auto& n) {
    using N = std::remove_cvref_t<decltype(n)>;
    if constexpr (std::is_array_v<N>) return View(n, std::extent_v<N> - 1);
    else return View(n);
  };
  return ((v == view(names)) || ...);
}

bool has_command(std::u32string_view text, std::string_view name);
// "\let\chapter\section": the fallback of classes without chapters, never
// reached in a class that has them.
bool chapter_fallback(std::string_view name, std::string_view target);
// Whether the text holds such a fallback.
bool lets_chapter_to_heading(std::u32string_view text);
std::optional<std::int32_t> section_intrinsic(std::string_view name);
// The preamble and layout commands that give nothing at a block's start,
// their arguments dropped.
bool block_command(std::string_view name);
// The letter class's commands that print their argument as a paragraph of
// its own: "opening", "closing", "cc", "encl".
bool letter_paragraph(std::string_view name);
std::vector<std::u32string> split_on_command(std::u32string_view text, std::string_view name);
// Where one use of an argument stands in a macro's substituted text.
struct ArgumentSpan {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t arg = 0;
};
// The body with its parameters replaced by the arguments; where `spans` is
// given it receives the [begin, end) of each argument's text in the result,
// an empty one's too, in order.
std::u32string substitute_macro(std::u32string_view body, const std::vector<std::u32string>& args,
                                std::vector<ArgumentSpan>* spans = nullptr);
// A delimiter of a macro's parameter as TeX reads it: comments gone, a run
// of blanks one space, none after a control word.
std::u32string folded_delimiter(std::u32string_view text, bool at);
unsigned command_arg_count(std::string_view name);
bool math_env(std::u32string_view name);
// The arguments after "\\begin{name}" that set layout, not text: optional
// ones in square brackets first (when `options`), then `groups` braced ones.
struct LayoutArguments {
  bool options = false;
  int groups = 0;
};
std::optional<LayoutArguments> layout_arguments(std::u32string_view name);
// Environments of a declaration that TeX sets within the line ("\\begin{small}",
// "\\begin{em}"): they open a group and start no paragraph.
bool declaration_env(std::u32string_view name);
// Where a paragraph TeX sets within the line ends: a control word that ends
// it or sets material of its own (a heading, a list, a rule), and the \begin
// of an environment other than a declaration's or a formula.
bool ends_paragraph(std::string_view word);
// The commands that end a paragraph wherever one can end: \par, \endgraf
// and the page breaks. Each has a bit of its own (1 << index), so that a
// set of them can say which the document has redefined.
inline constexpr std::string_view kParagraphBreaks[] = {"par", "endgraf", "newpage", "clearpage", "cleardoublepage"};
// Where the spacing argument of a line break ("\\\\[2pt]") that opens at
// `open` ends (past its "]"), looked for in `text` as LaTeX reads it: not
// past a paragraph's end, a "}" closing a group around it or an "\\end",
// nor (`in_row`) past a cell's "&". None when it stops first, or runs past
// kLineBreakArgument characters: such a "[" is text.
inline constexpr std::size_t kLineBreakArgument = core::limits::kLatexLineBreakArgument;
std::optional<std::size_t> line_break_argument_end(std::u32string_view text, std::size_t open, bool in_row);
// The bit of the paragraph break named `word`, 0 for any other name.
unsigned paragraph_break_bit(std::string_view word);
unsigned paragraph_break_bit(std::u32string_view word);
// Vertical space that, within a paragraph, goes below its line and ends
// nothing ("\vspace", "\bigskip").
bool vertical_space(std::string_view word);
bool begins_within_line(std::u32string_view env);
// Environments whose body TeX reads as characters up to their end marker, not
// as commands: the code environments, and those that print nothing (below).
bool verbatim_env(std::u32string_view name);
// An environment whose name ends in "verbatim" or "Verbatim", starred or not.
bool verbatim_named(std::u32string_view name);
// "comment", and "filecontents", whose body is written to a file.
bool silent_verbatim_env(std::u32string_view name);
// Environments of drawing code: "tikzpicture", "pgfpicture", "picture", "pspicture".
bool drawing_env(std::u32string_view name);

// A list of the one block, moved in (a braced list would copy it).
ast::Blocks one_block(ast::Block b);

void flush_buf(std::string& buf, ast::Inlines& out);
void emit(ast::Inlines& out, std::string& buf, ast::Inline inl);
void emit_all(ast::Inlines& out, std::string& buf, ast::Inlines inls);
void push_whitespace(ast::Inlines& out, ast::Inline ws);
// Appends `more`; a blank it starts with joins one `out` ends with.
void append_joining_blank(ast::Inlines& out, ast::Inlines more);
// Where a font's wrapper ends the inlines before `seam` and one of the same
// kind starts them there (after a blank), one wrapper holds both: a group's
// close read in between split the font's run. Looks `levels` wrappers deep.
void join_switch_seam(ast::Inlines& out, std::size_t seam, int levels = 4);
std::optional<ast::Inline> group_span(ast::Inlines inls);
ast::Inlines trim_inlines(ast::Inlines inls);

// Moves one leading and one trailing Space or SoftBreak out of the list and
// wraps the rest.
template <class Wrap>
ast::Inlines extract_spaces(ast::Inlines inls, Wrap&& wrap) {
  auto is_ws = [](const ast::Inline& i) {
    return i.kind() == ast::Inline::Kind::Space || i.kind() == ast::Inline::Kind::SoftBreak;
  };
  std::optional<ast::Inline> lead, trail;
  std::size_t b = 0, e = inls.size();
  if (b < e && is_ws(inls[b])) lead = std::move(inls[b++]);
  if (b < e && is_ws(inls[e - 1])) trail = std::move(inls[--e]);
  ast::Inlines middle(std::make_move_iterator(inls.begin() + b), std::make_move_iterator(inls.begin() + e));
  ast::Inlines out;
  if (lead) out.push_back(std::move(*lead));
  out.push_back(wrap(std::move(middle)));
  if (trail) out.push_back(std::move(*trail));
  return out;
}

std::optional<Switch> switch_kind(std::string_view name);
ast::Inline wrap_switch(Switch kind, ast::Inlines inls);
// The inlines a declaration sets: nothing but white space stays as it is,
// typewriter text is wrapped whole, other text without its outer spaces.
ast::Inlines switched(Switch kind, ast::Inlines inls);
// The switches (one bit per Switch) a declaration such as \mdseries or
// \normalfont turns off; 0 for other names.
std::uint8_t cancelled_switches(std::string_view name);
// The shape after a font change, `italic` before it: \emph (`toggles`)
// turns it over; an italic font sets it; small caps and a change cancelling
// italic (\upshape, \textup) take it off; any other change keeps it.
bool italic_after(bool italic, std::optional<Switch> sets, std::uint8_t cancels = 0, bool toggles = false);
// What a cancelling declaration sets, marked for the switches `kinds` it
// takes it out of; `switched_apart` sets `inls` by `kind` but for the
// marked parts, which it leaves outside (splitting the nodes around them);
// with `keep_marks` the marks stay, for a switch of its kind around it.
ast::Inline cancel_mark(std::uint8_t kinds, ast::Inlines inls);
ast::Inlines switched_apart(Switch kind, ast::Inlines inls, bool keep_marks = false);
std::optional<std::string_view> symbol_text(std::string_view name);
std::string resolve_accent_base(std::u32string_view text);
std::string apply_accent(Accent accent, std::string_view base);

}  // namespace velorin::readers::latex::support
