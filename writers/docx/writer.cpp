// The driver: title block, body, comments and notes, and the package entries.
#include <deque>
#include <limits>

#include "core/container/zip.hpp"
#include "highlight/highlighter.hpp"
#include "writers/docx/docx.hpp"
#include "writers/docx/namespaces.hpp"

namespace velorin::writers::docx {

namespace zip = core::container::zip;
using document::Ctx;
using document::OptStyle;

namespace {

// The footnote ids -1 and 0 listed here are the two reserved entries that write() puts at the head
// of the footnotes part. Change an id in one place and it must change in the other, or the
// settings name a note that does not exist.
constexpr std::string_view kSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
  <w:defaultTabStop w:val="720"/>
  <w:footnotePr>
    <w:footnote w:id="-1"/>
    <w:footnote w:id="0"/>
  </w:footnotePr>
</w:settings>
)";

constexpr std::string_view kWebSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<w:webSettings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>
)";

// Calibri is the default run font of the built-in style sheet, Consolas the font of its SourceCode
// and VerbatimChar styles. A font changed there should be described here too.
constexpr std::string_view kFontTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<w:fonts xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
  <w:font w:name="Calibri">
    <w:family w:val="swiss"/>
    <w:pitch w:val="variable"/>
  </w:font>
  <w:font w:name="Consolas">
    <w:family w:val="modern"/>
    <w:pitch w:val="fixed"/>
  </w:font>
</w:fonts>
)";

// The hlink colour, 0563C1, is the one the sheet's Hyperlink style sets directly. The fill, line,
// effect and background lists hold three entries each because the DrawingML schema asks for at
// least three, so none can be dropped even where they are identical.
constexpr std::string_view kTheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="ridoz">
  <a:themeElements>
    <a:clrScheme name="ridoz">
      <a:dk1>
        <a:sysClr val="windowText" lastClr="000000"/>
      </a:dk1>
      <a:lt1>
        <a:sysClr val="window" lastClr="FFFFFF"/>
      </a:lt1>
      <a:dk2>
        <a:srgbClr val="44546A"/>
      </a:dk2>
      <a:lt2>
        <a:srgbClr val="E7E6E6"/>
      </a:lt2>
      <a:accent1>
        <a:srgbClr val="4472C4"/>
      </a:accent1>
      <a:accent2>
        <a:srgbClr val="ED7D31"/>
      </a:accent2>
      <a:accent3>
        <a:srgbClr val="A5A5A5"/>
      </a:accent3>
      <a:accent4>
        <a:srgbClr val="FFC000"/>
      </a:accent4>
      <a:accent5>
        <a:srgbClr val="5B9BD5"/>
      </a:accent5>
      <a:accent6>
        <a:srgbClr val="70AD47"/>
      </a:accent6>
      <a:hlink>
        <a:srgbClr val="0563C1"/>
      </a:hlink>
      <a:folHlink>
        <a:srgbClr val="954F72"/>
      </a:folHlink>
    </a:clrScheme>
    <a:fontScheme name="ridoz">
      <a:majorFont>
        <a:latin typeface="Calibri Light"/>
        <a:ea typeface=""/>
        <a:cs typeface=""/>
      </a:majorFont>
      <a:minorFont>
        <a:latin typeface="Calibri"/>
        <a:ea typeface=""/>
        <a:cs typeface=""/>
      </a:minorFont>
    </a:fontScheme>
    <a:fmtScheme name="ridoz">
      <a:fillStyleLst>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
      </a:fillStyleLst>
      <a:lnStyleLst>
        <a:ln w="6350">
          <a:solidFill>
            <a:schemeClr val="phClr"/>
          </a:solidFill>
        </a:ln>
        <a:ln w="12700">
          <a:solidFill>
            <a:schemeClr val="phClr"/>
          </a:solidFill>
        </a:ln>
        <a:ln w="19050">
          <a:solidFill>
            <a:schemeClr val="phClr"/>
          </a:solidFill>
        </a:ln>
      </a:lnStyleLst>
      <a:effectStyleLst>
        <a:effectStyle>
          <a:effectLst/>
        </a:effectStyle>
        <a:effectStyle>
          <a:effectLst/>
        </a:effectStyle>
        <a:effectStyle>
          <a:effectLst/>
        </a:effectStyle>
      </a:effectStyleLst>
      <a:bgFillStyleLst>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
      </a:bgFillStyleLst>
    </a:fmtScheme>
  </a:themeElements>
