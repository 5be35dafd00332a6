/*
 * Scans raw LaTeX held as UTF-32, sorts command and environment names into groups, and builds
 * lists of inlines. The scanners work by offset and return positions, views or copies; npos,
 * nullopt or 0 tells the caller that nothing was found at that place. The name tests lean on one
 * another and on the kParagraphBreaks table, so a change to one group can widen another. The
 * inline builders take a list together with a buffer of pending text, which has to be flushed
 * before a node is added or the text would come out after it. Nothing is kept between calls: every
 * result depends on the arguments and on constant tables.
 */
#include "readers/latex/support.hpp"

#include <algorithm>
#include <array>

#include "ast/unicode.hpp"

namespace velorin::readers::latex::support {

using ast::Inline;
using ast::Inlines;

bool is_block_ws(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are spaces of various widths; the zero width space U+200B lies just past
      // the range and does not count.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || (c >= '0' && c <= '9');
  // kNone marks a position past the end of the text, so it is turned away before the Unicode
  // lookup.
  return c != kNone && unicode::is_alphanumeric(c);
}

std::string utf8(std::u32string_view s) {
  std::string out;
  // One byte per character is exact for ASCII text; other characters make the string grow.
  out.reserve(s.size());
  for (char32_t c : s) append(out, c);
  return out;
}

std::u32string utf32(std::string_view s) { return unicode::to_utf32(s); }

void append(std::string& buf, char32_t c) {
  if (c < 0x80) buf.push_back(static_cast<char>(c));
  else unicode::append_utf8(buf, c);
}

// The result is a view into the caller's text, so that text must outlive it; trim_ws makes a copy
// instead. Text that is all white space gives an empty view.
std::u32string_view trim_view(std::u32string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && unicode::is_white_space(s[b])) ++b;
  while (e > b && unicode::is_white_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A hit followed by a letter is the start of a longer name, and the search goes on one character
// later. Looking for "\item" in "\itemize \item" passes over offset 0, where an "i" follows, and
// returns 9.
std::size_t find_control_word(std::u32string_view text, std::u32string_view word, std::size_t from) {
  for (std::size_t at = text.find(word, from); at != std::u32string_view::npos; at = text.find(word, at + 1)) {
    std::size_t after = at + word.size();
    if (after >= text.size() || !is_ascii_letter(text[after])) return at;
  }
  return std::u32string_view::npos;
}

namespace {

// Where the delimiter of a "\verb" starting at i would stand, or npos when
// no "\verb" starts there.
std::size_t verb_delimiter_at(std::u32string_view text, std::size_t i) {
  static constexpr std::u32string_view kVerb = U"\\verb";
  // substr throws when its start lies past the end, so i may be at most text.size().
  if (text.substr(i, kVerb.size()) != kVerb) return std::u32string_view::npos;
  std::size_t j = i + kVerb.size();
  // A letter here makes it another command, such as "\verbatim".
  if (j < text.size() && is_ascii_letter(text[j])) return std::u32string_view::npos;
  // Moves j past the blanks and returns them, since verb_starred has to know whether a space was
  // among them.
  auto past_blanks = [&] {
    std::size_t from = j;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    return text.substr(from, j - from);
  };
  std::u32string_view blanks = past_blanks();
  // In "\verb*|x|" the star belongs to the name and "|" is the delimiter; in "\verb *x*" a space
  // comes first, so the star itself is the delimiter.
  if (j < text.size() && verb_starred(blanks, text[j])) {
    ++j;
    past_blanks();
  }
  // This may equal text.size() when nothing follows the name; verb_span turns that away before it
  // reads the character.
  return j;
}

}  // namespace

// In "\verb|a%b|" with i at 0 the delimiter is at 5 and its match at 9, so the span ends at 10 and
// is closed.
std::optional<VerbSpan> verb_span(std::u32string_view text, std::size_t i) {
  std::size_t j = verb_delimiter_at(text, i);
  if (j >= text.size()) return std::nullopt;  // npos included
  // A line end (CR LF, LF or a lone CR) before the delimiter: it ends there.
  if (line_end(text[j])) return VerbSpan{j, false};
  for (std::size_t k = j + 1; k < text.size(); ++k) {
    if (text[k] == text[j]) return VerbSpan{k + 1, true};
    if (line_end(text[k])) return VerbSpan{k, false};
  }
  return VerbSpan{text.size(), false};
}

std::u32string trim_ws(std::u32string_view s) { return std::u32string(trim_view(s)); }

// Unlike find_control_word, this takes the name without its backslash and as bytes, and tells only
// whether the command occurs. "\chapters" does not count as "chapter".
bool has_command(std::u32string_view text, std::string_view name) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i is below text.size(), so the subtraction cannot wrap; the length test keeps the comparison
    // below inside the text.
    if (text[i] != '\\' || text.size() - i - 1 < name.size()) continue;
    bool match = true;
    for (std::size_t j = 0; j < name.size(); ++j)
      if (text[i + 1 + j] != static_cast<unsigned char>(name[j])) {
        match = false;
        break;
      }
    if (!match) continue;
    std::size_t after = i + 1 + name.size();
    if (after >= text.size() || !is_ascii_letter(text[after])) return true;
  }
  return false;
}

