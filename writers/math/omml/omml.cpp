// Formulas as Office Math markup (the m: elements of WordprocessingML) for
// the DOCX writer: the element tree, runs and their styles, the walk over
// atom lists with \big delimiter pairs and n-ary operators, scripts and
// limits, and one nucleus per atom kind. What Office Math cannot express
// makes the whole formula nothing, and the writer keeps the TeX.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/unicode.hpp"
#include "core/container/xml.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "writers/math/fences.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::omml {

namespace {

namespace xml = core::container::xml;

constexpr unsigned kMaxDepth = core::limits::kMathRenderDepth;
constexpr std::string_view kBlank = "\u200B";

// An element under construction, written as it is built: its start tag
// first (attributes come before any child), then each child as it is
// added. An element that never gets a child closes as <name />.
class Element {
 public:
  explicit Element(const char* name) : name_(name) {
    xml_ += '<';
    xml_ += name;
  }
  Element&& attr(const char* key, std::string_view value) && {
    xml_ += ' ';
    xml_ += key;
    xml_ += "=\"";
    xml::escape_attribute(value, xml_);
    xml_ += '"';
    return std::move(*this);
  }
  Element&& child(Element e) && {
    add(std::move(e));
    return std::move(*this);
  }
  void add(Element e) {
    open();
    e.finish_into(xml_);
  }
  void add_markup(std::string_view markup) {
    if (markup.empty()) return;
    open();
    xml_ += markup;
  }
  void text(std::string_view t) {
    open();
    xml::escape_text(t, xml_);
  }
  void finish_into(std::string& out) {
    close();
    if (out.empty()) {
      out = std::move(xml_);
    } else {
      out += xml_;
    }
  }

 private:
  void open() {
    if (!open_) xml_ += '>';
    open_ = true;
  }
  void close() {
    if (!open_) {
      xml_ += " />";
    } else {
      xml_ += "</";
      xml_ += name_;
      xml_ += '>';
    }
  }

