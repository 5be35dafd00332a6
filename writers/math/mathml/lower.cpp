// Formulas as MathML: the entry, atom lists, scripts and limits.
#include "writers/math/mathml/lower.hpp"

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "core/stack.hpp"
#include "writers/math/fences.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"

namespace velorin::writers::math::mathml {

namespace {

// Large operators whose scripts go below and above in display math.
bool limit_operator(const Body& body) {
  if (const auto* c = body.get_if<Body::Char>()) {
    const char32_t ch = c->ch;
    return ch == 0x220F || ch == 0x2210 || ch == 0x2211 || (ch >= 0x22C0 && ch <= 0x22C3) || ch == 0x2A06;
  }
  if (const auto* s = body.get_if<Body::Symbol>()) {
    static constexpr std::string_view kNames[] = {"bigcap", "bigcup", "bigsqcup", "bigvee",
                                                  "bigwedge", "coprod", "prod", "sum"};
    for (std::string_view n : kNames)
      if (s->name == n) return true;
    auto f = symbols::named_function(s->name);
    return f && f->takes_limits;
  }
  return false;
}

Node bar(BarSide side) {
  if (side == BarSide::Either) {
    Node n = token("mo", "\u2223");
    n.element()->attr("lspace", "0").attr("rspace", "0");
    return n;
  }
  Node n = token("mo", "|");
  n.element()->attr("fence", "true").attr("stretchy", "false").attr("form", side == BarSide::Open ? "prefix" : "postfix");
  return n;
}

// A bracket without its partner as text: LibreOffice shows an error for a
// bracket operator it cannot pair, whatever its attributes. The class tells
// it from text a formula holds, so a reader takes it back as the bracket.
Node lone_bracket(const Body& body) {
  Nodes glyph;
  Ctx ctx;
  nucleus(ctx, body, false, 0, glyph);
  const Element* e = glyph.size() == 1 ? glyph.front().element() : nullptr;
  const std::optional<std::string_view> text = e ? e->only_text() : std::nullopt;
  Node n = mtext(std::string(text.value_or("")), "");
  n.element()->attr("class", "delimiter");
  return n;
}

// A slash is a division to LibreOffice, drawn only between two operands.
bool is_slash(const Body& body) {
  const auto* c = body.get_if<Body::Char>();
  return c && c->ch == '/';
}

// Whether a node beside a divides sign or slash is an operand to LibreOffice, which
// shows an error for the sign without one: an operator, a space or a bracket is none,
// a bar closing a pair is one on the left, one opening a pair on the right.
bool operand_beside(const Node& node, std::string_view fence_form) {
  const Element* e = node.element();
  if (e && e->is("mspace")) return false;
  if (!e || !e->is("mo")) return true;
  return e->attribute("form") == fence_form;
}

Node empty_operand() { return Node(std::in_place_type<Element>, "mrow"); }

// The divides signs and slashes of a row at `lone` given empty operands where the row has
// none beside them.
Nodes add_missing_operands(Nodes out, const std::vector<std::size_t>& lone) {
  Nodes with;
  with.reserve(out.size() + 2 * lone.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool is_lone = next < lone.size() && lone[next] == i;
    if (!is_lone) {
      with.push_back(std::move(out[i]));
      continue;
    }
    ++next;
    // The node before is in `with` already: an empty operand given to the
    // sign before this one serves both.
    if (with.empty() || !operand_beside(with.back(), "postfix")) with.push_back(empty_operand());
    with.push_back(std::move(out[i]));
    if (i + 1 == out.size() || !operand_beside(out[i + 1], "prefix")) with.push_back(empty_operand());
  }
  return with;
}

Nodes lower_list(Ctx& ctx, const Atoms& atoms, bool display, unsigned depth) {
  Nodes out;
  out.reserve(atoms.size());
  Nodes base;
  const std::vector<BracketSide> brackets = pair_brackets(atoms, true);
  const std::vector<BarSide> bars = pair_bars(atoms, brackets);
  std::vector<std::size_t> lone;  // places in `out` of signs that need operands
  // Whether the list is one scripted operator alone, asked once for the list.
  const bool lone_scripted = inlines::lone_scripted_operator(atoms);
  for (std::size_t index = 0; index < atoms.size(); ++index) {
    const Atom& atom = atoms[index];
    const bool plain = !atom.sub && !atom.sup && atom.siblings.empty();
    if (bars[index] != BarSide::None && plain) {
      if (bars[index] == BarSide::Either) lone.push_back(out.size());
      out.push_back(bar(bars[index]));
      continue;
    }
    if (brackets[index] == BracketSide::Lone && plain) {
      out.push_back(lone_bracket(atom.body));
      continue;
    }
    if (plain && is_slash(atom.body)) {
      lone.push_back(out.size());
      out.push_back(token("mo", "/"));
      continue;
    }
    if (const auto* brace = atom.body.get_if<Body::Brace>()) {
      for (Node& n : builders::brace_atom(ctx, brace->under, brace->body, atom, display, depth))
        out.push_back(std::move(n));
      continue;
    }
    if (plain) {
      if (relation_after_operator(atoms, index)) out.push_back(empty_operand());
      // Unscripted, the usual case: the nucleus goes straight into the
      // list, and only a nucleus of other than one node is regrouped.
      const std::size_t start = out.size();
      nucleus(ctx, atom.body, display, depth, out);
      if (out.size() - start != 1) {
        base.assign(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(start)),
                    std::make_move_iterator(out.end()));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
        out.push_back(group(std::move(base)));
        base.clear();
      }
      continue;
    }
    if (bars[index] == BarSide::Either || is_slash(atom.body)) {
      // A scripted divides sign or slash is its own operands' row
      base.push_back(empty_operand());
      base.push_back(bars[index] == BarSide::Either ? bar(bars[index]) : token("mo", "/"));
      base.push_back(empty_operand());
    } else if (bars[index] != BarSide::None) {
      base.push_back(bar(bars[index]));
    } else if (brackets[index] == BracketSide::Lone) {
      base.push_back(lone_bracket(atom.body));
    } else {
      nucleus(ctx, atom.body, display, depth, base);
      if (base.size() == 1 && lone_scripted) base.front() = builders::stack_part(std::move(base.front()));
    }
    const bool limits = atom.limits ? *atom.limits : display && limit_operator(atom.body);
    out.push_back(apply_scripts(ctx, base.size() == 1 ? std::move(base.front()) : group(std::move(base)),
                                atom.sub ? &*atom.sub : nullptr, atom.sup ? &*atom.sup : nullptr, limits, display,
                                depth));
    base.clear();
    for (const Sibling& s : atom.siblings) {
      const bool sub = s.kind == ScriptKind::Sub;
      out.back() = apply_scripts(ctx, std::move(out.back()), sub ? &s.atoms : nullptr, sub ? nullptr : &s.atoms,
                                 limits, display, depth);
    }
  }
  // An operator alone in its list (a script `^+`, a formula `=`) gets empty
  // operands, without which LibreOffice shows error marks.
  if (inlines::lone_operator(atoms))
    for (Node& n : out)
      if (n.element() && n.element()->is("mo")) n = builders::stack_part(std::move(n));
  if (!lone.empty()) return add_missing_operands(std::move(out), lone);
  return out;
}

// Whether a token's text is one of the operators LibreOffice gives limits:
// the sums, products and integrals it has words for. The big unions and
// circled operators are plain symbols to it, scripted as any other.
bool limits_glyph(std::string_view text) {
  static constexpr std::string_view kGlyphs[] = {"\u2211", "\u220F", "\u2210", "\u222B", "\u222C",
                                                 "\u222D", "\u222E", "\u222F", "\u2230"};
  for (std::string_view g : kGlyphs)
    if (text == g) return true;
  return false;
}

// Whether a scripted node's base is an operator LibreOffice gives limits
// (a sum, an integral, lim): it reads such a script as its limits and
// wants an operand after them, in a row of their own or not. Any other
// scripted operator (an arrow, a relation) needs the row, without which
// LibreOffice draws its scripts as the outer script's.
bool operator_base(const Element& scripted) {
  const Element* base = scripted.children.empty() ? nullptr : scripted.children.front().element();
  if (!base || !(base->is("mo") || base->is("mi"))) return false;
  const auto text = base->only_text();
  if (!text) return false;
  if (base->is("mo")) return limits_glyph(*text);
  const auto f = symbols::named_function(*text);
  return f && f->takes_limits;
}

// A script as LibreOffice draws it: a script that is itself scripted is a
// row of its own (it shows error marks for one as written), but for an
// operator's limits, where the row adds a mark.
Node script_slot(Ctx& ctx, const Atoms& atoms, bool display, unsigned depth) {
  Node n = group(lower_seq(ctx, atoms, display, depth + 1));
  const Element* e = n.element();
  if (e && (e->is("msub") || e->is("msup") || e->is("msubsup") || e->is("munder") || e->is("mover") ||
            e->is("munderover")) && !operator_base(*e))
    return Element("mrow").node(std::move(n));
  return n;
}

}  // namespace

