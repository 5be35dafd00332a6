// The state of one Word-document conversion and the records that its stages
// share: style and numbering tables, run formatting, relationships.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/limits.hpp"
#include "core/media.hpp"
#include "core/options.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/docx/tables.hpp"
#include "readers/xml/xml.hpp"

namespace velorin::readers::docx {

using xml::Element;

// Calls fn on each child element of `e`, in order, without collecting them.
template <class F>
void each_element(const Element& e, F&& fn) {
  for (const auto& node : e.children)
    if (const Element* c = node.element()) fn(*c);
}

// Nesting limit of every part's XML.
inline constexpr std::size_t kXmlDepth = core::limits::kPackageXmlDepth;

// Run-formatting toggles of a style or run: each unset, false or true.
struct ToggleSet {
  std::optional<bool> bold, italic, underline, strike, superscript, subscript, small_caps, highlight;
  bool operator==(const ToggleSet&) const = default;
};

struct StyleDef {
  std::string name;  // as written
  std::string plain;  // the name trimmed and lower-cased, worked out once per style
  std::optional<std::string> based_on;
  std::optional<std::int32_t> num_id;
  std::optional<std::int32_t> ilvl;
  std::optional<std::int32_t> outline_level;  // 9: body text
  ToggleSet toggles;
};

struct LevelDef {
  std::int32_t start = 1;
  std::optional<ast::ListNumberStyle> style;  // none: a bullet level
  ast::ListNumberDelim delim = ast::ListNumberDelim::Period;
  bool unlabelled = false;  // number format "none": items show no label
  bool operator==(const LevelDef&) const = default;
};

using LevelMap = std::map<std::int32_t, LevelDef>;

// The character formatting of one run.
struct RunFmt {
  std::vector<std::string> custom_styles;
  bool bold = false, italic = false, underline = false, strike = false;
  bool superscript = false, subscript = false, small_caps = false, highlight = false;
  bool operator==(const RunFmt&) const = default;
  void apply(const ToggleSet& t);
};

struct Rel {
  std::string target;
  bool external = false;
};
using RelMap = std::map<std::string, Rel, std::less<>>;

enum class SymbolFont : std::uint8_t { None, Symbol, Wingdings };

namespace inline_ {
class InlineBuilder;
}
namespace blocks {
class BlockSink;
}

class Converter {
 public:
  using Package = std::map<std::string, std::string>;

  Converter(const Package& package, core::media::MediaBag& media, const core::ReaderOptions& options);

  // The document's metadata and blocks.
  std::pair<ast::MetaMap, ast::Blocks> run();

  // The parsed root of a part named through the relationships, else of
  // `fallback`; null when there is none.
  const Element* typed_part(std::string_view fragment, std::string_view fallback);
  // The path of that part, or the fallback.
  std::string typed_part_path(std::string_view fragment, std::string_view fallback);
  // The parsed root of a package part, parsed once per path.
  const Element* part(const std::string& path);

  std::optional<ast::Inline> convert_note(const Element& reference, bool endnote);
  // The blocks of a body, cell, box or note; `wrapper` for the content of a
  // control or custom XML, whose bookmarks left at its end mark what follows.
  ast::Blocks convert_blocks(const Element& container, bool wrapper = false);
  void convert_paragraph(const Element& p, blocks::BlockSink& sink);
  // The styles from `style` up through at most 32 ancestors.
  std::vector<const StyleDef*> style_chain(const StyleDef& style) const;
  const StyleDef* find_style(std::string_view id) const;

  void walk_inlines(const Element& element, inline_::InlineBuilder& builder, std::size_t depth);
  void run_child(const Element& child, const RunFmt& fmt, SymbolFont font, inline_::InlineBuilder& builder);
  // A run in a verbatim character style: its text as code.
  void verbatim_run(const Element& run, inline_::InlineBuilder& builder);

  // Tables, pictures and formulas.
  // Tables next to each other with nothing between show as one table: their
  // rows on one grid.
  ast::Blocks convert_tables(const std::vector<const Element*>& tbls);
  std::optional<tables::TableRaw> read_table(const Element& tbl);
  ast::Block build_table(tables::TableRaw table);
  void convert_picture(const Element& picture, inline_::InlineBuilder& builder);
  // The blocks of the text boxes of a drawing, kept to follow the paragraph
  // the drawing stands in; false when it holds no text box.
  bool convert_text_boxes(const Element& drawing);
  // Converts boxes in order into the blocks that follow the paragraph, each
  // followed by the boxes its plain paragraphs hold, with the boxes of its
  // cells and items in their places.
  void convert_box_tree(const std::vector<const Element*>& boxes);

  // Bookmarks: the link target of a name inside the document, and the
  // anchor a bookmark start leaves in the text (none when nothing links
  // to it).
  std::string internal_target(std::string_view name);
  std::optional<ast::Inline> bookmark_anchor(const Element& start);

