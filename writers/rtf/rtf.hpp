// The RTF writer: paragraph groups with explicit indents, lists drawn with
// marker text and tab stops, tables as row groups, footnotes, HYPERLINK
// fields, embedded PNG and JPEG pictures, and text escaped to \uN.
//
// Everything is appended to one output buffer; a list marker waiting for
// the next paragraph is extended in place, so an item opening with a list
// opening with a list... writes its markers once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::writers::rtf {

// Renders a formula as Unicode inlines, or gives nothing when it does not
// convert (the TeX is written between dollar signs instead).
using MathToInlines = std::optional<ast::Inlines> (*)(std::string_view tex);

// The working state of one write or render_meta_inlines call.
struct State {
  explicit State(std::shared_ptr<const core::MediaBag> media, MathToInlines math);

  std::string out;  // everything is appended here

  // The list marker waiting for the next paragraph, and its first-line
  // indent; the next paragraph takes it.
  bool has_marker = false;
  std::string marker;
  std::int32_t marker_indent = 0;
  // Bookmarks of Divs' and tables' identifiers, for the next paragraph to open with (an
  // empty one at the Div's end when none did).
  std::string marks;

  std::string_view alignment = "\\ql";
  std::shared_ptr<const core::MediaBag> media;
  std::int32_t indent = 0;
  std::uint32_t list_depth = 0;
  // Tables around the current paragraph: 1 in a cell, 2 in a table in a
  // cell, and so on.
  std::uint32_t table_depth = 0;
  // Superscripts around the current inline.
  std::uint32_t superscript_depth = 0;
  MathToInlines math;

  void blocks(const ast::Blocks& blocks);
  void block(const ast::Block& block);
  void inlines(const ast::Inlines& inlines);
  void inline_node(const ast::Inline& node);

  // "{\pard ... " with the pending marker, `properties` and bookmarks, and
  // "\par}" with a line feed.
  void open_paragraph(std::int32_t space_after, std::string_view properties = {});
  // A bookmark where the text goes on, so links to the identifier reach it;
  // nothing for an empty identifier or one already marked (the first place
  // keeps it: a second bookmark of the name would take the links).
  void bookmark(std::string& to, const ast::Text& id);
  std::unordered_set<std::string> bookmark_names;
  void close_paragraph();
  void paragraph(std::int32_t space_after, const ast::Inlines& content);

  void list_item(std::string_view marker_text, const ast::Blocks& item);
  // "\sa180" before the last "\par}" written since `start`.
  void append_list_spacing(std::size_t start);

  void table(const ast::Table& table);
  void image(const ast::Inline::Image& image);
  void note(const ast::Blocks& content);

 private:
  void block_impl(const ast::Block& block);
  void inline_impl(const ast::Inline& node);
  void bullet_list(const ast::Block::BulletList& list);
  void ordered_list(const ast::Block::OrderedList& list);
  void definition_list(const ast::Block::DefinitionList& list);
  void header(const ast::Block::Header& header);
  void table_section(const std::vector<ast::Row>& rows, const ast::Table& table, const std::vector<std::int64_t>& edges,
                     bool head);

  // The list spacing is not inserted into `out` at once: nested lists that
  // end together would each move the same tail. Each entry is a position
  // in `out` (before a "\par}") and how many "\sa180" go there; the
  // positions never decrease. finish() applies them in one pass.
  std::vector<std::pair<std::size_t, std::size_t>> spacing;
  // The last "\par}" wholly inside the first `par_known_size` bytes of
  // `out`, so nested lists ending together do not scan their tail again.
  std::size_t par_known_size = 0;
  std::size_t par_known_pos = std::string::npos;

 public:
  // The finished text: `out` with the list spacing applied and every
  // trailing line feed removed.
  std::string finish() &&;
};

// Appends the text escaped for RTF: \ { } and tab as control symbols or
// words, dashes and curly quotes with an ASCII fallback, other characters
// beyond ASCII as \uN with "?" as fallback (surrogate pairs above U+FFFF).
void rtf_escape_into(std::string& out, std::string_view text);
std::string rtf_escape(std::string_view text);

// Appends the bytes as lowercase hexadecimal digits, two per byte.
void append_hex(std::string& out, std::string_view data);

// Space before the picture data: "\picwW\pichH\picwgoalGW\pichgoalGH" for a
// measurable image, the requested "width" and "height" attributes taking
// precedence over the image's own resolution; empty when it is not
// measurable.
std::string picture_size(std::string_view data, const ast::Attr& attr);

// The column right edges in twips across a table width of 8640.
std::vector<std::int64_t> column_edges(const std::vector<ast::ColSpec>& colspecs);

// The body with the given formula renderer (tests substitute their own).
std::string render_body(const ast::Document& document, const core::WriterOptions& options, MathToInlines math);

std::string_view rtf_template();

class RtfWriter : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  core::Result<std::string> render_meta_inlines(const ast::Inlines& inlines,
                                                const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return rtf_template(); }
};

}  // namespace velorin::writers::rtf
