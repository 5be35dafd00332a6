// Formulas as MathML: the entry, atom lists, scripts and limits.
#include "writers/math/mathml/lower.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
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
  return delimiter_text(std::string(text.value_or("")));
}

// A slash is a division to LibreOffice, drawn only between two operands.
bool is_slash(const Body& body) {
  const auto* c = body.get_if<Body::Char>();
  return c && c->ch == '/';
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

bool script_element(const Element& e) {
  return e.is("msub") || e.is("msup") || e.is("msubsup") || e.is("munder") || e.is("mover") || e.is("munderover");
}

// Whether a node is one of LibreOffice's operators that want an operand
// after them (a sum, a product, an integral, lim), scripted or not: it
// shows an error mark for one without.
bool takes_operand(const Node& node) {
  const Element* e = node.element();
  if (e && script_element(*e)) e = e->children.empty() ? nullptr : e->children.front().element();
  if (!e) return false;
  const auto text = e->only_text();
  if (!text) return false;
  if (e->is("mo")) return limits_glyph(*text);
  return e->is("mi") && (*text == "lim" || *text == "liminf" || *text == "limsup");
}

// Whether a node beside a sign is an operand to LibreOffice, which shows an
// error for a binary sign, a slash or a divides sign without one: an
// operator or a space is none; a bracket or fence is one where it closes a
// group before the sign or opens one after it; after the sign, a sign that
// can stand first (a minus, a sum) starts one.
bool operand_beside(const Node& node, bool before) {
  const Element* e = node.element();
  // A scripted node stands as its base does (`(\cdot)_n`).
  while (e && script_element(*e) && !e->children.empty()) e = e->children.front().element();
  if (e && e->is("mspace")) return false;
  if (!e || !e->is("mo")) return true;
  // A fence of a pair closes a group before the sign or opens one after
  // it; a lone sized sign keeps its command's side as a form only, and is
  // no operand.
  if (e->attribute("fence") == "true")
    if (const auto form = e->attribute("form")) return *form == (before ? "postfix" : "prefix");
  const std::string_view text = e->only_text().value_or("");
  static constexpr std::string_view kClosing[] = {")", "]", "}", "\u27E9", "\u230B", "\u2309"};
  static constexpr std::string_view kOpening[] = {"(", "[", "{", "\u27E8", "\u230A", "\u2308",
                                                  "+", "\u2212", "\u00B1", "\u2213"};
  if (before) return std::find(std::begin(kClosing), std::end(kClosing), text) != std::end(kClosing);
  return std::find(std::begin(kOpening), std::end(kOpening), text) != std::end(kOpening) || limits_glyph(text);
}

Node empty_operand() { return Node(std::in_place_type<Element>, "mrow"); }

// `:=` as its two signs side by side (LibreOffice keeps only the first sign
// of an operator of two), with empty operands around them when asked.
void colon_equals(Nodes& out, bool operands) {
  if (operands) out.push_back(empty_operand());
  out.push_back(token("mo", ":"));
  out.push_back(token("mo", "="));
  if (operands) out.push_back(empty_operand());
}

// A sign of a row that needs an operand after it, and before it unless it
// can stand first.
struct LoneSign {
  std::size_t at;  // among the row's nodes
  bool before;
};

// The row with empty operands beside its lone signs and after its operators
// that want one (`x^{\sum_i}`, `(\int)`), where it has none.
Nodes add_missing_operands(Nodes out, const std::vector<LoneSign>& lone) {
  Nodes with;
  with.reserve(out.size() + 2 * lone.size() + 1);
  std::size_t next = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool is_lone = next < lone.size() && lone[next].at == i;
    if (is_lone) {
      // The node before is in `with` already: an empty operand given to the
      // sign before this one serves both.
      if (lone[next].before && (with.empty() || !operand_beside(with.back(), true))) with.push_back(empty_operand());
      ++next;
    }
    const bool wants = is_lone || takes_operand(out[i]);
    with.push_back(std::move(out[i]));
    if (!wants) continue;
    std::size_t j = i + 1;  // spaces aside for an operator, whose operand may follow them
    while (!is_lone && j < out.size() && out[j].element() && out[j].element()->is("mspace")) ++j;
    if (j == out.size() || !operand_beside(out[j], false)) with.push_back(empty_operand());
  }
  return with;
}

