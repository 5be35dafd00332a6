#include "readers/common/formatting_runs.hpp"

#include <iterator>
#include <utility>
#include <vector>

namespace velorin::readers::formatting_runs {

namespace {

using ast::Inline;
using ast::Inlines;
using Kind = Inline::Kind;

constexpr std::size_t kMaxChain = 7;  // the formatting kinds there are

// The formatting that wraps all of a link's text, if it may go outside.
const Inline* sole_wrapper(const Inline& link) {
  const Inlines& c = *link.children();
  if (c.size() != 1 || !is_formatting(c[0].kind()) || c[0].kind() == Kind::Underline) return nullptr;
  return &c[0];
}

// P[C[x]] becomes C[P[x]]: Link[W[x]] becomes W[Link[x]], Emph[Strong[x]]
// becomes Strong[Emph[x]].
void lift(Inline& outer) {
  Inline w = std::move(outer.children()->front());
  *outer.children() = std::move(*w.children());
  Inlines inner;
  inner.push_back(std::move(outer));
  *w.children() = std::move(inner);
  outer = std::move(w);
}

// The formatting that wraps all of a formatting's text.
Inline* sole_formatting(Inline& in) {
  Inlines* c = in.children();
  if (!c || c->size() != 1 || !is_formatting((*c)[0].kind())) return nullptr;
  return &(*c)[0];
}

// Brings a formatting of kind k out of a chain of formattings each wrapping
// all of the next (Emph[Underline[Strong[x]]] becomes Strong[Emph[Underline[x]]]),
// so that it joins a neighbour of its kind: formattings commute. A chain of
// distinct kinds is at most seven long; the walk stops there, as every level
// of a deep nest would otherwise walk all the levels below it.
bool bring_out(Inline& in, Kind k) {
  std::vector<Inline*> chain{&in};
  while (chain.back()->kind() != k) {
    Inline* inner = sole_formatting(*chain.back());
    if (!inner || chain.size() == kMaxChain) return false;
    chain.push_back(inner);
  }
  for (std::size_t m = chain.size() - 1; m-- > 0;) lift(*chain[m]);
  return true;
}

// Bold text with a bold-italic word: Strong[a], Emph[Strong[b]], Strong[c]
// is one bold run with an italic part, as the reader of the document sees it.
void bring_out_to_neighbours(Inlines& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!is_formatting(list[i].kind()) || !sole_formatting(list[i])) continue;
    const Kind own = list[i].kind();
    const bool has_before = i > 0 && is_formatting(list[i - 1].kind());
    const bool has_after = i + 1 < list.size() && is_formatting(list[i + 1].kind());
    if ((has_before && list[i - 1].kind() == own) || (has_after && list[i + 1].kind() == own))
      continue;  // it joins as it stands
    if (has_before && bring_out(list[i], list[i - 1].kind())) continue;
    if (has_after) bring_out(list[i], list[i + 1].kind());
  }
}

// A link whose text is all in one formatting, beside that formatting, goes
// inside it.
void lift_links(Inlines& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].kind() != Kind::Link) continue;
    const Inline* w = sole_wrapper(list[i]);
    if (!w) continue;
    const Kind k = w->kind();
    // A neighbour carries it as a wrapper or as a link of it alone (links
    // side by side in one italic line).
    auto carries = [&](const Inline& n) {
      if (n.kind() == k) return true;
      const Inline* nw = n.kind() == Kind::Link ? sole_wrapper(n) : nullptr;
      return nw && nw->kind() == k;
    };
    const bool before = i > 0 && carries(list[i - 1]);
    const bool after = i + 1 < list.size() && carries(list[i + 1]);
    if (before || after) lift(list[i]);
  }
}

void join_level(Inlines& list) {
  // Links join the runs brought out beside them, and runs join links lifted
  // beside them.
  bring_out_to_neighbours(list);
  lift_links(list);
  bring_out_to_neighbours(list);
  std::size_t w = 0;
  for (std::size_t r = 0; r < list.size(); ++r) {
    if (w > 0 && is_formatting(list[r].kind()) && list[w - 1].kind() == list[r].kind()) {
      Inlines& into = *list[w - 1].children();
      Inlines& from = *list[r].children();
      into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      continue;
    }
    if (w != r) list[w] = std::move(list[r]);
    ++w;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(w), list.end());
}

}  // namespace

bool is_formatting(Kind k) {
  return k == Kind::Emph || k == Kind::Strong || k == Kind::Strikeout || k == Kind::Superscript ||
         k == Kind::Subscript || k == Kind::SmallCaps || k == Kind::Underline;
}

void join(Inlines& inlines) {
  std::vector<Inlines*> todo{&inlines};
  while (!todo.empty()) {
    Inlines* list = todo.back();
    todo.pop_back();
    join_level(*list);
    for (Inline& in : *list)
      if (Inlines* kids = in.children(); kids && !kids->empty()) todo.push_back(kids);
  }
}

}  // namespace velorin::readers::formatting_runs
