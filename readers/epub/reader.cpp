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

// The code page each encoding name of XML declarations stands for, as
// browsers read those names (Latin-1 and ASCII as Windows Latin-1, the
// Latin-5 names as Windows Turkish, GBK as GB 18030), lower-case and sorted.
// Names of encodings without a code page converter here (EUC-JP,
// ISO-2022-JP, ISO-8859-10, -14 and -16) are missing.
struct NamedPage {
  std::string_view name;
  std::uint16_t page;
};
constexpr std::uint16_t kWindowsLatin1 = 1252;
constexpr NamedPage kPageNames[] = {
    {"866", 866},
    {"ansi_x3.4-1968", 1252},
    {"arabic", 28596},
    {"ascii", 1252},
    {"asmo-708", 28596},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"chinese", 54936},
    {"cn-big5", 950},
    {"cp1250", 1250},
    {"cp1251", 1251},
    {"cp1252", 1252},
    {"cp1253", 1253},
    {"cp1254", 1254},
    {"cp1255", 1255},
    {"cp1256", 1256},
    {"cp1257", 1257},
    {"cp1258", 1258},
    {"cp819", 1252},
    {"cp866", 866},
    {"csbig5", 950},
    {"cseuckr", 949},
    {"csgb2312", 54936},
    {"csibm866", 866},
    {"csiso58gb231280", 54936},
    {"csiso88596e", 28596},
    {"csiso88596i", 28596},
    {"csiso88598e", 28598},
    {"csiso88598i", 28598},
    {"csisolatin1", 1252},
    {"csisolatin2", 28592},
    {"csisolatin3", 28593},
    {"csisolatin4", 28594},
    {"csisolatin5", 1254},
    {"csisolatin9", 28605},
    {"csisolatinarabic", 28596},
    {"csisolatincyrillic", 28595},
    {"csisolatingreek", 28597},
    {"csisolatinhebrew", 28598},
    {"cskoi8r", 20866},
    {"csksc56011987", 949},
    {"csmacintosh", 10000},
    {"csshiftjis", 932},
    {"cyrillic", 28595},
    {"dos-874", 874},
    {"ecma-114", 28596},
    {"ecma-118", 28597},
    {"elot_928", 28597},
    {"euc-kr", 949},
    {"gb18030", 54936},
    {"gb2312", 54936},
    {"gb_2312", 54936},
    {"gb_2312-80", 54936},
    {"gbk", 54936},
    {"greek", 28597},
    {"greek8", 28597},
    {"hebrew", 28598},
    {"ibm819", 1252},
    {"ibm866", 866},
    {"iso-8859-1", 1252},
    {"iso-8859-11", 874},
    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},
    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},
    {"iso-8859-6-e", 28596},
    {"iso-8859-6-i", 28596},
    {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},
    {"iso-8859-8-e", 28598},
    {"iso-8859-8-i", 28598},
    {"iso-8859-9", 1254},
    {"iso-ir-100", 1252},
    {"iso-ir-101", 28592},
    {"iso-ir-109", 28593},
    {"iso-ir-110", 28594},
    {"iso-ir-126", 28597},
    {"iso-ir-127", 28596},
    {"iso-ir-138", 28598},
    {"iso-ir-144", 28595},
    {"iso-ir-148", 1254},
    {"iso-ir-149", 949},
    {"iso-ir-58", 54936},
    {"iso8859-1", 1252},
    {"iso8859-11", 874},
    {"iso8859-13", 28603},
    {"iso8859-15", 28605},
    {"iso8859-2", 28592},
    {"iso8859-3", 28593},
    {"iso8859-4", 28594},
    {"iso8859-5", 28595},
    {"iso8859-6", 28596},
    {"iso8859-7", 28597},
    {"iso8859-8", 28598},
    {"iso8859-9", 1254},
    {"iso88591", 1252},
    {"iso885911", 874},
    {"iso885913", 28603},
    {"iso885915", 28605},
    {"iso88592", 28592},
    {"iso88593", 28593},
    {"iso88594", 28594},
    {"iso88595", 28595},
    {"iso88596", 28596},
    {"iso88597", 28597},
    {"iso88598", 28598},
    {"iso88599", 1254},
    {"iso_8859-1", 1252},
    {"iso_8859-15", 28605},
    {"iso_8859-1:1987", 1252},
    {"iso_8859-2", 28592},
    {"iso_8859-2:1987", 28592},
    {"iso_8859-3", 28593},
    {"iso_8859-3:1988", 28593},
    {"iso_8859-4", 28594},
    {"iso_8859-4:1988", 28594},
    {"iso_8859-5", 28595},
    {"iso_8859-5:1988", 28595},
    {"iso_8859-6", 28596},
    {"iso_8859-6:1987", 28596},
    {"iso_8859-7", 28597},
    {"iso_8859-7:1987", 28597},
    {"iso_8859-8", 28598},
    {"iso_8859-8:1988", 28598},
    {"iso_8859-9", 1254},
    {"iso_8859-9:1989", 1254},
    {"koi", 20866},
    {"koi8", 20866},
    {"koi8-r", 20866},
    {"koi8-ru", 21866},
    {"koi8-u", 21866},
    {"koi8_r", 20866},
    {"korean", 949},
    {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949},
    {"ksc5601", 949},
    {"ksc_5601", 949},
    {"l1", 1252},
    {"l2", 28592},
    {"l3", 28593},
    {"l4", 28594},
    {"l5", 1254},
    {"l9", 28605},
    {"latin-1", 1252},
    {"latin1", 1252},
    {"latin2", 28592},
    {"latin3", 28593},
    {"latin4", 28594},
    {"latin5", 1254},
    {"logical", 28598},
    {"mac", 10000},
    {"macintosh", 10000},
    {"ms932", 932},
    {"ms_kanji", 932},
    {"shift-jis", 932},
    {"shift_jis", 932},
    {"sjis", 932},
    {"sun_eu_greek", 28597},
    {"tis-620", 874},
    {"us-ascii", 1252},
    {"visual", 28598},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"windows-31j", 932},
    {"windows-874", 874},
    {"windows-949", 949},
    {"x-cp1250", 1250},
    {"x-cp1251", 1251},
    {"x-cp1252", 1252},
    {"x-cp1253", 1253},
    {"x-cp1254", 1254},
    {"x-cp1255", 1255},
    {"x-cp1256", 1256},
    {"x-cp1257", 1257},
    {"x-cp1258", 1258},
    {"x-gbk", 54936},
    {"x-mac-cyrillic", 10007},
    {"x-mac-roman", 10000},
    {"x-mac-ukrainian", 10007},
    {"x-sjis", 932},
    {"x-x-big5", 950},
};
static_assert(std::ranges::is_sorted(kPageNames, {}, &NamedPage::name));