bool chapter_fallback(std::string_view name, std::string_view target) {
  // What counts is that the optional holds a level, not the level's value, so "part" at -1 and
  // "section" at 1 both pass.
  return name == "chapter" && target != name && section_intrinsic(target);
}

// In "\let\chapter=\section" k stops at 4 on "\chapter", moves to 12, skips the "=" and reads
// "section" from 14, which is a heading, so the answer is true. A "\let" that fails any step is
// passed over and the search goes on with the next.
bool lets_chapter_to_heading(std::u32string_view text) {
  static constexpr std::u32string_view kLet = U"\\let";
  static constexpr std::string_view kName = "chapter";
  for (std::size_t at = text.find(kLet); at != std::u32string_view::npos; at = text.find(kLet, at + 1)) {
    std::size_t k = at + kLet.size();
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    // The window holds the backslash, the seven letters and one character more, which has_command
    // needs to see that the name ends there. "\letter" drops out here too, as no backslash follows
    // its first four characters.
    if (k >= text.size() || text[k] != '\\' || !has_command(text.substr(k, kName.size() + 2), kName)) continue;
    k += 1 + kName.size();
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '=')) ++k;
    if (k >= text.size() || text[k] != '\\') continue;
    // The longest heading name, "subsubsection", has 13 letters, so a name cut off at 16 cannot
    // match one by accident.
    std::size_t e = ++k;
    while (e < text.size() && e - k < 16 && is_ascii_letter(text[e])) ++e;
    if (chapter_fallback(kName, utf8(text.substr(k, e - k)))) return true;
  }
  return false;
}

// An optional is needed because the levels include 0 and -1, which leaves no plain number free to
// mean "not a heading".
std::optional<std::int32_t> section_intrinsic(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::int32_t>, 7> kLevels{{
      {"part", -1}, {"chapter", 0}, {"section", 1}, {"subsection", 2},
      {"subsubsection", 3}, {"paragraph", 4}, {"subparagraph", 5},
  }};
  for (const auto& [n, level] : kLevels)
    if (n == name) return level;
  return std::nullopt;
}

bool block_command(std::string_view name) {
  // The paragraph breaks come from the shared table, so a name added to kParagraphBreaks counts
  // here and in ends_paragraph as well.
  return paragraph_break_bit(name) != 0 || one_of(name, "bigskip", "medskip", "smallskip", "appendix", "noindent",
                "maketitle", "pagebreak", "centering", "mainmatter", "backmatter",
                "frontmatter", "raggedleft", "raggedright", "printindex", "listoftables", "listoffigures",
                "tableofcontents", "printbibliography", "input", "include", "geometry", "pagestyle", "thispagestyle",
                "pagenumbering", "usepackage", "RequirePackage", "documentclass", "hypersetup", "graphicspath",
                "theoremstyle", "captionsetup", "bibliography", "bibliographystyle", "setlength", "setcounter",
                "addtocounter", "newtheorem", "definecolor");
}

