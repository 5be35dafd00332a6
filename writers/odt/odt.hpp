// The OpenDocument Text writer: content markup written straight into one
// text buffer (no element tree), automatic styles generated on the way, a
// fixed style sheet, metadata and manifests, pictures and formula objects,
// all packed into one ZIP package.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/tables.hpp"

namespace velorin::writers::odt {

// Text decorations, in the order in which decoration sets are sorted.
enum class Deco : std::uint8_t { Emphasis, Strong, Underline, SmallCaps, Strikeout, Superscript, Subscript };
using Decos = std::vector<Deco>;
// The decorations active around a run, one bit per Deco. Order and repeats
// of the enclosing decorations never change a run's style, so a set is all
// a descent needs to carry, whatever the depth.
using DecoSet = std::uint8_t;
inline constexpr DecoSet bit(Deco d) { return static_cast<DecoSet>(1u << static_cast<unsigned>(d)); }

struct ParaStyleKey {
  bool heading = false;
  bool end_aligned = false;
  bool operator==(const ParaStyleKey&) const = default;
};

struct Image {
  std::string name;  // file name under "Pictures/"
  std::string mime;
  std::string data;
};

struct Formula {
  std::string mathml;
  std::uint64_t number = 0;
  bool text_mode = false;  // inline math
};

// Renders TeX as one MathML math element, or nothing when it does not parse.
using MathToMathml = std::optional<std::string> (*)(std::string_view tex, bool display);

// The working state of one write: the body markup and everything it refers to.
struct Builder {
  Builder(const core::WriterOptions& options, MathToMathml math);

  std::string out;
  std::vector<Decos> text_styles;
  std::vector<ParaStyleKey> para_styles;
  std::string list_styles;
  std::string table_styles;
  std::vector<Image> images;
  std::vector<Formula> formulas;
  const core::WriterOptions& options;
  MathToMathml math;
  std::uint64_t note_count = 0;
  std::uint64_t object_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t list_count = 0;
  std::uint64_t table_count = 0;
  bool first_paragraph = false;
  bool keep_empty_paragraphs = false;

  // Blocks.
  void render_block(const ast::Block& block, const std::string* style);
  void render_blocks(const ast::Blocks& blocks);
  void flowing_paragraph(std::span<const ast::Inline> inlines);
  void code_block(std::string_view text);
  void bullet_list(const std::vector<ast::Blocks>& items);
  void ordered_list(const ast::ListAttributes& attrs, const std::vector<ast::Blocks>& items);
  void definition_list(const std::vector<ast::DefinitionItem>& items);
  void figure(const ast::Attr& attr, const ast::Caption& caption, const ast::Blocks& blocks);
  void caption_block(std::string_view style, const ast::Blocks& blocks);
  void table(const ast::Table& table);
  void table_in_note(const ast::Table& table);
  // At the end of the body: bookmarks still waiting for a paragraph get one.
  void finish() { marks_paragraph("Text_20_body"); }

  // Inlines.
  void paragraph(std::string_view style, const ast::Inlines& inlines);
  void walk(std::span<const ast::Inline> inlines, DecoSet decos);
  void push_verbatim(std::string_view text);

 private:
  struct OpenList {
    std::string style;
    bool header = false;  // the current item was reopened as a list header
    std::size_t item_start = 0;  // where the current item's start tag is
    bool holds_ordered = false;  // an ordered list was written inside it
  };
  // Lists open around the current position, innermost last. A note body or
  // a table cell starts a fresh context: what it holds is not in the list.
  std::vector<OpenList> lists_;
  // Notes met inside a note body: written after the outermost note ends,
  // since notes may not nest.
  std::uint32_t note_depth_ = 0;
  std::vector<std::string> deferred_notes_;
  // Bookmarks of Divs' and tables' identifiers, for the next paragraph to
  // open with (an empty one at a Div's end when none did): links reach a
  // bookmark, not the section a Div is written as nor a table.
  std::string marks_;
  void add_mark(const ast::Text& id);
  // Names of the bookmarks written so far: a repeated identifier keeps the
  // place it first marked, since a second bookmark of the name would be
  // renamed by word processors or take the links.
  std::unordered_set<std::string> mark_names_;
  // Whether `id` names a bookmark still to be written (and now claims it).
  bool claim_mark(const ast::Text& id);
  // A bookmark at a point: of `id` when it claims the name.
  void point_mark(const ast::Text& id, std::string& to);
  // One end ("start" or "end") of a bookmark around text.
  static void mark_end(std::string_view which, const ast::Text& id, std::string& to);
  // The start of a paragraph: the bookmarks waiting go into it.
  void put_marks(std::string& to) {
    to += marks_;
    marks_.clear();
  }
  // An otherwise empty paragraph of `style` for the bookmarks waiting, when
  // nothing else took them where they belong.
  void marks_paragraph(std::string_view style);

