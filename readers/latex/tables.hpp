// Tabular bodies as tables, and the small text readers the other commands
// share: column specifications, key=value options, image sizes, and text
// fragments parsed like table cells.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "readers/latex/parser.hpp"

namespace velorin::readers::latex::tables {

// A long table's rows may hold its caption.
ast::Block build_table(Parser& p, const std::vector<ast::Alignment>& aligns, std::u32string body, bool long_table);
std::vector<ast::Alignment> parse_column_spec(std::u32string_view spec);
std::vector<std::pair<ast::Text, ast::Text>> parse_key_values(std::u32string_view text);
std::vector<std::pair<ast::Text, ast::Text>> image_attributes(std::u32string_view options);
ast::Inlines parse_cell_inlines(const Parser& p, std::u32string_view text);

// Pieces between separators outside braces. With `escapable`, a separator
// right after a backslash is text.
std::vector<std::u32string> split_top_level(std::u32string_view text, char32_t sep, bool escapable = false);
// A view of the text read_brace_group was given.
struct BraceGroup {
  std::u32string_view content;
  std::size_t end;
};
std::optional<BraceGroup> read_brace_group(std::u32string_view text, std::size_t start);
struct RuleCommand {
  std::size_t end;
  bool separating;
};
std::optional<RuleCommand> rule_command_at(std::u32string_view text, std::size_t i);

}  // namespace velorin::readers::latex::tables
