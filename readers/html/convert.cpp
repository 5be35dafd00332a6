#include "readers/html/convert.hpp"

#include <algorithm>

#include "ast/plain.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "readers/html/classify.hpp"
#include "readers/html/helpers.hpp"
#include "readers/html/notes.hpp"
#include "readers/html/table.hpp"
#include "readers/mathml/mathml.hpp"

namespace velorin::readers::html::convert {
namespace {

using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;
using core::Extension;
namespace h = helpers;

bool is_break(const Inline& i) { return i.is<Inline::Space>() || i.is<Inline::SoftBreak>(); }

// A formula's style or script is no style sheet or program: it is looked
// through like any element of the formula. A TeX script is a formula
// wherever it stands.
classify::InlineKind inline_kind_of(const tree::Element& e) {
  return e.formula_text && !tree::is_tex_script(e) ? classify::InlineKind{classify::InlineKind::Other, {}}
                                                    : classify::inline_kind(e.name);
}

// Inlines that show no text: none, or only spaces and line breaks.
bool blank(const Inlines& list) {
  return std::all_of(list.begin(), list.end(), [](const Inline& i) { return is_break(i) || i.is<Inline::LineBreak>(); });
}

Inline quoted(Inlines c) { return Inline::quoted(ast::QuoteType::DoubleQuote, std::move(c)); }

// Whether a link stands among the inlines, at any depth: a link is never
// put inside another. One pass with a list of the lists still to look at.
bool has_link(const Inlines& list) {
  std::vector<const Inlines*> todo{&list};
  while (!todo.empty()) {
    const Inlines* l = todo.back();
    todo.pop_back();
    for (const Inline& i : *l) {
      if (i.is<Inline::Link>()) return true;
      if (const Inlines* c = i.children()) todo.push_back(c);
    }
  }
  return false;
}

// Calls `wrap` on the text of every paragraph, plain block and heading in
// `blocks`, looking into divisions, quotes and list items, and `other` on
// every other block.
template <class F, class G>
void link_text_blocks(Blocks& blocks, F&& wrap, G&& other) {
  std::vector<Blocks*> todo{&blocks};
  while (!todo.empty()) {
    Blocks* l = todo.back();
    todo.pop_back();
    for (Block& b : *l) {
      if (auto* p = b.get_if<Block::Para>()) wrap(p->content);
      else if (auto* q = b.get_if<Block::Plain>()) wrap(q->content);
      else if (auto* hd = b.get_if<Block::Header>()) wrap(hd->content);
      else if (auto* d = b.get_if<Block::Div>()) todo.push_back(&d->content);
      else if (auto* bq = b.get_if<Block::BlockQuote>()) todo.push_back(&bq->content);
      else if (auto* ul = b.get_if<Block::BulletList>()) for (Blocks& item : ul->items) todo.push_back(&item);
      else if (auto* ol = b.get_if<Block::OrderedList>()) for (Blocks& item : ol->items) todo.push_back(&item);
      else other(b);
    }
  }
}

// Plain becomes Para when the sequence holds one of the rule's kinds.
void fix_plains(Blocks& blocks, ParaRule rule) {
  if (rule == ParaRule::Off) return;
  bool trigger = false;
  for (const Block& b : blocks) {
    switch (b.kind()) {
      case Block::Kind::Para: case Block::Kind::CodeBlock: case Block::Kind::BlockQuote: case Block::Kind::Header:
        trigger = true;
        break;
      case Block::Kind::OrderedList: case Block::Kind::BulletList:
        trigger = trigger || rule == ParaRule::Full;
        break;
      default:
        break;
    }
  }
  if (!trigger) return;
  for (Block& b : blocks)
    if (auto* p = b.get_if<Block::Plain>()) b = Block::para(std::move(p->content));
}

// A plain run that shows nothing: empty spans (a page's "<a name>" or
// "<a id>" targets), the breaks between them, and inline wrappers such as
// "<b>" or "<span>" that hold only those. Walked with a stack of its own:
// wrappers may nest as deep as the page does.
bool only_targets(const Block& b) {
  const auto* p = b.get_if<Block::Plain>();
  if (!p) return false;
  bool target = false;
  std::vector<const Inline*> todo;
  for (const Inline& top : p->content) {
    todo.push_back(&top);
    while (!todo.empty()) {
      const Inline& i = *todo.back();
      todo.pop_back();
      if (is_break(i)) continue;
      switch (i.kind()) {
        case Inline::Kind::Span:
          if (i.children()->empty()) {
            target = true;
            continue;
          }
          break;
        case Inline::Kind::Emph: case Inline::Kind::Underline: case Inline::Kind::Strong:
        case Inline::Kind::Strikeout: case Inline::Kind::Superscript: case Inline::Kind::Subscript:
        case Inline::Kind::SmallCaps:
          break;
        default:
          return false;
      }
      for (const Inline& c : *i.children()) todo.push_back(&c);
    }
  }
  return target;
}

// The inlines of a plain run or paragraph.
Inlines* text_of(Block& b) {
  if (auto* p = b.get_if<Block::Plain>()) return &p->content;
  if (auto* q = b.get_if<Block::Para>()) return &q->content;
  return nullptr;
}

// The targets, in order, at the start of `b` (a text block) or as a plain
// run before it.
void put_targets_before(Blocks& blocks, std::size_t at, Inlines targets) {
  Inlines* content = at < blocks.size() ? text_of(blocks[at]) : nullptr;
  if (!content) {
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), Block::plain(std::move(targets)));
    return;
  }
  content->insert(content->begin(), std::make_move_iterator(targets.begin()), std::make_move_iterator(targets.end()));
}

// The targets of a run of them, in order: a wrapper such as "<b>" formats
// nothing there and is left out (a span, which may carry an identifier of
// its own, is kept whole).
Inlines targets_of(Block& b) {
  Inlines out;
  std::vector<Inline*> todo;
  Inlines& content = b.get_if<Block::Plain>()->content;
  for (auto i = content.rbegin(); i != content.rend(); ++i) todo.push_back(&*i);
  while (!todo.empty()) {
    Inline& i = *todo.back();
    todo.pop_back();
    if (is_break(i)) continue;
    if (i.is<Inline::Span>()) {
      out.push_back(std::move(i));
      continue;
    }
    Inlines& inner = *i.children();
    for (auto c = inner.rbegin(); c != inner.rend(); ++c) todo.push_back(&*c);
  }
  return out;
}

