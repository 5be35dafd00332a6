// Bullet, task, ordered and definition lists as numbered paragraphs.
#include "core/stack.hpp"
#include "writers/docx/docx.hpp"

namespace velorin::writers::docx::document::lists {

using ast::Block;
using ast::Inline;

namespace {

constexpr std::string_view kEmptyBox = "\xE2\x98\x90";
constexpr std::string_view kTickedBox = "\xE2\x98\x92";

// Null means the block is neither Plain nor Para. Empty text still gives a pointer, a difference
// the quote and definition branches depend on to drop empty paragraphs without passing them to
// another renderer.
const ast::Inlines* text_of(const Block& b) {
  if (auto* p = b.get_if<Block::Plain>()) return &p->content;
  if (auto* p = b.get_if<Block::Para>()) return &p->content;
  return nullptr;
}

const FlowStyles& item_fallback() {
  static const FlowStyles s{"BodyText", "Compact", std::nullopt};
  return s;
}

// Only an item's first paragraph carries the list's own id; later ones take kContinuation at the
// same level, so the item is numbered once.
Numbering numbering_for(std::uint32_t num_id, std::uint32_t level, bool first_done) {
  return std::make_pair(first_done ? numbering::kContinuation : num_id, level);
}

// A numbered paragraph of the inlines from `skip` on; `mark`: an identifier
// whose bookmark spans its text.
void numbered_paragraph(OptStyle style, std::span<const Inline> inlines, std::uint32_t num_id, std::uint32_t level,
                        bool& first_done, OpenElement& parent, Ctx& ctx, std::string_view mark = {}) {
  Element p("w:p");
  // The properties come first because w:pPr has to open a w:p. They read first_done, so it is set
  // only at the end.
  p.push(paragraph_props(style, numbering_for(num_id, level, first_done), std::nullopt));
  auto id = open_bookmark(mark, p, ctx);
  runs::render_run_span(inlines, runs::RunProps{}, ctx, p);
  close_bookmark(id, p, ctx);
  parent.push(std::move(p));
  first_done = true;
}

// The empty numbered paragraph that carries the marker of an item whose
// first block is a nested list.
void marker_paragraph(std::uint32_t num_id, std::uint32_t level, bool& first_done, OpenElement& parent) {
  // An item that already has its numbered paragraph needs no other one; without this paragraph an
  // item holding just a nested list would never use its num_id.
  if (first_done) return;
  Element p("w:p");
  p.push(paragraph_props(OptStyle("Compact"), numbering_for(num_id, level, false), std::nullopt));
  parent.push(std::move(p));
  first_done = true;
}

// Writes one block of an item. first_done belongs to the item and runs through its blocks, quotes
// and plain Divs, so the marker lands on the first numbered paragraph written. skip matters only
// for Plain and Para.
void item_block_impl(const Block& block, std::size_t skip, std::uint32_t num_id, std::uint32_t level,
                     bool& first_done, OpenElement& parent, Ctx& ctx, OptStyle style) {
  keep_tables_apart(block, parent, ctx);
  switch (block.kind()) {
    case Block::Kind::Plain:
    case Block::Kind::Para: {
      const ast::Inlines& all = *text_of(block);
      std::span<const Inline> inl(all);
      inl = inl.subspan(std::min(skip, inl.size()));
      // Returns with first_done untouched, so a dropped paragraph leaves the marker to the next
      // block.
      if (inl.empty() && !ctx.empty_paragraphs) return;
      numbered_paragraph(block.is<Block::Plain>() ? OptStyle("Compact") : style, inl, num_id, level, first_done,
                         parent, ctx);
      return;
    }
    case Block::Kind::CodeBlock: {
      const auto& cb = block.as<Block::CodeBlock>();
      bookmarked_code(cb, numbering_for(num_id, level, first_done), parent, ctx);
      first_done = true;
      return;
    }
    case Block::Kind::Header: {
      const auto& h = block.as<Block::Header>();
      numbered_paragraph(heading_style(h.level), h.content, num_id, level, first_done, parent, ctx,
                         h.attr->identifier);
      return;
    }
    case Block::Kind::BlockQuote:
      for (const Block& child : block.as<Block::BlockQuote>().content) {
        const ast::Inlines* inl = text_of(child);
        if (inl && (!inl->empty() || ctx.empty_paragraphs)) {
          numbered_paragraph(OptStyle("BlockText"), *inl, num_id, level, first_done, parent, ctx);
        } else if (!inl) {
          render_item_block(child, 0, num_id, level, first_done, parent, ctx, style);
        }
      }
      return;
    case Block::Kind::BulletList:
      marker_paragraph(num_id, level, first_done, parent);
      render_bullet_list(block.as<Block::BulletList>().items, parent, ctx, level + 1, style);
      return;
    case Block::Kind::OrderedList:
      marker_paragraph(num_id, level, first_done, parent);
      render_ordered_items(block.as<Block::OrderedList>(), parent, ctx, level + 1, style);
      return;
    case Block::Kind::Table:
      // The table leaves first_done alone: when it opens an item, the marker falls to the numbered
      // paragraph after it.
      render_table(*block.as<Block::Table>().table, parent, ctx, level);
      return;
    case Block::Kind::Div: {
      const auto& d = block.as<Block::Div>();
      bool custom = false;
      for (const auto& [k, v] : d.attr->attributes)
        if (k == "custom-style") {
          custom = !v.empty();
          break;
        }
      if (custom) {
        // Rendered without num_id or first_done, so the content takes no part in the item's
        // numbering.
        render_flow(block, parent, ctx, item_fallback());
      } else {
        // Links reach a Div in a list item by its bookmark.
        auto id = open_bookmark(d.attr->identifier, parent, ctx);
        for (const Block& child : d.content) render_item_block(child, 0, num_id, level, first_done, parent, ctx, style);
        close_bookmark(id, parent, ctx);
      }
      return;
    }
    case Block::Kind::LineBlock:
    case Block::Kind::RawBlock:
    case Block::Kind::DefinitionList:
    case Block::Kind::HorizontalRule:
    case Block::Kind::Figure:
      render_flow(block, parent, ctx, item_fallback());
      return;
  }
}

}  // namespace

// False is an open box, true a ticked one, nullopt no task item. The first block has to start with
// a Str that is exactly the box, followed by a Space; a box joined to text does not count.
std::optional<bool> checkbox_state(const ast::Blocks& blocks) {
  if (blocks.empty()) return std::nullopt;
  const ast::Inlines* inl = text_of(blocks.front());
  if (!inl || inl->size() < 2) return std::nullopt;
  auto* s = (*inl)[0].get_if<Inline::Str>();
  if (!s || !(*inl)[1].is<Inline::Space>()) return std::nullopt;
  if (s->text == kEmptyBox) return false;
  if (s->text == kTickedBox) return true;
  return std::nullopt;
}

// The way into item_block_impl, also for its own nested blocks, so that ensure_writer_stack is
// passed at each level of nesting.
void render_item_block(const Block& block, std::size_t skip, std::uint32_t num_id, std::uint32_t level,
                       bool& first_done, OpenElement& parent, Ctx& ctx, OptStyle style) {
  core::stack::ensure_writer_stack(
      [&] { item_block_impl(block, skip, num_id, level, first_done, parent, ctx, style); });
}

void render_bullet_list(const std::vector<ast::Blocks>& items, OpenElement& parent, Ctx& ctx, std::uint32_t level,
                        OptStyle style) {
  // Writes nothing but still asks the plan for a list, just as render_ordered_items does when it
  // has no items.
  if (items.empty()) {
    ctx.list_plan.bullet();
    return;
  }
  std::vector<bool> states;
  states.reserve(items.size());
  // Stops at the first item without a box, so the sizes match only if every item has one. In a
  // list of three whose second item is plain, states holds one entry and all three become bullets.
  for (const auto& item : items) {
    auto state = checkbox_state(item);
    if (!state) break;
    states.push_back(*state);
  }
  if (states.size() == items.size()) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::uint32_t id = ctx.list_plan.task(states[k]);
      bool first_done = false;
      // Skips the box and the space, in the first block only; checkbox_state has made sure that
      // both are there.
      for (std::size_t b = 0; b < items[k].size(); ++b)
        render_item_block(items[k][b], b == 0 ? 2 : 0, id, level, first_done, parent, ctx, style);
    }
    return;
  }
  const std::uint32_t id = ctx.list_plan.bullet();
  for (const auto& item : items) {
    bool first_done = false;
    for (const Block& b : item) render_item_block(b, 0, id, level, first_done, parent, ctx, style);
  }
}

