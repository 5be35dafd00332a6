// The strict CommonMark writer. It consults no extension: whatever CommonMark
// cannot say (underline, strikeout, scripts, small caps, attributes, divs,
// tables, figures) is written as raw HTML, notes become numbered references
// with their texts after the body, and math is Unicode text or "$...$".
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
#include "writers/markdown/block_list.hpp"

namespace velorin::writers::commonmark {

using common::fill::Piece;
using common::fill::Pieces;
using common::fill::ProtectedRange;

// Text of a Str that reads back as the same text. At a line start the
// characters that would open a block (a heading, a list item, a fence) get
// a backslash as well.
std::string escape_str(std::string_view text, bool at_line_start);
// The text of a line up to its first break would be a rule ("---",
// "-- -"), or, right under a line of text (`under_line`), underline it
// ("=", "--").
bool line_start_run(std::string_view line, bool under_line);
// " title=\"...\"", or nothing for an empty title.
std::string title_attr(std::string_view title);
// The HTML without blank lines, so it stays one HTML block: each "\n\n"
// becomes "\n&#10;"; one trailing line feed is dropped. Leading blocks that
// only their end marker closes (script, style, comments...; not textarea) keep their
// blank lines, which do not end them.
std::string collapse_html_block(std::string_view html);

// The rendering state of one call.
struct State final : markdown_common::MarkdownState {
  State() : MarkdownState(Rules{}) {}

  std::vector<ProtectedRange> protected_ranges;  // of the paragraph being built
  bool in_html_link = false;

  // ---- blocks
  std::string paragraph(const ast::Inlines& inlines, std::size_t width, bool first) override;
  std::string line_block(const ast::Block::LineBlock& lines) override;
  std::string code(const ast::Block::CodeBlock& code) override;
  std::string raw(const ast::Block::RawBlock& raw) override;
  std::string header(const ast::Block::Header& header) override;
  // Tables and figures are HTML.
  std::string table_block(const ast::Block& table, std::size_t) override { return html_block(table); }
  std::string figure(const ast::Block& figure, std::size_t) override { return html_block(figure); }
  std::string html_block(const ast::Block& block);
  Numbering numbering(const ast::ListAttributes& attrs) override;
  void div_into(common::PrefixedOut& out, const ast::Block& div, std::size_t width) override;
  // A rule would underline the paragraph as a heading; a list not counting
  // from 1, or whose first item is empty, would be read into its line.
  bool needs_blank_after_plain(const ast::Block& b) const override;
  // Fenced: indented code would join the line.
  std::optional<std::string> code_after_plain(const ast::Block::CodeBlock& code) override;

  // ---- inlines
  void extend_pieces(const ast::Inlines& inlines, Pieces& out, bool at_start);
  void inline_content(const ast::Inlines& inlines, Pieces& out) override { extend_pieces(inlines, out, false); }
  // Words escaped where they would read as markup; at a line start
  // (`first`) block markers too.
  void text(std::string_view text, Pieces& out, bool first) override;
  void emph(const ast::Inlines& content, Pieces& out, bool first) override;
  void strong(const ast::Inlines& content, Pieces& out) override { wrap_markup("**", content, out); }
  void wrap_markup(std::string_view delimiter, const ast::Inlines& inlines, Pieces& out);
  void inline_code(const ast::Inline::Code& code, Pieces& out) override;
  std::string_view hard_break() const override { return one_line ? std::string_view() : "\\"; }
  // Unicode text where the formula has a form in it, "$...$" otherwise.
  void math(const ast::Inline::Math& math, Pieces& out) override;
  void math_content(bool display, std::string_view tex, Pieces& out);
  // An autolink, a link, or an <a> element when it has attributes.
  void link(const ast::Inline::Link& link, Pieces& out) override;
  void image(const ast::Inline::Image& image, Pieces& out) override;
  // What CommonMark has no syntax for is HTML; raw HTML is kept, other raw
  // formats dropped.
  void underline(const ast::Inlines& content, Pieces& out) override { wrap_tag("u", content, out); }
  void strikeout(const ast::Inlines& content, Pieces& out) override { wrap_tag("s", content, out); }
  void script(const ast::Inlines& content, bool sub, Pieces& out) override {
    wrap_tag(sub ? "sub" : "sup", content, out);
  }
  void small_caps(const ast::Inlines& content, Pieces& out) override;
  void span(const ast::Inline::Span& span, Pieces& out) override;
  void raw_inline(const ast::Inline::RawInline& raw, Pieces& out) override;
  void wrap_tag(std::string_view name, const ast::Inlines& inlines, Pieces& out);
  std::string inlines_oneline(const ast::Inlines& inlines, bool at_start);
  // Line breaks in the term stay line feeds.
  std::string term_line(const ast::Inlines& inlines) override;

  std::string render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                      std::size_t first_column) override;

  // The pieces of the inlines, with the ranges collected for them (dropped
  // when ranges is null).
  // `under_line`: the first line stands right under a line of text.
  Pieces collect(const ast::Inlines& inlines, bool at_start, std::vector<ProtectedRange>* ranges,
                 bool under_line = true);
  std::string fill_paragraph(const ast::Inlines& inlines, std::size_t width, std::size_t first_column,
                             bool leading, bool under_line);
};

class CommonmarkWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document,
                                  const core::WriterOptions& options) const override;
  bool body_ends_with_newline() const override { return true; }
  bool toc_link_anchors() const override { return false; }
};

}  // namespace velorin::writers::commonmark
