// Package assembly: the title block, abstract and table of contents, the
// content document with its automatic styles, and the ZIP entries in order.
#include <algorithm>
#include <cstring>

#include "core/container/xml.hpp"
#include "core/container/zip.hpp"
#include "ast/plain.hpp"
#include "core/stack.hpp"
#include "writers/math/math.hpp"
#include "writers/odt/odt.hpp"

namespace velorin::writers::odt {
namespace {

// Indexed by the numeric value of Deco, so the order here must be that of the enum. A new
// decoration needs its entry at the same position.
constexpr std::string_view kDecoProperties[] = {
    "fo:font-style=\"italic\" style:font-style-asian=\"italic\" style:font-style-complex=\"italic\"",
    "fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"",
    "style:text-underline-color=\"font-color\" style:text-underline-style=\"solid\" style:text-underline-width=\"auto\"",
    "fo:font-variant=\"small-caps\"",
    "style:text-line-through-style=\"solid\"",
    "style:text-position=\"super 58%\"",
    "style:text-position=\"sub 58%\"",
};

// The entries the reading application would write when it updates the
// index: the headings down to the depth, outside lists, quotes and notes,
// each a link to its heading's bookmark when it has one.
void table_of_contents_entries(std::string& out, const ast::Blocks& blocks, std::uint64_t depth) {
  // The open block lists are kept on an explicit stack, each with the index of its next block, so
  // nested Divs use no call depth. A Div's content is finished before its parent goes on, which
  // keeps the headings in document order.
  std::vector<std::pair<const ast::Blocks*, std::size_t>> stack{{&blocks, 0}};
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i == list->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before a Div is pushed, because emplace_back may move the stack's
    // elements and leave `list` and `i` dangling. `b` belongs to the document and stays valid.
    const ast::Block& b = (*list)[i++];
    if (const auto* d = b.get_if<ast::Block::Div>()) {
      stack.emplace_back(&d->content, 0);
      continue;
    }
    const auto* h = b.get_if<ast::Block::Header>();
    if (!h) continue;
    // There are index styles and templates for ten levels, so a level of 0 counts as 1 and 12 as
    // 10. With the level at least 1, the unsigned comparison with the depth cannot wrap.
    std::int32_t level = std::clamp<std::int32_t>(h->level, 1, 10);
    if (static_cast<std::uint64_t>(level) > depth) continue;
    out += "<text:p text:style-name=\"Contents_20_" + std::to_string(level) + "\">";
    const auto& id = h->attr->identifier;
    // A heading without an identifier has nothing to link to and is listed as plain text.
    if (!id.empty()) {
      out += "<text:a xlink:type=\"simple\" xlink:href=\"#";
      core::container::xml::escape_attribute(id.view(), out);
      out += "\">";
    }
    core::container::xml::escape_text(ast::to_plain_text(h->content), out);
    if (!id.empty()) out += "</text:a>";
    out += "</text:p>";
  }
}

// The element has two halves: the source, with the depth and one template per level, from which an
// application can rebuild the index, and the body, with the entries shown until then. All ten
// templates are written whatever the depth.
void table_of_contents(std::string& out, const ast::Blocks& blocks, std::uint64_t depth) {
  out += "<text:table-of-content text:name=\"Table of Contents1\"><text:table-of-content-source text:outline-level=\"";
  out += std::to_string(depth);
  out += "\"><text:index-title-template text:style-name=\"Contents_20_Heading\"></text:index-title-template>";
  for (int level = 1; level <= 10; ++level) {
    std::string l = std::to_string(level);
    out += "<text:table-of-content-entry-template text:outline-level=\"" + l +
           "\" text:style-name=\"Contents_20_" + l +
           "\"><text:index-entry-link-start text:style-name=\"Internet_20_link\" /><text:index-entry-chapter />"
           "<text:index-entry-text /><text:index-entry-link-end /><text:index-entry-tab-stop style:type=\"right\" "
           "style:leader-char=\".\" /><text:index-entry-link-start text:style-name=\"Internet_20_link\" />"
           "<text:index-entry-page-number /><text:index-entry-link-end /></text:table-of-content-entry-template>";
  }
  out += "</text:table-of-content-source><text:index-body>";
  table_of_contents_entries(out, blocks, depth);
  out += "</text:index-body></text:table-of-content>";
}

std::string formula_settings(bool text_mode) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" office:version=\"1.3\">"
      "<office:settings><config:config-item-set config:name=\"ooo:configuration-settings\">"
      "<config:config-item config:name=\"IsTextMode\" config:type=\"boolean\">";
  out += text_mode ? "true" : "false";
  out += "</config:config-item></config:config-item-set></office:settings></office:document-settings>";
  return out;
}

