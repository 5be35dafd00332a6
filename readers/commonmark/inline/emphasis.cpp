/*
 * Turns delimiter runs in a flat node list into nested inlines, in place. process_emphasis links
 * the runs into a list of entries and walks it forward; a closer looks back for the nearest
 * fitting opener, and the nodes between the two collapse into one inline stored in the first of
 * their slots. Slots given up become Taken instead of being erased, so indices hold while it
 * works, and LiveNodes steps over them. resolve_mark pairs "==" runs and resolves what they
 * enclose through process_emphasis. It has to run first, because process_emphasis turns "=" runs
 * into text.
 */
#include "readers/commonmark/inline/emphasis.hpp"

#include <optional>

namespace velorin::readers::commonmark::emphasis {

using core::Extension;
using inlines::Delim;
using inlines::Node;
using inlines::Nodes;
using inlines::TakenNode;
using inlines::TextNode;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool takes_part(char ch) {
  switch (ch) {
    case '"': case '\'': case '*': case '=': case '^': case '_': case '~': return true;
    default: return false;
  }
}

// Row of a run character in the bottoms table. The default is right only because process_emphasis
// admits just what takes_part accepts, so a new character needs a case in both functions and
// another row.
int char_slot(char ch) {
  switch (ch) {
    case '"': return 0;
    case '\'': return 1;
    case '*': return 2;
    case '=': return 3;
    case '^': return 4;
    case '_': return 5;
    default: return 6;  // '~'
  }
}

// prev and next index the entry list, node indexes the node list. count is what is left of the
// run; an entry that has dropped to 0 may stay linked and is passed over by the checks on count.
struct Entry {
  std::size_t prev = kNone;
  std::size_t next = kNone;
  std::size_t node = 0;
  std::uint32_t count = 0;
  bool can_open = false;
  bool can_close = false;
  char ch = 0;
};

Delim* delim_at(Nodes& nodes, std::size_t i) { return std::get_if<Delim>(&nodes[i]); }

void convert_delimiter_to_text(Nodes& nodes, std::size_t i) {
  Delim* d = delim_at(nodes, i);
  if (!d || !takes_part(d->ch)) return;
  // Built before the assignment, which destroys the Delim that d points to.
  std::string text = inlines::delimiter_text(*d);
  nodes[i] = TextNode{std::move(text)};
}

bool has_space_or_tab(std::string_view s) { return s.find_first_of(" \t") != std::string_view::npos; }

// A node between a "^" or "~" pair that keeps the pair from forming in the
// markdown family.
bool is_breaking_node(const Node& n) {
  if (std::holds_alternative<inlines::SoftBreakNode>(n) || std::holds_alternative<inlines::LineBreakNode>(n))
    return true;
  if (auto* t = std::get_if<TextNode>(&n)) return has_space_or_tab(t->view());
  if (auto* inl = std::get_if<ast::Inline>(&n)) return inline_carries_break(*inl);
  return false;
}

ast::Inline make_inline(char ch, std::uint32_t w, ast::Inlines content) {
  switch (ch) {
    case '"': return ast::Inline::quoted(ast::QuoteType::DoubleQuote, std::move(content));
    case '\'': return ast::Inline::quoted(ast::QuoteType::SingleQuote, std::move(content));
    case '^': return ast::Inline::superscript(std::move(content));
    case '~':
      return w == 2 ? ast::Inline::strikeout(std::move(content)) : ast::Inline::subscript(std::move(content));
    default:
      return w == 2 ? ast::Inline::strong(std::move(content)) : ast::Inline::emph(std::move(content));
  }
}

// Finds the next node that is not Taken, skipping runs of Taken nodes in
// near-constant time (union-find with path halving): nested matches would
// otherwise step over the placeholders of every inner match again.
// Covers nodes[base..] only, so resolving the tail of a long list costs
// the tail alone.
class LiveNodes {
 public:
  // The extra last slot points to itself, so find stops there and returns nodes.size() when no
  // live node follows. The base must not exceed nodes.size().
  explicit LiveNodes(const Nodes& nodes, std::size_t base = 0) : base_(base), next_(nodes.size() - base + 1) {
    for (std::size_t i = 0; i + base < nodes.size(); ++i)
      next_[i] = std::holds_alternative<TakenNode>(nodes[i + base]) ? i + 1 : i;
    next_[nodes.size() - base] = nodes.size() - base;
  }
  std::size_t find(std::size_t at) {
    std::size_t i = at - base_;
    while (next_[i] != i) {
      next_[i] = next_[next_[i]];
      i = next_[i];
    }
    return i + base_;
  }
  void take(std::size_t at) { next_[at - base_] = at - base_ + 1; }
  // Only correct if no find has started before this slot since its take: path halving may by then
  // have led earlier slots past it. Both callers revive the slot before they search again.
  void revive(std::size_t at) { next_[at - base_] = at - base_; }

