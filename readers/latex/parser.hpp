// The LaTeX reader's parser: a stack of character frames (the source at the
// bottom, macro expansions above it), the shared table of user macros, and
// the block, inline, macro and environment operations that work on them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/limits.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/depth.hpp"
#include "readers/common/heading_ids.hpp"

namespace velorin::readers::latex {

// What peek() gives past the end of the input: no Unicode scalar.
inline constexpr char32_t kNone = 0x110000;

// Offsets in a text read from the input at which it passes from one text,
// or one piece of an expansion's text, to another. Sorted.
using PieceBounds = std::vector<std::size_t>;

struct Frame {
  std::u32string chars;
  std::size_t pos = 0;
  // The first "}" at or after close_from (chars.size() when none), so that
  // looking for the end of a "\end{" name never rescans the same text.
  std::size_t close_from = 0;
  std::size_t close_at = 0;
  bool close_known = false;
  // Whether "@" is a letter of control words in this text: an expansion
  // keeps the reading of the text its macro was defined in.
  bool at_letter = false;
  // The spans of arguments read where "@" was the other kind: an argument
  // keeps the reading of the text it was written in. Sorted, disjoint.
  std::vector<std::pair<std::size_t, std::size_t>> flipped;
  // Where each argument put in an expansion's text begins and ends, and
  // where one passed on passes from one of its own pieces to the next: TeX
  // made the tokens of the body and of each argument apart, so a blank
  // line is two line ends of one piece. Sorted.
  std::vector<std::size_t> pieces;
  // The text of a "\let" copy of one of the reader's commands.
  bool builtin = false;
  // Tells an expansion's text from one pushed later at the same depth.
  std::uint64_t serial = 0;
  // An environment's end code in running text: its last character read,
  // it closes the environment's group (index + 1; 0 for other text), as
  // the \endgroup after it does in TeX, which no construct of the code
  // reads as its own.
  std::size_t closes_group = 0;
  bool end_code = false;

  // Whether "@" is a letter at the read position, `base` being the text's own reading.
  bool at_letter_here(bool base) const;
  // The piece holding `at` (0 for the text's start) and where it starts.
  std::size_t piece_at(std::size_t at) const {
    return static_cast<std::size_t>(std::upper_bound(pieces.begin(), pieces.end(), at) - pieces.begin());
  }
  std::size_t piece_start(std::size_t at) const {
    std::size_t i = piece_at(at);
    return i == 0 ? 0 : pieces[i - 1];
  }

  bool exhausted() const { return pos >= chars.size(); }
};

struct Macro {
  std::u32string body;
  std::optional<std::u32string> default_arg;
  std::uint32_t params = 0;
  bool at_letter = false;
  // The body names a command of the reader's (a "\let" copy of it).
  bool builtin = false;
  // "\let" to \relax: the name reads as nothing, and still counts as
  // undefined where "\providecommand" asks.
  bool relax = false;
  // "\let" to an undefined name: the name means nothing again.
  bool undefined = false;
  // The body, stored by \edef or \xdef, holds no control sequence:
  // a later \xdef appending to it takes it as it stands.
  bool flat = false;
  // Defined after \protected: \edef and \xdef keep its name, unexpanded.
  bool protected_def = false;
  // What stands between the name and the first parameter, or the text of
  // a definition without parameters ("\\def\\y.{Y}"): a call consumes it.
  std::u32string delimiter;
  // What follows each parameter up to the next one or the text, blanks
  // folded as TeX reads them ("\\def\\w#1.{...}": "."): the call's
  // argument runs up to it. Empty for an argument of one token or group;
  // the list is empty when no parameter has one.
  std::vector<std::u32string> delimiters;
  // The last parameter runs up to the next "{" ("\\def\\a#1#{...}").
  bool brace_delimited = false;
  // Whether a call matches text around its arguments.
  bool patterned() const { return brace_delimited || !delimiters.empty() || (params > 0 && !delimiter.empty()); }
  // A switch "\newif" made (or "\let" to \iftrue or \iffalse): its state.
  std::optional<bool> condition;
};

using MacroMap = std::map<std::string, Macro, std::less<>>;

struct StopAt {
  enum class Kind : std::uint8_t { End, EndOf, ItemOrEndOf };
  Kind kind = Kind::End;
  std::u32string name;

  static StopAt end() { return {}; }
  static StopAt end_of(std::u32string n) { return {Kind::EndOf, std::move(n)}; }
  static StopAt item_or_end_of(std::u32string n) { return {Kind::ItemOrEndOf, std::move(n)}; }
};

enum class InlineStop : std::uint8_t { Group, Bracket, Paragraph, InSingleQuotes, InDoubleQuotes };

enum class Switch : std::uint8_t { Bold, Italic, SmallCaps, Typewriter };

enum class Accent : std::uint8_t {
  Acute, Grave, Circumflex, Tilde, Umlaut, Macron, DotAbove, Cedilla, Caron, Breve, DoubleAcute, Ring, Ogonek,
};

// Work that one read and all its child parsers share: the expansion count,
// the characters expansions have pushed, the bytes of tree made from text
// expansion gave, and the caps on them.
struct Budget {
  static constexpr std::uint32_t kMaxExpansions = core::limits::kLatexExpansions;
  std::uint32_t expansions = 0;
  std::uint64_t pushed = 0;
  std::uint64_t pushed_cap = 0;
  std::uint64_t made = 0;
  std::uint64_t made_cap = 0;
  // Characters looked at for the ends of conditionals' branches, capped
  // as pushed text is.
  std::uint64_t branch_scanned = 0;
  // Characters looked at ahead for the delimiters of macro parameters not
  // found and for the ends of environments set within a paragraph, capped
  // as pushed text is.
  std::uint64_t looked_ahead = 0;
  // Characters \edef and \xdef copy into the texts they store, capped as
  // pushed text is but counted apart: a long list built at definition time
  // must not stop the document's later macros from expanding.
  std::uint64_t copied_when_defined = 0;
  // Characters copied by definitions that ran past their budget and
  // stored their text as written: capped as well, so that a run-out leaves
  // later definitions their share yet many run-outs stay linear.
  std::uint64_t wasted_when_defined = 0;
  // Filler cells of short table rows.
  budget::PaddingBudget padding{0};
  // Levels of groups, environments, quotations and child parsers open now,
  // over the read and its children: past depth::kMaxNesting a construct
  // opens no level and its content is read at the level reached.
  std::size_t nesting = 0;
  bool nesting_full() const { return nesting >= depth::kMaxNesting; }
  // Groups and brackets opened past the limit whose closing character is
  // still ahead.
  std::size_t flat_braces = 0;
  std::size_t flat_brackets = 0;
  // Characters of the texts child parsers hold now: each copies its group,
  // and groups inside groups copy the same text again. Past the cap no
  // child is made (a note's group is then read where it stands).
  std::uint64_t child_chars = 0;
  std::uint64_t child_chars_cap = 0;
  bool children_full() const { return child_chars >= child_chars_cap; }
  // Past either limit a group that would be read by a parser of its own
  // (a note, an abstract, a group holding a table) is read in place.
  bool groups_in_place() const { return nesting_full() || children_full(); }
  bool exhausted() const { return expansions >= kMaxExpansions || pushed > pushed_cap || made > made_cap; }
};

// Where a name in braces after a prefix lies in the lookahead.
struct EnvSpan {
  std::size_t start = 0;  // lookahead offset of the name's first character
  std::size_t length = 0;
};

class Parser {
 public:
  static constexpr std::uint32_t kMaxExpansionDepth = core::limits::kLatexExpansionDepth;
  // Child parsers (notes, cells, authors, citation notes) each re-read their
  // group; past this depth a group is consumed and gives nothing.
  static constexpr std::uint32_t kMaxChildDepth = core::limits::kLatexChildDepth;

