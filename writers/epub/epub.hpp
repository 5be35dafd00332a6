// The EPUB writer: EPUB 3 and EPUB 2 packages built from one document,
// cut into chapter files, with navigation documents, a title page and the
// package document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "core/walk.hpp"
#include "writers/common/timestamp.hpp"

namespace velorin::writers::epub {

// 1: EPUB 3, 0: EPUB 2.
using Version = std::uint8_t;
inline constexpr Version kEpub3 = 1;
inline constexpr Version kEpub2 = 0;

// ------------------------------------------------------------ metadata

struct Creator {
  ast::Inlines inlines;
  std::string text;
  std::optional<std::string> role;
  std::optional<std::string> file_as;
};

struct Identifier {
  std::string text;
  std::optional<std::string> scheme;
  // The ONIX code-list-5 code of the scheme; nothing without a scheme.
  std::optional<std::string> onix_code() const;
};

// A metadata element taken over as written.
struct ExtraMeta {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
};

struct BookMeta {
  ast::Inlines title_inlines;
  std::string title;
  std::vector<Creator> creators;
  std::vector<Creator> contributors;
  std::string language;
  std::vector<std::string> subjects;
  std::vector<Identifier> identifiers;
  std::vector<ExtraMeta> extra;
  std::optional<ast::Inlines> subtitle;
  std::optional<std::string> date;
  std::optional<std::string> description;
  std::optional<std::string> publisher;
  std::optional<ast::Inlines> rights_inlines;
  std::optional<std::string> rights;

  // From the document's metadata; the chapter bodies feed the default
  // identifier.
  static BookMeta from_meta(const ast::MetaMap& meta, const std::vector<std::string>& bodies,
                            std::string_view default_language);
  // Merges the Dublin Core elements of a metadata XML text; other elements
  // are kept as extras.
  void apply_metadata_xml(std::string_view xml);
};

// The default language tag of a locale ("de_DE.UTF-8" gives "de-DE").
std::string language_from_locale(const std::optional<std::string>& locale);
// XML white space, the one set the package, its pages and the raw HTML in
// them part words with.
inline constexpr bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Only XML white space: a package element holding nothing else is empty to
// its readers, who refuse it.
bool blank_text(std::string_view text);
// The text without the XML white space around it.
std::string_view trim_space(std::string_view text);
// The text as a language tag reading systems take, or none when it is not
// one. A locale names its language too: the encoding and modifier after
// "." or "@" go, and underscores and white space between subtags become
// hyphens ("de_DE.UTF-8" and "de DE" give "de-DE").
std::optional<std::string> language_tag(std::string_view text);
std::vector<const ast::MetaValue*> meta_items(const ast::MetaValue& value);
ast::Inlines meta_inlines(const ast::MetaValue& value);
// Plain text that keeps curly quotation marks around quoted text.
void push_meta_plain_text(const ast::Inlines& inlines, std::string& out);
std::string meta_text(const ast::MetaValue& value);
std::optional<Creator> agent_from_value(const ast::MetaValue& value, std::optional<std::string_view> default_role);
std::optional<Identifier> identifier_from_value(const ast::MetaValue& value);

// ------------------------------------------------------- metadata XML

// One element of the metadata XML as scanned: the name as written, the
// attributes decoded, and the trimmed, decoded content (nested markup stays
// in it as characters).
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
};

// The name at pos (up to white space, "/", "=" or ">"); pos moves past it.
std::string take_name(std::string_view text, std::size_t& pos);
// Decodes the five predefined entities, once; anything else stays as written.
std::string unescape(std::string_view text);
// The flat list of elements of a metadata XML text; never fails.
std::vector<XmlElement> scan_metadata_xml(std::string_view text);
Creator creator_from_element(const XmlElement& element);

// ------------------------------------------------- sections and chapters

using IdSet = std::unordered_set<std::string>;
// Hands out identifiers not yet used. Each candidate remembers the suffix
// after the last one it got: every smaller suffix is taken already, so
// probing resumes there instead of starting from 1 again.
class UniqueIds {
 public:
  explicit UniqueIds(IdSet used) : used_(std::move(used)) {}

  void add(const std::string& id) { used_.insert(id); }

  std::string unique(const std::string& candidate) {
    if (used_.insert(candidate).second) return candidate;
    std::uint64_t& n = next_[candidate];
    for (;;) {
      ++n;
      std::string id = candidate + "-" + std::to_string(n);
      if (used_.insert(id).second) return id;
    }
  }

