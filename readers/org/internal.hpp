// The parts of the Org reader: the block parser over line slices, the
// inline parser over code points, links, entities and identifiers.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "readers/common/heading_ids.hpp"

namespace velorin::readers::org {

// Footnote label to the footnote's blocks.
using FootnoteMap = std::map<std::string, ast::Blocks, std::less<>>;

// What every parse of one text shares.
struct Context {
  const core::Extensions* extensions = nullptr;
  const FootnoteMap* footnotes = nullptr;
  heading_ids::IdRegistry* ids = nullptr;
  ast::MetaMap* meta = nullptr;
};

// Block nesting beyond this reads the lines as one paragraph.
inline constexpr std::size_t kMaxBlockDepth = 64;
// Inline constructs whose content is parsed again are not recognised at
// this depth.
inline constexpr std::size_t kMaxInlineDepth = 32;

ast::Blocks parse_blocks(std::span<const std::string_view> lines, const Context& ctx, std::size_t depth = 0);
ast::Inlines parse_inlines(std::string_view text, const core::Extensions& extensions, const FootnoteMap& footnotes,
                           std::size_t depth = 0);

// The identifier of a headline from its plain text.
std::string assign_id(heading_ids::IdRegistry& ids, std::string_view text, const core::Extensions& extensions);
// The rest of the text after the prefix compared with ASCII letters folded
// to lower case, when the prefix ends on a character boundary.
std::optional<std::string_view> strip_prefix_ci(std::string_view text, std::string_view prefix);
bool equals_ci(std::string_view a, std::string_view b);

// White space at both ends (any Unicode white space) removed.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
bool is_blank_line(std::string_view s);

// The drawer name of a ":NAME:" line.
std::optional<std::string_view> drawer_open(std::string_view line);
bool is_drawer_end(std::string_view line);

// The text of an entity name, or nothing.
std::optional<std::string_view> entity(std::string_view name);

// Links.
bool is_uri(std::u32string_view text);
std::string process_target(std::string_view target);
bool is_image_target(std::string_view url);
ast::Inline link(std::string url, ast::Inlines inlines);
ast::Inline image(std::string url, ast::Inlines inlines);

}  // namespace velorin::readers::org