// The code page named by the encoding of the XML declaration opening the
// document, if any and known.
std::optional<std::uint16_t> declared_page(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return std::nullopt;
  std::string declaration(bytes.substr(0, bytes.find("?>")).substr(0, 200));
  for (char& c : declaration)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::size_t at = declaration.find("encoding");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string::npos) return std::nullopt;
  std::string_view name = declaration;
  name = name.substr(quote + 1, declaration.find(declaration[quote], quote + 1) - quote - 1);
  name = white_space::trim(name);
  const auto* it = std::ranges::lower_bound(kPageNames, name, {}, &NamedPage::name);
  if (it == std::end(kPageNames) || it->name != name) return std::nullopt;
  return it->page;
}

void append_code_page(std::string& out, std::uint16_t page, std::string_view bytes) {
  std::u32string chars;
  if (!unicode::decode_code_page(page, bytes, chars)) chars.assign(bytes.size(), 0xFFFD);
  for (char32_t c : chars) unicode::append_utf8(out, c);
}

// Text declared Latin-1, judged once for the whole document: editors often
// leave the declaration on text they write in UTF-8, now and then with a
// stray Windows byte, while text really in Latin-1 forms a UTF-8 sequence
// mostly where a letter from Æ to ß meets a Windows quote, dash or symbol
// ("ß“" reads as U+07D3), and leaves its other accented letters stray.
// So a sequence counts for UTF-8 when it gives U+0080 to U+017F or a
// character beyond U+07FF, or stands next to another sequence (as the
// letters of a Greek or Cyrillic word do); a lone sequence giving U+0180 to
// U+07FF counts against, as does a stray byte from 0xA0 up (a Latin-1
// letter or symbol). Stray bytes below 0xA0, Windows punctuation either
// way, count for neither. Text really in Latin-1 has next to nothing for
// UTF-8, so the text is UTF-8, its stray bytes alone in Windows Latin-1,
// when the first outnumber the second, else Windows Latin-1 throughout.
std::string declared_latin1_text(std::string_view bytes) {
  std::size_t utf8 = 0, latin1 = 0;
  bool after_sequence = false;  // the last character was a sequence
  bool lone = false;            // ... giving U+0180 to U+07FF, so far alone
  auto settle = [&](bool neighbour) {
    if (lone) ++(neighbour ? utf8 : latin1);
    lone = false;
  };
  for (std::string_view rest = bytes; !rest.empty();) {
    std::size_t bad = 0;
    const std::size_t ok = unicode::valid_utf8_prefix(rest, &bad);
    for (std::size_t i = 0; i < ok;) {
      const auto b = static_cast<unsigned char>(rest[i]);
      if (b < 0x80) {
        settle(false);
        after_sequence = false;
        ++i;
        continue;
      }
      settle(true);
      if (b < 0xC6 || b > 0xDF || after_sequence) {
        ++utf8;
      } else {
        lone = true;
      }
      after_sequence = true;
      i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    }
    if (ok == rest.size()) break;
    // A sequence cut off by the end of the text is bytes of its own too.
    const std::size_t skip = bad == 0 ? rest.size() - ok : bad;
    settle(false);
    after_sequence = false;
    for (unsigned char b : rest.substr(ok, skip)) latin1 += b >= 0xA0;
    rest.remove_prefix(ok + skip);
  }
  settle(false);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  if (utf8 <= latin1) {
    append_code_page(out, kWindowsLatin1, bytes);
    return out;
  }
  while (!bytes.empty()) {
    std::size_t bad = 0;
    const std::size_t ok = unicode::valid_utf8_prefix(bytes, &bad);
    out.append(bytes.substr(0, ok));
    if (ok == bytes.size()) break;
    const std::size_t skip = bad == 0 ? bytes.size() - ok : bad;
    append_code_page(out, kWindowsLatin1, bytes.substr(ok, skip));
    bytes.remove_prefix(ok + skip);
  }
  return out;
}