 private:
  IdSet used_;
  std::unordered_map<std::string, std::uint64_t> next_;
};

// Identifier to the chapter file that holds it; the first one wins.
using IdMap = std::unordered_map<std::string, std::string>;
// Identifiers renamed, by their old name.
using Renamed = std::unordered_map<std::string, std::string>;

struct Chapter {
  std::string file;  // ch001.xhtml
  std::string id;    // ch001_xhtml
  ast::Blocks blocks;
};

// Every heading with the blocks it governs becomes a section Div.
ast::Blocks make_sections(ast::Blocks blocks, const ast::Inlines& title);
std::optional<std::int32_t> section_level(const std::vector<ast::Text>& classes);
std::vector<ast::Blocks> split_chapters(ast::Blocks blocks, std::int32_t split_level);
std::vector<Chapter> build_chapter_files(std::vector<ast::Blocks> pieces);

// ------------------------------------------------ identifiers and links

void record_ids(const ast::Blocks& blocks, const std::string& file, IdMap& map);
void record_inline_ids(const ast::Inlines& inlines, const std::string& file, IdMap& map);
void record_id(std::string_view identifier, const std::string& file, IdMap& map);
// Letters, digits and "-" kept, everything else "_"; "_" in front unless it
// starts with a letter or "_".
std::string item_id_for(std::string_view file_name);
// Calls `f` with the identifier every link to a fragment ("#id") names;
// the link takes the URL `f` returns, and stays as it is for none.
template <class F>
void for_each_fragment_link(ast::Blocks& blocks, F f) {
  core::walk::for_each_link_target(blocks, [&](ast::Target& t) {
    const std::string_view u = t.url.view();
    if (u.size() < 2 || u.front() != '#') return;
    if (std::optional<std::string> url = f(u.substr(1))) t.url = ast::Text(std::move(*url));
  });
}
// Links to "#id" point into the chapter that holds id.
void rewrite_internal_links(ast::Blocks& blocks, const IdMap& map);
// Identifiers the version does not take renamed, internal links following
// them: in EPUB 2 those that are not XML names (a leading digit or hyphen
// gets an "x" before it), in EPUB 3 those holding white space ("_" for it).
// An identifier given again takes a fresh name ("-1", "-2" after it).
// The names changed are returned, for links from elsewhere to follow.
Renamed make_identifiers_valid(ast::Blocks& blocks, Version version);
// Sizes the chapter's XHTML has no place for taken off tables, rows and
// cells: "width" and "height" on rows and cells, and in EPUB 3 on tables.
void drop_table_sizes(ast::Blocks& blocks, Version version);
// The notes taken out of the blocks, their content appended to `notes`.
void take_notes(ast::Blocks& blocks, std::vector<ast::Blocks>& notes);
// A "role" attribute EPUB 3 does not know as a role written as "data-role".
void keep_roles_valid(ast::Blocks& blocks);
// Language, direction, style and script-handler attributes whose values
// the version does not take become data attributes.
void keep_attribute_values_valid(ast::Blocks& blocks, Version version);
// Bare text in a block quote made a paragraph: XHTML 1.1 (EPUB 2) quotes
// hold only blocks.
void quote_paragraphs(ast::Blocks& blocks);
// References of accessibility attributes (aria-controls...) to elements
// the chapter does not hold left out; an attribute left naming none goes.
void drop_dangling_references(ast::Blocks& chapter);
// A term without a definition given an empty one: HTML 5 lists (EPUB 3)
// pair every term with a definition.
void complete_definitions(ast::Blocks& blocks);
// Raw HTML that is not well-formed XML removed, the raw pieces of one block
// or inline list taken together.
void drop_malformed_raw_html(ast::Blocks& blocks);
// Raw HTML kept to what the chapter's XHTML allows: alignment left out
// (EPUB 2 keeps it on table parts), sizes of pictures that are not whole
// numbers left out (EPUB 3), the tags of elements the page's XHTML does not
// have and of blocks inside a paragraph left out (their content stays),
// pictures of files beside the document replaced by their alternative
// text, and blocks standing directly in a table or row made cells.
void fit_raw_html(ast::Blocks& blocks, Version version);
// Links to files beside the document or to identifiers it lacks keep only
// their text; links into it name their identifier (escapes decoded) until
// `rewrite_internal_links` makes them URIs, other targets are made URIs
// (percent-encoded). Identifiers `beside` names (those of the page beside
// the chapters) count as the document's.
void settle_links(ast::Blocks& blocks, const std::function<bool(const std::string&)>& beside = nullptr);
// The identifiers of the blocks and those of their raw HTML.
IdSet taken_ids(ast::Blocks& blocks);
// "#" and the identifier as a URI's fragment, its "%" escaped too.
std::string fragment_uri(std::string_view id);
struct TitleMatter;
// Links of raw HTML to fragments pointed at the chapter that carries them,
// else at the page beside the chapters (the title page, `file`) when its
// matter does, or left as text when none does; "//host" links given a
// scheme. A fragment naming an identifier since renamed (`chapters_renamed`,
// the page's own) points at its new name.
void settle_raw_links(std::vector<Chapter>& chapters, const TitleMatter& page, std::string_view file,
                      const Renamed& chapters_renamed);
