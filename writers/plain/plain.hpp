// The plain-text writer: paragraphs filled to the width, lists with their
// markers, quotes and definitions indented, code indented by four spaces,
// text tables, notes as numbered references after the body, and no markup of
// emphasis. With `smart` typographic punctuation becomes ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/render.hpp"
#include "writers/common/text_tables.hpp"

namespace velorin::writers::plain {

using common::fill::Piece;
using common::fill::Pieces;

using common::fill::join_pieces;
// The caption paragraphs joined by line breaks; nothing when the caption
// holds another kind of block.
std::optional<ast::Inlines> figure_caption_inlines(const ast::Blocks& blocks);
// The text in Unicode superscript or subscript characters, or nothing when
// some character has no such form.
std::optional<std::string> map_script(std::string_view text, bool subscript);

// The rendering state of one call.
struct State final : common::render::TextState {
  // A quote is indented, and its blank lines stay blank.
  State() : TextState(Rules{.quote = "  ", .mark_blank_lines = false, .rule_apart = false, .bang_before_span = true}) {}

  std::size_t small_caps_depth = 0;
  bool smart = false;

  // Blocks joined by blank lines (loose) or line feeds, written in place.
  void blocks_into(common::PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, Place place) override;
  std::string paragraph(const ast::Inlines& inlines, std::size_t width, bool first) override;
  std::string line_block(const ast::Block::LineBlock& lines) override;
  std::string code(const ast::Block::CodeBlock& code) override;
  std::string raw(const ast::Block::RawBlock& raw) override;
  std::string header(const ast::Block::Header& header) override;
  std::string_view table_view(const ast::Block& table, std::size_t width, std::string& held) override {
    return this->table(*table.as<ast::Block::Table>().table, width, held);
  }
  std::string figure(const ast::Block& figure, std::size_t width) override;
  // The picture with its caption as description: one paragraph. Any other
  // figure is written in place, so nested figures are not copied per level.
  const ast::Inline::Image* caption_picture(const ast::Block::Figure& figure, ast::Inlines& description) const;
  void figure_into(common::PrefixedOut& out, const ast::Block::Figure& figure, std::size_t width);
  void definition_list_into(common::PrefixedOut& out, const ast::Block::DefinitionList& list,
                            std::size_t width) override;
  // ---- inlines: no markup of emphasis
  void extend_pieces(const ast::Inlines& inlines, Pieces& out);
  void inline_content(const ast::Inlines& inlines, Pieces& out) override { extend_pieces(inlines, out); }
  // With `smart` typographic punctuation becomes ASCII.
  void text(std::string_view text, Pieces& out, bool first) override;
  bool ascii_quotes() const override { return smart; }
  // Code and raw plain text as they are; other raw formats dropped.
  void inline_code(const ast::Inline::Code& code, Pieces& out) override;
  void raw_inline(const ast::Inline::RawInline& raw, Pieces& out) override;
  // A hard break is a line feed alone.
  std::string_view hard_break() const override { return {}; }
  void strikeout(const ast::Inlines& content, Pieces& out) override;
  // Unicode superscript or subscript characters where each has one.
  void script(const ast::Inlines& content, bool sub, Pieces& out) override;
  void small_caps(const ast::Inlines& content, Pieces& out) override;
  // Unicode text where the formula has a form in it, TeX otherwise.
  void math(const ast::Inline::Math& math, Pieces& out) override;
  // A link's text (its URL where the text is the URL); an image's
  // description in brackets.
  void link(const ast::Inline::Link& link, Pieces& out) override;
  void image(const ast::Inline::Image& image, Pieces& out) override;
  std::string_view table(const ast::Table& table, std::size_t width, std::string& held);
  std::string draw_table(const ast::Table& table, std::size_t width);

  // The text table forms.
  std::string simple_table(const ast::Table& table, std::size_t width);
  std::string multiline_table(const ast::Table& table, std::size_t width);
  std::string grid_table(const ast::Table& table, std::size_t width);
  // A simple cell: its pieces on one line without leading spaces.
  common::text_tables::SimpleCell simple_cell(const ast::Inlines& inlines);
  // A grid cell: its blocks as the writer joins them.
  std::string cell_text(const ast::Blocks& blocks, std::size_t width);

  std::string render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                      std::size_t first_column) override;

  std::string fill(const Pieces& pieces, std::size_t width, std::size_t first_column, bool leading) const;
};

class PlainWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document,
                                  const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override;
  bool body_ends_with_newline() const override { return true; }
};

}  // namespace velorin::writers::plain
