/*
 * Checks the mapping from extension names to bit numbers and the two-word bit set built on those
 * numbers. A name goes through from_name to a bit; Extensions then keeps bits 0 to 63 in lo and
 * the higher ones in hi. The name tests guard the numbering and the last test guards the set
 * operations, so renumbering an extension has to be reflected in both.
 */
#include "core/extensions.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using velorin::core::Extension;
using velorin::core::Extensions;
namespace ext = velorin::core::extensions;

TEST(Extensions, NamesMatchExactlyOnly) {
  struct Case {
    std::string name;
    int bit;
  };
  // The answer 255 means that no name matched. Lookup neither folds case nor trims, and a mere
  // prefix such as "tex_math" is not enough. The numbers 64 and 79 are bits that land in the high
  // word.
  const std::vector<Case> cases = {
      {"smart", 0},
      {"strikeout", 1},
      {"mark", 46},
      {"emoji", 47},
      {"markdown_attribute", 40},
      {"verodu_title_block", 28},
      {"lists_without_preceding_blankline", 56},
      {"latex_macros", 64},
      {"empty_paragraphs", 79},
      {"Mark", 255},
      {"mark_", 255},
      {"+mark", 255},
      {"smart ", 255},
      {"tex_math", 255},
      {"markdown", 255},
      {"", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(ext::from_name(c.name)), c.bit) << c.name;
}

// Every name, in bit order: the numbering is shared with the format tables
// and every membership test, so a swapped or misspelt entry matters.
TEST(Extensions, AllEightyNamesInBitOrder) {
  const char* const names[] = {
      "smart", "strikeout", "superscript", "subscript", "pipe_tables", "footnotes", "task_lists",
      "autolink_bare_uris", "tex_math_dollars", "fenced_divs", "bracketed_spans",
      "hard_line_breaks", "raw_html", "header_attributes", "fenced_code_attributes",
      "inline_code_attributes", "link_attributes", "attributes", "definition_lists", "grid_tables",
      "multiline_tables", "simple_tables", "table_captions", "line_blocks", "fancy_lists",
      "example_lists", "startnum", "yaml_metadata_block", "verodu_title_block", "auto_identifiers",
      "gfm_auto_identifiers", "ascii_identifiers", "mmd_header_identifiers",
      "implicit_header_references", "implicit_figures", "raw_attribute", "inline_notes",
      "native_divs", "native_spans", "markdown_in_html_blocks", "markdown_attribute", "raw_tex",
      "citations", "table_attributes", "blank_before_blockquote", "blank_before_header", "mark",
      "emoji", "alerts", "tex_math_single_backslash", "tex_math_double_backslash",
      "fenced_code_blocks", "backtick_code_blocks", "tex_math_gfm", "escaped_line_breaks",
      "intraword_underscores", "lists_without_preceding_blankline", "abbreviations",
      "all_symbols_escapable", "angle_brackets_escapable", "east_asian_line_breaks",
      "four_space_rule", "gutenberg", "ignore_line_breaks", "latex_macros", "literate_haskell",
      "mmd_link_attributes", "mmd_title_block", "old_dashes", "raw_markdown",
      "rebase_relative_paths", "short_subsuperscripts", "shortcut_reference_links",
      "space_in_atx_header", "spaced_reference_links", "wikilinks_title_after_pipe",
      "wikilinks_title_before_pipe", "styles", "native_numbering", "empty_paragraphs",
  };
  // Ties the list to the library's count, so the loop below cannot run past the array when an
  // extension is added without its name here.
  static_assert(std::size(names) == ext::kExtensionCount);
  for (unsigned bit = 0; bit < ext::kExtensionCount; ++bit)
    EXPECT_EQ(static_cast<unsigned>(ext::from_name(names[bit])), bit) << names[bit];
}

TEST(Extensions, SetLayoutAndOperations) {
  Extensions smart{Extension::smart};
  EXPECT_EQ(smart.lo, 1u);
  EXPECT_EQ(smart.hi, 0u);

  Extensions empty_paras{Extension::empty_paragraphs};
  EXPECT_FALSE(empty_paras.is_empty());
  EXPECT_EQ(empty_paras.lo, 0u);
  // Bit 79 is bit 79 - 64 = 15 of the high word.
  EXPECT_EQ(empty_paras.hi, 1u << 15);

  Extensions none;
  EXPECT_TRUE(none.is_empty());
  // Extension::none stands for no bit: inserting it changes nothing, and it is not contained even
  // in an empty set.
  none.insert(Extension::none);
  EXPECT_TRUE(none.is_empty());
  EXPECT_FALSE(none.contains(Extension::none));

  Extensions a{Extension::smart, Extension::latex_macros};
  Extensions b{Extension::emoji};
  // The empty set is neutral for the union, and the order of the operands does not matter.
  EXPECT_EQ(Extensions::union_of(a, Extensions{}), a);
  EXPECT_EQ(Extensions::union_of(a, b), Extensions::union_of(b, a));
  Extensions u = a | b;
  EXPECT_TRUE(u.contains(Extension::smart) && u.contains(Extension::latex_macros) && u.contains(Extension::emoji));
  EXPECT_FALSE(u.contains(Extension::mark));
  u.remove(Extension::latex_macros);
  EXPECT_FALSE(u.contains(Extension::latex_macros));
  // latex_macros is bit 64, the only one of the three in the high word; smart (0) and emoji (47)
  // sit in lo, so removing it leaves hi at zero.
  EXPECT_EQ(u.hi, 0u);
}
