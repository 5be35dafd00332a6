// The MathML of atoms that are more than one token: fences, binomials,
// matrices and tables, big delimiters, braces with labels, stacks,
// extensible arrows, negations and mod forms.
#include <algorithm>

#include "writers/math/fences.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/mathml/lower.hpp"
#include "writers/math/parse/parse.hpp"

namespace velorin::writers::math::mathml::builders {

namespace {

using inlines::DelimGlyphs;

// Marked as a fence: LibreOffice draws a vertical bar only as one.
Node stretchy(std::string_view glyph, const char* form) {
  Node n = token("mo", glyph);
  n.element()->attr("fence", "true").attr("stretchy", "true").attr("form", form);
  return n;
}

Node mspace(const char* width) { return Element("mspace").attr("width", width); }

}  // namespace

std::string_view open_glyph(const std::optional<Delim>& d) {
  return d ? inlines::delim_glyphs(*d).open : std::string_view();
}

std::string_view close_glyph(const std::optional<Delim>& d) {
  return d ? inlines::delim_glyphs(*d).close : std::string_view();
}

Node fenced(std::string_view open, std::string_view close, Nodes nodes) {
  Element row("mrow");
  row.children.reserve(nodes.size() + 2);
  if (!open.empty()) row.node(stretchy(open, "prefix"));
  for (Node& n : nodes) row.children.push_back(std::move(n));
  // An empty end where the other one is drawn: without it LibreOffice
  // closes the row with a copy of the opening fence.
  if (!close.empty() || !open.empty()) row.node(stretchy(close, "postfix"));
  return row;
}

namespace {

// A middle bracket, which LibreOffice reads as a bracket waiting for its
// partner, is a fence of a pair of its own, which it grows as it grows
// the body's.
bool nested_middle(const Atom& a) {
  const auto* m = a.body.get_if<Body::MiddleDelim>();
  return m && m->delim && sided_bracket(*m->delim);
}

}  // namespace

Node delimited(Ctx& ctx, const Body::Delimited& d, bool display, unsigned depth) {
  const std::string_view left = d.left_turned ? close_glyph(d.left) : open_glyph(d.left);
  const std::string_view right = d.right_turned ? open_glyph(d.right) : close_glyph(d.right);
  if (std::ranges::none_of(d.body, nested_middle))
    return fenced(left, right, lower_seq(ctx, d.body, display, depth + 1));
  // Each middle bracket stands as a fence beside the part of the body it
  // faces (an opening one before the part after it, a closing one after
  // the part before it), which grows it; other middle fences stay where
  // they stand.
  Nodes parts;
  // The parts are lowered in place: a copy of each would copy every pair
  // nested in it once for every level above.
  split_at_middles(d.body, &nested_middle,
                   [&](std::span<const Atom> part, const Body::MiddleDelim* open, const Body::MiddleDelim* close) {
                     Nodes inner = lower_seq(ctx, part, display, depth + 2);
                     if (!open && !close) {
                       for (Node& n : inner) parts.push_back(std::move(n));
                       return;
                     }
                     parts.push_back(fenced(open ? open_glyph(open->delim) : std::string_view(),
                                            close ? close_glyph(close->delim) : std::string_view(),
                                            std::move(inner)));
                   });
  return fenced(left, right, std::move(parts));
}

Node binomial(Ctx& ctx, const Atoms& top, const Atoms& bottom, BinomFence fence, bool display, unsigned depth) {
  static constexpr DelimGlyphs kFences[] = {{"(", ")"}, {"{", "}"}, {"[", "]"}};
  const DelimGlyphs& f = kFences[static_cast<std::size_t>(fence)];
  Nodes inner;
  inner.push_back(Element("mfrac")
                      .attr("linethickness", "0")
                      .node(slot(ctx, top, display, depth))
                      .node(slot(ctx, bottom, display, depth)));
  return fenced(f.open, f.close, std::move(inner));
}

Node matrix(Ctx& ctx, MatrixFence fence, const Rows& rows, bool display, unsigned depth) {
  Node table = table_element(ctx, nullptr, rows, display, depth);
  static constexpr DelimGlyphs kFences[] = {
      {"", ""}, {"(", ")"}, {"[", "]"}, {"{", "}"}, {"|", "|"}, {"\u2016", "\u2016"},
  };
  if (fence == MatrixFence::Plain) return table;
  const DelimGlyphs& f = kFences[static_cast<std::size_t>(fence)];
  Nodes inner;
  inner.push_back(std::move(table));
  return fenced(f.open, f.close, std::move(inner));
}

Node grid(Ctx& ctx, const Body::Table& t, bool display, unsigned depth) {
  if (t.kind == TableKind::Cases) {
    // An empty closing fence: LibreOffice closes the row with a copy of the
    // opening brace without one.
    Nodes table;
    table.push_back(table_element(ctx, &t, t.rows, display, depth));
    return fenced("{", "", std::move(table));
  }
  return table_element(ctx, &t, t.rows, display, depth);
}

Node table_element(Ctx& ctx, const Body::Table* t, const Rows& rows, bool display, unsigned depth) {
  // The halves of an align pair meet without a gap; a substack's lines are
  // groups of their own.
  const bool pairs = t && t->kind == TableKind::Align;
  const bool wrap_cells = t && t->kind == TableKind::Substack;
  std::size_t longest = 0;
  for (const Cells& row : rows) longest = std::max(longest, row.size());
  const bool wide = longest > 1;
  Element table("mtable");
  // An array's rules: those between columns as the table's column lines,
  // the outer ones as borders of the first and last cells.
  const std::vector<std::uint8_t> no_rules;
  const std::vector<std::uint8_t>& rules = t ? t->rules : no_rules;
  const std::size_t columns = rules.empty() ? 0 : rules.size() - 1;
  if (columns > 1) {
    std::string lines;
    bool any = false;
    for (std::size_t j = 1; j < columns; ++j) {
      if (j > 1) lines += ' ';
      lines += rules[j] ? "solid" : "none";
      any = any || rules[j];
    }
    if (any) table.attr("columnlines", std::move(lines));
  }
  const std::size_t padded = parse::padded_width(rows);
  table.children.reserve(rows.size());
  for (const Cells& row : rows) {
    Element tr("mtr");
    const std::size_t width = std::max(padded, row.size());
    tr.children.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
      const std::string_view align = parse::align_name(t ? parse::column_align(*t, i) : ColumnAlign::Center);
      std::string style = "text-align: ";
      style += align;
      if (pairs && wide) style += i % 2 == 0 ? "; padding-right: 0" : "; padding-left: 0";
      if (columns > 0 && i == 0 && rules.front()) style += "; border-left: 1px solid";
      if (columns > 0 && i + 1 == columns && rules.back()) style += "; border-right: 1px solid";
      Element td("mtd");
      td.attr("columnalign", std::string(align));
      td.attr("style", std::move(style));
      Nodes cell = i < row.size() ? lower_seq(ctx, row[i], display, depth + 1) : Nodes{};
      if (wrap_cells) {
        td.node(group(std::move(cell)));
      } else {
        td.children = std::move(cell);
      }
      tr.node(std::move(td));
    }
    table.node(std::move(tr));
  }
  return table;
}

