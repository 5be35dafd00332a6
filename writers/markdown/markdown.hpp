// The markdown dialect writers: markdown, gfm, commonmark_x,
// markdown_github, markdown_phpextra, markdown_mmd and markdown_strict share
// one renderer and differ in their default extension set and a CommonMark
// flag. The renderer is also the markdown of the notebook and OPML writers
// (render_dialect, render_blocks).
//
// Blocks render to texts without a trailing line feed (the empty text: the
// block writes nothing); inlines become fill pieces that paragraphs fill to
// the width. Where a dialect lacks the syntax for an element, raw HTML or the
// plain content stands in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/notes.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/render.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/markdown/block_list.hpp"

namespace velorin::writers::markdown {

using common::fill::Piece;
using common::fill::Pieces;

// What a dialect is made of: the extensions in force and the CommonMark flag.
struct Dialect {
  core::Extensions extensions;
  bool commonmark = false;
};

// The default sets of the seven dialects.
Dialect markdown_dialect();
Dialect gfm_dialect();
Dialect commonmark_x_dialect();
Dialect markdown_github_dialect();
Dialect markdown_phpextra_dialect();
Dialect markdown_mmd_dialect();
Dialect markdown_strict_dialect();

// The rendering state of one call.
struct State final : markdown_common::MarkdownState {
  State() : MarkdownState(Rules{}) {}

  core::Extensions extensions;
  bool commonmark = false;
  bool in_html_link = false;    // inside a link written as an <a> element
  // The pieces the innermost inline loop writes, and the breaks of content
  // nested in it left for it to judge.
  const Pieces* loop_out = nullptr;
  std::vector<std::size_t> open_breaks;

  bool has(core::Extension e) const { return extensions.contains(e); }

  // ---- blocks
  std::string paragraph(const ast::Inlines& inlines, std::size_t width, bool first) override;
  std::string line_block(const ast::Block::LineBlock& lines) override;
  std::string code(const ast::Block::CodeBlock& code) override { return code_block(*code.attr, code.text, false); }
  std::string raw(const ast::Block::RawBlock& raw) override;
  std::string header(const ast::Block::Header& header) override;
  std::string_view table_view(const ast::Block& table, std::size_t width, std::string& held) override {
    return this->table(*table.as<ast::Block::Table>().table, width, held);
  }
  std::string figure(const ast::Block& figure, std::size_t width) override;
  bool needs_blank_after_plain(const ast::Block& b) const override;
  bool list_needs_blank_after_plain() const override { return !has(core::Extension::lists_without_preceding_blankline); }
  std::optional<std::string> code_after_plain(const ast::Block::CodeBlock& code) override;

  // ---- containers
  bool loose(const std::vector<ast::Blocks>& items) override;
  Numbering numbering(const ast::ListAttributes& attrs) override;
  void adjust_marker(common::render::HangingMarker& marker, const ast::Blocks& item) override;
  void bullet_list_into(common::PrefixedOut& out, const std::vector<ast::Blocks>& items, std::size_t width) override;
  void item_into(common::PrefixedOut& out, const ast::Blocks& item, std::size_t width, std::string_view marker,
                 std::string_view prefix, bool loose) override;
  void definition_list_into(common::PrefixedOut& out, const ast::Block::DefinitionList& list,
                            std::size_t width) override;
  void div_into(common::PrefixedOut& out, const ast::Block& div, std::size_t width) override;
  std::string list_item(const ast::Blocks& item, std::size_t width, std::string_view marker,
                        std::string_view prefix);
  void task_item_into(common::PrefixedOut& out, const ast::Blocks& item, std::size_t width, bool is_loose);
  void definition_group_into(common::PrefixedOut& out, const ast::Inlines& term,
                             const std::vector<ast::Blocks>& definitions, std::size_t width);
  std::string code_block(const ast::Attr& attr, std::string_view text, bool force_fence);