  const char* name_;
  std::string xml_;
  bool open_ = false;
};

// A list of finished elements: their markup, one after another.
struct Elements {
  std::string xml;
  bool empty() const { return xml.empty(); }
  void push_back(Element e) { e.finish_into(xml); }
};

// An element whose only attribute is m:val.
Element val(const char* name, std::string_view value) { return Element(name).attr("m:val", value); }

Element wrap(const char* name, Elements list) {
  Element e(name);
  e.add_markup(list.xml);
  return e;
}

Element wrap1(const char* name, Element only) { return Element(name).child(std::move(only)); }

Element run(std::string_view text, std::optional<Element> props = std::nullopt) {
  Element r("m:r");
  if (props) r.add(std::move(*props));
  Element t("m:t");
  t.text(text);
  r.add(std::move(t));
  return r;
}

// Run properties open with m:lit for a literal run: a sign Word sets as it
// stands and LibreOffice draws as a character, not as an operator or a
// bracket waiting for its partner.
Element run_props(bool literal) {
  Element props("m:rPr");
  if (literal) props.add(Element("m:lit"));
  return props;
}
Element upright_props(bool literal = false) { return run_props(literal).child(val("m:sty", "p")); }
Element upright_run(std::string_view text, bool literal = false) { return run(text, upright_props(literal)); }
Element blank() { return run(kBlank); }

Elements non_empty(Elements list) {
  if (list.empty()) list.push_back(blank());
  return list;
}

Elements one(Element e) {
  Elements list;
  list.push_back(std::move(e));
  return list;
}

void append(Elements& to, Elements more) {
  if (to.xml.empty()) {
    to.xml = std::move(more.xml);
  } else {
    to.xml += more.xml;
  }
}

// The style in force while a list is lowered.
struct RunStyle {
  std::optional<std::string_view> script;  // m:scr value
  std::optional<bool> italic;              // absent: letters italic, the rest upright
  bool styled = false;                     // a style command is in force: full run properties
  bool normal = false;                     // non-math text: m:nor
  bool bold = false;
};

// How a glyph is set when no style command is in force.
enum class LeafKind : std::uint8_t { Letter = 0, Numeral = 1, Upright = 2 };

// Operator names LibreOffice reads as its own words (a limit, or "sup" for
// a superscript), which then want operands the formula does not give.
bool office_word(std::string_view text) {
  return text == "lim" || text == "liminf" || text == "limsup" || text == "sup";
}

// `literal` marks a run that carries properties as literal; a letter or
// numeral in the default style has none and stays as it is. Signs and
// words LibreOffice reads as its own operators are always literal.
Element leaf(std::string_view text, LeafKind kind, const RunStyle& style, bool literal = false) {
  const bool sign = office_operator_glyph(text);
  literal = literal || sign || office_word(text);
  if (style.styled) {
    Element props = run_props(literal);
    if (style.normal) props.add(Element("m:nor"));
    if (style.script) props.add(val("m:scr", *style.script));
    const bool italic = style.italic ? *style.italic : kind == LeafKind::Letter;
    props.add(val("m:sty", italic ? (style.bold ? "bi" : "i") : (style.bold ? "b" : "p")));
    return run(text, std::move(props));
  }
  if (kind == LeafKind::Upright || sign) return run(text, upright_props(literal));
  return run(text);
}

// One rendering: a failure anywhere makes the whole formula nothing.
struct Ctx {
  bool failed = false;
  Elements fail() {
    failed = true;
    return {};
  }
};

Elements lower_seq(Ctx& ctx, std::span<const Atom> atoms, const RunStyle& style, unsigned depth, bool display);
Elements lower_atom(Ctx& ctx, const Atom& atom, const RunStyle& style, unsigned depth, bool display,
                    bool literal = false);
// `literal`: a sign's run is a literal one (Char, Symbol and BigDelim
// bodies; no other body is ever set so).
Elements nucleus(Ctx& ctx, const Body& body, const RunStyle& style, unsigned depth, bool literal = false);

// A list inside a structure: one level deeper, never display, never empty.
Elements ne(Ctx& ctx, std::span<const Atom> atoms, const RunStyle& style, unsigned depth) {
  return non_empty(lower_seq(ctx, atoms, style, depth + 1, false));
}

Element ne_e(Ctx& ctx, std::span<const Atom> atoms, const RunStyle& style, unsigned depth) {
  return wrap("m:e", ne(ctx, atoms, style, depth));
}

// A horizontal brace over (or under) e as a group character.
Element brace_group(Element e, bool under) {
  return Element("m:groupChr")
      .child(Element("m:groupChrPr")
                 .child(val("m:chr", under ? "\u23DF" : "\u23DE"))
                 .child(val("m:pos", under ? "bot" : "top"))
                 .child(val("m:vertJc", under ? "top" : "bot")))
      .child(std::move(e));
}

// --- glyphs

struct Glyph {
  std::string text;
  LeafKind kind;
};

Glyph char_glyph(char32_t c) {
  if (c == '-') return {"\u2212", LeafKind::Upright};
  if (c >= '0' && c <= '9') return {std::string(1, static_cast<char>(c)), LeafKind::Numeral};
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return {std::string(1, static_cast<char>(c)), LeafKind::Letter};
  if ((c >= 0x03B1 && c <= 0x03C9) || c == 0x03D1 || c == 0x03D5 || c == 0x03D6 || c == 0x03F0 || c == 0x03F1 ||
      c == 0x03F5)
    return {unicode::to_utf8(c), LeafKind::Letter};
  return {unicode::to_utf8(c), LeafKind::Upright};
}

std::optional<Glyph> command_glyph(std::string_view name) {
  if (auto g = symbols::greek(name)) {
    std::size_t i = 0;
    const char32_t first = unicode::decode_utf8(*g, i);
    return Glyph{std::string(*g), first >= 0x0391 && first <= 0x03A9 ? LeafKind::Upright : LeafKind::Letter};
  }
  if (auto e = symbols::table::symbol(name))
    return Glyph{std::string(inlines::office_glyph(e->glyph)), e->letterlike ? LeafKind::Letter : LeafKind::Upright};
  if (auto f = symbols::named_function(name)) return Glyph{std::string(f->text), LeafKind::Upright};
  return std::nullopt;
}

Element colon_equals(const RunStyle& style) {
  return Element("m:box")
      .child(wrap1("m:boxPr", val("m:opEmu", "on")))
      .child(wrap1("m:e", leaf(":=", LeafKind::Upright, style)));
}

Elements command_nucleus(Ctx& ctx, std::string_view name, const RunStyle& style, bool literal) {
  struct Space {
    std::string_view name;
    std::string_view text;
  };
  static constexpr Space kSpaces[] = {
      {" ", "\u2005"}, {":", "\u2005"},       {">", "\u2005"},       {",", "\u2009"},
      {";", "\u2004"}, {"!", "\u200B"},       {"quad", "\u2001"},    {"qquad", "\u2001\u2001"},
      {"enspace", "\u2004"},
  };
  for (const Space& s : kSpaces)
    if (s.name == name) return one(run(s.text));
  if (name == "medspace") return one(upright_run("\u205F", literal));
  auto g = command_glyph(name);
  if (!g) return ctx.fail();
  return one(leaf(g->text, g->kind, style, literal));
}

struct NAry {
  std::string chr;
  std::string_view location;
};

std::optional<NAry> n_ary_operator(const Body& body) {
  struct Op {
    std::string_view name;
    char32_t ch;
  };
  static constexpr Op kOps[] = {
      {"sum", 0x2211},  {"prod", 0x220F},  {"coprod", 0x2210}, {"int", 0x222B},    {"iint", 0x222C},
      {"iiint", 0x222D}, {"oint", 0x222E}, {"oiint", 0x222F},  {"oiiint", 0x2230},
  };
  char32_t ch = 0;
  if (const auto* s = body.get_if<Body::Symbol>()) {
    for (const Op& op : kOps)
      if (op.name == s->name) ch = op.ch;
  } else if (const auto* c = body.get_if<Body::Char>()) {
    if ((c->ch >= 0x220F && c->ch <= 0x2211) || (c->ch >= 0x222B && c->ch <= 0x2230)) ch = c->ch;
  }
  if (!ch) return std::nullopt;
  return NAry{unicode::to_utf8(ch), ch <= 0x2211 ? "undOvr" : "subSup"};
}

bool literal_sign(const Body& body);

Element n_ary_element(Ctx& ctx, const NAry& op, const Atom& atom, const Atom* next, const RunStyle& style,
                      unsigned depth) {
  Element props = Element("m:naryPr")
                      .child(val("m:chr", op.chr))
                      .child(val("m:limLoc", op.location))
                      .child(val("m:subHide", atom.sub ? "off" : "on"))
                      .child(val("m:supHide", atom.sup ? "off" : "on"));
  Element sub = wrap("m:sub", atom.sub ? ne(ctx, *atom.sub, style, depth) : one(blank()));
  Element sup = wrap("m:sup", atom.sup ? ne(ctx, *atom.sup, style, depth) : one(blank()));
  Element e = wrap("m:e", next ? non_empty(lower_atom(ctx, *next, style, depth + 1, false, literal_sign(next->body)))
                                : one(blank()));
  return Element("m:nary").child(std::move(props)).child(std::move(sub)).child(std::move(sup)).child(std::move(e));
}

// --- style commands and text arguments

std::optional<RunStyle> styled_style(std::string_view command, const RunStyle& enclosing) {
  struct Entry {
    std::string_view command;
    std::optional<std::string_view> script;
    std::optional<bool> italic;
    bool bold;
  };
  static const Entry kStyles[] = {
      {"bm", std::nullopt, std::nullopt, true},
      {"pmb", std::nullopt, std::nullopt, true},
      {"symbf", std::nullopt, std::nullopt, true},
      {"boldsymbol", std::nullopt, std::nullopt, true},
      // Upright bold, as TeX sets them; bold italic is \boldsymbol's.
      {"mathbf", std::nullopt, false, true},
      {"mathbfup", std::nullopt, false, true},
      {"mathit", std::nullopt, true, false},
      {"mathrm", std::nullopt, false, false},
      {"mathup", std::nullopt, false, false},
      {"mathbfit", std::nullopt, true, true},
      {"mathbb", "double-struck", false, false},
      {"mathds", "double-struck", false, false},
      {"mathcal", "script", false, false},
      {"mathscr", "script", false, false},
      {"mathfrak", "fraktur", false, false},
      {"mathsf", "sans-serif", false, false},
      {"mathsfup", "sans-serif", false, false},
      {"mathsfit", "sans-serif", true, false},
      {"mathtt", "monospace", false, false},
      {"mathbfcal", "script", false, true},
      {"mathbfscr", "script", false, true},
      {"mathbffrak", "fraktur", false, true},
      {"mathbfsfup", "sans-serif", false, true},
      {"mathbfsfit", "sans-serif", true, true},
  };
  for (const Entry& e : kStyles)
    if (e.command == command) return RunStyle{e.script, e.italic, true, false, e.bold};
  static constexpr std::string_view kClasses[] = {"mathop",   "mathord",   "mathrel",  "mathbin",
                                                  "mathopen", "mathclose", "mathpunct"};
  for (std::string_view c : kClasses)
    if (c == command) return RunStyle{enclosing.script, false, true, enclosing.normal, enclosing.bold};
  return std::nullopt;
}

// A brace in a literal or normal-text run draws with a backslash before it
// in LibreOffice: each brace of a text is a lone upright brace run followed
// by an empty run, as a lone brace is written; `part` makes the runs of the
// text between.
template <class Part>
void brace_runs(std::string_view text, Elements& out, Part part) {
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = std::min(text.find_first_of("{}", from), text.size());
    if (at > from) out.push_back(part(text.substr(from, at - from)));
    if (at == text.size()) break;
    out.push_back(upright_run(text.substr(at, 1)));
    out.push_back(run(""));
    from = at + 1;
  }
}

