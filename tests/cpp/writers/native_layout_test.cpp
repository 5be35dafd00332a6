#include <gtest/gtest.h>

#include "writers/native/layout.hpp"

using velorin::writers::native::DocId;
using velorin::writers::native::Layout;
using velorin::writers::native::show_double;

namespace {

// A list of `n` one-character atoms: width 4n + 1 ("[ a , a ]").
DocId atoms(Layout& l, std::size_t n) {
  std::vector<DocId> items;
  for (std::size_t i = 0; i < n; ++i) items.push_back(l.text("a"));
  return l.list(items);
}

}  // namespace

TEST(NativeLayout, SixtyCharactersOfContentFitAndSixtyOneBreak) {
  Layout l;
  DocId fit = atoms(l, 15);  // width 61
  EXPECT_EQ(l.width(fit), 61u);
  EXPECT_NE(l.print(fit).find('\n'), std::string::npos);
  Layout k;
  DocId n = k.cons("C", {k.text(std::string(58, 'x'))});  // width 60
  EXPECT_EQ(k.print(n).find('\n'), std::string::npos);
}

TEST(NativeLayout, ClosingParenthesesCountAgainstTheLimits) {
  // A constructor argument of width 59 fits on the argument line at depth 0
  // and breaks at depth 2, where two closing parentheses follow it.
  Layout l;
  DocId arg = l.text(std::string(59, 'x'));
  DocId plain = l.cons(std::string(70, 'N'), {arg});
  EXPECT_EQ(l.print(plain), std::string(70, 'N') + "\n  " + std::string(59, 'x'));
  Layout k;
  DocId wide = k.list({k.text(std::string(27, 'x')), k.text(std::string(26, 'y'))});  // width 60
  DocId inner = k.cons("In", {wide});
  std::string out = k.print(k.parens(k.parens(inner)));
  // The closing parentheses follow the closing bracket on its line.
  EXPECT_EQ(out.substr(out.size() - 3), "]))") << out;
  EXPECT_NE(out.find("\n"), std::string::npos);
}

TEST(NativeLayout, EndingAtColumnSeventyTwoFitsWhenIndented) {
  // A broken list at column 20: its items start at column 22 with an
  // indentation of 20, so an item of 50 characters ends at 72 and fits.
  Layout l;
  DocId item = l.cons("C", {l.text(std::string(48, 'y'))});  // width 50
  DocId list = l.list({item, item});
  DocId outer = l.cons(std::string(18, 'N'), {l.text(std::string(60, 'z')), list});
  std::string out = l.print(outer);
  EXPECT_NE(out.find("\n  [ C " + std::string(48, 'y') + "\n"), std::string::npos) << out;
}

TEST(NativeLayout, AtomsAndNumbers) {
  Layout l;
  EXPECT_EQ(l.print(l.text_atom("a\"b")), "\"a\\\"b\"");
  EXPECT_EQ(l.print(l.text_atom("\xC3\xA9" "1\xC3\xA9x")), "\"\\233\\&1\\233x\"");
  EXPECT_EQ(l.print(l.text_atom("\x0EH\x0Eh\x01H\t\n\x7F")), "\"\\SO\\&H\\SOh\\SOHH\\t\\n\\DEL\"");
  EXPECT_EQ(l.print(l.text_atom("")), "\"\"");
  EXPECT_EQ(l.print(l.integer(-1, false)), "(-1)");
  EXPECT_EQ(l.print(l.integer(-1, true)), "-1");
  EXPECT_EQ(l.print(l.integer(0, false)), "0");
  EXPECT_EQ(show_double(0.5), "0.5");
  EXPECT_EQ(show_double(1), "1.0");
  EXPECT_EQ(show_double(1e7), "1.0e7");
  EXPECT_EQ(show_double(0.05), "5.0e-2");
  EXPECT_EQ(show_double(-0.25), "-0.25");
  EXPECT_EQ(show_double(-0.0), "-0.0");
  EXPECT_EQ(show_double(1234567), "1234567.0");
  EXPECT_EQ(show_double(1.2345e-5), "1.2345e-5");
}
