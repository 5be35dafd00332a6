/*
 * Tests the EPUB reader from its string helpers up to a whole package. The path, navigation and
 * attribute tests each hand small built values to the helpers and compare the result. The package
 * tests go through the reader's entry points with raw bytes instead, one with a book zipped in
 * memory by archive(), the other with input that is no archive. In the zipped book the container,
 * manifest, chapter and entry names have to fit together, since one file is found through the name
 * given in another.
 */
#include <gtest/gtest.h>

#include "ast/unicode.hpp"
#include "core/container/zip.hpp"
#include "core/uri.hpp"
#include "readers/epub/epub.hpp"

namespace epub = velorin::readers::epub;
namespace zip = velorin::core::container::zip;
using velorin::ast::Block;
using velorin::ast::Blocks;
using velorin::ast::Inline;

namespace {

// Stores the entries in the order given. The check is EXPECT_TRUE because the fatal ASSERT macros
// only compile in functions returning void. finish() is called on an rvalue, so the archive is
// used up here.
std::string archive(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  zip::ZipArchive z;
  for (const auto& [name, data] : entries) EXPECT_TRUE(z.store(name, data));
  return *std::move(z).finish();
}

// The path counts from the archive root, while manifest addresses count from the folder of the
// package document: "Text/ch1.xhtml" is therefore stored as "OEBPS/Text/ch1.xhtml".
constexpr std::string_view kContainer =
    R"(<container><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>)";

Block raw(std::string_view text) { return Block::raw_block("html", velorin::ast::Text(text)); }
Block para(std::string_view text) { return Block::para({Inline::str(velorin::ast::Text(text))}); }

}  // namespace

TEST(EpubPaths, SchemesDecodingAndJoining) {
  EXPECT_TRUE(epub::has_scheme("mailto:x"));
  // A drive letter passes as a scheme, because one letter before the colon is enough. Digits, "+",
  // "-" and "." may follow the first letter but not replace it, which is why "1a:" fails.
  EXPECT_TRUE(epub::has_scheme("C:/x"));
  EXPECT_TRUE(epub::has_scheme("a+b-c.d:"));
  EXPECT_FALSE(epub::has_scheme("Text/ch01.xhtml"));
  EXPECT_FALSE(epub::has_scheme("#top"));
  EXPECT_FALSE(epub::has_scheme("abc"));
  EXPECT_FALSE(epub::has_scheme("1a:"));

  // An escape that is cut short or has non-hex digits stays as written; a complete one that yields
  // invalid UTF-8, such as %FF, becomes U+FFFD.
  EXPECT_EQ(velorin::core::uri::percent_decode("a%2"), "a%2");
  EXPECT_EQ(velorin::core::uri::percent_decode("a%zz"), "a%zz");
  EXPECT_EQ(velorin::core::uri::percent_decode("%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(velorin::core::uri::percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(velorin::core::uri::percent_decode("fig%201.png"), "fig 1.png");

  // The first two ".." remove "b" and "a"; the third finds nothing left and is dropped, so a path
  // cannot climb above the root.
  EXPECT_EQ(epub::join_norm("a/b", "../../../c"), "c");
  EXPECT_EQ(epub::join_norm("", "./x//y/"), "x/y");
  EXPECT_EQ(epub::join_norm("OEBPS/Text", "../Images/a.png"), "OEBPS/Images/a.png");
  EXPECT_EQ(epub::join_norm("", "/abs/p"), "abs/p");

  // The literal is split after \xFF because "b" is a hex digit and would be read into the escape.
  // The truncated sequence E2 82 gives one replacement character, not one per byte.
  EXPECT_EQ(velorin::unicode::utf8_lossy("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(EpubTransform, TableOfContentsNavigation) {
  Blocks in;
  in.push_back(raw(R"(<nav epub:type="toc" id="toc">)"));
  in.push_back(para("entry"));
  in.push_back(raw(R"(<nav class="inner">)"));
  in.push_back(raw("</nav>"));
  in.push_back(para("still inside"));
  // Closers match in any case and with blanks around them. The depth goes 1 at the opener, 2 at
  // the inner nav, 1 at its closer and 0 here, so "still inside" is dropped and "kept" is not.
  in.push_back(raw("  </NAV> "));
  in.push_back(para("kept"));
  // None of the last three may start a dropped region: an upper-case opener, another type, and a
  // value that is more than "toc". No closer follows them, so a match would swallow the rest and
  // leave fewer than four blocks.
  in.push_back(raw(R"(<NAV epub:type="toc">)"));
  in.push_back(raw(R"(<nav epub:type="landmarks">)"));
  in.push_back(raw(R"(<nav epub:type="toc x">)"));
  Blocks out = epub::drop_toc_nav(std::move(in));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], para("kept"));
  EXPECT_EQ(out[1], raw(R"(<NAV epub:type="toc">)"));

  // An opener without its closer empties the rest of its own list only.
  Blocks quoted;
  quoted.push_back(raw(R"(<nav epub:type="toc">)"));
  quoted.push_back(para("gone"));
  Blocks outer;
  outer.push_back(Block::block_quote(std::move(quoted)));
  outer.push_back(para("after"));
  out = epub::drop_toc_nav(std::move(outer));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].as<Block::BlockQuote>().content.empty());
}

