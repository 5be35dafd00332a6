// Link reference definitions of the markdown reader: collected by the block
// parser, extended by the resolution (implicit header references) and read by
// the inline parser.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <map>

namespace velorin::readers::commonmark {

// A destination and a title, already unescaped; no attributes.
struct LinkDef {
  std::string destination;
  std::string title;
};

// Keyed by the normalised label; the first definition of a label wins.
// Ordered, not hashed: labels come from the document, and a hash table is
// open to labels made to collide.
using LinkRefs = std::map<std::string, LinkDef, std::less<>>;

}  // namespace velorin::readers::commonmark
