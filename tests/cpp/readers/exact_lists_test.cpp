// The tree of a large table or of word-dense text holds no capacity left
// by doubling: a CSV cell's list as its Plain keeps it, an RTF paragraph's
// top level as its Para keeps it.
#include <gtest/gtest.h>

#include "readers/csv/csv.hpp"
#include "readers/rtf/inlines.hpp"

namespace csv = velorin::readers::csv;
namespace rtfi = velorin::readers::rtf::inlines;

TEST(ExactLists, CsvFieldInlines) {
  for (std::string_view field : {"", "one", "a b", "a  b\tc", "a\nb", "a\n\n b\r\n c", " lead", "trail \n", "x\r"}) {
    auto cell = velorin::ast::Block::plain(csv::field_inlines(field));
    const auto& out = cell.as<velorin::ast::Block::Plain>().content;
    EXPECT_EQ(out.capacity(), out.size()) << field;
  }
}

namespace {

rtfi::Atom text(const char* t, bool bold = false, bool italic = false, bool mono = false) {
  rtfi::Atom a = rtfi::Atom::text({}, t);
  a.format.bold = bold;
  a.format.italic = italic;
  a.format.mono = mono;
  return a;
}
rtfi::Atom space(bool bold = false) {
  rtfi::Atom a{rtfi::Atom::Kind::Space, {}, {}};
  a.format.bold = bold;
  return a;
}

}  // namespace

// Plain runs, wrappers opened and closed, nested and reopened,
// a wrapper still open at the end, and monospace runs folded into Code.
TEST(ExactLists, RtfParagraphInlines) {
  std::vector<std::vector<rtfi::Atom>> cases = {
      {},
      {text("a"), space(), text("b")},
      {text("a", true)},
      {text("a"), text("b", true), space(true), text("c", true, true), text("d", true), space(), text("e")},
      {text("a", true), text("b", false, true), text("c", true, true), text("d", true)},
      {text("a", false, false, true), space(), text("b", false, false, true), text("c", true)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto para = velorin::ast::Block::para(rtfi::build_inlines(cases[i]));
    const auto& out = para.as<velorin::ast::Block::Para>().content;
    EXPECT_EQ(out.capacity(), out.size()) << "case " << i;
  }
}
