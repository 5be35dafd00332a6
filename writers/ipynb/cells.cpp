// Markdown, code and raw cells, their outputs and attachments.
#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "ast/unicode.hpp"
#include "core/media.hpp"
#include "core/uri.hpp"
#include "core/walk.hpp"
#include "readers/ipynb/ipynb.hpp"
#include "writers/ipynb/ipynb.hpp"
#include "writers/markdown/markdown.hpp"

namespace velorin::writers::ipynb {

using ast::Block;
using ast::Inline;
using Attributes = std::vector<std::pair<ast::Text, ast::Text>>;

namespace {

// The match is on the whole class name and its case, at whatever position it stands. Cell kinds
// and output divs are both told apart this way.
bool has_class(const ast::Attr& attr, std::string_view name) {
  return std::find(attr.classes.begin(), attr.classes.end(), name) != attr.classes.end();
}

// The entries go in as they stand: nothing here sorts them or looks for a repeated key, so both
// are up to the caller.
Json object_of(std::vector<JsonEntry> entries) {
  Json obj = Json::object();
  obj.entries = std::move(entries);
  return obj;
}

// The path as a double-quoted literal for error messages.
std::string quoted(std::string_view path) {
  std::string out;
  escape_string(path, out);
  return out;
}

// One entry of a mime bundle, used both in an output's data and in a cell's attachments. The value
// is an array of lines for SVG and one base64 string for other types.
struct ImageEntry {
  std::string mime;
  Json value;
};

// A path the media bag does not hold is an error, and the callers pass it up, so one lost picture
// fails its whole cell rather than leaving a gap.
core::Result<ImageEntry> image_entry(std::string_view path, const core::media::MediaBag& media) {
  const core::media::MediaItem* item = media.get(path);
  if (!item)
    return core::Error::unrepresentable("an image output references the file " + quoted(path) +
                                        ", whose bytes are not available");
  // A picture whose reader knew no type (an office package's manifest may
  // leave it empty) still keeps its bytes: the type its name gives, else
  // the generic binary one.
  std::string mime = item->mime && !item->mime->empty() ? *item->mime
                                : core::media::image_mime_for_extension(path).value_or("application/octet-stream");
  // SVG is text, so it is stored as lines like any other source. It goes through utf8_lossy first
  // because JSON strings cannot hold arbitrary bytes.
  if (mime == "image/svg+xml") return ImageEntry{std::move(mime), source_lines(unicode::utf8_lossy(item->data))};
  return ImageEntry{std::move(mime), Json::string(core::media::base64::encode_mime(item->data))};
}

// Null for every other kind of block, so a picture in a heading or a list is not seen by
// first_image.
const ast::Inlines* own_inlines(const Block& b) {
  if (const auto* p = b.get_if<Block::Plain>()) return &p->content;
  if (const auto* p = b.get_if<Block::Para>()) return &p->content;
  return nullptr;
}

// The first Image directly among the block's inlines.
const Inline::Image* first_image(const Block& b) {
  // Only the top level is searched: an image wrapped in a link or emphasis is not found.
  const ast::Inlines* inl = own_inlines(b);
  if (!inl) return nullptr;
  for (const Inline& i : *inl)
    if (const auto* img = i.get_if<Inline::Image>()) return img;
  return nullptr;
}

// The result points into the blocks and must not outlive them. Null means there is no code block,
// while a block without text gives a pointer to an empty text.
const ast::Text* first_code_text(const ast::Blocks& blocks) {
  for (const Block& b : blocks)
    if (const auto* c = b.get_if<Block::CodeBlock>()) return &c->text;
  return nullptr;
}

// The first entry with the key wins. A missing key and an empty value look the same to the caller.
std::string attribute_value(const Attributes& attrs, std::string_view key) {
  for (const auto& [k, v] : attrs)
    if (k == key) return v.str();
  return {};
}

// An output's data bundle; `metadata` gets the attributes (size and
// others) of its first picture that has some, under the picture's media
// type: notebook front ends look a picture's metadata up by the type they
// show.
core::Result<Json> data_bundle(const ast::Blocks& blocks, const core::media::MediaBag& media, Json& metadata) {
  // Each block adds at most one entry: its first image, its code as plain text, or its raw text
  // under the type of its format. Other blocks, such as a paragraph without an image, add nothing.
  Json data = Json::object();
  metadata = Json::object();
  bool sized = false;
  for (const Block& b : blocks) {
    if (const Inline::Image* img = first_image(b)) {
      auto entry = image_entry(img->target->url, media);
      if (!entry) return std::move(entry).error();
      // A picture without attributes leaves the flag unset, so a later one can still supply the
      // metadata. This must run before the data entry is added, as that moves the media type away.
      if (!sized && !img->attr->attributes.empty()) {
        metadata.add(entry->mime, object_of(attribute_metadata(img->attr->attributes)));
        sized = true;
      }
      data.add(std::move(entry->mime), std::move(entry->value));
    } else if (const auto* c = b.get_if<Block::CodeBlock>()) {
      data.add("text/plain", source_lines(c->text));
    } else if (const auto* r = b.get_if<Block::RawBlock>()) {
      data.add(format_to_mime(r->format), source_lines(r->text));
    }
  }
  return data;
}

// Traceback entries are lines without their line feeds: front ends join
// them with one.
Json traceback_lines(std::string_view text) {
  // Unlike source_lines, this drops the line feeds but keeps blank lines: "a\n\nb\n" gives "a", ""
  // and "b". A final line feed opens no further entry, and empty text gives an empty array.
  Json arr = Json::array();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    arr.items.push_back(Json::string(std::string(text.substr(start, nl - start))));
    start = nl + 1;
  }
  return arr;
}

core::Result<Json> output_object(const ast::Attr& attr, const ast::Blocks& blocks, const core::media::MediaBag& media) {
  // The second class names the kind of output. With fewer than two classes the kind is empty,
  // which ends in the display_data branch.
  const std::string kind = attr.classes.size() > 1 ? attr.classes[1].str() : std::string();
  Json out = Json::object();
  if (kind == "stream") {
    out.add("output_type", Json::string("stream"));
    // At least two classes are present in this branch, so anything but exactly two means that a
    // third exists and can be read as the stream's name.
    out.add("name", Json::string(attr.classes.size() == 2 ? std::string("stdout") : attr.classes[2].str()));
    const ast::Text* text = first_code_text(blocks);
    out.add("text", source_lines(text ? text->view() : std::string_view()));
  } else if (kind == "execute_result") {
    out.add("output_type", Json::string("execute_result"));
    out.add("execution_count", execution_count_json(attr.attributes));
    // data_bundle fills this while it builds the data, so it can be added to the output only after
    // that call has succeeded.
    Json metadata;
    auto data = data_bundle(blocks, media, metadata);
    if (!data) return std::move(data).error();
    out.add("metadata", std::move(metadata));
    out.add("data", std::move(*data));
  } else if (kind == "error") {
    out.add("output_type", Json::string("error"));
    out.add("ename", Json::string(attribute_value(attr.attributes, "ename")));
    out.add("evalue", Json::string(attribute_value(attr.attributes, "evalue")));
    const ast::Text* text = first_code_text(blocks);
    out.add("traceback", traceback_lines(text ? text->view() : std::string_view()));
  } else {
    // The fallback for every kind not matched above, including an unknown or missing one, so the
    // output is kept rather than refused.
    out.add("output_type", Json::string("display_data"));
    Json metadata;
    auto data = data_bundle(blocks, media, metadata);
    if (!data) return std::move(data).error();
    out.add("metadata", std::move(metadata));
    out.add("data", std::move(*data));
  }
  return out;
}

// Builds the cell from its direct children: the first code block is the source, and divs with the
// class "output" become outputs in document order. Further code blocks and other content are not
// written. The media pointer in the options must be set once there is an output.
core::Result<Json> code_cell(const ast::Attr& attr, const ast::Blocks& blocks, const core::WriterOptions& options,
                             CellCounter& counter) {
  const ast::Text* source = nullptr;
  Json outputs = Json::array();
  for (const Block& b : blocks) {
    if (const auto* c = b.get_if<Block::CodeBlock>()) {
      if (!source) source = &c->text;
    } else if (const auto* d = b.get_if<Block::Div>()) {
      if (!has_class(*d->attr, "output")) continue;
      auto out = output_object(*d->attr, d->content, *options.media);
      if (!out) return std::move(out).error();
      outputs.items.push_back(std::move(*out));
    }
  }
  const std::string_view text = source ? source->view() : std::string_view();
  Json cell = Json::object();
  cell.add("cell_type", Json::string("code"));
  cell.add("execution_count", execution_count_json(attr.attributes));
  // The count has just been written as a field of the cell itself, so it is named here to be kept
  // out of the metadata.
  cell.add("metadata", object_of(attribute_metadata(attr.attributes, {"execution_count"})));
  cell.add("outputs", std::move(outputs));
  cell.add("source", source_lines(text));
  cell.add("id", Json::string(next_id(attr.identifier, text, counter)));
  return cell;
}

Json raw_cell(const ast::Attr& attr, const ast::Blocks& blocks, CellCounter& counter) {
  // The loop assigns on each pass and stops at the first raw block. If there is none, the last
  // assignment leaves this null, and the cell gets an empty source.
  const Block::RawBlock* raw = nullptr;
  for (const Block& b : blocks)
    if ((raw = b.get_if<Block::RawBlock>())) break;
  std::string_view text = raw ? raw->text.view() : std::string_view();
  // "ipynb" is what the reader names a raw cell without a type: a type of
  // that name would keep the cell out of every export of the notebook.
  const bool typed = raw && raw->format != "ipynb";
  // The cell's other metadata (tags, flags) is kept as in the other cells;
  // the raw block's format stands for raw_mimetype.
  std::vector<JsonEntry> entries =
      typed ? attribute_metadata(attr.attributes, {"raw_mimetype"}) : attribute_metadata(attr.attributes);
  if (typed) {
    JsonEntry type{"raw_mimetype", Json::string(format_to_mime(raw->format))};
    // The type is inserted where its key sorts, which relies on the entries being in key order
    // already: between "collapsed" and "tags", for example.
    auto at = std::upper_bound(entries.begin(), entries.end(), type,
                               [](const JsonEntry& a, const JsonEntry& b) { return a.key < b.key; });
    entries.insert(at, std::move(type));
  }
  Json metadata = object_of(std::move(entries));
  Json cell = Json::object();
  cell.add("cell_type", Json::string("raw"));
  cell.add("metadata", std::move(metadata));
  cell.add("source", source_lines(text));
  cell.add("id", Json::string(next_id(attr.identifier, text, counter)));
  return cell;
}

}  // namespace

