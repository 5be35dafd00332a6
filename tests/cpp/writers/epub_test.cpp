// EPUB writer pieces that convert cannot reach: timestamps before 1970 and
// past year 9999, locales, the naming rules, images from the media bag,
// fonts, and the metadata XML scanner.
#include <gtest/gtest.h>

#include "core/container/zip.hpp"
#include "writers/epub/epub.hpp"

using namespace velorin::writers::epub;

// Seconds are signed and must be rounded down to whole days: -1 belongs to the last second of
// 1969, not to the first day of 1970.
TEST(Epub, UtcTimestamps) {
  EXPECT_EQ(utc_timestamp(1), "1970-01-01T00:00:01Z");
  EXPECT_EQ(utc_timestamp(-1), "1969-12-31T23:59:59Z");
  // 951782400 / 86400 is 11016 days. The first 10957 reach 2000-01-01 and the other 59 pass
  // January and 28 days of February, which lands on the leap day.
  EXPECT_EQ(utc_timestamp(951782400), "2000-02-29T00:00:00Z");
  // The year takes a fifth digit when it needs one, and years before zero get a sign in front of
  // four digits.
  EXPECT_EQ(utc_timestamp(253402300800), "10000-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp(-62167219200), "0000-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp(-62167219201), "-0001-12-31T23:59:59Z");
}

