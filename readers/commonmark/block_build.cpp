// Building the finished node arena into intermediate blocks.
#include <algorithm>
#include <array>
#include <cstdint>

#include "readers/commonmark/block.hpp"
#include "core/pages.hpp"
#include "readers/commonmark/grid.hpp"
#include "readers/commonmark/table.hpp"
#include "readers/commonmark/texttable.hpp"
#include "readers/commonmark/postprocess.hpp"

namespace velorin::readers::commonmark::block {

namespace {

struct AlertKind {
  std::string_view key;
  std::string_view cls;
  std::string_view title;
};
constexpr std::array<AlertKind, 5> kAlertKinds = {{
    {"note", "note", "Note"},
    {"tip", "tip", "Tip"},
    {"important", "important", "Important"},
    {"warning", "warning", "Warning"},
    {"caution", "caution", "Caution"},
}};

void plain_paragraphs(IrBlocks& blocks) {
  for (auto& b : blocks)
    if (auto* p = b.get_if<ir::Para>()) b.v = ir::Plain{std::move(p->text), std::move(p->with_tabs)};
}

std::string_view trim_spaces_tabs_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> line_block_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : cursor::split_lines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '|') {
      std::string_view content = line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1);
      content = trim_spaces_tabs_end(content);
      std::string l;
      std::size_t i = 0;
      while (i < content.size() && content[i] == ' ') {
        l += "\xC2\xA0";
        ++i;
      }
      l.append(content.substr(i));
      out.push_back(std::move(l));
    } else {
      std::string_view t = postprocess::trim(line);
      if (out.empty()) {
        out.emplace_back(t);
      } else {
        out.back().push_back(' ');
        out.back().append(t);
      }
    }
  }
  for (auto& l : out) l.resize(trim_spaces_tabs_end(l).size());
  return out;
}

// postprocess::trim, with the common case of ASCII at both ends decided
// without decoding.
std::string_view trim_text(std::string_view s) {
  auto ascii_white = [](unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
  std::size_t begin = 0, end = s.size();
  while (begin < end && ascii_white(static_cast<unsigned char>(s[begin]))) ++begin;
  while (end > begin && ascii_white(static_cast<unsigned char>(s[end - 1]))) --end;
  if (begin < end && (static_cast<unsigned char>(s[begin]) >= 0x80 || static_cast<unsigned char>(s[end - 1]) >= 0x80))
    return postprocess::trim(s);
  return s.substr(begin, end - begin);
}

// The text of a node, taken out and cut to `part`, a slice of it.
SourceText take_part(SourceText& text, std::string_view part) {
  text.cut(part);
  SourceText s = std::move(text);
  text.release();
  return s;
}

SourceText take_trimmed(SourceText& text) { return take_part(text, trim_text(text)); }

}  // namespace

std::size_t Parser::child_count(NodeId i) const {
  std::size_t n = 0;
  for (NodeId c = node(i).first; c != kNone; c = node(c).next) ++n;
  return n;
}

IrBlocks Parser::build_children(NodeId i, std::size_t from, bool plain) {
  IrBlocks out;
  if (!valid(i)) return out;
  out.reserve(child_count(i));
  NodeId child = node(i).first;
  for (std::size_t k = 0; k < from && child != kNone; ++k) child = node(child).next;
  while (child != kNone) {
    const NodeId next = node(child).next;
    if (i == 0) top_level(child, next);
    build_child(child, out, plain);
    hand_back(i, next);
    child = next;
  }
  return out;
}

void Parser::top_level(NodeId child, NodeId next) {
  // Only a block whose nodes fill a large stretch of the arena is worth the
  // system calls; the nodes of the others go when the document's do.
  constexpr std::size_t kMinStretch = std::size_t{4} << 20;
  const std::size_t end = next == kNone ? nodes_.size() : next;
  block_end_ = end;
  hand_back_ = may_hand_back_ && (end - child) * sizeof(Node) >= kMinStretch && in_order(child, end);
}

// Whether the nodes of [from, end) came in document order: each one's
// parent is in the range and is the node made before it or one of that
// node's ancestors. A finished stretch of blocks is then a range of the
// arena. Parents come before their children, so each walk goes down the
// arena, and the walks together pass each level of nesting once a node.
bool Parser::in_order(std::size_t from, std::size_t end) const {
  for (std::size_t k = from + 1; k < end; ++k) {
    const NodeId parent = nodes_[k].parent;
    if (parent < from) return false;
    NodeId a = static_cast<NodeId>(k - 1);
    while (a > parent) a = nodes_[a].parent;
    if (a != parent) return false;
  }
  return true;
}

