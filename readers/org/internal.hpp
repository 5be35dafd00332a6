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
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/common/white_space.hpp"

namespace velorin::readers::org {

// Footnote label to the footnote's blocks. Every reference gets its own
// copy of the blocks; the copies of one conversion share an allowance in
// proportion to the input, so that many references to a long footnote
// cannot make the document grow without bound. Once it is spent, further
// references get an empty note.
class FootnoteMap {
 public:
  explicit FootnoteMap(std::size_t input_bytes)
      : copies_(budget::scaled_allowance(input_bytes, kCopyFactor, kCopyMinimum)) {}

  // Replaces an earlier definition of the label.
  void define(std::string label, ast::Blocks blocks, std::size_t source_bytes);
  // The blocks of the label, or none.
  ast::Blocks copy(std::string_view label) const;

  static constexpr std::size_t kCopyFactor = 16;
  static constexpr std::size_t kCopyMinimum = 16'000'000;

 private:
  struct Entry {
    ast::Blocks blocks;
    std::size_t cost = 0;
  };
  std::map<std::string, Entry, std::less<>> notes_;
  mutable budget::Allowance copies_;
};

// What every parse of one text shares.
struct Context {
  const core::Extensions* extensions = nullptr;
  const FootnoteMap* footnotes = nullptr;
  heading_ids::IdRegistry* ids = nullptr;
  ast::MetaMap* meta = nullptr;
};

// Nested block parses beyond this many read their lines as one paragraph.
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

using white_space::trim;
using white_space::trim_end;
using white_space::trim_start;
// Empty after removing white space.
inline bool is_blank_line(std::string_view s) { return white_space::is_white(s); }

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
