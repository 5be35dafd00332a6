// The reStructuredText writer: filled paragraphs whose inline markup is kept
// recognisable by escaped spaces at word boundaries, sections, lists,
// anonymous links, image substitutions, footnotes, simple or grid tables and
// directives for code, math, raw text, figures and admonitions.
//
// Blocks are written in place by the text render engine's walk: list items,
// quotes and directive contents indent their continuation lines through the
// line prefix, so a nested block is written once whatever its depth; the
// writer supplies the handlers of each block kind and the escaping.
// Footnote bodies and table cells are laid out apart, since they land
// elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/limits.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/render.hpp"
#include "writers/grid/grid.hpp"

namespace velorin::writers::common::text_tables {
struct Sections;
}  // namespace velorin::writers::common::text_tables

namespace velorin::writers::rst {

using common::PrefixedOut;
using common::fill::Piece;

namespace inline_ {

// Break markers above the Unicode range; text tokens carry their first
// character instead.
inline constexpr char32_t kNothing = 0x110000;
inline constexpr char32_t kSpace = 0x110001;
inline constexpr char32_t kSoftBreak = 0x110002;
inline constexpr char32_t kLineBreak = 0x110003;

struct Token {
  std::string text;
  char32_t first_char = 0;
  bool start_markup = false;  // the character before the text matters
  bool end_markup = false;    // the character after the text matters
  bool note = false;          // a footnote reference, which no markup may hold
  bool bare = false;          // an address written as itself

  bool is_marker() const { return first_char >= kNothing; }
  bool is_break() const { return first_char > kNothing; }
};
using Tokens = std::vector<Token>;

Token edge_word(std::string text, bool start, bool end);
Token marker(char32_t kind);
std::string math_text(std::string_view tex);
// White space to docutils: Unicode's and the separators U+001C-U+001F.
bool docutils_space(char32_t c);
bool docutils_blank(std::string_view text);

std::string escape(std::string_view text, bool smart);
std::string literal_role(std::string_view code);
bool is_safe_preceder(char32_t c);
bool is_safe_follower(char32_t c);
bool is_standalone_uri(std::string_view url);
bool renders_visible(const ast::Inline& in);

// Wraps out[start..] in open and close: the first and last tokens that are
// not markers take them (and the markup flags); a run of markers only
// becomes one word.
void wrap_tail(Tokens& out, std::size_t start, std::string_view open, std::string_view close, bool markup);
// Fill pieces with escaped spaces where inline markup would not be recognised.
common::fill::Pieces to_pieces(std::span<const Token> tokens);
// The tokens on one line.
std::string flatten(std::span<const Token> tokens);

// A run of inlines cut into leading spaces, core and trailing spaces.
struct RunSplit {
  std::size_t core_begin = 0, core_end = 0;
  std::string open_escape, close_escape;
};
std::optional<RunSplit> split_run(std::span<const ast::Inline> run, bool follows, bool precedes);

}  // namespace inline_

namespace block {

std::string literal_directive(std::string_view directive, std::string_view text);
std::string math_directive(std::string_view line);
ast::Inlines unwrap_transparent(const ast::Inlines& inlines);
bool contains_display_math(const ast::Inline& in);
std::vector<std::string> dimension_options(const ast::Attr& attr);

}  // namespace block

namespace table {

using Sections = common::text_tables::Sections;
std::string lay_simple_line(std::span<const grid::CellLines> cells, std::span<const std::size_t> widths,
                            std::size_t line);
std::string colspan_underline(std::span<const grid::Placement> placements, std::span<const std::size_t> widths);
// The widest line and the widest word; "\\ " never breaks a word. The
// lines keep their widths.
grid::LineMeasure measure_unbreakable(grid::CellLines& lines);

}  // namespace table

// The working state of one write call.
struct State {
  std::vector<std::string> notes;
  std::vector<std::string> substitutions;
  std::vector<std::string> image_names;
  std::unordered_set<std::string> image_name_set;  // image_names, for lookup
  std::size_t image_counter = 0;
  // Names given to targets, as docutils compares them (case and runs of
  // white space aside): a second target of one name is an error there.
  std::vector<std::string> names;
  std::unordered_set<std::string> name_set;  // names, for lookup
  // Whether `id` is a name no target has yet, recording it if so.
  bool claim_name(std::string_view id);
  // Section adornments in docutils' order of first use, which fixes its
  // levels, and the levels of the sections open around the next heading.
  std::string title_styles;
  std::vector<int> open_levels;
  std::size_t columns = 72;
  bool in_cell = false;
  // Tables in table cells that the nesting allowance lays out.
  common::TableNesting tables;
  // What the conversion may still add for nesting (every PrefixedOut of the
  // conversion draws on it) and the tables being drawn.
  common::NestingState nest{nullptr, 0, &tables};
  State() = default;
  State(const State&) = delete;  // `nest` points at the state's own tables
  State& operator=(const State&) = delete;
  bool smart = false;
  core::WrapMode wrap = core::WrapMode::Auto;
  // Raw TeX was written as the raw-latex role, which needs its declaration.
  bool uses_raw_latex = false;
  // Token visits left for keeping footnote references out of nested markup;
  // past it they stay where they fall, so adversarial nesting stays linear.
  std::size_t hoist_budget = core::limits::kRstNoteHoistVisits;
  // The words being written are a reference's text: a link met there (in
  // a style inside it) is written as its text, as references do not nest.
  bool in_reference = false;