  void render_block_impl(const ast::Block& block, const std::string* style);
  void paragraph_rule(const ast::Inlines& inlines, const std::string* style);
  void line_block(const std::vector<ast::Inlines>& lines, const std::string* style);
  void heading(const ast::Block::Header& header);
  void div(const ast::Attr& attr, const ast::Blocks& blocks, const std::string* style);
  // `start`: the number the first item shows, when it is not 1.
  void list_items(const std::vector<ast::Blocks>& items, const std::string& item_style,
                  std::optional<std::int32_t> start = std::nullopt);
  // `n` columns: the `declared` ones and those added for cells past them.
  void table_rows(const std::vector<ast::Row>& rows, bool head, std::size_t heading_columns, std::size_t n,
                  const std::vector<ast::ColSpec>& colspecs, common::tables::ColumnPlacer& placer);
  std::string generated_para_style(ParaStyleKey key);
  void close_lists_for_table();
  void reopen_lists_after_table();

  void walk_impl(std::span<const ast::Inline> inlines, DecoSet decos);
  void flush_run(std::vector<const ast::Inline*>& run, DecoSet decos);
  std::string deco_style(DecoSet decos);
  void formula(const ast::Inline::Math& math);
  void link(const ast::Inline::Link& link, DecoSet decos);
  void span(const ast::Inline::Span& span, DecoSet decos);
  void note(const ast::Blocks& blocks);
  void note_body(const ast::Blocks& blocks);
  void image(const ast::Inline::Image& image);
};

// Package assembly.
core::Result<std::string> write_odt(const ast::Document& document, const core::WriterOptions& options,
                                    MathToMathml math);
bool is_opendocument(std::string_view format);
std::optional<std::size_t> parent_prefix_index(std::string_view url);
std::size_t table_column_count(const ast::Table& table);
void collect_caption_runs(const ast::Blocks& blocks, std::vector<const ast::Inlines*>& out);
// `style:name` and, for a name with encoded spaces, the display name.
void push_style_name(std::string& out, std::string_view name);
void push_paragraph_style(std::string& out, std::string_view name, std::optional<std::string_view> parent,
                          std::string_view properties);
// The twelve namespace declarations of content, styles and meta.
std::string_view namespace_declarations();

// Metadata and manifests.
std::string plain_meta(const ast::MetaValue& value);
ast::Inlines value_inlines(const ast::MetaValue& value);
std::optional<ast::Inlines> meta_inlines(const ast::MetaMap& meta, std::string_view key);
std::vector<ast::Inlines> meta_authors(const ast::MetaMap& meta);
std::vector<ast::Inlines> abstract_paragraphs(const ast::MetaValue& value);
std::string meta_keywords(const ast::MetaMap& meta);
std::string meta_xml(const ast::MetaMap& meta);
std::string_view manifest_rdf();
std::string manifest_xml(const std::vector<Image>& images, const std::vector<Formula>& formulas);
std::string formula_content_xml(std::string_view mathml);

// The fixed style sheet, with the default language from "lang".
std::string styles_xml(const ast::MetaMap& meta);
// Language and country of a language tag ("zh-Hant-TW" gives zh and TW).
std::pair<std::string, std::string> language_country(std::string_view tag);

// Picture sizes and lengths.
struct Dimension {
  enum class Kind { None, Percent, Inches } kind = Kind::None;
  double value = 0;
};
struct NaturalSize {
  std::uint32_t width = 100;
  std::uint32_t height = 100;
  double dpi_x = 72;
  double dpi_y = 72;
};
Dimension parse_dimension(std::string_view text);
std::string show_inches(double inches);
std::string show_number(double value);
std::optional<std::string_view> svg_attribute(std::string_view tag, std::string_view name);
std::optional<std::uint32_t> svg_length_pixels(std::string_view text);
std::optional<std::uint32_t> svg_number_pixels(std::string_view text);
std::optional<std::pair<std::uint32_t, std::uint32_t>> svg_dimensions(std::string_view svg);
NaturalSize natural_size(std::string_view data);
// The JFIF density of a JPEG in dots per inch, 72 x 72 when it has none.
std::pair<double, double> jfif_density(std::string_view data);
// The frame's size attributes, starting with a space.
std::string frame_size_attributes(std::string_view data, const ast::Attr& attr);

class OdtWriter : public core::BytesWriter {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
};

}  // namespace velorin::writers::odt
