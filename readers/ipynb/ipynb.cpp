/*
 * Turns a notebook's JSON into a document: a markdown, code or raw cell becomes one division,
 * holding respectively the parsed Markdown, a code block followed by its outputs, or a raw block.
 * IpynbReader::read_media drives this and returns the document together with its media bag; read
 * calls it and keeps the document alone. The bag, the Markdown budgets and the AttachmentNames
 * live for the whole notebook and are handed from cell to cell. Within a markdown cell,
 * attachments must enter the bag before addresses are rewritten, because the rewriting looks up
 * the names they were stored under.
 */
#include "readers/ipynb/ipynb.hpp"

#include <map>
#include <unordered_map>

#include "core/media.hpp"
#include "core/uri.hpp"
#include "core/walk.hpp"
#include "readers/commonmark/reader.hpp"

namespace velorin::readers::ipynb {
namespace {

const std::string* string_at(const json::Value* v) { return v ? v->string() : nullptr; }

std::string raw_format(const json::Value* metadata) {
  const json::Value* key = nullptr;
  if (metadata && metadata->object()) {
    key = metadata->get("raw_mimetype");
    // "format" is consulted only when "raw_mimetype" is absent. A raw_mimetype that is there but
    // is no string still wins, and the result is then "ipynb".
    if (!key) key = metadata->get("format");
  }
  const std::string* value = string_at(key);
  if (!value) return "ipynb";
  static constexpr std::pair<std::string_view, std::string_view> kFormats[] = {
      {"text/html", "html"},       {"text/latex", "latex"}, {"application/pdf", "latex"},
      {"text/x-rst", "rst"},       {"text/restructuredtext", "rst"},
      {"text/markdown", "markdown"}, {"text/asciidoc", "asciidoc"},
  };
  for (const auto& [mime, format] : kFormats) {
    if (*value == mime) return std::string(format);
  }
  // A value outside the table passes through unchanged, so a format of "rst" stays "rst".
  return *value;
}

// Metadata entries follow the execution count as attributes. A code cell with id "a1", count 3 and
// metadata {"tags":["x"]} gets identifier a1, classes cell and code, and attributes
// execution_count=3 and tags=["x"].
ast::Attr cell_attr(const json::Value& cell, std::string_view type) {
  ast::Attr attr;
  if (const std::string* id = string_at(cell.get("id"))) attr.identifier = ast::Text(*id);
  attr.classes.push_back("cell");
  attr.classes.push_back(ast::Text(type));
  if (type == "code") {
    if (const json::Value* n = cell.get("execution_count")) {
      if (auto count = n->integer()) attr.attributes.emplace_back("execution_count", ast::Text(std::to_string(*count)));
    }
  }
  if (const json::Value* meta = cell.get("metadata")) {
    if (const json::Object* o = meta->object()) {
      for (const auto& [k, v] : *o) attr.attributes.emplace_back(ast::Text(k), ast::Text(attribute_value(v)));
    }
  }
  return attr;
}

// Attachments are named per cell, and cells without an identifier (every
// notebook before format 4.5) share one namespace: Jupyter calls every pasted
// picture image.png. A name that an earlier cell took for other bytes gets a
// number before its extension, so each cell keeps showing its own picture.
class AttachmentNames {
 public:
  // Only picks a name. The caller must insert the bytes under it before the next claim, since the
  // bag is what tells which names are taken. Equal bytes share one name; with image.png held by
  // other bytes the answer is image-2.png, then image-3.png for a third picture.
  std::string claim(const core::MediaBag& bag, const std::string& name, std::string_view bytes) {
    const core::media::MediaItem* held = bag.get(name);
    if (!held || held->data == bytes) return name;
    std::size_t dot = name.rfind('.');
    // With no dot, a leading dot or a slash after the last dot there is no extension, and the
    // number goes at the end: "a.b/pic" gives "a.b/pic-2".
    if (dot == std::string::npos || dot == 0 || name.find('/', dot) != std::string::npos) dot = name.size();
    // Kept between calls so that many pictures of one name don't each search from 2 again. It is
    // not advanced on return: the next claim tests that name once more and can share it when the
    // bytes match.
    std::size_t& next = next_[name];  // where the search for this name resumes
    if (next < 2) next = 2;
    for (;; ++next) {
      std::string candidate = name.substr(0, dot) + "-" + std::to_string(next) + name.substr(dot);
      const core::media::MediaItem* other = bag.get(candidate);
      if (!other || other->data == bytes) return candidate;
    }
  }