  // Cells are being laid out only to be measured: the tables drawn in them
  // are drafts (see table_texts). A rule in a cell is written the same
  // either way, so a kept draft is the table's text.
  static constexpr bool kRulesAsDrawn = true;
  bool measuring_cells = false;
  // Drafts of the tables in cells being measured, so that a chain of tables
  // in cells is drawn once per level.
  common::render::TableTexts table_texts{true};
  // A dropped draft's text, whose memory a grid drawn next takes over.
  std::string* spare_text() { return &table_texts.spare; }

  // A measuring pass starts with save() and ends with restore(), which
  // drops what the pass recorded.
  struct Saved {
    std::size_t notes, substitutions, image_names, image_counter, names;
    bool measuring_cells;
  };
  Saved save() {
    Saved s{notes.size(), substitutions.size(), image_names.size(), image_counter, names.size(), measuring_cells};
    measuring_cells = true;
    return s;
  }
  void restore(const Saved& s);

  // Blocks.
  void blocks_laid(PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, bool top_level, bool lead_space);
  std::string blocks_text(const ast::Blocks& blocks, std::size_t width);
  std::string lay(const ast::Inlines& inlines, std::size_t width, bool lead);
  // One line of a line block; `first` is cleared once a line is written.
  void line_block_line(PrefixedOut& out, const ast::Inlines& line, std::size_t width, bool& first);
  // A paragraph holding line breaks, as a line block.
  void broken_para(PrefixedOut& out, const ast::Inlines& inlines, std::size_t width);
  std::string para(const ast::Inlines& inlines, std::size_t width, bool lead);
  void item_body(PrefixedOut& out, const ast::Blocks& blocks, std::size_t width);
  void ordered_list(PrefixedOut& out, const ast::Block::OrderedList& list, std::size_t width);
  void bullet_list(PrefixedOut& out, const ast::Block::BulletList& list, std::size_t width);
  void definition_list(PrefixedOut& out, const ast::Block::DefinitionList& list, std::size_t width);
  std::string header(const ast::Block::Header& h, bool top_level);
  // Writes `first`, then the nested blocks under the prefix `rest`; nothing
  // at all when the blocks write nothing. `quote_guard` puts an empty
  // comment before a leading block quote.
  void nested(PrefixedOut& out, std::string_view first, std::string_view rest, const ast::Blocks& blocks,
              std::size_t width, bool quote_guard);

