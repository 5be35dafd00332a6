// The atom tree of one formula: what the parser makes of TeX math and the
// only thing the renderers read. The tree is a plain owned value: lists own
// their atoms, the one boxed atom (of BigDelim) is owned by its parent, and
// nothing points back up.
//
// Trees can be thousands of levels deep (scripts chain inside every group),
// so copying and dropping an atom recurse only for the first levels and go
// on with an explicit work list below them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ast/document.hpp"

namespace velorin::writers::math {

struct Atom;
using Atoms = std::vector<Atom>;
// A row of a matrix or table: its cells, each a list of atoms.
using Cells = std::vector<Atoms>;
using Rows = std::vector<Cells>;

enum class ScriptKind : std::uint8_t { Sub = 0, Sup = 1 };
enum class BinomFence : std::uint8_t { Paren = 0, Brace = 1, Bracket = 2 };
// The side a big delimiter stands on, as its command says (\bigl, \bigr),
// between operands (\bigm) or not (\big).
enum class BigSide : std::uint8_t { Unsaid = 0, Open = 1, Close = 2, Middle = 3 };
enum class ModKind : std::uint8_t { Bmod = 0, Pmod = 1, Mod = 2, Pod = 3 };
enum class MatrixFence : std::uint8_t { Plain = 0, Paren = 1, Bracket = 2, Brace = 3, Bar = 4, DoubleBar = 5 };
enum class TableKind : std::uint8_t { Align = 0, Array = 1, Cases = 2, Substack = 3, Gather = 4, Eqnarray = 5, Flalign = 6 };
enum class ColumnAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

// A delimiter of \left, \right, \middle or a paired \lVert ... \rVert; the
// opening and closing forms share one value. The absent delimiter (".") is
// an empty optional where a Delim is carried.
enum class Delim : std::uint8_t {
  Paren = 0, Bracket = 1, Brace = 2, Bar = 3, DoubleBar = 4, DoubleVert = 5,
  Angle = 6, Floor = 7, Ceil = 8, UpperLeftCorner = 9, UpperRightCorner = 10,
  Slash = 11, Backslash = 12, UpArrow = 13, DownArrow = 14, UpDownArrow = 15,
  DoubleUpArrow = 16, DoubleDownArrow = 17, DoubleUpDownArrow = 18,
};

// A space inside a text argument: thin U+2006, medium U+2005, no-break
// U+00A0, hair U+200A.
enum class TextSpace : std::uint8_t { Thin = 0, Medium = 1, NoBreak = 2, Hair = 3 };

// One piece of a text argument.
struct TextPiece {
  struct Text { std::string text; };
  struct Space { TextSpace space; };
  struct Math { Atoms atoms; };  // math written inside the text with $...$
  enum class Kind : std::uint8_t { Text = 0, Space = 1, Math = 2 };
  using Variant = std::variant<Text, Space, Math>;

  Variant v;

  Kind kind() const noexcept { return static_cast<Kind>(v.index()); }
  template <class T> const T* get_if() const noexcept { return std::get_if<T>(&v); }
  template <class T> T* get_if() noexcept { return std::get_if<T>(&v); }
};

// The nucleus of an atom: 26 variants, named after what makes them.
class Body {
 public:
  struct Symbol { std::string name; };           // a control word, without backslash
  struct Char { char32_t ch; };                  // a literal character
  struct ColonEquals {};                         // ":=" written together
  struct Number { std::string digits; };         // never empty
  struct EmptyBase {};                           // base of a script with nothing before it
  struct Primes { std::uint8_t count; };         // 1 to 255
  struct EmptyGroup {};                          // "{}"
  struct Group { Atoms atoms; };
  struct Accent { std::string command; Atoms base; };
  struct Styled { std::string command; Atoms body; };
  struct Fraction { Atoms numerator; Atoms denominator; bool text_style; };
  struct Radical { Atoms radicand; std::optional<Atoms> index; };
  struct Text { std::string command; std::vector<TextPiece> pieces; };
  struct Binomial { Atoms top; Atoms bottom; BinomFence fence; };
  struct Matrix { Rows rows; MatrixFence fence; };
  // `left_turned`, `right_turned`: the bracket on that side faces away from
  // it, as written (`\left] a \right[`).
  struct Delimited {
    Atoms body;
    std::optional<Delim> left;
    std::optional<Delim> right;
    bool left_turned = false;
    bool right_turned = false;
  };
  struct MiddleDelim { bool opening; std::optional<Delim> delim; };
  struct Modulo { std::optional<Atoms> argument; ModKind kind; };
  struct Negated { std::string target; };        // one character or a command name
  struct NegatedGroup { Atoms atoms; };
  struct BigDelim { ast::Box<Atom> delim; std::uint16_t size; BigSide side = BigSide::Unsaid; };  // size in hundredths of an em
  struct Brace { Atoms body; bool under; };
  struct Stack { Atoms script; Atoms base; bool under; };
  // `rules`: for an array, the vertical rules written at each column
  // boundary (entry i before column i, the last after the last column);
  // empty when it has none.
  // `joined` marks each boundary between columns (before column 0 to past
  // the last) that has no gap, as `@` material leaves; empty when none has.
  struct Table { std::vector<ColumnAlign> aligns; Rows rows; TableKind kind; std::vector<std::uint8_t> rules = {}; std::vector<std::uint8_t> joined = {}; };
  struct ExtensibleArrow { Atoms above; std::optional<Atoms> below; std::string arrow; };
  struct Label { std::string name; };