// An XML document of the book (the container, the package document, a
// page) as UTF-8 text. Books may store them in UTF-16, told by the
// byte-order mark or by the "<" that opens the document, or in a code page
// named by the XML declaration, which is read so when the bytes are not
// UTF-8 (Latin-1 judged as above); everything else is read as UTF-8, a bad
// sequence as U+FFFD.
std::string document_text(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool little = false;
  std::size_t start = 0;
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    little = true, start = 2;
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    start = 2;
  } else if (bytes.size() >= 2 && byte(0) == '<' && byte(1) == 0) {
    little = true;
  } else if (!(bytes.size() >= 2 && byte(0) == 0 && byte(1) == '<')) {
    const std::optional<std::uint16_t> page = declared_page(bytes);
    if (page == kWindowsLatin1) return declared_latin1_text(bytes);
    if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
    if (!page) return unicode::utf8_lossy(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    append_code_page(out, *page, bytes);
    return out;
  }
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    return little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1);
  };
  std::size_t i = start;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      if (const char32_t low = unit(i + 2); low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A lone surrogate becomes U+FFFD there.
    unicode::append_utf8(out, c);
  }
  if (i < bytes.size()) unicode::append_utf8(out, 0xFFFD);
  return out;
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

std::vector<SpineDoc> read_spine(const Element& root, const Manifest& manifest, std::string_view package_dir,
                                 const Entries& entries) {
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
    if (!entries.contains(path)) continue;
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
  std::vector<SpineDoc> spine = read_spine(*package, manifest, package_dir, entries);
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
