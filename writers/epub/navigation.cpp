// The navigation documents: nav.xhtml and toc.ncx from one tree of
// sections.
#include <charconv>

#include "ast/plain.hpp"
#include "core/container/xml.hpp"
#include "core/stack.hpp"
#include "writers/epub/epub.hpp"
#include "writers/html/html.hpp"

namespace velorin::writers::epub {

namespace xml = core::container::xml;
using ast::Block;
using ast::Inline;

namespace {

// "level" and an unsigned number; 1 without such a class.
std::uint64_t nav_level(const std::vector<ast::Text>& classes) {
  // The first class that reads as a level wins: "level2" gives 2, while "levels" and a number too
  // large for 64 bits are passed over and the next class is tried.
  for (const auto& c : classes) {
    std::string_view v = c.view();
    if (v.substr(0, 5) != "level") continue;
    v.remove_prefix(5);
    // std::from_chars does not accept a leading plus sign, so one is removed first.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) continue;
    bool digits = true;
    for (char ch : v)
      if (ch < '0' || ch > '9') digits = false;
    if (!digits) continue;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && end == v.data() + v.size()) return n;
  }
  return 1;
}

bool is_section(const Block& b) {
  const auto* d = b.get_if<Block::Div>();
  if (!d) return false;
  for (const auto& c : d->attr->classes)
    if (c == "section") return true;
  return false;
}

// Writes one nested list and calls itself for the children. The counter is shared by all levels
// and taken before the children are written, so ids are unique and follow document order from
// toc-li-1. No entries means no output at all, which keeps an empty list out of the page.
void render_list(const std::vector<TocEntry>& entries, Version version, std::uint64_t& counter, std::string& out) {
  if (entries.empty()) return;
  out += "<ol class=\"toc\">";
  for (const TocEntry& e : entries) {
    std::uint64_t n = ++counter;
    // Reading systems name an entry by its text: markup alone (an anchor,
    // a picture without alternative text) leaves it unnamed.
    bool text = false;
    ast::Inlines cleaned = nav_label_inlines(e.label, &text);
    std::string label = text ? html::render_epub_inlines(cleaned, version) : std::string("UNTITLED");
    out += "<li id=\"toc-li-" + std::to_string(n) + "\"><a href=\"text/";
    // File and id are put inside a quoted attribute and need escaping; the label is already
    // rendered markup and must not be escaped again.
    xml::escape_attribute(e.file + "#" + e.id, out);
    out += "\">" + label + "</a>";
    core::stack::ensure_writer_stack([&] { render_list(e.children, version, counter, out); });
    out += "</li>";
  }
  out += "</ol>";
}

// Builds an entry and its subtree. The number is taken before the children are visited, so a
// parent's is lower than its children's. The source passed in is already complete; for children it
// is put together here from file and id.
xml::Element nav_point(std::uint64_t& counter, std::string_view source, std::string_view label,
                       const std::vector<TocEntry>& children) {
  xml::Element p("navPoint");
  p.attr("id", "navPoint-" + std::to_string(counter++));
  p.push(xml::Element("navLabel").child(xml::Element("text").text(label)));
  p.push(xml::Element("content").attr("src", std::string(source)));
  for (const TocEntry& c : children)
    core::stack::ensure_writer_stack([&] {
      p.push(nav_point(counter, "text/" + c.file + "#" + c.id, ast::to_plain_text(c.label), c.children));
    });
  return p;
}

std::string untitled(const std::string& title) { return title.empty() ? std::string("UNTITLED") : title; }

}  // namespace

// Builds the tree that both navigation documents are made from. Only section divs count, and the
// content of other blocks is not searched. The file of each entry is not set here; locate fills it
// in.
std::vector<TocEntry> collect(const ast::Blocks& blocks, std::uint64_t depth) {
  std::vector<TocEntry> out;
  for (const Block& b : blocks) {
    if (!is_section(b)) continue;
    const auto& d = b.as<Block::Div>();
    // Skipping a section skips everything inside it. With a depth of 2, a "level3" section is left
    // out together with its subsections; one without a level class counts as level 1.
    if (nav_level(d.attr->classes) > depth) continue;
    TocEntry e;
    e.id = d.attr->identifier.str();
    // The label is the first heading directly inside the section; without one it stays empty, and
    // render_list then writes "UNTITLED".
    for (const Block& c : d.content) {
      if (const auto* h = c.get_if<Block::Header>()) {
        e.label = h->content;
        break;
      }
    }
    core::stack::ensure_writer_stack([&] { e.children = collect(d.content, depth); });
    out.push_back(std::move(e));
  }
  return out;
}