TEST(Epub, LocalesAndIdentifierSchemes) {
  EXPECT_EQ(language_from_locale(std::nullopt), "en-US");
  // The codeset after "." and the modifier after "@" are cut off, and the underscore becomes a
  // hyphen.
  EXPECT_EQ(language_from_locale("de_DE.UTF-8"), "de-DE");
  EXPECT_EQ(language_from_locale("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(language_from_locale(""), "");
  // "C" and "POSIX" name no language: the default one stands.
  for (const char* none : {"C", "C.UTF-8", "POSIX", " C "}) EXPECT_EQ(language_from_locale(none), "en-US") << none;
  EXPECT_EQ(language_from_locale("de.UTF-8"), "de");
  EXPECT_EQ(language_tag("es_419.utf8"), "es-419");
  // A locale or subtags parted by white space name the language too.
  EXPECT_EQ(language_tag(" de_DE.UTF-8\n"), "de-DE");
  EXPECT_EQ(language_tag("sr_RS@latin"), "sr-RS");
  // A run of white space counts as one separator, but white space next to a hyphen, as in "de -DE"
  // below, is refused.
  EXPECT_EQ(language_tag("de \t DE"), "de-DE");
  EXPECT_EQ(language_tag("zh-Hant-TW"), "zh-Hant-TW");
  // Unlike language_from_locale, which puts the default in place of "C", this function returns
  // nothing and leaves the choice to its caller. Among the refusals are a subtag of nine letters,
  // where language tags allow eight, and a language of one letter.
  for (const char* no : {"", " ", "de--DE", "de -DE", "1a", "de/AT", "en-abcdefghi", ".UTF-8", "C",
                         "C.UTF-8", "POSIX", "en.x", "e_DE.UTF-8", "de_DEU", "de_DE.8x", "de_DE@"})
    EXPECT_EQ(language_tag(no), std::nullopt) << no;
  EXPECT_EQ((Identifier{"x", "ISBN-13"}.onix_code()), "15");
  // The scheme is compared with its case: the lowercase spelling is not recognised as ISBN-13 and
  // gets another code. With no scheme there is no code at all.
  EXPECT_EQ((Identifier{"x", "isbn-13"}.onix_code()), "01");
  EXPECT_EQ((Identifier{"x", std::nullopt}.onix_code()), std::nullopt);
}

TEST(Epub, Names) {
  EXPECT_EQ(item_id_for("ch001.xhtml"), "ch001_xhtml");
  // An XML id may not start with a digit, so an underscore goes in front; the dot is replaced as
  // well.
  EXPECT_EQ(item_id_for("1.otf"), "_1_otf");
  EXPECT_EQ(item_id_for("é-x.png"), "_-x_png");  // one "_" for the two bytes of é
  EXPECT_EQ(item_id_for(""), "_");
  // Classes that do not parse as "level" plus a whole number are skipped, so "levelx" does not
  // stop the search. A sign is accepted.
  EXPECT_EQ(section_level({"section", "levelx", "level+7"}), 7);
  EXPECT_EQ(section_level({"level", "level-3"}), -3);
  // The number does not fit an int, so the class gives no level instead of a wrapped one.
  EXPECT_EQ(section_level({"level99999999999"}), std::nullopt);
  EXPECT_EQ(join("", "a"), "a");
  EXPECT_EQ(join("EPUB", "a"), "EPUB/a");
  auto files = build_chapter_files(std::vector<velorin::ast::Blocks>(1000));
  // File numbers start at 1 and are padded to three digits, so index 998 is ch999. The next one
  // simply grows to four digits.
  EXPECT_EQ(files[998].file, "ch999.xhtml");
  EXPECT_EQ(files[999].file, "ch1000.xhtml");
  EXPECT_EQ(files[999].id, "ch1000_xhtml");
}

// ------------------------------------------------ images, cover and fonts

namespace {

namespace ast = velorin::ast;
namespace core = velorin::core;

ast::Inline image(std::string url) { return ast::Inline::image(ast::Attr{}, {}, ast::Target{ast::Text(url), ""}); }

ast::Blocks image_para(const std::vector<std::string>& urls) {
  ast::Inlines xs;
  for (const auto& u : urls) xs.push_back(image(u));
  ast::Blocks out;
  out.push_back(ast::Block::para(std::move(xs)));
  return out;
}

// Works only on what image_para builds: the first block must be a paragraph holding nothing but
// images.
std::vector<std::string> targets(const ast::Blocks& blocks) {
  std::vector<std::string> out;
  for (const ast::Inline& x : blocks[0].as<ast::Block::Para>().content)
    out.emplace_back(x.as<ast::Inline::Image>().target->url.view());
  return out;
}

}  // namespace

// Bag entries pair a name with an optional media type and the bytes. The names cover the ways an
// extension can mislead: upper case, two dots, a query string, or none at all.
TEST(Epub, ImageAssetsAndTargets) {
  core::media::MediaBag bag;
  bag.insert("a.png", "image/png", "PNG");
  bag.insert("photo.JPG", std::nullopt, "J");
  bag.insert("typed.JPG", "image/x-custom", "T");
  bag.insert("pic.tar.gz", std::nullopt, "G");
  bag.insert("image.php?id=3", "image/gif", "P");
  bag.insert("blob?x", std::nullopt, "B");
  ast::Blocks blocks = image_para({"a.png", "photo.JPG", "a.png", "typed.JPG", "pic.tar.gz", "image.php?id=3",
                                   "blob?x", "figures/b.png", "", "#x", "/abs.png", "data:image/png;base64,AA",
                                   "//host/x.png", "http://h/x.png", "C:\\x.png", "c:/x.png", "1:/x.png"});
  // Returns the assets and also rewrites the targets inside the blocks, which is why the blocks
  // are read again further down.
  std::vector<Asset> assets = collect_images(blocks, bag);
  // Seven of the images name bag entries, but "a.png" appears twice and is stored once.
  ASSERT_EQ(assets.size(), 6u);
  // An asset's path, id and number go together: file0.png under media has the id file0_png. None
  // of these images carries a manifest property.
  auto check = [&](std::size_t i, std::string path, std::string id, std::string type, std::string data) {
    EXPECT_EQ(assets[i].path, path);
    EXPECT_EQ(assets[i].id, id);
    EXPECT_EQ(assets[i].media_type, type);
    EXPECT_EQ(assets[i].data, data);
    EXPECT_EQ(assets[i].properties, std::nullopt);
  };
  check(0, "media/file0.png", "file0_png", "image/png", "PNG");
  check(1, "media/file1.jpg", "file1_jpg", "image/jpeg", "J");
  // A type given in the bag wins over the one the extension suggests, while the file keeps its
  // lowercased extension.
  check(2, "media/file2.jpg", "file2_jpg", "image/x-custom", "T");
  check(3, "media/file3.gz", "file3_gz", "application/octet-stream", "G");
  // The name has no usable extension because of its query, so "gif" comes from the media type. The
  // next entry has neither and falls back to "bin".
  check(4, "media/file4.gif", "file4_gif", "image/gif", "P");
  check(5, "media/file5.bin", "file5_bin", "application/octet-stream", "B");
  // Chapters sit in a text folder beside media, so stored images are reached through "../".
  // Relative targets missing from the bag get the same step up, while fragments, absolute paths
  // and URLs stay as they are. "c:/x.png" starts like a URL scheme and is kept; "1:/x.png" cannot,
  // since a scheme begins with a letter, so it counts as relative.
  EXPECT_EQ(targets(blocks),
            (std::vector<std::string>{"../media/file0.png", "../media/file1.jpg", "../media/file0.png",
                                      "../media/file2.jpg", "../media/file3.gz", "../media/file4.gif",
                                      "../media/file5.bin", "../figures/b.png", "", "#x", "/abs.png",
                                      "data:image/png;base64,AA", "//host/x.png", "http://h/x.png", "C:\\x.png",
                                      "c:/x.png", "../1:/x.png"}));
}

TEST(Epub, NamingHelpers) {
  EXPECT_EQ(file_extension("dir.x/Photo.JPG"), "jpg");
  EXPECT_EQ(file_extension(".png"), "png");
  // A backslash separates folders too, so the dot in the folder name is not taken for an
  // extension.
  EXPECT_EQ(file_extension("a\\b.c\\name"), "");
  EXPECT_EQ(file_extension("name."), "");
  // This helper expects an extension already in lower case, whereas font_media_type below takes a
  // whole file name and ignores case itself.
  EXPECT_EQ(image_media_type("JPG"), "application/octet-stream");
  EXPECT_EQ(image_media_type("svg"), "image/svg+xml");
  EXPECT_EQ(font_media_type("a.WOFF2"), "font/woff2");
  EXPECT_EQ(font_media_type("a.otf"), "font/otf");
  EXPECT_EQ(font_media_type("a.pfb"), "application/octet-stream");
  // Only the last part of the path is kept, and the space and "!" become underscores. The assets
  // come back in the order given.
  std::vector<Asset> fonts = gather_media({{"dir\\sub/My Font!.ttf", "F"}, {"x.woff", "W"}, {"x.woff", "W2"}});
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0].path, "fonts/My_Font_.ttf");
  EXPECT_EQ(fonts[0].id, "My_Font__ttf");
  EXPECT_EQ(fonts[0].media_type, "font/ttf");
  EXPECT_EQ(fonts[0].data, "F");
  EXPECT_EQ(fonts[2].path, fonts[1].path);  // names are not made unique
  EXPECT_EQ(fonts[1].media_type, "font/woff");
  // Bytes of no known format under a name without a picture's extension
  // make no cover: its media type would be one no reading system shows.
  EXPECT_EQ(cover_asset({"cover", "unknown bytes"}, 2, kEpub3), std::nullopt);
  // The bytes match no known signature, so the name's extension decides the type. The 2 passed in
  // becomes the number in file2.
  Asset cover = *cover_asset({"cover.png", "unknown bytes"}, 2, kEpub3);
  EXPECT_EQ(cover.path, "media/file2.png");
  EXPECT_EQ(cover.media_type, "image/png");
  EXPECT_EQ(cover.properties, "cover-image");
  EXPECT_EQ(cover.manifest_item(kEpub3).properties, "cover-image");
  // The properties attribute belongs to EPUB 3, so the EPUB 2 item leaves it out although the
  // asset still holds it.
  EXPECT_EQ(cover.manifest_item(kEpub2).properties, std::nullopt);
  EXPECT_EQ(cover.manifest_item(kEpub2).href, "media/file2.png");
}