 private:
  std::size_t base_;
  std::vector<std::size_t> next_;
};

// The live nodes strictly between `from` and `to` collapsed into inlines,
// in place: they are left Taken, and `first` receives the index of the
// first of them.
ast::Inlines collapse_between(Nodes& nodes, LiveNodes& live, std::size_t from, std::size_t to, std::size_t& first) {
  std::size_t bound = 0;
  for (std::size_t k = live.find(from + 1); k < to; k = live.find(k + 1)) bound += inlines::Collapser::bound(nodes[k]);
  ast::Inlines out;
  out.reserve(bound);
  inlines::Collapser c(out);
  first = to;
  for (std::size_t k = live.find(from + 1); k < to; k = live.find(k + 1)) {
    if (first == to) first = k;
    c.add(nodes[k]);
  }
  c.finish();
  // Only now: text nodes are read until the collapse finishes.
  for (std::size_t k = live.find(from + 1); k < to; k = live.find(k + 1)) {
    nodes[k] = TakenNode{};
    live.take(k);
  }
  return out;
}

// Moves the live nodes strictly between `from` and `to` out, leaving Taken
// behind; `first` receives the index of the first one moved.
Nodes take_between(Nodes& nodes, LiveNodes& live, std::size_t from, std::size_t to, std::size_t& first) {
  Nodes out;
  first = to;
  for (std::size_t k = live.find(from + 1); k < to; k = live.find(k + 1)) {
    if (first == to) first = k;
    out.push_back(std::move(nodes[k]));
    nodes[k] = TakenNode{};
    live.take(k);
  }
  return out;
}

}  // namespace

bool inline_carries_break(const ast::Inline& root) {
  // Explicit work list: inlines may nest very deeply.
  std::vector<const ast::Inline*> work{&root};
  while (!work.empty()) {
    const ast::Inline* inl = work.back();
    work.pop_back();
    switch (inl->kind()) {
      case ast::Inline::Kind::Str:
        if (has_space_or_tab(inl->as<ast::Inline::Str>().text.view())) return true;
        break;
      case ast::Inline::Kind::Space:
      case ast::Inline::Kind::SoftBreak:
      case ast::Inline::Kind::LineBreak:
        return true;
      // Text inside these counts as no break, so a code span with a space in it does not keep a
      // "^" pair from forming.
      case ast::Inline::Kind::Code:
      case ast::Inline::Kind::Math:
      case ast::Inline::Kind::RawInline:
      case ast::Inline::Kind::Note:
        break;
      default:
        if (const ast::Inlines* kids = inl->children())
          for (const auto& k : *kids) work.push_back(&k);
    }
  }
  return false;
}