 private:
  std::unordered_map<std::string, std::size_t> next_;
};

core::Result<ast::Blocks> markdown_cell_blocks(const json::Value& cell, const core::ReaderOptions& options,
                                               core::MediaBag& bag, commonmark::Budgets& budgets,
                                               AttachmentNames& names) {
  core::ReaderOptions md = options;
  // Set on a copy, as the caller's options are const and serve the other cells too.
  md.greedy_paragraphs = true;
  auto doc = commonmark::read_markdown(joined_text(cell.get("source")), md, budgets);
  if (!doc) return doc.error();
  ast::Blocks blocks = std::move(doc.value().blocks);

  std::string prefix;
  if (const json::Value* id = cell.get("id")) {
    const std::string* s = id->string();
    // Cell a1 stores image.png as a1-image.png. An id that is no string gives the prefix "-", and
    // a cell without an id has none.
    prefix = (s ? *s : std::string()) + "-";
  }
  std::map<std::string, std::string, std::less<>> stored_as;  // this cell's attachments and their names in the bag
  if (const json::Value* att = cell.get("attachments")) {
    if (const json::Object* o = att->object()) {
      for (const auto& [name, bundle_value] : *o) {
        const json::Object* bundle = bundle_value.object();
        // An empty bundle has no first entry for the next line to point at.
        if (!bundle || bundle->empty()) continue;
        // The first entry is the fallback; the first image-like one replaces it if there is one.
        const std::pair<const std::string, json::Value>* chosen = &*bundle->begin();
        for (const auto& entry : *bundle) {
          if (is_image_like(entry.first)) {
            chosen = &entry;
            break;
          }
        }
        // Decoded before the name is claimed, because claim compares the bytes themselves.
        std::string bytes = decode_payload(chosen->first, chosen->second);
        std::string stored = names.claim(bag, prefix + name, bytes);
        // Keyed by the plain name, without the prefix, as that is what an address in the cell
        // says. This copy must come before stored is moved into the bag.
        stored_as.emplace(name, stored);
        bag.insert(std::move(stored), chosen->first, std::move(bytes));
      }
    }
  }
  // The attachment an address names, when the cell has it.
  auto attachment = [&](std::string_view url) -> std::optional<std::string> {
    // Drops the 11 characters of "attachment:". Both callers check for that prefix first; a
    // shorter address must not get here.
    url.remove_prefix(11);
    // The name as written is tried first, so an attachment whose own name contains "%20" is found
    // before any decoding.
    auto r = stored_as.find(url);
    // Jupyter writes the address of a file name with a space escaped
    // (attachment:my%20image.png) and the attachment's own name plain.
    if (r == stored_as.end() && url.find('%') != std::string_view::npos) r = stored_as.find(core::uri::percent_decode(url));
    if (r == stored_as.end()) return std::nullopt;
    return r->second;
  };
  auto in_bag = [&](std::string_view url) -> std::optional<std::string> {
    if (url.size() < 11 || !url.starts_with("attachment:")) return std::nullopt;
    if (auto stored = attachment(url)) return stored;
    // An attachment the cell lacks still gets the cell's prefix: in cell a1, attachment:gone.png
    // becomes a1-gone.png.
    return prefix + std::string(url.substr(11));
  };
  // A srcset address that names none of the cell's attachments is left as
  // written: it may be several addresses run together without spaces.
  auto in_cell = [&](std::string_view url) -> std::optional<std::string> {
    if (url.size() < 11 || !url.starts_with("attachment:")) return std::nullopt;
    return attachment(url);
  };
  core::walk::for_each_image_target(blocks, [&](ast::Target& t) {
    if (auto url = in_bag(t.url)) t.url = ast::Text(std::move(*url));
  });
  rewrite_raw_img_sources(blocks, in_bag, in_cell);
  return blocks;
}

}  // namespace

core::Result<core::ReadOutput> IpynbReader::read_media(std::string_view input,
                                                      const core::ReaderOptions& options) const {
  auto parsed = json::parse(input);
  if (!parsed) return parsed.error();
  // Refers into parsed, as do the pointers taken from it below, so parsed must outlive the loop
  // over the cells.
  const json::Value& nb = parsed.value();

  std::int64_t major = 4, minor = 0;
  // A missing or non-integer version counts as 4 and is read; 3 is refused below.
  if (const json::Value* v = nb.get("nbformat")) major = v->integer().value_or(4);
  if (major < 4) {
    return core::Error::unsupported_format("notebook format version " + std::to_string(major) +
                                           " (only nbformat 4 and later are read)");
  }
  if (const json::Value* v = nb.get("nbformat_minor")) minor = v->integer().value_or(0);

  const json::Value* metadata = nb.get("metadata");
  std::string language = "python";
  if (metadata) {
    if (const json::Value* ks = metadata->get("kernelspec")) {
      if (const std::string* lang = string_at(ks->get("language"))) language = *lang;
    }
  }

  ast::MetaMap jupyter;
  if (metadata && metadata->object()) {
    for (const auto& [k, v] : *metadata->object()) jupyter.insert(ast::Text(k), meta_value(v));
  }
  // Strings, the form meta_value gives to numbers as well. Defaults are written too, so a notebook
  // without a minor version records "0".
  jupyter.insert("nbformat", ast::MetaValue::string(ast::Text(std::to_string(major))));
  jupyter.insert("nbformat_minor", ast::MetaValue::string(ast::Text(std::to_string(minor))));

  core::ReadOutput out;
  out.document.meta.insert("jupyter", ast::MetaValue::map(std::move(jupyter)));
  // The markdown cells are one conversion: they share the budgets for
  // table padding and for note and reference copies.
  auto budgets = commonmark::Budgets::for_input(input.size());
  AttachmentNames names;
  const json::Value* cells = nb.get("cells");
  // Without a cell array the result is a document with metadata and no blocks, not an error.
  if (cells && cells->array()) {
    for (const json::Value& cell : *cells->array()) {
      const std::string* type = string_at(cell.get("cell_type"));
      if (!type) continue;
      ast::Blocks content;
      if (*type == "markdown") {
        auto blocks = markdown_cell_blocks(cell, options, out.media, budgets, names);
        // One markdown cell that fails to parse fails the whole notebook; the cells already built
        // are dropped.
        if (!blocks) return blocks.error();
        content = std::move(blocks.value());
      } else if (*type == "code") {
        ast::Attr code_attr;
        // The kernel's language, or "python" when none is named, becomes the class of each code
        // cell's block.
        code_attr.classes.push_back(ast::Text(language));
        content.push_back(ast::Block::code_block(std::move(code_attr), ast::Text(joined_text(cell.get("source")))));
        if (const json::Value* outputs = cell.get("outputs")) {
          if (const json::Array* a = outputs->array()) {
            for (const json::Value& o : *a) {
              if (auto b = output_block(o, out.media)) content.push_back(std::move(*b));
            }
          }
        }
      } else if (*type == "raw") {
        content.push_back(ast::Block::raw_block(ast::Text(raw_format(cell.get("metadata"))),
                                                ast::Text(joined_text(cell.get("source")))));
      } else {
        // A cell of another type is skipped without an error, like one with no type.
        continue;
      }
      out.document.blocks.push_back(ast::Block::div(cell_attr(cell, *type), std::move(content)));
    }
  }
  return out;
}

core::Result<ast::Document> IpynbReader::read(std::string_view input, const core::ReaderOptions& options) const {
  // The document's image addresses still name entries of the bag dropped here; a caller that needs
  // the pictures must use read_media.
  auto r = read_media(input, options);
  if (!r) return r.error();
  return std::move(r.value().document);
}

}  // namespace velorin::readers::ipynb