  // ---- tables
  std::string_view table(const ast::Table& table, std::size_t width, std::string& held);
  std::string draw_table(const ast::Table& table, std::size_t width);
  // The table forms: pipes (HTML when the cells do not fit on one line),
  // HTML, and the simple, multiline and grid text forms.
  std::string github_table(const ast::Table& table, std::size_t width);
  std::string html_table(const ast::Table& table, core::WrapMode wrap);
  std::vector<std::string> pipe_cells(const ast::Row* row, std::size_t columns);
  std::string simple_table(const ast::Table& table, std::size_t width);
  std::string multiline_table(const ast::Table& table, std::size_t width);
  std::string grid_table(const ast::Table& table, std::size_t width);
  // A simple cell: one leading and one trailing Space dropped, the rest on
  // one line; the column still makes room for what was dropped.
  common::text_tables::SimpleCell simple_cell(const ast::Inlines& inlines);
  std::string cell_text(const ast::Blocks& blocks, std::size_t width) { return blocks_text(blocks, width, {}); }

  // ---- inlines: the markdown form of each kind, or HTML where the
  // dialect lacks the syntax
  void extend_pieces(std::span<const ast::Inline> inlines, Pieces& out);
  void inline_content(const ast::Inlines& inlines, Pieces& out) override { extend_pieces(inlines, out); }
  void text(std::string_view text, Pieces& out, bool first) override;
  // With `smart` the reader makes curly quotes of straight ones.
  bool ascii_quotes() const override { return has(core::extensions::Extension::smart); }
  // A backslash, or two spaces where the dialect has no escaped breaks.
  std::string_view hard_break() const override;
  void emph(const ast::Inlines& content, Pieces& out, bool first) override;
  void strong(const ast::Inlines& content, Pieces& out) override;
  void inline_code(const ast::Inline::Code& code, Pieces& out) override;
  void math(const ast::Inline::Math& math, Pieces& out) override;
  void link(const ast::Inline::Link& link, Pieces& out) override;
  void image(const ast::Inline::Image& image, Pieces& out) override;
  void cite(const ast::Inline::Cite& cite, Pieces& out) override;
  void raw_inline(const ast::Inline::RawInline& raw, Pieces& out) override;
  // The dialect's syntax where it has one; otherwise bracketed or native
  // spans stand for underline, small caps and spans, and HTML for the rest.
  bool spans() const;
  // Where the dialect reads "{...}" right after the inline as its
  // attributes.
  bool attributes_follow(const ast::Inline& node) const;
  void underline(const ast::Inlines& content, Pieces& out) override;
  void strikeout(const ast::Inlines& content, Pieces& out) override;
  void script(const ast::Inlines& content, bool sub, Pieces& out) override;
  void small_caps(const ast::Inlines& content, Pieces& out) override;
  void span(const ast::Inline::Span& span, Pieces& out) override;
  void html_element(std::string_view name, const ast::Inlines& content, Pieces& out);
  // The pieces on one line: Text verbatim, every break one space.
  std::string inlines_oneline(const ast::Inlines& inlines);
  // The inlines on one line that starts a line of the text, its first
  // word escaped where it would open a block or underline a line above.
  std::string line_start_oneline(const ast::Inlines& inlines);
  // A term starts a line like a paragraph, its markers escaped the same way.
  std::string term_line(const ast::Inlines& term) override;
  void wrap_markup(std::string_view delimiter, const ast::Inlines& inlines, Pieces& out);
  void wrap_span(const ast::Attr& attr, const ast::Inlines& inlines, Pieces& out);
  void math_fallback(bool display, std::string_view tex, Pieces& out);
  void image(const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target, Pieces& out);
  std::string escape(std::string_view text) const { return escape_str(text, extensions.lo, commonmark); }
  // The word, at a line start, opens an ordered list of a kind only the
  // markdown dialects read (a letter, a roman numeral, "#", an example
  // label, enclosed or not); digits and bullets are handled for all.
  bool fancy_enumerator(std::string_view word) const;
  // The word, beginning a line inside a paragraph, would end the paragraph
  // and open a list (in the dialect, or in the markdown family's reading
  // of lists without a blank line before them).
  bool splits_paragraph(std::string_view word) const;
  bool bare_tex_command(const ast::Inline::RawInline& r) const;
  // `under_line`: the line stands right under another line of text, which a
  // run of "=" or "-" would underline.
  void escape_line_start(std::span<Piece> pieces, bool under_line) const;

