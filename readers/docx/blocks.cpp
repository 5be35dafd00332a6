#include "readers/docx/blocks.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "readers/common/formatting_runs.hpp"

namespace velorin::readers::docx::blocks {

using ast::Block;
using ast::Blocks;

void BlockSink::append(Block block, LastKind kind) {
  out_.push_back(std::move(block));
  last_kind_ = kind;
}

void BlockSink::close_quote() {
  if (quote_.empty()) return;
  Blocks content = std::move(quote_);
  quote_.clear();
  append(Block::block_quote(std::move(content)));
}

void BlockSink::flush_code() {
  for (Block& b : code_.take()) append(std::move(b));
}

void BlockSink::flush_list() {
  if (list_queue_.empty()) return;
  std::deque<ListEntry> queue(std::make_move_iterator(list_queue_.begin()), std::make_move_iterator(list_queue_.end()));
  list_queue_.clear();
  while (!queue.empty()) {
    if (queue.front().continuation) {
      // Shallower than the list it follows: it stands after the list.
      if (!queue.front().empty) append(std::move(queue.front().block));
      queue.pop_front();
      continue;
    }
    append(build_one_list(queue, 0));
  }
}

void BlockSink::release_caption() {
  if (!pending_caption_) return;
  Blocks caption = std::move(*pending_caption_);
  pending_caption_.reset();
  for (auto& b : caption) append(std::move(b));
}

void BlockSink::emit(Block block) {
  flush_list();
  close_quote();
  flush_code();
  release_caption();
  append(std::move(block));
}

void BlockSink::push_quote(Block block) {
  release_caption();
  flush_list();
  flush_code();
  quote_.push_back(std::move(block));
}

void BlockSink::push_code(std::string line, ast::Inlines after, const ast::Inlines& shown) {
  release_caption();
  flush_list();
  close_quote();
  code_.push(std::move(line), std::move(after), shown);
}

void BlockSink::queue_holders(const ListEntry& entry) {
  auto seen = levels_seen_.find(entry.counter);
  if (seen == levels_seen_.end() || entry.level >= kNumberingLevels) return;
  // One holder per level the list had above this one, as its items nested.
  for (auto it = seen->second.lower_bound(0); it != seen->second.end() && it->first < entry.level; ++it) {
    ListEntry holder;
    holder.holder = true;
    holder.num_id = entry.num_id;
    holder.level = it->first;
    holder.counter = entry.counter;
    holder.definition = entry.definition;
    if (it->second) {
      // It stands for the item it goes on, so it takes that item's number.
      holder.ordered = it->second;
      if (auto n = counters_->find({entry.counter, it->first}); n != counters_->end()) holder.ordered->start = n->second;
    }
    list_queue_.push_back(std::move(holder));
  }
}

void BlockSink::push_list(ListEntry entry) {
  release_caption();
  close_quote();
  flush_code();
  // Items deeper than the list they go on, after a table or a paragraph
  // between, still show at their level: they nest under holder items.
  if (list_queue_.empty()) queue_holders(entry);
  // Levels deeper than this item are closed: a later deep item gets no
  // holders for them.
  auto& seen = levels_seen_[entry.counter];
  seen.erase(seen.upper_bound(entry.level), seen.end());
  seen[entry.level] = entry.ordered;
  for (std::int32_t k = 0; k < entry.level && k < static_cast<std::int32_t>(entry.upper_starts.size()); ++k)
    counters_->try_emplace({entry.counter, k}, entry.upper_starts[k]);
  if (entry.ordered) {
    auto key = std::make_pair(entry.counter, entry.level);
    auto it = counters_->find(key);
    std::int32_t number = entry.ordered->start;
    if (it != counters_->end() && !entry.restart)
      number = it->second == std::numeric_limits<std::int32_t>::max() ? it->second : it->second + 1;
    (*counters_)[key] = number;
    entry.ordered->start = number;
  }
  // A deeper level met again later starts afresh, after a bullet item too.
  if (entry.level < std::numeric_limits<std::int32_t>::max()) {
    auto from = counters_->lower_bound({entry.counter, entry.level + 1});
    auto to = counters_->upper_bound({entry.counter, std::numeric_limits<std::int32_t>::max()});
    counters_->erase(from, to);
  }
  list_queue_.push_back(std::move(entry));
}

void BlockSink::push_list_continuation(std::int32_t level, std::optional<Block> block) {
  ListEntry entry;
  entry.empty = !block;
  if (block) entry.block = std::move(*block);
  entry.level = level;
  entry.continuation = true;
  list_queue_.push_back(std::move(entry));
}

namespace {

// Puts anchors at the front or the end of the text a block holds, going
// down through divisions and quotes; from the front also into a table's
// first cell, from the end into a list's last item.
bool place_anchors_in(Block& block, ast::Inlines& anchors, bool at_end) {
  // The first anchor names a heading or code block that has no name yet.
  auto name = [&](ast::Attr& attr) {
    if (!attr.identifier.empty() || anchors.empty()) return;
    if (auto* span = anchors.front().get_if<ast::Inline::Span>()) {
      attr.identifier = span->attr->identifier;
      anchors.erase(anchors.begin());
    }
  };
  Block* at = &block;
  while (true) {
    ast::Inlines* words = nullptr;
    if (auto* para = at->get_if<Block::Para>()) {
      words = &para->content;
    } else if (auto* plain = at->get_if<Block::Plain>()) {
      words = &plain->content;
    } else if (auto* header = at->get_if<Block::Header>()) {
      if (!at_end) name(*header->attr);
      words = &header->content;
    }
    if (words) {
      words->insert(at_end ? words->end() : words->begin(), std::make_move_iterator(anchors.begin()),
                    std::make_move_iterator(anchors.end()));
      anchors.clear();
      return true;
    }
    Blocks* inner = nullptr;
    if (auto* div = at->get_if<Block::Div>()) {
      inner = &div->content;
    } else if (auto* quote = at->get_if<Block::BlockQuote>()) {
      inner = &quote->content;
    } else if (at_end) {
      if (auto* list = at->get_if<Block::BulletList>()) inner = list->items.empty() ? nullptr : &list->items.back();
      else if (auto* list = at->get_if<Block::OrderedList>()) inner = list->items.empty() ? nullptr : &list->items.back();
    } else if (auto* code = at->get_if<Block::CodeBlock>()) {
      // A code block holds one name and no text to hold more.
      if (anchors.size() != 1 || !code->attr->identifier.empty()) return false;
      name(*code->attr);
      return true;
    } else if (auto* table = at->get_if<Block::Table>()) {
      ast::Table& t = *table->table;
      std::vector<ast::Row>* rows = !t.head.rows.empty() ? &t.head.rows : nullptr;
      if (!rows && !t.bodies.empty()) rows = !t.bodies.front().head.empty() ? &t.bodies.front().head : &t.bodies.front().body;
      if (rows && !rows->empty() && !rows->front().cells.empty()) inner = &rows->front().cells.front().content;
    }
    if (!inner || inner->empty()) return false;
    at = at_end ? &inner->back() : &inner->front();
  }
}

}  // namespace

bool place_anchors(Block& block, ast::Inlines& anchors) { return place_anchors_in(block, anchors, false); }

bool place_anchors_at_end(Block& block, ast::Inlines& anchors) { return place_anchors_in(block, anchors, true); }

bool BlockSink::fill_empty_item(Block& block) {
  if (list_queue_.empty()) return false;
  ListEntry& last = list_queue_.back();
  if (last.continuation || last.holder) return false;
  auto* para = last.block.get_if<Block::Para>();
  if (!para) return false;
  // Bookmarks are no words: they go where the box's words begin.
  ast::Inlines& anchors = para->content;
  if (!std::all_of(anchors.begin(), anchors.end(), formatting_runs::is_anchor)) return false;
  if (!anchors.empty() && !place_anchors(block, anchors)) return false;
  last.block = std::move(block);
  return true;
}

namespace {

ast::Caption caption_of(Blocks blocks) {
  ast::Caption c;
  c.long_caption = std::move(blocks);
  return c;
}

Block figure_of(Blocks caption, ast::Inlines inlines) {
  Blocks body;
  body.push_back(Block::plain(std::move(inlines)));
  return Block::figure(ast::Attr{}, caption_of(std::move(caption)), std::move(body));
}

void set_caption(Block& table, Blocks caption) {
  if (auto* t = table.get_if<Block::Table>()) t->table->caption = caption_of(std::move(caption));
}

}  // namespace

void BlockSink::push_caption(Blocks caption) {
  flush_list();
  close_quote();
  flush_code();
  if (last_kind_ == LastKind::ImageParagraph && !out_.empty()) {
    Block image = std::move(out_.back());
    out_.pop_back();
    ast::Inlines inlines;
    if (auto* p = image.get_if<Block::Para>()) inlines = std::move(p->content);
    append(figure_of(std::move(caption), std::move(inlines)));
  } else if (last_kind_ == LastKind::Table && !out_.empty()) {
    Block table = std::move(out_.back());
    out_.pop_back();
    set_caption(table, std::move(caption));
    append(std::move(table));
  } else {
    release_caption();
    pending_caption_ = std::move(caption);
  }
}

void BlockSink::emit_image(ast::Inlines inlines) {
  flush_list();
  close_quote();
  flush_code();
  if (!pending_caption_) {
    append(Block::para(std::move(inlines)), LastKind::ImageParagraph);
    return;
  }
  Blocks caption = std::move(*pending_caption_);
  pending_caption_.reset();
  append(figure_of(std::move(caption), std::move(inlines)));
}

void BlockSink::emit_table(Block table) {
  flush_list();
  close_quote();
  flush_code();
  if (!pending_caption_) {
    append(std::move(table), LastKind::Table);
    return;
  }
  Blocks caption = std::move(*pending_caption_);
  pending_caption_.reset();
  set_caption(table, std::move(caption));
  append(std::move(table));
}

void BlockSink::interrupt() {
  flush_list();
  close_quote();
  flush_code();
  release_caption();
  last_kind_ = LastKind::Other;
}

Blocks BlockSink::finish() && {
  flush_list();
  close_quote();
  flush_code();
  release_caption();
  return std::move(out_);
}

namespace {

// Whether `next` goes on the list that `first` opened, as item `index`: the
// same numbering instance, or another instance of the same definition whose
// items look alike (bullets, or numbers that count on from the list's).
bool same_list(const ListEntry& first, const ListEntry& next, std::size_t index) {
  if (next.continuation) return false;
  if (next.num_id == first.num_id && !next.restart) return true;
  if (first.definition < 0 || next.definition != first.definition) return false;
  if (!first.ordered || !next.ordered) return !first.ordered && !next.ordered;
  return first.counter == next.counter && first.ordered->style == next.ordered->style &&
         first.ordered->delim == next.ordered->delim &&
         static_cast<std::int64_t>(next.ordered->start) == static_cast<std::int64_t>(first.ordered->start) + index;
}

}  // namespace

Block build_one_list(std::deque<ListEntry>& queue, std::size_t depth) {
  if (queue.empty()) return Block::bullet_list({});
  ListEntry first;
  first.num_id = queue.front().num_id;
  first.level = queue.front().level;
  first.ordered = queue.front().ordered;
  first.counter = queue.front().counter;
  first.definition = queue.front().definition;
  const std::int32_t level = first.level;
  const std::optional<ast::ListAttributes> ordered = first.ordered;
  std::vector<Blocks> items;
  // The first entry always opens the list, so every call takes at least one.
  while (!queue.empty() && queue.front().level == level &&
         (items.empty() || same_list(first, queue.front(), items.size()))) {
    Blocks item;
    if (!queue.front().holder) item.push_back(std::move(queue.front().block));
    queue.pop_front();
    while (!queue.empty()) {
      if (queue.front().continuation && queue.front().level >= level) {
        if (!queue.front().empty) item.push_back(std::move(queue.front().block));
        queue.pop_front();
      } else if (!queue.front().continuation && depth <= kMaxListDepth && queue.front().level > level) {
        item.push_back(build_one_list(queue, depth + 1));
      } else {
        break;
      }
    }
    items.push_back(std::move(item));
  }
  if (ordered) return Block::ordered_list(*ordered, std::move(items));
  return Block::bullet_list(std::move(items));
}

}  // namespace velorin::readers::docx::blocks