// The targets, in order, at the end of the last block (a text block) or as
// a plain run after it.
void put_targets_after(Blocks& blocks, Inlines targets) {
  Inlines* content = blocks.empty() ? nullptr : text_of(blocks.back());
  if (!content) {
    blocks.push_back(Block::plain(std::move(targets)));
    return;
  }
  content->insert(content->end(), std::make_move_iterator(targets.begin()), std::make_move_iterator(targets.end()));
}

// Targets standing alone before a text block open it: they show nothing,
// and a block of their own would make the list they are in loose. One pass:
// runs in a row wait at the end of `out` until a text block takes them;
// before any other block, or at the end, they stay there as one plain run.
void join_targets(Blocks& item) {
  if (std::none_of(item.begin(), item.end(), [](const Block& b) { return only_targets(b); })) return;
  Blocks out;
  out.reserve(item.size());
  std::size_t runs = 0;
  // The waiting runs' targets, in order, taken off the end of `out`.
  auto take = [&] {
    Inlines targets;
    for (std::size_t k = out.size() - runs; k < out.size(); ++k) {
      Inlines more = targets_of(out[k]);
      targets.insert(targets.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    out.erase(out.end() - static_cast<std::ptrdiff_t>(runs), out.end());
    runs = 0;
    return targets;
  };
  auto settle = [&] {
    if (runs > 1) out.push_back(Block::plain(take()));
    runs = 0;
  };
  for (Block& b : item) {
    if (only_targets(b)) {
      out.push_back(std::move(b));
      ++runs;
      continue;
    }
    if (runs > 0) {
      if (Inlines* content = text_of(b)) {
        Inlines targets = take();
        content->insert(content->begin(), std::make_move_iterator(targets.begin()),
                        std::make_move_iterator(targets.end()));
      } else {
        settle();
      }
    }
    out.push_back(std::move(b));
  }
  settle();
  item = std::move(out);
}

std::size_t count_inlines(const Inlines& list);
std::size_t count_blocks(const Blocks& list);

std::size_t count_inline(const Inline& i) {
  std::size_t n = 1;
  if (const Inlines* c = i.children()) n += count_inlines(*c);
  if (auto* note = i.get_if<Inline::Note>()) n += count_blocks(note->content);
  return n;
}

std::size_t count_inlines(const Inlines& list) {
  return core::stack::ensure_writer_stack([&] {
    std::size_t n = 0;
    for (const Inline& i : list) n += count_inline(i);
    return n;
  });
}

// Nodes of a block list, for charging copies of note content.
std::size_t count_blocks(const Blocks& list) {
  return core::stack::ensure_writer_stack([&] {
    std::size_t n = 0;
    for (const Block& b : list) {
      ++n;
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (requires { x.content; }) {
              if constexpr (std::is_same_v<std::decay_t<decltype(x.content)>, Blocks>) n += count_blocks(x.content);
              else n += count_inlines(x.content);
            } else if constexpr (std::is_same_v<T, Block::LineBlock>) {
              for (const Inlines& l : x.lines) n += count_inlines(l);
            } else if constexpr (std::is_same_v<T, Block::BulletList> || std::is_same_v<T, Block::OrderedList>) {
              for (const Blocks& item : x.items) n += count_blocks(item);
            } else if constexpr (std::is_same_v<T, Block::DefinitionList>) {
              for (const auto& item : x.items) {
                n += count_inlines(item.term);
                for (const Blocks& d : item.definitions) n += count_blocks(d);
              }
            }
          },
          b.v);
    }
    return n;
  });
}

}  // namespace

template <>
Converter::Pool<Inlines>& Converter::pool<Inlines>() {
  return inline_pool_;
}
template <>
Converter::Pool<Blocks>& Converter::pool<Blocks>() {
  return block_pool_;
}

// The list of the current level of its pool, taken for as long as it lives.
template <class List>
class Converter::Scratch {
 public:
  explicit Scratch(Converter& c) : pool_(c.pool<List>()) {
    if (pool_.depth == pool_.lists.size()) pool_.lists.push_back(std::make_unique<List>());
    list_ = pool_.lists[pool_.depth++].get();
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    list_->clear();
    --pool_.depth;
  }
  List& list() { return *list_; }

 private:
  Pool<List>& pool_;
  List* list_;
};

bool Converter::raw() const { return keep_raw_ || on(Extension::raw_html); }

bool Converter::charge(std::size_t n) {
  if (!budgeted_) return true;
  if (budget_ < n) {
    budget_ = 0;
    return false;
  }
  budget_ -= n;
  return true;
}