Elements text(Ctx& ctx, const Body::Text& t, unsigned depth) {
  if (t.command == "operatorname" || t.command == "operatorname*") {
    std::string name;
    for (const TextPiece& piece : t.pieces) {
      if (const auto* p = piece.get_if<TextPiece::Text>()) name += p->text;
      else if (const auto* p = piece.get_if<TextPiece::Space>()) name += inlines::text_space(p->space);
      else return ctx.fail();
    }
    // LibreOffice reads many a name as its own command, whatever its case
    // (int, abs, sum, left, color...): an operator name is always a literal.
    if (name.empty()) return one(upright_run(name));
    Elements out;
    brace_runs(name, out, [](std::string_view part) { return upright_run(part, true); });
    return out;
  }
  const auto font = parse::text_font(t.command);
  if (!font) return ctx.fail();
  std::optional<std::string_view> script;
  if (font->family == parse::TextFont::Family::Sans) script = "sans-serif";
  else if (font->family == parse::TextFont::Family::Mono) script = "monospace";
  const RunStyle style{script, font->italic, true, true, font->bold};
  Elements out;
  for (const TextPiece& piece : t.pieces) {
    if (const auto* p = piece.get_if<TextPiece::Text>()) {
      // End spaces turn no-break per run: a run's plain end spaces are
      // dropped, and a brace splits the text into runs.
      brace_runs(p->text, out, [&](std::string_view part) {
        return leaf(inlines::text_words(std::string(part)), LeafKind::Upright, style);
      });
    } else if (const auto* p = piece.get_if<TextPiece::Space>()) {
      out.push_back(leaf(inlines::text_space(p->space), LeafKind::Upright, style));
    } else {
      append(out, lower_seq(ctx, piece.get_if<TextPiece::Math>()->atoms, RunStyle{}, depth + 1, false));
    }
  }
  return out;
}

// --- structures

Element fence(std::string_view open, std::string_view close, Elements children) {
  return Element("m:d")
      .child(Element("m:dPr")
                 .child(val("m:begChr", open))
                 .child(val("m:sepChr", ""))
                 .child(val("m:endChr", close))
                 .child(Element("m:grow")))
      .child(wrap("m:e", std::move(children)));
}

// LibreOffice reads a backslash fence, and a slash at an end, as its own
// operators without operands: the set minus and the division slash draw the
// same strokes.
std::string_view side_glyph(const std::optional<Delim>& d, bool left, bool end = false) {
  if (!d) return {};
  if (*d == Delim::Backslash) return "\u2216";
  if (*d == Delim::Slash && end) return "\u2215";
  const auto& g = inlines::delim_glyphs(*d);
  return left ? g.open : g.close;
}

// A slash, backslash or arrow fence stands only opposite one of its kind,
// and between two of them a middle fence is one of its kind too: LibreOffice
// reads one beside a bracket, a bar or no fence as no formula.
bool office_drawn(const Body::Delimited& d) {
  const bool left = d.left && office_plain_fence(*d.left), right = d.right && office_plain_fence(*d.right);
  if (left != right) return false;
  if (!left) return true;
  for (const Atom& a : d.body) {
    const auto* m = a.body.get_if<Body::MiddleDelim>();
    if (m && m->delim && !office_plain_fence(*m->delim) && *m->delim != Delim::Bar) return false;
  }
  return true;
}

// A fence and the way its shape faces (for a bracket with a side).
struct FenceShape {
  std::optional<Delim> delim;
  bool opening;
};

// Whether LibreOffice draws a delimiter element between these fences: a
// floor or ceiling only opposite one of its family, two angles facing
// opposite ways, and otherwise no closing shape on the left and no opening
// shape on the right.
bool office_fences(FenceShape open, FenceShape close) {
  const auto floor = [](const FenceShape& f) { return f.delim == Delim::Floor || f.delim == Delim::Ceil; };
  if (floor(open) || floor(close)) return floor(open) && floor(close);
  if (open.delim == Delim::Angle && close.delim == Delim::Angle && open.opening != close.opening) return true;
  const auto faces = [](const FenceShape& f, bool opening) {
    return f.delim && sided_bracket(*f.delim) && f.opening == opening;
  };
  return !faces(open, false) && !faces(close, true);
}

// The shape of a sized fence, as its glyph faces whatever side its command
// gives it.
FenceShape sized_shape(const Atom& atom) {
  const DelimForm* f = row_form(atom.body.as<Body::BigDelim>().delim->body);
  return f ? FenceShape{f->delim, f->opening} : FenceShape{std::nullopt, true};
}

// A parenthesis, square bracket, bar or slash run LibreOffice draws only as
// a literal: alone it waits for its partner, or reads its "or" or a division.
bool literal_delim(Delim d) { return d == Delim::Paren || d == Delim::Bracket || d == Delim::Bar || d == Delim::Slash; }

// Fences LibreOffice reads from Office Math as growing ones, between
// which a bar separator is its growing middle line; beside any other (a
// floor, a ceiling, a corner, a slash) that line is no formula, and the
// divides sign stands in for the bar.
bool office_grown(const std::optional<Delim>& d) { return !d || *d <= Delim::Angle; }

// A middle bracket LibreOffice reads neither as a separator (a parenthesis
// or square bracket there is no formula) nor as growing (a brace, an
// angle) is set as a fence of a pair of its own inside the body's.
// LibreOffice grows no floor or ceiling from Office Math: those stay
// separators.
bool nested_middle(const Atom& a) {
  const auto* m = a.body.get_if<Body::MiddleDelim>();
  return m && m->delim &&
         (*m->delim == Delim::Paren || *m->delim == Delim::Bracket || *m->delim == Delim::Brace ||
          *m->delim == Delim::Angle);
}

