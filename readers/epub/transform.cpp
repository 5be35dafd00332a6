// The blocks of one content document reshaped for the joined book: the
// navigation table of contents removed, notes taken out of the flow and put
// back at their references, structural roles turned into classes,
// identifiers made unique per chapter, chapter sections unwrapped.
#include <algorithm>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "core/walk.hpp"
#include "core/uri.hpp"
#include "readers/common/white_space.hpp"
#include "readers/epub/epub.hpp"
#include "readers/html/notes.hpp"
#include "readers/html/tree.hpp"

namespace velorin::readers::epub {

using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

namespace {

using white_space::words;

using Attributes = std::vector<std::pair<ast::Text, ast::Text>>;

// The value of the first pair of that key.
std::optional<std::string_view> attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& kv : attributes)
    if (kv.first == name) return kv.second.view();
  return std::nullopt;
}

bool has_class(const ast::Attr& a, std::string_view name) {
  for (const ast::Text& c : a.classes)
    if (c == name) return true;
  return false;
}

const ast::Text* first_class(const ast::Attr& a) { return a.classes.empty() ? nullptr : &a.classes.front(); }

const Block::RawBlock* raw_html(const Block& b) {
  const auto* raw = b.get_if<Block::RawBlock>();
  return raw && raw->format == "html" ? raw : nullptr;
}

bool is_nav_start(std::string_view text) {
  if (text.size() < 5 || !text.starts_with("<nav")) return false;
  char c = text[4];
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '>';
}

bool is_toc_opener(std::string_view text) {
  if (!is_nav_start(text)) return false;
  constexpr std::string_view kAttr = "epub:type=\"";
  auto at = text.find(kAttr);
  return at != std::string_view::npos && text.substr(at + kAttr.size()).starts_with("toc\"");
}

bool is_nav_closer(std::string_view text) {
  std::string_view t = white_space::trim(text);
  if (t.size() != 6) return false;
  constexpr std::string_view kClose = "</nav>";
  for (std::size_t i = 0; i < 6; ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kClose[i]) return false;
  }
  return true;
}

void drop_toc_items(std::vector<Blocks>& items) {
  for (Blocks& item : items) item = drop_toc_nav(std::move(item));
}

// Calls fn on the content of every cell: head, each body, foot.
template <class F>
void for_each_cell(ast::Table& t, F&& fn) {
  auto rows = [&](std::vector<ast::Row>& list) {
    for (ast::Row& r : list)
      for (ast::Cell& c : r.cells) fn(c.content);
  };
  rows(t.head.rows);
  for (auto& body : t.bodies) {
    rows(body.head);
    rows(body.body);
  }
  rows(t.foot.rows);
}

Inlines transform_inlines(Inlines list, const TransformContext& ctx) {
  return core::stack::ensure_writer_stack([&] {
    for (Inline& in : list) in = transform_inline(std::move(in), ctx);
    return std::move(list);
  });
}

void transform_item_lists(std::vector<Blocks>& items, const TransformContext& ctx) {
  for (Blocks& item : items) item = transform_blocks(std::move(item), ctx);
}

// The text of a label: a list of one word.
std::string_view label_of(const Inlines& content) {
  const auto* word = content.size() == 1 ? content.front().get_if<Inline::Str>() : nullptr;
  return word ? std::string_view(word->text) : std::string_view{};
}

// A note that opens with a link to its reference under the reference's own
// label ("<sup><a href="#ref1">1</a></sup> text", as office suites write
// notes): the reference became the note itself, so the link would name
// nothing and the note would repeat its number. The link goes, with the
// wrappers it leaves empty and the space after it.
bool drop_back_link(Inlines& list, std::string_view label, std::size_t depth) {
  if (list.empty() || depth > 4) return false;
  Inline& first = list.front();
  bool dropped = false;
  if (const auto* link = first.get_if<Inline::Link>()) {
    dropped = std::string_view(link->target->url).starts_with('#') && label_of(link->content) == label;
  } else if (first.kind() == Inline::Kind::Superscript || first.kind() == Inline::Kind::Span) {
    Inlines* inner = first.children();
    if (!drop_back_link(*inner, label, depth + 1)) return false;
    if (!inner->empty()) return true;
    dropped = true;
  }
  if (!dropped) return false;
  list.erase(list.begin());
  if (!list.empty() && list.front().kind() == Inline::Kind::Space) list.erase(list.begin());
  return true;
}

