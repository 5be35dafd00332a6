// The math entries as the writers link them.
#include <gtest/gtest.h>

#include <string>

#include "writers/math/math.hpp"

namespace {

namespace math = velorin::writers::math;

TEST(MathEntries, EveryFormRendersOrFallsBackWhole) {
  std::string bomb = "\\newcommand\\f[1]{";
  for (int i = 0; i < 1000; ++i) bomb += "#1";
  bomb += "}";
  for (int i = 0; i < 20; ++i) bomb += "\\f{" + std::string(1000, 'x') + "}";
  for (const std::string& tex : {std::string(), std::string("x^2+1=y"), std::string("\\frac{a}{b}")}) {
    EXPECT_TRUE(math::to_omml(tex, true)) << tex;
    EXPECT_TRUE(math::to_typst_labeled(tex, false)) << tex;
  }
  // The macro bomb expands to a bounded formula that MathML shows; its
  // leftover # has neither a Unicode nor a Typst form, and Office Math
  // knows no symbol it cannot look up.
  EXPECT_FALSE(math::to_inlines(bomb));
  EXPECT_FALSE(math::to_typst_labeled(bomb, false));
  EXPECT_FALSE(math::to_omml(bomb, true));
  EXPECT_TRUE(math::mathml::to_mathml(bomb, true));
  // A formula that does not parse has no form at all.
  EXPECT_FALSE(math::to_omml("\\frac{a", false));
  EXPECT_FALSE(math::to_typst_labeled("\\frac{a", false));
}

}  // namespace