bool letter_paragraph(std::string_view name) { return one_of(name, "opening", "closing", "cc", "encl"); }

// The command itself is dropped, but blanks after it stay with the next piece. Splitting "a\and
// b{\and}" on "and" gives "a" and " b{\and}", as the second one stands in braces. Without a match
// the whole text is the one piece.
std::vector<std::u32string> split_on_command(std::u32string_view text, std::string_view name) {
  return split_outside_braces(text, [&](std::size_t i) -> std::size_t {
    if (text[i] != '\\' || text.size() - i - 1 < name.size()) return 0;
    for (std::size_t j = 0; j < name.size(); ++j)
      if (text[i + 1 + j] != static_cast<unsigned char>(name[j])) return 0;
    std::size_t after = i + 1 + name.size();
    // The length of a separator is the name plus its backslash; a letter after it means a longer
    // command, which does not split.
    return after >= text.size() || !is_ascii_letter(text[after]) ? name.size() + 1 : 0;
  });
}

namespace {

// What the end of the text being built is, kept as it grows so that asking
// costs nothing: a control word is letters after an odd run of backslashes
// (after an even one they are text after a line break).
class TailState {
 public:
  void add(char32_t c) {
    if (is_ascii_letter(c)) {
      // Decided at the first letter of a run only, while slashes_ still holds the count before it:
      // one backslash before "bf" makes a command, two make a line break and plain letters.
      if (!in_letters_) command_ = slashes_ % 2 == 1;
      in_letters_ = true;
      slashes_ = 0;
    } else {
      in_letters_ = false;
      slashes_ = c == '\\' ? slashes_ + 1 : 0;
    }
  }
  bool ends_with_control_word() const { return in_letters_ && command_; }

 private:
  // Backslashes standing at the very end of the text so far; any other character sets the count
  // back to 0.
  std::size_t slashes_ = 0;
  bool in_letters_ = false;
  // Has a meaning only while in_letters_ is set; otherwise it is left over from an earlier run.
  bool command_ = false;
};

}  // namespace

std::u32string substitute_macro(std::u32string_view body, const std::vector<std::u32string>& args,
                                std::vector<ArgumentSpan>* spans) {
  std::u32string out;
  out.reserve(body.size());
  // Each character pushed to out must also be given to tail, or the test for a control word goes
  // wrong.
  TailState tail;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char32_t c = body[i];
    // An escaped character is taken whole: "\#1" is the character "#" and a 1.
    if (c == '\\' && i + 1 < body.size()) {
      out.push_back(c);
      out.push_back(body[i + 1]);
      tail.add(c);
      tail.add(body[i + 1]);
      ++i;
      continue;
    }
    if (c == '#' && i + 1 < body.size() && body[i + 1] >= '1' && body[i + 1] <= '9') {
      // Parameters count from 1 and args from 0, so "#1" is args[0].
      std::size_t n = body[i + 1] - '1';
      // TeX read the body's \bf#1 as a command and a parameter: an argument
      // starting with a letter must not lengthen the command's name.
      if (n < args.size() && !args[n].empty() && is_ascii_letter(args[n][0]) && tail.ends_with_control_word()) {
        out.push_back(' ');
        tail.add(' ');
      }
      // A parameter without an argument vanishes and leaves no span: with one argument, "a#2b"
      // becomes "ab".
      if (n < args.size()) {
        // Taken after the separating blank, so the span covers the argument alone: "\bf#1" with
        // "x" gives "\bf x" and the span 4 to 5. The argument's text is copied as it is; a "#" in
        // it is not replaced again.
        if (spans) spans->push_back({out.size(), out.size() + args[n].size(), n});
        out += args[n];
        for (char32_t a : args[n]) tail.add(a);
      }
      ++i;
      continue;
    }
    // "##" is the "#" of a definition inside the body: \def\b##1{##1}
    // defines a macro of its own parameter.
    if (c == '#' && i + 1 < body.size() && body[i + 1] == '#') ++i;
    out.push_back(c);
    tail.add(c);
  }
  return out;
}

