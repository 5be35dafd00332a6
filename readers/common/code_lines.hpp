// Paragraphs of code gathered into one code block. A line of code holds
// text alone: the pictures and notes met in the lines follow the block as a
// paragraph of their own, so that nothing the paragraphs showed is lost, and
// the block takes the place the lines' first anchor named.
#pragma once

#include <string>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::code_lines {

// Moves the pictures and notes of `inlines`, nested ones included, out of
// any formatting or link around them to the end of `out`.
void take_pictures_and_notes(ast::Inlines& inlines, ast::Inlines& out);
bool holds_pictures_or_notes(const ast::Inlines& inlines);

class CodeLines {
 public:
  // A line of code; `after` (the pictures and notes its paragraph showed,
  // see take_pictures_and_notes) goes in the paragraph after the block.
  // `shown` is what the paragraph showed: its anchors stay.
  void push(std::string line, ast::Inlines after = {}, const ast::Inlines& shown = {});
  bool empty() const { return lines_.empty(); }
  // The code block of the lines so far, then the paragraph of their
  // pictures and notes if any; nothing when no line is pending. The first
  // anchor of the lines identifies the block; any further ones stand just
  // before it.
  ast::Blocks take();

 private:
  std::vector<std::string> lines_;
  ast::Inlines after_;
  std::vector<std::string> anchors_;
};

}  // namespace velorin::readers::code_lines
