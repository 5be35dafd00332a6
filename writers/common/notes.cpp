/*
 * Takes the body by value and extends it in place; the final trim also applies when there are no
 * notes, so a body of line feeds alone ends up empty.
 */
#include "writers/common/notes.hpp"

namespace velorin::writers::common::notes {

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
