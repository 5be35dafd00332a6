// docProps/core.xml, app.xml and custom.xml from the document's metadata.
#include "ast/plain.hpp"
#include "writers/common/meta_text.hpp"
#include "writers/common/timestamp.hpp"
#include "writers/docx/docx.hpp"
#include "writers/docx/namespaces.hpp"

namespace velorin::writers::docx::metadata {

std::string plain(const ast::MetaValue& value) { return common::meta_plain_text(value); }

std::string w3cdtf(std::int64_t seconds) { return common::utc_timestamp(seconds); }

namespace {

// A missing key and an empty value both come out as empty text, so callers can't tell them apart.
std::string lookup(const ast::MetaMap& meta, std::string_view key) {
  const ast::MetaValue* v = meta.find(key);
  return v ? plain(*v) : std::string();
}

// An element holding the text; empty when the text is.
Element with_text(const char* name, std::string_view text) {
  Element e(name);
  if (!text.empty()) e.text(text);
  return e;
}

}  // namespace

std::string core_xml(const ast::MetaMap& meta, std::int64_t timestamp) {
  Element root = Element("cp:coreProperties")
                     .attr("xmlns:cp", ns::kCoreProps)
                     .attr("xmlns:dc", ns::kDc)
                     .attr("xmlns:dcterms", ns::kDcterms)
                     .attr("xmlns:dcmitype", ns::kDcmitype)
                     .attr("xmlns:xsi", ns::kXsi);
  // Title, creator and keywords are written even when empty; the kOptional ones are left out.
  root.push(with_text("dc:title", lookup(meta, "title")));
  root.push(with_text("dc:creator", lookup(meta, "author")));
  static constexpr std::pair<const char*, const char*> kOptional[] = {
      {"cp:category", "category"}, {"dc:description", "description"}, {"dc:language", "lang"},
      {"dc:subject", "subject"}};
  for (const auto& [element, key] : kOptional) {
    std::string text = lookup(meta, key);
    if (!text.empty()) root.push(Element(element).text(text));
  }
  root.push(with_text("cp:keywords", lookup(meta, "keywords")));
  // Both dates come from the one timestamp passed in, so created and modified are always equal.
  const std::string when = w3cdtf(timestamp);
  // The package format asks for xsi:type here, and the dcterms prefix in its value resolves
  // through the xmlns:dcterms set on the root.
  root.push(Element("dcterms:created").attr("xsi:type", "dcterms:W3CDTF").text(when));
  root.push(Element("dcterms:modified").attr("xsi:type", "dcterms:W3CDTF").text(when));
  return root.render_document();
}

// The same text for every document: it takes no metadata.
std::string app_xml() {
  Element root = Element("Properties").attr("xmlns", ns::kExtendedProps).attr("xmlns:vt", ns::kVt);
  static constexpr std::pair<const char*, const char*> kFixed[] = {
      {"Application", "ridoz"},       {"DocSecurity", "0"},       {"ScaleCrop", "false"},
      {"SharedDoc", "false"},         {"HyperlinksChanged", "false"}, {"LinksUpToDate", "false"}};
  for (const auto& [name, text] : kFixed) root.push(Element(name).text(text));
  return root.render_document();
}

// Writes what core_xml doesn't cover. kCore has to list the same keys as core_xml looks up: one
// missing here would appear in both parts, and one added only here would be lost.
std::string custom_xml(const ast::MetaMap& meta) {
  static constexpr std::string_view kCore[] = {"lang", "title", "author", "subject",
                                               "category", "keywords", "description"};
  Element root = Element("Properties").attr("xmlns", ns::kCustomProps).attr("xmlns:vt", ns::kVt);
  // Ids below 2 are reserved in custom properties. Skipped keys use none up: with title, foo and
  // bar in the metadata, foo gets 2 and bar 3.
  std::uint32_t pid = 2;
  for (const auto& [key, value] : meta) {
    bool core = false;
    for (std::string_view k : kCore) core = core || key.view() == k;
    if (core) continue;
    root.push(Element("property")
                  .attr("fmtid", "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}")
                  .attr("pid", std::to_string(pid++))
                  .attr("name", std::string(key.view()))
                  .child(with_text("vt:lpwstr", plain(value))));
  }
  // With no key left over, this is a bare Properties root.
  return root.render_document();
}

}  // namespace velorin::writers::docx::metadata
