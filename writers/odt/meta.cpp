// Metadata as plain text and inlines, meta.xml, the two manifests and the
// content document of a formula object.
#include "ast/plain.hpp"
#include "core/container/xml.hpp"
#include "writers/common/meta_text.hpp"
#include "writers/odt/odt.hpp"

namespace velorin::writers::odt {
namespace {

using velorin::core::container::xml::escape_attribute;
using velorin::core::container::xml::escape_text;

// The returned pointer refers into `blocks` and is good only as long as they are. Null means there
// was not exactly one block, or it was not a plain run or paragraph.
const ast::Inlines* single_paragraph(const ast::Blocks& blocks) {
  if (blocks.size() != 1) return nullptr;
  if (auto* p = blocks[0].get_if<ast::Block::Plain>()) return &p->content;
  if (auto* p = blocks[0].get_if<ast::Block::Para>()) return &p->content;
  return nullptr;
}

std::string escaped_text(std::string_view s) {
  std::string out;
  escape_text(s, out);
  return out;
}

// Serves as both the creation and the modification date, so the clock never enters the output and
// writing the same metadata twice gives the same dates.
constexpr std::string_view kFixedDate = "1970-01-01T00:00:01Z";

}  // namespace

std::string plain_meta(const ast::MetaValue& value) { return common::meta_plain_text(value); }

// Flattens a metadata value into one run of inlines. Lists are walked recursively with a space
// between their items, and blocks count only when they are a single paragraph. Booleans and maps
// fall through to the empty result, which callers treat as not given.
ast::Inlines value_inlines(const ast::MetaValue& value) {
  using V = ast::MetaValue;
  if (auto* l = value.get_if<V::MetaList>()) {
    ast::Inlines out;
    for (const auto& item : l->items) {
      // The space depends on what is already in `out`, not on the item's position, so empty items
      // at the front leave no leading space.
      if (!out.empty()) out.push_back(ast::Inline::space());
      ast::Inlines part = value_inlines(item);
      for (auto& x : part) out.push_back(std::move(x));
    }
    return out;
  }
  if (auto* s = value.get_if<V::MetaString>()) {
    // An empty string must give no inline at all: a Str with empty text would make the result
    // non-empty and get past the emptiness checks in meta_inlines and meta_authors.
    if (s->text.empty()) return {};
    return {ast::Inline::str(s->text)};
  }
  if (auto* i = value.get_if<V::MetaInlines>()) return i->content;
  if (auto* b = value.get_if<V::MetaBlocks>()) {
    auto* p = single_paragraph(b->content);
    return p ? *p : ast::Inlines{};
  }
  return {};
}

// A missing key and a value without content both give nothing, so write_odt needs one test to
// leave out an empty title, subtitle or date paragraph.
std::optional<ast::Inlines> meta_inlines(const ast::MetaMap& meta, std::string_view key) {
  const ast::MetaValue* v = meta.find(key);
  if (!v) return std::nullopt;
  ast::Inlines inl = value_inlines(*v);
  if (inl.empty()) return std::nullopt;
  return inl;
}

// Each item of a list is an author of its own; any other value is one author. Passing the whole
// list to value_inlines would instead run the names together into one paragraph. Empty items are
// dropped.
std::vector<ast::Inlines> meta_authors(const ast::MetaMap& meta) {
  std::vector<ast::Inlines> out;
  const ast::MetaValue* v = meta.find("author");
  if (!v) return out;
  if (auto* l = v->get_if<ast::MetaValue::MetaList>()) {
    for (const auto& item : l->items) {
      ast::Inlines inl = value_inlines(item);
      if (!inl.empty()) out.push_back(std::move(inl));
    }
    return out;
  }
  ast::Inlines inl = value_inlines(*v);
  if (!inl.empty()) out.push_back(std::move(inl));
  return out;
}

// Unlike value_inlines this keeps every plain run and paragraph of a block value, in order, and
// passes over other blocks such as lists or quotes. A value that is not made of blocks gives at
// most one paragraph.
std::vector<ast::Inlines> abstract_paragraphs(const ast::MetaValue& value) {
  std::vector<ast::Inlines> out;
  if (auto* b = value.get_if<ast::MetaValue::MetaBlocks>()) {
    for (const auto& block : b->content) {
      if (auto* p = block.get_if<ast::Block::Plain>()) out.push_back(p->content);
      if (auto* p = block.get_if<ast::Block::Para>()) out.push_back(p->content);
    }
    return out;
  }
  ast::Inlines inl = value_inlines(value);
  if (!inl.empty()) out.push_back(std::move(inl));
  return out;
}

// List items are joined with a comma and a space: the items a and b give "a, b". The result is
// plain text that is not yet escaped; meta_xml escapes it as a whole.
std::string meta_keywords(const ast::MetaMap& meta) {
  const ast::MetaValue* v = meta.find("keywords");
  if (!v) return {};
  if (auto* l = v->get_if<ast::MetaValue::MetaList>()) {
    std::string out;
    for (std::size_t i = 0; i < l->items.size(); ++i) {
      if (i) out += ", ";
      out += plain_meta(l->items[i]);
    }
    return out;
  }
  return plain_meta(*v);
}

// Writes the known fields first, in a fixed order, and then the remaining keys as user-defined
// entries in the map's own order.
std::string meta_xml(const ast::MetaMap& meta) {
  // The text comes back escaped, so the results can be joined into the markup directly and must
  // not be escaped a second time. A missing key gives an empty string.
  auto field = [&](std::string_view key) {
    const ast::MetaValue* v = meta.find(key);
    return escaped_text(v ? plain_meta(*v) : std::string());
  };
  std::string title = field("title"), description = field("description"), subject = field("subject");
  std::string lang = field("lang"), author = field("author");
  std::string keywords = escaped_text(meta_keywords(meta));

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta";
  out += namespace_declarations();
  out += " office:version=\"1.3\"><office:meta><meta:generator>ridoz</meta:generator>";
  out += "<dc:title>" + title + "</dc:title>";
  out += "<dc:description>" + description + "</dc:description>";
  out += "<dc:subject>" + subject + "</dc:subject>";
  out += "<meta:keyword>" + keywords + "</meta:keyword>";
  // Only the language is left out when empty; title, description, subject, keywords and author
  // keep their elements even with nothing inside.
  if (!lang.empty()) out += "<dc:language>" + lang + "</dc:language>";
  out += "<meta:initial-creator>" + author + "</meta:initial-creator>";
  out += "<dc:creator>" + author + "</dc:creator>";
  out += "<meta:creation-date>";
  out += kFixedDate;
  out += "</meta:creation-date><dc:date>";
  out += kFixedDate;
  out += "</dc:date>";
  for (const auto& [key, value] : meta) {
    std::string_view k = key.view();
    // These keys have elements of their own above. A key that gains one must be added here as
    // well, or its value is written twice.
    if (k == "lang" || k == "title" || k == "author" || k == "subject" || k == "keywords" || k == "description")
      continue;
    using V = ast::MetaValue;
    std::string text;
    if (auto* b = value.get_if<V::MetaBool>()) {
      text = b->value ? "True" : "False";
    } else if (value.is<V::MetaMap>()) {
      // A map still gets its entry, so its key stays visible, but with empty text.
      text.clear();
    } else {
      // A list carries its items joined as elsewhere, so no value is lost.
      text = plain_meta(value);
    }
    out += "<meta:user-defined meta:name=\"";
    // The name sits inside a quoted attribute and so takes the attribute escaping, while the value
    // below is element text.
    escape_attribute(k, out);
    out += "\" meta:value-type=\"string\">";
    escape_text(text, out);
    out += "</meta:user-defined>";
  }
  out += "</office:meta></office:document-meta>";
  return out;
}

// The view refers to a string literal and stays valid for the whole run. The part names in it must
// match the "styles.xml" and "content.xml" entries that write_odt packs.
std::string_view manifest_rdf() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"styles.xml\">"
         "<rdf:type rdf:resource=\"http://docs.oasis-open.org/ns/office/1.2/meta/odf#StylesFile\" />"
         "</rdf:Description>"
         "<rdf:Description rdf:about=\"\">"
         "<ns0:hasPart xmlns:ns0=\"http://docs.oasis-open.org/ns/office/1.2/meta/pkg#\" rdf:resource=\"styles.xml\" />"
         "</rdf:Description>"
         "<rdf:Description rdf:about=\"content.xml\">"
         "<rdf:type rdf:resource=\"http://docs.oasis-open.org/ns/office/1.2/meta/odf#ContentFile\" />"
         "</rdf:Description>"
         "<rdf:Description rdf:about=\"\">"
         "<ns0:hasPart xmlns:ns0=\"http://docs.oasis-open.org/ns/office/1.2/meta/pkg#\" rdf:resource=\"content.xml\" />"
         "<rdf:type xmlns:ns0=\"http://docs.oasis-open.org/ns/office/1.2/meta/pkg#\" "
         "rdf:resource=\"http://docs.oasis-open.org/ns/office/1.2/meta/pkg#Document\" />"
         "</rdf:Description>"
         "</rdf:RDF>";
}