// Names come from positions: the first set is T1, the second T2. Body markup that refers to them
// relies on the list keeping its order.
void automatic_text_styles(std::string& out, const std::vector<Decos>& styles) {
  for (std::size_t i = 0; i < styles.size(); ++i) {
    const Decos& set = styles[i];
    // Superscript and subscript both set style:text-position, and XML forbids the same attribute
    // twice in one element. When a set holds both, superscript wins.
    bool has_super = false;
    for (Deco d : set) has_super |= d == Deco::Superscript;
    out += "<style:style style:name=\"T" + std::to_string(i + 1) +
           "\" style:family=\"text\"><style:text-properties ";
    bool first = true;
    for (Deco d : set) {
      if (d == Deco::Subscript && has_super) continue;
      if (!first) out += ' ';
      first = false;
      out += kDecoProperties[static_cast<int>(d)];
    }
    out += " /></style:style>";
  }
}

// Named by position like the text styles, P1 onwards. The key picks the parent style and the
// alignment, and a key that is not end-aligned is centred.
void automatic_paragraph_styles(std::string& out, const std::vector<ParaStyleKey>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out += "<style:style style:name=\"P" + std::to_string(i + 1) +
           "\" style:family=\"paragraph\" style:parent-style-name=\"";
    out += keys[i].heading ? "Table_20_Heading" : "Table_20_Contents";
    out += "\"><style:paragraph-properties fo:text-align=\"";
    out += keys[i].end_aligned ? "end" : "center";
    out += "\" style:justify-single-word=\"false\" /></style:style>";
  }
}

}  // namespace

// Begins with a space so that it can follow an element name directly, as in write_odt and
// meta_xml.
std::string_view namespace_declarations() {
  return " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
         " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
         " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
         " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
         " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
         " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
         " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
         " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
         " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
         " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
         " xmlns:math=\"http://www.w3.org/1998/Math/MathML\"";
}

// Compares without regard to ASCII case, so "ODT" matches. Only the input is lowered; the wanted
// names must be written in lower case.
bool is_opendocument(std::string_view format) {
  auto equals = [&](std::string_view want) {
    if (format.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
      char c = format[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != want[i]) return false;
    }
    return true;
  };
  return equals("odt") || equals("opendocument");
}

// Tells whether a link is a relative path that needs "../" in front, and where it goes. The result
// is either 0 or nothing: "img/a.png" gives 0, while "mailto:x", "#top" and the empty string give
// nothing.
std::optional<std::size_t> parent_prefix_index(std::string_view url) {
  auto is_alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // A colon preceded only by letters, digits, '+', '-' or '.' ends a scheme, so the address is
  // absolute. In "a/b:c" the slash rules that out and the checks go on.
  std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (std::size_t i = 0; i < colon; ++i) {
      char c = url[i];
      if (!is_alnum(c) && c != '+' && c != '-' && c != '.') scheme = false;
    }
    if (scheme) return std::nullopt;
  }
  // "//host/p" names another machine, as "http://host/p" does: no "../"
  // belongs in it (inside the host it made "//host..//p").
  if (url.starts_with("//")) return std::nullopt;
  for (std::size_t i = 0; i < url.size();) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    // Letters past ASCII are those of a file's name ("café.html"): the
    // address still lies beside the document, not inside the package.
    if (c < '!' || c == 0x7f) return std::nullopt;
    // strchr also finds the terminating zero when asked for it, but a zero byte has already been
    // turned away by the test above.
    if (std::strchr("\"<>\\^`{|}", c)) return std::nullopt;
    // A percent sign must start a full escape of two hex digits: "a%20b" passes, "a%2" does not.
    // The three characters are skipped together.
    if (c == '%') {
      if (i + 2 >= url.size() || !is_hex(url[i + 1]) || !is_hex(url[i + 2])) return std::nullopt;
      i += 3;
      continue;
    }
    if (c == '[' || c == ']') return std::nullopt;
    ++i;
  }
  // A colon in the first path segment could be taken for the end of a scheme, so such an address
  // is refused even when the part before it is no valid scheme, as in "a_b:c". After the first
  // slash a colon is fine.
  std::size_t first_sep = url.find_first_of("/?#");
  std::string_view head = url.substr(0, first_sep);
  if (head.find(':') != std::string_view::npos) return std::nullopt;
  // Something must stand before the query or fragment. With "#top" or "?q" the position is 0: the
  // link stays within the same document and gets no prefix.
  std::size_t query = url.find_first_of("?#");
  if (query == std::string_view::npos) query = url.size();
  if (query > 0) return 0;
  return std::nullopt;
}