// The same for the page beside the chapters, whose own identifiers come
// first.
void settle_raw_links(TitleMatter& page, std::string_view file, std::vector<Chapter>& chapters,
                      const Renamed& chapters_renamed);
// Links of a chapter to an identifier no chapter holds (not in `ids`) but
// the page beside them does (by its final or its old name) pointed at that
// page (`file`).
void point_at_page(ast::Blocks& chapter, const IdMap& ids, const TitleMatter& page, std::string_view file);
// Links of the page beside the chapters to an identifier it does not hold
// but a chapter does (`ids`, by final names; `chapters_renamed`) pointed at
// that chapter.
void point_at_chapters(TitleMatter& page, const IdMap& ids, const Renamed& chapters_renamed);
// Whether a picture's target is in the book (the input carries it, in a
// format every reading system shows) or stays as written (the web, data, an
// identifier).
bool picture_shown(std::string_view url, const core::media::MediaBag& bag, Version version);
// Pictures of files beside the document, which the book cannot hold, and
// pictures in formats reading systems need not show give way to their
// alternative text.
void settle_pictures(ast::Blocks& blocks, const core::media::MediaBag& bag, Version version);
// Whether the XHTML page shows a picture or media from the web.
bool shows_remote_resource(std::string_view page);

// ---------------------------------------------------------------- media

struct ManifestItem;

// A file of the package other than a page.
struct Asset {
  std::string path;  // media/file0.png, fonts/Serif.ttf
  std::string id;
  std::string media_type;
  std::string data;
  std::optional<std::string> properties;  // "cover-image" for the cover only

  ManifestItem manifest_item(Version version) const;
};

// The lower-cased extension of the last path component, or "".
std::string file_extension(std::string_view path);
std::string image_media_type(std::string_view extension);
// The media type a picture of the bag is declared with: the reader's, else
// the one its extension names.
std::string picture_media_type(std::string_view url, const core::media::MediaItem& item);
std::string font_media_type(std::string_view file_name);
// The last path component with everything but letters, digits, "-", "." and
// "_" replaced by "_".
std::string safe_filename(std::string_view name);
bool is_windows_drive_path(std::string_view text);
// Packs every image the media bag holds as media/file{N}.{ext} and points
// the image targets at the package: bag images at their asset, other
// relative targets one folder up.
std::vector<Asset> collect_images(ast::Blocks& blocks, const core::media::MediaBag& bag);
// The cover image, numbered after the other images. Extension and media type
// come from the bytes when they are a known image format, else from the name.
// None when that type is one reading systems need not show (TIFF, BMP, WebP
// in EPUB 2): the book has no fallback image to give for it.
std::optional<Asset> cover_asset(const core::NamedFile& cover, std::size_t number, Version version);
std::vector<Asset> gather_media(const std::vector<core::NamedFile>& fonts);

// ---------------------------------------------------------- navigation

struct TocEntry {
  std::string id;
  ast::Inlines label;
  std::string file;
  std::vector<TocEntry> children;
};

// The sections down to depth; files are filled in by locate() once the
// chapters are cut.
std::vector<TocEntry> collect(const ast::Blocks& blocks, std::uint64_t depth);
void locate(std::vector<TocEntry>& entries, const IdMap& map);
ast::Inlines nav_label_inlines(const ast::Inlines& inlines, bool* has_text = nullptr);
std::string nav_xhtml(Version version, const BookMeta& package, const BookMeta& document,
                      const std::vector<TocEntry>& entries, bool has_cover, bool toc,
                      const std::vector<std::string>& stylesheets,
                      const std::optional<std::string>& fallback_title);