void drop_back_link(Blocks& note, std::string_view label) {
  if (note.empty() || label.empty()) return;
  if (auto* p = note.front().get_if<Block::Para>()) drop_back_link(p->content, label, 0);
  else if (auto* q = note.front().get_if<Block::Plain>()) drop_back_link(q->content, label, 0);
}

// `label`: the reference's own text, the note's number.
// A reference inside a note shows its note inside that one, as a reading
// system opens the one from the other; a reference back to a note already
// open around it stays a mark. Nothing: the reference stays a link (to no
// note, or to a note that stays in the flow).
std::optional<Inline> note_reference(std::string_view id, std::string_view label, const TransformContext& ctx) {
  auto unshown = [&] { return ctx.in_note ? Inline::raw_inline("noteref", ast::Text(id)) : Inline::note({}); };
  auto it = html::notes::find_note(*ctx.notes, id);
  if (it == ctx.notes->end() || (ctx.kept && ctx.kept->contains(it->first))) return std::nullopt;
  if (ctx.open->contains(it->first)) return unshown();
  // Every reference carries its own copy of the note; past a few copies the
  // references keep their place with an empty note (a mark inside notes):
  // the first copy holds the text.
  NoteCopies& copies = (*ctx.copies)[it->first];
  std::size_t& made = ctx.in_note ? copies.in_notes : copies.in_text;
  if (made >= kNoteCopies) return unshown();
  if (ctx.copy_bytes && ctx.sizes) {
    auto size = ctx.sizes->find(it->first);
    if (size != ctx.sizes->end() && !ctx.copy_bytes->take(size->second)) {
      if (ctx.used->contains(it->first)) return unshown();
      return std::nullopt;
    }
  }
  ++made;
  // The reference shows the note: it leaves the flow.
  ctx.used->insert(it->first);
  TransformContext inner = ctx;
  inner.in_note = true;
  ctx.open->insert(it->first);
  Blocks body = transform_blocks(it->second, inner);
  ctx.open->erase(it->first);
  if (!ctx.linked || !ctx.linked->contains(it->first)) drop_back_link(body, label);
  return Inline::note(std::move(body));
}

}  // namespace

bool has_any_role(const std::vector<std::pair<ast::Text, ast::Text>>& attributes,
                  std::initializer_list<std::string_view> roles) {
  auto type = attribute(attributes, "epub:type");
  if (!type) return false;
  for (std::string_view w : words(*type))
    for (std::string_view r : roles)
      if (w == r) return true;
  return false;
}

Blocks drop_toc_nav(Blocks blocks) {
  return core::stack::ensure_writer_stack([&] {
    Blocks out;
    out.reserve(blocks.size());
    std::size_t depth = 0;
    for (Block& b : blocks) {
      const Block::RawBlock* raw = raw_html(b);
      if (depth > 0) {
        if (raw && is_nav_start(raw->text)) ++depth;
        else if (raw && is_nav_closer(raw->text)) --depth;
        continue;
      }
      if (raw && is_toc_opener(raw->text)) {
        depth = 1;
        continue;
      }
      switch (b.kind()) {
        case Block::Kind::BlockQuote: {
          auto& q = b.as<Block::BlockQuote>();
          q.content = drop_toc_nav(std::move(q.content));
          break;
        }
        case Block::Kind::Div: {
          auto& d = b.as<Block::Div>();
          d.content = drop_toc_nav(std::move(d.content));
          break;
        }
        case Block::Kind::Figure: {
          auto& f = b.as<Block::Figure>();
          f.content = drop_toc_nav(std::move(f.content));
          break;
        }
        case Block::Kind::OrderedList: drop_toc_items(b.as<Block::OrderedList>().items); break;
        case Block::Kind::BulletList: drop_toc_items(b.as<Block::BulletList>().items); break;
        default: break;
      }
      out.push_back(std::move(b));
    }
    return out;
  });
}