TEST(Epub, CoverTypeFollowsTheBytes) {
  struct Case {
    std::string name, data, path, type;
  } cases[] = {
      {"cover.jpg", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "media/file0.png", "image/png"},
      {"cover.jpg", "GIF89a....", "media/file0.gif", "image/gif"},
      {"cover.png", "\xFF\xD8\xFF\xE0", "media/file0.jpg", "image/jpeg"},
      {"cover.jpg", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "media/file0.webp", "image/webp"},
      {"cover.svg", "<svg/>", "media/file0.svg", "image/svg+xml"},
      {"cover.JPEG", "??", "media/file0.jpeg", "image/jpeg"},
  };
  for (const Case& c : cases) {
    Asset a = *cover_asset({c.name, c.data}, 0, kEpub3);
    EXPECT_EQ(a.path, c.path) << c.name;
    EXPECT_EQ(a.media_type, c.type) << c.name;
  }
  // Pictures outside the core media types make no cover, whatever the name.
  for (const std::string& data : {std::string("II*\0rest", 8), std::string("MM\0*rest", 8),
                                  std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14)})
    EXPECT_EQ(cover_asset({"cover.jpg", data}, 0, kEpub3), std::nullopt);
  // The same WebP bytes made a cover for EPUB 3 in the table above; EPUB 2 refuses them.
  EXPECT_EQ(cover_asset({"cover.jpg", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)}, 0, kEpub2), std::nullopt);
}

