// A compact text form of math atom trees for comparing parser results.
#pragma once

#include <string>

#include "ast/unicode.hpp"
#include "writers/math/atom.hpp"

namespace math_dump {

using namespace velorin::writers::math;

// Declared ahead because the functions are mutually recursive: list calls atom, atom calls body,
// and body and rows call list again. The recursion follows the depth of the tree.
std::string list(const Atoms& atoms);

// A missing delimiter is written ".", as TeX does after \left. The names are indexed by enum
// value, so their order must follow Delim.
inline std::string delim(const std::optional<Delim>& d) {
  if (!d) return ".";
  static const char* names[] = {"paren", "bracket", "brace", "bar", "dbar", "dvert",
                                "angle", "floor", "ceil", "ulc", "urc"};
  return names[static_cast<int>(*d)];
}

// Rows and cells each get their own brackets with no separator: one row with the cells x and y
// gives "[[x][y]]".
inline std::string rows(const Rows& rs) {
  std::string out;
  for (const auto& row : rs) {
    out += "[";
    for (const auto& cell : row) out += "[" + list(cell) + "]";
    out += "]";
  }
  return out;
}

// Writes the nucleus only; atom adds the scripts. Most kinds carry a prefix, so that equal
// contents in different kinds give different dumps.
inline std::string body(const Body& b) {
  using K = Body::Kind;
  switch (b.kind()) {
    case K::Symbol: return "\\" + b.as<Body::Symbol>().name;
    case K::Char: return velorin::unicode::to_utf8(b.as<Body::Char>().ch);
    case K::ColonEquals: return ":=";
    case K::Number: return b.as<Body::Number>().digits;
    case K::EmptyBase: return "base";
    case K::Primes: return "'" + std::to_string(b.as<Body::Primes>().count);
    // An EmptyGroup gives "{}", while a Group that holds no atoms gives "group[]", so the two can
    // be told apart.
    case K::EmptyGroup: return "{}";
    case K::Group: return "group[" + list(b.as<Body::Group>().atoms) + "]";
    case K::Accent: return "accent:" + b.as<Body::Accent>().command + "[" + list(b.as<Body::Accent>().base) + "]";
    case K::Styled: return "styled:" + b.as<Body::Styled>().command + "[" + list(b.as<Body::Styled>().body) + "]";
    case K::Fraction: {
      const auto& f = b.as<Body::Fraction>();
      return std::string(f.text_style ? "tfrac" : "frac") + "[" + list(f.numerator) + "][" + list(f.denominator) + "]";
    }
    case K::Radical: {
      const auto& r = b.as<Body::Radical>();
      // The index follows the radicand, in parentheses, and only when there is one: a cube root of
      // x is "sqrt[x](3)".
      return "sqrt[" + list(r.radicand) + "]" + (r.index ? "(" + list(*r.index) + ")" : "");
    }
    case K::Text: {
      const auto& t = b.as<Body::Text>();
      std::string out = t.command + "(";
      // A flag is needed because `out` already holds the command, so its being empty can't mark
      // the first piece.
      bool first = true;
      for (const auto& p : t.pieces) {
        if (!first) out += " ";
        first = false;
        if (const auto* x = p.get_if<TextPiece::Text>()) out += "\"" + x->text + "\"";
        else if (const auto* s = p.get_if<TextPiece::Space>()) {
          static const char* names[] = {"thin", "medium", "nobreak", "hair"};
          out += names[static_cast<int>(s->space)];
        } else out += "$" + list(p.get_if<TextPiece::Math>()->atoms) + "$";
      }
      return out + ")";
    }
    case K::Binomial: {
      const auto& x = b.as<Body::Binomial>();
      static const char* names[] = {"paren", "brace", "bracket"};
      return std::string("binom:") + names[static_cast<int>(x.fence)] + "[" + list(x.top) + "][" + list(x.bottom) + "]";
    }
    case K::Matrix: {
      const auto& m = b.as<Body::Matrix>();
      static const char* names[] = {"plain", "paren", "bracket", "brace", "bar", "dbar"};
      return std::string("matrix:") + names[static_cast<int>(m.fence)] + rows(m.rows);
    }
    case K::Delimited: {
      const auto& d = b.as<Body::Delimited>();
      // With a left parenthesis and no right delimiter around x this gives "delim:paren,.[x]".
      return "delim:" + delim(d.left) + "," + delim(d.right) + "[" + list(d.body) + "]";
    }
    case K::MiddleDelim: {
      const auto& m = b.as<Body::MiddleDelim>();
      return std::string("middle:") + (m.opening ? "open," : "close,") + delim(m.delim);
    }
    case K::Modulo: {
      const auto& m = b.as<Body::Modulo>();
      static const char* names[] = {"bmod", "pmod", "mod", "pod"};
      return std::string("mod:") + names[static_cast<int>(m.kind)] + (m.argument ? "[" + list(*m.argument) + "]" : "");
    }
    case K::Negated: return "not:" + b.as<Body::Negated>().target;
    case K::NegatedGroup: return "notgroup[" + list(b.as<Body::NegatedGroup>().atoms) + "]";
    case K::BigDelim: {
      const auto& d = b.as<Body::BigDelim>();
      // list takes Atoms, so the single boxed delimiter is copied into a list of one.
      Atoms one;
      one.push_back(*d.delim);
      return "big" + std::to_string(d.size) + "(" + list(one) + ")";
    }
    case K::Brace: {
      const auto& x = b.as<Body::Brace>();
      return std::string(x.under ? "underbrace[" : "overbrace[") + list(x.body) + "]";
    }
    case K::Stack: {
      const auto& s = b.as<Body::Stack>();
      // The script is written before the base, for both positions.
      return std::string(s.under ? "under[" : "over[") + list(s.script) + "][" + list(s.base) + "]";
    }
    case K::Table: {
      const auto& t = b.as<Body::Table>();
      static const char* names[] = {"align", "array", "cases", "substack", "gather", "eqnarray", "flalign"};
      std::string out = std::string("table:") + names[static_cast<int>(t.kind)];
      if (!t.aligns.empty()) {
        out += "(";
        // One letter for each column, picked by enum value: 0 is "l", 1 is "c", 2 is "r". A table
        // without alignments has no parentheses at all.
        for (auto a : t.aligns) out += "lcr"[static_cast<int>(a)];
        out += ")";
      }
      return out + rows(t.rows);
    }
    case K::ExtensibleArrow: {
      const auto& x = b.as<Body::ExtensibleArrow>();
      // The upper label's brackets appear even when it is empty; the lower label appears only when
      // present.
      return "xarrow:" + x.arrow + "[" + list(x.above) + "]" + (x.below ? "(" + list(*x.below) + ")" : "");
    }
    case K::Label: return "label:" + b.as<Body::Label>().name;
  }
  // Reached only for a kind without a case above; it also gives every path a return value.
  return "?";
}

inline std::string atom(const Atom& a) {
  std::string out = body(a.body);
  // The subscript comes first: x with both scripts is "x_[i]^[2]". A script that is present but
  // empty gives "_[]", unlike an absent one.
  if (a.sub) out += "_[" + list(*a.sub) + "]";
  if (a.sup) out += "^[" + list(*a.sup) + "]";
  // Further scripts follow a comma, and "g" marks those with after_group set: ",_g[1]" is such a
  // subscript.
  for (const auto& s : a.siblings)
    out += std::string(",") + (s.kind == ScriptKind::Sub ? "_" : "^") + (s.after_group ? "g" : "") + "[" +
           list(s.atoms) + "]";
  // `limits` has three states: unset writes nothing, while true and false each leave their own
  // mark.
  if (a.limits) out += *a.limits ? "!limits" : "!nolimits";
  return out;
}

inline std::string list(const Atoms& atoms) {
  std::string out;
  for (const auto& a : atoms) {
    if (!out.empty()) out += " ";
    out += atom(a);
  }
  return out;
}

}  // namespace math_dump
