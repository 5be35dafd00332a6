// The working state of one man page read: its logical lines, the lines
// macro expansion feeds back, strings, macros and heading identifiers.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/limits.hpp"
#include "core/options.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/man/inline.hpp"
#include "readers/man/mdoc.hpp"
#include "readers/man/requests.hpp"
#include "readers/man/tabs.hpp"

namespace velorin::readers::man {

enum class IdStyle : std::uint8_t { Slug, Gfm, Off };

struct HeadingIds {
  heading_ids::IdRegistry registry;
  IdStyle style = IdStyle::Off;
  bool ascii = false;

  // The identifier of a heading with these inlines ("" when off).
  std::string identifier_for(const ast::Inlines& inlines);
};

// The logical lines of a page: pieces split at line feeds, one carriage
// return dropped from each, a piece ending in an odd run of backslashes
// joined with the next.
std::vector<std::string> logical_lines(std::string_view input);

// Whether a line ends in "\c" (blanks after it aside), which joins the
// next line's text to it without a space.
bool ends_in_join(std::string_view text);

class Parser {
 public:
  Parser(std::vector<std::string> lines, const core::ReaderOptions& options, std::size_t input_size);

  ast::Blocks parse_blocks(bool in_rs, bool in_item);
  ast::MetaMap take_meta() { return std::move(meta_); }
  // The links ".Sx" made, pointed at their sections' identifiers.
  void point_section_links(ast::Blocks& blocks);

 private:
  // ---- lines
  // The current line (from the rewrite offset on), or nothing at the end.
  std::optional<std::string_view> current();
  // The current line after the comment lines before it, consumed.
  std::optional<std::string_view> current_past_comments();
  // The current line as written, for bodies read in copy mode.
  std::optional<std::string_view> current_raw() const;
  // A control line's strings and registers put in its arguments, once,
  // when it becomes current: a definition before it counts, one after not.
  void interpolate_request(std::string& line);
  // Puts back a line that was already current, as it was read then.
  void push_read_front(std::string line) {
    pending_.push_front(std::move(line));
    front_read_ = true;
  }
  void advance();
  // A line opened by a chosen control character made one opened by "."
  // (or "'"), and one opened by "." or "'" that no longer controls made
  // text, from `at` on; `at` 0 also cuts the request's comment.
  void settle(std::string& line, std::size_t at) const;
  // Whether the current line calls a request or macro this reader runs
  // (an unknown name after "B" stays text).
  bool current_runs_request();
  // The action of an item, paragraph or heading request on the current
  // line (past comments), which a heading awaiting its title does not
  // take as the title; Unknown for any other line.
  requests::Action request_ending_title();
  // Whether the input ends or a heading comes next, past comments.
  bool section_ends_here();
  // Whether the next line, past comments, is ".in" without an argument.
  bool bare_indent_follows();
  // Whether the next line past comments is an item request, with a tag
  // (".TP", ".TQ", ".IP" with a mark or an indent other than `width`, in
  // basic units), with an empty mark at `width` (or none given), or bare
  // (".IP" alone).
  enum class NextItem : std::uint8_t { None, Tagged, EmptyMark, Bare };
  NextItem item_follows(std::size_t width);
  // After the ".RE" of an item's indented block, or a break while its text
  // stands at the list's margin: whether the item goes on, past blank
  // lines, spacing and layout requests, comments, definitions and
  // conditions, which are run and consumed (page macros are expanded).
  // It goes on with ".RS" next, or ".in" that a page's macro gives
  // (Indented, the item's margin set again), or with text that its
  // leading blanks and the page's own ".in" set at the item's column or
  // past it (Spaced, the margin still the list's).
  enum class Resume : std::uint8_t { No, Indented, Spaced };
  // The indentation ".in" sets while an item's text stands at the list's
  // margin, in columns from that margin, and the one it replaced, which
  // ".in" alone sets again.
  struct ListIndent {
    std::int64_t now = 0, before = 0;
  };
  // `spaced_over` tells whether a blank line, spacing or ".in" (a break)
  // was passed; `indent` is moved by the ".in" requests passed.
  Resume item_resumes(bool& spaced_over, ListIndent& indent);
  // The indentation, in columns from the first margin, ".in" with `args`
  // sets when it stands at `now`; nothing for one it cannot reckon.
  std::optional<std::int64_t> indent_request(std::string_view args, std::int64_t now);
  // Moves `indent` as ".in" with `args` does; false, leaving it, for an
  // indentation that cannot be reckoned.
  bool move_indent(std::string_view args, ListIndent& indent);
  // The column, in basic units from the margin, where a text line's first
  // printed character stands: spaces, tabs, the space escapes and forward
  // motions before it, whose bytes `consumed` is given.
  std::size_t leading_advance(std::string_view line, std::size_t* consumed = nullptr);
  // Whether the current line is a request other than a font or layout one.
  bool current_is_other_request();
  std::optional<std::string> take_line();
  // Reads `rest`, a slice of the current line, as the current line from
  // now on, without its leading blanks; an empty rest consumes the line.
  void reprocess_as(std::string_view rest);

