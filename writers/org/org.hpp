// The Org writer: headlines with property drawers, lists with checkboxes
// and counters, src and example blocks, drawers and special blocks, tables,
// citations and footnotes.
//
// Blocks stream into one PrefixedOut: list items and notes indent their
// continuation lines through the line prefix, so nested content is written
// once whatever its depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/prefixed_out.hpp"

namespace velorin::writers::org {

using common::PrefixedOut;
using common::fill::Piece;

// One laid-out table cell.
struct RenderedCell {
  std::vector<std::string> lines;
  std::size_t width = 0;
};

// The working state of one write call.
struct State {
  // What the conversion may still add for nesting; every PrefixedOut of
  // the conversion draws on it.
  common::NestingAllowance* nesting = nullptr;
  // Table cells being written, and the tables in them that the allowance
  // lays out.
  std::size_t table_depth = 0;
  common::TableNesting tables;
  std::vector<std::string> notes;  // note texts, note 1 first
  std::size_t columns = 72;
  bool smart = false;
  bool task_lists = false;
  bool citations = false;
  core::WrapMode wrap = core::WrapMode::Auto;
  // Tightness of the list blocks met so far, so nested lists are judged once.
  std::unordered_map<const ast::Block*, bool> tight_memo;

  // The blocks with their separators; `item` marks a list item's content.
  void blocks(PrefixedOut& out, std::span<const ast::Block* const> blocks, std::size_t width, bool item);
  void blocks(PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, bool item);
  void block(PrefixedOut& out, const ast::Block& block, std::size_t width, bool first);
  void paragraph(PrefixedOut& out, const ast::Inlines& inlines, std::size_t width, bool first);
  void ordered_list(PrefixedOut& out, const ast::Block::OrderedList& list, std::size_t width);
  void bullet_list(PrefixedOut& out, const ast::Block& list, std::size_t width);
  void definition_list(PrefixedOut& out, const ast::Block& list, std::size_t width);
  void div(PrefixedOut& out, const ast::Block::Div& div, std::size_t width);
  void table(PrefixedOut& out, const ast::Table& table);
  // Places the rows on the column grid and renders their cells.
  std::vector<std::vector<std::pair<std::size_t, RenderedCell>>> lay_grid(
      const std::vector<const ast::Row*>& rows, std::size_t column_count);
  bool tight_block(const ast::Block& block);

  // Inlines.
  void piece(const ast::Inline& node, std::vector<Piece>& out);
  void flat_into(const ast::Inline& node, std::string& out);
  std::string flat(const ast::Inlines& inlines);
  std::string caption_line(const ast::Blocks& caption);
  std::string citation_item(const ast::Citation& citation);
  std::string note(const ast::Blocks& blocks);
  std::string link(const ast::Inline::Link& link);
};

std::string ascii_lower(std::string_view s);
// The link path of a URL: "file:" before a relative path without a scheme.
std::string org_path(std::string_view url);
// The image link of a target.
std::string image(const ast::Target& target);
// A code line with "*" or "#+" after its indentation gets a comma there.
std::string escape_code(std::string_view line);
// "|" and the rule of each column ("-" × width + 2) joined by "+", then "|".
std::string render_rule(const std::vector<std::size_t>& widths);

std::string_view org_template();

class OrgWriter : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return org_template(); }
  bool body_ends_with_newline() const override { return true; }
};

}  // namespace velorin::writers::org