Nodes lower_seq(Ctx& ctx, const Atoms& atoms, bool display, unsigned depth) {
  if (depth > kMaxDepth) {
    ctx.too_deep = true;
    return {};
  }
  return core::stack::ensure_writer_stack([&] { return lower_list(ctx, atoms, display, depth); });
}

Node slot(Ctx& ctx, const Atoms& atoms, bool display, unsigned depth) {
  return group(lower_seq(ctx, atoms, display, depth + 1));
}

Node group(Nodes nodes) {
  if (nodes.size() == 1) return std::move(nodes.front());
  Node row(std::in_place_type<Element>, "mrow");
  row.element()->children = std::move(nodes);
  return row;
}

Node apply_scripts(Ctx& ctx, Node base, const Atoms* sub, const Atoms* sup, bool limits, bool display,
                   unsigned depth) {
  if (!sub && !sup) return base;
  Name name = sub && sup ? (limits ? Name("munderover") : Name("msubsup"))
              : sub      ? (limits ? Name("munder") : Name("msub"))
                         : (limits ? Name("mover") : Name("msup"));
  Node node(std::in_place_type<Element>, std::move(name));
  Nodes& kids = node.element()->children;
  kids.reserve(3);
  kids.push_back(std::move(base));
  if (sub) kids.push_back(script_slot(ctx, *sub, display, depth));
  if (sup) kids.push_back(script_slot(ctx, *sup, display, depth));
  return node;
}

std::optional<std::string> to_mathml(std::string_view source, bool display) {
  auto atoms = parse::parse_with_styles(source);
  if (!atoms) return std::nullopt;
  Ctx ctx;
  Nodes nodes = lower_seq(ctx, *atoms, display, 0);
  if (ctx.too_deep || ctx.undrawable) return std::nullopt;
  Element math("math");
  math.attr("xmlns", "http://www.w3.org/1998/Math/MathML");
  math.attr("display", display ? "block" : "inline");
  if (nodes.size() == 1) {
    math.children = std::move(nodes);
  } else if (!nodes.empty()) {
    math.node(group(std::move(nodes)));
  }
  std::string out;
  out.reserve(source.size() * 6 + 128);
  render(math, out);
  return out;
}

}  // namespace velorin::writers::math::mathml
