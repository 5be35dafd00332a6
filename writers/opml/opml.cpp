// Sections, outline elements and the Markdown notes and metadata.
#include <algorithm>

#include "core/container/xml.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/opml/opml.hpp"
#include "writers/html/html.hpp"
#include "writers/markdown/markdown.hpp"
#include "writers/opml/opml.hpp"

namespace velorin::writers::opml {

using ast::Block;

namespace {

// Turns a document's blocks into nested outline elements. write has sectionize group the blocks
// into a flat list of sections linked by index, and render_section then walks down from each
// top-level one, writing the heading as inline HTML, the section's own blocks as a Markdown note,
// and then its children. Sections point into the document's blocks, so those must outlive the
// outline. Metadata goes through the same Markdown rendering but is escaped as element text.
std::string render_note(const ast::Blocks& blocks, std::uint64_t columns, core::WrapMode wrap) {
  return markdown::render_blocks(blocks, markdown::markdown_dialect(), columns, wrap);
}

// The text without the characters XML forbids and with the markup
// characters escaped; attribute values also escape quotes and the white
// space that XML readers would turn into spaces.
std::string escape_xml(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  if (attribute) {
    core::container::xml::escape_attribute(text, out);
  } else {
    core::container::xml::escape_text(text, out);
  }
  return out;
}

// Gives the first match, or null; the pointer refers into attr and lasts no longer than it.
const ast::Text* attribute(const ast::Attr& attr, std::string_view key) {
  for (const auto& [k, v] : attr.attributes)
    if (k == key) return &v;
  return nullptr;
}

// A feed attribute under the key reading gives it, or else under its OPML
// name, as headings written by hand (and older output) carry it.
const ast::Text* feed_value(const ast::Attr& attr, std::string_view carried, std::string_view opml) {
  if (const ast::Text* value = attribute(attr, carried)) return value;
  return attribute(attr, opml);
}

// A heading read from a feed outline (type rss) gives back the feed's
// attributes, and its text without the link to the feed that reading added.
void feed_outline(const Section& s, std::string& text, std::string& attributes) {
  // The leading section has no attributes, hence the null test.
  const ast::Text* type = s.attr ? feed_value(*s.attr, readers::opml::kFeedTypeKey, "type") : nullptr;
  // For other headings both text and attributes stay as the caller set them.
  if (!type || !readers::opml::is_outline_type(type->view(), "rss")) return;
  attributes += " type=\"" + escape_outline(type->view()) + '"';
  // Attributes come out in table order under their OPML names, and those the heading lacks are
  // left out.
  for (const readers::opml::FeedKey& key : readers::opml::kFeedKeys) {
    if (const ast::Text* value = feed_value(*s.attr, key.carried, key.opml)) {
      attributes += ' ';
      attributes += key.opml;
      attributes += "=\"" + escape_outline(value->view()) + '"';
    }
  }
  // Relies on the feed address being the first entry of the key table.
  const readers::opml::FeedKey& address = readers::opml::kFeedKeys[0];
  const ast::Text* feed = feed_value(*s.attr, address.carried, address.opml);
  // Only a heading that is a single link to exactly that address is unwrapped: a link "News" to
  // the feed becomes the text "News". Otherwise the rendered heading stays.
  if (feed && s.heading->size() == 1) {
    const auto* link = s.heading->front().get_if<ast::Inline::Link>();
    if (link && link->target->url == *feed) text = escape_outline(html::render_inline_line(link->content));
  }
}

}  // namespace

// A heading closes the open sections of its own or a deeper level and becomes a child of what
// remains. Levels 1, 3, 2, 1 give sections 0 to 3: 1 and 2 are both children of 0, and 3 is
// top-level. Skipped levels add no filler sections.
Outline sectionize(const ast::Blocks& blocks) {
  Outline outline;
  // The open sections, shallowest first, with their heading levels.
  std::vector<std::pair<std::size_t, std::int32_t>> open;
  for (const Block& b : blocks) {
    const auto* h = b.get_if<Block::Header>();
    if (!h) {
      if (open.empty() && outline.sections.empty()) {  // before the first heading
        outline.sections.push_back(Section{});
        outline.top.push_back(0);
      }
      // With nothing open, section 0 is the leading one: once a heading has come, the list of open
      // sections is never empty here, since each removal is followed by an addition.
      outline.sections[open.empty() ? 0 : open.back().first].body.push_back(&b);
      continue;
    }
    while (!open.empty() && open.back().second >= h->level) open.pop_back();
    // Links are indices because growing the vector may move the sections.
    const std::size_t index = outline.sections.size();
    outline.sections.push_back(Section{{}, {}, &h->content, &*h->attr});
    if (open.empty()) outline.top.push_back(index);
    else outline.sections[open.back().first].children.push_back(index);
    open.emplace_back(index, h->level);
  }
  return outline;
}

void render_section(const Outline& outline, std::size_t section, std::size_t depth, std::uint64_t columns,
                    core::WrapMode wrap, std::string& out) {
  // The recursion goes as deep as the headings nest, so each level runs through the stack guard. A
  // return inside the lambda ends just this section.
  core::stack::ensure_writer_stack([&] {
    const Section& s = outline.sections[section];
    std::string note;
    if (!s.body.empty()) {
      ast::Blocks body;
      body.reserve(s.body.size());
      for (const Block* b : s.body) body.push_back(*b);
      note = render_note(body, columns, wrap);
    }
    // An empty leading outline would read back as an empty heading.
    if (!s.heading && note.empty()) return;
    // The cap keeps very deep outlines from spending ever more output on indentation.
    const std::size_t indent = 2 * std::min(depth, core::limits::kOpmlIndentDepth);
    out.append(indent, ' ');
    std::string text, attributes;
    if (s.heading) {
      // The heading's HTML tags are themselves escaped, since they sit inside an attribute value.
      text = escape_outline(html::render_inline_line(*s.heading));
      // Must follow the line above, because it may replace the text.
      feed_outline(s, text, attributes);
    }
    out += "<outline text=\"";
    out += text;
    out += '"';
    out += attributes;
    if (!note.empty()) {
      out += " _note=\"";
      out += escape_outline(note);
      out += '"';
    }
    out += ">\n";
    for (std::size_t child : s.children) render_section(outline, child, depth + 1, columns, wrap, out);
    out.append(indent, ' ');
    out += "</outline>\n";
  });
}

std::string escape_outline(std::string_view text) { return escape_xml(text, true); }

core::Result<std::string> OpmlWriter::write(const ast::Document& document, const core::WriterOptions& options) const {
  const Outline outline = sectionize(document.blocks);
  std::string out;
  for (std::size_t top : outline.top)
    render_section(outline, top, 0, options.columns_or_default(), options.wrap, out);
  // Each element ends in a line feed, and the template supplies its own after the body.
  core::trim_trailing_line_feeds(out);
  return out;
}

core::Result<std::string> OpmlWriter::render_meta_inlines(const ast::Inlines& inlines,
                                                          const core::WriterOptions& options) const {
  ast::Blocks blocks;
  // The renderer takes blocks, so the inlines are wrapped in a plain one.
  blocks.push_back(Block(Block::Plain{inlines}));
  // False because metadata lands between tags, as in the template's title, not in an attribute.
  return escape_xml(render_note(blocks, options.columns_or_default(), options.wrap), false);
}

core::Result<std::string> OpmlWriter::render_meta_blocks(const ast::Blocks& blocks,
                                                         const core::WriterOptions& options) const {
  return escape_xml(render_note(blocks, options.columns_or_default(), options.wrap), false);
}

std::optional<std::string_view> OpmlWriter::default_template() const {
  // Head elements appear only for metadata that is set; several authors share one element, as in
  // "A; B".
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<opml version=\"2.0\">\n"
         "  <head>\n"
         "$if(title)$\n"
         "    <title>$title$</title>\n"
         "$endif$\n"
         "$if(date)$\n"
         "    <dateModified>$date$</dateModified>\n"
         "$endif$\n"
         "$if(author)$\n"
         "    <ownerName>$for(author)$$author$$sep$; $endfor$</ownerName>\n"
         "$endif$\n"
         "  </head>\n"
         "  <body>\n"
         "$body$\n"
         "  </body>\n"
         "</opml>\n";
}

}  // namespace velorin::writers::opml
