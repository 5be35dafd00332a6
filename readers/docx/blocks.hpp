// Word paragraphs stand alone; the sink of one block container joins runs of
// list items, quotation paragraphs and code lines into single blocks and
// attaches captions to the image or table next to them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/limits.hpp"
#include "readers/common/code_lines.hpp"

namespace velorin::readers::docx::blocks {

struct ListEntry {
  ast::Block block;
  std::int32_t num_id = 0;
  std::int32_t level = 0;
  std::optional<ast::ListAttributes> ordered;  // none: a bullet item
  // An unnumbered paragraph that goes on the item open at its level; an
  // empty one shows nothing but closes the lists deeper than its level.
  bool continuation = false;
  bool empty = false;
  // An item that shows nothing of its own and holds the deeper items of a
  // list that goes on after an interruption.
  bool holder = false;
  std::int32_t counter = 0;  // the numbering instance whose counters it uses
  std::int32_t definition = -1;  // its numbering definition, -1 when unknown
  bool restart = false;  // numbered from its own start, whatever came before
  // The starts of the levels above it: an item that opens deeper than any
  // before it counts each of them as shown once, as LibreOffice does.
  std::vector<std::int32_t> upper_starts;
};

// Lists nest at most this deep; deeper items start lists of their own.
inline constexpr std::size_t kMaxListDepth = core::limits::kDocxListDepth;
// The levels a list paragraph can be at: Word's 0 to 8, and the tenth that
// LibreOffice keeps (an item at level 9 numbers on its own).
inline constexpr std::int32_t kNumberingLevels = core::limits::kWordListLevels + 1;

ast::Block build_one_list(std::deque<ListEntry>& queue, std::size_t depth);

// The last number given at each (numbering instance, level).
using ListCounters = std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>;

// Puts bookmarks where a block's words begin: its own text, a heading's
// identifier or text, a code block's identifier, or the first cell or inner
// block of a table, division or quotation. False, with `anchors` left
// whole, where the block has no such place.
bool place_anchors(ast::Block& block, ast::Inlines& anchors);

// Puts bookmarks where a block's words end: the text of its last paragraph
// or heading, through lists, divisions and quotations. False, with
// `anchors` left whole, where it ends in no such block.
bool place_anchors_at_end(ast::Block& block, ast::Inlines& anchors);

class BlockSink {
 public:
  BlockSink() = default;
  // Numbers count on across the containers that share `counters`, as a
  // list goes on after a table that holds items of it.
  explicit BlockSink(ListCounters& counters) : counters_(&counters) {}
  BlockSink(const BlockSink&) = delete;
  BlockSink& operator=(const BlockSink&) = delete;
  void emit(ast::Block block);
  void push_quote(ast::Block block);
  // A code line; `after` (pictures and notes a line cannot hold) follows
  // the code block as a paragraph.
  void push_code(std::string line, ast::Inlines after = {}, const ast::Inlines& shown = {});
  void push_list(ListEntry entry);
  bool in_list() const { return !list_queue_.empty(); }
  // The level of the list entry gathered last; only while in_list().
  std::int32_t last_list_level() const { return list_queue_.back().level; }
  // A paragraph of the list item open at `level` (or the nearest one above
  // it); only while a list is being gathered.
  void push_list_continuation(std::int32_t level, std::optional<ast::Block> block);
  // The list entries gathered so far.
  std::size_t list_entries() const { return list_queue_.size(); }
  // Puts `block` in place of the last entry's empty paragraph, when it is a
  // numbered item's that shows nothing (its text is a box anchored there).
  bool fill_empty_item(ast::Block& block);
  void push_caption(ast::Blocks caption);
  void emit_image(ast::Inlines inlines);
  void emit_table(ast::Block table);
  void interrupt();
  ast::Blocks finish() &&;

  void flush_code();
  void flush_list();
  void release_caption();
  void close_quote();

 private:
  enum class LastKind : std::uint8_t { Other, ImageParagraph, Table };
  void append(ast::Block block, LastKind kind = LastKind::Other);
  void queue_holders(const ListEntry& entry);

  ast::Blocks out_;
  std::vector<ListEntry> list_queue_;
  ast::Blocks quote_;
  code_lines::CodeLines code_;
  std::optional<ast::Blocks> pending_caption_;
  // Per numbering counter, the kind of the last item queued at each level:
  // a list that goes on deeper after an interruption nests under it.
  std::map<std::int32_t, std::map<std::int32_t, std::optional<ast::ListAttributes>>> levels_seen_;
  ListCounters own_counters_;
  ListCounters* counters_ = &own_counters_;
  LastKind last_kind_ = LastKind::Other;
};

}  // namespace velorin::readers::docx::blocks
