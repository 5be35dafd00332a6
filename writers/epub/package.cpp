// The package document content.opf.
#include "core/container/xml.hpp"
#include "writers/epub/epub.hpp"

namespace velorin::writers::epub {

namespace xml = core::container::xml;

namespace {

// Builds content.opf as a tree of xml::Element values and renders it once at the end. The
// metadata, manifest, spine and guide are each filled, then moved into the package element in that
// order. The version decides how details of a creator or identifier are written: as EPUB 3 metas
// that refine an element by its id, or as EPUB 2 opf: attributes on the element itself. Manifest
// and spine entries arrive ready made and keep their order, so the caller has to keep the ids of
// the two lists in step.
constexpr std::string_view kOpfNs = "http://www.idpf.org/2007/opf";
constexpr std::string_view kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kIbooksPrefix = "ibooks: http://vocabulary.itunes.apple.com/rdf/ibooks/vocabulary-extensions-1.0/";

std::string untitled(const std::string& title) { return title.empty() ? std::string("UNTITLED") : title; }

// The position counts from 0 and the id from 1, so the first creator becomes "epub-creator-1". In
// EPUB 3 the sort name and role follow as metas that refine "#epub-creator-1"; the id and these
// references have to change together.
void push_agent(xml::Element& metadata, Version version, std::string_view element, std::string_view prefix,
                std::size_t position, const Creator& c) {
  std::string id = std::string(prefix) + "-" + std::to_string(position + 1);
  if (version == kEpub3) {
    metadata.push(xml::Element(std::string(element)).attr("id", id).text(c.text));
    if (c.file_as)
      metadata.push(xml::Element("meta").attr("refines", "#" + id).attr("property", "file-as").text(*c.file_as));
    if (c.role)
      metadata.push(xml::Element("meta")
                        .attr("refines", "#" + id)
                        .attr("property", "role")
                        .attr("scheme", "marc:relators")
                        .text(*c.role));
    return;
  }
  xml::Element e{std::string(element)};
  e.attr("id", id);
  if (c.file_as) e.attr("opf:file-as", *c.file_as);
  if (c.role) e.attr("opf:role", *c.role);
  e.text(c.text);
  metadata.push(std::move(e));
}

// The key and the value have to match in the same attribute of an entry named "meta". content_opf
// asks this before it adds its own cover or modified meta, so that an entry supplied with the
// metadata wins and is not doubled.
bool extra_has(const BookMeta& meta, std::string_view attribute, std::string_view value) {
  for (const ExtraMeta& e : meta.extra) {
    if (e.name != "meta") continue;
    for (const auto& [k, v] : e.attributes)
      if (k == attribute && v == value) return true;
  }
  return false;
}

}  // namespace

std::string content_opf(Version version, const BookMeta& meta, std::string_view date,
                        const std::optional<std::string>& modified, const std::optional<std::string>& cover_id,
                        const std::vector<ManifestItem>& manifest, const std::vector<SpineItem>& spine) {
  const bool v3 = version == kEpub3;
  xml::Element package("package");
  package.attr("version", v3 ? "3.0" : "2.0");
  package.attr("xmlns", std::string(kOpfNs));
  if (v3) package.attr("xml:lang", meta.language);
  package.attr("unique-identifier", "epub-id-1");
  if (v3) package.attr("prefix", std::string(kIbooksPrefix));

  xml::Element md("metadata");
  md.attr("xmlns:dc", std::string(kDcNs));
  md.attr("xmlns:opf", std::string(kOpfNs));
  // The first identifier gets "epub-id-1", the name that unique-identifier on the package refers
  // to. The order of the list therefore decides which one identifies the book.
  for (std::size_t i = 0; i < meta.identifiers.size(); ++i) {
    const Identifier& id = meta.identifiers[i];
    std::string name = "epub-id-" + std::to_string(i + 1);
    xml::Element e("dc:identifier");
    e.attr("id", name);
    if (!v3 && id.scheme) e.attr("opf:scheme", *id.scheme);
    e.text(id.text);
    md.push(std::move(e));
    // EPUB 3 has the scheme in a refining meta, and only where onix_code() gives a code; otherwise
    // the identifier stands alone.
    if (v3)
      if (auto code = id.onix_code())
        md.push(xml::Element("meta")
                    .attr("refines", "#" + name)
                    .attr("property", "identifier-type")
                    .attr("scheme", "onix:codelist5")
                    .text(*code));
  }
  md.push(xml::Element("dc:title").attr("id", "epub-title-1").text(untitled(meta.title)));
  // An empty date leaves the element out. write_epub passes one for EPUB 2 when the book's date
  // cannot be read as a W3C date.
  if (!date.empty()) md.push(xml::Element("dc:date").attr("id", v3 ? "epub-date" : "epub-date-1").text(date));
  md.push(xml::Element("dc:language").text(meta.language));
  for (std::size_t i = 0; i < meta.creators.size(); ++i)
    push_agent(md, version, "dc:creator", "epub-creator", i, meta.creators[i]);
  for (std::size_t i = 0; i < meta.contributors.size(); ++i)
    push_agent(md, version, "dc:contributor", "epub-contributor", i, meta.contributors[i]);
  for (std::size_t i = 0; i < meta.subjects.size(); ++i)
    md.push(xml::Element("dc:subject").attr("id", "subject-" + std::to_string(i + 1)).text(meta.subjects[i]));
  if (meta.description) md.push(xml::Element("dc:description").text(*meta.description));
  if (meta.publisher) md.push(xml::Element("dc:publisher").text(*meta.publisher));
  // Extra entries go in before the generated cover and modified metas below, which are skipped if
  // one of these already says the same.
  for (const ExtraMeta& e : meta.extra) {
    xml::Element x(e.name);
    for (const auto& [k, v] : e.attributes) x.attr(xml::Name(k), v);
    x.text(e.text);
    md.push(std::move(x));
  }
  if (meta.rights && !blank_text(*meta.rights)) md.push(xml::Element("dc:rights").text(*meta.rights));
  if (cover_id && !extra_has(meta, "name", "cover"))
    md.push(xml::Element("meta").attr("name", "cover").attr("content", *cover_id));
  if (v3 && modified && !extra_has(meta, "property", "dcterms:modified"))
    md.push(xml::Element("meta").attr("property", "dcterms:modified").text(*modified));
  if (v3) {
    // An array of pairs, not a map, because one property occurs several times and the order here
    // is the order in the output.
    static constexpr std::pair<std::string_view, std::string_view> kAccess[] = {
        {"schema:accessMode", "textual"},
        {"schema:accessModeSufficient", "textual"},
        {"schema:accessibilityFeature", "alternativeText"},
        {"schema:accessibilityFeature", "readingOrder"},
        {"schema:accessibilityFeature", "structuralNavigation"},
        {"schema:accessibilityFeature", "tableOfContents"},
        {"schema:accessibilityHazard", "none"},
    };
    for (const auto& [property, text] : kAccess)
      md.push(xml::Element("meta").attr("property", std::string(property)).text(text));
  }
  package.push(std::move(md));

  xml::Element man("manifest");
  for (const ManifestItem& m : manifest) {
    xml::Element item("item");
    // Both branches write the same attributes; only the place of properties differs, first for the
    // cover image and last otherwise. The comparison is with the whole string, so a list such as
    // "cover-image svg" takes the other branch and still keeps its properties.
    if (m.properties && *m.properties == "cover-image") {
      item.attr("properties", "cover-image").attr("id", m.id).attr("href", m.href).attr("media-type", m.media_type);
    } else {
      item.attr("id", m.id).attr("href", m.href).attr("media-type", m.media_type);
      if (m.properties) item.attr("properties", *m.properties);
    }
    man.push(std::move(item));
  }
  package.push(std::move(man));

  xml::Element sp("spine");
  // Has to equal the manifest id that write_epub gives to toc.ncx.
  sp.attr("toc", "ncx");
  for (const SpineItem& s : spine) {
    xml::Element ref("itemref");
    ref.attr("idref", s.idref);
    if (s.linear) ref.attr("linear", *s.linear);
    sp.push(std::move(ref));
  }
  package.push(std::move(sp));

  xml::Element guide("guide");
  // These targets are relative to content.opf and repeat the paths under which write_epub stores
  // the navigation and cover pages, so a renamed page has to be renamed here too.
  guide.push(xml::Element("reference").attr("type", "toc").attr("title", untitled(meta.title)).attr("href", "nav.xhtml"));
  if (cover_id)
    guide.push(xml::Element("reference").attr("type", "cover").attr("title", "Cover").attr("href", "text/cover.xhtml"));
  package.push(std::move(guide));
  return package.render_document_pretty();
}

}  // namespace velorin::writers::epub