  // Directives.
  std::string para_with_math(const ast::Inlines& inlines, std::size_t width);
  void figure(PrefixedOut& out, const ast::Block::Figure& fig, std::size_t width);
  void div(PrefixedOut& out, const ast::Block::Div& div, std::size_t width);

  // Tables.
  void table(PrefixedOut& out, const ast::Table& table);
  // The table with its cells placed as the grid shows them, with the
  // tables inside it: a row whose cells run past the declared columns gets
  // columns of its own rather than losing them, and no two cells take one
  // place. Settled copies live as long as the writer, as drafts point into
  // them; a table the grid places as it stands maps to nothing.
  const ast::Table& with_every_cell(const ast::Table& table);
  std::unordered_map<const ast::Table*, std::unique_ptr<ast::Table>> widened_tables;
  // `shape`, when given, receives the lines of a grid.
  std::string draw_table(const ast::Table& table, grid::LineShape* shape = nullptr);
  // The simple form's column widths; nothing when the table needs the grid
  // form (a cell of several lines in the first column, a rule line in a
  // cell, too wide for the line, a span underline next to a rule).
  std::optional<std::vector<std::size_t>> simple_widths(const ast::Table& table, const table::Sections& sections);
  std::string simple_table(const ast::Table& table, const table::Sections& sections,
                           std::span<const std::size_t> widths);
  // A table the allowance does not pay to widen is written as its cells'
  // blocks where it stands, so that the tables inside them are spliced into
  // the cell being laid out instead of copied into the text of every level
  // around them: when it stands under no prefix in such a cell, has no
  // caption and its cells can be written again at no cost to the allowance
  // (`cells_here`: the place of the table being drawn). It is written again
  // by every such level around it, where a text would be kept.
  bool cells_here = false;
  bool cells_in_place(const ast::Table& table) {
    return cells_here && tables.widening_refused(table) && rewritable_cells(table);
  }
  // Whether the cells' blocks write no prefix (paragraphs without breaks,
  // code, raw text, headers, rules) or are tables laid out on their own
  // without a caption (whose directive indents them).
  bool rewritable_cells(const ast::Table& table);
  void refused_cells(PrefixedOut& out, const ast::Table& table);
  // A table in a cell that the nesting allowance does not lay out: its
  // cells' blocks.
  void table_cells(PrefixedOut& out, const ast::Table& table, std::size_t width);
  // A cell's blocks laid out at a width, and the cell's lines (its draft
  // when the draft fits the width).
  std::string cell_text(const ast::Blocks& blocks, std::size_t width);
  grid::CellLines lay_cell(const ast::Cell& cell, std::size_t width);
  // The largest list of line views that a drawn table's cells let go, for
  // the next cell laid out: each level of a chain of tables in cells lays
  // out a cell of about as many lines as the one inside it, and a list of a
  // hundred thousand views would be fresh memory at every level.
  std::vector<std::string_view> spare_views;
  // The grid cell being laid out, whose tables are spliced into its lines.
  common::text_tables::CellSplicing* splicing = nullptr;
  // Cells laid out at the measuring width, kept when laying them out
  // recorded nothing: only the filling of paragraphs depends on a cell's
  // width (tables in cells take the full line width), so the lines serve
  // again at any width as wide as their widest line, and a measured table
  // lays each cell out once. Dropped when the table is drawn.
  struct CellDraft {
    grid::CellLines lines;
    std::size_t widest = 0;
  };
  std::unordered_map<const ast::Cell*, CellDraft> cell_drafts;
  // What laying out may record: a cell whose layout changed it keeps no
  // draft, as drawing it again records it for good.
  std::size_t recorded() const {
    return notes.size() + substitutions.size() + image_names.size() + image_counter + names.size();
  }
  void keep_draft(const ast::Cell& cell, grid::CellLines lines, std::size_t widest);
  // The widest line and the widest word that cannot break, for the columns
  // of a grid table.
  grid::LineMeasure measure_cell(const ast::Cell& cell);
  std::string table_caption(const ast::Blocks& caption);
  // A row of a simple table, its cells at their places (no row spans).
  void simple_row(const ast::Row& row, std::span<const grid::Placement> places, std::span<const std::size_t> widths,
                  std::size_t n, std::vector<std::string>& lines);