template <class Fill>
Blocks Converter::finished_blocks(ParaRule rule, Fill fill) {
  return core::stack::ensure_writer_stack([&] {
    Scratch<Blocks> gathered(*this);
    Blocks& out = gathered.list();
    Scratch<Inlines> pending(*this);
    fill(out, pending.list());
    h::flush(pending.list(), out);
    fix_plains(out, rule);
    return Blocks(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  });
}

Blocks Converter::blocks(const NodeRefs& nodes, ParaRule rule) {
  return finished_blocks(rule, [&](Blocks& out, Inlines& pending) { process(nodes, out, pending); });
}

Blocks Converter::child_blocks(std::span<const tree::Node> nodes, ParaRule rule) {
  return finished_blocks(rule, [&](Blocks& out, Inlines& pending) {
    for (const tree::Node& n : nodes) dispatch(n, out, pending);
  });
}

void Converter::process(const NodeRefs& nodes, Blocks& out, Inlines& pending) {
  for (const tree::Node* n : nodes) dispatch(*n, out, pending);
}

void Converter::process_children(std::span<const tree::Node> nodes, Blocks& out, Inlines& pending) {
  nested([&] {
    for (const tree::Node& n : nodes) dispatch(n, out, pending);
  });
}

// The stack left is probed at each level: the probe is inline, a few
// loads and a compare.
template <class F>
void Converter::nested(F&& fn) {
  core::stack::ensure_writer_stack(fn);
}

bool Converter::has_block_child(const tree::Element& e) const {
  for (const tree::Node& n : e.children) {
    const tree::Element* c = n.element();
    if (!c) continue;
    if (classify::block_kind(c->name) || (raw() && classify::is_raw_block_tag(c->name))) return true;
  }
  return false;
}

void Converter::dispatch(const tree::Node& node, Blocks& out, Inlines& pending) {
  if (in_notes_ && !charge(1)) return;
  if (const tree::Text* t = node.text()) {
    push_text_node(pending, t->text);
    return;
  }
  const tree::Element* ep = node.element();
  if (!ep) {
    append_inline(pending, node);
    return;
  }
  const tree::Element& e = *ep;
  if (in_notes_ && e.name == "a" && notes::has_role(e, "doc-backlink")) return;
  if (e.name == "head") {
    // A head tag inside the body is no head to a browser: the white space
    // it holds stays in the text, where it parts the words around it.
    for (const tree::Node& c : e.children)
      if (const tree::Text* t = c.text()) push_text_node(pending, t->text);
    return;
  }
  if (e.page_title) return;  // the metadata's alone
  if (e.name == "style" && pending.empty() && !e.formula_text) {
    if (raw()) out.push_back(Block::raw_block("html", ast::Text(tree::serialize_element(e))));
    return;
  }
  if (e.name == "script" && !e.formula_text && !h::math_script_type(e)) {
    h::flush(pending, out);
    if (raw()) out.push_back(Block::raw_block("html", ast::Text(tree::serialize_element(e))));
    return;
  }
  if (marks_.endnotes && notes::has_role(e, "doc-endnotes")) {
    h::flush(pending, out);
    return;
  }
  if (e.name == "a" && has_block_child(e)) {
    emit_block_anchor(e, out, pending);
    return;
  }
  if (auto kind = classify::block_kind(e.name)) {
    h::flush(pending, out);
    // An end tag that matched no open element ends the running text like
    // the element would, but stands for no content: no empty heading, list
    // or division is made of it.
    if (!e.stray_end) emit_block(*kind, e, out);
    return;
  }
  if (raw()) {
    if (classify::is_raw_block_tag(e.name)) {
      h::flush(pending, out);
      emit_raw_block(e, out);
    } else if (e.name == "main") {
      process_children(e.children, out, pending);
    } else {
      append_inline(pending, node);
    }
    return;
  }
  // The element's kind is told once, here, for the inline it becomes.
  classify::InlineKind kind = inline_kind_of(e);
  if (kind.kind == classify::InlineKind::Other) {
    // A block a browser lays out on lines of its own (center, nav, form...)
    // keeps its text apart from the text around it.
    const bool block = tree::is_block_tag(e.name);
    if (block) h::flush(pending, out);
    // A control or drawing shows without text: a link around it is kept.
    if (h::shows_without_text(e)) ++shown_without_text_;
    process_children(e.children, out, pending);
    if (block) h::flush(pending, out);
  } else if (!in_notes_ || charge(1)) {
    nested([&] { append_kind(pending, e, kind); });
  }
}

Inlines Converter::header_inlines(const tree::Element& e) { return build_inlines(e.children, true); }

void Converter::emit_block(classify::BlockKind kind, const tree::Element& e, Blocks& out) {
  using K = classify::BlockKind;
  switch (kind.kind) {
    case K::Para:
      emit_para(e, out);
      return;
    case K::Header:
      emit_header(kind, e, out);
      return;
    case K::BulletList:
    case K::OrderedList:
      emit_list(kind, e, out);
      return;
    case K::BlockQuote:
      out.push_back(Block::block_quote(child_blocks(e.children, ParaRule::Full)));
      return;
    case K::Pre:
      emit_pre(e, out);
      return;
    case K::HorizontalRule:
      out.push_back(Block::horizontal_rule());
      return;
    case K::Div:
      emit_div(kind, e, out);
      return;
    case K::DefinitionList:
      emit_definition_list(e, out);
      return;
    case K::Table:
      emit_table(e, out);
      return;
    case K::Figure:
      emit_figure(e, out);
      return;
  }
}

void Converter::emit_para(const tree::Element& e, Blocks& out) {
  Inlines content = header_inlines(e);
  if (content.empty()) return;
  if (marks_.inputs && h::contains_checkbox(e.children)) out.push_back(Block::plain(std::move(content)));
  else out.push_back(Block::para(std::move(content)));
  return;
}

void Converter::emit_header(classify::BlockKind kind, const tree::Element& e, Blocks& out) {
  // An explicit identifier is the heading's before its content is read:
  // an anchor inside naming it again is the repeat. One an element before
  // took is dropped, and the heading is named as one without, unless that
  // element is an empty anchor right before it.
  ast::Attr attr = h::extract_attr(e);
  // Not in a caption, where many formats write no heading.
  if (!attr.identifier.empty() && !give_held(attr.identifier.view(), e) &&
      (in_caption_ || !take_from_empty_anchor(out, attr.identifier.view())))
    attr.identifier = ast::Text();
  if (!attr.identifier.empty()) ids_.reserve_native(attr.identifier.view());
  // A table standing in a heading cannot be part of its text: the
  // heading keeps the rest, and the tables follow it as blocks.
  Scratch<Inlines> gathered(*this);
  NodeRefs tables;
  for (const tree::Node& n : e.children) {
    if (const tree::Element* c = n.element(); c && c->name == "table" && !c->stray_end) tables.push_back(&n);
    else append_inline(gathered.list(), n);
  }
  Inlines content = h::take_exact(gathered.list(), true);
  if (attr.identifier.empty() && on(Extension::auto_identifiers)) {
    std::string text = ast::to_plain_text(content);
    std::string base = on(Extension::gfm_auto_identifiers) ? ast::slug_gfm(text) : ast::slug(text);
    attr.identifier = ids_.assign_with_separator(base, '-');
    // New to the page's index, where every anchor's identifier is: no
    // later one can repeat it.
    if (!indexed_page_) give_id(attr.identifier.view());
  }
  out.push_back(Block::header(kind.level, std::move(attr), std::move(content)));
  for (const tree::Node* t : tables) emit_table(*t->element(), out);
  return;
}

// A line feed right after "<pre>" only lets the source start the code on
// its own line: browsers drop it, and kept it would open the code with a
// blank line.
static void drop_opening_line_feed(const tree::Element& pre, std::string& text) {
  if (pre.children.empty() || text.empty() || text.front() != '\n') return;
  if (const tree::Text* t = pre.children.front().text(); t && !t->text.empty() && t->text.front() == '\n')
    text.erase(0, 1);
}

void Converter::emit_pre(const tree::Element& e, Blocks& out) {
  ast::Attr attr = h::extract_attr(e);
  const tree::Element* code = nullptr;
  for (const tree::Node& n : e.children)
    if (const tree::Element* c = n.element(); c && c->name == "code") {
      code = c;
      break;
    }
  std::string& text = text_;
  text.clear();
  if (code) {
    ast::Attr ca = h::extract_attr(*code);
    for (ast::Text& cls : ca.classes)
      if (cls.view().starts_with("language-")) cls = ast::Text(cls.view().substr(9));
    const bool own = !attr.identifier.empty();
    h::merge_attr(attr, std::move(ca));
    give_own(attr, own ? e : *code);
    // The text is the code element's, unless the block holds more than
    // it (other elements or text beside it): then all of it, so that
    // nothing shown in the block is lost.
    bool code_alone = true;
    for (const tree::Node& n : e.children) {
      if (n.element() == code) continue;
      if (n.element()) code_alone = false;
      else if (const tree::Text* t = n.text(); t && !white_space::is_white(t->text)) code_alone = false;
    }
    tree::gather_text(code_alone ? code->children : e.children, text, true);
    if (!code_alone) drop_opening_line_feed(e, text);
  } else {
    give_own(attr, e);
    tree::gather_text(e.children, text, true);
    drop_opening_line_feed(e, text);
  }
  // The input's own carriage returns are line feeds before it is read;
  // those of references ("&#13;") end a line the same way here, where
  // they would otherwise reach the block's text as a control character.
  // One opening the block stays as written, as browsers show it: made a
  // line feed, it would read as the one a block may open with and be lost.
  if (!text.empty() && text.front() == '\r') {
    std::string rest = text.substr(1);
    h::line_feeds(rest);
    text.resize(1);
    text += rest;
  } else {
    h::line_feeds(text);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  out.push_back(Block::code_block(std::move(attr), ast::Text(text)));
  return;
}

void Converter::emit_div(classify::BlockKind kind, const tree::Element& e, Blocks& out) {
  // The attributes are read once, for the line-block test and the division.
  std::optional<ast::Attr> attr;
  if (!kind.section_like && on(Extension::line_blocks)) {
    const ast::Attr& a = attr.emplace(h::extract_attr(e));
    if (a.identifier.empty() && a.attributes.empty() && a.classes.size() == 1 &&
        a.classes[0].view() == "line-block") {
      Inlines all = build_inlines(e.children);
      std::vector<Inlines> lines(1);
      for (Inline& i : all) {
        if (i.is<Inline::LineBreak>()) lines.emplace_back();
        else lines.back().push_back(std::move(i));
      }
      for (Inlines& l : lines) l = h::trim_inlines(std::move(l));
      out.push_back(Block::line_block(std::move(lines)));
      return;
    }
  }
  if (on(Extension::native_divs)) {
    ast::Attr a = attr ? std::move(*attr) : h::extract_attr(e);
    // A note's division keeps its identifier: a book's reader takes the
    // first of one as the note and leaves out the later ones.
    if (!a.identifier.empty() && notes::is_footnote(e)) give_id(a.identifier.view());
    else give_own(a, e);
    if (kind.section_like) a.classes.insert(a.classes.begin(), ast::Text(e.name));
    Blocks inner = child_blocks(e.children, ParaRule::Off);
    out.push_back(Block::div(std::move(a), std::move(inner)));
  } else {
    for (Block& b : child_blocks(e.children, ParaRule::Off)) out.push_back(std::move(b));
  }
  return;
}

void Converter::emit_definition_list(const tree::Element& e, Blocks& out) {
  Definitions run;
  collect_definitions(e.children, run, out);
  end_loose(run, out, false);
  if (run.pending) run.items.push_back(std::move(*run.pending));
  if (!run.items.empty() || !run.emitted) out.push_back(Block::definition_list(std::move(run.items)));
  return;
}

void Converter::emit_figure(const tree::Element& e, Blocks& out) {
  ast::Attr attr = h::extract_attr(e);
  give_own(attr, e);
  // The caption is read where it stands among the body's nodes, so that of
  // two holders of an identifier the first on the page keeps it.
  ast::Caption caption;
  Blocks body = finished_blocks(ParaRule::Off, [&](Blocks& blocks, Inlines& pending) {
    for (const tree::Node& n : e.children) {
      if (const tree::Element* c = n.element(); c && c->name == "figcaption")
        caption = ast::Caption{std::nullopt, caption_blocks(*c)};
      else dispatch(n, blocks, pending);
    }
  });
  out.push_back(Block::figure(std::move(attr), std::move(caption), std::move(body)));
  return;
}

namespace {

bool item_or_list(const tree::Node& n) {
  const tree::Element* c = n.element();
  return c && !c->stray_end && (c->name == "li" || c->name == "ul" || c->name == "ol" || c->name == "menu");
}

// Whether loose content in a list shows text, a rule or a picture: told before converting (an
// identifier is taken once converted), without entering the lists inside
// it, which are read for their own loose content: each node is looked at
// for its nearest list only.
bool shows_text(const tree::Node& n) {
  std::vector<const tree::Node*> todo{&n};
  while (!todo.empty()) {
    const tree::Node* x = todo.back();
    todo.pop_back();
    if (const tree::Text* t = x->text(); t && !white_space::is_white(t->text)) return true;
    const tree::Element* c = x->element();
    if (!c || item_or_list(*x) || c->name == "dl") continue;
    if (c->name == "hr" || c->name == "img") return true;
    for (const tree::Node& k : c->children) todo.push_back(&k);
  }
  return false;
}

}  // namespace

void Converter::emit_list(classify::BlockKind kind, const tree::Element& e, Blocks& out) {
  // Content a list holds before its first item shows with no marker in a
  // browser ("<ul>Text<ul><li>a</ul></ul>", "<ul><ul>..</ul>Text<ul>"):
  // it stands before the list, or between two, rather than making an item
  // of its own. Anchor targets alone stay for the next item's start.
  auto make = [&](std::span<const tree::Node> nodes) {
    if (kind.kind == classify::BlockKind::BulletList) out.push_back(Block::bullet_list(list_items(nodes)));
    else out.push_back(Block::ordered_list(h::list_attributes(e), list_items(nodes)));
  };
  std::span<const tree::Node> rest = e.children;
  while (!rest.empty()) {
    std::size_t lead = 0;
    while (lead < rest.size() && !item_or_list(rest[lead])) ++lead;
    if (std::any_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(lead), shows_text)) {
      NodeRefs refs;
      refs.reserve(lead);
      for (std::size_t i = 0; i < lead; ++i) refs.push_back(&rest[i]);
      Blocks before = blocks(refs, ParaRule::Off);
      std::move(before.begin(), before.end(), std::back_inserter(out));
      rest = rest.subspan(lead);
      continue;
    }
    // Lists written right inside this one, up to an item or to content
    // with text: a run of their own.
    std::size_t end = lead;
    while (end < rest.size()) {
      const tree::Element* c = rest[end].element();
      if (c && !c->stray_end && c->name == "li") {
        end = rest.size();
        break;
      }
      if (!item_or_list(rest[end]) && shows_text(rest[end])) break;
      ++end;
    }
    make(rest.first(end));
    rest = rest.subspan(end);
  }
  if (e.children.empty()) make({});
}

std::vector<Blocks> Converter::list_items(std::span<const tree::Node> children) {
  // An item's content: its element's children, or content met outside any
  // item.
  struct Group {
    std::span<const tree::Node> item;
    NodeRefs loose;
  };
  std::vector<Group> groups;
  for (const tree::Node& n : children) {
    if (const tree::Element* e = n.element(); e && e->name == "li") {
      // A stray "</li>" ends nothing and starts no item.
      if (!e->stray_end) groups.push_back(Group{e->children, {}});
      continue;
    }
    if (const tree::Text* t = n.text()) {
      bool blank = true;
      for (char c : t->text) blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r');
      if (blank) continue;
    }
    // Content after an item's element continues that item, below what the
    // element holds (a browser shows it on a line of its own: "<li>a</li>b"
    // is not "ab").
    if (groups.empty()) groups.emplace_back();
    groups.back().loose.push_back(&n);
  }
  std::vector<Blocks> items;
  items.reserve(groups.size());
  // Targets met between items, for the start of the next one.
  Inlines carried;
  for (const Group& g : groups) {
    bool saved = in_list_item_;
    in_list_item_ = true;
    Blocks item = child_blocks(g.item, ParaRule::Off);
    join_targets(item);
    if (!carried.empty()) put_targets_before(item, 0, std::move(carried));
    carried.clear();
    fix_plains(item, ParaRule::Item);
    if (!g.loose.empty()) {
      Blocks after = blocks(g.loose, ParaRule::Item);
      // Targets alone between items (or before the first) belong to the
      // next item's start: a browser shows nothing for them.
      if (after.size() == 1 && only_targets(after.front()) && &g != &groups.back()) {
        carried = targets_of(after.front());
        if (!item.empty()) items.push_back(std::move(item));
        in_list_item_ = saved;
        continue;
      }
      // After the last item they close it, on its last line.
      if (after.size() == 1 && only_targets(after.front()) && !item.empty()) {
        put_targets_after(item, targets_of(after.front()));
        items.push_back(std::move(item));
        in_list_item_ = saved;
        continue;
      }
      // Text right after the item's own stands apart from it: a paragraph,
      // not a plain run that a writer would join to the next line. (Raw
      // markup alone, such as a comment, shows nothing to keep apart.)
      const auto* next = after.empty() ? nullptr : after.front().get_if<Block::Plain>();
      if (!item.empty() && next &&
          std::any_of(next->content.begin(), next->content.end(),
                      [](const Inline& i) { return !i.is<Inline::RawInline>(); }))
        if (auto* p = item.back().get_if<Block::Plain>()) item.back() = Block::para(std::move(p->content));
      if (item.empty()) item = std::move(after);
      else std::move(after.begin(), after.end(), std::back_inserter(item));
      // Then one item as if all of it stood in the element: a paragraph
      // after it makes paragraphs of its plain runs, a list does not.
      fix_plains(item, ParaRule::Item);
    }
    items.push_back(std::move(item));
    in_list_item_ = saved;
  }
  return items;
}

void Converter::collect_definitions(std::span<const tree::Node> nodes, Definitions& run, Blocks& out) {
  core::stack::ensure_writer_stack([&] {
    for (const tree::Node& n : nodes) {
      if (n.comment()) continue;
      const tree::Element* e = n.element();
      if (!e) {
        if (!white_space::is_white(n.text()->text)) run.loose.push_back(&n);
        continue;
      }
      // An end tag that matched nothing stands for no term or definition;
      // a line break between items separates nothing that needs keeping.
      if (e->stray_end || e->name == "br") continue;
      if (e->name == "div") {
        collect_definitions(e->children, run, out);
      } else if (e->name == "dt") {
        Inlines carried = end_loose(run, out, true);
        Inlines term = build_inlines(e->children, true);
        term.insert(term.begin(), std::make_move_iterator(carried.begin()), std::make_move_iterator(carried.end()));
        if (!run.pending) {
          run.pending = ast::DefinitionItem{std::move(term), {}};
        } else if (run.pending->definitions.empty()) {
          run.pending->term.push_back(Inline::line_break());
          for (Inline& i : term) run.pending->term.push_back(std::move(i));
        } else {
          run.items.push_back(std::move(*run.pending));
          run.pending = ast::DefinitionItem{std::move(term), {}};
        }
      } else if (e->name == "dd") {
        Inlines carried = end_loose(run, out, true);
        Blocks def = child_blocks(e->children, ParaRule::Off);
        join_targets(def);
        if (!carried.empty()) put_targets_before(def, 0, std::move(carried));
        fix_plains(def, ParaRule::Item);
        if (!run.pending) run.pending = ast::DefinitionItem{{}, {}};
        run.pending->definitions.push_back(std::move(def));
      } else {
        run.loose.push_back(&n);
      }
    }
  });
}

// Content standing in a definition list outside its terms and definitions
// (text, paragraphs, or whatever follows a list whose end tag is missing)
// is kept in order: the list so far, then that content as blocks, and a
// new list for the items after it. Targets alone there show nothing: they
// are given back to open the term or definition that follows
// (`item_follows`), or close the last one, and the list goes on.
Inlines Converter::end_loose(Definitions& run, Blocks& out, bool item_follows) {
  if (run.loose.empty()) return {};
  Blocks loose = blocks(run.loose, ParaRule::Off);
  run.loose.clear();
  if (loose.size() == 1 && only_targets(loose.front())) {
    if (item_follows) return targets_of(loose.front());
    if (run.pending) {
      if (run.pending->definitions.empty()) {
        Inlines targets = targets_of(loose.front());
        run.pending->term.insert(run.pending->term.end(), std::make_move_iterator(targets.begin()),
                                 std::make_move_iterator(targets.end()));
      } else {
        put_targets_after(run.pending->definitions.back(), targets_of(loose.front()));
      }
      return {};
    }
  }
  if (run.pending) {
    run.items.push_back(std::move(*run.pending));
    run.pending.reset();
  }
  if (!run.items.empty()) out.push_back(Block::definition_list(std::exchange(run.items, {})));
  std::move(loose.begin(), loose.end(), std::back_inserter(out));
  run.emitted = true;
  return {};
}

void Converter::emit_raw_block(const tree::Element& e, Blocks& out) {
  if (e.stray_end) {
    out.push_back(Block::raw_block("html", ast::Text(h::close_tag(e.name))));
    return;
  }
  out.push_back(Block::raw_block("html", ast::Text(h::open_tag(e))));
  if (e.void_element) return;
  Inlines pending;
  process_children(e.children, out, pending);
  h::flush(pending, out);
  if (e.closed) out.push_back(Block::raw_block("html", ast::Text(h::close_tag(e.name))));
}

void Converter::emit_block_anchor(const tree::Element& e, Blocks& out, Inlines& pending) {
  std::size_t split = e.children.size();
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    const tree::Element* c = e.children[i].element();
    // A stray end tag's marker shows nothing: the link goes on past it.
    if (c && !c->stray_end && (classify::block_kind(c->name) || (raw() && classify::is_raw_block_tag(c->name)))) {
      split = i;
      break;
    }
  }
  std::span<const tree::Node> kids(e.children);
  AnchorStart start = anchor_start(e);
  Inlines before = build_inlines(kids.first(split), true);
  Inline link = anchor_link(std::move(start), std::move(before));
  const Inline::Link* target = link.get_if<Inline::Link>();
  if (!target) {
    pending.push_back(std::move(link));
    process_children(kids.subspan(split), out, pending);
    return;
  }
  // A browser makes the whole content a link, the blocks' text included:
  // each text block inside gets a link of its own to the same target (the
  // identifier stays with the first), and so does the text after them.
  // Content of only spaces and breaks shows nothing to link: the blank
  // lines around the blocks are neither linked nor kept.
  const bool lead_shown = !blank(target->content);
  ast::Attr copy_attr = *target->attr;
  if (lead_shown) copy_attr.identifier = ast::Text();
  const ast::Target copy_target = *target->target;
  bool linked = false;
  // Whether the blocks show anything that no copy of the link could take.
  bool unlinked = false;
  auto wrap = [&](Inlines& content) {
    if (blank(content)) return;
    if (has_link(content)) {
      unlinked = true;
      return;
    }
    Inlines inner = std::move(content);
    content.clear();
    content.push_back(Inline::link(copy_attr, std::move(inner), copy_target));
    copy_attr.identifier = ast::Text();
    linked = true;
  };
  Blocks inner;
  Inlines tail;
  const std::size_t shown_before = shown_without_text_;
  process_children(kids.subspan(split), inner, tail);
  link_text_blocks(inner, wrap, [&](const Block&) { unlinked = true; });
  wrap(tail);
  if (blank(tail)) tail.clear();
  // The link before the blocks shows when it holds text, or, empty, when
  // no block took its target, which would be lost otherwise: the blocks
  // show something (a code block, a table...) or the link names a place.
  // Around blank paragraphs alone a browser shows nothing to follow,
  // unless they hold a control or picture.
  unlinked = unlinked || shown_without_text_ != shown_before;
  if (lead_shown || (!linked && (unlinked || !target->attr->identifier.empty())))
    pending.push_back(std::move(link));
  if (!inner.empty()) h::flush(pending, out);
  for (Block& b : inner) out.push_back(std::move(b));
  for (Inline& i : tail) pending.push_back(std::move(i));
}