// Nodes before bottom are neither read nor changed. The md flag adds limits on run lengths and the
// content test for "^" and "~"; the rule of three holds either way.
void process_emphasis(Nodes& nodes, std::size_t bottom, const core::Extensions& ext, bool md) {
  const bool subscript = ext.contains(Extension::subscript);
  const bool strikeout = ext.contains(Extension::strikeout);

  std::vector<Entry> entries;
  for (std::size_t i = bottom; i < nodes.size(); ++i) {
    const Delim* d = std::get_if<Delim>(&nodes[i]);
    if (!d || !takes_part(d->ch)) continue;
    Entry e;
    e.node = i;
    e.count = d->count;
    e.can_open = d->can_open;
    e.can_close = d->can_close;
    e.ch = d->ch;
    e.prev = entries.empty() ? kNone : entries.size() - 1;
    if (!entries.empty()) entries.back().next = entries.size();
    entries.push_back(e);
  }
  if (entries.empty()) return;
  std::size_t first = 0;
  LiveNodes live(nodes, bottom);

  // Lower bounds of the opener search, keyed by (ch, count % 3, can_open,
  // count >= 2) of a closer that found nothing.
  std::size_t bottoms[7][3][2][2];
  for (auto& a : bottoms)
    for (auto& b : a)
      for (auto& c : b)
        for (auto& d : c) d = 0;

  auto unlink = [&](std::size_t k) {
    Entry& e = entries[k];
    if (e.prev != kNone) entries[e.prev].next = e.next;
    else first = e.next;
    if (e.next != kNone) entries[e.next].prev = e.prev;
  };

  std::size_t cur = first;
  while (cur != kNone) {
    Entry& closer = entries[cur];
    if (!closer.can_close || closer.count == 0) {
      cur = closer.next;
      continue;
    }
    const char ch = closer.ch;
    const std::uint32_t C = closer.count;
    std::size_t& bound = bottoms[char_slot(ch)][C % 3][closer.can_open][C >= 2];

    // Lazily found nearest node between a candidate and the closer that
    // breaks a "^"/"~" pair (content test).
    std::size_t scanned_down_to = closer.node;
    std::size_t breaking = kNone;
    auto content_ok = [&](std::size_t opener_node) {
      // Candidates come nearest first, so a breaking node found for one also lies between the
      // closer and any farther one. No node is tested twice for the same closer.
      if (breaking != kNone) return breaking <= opener_node;
      while (scanned_down_to > opener_node + 1) {
        --scanned_down_to;
        if (is_breaking_node(nodes[scanned_down_to])) {
          breaking = scanned_down_to;
          return false;
        }
      }
      return true;
    };

    std::size_t opener_idx = kNone;
    std::uint32_t S = 0;
    for (std::size_t k = closer.prev; k != kNone && k >= bound; k = entries[k].prev) {
      const Entry& o = entries[k];
      if (!o.can_open || o.ch != ch || o.count == 0) continue;
      const std::uint32_t O = o.count;
      bool content_test = false;
      std::uint32_t s = O;
      if (md && (ch == '*' || ch == '_') && O > 3) continue;
      if (md && (ch == '*' || ch == '_') && O == 3 && C >= 3) {
        // Leads to a width of 1 below, so "***a***" first becomes emph around a, and the two
        // characters left on each side then put strong around that. Without md the first width is
        // 2 and emph ends up outside.
        s = 3;
      } else if (md && ch == '~' && subscript && O % 2 == 1 && O >= 3 && O == C) {
        s = C;
      } else {
        bool accepted;
        if (ch == '=') accepted = false;
        else if (ch == '~') accepted = O == 1 ? subscript : (subscript || (strikeout && C >= 2));
        else accepted = true;
        if (!accepted) continue;
        // With strikeout on, two runs of at least two "~" may enclose spaces, as in "~~a b~~";
        // other "~" pairs have to pass the content test.
        if (ch == '~') content_test = !(O >= 2 && strikeout && C >= 2);
        if (ch == '^') content_test = true;
      }
      // Rule of three.
      const Delim* od = std::get_if<Delim>(&nodes[o.node]);
      const Delim* cd = std::get_if<Delim>(&nodes[closer.node]);
      if (!od || !cd) continue;
      if ((od->can_open && od->can_close) || (cd->can_open && cd->can_close)) {
        // In "*a**b*" the middle run can both open and close: 1 + 2 = 3 is refused, so the outer
        // runs pair around it. Runs of 3 and 3 pass.
        if ((O + C) % 3 == 0 && !(O % 3 == 0 && C % 3 == 0)) continue;
      }
      if (md) {
        if ((ch == '*' || ch == '_') && ((s == 2 && C == 1) || (s == 1 && C == 2))) continue;
        if (content_test && !content_ok(o.node)) continue;
      }
      if (live.find(o.node + 1) >= closer.node) continue;  // nothing between to hold the result
      opener_idx = k;
      S = s;
      break;
    }

    if (opener_idx == kNone) {
      // Later closers of the same class stop here, so openers refused once are not visited again.
      // The entry at cur stays in range, since it may itself open for them.
      bound = cur;
      // A closer that can also open keeps its Delim, as a later closer may still pair with it.
      if (!closer.can_open) convert_delimiter_to_text(nodes, closer.node);
      cur = closer.next;
      continue;
    }

    Entry& opener = entries[opener_idx];
    // Characters taken from each side. For "**a***" it is 2 and the closer keeps 1; with md and
    // subscript, "~~~a~~~" loses all three at once and becomes a single subscript.
    std::uint32_t W;
    if (md && ch == '~' && subscript && S % 2 == 1 && S >= 3 && S == C) W = S;
    else if (md && (ch == '*' || ch == '_') && C >= 3 && S > 2) W = 1;
    else if (S == 1) W = 1;
    else if (ch == '*' || ch == '_') W = C >= 2 ? 2 : 1;
    else if (ch == '~') W = (strikeout && C >= 2) ? 2 : 1;
    else W = 1;

    std::size_t slot = 0;
    ast::Inlines content = collapse_between(nodes, live, opener.node, closer.node, slot);
    nodes[slot] = make_inline(ch, W, std::move(content));
    live.revive(slot);

    opener.count = opener.count > W ? opener.count - W : 0;
    closer.count = closer.count > W ? closer.count - W : 0;
    delim_at(nodes, opener.node)->count = opener.count;
    delim_at(nodes, closer.node)->count = closer.count;
    // Links opener and closer directly, dropping the runs between them: their nodes have just been
    // collapsed and must not be matched again.
    opener.next = cur;
    closer.prev = opener_idx;

    const bool opener_left = opener.count > 0;
    if (!opener_left) {
      unlink(opener_idx);
      nodes[opener.node] = TakenNode{};
      live.take(opener.node);
    }
    if (closer.count == 0) {
      nodes[closer.node] = TakenNode{};
      live.take(closer.node);
    }

    // With characters left, the opener is visited again, first as a possible closer; its next link
    // then leads back to this closer. If only the closer has some left, cur stays put and it
    // searches once more.
    if (opener_left) cur = opener_idx;
    else if (closer.count == 0) cur = closer.next;
  }

  for (std::size_t k = first; k != kNone; k = entries[k].next) convert_delimiter_to_text(nodes, entries[k].node);
}