Nodes big_delimiter(Ctx& ctx, std::uint16_t size, BigSide side, const Atom& inner, bool display, unsigned depth) {
  const std::string size_text = std::to_string(size) + "%";
  std::optional<Class> cls;
  if (const auto* c = inner.body.get_if<Body::Char>()) {
    cls = char_glyph(c->ch).cls;
  } else if (const auto* s = inner.body.get_if<Body::Symbol>()) {
    if (auto e = symbols::table::symbol(s->name)) cls = e->cls;
  }
  // The command's side decides; without one, a bar stands on neither.
  const auto* ch = inner.body.get_if<Body::Char>();
  const bool bar = ch && ch->ch == '|';
  if (side == BigSide::Unsaid && !bar) side = cls == Class::Close ? BigSide::Close : cls == Class::Open ? BigSide::Open : side;
  const char* form = side == BigSide::Close ? "postfix" : side == BigSide::Open ? "prefix" : nullptr;
  Nodes nodes;
  nucleus(ctx, inner.body, display, depth, nodes);
  // LibreOffice grows none of a slash, a backslash, an arrow or a corner:
  // such a sign stays the plain sign a row has.
  const DelimForm* f = row_form(inner.body);
  if (f && f->delim && (office_plain_fence(*f->delim) || *f->delim == Delim::UpperLeftCorner ||
                        *f->delim == Delim::UpperRightCorner))
    return nodes;
  for (Node& n : nodes) {
    Element* e = n.element();
    if (!e || !(e->is("mo") || e->is("mi"))) continue;
    // A sized delimiter command (\|, \vert) is a fence, an operator, whatever its glyph's class.
    if (e->is("mi") && inner.body.get_if<Body::Symbol>()) e->name = Element("mo").name;
    e->attr("minsize", size_text).attr("maxsize", size_text).attr("stretchy", "true");
    if (form && e->is("mo")) e->attr("form", form);
  }
  return nodes;
}