void render_ordered_items(const Block::OrderedList& list, OpenElement& parent, Ctx& ctx, std::uint32_t level,
                          OptStyle style) {
  // Taken once before the items, so they count on through one list, and nested lists ask for
  // theirs later.
  const std::uint32_t id = ctx.list_plan.ordered(list.attrs);
  for (const auto& item : list.items) {
    bool first_done = false;
    for (const Block& b : item) render_item_block(b, 0, id, level, first_done, parent, ctx, style);
  }
}

// An empty term writes no paragraph, while its definitions still follow. Empty text blocks are
// dropped unless ctx.empty_paragraphs is set, and other blocks go to render_flow in the Definition
// styles.
void render_definition_list(const Block::DefinitionList& list, OpenElement& parent, Ctx& ctx) {
  static const FlowStyles kDefinition{"Definition", "Definition", std::string("Definition")};
  for (const auto& item : list.items) {
    if (!item.term.empty()) parent.push(paragraph(OptStyle("DefinitionTerm"), item.term, ctx));
    for (const auto& def : item.definitions) {
      for (const Block& b : def) {
        const ast::Inlines* inl = text_of(b);
        if (inl && (!inl->empty() || ctx.empty_paragraphs)) {
          parent.push(paragraph(OptStyle("Definition"), *inl, ctx));
        } else if (!inl) {
          render_flow(b, parent, ctx, kDefinition);
        }
      }
    }
  }
}

}  // namespace velorin::writers::docx::document::lists