  Parser(core::extensions::Extensions ext, std::int32_t level_base, Budget* budget);

  // ---- input frames (latex.cpp)
  void set_source(std::u32string text);
  // LaTeX's own switches ("\if@twoside") as the class and its options set them.
  void set_class_switches(std::string_view cls, const std::vector<std::string>& options);
  // The sectioning counters the class `cls` defines, section within
  // chapter where there are chapters.
  void define_section_counters(bool chapters, std::optional<std::int64_t> secnumdepth, std::string_view cls);
  // The preamble has been read.
  void start_body() { shared_->in_body = true; }
  // A sectioning command's heading was numbered: its counter steps.
  // `known` false: the step may or may not happen, the value is unknown.
  void step_counter(std::string_view name, bool known = true);
  // A heading's step of its counter, where the class numbers it.
  void number_heading(std::string_view name, std::int32_t intrinsic);
  // A parser over `text` sharing this one's macros; nullopt when children
  // already nest kMaxChildDepth deep.
  std::optional<Parser> child(std::u32string text, bool in_figure) const;
  // The blocks of a table cell: a p{} column sets its text in a group of
  // its own, which a declaration's font holds to across paragraphs.
  ast::Blocks parse_cell_blocks();
  // The document's blocks: its body is a group, which a declaration made
  // outside any other holds to across paragraphs.
  ast::Blocks parse_body();

  char32_t peek(std::size_t k = 0);
  bool at_end() { return peek(0) == kNone; }
  char32_t bump();
  bool lookahead_starts_with(std::u32string_view s);
  bool lookahead_starts_with(std::string_view ascii);
  void skip_block_ws();
  void skip_spaces_tabs();
  // The white space TeX allows between a command's arguments: blanks, one
  // line feed (a blank line is a paragraph end) and comments.
  void skip_argument_gap();
  // Passes that white space only when `open` comes after it: an argument
  // may start on the next line, but a command without one keeps the line.
  bool argument_follows(char32_t open);
  std::size_t argument_gap_length();
  // Whether the "[" at lookahead offset `k` opens a line break's spacing
  // argument that closes in the paragraph.
  bool line_break_argument_follows(std::size_t k);
  // Whether the line feed at the read position (or `at` past it) starts a
  // blank line: only spaces, tabs and carriage returns stand before the
  // next line feed.
  bool blank_line_follows(std::size_t at = 0);
  // Whether a brace group at the read position holds, after declarations
  // such as "\small", a tabular (looked at within a short distance).
  bool group_starts_with_table();
  void read_char_code(std::string& buf);
  std::optional<EnvSpan> env_after(std::string_view prefix);
  std::optional<std::u32string> peek_env_after(std::string_view prefix);
  // The name env_after found.
  std::u32string env_name(const EnvSpan& span);
  bool env_after_is(std::string_view prefix, std::u32string_view name);
  bool at_control_word(std::string_view name);
  // The unread characters, from lookahead offset k, of the frame holding k.
  std::size_t frame_run(std::size_t k);
  // A backslash and a letter of the same frame.
  bool at_control_word_start();
  // Whether "@" is a letter in the text at the read position.
  bool at_is_letter();
  // The frame the next character comes from (the source at the end).
  const Frame& read_frame() const;
  std::optional<std::string> peek_control_word();
  void consume_env_marker(std::string_view prefix);
  std::string consume_control_word();
  bool advance_over_stray();
  // What expansion makes is charged in bytes of the tree: every character
  // read from expanded text (its text, or the nodes' parts it becomes) and
  // kNodeBytes for every node a loop puts in its list while reading it (the
  // slot, and what the output writes for it). Past the cap the text expansion
  // made and not yet read is dropped, so that what expansion builds stays in
  // proportion to the input. Entering a loop costs kNestingBytes: a nested
  // level holds a stack frame and a list of its own; a quotation holds
  // kQuotationBytes, a citation kCitationBytes.
  static constexpr std::uint64_t kNodeBytes = 32;
  static constexpr std::uint64_t kNestingBytes = 4 * kNodeBytes;
  static constexpr std::uint64_t kQuotationBytes = 16 * kNodeBytes;
  static constexpr std::uint64_t kCitationBytes = 8 * kNodeBytes;
  // Charges `weight` when the text at the read position was made by
  // expansion.
  void charge_step(std::uint64_t weight);
  // Charges one turn of a block or inline loop, when that turn read from
  // expansion: the expanded characters read since the last charge and the
  // nodes the turn added to its list (`nodes` its size now; `seen` holds the
  // loop's count of expanded characters and list size at the turn's start).
  struct Turn {
    std::uint64_t expanded = 0;
    std::size_t nodes = 0;
  };
  void charge_turn(std::size_t nodes, Turn& seen);
  // Charges what was built from text just read from expansion.
  void charge(std::uint64_t weight);
  // Whether expansion gave any of the last n characters read (give or take
  // the braces and names around them).
  bool read_from_expansion(std::uint64_t n) const;
  std::uint64_t consumed() const { return consumed_; }
  // Whether the table whose cells are being read came from expansion.
  bool cells_expanded() const { return cells_expanded_; }
  Budget& budget() { return *budget_; }