  // Fields of the conversion, in order.
  std::vector<ast::Inlines> authors;
  std::vector<ast::Inlines> abstract_paragraphs;
  const Package& package;
  core::media::MediaBag& media;
  std::map<std::string, StyleDef, std::less<>> styles;
  // Numbering instance -> the index of its definition, -1 when missing.
  std::map<std::int32_t, std::int32_t> numbering;
  // The level an item of an instance shows: the one the instance's
  // overrides write out, else its definition's, else decimals from 1; none
  // for an unknown instance or a level past 0 to 9.
  const LevelDef* level_of(std::int32_t num_id, std::int32_t level) const;
  // Numbering instance -> the instance whose counters it shares, when
  // another one (an instance missing here counts alone).
  std::map<std::int32_t, std::int32_t> counter_groups;
  // Numbering instance -> level -> the start override there. The instance
  // restarts once, at its first item on an overridden level.
  std::map<std::int32_t, std::map<std::int32_t, std::int32_t>> start_overrides;
  // Relationships of the main part, and those of the part being converted
  // (a note part has its own: its link and picture ids name its entries).
  RelMap rels;
  const RelMap* part_rels = &rels;
  // Notes by id; the elements live in the parsed note parts.
  std::map<std::string, const Element*, std::less<>> footnotes;
  std::map<std::string, const Element*, std::less<>> endnotes;
  heading_ids::IdRegistry ids;
  ast::MetaMap meta;
  std::uint64_t note_depth = 0;
  bool use_gfm_slugs = false;
  bool use_ascii_identifiers = false;
  bool keep_custom_styles = false;
  bool keep_empty_paragraphs = false;
  bool at_start = true;
  // Grid columns beyond every row's cells, shared by the tables of the
  // conversion.
  budget::PaddingBudget padding{budget::PaddingBudget::kMinimum};
  // Bytes of relationship targets copied into links and pictures: one short
  // relationship used by many small elements could multiply a long target.
  budget::Allowance target_copies{0};

 private:
  std::optional<RelMap> read_rels(std::string_view part_path);
  const Element* styles_part();
  std::string main_part_path();
  void read_styles(const Element& root);
  void read_numbering(const Element& root);
  void gather_anchors(const Element& root);
  void convert_paragraph_blocks(const Element& p, blocks::BlockSink& sink);
  void hand_anchors_to_box(ast::Inlines anchors);
  std::string anchor_id(std::string_view name);

  std::map<std::string, std::optional<Element>, std::less<>> parsed_;
  // The levels numbering definitions write, by (definition index, level),
  // and those the overrides of instances write, by (instance, level). Only
  // the levels written are kept: packages hold many definitions.
  std::map<std::pair<std::int32_t, std::int32_t>, LevelDef> definition_levels_, instance_levels_;
  // How often each note has been converted: a note referenced from itself
  // or many times is converted a bounded number of times.
  std::map<std::pair<bool, std::string>, std::uint32_t> note_uses_;
  // Relationships of the footnote and endnote parts (the main part's when
  // a note part has none).
  std::optional<RelMap> footnote_rels_, endnote_rels_;
  // Blocks of the text boxes met in the paragraph being converted.
  ast::Blocks frame_blocks_;
  // Text boxes met inside a box being converted. Those of its plain
  // paragraphs follow the whole of the box; those of its table cells and
  // list items keep a slot there, filled once the box and the boxes after
  // it are read (LibreOffice numbers their lists after them). Null while no
  // box is being converted.
  struct InnerBox {
    const Element* box;
    std::size_t slot;  // kFollows: read after the box that holds it
  };
  static constexpr std::size_t kFollows = static_cast<std::size_t>(-1);
  struct BoxWalk {
    std::vector<InnerBox> met;  // by the box being read
    std::size_t slots = 0;  // given out so far, by every box of the walk
  };
  BoxWalk* box_walk_ = nullptr;
  // Table cells open around the paragraph being converted, in the box.
  std::size_t cell_depth_ = 0;
  // Gives the boxes met from `first` on a slot each, in the blocks that
  // follow the paragraph.
  void keep_boxes_in_place(std::size_t first);
  // Anchors of bookmarks met between paragraphs, for the next paragraph.
  ast::Inlines pending_anchors_;
  // List numbers count in three runs: the body with its table cells, the
  // notes, and the text boxes. In notes, as LibreOffice shows them, each
  // instance counts alone and without its start overrides.
  struct NumberingRun {
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> counters;
    bool instances_alone = false;
  };
  NumberingRun body_numbering_, note_numbering_{{}, true}, box_numbering_;
  // Instances that have spent their start overrides, in the body or a box.
  std::set<std::int32_t> restarted_;
  NumberingRun* numbering_run_ = &body_numbering_;
  // Ruby bases being walked inside one another.
  std::size_t ruby_depth_ = 0;
  std::set<std::string, std::less<>> bookmark_names_;
  std::set<std::string, std::less<>> linked_names_;
  std::map<std::string, std::string, std::less<>> anchor_ids_;
  std::set<std::string, std::less<>> placed_anchors_;
};

// Notes are converted this many times per document at most.
inline constexpr std::uint32_t kNoteUses = core::limits::kNoteCopiesPerDocument;

}  // namespace velorin::readers::docx
