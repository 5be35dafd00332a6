// The notebook: cutting the document into cells, the notebook metadata and
// cell identifiers.
#include <cstdio>

#include "ast/plain.hpp"
#include "core/stack.hpp"
#include "writers/ipynb/ipynb.hpp"

namespace velorin::writers::ipynb {

using ast::Block;
using ast::MetaValue;

namespace {

bool has_class(const ast::Attr& attr, std::string_view name) {
  for (const auto& c : attr.classes)
    if (c == name) return true;
  return false;
}

// nbformat accepts 1 to 64 characters of [A-Za-z0-9_-].
bool valid_cell_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The starting state is a parameter so that one result can seed another run. Multiplication wraps
// modulo 2^64, and any change to these steps changes every generated id.
std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

std::string next_id(std::string_view explicit_id, std::string_view source, CellCounter& counter) {
  // The position is taken before the explicit identifier is looked at, so giving one cell an
  // identifier does not shift the hashes of the cells after it.
  const std::uint64_t n = counter.next++;
  // When two cells ask for "intro", the first keeps it and the second falls through to the hash.
  if (valid_cell_id(explicit_id) && !counter.used.contains(explicit_id)) {
    counter.used.emplace(explicit_id);
    return std::string(explicit_id);
  }
  std::string bytes = std::to_string(n);
  // The zero byte ends the position's digits. Without it, position 1 with source "2x" and position
  // 12 with source "x" would hash the same bytes "12x".
  bytes += '\0';
  bytes += source;
  const std::uint64_t h1 = fnv1a(0xcbf29ce484222325ull, bytes);
  // One run gives 8 of the 16 bytes; the second run reads the same bytes from a different starting
  // state to fill the other 8.
  const std::uint64_t h2 = fnv1a(h1 ^ 0x9e3779b97f4a7c15ull, bytes);
  unsigned char b[16];
  for (int i = 0; i < 8; ++i) {
    // Shifts run from 56 down to 0, so the highest byte comes first whatever the machine's byte
    // order.
    b[i] = static_cast<unsigned char>(h1 >> (56 - 8 * i));
    b[8 + i] = static_cast<unsigned char>(h2 >> (56 - 8 * i));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 15];
    // Hyphens after bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 3 || i == 5 || i == 7 || i == 9) id += '-';
  }
  // Recorded so that a later explicit identifier equal to this one counts as taken.
  counter.used.insert(id);
  return id;
}

std::string meta_blocks_text(const ast::Blocks& blocks) {
  std::string out;
  bool first = true;
  for (const Block& b : blocks) {
    if (!first) out += "\n\n";
    first = false;
    // Kinds not listed add no text, though the blank line before them has already been written.
    switch (b.kind()) {
      case Block::Kind::Plain: out += ast::to_plain_text(b.as<Block::Plain>().content); break;
      case Block::Kind::Para: out += ast::to_plain_text(b.as<Block::Para>().content); break;
      case Block::Kind::Header: out += ast::to_plain_text(b.as<Block::Header>().content); break;
      case Block::Kind::CodeBlock: out += b.as<Block::CodeBlock>().text; break;
      case Block::Kind::RawBlock: out += b.as<Block::RawBlock>().text; break;
      default: break;
    }
  }
  return out;
}

namespace {

// Accepts the null pointer of a failed lookup and answers false for it, as for any value that is
// not a plain string.
bool decimal_digits(const MetaValue* v) {
  const auto* s = v ? v->get_if<MetaValue::MetaString>() : nullptr;
  if (!s || s->text.empty()) return false;
  for (char c : s->text.view())
    if (c < '0' || c > '9') return false;
  return true;
}

// Notebook metadata that the notebook reader produced: it always sets the
// two version numbers as plain strings, and it gives numbers and null as
// strings (a string that reads like one of them comes as text), so their
// JSON types can be given back.
bool read_from_notebook(const ast::MetaMap& jupyter) {
  return decimal_digits(jupyter.find("nbformat")) && decimal_digits(jupyter.find("nbformat_minor"));
}

}  // namespace

Json meta_to_json(const MetaValue& value, bool typed) {
  switch (value.kind()) {
    case MetaValue::Kind::MetaMap:
      return core::stack::ensure_writer_stack([&] {
        Json obj = Json::object();
        for (const auto& [k, v] : value.as<MetaValue::MetaMap>().map) obj.add(k.str(), meta_to_json(v, typed));
        return obj;
      });
    case MetaValue::Kind::MetaList:
      return core::stack::ensure_writer_stack([&] {
        Json arr = Json::array();
        for (const auto& v : value.as<MetaValue::MetaList>().items) arr.items.push_back(meta_to_json(v, typed));
        return arr;
      });
    case MetaValue::Kind::MetaBool: return Json::boolean_value(value.as<MetaValue::MetaBool>().value);
    case MetaValue::Kind::MetaString: {
      const ast::Text& text = value.as<MetaValue::MetaString>().text;
      if (typed && text.empty()) return Json::null();
      // With typed set, "3.10" prints as the number 3.10 with its final zero, while "007" stays a
      // string because is_json_number refuses it.
      if (typed && is_json_number(text.view())) return Json::number(text.str());
      return Json::string(text.str());
    }
    case MetaValue::Kind::MetaInlines:
      return Json::string(ast::to_plain_text(value.as<MetaValue::MetaInlines>().content));
    case MetaValue::Kind::MetaBlocks:
      return Json::string(meta_blocks_text(value.as<MetaValue::MetaBlocks>().content));
  }
  return Json::null();
}

core::Result<std::string> IpynbWriter::write(const ast::Document& document,
                                             const core::WriterOptions& options) const {
  // One counter serves the whole notebook, so cells must be built in document order for their
  // positions to be right.
  CellCounter counter;
  Json cells = Json::array();
  ast::Blocks run;
  const ast::Attr no_attr;
  auto flush = [&]() -> core::Status {
    // Without this test, two neighbouring cell Divs would get an empty markdown cell between them.
    if (run.empty()) return {};
    auto cell = markdown_cell(run, no_attr, options, counter);
    run.clear();
    if (!cell) return std::move(cell).error();
    cells.items.push_back(std::move(*cell));
    return {};
  };
  for (const Block& b : document.blocks) {
    const auto* div = b.get_if<Block::Div>();
    // Only top-level blocks are tested; a "cell" Div inside another block stays part of that
    // block's markdown.
    if (!div || !has_class(*div->attr, "cell")) {
      run.push_back(b);
      continue;
    }
    // The waiting blocks come before this Div, so their cell must be built first to keep both the
    // cell order and the counter right. Two paragraphs, a cell Div and a paragraph give three
    // cells.
    if (auto st = flush(); !st) return std::move(st).error();
    auto cell = typed_cell(*div->attr, div->content, options, counter);
    if (!cell) return std::move(cell).error();
    cells.items.push_back(std::move(*cell));
  }
  // Blocks after the last cell Div have no later Div to trigger their flush.
  if (auto st = flush(); !st) return std::move(st).error();

  Json metadata = Json::object();
  if (const MetaValue* jupyter = document.meta.find("jupyter")) {
    // A "jupyter" value that is not a map is ignored, and the metadata then prints as "{}".
    if (const auto* map = jupyter->get_if<MetaValue::MetaMap>()) {
      const bool typed = read_from_notebook(map->map);
      for (const auto& [k, v] : map->map) {
        // The version numbers belong at the notebook's top level, where fixed values are written
        // below, so the ones read from metadata are not repeated.
        if (k == "nbformat" || k == "nbformat_minor") continue;
        metadata.add(k.str(), meta_to_json(v, typed));
      }
    }
  }

  Json notebook = Json::object();
  notebook.add("cells", std::move(cells));
  notebook.add("nbformat", Json::number("4"));
  notebook.add("nbformat_minor", Json::number("5"));
  notebook.add("metadata", std::move(metadata));
  std::string out;
  notebook.write_to(out, 0);
  return out;
}

}  // namespace velorin::writers::ipynb
