// The "jira" output format: Jira wiki markup, escaped by context so that
// plain text stays plain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/interfaces.hpp"

namespace velorin::writers::jira {

class JiraWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  core::Result<std::optional<std::string>> title_block(const ast::Document&, const core::WriterOptions&) const override {
    return std::optional<std::string>();
  }
};

// Where escaped text stands: in a link's text "]" and "|" end the text
// there, and in a table cell a "|" ends the cell and brackets and braces
// of text would pair with the row's, so these are always escaped.
// In an image's entry a "," ends the entry and a "!" the image: both are
// references there.
struct Place {
  bool in_link = false;
  bool in_cell = false;
  bool in_image = false;
};

// Text escaped for Jira between the neighbour characters `previous` and
// `next` (0 for none). A `previous` line feed means the text opens a line,
// as 0 does at the start of a block.
std::string escape_text_with(std::u32string_view text, char32_t previous, char32_t next, Place place = {});
// A character whose runs before a space open a list item at a line's start.
bool list_marker_char(char32_t c);
// A letter or digit; 0 (no character) is not.
bool alphanumeric(char32_t c);
// In an image's entry value a "," would end the entry and a "!" the image:
// the reference each is written as there, else empty.
std::string_view image_value_reference(char32_t c);
// Runs of spaces as one space, one trailing space dropped.
std::string normalize_whitespace(std::string_view text);

}  // namespace velorin::writers::jira
