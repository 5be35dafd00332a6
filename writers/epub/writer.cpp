// The driver: one document and its options to the bytes of a package.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/container/zip.hpp"
#include "core/sections.hpp"
#include "highlight/highlighter.hpp"
#include "writers/common/attrs.hpp"
#include "writers/common/timestamp.hpp"
#include "writers/image_size/image_size.hpp"
#include "writers/epub/epub.hpp"
#include "writers/html/html.hpp"

namespace velorin::writers::epub {

namespace zip = core::container::zip;

namespace {

std::string chapter_highlight_css(std::string_view body, const core::WriterOptions& options) {
  if (!options.highlight.theme || body.find("class=\"sourceCode") == std::string_view::npos) return {};
  return highlight::theme_css(*options.highlight.theme) + "\n";
}

std::string untitled(const std::string& title) { return title.empty() ? std::string("UNTITLED") : title; }

// The title page shows nothing.
bool title_page_empty(const BookMeta& m) {
  return m.title_inlines.empty() && !m.subtitle && m.creators.empty() && !m.publisher && !m.date && !m.rights_inlines;
}

}  // namespace

std::string join(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string s(directory);
  s += '/';
  s += name;
  return s;
}

core::Result<std::string> write_epub(Version version, const ast::MetaMap& meta, ast::Blocks blocks,
                                     const core::WriterOptions& options) {
  const core::EpubOptions& epub = *options.epub;

  // Settings.
  const std::int32_t split_level = static_cast<std::int32_t>(
      std::min<std::uint64_t>(epub.split_level.value_or(1), std::numeric_limits<std::int32_t>::max()));
  std::string subdirectory = epub.subdirectory.value_or("EPUB");
  while (!subdirectory.empty() && subdirectory.back() == '/') subdirectory.pop_back();

  // Sections.
  ast::Inlines title;
  if (const ast::MetaValue* t = meta.find("title")) title = meta_inlines(*t);
  if (options.number_sections) core::sections::number_sections(blocks);
  // The title heads the section made for the text before the first
  // heading (or for an empty document): its links settle with the
  // document's, before it is copied. Where it heads nothing, its ids are
  // nowhere in the chapters and must not keep links to them.
  const bool title_heads = blocks.empty() || !blocks.front().is<ast::Block::Header>();
  if (title_heads) blocks.push_back(ast::Block::Plain{std::move(title)});
  // The title page's matter is fitted first: links of the chapters may
  // point at its identifiers (by the names the document gives them).
  const std::string default_language = language_from_locale(epub.locale);
  IdSet document_ids;
  common::for_each_attr(blocks, [&](const ast::Attr& a) {
    if (!a.identifier.empty()) document_ids.insert(a.identifier.str());
  });
  TitleMatter title_matter =
      fit_title_matter(version, BookMeta::from_meta(meta, {}, default_language), document_ids);
  settle_links(blocks, [&](const std::string& id) { return title_matter.holds(id); });
  if (title_heads) {
    title = std::move(blocks.back().as<ast::Block::Plain>().content);
    blocks.pop_back();
  }
  ast::Blocks sectioned = make_sections(std::move(blocks), title);
  // After sectioning: a heading between a raw start tag and its end tag
  // puts them in different sections.
  drop_malformed_raw_html(sectioned);
  // Identifiers settle before anchors of raw HTML take their names as
  // identifiers, so that these are checked against the final ones.
  const Renamed renamed = make_identifiers_valid(sectioned, version);
  fit_raw_html(sectioned, version);
  keep_attribute_values_valid(sectioned, version);
  drop_table_sizes(sectioned, version);
  if (version == kEpub2) quote_paragraphs(sectioned);
  if (version == kEpub3) {
    complete_definitions(sectioned);
    keep_roles_valid(sectioned);
  }

  // Images, the cover (always the last image) and fonts.
  settle_pictures(sectioned, *options.media, version);
  std::vector<Asset> images = collect_images(sectioned, *options.media);
  std::optional<Asset> cover;
  image_size::PixelSize cover_size;
  if (epub.cover) cover = cover_asset(*epub.cover, images.size(), version);
  if (cover) cover_size = image_size::image_dimensions(cover->data);
  const std::vector<Asset> fonts = gather_media(epub.fonts);

  // Chapters, identifiers and links.
  // The table of contents is taken before the sections move into chapters,
  // and pointed at their files once these are known.
  std::vector<TocEntry> toc = collect(sectioned, options.toc_depth_or_default());
  std::vector<Chapter> chapters = build_chapter_files(split_chapters(std::move(sectioned), split_level));
  IdMap ids;
  for (const Chapter& c : chapters) record_ids(c.blocks, c.file, ids);
  settle_raw_links(chapters, title_matter, "title_page.xhtml", renamed);
  for (Chapter& c : chapters) {
    point_at_page(c.blocks, ids, title_matter, "title_page.xhtml");
    rewrite_internal_links(c.blocks, ids);
    drop_dangling_references(c.blocks);
  }
  locate(toc, ids);

  // Chapter bodies, each rendered once.
  const auto flavor = version == kEpub3 ? html::Flavor::Epub3 : html::Flavor::Epub2;
  std::vector<std::string> bodies;
  bodies.reserve(chapters.size());
  for (const Chapter& c : chapters) {
    bodies.push_back(html::strip_xml_invalid(html::render_with_flavor(
        c.blocks, flavor, core::WrapMode::None, options.columns_or_default(), options.math.is_katex(),
        options.highlight.highlighter)));
  }

  // Metadata: the document's own, and the package's copy.
  BookMeta doc_meta = BookMeta::from_meta(meta, bodies, default_language);
  BookMeta package_meta = doc_meta;
  if (epub.metadata_xml) package_meta.apply_metadata_xml(*epub.metadata_xml);
  // Every page and the package carry the language; a book whose language
  // is not a tag ("en US") is refused by its readers.
  if (auto tag = language_tag(package_meta.language)) {
    package_meta.language = std::move(*tag);
  } else {
    package_meta.language = language_tag(default_language).value_or("en-US");
  }
  doc_meta.language = package_meta.language;
  const std::string book_title = untitled(package_meta.title);

  // Stylesheets.
  std::vector<std::string> style_names;
  std::vector<std::string_view> style_texts;
  if (epub.stylesheets.empty()) {
    style_names.push_back("stylesheet1.css");
    style_texts.push_back(builtin_stylesheet());
  } else {
    for (std::size_t k = 0; k < epub.stylesheets.size(); ++k) {
      style_names.push_back("stylesheet" + std::to_string(k + 1) + ".css");
      style_texts.push_back(epub.stylesheets[k]);
    }
  }

  // Pages and navigation.
  std::vector<std::string> pages;
  pages.reserve(chapters.size());
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const std::string style = chapter_highlight_css(bodies[i], options);
    pages.push_back(xhtml_page(version, package_meta.language, chapters[i].file, "../", BodyKind::BodyMatter,
                               style_names, style, std::move(bodies[i])));
  }
  bodies.clear();
  const std::string title_xhtml =
      title_page(version, doc_meta, book_title, style_names, std::move(title_matter), chapters, ids, renamed);
  std::string cover_xhtml;
  if (cover)
    cover_xhtml = cover_page(version, package_meta.language, book_title, "../" + cover->path, cover_size.width,
                             cover_size.height, style_names);
  const std::string nav = nav_xhtml(version, package_meta, doc_meta, toc, cover.has_value(), options.toc,
                                    style_names, options.fallback_page_title);
  const std::optional<std::string> cover_id = cover ? std::optional<std::string>(cover->id) : std::nullopt;
  const std::string ncx = toc_ncx(package_meta, doc_meta, toc, cover_id);

