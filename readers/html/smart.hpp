// Text runs of the HTML converter: TeX math found in a text node, smart
// punctuation over it, and the text of inline code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::html::convert::smart {

struct TexMath {
  bool display = false;
  std::string tex;
};

// The items of one text node: characters, and math spans standing for the
// characters they were written with. Kept as one code per item so that a
// long text costs four bytes per character; a code at or above kMathBase
// is the math span `maths[code - kMathBase]`.
struct Items {
  static constexpr char32_t kMathBase = 0x110000;
  std::u32string codes;
  std::vector<TexMath> maths;

  std::size_t size() const { return codes.size(); }
  bool is_math(std::size_t i) const { return codes[i] >= kMathBase; }
  const TexMath& math(std::size_t i) const { return maths[codes[i] - kMathBase]; }
  void push_char(char32_t c) { codes.push_back(c); }
  void push_math(TexMath m);
};

struct MathSyntax {
  bool dollars = false;
  bool single_backslash = false;
  bool double_backslash = false;
  bool any() const { return dollars || single_backslash || double_backslash; }
};

// The characters of `text` with the enabled TeX math delimiters recognised.
Items scan_items(std::string_view text, MathSyntax syntax);

bool can_open(const Items& items, std::size_t i);

// Quotation marks paired into Quoted, apostrophes, dashes and ellipses over
// the items [start, end); math spans become Math.
ast::Inlines resolve_smart(const Items& items, std::size_t start, std::size_t end);
std::string fold_smart_punct(std::string_view text);

// Text and math with no punctuation changed, appended to `out`.
void emit_math_only(const Items& items, ast::Inlines& out);

// Text inside inline code: white space collapsed into the Str, quotation
// marks (with `smart`) curly characters of the text, math spans Math.
void emit_code(const Items& items, bool smart, ast::Inlines& out);

// The converted children of a code element as Code pieces carrying `attr`
// (its identifier taken by the first), with formatting, links and spans
// kept around them.
void codify(ast::Inlines& out, ast::Inlines list, ast::Attr& attr);

}  // namespace velorin::readers::html::convert::smart