// Flattened: the attribute pass and the address check are built into one
// body, a link being among a page's most frequent nodes.
[[gnu::flatten]] Converter::AnchorStart Converter::anchor_start(const tree::Element& e) {
  std::optional<std::string_view> taken[3];  // href, title, name
  ast::Attr attr = h::extract_attr(e, {"href", "title", "name"}, taken);
  if (attr.identifier.empty() && taken[2]) attr.identifier = ast::Text(*taken[2]);
  // Links to a repeated identifier reach its first holder only.
  if (!attr.identifier.empty() && !give_held(attr.identifier.view(), e)) attr.identifier = ast::Text();
  return {std::move(attr), taken[0], taken[1]};
}

Inline Converter::anchor_link(AnchorStart start, Inlines content) {
  if (start.href) {
    return Inline::link(std::move(start.attr), std::move(content),
                        ast::Target{h::uri_text(*start.href), ast::Text(start.title.value_or(""))});
  }
  return Inline::span(std::move(start.attr), std::move(content));
}

void Converter::anchor(Inlines& out, const tree::Element& e) {
  if (auto id = marks_.noterefs || marks_.endnotes ? notes::noteref_target(e) : std::nullopt) {
    auto it = notes::find_note(notes_, *id);
    if (it != notes_.end() && charge(it->second.size)) out.push_back(Inline::note(it->second.blocks));
    else out.push_back(Inline::note({}));
    return;
  }
  AnchorStart start = anchor_start(e);
  Scratch<Inlines> gathered(*this);
  Inlines& all = gathered.list();
  for (const tree::Node& n : e.children) append_inline(all, n);
  // A break at either end stands outside the link.
  std::size_t b = 0, end = all.size();
  if (end > 0 && is_break(all[0])) b = 1;
  if (end > b && is_break(all[end - 1])) --end;
  if (b) out.push_back(std::move(all[0]));
  std::optional<Inline> back;
  if (end < all.size()) back = std::move(all[end]);
  out.push_back(anchor_link(std::move(start), h::take_exact(all, b, end)));
  if (back) out.push_back(std::move(*back));
}

