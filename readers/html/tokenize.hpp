// The HTML tokenizer: start tags with their attributes, end tags, character
// data and comments, with character references decoded once, here. It never
// fails; whatever does not form markup becomes text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "readers/html/arena.hpp"

namespace velorin::readers::html::tokenize {

// An attribute as the streaming tokenizer hands it over.
struct Attribute {
  std::string_view name;
  std::string_view value;
};

// Receives the tokens of `tokenize` one by one, in order. Names, values and
// text are views of the input, or, where something was decoded or
// lower-cased, of the arena given to `tokenize`; the attribute list itself
// is valid during the call only.
struct TokenSink {
  virtual void start_tag(std::string_view name, std::span<const Attribute> attributes, bool self_closing) = 0;
  virtual void end_tag(std::string_view name) = 0;
  virtual void text(std::string_view text) = 0;
  virtual void comment(std::string_view text) = 0;

 protected:
  ~TokenSink() = default;
};

// Hands the tokens of `text` over as they are read; decoded and lower-cased
// strings are kept in `strings`.
void tokenize(std::string_view text, TokenSink& sink, Arena& strings);

// Named (HTML5 table, no prefix matching) and numeric references, ";"
// optional; 0, surrogates and values past U+10FFFF give U+FFFD.
std::string decode_entities(std::string_view text);

}  // namespace velorin::readers::html::tokenize