// Runs after collect and before the entries are rendered, since the links are made from file and
// id. An id that is not in the map leaves its entry's file unchanged.
void locate(std::vector<TocEntry>& entries, const IdMap& map) {
  for (TocEntry& e : entries) {
    auto it = map.find(e.id);
    if (it != map.end()) e.file = it->second;
    core::stack::ensure_writer_stack([&] { locate(e.children, map); });
  }
}

// Returns a copy of the label fit to stand inside a link and reports whether any text is left. The
// report is only ever added to what has_text already holds, so the caller must start it at false;
// the recursion uses this to gather its findings in inner.
ast::Inlines nav_label_inlines(const ast::Inlines& inlines, bool* has_text) {
  using K = Inline::Kind;
  bool text = false;
  ast::Inlines out;
  out.reserve(inlines.size());
  bool after_number = false;
  for (const Inline& x : inlines) {
    // The flag lasts for exactly one inline: it is read and cleared here, then set again only by a
    // number span. A space therefore changes only when it directly follows the number.
    bool was_after_number = after_number;
    after_number = false;
    // Whether there is text is found on the way up, so nested wrappers
    // are not walked again at every level.
    bool inner = false;
    auto clean = [&inner](const ast::Inlines& c) {
      return core::stack::ensure_writer_stack([&] { return nav_label_inlines(c, &inner); });
    };
    // Each wrapper is built around its cleaned content; copying it first
    // would copy everything inside it once per level.
    switch (x.kind()) {
      case K::Emph: out.push_back(Inline::emph(clean(*x.children()))); break;
      case K::Underline: out.push_back(Inline::underline(clean(*x.children()))); break;
      case K::Strong: out.push_back(Inline::strong(clean(*x.children()))); break;
      case K::Strikeout: out.push_back(Inline::strikeout(clean(*x.children()))); break;
      case K::Superscript: out.push_back(Inline::superscript(clean(*x.children()))); break;
      case K::Subscript: out.push_back(Inline::subscript(clean(*x.children()))); break;
      case K::SmallCaps: out.push_back(Inline::small_caps(clean(*x.children()))); break;
      case K::Quoted: {
        const auto& q = x.as<Inline::Quoted>();
        out.push_back(Inline::quoted(q.type, clean(q.content)));
        // Even an empty quotation shows its marks, so it counts as text.
        inner = true;  // the quotation marks
        break;
      }
      case K::Cite: {
        const auto& c = x.as<Inline::Cite>();
        out.push_back(Inline::cite(c.citations, clean(c.content)));
        break;
      }
      case K::Link: {
        // The entry is itself written as a link and links cannot nest, so only the content of this
        // one is kept.
        ast::Inlines c = clean(x.as<Inline::Link>().content);
        for (Inline& y : c) out.push_back(std::move(y));
        break;
      }
      // A heading's picture (an office document's logo) is addressed from
      // the pages' folder, not the contents'; the entry keeps its
      // description, as the NCX entry does.
      case K::Image: {
        ast::Inlines c = clean(x.as<Inline::Image>().content);
        for (Inline& y : c) out.push_back(std::move(y));
        break;
      }
      // Raw markup in a label could open a link inside the entry's own
      // link; the text between its tags stays.
      case K::Note:
      case K::RawInline: break;
      case K::Span: {
        const auto& sp = x.as<Inline::Span>();
        // The attributes are copied because the input is const and the class is renamed in the
        // copy. The rename also marks the span as a number, which keeps it even when it holds no
        // text.
        ast::Attr attr = *sp.attr;
        bool number = false;
        for (auto& c : attr.classes) {
          if (c == "header-section-number") {
            c = "section-header-number";
            number = true;
          }
        }
        ast::Inlines content = clean(sp.content);
        // A span without text (a heading's anchor) is a part of the entry
        // reading systems refuse.
        if (!number && !inner) {
          // The span goes but what it wrapped stays, moved up one level.
          for (Inline& y : content) out.push_back(std::move(y));
          break;
        }
        out.push_back(Inline::span(std::move(attr), std::move(content)));
        after_number = number;
        break;
      }
      case K::Space:
        // The space after a section number becomes a no-break space, so "1 Intro" does not break
        // behind its number. Spaces leave inner false: a label of spaces alone has no text.
        out.push_back(was_after_number ? Inline::str("\u00A0") : x);
        break;
      default:
        inner = !blank_text(ast::to_plain_text(ast::Inlines{x}));
        out.push_back(x);
    }
    text = text || inner;
  }
  if (has_text) *has_text = *has_text || text;
  return out;
}