smart::Items Converter::scan_items(std::string_view text) const {
  return smart::scan_items(text, smart::MathSyntax{on(Extension::tex_math_dollars),
                                                   on(Extension::tex_math_single_backslash),
                                                   on(Extension::tex_math_double_backslash)});
}

// One text node. Quotation marks pair and math spans close within it only.
void Converter::push_text_node(Inlines& out, std::string_view text) {
  // Without those, as nearly always, its words go straight in.
  if (plain_text_) [[likely]] {
    h::push_text(out, text);
    return;
  }
  push_marked_text(out, text);
}

void Converter::push_marked_text(Inlines& out, std::string_view text) {
  bool smart = on(Extension::smart);
  smart::Items items = scan_items(text);
  if (in_code_) {
    smart::emit_code(items, smart, out);
  } else if (smart) {
    for (Inline& i : smart::resolve_smart(items, 0, items.size())) h::absorb(out, std::move(i));
  } else {
    smart::emit_math_only(items, out);
  }
}

Inlines Converter::build_inlines(std::span<const tree::Node> nodes, bool trim) {
  Scratch<Inlines> gathered(*this);
  for (const tree::Node& n : nodes) append_inline(gathered.list(), n);
  return h::take_exact(gathered.list(), trim);
}

void Converter::append_inline(Inlines& out, const tree::Node& node) {
  if (in_notes_ && !charge(1)) return;
  if (const tree::Text* t = node.text()) {
    push_text_node(out, t->text);
    return;
  }
  if (const tree::Comment* c = node.comment()) {
    if (raw()) out.push_back(Inline::raw_inline("html", ast::Text(c->text)));
    return;
  }
  nested([&] { append_element(out, *node.element()); });
}