// The fragments, as written, of the references the page reader already made
// notes of (role "doc-noteref"), each with the identifier of the note it
// stands in (empty outside notes). Those inside preformatted text or a part
// the book leaves out show no note: their notes stay in the flow.
std::vector<NoteReference> note_references(std::string_view xhtml) {
  std::vector<NoteReference> named;
  // Most documents hold no reference: their markup is not parsed again.
  if (xhtml.find("doc-noteref") == std::string_view::npos) return named;
  html::tree::Tree top = html::tree::parse(xhtml);
  struct Open {
    const html::tree::Node* node;
    std::string_view note;  // the note around it
    bool endnotes;          // inside an endnotes list
  };
  std::vector<Open> stack;
  for (const html::tree::Node& n : top) stack.push_back({&n, {}, false});
  while (!stack.empty()) {
    auto [node, note, endnotes] = stack.back();
    stack.pop_back();
    const html::tree::Element* e = node->element();
    if (!e || e->name == "pre") continue;
    // The parts the joined book leaves out (tables of contents, title pages
    // not set aside) take their references with them.
    bool left_out = false;
    for (std::string_view w : words(html::tree::attr_value(*e, "epub:type").value_or("")))
      left_out = left_out || w == "toc" || ((w == "titlepage" || w == "halftitlepage") && e->name != "aside");
    if (left_out) continue;
    if (auto id = html::notes::noteref_target(*e); id && !id->empty())
      named.push_back({std::move(*id), std::string(note)});
    endnotes = endnotes || html::notes::has_role(*e, "doc-endnotes");
    if ((endnotes && e->name == "li") || html::notes::is_footnote(*e))
      if (auto id = html::tree::attr_value(*e, "id")) note = *id;
    for (const html::tree::Node& c : e->children) stack.push_back({&c, note, endnotes});
  }
  return named;
}

namespace {

enum class Visit { Descend, Keep, Drop };

// Walks the blocks that may hold notes (not into note bodies); `visit` says
// of each division whether to look inside, keep it whole or drop it.
template <class F>
Blocks walk_divisions(Blocks blocks, F& visit) {
  return core::stack::ensure_writer_stack([&] {
    Blocks out;
    out.reserve(blocks.size());
    auto items = [&](std::vector<Blocks>& list) {
      for (Blocks& item : list) item = walk_divisions(std::move(item), visit);
    };
    for (Block& b : blocks) {
      switch (b.kind()) {
        case Block::Kind::Div: {
          auto& d = b.as<Block::Div>();
          Visit v = visit(d);
          if (v == Visit::Drop) continue;
          if (v == Visit::Descend) d.content = walk_divisions(std::move(d.content), visit);
          break;
        }
        case Block::Kind::BlockQuote: {
          auto& q = b.as<Block::BlockQuote>();
          q.content = walk_divisions(std::move(q.content), visit);
          break;
        }
        case Block::Kind::OrderedList: items(b.as<Block::OrderedList>().items); break;
        case Block::Kind::BulletList: items(b.as<Block::BulletList>().items); break;
        case Block::Kind::DefinitionList:
          for (auto& item : b.as<Block::DefinitionList>().items) items(item.definitions);
          break;
        case Block::Kind::Table:
          for_each_cell(*b.as<Block::Table>().table,
                        [&](Blocks& content) { content = walk_divisions(std::move(content), visit); });
          break;
        case Block::Kind::Figure: {
          auto& f = b.as<Block::Figure>();
          f.content = walk_divisions(std::move(f.content), visit);
          break;
        }
        default: break;
      }
      out.push_back(std::move(b));
    }
    return out;
  });
}

// A division the page marks as a note, with an identifier to reach it.
bool is_note(const ast::Attr& a) {
  const Attributes& kv = a.attributes;
  return !a.identifier.empty() && html::notes::marks_note(attribute(kv, "role"), attribute(kv, "epub:type"));
}

// One of the page's notes itself, its text in the note map (not a copy
// inside a note, nor a later division of the same identifier).
bool is_page_note(const Block::Div& d, const NoteMap& notes) {
  if (!is_note(*d.attr)) return false;
  auto it = notes.find(d.attr->identifier.view());
  return it != notes.end() && it->second == d.content;
}

}  // namespace

Blocks collect_notes(Blocks blocks, NoteMap& notes) {
  auto visit = [&](Block::Div& d) {
    const ast::Attr& a = *d.attr;
    if (!is_note(a)) return Visit::Descend;
    // The first note of an identifier wins.
    if (notes.find(a.identifier.view()) == notes.end()) notes.emplace(a.identifier.str(), d.content);
    return Visit::Keep;
  };
  return walk_divisions(std::move(blocks), visit);
}

