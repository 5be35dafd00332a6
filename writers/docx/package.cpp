// The bookkeeping parts: content types and the three relationship parts.
#include "writers/docx/docx.hpp"
#include "writers/docx/namespaces.hpp"

namespace velorin::writers::docx::package {

namespace {

// Builds the content type list and the relationship parts, each as an Element tree returned as
// text. Relationship ids only work if the parts that refer to them use the same ones: the fixed
// ids are set here, while those of images and hyperlinks come from the caller. The image list and
// hyperlink map must therefore be complete before these functions run. Content types and
// relationships also have to agree on part names, or a part is listed but not found.
constexpr std::string_view kWml = "application/vnd.openxmlformats-officedocument.wordprocessingml";

// The suffix brings its own leading slash.
std::string rel_type(std::string_view suffix) { return std::string(ns::kR) + std::string(suffix); }

Element relationship(std::string id, std::string type, std::string target) {
  return Element("Relationship").attr("Id", std::move(id)).attr("Type", std::move(type)).attr("Target", std::move(target));
}

Element relationships() { return Element("Relationships").attr("xmlns", ns::kPackageRels); }

void push_hyperlink_rels(Element& rels, const std::map<std::string, std::uint32_t>& hyperlinks) {
  // TargetMode keeps the URL from being read as the path of a part inside the package.
  for (const auto& [url, number] : hyperlinks)  // byte order of the URLs
    rels.push(relationship("rId" + std::to_string(number), rel_type("/hyperlink"), url).attr("TargetMode", "External"));
}

void push_image_rels(Element& rels, const std::vector<document::ImageMedia>& images) {
  // Targets are relative to the folder of the part that owns the relationships, so from /word this
  // is the /word/media/ name that content_types lists.
  for (const auto& image : images)
    rels.push(relationship("rId" + std::to_string(image.rel), rel_type("/image"), "media/" + image.name));
}

}  // namespace

std::string content_types(const std::vector<document::ImageMedia>& images) {
  Element root = Element("Types").attr("xmlns", ns::kContentTypes);
  // A Default applies to an extension, an Override to one part name, and the Override wins. Parts
  // ending in .xml thus get their own type despite the general xml entry.
  auto def = [&](const char* ext, const char* type) {
    root.push(Element("Default").attr("Extension", ext).attr("ContentType", type));
  };
  def("xml", "application/xml");
  def("rels", "application/vnd.openxmlformats-package.relationships+xml");
  def("odttf", "application/vnd.openxmlformats-officedocument.obfuscatedFont");
  auto over = [&](std::string part, std::string type) {
    root.push(Element("Override").attr("PartName", std::move(part)).attr("ContentType", std::move(type)));
  };
  const std::string wml(kWml);
  over("/word/webSettings.xml", wml + ".webSettings+xml");
  over("/word/numbering.xml", wml + ".numbering+xml");
  over("/word/settings.xml", wml + ".settings+xml");
  over("/word/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
  over("/word/fontTable.xml", wml + ".fontTable+xml");
  over("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  over("/docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml");
  over("/word/styles.xml", wml + ".styles+xml");
  over("/word/document.xml", wml + ".document.main+xml");
  over("/word/comments.xml", wml + ".comments+xml");
  over("/word/footnotes.xml", wml + ".footnotes+xml");
  // Each image is typed by its own name, so no Default is needed for picture extensions.
  for (const auto& image : images) over("/word/media/" + image.name, image.mime);
  return root.render_document();
}

// Targets here are relative to the package root. The core properties relationship passes its full
// type, as it does not share the prefix that rel_type adds.
std::string root_rels() {
  Element root = relationships();
  root.push(relationship("rId1", rel_type("/officeDocument"), "word/document.xml"));
  root.push(relationship("rId4", rel_type("/extended-properties"), "docProps/app.xml"));
  root.push(relationship("rId3", ns::kCorePropsRel, "docProps/core.xml"));
  root.push(relationship("rId5", rel_type("/custom-properties"), "docProps/custom.xml"));
  return root.render_document();
}

std::string document_rels(const std::vector<document::ImageMedia>& images,
                          const std::map<std::string, std::uint32_t>& hyperlinks) {
  Element root = relationships();
  static constexpr std::pair<const char*, const char*> kFixed[] = {
      {"/numbering", "numbering.xml"}, {"/styles", "styles.xml"},         {"/settings", "settings.xml"},
      {"/webSettings", "webSettings.xml"}, {"/fontTable", "fontTable.xml"}, {"/theme", "theme/theme1.xml"},
      {"/footnotes", "footnotes.xml"}, {"/comments", "comments.xml"}};
  // The ids count down over the eight fixed entries, from rId8 for numbering to rId1 for comments.
  // Image and hyperlink numbers must therefore start above 8, and a further entry in kFixed needs
  // a higher first id.
  int id = 8;
  for (const auto& [type, target] : kFixed) root.push(relationship("rId" + std::to_string(id--), rel_type(type), target));
  push_image_rels(root, images);
  push_hyperlink_rels(root, hyperlinks);
  return root.render_document();
}

// Writes the same image and hyperlink ids as document_rels, so content rendered with them resolves
// in another part as well. With no images or links the root element is simply empty.
std::string part_rels(const std::vector<document::ImageMedia>& images,
                      const std::map<std::string, std::uint32_t>& hyperlinks) {
  Element root = relationships();
  push_image_rels(root, images);
  push_hyperlink_rels(root, hyperlinks);
  return root.render_document();
}

}  // namespace velorin::writers::docx::package