void Converter::push_spaced(Inlines& out, const tree::Element& e, Inline (*wrap)(Inlines)) {
  // An end tag that matched nothing ("c</b>d") formats nothing.
  if (e.stray_end) return;
  Scratch<Inlines> gathered(*this);
  Inlines& all = gathered.list();
  for (const tree::Node& n : e.children) append_inline(all, n);
  std::optional<Inline> lead, trail;
  if (!all.empty() && is_break(all.front())) lead = all.front();
  if (!all.empty() && is_break(all.back())) trail = all.back();
  if (lead) h::absorb(out, std::move(*lead));
  h::merge_adjacent_formatting(out, wrap(h::take_exact(all, true)));
  if (trail) h::absorb(out, std::move(*trail));
}

void Converter::code_inline(Inlines& out, const tree::Element& e, std::string_view cls) {
  ast::Attr attr = h::extract_attr(e);
  give_own(attr, e);
  if (!cls.empty()) attr.classes = {ast::Text(cls)};
  bool plain = true;
  for (const tree::Node& n : e.children) plain = plain && !n.element();
  bool ext = on(Extension::smart) || on(Extension::tex_math_dollars) || on(Extension::tex_math_single_backslash) ||
             on(Extension::tex_math_double_backslash);
  if (plain && !ext) {
    // Text children only: gathered straight into one reused buffer.
    text_.clear();
    for (const tree::Node& n : e.children)
      if (const tree::Text* t = n.text()) h::collapse_ws(t->text, text_);
    out.push_back(Inline::code(std::move(attr), ast::Text(text_)));
    return;
  }
  bool saved = in_code_;
  in_code_ = true;
  Inlines list = build_inlines(e.children);
  in_code_ = saved;
  smart::codify(out, std::move(list), attr);
}

