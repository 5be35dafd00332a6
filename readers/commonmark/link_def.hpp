// Link reference definitions of the markdown reader: collected by the block
// parser, extended by the resolution (implicit header references) and read by
// the inline parser.
#pragma once

#include <map>
#include <string>

namespace velorin::readers::commonmark {

// A destination and a title, already unescaped; no attributes.
struct LinkDef {
  std::string destination;
  std::string title;
};

// Keyed by the normalised label; the first definition of a label wins.
using LinkRefs = std::map<std::string, LinkDef, std::less<>>;

}  // namespace velorin::readers::commonmark
