// The "jira" input format: issue-tracker wiki markup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "readers/common/budget.hpp"

namespace velorin::readers::jira {

class JiraReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

using Chars = std::u32string_view;

// ---- shared scanning routines
namespace shared {
// Tab, line feed and space: the only white space of this markup.
inline bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n'; }
bool matches_at(Chars chars, std::size_t i, std::string_view token);
std::optional<std::size_t> find_token(Chars chars, std::size_t end, std::size_t from, std::string_view token);
std::string slice_to_string(Chars chars, std::size_t start, std::size_t end);
// "{code}", "{noformat}", "{quote}" or "{panel}" without parameters.
bool bare_block_macro_at(Chars chars, std::size_t i);
// A colour tag at i: 1 for an opening "{color:", -1 for the closing
// "{color}", 0 for neither. A colour's body runs to the closing tag that
// pairs with it, the tags between nesting (whatever their colour), a
// backslash escaping the character after it.
int color_tag_at(Chars chars, std::size_t i);
}  // namespace shared

// ---- links, images, bare URLs
namespace links {
std::optional<std::pair<ast::Inline, std::size_t>> parse_link(Chars chars, std::size_t pos, std::size_t end,
                                                              unsigned depth, std::size_t& budget);
std::optional<std::pair<ast::Inline, std::size_t>> parse_image(Chars chars, std::size_t pos, std::size_t end,
                                                               std::size_t& budget);
std::optional<std::size_t> match_bare_url(Chars chars, std::size_t start, std::size_t end);
}  // namespace links

// ---- inline parser
namespace inline_ {
// Inlines of chars[start, end); `autolink` links bare URLs; `in_code` reads
// monospace content, where braced markers are plain text.
ast::Inlines inlines_with(Chars chars, std::size_t start, std::size_t end, bool autolink, unsigned depth,
                          bool in_code = false);
std::optional<std::string> color_value(std::string_view text);
}  // namespace inline_

// ---- block parser
namespace block {
struct ListItem {
  std::u32string markers;
  std::u32string content;
};
// Stretches [first, second) of a text.
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
// The cells of one table row as (header, text), text trimmed. A bar inside
// an `opaque` stretch (in order) splits nothing.
std::vector<std::pair<bool, std::string>> parse_table_row(Chars chars, std::size_t start, std::size_t end,
                                                          const Spans& opaque = {});
std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>> verbatim_params(
    std::optional<std::string_view> params, bool noformat);

// Blocks of a text. `depth` counts nested block parses (list items, cells,
// quote and panel bodies); from 32 on a text is one paragraph of itself.
ast::Blocks blocks_from_str(Chars text, bool color, bool heading, unsigned depth, budget::PaddingBudget& padding);
void build_lists(const std::vector<ListItem>& items, std::size_t begin, std::size_t end, unsigned level,
                 ast::Blocks& out, unsigned depth, budget::PaddingBudget& padding);
}  // namespace block

}  // namespace velorin::readers::jira