void Converter::append_element(Inlines& out, const tree::Element& e) {
  if (in_notes_ && e.name == "a" && notes::has_role(e, "doc-backlink")) return;
  if (e.name == "math" && raw()) {
    std::string tex = mathml::render_row(e.element_children());
    if (tex.empty()) return;
    auto display = tree::attr_value(e, "display");
    out.push_back(Inline::math(display && *display == "block" ? ast::MathType::DisplayMath : ast::MathType::InlineMath,
                               ast::Text(tex)));
    return;
  }
  // The page's title is the metadata's alone, wherever it stands.
  if (e.page_title) return;
  append_kind(out, e, inline_kind_of(e));
}

void Converter::append_kind(Inlines& out, const tree::Element& e, classify::InlineKind kind) {
  using K = classify::InlineKind;
  switch (kind.kind) {
    case K::Emph: push_spaced(out, e, &Inline::emph); return;
    case K::Strong: push_spaced(out, e, &Inline::strong); return;
    case K::Strikeout: push_spaced(out, e, &Inline::strikeout); return;
    case K::Underline: push_spaced(out, e, &Inline::underline); return;
    case K::Superscript: push_spaced(out, e, &Inline::superscript); return;
    case K::Subscript: push_spaced(out, e, &Inline::subscript); return;
    case K::Quoted: push_spaced(out, e, &quoted); return;
    case K::LineBreak: out.push_back(Inline::line_break()); return;
    case K::Span: {
      if (!on(Extension::native_spans)) {
        for (Inline& i : build_inlines(e.children)) out.push_back(std::move(i));
      } else if (h::is_small_caps(e)) {
        out.push_back(Inline::small_caps(build_inlines(e.children)));
      } else {
        ast::Attr a = h::extract_attr(e);
        give_own(a, e);
        Inlines content = build_inlines(e.children);
        out.push_back(Inline::span(std::move(a), std::move(content)));
      }
      return;
    }
    case K::Directional: {
      Inlines content = build_inlines(e.children);
      if (auto dir = tree::attr_value(e, "dir")) {
        ast::Attr a;
        a.attributes.emplace_back("dir", ast::Text(*dir));
        out.push_back(Inline::span(std::move(a), std::move(content)));
      } else {
        for (Inline& i : content) out.push_back(std::move(i));
      }
      return;
    }
    case K::ClassedSpan: {
      ast::Attr a = h::extract_attr(e);
      give_own(a, e);
      a.classes.insert(a.classes.begin(), ast::Text(e.name));
      Inlines content = build_inlines(e.children);
      out.push_back(Inline::span(std::move(a), std::move(content)));
      return;
    }
    case K::Code: code_inline(out, e, kind.code_class); return;
    case K::Anchor: anchor(out, e); return;
    case K::Image: {
      Inline image = h::image(e);
      if (auto* img = image.get_if<Inline::Image>(); img && !img->attr->identifier.empty()) give_own(img->attr.mut(), e);
      out.push_back(std::move(image));
      return;
    }
    case K::Style: out.push_back(Inline::raw_inline("html", ast::Text(tree::serialize_element(e)))); return;
    case K::Script:
      if (auto m = h::math_script_type(e)) out.push_back(Inline::math(*m, ast::Text(tree::collect_text(e))));
      return;
    case K::Input:
      if (h::shows_without_text(e)) ++shown_without_text_;
      if (h::is_checkbox(e) && in_list_item_) {
        bool checked = tree::attr_value(e, "checked").has_value();
        out.push_back(Inline::str(checked ? "\u2612" : "\u2610"));
        out.push_back(Inline::space());
      }
      // A page input is void; one inside a drawing or formula is that
      // markup's own element and holds what is written in it.
      for (const tree::Node& n : e.children) append_inline(out, n);
      return;
    case K::Other:
      if (h::shows_without_text(e)) ++shown_without_text_;
      break;
  }
  if (raw() && !classify::block_kind(e.name)) {
    if (e.stray_end) {
      out.push_back(Inline::raw_inline("html", ast::Text(h::close_tag(e.name))));
      return;
    }
    out.push_back(Inline::raw_inline("html", ast::Text(h::open_tag(e))));
    if (e.void_element) return;
    for (const tree::Node& n : e.children) append_inline(out, n);
    if (e.closed) out.push_back(Inline::raw_inline("html", ast::Text(h::close_tag(e.name))));
    return;
  }
  // A block inside an inline element ("<b>a<div>b</div>c</b>") stands on
  // lines of its own in a browser: its words must not run into those
  // around it.
  // A paragraph's end tag that matched nothing ("<p><object>a</p>b") makes
  // an empty paragraph in a browser: a break between the words around it.
  if (e.stray_end && e.name == "p") {
    // Browsers put an empty paragraph there: the text after it starts a new line.
    while (!out.empty() && (out.back().is<Inline::Space>() || out.back().is<Inline::SoftBreak>())) out.pop_back();
    if (!out.empty() && !out.back().is<Inline::LineBreak>()) out.push_back(Inline::line_break());
    return;
  }
  const bool block = !e.stray_end && (classify::block_kind(e.name) || tree::is_block_tag(e.name));
  if (block && !out.empty()) h::push_break(out, true);
  for (const tree::Node& n : e.children) append_inline(out, n);
  if (block && !out.empty()) h::push_break(out, true);
}