namespace {

// A note as EPUB 2 books mark theirs, with plain links: a division of the
// notes section opening with a link back to its reference.
struct LinkedNote {
  Block::Div* div;
  const Inline::Link* link;  // the link back
  std::string_view back;     // the reference's identifier
  bool paired = false;
};

Inlines* text_of(Block& b) {
  if (auto* p = b.get_if<Block::Para>()) return &p->content;
  if (auto* p = b.get_if<Block::Plain>()) return &p->content;
  return nullptr;
}

struct LinkedNotes : core::walk::ListVisitor {
  std::map<std::string_view, LinkedNote> notes;  // by the note's identifier
  std::vector<Inline::Link*> references;

  void blocks(Blocks& list) {
    for (Block& b : list) {
      auto* section = b.get_if<Block::Div>();
      if (!section || !has_class(*section->attr, "footnotes")) continue;
      for (Block& item : section->content) {
        auto* div = item.get_if<Block::Div>();
        if (!div || div->attr->identifier.empty() || div->content.empty()) continue;
        const Inlines* text = text_of(div->content.front());
        const auto* back = text && !text->empty() ? text->front().get_if<Inline::Link>() : nullptr;
        if (!back || !has_class(*back->attr, "footnote-back")) continue;
        std::string_view url = back->target->url;
        if (url.size() > 1 && url.starts_with('#'))
          notes.emplace(div->attr->identifier.view(), LinkedNote{div, back, url.substr(1)});
      }
    }
  }
  void element(Inline& in) {
    auto* link = in.get_if<Inline::Link>();
    if (link && has_class(*link->attr, "footnote-ref") && !link->attr->identifier.empty() &&
        std::string_view(link->target->url).starts_with('#'))
      references.push_back(link);
  }
};

// The back link, the full stop and the space after it.
void drop_linked_back(Blocks& note) {
  Inlines& text = *text_of(note.front());
  text.erase(text.begin());
  if (!text.empty()) {
    if (const auto* stop = text.front().get_if<Inline::Str>(); stop && stop->text == ".") text.erase(text.begin());
  }
  if (!text.empty() && text.front().kind() == Inline::Kind::Space) text.erase(text.begin());
  if (text.empty()) note.erase(note.begin());
}

}  // namespace

IdSet mark_linked_notes(Blocks& blocks) {
  IdSet marked;
  LinkedNotes found;
  core::walk::walk_lists(blocks, found);
  if (found.notes.empty()) return marked;
  std::vector<std::pair<Inline::Link*, LinkedNote*>> pairs;
  for (Inline::Link* ref : found.references) {
    auto note = found.notes.find(std::string_view(ref->target->url).substr(1));
    if (note == found.notes.end() || note->second.paired || note->second.back != ref->attr->identifier.view())
      continue;
    // Markup that says something else of itself is left as it is.
    if (attribute(ref->attr->attributes, "epub:type") || attribute(note->second.div->attr->attributes, "epub:type"))
      continue;
    // A note written here links back under its reference's own number; a
    // link back of other text (a glossary's term) is no note's.
    if (!ast::plain_text_is(note->second.link->content, ast::to_plain_text(ref->content))) continue;
    note->second.paired = true;
    pairs.emplace_back(ref, &note->second);
  }
  // Marked as EPUB 3 marks them, they are read as its notes are.
  for (auto& [ref, note] : pairs) {
    ref->attr.mut().attributes.emplace_back("epub:type", "noteref");
    drop_linked_back(note->div->content);
    note->div->attr->attributes.emplace_back("epub:type", "footnote");
    marked.insert(note->div->attr->identifier.str());
  }
  return marked;
}

namespace {

// Drops the notes shown at their references and the notes sections that
// held some of them and now keep only their rule (or nothing); a section
// the book left without notes of its own stays.
struct DropShown {
  std::string_view key;
  const IdSet& shown;