// A body holding middle brackets: each stands as a fence beside the part of
// the body it faces, which grows it as its own pair's content does (an
// opening one before the part after it, a closing one after the part
// before it); other middle fences stay glyphs where they stand.
Elements nested_middles(Ctx& ctx, const Body::Delimited& d, std::string_view left, std::string_view right,
                        const RunStyle& style, unsigned depth) {
  Elements parts;
  // The parts are lowered in place: a copy of each would copy every pair
  // nested in it once for every level above.
  split_at_middles(d.body, &nested_middle,
                   [&](std::span<const Atom> part, const Body::MiddleDelim* open, const Body::MiddleDelim* close) {
                     Elements inner = lower_seq(ctx, part, style, depth + 2, false);
                     if (!open && !close) return append(parts, std::move(inner));
                     parts.push_back(fence(open ? side_glyph(open->delim, true) : std::string_view(),
                                           close ? side_glyph(close->delim, false) : std::string_view(),
                                           std::move(inner)));
                   });
  if (ctx.failed) return {};
  return one(fence(left, right, std::move(parts)));
}

// `left` and `right` are the fences' glyphs, worked out by the caller.
Elements delimited(Ctx& ctx, const Body::Delimited& d, std::string_view left, std::string_view right,
                   const RunStyle& style, unsigned depth) {
  if (std::ranges::any_of(d.body, nested_middle)) return nested_middles(ctx, d, left, right, style, depth);
  const Body::MiddleDelim* last = nullptr;
  bool mixed = false;
  for (const Atom& a : d.body) {
    const auto* m = a.body.get_if<Body::MiddleDelim>();
    if (!m) continue;
    if (last && side_glyph(last->delim, last->opening) != side_glyph(m->delim, m->opening)) mixed = true;
    last = m;
  }
  // A bar separator is LibreOffice's growing middle line only between
  // fences it grows.
  const bool grown_ends = office_grown(d.left) && office_grown(d.right);
  const auto separator = [&](const Body::MiddleDelim& m) {
    return !grown_ends && m.delim == Delim::Bar ? std::string_view("\u2223") : side_glyph(m.delim, m.opening);
  };
  // The delimiter element has one separator for all its parts: middle fences
  // that differ stay glyphs of their own in a single part.
  if (!last || mixed) return one(fence(left, right, lower_seq(ctx, d.body, style, depth + 1, false)));
  Element dpr = Element("m:dPr")
                    .child(val("m:begChr", left))
                    .child(val("m:sepChr", separator(*last)))
                    .child(val("m:endChr", right))
                    .child(Element("m:grow"));
  Element out = Element("m:d").child(std::move(dpr));
  const std::span<const Atom> body(d.body);
  std::size_t from = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (!body[i].body.is<Body::MiddleDelim>()) continue;
    out.add(ne_e(ctx, body.subspan(from, i - from), style, depth));
    from = i + 1;
  }
  out.add(ne_e(ctx, body.subspan(from), style, depth));
  return one(std::move(out));
}

Element fraction(Ctx& ctx, const Atoms& num, const Atoms& den, std::string_view type, const RunStyle& style,
                 unsigned depth) {
  Element n = wrap("m:num", ne(ctx, num, style, depth));
  Element d = wrap("m:den", ne(ctx, den, style, depth));
  return Element("m:f").child(wrap1("m:fPr", val("m:type", type))).child(std::move(n)).child(std::move(d));
}

Element radical(Ctx& ctx, const Body::Radical& r, const RunStyle& style, unsigned depth) {
  Element e = ne_e(ctx, r.radicand, style, depth);
  if (r.index) return Element("m:rad").child(wrap("m:deg", ne(ctx, *r.index, style, depth))).child(std::move(e));
  return Element("m:rad")
      .child(wrap1("m:radPr", val("m:degHide", "on")))
      .child(Element("m:deg"))
      .child(std::move(e));
}

// A cell or row of a grid: LibreOffice reads an empty one, or one holding
// only a blank run or white space, as no formula; a word joiner draws as
// nothing in both it and Word.
Element cell_e(Elements content) {
  if (content.empty()) content.push_back(run("\u2060"));
  return wrap("m:e", std::move(content));
}

// A matrix centres its columns; a table aligns them as its kind does.
Element grid_body(Ctx& ctx, const Rows& rows, const Body::Table* table, const RunStyle& style, unsigned depth) {
  std::size_t n = 0;
  for (const Cells& row : rows) n = std::max(n, row.size());
  Element mcs("m:mcs");
  for (std::size_t j = 0; j < n; ++j) {
    const ColumnAlign align = table ? parse::column_align(*table, j) : ColumnAlign::Center;
    mcs.add(wrap1("m:mc",
                  Element("m:mcPr").child(val("m:mcJc", parse::align_name(align))).child(val("m:count", "1"))));
  }
  Element m = Element("m:m").child(Element("m:mPr")
                                       .child(val("m:baseJc", "center"))
                                       .child(val("m:plcHide", "on"))
                                       .child(std::move(mcs)));
  const std::size_t padded = parse::padded_width(rows);
  for (const Cells& row : rows) {
    Element mr("m:mr");
    for (const Atoms& cell : row) {
      // An operator alone in a cell (an array's `=` column) is set as text:
      // LibreOffice drops an operator without operands.
      if (!inlines::lone_operator(cell)) {
        mr.add(cell_e(lower_seq(ctx, cell, style, depth + 1, false)));
        continue;
      }
      RunStyle text = style;
      text.styled = text.normal = true;
      text.italic = false;
      mr.add(ne_e(ctx, cell, text, depth));
    }
    for (std::size_t j = row.size(); j < padded; ++j) mr.add(cell_e({}));
    m.add(std::move(mr));
  }
  return m;
}

Element matrix(Ctx& ctx, const Body::Matrix& mx, const RunStyle& style, unsigned depth) {
  Element body = grid_body(ctx, mx.rows, nullptr, style, depth);
  switch (mx.fence) {
    case MatrixFence::Plain: return body;
    case MatrixFence::Paren: return fence("(", ")", one(std::move(body)));
    case MatrixFence::Bracket: return fence("[", "]", one(std::move(body)));
    case MatrixFence::Brace: return fence("{", "}", one(std::move(body)));
    case MatrixFence::Bar: return fence("\u2223", "\u2223", one(std::move(body)));
    case MatrixFence::DoubleBar:
      return fence(side_glyph(Delim::DoubleBar, true), side_glyph(Delim::DoubleBar, false), one(std::move(body)));
  }
  return body;
}

