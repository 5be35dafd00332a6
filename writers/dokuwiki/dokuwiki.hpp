// The DokuWiki writer: wiki markup that the plain wiki reads, list items
// and definitions of several blocks kept on their lines by forced breaks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/dokuwiki/sink.hpp"

namespace velorin::writers::dokuwiki {

class DokuwikiWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
};

// Stands for a soft break kept in preserve mode until the text is finished:
// a line feed in the page, a forced break in table cells and captions. The
// byte never occurs in UTF-8, so no character of the document is taken for it.
inline constexpr char kSoftBreakMark = '\xFF';
// Starts each line of a code element when quotes are rewritten level by
// level: those lines take no quote marker. Never in UTF-8 text either.
inline constexpr char kVerbatimLineMark = '\xFE';

// Stands for a line feed of a note or of inline code written on an item's
// line, where the other line feeds become forced breaks. Never in UTF-8
// text either.
inline constexpr char kNoteLineMark = '\xFD';

// Stands for the line feed after one of the writer's own forced breaks in
// text that is put on one line (a cell's, an item's): the break is there
// already, where a "\\" ending a line of code or maths is text and takes
// one. Never in UTF-8 text either.
inline constexpr char kOwnBreakLineMark = '\xFC';

// The renderers of one write call.
struct Ctx {
  Sink& out;
  core::WrapMode wrap;
  // Quotes rewrite their rendered content line by line instead of writing
  // through the sink's frames: for text with carriage returns.
  bool per_level_quotes = false;
  // The allowance for list indentation, and the table cells being written.
  common::NestingState nest{};
  // The innermost last block under a quote or div, by the block.
  std::unordered_map<const ast::Block*, ast::Block::Kind> innermost_last{};
  // A context writing into `sink` for part of this one: the same allowance
  // and tables.
  void share(const Ctx& outer, Sink& sink) {
    nest = outer.nest;
    reopen_allowance = outer.reopen_allowance;
    figures_text_only = outer.figures_text_only;
    marks_own_breaks = outer.marks_own_breaks;
    sink.set_allowance(outer.nest.allowance);
  }

  // Blocks separated by blank lines, those that write nothing left out;
  // whether any wrote something.
  bool blocks(const ast::Blocks& blocks);
  void block(const ast::Block& block);
  void inlines(const ast::Inlines& inlines);
  void inline_(const ast::Inline& inline_node);
  // Header and link text: the text without markup.
  void bare_inlines(std::span<const ast::Inline> inlines);
  // In a link's title "]]" would end the link: its brackets are parted.
  bool in_link_title = false;
  bool in_media_title = false;
  // Emphasis pairs open around the inline being written.
  bool open_emph = false, open_strong = false, open_underline = false;
  // The last inline written was text: a mark after it that repeats its
  // last character would run into it ("*" then "**").
  bool text_last = false;
  // A pair mark's character ("*", "/", "_") beside the same character of
  // text makes a longer run, which the wiki pairs otherwise ("*****" is an
  // empty bold and a star): an empty nowiki keeps them apart.
  void keep_apart(char c);
  // Content written between `open` and `close`, or alone (no marks).
  void wrapped(std::string_view open, const ast::Inlines& content, std::string_view close);
  // The wiki's pairs do not nest: "**" inside "**" would close it, so an
  // inner one of the same kind writes its content alone. `after_text`: the
  // inline before was text.
  void paired(bool& open, std::string_view mark, const ast::Inlines& content, bool after_text);
  // Whether the text after the inlines being written, and after the inline
  // being written, cannot continue a bare URL.
  bool tail_clear = true, next_clear = true;

