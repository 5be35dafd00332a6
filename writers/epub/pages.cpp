// The page frame, the title page, the container files and the built-in
// stylesheet.
#include <tuple>

#include "core/container/xml.hpp"
#include "writers/epub/epub.hpp"
#include "writers/html/html.hpp"

namespace velorin::writers::epub {

namespace xml = core::container::xml;

namespace {

// Makes the XHTML pages around the text, the two small container files and the default stylesheet.
// xhtml_page is the frame that the title page, the cover page and the driver's chapters share. The
// title page takes two steps: fit_title_matter gathers and fits its content before the chapters
// settle their links, and title_page renders that content once the chapter files are known.
// Between the two, a TitleMatter carries the blocks in one list and the positions of title,
// subtitle, authors, rights and notes in it, so the list must not be reordered.
constexpr std::string_view kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kOpsNs = "http://www.idpf.org/2007/ops";

// The driver uses this only when the options bring no stylesheets. The @namespace line has to stay
// ahead of the rules, since the epub|type selector near the end depends on the prefix it declares.
constexpr std::string_view kStylesheet = R"CSS(/* Built-in stylesheet for a generated publication. */
@namespace epub "http://www.idpf.org/2007/ops";

body {
  margin: 5%;
  padding: 0;
  line-height: 1.5;
  text-align: justify;
}

h1, h2, h3, h4, h5, h6 {
  font-weight: bold;
  line-height: 1.2;
  text-align: left;
  page-break-after: avoid;
}
h1 { font-size: 1.6em; margin: 1em 0 0.5em; }
h2 { font-size: 1.4em; margin: 1em 0 0.5em; }
h3 { font-size: 1.2em; margin: 1em 0 0.5em; }
h4, h5, h6 { font-size: 1em; margin: 1em 0 0.5em; }

p {
  margin: 0;
  text-indent: 1.5em;
  widows: 2;
  orphans: 2;
}
h1 + p, h2 + p, h3 + p, h4 + p, h5 + p, h6 + p,
hr + p, blockquote + p, pre + p, figure + p,
div.rights p {
  text-indent: 0;
}

a {
  color: inherit;
  text-decoration: underline;
}

section.titlepage, body > h1.title { text-align: center; }
h1.title { margin-top: 2em; }
p.subtitle { font-size: 1.2em; font-style: italic; text-align: center; }
p.author { margin: 0.5em 0 0; text-align: center; }
p.publisher, p.date { text-align: center; }
div.rights { margin-top: 2em; font-size: 0.9em; text-align: center; }

blockquote {
  margin: 1em 1.5em;
  padding: 0;
  font-style: italic;
}

code {
  font-family: monospace;
  white-space: pre-wrap;
}
pre {
  margin: 1em 0;
  padding: 0.5em;
  white-space: pre-wrap;
  word-wrap: break-word;
  font-size: 0.9em;
}
div.sourceCode { overflow: auto; }

ul, ol {
  margin: 1em 0;
  padding-left: 1.5em;
}
li { margin: 0.2em 0; }
ul.task-list { list-style: none; }
ul.task-list li input[type="checkbox"] { margin: 0 0.5em 0 -1.4em; }

dt { font-weight: bold; }
dd { margin: 0 0 0.5em 1.5em; }

img { max-width: 100%; }
figure {
  text-align: center;
  page-break-inside: avoid;
}
figcaption { font-size: 0.9em; font-style: italic; }

table {
  margin: 1em auto;
  border-collapse: collapse;
  font-size: 0.9em;
}
th, td {
  padding: 0.3em 0.6em;
  border-bottom: 1px solid;
}
th {
  border-bottom: 2px solid;
  text-align: left;
}
caption { font-style: italic; }

hr {
  border: 0;
  border-top: 1px solid;
  margin: 1.5em 0;
}

span.smallcaps { font-variant: small-caps; }
span.underline { text-decoration: underline; }
mark { background: none; }

div.columns { display: flex; gap: 1em; }
div.column { flex: 1; }

a.footnote-ref, a.footnote-back {
  text-decoration: none;
  vertical-align: super;
  font-size: 0.8em;
}
section.footnotes, div.footnotes { margin-top: 2em; font-size: 0.9em; }
section.footnotes { border-top: 1px solid; }
aside[epub|type~="footnote"] { margin: 0.5em 0; }

span.header-section-number::after { content: " "; }
)CSS";

}  // namespace

