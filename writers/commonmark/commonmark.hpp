// The strict CommonMark writer. It consults no extension: whatever CommonMark
// cannot say (underline, strikeout, scripts, small caps, attributes, divs,
// tables, figures) is written as raw HTML, notes become numbered references
// with their texts after the body, and math is Unicode text or "$...$".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/notes.hpp"

namespace velorin::writers::commonmark {

using common::fill::Piece;
using common::fill::Pieces;
using common::fill::ProtectedRange;

// Text of a Str that reads back as the same text. At a line start the
// characters that would open a block (a heading, a list item, a rule, a
// fence) get a backslash as well.
std::string escape_str(std::string_view text, bool at_line_start);
// " title=\"...\"", or nothing for an empty title.
std::string title_attr(std::string_view title);
// The HTML without blank lines, so it stays one HTML block: each "\n\n"
// becomes "\n&#10;"; one trailing line feed is dropped.
std::string collapse_html_block(std::string_view html);

// The rendering state of one call.
struct State final : common::notes::NotesHost {
  std::vector<std::string> notes;
  std::vector<ProtectedRange> protected_ranges;  // of the paragraph being built
  std::size_t columns = 72;
  bool in_html_link = false;
  core::WrapMode wrap = core::WrapMode::Auto;

  // What the conversion may still add for nesting (list indentation, quote
  // markers); null: no bound.
  common::NestingAllowance* nesting = nullptr;

  std::string blocks_to_string(const ast::Blocks& blocks, std::size_t width, bool at_start);
  // The same, written in place into `out`.
  void blocks_into(common::PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, bool at_start);
  // An output for blocks written in place, drawing on the nesting allowance.
  common::PrefixedOut output();
  // Quotes, lists, definition lists and divs: written in place.
  void container_into(common::PrefixedOut& out, const ast::Block& block, std::size_t width);
  std::string block(const ast::Block& block, std::size_t width, bool first);
  void extend_pieces(const ast::Inlines& inlines, Pieces& out, bool at_start);
  void inline_(const ast::Inline& node, Pieces& out, bool first);
  void wrap_markup(std::string_view delimiter, const ast::Inlines& inlines, Pieces& out);
  void wrap_tag(std::string_view name, const ast::Inlines& inlines, Pieces& out);
  void math_content(bool display, std::string_view tex, Pieces& out);
  std::string inlines_oneline(const ast::Inlines& inlines, bool at_start);
  std::string term_line(const ast::Inlines& inlines);
  std::string paragraph(const ast::Inlines& inlines, std::size_t width, bool first);
  std::string line_block(const ast::Block::LineBlock& lines);
  void link(const ast::Inline::Link& link, Pieces& out);
  void image(const ast::Inline::Image& image, Pieces& out);
  std::string note(const ast::Blocks& blocks);

  std::string record_note(const ast::Blocks& blocks) override { return note(blocks); }
  std::string render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                      std::size_t first_column) override;
  std::string render_note_block(const ast::Block& b, std::size_t width, bool at_start) override {
    return block(b, width, at_start);
  }

  // The pieces of the inlines, with the ranges collected for them (dropped
  // when ranges is null).
  Pieces collect(const ast::Inlines& inlines, bool at_start, std::vector<ProtectedRange>* ranges);
  std::string fill_paragraph(const ast::Inlines& inlines, std::size_t width, std::size_t first_column,
                             bool leading);
};

class CommonmarkWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document,
                                  const core::WriterOptions& options) const override;
  bool body_ends_with_newline() const override { return true; }
  bool toc_link_anchors() const override { return false; }
};

}  // namespace velorin::writers::commonmark
