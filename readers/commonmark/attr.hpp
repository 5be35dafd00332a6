// Attribute blocks in braces: "{#id .class key=value}".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::attr {

struct Parsed {
  ast::Attr attr;
  std::size_t end = 0;  // just after the closing "}"
};

// Parses the block that begins with "{" at `start`. With `last_id_wins`
// clear the first identifier is kept (fenced div openers). Nothing when the
// text there is not a complete attribute block.
std::optional<Parsed> parse_attributes_bytes_with(std::string_view text, std::size_t start,
                                                  bool last_id_wins);

// For every position of `text`: 0 when no attribute block that begins
// there ends exactly at the end of `text`; 1 when one does and holds no
// entry ("{}"); 2 when one does and holds at least one entry. Linear in
// the text, where parsing at every "{" in turn can be quadratic.
std::vector<unsigned char> blocks_ending_at_end(std::string_view text);

// The token from `i` up to a tab, line feed, space or "}"; and the index
// after it.
std::pair<std::string_view, std::size_t> read_token(std::string_view text, std::size_t i);

// Folds `other` into `target`: the target's identifier wins unless empty;
// classes and pairs are appended.
void merge(ast::Attr& target, const ast::Attr& other);

}  // namespace velorin::readers::commonmark::attr