// The text "a", two blanks, a comment, a line feed, two blanks and "b" folds to "a b": the first
// blank is kept, the second joins it, and those after the comment go.
std::u32string folded_delimiter(std::u32string_view text, bool at) {
  std::u32string out;
  bool skip_blanks = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == '%') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The loop's own step passes the line feed, and the flag then drops the next line's indent.
      // It stays set over the whole run of blanks, until another character comes.
      skip_blanks = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!skip_blanks && (out.empty() || out.back() != ' ')) out.push_back(' ');
      continue;
    }
    skip_blanks = false;
    out.push_back(c);
    if (c == '\\' && i + 1 < text.size()) {
      std::size_t j = i + 1;
      while (j < text.size() && is_name_letter(text[j], at)) ++j;
      // No letter follows, so the next character is taken along with its backslash: "\%" starts no
      // comment, and a blank after it is kept.
      if (j == i + 1) {
        out.push_back(text[++i]);
      } else {
        out.append(text.substr(i + 1, j - i - 1));
        // Stands on the last letter of the name, as the loop's own step moves past it.
        i = j - 1;
        skip_blanks = true;
      }
    }
  }
  return out;
}

// Names come without their backslash. 0 is the answer both for a command that takes nothing and
// for a name in neither table.
unsigned command_arg_count(std::string_view name) {
  static constexpr std::string_view kTwo[] = {"rule",       "setlength",  "settowidth", "settoheight", "settodepth",
                                              "addtolength", "setcounter", "addtocounter", "newtheorem", "definecolor"};
  static constexpr std::string_view kOne[] = {
      "hskip", "vskip", "hspace", "vspace", "phantom", "hphantom", "vphantom", "raisebox",
      "input", "include", "geometry", "pagestyle", "thispagestyle", "pagenumbering", "usepackage",
      "RequirePackage", "documentclass", "hypersetup", "graphicspath", "theoremstyle", "captionsetup",
      "bibliography", "bibliographystyle", "newcounter", "stepcounter", "refstepcounter", "newlength"};
  for (auto n : kTwo)
    if (n == name) return 2;
  for (auto n : kOne)
    if (n == name) return 1;
  return 0;
}

bool verbatim_env(std::u32string_view name) {
  return one_of(name, U"lstlisting", U"minted") || silent_verbatim_env(name) || verbatim_named(name);
}

bool verbatim_named(std::u32string_view name) {
  // The verbatim environments of packages and document classes carry the
  // name (fancyvrb's BVerbatim, "sverbatim", "boxedverbatim"...): read as
  // text, a "$" or "%" in them would take the document after them along.
  if (!name.empty() && name.back() == '*') name.remove_suffix(1);
  // The length is tested first: with a shorter name the subtraction would wrap and substr would
  // throw.
  auto ends = [&](std::u32string_view s) { return name.size() >= s.size() && name.substr(name.size() - s.size()) == s; };
  return ends(U"verbatim") || ends(U"Verbatim");
}

bool silent_verbatim_env(std::u32string_view name) {
  // SaveVerbatim keeps its text for a later use, printing nothing here.
  return one_of(name, U"comment", U"filecontents", U"filecontents*", U"SaveVerbatim");
}

bool drawing_env(std::u32string_view name) {
  return one_of(name, U"tikzpicture", U"pgfpicture", U"picture", U"pspicture");
}