  Visit operator()(Block::Div& d) {
    // Identifiers are unique in a page and now carry the document key.
    std::string_view id = d.attr->identifier.view();
    if (id.size() > key.size() && id.starts_with(key) && id[key.size()] == '_' &&
        shown.find(id.substr(key.size() + 1)) != shown.end())
      return Visit::Drop;
    if (!has_class(*d.attr, "footnotes")) {
      // A plain division that held only notes shown elsewhere goes with them.
      if (!d.attr->identifier.empty() || d.content.empty()) return Visit::Descend;
      d.content = walk_divisions(std::move(d.content), *this);
      return d.content.empty() ? Visit::Drop : Visit::Keep;
    }
    const std::size_t before = d.content.size();
    d.content = walk_divisions(std::move(d.content), *this);
    const bool emptied = d.content.size() < before &&
                         std::all_of(d.content.begin(), d.content.end(), [](const Block& b) {
                           return b.kind() == Block::Kind::HorizontalRule;
                         });
    return emptied ? Visit::Drop : Visit::Keep;
  }
};

}  // namespace

Blocks drop_shown_notes(Blocks blocks, std::string_view key, const IdSet& shown) {
  if (shown.empty()) return blocks;
  DropShown visit{key, shown};
  return walk_divisions(std::move(blocks), visit);
}

namespace {

// The identifier made the document's own: links to it are rewritten so.
void prefix_identifier(ast::Attr& attr, std::string_view key) {
  if (attr.identifier.empty()) return;
  std::string id(key);
  id.push_back('_');
  id.append(attr.identifier.view());
  attr.identifier = id;
}

// The parts of a table carry identifiers too (an index's letters on its
// cells): links to them are rewritten like any other.
void prefix_table_identifiers(ast::Table& t, std::string_view key) {
  auto rows = [&](std::vector<ast::Row>& list) {
    for (ast::Row& r : list) {
      if (!r.attr->identifier.empty()) prefix_identifier(r.attr.mut(), key);
      for (ast::Cell& c : r.cells)
        if (!c.attr->identifier.empty()) prefix_identifier(c.attr.mut(), key);
    }
  };
  prefix_identifier(t.head.attr, key);
  rows(t.head.rows);
  for (auto& body : t.bodies) {
    prefix_identifier(body.attr, key);
    rows(body.head);
    rows(body.body);
  }
  prefix_identifier(t.foot.attr, key);
  rows(t.foot.rows);
}

}  // namespace

void normalize(ast::Attr& attr, std::string_view key) {
  for (auto it = attr.attributes.begin(); it != attr.attributes.end(); ++it) {
    if (it->first != "epub:type") continue;
    ast::Text value = std::move(it->second);
    attr.attributes.erase(it);
    for (std::string_view w : words(value)) attr.classes.emplace_back(w);
    break;
  }
  prefix_identifier(attr, key);
}

namespace {

// The notes that the references of a note's body (other than to itself)
// would show.
struct NoteTargets : core::walk::ListVisitor {
  const NoteMap& notes;
  std::string_view self;
  std::set<std::string_view>& found;
  NoteTargets(const NoteMap& n, std::string_view s, std::set<std::string_view>& f) : notes(n), self(s), found(f) {}

  void element(Inline& in) {
    const auto* link = in.get_if<Inline::Link>();
    if (!link || !has_any_role(link->attr->attributes, {"noteref"})) return;
    std::string_view url = link->target->url;
    if (!url.starts_with('#')) return;
    auto it = html::notes::find_note(notes, url.substr(1));
    if (it != notes.end() && it->first != self) found.insert(it->first);
  }
};

// Counts Str bytes and a share for every element.
struct CopySize : core::walk::ListVisitor {
  std::size_t bytes = 0;
  void element(Inline& in) {
    bytes += 16;
    if (const auto* s = in.get_if<Inline::Str>()) bytes += s->text.size();
  }
  void blocks(Blocks& list) { bytes += 16 * list.size(); }
};

}  // namespace

std::map<std::string, std::size_t, std::less<>> note_sizes(NoteMap& notes) {
  std::map<std::string, std::size_t, std::less<>> sizes;
  for (auto& [id, body] : notes) {
    CopySize count;
    core::walk::walk_lists(body, count);
    sizes.emplace(id, count.bytes);
  }
  return sizes;
}