  enum class Kind : std::uint8_t {
    Symbol, Char, ColonEquals, Number, EmptyBase, Primes, EmptyGroup, Group, Accent, Styled,
    Fraction, Radical, Text, Binomial, Matrix, Delimited, MiddleDelim, Modulo, Negated,
    NegatedGroup, BigDelim, Brace, Stack, Table, ExtensibleArrow, Label,
  };
  using Variant = std::variant<Symbol, Char, ColonEquals, Number, EmptyBase, Primes, EmptyGroup, Group, Accent,
                               Styled, Fraction, Radical, Text, Binomial, Matrix, Delimited, MiddleDelim, Modulo,
                               Negated, NegatedGroup, BigDelim, Brace, Stack, Table, ExtensibleArrow, Label>;

  Body() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<T>, Body>>>
  Body(T&& payload) : v(std::forward<T>(payload)) {}

  Kind kind() const noexcept { return static_cast<Kind>(v.index()); }
  template <class T> bool is() const noexcept { return std::holds_alternative<T>(v); }
  template <class T> T& as() { return *std::get_if<T>(&v); }
  template <class T> const T& as() const { return *std::get_if<T>(&v); }
  template <class T> T* get_if() noexcept { return std::get_if<T>(&v); }
  template <class T> const T* get_if() const noexcept { return std::get_if<T>(&v); }

  Variant v;
};

// A script that found no free place in `sub` or `sup`.
struct Sibling {
  Atoms atoms;
  ScriptKind kind;
  bool after_group;  // written directly after a group whose last atom had a script
};

// The scripts of an atom grouped for output: all subscripts of the run
// before all superscripts, each list borrowed from the atom; `new_base` when
// the run goes on a fresh empty base instead of on what precedes it.
struct ScriptRun {
  std::vector<std::pair<const Atoms*, ScriptKind>> scripts;
  bool new_base = false;
};

// One element of a formula list.
struct Atom {
  std::vector<Sibling> siblings;
  std::optional<Atoms> sub;   // never empty once present
  std::optional<Atoms> sup;   // primes of the atom sit here as a Primes atom
  Body body;
  std::optional<bool> limits;  // \limits (yes) or \nolimits (no) directly after

  Atom() = default;
  explicit Atom(Body b) : body(std::move(b)) {}
  Atom(const Atom& o);
  Atom(Atom&& o) noexcept;
  Atom& operator=(const Atom& o);
  Atom& operator=(Atom&& o) noexcept;
  ~Atom();

  // The scripts grouped for output: sub and sup first, then the siblings
  // in runs where no kind repeats.
  std::vector<ScriptRun> script_runs() const;

  // Whether any script stands on the atom.
  bool scripted() const { return sub || sup || !siblings.empty(); }
};

namespace detail {
template <class List, class F>
void each_atom(List& list, F& f) {
  for (auto& a : list) f(a);
}
template <class Opt, class F>
void each_atom_opt(Opt& list, F& f) {
  if (list) each_atom(*list, f);
}
template <class R, class F>
void each_atom_rows(R& rows, F& f) {
  for (auto& row : rows)
    for (auto& cell : row) each_atom(cell, f);
}
}  // namespace detail

// Calls f on every atom directly below `atom` (siblings, scripts, then the
// nucleus's own lists in field order). A may be Atom or const Atom.
template <class A, class F>
void for_each_child(A& atom, F&& f) {
  using namespace detail;
  for (auto& s : atom.siblings) each_atom(s.atoms, f);
  each_atom_opt(atom.sub, f);
  each_atom_opt(atom.sup, f);
  std::visit(
      [&](auto& p) {
        using P = std::remove_cvref_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Body::Group> || std::is_same_v<P, Body::NegatedGroup>) {
          each_atom(p.atoms, f);
        } else if constexpr (std::is_same_v<P, Body::Accent>) {
          each_atom(p.base, f);
        } else if constexpr (std::is_same_v<P, Body::Styled>) {
          each_atom(p.body, f);
        } else if constexpr (std::is_same_v<P, Body::Fraction>) {
          each_atom(p.numerator, f);
          each_atom(p.denominator, f);
        } else if constexpr (std::is_same_v<P, Body::Radical>) {
          each_atom(p.radicand, f);
          each_atom_opt(p.index, f);
        } else if constexpr (std::is_same_v<P, Body::Text>) {
          for (auto& piece : p.pieces)
            if (auto* m = piece.template get_if<TextPiece::Math>()) each_atom(m->atoms, f);
        } else if constexpr (std::is_same_v<P, Body::Binomial>) {
          each_atom(p.top, f);
          each_atom(p.bottom, f);
        } else if constexpr (std::is_same_v<P, Body::Matrix> || std::is_same_v<P, Body::Table>) {
          each_atom_rows(p.rows, f);
        } else if constexpr (std::is_same_v<P, Body::Delimited> || std::is_same_v<P, Body::Brace>) {
          each_atom(p.body, f);
        } else if constexpr (std::is_same_v<P, Body::Modulo>) {
          each_atom_opt(p.argument, f);
        } else if constexpr (std::is_same_v<P, Body::BigDelim>) {
          if (p.delim) f(*p.delim);
        } else if constexpr (std::is_same_v<P, Body::Stack>) {
          each_atom(p.script, f);
          each_atom(p.base, f);
        } else if constexpr (std::is_same_v<P, Body::ExtensibleArrow>) {
          each_atom(p.above, f);
          each_atom_opt(p.below, f);
        }
      },
      atom.body.v);
}

}  // namespace velorin::writers::math
