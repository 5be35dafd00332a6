#include "writers/common/notes.hpp"

#include "writers/common/fill.hpp"
#include "writers/common/lists.hpp"

namespace velorin::writers::common::notes {

namespace {

bool is_plain(const ast::Block& b) { return b.kind() == ast::Block::Kind::Plain; }

}  // namespace

std::vector<NoteItem> NotesHost::note_body(const ast::Blocks& blocks,
                                           std::size_t width) {
  std::vector<NoteItem> items;
  items.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::string text = render_note_block(blocks[i], width, false);
    // A block that renders to nothing stays empty, so join_loose drops it
    // instead of keeping a line of bare indentation.
    if (i > 0 && !text.empty()) text = fill::indent_block(text, "    ", "    ");
    items.emplace_back(is_plain(blocks[i]), std::move(text));
  }
  return items;
}

std::vector<NoteItem> NotesHost::offset_note_body(const ast::Blocks& blocks,
                                                  std::size_t width, std::size_t first_column) {
  std::vector<NoteItem> items;
  items.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const ast::Block& b = blocks[i];
    std::string text;
    if (i == 0 && b.is<ast::Block::Plain>())
      text = render_offset_paragraph(b.as<ast::Block::Plain>().content, width, first_column);
    else if (i == 0 && b.is<ast::Block::Para>())
      text = render_offset_paragraph(b.as<ast::Block::Para>().content, width, first_column);
    else
      text = render_note_block(b, width, false);
    items.emplace_back(is_plain(b), std::move(text));
  }
  return items;
}

std::string NotesHost::numbered_note(std::vector<std::string>& notes, const ast::Blocks& blocks,
                                     std::size_t width) {
  const std::size_t slot = notes.size();
  notes.emplace_back();
  std::string marker = "[" + std::to_string(slot + 1) + "]";
  std::string body = lists::join_loose(offset_note_body(blocks, width, marker.size() + 1));
  std::string text = marker;
  if (!body.empty()) {
    const bool paragraph = !blocks.empty() && (is_plain(blocks.front()) || blocks.front().is<ast::Block::Para>());
    text += paragraph ? " " : "\n";
    text += body;
  }
  notes[slot] = std::move(text);
  return marker;
}

std::string append_notes(std::string body, const std::vector<std::string>& notes) {
  if (!notes.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (i > 0) joined += "\n\n";
      joined += notes[i];
    }
    if (body.empty()) {
      body = std::move(joined);
    } else {
      body += "\n\n";
      body += joined;
    }
  }
  while (!body.empty() && body.back() == '\n') body.pop_back();
  return body;
}

}  // namespace velorin::writers::common::notes