  // ---- inline helpers
  ast::Inlines tokenize(std::string_view text) { return inline_::tokenize(text, inline_::Font::Roman, strings_); }
  // The arguments joined with single spaces, or the next line when there are none.
  std::string request_text(std::string_view args);
  static std::string joined_args(std::string_view args);
  // "B", "I", "SB" or "SM" whose line was consumed: its arguments wrapped
  // even when empty, or else the next line, consumed and wrapped when it
  // gives something; nothing when that line runs a request of its own.
  // `source` receives the raw text read, whose ending decides a join.
  // `left`, when given, receives the fonts (current, previous) the text leaves.
  std::optional<ast::Inlines> font_request(inline_::Font font, std::string_view args, std::string* source = nullptr,
                                           std::pair<inline_::Font, inline_::Font>* left = nullptr);
  // "BR" and its kin whose line was consumed: the raw arguments, or else the
  // next line, in the two fonts by turns.
  ast::Inlines alternating_request(std::pair<inline_::Font, inline_::Font> fonts, std::string_view args);
  static void append_text(ast::Inlines& para, ast::Inlines more);
  // append_text, but with no space after a line that ended in "\c".
  void append_joined(ast::Inlines& para, ast::Inlines more, std::string_view source);
  static void flush_para(ast::Inlines& para, ast::Blocks& out, bool& opened);

  // ---- requests, strings, macros, conditions
  void define_string(std::string_view args);
  // "tr abcd": a printed as b, c as d; a last unpaired character as a space.
  void define_translations(std::string_view args);
  // "de", "de1", "ig", "ds", "tr", "als", "nr", "mso", "cc" and "c2",
  // wherever they stand: the line is
  // consumed and true returned; false for any other request.
  bool run_definition(const std::string& name, const std::string& args);
  // "nr name value [step]": whole numbers only.
  void define_register(std::string_view args);
  void define_macro(std::string_view args);
  // "ig": the lines up to ".." (or the named end) are a comment.
  void ignore_block(std::string_view args);
  // Takes lines up to a control line named `terminator`, which is consumed;
  // the lines are kept in copy mode when `body` is given.
  void read_body(std::string_view terminator, std::vector<std::string>* body);
  // "als NEW OLD": NEW names the macro or string OLD.
  void alias(std::string_view args);
  // "mso": the one package pages load for their own use, the web macros.
  void load_package(std::string_view args);
  // "if", "ie" or "el" on the current line, whose argument text is `args`;
  // a "\{" block whose condition fails is skipped to its "\}".
  void conditional(std::string_view name, std::string_view args);
  void skip_block(std::string_view rest);
  void call_macro(std::string_view name, std::string_view args);
  // The lines of a macro call already taken from the input, read next.
  void expand_call(std::string_view name, std::string_view args);
  void expand_macro_into(const std::string& name, const std::vector<std::string>& args,
                         std::set<std::string, std::less<>>& active, std::vector<std::string>& out);
  bool spend(std::size_t bytes);

