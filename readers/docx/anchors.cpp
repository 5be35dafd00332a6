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

bool Converter::convert_text_boxes(const Element& drawing) {
  std::vector<const Element*> boxes;
  if (inner_boxes_) {
    // A box in a box is read after the box that holds it, as LibreOffice
    // numbers its lists after that box's later items.
    std::size_t before = inner_boxes_->size();
    find_text_boxes(drawing, *inner_boxes_);
    return inner_boxes_->size() > before;
  }
  find_text_boxes(drawing, boxes);
  if (boxes.empty()) return false;
  // Text boxes number their lists apart from the body, counting on from
  // box to box.
  NumberingRun* outer_run = std::exchange(numbering_run_, &box_numbering_);
  bool was_at_start = std::exchange(at_start, false);
  for (const Element* top : boxes) {
    // The boxes a box holds follow it in the order met, each with the
    // boxes it holds itself before the next.
    std::vector<const Element*> todo{top};
    while (!todo.empty()) {
      const Element* box = todo.back();
      todo.pop_back();
      std::vector<const Element*> inner;
      inner_boxes_ = &inner;
      ast::Blocks outer = std::exchange(frame_blocks_, {});
      ast::Blocks content = convert_blocks(*box);
      frame_blocks_ = std::move(outer);
      for (auto& b : content) frame_blocks_.push_back(std::move(b));
      todo.insert(todo.end(), inner.rbegin(), inner.rend());
    }
    inner_boxes_ = nullptr;
  }
  at_start = was_at_start;
  numbering_run_ = outer_run;
  return true;
}

}  // namespace velorin::readers::docx