// Writes a whole book and reads the archive back, so the order of entries, the manifest and the
// chapter's references are checked together in the final bytes.
TEST(Epub, PackageOrderWithImagesCoverAndFonts) {
  auto bag = std::make_shared<core::media::MediaBag>();
  bag->insert("b.png", "image/png", "B");
  bag->insert("a.gif", std::nullopt, "A");
  auto epub = std::make_shared<core::EpubOptions>();
  epub->cover = core::NamedFile{"cover.jpg", "\xFF\xD8\xFF"};
  epub->fonts = {{"Serif.otf", "S"}, {"Sans.ttf", "T"}};
  core::WriterOptions options;
  options.media = bag;
  options.epub = epub;
  ast::Document doc;
  // "b.png" is used twice and "gone.png" is not in the bag, so two images are stored.
  doc.blocks = image_para({"b.png", "a.gif", "b.png", "gone.png"});
  auto bytes = write_epub(kEpub3, doc, options);
  ASSERT_TRUE(bytes.ok());
  auto entries = core::container::zip::read(*bytes);
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // The mimetype entry must come first in an EPUB archive. Body images take numbers 0 and 1 in
  // order of first use, and the cover gets the next one, file2.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "mimetype", "META-INF/container.xml", "META-INF/com.apple.ibooks.display-options.xml",
                       "EPUB/content.opf", "EPUB/toc.ncx", "EPUB/nav.xhtml", "EPUB/text/title_page.xhtml",
                       "EPUB/styles/stylesheet1.css", "EPUB/media/file0.png", "EPUB/media/file1.gif",
                       "EPUB/media/file2.jpg", "EPUB/text/cover.xhtml", "EPUB/text/ch001.xhtml",
                       "EPUB/fonts/Serif.otf", "EPUB/fonts/Sans.ttf"}));
  std::string opf, chapter;
  for (const auto& e : *entries) {
    if (e.name == "EPUB/content.opf") opf = e.data;
    if (e.name == "EPUB/text/ch001.xhtml") chapter = e.data;
  }
  std::vector<std::string> items;
  // The space after "<item" keeps the spine's itemref elements out. Each item is cut at the end of
  // its line, so this relies on one item per line.
  for (std::size_t p = opf.find("<item "); p != std::string::npos; p = opf.find("<item ", p + 1))
    items.push_back(opf.substr(p, opf.find('\n', p) - p));
  // The manifest lists the cover picture ahead of the body images, though it follows them in the
  // archive. Its paths are relative to content.opf and so lack the "EPUB/" prefix.
  EXPECT_EQ(items, (std::vector<std::string>{
                       R"(<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml" />)",
                       R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav" />)",
                       R"(<item id="stylesheet1" href="styles/stylesheet1.css" media-type="text/css" />)",
                       R"(<item id="cover_xhtml" href="text/cover.xhtml" media-type="application/xhtml+xml" properties="svg" />)",
                       R"(<item id="title_page_xhtml" href="text/title_page.xhtml" media-type="application/xhtml+xml" />)",
                       R"(<item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />)",
                       R"(<item properties="cover-image" id="file2_jpg" href="media/file2.jpg" media-type="image/jpeg" />)",
                       R"(<item id="file0_png" href="media/file0.png" media-type="image/png" />)",
                       R"(<item id="file1_gif" href="media/file1.gif" media-type="image/gif" />)",
                       R"(<item id="Serif_otf" href="fonts/Serif.otf" media-type="font/otf" />)",
                       R"(<item id="Sans_ttf" href="fonts/Sans.ttf" media-type="font/ttf" />)"}));
  EXPECT_NE(chapter.find(R"(src="../media/file0.png")"), std::string::npos);
  EXPECT_NE(chapter.find(R"(src="../media/file1.gif")"), std::string::npos);
  // A picture the book cannot hold leaves only words: no reference to it.
  EXPECT_EQ(chapter.find("gone.png\""), std::string::npos);
}