std::optional<LayoutArguments> layout_arguments(std::u32string_view name) {
  if (name == U"list" || one_of(name, U"adjustwidth", U"adjustwidth*", U"changemargin")) return LayoutArguments{false, 2};
  if (one_of(name, U"thebibliography", U"multicols", U"multicols*", U"otherlanguage", U"otherlanguage*",
             U"hyphenrules", U"spacing"))
    return LayoutArguments{false, 1};
  if (one_of(name, U"addmargin", U"addmargin*", U"subfigure", U"subtable", U"parcolumns", U"column"))
    return LayoutArguments{true, 1};
  if (one_of(name, U"wraptable", U"wrapfigure")) return LayoutArguments{true, 2};
  // No braced group but options to drop, which differs from nullopt, the answer for a name that is
  // not listed.
  if (name == U"columns") return LayoutArguments{true, 0};
  return std::nullopt;
}

bool declaration_env(std::u32string_view name) {
  // A name missing from this list still counts when switch_kind knows it; the conversion to UTF-8
  // is made only when the list has failed.
  return one_of(name, U"tiny", U"scriptsize", U"footnotesize", U"small", U"normalsize", U"large", U"Large",
                U"LARGE", U"huge", U"Huge", U"rmfamily", U"sffamily", U"ttfamily", U"mdseries", U"upshape",
                U"normalfont", U"raggedright", U"raggedleft", U"samepage", U"sloppy", U"fussy") ||
         switch_kind(utf8(name));
}

// `open` is the offset of the "[" itself: for "[2pt]" at 0 the result is 5.
std::optional<std::size_t> line_break_argument_end(std::u32string_view text, std::size_t open, bool in_row) {
  std::size_t depth = 0;
  std::size_t stop = std::min(text.size(), open + kLineBreakArgument);
  for (std::size_t i = open + 1; i < stop; ++i) {
    char32_t c = text[i];
    // A "]" inside braces is part of the argument and does not close it.
    if (c == ']' && depth == 0) return i + 1;
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (c == '&' && in_row && depth == 0) {
      return std::nullopt;
    } else if (c == '\\') {
      std::size_t e = i + 1;
      while (e < text.size() && is_ascii_letter(text[e])) ++e;
      if (text.substr(i + 1, e - i - 1) == U"end") return std::nullopt;
      // Skips a control word to its last letter. With no letters e is i + 1, and the maximum then
      // skips the escaped character, so "\]" closes nothing and "\}" leaves the depth alone.
      i = std::max(i + 1, e - 1);
    } else if (c == '\n') {
      std::size_t k = i + 1;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r')) ++k;
      // A second line feed with only blanks between is an empty line, which ends the paragraph.
      if (k < text.size() && text[k] == '\n') return std::nullopt;
    }
  }
  return std::nullopt;
}

// The bit follows the name's place in the table: "par" gives 1, "clearpage" gives 8. Reordering
// the table changes the bits of both overloads alike.
unsigned paragraph_break_bit(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kParagraphBreaks); ++i)
    if (word == kParagraphBreaks[i]) return 1u << i;
  return 0;
}

// std::equal with both ends given also compares lengths, so "pa" does not match "par".
unsigned paragraph_break_bit(std::u32string_view word) {
  // Compared character by character: this runs for every control word of
  // a scan, and the names are ASCII.
  for (std::size_t i = 0; i < std::size(kParagraphBreaks); ++i)
    if (std::equal(word.begin(), word.end(), kParagraphBreaks[i].begin(), kParagraphBreaks[i].end(),
                   [](char32_t c, char n) { return c == static_cast<unsigned char>(n); }))
      return 1u << i;
  return 0;
}

bool ends_paragraph(std::string_view word) {
  return section_intrinsic(word) || paragraph_break_bit(word) != 0 ||
         one_of(word, "item", "list", "trivlist", "endlist", "endtrivlist", "vskip", "vfill",
                "vfil", "hrule", "center", "flushleft", "flushright",
                "quote", "quotation", "verse", "itemize", "enumerate", "description", "maketitle", "caption");
}

