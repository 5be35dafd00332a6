/*
 * Maps an extension's name to its enum number by binary search. The names are listed once in enum
 * order, and a compile-time step pairs each with its index and sorts the pairs by name.
 * from_name() searches that sorted copy and casts the stored index back to an Extension.
 */
#include "core/extensions.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace velorin::core::extensions {

namespace {

// The position of a name is its Extension value, so this order must match the enum: "smart" is at
// 0 and "empty_paragraphs" at 79. A name inserted or moved here alone would shift the others onto
// wrong bits. Too many names fail to compile, but too few would leave empty names at the end.
constexpr std::array<std::string_view, kExtensionCount> kNames = {
    "smart",
    "strikeout",
    "superscript",
    "subscript",
    "pipe_tables",
    "footnotes",
    "task_lists",
    "autolink_bare_uris",
    "tex_math_dollars",
    "fenced_divs",
    "bracketed_spans",
    "hard_line_breaks",
    "raw_html",
    "header_attributes",
    "fenced_code_attributes",
    "inline_code_attributes",
    "link_attributes",
    "attributes",
    "definition_lists",
    "grid_tables",
    "multiline_tables",
    "simple_tables",
    "table_captions",
    "line_blocks",
    "fancy_lists",
    "example_lists",
    "startnum",
    "yaml_metadata_block",
    "verodu_title_block",
    "auto_identifiers",
    "gfm_auto_identifiers",
    "ascii_identifiers",
    "mmd_header_identifiers",
    "implicit_header_references",
    "implicit_figures",
    "raw_attribute",
    "inline_notes",
    "native_divs",
    "native_spans",
    "markdown_in_html_blocks",
    "markdown_attribute",
    "raw_tex",
    "citations",
    "table_attributes",
    "blank_before_blockquote",
    "blank_before_header",
    "mark",
    "emoji",
    "alerts",
    "tex_math_single_backslash",
    "tex_math_double_backslash",
    "fenced_code_blocks",
    "backtick_code_blocks",
    "tex_math_gfm",
    "escaped_line_breaks",
    "intraword_underscores",
    "lists_without_preceding_blankline",
    "abbreviations",
    "all_symbols_escapable",
    "angle_brackets_escapable",
    "east_asian_line_breaks",
    "four_space_rule",
    "gutenberg",
    "ignore_line_breaks",
    "latex_macros",
    "literate_haskell",
    "mmd_link_attributes",
    "mmd_title_block",
    "old_dashes",
    "raw_markdown",
    "rebase_relative_paths",
    "short_subsuperscripts",
    "shortcut_reference_links",
    "space_in_atx_header",
    "spaced_reference_links",
    "wikilinks_title_after_pipe",
    "wikilinks_title_before_pipe",
    "styles",
    "native_numbering",
    "empty_paragraphs",
};

// Sorted at compile time, so lookups need no run-time table.
constexpr auto kSorted = [] {
  std::array<std::pair<std::string_view, std::uint8_t>, kExtensionCount> entries{};
  for (unsigned i = 0; i < kExtensionCount; ++i) entries[i] = {kNames[i], static_cast<std::uint8_t>(i)};
  // Pairs compare by name first, and each number travels with its name, so "abbreviations" comes
  // first and still carries 57.
  std::sort(entries.begin(), entries.end());
  return entries;
}();

}  // namespace

Extension from_name(std::string_view name) {
  auto it = std::lower_bound(kSorted.begin(), kSorted.end(), name,
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  // The search yields the first name not less than the key, which need not be equal: "mar" lands
  // on "mark" and gives none. The end test must come first, since a key such as "zzz" sorts after
  // every entry and leaves nothing to dereference.
  if (it == kSorted.end() || it->first != name) return Extension::none;
  return static_cast<Extension>(it->second);
}

}  // namespace velorin::core::extensions