Blocks transform_page(Blocks blocks, TransformContext ctx) {
  std::vector<std::pair<Block::Div*, std::string_view>> waiting;
  ctx.waiting = &waiting;
  blocks = transform_blocks(std::move(blocks), ctx);
  ctx.waiting = nullptr;
  // A note leaves the flow only where a copy of it survives, so the notes
  // kept are chosen before any is shown: first those no other note still in
  // the flow refers to (they show the rest of their chains), then, in page
  // order, one of each ring of notes referring to each other.
  std::set<std::string_view> referred;
  for (auto& [div, id] : waiting) {
    if (ctx.used->contains(id)) continue;
    NoteTargets targets(*ctx.notes, id, referred);
    core::walk::walk_lists(div->content, targets);
  }
  std::set<std::string_view> kept;
  if (!ctx.kept) ctx.kept = &kept;
  // A kept note is open while it is shown: a reference back to it (or to a
  // note around it) stays a mark; once shown, references to it link to it.
  ctx.in_note = true;
  for (bool rings : {false, true}) {
    for (auto& [div, id] : waiting) {
      if (ctx.used->contains(id) || ctx.kept->contains(id) || (!rings && referred.contains(id))) continue;
      ctx.open->insert(id);
      div->content = transform_blocks(std::move(div->content), ctx);
      ctx.open->erase(id);
      ctx.kept->insert(id);
    }
  }
  return blocks;
}

Blocks transform_blocks(Blocks blocks, const TransformContext& ctx) {
  return core::stack::ensure_writer_stack([&] {
    Blocks out;
    out.reserve(blocks.size());
    for (Block& b : blocks) transform_into(std::move(b), ctx, out);
    return out;
  });
}

void transform_into(Block block, const TransformContext& ctx, Blocks& out) {
  switch (block.kind()) {
    case Block::Kind::Plain: {
      auto& p = block.as<Block::Plain>();
      p.content = transform_inlines(std::move(p.content), ctx);
      break;
    }
    case Block::Kind::Para: {
      auto& p = block.as<Block::Para>();
      p.content = transform_inlines(std::move(p.content), ctx);
      break;
    }
    case Block::Kind::LineBlock:
      for (Inlines& line : block.as<Block::LineBlock>().lines) line = transform_inlines(std::move(line), ctx);
      break;
    case Block::Kind::CodeBlock: normalize(*block.as<Block::CodeBlock>().attr, ctx.key); break;
    case Block::Kind::RawBlock:
    case Block::Kind::HorizontalRule: break;
    case Block::Kind::BlockQuote: {
      auto& q = block.as<Block::BlockQuote>();
      q.content = transform_blocks(std::move(q.content), ctx);
      break;
    }
    case Block::Kind::OrderedList: transform_item_lists(block.as<Block::OrderedList>().items, ctx); break;
    case Block::Kind::BulletList: transform_item_lists(block.as<Block::BulletList>().items, ctx); break;
    case Block::Kind::DefinitionList:
      for (auto& item : block.as<Block::DefinitionList>().items) {
        item.term = transform_inlines(std::move(item.term), ctx);
        transform_item_lists(item.definitions, ctx);
      }
      break;
    case Block::Kind::Header: {
      auto& h = block.as<Block::Header>();
      normalize(*h.attr, ctx.key);
      h.content = transform_inlines(std::move(h.content), ctx);
      break;
    }
    case Block::Kind::Table: {
      ast::Table& t = *block.as<Block::Table>().table;
      normalize(t.attr, ctx.key);
      prefix_table_identifiers(t, ctx.key);
      // A caption holds identifiers (its own anchor among them) and notes
      // as a figure's does.
      t.caption.long_caption = transform_blocks(std::move(t.caption.long_caption), ctx);
      if (t.caption.short_caption)
        t.caption.short_caption = transform_inlines(std::move(*t.caption.short_caption), ctx);
      for_each_cell(t, [&](Blocks& content) { content = transform_blocks(std::move(content), ctx); });
      break;
    }
    case Block::Kind::Figure: {
      auto& f = block.as<Block::Figure>();
      normalize(*f.attr, ctx.key);
      f.caption->long_caption = transform_blocks(std::move(f.caption->long_caption), ctx);
      if (f.caption->short_caption)
        f.caption->short_caption = transform_inlines(std::move(*f.caption->short_caption), ctx);
      f.content = transform_blocks(std::move(f.content), ctx);
      break;
    }
    case Block::Kind::Div: {
      auto& d = block.as<Block::Div>();
      const ast::Text* first = first_class(*d.attr);
      if (has_any_role(d.attr->attributes, {"chapter", "subchapter"})) {
        if (first && (*first == "section" || *first == "aside")) {
          // Links name the section (chapter.xhtml#chapter-1): its
          // identifier stays where the section began, on its opening
          // heading when that has none, else as an anchor of its own.
          auto* heading = d.content.empty() ? nullptr : d.content.front().get_if<Block::Header>();
          if (heading && heading->attr->identifier.empty()) {
            heading->attr->identifier = d.attr->identifier;
          } else if (!d.attr->identifier.empty()) {
            ast::Attr anchor;
            anchor.identifier = d.attr->identifier;
            normalize(anchor, ctx.key);
            Inlines span;
            span.push_back(Inline::span(std::move(anchor), {}));
            out.push_back(Block::para(std::move(span)));
          }
          Blocks content = std::move(d.content);
          core::stack::ensure_writer_stack([&] {
            for (Block& b : content) transform_into(std::move(b), ctx, out);
          });
          return;
        }
      } else if (has_any_role(d.attr->attributes, {"toc"})) {
        return;
      } else if (has_any_role(d.attr->attributes, {"titlepage", "halftitlepage"}) && !(first && *first == "aside")) {
        return;
      }
      if (ctx.waiting && !ctx.in_note && is_page_note(d, *ctx.notes)) {
        auto it = ctx.notes->find(d.attr->identifier.view());
        ctx.waiting->emplace_back(&d, it->first);
        normalize(*d.attr, ctx.key);
        break;
      }
      normalize(*d.attr, ctx.key);
      d.content = transform_blocks(std::move(d.content), ctx);
      break;
    }
  }
  out.push_back(std::move(block));
}