// Each line keeps its line feed, so joining the entries gives back the exact text: "a\nb" becomes
// "a\n" and "b". Empty text gives an empty array, and a final line feed adds no empty entry.
Json source_lines(std::string_view text) {
  Json arr = Json::array();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    arr.items.push_back(Json::string(std::string(text.substr(start, end - start))));
    start = end;
  }
  return arr;
}

// Several HTML formats share one type, so the mapping cannot be reversed. An unlisted name is
// returned unchanged, which lets a format that is already a media type pass through.
std::string format_to_mime(std::string_view format) {
  if (format == "rst") return "text/restructuredtext";
  if (format == "html" || format == "html5" || format == "html4" || format == "revealjs") return "text/html";
  if (format == "latex") return "text/latex";
  if (format == "markdown") return "text/markdown";
  if (format == "asciidoc") return "text/asciidoc";
  return std::string(format);
}

// The first execution_count attribute decides, even if it is unusable and a later one is not.
// Anything but a whole number in the signed 64-bit range becomes null.
Json execution_count_json(const Attributes& attributes) {
  for (const auto& [k, v] : attributes) {
    if (k != "execution_count") continue;
    std::string_view s = v.view();
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts a minus but no plus.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    // This turns away an empty value, a lone sign, a second sign and forms such as "1.5".
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Json::null();
    // Parse with the sign so that the most negative value stays in range.
    std::string signed_text = negative ? "-" + std::string(s) : std::string(s);
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), n);
    if (ec != std::errc() || p != signed_text.data() + signed_text.size()) return Json::null();
    // Printing the parsed number again gives a valid JSON form: "+7" becomes 7 and "007" becomes
    // 7, as JSON allows neither a plus nor leading zeros.
    return Json::number(std::to_string(n));
  }
  return Json::null();
}

