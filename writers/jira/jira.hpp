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

// Text escaped for Jira between the neighbour characters `previous` and
// `next` (0 for none).
// In a link's text, `in_link`: "]" and "|" end the text there, so they are
// always escaped.
std::string escape_text_with(std::u32string_view text, char32_t previous, char32_t next, bool in_link = false);
// A letter or digit; 0 (no character) is not.
bool alphanumeric(char32_t c);
// Runs of spaces as one space, one trailing space dropped.
std::string normalize_whitespace(std::string_view text);

}  // namespace velorin::writers::jira
