#include "core/extensions.hpp"

#include <gtest/gtest.h>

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

TEST(Extensions, SetLayoutAndOperations) {
  Extensions smart{Extension::smart};
  EXPECT_EQ(smart.lo, 1u);
  EXPECT_EQ(smart.hi, 0u);

  Extensions empty_paras{Extension::empty_paragraphs};
  EXPECT_FALSE(empty_paras.is_empty());
  EXPECT_EQ(empty_paras.lo, 0u);
  EXPECT_EQ(empty_paras.hi, 1u << 15);

  Extensions none;
  EXPECT_TRUE(none.is_empty());
  none.insert(Extension::none);
  EXPECT_TRUE(none.is_empty());
  EXPECT_FALSE(none.contains(Extension::none));

  Extensions a{Extension::smart, Extension::latex_macros};
  Extensions b{Extension::emoji};
  EXPECT_EQ(Extensions::union_of(a, Extensions{}), a);
  EXPECT_EQ(Extensions::union_of(a, b), Extensions::union_of(b, a));
  Extensions u = a | b;
  EXPECT_TRUE(u.contains(Extension::smart) && u.contains(Extension::latex_macros) && u.contains(Extension::emoji));
  EXPECT_FALSE(u.contains(Extension::mark));
  u.remove(Extension::latex_macros);
  EXPECT_FALSE(u.contains(Extension::latex_macros));
  EXPECT_EQ(u.hi, 0u);
}