  // ---- blocks (latex.cpp, blocks.cpp)
  ast::Blocks parse_blocks(const StopAt& stop);
  std::optional<ast::Blocks> parse_block_construct();
  std::string assign_id(std::string_view text);
  void capture_meta(const std::string& name);
  ast::Blocks letter_paragraphs(const std::string& name);
  ast::Block bibliography_entry();
  ast::Inlines parse_group_inlines_capturing_label(std::optional<std::string>& label);
  // At "\caption": its text, past a star and a short form; a label inside
  // it goes to label.
  ast::Inlines read_caption(std::optional<std::string>& label);

  // ---- macros (expand.cpp)
  std::optional<ast::Blocks> parse_macro_definition(const std::string& name);
  // A definition met in running text, its command already consumed: the
  // definition's source when it is kept as raw LaTeX.
  std::optional<std::u32string> define_in_text(const std::string& command);
  std::optional<std::string> take_defined_name();
  bool try_expand_macro();
  // Where `bounds` is given it receives the offsets in the text read at
  // which its characters pass from one text, or piece of one, to another.
  std::optional<std::u32string> read_group_raw(PieceBounds* bounds = nullptr);
  std::optional<std::u32string> read_optional_raw(PieceBounds* bounds = nullptr);
  void skip_command_args(std::string_view name);
  void skip_adjacent_arguments();

  // ---- inline text (inline.cpp)
  ast::Inlines parse_inlines(InlineStop mode);
  ast::Inlines parse_group_inlines();
  ast::Blocks parse_group_blocks();
  // A formula's source up to `delimiter`; `opened_in_code`: the formula
  // began in the begin code of the innermost of the document's own
  // environments, so that environment's end code may close it.
  std::u32string read_math_body(std::u32string_view delimiter, bool opened_in_code = false);
  std::u32string read_math_source(std::u32string_view delimiter, bool opened_in_code);
  // Where source read as text stands: after a backslash, in a control
  // word's letters.
  struct SourceWord {
    bool escape = false;
    bool in_word = false;
  };
  // Takes the next character into `text` as source. A control word that
  // ends an expanded text stands apart from the letters after it, as TeX's
  // tokens do: "\alpha" closing a macro, then "x", is no "\alphax".
  char32_t take_source(std::u32string& text, SourceWord& word);
  // Reads inline verbatim text between two of a character. As \verb's
  // (`tex_verb`): a star right after the name or past tabs stars it.
  std::optional<std::u32string> read_verb(bool tex_verb = false);
  std::u32string reconstruct_command(const std::string& name);

  // ---- commands, switches, accents (commands.cpp)
  void exec_named(const std::string& name, ast::Inlines& out, std::string& buf);
  // The reader's own meaning of a control word in running text, run with
  // the call's output list and pending text; nullptr for a name it does not
  // know.
  using Command = void (*)(Parser&, const std::string& name, ast::Inlines& out, std::string& buf);
  static Command builtin_command(std::string_view name);
  // Whether a control word means something already, as "\providecommand"
  // asks: a user macro, or a command, declaration or symbol of the reader.
  bool is_defined(std::string_view name) const;
  // Whether a macro name is a control symbol's: one character, no letter.
  bool control_symbol(std::string_view name) const;
  // A command neither the reader nor the document defines: a symbol, raw
  // LaTeX, or nothing.
  void unknown_command(const std::string& name, ast::Inlines& out, std::string& buf);
  // Drops "=", a dimension or register and its "plus"/"minus" parts.
  void skip_dimension();
  // Whether "\xspace" at the read position gives a space.
  bool xspace_wants_space();
  void read_citation(const std::string& name, ast::CitationMode mode, ast::Inlines& out, std::string& buf);
  // True where a cancelling declaration cut the switch's loop short.
  bool apply_switch(Switch kind, InlineStop mode, ast::Inlines& out, std::string& buf);
  // A declaration turning off the switches `kinds` (\mdseries, \upshape,
  // \normalfont...): false where none of them is on here.
  bool apply_cancel(std::uint8_t kinds, InlineStop mode, ast::Inlines& out, std::string& buf);
  // `inls` set by the switch `kind` whose loop began with `live` marks of
  // its kind made, but for what a cancelling declaration took out of it.
  ast::Inlines switched_here(Switch kind, ast::Inlines inls, std::size_t live);
  // The argument of a wrapping command setting the font `kind`, wrapped
  // with `wrap` but for what a cancelling declaration in it takes out.
  ast::Inlines switched_argument(Switch kind, ast::InlineWrapper wrap);
  // The shape is italic (or slanted) up to the end of this scope as
  // `italic` says: \em turns italic off only where it is.
  class ShapeScope {
   public:
    ShapeScope(Parser& p, bool italic) : parser_(p), saved_(std::exchange(p.italic_shape_, italic)) {}
    ShapeScope(const ShapeScope&) = delete;
    ShapeScope& operator=(const ShapeScope&) = delete;
    ~ShapeScope() { parser_.italic_shape_ = saved_; }

   private:
    Parser& parser_;
    bool saved_;
  };
  bool italic_shape() const { return italic_shape_; }
  void read_accent_symbol(Accent accent, std::string& buf);

  // ---- environments (environments.cpp)
  std::optional<ast::Blocks> parse_environment(const std::u32string& name);
  struct FloatParts {
    ast::Blocks body;
    ast::Blocks caption;
    std::optional<std::string> label;
  };
  FloatParts collect_float(std::u32string_view name);
  std::u32string read_environment_source(std::u32string_view name);