Nodes brace_atom(Ctx& ctx, bool under, const Atoms& body, const Atom& atom, bool display, unsigned depth) {
  Node node = Element(under ? "munder" : "mover")
                  .node(stack_part(slot(ctx, body, display, depth)))
                  .node(Element("mo").attr("accent", "true").text(under ? "\u23DF" : "\u23DE"));
  // The label goes on the brace's side; the other script stays a script.
  const std::optional<Atoms>& label = under ? atom.sub : atom.sup;
  const std::optional<Atoms>& other = under ? atom.sup : atom.sub;
  if (label)
    node = Element(under ? "munder" : "mover").node(stack_part(std::move(node))).node(stack_part(slot(ctx, *label, display, depth)));
  if (other || !atom.siblings.empty()) {
    const Atoms* o = other ? &*other : nullptr;
    node = apply_scripts(ctx, std::move(node), under ? nullptr : o, under ? o : nullptr, false, display, depth);
    for (const Sibling& s : atom.siblings) {
      const bool sub = s.kind == ScriptKind::Sub;
      node = apply_scripts(ctx, std::move(node), sub ? &s.atoms : nullptr, sub ? nullptr : &s.atoms, false, display,
                           depth);
    }
  }
  Nodes out;
  out.push_back(std::move(node));
  return out;
}

// LibreOffice takes a lone operator (one without operands) and an over- or
// underscript element directly under another for errors; two empty operands
// and a row around the inner element change nothing for other readers.
Node stack_part(Node n) {
  const Element* e = n.element();
  if (!e) return n;
  if (e->is("mo")) return Element("mrow").node(Element("mrow")).node(std::move(n)).node(Element("mrow"));
  if (e->is("mover") || e->is("munder") || e->is("munderover")) return Element("mrow").node(std::move(n));
  return n;
}

Node stack_over_under(Ctx& ctx, bool under, const Atoms& script, const Atoms& base, bool display, unsigned depth) {
  return Element(under ? "munder" : "mover")
      .node(stack_part(slot(ctx, base, display, depth)))
      .node(stack_part(slot(ctx, script, display, depth)));
}

Node ext_arrow(Ctx& ctx, std::string_view arrow, const std::optional<Atoms>& below, const Atoms& above,
               bool display, unsigned depth) {
  Node mo = stack_part(token("mo", arrow == "arrow.l" ? "\u2190" : "\u2192"));
  if (below)
    return Element("munderover")
        .node(std::move(mo))
        .node(stack_part(slot(ctx, *below, display, depth)))
        .node(stack_part(slot(ctx, above, display, depth)));
  return Element("mover").node(std::move(mo)).node(stack_part(slot(ctx, above, display, depth)));
}

Node negated(std::string_view target) {
  if (auto g = symbols::negated_relation(target)) return token("mo", *g);
  auto base = inlines::negated_base(target);
  if (!base) return token("mi", target);
  const std::string text = base->first + "\u0338";
  switch (base->second) {
    case inlines::BaseKind::Operator: return token("mo", text);
    case inlines::BaseKind::Identifier: return token("mi", text);
    case inlines::BaseKind::Numeral: return token("mn", text);
  }
  return token("mi", target);
}

Node negated_group(Ctx& ctx, const Atoms& atoms, bool display, unsigned depth) {
  return Element("mover")
      .attr("accent", "true")
      .node(slot(ctx, atoms, display, depth))
      .node(Element("mo").attr("accent", "true").text("\u0338"));
}

Nodes modulo(Ctx& ctx, ModKind kind, const std::optional<Atoms>& argument, bool display, unsigned depth) {
  const bool parens = kind == ModKind::Pmod || kind == ModKind::Pod;
  Element outer("mrow");
  outer.node(mspace(kind == ModKind::Mod ? "0.444em" : "0.222em"));
  // The parentheses are a row of their own: LibreOffice reads an opening
  // fence only at the start of a row.
  Element inner("mrow");
  Element& row = parens ? inner : outer;
  if (parens) row.node(stretchy("(", "prefix"));
  if (kind != ModKind::Pod) {
    row.node(Element("mrow").node(Element("mi").attr("mathvariant", "normal").text("mod")).node(token("mo", "\u2061")));
    row.node(mspace("0.222em"));
  }
  if (argument)
    for (Node& n : lower_seq(ctx, *argument, display, depth + 1)) row.children.push_back(std::move(n));
  if (parens) {
    row.node(stretchy(")", "postfix"));
    outer.node(std::move(inner));
  }
  Nodes out;
  out.push_back(std::move(outer));
  return out;
}

}  // namespace velorin::writers::math::mathml::builders