void Parser::begin_hand_back() {
  // With nodes and pages both on multiples of a node's size, no node lies
  // across a page's edge.
  const auto base = reinterpret_cast<std::uintptr_t>(nodes_.data());
  may_hand_back_ = core::pages::size() % sizeof(Node) == 0 && base % sizeof(Node) == 0;
  paged_ = reinterpret_cast<const char*>(nodes_.data());
}

void Parser::hand_back(NodeId parent, NodeId next) {
  if (!hand_back_ || next == kNone) return;
  // A node of the block made after the next block opened (a table
  // candidate closed late adds nodes to the last item) lies past the
  // block's stretch, so the stretch no longer holds only finished nodes.
  if (next > block_end_) {
    hand_back_ = false;
    return;
  }
  // A system call for a stretch of 64 KiB at least.
  constexpr std::uintptr_t kMinStretch = std::uintptr_t{64} << 10;
  const char* base = reinterpret_cast<const char*>(nodes_.data());
  const char* from = std::max(base + (std::size_t{parent} + 1) * sizeof(Node), paged_);
  std::uintptr_t first, last;
  if (!core::pages::whole(from, base + std::size_t{next} * sizeof(Node), first, last) || last - first < kMinStretch)
    return;
  // What the nodes own goes first: their pages are read back as zeros.
  const std::size_t lo = (first - reinterpret_cast<std::uintptr_t>(base)) / sizeof(Node);
  const std::size_t hi = (last - reinterpret_cast<std::uintptr_t>(base)) / sizeof(Node);
  for (std::size_t k = lo; k < hi; ++k) {
    Node& n = nodes_[k];
    if (n.text.owns_storage()) n.text.release();
    if (n.extra) n.extra.reset();
  }
  paged_ = core::pages::release(reinterpret_cast<const char*>(first), reinterpret_cast<const char*>(last));
  if (!handed_.empty() && handed_.back().second == lo) handed_.back().second = hi;
  else handed_.emplace_back(lo, hi);
}

void Parser::build_child(NodeId child, IrBlocks& out, bool plain) {
  const Node& n = node(child);
  if (n.kind == Kind::HtmlElement && !n.native_div) {
    out.push_back(IrBlock{ir::HtmlBlock{n.extra ? n.extra->open_tag : std::string()}});
    IrBlocks inner = build_children(child);
    if (n.ended_in_paragraph && !inner.empty()) postprocess::tighten_last_block(inner);
    for (auto& b : inner) out.push_back(std::move(b));
    if (n.extra && !n.extra->close_tag.empty()) out.push_back(IrBlock{ir::HtmlBlock{n.extra->close_tag}});
    return;
  }
  if (n.kind == Kind::Paragraph) {
    build_paragraph(child, out, plain);
    return;
  }
  if (auto b = build_block(child)) out.push_back(std::move(*b));
}

// The most common block, made in place at the end of `out`.
void Parser::build_paragraph(NodeId i, IrBlocks& out, bool plain) {
  Node& n = node(i);
  std::string_view t = trim_text(n.text);
  if (t.empty()) return;
  // A grid table's first line is a rule, and the text is trimmed.
  if (t[0] == '+' && has(Extension::grid_tables))
    if (auto g = grid::parse(t)) {
      tables_built_ = true;
      out.push_back(IrBlock{ir::GridTable{std::make_unique<grid::GridTable>(std::move(*g))}});
      n.text.release();
      return;
    }
  // A pipe table has a second line (in CommonMark mode, one that may be its
  // delimiter row).
  if (has(Extension::pipe_tables) && !(n.no_pipe_header && !greedy_) && t.find('\n') != std::string_view::npos)
    if (auto p = table::try_parse(t, greedy_)) {
      tables_built_ = true;
      out.push_back(IrBlock{ir::Table{std::move(p->alignments), std::move(p->header), std::move(p->rows), {}, {}}});
      n.text.release();
      return;
    }
  const bool as_plain = n.html_interrupted || plain;
  if (tabbed(i)) {
    std::string with_tabs = take_with_tabs(i, t);
    if (as_plain) out.emplace_back().v.emplace<ir::Plain>(take_part(n.text, t), std::move(with_tabs));
    else out.emplace_back().v.emplace<ir::Para>(take_part(n.text, t), std::move(with_tabs));
  } else if (as_plain) {
    out.emplace_back().v.emplace<ir::Plain>(take_part(n.text, t));
  } else {
    out.emplace_back().v.emplace<ir::Para>(take_part(n.text, t));
  }
}