// Column specifications decide when there are any. Otherwise the row with the most cells does,
// over head, foot and all bodies; cells are counted singly, without their spans. A table with
// neither gives 0.
std::size_t table_column_count(const ast::Table& table) {
  if (!table.colspecs.empty()) return table.colspecs.size();
  std::size_t n = 0;
  auto rows = [&](const std::vector<ast::Row>& rs) {
    for (const auto& r : rs) n = std::max(n, r.cells.size());
  };
  rows(table.head.rows);
  rows(table.foot.rows);
  for (const auto& body : table.bodies) {
    rows(body.head);
    rows(body.body);
  }
  return n;
}

// Gathers the text runs of a caption in reading order, going into quotes and Divs and passing over
// other blocks. The pointers refer into `blocks`, which must outlive `out`. Each nested level
// passes through ensure_writer_stack again.
void collect_caption_runs(const ast::Blocks& blocks, std::vector<const ast::Inlines*>& out) {
  core::stack::ensure_writer_stack([&] {
    for (const auto& block : blocks) {
      if (auto* p = block.get_if<ast::Block::Plain>()) out.push_back(&p->content);
      else if (auto* p = block.get_if<ast::Block::Para>()) out.push_back(&p->content);
      else if (auto* q = block.get_if<ast::Block::BlockQuote>()) collect_caption_runs(q->content, out);
      else if (auto* d = block.get_if<ast::Block::Div>()) collect_caption_runs(d->content, out);
    }
  });
}

// Writes the name as it stands and, when it holds "_20_", a display name with spaces:
// "Heading_20_1" is shown as "Heading 1". Nothing is escaped, so names must be plain attribute
// text.
void push_style_name(std::string& out, std::string_view name) {
  out += "style:name=\"";
  out += name;
  out += '"';
  // Without its display name an office suite takes "Heading_20_1" for a style
  // of that literal name rather than its own "Heading 1".
  if (name.find("_20_") == std::string_view::npos) return;
  out += " style:display-name=\"";
  for (std::size_t i = 0; i < name.size(); ++i) {
    // compare cuts its range at the end of the name, so the last characters need no bounds check.
    // Adding 3 here and 1 in the loop steps over the four characters of "_20_".
    if (name.compare(i, 4, "_20_") == 0) {
      out += ' ';
      i += 3;
    } else {
      out += name[i];
    }
  }
  out += '"';
}

// `properties` is finished markup for the inside of the element and goes in unescaped. Without a
// parent the attribute is left out rather than written empty.
void push_paragraph_style(std::string& out, std::string_view name, std::optional<std::string_view> parent,
                          std::string_view properties) {
  out += "<style:style ";
  push_style_name(out, name);
  out += " style:family=\"paragraph\"";
  if (parent) {
    out += " style:parent-style-name=\"";
    out += *parent;
    out += '"';
  }
  out += '>';
  out += properties;
  out += "</style:style>";
}