TEST(EpubTransform, NormalizeRolesAndIdentifiers) {
  // Only the first epub:type is turned into classes, split at the no-break space too: "page" stays
  // in front, then come "pagebreak" and "x". The second epub:type and "k" remain as attributes.
  velorin::ast::Attr a{"sec1", {"page"}, {{"epub:type", "pagebreak\u00A0x"}, {"epub:type", "second"}, {"k", "v"}}};
  epub::normalize(a, "ch1.xhtml");
  EXPECT_EQ(a.identifier, "ch1.xhtml_sec1");
  std::vector<velorin::ast::Text> classes{"page", "pagebreak", "x"};
  EXPECT_EQ(a.classes, classes);
  ASSERT_EQ(a.attributes.size(), 2u);
  EXPECT_EQ(a.attributes[0].second, "second");
  // An empty identifier gets no prefix; otherwise every plain element would end up with the same
  // "k_".
  velorin::ast::Attr empty;
  epub::normalize(empty, "k");
  EXPECT_TRUE(empty.identifier.empty());
}

TEST(EpubPackage, CoverAndImagesReachTheMediaBag) {
  constexpr std::string_view opf = R"(<package><metadata/><manifest>
      <item id="c" href="Text/ch1.xhtml" media-type="application/xhtml+xml"/>
      <item id="cov" href="Images/cover.png" media-type="image/png" properties="cover-image"/>
      <item id="fig" href="Images/fig%201.png" media-type="image/png"/>
      <item id="jpg" href="Images/b.jpg" media-type="image/jpeg"/>
    </manifest><spine><itemref idref="c"/></spine></package>)";
  constexpr std::string_view ch1 = R"(<html><body><p><img src="../Images/fig%201.png"/>
      <img src="../Images/b.jpg"/><img src="../Images/cover.png"/><img src="http://x/y.png"/></p></body></html>)";
  // Entry names are unescaped: the address "fig%201.png" has to be decoded to find "fig 1.png".
  // The contents are not real images, so the types checked below cannot come from the bytes.
  std::string data = archive({{"META-INF/container.xml", kContainer},
                              {"OEBPS/content.opf", opf},
                              {"OEBPS/Text/ch1.xhtml", ch1},
                              {"OEBPS/Images/cover.png", "COVER"},
                              {"OEBPS/Images/fig 1.png", "FIG"},
                              {"OEBPS/Images/b.jpg", "JPG"}});
  auto out = epub::read_package(data, {});
  ASSERT_TRUE(out);
  const auto& bag = out->media;
  // The cover is both a manifest cover and an image of the chapter but counts once, and the http
  // image adds nothing.
  ASSERT_EQ(bag.size(), 3u);
  ASSERT_TRUE(bag.get("Images/cover.png"));
  EXPECT_EQ(bag.get("Images/cover.png")->data, "COVER");
  EXPECT_EQ(bag.get("Images/cover.png")->mime, "image/png");
  // Named by the address the image shows, which the manifest writes too.
  ASSERT_TRUE(bag.get("Images/fig%201.png"));
  EXPECT_EQ(bag.get("Images/fig%201.png")->data, "FIG");
  EXPECT_EQ(bag.get("Images/fig%201.png")->mime, "image/png");
  EXPECT_EQ(bag.get("Images/b.jpg")->mime, "image/jpeg");
}

TEST(EpubPackage, WorkerCarriesTheConversion) {
  epub::EpubReader reader;
  // Two bytes are too short for a zip end record, so opening fails and the error comes back
  // through read_media with its "container error" prefix.
  auto out = reader.read_media("PK", {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "container error: corrupt zip archive: missing end-of-central-directory record");
}