  // Inlines.
  void token(const ast::Inline& in, bool nested, inline_::Tokens& out);
  void tokens_of(std::span<const ast::Inline> ins, bool nested, inline_::Tokens& out);
  void phrase(const ast::Inlines& ins, bool nested, std::string_view open, std::string_view close, int kind,
              inline_::Tokens& out);
  void flush_phrase(std::span<const ast::Inline> run, std::string_view open, std::string_view close, bool follows,
                    bool precedes, bool role, inline_::Tokens& out);
  void link(const ast::Inline::Link& link, inline_::Tokens& out);
  void link_run(std::span<const ast::Inline> run, std::string_view url, inline_::Tokens& out);
  // The content of links with every link met at its top level (however
  // deep) replaced by that link's own content.
  void unlinked_text(const ast::Inlines& content, ast::Inlines& text);
  void image(const ast::Attr& attr, const ast::Inlines& description, const ast::Target& target,
             const std::string* link_url, inline_::Tokens& out);
  void image_run(std::span<const ast::Inline> run, bool follows, bool precedes, const ast::Attr& attr,
                 const ast::Target& target, const std::string* link_url, inline_::Tokens& out);
  void register_image(const ast::Attr& attr, const std::string& name, std::string_view url,
                      const std::string* link_url, inline_::Tokens& out);
  std::string substitution_name(std::string candidate);
  // Keeps generated image names off the substitutions raw text defines.
  void reserve_raw_substitution_names(const ast::Blocks& blocks);
  void note(const ast::Blocks& blocks, inline_::Tokens& out);
  std::vector<std::pair<std::size_t, std::size_t>> unnoted(const inline_::Tokens& ts, std::size_t start,
                                                           std::size_t notes_before);
  void role_tokens(inline_::Tokens& ts, std::size_t start, std::size_t notes_before, std::string_view open,
                   std::string_view close, inline_::Tokens& out);
  std::string flat(const ast::Inlines& ins);
};

// The blocks of one list for the render engine's walk: the separators
// between them, the lead space of a list item's first block and the
// transitions of a section. Blocks of one text are rendered whole; quotes,
// lists, directives with contents, line blocks and tables are written in
// place.
class BlockList final : public common::render::BlockHandlers {
 public:
  BlockList(State& st, std::size_t width, bool top_level, bool lead)
      : st_(st), width_(width), top_level_(top_level), lead_(lead) {}

  bool in_place(const ast::Block& block) override;
  std::string leaf(const ast::Block& block, const ast::Block* prev) override;
  std::string_view separator(const ast::Block& prev, const ast::Block& block, const std::string* text) override;
  void enter(PrefixedOut& out, const ast::Block& block) override;
  void written(const ast::Block&, const std::string*) override { lead_ = false; }

 private:
  State& st_;
  std::size_t width_;
  bool top_level_;
  bool lead_;  // no block wrote anything yet, and the list asks for a lead space
};

std::optional<std::string> title_line(const ast::MetaValue* value);
std::string_view rst_template();
// Trims Unicode white space at both ends.
std::string_view trim(std::string_view s);

class RstWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return rst_template(); }
  core::Result<std::optional<std::string>> title_block(const ast::Document& document,
                                                       const core::WriterOptions& options) const override;
  bool body_ends_with_newline() const override { return true; }
  bool renders_own_toc() const override { return true; }
  bool template_numbers_sections() const override { return true; }
};

}  // namespace velorin::writers::rst