std::optional<IrBlock> Parser::build_alert(NodeId i) {
  if (!valid(i) || node(i).kind != Kind::BlockQuote || node(i).first == kNone) return std::nullopt;
  const Node& first = node(node(i).first);
  if (first.kind != Kind::Paragraph) return std::nullopt;
  std::string_view text = first.text;
  std::size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  if (line.size() < 2 || line.substr(0, 2) != "[!") return std::nullopt;
  std::size_t close = line.find(']', 2);
  if (close == std::string_view::npos) return std::nullopt;
  if (!postprocess::is_white(line.substr(close + 1))) return std::nullopt;
  std::string name(line.substr(2, close - 2));
  if (greedy_) {
    for (char ch : name)
      if (ch >= 'a' && ch <= 'z') return std::nullopt;
  }
  for (char& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  const AlertKind* kind = nullptr;
  for (const auto& k : kAlertKinds)
    if (k.key == name) kind = &k;
  if (!kind) return std::nullopt;

  ir::Div div;
  div.attr.classes.emplace_back(kind->cls);
  ir::Div title;
  title.attr.classes.emplace_back("title");
  title.children.push_back(IrBlock{ir::Para{std::string(kind->title)}});
  div.children.push_back(IrBlock{std::move(title)});
  if (nl != std::string_view::npos) {
    std::string_view more = postprocess::trim(text.substr(nl + 1));
    if (!more.empty()) div.children.push_back(IrBlock{ir::Para{std::string(more)}});
  }
  for (auto& b : build_children(i, 1)) div.children.push_back(std::move(b));
  return IrBlock{std::move(div)};
}

// Whether `i`, or the last block of the lists and items ending it, is
// followed by a blank line.
bool Parser::ends_blank_within(NodeId i) const {
  for (NodeId cur = i;;) {
    const Node& n = node(cur);
    if (n.ends_blank) return true;
    if ((n.kind == Kind::List || n.kind == Kind::ListItem) && n.last != kNone)
      cur = n.last;
    else
      return false;
  }
}

// Whether an item that another follows makes its list loose. Asked when the
// next item opens: what the item holds is settled then, and still in cache.
bool Parser::item_loosens(NodeId item) const {
  if (ends_blank_within(item)) return true;
  for (NodeId kid = node(item).first; kid != kNone; kid = node(kid).next)
    if (ends_blank_within(kid)) return true;
  return false;
}

bool Parser::list_is_loose(NodeId i) const {
  if (node(i).loose_items) return true;
  // The last item: a paragraph that held only reference definitions builds
  // to nothing, so the child before it ends the item.
  const NodeId item = node(i).last;
  if (item == kNone) return false;
  auto builds_nothing = [&](NodeId k) {
    const Node& n = node(k);
    return n.kind == Kind::Paragraph && trim_text(n.text.view()).empty();
  };
  NodeId end = node(item).last;  // the last child that builds
  while (end != kNone && builds_nothing(end)) end = node(end).prev;
  if (end == kNone) return false;  // nothing builds: no child is walked
  for (NodeId kid = node(item).first; kid != end; kid = node(kid).next)
    if (ends_blank_within(kid)) return true;
  return false;
}

IrBlock Parser::build_list(NodeId i) {
  const bool loose = list_is_loose(i);
  std::vector<IrBlocks> items;
  items.reserve(child_count(i));
  for (NodeId item = node(i).first; item != kNone;) {
    const NodeId next = node(item).next;
    // Tight items hold plain blocks; plain_paragraphs turns the rest.
    IrBlocks blocks = build_children(item, 0, !loose);
    if (!loose) plain_paragraphs(blocks);
    items.push_back(std::move(blocks));
    hand_back(i, next);
    item = next;
  }
  const Node& n = node(i);
  if (n.bullet) return IrBlock{ir::BulletList{std::move(items)}};
  ast::ListAttributes la;
  if (!greedy_) {
    la.start = n.number;
    la.style = static_cast<ast::ListNumberStyle>(n.style);
    la.delim = static_cast<ast::ListNumberDelim>(n.delim);
  } else {
    la.start = has(Extension::startnum) ? n.number : 1;
    if (has(Extension::fancy_lists)) {
      la.style = static_cast<ast::ListNumberStyle>(n.style);
      la.delim = static_cast<ast::ListNumberDelim>(n.delim);
    }
  }
  return IrBlock{ir::OrderedList{la, std::move(items)}};
}

std::optional<IrBlock> Parser::build_block(NodeId i) {
  if (!valid(i)) return std::nullopt;
  // The text is dropped once this node is built (its children are built
  // from their own nodes).
  struct Release {
    SourceText& text;
    ~Release() { text.release(); }
  } release{node(i).text};
  Node& n = node(i);
  switch (n.kind) {
    case Kind::Document: case Kind::ListItem: case Kind::FootnoteDefinition: case Kind::DefinitionItem:
    case Kind::Definition:
      return std::nullopt;
    case Kind::BlockQuote:
      if (has(Extension::alerts))
        if (auto a = build_alert(i)) return a;
      return IrBlock{ir::BlockQuote{build_children(i)}};
    case Kind::List:
      return build_list(i);
    case Kind::FencedDiv:
      return IrBlock{ir::Div{n.extra ? n.extra->attr : ast::Attr{}, build_children(i)}};
    case Kind::Paragraph: {
      IrBlocks one;
      build_paragraph(i, one);
      if (one.empty()) return std::nullopt;
      return std::move(one.front());
    }
    case Kind::LineBlock:
      return IrBlock{ir::LineBlock{line_block_lines(n.text)}};
    case Kind::DefinitionList: {
      ir::DefinitionList dl;
      for (NodeId item : children(i)) {
        if (node(item).kind != Kind::DefinitionItem) continue;
        IrDefItem di;
        di.term = node(item).name();
        for (NodeId def : children(item)) {
          IrBlocks blocks = build_children(def, 0, node(item).tight);
          if (node(item).tight) plain_paragraphs(blocks);
          di.definitions.push_back(std::move(blocks));
        }
        dl.items.push_back(std::move(di));
      }
      return IrBlock{std::move(dl)};
    }
    case Kind::Heading:
      return IrBlock{ir::Heading{n.number, take_trimmed(n.text)}};
    case Kind::IndentedCode: {
      std::vector<std::string_view> lines = cursor::split_lines(n.text);
      while (!lines.empty() && postprocess::is_white(lines.back())) lines.pop_back();
      std::string code;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k) code.push_back('\n');
        code.append(lines[k]);
      }
      return IrBlock{ir::CodeBlock{{}, std::move(code)}};
    }
    case Kind::FencedCode: {
      std::string code = n.text.take();
      if (!n.open && !code.empty() && code.back() == '\n') code.pop_back();
      if (has(Extension::raw_attribute))
        if (auto fmt = postprocess::raw_block_format(n.name()))
          return IrBlock{ir::RawBlock{std::move(*fmt), std::move(code)}};
      return IrBlock{ir::CodeBlock{postprocess::fence_attr(n.name(), ext_), std::move(code)}};
    }
    case Kind::HtmlBlock: {
      std::string text = n.text.take();
      if (greedy_) {
        if (!text.empty() && text.back() == '\n') text.pop_back();
      } else if (n.number >= 1 && n.number <= 5 && n.open) {
        text.push_back('\n');
      }
      return IrBlock{ir::HtmlBlock{std::move(text)}};
    }
    case Kind::RawHtmlElement: {
      std::string text = n.text.take();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return IrBlock{ir::HtmlBlock{std::move(text)}};
    }
    case Kind::HtmlElement: {
      if (!n.native_div) return std::nullopt;
      IrBlocks kids = build_children(i);
      if (n.ended_in_paragraph) postprocess::tighten_last_block(kids);
      return IrBlock{ir::Div{n.extra ? n.extra->attr : ast::Attr{}, std::move(kids)}};
    }
    case Kind::RawTex: {
      if (n.open) {
        std::string_view t = postprocess::trim(n.text);
        if (t.empty()) return std::nullopt;
        return IrBlock{ir::Para{std::string(t)}};
      }
      return IrBlock{ir::RawBlock{"tex", std::string(n.text.view())}};
    }
    case Kind::ThematicBreak:
      return IrBlock{ir::HorizontalRule{}};
    case Kind::TextTable: {
      std::vector<std::string_view> lines = cursor::split_lines(n.text);
      auto parsed = texttable::parse(lines, ext_);
      if (!parsed) return std::nullopt;
      tables_built_ = true;
      return IrBlock{ir::TextTable{std::make_unique<texttable::TextTable>(std::move(parsed->table))}};
    }
  }
  return std::nullopt;
}

}  // namespace velorin::readers::commonmark::block