  // Dates.
  const std::string timestamp = utc_timestamp(epub.modified.value_or(1));
  std::string date = package_meta.date.value_or(timestamp);
  // EPUB 2 readers take only a W3C date there ("2021-06-13"): a date in
  // another form is read into one, or left to the title page.
  if (version == kEpub2 && package_meta.date) date = w3c_date(date).value_or("");
  const std::optional<std::string> modified = version == kEpub3 ? std::optional<std::string>(timestamp) : std::nullopt;

  // Manifest and spine. EPUB 3 declares the pages that show pictures from
  // the web (badges in a README).
  auto remote = [&](std::string_view page, std::string_view others) -> std::optional<std::string> {
    std::string p(others);
    if (version == kEpub3 && shows_remote_resource(page)) p += p.empty() ? "remote-resources" : " remote-resources";
    if (p.empty()) return std::nullopt;
    return p;
  };
  std::vector<ManifestItem> manifest;
  manifest.push_back({"ncx", "toc.ncx", "application/x-dtbncx+xml", std::nullopt});
  manifest.push_back({"nav", "nav.xhtml", "application/xhtml+xml", remote(nav, version == kEpub3 ? "nav" : "")});
  for (std::size_t k = 0; k < style_names.size(); ++k)
    manifest.push_back({"stylesheet" + std::to_string(k + 1), "styles/" + style_names[k], "text/css", std::nullopt});
  if (cover)
    manifest.push_back({"cover_xhtml", "text/cover.xhtml", "application/xhtml+xml",
                        version == kEpub3 ? std::optional<std::string>("svg") : std::nullopt});
  manifest.push_back({"title_page_xhtml", "text/title_page.xhtml", "application/xhtml+xml", remote(title_xhtml, "")});
  for (std::size_t i = 0; i < chapters.size(); ++i)
    manifest.push_back({chapters[i].id, "text/" + chapters[i].file, "application/xhtml+xml", remote(pages[i], "")});
  if (cover) manifest.push_back(cover->manifest_item(version));
  for (const Asset& a : images) manifest.push_back(a.manifest_item(version));
  for (const Asset& a : fonts) manifest.push_back(a.manifest_item(version));

