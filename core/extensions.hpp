// The eighty named syntax extensions and the 128-bit set that carries the
// ones switched on for one reader or writer. The numbers are bit positions
// and fixed: default sets, switches and every membership test rely on them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace velorin::core::extensions {

enum class Extension : std::uint8_t {
  smart = 0,
  strikeout = 1,
  superscript = 2,
  subscript = 3,
  pipe_tables = 4,
  footnotes = 5,
  task_lists = 6,
  autolink_bare_uris = 7,
  tex_math_dollars = 8,
  fenced_divs = 9,
  bracketed_spans = 10,
  hard_line_breaks = 11,
  raw_html = 12,
  header_attributes = 13,
  fenced_code_attributes = 14,
  inline_code_attributes = 15,
  link_attributes = 16,
  attributes = 17,
  definition_lists = 18,
  grid_tables = 19,
  multiline_tables = 20,
  simple_tables = 21,
  table_captions = 22,
  line_blocks = 23,
  fancy_lists = 24,
  example_lists = 25,
  startnum = 26,
  yaml_metadata_block = 27,
  verodu_title_block = 28,
  auto_identifiers = 29,
  gfm_auto_identifiers = 30,
  ascii_identifiers = 31,
  mmd_header_identifiers = 32,
  implicit_header_references = 33,
  implicit_figures = 34,
  raw_attribute = 35,
  inline_notes = 36,
  native_divs = 37,
  native_spans = 38,
  markdown_in_html_blocks = 39,
  markdown_attribute = 40,
  raw_tex = 41,
  citations = 42,
  table_attributes = 43,
  blank_before_blockquote = 44,
  blank_before_header = 45,
  mark = 46,
  emoji = 47,
  alerts = 48,
  tex_math_single_backslash = 49,
  tex_math_double_backslash = 50,
  fenced_code_blocks = 51,
  backtick_code_blocks = 52,
  tex_math_gfm = 53,
  escaped_line_breaks = 54,
  intraword_underscores = 55,
  lists_without_preceding_blankline = 56,
  abbreviations = 57,
  all_symbols_escapable = 58,
  angle_brackets_escapable = 59,
  east_asian_line_breaks = 60,
  four_space_rule = 61,
  gutenberg = 62,
  ignore_line_breaks = 63,
  latex_macros = 64,
  literate_haskell = 65,
  mmd_link_attributes = 66,
  mmd_title_block = 67,
  old_dashes = 68,
  raw_markdown = 69,
  rebase_relative_paths = 70,
  short_subsuperscripts = 71,
  shortcut_reference_links = 72,
  space_in_atx_header = 73,
  spaced_reference_links = 74,
  wikilinks_title_after_pipe = 75,
  wikilinks_title_before_pipe = 76,
  styles = 77,
  native_numbering = 78,
  empty_paragraphs = 79,
  none = 255,  // no extension: what from_name gives for an unknown name
};

inline constexpr unsigned kExtensionCount = 80;

// The extension whose name equals `name` exactly (byte for byte), or
// Extension::none. No case folding, trimming or aliases.
Extension from_name(std::string_view name);

// A set of extensions: bits 0-63 in `lo`, extensions 64-79 in bits 0-15 of
// `hi`. Extension::none is never a member.
struct Extensions {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  constexpr Extensions() = default;
  constexpr Extensions(std::initializer_list<Extension> list) {
    for (Extension e : list) insert(e);
  }

  constexpr bool contains(Extension e) const {
    auto n = static_cast<unsigned>(e);
    if (n >= kExtensionCount) return false;
    return n < 64 ? (lo >> n) & 1 : (hi >> (n - 64)) & 1;
  }
  constexpr void insert(Extension e) {
    auto n = static_cast<unsigned>(e);
    if (n >= kExtensionCount) return;
    if (n < 64) lo |= std::uint64_t{1} << n;
    else hi |= std::uint64_t{1} << (n - 64);
  }
  constexpr void remove(Extension e) {
    auto n = static_cast<unsigned>(e);
    if (n >= kExtensionCount) return;
    if (n < 64) lo &= ~(std::uint64_t{1} << n);
    else hi &= ~(std::uint64_t{1} << (n - 64));
  }
  constexpr bool is_empty() const { return lo == 0 && hi == 0; }

  // Bitwise union; neither argument changes.
  static constexpr Extensions union_of(Extensions a, Extensions b) {
    Extensions r;
    r.lo = a.lo | b.lo;
    r.hi = a.hi | b.hi;
    return r;
  }
  friend constexpr Extensions operator|(Extensions a, Extensions b) { return union_of(a, b); }
  friend constexpr bool operator==(const Extensions&, const Extensions&) = default;
};


// The "markdown" format's own set, as writers get it; the readers add
// latex_macros and shortcut_reference_links, outline notes read with it as is.
inline constexpr Extensions kMarkdownDefaults = [] {
  using enum Extension;
  return Extensions{
      smart, strikeout, superscript, subscript, pipe_tables, footnotes, task_lists,
      tex_math_dollars, fenced_divs, bracketed_spans, raw_html, header_attributes,
      fenced_code_attributes, inline_code_attributes, link_attributes, definition_lists,
      grid_tables, multiline_tables, simple_tables, table_captions, line_blocks, fancy_lists,
      example_lists, startnum, yaml_metadata_block, verodu_title_block, auto_identifiers,
      implicit_header_references, implicit_figures, raw_attribute, inline_notes, native_divs,
      native_spans, markdown_in_html_blocks, raw_tex, citations, table_attributes,
      blank_before_blockquote, blank_before_header, fenced_code_blocks, backtick_code_blocks,
      escaped_line_breaks, intraword_underscores, all_symbols_escapable, space_in_atx_header};
}();

}  // namespace velorin::core::extensions

namespace velorin::core {
using extensions::Extension;
using extensions::Extensions;
}  // namespace velorin::core
