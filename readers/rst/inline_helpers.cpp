/*
 * Splits raw text into word and break nodes appended to a list the caller owns, and trims breaks
 * from the ends of such a list.
 */
#include "readers/rst/inline_helpers.hpp"

namespace velorin::readers::rst::inline_helpers {

namespace {

bool ends_with_break(const ast::Inlines& out) {
  if (out.empty()) return false;
  auto k = out.back().kind();
  return k == ast::Inline::Kind::Space || k == ast::Inline::Kind::SoftBreak;
}

bool is_break(const ast::Inline& in) {
  auto k = in.kind();
  return k == ast::Inline::Kind::Space || k == ast::Inline::Kind::SoftBreak;
}

}  // namespace

void push_text(ast::Inlines& out, std::string_view text) {
  std::size_t word = 0;
  auto flush = [&](std::size_t end) {
    if (end > word) out.push_back(ast::Inline::str(text.substr(word, end - word)));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') {
      flush(i);
      // The check looks at `out` itself, so a break left by an earlier call also absorbs this
      // space. "a \nb" still gives Space then SoftBreak, since line feeds skip the check.
      if (!ends_with_break(out)) out.push_back(ast::Inline::space());
      word = i + 1;
    } else if (c == '\n') {
      flush(i);
      out.push_back(ast::Inline::soft_break());
      word = i + 1;
    }
  }
  flush(text.size());
}

void strip_breaks(ast::Inlines& inlines) {
  std::size_t b = 0;
  while (b < inlines.size() && is_break(inlines[b])) ++b;
  std::size_t e = inlines.size();
  while (e > b && is_break(inlines[e - 1])) --e;
  // The tail goes first, while `b` and `e` still index the untouched list.
  if (e < inlines.size()) inlines.erase(inlines.begin() + static_cast<std::ptrdiff_t>(e), inlines.end());
  if (b > 0) inlines.erase(inlines.begin(), inlines.begin() + static_cast<std::ptrdiff_t>(b));
}

}  // namespace velorin::readers::rst::inline_helpers
