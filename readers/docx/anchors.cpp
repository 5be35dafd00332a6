// Places inside the document that links point at (bookmarks), and text
// boxes, whose blocks cannot stand inside the paragraph that holds them.
#include "readers/common/field_instructions.hpp"
#include "readers/docx/converter.hpp"

namespace velorin::readers::docx {

void Converter::gather_anchors(const Element& root) {
  // Document order matters for fields: an instruction belongs to the field
  // opened last, and its target is known at the field's end.
  std::vector<const Element*> todo{&root};
  std::vector<std::string> fields;
  auto field_name = [&](std::string_view instruction) {
    if (auto target = field_instructions::link_target(instruction); target && target->starts_with('#'))
      linked_names_.emplace(target->substr(1));
  };
  while (!todo.empty()) {
    const Element* e = todo.back();
    todo.pop_back();
    std::string_view local = e->local_name();
    if (local == "bookmarkStart") {
      if (auto name = e->attribute("name")) bookmark_names_.emplace(*name);
    } else if (local == "hyperlink") {
      if (auto anchor = e->attribute("anchor")) linked_names_.emplace(*anchor);
    } else if (local == "fldSimple") {
      field_name(e->attribute("instr").value_or(""));
    } else if (local == "fldChar") {
      auto type = e->attribute("fldCharType");
      if (type == "begin") {
        fields.emplace_back();
      } else if (type == "end" && !fields.empty()) {
        field_name(fields.back());
        fields.pop_back();
      }
    } else if (local == "instrText") {
      if (!fields.empty()) fields.back() += e->inner_text();
      continue;
    }
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
      if (const Element* c = it->element()) todo.push_back(c);
  }
}

std::string Converter::anchor_id(std::string_view name) {
  auto it = anchor_ids_.find(name);
  if (it != anchor_ids_.end()) return it->second;
  std::string id = ids.assign_with_separator(name, '-');
  anchor_ids_.emplace(std::string(name), id);
  return id;
}

std::string Converter::internal_target(std::string_view name) {
  if (!bookmark_names_.contains(name)) return "#" + std::string(name);
  return "#" + anchor_id(name);
}

std::optional<ast::Inline> Converter::bookmark_anchor(const Element& start) {
  auto name = start.attribute("name");
  if (!name || name->empty()) return std::nullopt;
  // Most bookmarks are Word's own (table of contents, cross-references, the
  // last edit) or a writer's marks on headings: only linked ones matter.
  if (!linked_names_.contains(*name)) return std::nullopt;
  // A note converted for several references holds its bookmarks once.
  if (!placed_anchors_.emplace(*name).second) return std::nullopt;
  ast::Attr attr;
  attr.identifier = ast::Text(anchor_id(*name));
  return ast::Inline::span(std::move(attr), {});
}

namespace {

// The outermost text-box contents below `e`, in document order.
void find_text_boxes(const Element& e, std::vector<const Element*>& out) {
  std::vector<const Element*> todo{&e};
  while (!todo.empty()) {
    const Element* x = todo.back();
    todo.pop_back();
    if (x->local_name() == "txbxContent") {
      out.push_back(x);
      continue;
    }
    for (auto it = x->children.rbegin(); it != x->children.rend(); ++it)
      if (const Element* c = it->element()) todo.push_back(c);
  }
}

}  // namespace

namespace {

// The attribute that marks a box's slot: no markup can write this name.
constexpr std::string_view kSlotKey = "\x01box-slot";

ast::Block slot_block(std::size_t slot) {
  ast::Attr attr;
  attr.attributes.emplace_back(ast::Text(kSlotKey), ast::Text(std::to_string(slot)));
  return ast::Block::div(std::move(attr), {});
}

std::optional<std::size_t> slot_of(const ast::Block& b) {
  const auto* div = b.get_if<ast::Block::Div>();
  if (!div || !div->content.empty() || div->attr->attributes.size() != 1) return std::nullopt;
  const auto& [key, value] = div->attr->attributes[0];
  if (key.view() != kSlotKey) return std::nullopt;
  std::size_t slot = 0;
  for (char c : value.view()) slot = slot * 10 + static_cast<std::size_t>(c - '0');
  return slot;
}

// Puts the blocks of each slot in its place below `blocks[first...]`. The
// blocks put in are not searched again: their own slots are filled already.
class SlotFiller {
 public:
  explicit SlotFiller(std::vector<std::optional<ast::Blocks>>& filled) : filled_(filled) {}

