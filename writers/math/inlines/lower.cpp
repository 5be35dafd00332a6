// Atom lists as inlines: each atom's nucleus, style wrapper and scripts,
// then spaces between the atoms by their classes, then adjacent text joined.
#include "core/stack.hpp"
#include "writers/math/inlines/render.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"

namespace velorin::writers::math {

namespace inlines {

namespace {

using ast::Inline;
using ast::Inlines;

constexpr std::string_view kThreePerEm = "\u2004";  // around relations
constexpr std::string_view kFourPerEm = "\u2005";   // around binary operators
constexpr std::string_view kSixPerEm = "\u2006";    // after punctuation and operator names

// One lowered atom together with its raw class; effective_classes later adjusts a copy of that
// class by looking at the neighbours.
struct Item {
  Inlines inlines;
  bool is_space;
  Class cls;
};

bool bare(const Atom& a) { return !a.sub && !a.sup && a.siblings.empty(); }

bool is_space_atom(const Atom& a) {
  if (!bare(a)) return false;
  if (const auto* c = a.body.get_if<Body::Char>()) return c->ch == '~';
  if (const auto* s = a.body.get_if<Body::Symbol>()) return symbols::spacing(s->name).has_value();
  return false;
}

// A script that is one operator name: sin in x^{\sin} needs no space after it.
bool lone_operator_name(const Atoms& list) {
  if (list.size() != 1 || !bare(list.front())) return false;
  const Body& b = list.front().body;
  if (const auto* t = b.get_if<Body::Text>()) return t->command == "operatorname" || t->command == "operatorname*";
  if (const auto* s = b.get_if<Body::Symbol>()) return symbols::named_function(s->name).has_value();
  return false;
}

// Undoes the space lower_atom adds after an operator name. Usually merging has already joined it
// to the name, so "sin" plus the space is cut back to "sin". After a strong or code inline the
// space is a string of its own, which becomes empty and is removed.
void drop_final_thin_space(Inlines& list) {
  if (list.empty()) return;
  auto* s = list.back().get_if<Inline::Str>();
  if (!s || !s->text.view().ends_with(kSixPerEm)) return;
  s->text.resize(s->text.size() - kSixPerEm.size());
  if (s->text.empty()) list.pop_back();
}

std::optional<Inlines> lower_script(const Atoms& list, InlineStyle style, LetterStyle letters) {
  // Primes as a whole script are already raised, so they are written flat. The nucleus route would
  // put those beyond four into a second superscript.
  if (list.size() == 1 && bare(list.front()))
    if (const auto* p = list.front().body.get_if<Body::Primes>()) {
      Inlines out;
      out.push_back(Inline::str(prime_text(p->count)));
      return out;
    }
  auto out = lower_styled(list, style, letters);
  if (out && lone_operator_name(list)) drop_final_thin_space(*out);
  return out;
}

// Emphasis already set on single letters is removed first, so the result carries one wrapper and
// not emphasis within emphasis. The other styles were applied while the nucleus was rendered.
Inlines wrap(Inlines nucleus, InlineStyle style) {
  Inlines one;
  switch (style) {
    case InlineStyle::Bold: one.push_back(Inline::strong(strip_italic(std::move(nucleus)))); return one;
    case InlineStyle::Italic: one.push_back(Inline::emph(strip_italic(std::move(nucleus)))); return one;
    case InlineStyle::BoldItalic: {
      Inlines inner;
      inner.push_back(Inline::emph(strip_italic(std::move(nucleus))));
      one.push_back(Inline::strong(std::move(inner)));
      return one;
    }
    default: return nucleus;
  }
}

// Gives nothing as soon as the nucleus or one script has no linear form, which makes the whole
// list fail.
std::optional<Item> lower_atom(const Atom& atom, InlineStyle style, LetterStyle letters) {
  auto r = render_nucleus(atom.body, style, letters);
  if (!r) return std::nullopt;
  Item item{{}, is_space_atom(atom), r->cls};

  const auto runs = atom.script_runs();
  bool has_sub = false;
  bool has_sup = false;
  // The kinds are collected before any output because the limit tests need to know whether both a
  // subscript and a superscript occur.
  for (const auto& run : runs)
    for (const auto& [list, kind] : run.scripts) (kind == ScriptKind::Sub ? has_sub : has_sup) = true;
  const bool has_scripts = has_sub || has_sup;

  // Scripts that belong above and below have no linear form.
  if (atom.limits == true && has_scripts) return std::nullopt;
  // With no limits setting, an operator that takes limits may still keep one script beside it: ∑
  // with only a subscript is lowered, ∑ with both is refused.
  if (!atom.limits && r->takes_limits && has_sub && has_sup) return std::nullopt;

  // Wrapped before the scripts are added, so these stay outside the wrapper; each script has been
  // lowered in the same style itself.
  item.inlines = wrap(std::move(r->inlines), style);
  if (has_scripts) {
    for (const auto& run : runs)
      for (const auto& [list, kind] : run.scripts) {
        auto script = lower_script(*list, style, letters);
        if (!script) return std::nullopt;
        item.inlines.push_back(kind == ScriptKind::Sup ? Inline::superscript(std::move(*script))
                                                       : Inline::subscript(std::move(*script)));
      }
    // With its scripts attached it counts as an operand, so a binary sign after it keeps its
    // spacing.
    if (item.cls == Class::LargeOp) item.cls = Class::Ord;
  } else if (r->operator_name) {
    // Only a name without scripts gets the thin space; after scripts none is added.
    item.inlines.push_back(Inline::str(kSixPerEm));
  }
  return item;
}

// Classes that cannot serve as the left operand of a binary sign.
bool is_operator(Class c) {
  return c == Class::Bin || c == Class::Rel || c == Class::Open || c == Class::Punct || c == Class::LargeOp;
}

// Classes as spacing sees them: a binary operator with no left operand is
// ordinary, and so is an operator right before a spacing command.
std::vector<Class> effective_classes(const std::vector<Item>& items) {
  const std::size_t n = items.size();
  std::vector<Class> eff(n);
  for (std::size_t j = 0; j < n; ++j) {
    Class c = items[j].cls;
    const bool has_next = j + 1 < n;
    const bool next_space = has_next && items[j + 1].is_space;
    if (j == 0) {
      if (c == Class::Bin) c = Class::Ord;
      else if ((c == Class::Rel || c == Class::Punct) && next_space) c = Class::Ord;
    } else {
      // Takes the adjusted class of the previous item, so the pass must run left to right. In x=-1
      // the minus follows a relation and becomes ordinary, leaving space only around the equals
      // sign. In a+-b the plus stays binary and the minus becomes ordinary.
      const Class p = eff[j - 1];
      const bool after_operator = is_operator(p);
      if (c == Class::Bin && (next_space || after_operator)) c = Class::Ord;
      else if (c == Class::Rel && next_space) c = Class::Ord;
      else if (c == Class::Punct && (p == Class::LargeOp || next_space)) c = Class::Ord;
    }
    eff[j] = c;
  }
  // A second pass for binary signs with no right operand, as the plus in (a+). It needs the
  // adjusted class of the following item, which the first pass has only now settled.
  for (std::size_t j = 0; j + 1 < n; ++j)
    if (eff[j] == Class::Bin && (eff[j + 1] == Class::Rel || eff[j + 1] == Class::Close || eff[j + 1] == Class::Punct))
      eff[j] = Class::Ord;
  return eff;
}

// Lowers all atoms first, since spacing depends on both neighbours. For a=b the output is
// emphasised a, one string holding the equals sign between two three-per-em spaces, and emphasised
// b. One atom that fails makes the list fail.
std::optional<Inlines> lower_list(const Atoms& atoms, InlineStyle style, LetterStyle letters) {
  std::vector<Item> items;
  items.reserve(atoms.size());
  for (const Atom& atom : atoms) {
    auto item = lower_atom(atom, style, letters);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  const std::vector<Class> eff = effective_classes(items);
  Inlines out;
  const std::size_t n = items.size();
  for (std::size_t j = 0; j < n; ++j) {
    const bool has_next = j + 1 < n;
    const Class c = eff[j];
    // The last item gets no space on either side, so a= ends right after the sign, while a leading
    // relation with something after it is spaced on both sides.
    if (has_next && c == Class::Rel) out.push_back(Inline::str(kThreePerEm));
    if (has_next && c == Class::Bin) out.push_back(Inline::str(kFourPerEm));
    for (Inline& i : items[j].inlines) out.push_back(std::move(i));
    if (!has_next) continue;
    if (c == Class::Rel) out.push_back(Inline::str(kThreePerEm));
    if (c == Class::Bin) out.push_back(Inline::str(kFourPerEm));
    // In a,b the comma is followed by a thin space. There is none between two punctuation marks,
    // nor after one that itself follows an opening delimiter or another mark.
    if (c == Class::Punct && eff[j + 1] != Class::Punct &&
        (j == 0 || (eff[j - 1] != Class::Open && eff[j - 1] != Class::Punct)))
      out.push_back(Inline::str(kSixPerEm));
  }
  return merge_adjacent_str(std::move(out));
}

}  // namespace

std::optional<Inlines> lower_styled(const Atoms& atoms, InlineStyle style, LetterStyle letters) {
  // Lists nest as deep as the formula's groups and script chains.
  return core::stack::ensure_writer_stack([&] { return lower_list(atoms, style, letters); });
}

// Packs primes by fours: 6 gives one quadruple sign and one double prime, and 0 gives an empty
// string.
std::string prime_text(unsigned count) {
  std::string out;
  for (unsigned i = 0; i < count / 4; ++i) out += "\u2057";
  static constexpr std::string_view kRest[] = {"", "\u2032", "\u2033", "\u2034"};
  out += kRest[count % 4];
  return out;
}

// Joins neighbouring plain strings so that glyphs and the spaces around them form one text. A
// string that ends in a backslash is left closed, and the next string starts a new inline.
Inlines merge_adjacent_str(Inlines in) {
  Inlines out;
  out.reserve(in.size());
  for (Inline& i : in) {
    if (auto* s = i.get_if<Inline::Str>(); s && !out.empty()) {
      if (auto* prev = out.back().get_if<Inline::Str>(); prev && !(!prev->text.empty() && prev->text.back() == '\\')) {
        prev->text += s->text.view();
        continue;
      }
    }
    out.push_back(std::move(i));
  }
  return out;
}

// Unwraps emphasis at the top of the list and emphasis nested directly in it; italics inside
// strong or script inlines are untouched. A list without emphasis is returned as it came.
Inlines strip_italic(Inlines in) {
  bool any = false;
  for (const Inline& i : in) any = any || i.is<Inline::Emph>();
  if (!any) return in;
  Inlines out;
  for (Inline& i : in) {
    if (auto* e = i.get_if<Inline::Emph>()) {
      for (Inline& c : strip_italic(std::move(e->content))) out.push_back(std::move(c));
    } else {
      out.push_back(std::move(i));
    }
  }
  return out;
}

}  // namespace inlines

// Gives nothing when the source does not parse or when some atom cannot be written on one line;
// there is no partial result.
std::optional<ast::Inlines> to_inlines(std::string_view source) {
  auto atoms = parse::parse(source);
  if (!atoms) return std::nullopt;
  // A lone \bmod and a trailing control space have nothing to stand on.
  if (atoms->size() == 1) {
    const Atom& only = atoms->front();
    const auto* m = only.body.get_if<Body::Modulo>();
    if (m && m->kind == ModKind::Bmod && !m->argument && !only.sub && !only.sup && only.siblings.empty() &&
        !only.limits)
      return std::nullopt;
  }
  if (!atoms->empty()) {
    const Atom& last = atoms->back();
    const auto* s = last.body.get_if<Body::Symbol>();
    if (s && s->name == " " && !last.sub && !last.sup && last.siblings.empty() && !last.limits) return std::nullopt;
  }
  // The letter style is read only under the alphabet styles, so under Default this value has no
  // effect until a style command sets its own.
  return inlines::lower_styled(*atoms, inlines::InlineStyle::Default, symbols::LetterStyle::DoubleStruck);
}

}  // namespace velorin::writers::math
