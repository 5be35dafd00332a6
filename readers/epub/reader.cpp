// The EPUB driver: the container file, the package document (metadata,
// manifest, spine, cover), and every spine document read as HTML and joined
// into one block list.
#include <algorithm>

#include "ast/unicode.hpp"
#include "core/container/zip.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "core/walk.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/white_space.hpp"
#include "core/uri.hpp"
#include "readers/epub/epub.hpp"
#include "readers/html/notes.hpp"
#include "readers/html/reader.hpp"
#include "readers/xml/xml.hpp"

namespace velorin::readers::epub {

using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;
using ast::MetaValue;
using core::Error;
using xml::Element;

namespace {

// An XML document of the book (the container, the package document, a
// page) as UTF-8 text, in the encoding its declaration names when it is not
// UTF-8.
std::string document_text(std::string_view bytes) {
  const auto declaration = xml::read_declaration(bytes);
  return unicode::document_text(bytes, declaration ? declaration->encoding : std::string_view());
}

constexpr std::size_t kXmlDepth = core::limits::kEpubXmlDepth;
constexpr std::string_view kContainer = "META-INF/container.xml";
// How often one content document is converted however often the spine
// lists it; later listings are skipped, so repeats cannot multiply a large
// chapter without end.
constexpr std::size_t kSpineRepeats = core::limits::kEpubSpineRepeats;
// Repeated listings also share one allowance in bytes of the documents they
// convert again: as much as the book's own spine documents hold, and at least
// 1 MB, so that a large chapter listed many times is converted a few times
// at most rather than 16 times over.
constexpr std::size_t kRepeatMinimum = core::limits::kEpubRepeatMinimumBytes;

struct ManifestItem {
  std::string href;
  std::optional<std::string> media_type;
};
using Manifest = std::map<std::string, ManifestItem, std::less<>>;

struct SpineDoc {
  std::string path;  // the entry's name
  // The manifest's path decoded byte-exact, which links are compared with:
  // escapes of invalid sequences name the entry as U+FFFD, and would make
  // every such name one.
  std::string link_path;
  std::string key;   // the file name as the manifest writes it, numbered when taken
};

std::string_view before_last_slash(std::string_view s) {
  auto slash = s.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : s.substr(0, slash);
}

std::string_view after_last_slash(std::string_view s) {
  auto slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

bool has_word(std::string_view s, std::string_view word) {
  for (std::string_view w : white_space::words(s))
    if (w == word) return true;
  return false;
}

ast::MetaMap read_metadata(const Element& root) {
  ast::MetaMap meta;
  const Element* metadata = root.child("metadata");
  if (!metadata) return meta;
  std::map<std::string, std::vector<Inlines>> grouped;
  for (const Element* e : metadata->element_children()) {
    std::string_view name = e->name;
    if (!name.starts_with("dc:")) continue;
    std::string key = name == "dc:creator" ? std::string("author") : std::string(name.substr(3));
    Inlines text;
    text.push_back(Inline::str(e->inner_text()));
    grouped[key].push_back(std::move(text));
  }
  for (auto& [key, values] : grouped) {
    // The last element of a name comes first.
    std::reverse(values.begin(), values.end());
    if (values.size() == 1) {
      meta.insert(key, MetaValue::inlines(std::move(values[0])));
    } else {
      std::vector<MetaValue> list;
      list.reserve(values.size());
      for (auto& v : values) list.push_back(MetaValue::inlines(std::move(v)));
      meta.insert(key, MetaValue::list(std::move(list)));
    }
  }
  return meta;
}

Manifest read_manifest(const Element& root) {
  Manifest manifest;
  const Element* m = root.child("manifest");
  if (!m) return manifest;
  for (const Element* item : m->element_children()) {
    if (item->local_name() != "item") continue;
    auto id = item->attribute("id");
    auto href = item->attribute("href");
    if (!id || !href) continue;
    auto type = item->attribute("media-type");
    manifest.insert_or_assign(std::string(*id),
                              ManifestItem{std::string(*href), type ? std::optional<std::string>(*type) : std::nullopt});
  }
  return manifest;
}

// The spine's documents that the archive holds; `missing` counts those it
// lacks.
std::vector<SpineDoc> read_spine(const Element& root, const Manifest& manifest, std::string_view package_dir,
                                 const Entries& entries, std::size_t& missing) {
  std::vector<SpineDoc> spine;
  const Element* s = root.child("spine");
  if (!s) return spine;
  std::map<std::string, std::size_t, std::less<>> listed;
  std::vector<SpineDoc> refs;
  std::size_t distinct_bytes = 0;
  for (const Element* ref : s->element_children()) {
    if (ref->local_name() != "itemref") continue;
    if (ref->attribute("linear") == std::optional<std::string_view>("no")) continue;
    auto idref = ref->attribute("idref");
    if (!idref) continue;
    auto item = manifest.find(*idref);
    if (item == manifest.end()) continue;
    std::string path = join_norm(package_dir, core::uri::percent_decode(item->second.href));
    if (!entries.contains(path)) {
      ++missing;
      continue;
    }
    if (++listed[path] == 1) distinct_bytes += entries.at(path).size();
    const std::string& href = item->second.href;
    refs.push_back(SpineDoc{std::move(path), join_norm(package_dir, core::uri::percent_decode_bytes(href)),
                            std::string(after_last_slash(href))});
  }
  budget::Allowance repeats(std::max(kRepeatMinimum, distinct_bytes));
  listed.clear();
  for (SpineDoc& doc : refs) {
    const std::size_t times = ++listed[doc.path];
    if (times > kSpineRepeats) continue;
    if (times > 1 && !repeats.take(entries.at(doc.path).size())) continue;
    spine.push_back(std::move(doc));
  }
  return spine;
}

// A file name with "-n" before its extension.
std::string numbered(std::string_view name, std::size_t n) {
  auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  return std::string(name.substr(0, dot)) + "-" + std::to_string(n) + std::string(name.substr(dot));
}

// Documents are known by file name; one name in several folders
// (a/ch.xhtml, b/ch.xhtml) would give both the same identifiers, so each
// later document of the name is numbered (ch-2.xhtml), clear of every name
// the book uses.
Chapters name_chapters(std::vector<SpineDoc>& spine) {
  Chapters chapters;
  std::set<std::string, std::less<>> taken;
  for (const SpineDoc& doc : spine) taken.insert(doc.key);
  std::set<std::string, std::less<>> seen;               // file names given so far
  std::map<std::string, std::size_t, std::less<>> next;  // file name -> next number to try
  for (SpineDoc& doc : spine) {
    auto known = chapters.by_path.find(doc.link_path);
    if (known != chapters.by_path.end()) {
      doc.key = known->second;
    } else if (!seen.insert(doc.key).second) {
      std::size_t& n = next.try_emplace(doc.key, 2).first->second;
      std::string key = numbered(doc.key, n++);
      while (taken.contains(key)) key = numbered(doc.key, n++);
      taken.insert(key);
      doc.key = std::move(key);
    }
    // Decoded, as links are before they are looked up.
    chapters.by_path.emplace(doc.link_path, doc.key);
    chapters.by_name.emplace(after_last_slash(doc.link_path), doc.key);
  }
  return chapters;
}

std::optional<std::string> cover_href(const Element& root, const Manifest& manifest) {
  if (const Element* m = root.child("manifest")) {
    for (const Element* item : m->element_children()) {
      if (item->local_name() != "item") continue;
      auto props = item->attribute("properties");
      if (!props || !has_word(*props, "cover-image")) continue;
      if (auto href = item->attribute("href")) return std::string(*href);
    }
  }
  if (const Element* metadata = root.child("metadata")) {
    for (const Element* meta : metadata->element_children()) {
      if (meta->local_name() != "meta" || meta->attribute("name") != std::optional<std::string_view>("cover")) continue;
      auto content = meta->attribute("content");
      if (!content) return std::nullopt;
      auto item = manifest.find(*content);
      if (item == manifest.end()) return std::nullopt;
      return item->second.href;
    }
  }
  return std::nullopt;
}

}  // namespace

core::Result<core::ReadOutput> read_package(std::string_view input, const core::ReaderOptions& options) {
  auto archive = core::container::zip::read_map(input);
  if (!archive) return archive.error();
  const Entries& entries = *archive;

  auto container = entries.find(std::string(kContainer));
  if (container == entries.end()) return Error::container(std::string(kContainer) + " not found");
  auto container_root = xml::parse(document_text(container->second), kXmlDepth);
  if (!container_root) return Error::container(std::string(kContainer) + " is not well-formed XML");
  const Element* rootfiles = container_root->child("rootfiles");
  const Element* rootfile = rootfiles ? rootfiles->child("rootfile") : nullptr;
  auto full_path = rootfile ? rootfile->attribute("full-path") : std::nullopt;
  if (!full_path) return Error::container(std::string(kContainer) + " names no package document");
  std::string package_path(*full_path);
  std::string package_dir(before_last_slash(package_path));

  auto package_entry = entries.find(package_path);
  if (package_entry == entries.end()) return Error::container("package document " + package_path + " not found");
  auto package = xml::parse(document_text(package_entry->second), kXmlDepth);
  if (!package) return Error::container("package document is not well-formed XML");

  core::ReadOutput out;
  out.document.meta = read_metadata(*package);
  Manifest manifest = read_manifest(*package);
  std::size_t missing = 0;
  std::vector<SpineDoc> spine = read_spine(*package, manifest, package_dir, entries, missing);
  // A book some of whose pages are missing keeps the others; one with none
  // of them has lost its text, which an empty document would hide.
  if (spine.empty() && missing > 0) return Error::container("no document of the spine is in the archive");
  const Chapters chapters = name_chapters(spine);

  Blocks& result = out.document.blocks;
  if (auto cover = cover_href(*package, manifest)) {
    auto file = entries.find(join_norm(package_dir, *cover));
    if (file != entries.end()) {
      std::optional<std::string> type;
      for (const auto& [id, item] : manifest) {
        if (item.href != *cover) continue;
        type = item.media_type;
        break;
      }
      out.media.insert(*cover, std::move(type), file->second);
    }
    Inlines image;
    image.push_back(Inline::image(ast::Attr{}, {}, ast::Target{*cover, ""}));
    result.push_back(Block::para(std::move(image)));
  }

  // The first item of an href, in identifier order, gives its type.
  MediaTypes media_types;
  for (const auto& [id, item] : manifest) media_types.emplace(item.href, item.media_type);

  // Note copies share one allowance in bytes, sized as repeated spine
  // listings are: a note referenced without end is copied a few times, and
  // later references link to it.
  std::size_t spine_bytes = 0;
  {
    std::set<std::string_view> counted;
    for (const SpineDoc& doc : spine)
      if (counted.insert(doc.path).second) spine_bytes += entries.at(doc.path).size();
  }
  budget::Allowance copy_bytes(std::max(kRepeatMinimum, spine_bytes));
  html::HtmlReader html_reader;
  for (const SpineDoc& doc : spine) {
    std::string xhtml = document_text(entries.at(doc.path));
    auto read = html_reader.read(xhtml, options);
    if (!read) return read.error();
    Blocks blocks = drop_toc_nav(std::move(read->blocks));
    // Only pages holding back links can hold such notes.
    const IdSet linked =
        xhtml.find("footnote-back") != std::string::npos ? mark_linked_notes(blocks) : IdSet{};
    NoteMap notes;
    blocks = collect_notes(std::move(blocks), notes);
    IdSet shown;
    for (const NoteReference& ref : note_references(xhtml)) {
      auto it = html::notes::find_note(notes, ref.fragment);
      // Inside a note the page reader gives the text of the notes it read
      // before that one only (in identifier order); the others stay.
      if (it != notes.end() && (ref.within.empty() || it->first < ref.within)) shown.insert(it->first);
    }
    std::map<std::string, NoteCopies, std::less<>> copies;
    std::set<std::string_view> open;
    std::set<std::string_view> kept;
    const auto sizes = note_sizes(notes);
    TransformContext ctx{doc.key, &notes, &copies, &shown, &open, &linked};
    ctx.copy_bytes = &copy_bytes;
    ctx.sizes = &sizes;
    ctx.kept = &kept;
    blocks = transform_page(std::move(blocks), ctx);
    blocks = drop_shown_notes(std::move(blocks), doc.key, shown);
    std::string_view doc_dir = before_last_slash(doc.path);
    core::walk::for_each_link_target(blocks, [&](ast::Target& t) {
      rewrite_link(t, doc.key, before_last_slash(doc.link_path), chapters);
    });
    core::walk::for_each_image_target(
        blocks, [&](ast::Target& t) { rewrite_image(t, doc_dir, package_dir, out.media, entries, media_types); });
    Inlines anchor;
    anchor.push_back(Inline::span(ast::Attr{doc.key, {}, {}}, {}));
    result.push_back(Block::para(std::move(anchor)));
    for (Block& b : blocks) result.push_back(std::move(b));
  }
  return out;
}

core::Result<core::ReadOutput> EpubReader::read_media(std::string_view input,
                                                      const core::ReaderOptions& options) const {
  return core::stack::run_on_worker([&] { return read_package(input, options); }, core::stack::OnSpawnFailure::Fail);
}

}  // namespace velorin::readers::epub
