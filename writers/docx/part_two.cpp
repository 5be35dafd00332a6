// The entries of tables, figures, pictures and comments. Until they are
// written, tables and figures are left out, pictures fall back to their
// alternative text and comment marks write nothing.
#include "writers/docx/docx.hpp"

namespace velorin::writers::docx::document {

bool render_table(const ast::Table&, Element&, Ctx&, std::optional<std::uint32_t>) { return false; }

bool render_figure(const ast::Block::Figure&, Element&, Ctx&) { return false; }

std::optional<Element> image_drawing_for(const ast::Inline::Image&, Ctx&) { return std::nullopt; }

void open_comment(const ast::Attr&, const ast::Inlines&, Element&, Ctx&) {}

void close_comment(const ast::Attr&, const runs::RunProps&, Element&) {}

Element tracked_change(std::string_view name, std::uint32_t id, const ast::Attr& attr) {
  auto value = [&](std::string_view key) -> std::string_view {
    for (const auto& [k, v] : attr.attributes)
      if (k == key) return v.view();
    return {};
  };
  Element e{std::string(name)};
  e.attr("w:id", std::to_string(id));
  const std::string_view author = value("author");
  e.attr("w:author", author.empty() ? std::string("unknown") : std::string(author));
  const std::string_view date = value("date");
  if (!date.empty()) e.attr("w:date", std::string(date));
  return e;
}

}  // namespace velorin::writers::docx::document
