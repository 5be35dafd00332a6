// Note collection for the plain-text writers: the interface of writer states
// that turn Note inlines into references, and the appending of the collected
// note texts after the body.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ast/document.hpp"

namespace velorin::writers::common::notes {

// One rendered block of a note: whether the block is a Plain, and its text.
// Callers join such lists with lists::join_loose.
using NoteItem = std::pair<bool, std::string>;

// Implemented by writer states that collect notes.
class NotesHost {
 public:
  virtual ~NotesHost() = default;

  // Records the note and returns the reference written in its place.
  virtual std::string record_note(const ast::Blocks& blocks) = 0;
  // The inlines as one paragraph whose first line starts at first_column.
  virtual std::string render_offset_paragraph(const ast::Inlines& inlines,
                                              std::size_t width, std::size_t first_column) = 0;
  // The state's own block renderer.
  virtual std::string render_note_block(const ast::Block& block, std::size_t width,
                                        bool at_start) = 0;

  // The first block as rendered; every later block indented by four spaces
  // on its non-empty lines.
  std::vector<NoteItem> note_body(const ast::Blocks& blocks, std::size_t width);
  // A first Plain or Para through render_offset_paragraph, so that its first
  // line fits after the reference; every other block unindented.
  std::vector<NoteItem> offset_note_body(const ast::Blocks& blocks,
                                         std::size_t width, std::size_t first_column);
  // Records the note in the next slot of `notes` as "[n]" followed by its
  // offset body (on the same line when it opens with a paragraph) and
  // returns "[n]". The slot is taken before the body renders, so notes
  // inside this note number after it.
  std::string numbered_note(std::vector<std::string>& notes, const ast::Blocks& blocks,
                            std::size_t width);
};

// The notes joined with blank lines follow the body after a blank line (or
// stand alone when the body is empty); trailing line feeds are removed.
std::string append_notes(std::string body, const std::vector<std::string>& notes);

}  // namespace velorin::writers::common::notes
