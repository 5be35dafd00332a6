// The block emitter of one RTF destination (the body, a footnote, a field
// result): text runs, spaces, paragraphs, headings, code, tables, lists and
// bookmarks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/limits.hpp"
#include "readers/common/budget.hpp"
#include "readers/rtf/inlines.hpp"

namespace velorin::readers::rtf::emitter {

using inlines::Atom;
using inlines::CharFormat;

// A level style that shows no label at all.
inline constexpr std::uint8_t kNoLabel = 254;

// A list has Word's levels 0 to 8; a deeper \ilvl is read as the last.
inline constexpr std::int32_t kListLevels = core::limits::kWordListLevels;

struct LevelDef {
  std::int32_t start = 1;
  std::uint8_t style = 255;  // a ListNumberStyle position, 255 for bullets, kNoLabel
};
// A list's levels, shared by every paragraph that names the list.
using Levels = std::shared_ptr<const std::vector<LevelDef>>;

struct Frame {
  std::vector<Atom> atoms;
  std::optional<std::string> name;
  // A link points here: around nothing, the bookmark is still an anchor.
  bool linked = false;
};

// A level of the paragraph's list above its own that items were given at
// before it, and the number of the last of them.
struct LevelAbove {
  std::int32_t level;
  std::int32_t number;
  std::uint8_t style;
};

struct ListParagraph {
  ast::Blocks blocks;  // the paragraph (after an anchor's own, if it has one)
  std::int32_t list_number;
  std::int32_t list_level;
  std::int32_t start;
  std::uint8_t style;
  std::vector<LevelAbove> above;
};

// One table being built: its rows, the current row's cells and the current
// cell's blocks.
// Where a row definition puts its cells: the row's left edge, each cell's
// right edge (\cellx) and whether it starts (1) or goes on (2) a vertical
// merge.
struct RowGeometry {
  std::int32_t left = 0;
  std::vector<std::int32_t> edges;
  std::vector<std::uint8_t> vmerge;
};

struct TableState {
  std::vector<ast::Row> rows;
  RowGeometry definition;           // the row definition being read
  std::uint8_t next_vmerge = 0;     // for the next \cellx
  std::vector<RowGeometry> geometry;  // each row's, its written cells only
  std::vector<ast::Cell> cells;
  ast::Blocks cell_blocks;
  std::vector<ListParagraph> list_paragraphs;  // list items of the current cell
  std::size_t column_count = 0;  // widest row or row definition seen
  std::size_t cellx_count = 0;   // cell boundaries of the current row definition
};

class Emitter {
 public:
  // Filler cells of tables come from `padding`, shared by the conversion.
  explicit Emitter(budget::PaddingBudget& padding, bool inline_mode = false);

  void push_char(char32_t c, const CharFormat& f);
  void push_node(ast::Inline node, const CharFormat& f);
  void flush_text();
  void resolve_space();
  void push_break(const CharFormat& f);
  void start_bookmark(std::string name, bool linked = false);
  void end_bookmark();
  std::vector<Atom> take_atoms();
  void end_paragraph();
  void end_section();
  void end_cell();
  void end_row();
  // \nestcell and \nestrow: a cell and a row of the table nested at the
  // paragraph's depth.
  void end_nested_cell();
  void end_nested_row();
  // \trowd and \cellx, for the table at the paragraph's depth.
  void start_row_definition();
  void add_cell_boundary(std::int32_t right);
  // \trleft, and \clvmgf (true) or \clvmrg for the next boundary.
  void set_row_left(std::int32_t left);
  void mark_vertical_merge(bool first);
  ast::Blocks finish_blocks();

  // Set directly by the parser's control words.
  std::optional<CharFormat> pending_space;
  bool has_content = false;
  // Whether the paragraph has taken anything but line breaks since it
  // began or since the last \pard, hidden text and anchors too: a list
  // level set after that leaves the paragraph as it is.
  bool text_since_pard = false;
  bool in_table = false;
  bool in_list = false;
  Levels levels;
  std::optional<std::int32_t> outline_level;
  std::int32_t table_depth = 1;  // \itap: 1 for a table, 2 for one in its cell...
  std::int32_t list_number = 0;
  std::int32_t list_level = 0;
  // The paragraph's bordered sides, one bit each: an empty paragraph with
  // a border shows (a rule), and a list does not go on over it.
  std::uint8_t border_sides = 0;

  // A paragraph's list properties belong to the group that sets them: at
  // its end they go back to the outer group's, once the paragraph open
  // there (which keeps them) has ended.
  struct ListScope {
    bool in_list = false;
    Levels levels;
    std::int32_t list_number = 0;
    std::int32_t list_level = 0;
  };
  // What a group opened now goes back to: a list scope still waiting for
  // the open paragraph's end (an earlier group's list ends there too),
  // else the current one, with the counts that tell what the group did.
  struct ScopeMark {
    ListScope outer;
    std::uint64_t sets = 0;
  };
  ScopeMark list_scope() const {
    return {outer_list_ ? *outer_list_ : ListScope{in_list, levels, list_number, list_level}, list_sets_};
  }
  void close_list_scope(ScopeMark mark);
  // \pard or \ls: what it sets stands for the group.
  void keep_list_scope() {
    outer_list_.reset();
    ++list_sets_;
  }
  // \ilvl: the level is the group's own.
  void list_level_set() { ++list_sets_; }

  // Blocks finished so far (a field result takes its paragraphs from here).
  const ast::Blocks& blocks() const { return blocks_; }
  // From now on each finished block goes to `sink` instead of being kept.
  void hand_out_to(const core::BlockSink* sink) { sink_ = sink; }

 private:
  bool fold_bookmark(Frame frame);
  void restore_list_scope();
  void place_paragraph();
  std::size_t depth() const;
  TableState& table_at(std::size_t depth);
  void close_nested(std::size_t depth);
  void finish_cell(TableState& t);
  std::optional<ast::Block> build_table(TableState& t);
  bool lay_on_grid(TableState& t);
  void finish_table();
  void flush_list();
  template <class Out>
  void build_lists(std::vector<ListParagraph>& paragraphs, Out out);
  void cell_lists(TableState& t);
  ListParagraph list_paragraph(ast::Blocks blocks, const std::vector<ListParagraph>& pending);
  bool listed() const;
  // The definition of the paragraph's list level, when the list has one.
  const LevelDef* level_def() const;
  std::int64_t count_list_item();
  void emit(ast::Block block);

  budget::PaddingBudget& padding_;
  bool inline_mode_;
  ast::Blocks blocks_;
  std::vector<Frame> frames_;
  std::string text_;
  CharFormat text_format_;
  TableState table_;
  // Tables inside a cell of `table_`, each inside a cell of the one before.
  std::vector<TableState> nested_;
  std::vector<ListParagraph> list_paragraphs_;
  // Items given so far per list number and level.
  std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> item_counts_;
  const core::BlockSink* sink_ = nullptr;
  std::optional<ListScope> outer_list_;  // waiting for the open paragraph to end
  std::uint64_t list_sets_ = 0;  // \pard, \ls and \ilvl taken so far
};

}  // namespace velorin::readers::rtf::emitter