void resolve_mark(Nodes& nodes, const core::Extensions& ext, bool md) {
  auto mark_delim = [&](std::size_t i) -> Delim* {
    Delim* d = delim_at(nodes, i);
    return d && d->ch == '=' && d->count >= 2 ? d : nullptr;
  };
  LiveNodes live(nodes);
  // Openers not yet paired, in node order: the nearest one before a closer
  // is always the last.
  std::vector<std::size_t> openers;
  for (std::size_t i = live.find(0); i < nodes.size(); i = live.find(i + 1)) {
    Delim* c = mark_delim(i);
    if (!c) continue;
    if (c->can_close && !openers.empty()) {
      const std::size_t j = openers.back();
      openers.pop_back();
      std::size_t slot = 0;
      Nodes content = take_between(nodes, live, j, i, slot);
      // The content is resolved as a list of its own, so an emphasis run inside the mark cannot
      // pair with one outside.
      process_emphasis(content, 0, ext, md);
      ast::Attr attr;
      attr.classes.emplace_back("mark");
      ast::Inline span = ast::Inline::span(std::move(attr), inlines::collapse(std::move(content)));
      // Each side gives up two "=": a longer run leaves its rest as text, a
      // run of exactly two disappears.
      for (std::size_t side : {i, j}) {
        Delim* d = delim_at(nodes, side);
        if (d->count > 2) {
          nodes[side] = TextNode{std::string(d->count - 2, '=')};
        } else {
          nodes[side] = TakenNode{};
          live.take(side);
        }
      }
      if (slot < i) {
        nodes[slot] = std::move(span);
        live.revive(slot);
      } else {
        // Nothing live lies between the two runs, so there is no slot for the span. One is
        // inserted and the closer moves to i + 1. Openers still waiting lie before j and keep
        // their indices, but the live table has to be rebuilt.
        nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(j + 1), std::move(span));
        live = LiveNodes(nodes);
        ++i;
      }
      continue;
    }
    if (c->can_open) openers.push_back(i);
  }
  for (auto& n : nodes) {
    if (auto* d = std::get_if<Delim>(&n); d && d->ch == '=') n = TextNode{inlines::delimiter_text(*d)};
  }
}

}  // namespace velorin::readers::commonmark::emphasis
