// Note collection for the plain-text writers: the interface of writer states
// that turn Note inlines into references, and the appending of the collected
// note texts after the body.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ast/document.hpp"

namespace velorin::writers::common::notes {

// Implemented by writer states that collect notes.
class NotesHost {
 public:
  virtual ~NotesHost() = default;

  // Records the note and returns the reference written in its place.
  virtual std::string record_note(const ast::Blocks& blocks) = 0;
  // The inlines as one paragraph whose first line starts at first_column.
  virtual std::string render_offset_paragraph(const ast::Inlines& inlines,
                                              std::size_t width, std::size_t first_column) = 0;
};

// The notes joined with blank lines follow the body after a blank line (or
// stand alone when the body is empty); trailing line feeds are removed.
std::string append_notes(std::string body, const std::vector<std::string>& notes);

}  // namespace velorin::writers::common::notes