std::string_view builtin_stylesheet() { return kStylesheet; }

// Only the language and title are escaped here. The prefix, stylesheet names, style text and body
// are copied as they stand, so callers pass text that is already fit for the page. A style that is
// not empty should end in a line break, or the closing tag lands on its last line.
std::string xhtml_page(Version version, std::string_view language, std::string_view title,
                       std::string_view stylesheet_prefix, BodyKind kind, const std::vector<std::string>& stylesheets,
                       std::string_view style, std::string body) {
  std::string lang;
  xml::escape_attribute(language, lang);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (version == kEpub3) {
    out += "<!DOCTYPE html>\n<html xmlns=\"";
    out += kXhtmlNs;
    out += "\" xmlns:epub=\"";
    out += kOpsNs;
    out += "\"";
  } else {
    out += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n";
    out += "<html xmlns=\"";
    out += kXhtmlNs;
    out += "\"";
  }
  out += " lang=\"" + lang + "\" xml:lang=\"" + lang + "\">\n<head>\n";
  if (version == kEpub3) {
    out += "  <meta charset=\"utf-8\" />\n";
  } else {
    out += "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n";
    out += "  <meta http-equiv=\"Content-Style-Type\" content=\"text/css\" />\n";
  }
  out += "  <meta name=\"generator\" content=\"velorin\" />\n  <title>";
  xml::escape_text(title, out);
  out += "</title>\n";
  out += version == kEpub3 ? "  <style>\n" : "  <style type=\"text/css\">\n";
  out += style;
  out += "  </style>\n";
  // With the prefix "../" and the name "stylesheet1.css" the link is "../styles/stylesheet1.css",
  // which is right for a page stored in text/.
  for (const std::string& name : stylesheets) {
    out += "  <link rel=\"stylesheet\" type=\"text/css\" href=\"";
    out += stylesheet_prefix;
    out += "styles/" + name + "\" />\n";
  }
  out += "</head>\n";
  // The cover is told apart by its id in both versions. The epub:type values are kept to EPUB 3,
  // because only that branch declared the epub prefix on the html element.
  if (kind == BodyKind::Cover)
    out += "<body id=\"cover\">";
  else if (version == kEpub3)
    out += kind == BodyKind::FrontMatter ? "<body epub:type=\"frontmatter\">" : "<body epub:type=\"bodymatter\">";
  else
    out += "<body>";
  out += '\n';
  constexpr std::string_view tail = "</body>\n</html>\n";
  // Without a body the end tags follow the body tag's line directly; otherwise one more line break
  // would leave a blank line.
  if (body.empty()) {
    out += tail;
    return out;
  }
  // The page is built around the body where it stands: a chapter's body
  // may be the size of the book.
  body.reserve(out.size() + body.size() + 1 + tail.size());
  // The space reserved above covers the head, the body, one line break and the tail, so inserting
  // shifts the text within its own storage and the appends need no new allocation.
  body.insert(0, out);
  body += '\n';
  body += tail;
  return body;
}

