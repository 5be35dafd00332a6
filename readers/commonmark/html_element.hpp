// Open and close tags of the known block-level HTML elements, and the
// nesting-depth scan that finds an element's matching close tag.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::html_element {

struct OpenTag {
  std::string name;  // lower case
  ast::Attr attributes;
  std::size_t end = 0;  // just after ">"
  bool self_closing = false;
};

struct DepthScan {
  unsigned depth = 0;
  bool closed = false;
  std::size_t end = 0;  // just after the closing tag's ">" when closed
};

std::optional<OpenTag> parse_open_tag(std::string_view text);
std::pair<bool, std::size_t> parse_close_tag(std::string_view text);
// At `lt` (the "<" of "</"): a close tag of `name`, and the index after it.
std::pair<bool, std::size_t> close_tag_at(std::string_view text, std::size_t lt, std::string_view name);
DepthScan scan_depth(std::string_view text, std::string_view name, unsigned depth);

// Lossy UTF-8 copies (invalid bytes become U+FFFD), lower-casing ASCII or not.
std::string ascii_lower(std::string_view bytes);
std::string bytes_to_string(std::string_view bytes);

}  // namespace velorin::readers::commonmark::html_element
