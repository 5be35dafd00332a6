// Figures (a captioned picture paragraph or a one-cell table) and captions,
// numbered with sequence fields under native numbering.
#include <limits>

#include "writers/common/attrs.hpp"
#include "writers/docx/docx.hpp"

namespace velorin::writers::docx::document {

using ast::Block;
using ast::Inline;

namespace figures {

namespace {

// "table1" or "ref_fig1", or with the least suffix "_N" that no identifier
// of the document and no bookmark takes: two bookmarks of one name are
// renamed by word processors, and links to the document's own would land
// on the caption.
std::string caption_bookmark_name(bool table, const std::string& number, Ctx& ctx) {
  // The flag is set before the scan and kept apart from the set, so a document with no such
  // identifiers is still walked only once.
  if (!ctx.caption_like_ids_read) {
    ctx.caption_like_ids_read = true;
    common::for_each_attr(*ctx.blocks, [&](const ast::Attr& attr) {
      std::string_view id = attr.identifier.view();
      if (id.starts_with("table") || id.starts_with("ref_fig")) ctx.caption_like_ids.insert(std::string(id));
    });
  }
  const std::string base = (table ? "table" : "ref_fig") + number;
  // A name is refused both for identifiers anywhere in the document, even ones whose bookmark
  // comes later, and for bookmarks already written.
  auto taken = [&](const std::string& name) {
    return ctx.caption_like_ids.contains(name) || ctx.bookmark_names.contains(name);
  };
  std::string name = base;
  // With "table1" and "table1_1" both taken, the loop tries k = 1, then k = 2, and settles on
  // "table1_2".
  for (std::uint64_t k = 1; taken(name); ++k) name = base + "_" + std::to_string(k);
  // Recording the name here makes the next caption's search see it as taken.
  ctx.bookmark_names.insert(name);
  return name;
}

}  // namespace

void render_caption(const ast::Blocks& blocks, OpenElement& parent, Ctx& ctx, std::string_view style, bool table) {
  const ast::Inlines* first = nullptr;
  if (!blocks.empty()) {
    if (auto* p = blocks.front().get_if<Block::Plain>()) first = &p->content;
    else if (auto* p = blocks.front().get_if<Block::Para>()) first = &p->content;
  }
  // Without native numbering, or when the first block is no Plain or Para or holds no inlines,
  // every block is written as an ordinary styled one and the counter stays as it was.
  if (!ctx.native_numbering || !first || first->empty()) {
    for (const Block& b : blocks) render_styled_block(b, parent, ctx, style);
    return;
  }
  std::uint32_t& counter = table ? ctx.table_count : ctx.figure_count;
  // The counter stops at its largest value instead of wrapping to 0; captions past that repeat the
  // number, and their bookmark names stay distinct through the suffix.
  if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
  const std::string number = std::to_string(counter);
  // The start and end of the bookmark must carry the same id, so it is taken once here.
  const std::string mark = std::to_string(ctx.next_bookmark_id++);

  Element p("w:p");
  p.push(paragraph_props(OptStyle(style), std::nullopt, std::nullopt));
  // The bookmark spans the label and number only, as in "Table 1"; the caption's own text follows
  // after its end.
  p.push(Element("w:bookmarkStart").attr("w:id", mark).attr("w:name", caption_bookmark_name(table, number, ctx)));
  p.push(runs::text_run(runs::RunProps{}, table ? "Table\xC2\xA0" : "Figure\xC2\xA0"));
  // The field holds the number already worked out, which is shown until a word processor updates
  // the field and counts for itself.
  p.push(Element("w:fldSimple")
             .attr("w:instr", table ? "SEQ Table \\* ARABIC " : "SEQ Figure \\* ARABIC ")
             .child(Element("w:r").child(Element("w:t").text(number))));
  p.push(Element("w:bookmarkEnd").attr("w:id", mark));
  runs::render_runs_after(": ", *first, runs::RunProps{}, ctx, p);
  parent.push(std::move(p));
  for (std::size_t i = 1; i < blocks.size(); ++i) render_styled_block(blocks[i], parent, ctx, style);
}

}  // namespace figures

const Inline::Image* lone_image(const ast::Blocks& blocks) {
  if (blocks.size() != 1) return nullptr;
  const ast::Inlines* inl = nullptr;
  if (auto* p = blocks.front().get_if<Block::Plain>()) inl = &p->content;
  else if (auto* p = blocks.front().get_if<Block::Para>()) inl = &p->content;
  // Exactly one inline is required, so a picture with even a space beside it gives null. The
  // pointer returned refers into the document tree.
  if (!inl || inl->size() != 1) return nullptr;
  return inl->front().get_if<Inline::Image>();
}

namespace {

const FlowStyles& figure_styles() {
  static const FlowStyles s{"Compact", "Compact", std::nullopt};
  return s;
}

// Writes the figure as a centred table of one cell. Row and cell are open elements nested in the
// table, so they are closed from the inside out, and close_table comes last, once the table is
// complete in its parent.
void figure_table(const ast::Blocks& blocks, Ctx& ctx, OpenElement& parent) {
  open_table(parent, ctx);
  OpenElement tbl(parent, Element("w:tbl"));
  tbl.push(Element("w:tblPr")
               .child(Element("w:tblStyle").attr("w:val", "FigureTable"))
               .child(Element("w:tblW").attr("w:type", "auto").attr("w:w", "0"))
               .child(Element("w:jc").attr("w:val", "center"))
               .child(Element("w:tblLook")
                          .attr("w:firstRow", "0")
                          .attr("w:lastRow", "0")
                          .attr("w:firstColumn", "0")
                          .attr("w:lastColumn", "0")));
  tbl.push(Element("w:tblGrid").child(Element("w:gridCol").attr("w:w", "7920")));
  OpenElement tr(tbl, Element("w:tr"));
  OpenElement tc(tr, Element("w:tc"));
  tc.push(Element("w:tcPr"));
  write_cell(tc, ctx, [&] {
    for (const Block& b : blocks) {
      const ast::Inlines* inl = nullptr;
      if (auto* p = b.get_if<Block::Plain>()) inl = &p->content;
      else if (auto* p = b.get_if<Block::Para>()) inl = &p->content;
      if (inl) {
        // A paragraph with no inlines is dropped unless empty paragraphs are asked for; if that
        // leaves nothing in the cell, write_cell sees to its content.
        if (inl->empty() && !ctx.empty_paragraphs) continue;
        tc.push(styled_paragraph(OptStyle("Compact"), std::nullopt, OptStyle("center"), *inl, ctx));
      } else {
        render_flow(b, tc, ctx, figure_styles());
      }
    }
  });
  // The cell is closed through close_flow, not directly, because a figure's content may itself end
  // with a table, which needs a paragraph after it.
  close_flow(tc, ctx);
  tr.close();
  tbl.close();
  close_table(parent, ctx);
}

}  // namespace

bool render_figure(const Block::Figure& figure, OpenElement& parent, Ctx& ctx) {
  auto bookmark = open_bookmark(figure.attr->identifier, parent, ctx);
  std::optional<Element> drawing;
  // A lone picture that cannot be placed leaves this empty, and the figure then takes the table
  // path like any other content.
  if (const Inline::Image* image = lone_image(figure.content)) drawing = image_drawing_for(*image, ctx);
  if (drawing) {
    Element p("w:p");
    p.push(paragraph_props(OptStyle("CaptionedFigure"), std::nullopt, std::nullopt));
    p.push(Element("w:r").child(std::move(*drawing)));
    parent.push(std::move(p));
  } else {
    figure_table(figure.content, ctx, parent);
  }
  // The caption goes below the content and inside the figure's bookmark, which is closed only
  // after it.
  figures::render_caption(figure.caption->long_caption, parent, ctx, "ImageCaption", false);
  close_bookmark(bookmark, parent, ctx);
  return true;
}

}  // namespace velorin::writers::docx::document