std::string toc_ncx(const BookMeta& package, const BookMeta& document, const std::vector<TocEntry>& entries,
                    const std::optional<std::string>& cover_id);

// ---------------------------------------------------------------- pages

enum class BodyKind : std::uint8_t { FrontMatter = 0, BodyMatter = 1, Cover = 2 };

std::string xhtml_page(Version version, std::string_view language, std::string_view title,
                       std::string_view stylesheet_prefix, BodyKind kind, const std::vector<std::string>& stylesheets,
                       std::string_view style, std::string body);
// What the title page shows of the document's metadata (title, subtitle,
// authors, rights and their notes), fitted to the page's XHTML before the
// chapters' links are settled, so that these find its identifiers.
struct TitleMatter {
  ast::Blocks held;
  std::optional<std::size_t> title_at, subtitle_at, rights_at;
  std::vector<std::size_t> creators_at;
  std::size_t notes_at = 0;
  Renamed renamed;  // its identifiers renamed
  IdSet ids;        // its identifiers by their final names, raw HTML's too

  // Whether it holds the identifier, by its final or its old name.
  bool holds(const std::string& id) const { return ids.contains(id) || renamed.contains(id); }
};
// Its links to identifiers in `document_ids` (the chapters') are kept.
TitleMatter fit_title_matter(Version version, const BookMeta& document, const IdSet& document_ids);
// The title page of that matter; its links, raw or not, find their targets
// in `chapters` (whose identifiers `chapter_ids` maps to their files).
std::string title_page(Version version, const BookMeta& document, std::string_view title,
                       const std::vector<std::string>& stylesheets, TitleMatter matter,
                       std::vector<Chapter>& chapters, const IdMap& chapter_ids, const Renamed& chapters_renamed);
std::string cover_page(Version version, std::string_view language, std::string_view title, std::string_view image,
                       std::uint32_t width, std::uint32_t height, const std::vector<std::string>& stylesheets);
std::string container_xml(std::string_view subdirectory);
std::string ibooks_display_options();
std::string_view builtin_stylesheet();

// -------------------------------------------------------------- package

struct ManifestItem {
  std::string id;
  std::string href;
  std::string media_type;
  std::optional<std::string> properties;
};

struct SpineItem {
  std::string idref;
  std::optional<std::string> linear;
};

// The date as a W3C date (YYYY, YYYY-MM or YYYY-MM-DD, with a time after
// it): given so, or read from "MM/DD/YYYY", "YYYY Mon DD", "Month DD, YYYY"
// or "DD Month YYYY"; nothing for any other text.
std::optional<std::string> w3c_date(std::string_view text);
// An empty date is left out.
std::string content_opf(Version version, const BookMeta& meta, std::string_view date,
                        const std::optional<std::string>& modified, const std::optional<std::string>& cover_id,
                        const std::vector<ManifestItem>& manifest, const std::vector<SpineItem>& spine);

// ---------------------------------------------------------------- entry

// "{dir}/{name}", or the name alone for the archive root.
std::string join(std::string_view directory, std::string_view name);
// Seconds since 1970 as "YYYY-MM-DDThh:mm:ssZ" in UTC.
using common::utc_timestamp;

// The package of a document whose body is handed over: the writer reworks
// the blocks (sections, links, identifiers) in place.
core::Result<std::string> write_epub(Version version, const ast::MetaMap& meta, ast::Blocks blocks,
                                     const core::WriterOptions& options);
inline core::Result<std::string> write_epub(Version version, const ast::Document& document,
                                            const core::WriterOptions& options) {
  return write_epub(version, document.meta, document.blocks, options);
}

template <Version V>
class EpubWriter : public core::BytesWriter {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override {
    return write_epub(V, document, options);
  }
  core::Result<std::string> write_owned(ast::Document&& document, const core::WriterOptions& options) const override {
    return write_epub(V, document.meta, std::move(document.blocks), options);
  }
};
using Epub3Writer = EpubWriter<kEpub3>;
using Epub2Writer = EpubWriter<kEpub2>;

}  // namespace velorin::writers::epub