void Converter::index_notes(const std::map<std::string, const tree::Element*, std::less<>>& notes, std::size_t tree_nodes) {
  budgeted_ = true;
  budget_ = core::limits::kHtmlEndnoteBase + core::limits::kHtmlEndnotePerNode * tree_nodes;
  in_notes_ = true;
  for (const auto& [id, item] : notes) {
    Note note;
    if (budget_ > 0) {
      note.blocks = child_blocks(item->children, ParaRule::Full);
      note.size = count_blocks(note.blocks);
    }
    notes_.insert_or_assign(id, std::move(note));
  }
  in_notes_ = false;
}

bool Converter::give_id(std::string_view identifier) {
  if (indexed_page_) return page_ids_.give(identifier);
  std::uint32_t& given = given_ids_.get(identifier);
  if (given) return false;
  given = 1;
  return true;
}

bool Converter::give_held(std::string_view identifier, const tree::Element& e, bool weak) {
  if (!indexed_page_) return give_id(identifier);
  // Notes are read before the page, out of its order.
  if (in_notes_) return page_ids_.give_out_of_order(identifier, e, weak);
  return weak ? page_ids_.give_weak(identifier, e) : page_ids_.give(identifier);
}

void Converter::give_own(ast::Attr& attr, const tree::Element& e, bool weak) {
  if (attr.identifier.empty()) return;
  if (!give_held(attr.identifier.view(), e, weak)) attr.identifier = ast::Text();
}

Blocks Converter::caption_blocks(const tree::Element& caption) {
  const bool saved = in_caption_;
  in_caption_ = true;
  Blocks blocks = child_blocks(caption.children, ParaRule::Off);
  in_caption_ = saved;
  return blocks;
}

bool Converter::take_from_empty_anchor(Blocks& out, std::string_view identifier) {
  if (out.empty()) return false;
  Inlines* line = nullptr;
  if (auto* plain = out.back().get_if<Block::Plain>()) line = &plain->content;
  else if (auto* para = out.back().get_if<Block::Para>()) line = &para->content;
  if (!line) return false;
  auto blank = [](const Inline& i) { return i.is<Inline::Space>() || i.is<Inline::SoftBreak>(); };
  std::size_t end = line->size();
  while (end && blank((*line)[end - 1])) --end;
  if (!end) return false;
  const auto* span = (*line)[end - 1].get_if<Inline::Span>();
  if (!span || span->attr->identifier.view() != identifier || !span->attr->classes.empty() ||
      !span->attr->attributes.empty() || !std::all_of(span->content.begin(), span->content.end(), blank))
    return false;
  // The anchor and the blanks around it go; a line left blank with them.
  std::size_t start = end - 1;
  while (start && blank((*line)[start - 1])) --start;
  line->erase(line->begin() + static_cast<std::ptrdiff_t>(start), line->end());
  if (line->empty()) out.pop_back();
  return true;
}

PageIds::Hold Converter::holds_id(const tree::Tree::Named& named) const {
  using B = classify::BlockKind;
  using I = classify::InlineKind;
  using P = tree::Tree::Named::Place;
  using H = PageIds::Hold;
  if (named.place == P::InPre || named.place == P::EmptyPart) return H::None;
  if (!left_out_.empty() && std::binary_search(left_out_.begin(), left_out_.end(), named.attributes.data()))
    return H::None;
  // The tests read an element; only the name and attributes matter.
  tree::Element e;
  e.name = named.name;
  e.attributes = named.attributes;
  // An endnotes container is left out, a note reference becomes the note.
  if (marks_.endnotes && notes::has_role(e, "doc-endnotes")) return H::None;
  if (auto block = classify::block_kind(named.name)) {
    switch (block->kind) {
      case B::Div: return on(Extension::native_divs) ? H::Strong : H::None;
      case B::Table: return H::Weak;
      case B::Header: return H::Strong;
      case B::Pre: case B::Figure: return H::Firm;
      default: return H::None;
    }
  }
  // A table's rows, parts and cells; its caption's is an anchor.
  if (table::holds_id(named.name)) return named.name == "caption" ? H::Firm : H::Weak;
  switch (classify::inline_kind(named.name).kind) {
    case I::Anchor:
      return (marks_.noterefs || marks_.endnotes) && notes::noteref_target(e) ? H::None : H::Strong;
    case I::ClassedSpan: return H::Strong;
    case I::Code: case I::Image: return H::Firm;
    case I::Span:
      if (!on(Extension::native_spans)) return H::None;
      return h::is_small_caps(e) ? H::None : H::Strong;
    default: return H::None;
  }
}

void Converter::reserve_page_ids(std::span<const tree::Tree::Named> named) {
  page_ids_ = PageIds(
      named,
      [](const void* self, const tree::Tree::Named& e) { return static_cast<const Converter*>(self)->holds_id(e); },
      this);
  indexed_page_ = true;
  if (on(Extension::auto_identifiers)) ids_.set_taken(&page_ids_);
}

}  // namespace velorin::readers::html::convert