  void list(const std::vector<ast::Blocks>& items, std::size_t indent, char marker);
  // The lists open around the item being written, outermost first. A table,
  // rule or heading in an item ends them all; the wiki reads the first item
  // after it as a list's first level, and its later items no shallower.
  struct OpenList {
    std::size_t indent;
    std::string prefix;
  };
  std::vector<OpenList> open_lists{};
  bool lists_cut = false;
  // The item just written ended with a code element's end tag.
  bool code_ends_item = false;
  // After a list or definition list: when no list is open around it any
  // more, nothing is cut, and code ending its last item takes its line feed.
  void end_lists();
  // Before an item line at `indent` after such a cut: an empty item for
  // each list around it, so it and the items after it keep their levels.
  void reopen_lists(std::size_t indent);
  // What the empty items of reopened lists may still take, in bytes: apart
  // from the nesting allowance, so that lists cut again and again at every
  // level of a deep nest leave the indentation of later lists alone.
  readers::budget::Allowance* reopen_allowance = nullptr;
  void list_item(const ast::Blocks& blocks, std::size_t indent, std::string_view prefix);
  void definitions(const std::vector<ast::DefinitionItem>& items, std::size_t indent);
  void definition_entry(const ast::DefinitionItem& item, std::size_t indent, std::string_view prefix);
  // An item's marker after its indentation; past the nesting allowance a
  // level is written at the first level's.
  std::string item_prefix(std::size_t indent, std::size_t items, char marker);
  // The blocks of an item after its prefix: text on the item's line,
  // nested lists below it; `prefix` opens a line of text after a list.
  void item_body(const std::vector<const ast::Block*>& blocks, std::size_t indent, std::string_view prefix);
  void item_blocks(const ast::Blocks& blocks, std::vector<const ast::Block*>& flat);
  // One block's text added to an item's line, `any`: the line has some.
  void item_piece(const ast::Block& block, std::string& line, bool& any);
  static std::string on_one_line(std::string text);
  // Writing text that on_one_line puts on one line: the line feed after a
  // forced break of the writer's own is kOwnBreakLineMark.
  bool marks_own_breaks = false;
  // A forced break ending a line.
  std::string_view forced_break() const { return marks_own_breaks ? "\\\\\xFC" : "\\\\\n"; }
  // The page's own markup: its forced breaks ending a line are breaks too.
  void raw(std::string_view text);
  void table(const ast::Table& table);
  // The wiki's quotes hold text only: a list, code or table in one was read
  // as quoted text (code with the quote marks in it). Such a quote is
  // written as runs of text quoted `depth` times with the other blocks
  // between them, outside every quote.
  void split_quote(const ast::Blocks& content, std::size_t depth, bool& any);
  void quoted_run(std::span<const ast::Block> run, std::size_t depth);
  // Writing a block that goes on an item's line: a note marks its line
  // feeds to keep them.
  bool on_item_line = false;
  // A line feed ends a list item: an item's soft breaks are spaces, also
  // where source line breaks are kept elsewhere, and its forced breaks
  // stay on its line.
  bool soft_breaks_as_spaces = false;
  void item_inlines(const ast::Inlines& inlines);
  // Inside a quote already found to hold text only.
  bool quote_checked = false;
  bool holds_text_only(const ast::Blocks& blocks);
  bool figure_text_only(const ast::Block& figure);
  // Whether a figure holds text only, by the figure.
  std::shared_ptr<std::unordered_map<const ast::Block*, bool>> figures_text_only =
      std::make_shared<std::unordered_map<const ast::Block*, bool>>();

 private:
  void code_element(const ast::Attr& attr, std::string_view text);
  void figure(const ast::Block::Figure& figure);
  void div(const ast::Blocks& blocks);
  void link(const ast::Inline::Link& link);
  void image(const ast::Inline::Image& image);
  void cell_block(const ast::Block& block);
  std::string cell_text(const ast::Cell& cell);
  void caption_lines(const ast::Blocks& blocks, std::vector<std::string>& lines);
  std::string inline_line(const ast::Inlines& inlines);
};

// "//", "**" and "__" enclosed in %%, an empty %%%% between the brackets
// of "[[", "]]", "{{", "}}", "((" and "))", "<" before a tag name in %%;
// everything else as it is.
std::string escape(std::string_view text);
// Inline code in monospace, written so that nothing in it is markup.
std::string monospace(std::string_view code);
// Text whose lines after the first take no quote markers when quotes are
// rewritten level by level.
std::string mark_verbatim_lines(std::string_view text);
// The block quote of rendered content, line by line.
std::string quote_lines(std::string_view content);
// A width or height in pixels: bare, px, in, cm, mm, pt, pc or em.
std::optional<std::uint64_t> attr_dimension(const std::vector<std::pair<ast::Text, ast::Text>>& pairs,
                                            std::string_view key);

}  // namespace velorin::writers::dokuwiki
