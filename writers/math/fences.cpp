// The pairing of the bars and brackets of one row of a formula, which the
// MathML and Office Math renderers write as LibreOffice draws them.
#include "writers/math/fences.hpp"

#include "writers/math/inlines/glyphs.hpp"

namespace velorin::writers::math {

namespace {

BarSide bar_side(const Body& body) {
  if (const auto* c = body.get_if<Body::Char>()) return c->ch == '|' ? BarSide::Either : BarSide::None;
  if (const auto* s = body.get_if<Body::Symbol>()) {
    if (s->name == "vert") return BarSide::Either;
    if (s->name == "lvert") return BarSide::Open;
    if (s->name == "rvert") return BarSide::Close;
  }
  return BarSide::None;
}

// A bracket's kind (1 and up) and side; kind 0 for any other atom.
struct Bracket {
  std::uint8_t kind = 0;
  bool opening = false;
};

Bracket bracket_of(const Body& body) {
  if (const auto* c = body.get_if<Body::Char>()) {
    switch (c->ch) {
      case '(': return {1, true};
      case ')': return {1, false};
      case '[': return {2, true};
      case ']': return {2, false};
      default: return {};
    }
  }
  const auto* s = body.get_if<Body::Symbol>();
  if (!s) return {};
  struct Named {
    std::string_view name;
    Bracket bracket;
  };
  static constexpr Named kNamed[] = {
      {"lparen", {1, true}},  {"rparen", {1, false}},  {"lbrack", {2, true}}, {"rbrack", {2, false}},
      {"{", {3, true}},       {"}", {3, false}},       {"lbrace", {3, true}}, {"rbrace", {3, false}},
      {"langle", {4, true}},  {"rangle", {4, false}},  {"lfloor", {5, true}}, {"rfloor", {5, false}},
      {"lceil", {6, true}},   {"rceil", {6, false}},
  };
  for (const Named& n : kNamed)
    if (n.name == s->name) return n.bracket;
  return {};
}

bool scripted(const Atom& a) { return a.sub || a.sup || !a.siblings.empty(); }

}  // namespace

// An explicit \rvert closes the innermost open bar; a plain bar closes the
// innermost one unless that is an \lvert whose \rvert is still to come, and
// inside such an \lvert it opens only when another plain bar comes before
// that \rvert (else it stands alone: \lvert a | b \rvert).
std::vector<BarSide> pair_bars(const Atoms& atoms) {
  std::vector<BarSide> sides(atoms.size(), BarSide::None);
  for (std::size_t i = 0; i < atoms.size(); ++i) sides[i] = bar_side(atoms[i].body);
  // From the end: whether an \rvert follows each place, and whether a
  // plain bar comes before the next \rvert.
  std::vector<bool> close_after(atoms.size() + 1, false);
  std::vector<bool> plain_before_close(atoms.size() + 1, false);
  for (std::size_t i = atoms.size(); i-- > 0;) {
    close_after[i] = close_after[i + 1] || sides[i] == BarSide::Close;
    plain_before_close[i] = sides[i] == BarSide::Either || (sides[i] != BarSide::Close && plain_before_close[i + 1]);
  }
  struct Open {
    std::size_t index;
    bool explicit_open;
  };
  std::vector<Open> open;
  std::vector<BarSide> out(atoms.size(), BarSide::None);
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const BarSide side = sides[i];
    if (side == BarSide::None) continue;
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
    } else if (!open.empty() && !(open.back().explicit_open && close_after[i + 1])) {
      close_top();
    } else if (open.empty() || plain_before_close[i + 1]) {
      open.push_back({i, false});
    }
  }
  return out;
}

// A closing bracket takes the innermost open one when that is of its kind;
// one of another kind leaves it open (`[0,1)` pairs neither).
std::vector<BracketSide> pair_brackets(const Atoms& atoms, bool scripted_close, const std::vector<bool>* apart) {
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
    if (apart && (*apart)[i]) continue;
    if (b.opening) {
      // Scripts on an opening bracket part it from what it opens.
      if (!scripted(atoms[i])) open.push_back({i, b.kind});
      continue;
    }
    if (open.empty() || open.back().kind != b.kind) continue;
    if (scripted_close || !scripted(atoms[i])) {
      out[open.back().index] = BracketSide::Paired;
      out[i] = BracketSide::Paired;
    }
    open.pop_back();
  }
  return out;
}

std::optional<symbols::Class> sign_class(const Atom& atom) {
  if (scripted(atom)) return std::nullopt;
  if (const auto* c = atom.body.get_if<Body::Char>()) return inlines::char_glyph(c->ch).cls;
  if (const auto* s = atom.body.get_if<Body::Symbol>())
    if (auto e = symbols::table::symbol(s->name)) return e->cls;
  return std::nullopt;
}

bool relation_after_operator(const Atoms& atoms, std::size_t i) {
  using symbols::Class;
  if (i == 0 || sign_class(atoms[i]) != Class::Rel) return false;
  const auto before = sign_class(atoms[i - 1]);
  return before == Class::Rel || before == Class::Bin;
}

}  // namespace velorin::writers::math
