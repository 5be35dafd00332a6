// The MediaWiki writer: wiki markup with HTML where the wiki syntax falls
// short (lists whose items hold several blocks, numbered lists that do not
// start at 1, figures, divs, notes as <ref> elements).
//
// Every renderer appends to one output buffer. A rendering that turns out
// empty is cut off again, together with any separator written before it, so
// nested blocks are written once and never copied level by level. No line
// is prefixed (quotes are elements, a definition and a list item stay on
// their marker's line), so the buffer needs no prefix stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/nesting.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/tables.hpp"

namespace velorin::writers::mediawiki {

class MediawikiWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  bool body_ends_with_newline() const override { return true; }
};

// The working state of one write call.
struct State {
  bool notes_seen = false;   // a note was written: the page needs <references />
  bool in_link = false;      // writing the text of a link
  bool in_term = false;      // writing a definition term
  bool term_again = false;   // writing a term a second time: no notes, no identifiers
  bool trying_one_line = false;  // writing a quote's text on one line, if it fits
  bool single_line = false;  // writing text that must stay on one wiki line
  // The ":" of the definitions a definition list is nested in.
  common::lists::LevelMarkers definition_markers;
  // Writing a table's caption or cell, where a "|" of the text parts the
  // attributes from the content and "||" opens the next cell.
  bool in_table_text = false;
  // Writing a header cell, where "!!" of the text opens the next cell too.
  bool in_header_cell = false;
  // `bars` false: only the header cell's "!!", for a link or image target,
  // whose "|" are the link's own (the wiki reads "&#33;" in a title or
  // address as "!").
  void guard_pipes(std::size_t from, bool bars = true);
  core::WrapMode wrap = core::WrapMode::Auto;
  // Image descriptions being written around the current position.
  std::uint32_t image_depth = 0;
  std::string out;
  // Emphasis marks open around the current position, outermost first, each
  // with the output size just after it was (re)opened: the wiki closes
  // emphasis at a line's end, so a line feed inside closes and reopens them.
  struct OpenMark {
    std::string_view mark;
    std::size_t after;
  };
  std::vector<OpenMark> open_marks;
  // Where the lines begun by line feeds inside inline text start: a line
  // that opens with a list, heading, rule or table marker is guarded.
  std::vector<std::size_t> line_starts;
  // The output size just after an apostrophe of text: a mark written there
  // would join it into a longer run of apostrophes.
  std::size_t text_apostrophe_end = 0;
  // The output size just after a mark, and that mark's run of apostrophes
  // with the marks written right before it.
  std::size_t mark_end = 0;
  std::size_t mark_run = 0;
  // The output's size and the mark state at a point, for a write that is
  // taken back when it turns out not to fit: positions it left behind
  // would point into text taken back.
  struct Checkpoint {
    std::size_t size, text_apostrophe_end, mark_end, mark_run;
  };
  Checkpoint checkpoint() const { return {out.size(), text_apostrophe_end, mark_end, mark_run}; }
  void roll_back(const Checkpoint& c) {
    out.resize(c.size);
    text_apostrophe_end = c.text_apostrophe_end;
    mark_end = c.mark_end;
    mark_run = c.mark_run;
  }
  // What the conversion may still add for nesting (list markers, emphasis
  // reopened after line ends).
  common::NestingAllowance* nesting = nullptr;

  // Blocks joined by the separators of the context; the kind of the last
  // block that wrote something, if any did. A first block that the wiki
  // reads only at a line's start (table, wiki list, header, rule) starts a
  // line of its own.
  std::optional<ast::Block::Kind> block_seq(std::span<const ast::Block> blocks, bool html_context);
  // block_seq with the line feeds at its end removed.
  void block_seq_trimmed(std::span<const ast::Block> blocks, bool html_context);
  void block(const ast::Block& block, bool html_context);
  // Inline list; `nested` keeps a space at either end of the list.
  void inlines(const ast::Inlines& inlines, bool nested);
  // Removes line feeds from the end of the output, down to `floor`.
  void trim_line_feeds(std::size_t floor);
  // Writes `text`, which ends a wiki line, closing the open emphasis marks
  // before it and reopening them after.
  void line_end(std::string_view text);
  // Guards the lines begun since line_starts held `from` positions.
  void guard_line_starts(std::size_t from);

 private:
  void para(const ast::Inlines& inlines, bool html_context);
  void code_block(const ast::Attr& attr, std::string_view text);
  void header(std::int32_t level, const ast::Attr& attr, const ast::Inlines& inlines);
  void compact_list(char marker, const std::vector<ast::Blocks>& items, common::lists::LevelMarkers& markers);
  void compact_item_text(const ast::Block& block);
  void html_list(const ast::Block& list);
  void definition_list(const ast::Block::DefinitionList& list);
  void definition_term(const ast::Inlines& term, bool again);
  bool one_line_quote(const ast::Block& block);
  void figure(const ast::Attr& attr, const ast::Blocks& blocks, const ast::Blocks& caption);
  void div(const ast::Attr& attr, const ast::Blocks& blocks);
  void table(const ast::Table& table);
  void table_row(const ast::Row& row, const std::vector<ast::Alignment>& aligns, bool header,
                 std::int32_t row_head, common::tables::RowSpanGrid& grid);

  void piece(const ast::Inline& inline_node);
  void emphasis(std::string_view mark, const ast::Inlines& content);
  // Writes an emphasis mark, parting it from an apostrophe of text before it.
  // Writes a mark, apart from the run before it where the two would misread;
  // returns where its writing began.
  std::size_t put_mark(std::string_view mark);
  void link(const ast::Inline::Link& link);
  void image(const ast::Inline::Image& image);
  void note(const ast::Blocks& blocks);
};

// Control characters other than tab and line feed dropped; & < > and the
// double quote as entities.
std::string escape_text(std::string_view text);
void append_escaped_text(std::string& out, std::string_view text);
// Inline text: escaped, and the wiki's markup pairs in it parted so that
// they show as written; in a link's label or a picture's description
// (`label`) every bracket too: the first "]]" (or "]") ends those, and an
// unpaired "[" in a label makes some readers drop the link.
void append_wiki_text(std::string& out, std::string_view text, bool label = false);
// Whether a line of output opens and ends with "=", as a heading does.
bool reads_as_heading(std::string_view line);
// A link target with a registered scheme (white space in it is encoded).
bool is_external_uri(std::string_view url);
// A list that wiki syntax can express.
bool is_simple_list(const ast::Block& block);
// The raw content when the format is exactly "html" or "mediawiki".
std::string_view raw_passthrough(std::string_view format, std::string_view text);

}  // namespace velorin::writers::mediawiki