  // Text of a Str as markdown that reads back as the same text.
  static std::string escape_str(std::string_view text, std::uint64_t low_extensions, bool commonmark);
  // Images with attributes are HTML when the dialect has no attribute syntax.
  static bool image_renders_as_html(std::uint64_t low_extensions, const ast::Attr& attr);

  // ---- notes and citations
  std::string record_note(const ast::Blocks& blocks) override;
  std::string reference_for(const ast::Blocks& blocks);
  std::string render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                      std::size_t first_column) override;
  std::string render_citations(const std::vector<ast::Citation>& citations);
  std::string citation_in_brackets(const ast::Citation& citation);
};

// Renders the blocks in the dialect: the options' extension set when it is
// not empty, else the dialect's default set; the options' columns (72 when
// absent) and wrap mode. Notes follow the body; no trailing line feed.
std::string render_dialect(const ast::Blocks& blocks, const core::WriterOptions& options,
                           core::Extensions default_set, bool commonmark);
// The same with everything given directly.
std::string render_blocks(const ast::Blocks& blocks, const Dialect& dialect, std::size_t columns,
                          core::WrapMode wrap);

// "#id .class key=\"value\"" (double quotes and backslashes in values
// escaped, line breaks in values written as spaces); what the braces
// cannot hold is left out.
std::string attr_body(const ast::Attr& attr);
// "{" + attr_body + "}"; with `keep_empty` clear, nothing instead of
// empty braces.
std::string attr_braces(const ast::Attr& attr, bool keep_empty = true);
// An identifier or class that reads back from the braces as written.
bool writable_token(std::string_view token);
// A key that reads back from the braces as written.
bool writable_key(std::string_view key);
// The pieces on one line: Text verbatim, Space and SoftBreak one space,
// LineBreak a line feed.
std::string pieces_to_string(const Pieces& pieces);

// Syntax decisions of the block renderer.
namespace helpers {
// The info text after a code fence (with its leading space); nothing for an
// empty Attr.
std::optional<std::string> extended_code_info(const ast::Attr& attr);
// The text after a div's opening colons (with its leading space).
std::string div_opener(const ast::Attr& attr, bool commonmark);
// A class that can stand alone after a fence as its first word (in a
// dialect that reads braces there, or not).
bool info_word(std::string_view cls, bool braces_read);
// The header's Attr says nothing an automatic identifier would not.
bool header_attr_implicit(const ast::Attr& attr, const ast::Inlines& inlines, bool automatic);
// What a line start means in the dialect, for escape_leading_markers.
struct LineStarts {
  bool definitions = true;   // ":" and "~" open definitions
  bool tilde_fences = true;  // "~~~" opens code
  bool div_fences = true;    // ":::" opens a div
  bool table_rows = false;   // a delimiter row makes the line above a table
  bool smart = false;        // the reader folds hyphen runs into dashes
  bool underlines = true;    // the line stands right under a line of text
  std::string_view hard_break;  // the mark of a hard break, which ends the line
  bool limited = false;      // a backslash escapes only a few characters
  // The word is a letter, roman, "#" or example enumerator of the dialect.
  bool (*enumerator)(const void*, std::string_view) = nullptr;
  const void* state = nullptr;
};
// A pipe table's delimiter row of one column ("|:---", "-:", ":-:"): under
// any line it makes that line a table's head. Dashes alone (a rule or an
// underline) are not one.
bool delimiter_row_word(std::string_view word);
// Backslashes before a paragraph's first word where it would read back as
// a block marker.
void escape_leading_markers(std::span<Piece> pieces, const LineStarts& rules = {});
// The item without its leading checkbox character.
ast::Blocks strip_checkbox(const ast::Blocks& blocks);
// Caption paragraphs as one inline list joined by line breaks; nothing when
// the caption holds another kind of block.
std::optional<ast::Inlines> caption_blocks_as_inlines(const ast::Blocks& blocks);
}  // namespace helpers