// A sized command's size on its sign, the least and the most it may grow.
void set_size(Element& e, const Body::BigDelim& big) {
  const std::string size = std::to_string(big.size) + "%";
  e.attr("minsize", size).attr("maxsize", size);
}

// A \big-style fence's glyph with its size; a fence of a pair marked as one
// with its side, as LibreOffice draws a bar only as such.
Node sized_sign(Ctx& ctx, const Atom& atom, std::optional<BarSide> side, bool display, unsigned depth) {
  const auto& big = atom.body.as<Body::BigDelim>();
  Nodes nodes;
  nucleus(ctx, big.delim->body, display, depth, nodes);
  Node n = group(std::move(nodes));
  Element* e = n.element();
  if (!e || !(e->is("mo") || e->is("mi"))) return n;
  e->name = Element("mo").name;
  set_size(*e, big);
  if (side) e->attr("fence", "true").attr("stretchy", "true").attr("form", *side == BarSide::Open ? "prefix" : "postfix");
  return n;
}

// The side a \bigl or \bigr command gives its delimiter, kept on a sized
// sign that is no fence of a pair so it reads back as written.
void mark_side(Element& e, const Body::BigDelim& big) {
  if (big.side == BigSide::Open || big.side == BigSide::Close)
    e.attr("form", big.side == BigSide::Open ? "prefix" : "postfix");
}

// A bar that pairs with none, sized: the divides sign, a double bar as it is.
Node lone_sized_bar(Ctx& ctx, const Atom& atom, const SizedFence& f, bool display, unsigned depth) {
  Node n = sized_sign(ctx, atom, std::nullopt, display, depth);
  if (!f.doubled && n.element()) {
    n.element()->set_only_text("\u2223");
    n.element()->attr("lspace", "0").attr("rspace", "0");
  }
  if (n.element()) mark_side(*n.element(), atom.body.as<Body::BigDelim>());
  return n;
}

// A sized bracket that pairs with none: text, as a plain one is, with the
// size and side of its command, which LibreOffice ignores on text.
Node lone_sized_bracket(const Atom& atom) {
  const auto& big = atom.body.as<Body::BigDelim>();
  Node n = lone_bracket(big.delim->body);
  set_size(*n.element(), big);
  mark_side(*n.element(), big);
  return n;
}

// The body an atom's signs are judged by: a \big-style slash, backslash,
// arrow or corner is the plain sign, as LibreOffice grows none of them.
const Body& sign_body(const Atom& atom) {
  const auto* big = atom.body.get_if<Body::BigDelim>();
  if (!big) return atom.body;
  const DelimForm* f = row_form(big->delim->body);
  if (f && f->delim && (office_plain_fence(*f->delim) || *f->delim == Delim::UpperLeftCorner ||
                        *f->delim == Delim::UpperRightCorner))
    return big->delim->body;
  return atom.body;
}

// The sized pairs of a list, paired once for the whole list: `partner`
// holds the partners of its atoms from `base` on (indices in the list).
struct SizedPairs {
  std::span<const std::size_t> partner;
  std::size_t base = 0;
};

Nodes lower_span(Ctx& ctx, std::span<const Atom> atoms, bool display, unsigned depth, const SizedPairs* pairs);

