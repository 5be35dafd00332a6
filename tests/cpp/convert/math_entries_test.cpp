// The math entries as the writers link them.
#include <gtest/gtest.h>

#include <string>

#include "writers/math/math.hpp"

namespace {

namespace math = velorin::writers::math;

TEST(MathEntries, UnbuiltFormsFallBackToTheTeX) {
  std::string bomb = "\\newcommand\\f[1]{";
  for (int i = 0; i < 1000; ++i) bomb += "#1";
  bomb += "}";
  for (int i = 0; i < 20; ++i) bomb += "\\f{" + std::string(1000, 'x') + "}";
  for (const std::string& tex : {std::string(), std::string("x^2+1=y"), std::string("\\frac{a}{b}"), bomb}) {
    EXPECT_FALSE(math::to_omml(tex, true));
    EXPECT_FALSE(math::to_typst_labeled(tex, false));
  }
  // The macro bomb expands to a bounded formula that MathML shows; its
  // leftover # has no Unicode form.
  EXPECT_FALSE(math::to_inlines(bomb));
  EXPECT_TRUE(math::mathml::to_mathml(bomb, true));
}

}  // namespace
