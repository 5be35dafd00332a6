// The pairing of the bars and brackets of one row of a formula, which the
// MathML and Office Math renderers write as LibreOffice draws them.
#include "writers/math/fences.hpp"

#include <algorithm>

#include "writers/math/inlines/glyphs.hpp"

namespace velorin::writers::math {

void split_at_middles(
    std::span<const Atom> body, core::FunctionRef<bool(const Atom&)> nested,
    core::FunctionRef<void(std::span<const Atom>, const Body::MiddleDelim* open, const Body::MiddleDelim* close)>
        part) {
  std::size_t from = 0;                       // where the part being gathered starts
  const Body::MiddleDelim* open = nullptr;  // the last middle bracket, when it opens
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (!nested(body[i])) continue;
    const auto& m = body[i].body.as<Body::MiddleDelim>();
    part(body.subspan(from, i - from), open, m.opening ? nullptr : &m);
    from = i + 1;
    open = m.opening ? &m : nullptr;
  }
  part(body.subspan(from), open, nullptr);
}

const DelimForm* row_form(const Body& body) {
  const auto* c = body.get_if<Body::Char>();
  const auto* s = body.get_if<Body::Symbol>();
  if (!c && !s) return nullptr;
  if (c && (c->ch == '<' || c->ch == '>')) return nullptr;
  for (const DelimForm& f : kFenceForms)
    if (c ? f.command.empty() && f.ch == c->ch : f.command == s->name) return &f;
  return nullptr;
}

namespace {

BarSide bar_side(const Body& body) {
  const DelimForm* f = row_form(body);
  if (!f || f->delim != Delim::Bar) return BarSide::None;
  if (f->command == "lvert") return BarSide::Open;
  if (f->command == "rvert") return BarSide::Close;
  return BarSide::Either;
}

// A bracket's kind (1 and up) and side; kind 0 for any other atom.
struct Bracket {
  std::uint8_t kind = 0;
  bool opening = false;
};

Bracket bracket_of(const Body& body) {
  const DelimForm* f = row_form(body);
  if (!f || !f->delim || !sided_bracket(*f->delim)) return {};
  return {static_cast<std::uint8_t>(static_cast<std::uint8_t>(*f->delim) + 1), f->opening};
}

// The bars at `at` (all of one group), paired. An explicit \rvert closes
// the innermost open bar; a plain bar closes the innermost one unless that
// is an \lvert whose \rvert is still to come, and inside such an \lvert it
// opens only when another plain bar comes before that \rvert (else it
// stands alone: \lvert a | b \rvert).
void pair_group(RowView atoms, const std::vector<std::size_t>& at, std::vector<BarSide>& out) {
  const std::size_t n = at.size();
  std::vector<BarSide> sides(n);
  for (std::size_t k = 0; k < n; ++k) sides[k] = bar_side(atoms[at[k]].body);
  // From the end: whether an \rvert follows each place, and whether a
  // plain bar comes before the next \rvert.
  std::vector<bool> close_after(n + 1, false);
  std::vector<bool> plain_before_close(n + 1, false);
  for (std::size_t k = n; k-- > 0;) {
    close_after[k] = close_after[k + 1] || sides[k] == BarSide::Close;
    plain_before_close[k] = sides[k] == BarSide::Either || (sides[k] != BarSide::Close && plain_before_close[k + 1]);
  }
  struct Open {
    std::size_t index;
    bool explicit_open;
  };
  std::vector<Open> open;
  for (std::size_t k = 0; k < n; ++k) {
    const BarSide side = sides[k];
    const std::size_t i = at[k];
    out[i] = BarSide::Either;
    const auto close_top = [&] {
      out[open.back().index] = BarSide::Open;
      out[i] = BarSide::Close;
      open.pop_back();
    };
    if (side == BarSide::Open) {
      open.push_back({i, true});
    } else if (side == BarSide::Close) {
      if (!open.empty()) close_top();
    } else if (!open.empty() && !(open.back().explicit_open && close_after[k + 1])) {
      close_top();
    } else if (open.empty() || plain_before_close[k + 1]) {
      open.push_back({i, false});
    }
  }
}

}  // namespace

std::vector<BarSide> pair_bars(RowView atoms, const std::vector<BracketSide>& brackets) {
  std::vector<BarSide> out(atoms.size(), BarSide::None);
  // The bars of the row outside all pairs, then of each open pair inward;
  // paired brackets nest, so each pair's bars are done at its close.
  std::vector<std::vector<std::size_t>> groups(1);
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (brackets[i] == BracketSide::Paired) {
      if (bracket_of(atoms[i].body).opening) {
        groups.emplace_back();
      } else {
        pair_group(atoms, groups.back(), out);
        groups.pop_back();
      }
    } else if (bar_side(atoms[i].body) != BarSide::None) {
      groups.back().push_back(i);
    }
  }
  for (const auto& g : groups) pair_group(atoms, g, out);
  return out;
}

