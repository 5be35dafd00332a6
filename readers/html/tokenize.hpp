// The HTML tokenizer: start tags with their attributes, end tags, character
// data and comments, with character references decoded once, here. It never
// fails; whatever does not form markup becomes text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velorin::readers::html::tokenize {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct StartTag {
  std::string name;       // lower-cased
  Attributes attributes;  // names lower-cased, values decoded, source order
  bool self_closing = false;
};
struct EndTag {
  std::string name;
};
struct Text {
  std::string text;
  // Set instead of `text` when the bytes are the input's own (no reference
  // to decode): a sink that outlives no input may keep the view. Tokens
  // from the list form of `tokenize` always own their text.
  std::string_view view = {};
};
struct Comment {
  std::string text;  // "<!--" through "-->" (or to the end of the input)
};

using Token = std::variant<StartTag, EndTag, Text, Comment>;

// Receives the tokens of `tokenize` one by one, in order.
struct TokenSink {
  virtual void token(Token&& t) = 0;

 protected:
  ~TokenSink() = default;
};

std::vector<Token> tokenize(std::string_view text);
// The same tokens, handed over as they are read, without a token list.
void tokenize(std::string_view text, TokenSink& sink);

// Named (HTML5 table, no prefix matching) and numeric references, ";"
// optional; 0, surrogates and values past U+10FFFF give U+FFFD.
std::string decode_entities(std::string_view text);

// The decoded value starting at `pos` (the first non-whitespace byte after
// "=") and where the attribute loop continues.
std::pair<std::string, std::size_t> read_attr_value(std::string_view text, std::size_t pos);

// Lower-cased copy of text[begin, end): ASCII alone by table, anything else
// by full Unicode lower-casing.
std::string collect_lower(std::string_view text, std::size_t begin, std::size_t end);

// Appends the bytes of text[begin, end) undecoded as Text, unless empty.
void push_cdata_text(std::string_view text, std::size_t begin, std::size_t end, std::vector<Token>& out);

}  // namespace velorin::readers::html::tokenize