  std::vector<SpineItem> spine;
  if (cover) spine.push_back({"cover_xhtml", std::nullopt});
  const bool others = cover || !chapters.empty() || options.toc;
  spine.push_back({"title_page_xhtml", title_page_empty(doc_meta) && others ? "no" : "yes"});
  if (options.toc) spine.push_back({"nav", std::nullopt});
  for (const Chapter& c : chapters) spine.push_back({c.id, std::nullopt});

  const std::string opf = content_opf(version, package_meta, date, modified, cover_id, manifest, spine);

  // The archive; the first failure ends it.
  zip::ZipArchive archive;
  core::Result<void> r = archive.store("mimetype", "application/epub+zip");
  auto add = [&](const std::string& name, std::string_view data) {
    if (r.ok()) r = archive.deflate(name, data);
  };
  add("META-INF/container.xml", container_xml(subdirectory));
  add("META-INF/com.apple.ibooks.display-options.xml", ibooks_display_options());
  add(join(subdirectory, "content.opf"), opf);
  add(join(subdirectory, "toc.ncx"), ncx);
  add(join(subdirectory, "nav.xhtml"), nav);
  add(join(subdirectory, "text/title_page.xhtml"), title_xhtml);
  for (std::size_t k = 0; k < style_names.size(); ++k) add(join(subdirectory, "styles/" + style_names[k]), style_texts[k]);
  for (const Asset& a : images) add(join(subdirectory, a.path), a.data);
  if (cover) {
    add(join(subdirectory, cover->path), cover->data);
    add(join(subdirectory, "text/cover.xhtml"), cover_xhtml);
  }
  for (std::size_t i = 0; i < chapters.size(); ++i) add(join(subdirectory, "text/" + chapters[i].file), pages[i]);
  for (const Asset& a : fonts) add(join(subdirectory, a.path), a.data);
  if (!r.ok()) return r.error();
  return std::move(archive).finish();
}

}  // namespace velorin::writers::epub