</a:theme>
)";

// A note that holds no text, just one run with the marker element. Both ids are passed as text
// because one of them is negative.
Element reserved(const char* type, const char* id, const char* marker) {
  return Element("w:footnote")
      .attr("w:type", type)
      .attr("w:id", id)
      .child(Element("w:p").child(Element("w:r").child(Element(marker))));
}

// A part's text, its root element open.
struct Part {
  // Must stay declared before root: members are initialized in declaration order, and root is
  // constructed on this string, which already has to hold the XML declaration by then.
  std::string text;
  OpenElement root;

  explicit Part(std::string name)
      : text(core::container::xml::kDeclaration), root(text, wml_root(std::move(name))) {}
  // Closes the root before moving the text out, so the string is complete XML. Call it once, after
  // the last push: the text is gone from the part afterwards.
  std::string finish() {
    root.close();
    return std::move(text);
  }
};

// A part of the reference document when it has one of that name, else ours.
core::Status styling(zip::ZipArchive& archive, const std::vector<zip::ZipEntry>* reference, std::string_view name,
                     std::string_view builtin) {
  // The first entry whose name matches exactly wins, and its bytes are passed on unchanged, even
  // if they are empty. A null reference means that none was given.
  if (reference) {
    for (const auto& e : *reference)
      if (e.name == name) return archive.deflate(name, e.data);
  }
  return archive.deflate(name, builtin);
}

// Title, subtitle, authors, date and abstract as styled paragraphs. The
// inlines are kept in `held` because pending notes point into them.
void title_block(const ast::MetaMap& meta, OpenElement& body, Ctx& ctx, std::deque<ast::Inlines>& held) {
  // A deque, unlike a vector, keeps references to its elements valid when push_back adds more, so
  // notes from the title still point at live inlines once the abstract has been added.
  auto para = [&](const char* style, ast::Inlines inlines) {
    held.push_back(std::move(inlines));
    body.push(document::paragraph(OptStyle(style), held.back(), ctx));
  };
  using V = ast::MetaValue;
  if (auto* v = meta.find("title")) para("Title", document::meta_inlines(*v));
  if (auto* v = meta.find("subtitle")) para("Subtitle", document::meta_inlines(*v));
  if (auto* v = meta.find("author")) {
    // A list gives one Author paragraph per item, so three authors make three paragraphs; any
    // other value makes a single one.
    if (auto* l = v->get_if<V::MetaList>()) {
      for (const auto& item : l->items) para("Author", document::meta_inlines(item));
    } else {
      para("Author", document::meta_inlines(*v));
    }
  }
  if (auto* v = meta.find("date")) para("Date", document::meta_inlines(*v));
  if (auto* v = meta.find("abstract")) {
    para("AbstractTitle", {ast::Inline::str("Abstract")});
    // Block content belongs to the document's own metadata, which outlives the whole write, so
    // these inlines are passed directly and need no place in held.
    if (auto* bl = v->get_if<V::MetaBlocks>()) {
      for (const auto& b : bl->content) {
        if (auto* p = b.get_if<ast::Block::Plain>()) body.push(document::paragraph(OptStyle("Abstract"), p->content, ctx));
        else if (auto* p = b.get_if<ast::Block::Para>())
          body.push(document::paragraph(OptStyle("Abstract"), p->content, ctx));
      }
    } else {
      para("Abstract", document::meta_inlines(*v));
    }
  }
}

}  // namespace