Element grid(Ctx& ctx, const Body::Table& t, const RunStyle& style, unsigned depth) {
  switch (t.kind) {
    case TableKind::Align: {
      std::size_t longest = 0;
      for (const Cells& row : t.rows) longest = std::max(longest, row.size());
      if (longest <= 1) return grid_body(ctx, t.rows, &t, style, depth);
      Element arr("m:eqArr");
      for (const Cells& row : t.rows) {
        Elements content;
        for (std::size_t j = 0; j < row.size(); ++j) {
          // LibreOffice reads the alignment mark as its "and", which
          // wants an operand before it: a word joiner, drawn as nothing in
          // both it and Word, stands in for an empty first cell.
          if (j == 1 && content.empty()) content.push_back(run("\u2060"));
          if (j > 0) content.push_back(run("&"));
          append(content, lower_seq(ctx, row[j], style, depth + 1, false));
        }
        arr.add(cell_e(std::move(content)));
      }
      return arr;
    }
    case TableKind::Cases: return fence("{", "", one(grid_body(ctx, t.rows, &t, style, depth)));
    default: break;
  }
  return grid_body(ctx, t.rows, &t, style, depth);
}

Element over_bar(std::string_view position, Element e) {
  return Element("m:bar").child(wrap1("m:barPr", val("m:pos", position))).child(std::move(e));
}

Elements accent(Ctx& ctx, const Body::Accent& a, const RunStyle& style, unsigned depth) {
  Element e = ne_e(ctx, a.base, style, depth);
  if (a.command == "overline") return one(over_bar("top", std::move(e)));
  if (a.command == "underline") return one(over_bar("bot", std::move(e)));
  struct Mark {
    std::string_view command;
    std::string_view chr;
  };
  static constexpr Mark kMarks[] = {
      {"hat", "\u0302"},           {"widehat", "\u0302"},       {"tilde", "\u0303"},
      {"widetilde", "\u0303"},     {"bar", "\u203E"},           {"vec", "\u20D7"},
      {"overrightarrow", "\u20D7"}, {"dot", "\u0307"},          {"ddot", "\u0308"},
      {"dddot", "\u20DB"},         {"ddddot", "\u20DC"},        {"check", "\u030C"},
      {"breve", "\u0306"},         {"acute", "\u0301"},         {"grave", "\u0300"},
      {"mathring", "\u030A"},      {"overleftarrow", "\u20D6"}, {"overleftrightarrow", "\u20E1"},
      {"underleftarrow", "\u20EE"}, {"underrightarrow", "\u20EF"},
  };
  for (const Mark& m : kMarks)
    if (m.command == a.command)
      return one(Element("m:acc").child(wrap1("m:accPr", val("m:chr", m.chr))).child(std::move(e)));
  return ctx.fail();
}

Element cancel(Ctx& ctx, int stroke, const Atoms& atoms, const RunStyle& style, unsigned depth) {
  Element pr = Element("m:borderBoxPr")
                   .child(val("m:hideTop", "1"))
                   .child(val("m:hideBot", "1"))
                   .child(val("m:hideLeft", "1"))
                   .child(val("m:hideRight", "1"));
  if (stroke != 1) pr.add(val("m:strikeBLTR", "1"));
  if (stroke != 0) pr.add(val("m:strikeTLBR", "1"));
  return Element("m:borderBox").child(std::move(pr)).child(ne_e(ctx, atoms, style, depth));
}

Elements styled(Ctx& ctx, const Body::Styled& s, const RunStyle& style, unsigned depth) {
  if (s.command == "boxed") return one(wrap1("m:borderBox", ne_e(ctx, s.body, style, depth)));
  if (s.command == "cancel") return one(cancel(ctx, 0, s.body, style, depth));
  if (s.command == "bcancel") return one(cancel(ctx, 1, s.body, style, depth));
  if (s.command == "xcancel") return one(cancel(ctx, 2, s.body, style, depth));
  auto inner = styled_style(s.command, style);
  if (!inner) return ctx.fail();
  return lower_seq(ctx, s.body, *inner, depth + 1, false);
}

Elements modulo(Ctx& ctx, const Body::Modulo& m, const RunStyle& style, unsigned depth) {
  Elements out;
  out.push_back(run(m.kind == ModKind::Mod ? "\u2004" : "\u2005"));
  const bool parens = m.kind == ModKind::Pmod || m.kind == ModKind::Pod;
  if (parens) out.push_back(upright_run("("));
  if (m.kind != ModKind::Pod) {
    out.push_back(upright_run("mod"));
    out.push_back(run("\u2005"));
  }
  if (m.argument) append(out, lower_seq(ctx, *m.argument, style, depth + 1, false));
  if (parens) out.push_back(upright_run(")"));
  return out;
}

Elements negated(Ctx& ctx, std::string_view target) {
  if (symbols::is_unnegatable(target)) return ctx.fail();
  if (auto g = symbols::negated_relation(target)) return one(upright_run(*g));
  auto base = inlines::negated_base(target);
  if (!base) return ctx.fail();
  std::string text = base->first + "\u0338";
  if (base->second != inlines::BaseKind::Operator) return one(run(text));
  return one(Element("m:box")
                 .child(wrap1("m:boxPr", val("m:opEmu", "on")))
                 .child(wrap1("m:e", upright_run(text))));
}