  void fill(ast::Blocks& blocks, std::size_t first = 0) {
    bool any = false;
    for (std::size_t k = first; k < blocks.size(); ++k) {
      if (slot_of(blocks[k])) any = true;
      else descend(blocks[k]);
    }
    if (!any) return;
    ast::Blocks out;
    out.reserve(blocks.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      auto slot = k >= first ? slot_of(blocks[k]) : std::nullopt;
      if (!slot || *slot >= filled_.size() || !filled_[*slot]) {
        out.push_back(std::move(blocks[k]));
        continue;
      }
      for (auto& b : *filled_[*slot]) out.push_back(std::move(b));
      filled_[*slot].reset();
    }
    blocks = std::move(out);
  }

 private:
  void rows(std::vector<ast::Row>& rs) {
    for (auto& r : rs)
      for (auto& c : r.cells) fill(c.content);
  }
  void descend(ast::Block& b) {
    using B = ast::Block;
    if (auto* q = b.get_if<B::BlockQuote>()) fill(q->content);
    else if (auto* d = b.get_if<B::Div>()) fill(d->content);
    else if (auto* o = b.get_if<B::OrderedList>()) for (auto& item : o->items) fill(item);
    else if (auto* u = b.get_if<B::BulletList>()) for (auto& item : u->items) fill(item);
    else if (auto* f = b.get_if<B::Figure>()) fill(f->content);
    else if (auto* t = b.get_if<B::Table>()) {
      rows(t->table->head.rows);
      for (auto& body : t->table->bodies) {
        rows(body.head);
        rows(body.body);
      }
      rows(t->table->foot.rows);
    }
  }

  std::vector<std::optional<ast::Blocks>>& filled_;
};

}  // namespace

void Converter::keep_boxes_in_place(std::size_t first) {
  for (std::size_t k = first; k < box_walk_->met.size(); ++k) {
    InnerBox& inner = box_walk_->met[k];
    if (inner.slot != kFollows) continue;
    inner.slot = box_walk_->slots++;
    frame_blocks_.push_back(slot_block(inner.slot));
  }
}

void Converter::convert_box_tree(const std::vector<const Element*>& boxes) {
  // Boxes are read in the order LibreOffice numbers them: a box, then each
  // box met inside it with the boxes that one holds, before the next. The
  // blocks of a box go after the box holding it, or into its slot there.
  struct Node {
    const Element* box;
    std::size_t slot;  // where its blocks go: kFollows for after the boxes read so far
  };
  BoxWalk walk;
  BoxWalk* outer_walk = std::exchange(box_walk_, &walk);
  const std::size_t first = frame_blocks_.size();
  std::vector<std::optional<ast::Blocks>> filled;
  std::vector<Node> todo;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) todo.push_back({*it, kFollows});
  while (!todo.empty()) {
    const Node node = todo.back();
    todo.pop_back();
    walk.met.clear();
    const std::size_t cells = std::exchange(cell_depth_, 0);
    ast::Blocks outer = std::exchange(frame_blocks_, {});
    ast::Blocks content = convert_blocks(*node.box);
    frame_blocks_ = std::move(outer);
    cell_depth_ = cells;
    if (filled.size() < walk.slots) filled.resize(walk.slots);
    ast::Blocks& into = node.slot == kFollows ? frame_blocks_ : *filled[node.slot];
    for (auto& b : content) into.push_back(std::move(b));
    // A box that follows goes where the box holding it goes.
    for (auto it = walk.met.rbegin(); it != walk.met.rend(); ++it) {
      if (it->slot != kFollows) filled[it->slot].emplace();
      todo.push_back({it->box, it->slot == kFollows ? node.slot : it->slot});
    }
  }
  box_walk_ = outer_walk;
  // Later slots lie inside earlier ones' blocks: fill them first.
  SlotFiller filler(filled);
  for (std::size_t s = filled.size(); s-- > 0;)
    if (filled[s]) filler.fill(*filled[s]);
  filler.fill(frame_blocks_, first);
  // A slot whose mark was lost still shows its blocks.
  for (auto& left : filled)
    if (left)
      for (auto& b : *left) frame_blocks_.push_back(std::move(b));
}

bool Converter::convert_text_boxes(const Element& drawing) {
  std::vector<const Element*> boxes;
  find_text_boxes(drawing, boxes);
  if (box_walk_) {
    // A box in a box is read after the box that holds it, as LibreOffice
    // numbers its lists after that box's later items.
    for (const Element* b : boxes) box_walk_->met.push_back({b, kFollows});
    return !boxes.empty();
  }
  if (boxes.empty()) return false;
  // Text boxes number their lists apart from the body, counting on from
  // box to box.
  NumberingRun* outer_run = std::exchange(numbering_run_, &box_numbering_);
  bool was_at_start = std::exchange(at_start, false);
  convert_box_tree(boxes);
  at_start = was_at_start;
  numbering_run_ = outer_run;
  return true;
}

}  // namespace velorin::readers::docx