// A scripted node, its scripts applied one run after another.
Node with_scripts(Ctx& ctx, Node base, const Atom& atom, bool limits, bool display, unsigned depth) {
  Node node = apply_scripts(ctx, std::move(base), atom.sub ? &*atom.sub : nullptr, atom.sup ? &*atom.sup : nullptr,
                            limits, display, depth);
  for (const Sibling& s : atom.siblings) {
    const bool sub = s.kind == ScriptKind::Sub;
    node = apply_scripts(ctx, std::move(node), sub ? &s.atoms : nullptr, sub ? nullptr : &s.atoms, limits, display,
                         depth);
  }
  return node;
}

// `pairs`: the pairing of the list this span is the content of a pair of,
// null for a list of its own.
Nodes lower_list(Ctx& ctx, std::span<const Atom> atoms, bool display, unsigned depth, const SizedPairs* pairs) {
  Nodes out;
  out.reserve(atoms.size());
  Nodes base;
  std::vector<std::size_t> own;  // pairs of a list of its own
  SizedPairs mine;
  if (!pairs) {
    std::size_t nesting = 0;
    own = pair_sized(atoms, true, nullptr, nesting);
    // Each pair's content is lowered a level deeper: refused here at once
    // rather than level by level.
    if (depth + nesting > kMaxDepth) {
      ctx.too_deep = true;
      return {};
    }
    mine.partner = own;
    pairs = &mine;
  }
  const auto partner = [&](std::size_t i) -> std::size_t {
    if (pairs->partner.empty()) return kAlone;
    const std::size_t p = pairs->partner[pairs->base + i];
    return p == kAlone ? kAlone : p - pairs->base;
  };
  // The row's own atoms: a sized pair stands as its opening fence, what it
  // holds is a row of its own. Each level walks only its own atoms, so
  // nested pairs cost no more than their atoms.
  std::vector<std::size_t> level;
  if (!pairs->partner.empty()) {
    level.reserve(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      level.push_back(i);
      if (const std::size_t p = partner(i); p != kAlone && p > i) i = p;
    }
  }
  const RowView row(atoms, level.empty() ? nullptr : &level);
  const std::vector<BracketSide> brackets = pair_brackets(row, true);
  const std::vector<BarSide> bars = pair_bars(row, brackets);
  std::vector<LoneSign> lone;  // signs that need operands
  // Whether the list is one (scripted) operator alone, asked once for the list.
  const bool lone_scripted = inlines::lone_scripted_operator(atoms);
  const bool lone_operator = inlines::lone_operator(atoms);
  for (std::size_t k = 0; k < row.size(); ++k) {
    const std::size_t index = level.empty() ? k : level[k];
    const Atom& atom = atoms[index];
    const Body& body = sign_body(atom);
    const bool plain = !atom.scripted();
    if (const std::size_t close = partner(index); close != kAlone) {
      // A pair of sized fences: the row of both and what they hold,
      // scripted as the closing one is.
      Element pair_row("mrow");
      pair_row.node(sized_sign(ctx, atom, BarSide::Open, display, depth));
      const SizedPairs inner{pairs->partner, pairs->base + index + 1};
      for (Node& n : lower_span(ctx, atoms.subspan(index + 1, close - index - 1), display, depth + 1, &inner))
        pair_row.children.push_back(std::move(n));
      pair_row.node(sized_sign(ctx, atoms[close], BarSide::Close, display, depth));
      out.push_back(with_scripts(ctx, std::move(pair_row), atoms[close], false, display, depth));
      continue;
    }
    if (const auto s = sized_fence(atom)) {
      // A sized fence that pairs with none: a bracket is text, as a plain
      // one is; a bar the sign between operands.
      if (!s->bar) {
        Node n = lone_sized_bracket(atom);
        out.push_back(plain ? std::move(n) : with_scripts(ctx, std::move(n), atom, false, display, depth));
        continue;
      }
      Node sign = lone_sized_bar(ctx, atom, *s, display, depth);
      if (plain) {
        lone.push_back({out.size(), true});
        out.push_back(std::move(sign));
        continue;
      }
      // A scripted one is its own operands' row.
      base.push_back(empty_operand());
      base.push_back(std::move(sign));
      base.push_back(empty_operand());
      out.push_back(with_scripts(ctx, group(std::move(base)), atom, false, display, depth));
      base.clear();
      continue;
    }
    if (bars[k] != BarSide::None && plain) {
      if (bars[k] == BarSide::Either) lone.push_back({out.size(), true});
      out.push_back(bar(bars[k]));
      continue;
    }
    if (brackets[k] == BracketSide::Lone && plain) {
      out.push_back(lone_bracket(body));
      continue;
    }
    if (plain && is_slash(body)) {
      lone.push_back({out.size(), true});
      out.push_back(token("mo", "/"));
      continue;
    }
    if (const auto* brace = atom.body.get_if<Body::Brace>()) {
      for (Node& n : builders::brace_atom(ctx, brace->under, brace->body, atom, display, depth))
        out.push_back(std::move(n));
      continue;
    }
    if (plain && body.is<Body::ColonEquals>()) {
      // Operands only where the row has none.
      colon_equals(out, atoms.size() == 1);
      continue;
    }
    if (plain) {
      // Unscripted, the usual case: the nucleus goes straight into the
      // list, and only a nucleus of other than one node is regrouped.
      const std::size_t start = out.size();
      nucleus(ctx, body, display, depth, out);
      if (out.size() - start != 1) {
        base.assign(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(start)),
                    std::make_move_iterator(out.end()));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
        out.push_back(group(std::move(base)));
        base.clear();
      }
      // A binary sign or relation stands between operands only (`= b`,
      // `(\cdot)`, `0 <= x`); one alone in its list gets them below.
      if (const auto cls = inlines::body_class(body); !lone_operator && (cls == Class::Bin || cls == Class::Rel))
        lone.push_back({out.size() - 1, !(cls == Class::Bin && stands_first(body))});
      continue;
    }
    if (bars[k] == BarSide::Either || is_slash(body)) {
      // A scripted divides sign or slash is its own operands' row
      base.push_back(empty_operand());
      base.push_back(bars[k] == BarSide::Either ? bar(bars[k]) : token("mo", "/"));
      base.push_back(empty_operand());
    } else if (bars[k] != BarSide::None) {
      base.push_back(bar(bars[k]));
    } else if (brackets[k] == BracketSide::Lone) {
      base.push_back(lone_bracket(body));
    } else if (body.is<Body::ColonEquals>()) {
      colon_equals(base, true);
    } else {
      nucleus(ctx, body, display, depth, base);
      if (base.size() == 1 && lone_scripted) base.front() = builders::stack_part(std::move(base.front()));
    }
    const bool limits = atom.limits ? *atom.limits : display && limit_operator(body);
    out.push_back(with_scripts(ctx, base.size() == 1 ? std::move(base.front()) : group(std::move(base)), atom,
                               limits, display, depth));
    base.clear();
  }
  // An operator alone in its list (a script `^+`, a formula `=`) gets empty
  // operands, without which LibreOffice shows error marks.
  if (lone_operator)
    for (Node& n : out)
      if (n.element() && n.element()->is("mo")) n = builders::stack_part(std::move(n));
  return add_missing_operands(std::move(out), lone);
}

Nodes lower_span(Ctx& ctx, std::span<const Atom> atoms, bool display, unsigned depth, const SizedPairs* pairs) {
  if (depth > kMaxDepth) {
    ctx.too_deep = true;
    return {};
  }
  return core::stack::ensure_writer_stack([&] { return lower_list(ctx, atoms, display, depth, pairs); });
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
  if (e && script_element(*e) && !operator_base(*e)) return Element("mrow").node(std::move(n));
  return n;
}

}  // namespace

Nodes lower_seq(Ctx& ctx, std::span<const Atom> atoms, bool display, unsigned depth) {
  return lower_span(ctx, atoms, display, depth, nullptr);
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