  core::extensions::Extensions extensions;
  ast::MetaMap meta;
  // The document's identifiers, shared with child parsers so that labels
  // and heading identifiers stay unique across the whole document. `labels`
  // holds 1 for a label seen in the source and not yet placed, 2 once placed.
  struct Anchors {
    heading_ids::IdRegistry ids;
    heading_ids::ViewTable labels;
  };
  std::shared_ptr<Anchors> anchors = std::make_shared<Anchors>();
  // Reserves a label written in the source before parsing, so that automatic
  // heading identifiers keep clear of it.
  void expect_label(std::string_view label);
  // The identifier of an element carrying "\label{label}": the label itself
  // the first time, a fresh one for a repetition (LaTeX only warns of it;
  // references reach the first).
  std::string label_identifier(std::string_view label);
  // True when `label` is reserved or free and now placed: the first element
  // naming it takes it.
  bool claim_label(std::string_view label);
  std::int32_t level_base = 1;
  std::uint32_t expansion_depth = 0;
  bool smart = false;
  bool in_figure = false;
  bool in_float = false;
  bool saw_newline = false;
  // "@" is a letter of the source's control words (\makeatletter).
  bool at_letter = false;
  // Under \obeylines a line end is a line's end, even after a control word.
  bool obey_lines = false;
  // The sender's address and signature of the letter class, printed at the
  // head of each letter and under its closing.
  std::optional<ast::Inlines> letter_address;
  std::optional<ast::Inlines> letter_signature;
  // The same parts as set with KOMA-Script's variables ("\setkomavar"),
  // used where the commands above are not, and the letter's subject.
  std::optional<ast::Inlines> letter_from_name;
  std::optional<ast::Inlines> letter_from_address;
  std::optional<ast::Inlines> letter_subject;
  std::optional<ast::Inlines> letter_place;
  std::optional<ast::Inlines> letter_date;
  std::optional<ast::Inlines> letter_encl_label;
  std::optional<ast::Inlines> letter_cc_label;
  // The sender block and the signature a letter prints. Each letter prints
  // copies of them: sender_block() charges its copy to the budget and gives
  // nothing once it is spent.
  std::optional<ast::Inlines> sender_block();
  const std::optional<ast::Inlines>& signature() const {
    return letter_signature ? letter_signature : letter_from_name;
  }
  void set_letter_variable();
  // Charges a copy of the given letter parts to what the read may build;
  // false, charging nothing more, once that is spent (a 10 KB subject
  // repeated by every "\opening" would otherwise grow without bound).
  bool charge_copy(std::initializer_list<const std::optional<ast::Inlines>*> parts);

  // The control words the conditionals act on, by what they do.
  enum class Word : std::uint8_t {
    None, Primitive, EngineSwitch, Close, Prefix, Columns, Matter, Newif, Boolean, Ifthenelse, Counter, Length
  };
  static Word word_kind(std::string_view name);