// Lists what write_odt puts into the package, so an entry added, renamed or dropped there needs
// the same change here. The "mimetype" entry and the manifest itself are not listed. The root
// entry "/" carries the type of the document as a whole.
std::string manifest_xml(const std::vector<Image>& images, const std::vector<Formula>& formulas) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.3\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.text\" />";
  for (std::string_view part : {"content.xml", "styles.xml", "meta.xml"}) {
    out += "<manifest:file-entry manifest:full-path=\"";
    out += part;
    out += "\" manifest:media-type=\"application/xml\" />";
  }
  out += "<manifest:file-entry manifest:full-path=\"manifest.rdf\" manifest:media-type=\"application/rdf+xml\" />";
  for (const auto& image : images) {
    // The path must equal the entry name write_odt builds from "Pictures/" and the same name, or
    // the picture is stored under a path the manifest does not know.
    out += "<manifest:file-entry manifest:full-path=\"Pictures/" + image.name + "\" manifest:media-type=\"";
    escape_attribute(image.mime, out);
    out += "\" />";
  }
  // A formula is a small document in a directory of its own, so it takes three entries: number 3
  // gives "Formula-3/" with the formula type, then its content.xml and settings.xml.
  for (const auto& f : formulas) {
    std::string n = std::to_string(f.number);
    out += "<manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.formula\" "
           "manifest:full-path=\"Formula-" + n + "/\" manifest:version=\"1.3\" />";
    out += "<manifest:file-entry manifest:full-path=\"Formula-" + n +
           "/content.xml\" manifest:media-type=\"text/xml\" />";
    out += "<manifest:file-entry manifest:full-path=\"Formula-" + n +
           "/settings.xml\" manifest:media-type=\"text/xml\" />";
  }
  out += "</manifest:manifest>";
  return out;
}

// An XML declaration may stand only at the very start, so `mathml` must be the bare math element
// without one of its own.
std::string formula_content_xml(std::string_view mathml) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += mathml;
  return out;
}

}  // namespace velorin::writers::odt