Elements nucleus_of(Ctx& ctx, const Body& body, const RunStyle& style, unsigned depth, bool literal) {
  using K = Body::Kind;
  switch (body.kind()) {
    case K::Symbol: return command_nucleus(ctx, body.as<Body::Symbol>().name, style, literal);
    case K::Char: {
      Glyph g = char_glyph(body.as<Body::Char>().ch);
      return one(leaf(g.text, g.kind, style, literal));
    }
    case K::ColonEquals: return one(colon_equals(style));
    case K::Number: return one(leaf(body.as<Body::Number>().digits, LeafKind::Numeral, style));
    case K::EmptyBase:
    case K::EmptyGroup: return one(blank());
    case K::Primes: return one(leaf(inlines::prime_marks(body.as<Body::Primes>().count), LeafKind::Upright, style));
    case K::Group: return lower_seq(ctx, body.as<Body::Group>().atoms, style, depth + 1, false);
    case K::Accent: return accent(ctx, body.as<Body::Accent>(), style, depth);
    case K::Styled: return styled(ctx, body.as<Body::Styled>(), style, depth);
    case K::Fraction: {
      const auto& f = body.as<Body::Fraction>();
      return one(fraction(ctx, f.numerator, f.denominator, f.text_style ? "lin" : "bar", style, depth));
    }
    case K::Radical: return one(radical(ctx, body.as<Body::Radical>(), style, depth));
    case K::Text: return text(ctx, body.as<Body::Text>(), depth);
    case K::Binomial: {
      const auto& b = body.as<Body::Binomial>();
      static constexpr std::string_view kFence[][2] = {{"(", ")"}, {"{", "}"}, {"[", "]"}};
      const auto& f = kFence[static_cast<std::size_t>(b.fence)];
      return one(fence(f[0], f[1], one(fraction(ctx, b.top, b.bottom, "noBar", style, depth))));
    }
    case K::Matrix: return one(matrix(ctx, body.as<Body::Matrix>(), style, depth));
    case K::Delimited: {
      const auto& d = body.as<Body::Delimited>();
      if (!office_drawn(d)) return ctx.fail();
      const std::string_view left = side_glyph(d.left, !d.left_turned, true),
                         right = side_glyph(d.right, d.right_turned, true);
      if (!office_fences({d.left, !d.left_turned}, {d.right, d.right_turned})) {
        // No delimiter element LibreOffice draws: the fences stay glyphs
        // beside what they hold, as lone sized fences are written.
        Elements out;
        if (!left.empty()) out.push_back(upright_run(left, literal_delim(*d.left)));
        append(out, lower_seq(ctx, d.body, style, depth + 1, false));
        if (!right.empty()) out.push_back(upright_run(right, literal_delim(*d.right)));
        return out;
      }
      return delimited(ctx, d, left, right, style, depth);
    }
    case K::MiddleDelim: {
      const auto& m = body.as<Body::MiddleDelim>();
      if (!m.delim) return {};
      // Among separators of other kinds a bar is a character of its own.
      return one(upright_run(side_glyph(m.delim, m.opening), *m.delim == Delim::Bar));
    }
    case K::Modulo: return modulo(ctx, body.as<Body::Modulo>(), style, depth);
    case K::Negated: return negated(ctx, body.as<Body::Negated>().target);
    case K::NegatedGroup:
      return one(Element("m:acc")
                     .child(wrap1("m:accPr", val("m:chr", "\u0338")))
                     .child(ne_e(ctx, body.as<Body::NegatedGroup>().atoms, style, depth)));
    case K::BigDelim: return nucleus(ctx, body.as<Body::BigDelim>().delim->body, style, depth, literal);
    case K::Brace: {
      const auto& b = body.as<Body::Brace>();
      Element e = ne_e(ctx, b.body, style, depth);
      if (b.under) return one(Element("m:limLow").child(std::move(e)).child(wrap1("m:lim", upright_run("\u23DF"))));
      return one(brace_group(std::move(e), false));
    }
    case K::Stack: {
      const auto& s = body.as<Body::Stack>();
      Element base = ne_e(ctx, s.base, style, depth);
      Element lim = wrap("m:lim", ne(ctx, s.script, style, depth));
      return one(Element(s.under ? "m:limLow" : "m:limUpp").child(std::move(base)).child(std::move(lim)));
    }
    case K::Table: return one(grid(ctx, body.as<Body::Table>(), style, depth));
    case K::ExtensibleArrow: {
      const auto& a = body.as<Body::ExtensibleArrow>();
      std::string_view arrow = a.arrow == "arrow.r" ? "\u2192" : a.arrow == "arrow.l" ? "\u2190" : "";
      if (arrow.empty()) return ctx.fail();
      Element x = Element("m:limUpp")
                      .child(wrap1("m:e", upright_run(arrow)))
                      .child(wrap("m:lim", ne(ctx, a.above, style, depth)));
      if (!a.below) return one(std::move(x));
      return one(Element("m:limLow")
                     .child(wrap1("m:e", std::move(x)))
                     .child(wrap("m:lim", ne(ctx, *a.below, style, depth))));
    }
    case K::Label: return {};
  }
  return ctx.fail();
}

// LibreOffice cannot read a run holding only a brace where a group ends or
// as a script's base, literal or not; an empty run after it lets it draw
// the brace there. Added after every such run, as where it ends up is
// known only to the lists around it.
Elements nucleus(Ctx& ctx, const Body& body, const RunStyle& style, unsigned depth, bool literal) {
  Elements out = nucleus_of(ctx, body, style, depth, literal);
  static constexpr std::string_view kBraces[] = {"<m:t>{</m:t></m:r>", "<m:t>}</m:t></m:r>"};
  for (std::string_view end : kBraces)
    if (out.xml.ends_with(end)) {
      out.push_back(run(""));
      break;
    }
  return out;
}

// --- lists, scripts and limits

bool limits_body(const Body& body) {
  if (const auto* s = body.get_if<Body::Symbol>()) {
    if (auto f = symbols::named_function(s->name); f && f->takes_limits) return true;
    static constexpr std::string_view kBig[] = {"bigcup", "bigcap", "bigvee", "bigwedge", "bigsqcup"};
    for (std::string_view n : kBig)
      if (n == s->name) return true;
    return false;
  }
  if (const auto* c = body.get_if<Body::Char>())
    return (c->ch >= 0x22C0 && c->ch <= 0x22C3) || c->ch == 0x2A06;
  if (const auto* t = body.get_if<Body::Text>()) return t->command == "operatorname*";
  return false;
}

// The script element of one run: sub, sup or both.
const char* script_element(const ScriptRun& run) {
  bool sub = false, sup = false;
  for (const auto& entry : run.scripts) (entry.second == ScriptKind::Sub ? sub : sup) = true;
  return sub && sup ? "m:sSubSup" : sub ? "m:sSub" : "m:sSup";
}