TEST(Epub, MetadataXmlScanner) {
  // The position is passed in and moved: it starts after "<" and stops on the space, 1 + 8 = 9.
  std::size_t p = 1;
  EXPECT_EQ(take_name("<dc:title x>", p), "dc:title");
  EXPECT_EQ(p, 9u);
  p = 0;
  EXPECT_EQ(take_name("a\u00A0b", p), "a");  // a no-break space ends the name
  // Text is unescaped in a single pass, so "&amp;lt;" gives "&lt;" and not "<". Numeric references
  // and names outside the five of XML pass through unchanged.
  EXPECT_EQ(unescape("a &lt;&gt;&amp;&quot;&apos; &amp;lt; &#233; &nbsp; && &;"), "a <>&\"' &lt; &#233; &nbsp; && &;");
  EXPECT_EQ(unescape("x & y"), "x & y");
  auto els = scan_metadata_xml(
      "junk <?pi?><!-- c --> </stray><a k='v &amp; w' bare flag=x =\"q\"z>\n\u3000 t \n</a><b/><c>rest <d>");
  // Loose text, the processing instruction, the comment and the stray closing tag yield no
  // elements.
  ASSERT_EQ(els.size(), 3u);
  // "flag=" without a quote takes no value, so "x" is the next name.
  EXPECT_EQ(els[0].name, "a");
  // Values are unescaped, a bare name gets an empty value, and "z" counts as a new attribute
  // although no space parts it from the quote before.
  EXPECT_EQ(els[0].attributes,
            (std::vector<std::pair<std::string, std::string>>{{"k", "v & w"}, {"bare", ""}, {"flag", ""}, {"x", "q"}, {"z", ""}}));
  // Trimming covers Unicode white space too, here the ideographic space U+3000.
  EXPECT_EQ(els[0].text, "t");
  EXPECT_EQ(els[1].name, "b");
  EXPECT_EQ(els[1].text, "");
  // The element is never closed, so it takes the rest of the input as text, and "<d>" does not
  // become an element of its own.
  EXPECT_EQ(els[2].text, "rest <d>");
  // Unclosed start tag: attributes so far, empty text.
  els = scan_metadata_xml("<dc:title a=\"1\" b=\"2");
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].attributes.size(), 2u);
  EXPECT_EQ(els[0].attributes[1].second, "2");
  // An unclosed comment swallows everything after it, including a complete element.
  EXPECT_TRUE(scan_metadata_xml("<!-- never closed <a>x</a>").empty());
  // A nameless attribute is dropped together with one more character.
  els = scan_metadata_xml("<e =ab/>");
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].attributes, (std::vector<std::pair<std::string, std::string>>{{"b", ""}}));
  // A long name whose closing tag never follows stays linear.
  std::string name(200000, 'a');
  els = scan_metadata_xml("<" + name + ">" + name + name);
  ASSERT_EQ(els.size(), 1u);
  // Both copies of the name stay in the text, which shows that neither was mistaken for a closing
  // tag.
  EXPECT_EQ(els[0].text.size(), 2 * name.size());
  // Many attributes on an extra element, half of them repeats.
  std::string tag = "<meta";
  // Halving the counter writes each name twice in a row: a0 with 0 and 1, then a1 with 2 and 3.
  for (int i = 0; i < 100000; ++i) tag += " a" + std::to_string(i / 2) + "='" + std::to_string(i) + "'";
  BookMeta meta;
  meta.apply_metadata_xml(tag + ">x</meta>");
  ASSERT_EQ(meta.extra.size(), 1u);
  ASSERT_EQ(meta.extra[0].attributes.size(), 50000u);
  // The first of two repeats wins, so a1 keeps "2", and the kept attributes stay in their written
  // order.
  EXPECT_EQ(meta.extra[0].attributes[1], (std::pair<std::string, std::string>{"a1", "2"}));
}