TitleMatter fit_title_matter(Version version, const BookMeta& document, const IdSet& document_ids) {
  // The page has no notes section for a mark to point to (a note thanking
  // an author): the notes stand at its foot instead, unmarked, a note's own
  // notes after it. The title, subtitle, authors, rights and notes are
  // fitted to the page's XHTML together, as a chapter's blocks are, so that
  // their identifiers stay apart.
  TitleMatter m;
  std::vector<ast::Blocks> notes;
  ast::Blocks& held = m.held;
  // Wraps a run of inlines in a paragraph and returns its position. A position stays good while
  // held grows, where a pointer or reference could be left dangling.
  auto hold = [&](const ast::Inlines& inlines) {
    held.emplace_back(ast::Block::Para{inlines});
    return held.size() - 1;
  };
  if (!document.title_inlines.empty()) m.title_at = hold(document.title_inlines);
  if (document.subtitle) m.subtitle_at = hold(*document.subtitle);
  for (const Creator& c : document.creators) m.creators_at.push_back(hold(c.inlines));
  if (document.rights_inlines) m.rights_at = hold(*document.rights_inlines);
  take_notes(held, notes);
  // From here to the end of held stand only notes. A title, two authors and one note, with no
  // subtitle or rights, give title_at 0, creators_at 1 and 2, notes_at 3 and a final size of 4.
  m.notes_at = held.size();
  // The loop goes by index and reads the size afresh each time because take_notes may add to the
  // list being walked. The note is moved out first, as growth would invalidate a reference into
  // the list. If notes A and B are found and A holds C, the list becomes A, B, C and C is handled
  // last.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    ast::Blocks content = std::move(notes[i]);
    take_notes(content, notes);
    held.push_back(ast::Block::div(ast::Attr{}, std::move(content)));
  }
  // The predicate speaks for identifiers in the rest of the document, which held does not contain.
  // write_epub makes the matching call for the chapters with title_matter.holds.
  settle_links(held, [&](const std::string& id) { return document_ids.contains(id); });
  drop_malformed_raw_html(held);
  // This comes before fit_raw_html for the reason the driver gives for sections: anchors in raw
  // HTML are checked against final identifiers. The renamings are kept because chapter links still
  // use the document's own names.
  m.renamed = make_identifiers_valid(held, version);
  fit_raw_html(held, version);
  keep_attribute_values_valid(held, version);
  if (version == kEpub3) keep_roles_valid(held);
  // Taken last, so that the set holds the names as they finally stand on the page.
  m.ids = taken_ids(held);
  return m;
}

// Needs the matter from fit_title_matter and the finished map of chapter identifiers, and uses up
// the matter. The lines are gathered in a list first, because an empty EPUB 2 page is written
// differently from a filled one.
std::string title_page(Version version, const BookMeta& document, std::string_view title,
                       const std::vector<std::string>& stylesheets, TitleMatter matter,
                       std::vector<Chapter>& chapters, const IdMap& chapter_ids, const Renamed& chapters_renamed) {
  std::vector<std::string> lines;
  // The content is inserted as markup. Plain strings such as the publisher and date go through
  // escaped first, while inlines come from rendered.
  auto line = [&](std::string_view element, std::string_view cls, const std::string& content) {
    lines.push_back("  <" + std::string(element) + " class=\"" + std::string(cls) + "\">" + content + "</" +
                    std::string(element) + ">");
  };
  auto escaped = [](std::string_view s) {
    std::string e;
    xml::escape_text(s, e);
    return e;
  };
  ast::Blocks& held = matter.held;
  const auto& [title_at, subtitle_at, rights_at] = std::tie(matter.title_at, matter.subtitle_at, matter.rights_at);
  const std::vector<std::size_t>& creators_at = matter.creators_at;
  const std::size_t notes_at = matter.notes_at;
  // Links into the chapters have to be settled before the rewrite below, which takes the links it
  // still finds as pointing within this page.
  settle_raw_links(matter, "title_page.xhtml", chapters, chapters_renamed);
  point_at_chapters(matter, chapter_ids, chapters_renamed);
  // Links among the page's own identifiers become URIs as a chapter's do.
  rewrite_internal_links(held, IdMap{});
  // Valid only for positions below notes_at, which hold paragraphs; the notes after them are divs,
  // and as<> is asked for the matching type in each case.
  auto rendered = [&](std::size_t at) {
    return html::render_epub_inlines(held[at].as<ast::Block::Para>().content, version);
  };
  if (title_at) line("h1", "title", rendered(*title_at));
  if (subtitle_at) line("p", "subtitle", rendered(*subtitle_at));
  for (std::size_t at : creators_at) line("p", "author", rendered(at));
  if (document.publisher) line("p", "publisher", escaped(*document.publisher));
  if (document.date) line("p", "date", escaped(*document.date));
  if (rights_at) line("div", "rights", rendered(*rights_at));
  // A note holds whole blocks, so it goes through the full renderer and not the one for inlines.
  for (std::size_t at = notes_at; at < held.size(); ++at)
    line("div", "note",
         html::strip_xml_invalid(html::render_with_flavor(
             held[at].as<ast::Block::Div>().content, version == kEpub3 ? html::Flavor::Epub3 : html::Flavor::Epub2,
             core::WrapMode::None, 72, false, nullptr)));
  std::string body;
  // EPUB 3 always has the section around the lines, even with none inside. EPUB 2 has a div only
  // for an empty page; otherwise the lines stand directly in the body, with breaks between them
  // and none after the last, since xhtml_page adds that one.
  if (version == kEpub3) {
    body = "<section epub:type=\"titlepage\" class=\"titlepage\">\n";
    for (const auto& l : lines) body += l + "\n";
    body += "</section>";
  } else if (lines.empty()) {
    body = "<div class=\"titlepage\"></div>";
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) body += '\n';
      body += lines[i];
    }
  }
  return xhtml_page(version, document.language, title, "../", BodyKind::FrontMatter, stylesheets, "", std::move(body));
}