// Builds the contents page. The heading and language come from package, the page's own title from
// document. The list is rendered first because whether it is empty decides on the fallback entry.
std::string nav_xhtml(Version version, const BookMeta& package, const BookMeta& document,
                      const std::vector<TocEntry>& entries, bool has_cover, bool toc,
                      const std::vector<std::string>& stylesheets,
                      const std::optional<std::string>& fallback_title) {
  std::string list;
  std::uint64_t counter = 0;
  render_list(entries, version, counter, list);
  std::string t;
  xml::escape_text(untitled(package.title), t);
  // A book without sections still gets a list with one entry, leading to the title page. The id
  // toc-li-1 is free, since render_list wrote nothing.
  if (list.empty()) list = "<ol class=\"toc\"><li id=\"toc-li-1\"><a href=\"text/title_page.xhtml\">" + t + "</a></li></ol>";
  std::string heading = "<h1 id=\"toc-title\">" + t + "</h1>";
  std::string body;
  // EPUB 2 pages are XHTML 1.1, which has neither the nav element nor epub:type, so a plain div
  // holds the list and the landmarks are left out.
  if (version == kEpub2) {
    body = "<div id=\"toc\">" + heading + list + "</div>";
  } else {
    std::string items =
        "    <li>\n      <a href=\"text/title_page.xhtml\" epub:type=\"titlepage\">Title Page</a>\n    </li>\n";
    if (has_cover) items += "    <li>\n      <a href=\"text/cover.xhtml\" epub:type=\"cover\">Cover</a>\n    </li>\n";
    // This landmark points at the id of the nav element on this same page, unlike the others,
    // which lead to files in the text folder.
    if (toc) items += "    <li>\n      <a href=\"#toc\" epub:type=\"toc\">Table of Contents</a>\n    </li>\n";
    body = "<nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\">" + heading + list +
           "</nav>\n<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n  <ol>\n" + items +
           "  </ol>\n</nav>";
  }
  std::string page_title;
  // The fallback is used only when the document has no title; a fallback of "-" gives "UNTITLED",
  // as does having neither.
  if (fallback_title && document.title.empty())
    page_title = *fallback_title == "-" ? std::string("UNTITLED") : *fallback_title;
  else
    page_title = untitled(document.title);
  return xhtml_page(version, package.language, page_title, "", BodyKind::FrontMatter, stylesheets, "", std::move(body));
}

// Builds the NCX from the same entries as nav_xhtml, but with labels as plain text, since its text
// elements hold no markup.
std::string toc_ncx(const BookMeta& package, const BookMeta& document, const std::vector<TocEntry>& entries,
                    const std::optional<std::string>& cover_id) {
  xml::Element ncx("ncx");
  ncx.attr("version", "2005-1");
  ncx.attr("xmlns", "http://www.daisy.org/z3986/2005/ncx/");
  xml::Element head("head");
  auto meta = [](std::string name, std::string content) {
    return xml::Element("meta").attr("name", std::move(name)).attr("content", std::move(content));
  };
  // Takes the first identifier, so the order of package.identifiers matters. from_meta leaves at
  // least one; the empty string covers a package built without it.
  head.push(meta("dtb:uid", package.identifiers.empty() ? std::string() : package.identifiers.front().text));
  head.push(meta("dtb:depth", "1"));
  head.push(meta("dtb:totalPageCount", "0"));
  head.push(meta("dtb:maxPageNumber", "0"));
  if (cover_id) head.push(meta("cover", *cover_id));
  ncx.push(std::move(head));
  ncx.push(xml::Element("docTitle").child(xml::Element("text").text(untitled(package.title))));
  xml::Element map("navMap");
  std::uint64_t counter = 0;
  // The title page comes first and takes navPoint-0. The same counter then runs through all the
  // sections, which keeps the ids unique across the whole map.
  map.push(nav_point(counter, "text/title_page.xhtml", document.title, {}));
  for (const TocEntry& e : entries)
    map.push(nav_point(counter, "text/" + e.file + "#" + e.id, ast::to_plain_text(e.label), e.children));
  ncx.push(std::move(map));
  return ncx.render_document_pretty();
}

}  // namespace velorin::writers::epub