  // ---- titles, lists, verbatim blocks, links, tables
  void parse_title(std::string_view args);
  ast::Blocks parse_list();
  ast::Inlines read_term(bool item = false);
  // The term of an item whose tag stands in no-fill text: its first text
  // line; nothing (and no line consumed) when no no-fill block opens here.
  std::optional<ast::Inlines> no_fill_term();
  // "ft"'s font made the running one, `previous` the one it replaces.
  static void select_ft(std::string_view args, inline_::Font& font, inline_::Font& previous);
  // `carry_font`: the block's font escapes move the running font (".nf";
  // ".EE" restores the font ".EX" found).
  // The ".in" requests of the block also move `running`, the indentation
  // of the item's text around it, when given.
  ast::Block parse_verbatim(bool carry_font, ListIndent* running = nullptr);
  bool link_label_is_plain() const;
  void parse_link(std::string target, ast::Inlines& para);
  // A link whose label holds font requests: the label in its fonts.
  void parse_formatted_link(std::string target, ast::Inlines& para);
  void finish_link(std::string target, ast::Inlines label, std::string_view trailing, ast::Inlines& para);
  ast::Blocks parse_tbl();

  // ---- pages written with the document macros (".Dd" opens them)
  enum class MdocStep : std::uint8_t { No, Done, End };
  // A document macro line, not yet consumed: run (Done), left for an
  // enclosing list or display to end on (End), or no such macro (No).
  MdocStep mdoc_request(const std::string& name, const std::string& args, ast::Inlines& para, ast::Blocks& out,
                        bool& opened);
  void mdoc_break(ast::Inlines& para, ast::Blocks& out, bool& opened);
  ast::Inlines mdoc_inlines(const mdoc::Line& line);
  std::string mdoc_flat(const mdoc::Line& line);
  void mdoc_append(const mdoc::Line& line, ast::Inlines& para, bool& opened);
  ast::Blocks mdoc_list(std::string_view args);
  // An item's head, with the lines an "Xo" continues up to its "Xc".
  ast::Inlines mdoc_term(const std::vector<mdoc::Word>& words);
  ast::Blocks mdoc_display(std::string_view args);
  std::string mdoc_reference();
  // A table's line with a document macro as the text it prints.
  std::string mdoc_table_line(std::string_view line);
  // Whether the current line is the document macro `name`.
  bool mdoc_at(std::string_view name);
  bool mdoc_ = false;
  mdoc::Page mdoc_page_;
  // Each section title's identifier, the first heading's where two agree.
  std::map<std::string, std::string, std::less<>> section_ids_;
  // Lists and displays now open; lists past the nesting bound, whose
  // items and end are read as text and skipped.
  std::size_t mdoc_lists_ = 0, mdoc_displays_ = 0, mdoc_skipped_lists_ = 0;
  std::size_t mdoc_item_lists_ = 0;  // "-item" lists now open
  // The displays now open, innermost last: true for one read by a nested
  // block loop, false for one that only marks where its text stands.
  std::vector<bool> mdoc_open_displays_;
  // The block list and size after the last one-line display, which the
  // next one continues.
  const ast::Blocks* dl_out_ = nullptr;
  std::size_t dl_size_ = 0;