Inline transform_inline(Inline in, const TransformContext& ctx) {
  switch (in.kind()) {
    case Inline::Kind::Quoted: {
      auto& q = in.as<Inline::Quoted>();
      q.content = transform_inlines(std::move(q.content), ctx);
      return in;
    }
    case Inline::Kind::Cite: {
      auto& c = in.as<Inline::Cite>();
      for (auto& citation : c.citations) {
        citation.prefix = transform_inlines(std::move(citation.prefix), ctx);
        citation.suffix = transform_inlines(std::move(citation.suffix), ctx);
      }
      c.content = transform_inlines(std::move(c.content), ctx);
      return in;
    }
    case Inline::Kind::Code: {
      auto& c = in.as<Inline::Code>();
      if (!c.attr.empty()) normalize(c.attr.mut(), ctx.key);
      return in;
    }
    case Inline::Kind::Link: {
      auto& l = in.as<Inline::Link>();
      std::string_view url = l.target->url;
      if (has_any_role(l.attr->attributes, {"noteref"}) && url.starts_with("#"))
        if (auto note = note_reference(url.substr(1), label_of(l.content), ctx)) return std::move(*note);
      if (!l.attr.empty()) normalize(l.attr.mut(), ctx.key);
      l.content = transform_inlines(std::move(l.content), ctx);
      return in;
    }
    case Inline::Kind::Image: {
      auto& i = in.as<Inline::Image>();
      if (!i.attr.empty()) normalize(i.attr.mut(), ctx.key);
      i.content = transform_inlines(std::move(i.content), ctx);
      return in;
    }
    case Inline::Kind::Note: {
      auto& n = in.as<Inline::Note>();
      TransformContext inner = ctx;
      inner.in_note = true;
      n.content = transform_blocks(std::move(n.content), inner);
      return in;
    }
    case Inline::Kind::Span: {
      auto& s = in.as<Inline::Span>();
      if (!s.attr.empty()) normalize(s.attr.mut(), ctx.key);
      s.content = transform_inlines(std::move(s.content), ctx);
      return in;
    }
    case Inline::Kind::Superscript: {
      // A reference set in superscript (<sup><a epub:type="noteref">)
      // is a note: writers raise its mark themselves.
      Inlines* children = in.children();
      *children = transform_inlines(std::move(*children), ctx);
      if (children->size() == 1 && children->front().kind() == Inline::Kind::Note) {
        Inline note = std::move(children->front());
        return note;
      }
      return in;
    }
    case Inline::Kind::Emph:
    case Inline::Kind::Underline:
    case Inline::Kind::Strong:
    case Inline::Kind::Strikeout:
    case Inline::Kind::Subscript:
    case Inline::Kind::SmallCaps: {
      Inlines* children = in.children();
      *children = transform_inlines(std::move(*children), ctx);
      return in;
    }
    default: return in;
  }
}

}  // namespace velorin::readers::epub