 private:
  bool has(core::extensions::Extension e) const { return extensions.contains(e); }
  // The document's macro of the name; lookup_macro also gives the mark an
  // undefining "\let" leaves.
  const Macro* find_macro(std::string_view name) const;
  const Macro* lookup_macro(std::string_view name) const;
  void define_macro(std::string name, Macro m);
  // A group of the document ({...}, an environment, \begingroup): the
  // reading of "@" and the control symbols defined inside it end with it.
  // (The document's other macros outlive their groups.)
  struct GroupSave {
    bool at_letter;
    std::size_t symbols;  // symbol_saves_ at the group's start
    bool semi_simple;     // opened by \begingroup, closed by \endgroup
    std::size_t lengths;  // the shared length log at the group's start
    // \bgroup's: only the lengths set in it are given back at its \egroup
    // (plain TeX's macro files pair them across their own catcode changes).
    bool lengths_only = false;
    // The font switches (one bit per Switch) a paragraph's end left open
    // in this \bgroup or \begingroup, and those of the groups around it:
    // TeX's font holds to the group's end, across paragraphs.
    std::uint8_t held = 0;
    std::uint8_t held_around = 0;
    // Opened by a macro's expansion: its close may be one the reader does
    // not follow, so its switches end with the paragraph.
    bool from_expansion = false;
    // The switches the last declaration of each kind in this group left on
    // (a cancelling one turns its kinds off).
    std::uint8_t on = 0;
    // An environment's: the reader closes it at its \end, whatever code
    // opened it, so its switches hold to there.
    bool environment = false;
    // The switches a cancelling declaration turned off in this group and no
    // declaration turned on again: a switch around it held past a
    // paragraph's end stays off in it.
    std::uint8_t off = 0;
    bool obey_lines = false;
    // A brace group with a blank line in it, read as the document's
    // paragraphs go on: its "}" or an \egroup closes it.
    bool spans_paragraphs = false;
  };
  void open_group(bool semi_simple, bool lengths_only = false) {
    std::uint8_t around = groups_.empty() ? 0 : groups_.back().held | groups_.back().held_around;
    groups_.push_back({at_letter, symbol_saves_.size(), semi_simple, shared_->length_log.size(), lengths_only, 0,
                       around, frames_.size() > 1 || expanded_text_});
    groups_.back().obey_lines = obey_lines;
    ++shared_->open_groups;
    ++group_writes_;
  }
  // Font switches turned on, or cancelled, in the innermost group. Every
  // write to a group's bits goes through these (or opens or closes one):
  // the held-switch walk's cache trusts the count they keep.
  void switch_on_in_group(std::uint8_t bits) {
    GroupSave& g = groups_.back();
    g.on |= bits;
    g.off &= static_cast<std::uint8_t>(~bits);
    ++group_writes_;
  }
  void cancel_in_group(std::uint8_t kinds) {
    GroupSave& g = groups_.back();
    auto keep = static_cast<std::uint8_t>(~kinds);
    g.held &= keep;
    g.held_around &= keep;
    g.on &= keep;
    g.off |= kinds;
    ++group_writes_;
  }
  // Whether the read position closes `g` as TeX does: a "}" or an \egroup
  // a \bgroup, an \endgroup a \begingroup.
  bool at_close_of(const GroupSave& g);
  // Pops the top text, closing the group an end code left to close.
  void pop_frame();
  // Closes the group (index + 1) an end code closes once read.
  void close_end_code_group(std::size_t group) {
    if (group > 0 && groups_.size() >= group) close_groups(group - 1);
  }
  // The index of the end code's text read to its end that still has a
  // group to close, 0 for none.
  std::size_t end_code_frame() const;
  // The group an end code read to its end closes (index + 1), 0 for none.
  std::size_t end_code_close_here() const;
  // Closes it where it is the innermost group: a group the reader opened
  // inside it (a declaration's span) is left to close first. Called once
  // the code's last token has been acted on, never while it is read.
  void settle_end_code() {
    if (std::size_t i = end_code_frame(); i > 0 && frames_[i].closes_group == groups_.size())
      close_end_code_group(std::exchange(frames_[i].closes_group, 0));
  }
  // The end code at the read position, not yet read to its end (its frame
  // index + 1 and serial; frame 0 for none). A dash or quotation begun in
  // it ends with it: the group the code closes breaks TeX's ligatures.
  struct CodeBound {
    std::size_t frame = 0;
    std::uint64_t serial = 0;
  };
  CodeBound end_code_bound() const;
  // Notes in `bounds` where raw reading passes from one piece of text to
  // another: call before each character is taken, with the length read.
  struct PieceTracker {
    const Parser& p;
    PieceBounds* bounds;
    std::size_t frame = 0;
    std::size_t piece = 0;
    bool started = false;
    void note(std::size_t read);
  };
  // The text the next character comes from.
  const Frame& reading_frame() const {
    std::size_t i = frames_.size() - 1;
    while (i > 0 && frames_[i].exhausted()) --i;
    return frames_[i];
  }
  // Whether the code `b` names has been read to its end.
  bool past_code(const CodeBound& b) const;
  // Whether the next character is the last of an end code: no pair of
  // characters starts there.
  bool code_ends_after_next() const;
  // Closes the groups opened since `depth` groups were open.
  void close_groups(std::size_t depth);
  class GroupScope {
   public:
    explicit GroupScope(Parser& p, bool environment = false) : parser_(p), depth_(p.groups_.size()) {
      p.open_group(false);
      p.groups_.back().environment = environment;
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;
    ~GroupScope() { parser_.close_groups(depth_); }

   private:
    Parser& parser_;
    std::size_t depth_;
  };
  void let_macro(std::string name, const std::string& target, bool at);
  // The text \edef stores for the macro `defined` (none for a name built by
  // \csname); nothing where the copying runs past its budget.
  std::optional<std::u32string> expand_when_defined(const std::u32string& body, std::string_view defined = {},
                                                    bool* flat = nullptr);
  // The digits or points a register's value gives where \edef copies the
  // control word from `i` to `e` (`after` past its blanks), and where the
  // copy goes on; none where the value is not known.
  std::optional<std::pair<std::u32string, std::size_t>> value_written(const std::u32string& text, std::size_t i,
                                                                      std::size_t e, std::size_t after);
  // The arguments of a call of `m` written in `text` from `j`, and where they
  // end; none where they run past the text.
  std::optional<std::pair<std::vector<std::u32string>, std::size_t>> arguments_written(const Macro& m,
                                                                                       const std::u32string& text,
                                                                                       std::size_t j);
  // `body` as written without the control word `defined` (and the blanks
  // ending it): the text a definition past its copying budget stores.
  std::u32string without_mentions_of(const std::u32string& body, std::string_view defined);
  // The name \@namedef and \csname give: the text's macros expanded, empty
  // where something the reader does not know builds it.
  std::string name_from_text(const std::u32string& written);
  // One undelimited argument of a macro: a group's content or one token.
  std::u32string read_macro_argument(PieceBounds* bounds = nullptr);
  // The argument of a parameter that runs up to `delimiter` (folded), or up
  // to the next "{" where `brace`; none, with nothing read, when the
  // delimiter does not come in the call's paragraph and group.
  // Whether the environment at the read position ("\\begin{name}") ends
  // ("\\end{name}") within the paragraph it stands in; with `text_follows`,
  // and the paragraph's text goes on after it.
  bool environment_ends_in_paragraph(std::u32string_view name, bool text_follows = false);
  // The code of an environment that TeX sets within the line, where the
  // environment at the read position is one and ends in its paragraph
  // (with `text_follows`, one the paragraph's text goes on after: at a
  // paragraph's start, one standing alone reads as a block).
  std::optional<Macro> inline_environment_code(const std::u32string& name, bool text_follows = false);
  // What looks for an environment's \end within its paragraph learnt of the
  // source: for each "\\begin{name}" they passed over (its position in the
  // source), where its \end ends, or kUnended where the paragraph ends first.
  static constexpr std::size_t kUnended = static_cast<std::size_t>(-1);
  struct EnvironmentEnds {
    std::u32string name;
    bool at_letter = false;
    std::unordered_map<std::size_t, std::size_t> ends;
  };
  EnvironmentEnds environment_ends_;
  // A font declaration read at block level, in the innermost group (an
  // environment's, or a list's before its first item): its font holds for
  // the group's paragraphs; a cancelling one, or \em where italic is on,
  // turns its kinds off there. The switches it turned on; none for a word
  // that is no such declaration (the typewriter one counts only where
  // `typewriter`).
  std::optional<std::uint8_t> hold_declaration(std::string_view word, bool typewriter);
  // The code of a font declaration's environment ("\\begin{em}",
  // "\\begin{upshape}"): the declaration itself.
  static std::optional<Macro> declaration_code(std::u32string_view name);
  // Whether \em at the read position turns italic off: italic is on here.
  bool em_cancels() const;
  // Set where \em turned italic off by cutting a switch's loop short: the
  // loop it returns to reads it again as a cancel, not as a switch.
  bool em_cancel_pending_ = false;
  // The cancels \em made that are open now.
  std::uint32_t em_depth_ = 0;
  // The shape set here is italic: an upright, small caps or normal font
  // inside an italic switch's span is not, and \emph toggles it.
  bool italic_shape_ = false;
  // Whether a macro's text starts no paragraph, at most `depth` macros down.
  bool code_sets_inline(std::u32string_view code, int depth);
  std::optional<std::u32string> read_delimited_argument(std::u32string_view delimiter, bool brace,
                                                        PieceBounds* bounds);
  // The arguments of a call of `m`: an optional first one in brackets
  // (or its default), then undelimited ones; `bounds` gets each one's.
  // With `delimited` false every argument is one token or group.
  std::vector<std::u32string> read_call_arguments(const Macro& m, std::vector<PieceBounds>* bounds = nullptr,
                                                  bool delimited = true);
  // Pushes the macro's body with its arguments as the text read next;
  // `caller_at` is the reading of "@" of the text the call was in, `bounds`
  // where each argument passed from one piece of text to another.
  bool push_expansion(const Macro& m, const std::vector<std::u32string>& args, bool caller_at,
                      const std::vector<PieceBounds>* bounds = nullptr);
  // A kernel command the document's definitions use, expanded where the
  // document does not define it; false for other names.
  bool expand_kernel_command(const std::string& name);
  bool gobble_string_name();