// Image addresses are rewritten in a copy of the blocks first, while the paths are collected. The
// attachments are then built from those paths and the markdown is rendered from the copy.
core::Result<Json> markdown_cell(const ast::Blocks& blocks, const ast::Attr& attr,
                                 const core::WriterOptions& options, CellCounter& counter) {
  ast::Blocks copy = blocks;
  // Being a set, it attaches a picture once however often the cell shows it, and gives the
  // attachments a stable order.
  std::set<std::string> moved;  // byte order
  const core::media::MediaBag& media = *options.media;
  core::walk::for_each_image_target(copy, [&](ast::Target& target) {
    // Addresses the bag does not hold, such as web links, stay as they are.
    if (!media.contains(target.url)) return;
    // The path must be saved before the next line overwrites it, since it is the key for both the
    // attachment and the media lookup.
    moved.insert(target.url.str());
    target.url = "attachment:" + target.url.str();
  });
  auto attach = [&](std::string_view src) -> std::optional<std::string> {
    std::string path(src);
    // A srcset address carries the spaces and commas of a name escaped.
    if (!media.contains(path) && path.find('%') != std::string::npos) path = core::uri::percent_decode(src);
    // The path as written is tried before the decoded one, so a file whose real name contains a
    // percent sign is still found.
    if (!media.contains(path)) return std::nullopt;
    moved.insert(path);
    return "attachment:" + path;
  };
  readers::ipynb::rewrite_raw_img_sources(copy, attach, attach);
  Json attachments = Json::object();
  for (const std::string& path : moved) {
    auto entry = image_entry(path, media);
    if (!entry) return std::move(entry).error();
    Json one = Json::object();
    one.add(std::move(entry->mime), std::move(entry->value));
    attachments.add(path, std::move(one));
  }

  // An empty set means the caller switched nothing on: the notebook's own
  // markdown set stands in. Copy the options only then.
  std::optional<core::WriterOptions> own_options;
  if (options.extensions.is_empty()) {
    using enum core::extensions::Extension;
    own_options = options;
    own_options->extensions = core::Extensions{strikeout,          pipe_tables,          task_lists,
                                               autolink_bare_uris, tex_math_dollars,     raw_html,
                                               auto_identifiers,   gfm_auto_identifiers, fenced_code_blocks,
                                               backtick_code_blocks, intraword_underscores};
  }
  const core::WriterOptions& cell_options = own_options ? *own_options : options;
  const markdown::Dialect dialect = markdown::markdown_dialect();
  // Rendering has to follow both rewrites, or the text would still hold the old paths. Final line
  // feeds are then removed so that the last source line has none.
  std::string source = markdown::render_dialect(copy, cell_options, dialect.extensions, false);
  while (!source.empty() && source.back() == '\n') source.pop_back();

  Json cell = Json::object();
  cell.add("cell_type", Json::string("markdown"));
  cell.add("metadata", object_of(attribute_metadata(attr.attributes)));
  cell.add("source", source_lines(source));
  if (!attachments.entries.empty()) cell.add("attachments", std::move(attachments));
  // The id is made with the trimmed source, the same text the cell stores.
  cell.add("id", Json::string(next_id(attr.identifier, source, counter)));
  return cell;
}

// "code" is tested before "raw", so a cell with both classes is a code cell. One with neither is
// written as markdown, whatever its other classes.
core::Result<Json> typed_cell(const ast::Attr& attr, const ast::Blocks& blocks, const core::WriterOptions& options,
                              CellCounter& counter) {
  if (has_class(attr, "code")) return code_cell(attr, blocks, options, counter);
  if (has_class(attr, "raw")) return raw_cell(attr, blocks, counter);
  return markdown_cell(blocks, attr, options, counter);
}

}  // namespace velorin::writers::ipynb