Elements lower_atom(Ctx& ctx, const Atom& atom, const RunStyle& style, unsigned depth, bool display, bool literal) {
  // LibreOffice draws an underbrace with a label under it only as a group
  // character: the brace as a limit of its own leaves no room for the label.
  const auto* under = atom.body.get_if<Body::Brace>();
  const bool labelled = under && under->under &&
                        (atom.sub || std::ranges::any_of(atom.siblings, [](const Sibling& s) {
                           return s.kind == ScriptKind::Sub;
                         }));
  Elements base = labelled ? one(brace_group(ne_e(ctx, under->body, style, depth), true))
                           : nucleus(ctx, atom.body, style, depth, literal);
  if (ctx.failed) return {};
  if (display && atom.siblings.empty() && (atom.sub || atom.sup) && limits_body(atom.body)) {
    Elements x = non_empty(std::move(base));
    if (atom.sup) {
      Element lim = wrap("m:lim", ne(ctx, *atom.sup, style, depth));
      x = one(Element("m:limUpp").child(wrap("m:e", std::move(x))).child(std::move(lim)));
    }
    if (atom.sub) {
      Element lim = wrap("m:lim", ne(ctx, *atom.sub, style, depth));
      x = one(Element("m:limLow").child(wrap("m:e", std::move(x))).child(std::move(lim)));
    }
    return x;
  }
  std::vector<ScriptRun> runs = atom.script_runs();
  if (const auto* brace = atom.body.get_if<Body::Brace>()) {
    const ScriptKind wanted = brace->under ? ScriptKind::Sub : ScriptKind::Sup;
    const Atoms* label = nullptr;
    for (ScriptRun& r : runs) {
      for (auto it = r.scripts.begin(); it != r.scripts.end(); ++it) {
        if (it->second == wanted) {
          label = it->first;
          r.scripts.erase(it);
          break;
        }
      }
      if (label) break;
    }
    if (label) {
      std::erase_if(runs, [](const ScriptRun& r) { return r.scripts.empty(); });
      Element e = wrap("m:e", non_empty(std::move(base)));
      Element lim = wrap("m:lim", ne(ctx, *label, style, depth));
      base = one(Element(brace->under ? "m:limLow" : "m:limUpp").child(std::move(e)).child(std::move(lim)));
    }
  }
  if (runs.empty()) return base;
  // Each run takes what precedes it as its base. The nesting is written
  // from both ends, the opening tags of a chain of runs before its first
  // base and each run's scripts after it, so that no base is copied once per
  // run.
  Elements acc;
  std::size_t k = 0;
  while (k < runs.size()) {
    if (runs[k].new_base) {
      append(acc, std::move(base));
      base = one(blank());
    }
    std::size_t end = k + 1;
    while (end < runs.size() && !runs[end].new_base) ++end;
    std::string xml;
    for (std::size_t j = end; j-- > k;) {
      xml += '<';
      xml += script_element(runs[j]);
      xml += "><m:e>";
    }
    xml += non_empty(std::move(base)).xml;
    for (std::size_t j = k; j < end; ++j) {
      const Atoms* sub = nullptr;
      const Atoms* sup = nullptr;
      for (const auto& [list, kind] : runs[j].scripts) (kind == ScriptKind::Sub ? sub : sup) = list;
      xml += "</m:e>";
      if (sub) wrap("m:sub", ne(ctx, *sub, style, depth)).finish_into(xml);
      if (sup) wrap("m:sup", ne(ctx, *sup, style, depth)).finish_into(xml);
      xml += "</";
      xml += script_element(runs[j]);
      xml += '>';
    }
    base.xml = std::move(xml);
    k = end;
  }
  append(acc, std::move(base));
  return acc;
}

std::optional<std::string> delimiter_glyph(const Body& inner) {
  if (const auto* c = inner.get_if<Body::Char>()) return char_glyph(c->ch).text;
  auto g = command_glyph(inner.as<Body::Symbol>().name);
  if (!g) return std::nullopt;
  return std::move(g->text);
}

// The atoms a large operator with limits takes as its body: the one after
// each, which takes no part in the pairings of the row.
std::vector<bool> operator_bodies(std::span<const Atom> atoms) {
  std::vector<bool> apart(atoms.size(), false);
  for (std::size_t i = 0; i + 1 < atoms.size(); ++i) {
    const Atom& a = atoms[i];
    if (n_ary_operator(a.body) && (a.sub || a.sup) && a.siblings.empty()) apart[++i] = true;
  }
  return apart;
}

// The glyph of a sign LibreOffice cannot draw from a run on its own: a
// parenthesis or square bracket (it waits for the partner), a vertical bar
// (its "or"), a slash (a division without operands).
bool literal_sign(const Body& body) {
  const Body* b = &body;
  if (const auto* big = body.get_if<Body::BigDelim>()) b = &big->delim->body;
  const DelimForm* f = row_form(*b);
  if (!f || !f->delim) return false;
  return literal_delim(*f->delim);
}

// Whether an atom beside a slash is an operand of the division LibreOffice
// reads: no operator, no space, no other slash, no bracket but the one
// closing (before) or opening (after) a group.
bool operand(const Atom& a, symbols::Class bracket) {
  if (inlines::space_atom(a)) return false;
  if (const auto* c = a.body.get_if<Body::Char>(); c && c->ch == '/') return false;
  const symbols::Class cls = sign_class(a).value_or(symbols::Class::Ord);
  return cls == symbols::Class::Ord || cls == bracket;
}

// Whether the atom at k is an asterisk right after a binary operator or a
// relation (`a**2`, `= *`): LibreOffice reads the asterisk as an operator
// wanting an operand before it.
bool star_after_operator(RowView atoms, std::size_t k) {
  const auto* c = atoms[k].body.get_if<Body::Char>();
  if (!c || c->ch != '*' || atoms[k].scripted()) return false;
  const auto before = sign_class(atoms[k - 1]);
  return before == symbols::Class::Bin || before == symbols::Class::Rel;
}

// One row of a list: all its atoms, or those a sized pair holds (its
// nested pairs standing as their opening fences), at their places in the
// list.
struct Row {
  std::span<const Atom> atoms;          // the list
  const std::vector<std::size_t>* at;  // the row's places; null: the whole list
  std::span<const Atom> span;          // the atoms from the row's first to its last
};

// Which atoms of a row are written as literal runs: every vertical bar,
// since LibreOffice reads a bar run as its "or"; a bracket without its
// partner (a closing one with scripts has none: LibreOffice reads the
// script's base alone); a slash with nothing on one side; an operator
// alone in its list; a relation right after an operator. A pair's fences
// are no operands to LibreOffice, nor is the end of a list: a binary sign
// or relation ending a row, or opening it (a sign that cannot stand
// first), is literal. Each row is judged on its own, as a pair of sized
// fences is a group.
void literal_row(const Row& r, const std::vector<bool>& apart, const std::vector<std::size_t>& big_match, bool text,
                 std::vector<bool>& literal) {
  const RowView atoms(r.atoms, r.at);
  const auto place = [&](std::size_t k) { return atoms.place(k); };
  const std::vector<BracketSide> brackets = pair_brackets(atoms, false, &apart);
  const std::vector<BarSide> bars = pair_bars(atoms, brackets);
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const std::size_t i = place(k);
    const Body& body = atoms[k].body;
    if (!literal_sign(body)) continue;
    if (body.get_if<Body::BigDelim>()) {
      literal[i] = big_match.empty() || big_match[i] == kAlone;
      continue;
    }
    const auto* c = body.get_if<Body::Char>();
    if (c && c->ch == '/') {
      // LibreOffice reads a scripted slash as a division of empty operands.
      literal[i] = atoms[k].scripted() || k == 0 || k + 1 == atoms.size() || apart[i] ||
                   !operand(atoms[k - 1], symbols::Class::Close) || !operand(atoms[k + 1], symbols::Class::Open);
      continue;
    }
    literal[i] = bars[k] != BarSide::None || brackets[k] == BracketSide::Lone;
  }
  for (std::size_t k = 1; k < atoms.size(); ++k)
    if (relation_after_operator(atoms, k) || star_after_operator(atoms, k)) literal[place(k)] = true;
  // An operator alone in its list (a script `^+`, `_*`) has no operands.
  // (Spaces beside it are runs without properties, which stay as they are;
  // an operator set as text is drawn already.)
  if (!text && inlines::lone_operator(r.span)) {
    for (std::size_t k = 0; k < atoms.size(); ++k) literal[place(k)] = true;
    return;
  }
  if (text) return;
  std::size_t first = 0, last = atoms.size();
  while (first < atoms.size() && inlines::space_atom(atoms[first])) ++first;
  while (last > first && inlines::space_atom(atoms[last - 1])) --last;
  if (first == last) return;
  const auto sign = [&](std::size_t k) {
    const auto cls = sign_class(atoms[k]);
    return cls == symbols::Class::Bin || cls == symbols::Class::Rel;
  };
  if (sign(last - 1)) literal[place(last - 1)] = true;
  if (sign(first) && !stands_first(atoms[first].body)) literal[place(first)] = true;
}