  // ---- conditionals (conditionals.cpp)
  class Numbers;
  struct Token;
  enum class CondEnd : std::uint8_t { Else, Or, Fi, Unended };
  // A conditional, \else, \or, \fi or a switch's setting at the read
  // position, whose control word is `word`, done; false for anything else.
  bool try_conditional(const std::string& word);
  // Follows \newcounter, \setcounter, \addtocounter, \stepcounter,
  // \refstepcounter and \appendix at the read position, reading their
  // arguments ahead without consuming them: the command is then read as
  // before.
  void note_counter_command(const std::string& word);
  // A counter set by code the reader does not run: unknown from here.
  void forget_counter(std::string_view name);
  // Where the loop or definition `word` starts (its arguments from
  // lookahead offset `k`), what it may set is not known from here on: for
  // a loop until its text has been read, for an environment's code for
  // good, as it runs at every use.
  void forget_counters_ahead(const std::string& word, std::size_t k);
  void note_hidden_definition(std::size_t k, char32_t name_form);
  // The counters and lengths code the reader does not run may set, by
  // name, through the document's commands it calls; `all` where a name is
  // built or passed in, or the look-through would cost too much.
  struct SetNames {
    bool all = false;
    std::set<std::string, std::less<>> counters, lengths;
    // Commands it names that the document defines, or nothing does yet.
    std::vector<std::string> commands;
  };
  void names_set(std::u32string_view text, SetNames& out);
  // `text` with the commands it calls, at any depth; `later` notes every
  // command it reaches, as code kept for later runs what they are then.
  SetNames sets_of(std::u32string_view text, bool later);
  void forget_sets(const SetNames& sets, bool for_good);
  // A command the code of a kept environment names is defined: what it may
  // set is not known from here on.
  void kept_code_defines(const Macro& m);
  // Whether a counter or length is one that code not run may be setting.
  bool held_counter(std::string_view name) const;
  bool held_length(std::string_view name) const;
  // A length gets a value, logged for the open group's end to give back.
  void assign_length(std::map<std::string, std::optional<double>, std::less<>>::iterator it,
                     std::optional<double> value, bool global = false);
  // A counter's value where the reader follows it; `printed` asks for what
  // \the<name> prints, known only where that is the bare number.
  std::optional<std::int64_t> counter_value(std::string_view name, bool printed) const;
  // \newlength, \setlength, \addtolength and \settowidth and its kin, for
  // the document's own lengths.
  void note_length_command(const std::string& word);
  std::optional<double> length_value(std::string_view name) const;
  // A braced (or bracketed) argument at lookahead offset `k`, read without
  // consuming; `k` then stands after it.
  std::optional<std::u32string> peek_argument(std::size_t& k, char32_t open, char32_t close);
  // An argument written without braces at k: one control sequence or one
  // character (empty at the end or before a closing brace), passed over.
  std::u32string peek_token(std::size_t& k);
  // Whether skipped text counts the name as a conditional.
  bool conditional_name(std::string_view name) const;
  // Whether an unknown name is taken for a package's switch, `ahead` being
  // the text after it from its first character that is no blank, and
  // `on_line` whether that character is on the name's line.
  bool package_conditional(std::string_view name, std::u32string_view ahead, bool on_line) const;
  void set_condition(std::string name, bool value);
  // Passes over a branch up to its \fi (or, where asked, \else or \or);
  // Unended, consuming nothing, when the input ends first.
  CondEnd skip_branch(bool stop_at_else);
  void enter_branch(bool value);
  void enter_case(std::optional<std::int64_t> n);
  Token read_token();
  // The name a \csname makes, read up to its \endcsname, and whether that was met.
  std::pair<std::string, bool> read_csname();
  bool same_meaning(const Token& a, const Token& b);
  // Whether \ifdefined or \ifcsname find the name defined.
  bool name_defined(std::string_view name) const;
  // The test after a conditional's name, read; nullopt when it cannot be decided.
  std::optional<bool> test_condition(const std::string& name);
  std::optional<bool> ifthen_test(std::u32string_view text);
  std::size_t next_close(Frame& f, std::size_t from);
  ast::Inlines parse_inlines_nested(InlineStop mode);
  // parse_inlines_nested for a group or bracket whose opening character was
  // just read: at the nesting limit its closing character is then taken as
  // closing nothing, where the caller's loop meets it.
  ast::Inlines parse_opened_nested(InlineStop mode);
  void parse_inlines_into(InlineStop mode, ast::Inlines& out);
  // `code`: the end code the opening mark was read in.
  void parse_quoted(InlineStop mode, InlineStop outer, ast::Inlines& out, CodeBound code);
  ast::Block section_header(const std::string& name, std::int32_t intrinsic);
  // What follows a definition command's name: its name, parameters and body.
  void read_definition(const std::string& command);
  // The document's own environments (\newenvironment): the key of the
  // begin or end code of `name` in the macro map, no control word's name.
  static std::string environment_key(std::u32string_view name, bool end);
  // The begin code of the document's environment `name` where the reader
  // follows it (not for the environments it reads in its own way).
  const Macro* own_environment(std::u32string_view name) const;
  ast::Blocks read_own_environment(const std::u32string& name, const Macro& begin);
  // Reads the arguments of an environment that set its layout, not text:
  // its options (where it takes some), then `groups` braced ones.
  void skip_layout_arguments(bool options, int groups);
  // Reads the arguments, runs the begin code and opens the environment;
  // `in_text` where it stands inside text (an argument, a caption), whose
  // inline loop goes on reading its body.
  void enter_own_environment(const std::u32string& name, const Macro& begin, bool in_text);
  // At the \end of the innermost open environment of the document's own,
  // whichever construct meets it: its end code is pushed to be read before
  // that \end, as TeX runs it there.
  bool run_environment_end();
  // Whether the read position is at the \end of the innermost open
  // environment of the document's own, its end code not yet run.
  bool at_own_environment_end();
  // The end marker after text read up to it, unless that text stopped at
  // such an environment's \end, which is then still to be read.
  void consume_source_end();

  // What a child parser's text adds to Budget::child_chars, given back when
  // the child goes.
  class ChildCharge {
   public:
    ChildCharge() = default;
    ChildCharge(Budget* budget, std::uint64_t chars) : budget_(budget), chars_(chars) { budget_->child_chars += chars_; }
    ChildCharge(ChildCharge&& o) noexcept : budget_(o.budget_), chars_(o.chars_) { o.chars_ = 0; }
    ChildCharge& operator=(ChildCharge&& o) noexcept {
      if (this != &o) {
        release();
        budget_ = o.budget_;
        chars_ = o.chars_;
        o.chars_ = 0;
      }
      return *this;
    }
    ~ChildCharge() { release(); }

