// One atom's nucleus as MathML: token elements, spaces, accents, styles,
// fractions, radicals and text; the rest goes to the builders.
#include <string>
#include <utility>

#include "ast/unicode.hpp"
#include "writers/math/fences.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/mathml/lower.hpp"
#include "writers/math/parse/parse.hpp"

namespace velorin::writers::math::mathml {

namespace {

// A token element made in place at the end of out.
void put_token(Nodes& out, const Name& name, std::string_view text) {
  if (office_operator_glyph(text)) {
    // Marked as a sign set as text, as a lone bracket is, for readers.
    out.push_back(delimiter_text(std::string(text)));
    return;
  }
  out.emplace_back(std::in_place_type<Element>, name, text);
}

std::optional<std::string_view> space_width(std::string_view name) {
  struct Width {
    std::string_view name;
    std::string_view width;
  };
  // The control space is a space too: as a token holding the character,
  // LibreOffice shows an error where it ends a row, and readers drop it.
  static constexpr Width kWidths[] = {
      {" ", "0.222em"},        {"!", "-0.167em"},       {",", "0.167em"},        {":", "0.222em"},         {">", "0.222em"},
      {";", "0.278em"},        {"quad", "1em"},         {"qquad", "2em"},         {"enspace", "0.5em"},
      {"medspace", "0.222em"}, {"thinspace", "0.167em"}, {"thickspace", "0.278em"}, {"negthinspace", "-0.167em"},
  };
  for (const Width& w : kWidths)
    if (w.name == name) return w.width;
  return std::nullopt;
}

void symbol(const std::string& name, Nodes& out) {
  if (auto width = space_width(name)) return out.push_back(Element("mspace").attr("width", std::string(*width)));
  if (auto g = symbols::greek(name)) return put_token(out, "mi", *g);
  if (auto e = symbols::table::symbol(name)) {
    const std::string_view glyph = inlines::office_glyph(e->glyph);
    return put_token(out, e->letterlike || e->cls == Class::Ord ? "mi" : "mo", glyph);
  }
  if (auto f = symbols::named_function(name)) return put_token(out, "mi", f->text);
  put_token(out, "mi", name);
}

void character(char32_t ch, Nodes& out) {
  const char ascii = static_cast<char>(ch);
  if (ch >= '0' && ch <= '9') return put_token(out, "mn", std::string_view(&ascii, 1));
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return put_token(out, "mi", std::string_view(&ascii, 1));
  if (ch >= 0xAA && unicode::is_alphabetic(ch)) return put_token(out, "mi", unicode::to_utf8(ch));
  CharGlyph g = char_glyph(ch);
  put_token(out, g.cls == Class::Ord ? "mi" : "mo", g.glyph);
}

// An accent is the base with its mark over or under it as an accent
// operator. The marks are spacing characters and the over- or underscript
// element carries no accent attribute of its own: LibreOffice draws neither
// combining marks nor the scripts of such an element, and MathML takes the
// accent from the mark. A wide accent has a stretchy mark, so that a reader
// tells a hat from a wide hat; a bar and an overline differ by their marks.
Node accent(Ctx& ctx, const Body::Accent& a, bool display, unsigned depth) {
  Node base = builders::stack_part(slot(ctx, a.base, display, depth));
  struct Mark {
    std::string_view command;
    std::string_view mark;
    bool wide;
  };
  static constexpr Mark kUnder[] = {
      {"underline", "\u203E", true}, {"underleftarrow", "\u2190", true}, {"underrightarrow", "\u2192", true},
  };
  static constexpr Mark kOver[] = {
      {"grave", "\u02CB", false},         {"acute", "\u00B4", false},         {"hat", "\u02C6", false},
      {"widehat", "\u02C6", true},        {"tilde", "\u02DC", false},         {"widetilde", "\u02DC", true},
      {"breve", "\u02D8", false},         {"dot", "\u02D9", false},           {"ddot", "\u00A8", false},
      {"mathring", "\u02DA", false},      {"check", "\u02C7", false},         {"vec", "\u2192", false},
      {"overrightarrow", "\u2192", true}, {"overleftarrow", "\u2190", true},  {"overleftrightarrow", "\u2194", true},
      // No spacing form: the combining marks.
      {"dddot", "\u20DB", false},         {"ddddot", "\u20DC", false},        {"overline", "\u00AF", true},
  };
  bool under = false;
  Mark mark{"", "\u203E", false};  // bar and any other
  for (const Mark& m : kUnder)
    if (m.command == a.command) mark = m, under = true;
  for (const Mark& m : kOver)
    if (m.command == a.command) mark = m;
  return Element(under ? "munder" : "mover")
      .node(std::move(base))
      .node(Element("mo").attr("accent", "true").attr("stretchy", mark.wide ? "true" : "false").text(mark.mark));
}

std::optional<MathStyle> math_style_of(std::string_view command) {
  struct Entry {
    std::string_view command;
    MathStyle style;
  };
  static constexpr Entry kStyles[] = {
      {"mathbb", MathStyle::DoubleStruck}, {"mathds", MathStyle::DoubleStruck}, {"mathcal", MathStyle::Script},
      {"mathscr", MathStyle::Script},      {"mathfrak", MathStyle::Fraktur},    {"mathbf", MathStyle::Bold},
      {"mathsf", MathStyle::SansSerif},    {"mathtt", MathStyle::Monospace},    {"mathit", MathStyle::Italic},
      {"mathrm", MathStyle::Normal},       {"mathup", MathStyle::Normal},
      // Bold symbols keep their bold: upright for the upright commands,
      // italic where TeX sets letters bold italic.
      {"mathbfup", MathStyle::Bold},       {"symbf", MathStyle::Bold},
      {"boldsymbol", MathStyle::BoldItalic}, {"bm", MathStyle::BoldItalic}, {"pmb", MathStyle::BoldItalic},
      {"mathbfit", MathStyle::BoldItalic},
  };
  for (const Entry& e : kStyles)
    if (e.command == command) return e.style;
  return std::nullopt;
}

Node styled(Ctx& ctx, const Body::Styled& s, bool display, unsigned depth) {
  if (auto sw = parse::style_switch(s.command)) {
    // What follows the switch is set in its style: large operators of a
    // display style take limits, in every other style they take scripts.
    return Element("mstyle")
        .attr("displaystyle", sw->display ? "true" : "false")
        .attr("scriptlevel", std::to_string(sw->level))
        .node(slot(ctx, s.body, sw->display, depth));
  }
  if (s.command == "boxed") return Element("menclose").attr("notation", "box").node(slot(ctx, s.body, display, depth));
  std::string_view strike;
  if (s.command == "cancel") strike = "updiagonalstrike";
  else if (s.command == "bcancel") strike = "downdiagonalstrike";
  else if (s.command == "xcancel") strike = "updiagonalstrike downdiagonalstrike";
  if (!strike.empty())
    return Element("menclose").attr("notation", std::string(strike)).node(slot(ctx, s.body, display, depth));
  Node node = slot(ctx, s.body, display, depth);
  if (auto style = math_style_of(s.command)) apply_math_style(node, *style);
  return node;
}

// The mathvariant of a text command's words. Text is upright unless it
// says otherwise, so an italic, bold, typewriter or sans text names its font;
// typewriter has no bold or italic variant.
std::string_view text_variant(std::string_view command) {
  using F = parse::TextFont::Family;
  const parse::TextFont font = parse::text_font(command).value_or(parse::TextFont{});
  static constexpr std::string_view kVariants[2][2][2] = {
      {{"normal", "italic"}, {"bold", "bold-italic"}},
      {{"sans-serif", "sans-serif-italic"}, {"bold-sans-serif", "sans-serif-bold-italic"}},
  };
  if (font.family == F::Mono) return "monospace";
  return kVariants[font.family == F::Sans][font.bold][font.italic];
}

Node text(Ctx& ctx, const Body::Text& t, unsigned depth) {
  const std::string_view normal = text_variant(t.command);
  std::string buffer;
  Nodes list;
  for (const TextPiece& piece : t.pieces) {
    if (const auto* p = piece.get_if<TextPiece::Text>()) {
      buffer += p->text;
    } else if (const auto* p = piece.get_if<TextPiece::Space>()) {
      buffer += inlines::text_space(p->space);
    } else if (const auto* p = piece.get_if<TextPiece::Math>()) {
      if (!buffer.empty()) list.push_back(mtext(inlines::text_words(std::exchange(buffer, std::string())), normal));
      // Math inside text is set inline whatever the formula is.
      for (Node& n : lower_seq(ctx, p->atoms, false, depth + 1)) list.push_back(std::move(n));
    }
  }
  if (list.empty() || !buffer.empty()) list.push_back(mtext(inlines::text_words(std::move(buffer)), normal));
  return group(std::move(list));
}

// Mapping one character for a style: the glyph and the mathvariant it
// carries, or nothing.
struct Mapped {
  std::string glyph;
  std::string_view variant;
};

std::optional<Mapped> map_char(char32_t ch, MathStyle style) {
  const bool latin = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  const bool digit = ch >= '0' && ch <= '9';
  auto letters = [&](symbols::LetterStyle ls, std::string_view variant) -> std::optional<Mapped> {
    if (!latin && !digit) return std::nullopt;
    auto g = symbols::styled_letter(ls, ch);
    if (!g) return std::nullopt;
    return Mapped{std::move(*g), variant};
  };
  auto block = [&](char32_t capital, char32_t small, bool has_digits, char32_t digit_base,
                   std::string_view variant) -> std::optional<Mapped> {
    auto g = block_glyph(ch, capital, small, has_digits, digit_base);
    if (!g) return std::nullopt;
    return Mapped{std::move(*g), variant};
  };
  switch (style) {
    case MathStyle::DoubleStruck: return letters(symbols::LetterStyle::DoubleStruck, "double-struck");
    case MathStyle::Script: return letters(symbols::LetterStyle::Script, "script");
    case MathStyle::Fraktur: return letters(symbols::LetterStyle::Fraktur, "fraktur");
    case MathStyle::Bold:
    case MathStyle::BoldItalic: {
      // \mathbf sets letters upright bold, \boldsymbol small letters bold
      // italic; digits and Greek capitals stand upright under both.
      const bool italic = style == MathStyle::BoldItalic;
      if (latin) return italic ? block(0x1D468, 0x1D482, false, 0, "bold-italic") : block(0x1D400, 0x1D41A, false, 0, "bold");
      if (digit) return block(0, 0, true, 0x1D7CE, "bold");
      if (ch >= 0x0391 && ch <= 0x03A9) return Mapped{unicode::to_utf8(0x1D6A8 + (ch - 0x0391)), "bold"};
      if (ch >= 0x03B1 && ch <= 0x03C9)
        return Mapped{unicode::to_utf8((italic ? 0x1D736 : 0x1D6C2) + (ch - 0x03B1)), italic ? "bold-italic" : "bold"};
      return std::nullopt;
    }
    case MathStyle::SansSerif: return block(0x1D5A0, 0x1D5BA, true, 0x1D7E2, "sans-serif");
    case MathStyle::Monospace: return block(0x1D670, 0x1D68A, true, 0x1D7F6, "monospace");
    case MathStyle::Italic:
      if (ch == 'h') return Mapped{"\u210E", "italic"};
      return block(0x1D434, 0x1D44E, false, 0, "italic");
    case MathStyle::Normal: return Mapped{unicode::to_utf8(ch), "normal"};
  }
  return std::nullopt;
}

void style_token(Element& e, MathStyle style) {
  if (e.has_attribute("mathvariant")) return;
  const std::optional<std::string_view> text = e.only_text();
  if (!text || text->empty()) return;
  std::string mapped;
  std::string_view variant;
  std::size_t i = 0;
  while (i < text->size()) {
    auto m = map_char(unicode::decode_utf8(*text, i), style);
    // A style applies to a whole token or not at all.
    if (!m || (!variant.empty() && variant != m->variant)) return;
    variant = m->variant;
    mapped += m->glyph;
  }
  e.set_only_text(std::move(mapped));
  e.attr("mathvariant", std::string(variant));
}

}  // namespace

CharGlyph char_glyph(char32_t ch) {
  switch (ch) {
    case '(': case '[': return {unicode::to_utf8(ch), Class::Open};
    case ')': case ']': case '|': return {unicode::to_utf8(ch), Class::Close};
    case '*': case '+': return {unicode::to_utf8(ch), Class::Bin};
    case '-': return {"\u2212", Class::Bin};
    case ',': case ';': return {unicode::to_utf8(ch), Class::Punct};
    case ':': case '<': case '=': case '>': return {unicode::to_utf8(ch), Class::Rel};
    default: return {unicode::to_utf8(ch), Class::Ord};
  }
}

Node token(const Name& name, std::string_view text) { return Node(std::in_place_type<Element>, name, text); }

Node mtext(std::string text, std::string_view variant) {
  Element e("mtext");
  if (!variant.empty()) e.attr("mathvariant", std::string(variant));
  e.text(text);
  return e;
}

Node delimiter_text(std::string text) {
  Node n = mtext(std::move(text), "");
  n.element()->attr("class", "delimiter");
  return n;
}

std::optional<std::string> block_glyph(char32_t ch, char32_t capital, char32_t small, bool has_digits,
                                       char32_t digit) {
  char32_t out;
  if (ch >= 'A' && ch <= 'Z') out = capital + (ch - 'A');
  else if (ch >= 'a' && ch <= 'z') out = small + (ch - 'a');
  else if (has_digits && ch >= '0' && ch <= '9') out = digit + (ch - '0');
  else return std::nullopt;
  if (out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return std::nullopt;
  return unicode::to_utf8(out);
}

void apply_math_style(Node& node, MathStyle style) {
  Element* e = node.element();
  if (!e) return;
  if (e->is("mi") || e->is("mn")) {
    style_token(*e, style);
    return;
  }
  for (Node& child : e->children) apply_math_style(child, style);
}

void nucleus(Ctx& ctx, const Body& body, bool display, unsigned depth, Nodes& out) {
  using K = Body::Kind;
  switch (body.kind()) {
    case K::Symbol: return symbol(body.as<Body::Symbol>().name, out);
    case K::Char: return character(body.as<Body::Char>().ch, out);
    case K::ColonEquals: return put_token(out, "mo", ":=");
    case K::Number: return put_token(out, "mn", body.as<Body::Number>().digits);
    case K::EmptyBase:
    case K::EmptyGroup:
    case K::Label: return;
    case K::Primes: return out.push_back(token("mo", inlines::prime_marks(body.as<Body::Primes>().count)));
    case K::Group: return out.push_back(slot(ctx, body.as<Body::Group>().atoms, display, depth));
    case K::Accent: return out.push_back(accent(ctx, body.as<Body::Accent>(), display, depth));
    case K::Styled: return out.push_back(styled(ctx, body.as<Body::Styled>(), display, depth));
    case K::Fraction: {
      // \tfrac too: a fraction without its rule would read as a binomial.
      const auto& f = body.as<Body::Fraction>();
      return out.push_back(Element("mfrac")
                     .node(slot(ctx, f.numerator, display, depth))
                     .node(slot(ctx, f.denominator, display, depth)));
    }
    case K::Radical: {
      const auto& r = body.as<Body::Radical>();
      if (!r.index) return out.push_back(Element("msqrt").node(slot(ctx, r.radicand, display, depth)));
      return out.push_back(Element("mroot")
                     .node(slot(ctx, r.radicand, display, depth))
                     .node(slot(ctx, *r.index, display, depth)));
    }
    case K::Text: return out.push_back(text(ctx, body.as<Body::Text>(), depth));
    case K::Binomial: {
      const auto& b = body.as<Body::Binomial>();
      return out.push_back(builders::binomial(ctx, b.top, b.bottom, b.fence, display, depth));
    }
    case K::Matrix: {
      const auto& m = body.as<Body::Matrix>();
      return out.push_back(builders::matrix(ctx, m.fence, m.rows, display, depth));
    }
    case K::Delimited: {
      const auto& d = body.as<Body::Delimited>();
      // LibreOffice reads a growing end fence as a bracket of its own and
      // has none of a slash, a backslash or an arrow.
      if ((d.left && office_plain_fence(*d.left)) || (d.right && office_plain_fence(*d.right))) {
        ctx.undrawable = true;
        return;
      }
      return out.push_back(builders::delimited(ctx, d, display, depth));
    }
    case K::MiddleDelim: {
      const auto& m = body.as<Body::MiddleDelim>();
      if (!m.delim) return;
      // LibreOffice sets no backslash without its operands.
      if (*m.delim == Delim::Backslash) {
        ctx.undrawable = true;
        return;
      }
      // A middle fence grows with the body like the fences around it; a
      // bar there is the divides sign, as LibreOffice draws no other.
      const std::string_view glyph = *m.delim == Delim::Bar ? "\u2223"
                                     : m.opening            ? builders::open_glyph(m.delim)
                                                            : builders::close_glyph(m.delim);
      Node mo = token("mo", glyph);
      mo.element()->attr("stretchy", "true");
      return out.push_back(std::move(mo));
    }
    case K::Modulo: {
      const auto& m = body.as<Body::Modulo>();
      for (Node& n : builders::modulo(ctx, m.kind, m.argument, display, depth)) out.push_back(std::move(n));
      return;
    }
    case K::Negated: return out.push_back(builders::negated(body.as<Body::Negated>().target));
    case K::NegatedGroup: return out.push_back(builders::negated_group(ctx, body.as<Body::NegatedGroup>().atoms, display, depth));
    case K::BigDelim: {
      const auto& b = body.as<Body::BigDelim>();
      for (Node& n : builders::big_delimiter(ctx, b.size, b.side, *b.delim, display, depth)) out.push_back(std::move(n));
      return;
    }
    case K::Brace: return out.push_back(slot(ctx, body.as<Body::Brace>().body, display, depth));
    case K::Stack: {
      const auto& s = body.as<Body::Stack>();
      return out.push_back(builders::stack_over_under(ctx, s.under, s.script, s.base, display, depth));
    }
    case K::Table: return out.push_back(builders::grid(ctx, body.as<Body::Table>(), display, depth));
    case K::ExtensibleArrow: {
      const auto& a = body.as<Body::ExtensibleArrow>();
      return out.push_back(builders::ext_arrow(ctx, a.arrow, a.below, a.above, display, depth));
    }
  }
  return;
}

}  // namespace velorin::writers::math::mathml
