#include "readers/commonmark/inline/node.hpp"

#include <algorithm>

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

namespace {

// A bound on the inlines `push_text_inlines` makes of `text`: each run of
// spaces and each run of other characters makes one, so there are at most
// two per space and one more. Counting spaces is a loop the compiler runs
// many bytes at a time.
std::size_t piece_bound(std::string_view text) {
  return text.empty() ? 0 : 2 * static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
}

}  // namespace

void push_text_inlines(ast::Inlines& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      while (i < text.size() && text[i] == ' ') ++i;
      out.emplace_back(ast::Inline::Space{});
      continue;
    }
    // Words are short: a plain loop costs less than a library search each.
    std::size_t j = i + 1;
    while (j < text.size() && text[j] != ' ') ++j;
    out.emplace_back(ast::Inline::Str{ast::Text(text.substr(i, j - i))});
    i = j;
  }
}

ast::Inlines collapse(Nodes&& nodes) {
  // Room for every inline up front: a bound on the pieces of each text node
  // apart (merging neighbours only joins pieces) spares the output the
  // moves of its regrowth.
  std::size_t bound = 0;
  for (const Node& n : nodes) {
    if (const auto* t = std::get_if<TextNode>(&n)) bound += piece_bound(t->view());
    else bound += 1;
  }
  ast::Inlines out;
  out.reserve(bound);
  std::string buffer;
  // A lone text node between other nodes is split where it lies; only
  // neighbouring texts are joined in the buffer first.
  std::string_view pending;
  auto flush = [&] {
    if (!buffer.empty()) {
      push_text_inlines(out, buffer);
      buffer.clear();
    } else if (!pending.empty()) {
      push_text_inlines(out, pending);
    }
    pending = {};
  };
  // Moves the pending text, if any, into the buffer and appends `t`.
  auto join = [&](std::string_view t) {
    if (!pending.empty()) buffer.assign(pending);
    pending = {};
    buffer += t;
  };
  for (Node& n : nodes) {
    switch (n.index()) {
      case 0:  // finished inline
        flush();
        out.push_back(std::move(std::get<ast::Inline>(n)));
        break;
      case 1: {
        const std::string_view t = std::get<TextNode>(n).view();
        if (buffer.empty() && pending.empty()) pending = t;
        else join(t);
        break;
      }
      case 2:
        flush();
        out.emplace_back(ast::Inline::SoftBreak{});
        break;
      case 3:
        flush();
        out.emplace_back(ast::Inline::LineBreak{});
        break;
      case 4:
        break;
      case 5:
        join(delimiter_text(std::get<Delim>(n)));
        break;
    }
  }
  flush();
  return out;
}

}  // namespace velorin::readers::commonmark::inlines