   private:
    void release() {
      if (chars_ != 0) budget_->child_chars -= chars_;
      chars_ = 0;
    }
    Budget* budget_ = nullptr;
    std::uint64_t chars_ = 0;
  };

  std::vector<Frame> frames_;
  // The meanings control symbols had before a definition inside a group
  // changed them, restored as the groups close.
  struct SymbolSave {
    std::string name;
    std::optional<Macro> old;
  };
  std::vector<SymbolSave> symbol_saves_;
  // The conditionals whose taken branch is being read, innermost last:
  // true for an \ifcase, whose \or ends its case.
  std::vector<bool> open_conditions_;
  // What the last scan of the source that found no end saw from where it
  // entered the source: the depth after each conditional and \fi, and the
  // depth of each \else and \or, with their suffix minima. A later scan
  // from further on is answered from it when it cannot end either, so that
  // many unended tests never rescan the rest of the source.
  struct UnendedScan {
    std::size_t start = static_cast<std::size_t>(-1);
    std::int64_t start_depth = 0;
    std::vector<std::size_t> nest_pos, else_pos;
    std::vector<std::int64_t> nest_depth, nest_min, else_min;
    // What counted as a conditional then: a later definition of an \if...
    // name, or another reading of "@", makes the scan stale.
    std::uint64_t definitions = 0;
    bool at_letter = false;
  };
  UnendedScan unended_;
  std::uint64_t conditional_definitions_ = 0;
  // A length's name written after \newlength or \setlength without braces,
  // met next as a word: naming it there sets nothing.
  std::string register_named_;
  // consumed_ + 1 where a length command stands that \global precedes.
  std::uint64_t global_length_at_ = 0;
  // consumed_ where a \def, \gdef, \edef or \xdef that \protected precedes ends.
  std::uint64_t protected_def_at_ = static_cast<std::uint64_t>(-1);
  // Whether a scan entering the source at `pos` with `depth` open is sure
  // to find no end there.
  bool known_unended(std::size_t pos, std::int64_t depth, bool stop_at_else) const;
  // Whether the source text holds an "\endgroup" at or after the read
  // position of its frame, and where the last search found one.
  bool endgroup_in_source_ahead();
  static constexpr std::size_t kNoEndgroup = static_cast<std::size_t>(-1);
  std::size_t endgroup_found_ = kNoEndgroup;
  std::size_t endgroup_scanned_ = 0;
  std::vector<GroupSave> groups_;
  // The document's own environments open now, innermost last, and whether
  // their end code has been pushed.
  struct OpenEnvironment {
    std::u32string name;
    bool ending = false;
    // Where the begin code's text was pushed (serial 0: none was).
    std::size_t code_frame = 0;
    std::uint64_t code_serial = 0;
    // Whether the end code holds an \endgroup, once looked at.
    std::optional<bool> end_closes_group;
    // Opened inside a paragraph's text (an argument, a caption): its group
    // is a \begingroup around the code and the body, closed after the end
    // code, and its \end is read where that code is pushed.
    bool in_text = false;
    // That group's index + 1.
    std::size_t group = 0;
    // Opened within a paragraph's running text: a paragraph ending before
    // its \end closes its group, which no block-level \end would close.
    bool within_paragraph = false;
  };
  std::uint64_t frame_serial_ = 0;
  // Set where a raw reading (verbatim, a comment, a table's body) starts:
  // whether the begin code of the innermost open environment of the
  // document's own opened it, so that the environment's \end ends it. Raw
  // text the body opened runs to its own end marker.
  bool raw_ends_environment_ = false;
  bool reading_environment_code() const;
  // Whether a raw reading stops here, at the environment's \end.
  bool at_raw_environment_end() { return raw_ends_environment_ && at_own_environment_end(); }
  // Whether the end code of the innermost open environment closes a group
  // with \endgroup.
  bool environment_end_closes_group();
  std::vector<OpenEnvironment> open_environments_;
  // What a read and its child parsers learn of the document as a whole: the
  // packages it loads, and the source of its title, author and date.
  struct Shared {
    std::set<std::string, std::less<>> packages;
    std::map<std::string, std::u32string, std::less<>> meta_source;
    // Set once a conditional gets a name not starting with "if" ("\let\a\iftrue"):
    // until then other words need no lookup to be known as no conditional.
    bool conditions_elsewhere = false;
    // The counters whose value the reader follows: the sectioning ones and
    // the document's own. `value` is unknown after a setting the reader
    // cannot evaluate; `plain` when \the<name> prints the bare number;
    // `resets`, the counters set to zero when this one steps.
    struct Counter {
      std::optional<std::int64_t> value = 0;
      bool plain = true;
      // Elements of `counters`, which never drops one.
      std::vector<Counter*> resets;
      // The step that last restarted it.
      std::uint64_t reset_in = 0;
      // Within a counter code not run steps (at any remove): it may restart
      // at any time, so its value is not known.
      bool held = false;
    };
    std::map<std::string, Counter, std::less<>> counters;
    std::uint64_t counter_steps = 0;
    // Counters named in code the reader does not run: one defined later
    // starts unknown.
    std::set<std::string, std::less<>> unfollowed;
    // Commands an environment's code names before the document defines them.
    std::set<std::string, std::less<>> named_by_kept_code;
    // The document's own lengths (\newlength) in points; unknown after a
    // setting the reader cannot evaluate.
    std::map<std::string, std::optional<double>, std::less<>> lengths;
    // Set once a loop or a kept environment may set what the reader follows
    // in ways it cannot name: from then on no counter or length is known.
    bool untracked = false;
    bool in_body = false;
    // Set once the document sets secnumdepth: where the class's depth is not
    // known, only an untouched one still numbers sections and subsections.
    bool depth_set = false;
    // What kept environments' code may set: unknown for good.
    std::set<std::string, std::less<>> held_counters, held_lengths;
    // What the document's commands may set, each looked through once until
    // a definition changes what they call.
    std::uint64_t definitions = 0, cached_at = 0;
    std::map<const Macro*, SetNames, std::less<>> sets_cache;
    // Characters and commands looked through; past a bound, nothing is known.
    std::uint64_t looked = 0;
    // A length set inside a group ({...}, an environment, \begingroup) gets
    // its value back at the group's end: what it was, logged at the setting.
    struct LengthSave {
      std::string name;
      std::optional<double> value;
      std::uint64_t at;  // the setting's number
    };
    std::vector<LengthSave> length_log;
    std::size_t open_groups = 0;
    // Settings numbered in order; a \global one outlives the groups open
    // around it: saves made before it are not given back.
    std::uint64_t length_settings = 0;
    std::map<std::string, std::uint64_t, std::less<>> global_length_set;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  // Holds a counter and those within it, at any remove.
  void hold_within(Shared::Counter& c);
  // Held again from what code not run names, once a link is undone.
  void rehold_counters();
  // User macros, innermost scope last: a child parser sees its parents'
  // definitions and keeps its own in a scope of its own, lost with it.
  std::vector<std::shared_ptr<MacroMap>> scopes_;
  Budget* budget_;
  std::uint64_t consumed_ = 0;
  // The line end a control word's name ran to: skipped as a space (the
  // next line's words are not parted from the name's), yet still a line
  // end that its arguments are not looked for past.
  const char32_t* unspaced_line_end_text_ = nullptr;
  std::size_t unspaced_line_end_pos_ = 0;
  // The "{" in the document's own text whose group holds a blank line or a
  // paragraph break (found once per text), with the breaks it holds as
  // bits: such a group spans paragraphs unless the document redefined
  // every break in it.
  struct ParagraphGroup {
    std::size_t at = 0;
    bool blank = false;
    unsigned breaks = 0;
  };
  const char32_t* paragraph_groups_text_ = nullptr;
  std::vector<ParagraphGroup> paragraph_groups_;
  bool group_spans_paragraphs();
  // The paragraph breaks (as bits) that still end a paragraph: those the
  // document has not redefined; none in a cell's text, which TeX sets on
  // one line and where they do nothing.
  unsigned paragraph_breaks_in_force() const;
  // Whether the control word `word` ends a paragraph here: \par or a page
  // break the document has not made something else.
  bool breaks_paragraph(std::string_view word) const;
  // Set for the text of a table cell.
  bool cell_text_ = false;
  // consumed_ + 1 where a counter or length command was last followed.
  std::uint64_t noted_at_ = 0;
  // consumed_ up to which a loop's text was looked through, and what it may
  // set: unknown until then.
  std::uint64_t ahead_covered_ = 0;
  std::shared_ptr<const SetNames> loop_sets_;
  std::uint32_t child_depth_ = 0;
  ChildCharge charge_;
  // Set on a child parser whose text was read, at least in part, from
  // expansion: what it makes is charged as expansion's.
  bool expanded_text_ = false;
  // While a table's cells are read: its body came from expansion.
  bool cells_expanded_ = false;
  // Set once this parser has dropped its unread expansion for the budget.
  bool cut_ = false;
  // consumed_ after the last character read from an expansion (0: none).
  std::uint64_t last_expanded_ = 0;
  // Characters read from expansion, and how many of them were charged.
  std::uint64_t expanded_read_ = 0;
  std::uint64_t expanded_charged_ = 0;
  // The mode of the call that opened the outermost open quotation, whose
  // stops the quotation keeps.
  InlineStop quote_base_ = InlineStop::Paragraph;
  // The end code the innermost quotation was opened in.
  CodeBound quote_code_;
  // Frames holding an end code in running text.
  std::size_t end_code_frames_ = 0;
  // Set when a blank line ended the paragraph inside a quotation, until the
  // paragraph's own call has stopped as well.
  bool paragraph_broken_ = false;
  // The innermost inline loop running reads a paragraph's text: a group
  // there may hold paragraphs of its own.
  bool paragraph_loop_ = false;
  // Set for the inline loop that reads a brace group's content, and the
  // number of groups open while the innermost such loop runs.
  bool next_loop_owns_group_ = false;
  // Names \edef builds with \csname inside the one it builds now.
  static constexpr std::size_t kMaxCsnameDepth = 8;
  std::size_t csname_depth_ = 0;
  std::size_t owned_group_depth_ = 0;
  // Groups open when a switch's loop starts (0: the loop is no switch's).
  std::size_t switch_group_depth_ = 0;
  // Counts the changes to the open groups a held switch's walk over them
  // depends on (their number, and their cancels); per switch kind, the last
  // walk, so that the switches of nested groups a paragraph's end stops
  // one after another do not each walk all the groups inside them again.
  std::size_t group_writes_ = 0;
  struct HeldWalk {
    std::size_t from = 0, to = 0, writes = ~std::size_t{0};
  };
  std::array<HeldWalk, 4> held_walks_{};
  // Per switch kind: the loops of that switch reading now (a cancelling
  // declaration inside one marks what it takes out), and the marks made
  // that the switch's loop has not taken yet.
  std::array<std::uint32_t, 4> switches_on_{};
  // Switches of one kind nested deeper than this leave a cancel inside
  // them to the innermost: every level around would look through it again.
  static constexpr std::uint32_t kSharedCancelDepth = 16;
  // Wrapping commands nested that deep, per kind: a cancel inside them
  // leaves their font on.
  std::array<std::uint32_t, 4> cancels_ignored_{};
  // Wrapping commands of each kind open now, cancelled or not.
  std::array<std::uint32_t, 4> wrappers_open_{};
  std::array<std::size_t, 4> cancel_marks_{};
  // A paragraph is being read in the switches its group holds.
  bool in_held_paragraph_ = false;
  // The inline loops running, and the switches' own loops (kind, groups
  // open, loops running inside it): a cancelling declaration read right in
  // one of its kinds' loops ends that loop instead of marking (marks nested
  // one in another would be taken apart level by level).
  std::size_t inline_loops_ = 0;
  struct SwitchLoop {
    Switch kind;
    std::size_t groups;
    std::size_t loops;
  };
  std::vector<SwitchLoop> switch_loops_;
  bool switch_cut_ = false;
  // Brace groups an \egroup closed, whose "}" may still follow.
  std::size_t braces_closed_by_egroup_ = 0;
  // While set, every consumed character is appended here (the source of a
  // definition passed through as raw LaTeX).
  std::u32string* recorder_ = nullptr;
};

}  // namespace velorin::readers::latex
