// EPUB writer pieces that convert cannot reach: timestamps before 1970 and
// past year 9999, locales, and the naming rules.
#include <gtest/gtest.h>

#include "writers/epub/epub.hpp"

using namespace velorin::writers::epub;

TEST(Epub, UtcTimestamps) {
  EXPECT_EQ(utc_timestamp(1), "1970-01-01T00:00:01Z");
  EXPECT_EQ(utc_timestamp(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(utc_timestamp(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(utc_timestamp(253402300800), "10000-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp(-62167219200), "0000-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp(-62167219201), "-0001-12-31T23:59:59Z");
}

TEST(Epub, LocalesAndIdentifierSchemes) {
  EXPECT_EQ(language_from_locale(std::nullopt), "en-US");
  EXPECT_EQ(language_from_locale("de_DE.UTF-8"), "de-DE");
  EXPECT_EQ(language_from_locale("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(language_from_locale(""), "");
  EXPECT_EQ((Identifier{"x", "ISBN-13"}.onix_code()), "15");
  EXPECT_EQ((Identifier{"x", "isbn-13"}.onix_code()), "01");
  EXPECT_EQ((Identifier{"x", std::nullopt}.onix_code()), std::nullopt);
}

TEST(Epub, Names) {
  EXPECT_EQ(item_id_for("ch001.xhtml"), "ch001_xhtml");
  EXPECT_EQ(item_id_for("1.otf"), "_1_otf");
  EXPECT_EQ(item_id_for("é-x.png"), "_-x_png");  // one "_" for the two bytes of é
  EXPECT_EQ(item_id_for(""), "_");
  EXPECT_EQ(section_level({"section", "levelx", "level+7"}), 7);
  EXPECT_EQ(section_level({"level", "level-3"}), -3);
  EXPECT_EQ(section_level({"level99999999999"}), std::nullopt);
  EXPECT_EQ(join("", "a"), "a");
  EXPECT_EQ(join("EPUB", "a"), "EPUB/a");
  auto files = build_chapter_files(std::vector<velorin::ast::Blocks>(1000));
  EXPECT_EQ(files[998].file, "ch999.xhtml");
  EXPECT_EQ(files[999].file, "ch1000.xhtml");
  EXPECT_EQ(files[999].id, "ch1000_xhtml");
}
