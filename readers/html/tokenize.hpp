// The HTML tokenizer: start tags with their attributes, end tags, character
// data and comments, with character references decoded once, here. It never
// fails; whatever does not form markup becomes text. The scanner itself is a
// template over the sink of its tokens (`scanner.hpp`).
#pragma once

#include <string>
#include <string_view>

namespace velorin::readers::html::tokenize {

// An attribute as the streaming tokenizer hands it over.
struct Attribute {
  std::string_view name;
  std::string_view value;
};

// Named (HTML5 table, no prefix matching) and numeric references, ";"
// optional; 0, surrogates and values past U+10FFFF give U+FFFD.
std::string decode_entities(std::string_view text);

}  // namespace velorin::readers::html::tokenize