// A closing bracket takes the innermost open one when that is of its kind;
// one of another kind leaves it open (`[0,1)` pairs neither).
std::vector<BracketSide> pair_brackets(RowView atoms, bool scripted_close, const std::vector<bool>* apart) {
  std::vector<BracketSide> out(atoms.size(), BracketSide::None);
  struct Open {
    std::size_t index;
    std::uint8_t kind;
  };
  std::vector<Open> open;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const Bracket b = bracket_of(atoms[i].body);
    if (!b.kind) continue;
    out[i] = BracketSide::Lone;
    if (apart && (*apart)[atoms.place(i)]) continue;
    if (b.opening) {
      // Scripts on an opening bracket part it from what it opens.
      if (!atoms[i].scripted()) open.push_back({i, b.kind});
      continue;
    }
    if (open.empty() || open.back().kind != b.kind) continue;
    if (scripted_close || !atoms[i].scripted()) {
      out[open.back().index] = BracketSide::Paired;
      out[i] = BracketSide::Paired;
    }
    open.pop_back();
  }
  return out;
}

std::optional<SizedFence> sized_fence(const Atom& atom) {
  const auto* big = atom.body.get_if<Body::BigDelim>();
  if (!big) return std::nullopt;
  const DelimForm* f = row_form(big->delim->body);
  if (!f || !f->delim) return std::nullopt;
  const Delim d = *f->delim;
  SizedFence s;
  s.size = big->size;
  if (sided_bracket(d)) {
    s.side = f->opening ? BarSide::Open : BarSide::Close;
  } else if (d == Delim::Bar || d == Delim::DoubleBar || d == Delim::DoubleVert) {
    s.bar = true;
    s.doubled = d != Delim::Bar;
    if (f->command == "lvert" || f->command == "lVert") s.side = BarSide::Open;
    if (f->command == "rvert" || f->command == "rVert") s.side = BarSide::Close;
  } else {
    return std::nullopt;
  }
  s.middle = big->side == BigSide::Middle;
  if (big->side == BigSide::Open) s.side = BarSide::Open;
  if (big->side == BigSide::Close) s.side = BarSide::Close;
  return s;
}

std::vector<std::size_t> pair_sized(std::span<const Atom> atoms, bool scripted_close, const std::vector<bool>* apart,
                                    std::size_t& nesting) {
  std::vector<std::size_t> partner;
  nesting = 0;
  struct Open {
    std::size_t at;
    SizedFence fence;
    std::size_t run;  // where the side-less bars this one ends start
  };
  std::vector<Open> open;
  // Where the side-less bars on top of the open fences start.
  const auto run_start = [&] {
    return !open.empty() && open.back().fence.side == BarSide::Either ? open.back().run : open.size();
  };
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (apart && (*apart)[i]) continue;
    const auto s = sized_fence(atoms[i]);
    if (!s || s->middle) continue;
    if (partner.empty()) partner.assign(atoms.size(), kAlone);
    const bool scripted = atoms[i].scripted();
    const bool may_close = scripted_close || !scripted;
    const auto take = [&] {
      nesting = std::max(nesting, open.size());
      partner[open.back().at] = i;
      partner[i] = open.back().at;
      open.pop_back();
    };
    const auto of_kind = [&](const SizedFence& o) { return s->bar && o.bar && o.doubled == s->doubled; };
    if (s->side == BarSide::Either) {
      // A side-less bar closes an open bar of its kind and size, else opens.
      const bool closes = !open.empty() && of_kind(open.back().fence) && open.back().fence.size == s->size;
      if (closes && may_close) take();
      else if (!closes && !scripted) open.push_back({i, *s, run_start()});
    } else if (s->side == BarSide::Open) {
      if (!scripted) open.push_back({i, *s, 0});
    } else if (may_close) {
      // A closing bar takes the bar opened as one that the side-less bars
      // on top stand in (\bigl| a \Big| b \bigr|), else the innermost of
      // those of its kind, whatever its size; side-less bars left open
      // before any other closing fence have no partner.
      const std::size_t first = run_start();
      std::size_t keep = first;
      if (first == 0 || !of_kind(open[first - 1].fence)) {
        for (std::size_t k = open.size(); k > first; --k) {
          if (of_kind(open[k - 1].fence)) {
            keep = k;
            break;
          }
        }
      }
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(keep), open.end());
      if (!open.empty()) take();
    }
  }
  return partner;
}

std::optional<symbols::Class> sign_class(const Atom& atom) {
  if (atom.scripted()) return std::nullopt;
  return inlines::body_class(atom.body);
}

bool stands_first(const Body& body) {
  const auto* c = body.get_if<Body::Char>();
  if (c) return c->ch == '+' || c->ch == '-';
  const auto* s = body.get_if<Body::Symbol>();
  return s && (s->name == "pm" || s->name == "mp");
}

bool relation_after_operator(RowView atoms, std::size_t i) {
  using symbols::Class;
  if (i == 0 || sign_class(atoms[i]) != Class::Rel) return false;
  const auto before = sign_class(atoms[i - 1]);
  return before == Class::Rel || before == Class::Bin;
}

}  // namespace velorin::writers::math