// Document, comments and footnotes parts all get this root, so elements and attributes inside them
// can use any of these prefixes without declaring them again.
Element wml_root(std::string name) {
  return Element(std::move(name))
      .attr("xmlns:w", ns::kW)
      .attr("xmlns:m", ns::kM)
      .attr("xmlns:r", ns::kR)
      .attr("xmlns:o", ns::kO)
      .attr("xmlns:v", ns::kV)
      .attr("xmlns:w10", ns::kW10)
      .attr("xmlns:a", ns::kA)
      .attr("xmlns:pic", ns::kPic)
      .attr("xmlns:wp", ns::kWp);
}

// Renders the body first, then the comments and notes it gathered in ctx, and only then fills the
// archive, since relationships, numbering, media and styles all depend on what rendering recorded.
// The first step that fails ends the write with its error, and no partial package is returned.
core::Result<std::string> DocxWriter::write(const ast::Document& doc, const core::WriterOptions& options) const {
  // Without a given timestamp the constant 1 is used rather than the clock, so the default does
  // not change from run to run.
  const std::int64_t timestamp = options.docx.timestamp.value_or(1);

  // Read before anything is rendered, so an unreadable reference document fails at once.
  std::optional<std::vector<zip::ZipEntry>> reference;
  if (options.docx.reference_doc) {
    auto read = zip::read(*options.docx.reference_doc);
    if (!read) return read.error();
    reference = std::move(*read);
  }

  Ctx ctx;
  ctx.media = options.media;
  ctx.highlighter = options.highlight.highlighter;
  ctx.empty_paragraphs = options.extensions.contains(core::Extension::empty_paragraphs);
  ctx.native_numbering = options.extensions.contains(core::Extension::native_numbering);
  ctx.blocks = &doc.blocks;

  // The body is written as each block is finished, never held as a tree.
  Part document_part("w:document");
  OpenElement body(document_part.root, Element("w:body"));
  // Lives at function scope because the notes that point into it are rendered long after
  // title_block returns.
  std::deque<ast::Inlines> held;
  title_block(doc.meta, body, ctx, held);

  for (const ast::Block& b : doc.blocks) document::render_top_block(b, body, ctx, std::nullopt);
  // The schema wants w:sectPr as the last child of w:body, so bookmarks and comments still open
  // are ended before it is pushed.
  document::close_bookmarks(body, ctx, std::numeric_limits<std::int32_t>::min());
  document::close_open_comments(document_part.text, body, ctx);
  // Note numbers run on through the one section. "eachSect" says the same
  // to Word, but LibreOffice reads it as a restart at every chapter and
  // shows the same numbers again after each top-level heading.
  body.push(Element("w:sectPr").child(Element("w:footnotePr").child(Element("w:numRestart").attr("w:val", "continuous"))));
  document::close_flow(body, ctx);
  const std::string document_text = document_part.finish();

  // Comments first, then notes; text of either may open more comments or
  // notes (a comment in a footnote, a note in a comment), so both lists are
  // read anew until neither grows and every range has its entry.
  Part comments("w:comments");
  Part notes("w:footnotes");
  notes.root.push(reserved("continuationSeparator", "0", "w:continuationSeparator"));
  notes.root.push(reserved("separator", "-1", "w:separator"));
  bool comment_rels = false;
  std::size_t next_comment = 0;
  std::size_t next_note = 0;
  // For example, a body with one footnote that contains a comment: the first pass finds no
  // comments, renders the note and gains a comment; the second renders that comment and finds no
  // new notes; then both indexes have reached their sizes and the loop ends. The indexes never go
  // back, so each entry is written once.
  while (next_comment < ctx.comments.size() || next_note < ctx.footnotes.size()) {
    for (; next_comment < ctx.comments.size(); ++next_comment) {
      // If the counter has moved after the entry is rendered, the comment used a relationship, and
      // the comments part needs a relationships file of its own.
      const std::uint64_t uses = ctx.relationship_uses;
      // Copied: rendering may append to the list.
      const document::Comment comment = ctx.comments[next_comment];
      comments.root.push(document::render_comment_entry(comment, ctx));
      comment_rels |= ctx.relationship_uses != uses;
    }
    // Raised only while notes are rendered, and lowered again before the next pass returns to
    // comments.
    ++ctx.in_note;
    for (; next_note < ctx.footnotes.size(); ++next_note) {
      // Copied for the same reason as the comment above: a note may append further notes while it
      // is rendered.
      const document::PendingNote note = ctx.footnotes[next_note];
      document::figures::render_footnote_entry(note.id, *note.blocks, ctx, notes.root);
    }
    --ctx.in_note;
  }

  zip::ZipArchive archive;
  auto add = [&](std::string_view name, std::string_view data) { return archive.deflate(name, data); };
  // Taken after the loop, so images first met in a comment or a note are included.
  const std::vector<document::ImageMedia>& images = ctx.images;
  core::Status st;
  if (!(st = add("[Content_Types].xml", package::content_types(images)))) return st.error();
  if (!(st = add("_rels/.rels", package::root_rels()))) return st.error();
  if (!(st = add("word/_rels/document.xml.rels", package::document_rels(images, ctx.hyperlinks)))) return st.error();
  // Footnotes and comments share one relationship list; the footnotes file is written regardless,
  // the comments file only if some comment used a relationship.
  const std::string part_rels = package::part_rels(images, ctx.hyperlinks);
  if (!(st = add("word/_rels/footnotes.xml.rels", part_rels))) return st.error();
  if (comment_rels && !(st = add("word/_rels/comments.xml.rels", part_rels))) return st.error();
  if (!(st = add("word/document.xml", document_text))) return st.error();
  const std::string notes_text = notes.finish();
  const std::string comments_text = comments.finish();
  if (!(st = add("word/footnotes.xml", notes_text))) return st.error();
  if (!(st = add("word/comments.xml", comments_text))) return st.error();
  if (!(st = add("word/numbering.xml", numbering::numbering_xml(ctx.list_plan)))) return st.error();
  // Stored rather than deflated: common formats such as PNG and JPEG are compressed already.
  for (const auto& image : images)
    if (!(st = archive.store("word/media/" + image.name, image.data))) return st.error();

  const std::vector<zip::ZipEntry>* ref = reference ? &*reference : nullptr;
  // Token styles are added only when both a highlighter and a theme are set; otherwise the plain
  // sheet is used.
  std::string styles_text = options.highlight.highlighter && options.highlight.theme
                                ? styles::styles_with_highlighting(*options.highlight.theme)
                                : std::string(styles::builtin());
  // Needs all three finished texts, because it searches them for style ids the sheet lacks. A
  // document with a title uses "Title", which the built-in sheet does not define, so its
  // definition is added here.
  styles_text = styles::with_used_styles(std::move(styles_text), {document_text, notes_text, comments_text},
                                           ctx.style_names);
  // These five parts give way to the reference document's. If it brings its own styles.xml, the
  // sheet built above is not written, including the definitions just added.
  if (!(st = styling(archive, ref, "word/styles.xml", styles_text))) return st.error();
  if (!(st = styling(archive, ref, "word/settings.xml", kSettings))) return st.error();
  if (!(st = styling(archive, ref, "word/webSettings.xml", kWebSettings))) return st.error();
  if (!(st = styling(archive, ref, "word/fontTable.xml", kFontTable))) return st.error();
  if (!(st = styling(archive, ref, "word/theme/theme1.xml", kTheme))) return st.error();

  if (!(st = add("docProps/core.xml", metadata::core_xml(doc.meta, timestamp)))) return st.error();
  if (!(st = add("docProps/app.xml", metadata::app_xml()))) return st.error();
  if (!(st = add("docProps/custom.xml", metadata::custom_xml(doc.meta)))) return st.error();
  return std::move(archive).finish();
}

}  // namespace velorin::writers::docx