// The body is rendered first, because rendering is what fills the builder with styles, pictures
// and formulas. Only then can content.xml be put together, with the automatic styles ahead of the
// body that refers to them, and the package be packed.
core::Result<std::string> write_odt(const ast::Document& document, const core::WriterOptions& options,
                                    MathToMathml math) {
  Builder b(options, math);
  const ast::MetaMap& meta = document.meta;
  if (auto t = meta_inlines(meta, "title")) b.paragraph("Title", *t);
  if (auto t = meta_inlines(meta, "subtitle")) b.paragraph("Subtitle", *t);
  for (const auto& author : meta_authors(meta)) b.paragraph("Author", author);
  if (auto t = meta_inlines(meta, "date")) b.paragraph("Date", *t);
  if (const ast::MetaValue* abstract = meta.find("abstract")) {
    // One paragraph: text straight inside the body would be dropped by readers.
    auto paragraphs = abstract_paragraphs(*abstract);
    if (!paragraphs.empty()) {
      b.out += "<text:p text:style-name=\"Abstract\">";
      // The abstract's paragraphs are parted by line breaks inside the one element: three
      // paragraphs give two breaks. The walk starts with 0, the empty decoration set.
      for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i) b.out += "<text:line-break />";
        b.walk(paragraphs[i], 0);
      }
      b.out += "</text:p>";
    }
  }
  // Placed after the title block and abstract and before the text. Its entries are read from the
  // document's blocks, so it does not depend on markup that has yet to be rendered.
  if (options.toc) table_of_contents(b.out, document.blocks, options.toc_depth_or_default());
  core::stack::ensure_writer_stack([&] {
    for (const auto& block : document.blocks) b.render_block(block, nullptr);
  });
  // Has to follow the last block and precede the copying of b.out, or bookmarks still waiting
  // would be missing from the document.
  b.finish();

  std::string content;
  content.reserve(b.out.size() + 4096);
  content += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
  content += namespace_declarations();
  content += " office:version=\"1.3\"><office:scripts /><office:font-face-decls>"
             "<style:font-face style:name=\"Courier New\" style:font-family-generic=\"modern\" "
             "style:font-pitch=\"fixed\" svg:font-family=\"'Courier New'\" /></office:font-face-decls>"
             "<office:automatic-styles>";
  automatic_text_styles(content, b.text_styles);
  automatic_paragraph_styles(content, b.para_styles);
  // The shared cell styles are written once, and only when the body has a table; the same goes for
  // the formula frame styles below.
  if (b.table_count != 0)
    content += "<style:style style:name=\"TableHeaderRowCell\" style:family=\"table-cell\">"
               "<style:table-cell-properties fo:border=\"none\" /></style:style>"
               "<style:style style:name=\"TableRowCell\" style:family=\"table-cell\">"
               "<style:table-cell-properties fo:border=\"none\" /></style:style>";
  content += b.table_styles;
  content += b.list_styles;
  if (!b.formulas.empty())
    content += "<style:style style:name=\"fr1\" style:family=\"graphic\" style:parent-style-name=\"Formula\">"
               "<style:graphic-properties style:vertical-pos=\"middle\" style:vertical-rel=\"text\" /></style:style>"
               "<style:style style:name=\"fr2\" style:family=\"graphic\" style:parent-style-name=\"Formula\">"
               "<style:graphic-properties style:vertical-pos=\"middle\" style:vertical-rel=\"text\" "
               "style:horizontal-pos=\"center\" style:horizontal-rel=\"paragraph-content\" style:wrap=\"none\" />"
               "</style:style>";
  content += "</office:automatic-styles><office:body><office:text>";
  content += b.out;
  content += "</office:text></office:body></office:document-content>";
  // The body has been copied into `content`, so its buffer is given up before packing to avoid
  // holding a large document twice. The same is done with `content` once its entry is packed.
  b.out.clear();
  b.out.shrink_to_fit();

  core::container::zip::ZipArchive zip;
  // The OpenDocument package format wants "mimetype" as the first entry and uncompressed, so that
  // the type can be read near the start of the file. Nothing may be added before it.
  core::Result<void> r = zip.store("mimetype", "application/vnd.oasis.opendocument.text");
  if (!r) return r.error();
  // `r` is reused for each entry, and the first failure ends the write with its error, so no
  // partial package is returned.
  if (!(r = zip.deflate("content.xml", content))) return r.error();
  content.clear();
  content.shrink_to_fit();
  if (!(r = zip.deflate("styles.xml", styles_xml(meta)))) return r.error();
  if (!(r = zip.deflate("meta.xml", meta_xml(meta)))) return r.error();
  if (!(r = zip.deflate("manifest.rdf", manifest_rdf()))) return r.error();
  if (!(r = zip.deflate("META-INF/manifest.xml", manifest_xml(b.images, b.formulas)))) return r.error();
  for (const auto& image : b.images)
    if (!(r = zip.store("Pictures/" + image.name, image.data))) return r.error();
  for (const auto& f : b.formulas) {
    // Must build the same directory name as manifest_xml does from the formula's number.
    std::string dir = "Formula-" + std::to_string(f.number) + "/";
    if (!(r = zip.deflate(dir + "content.xml", formula_content_xml(f.mathml)))) return r.error();
    if (!(r = zip.deflate(dir + "settings.xml", formula_settings(f.text_mode)))) return r.error();
  }
  // finish is called on the archive as an rvalue, so `zip` must not be used after this.
  return std::move(zip).finish();
}

core::Result<std::string> OdtWriter::write(const ast::Document& document, const core::WriterOptions& options) const {
  // Supplies the MathML converter here; write_odt takes it as a parameter and can run with another
  // one.
  return write_odt(document, options, &math::to_mathml);
}

}  // namespace velorin::writers::odt
