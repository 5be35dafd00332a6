/*
 * Cuts text into words by decoding it one character at a time, with word_start marking where the
 * current word began and npos meaning that none is open.
 */
#include "readers/common/inline_text.hpp"

#include "ast/unicode.hpp"

namespace velorin::readers::inline_text {

ast::Inlines words_to_inlines(std::string_view text) {
  ast::Inlines out;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  auto flush = [&](std::size_t end) {
    // Repeated white space finds no open word and adds nothing.
    if (word_start == std::string_view::npos) return;
    if (!out.empty()) out.push_back(ast::Inline::space());
    out.push_back(ast::Inline::str(ast::Text(text.substr(word_start, end - word_start))));
    word_start = std::string_view::npos;
  };
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = unicode::decode_utf8(text, i);
    if (unicode::is_white_space(c))
      flush(at);
    else if (word_start == std::string_view::npos)
      word_start = at;
  }
  flush(text.size());
  return out;
}

}  // namespace velorin::readers::inline_text
