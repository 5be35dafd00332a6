// One atom's nucleus as inlines, by the kind of its body.
#include "ast/unicode.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/inlines/render.hpp"
#include "writers/math/parse/parse.hpp"

namespace velorin::writers::math::inlines {

namespace {

using ast::Inline;
using ast::Inlines;

// By ModKind value.
constexpr std::string_view kModText[] = {
    "\u00A0mod\u2006\u00A0",   // Bmod
    "\u00A0(mod\u2006\u00A0",  // Pmod
    "\u2000mod\u2006\u00A0",   // Mod
    "\u00A0(",                 // Pod
};

// Limits and operator name keep the defaults of Rendered; callers that need them set them
// afterwards.
Rendered of(Inlines inlines, Class cls = Class::Ord) {
  Rendered r;
  r.inlines = std::move(inlines);
  r.cls = cls;
  return r;
}

Rendered one(Inline i, Class cls = Class::Ord) {
  Inlines list;
  list.push_back(std::move(i));
  return of(std::move(list), cls);
}

// A text in the monospace, alphabet or plain form of the style.
Inline styled_text(std::string_view text, InlineStyle style, LetterStyle letters) {
  switch (style) {
    case InlineStyle::Monospace: return Inline::code({}, text);
    case InlineStyle::Alphabet: return Inline::str(substitute_run(text, letters));
    case InlineStyle::BoldAlphabet: {
      Inlines content;
      content.push_back(Inline::str(substitute_run(text, letters)));
      return Inline::strong(std::move(content));
    }
    default: return Inline::str(text);
  }
}

// The lookups run in a fixed order and the first hit wins: spacing command, Greek letter, named
// function, symbol table. Only the last can give a class other than Ord. A name found in none of
// them gives nothing, which fails the whole formula.
std::optional<Rendered> symbol(const std::string& name, InlineStyle style, LetterStyle letters) {
  if (auto space = symbols::spacing(name)) return one(Inline::str(*space));
  if (auto g = symbols::greek(name)) return one(style_single_glyph(*g, true, style, letters));
  if (auto f = symbols::named_function(name)) {
    Rendered r = one(styled_text(f->text, style, letters));
    r.takes_limits = f->takes_limits;
    // Makes lower_atom put a thin space after the name when no scripts follow.
    r.operator_name = true;
    return r;
  }
  if (auto e = symbols::table::symbol(name)) {
    Rendered r = one(style_single_glyph(e->glyph, e->letterlike, style, letters), e->cls);
    r.takes_limits = symbols::is_limit_operator(name);
    return r;
  }
  return std::nullopt;
}

// Up to four primes are one sign. Beyond that the rest is raised after a quadruple prime: 6 gives
// the quadruple sign and a superscript with the double prime.
Rendered primes(unsigned count) {
  if (count <= 4) return one(Inline::str(prime_text(count)));
  Inlines list;
  list.push_back(Inline::str("\u2057"));
  Inlines rest;
  rest.push_back(Inline::str(prime_text(count - 4)));
  list.push_back(Inline::superscript(std::move(rest)));
  return of(std::move(list));
}

// An accent sits on one letter-like atom, possibly inside single-atom groups.
bool accent_base_fits(const Atoms& base) {
  if (base.size() != 1) return false;
  const Atom* a = &base.front();
  // Each turn goes one group deeper. A scripted atom ends the loop and does not fit, so {{x}}
  // passes while {xy} and {x_1} do not.
  while (!a->sub && !a->sup && a->siblings.empty()) {
    if (const auto* g = a->body.get_if<Body::Group>()) {
      if (g->atoms.size() != 1) return false;
      a = &g->atoms.front();
      continue;
    }
    // Letters only; a digit or a sign is refused as a base.
    if (const auto* c = a->body.get_if<Body::Char>()) return is_letter(c->ch);
    if (const auto* s = a->body.get_if<Body::Symbol>()) {
      if (symbols::greek(s->name)) return true;
      auto e = symbols::table::symbol(s->name);
      return e && e->letterlike;
    }
    return false;
  }
  return false;
}

// The base is lowered in the default style, which for a fitting letter gives the single string or
// emphasis that append_combining can extend. An outer bold still takes effect, because lower_atom
// wraps the finished nucleus.
std::optional<Rendered> accent(const Body::Accent& a) {
  auto mark = symbols::accent(a.command);
  if (!mark || !accent_base_fits(a.base)) return std::nullopt;
  auto base = lower_styled(a.base, InlineStyle::Default, LetterStyle::DoubleStruck);
  if (!base) return std::nullopt;
  auto marked = append_combining(std::move(*base), *mark);
  if (!marked) return std::nullopt;
  return of(std::move(*marked));
}

// Looks the command up first among the font styles, then among the class commands, then as mathop;
// an unknown one gives nothing. The surrounding style is not passed in: the command's own style
// governs the body, and an outer bold or italic is added by wrap in lower_atom.
std::optional<Rendered> style_command(const Body::Styled& s, LetterStyle letters) {
  using S = InlineStyle;
  using L = LetterStyle;
  // A style command with the inline style its body is lowered in; letters counts only for the two
  // alphabet styles.
  struct Rule {
    std::string_view command;
    S style;
    L letters;
  };
  static constexpr Rule kRules[] = {
      {"bm", S::Bold, L::DoubleStruck},          {"boldsymbol", S::Bold, L::DoubleStruck},
      {"mathbb", S::Alphabet, L::DoubleStruck},  {"mathbf", S::Bold, L::DoubleStruck},
      {"mathbfcal", S::BoldAlphabet, L::BoldScript}, {"mathbffrak", S::BoldAlphabet, L::BoldFraktur},
      {"mathbfit", S::BoldItalic, L::DoubleStruck},  {"mathbfscr", S::BoldAlphabet, L::BoldScript},
      {"mathbfsfit", S::BoldItalic, L::DoubleStruck}, {"mathbfsfup", S::Bold, L::DoubleStruck},
      {"mathbfup", S::Bold, L::DoubleStruck},    {"mathcal", S::Alphabet, L::Script},
      {"mathds", S::Alphabet, L::DoubleStruck},  {"mathfrak", S::Alphabet, L::Fraktur},
      {"mathit", S::Italic, L::DoubleStruck},    {"mathrm", S::Upright, L::DoubleStruck},
      {"mathscr", S::Alphabet, L::Script},       {"mathsf", S::Upright, L::DoubleStruck},
      {"mathsfit", S::Italic, L::DoubleStruck},  {"mathsfup", S::Upright, L::DoubleStruck},
      {"mathtt", S::Monospace, L::DoubleStruck}, {"mathup", S::Upright, L::DoubleStruck},
      {"pmb", S::Bold, L::DoubleStruck},         {"symbf", S::Bold, L::DoubleStruck},
  };
  for (const Rule& r : kRules) {
    if (r.command != s.command) continue;
    // Plain bold, italic, upright and monospace keep the letter style that
    // came in; it only matters inside an alphabet.
    const bool alphabet = r.style == S::Alphabet || r.style == S::BoldAlphabet;
    return styled(s.body, r.style, alphabet ? r.letters : letters);
  }
  // A command that forces a class on its body, whatever class the content would have had.
  struct ClassRule {
    std::string_view command;
    Class cls;
  };
  static constexpr ClassRule kClasses[] = {
      {"mathbin", Class::Bin},     {"mathclose", Class::Close}, {"mathopen", Class::Open},
      {"mathord", Class::Ord},     {"mathpunct", Class::Punct}, {"mathrel", Class::Rel},
  };
  for (const ClassRule& c : kClasses)
    if (c.command == s.command) return math_class_wrapper(s.body, c.cls);
  // The body is set upright and spaced as a large operator. One atom, as in \mathop{x}, takes its
  // scripts at the side and may have both; a body of several atoms is treated as a name that takes
  // limits, so both scripts together are refused.
  if (s.command == "mathop") {
    auto inner = upright_inner(s.body);
    if (!inner) return std::nullopt;
    Rendered r = of(flatten_emph(std::move(*inner)), Class::LargeOp);
    // Several atoms make an operator name such as \mathop{lim}.
    r.takes_limits = r.operator_name = s.body.size() != 1;
    return r;
  }
  return std::nullopt;
}

// Renders the pieces in order. The surrounding style is not consulted here; the text command alone
// picks the font.
std::optional<Rendered> text(const Body::Text& t) {
  Rendered r;
  r.operator_name = t.command == "operatorname" || t.command == "operatorname*";
  for (const TextPiece& piece : t.pieces) {
    if (const auto* p = piece.get_if<TextPiece::Text>()) {
      // Operator names are plain upright text and need no font lookup.
      if (r.operator_name) {
        r.inlines.push_back(Inline::str(p->text));
        continue;
      }
      const std::optional<parse::TextFont> font = parse::text_font(t.command);
      if (!font) return std::nullopt;
      // Monospace is checked first and becomes code, so bold and italic flags are not looked at
      // for it.
      if (font->family == parse::TextFont::Family::Mono) {
        r.inlines.push_back(Inline::code({}, p->text));
        continue;
      }
      // Italic goes inside and bold outside, the same nesting that wrap produces for bold italic.
      Inline words = font->italic ? italic(p->text) : Inline::str(p->text);
      if (font->bold) {
        Inlines content;
        content.push_back(std::move(words));
        words = Inline::strong(std::move(content));
      }
      r.inlines.push_back(std::move(words));
    } else if (const auto* p = piece.get_if<TextPiece::Space>()) {
      r.inlines.push_back(Inline::str(text_space(p->space)));
    } else if (const auto* p = piece.get_if<TextPiece::Math>()) {
      // A formula inside text starts again in the default style and is spaced as a list of its
      // own; if it has no linear form, the whole text fails.
      auto math = lower_styled(p->atoms, InlineStyle::Default, LetterStyle::DoubleStruck);
      if (!math) return std::nullopt;
      for (Inline& i : *math) r.inlines.push_back(std::move(i));
    }
  }
  return r;
}

// A ready-made negated sign is preferred; only without one is the base struck out with a combining
// mark. Targets on the unnegatable list are turned away before either is tried.
std::optional<Rendered> negated(const std::string& target) {
  if (symbols::is_unnegatable(target)) return std::nullopt;
  if (auto g = symbols::negated_relation(target)) return one(Inline::str(*g), Class::Rel);
  auto base = negated_base(target);
  if (!base) return std::nullopt;
  // The combining stroke follows the base in the same string, since it applies to the character
  // before it.
  std::string text = std::move(base->first) + "\u0338";
  // Only an operator stays a relation and is spaced like one. An identifier is italic and a
  // numeral upright, both ordinary.
  switch (base->second) {
    case BaseKind::Operator: return one(Inline::str(text), Class::Rel);
    case BaseKind::Identifier: return one(italic(text));
    case BaseKind::Numeral: return one(Inline::str(text));
  }
  return std::nullopt;
}

// The body is spaced as a list of its own and the whole counts as ordinary, so in \left(a\right)+b
// the plus has a left operand and stays binary.
std::optional<Rendered> delimited(const Body::Delimited& d) {
  auto body = lower_styled(d.body, InlineStyle::Default, LetterStyle::DoubleStruck);
  if (!body) return std::nullopt;
  Inlines list;
  // A turned delimiter shows the glyph of its opposite side, so a turned left parenthesis prints
  // ")". An absent delimiter prints nothing.
  if (d.left) list.push_back(Inline::str(d.left_turned ? delim_glyphs(*d.left).close : delim_glyphs(*d.left).open));
  for (Inline& i : *body) list.push_back(std::move(i));
  if (d.right) list.push_back(Inline::str(d.right_turned ? delim_glyphs(*d.right).open : delim_glyphs(*d.right).close));
  return of(merge_adjacent_str(std::move(list)));
}

std::optional<Rendered> modulo(const Body::Modulo& m) {
  Inlines list;
  // The kind's numeric value selects the text, so the rows of kModText must keep the order of
  // ModKind.
  list.push_back(Inline::str(kModText[static_cast<std::size_t>(m.kind)]));
  if (m.argument) {
    auto arg = lower_styled(*m.argument, InlineStyle::Default, LetterStyle::DoubleStruck);
    if (!arg) return std::nullopt;
    for (Inline& i : *arg) list.push_back(std::move(i));
    list.push_back(Inline::str(")"));
  }
  return of(merge_adjacent_str(std::move(list)));
}

}  // namespace

// Dispatches on the kind of body. Kinds with inner lists go back through lower_styled, so nesting
// passes its stack check. An empty optional means there is no one-line form and travels up through
// lower_atom and lower_list to to_inlines.
std::optional<Rendered> render_nucleus(const Body& body, InlineStyle style, LetterStyle letters) {
  using K = Body::Kind;
  switch (body.kind()) {
    case K::Symbol: return symbol(body.as<Body::Symbol>().name, style, letters);
    case K::Char: {
      const char32_t ch = body.as<Body::Char>().ch;
      // These are control characters in TeX (parameter, comment, alignment), so a bare one is
      // refused.
      if (ch == '#' || ch == '%' || ch == '&') return std::nullopt;
      return render_char(ch, style, letters);
    }
    // Kept as one relation, so the space goes around the pair and not between colon and equals
    // sign.
    case K::ColonEquals: return one(Inline::str(":="), Class::Rel);
    case K::Number: return one(styled_text(body.as<Body::Number>().digits, style, letters));
    case K::EmptyBase:
    case K::EmptyGroup:
    // An empty nucleus is a success, not a failure, so scripts on an empty base are still written.
    case K::Label: return Rendered{};
    case K::Primes: return primes(body.as<Body::Primes>().count);
    // A group counts as ordinary whatever it holds: in a{=}b the equals sign gets no relation
    // spacing.
    case K::Group: {
      auto list = lower_styled(body.as<Body::Group>().atoms, style, letters);
      if (!list) return std::nullopt;
      return of(std::move(*list));
    }
    case K::Accent: return accent(body.as<Body::Accent>());
    case K::Styled: return style_command(body.as<Body::Styled>(), letters);
    case K::Text: return text(body.as<Body::Text>());
    case K::Delimited: return delimited(body.as<Body::Delimited>());
    case K::MiddleDelim: {
      const auto& m = body.as<Body::MiddleDelim>();
      // An empty string stands in when no delimiter is given, and the atom still takes part in
      // spacing as ordinary.
      if (!m.delim) return one(Inline::str(""));
      return one(Inline::str(m.opening ? delim_glyphs(*m.delim).open : delim_glyphs(*m.delim).close));
    }
    case K::Modulo: return modulo(body.as<Body::Modulo>());
    case K::Negated: return negated(body.as<Body::Negated>().target);
    case K::BigDelim: {
      const auto& big = body.as<Body::BigDelim>();
      // Only the inlines of the inner delimiter are kept. Its class is dropped, so an enlarged
      // parenthesis counts as ordinary and not as Open.
      auto inner = render_nucleus(big.delim->body, InlineStyle::Default, letters);
      if (!inner) return std::nullopt;
      return of(std::move(inner->inlines));
    }
    // Two-dimensional layout has no linear form.
    case K::Fraction:
    case K::Radical:
    case K::Binomial:
    case K::Matrix:
    case K::NegatedGroup:
    case K::Brace:
    case K::Stack:
    case K::Table:
    case K::ExtensibleArrow: return std::nullopt;
  }
  return std::nullopt;
}

// The result is ordinary as a whole, so a lone plus inside \mathbf gets no binary spacing.
std::optional<Rendered> styled(const Atoms& atoms, InlineStyle style, LetterStyle letters) {
  auto list = lower_styled(atoms, style, letters);
  if (!list) return std::nullopt;
  return of(std::move(*list));
}

// A single atom is set upright, so \mathrel{R} gives an upright R, and it fails if upright_inner
// cannot take it. Any other number of atoms is lowered the normal way, with italic letters and
// inner spacing.
std::optional<Rendered> math_class_wrapper(const Atoms& atoms, Class cls) {
  std::optional<Inlines> list;
  if (atoms.size() == 1) {
    list = upright_inner(atoms);
    if (list) list = flatten_emph(std::move(*list));
  } else {
    list = lower_styled(atoms, InlineStyle::Default, LetterStyle::DoubleStruck);
  }
  if (!list) return std::nullopt;
  return of(std::move(*list), cls);
}

// Writes plain strings without styles, spacing or merging. A sub or sup, a symbol that is neither
// Greek nor in the table, or another kind of body makes the whole result empty, also from inside a
// nested group.
std::optional<Inlines> upright_inner(const Atoms& atoms) {
  Inlines out;
  for (const Atom& a : atoms) {
    if (a.sub || a.sup) return std::nullopt;
    if (const auto* s = a.body.get_if<Body::Symbol>()) {
      if (auto g = symbols::greek(s->name)) {
        out.push_back(Inline::str(*g));
      } else if (auto e = symbols::table::symbol(s->name)) {
        out.push_back(Inline::str(e->glyph));
      } else {
        return std::nullopt;
      }
    } else if (const auto* c = a.body.get_if<Body::Char>()) {
      // Written as it stands in the source, without the replacements char_glyph makes.
      out.push_back(Inline::str(unicode::to_utf8(c->ch)));
    } else if (const auto* n = a.body.get_if<Body::Number>()) {
      out.push_back(Inline::str(n->digits));
    } else if (const auto* g = a.body.get_if<Body::Group>()) {
      auto inner = upright_inner(g->atoms);
      if (!inner) return std::nullopt;
      for (Inline& i : *inner) out.push_back(std::move(i));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Unwraps only emphasis that holds exactly one plain string; anything richer keeps its emphasis,
// unlike strip_italic, which unwraps all of it at this level.
Inlines flatten_emph(Inlines in) {
  for (Inline& i : in) {
    auto* e = i.get_if<Inline::Emph>();
    if (e && e->content.size() == 1 && e->content.front().is<Inline::Str>()) {
      // Moved into a local first, because assigning to i directly would destroy the emphasis that
      // still owns the string.
      Inline str = std::move(e->content.front());
      i = std::move(str);
    }
  }
  return in;
}

}  // namespace velorin::writers::math::inlines
