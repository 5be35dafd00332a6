// Notes as references with their texts after the body, and citations.
#include <utility>

#include "writers/common/render.hpp"
#include "writers/markdown/common.hpp"
#include "writers/markdown/markdown.hpp"

namespace velorin::writers::markdown {

using ast::Block;
using enum core::extensions::Extension;

namespace {
// The suffix follows the key after a space, unless it brings its own space
// or begins with the comma that ends the key.
void push_suffix(std::string& out, const std::string& s) {
  if (s.empty()) return;
  if (s[0] != ' ' && s[0] != ',') out += ' ';
  out += s;
}
}  // namespace

std::string State::render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                           std::size_t first_column) {
  Pieces pieces;
  extend_pieces(inlines, pieces);
  markdown_common::drop_trailing_breaks(pieces, hard_break());
  return common::render::fill(pieces, {.width = width, .wrap = wrap, .first_column = first_column});
}

std::string State::record_note(const ast::Blocks& blocks) {
  // The body is met while its reference's line is being written: a heading,
  // a term or a table cell keeps only its own text on one line.
  const bool outer = std::exchange(one_line, false);
  std::string reference = reference_for(blocks);
  one_line = outer;
  return reference;
}

std::string State::reference_for(const ast::Blocks& blocks) {
  if (!has(footnotes)) return MarkdownState::record_note(blocks);
  // The slot is taken before the body renders, so notes inside this note
  // number after it.
  const std::size_t slot = notes.size();
  notes.emplace_back();
  std::string reference = "[^" + std::to_string(slot + 1) + "]";
  // A paragraph follows the reference as it is; the other blocks are
  // indented once (twice a block would read as code).
  notes[slot] = note_text(reference + ":", blocks, {.offset = false, .indent = "    "});
  return reference;
}

std::string State::citation_in_brackets(const ast::Citation& c) {
  std::string out;
  std::string p = inlines_oneline(c.prefix);
  if (!p.empty()) out += p + " ";
  if (c.mode == ast::CitationMode::SuppressAuthor) out += '-';
  out += '@';
  out += c.id.view();
  push_suffix(out, inlines_oneline(c.suffix));
  return out;
}

std::string State::render_citations(const std::vector<ast::Citation>& cs) {
  if (cs.size() == 1 && cs[0].mode == ast::CitationMode::AuthorInText) {
    std::string out;
    std::string p = inlines_oneline(cs[0].prefix);
    if (!p.empty()) out += p + " ";
    out += '@';
    out += cs[0].id.view();
    push_suffix(out, inlines_oneline(cs[0].suffix));
    return out;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (i) out += "; ";
    out += citation_in_brackets(cs[i]);
  }
  out += ']';
  return out;
}

}  // namespace velorin::writers::markdown
