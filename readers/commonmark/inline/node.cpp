#include "readers/commonmark/inline/node.hpp"

namespace velorin::readers::commonmark::inlines {

std::string delimiter_text(const Delim& d) {
  std::string out;
  if (d.image) out += '!';
  std::string_view unit;
  if (d.ch == '"') unit = "\u201C";
  else if (d.ch == '\'') unit = "\u2019";
  else unit = std::string_view(&d.ch, 1);
  out.reserve(out.size() + unit.size() * d.count);
  for (std::uint32_t k = 0; k < d.count; ++k) out += unit;
  return out;
}

void push_text_inlines(ast::Inlines& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      while (i < text.size() && text[i] == ' ') ++i;
      out.push_back(ast::Inline::space());
      continue;
    }
    std::size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    out.push_back(ast::Inline::str(ast::Text(text.substr(i, j - i))));
    i = j;
  }
}

ast::Inlines collapse(Nodes&& nodes) {
  ast::Inlines out;
  std::string buffer;
  auto flush = [&] {
    if (!buffer.empty()) {
      push_text_inlines(out, buffer);
      buffer.clear();
    }
  };
  for (Node& n : nodes) {
    switch (n.index()) {
      case 0:  // finished inline
        flush();
        out.push_back(std::move(std::get<ast::Inline>(n)));
        break;
      case 1:
        buffer += std::get<TextNode>(n).text;
        break;
      case 2:
        flush();
        out.push_back(ast::Inline::soft_break());
        break;
      case 3:
        flush();
        out.push_back(ast::Inline::line_break());
        break;
      case 4:
        break;
      case 5:
        buffer += delimiter_text(std::get<Delim>(n));
        break;
    }
  }
  flush();
  return out;
}

}  // namespace velorin::readers::commonmark::inlines
