#include "readers/common/code_lines.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velorin::readers::code_lines {

namespace {

bool picture_or_note(const ast::Inline& in) {
  return in.kind() == ast::Inline::Kind::Image || in.kind() == ast::Inline::Kind::Note;
}

}  // namespace

void take_pictures_and_notes(ast::Inlines& inlines, ast::Inlines& out) {
  for (ast::Inline& in : inlines) {
    if (picture_or_note(in)) out.push_back(std::exchange(in, ast::Inline()));
    else if (ast::Inlines* inner = in.children()) take_pictures_and_notes(*inner, out);
  }
}

bool holds_pictures_or_notes(const ast::Inlines& inlines) {
  return std::any_of(inlines.begin(), inlines.end(), [](const ast::Inline& in) {
    if (picture_or_note(in)) return true;
    const ast::Inlines* inner = in.children();
    return inner && holds_pictures_or_notes(*inner);
  });
}

void CodeLines::push(std::string line, ast::Inlines after) {
  lines_.push_back(std::move(line));
  std::move(after.begin(), after.end(), std::back_inserter(after_));
}

ast::Blocks CodeLines::take() {
  ast::Blocks out;
  if (lines_.empty()) return out;
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) text += '\n';
    text += lines_[i];
  }
  lines_.clear();
  out.push_back(ast::Block::code_block({}, std::move(text)));
  if (!after_.empty()) out.push_back(ast::Block::para(std::exchange(after_, {})));
  return out;
}

}  // namespace velorin::readers::code_lines