// The literal runs of a list, each sized pair's content judged as a row of
// its own; every atom is in one row, so the list is walked once.
std::vector<bool> literal_atoms(std::span<const Atom> atoms, const std::vector<bool>& apart,
                                const std::vector<std::size_t>& big_match, bool text) {
  std::vector<bool> literal(atoms.size(), false);
  if (big_match.empty()) {
    literal_row({atoms, nullptr, atoms}, apart, big_match, text, literal);
    return literal;
  }
  // The rows still open: the list's, then each open pair's inward.
  std::vector<std::vector<std::size_t>> rows(1);
  std::vector<std::size_t> opened;  // where each open pair's content starts
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const std::size_t p = big_match[i];
    if (p != kAlone && p < i) {
      const std::span<const Atom> content(atoms.data() + opened.back(), i - opened.back());
      literal_row({atoms, &rows.back(), content}, apart, big_match, text, literal);
      rows.pop_back();
      opened.pop_back();
      continue;
    }
    rows.back().push_back(i);
    if (p != kAlone) {
      rows.emplace_back();
      opened.push_back(i + 1);
    }
  }
  literal_row({atoms, &rows.front(), atoms}, apart, big_match, text, literal);
  return literal;
}

Elements lower_list(Ctx& ctx, std::span<const Atom> atoms, const RunStyle& style, unsigned depth, bool display) {
  Elements out;
  // A pair becomes one delimiter element around what lies between; its
  // markup is written in place, start tags first, so that nested pairs
  // never copy their contents.
  // Scripts on a closing delimiter would have to wrap the whole pair,
  // whose start is written already: such a delimiter closes nothing.
  const std::vector<bool> apart = operator_bodies(atoms);
  std::size_t nesting = 0;
  std::vector<std::size_t> match = pair_sized(atoms, false, &apart, nesting);
  // A pair LibreOffice draws no delimiter element for is two lone fences.
  for (std::size_t i = 0; i < match.size(); ++i) {
    if (match[i] == kAlone || match[i] < i) continue;
    if (!office_fences(sized_shape(atoms[i]), sized_shape(atoms[match[i]]))) {
      match[match[i]] = kAlone;
      match[i] = kAlone;
    }
  }
  const std::vector<bool> literal = literal_atoms(atoms, apart, match, style.normal);
  std::vector<std::size_t> content_at;  // where each open pair's content starts
  std::size_t i = 0;
  while (i < atoms.size() && !ctx.failed) {
    const Atom& atom = atoms[i];
    if (!match.empty() && match[i] != kAlone) {
      auto glyph = delimiter_glyph(atom.body.as<Body::BigDelim>().delim->body);
      if (!glyph) return ctx.fail();
      if (match[i] > i) {
        auto close = delimiter_glyph(atoms[match[i]].body.as<Body::BigDelim>().delim->body);
        if (!close) return ctx.fail();
        out.xml += "<m:d>";
        Element("m:dPr")
            .child(val("m:begChr", *glyph))
            .child(val("m:sepChr", ""))
            .child(val("m:endChr", *close))
            .child(Element("m:grow"))
            .finish_into(out.xml);
        out.xml += "<m:e>";
        content_at.push_back(out.xml.size());
      } else {
        if (out.xml.size() == content_at.back()) {
          // Nothing between the two: an empty m:e closes itself.
          out.xml.resize(out.xml.size() - std::string_view("<m:e>").size());
          out.xml += "<m:e /></m:d>";
        } else {
          out.xml += "</m:e></m:d>";
        }
        content_at.pop_back();
      }
      ++i;
      continue;
    }
    if (const auto fence = sized_fence(atom); fence && !atom.scripted() && fence->side == BarSide::Open) {
      // An opening delimiter that nothing closes stays a plain symbol.
      const Body& inner = atom.body.as<Body::BigDelim>().delim->body;
      if (!delimiter_glyph(inner)) return ctx.fail();
      append(out, nucleus(ctx, inner, style, depth, literal[i]));
      ++i;
      continue;
    }
    if (auto op = n_ary_operator(atom.body); op && (atom.sub || atom.sup) && atom.siblings.empty()) {
      const Atom* next = i + 1 < atoms.size() ? &atoms[i + 1] : nullptr;
      out.push_back(n_ary_element(ctx, *op, atom, next, style, depth));
      i += next ? 2 : 1;
      continue;
    }
    append(out, lower_atom(ctx, atom, style, depth, display, literal[i]));
    ++i;
  }
  if (ctx.failed) return {};
  return out;
}

Elements lower_seq(Ctx& ctx, std::span<const Atom> atoms, const RunStyle& style, unsigned depth, bool display) {
  if (ctx.failed) return {};
  if (depth > kMaxDepth) return ctx.fail();
  return core::stack::ensure_writer_stack([&] { return lower_list(ctx, atoms, style, depth, display); });
}

}  // namespace

std::optional<std::string> to_omml(std::string_view source, bool display) {
  auto atoms = parse::parse(source);
  if (!atoms) return std::nullopt;
  Ctx ctx;
  Elements list = lower_seq(ctx, *atoms, RunStyle{}, 0, display);
  if (ctx.failed) return std::nullopt;
  Element math = wrap("m:oMath", std::move(list));
  std::string out;
  out.reserve(source.size() * 8 + 64);
  if (display) {
    Element para = Element("m:oMathPara")
                       .child(wrap1("m:oMathParaPr", val("m:jc", "center")))
                       .child(std::move(math));
    para.finish_into(out);
  } else {
    math.finish_into(out);
  }
  return out;
}

}  // namespace velorin::writers::math::omml