bool vertical_space(std::string_view word) {
  return one_of(word, "bigskip", "medskip", "smallskip", "vspace", "addvspace", "pagebreak");
}

bool begins_within_line(std::u32string_view env) { return declaration_env(env) || math_env(env); }

bool math_env(std::u32string_view name) {
  static constexpr std::string_view kNames[] = {
      "math", "displaymath", "equation", "equation*", "align", "align*", "alignat", "alignat*",
      "flalign", "flalign*", "gather", "gather*", "multline", "multline*", "eqnarray", "eqnarray*",
      "split", "cases"};
  for (auto n : kNames) {
    // Equal lengths are what keep name[i] within bounds below.
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size(); ++i)
      if (name[i] != static_cast<unsigned char>(n[i])) {
        same = false;
        break;
      }
    if (same) return true;
  }
  return false;
}

ast::Blocks one_block(ast::Block b) {
  ast::Blocks out;
  out.push_back(std::move(b));
  return out;
}

void flush_buf(std::string& buf, Inlines& out) {
  // Without this, each flush with no pending text would add an empty string node.
  if (buf.empty()) return;
  out.push_back(Inline::str(buf));
  buf.clear();
}

void emit(Inlines& out, std::string& buf, Inline inl) {
  flush_buf(buf, out);
  out.push_back(std::move(inl));
}

// Pending text is flushed even when `inls` is empty.
void emit_all(Inlines& out, std::string& buf, Inlines inls) {
  flush_buf(buf, out);
  for (auto& i : inls) out.push_back(std::move(i));
}

// Keeps blanks from piling up: after a break the new one is dropped, and after a space a soft
// break takes the space's place while anything else is dropped. In an empty list the blank is
// kept, so leading ones are left for trim_inlines.
void push_whitespace(Inlines& out, Inline ws) {
  if (!out.empty()) {
    auto last = out.back().kind();
    if (last == Inline::Kind::SoftBreak || last == Inline::Kind::LineBreak) return;
    if (last == Inline::Kind::Space) {
      if (ws.kind() == Inline::Kind::SoftBreak) out.back() = std::move(ws);
      return;
    }
  }
  out.push_back(std::move(ws));
}

void append_joining_blank(Inlines& out, Inlines more) {
  for (std::size_t i = 0; i < more.size(); ++i) {
    auto k = more[i].kind();
    // Only the first inline can meet the end of `out`; later blanks keep their places within
    // `more`.
    if (i == 0 && (k == Inline::Kind::Space || k == Inline::Kind::SoftBreak)) push_whitespace(out, std::move(more[i]));
    else out.push_back(std::move(more[i]));
  }
}

std::optional<Inline> group_span(Inlines inls) {
  if (inls.empty()) return std::nullopt;
  if (inls.size() == 1) {
    // A lone span without attributes already is the wrapper wanted, so doubled braces do not nest
    // a second one.
    if (auto* s = inls[0].get_if<Inline::Span>(); s && s->attr->empty()) return std::move(inls[0]);
  }
  return Inline::span(ast::Attr{}, std::move(inls));
}

// A LineBreak is not white space here and stays at either end. A list of nothing but blanks comes
// back empty.
Inlines trim_inlines(Inlines inls) {
  auto is_ws = [](const Inline& i) {
    return i.kind() == Inline::Kind::Space || i.kind() == Inline::Kind::SoftBreak;
  };
  std::size_t b = 0, e = inls.size();
  while (b < e && is_ws(inls[b])) ++b;
  while (e > b && is_ws(inls[e - 1])) --e;
  // With nothing to trim the list is returned whole, without moving its inlines into a new one.
  if (b == 0 && e == inls.size()) return inls;
  return Inlines(std::make_move_iterator(inls.begin() + b), std::make_move_iterator(inls.begin() + e));
}

}  // namespace velorin::readers::latex::support