// The image reference is copied into the attribute unescaped and is relative to the page, which is
// stored in text/; the driver puts "../" before the cover's path.
std::string cover_page(Version version, std::string_view language, std::string_view title, std::string_view image,
                       std::uint32_t width, std::uint32_t height, const std::vector<std::string>& stylesheets) {
  std::string body = "<div id=\"cover-image\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                     "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"100%\" height=\"100%\" ";
  // A zero in either dimension counts as an unknown size. A picture of 600 by 800 gives the
  // viewBox "0 0 600 800" and an image of that size, which the outer 100% then scales to the page.
  if (width != 0 && height != 0) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    body += "viewBox=\"0 0 " + w + " " + h + "\" preserveAspectRatio=\"xMidYMid\">\n";
    body += "<image width=\"" + w + "\" height=\"" + h + "\" xlink:href=\"";
  } else {
    // Without a known size the picture scales to the page.
    body += "preserveAspectRatio=\"xMidYMid meet\">\n";
    body += "<image width=\"100%\" height=\"100%\" preserveAspectRatio=\"xMidYMid meet\" xlink:href=\"";
  }
  body += image;
  body += "\" />\n</svg>\n</div>";
  return xhtml_page(version, language, title, "../", BodyKind::Cover, stylesheets, "", std::move(body));
}

// The path is counted from the root of the archive: "EPUB" gives "EPUB/content.opf", and an empty
// directory gives "content.opf". It has to agree with join in the driver, which also strips
// slashes from the end of the directory beforehand.
std::string container_xml(std::string_view subdirectory) {
  std::string path = subdirectory.empty() ? std::string("content.opf") : std::string(subdirectory) + "/content.opf";
  return xml::Element("container")
      .attr("version", "1.0")
      .attr("xmlns", "urn:oasis:names:tc:opendocument:xmlns:container")
      .child(xml::Element("rootfiles").child(
          xml::Element("rootfile").attr("full-path", path).attr("media-type", "application/oebps-package+xml")))
      .render_document_pretty();
}

std::string ibooks_display_options() {
  return xml::Element("display_options")
      .child(xml::Element("platform").attr("name", "*").child(
          xml::Element("option").attr("name", "specified-fonts").text("true")))
      .render_document_pretty();
}

}  // namespace velorin::writers::epub
