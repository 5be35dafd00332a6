// Pictures: the image part named by the picture's relationship goes into
// the media bag, and an Image points at it (or at a linked address).
#include "core/media.hpp"
#include "readers/common/inline_text.hpp"
#include "readers/docx/helpers.hpp"
#include "readers/docx/inline.hpp"

namespace velorin::readers::docx {

void Converter::convert_picture(const Element& picture, inline_::InlineBuilder& builder) {
  std::optional<std::string_view> id;
  if (const Element* blip = picture.descendant("blip")) {
    id = blip->attribute("r:embed", "embed");
    if (!id) id = blip->attribute("r:link", "link");
  }
  if (!id) {
    if (const Element* data = picture.descendant("imagedata")) {
      id = data->attribute("r:id", "id");
      if (!id) id = data->attribute("r:link", "link");
    }
  }
  if (!id) return;
  auto rel = part_rels->find(*id);
  if (rel == part_rels->end()) return;
  ast::Inlines alt;
  if (const Element* doc_pr = picture.descendant("docPr"))
    alt = inline_text::words_to_inlines(doc_pr->attribute("descr").value_or(""));
  if (!target_copies.take(rel->second.target.size())) {
    // Past the copies allowance the picture keeps its description's words.
    if (!alt.empty()) builder.push_node(RunFmt{}, ast::Inline::span(ast::Attr{}, std::move(alt)));
    return;
  }
  ast::Attr attr = helpers::image_attr(picture);
  std::string url;
  if (rel->second.external) {
    url = rel->second.target;
  } else {
    url = helpers::normalize_target(rel->second.target);
    // A picture used again reuses the bytes already in the bag.
    if (!media.contains(url)) {
      auto data = package.find("word/" + url);
      if (data != package.end()) media.insert(url, helpers::mime_for(url), data->second);
    }
  }
  builder.push_node(RunFmt{}, ast::Inline::image(std::move(attr), std::move(alt), ast::Target{ast::Text(url), {}}));
}

}  // namespace velorin::readers::docx