  std::vector<std::string> lines_;
  std::size_t pos_ = 0;
  // Page lines before this one were read with the control characters in
  // force when each became current: a change applies to what follows it
  // in the order the lines are run, never to lines skipped or stored.
  std::size_t settled_ = 0;
  std::deque<std::string> pending_;
  bool front_read_ = false;  // the front of `pending_` has been interpolated
  std::size_t offset_ = 0;  // rewrite offset into the current line
  std::size_t depth_ = 0;       // block and list levels now open
  std::size_t skipped_rs_ = 0;  // ".RS" past the nesting bound, awaiting ".RE"
  std::size_t open_rs_ = 0;     // ".RS" blocks now being read
  // The ".RS" block about to be read stands in an item's body.
  bool rs_in_item_ = false;
  // An ".RS" block in an item whose ".in" set its text short of the
  // item's column left the item there: the item ends with it.
  bool rs_left_item_ = false;
  // For each such block, the count of blocks open inside it (the ".RE"
  // that would have closed it, met at that count, closes nothing) and its
  // margin, where a paragraph or item macro takes the text back.
  struct LeftBlock {
    std::size_t open = 0;
    std::size_t margin = 0;
    std::size_t item_width = 0;  // of the item the block stood in
    std::int64_t at = 0;         // its column from the body's margin
  };
  std::vector<LeftBlock> left_rs_;
  // The number of ".RS" blocks that stay open after ".RE n", the argument
  // text (`kNoLevel` for one that names none); nothing without a level
  // that can be reckoned.
  std::optional<std::size_t> closing_level(std::string_view args);
  static constexpr std::size_t kNoLevel = static_cast<std::size_t>(-1);
  // The number of ".RS" blocks open, those that ".in" set text out of
  // and those past the nesting bound included.
  std::size_t open_rs_levels() const { return open_rs_ + left_rs_.size() + skipped_rs_; }
  // The margin, in basic units, each level of ".RS" blocks stood at when
  // a block inside it opened last; none for a level without one.
  std::vector<std::size_t> saved_margins_;
  std::size_t& saved_margin(std::size_t level) {
    if (level >= saved_margins_.size()) saved_margins_.resize(level + 1, kNoMargin);
    return saved_margins_[level];
  }
  static constexpr std::size_t kNoMargin = static_cast<std::size_t>(-1);
  // The ".RE" lines an ".RE n" left to be read, each closing one block.
  std::size_t closing_res_ = 0;
  // The left block around the text is taken back once those ".RE" lines
  // are read: the level ".RE n" went back to is one that ".in" left.
  bool rejoin_left_ = false;
  // An ".RE n" whose text ".in" alone set back where it stood kept the
  // block around the innermost one open, `at` blocks deep: the rest close
  // with it, down to `to` blocks, or one further for the ".RE" that ends it.
  struct DeferredClose {
    std::size_t at = 0;
    std::size_t to = 0;
  };
  std::optional<DeferredClose> deferred_close_;
  // The blocks to close before the current line is read, down to that
  // many open.
  std::optional<std::size_t> unwind_to_;
  // Consumes an ".RE" line, one of those included.
  void re_read() {
    if (closing_res_ > 0) --closing_res_;
    advance();
  }
  // Keeps `left_rs_` in the order the blocks nest (the innermost last): a
  // block left after the ones inside it goes before them, at `before`, the
  // count of left blocks when it was opened.
  void add_left_block(LeftBlock block, std::size_t before);
  // Text that ".in" set out of a block: its column from the body's margin.
  // Each ".RS" block around it that the text stands short of is left too.
  // (`list_margin_column` is where the list margin stands from there.)
  std::optional<std::int64_t> set_out_at_;
  // The indentation ".in" set that text out at (with the one it replaced,
  // which ".in" alone sets again), from the body's margin: an ".in" that
  // sets it back at a left block's margin or past it takes the text back.
  ListIndent set_out_indent_;
  // An indentation from the list's margin as one from the body's margin,
  // and back.
  ListIndent from_body_margin(ListIndent indent) {
    const std::int64_t from = list_margin_column();
    return {indent.now + from, indent.before + from};
  }
  ListIndent from_list_margin(ListIndent indent) {
    const std::int64_t from = list_margin_column();
    return {indent.now - from, indent.before - from};
  }
  // The indentation an ".RS" block is entered with, from the body's
  // margin: the one ".in" alone sets again is where the text stood before.
  std::optional<ListIndent> block_entry_;
  // Where the text of the ".RS" block read last stood when it closed, in
  // columns from the body's margin.
  std::int64_t closed_indent_ = 0;
  // The block about to be read is a left one taken back.
  bool reentering_ = false;
  // The item body about to be read follows a tag: the indentation before
  // its first ".in" is the page's edge, not the list's margin.
  bool item_tagged_ = false;
  std::size_t item_width_ = 0;  // the indent of the item body being read, in basic units
  // Where the block being read stands, in basic units from the body's
  // margin: the indents of the items and ".RS" blocks around it.
  std::size_t margin_units_ = 0;
  // The same for the block an ".RS" with `args` opens.
  std::size_t indented_margin(std::string_view args, bool in_item);
  // Sets the macro package's margin register to where the block being
  // read stands, from the page's edge, and returns the value it held: a
  // page's macro saves it to set the margin again with ".in".
  std::int64_t set_margin_register();
  void restore_margin_register(std::int64_t value);
  // How far `margin` stands from the margin of the list whose item is
  // being read, in columns: what ".in" alone sets again after ".RE".
  std::int64_t columns_from_list_margin(std::size_t margin);
  std::int64_t list_margin_column();
  // The margin in basic units, less an item's width when inside one.
  std::size_t list_margin_units(bool in_item) const {
    return margin_units_ - (in_item ? std::min(margin_units_, item_width_) : 0);
  }
  // The bytes of blanks that set the next text line at an item's column
  // (after a Spaced resume): they print as its indentation, not as text.
  std::size_t spaced_lead_ = 0;
  HeadingIds heading_ids_;
  ast::MetaMap meta_;
  inline_::Strings strings_;
  std::map<std::string, std::vector<std::string>, std::less<>> macros_;
  std::uint64_t expansions_left_ = core::limits::kManExpansionLines;
  std::uint64_t bytes_left_ = 0;
  bool else_pending_ = false;
  char control_ = '.', nobreak_ = '\'';  // "cc" and "c2"
  // The font a text line of the paragraph ends in, and the one before it:
  // the next text line starts in it (‹\fIAssurances of› then ‹Validity\fR›).
  inline_::Font text_font_ = inline_::Font::Roman;
  // The fonts (current, previous) a font request ending in "\c" leaves, for
  // the text lines it joins; each joined line moves them on.
  std::optional<std::pair<inline_::Font, inline_::Font>> joined_font_;
  inline_::Font text_previous_ = inline_::Font::Roman;
  // The paragraph, and its length, after text that ended in "\c".
  const ast::Inlines* glue_para_ = nullptr;
  std::size_t glue_size_ = 0;
  bool glue_space_ = false;  // an escaped space stood before the "\c"
  budget::PaddingBudget padding_;
  // Spaces made up for tabs and item indentation, paid for from `padding_`
  // a cell's bytes at a time; answers whether `spaces` more may be made.
  std::size_t padded_spaces_ = 0;
  bool pay_padding(std::size_t spaces);
  // The stops of the last "ta"; nothing while the tabs stay as written.
  std::optional<tabs::Stops> tab_stops_;
  void set_tab_stops(std::string_view args);
  // "ta" sets the stops, "DT" restores the written tabs and "ss" sets the
  // sentence space; false for any other request.
  bool spacing_request(std::string_view name, std::string_view args);
  // ".ft" moves the running font; otherwise as spacing_request.
  bool running_layout(std::string_view name, std::string_view args);
  // "ss" made the space after a sentence nothing: in no-fill text the
  // blanks after a sentence's end show as one space.
  bool no_sentence_space_ = false;
};

}  // namespace velorin::readers::man