namespace tables {
// Every cell fits one line of one column: no spans, at most one Plain or
// Para without a top-level LineBreak, and at most one head row.
bool pipe_representable(const ast::Table& table);
std::string pipe_row(std::span<const std::string> cells, std::span<const std::size_t> widths,
                     std::span<const ast::Alignment> alignments);
std::string pipe_separator(std::span<const std::size_t> widths, std::span<const ast::Alignment> alignments);
// "{...}" of the table's Attr; nothing when it is empty.
std::optional<std::string> attribute_suffix(const ast::Table& table);
// A line feed right after another becomes "&#10;", so an HTML block keeps no
// blank line that would end it.
std::string encode_html_block_blank_lines(std::string_view text);
}  // namespace tables

namespace inlines {
// One to six "#" followed by a space or the end.
bool starts_heading(std::string_view text);
std::string image_html(const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target);
std::string title_attr(std::string_view title);
}  // namespace inlines

// The writer slots the seven dialects share.
class DialectWriter : public core::Writer {
 public:
  std::optional<std::string_view> default_template() const override;
  bool body_ends_with_newline() const override { return true; }
  bool toc_link_anchors() const override { return anchors_; }
  // Renders with the options' extension set as given (an empty set stays
  // empty: a format spec that switched every extension off means it).
  core::Result<std::string> write(const ast::Document& document,
                                  const core::WriterOptions& options) const override;
  // The metadata as a YAML block (gfm, commonmark_x and markdown).
  core::Result<std::optional<std::string>> title_block(const ast::Document& document,
                                                       const core::WriterOptions& options) const override;

 protected:
  DialectWriter(Dialect dialect, bool anchors, bool yaml_title = false, bool key_value_title = false)
      : dialect_(dialect), anchors_(anchors), yaml_title_(yaml_title), key_value_title_(key_value_title) {}

  Dialect dialect_;
  bool anchors_;
  bool yaml_title_;
  // The dialect's readers take "Key: value" lines opening the text as
  // metadata.
  bool key_value_title_;
};

class GfmWriter final : public DialectWriter {
 public:
  GfmWriter() : DialectWriter(gfm_dialect(), false, true) {}
};
class CommonmarkXWriter final : public DialectWriter {
 public:
  CommonmarkXWriter() : DialectWriter(commonmark_x_dialect(), true, true) {}
};
class MarkdownGithubWriter final : public DialectWriter {
 public:
  MarkdownGithubWriter() : DialectWriter(markdown_github_dialect(), false) {}
};
class MarkdownPhpextraWriter final : public DialectWriter {
 public:
  MarkdownPhpextraWriter() : DialectWriter(markdown_phpextra_dialect(), true) {}
};
class MarkdownMmdWriter final : public DialectWriter {
 public:
  MarkdownMmdWriter() : DialectWriter(markdown_mmd_dialect(), false, false, true) {}
};
class MarkdownStrictWriter final : public DialectWriter {
 public:
  MarkdownStrictWriter() : DialectWriter(markdown_strict_dialect(), false) {}
};
class MarkdownWriter final : public DialectWriter {
 public:
  MarkdownWriter() : DialectWriter(markdown_dialect(), true, true) {}
};

}  // namespace velorin::writers::markdown
