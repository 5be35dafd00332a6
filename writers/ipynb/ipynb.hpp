// The "ipynb" output format: a Jupyter notebook (nbformat 4.5). Top-level
// Divs with the class "cell" become typed cells; every run of other blocks
// becomes one markdown cell rendered by the markdown writer.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/interfaces.hpp"
#include "writers/ipynb/json/json.hpp"

namespace velorin::writers::ipynb {

class IpynbWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
};

// What the cells of one notebook share while it is built.
struct CellCounter {
  std::uint64_t next = 0;          // the position of the next cell
  std::set<std::string, std::less<>> used;  // ids given so far
};

// The cell's id: the explicit identifier when nbformat accepts it and no
// earlier cell took it, else a UUID-shaped hash of the position and source.
// Advances the counter for every cell.
std::string next_id(std::string_view explicit_id, std::string_view source, CellCounter& counter);

// Metadata as JSON; `typed` gives notebook-read strings their number or
// null type back (numbers as they read, the empty string as null).
Json meta_to_json(const ast::MetaValue& value, bool typed = false);
// A MetaBlocks value as text: each block's text, joined by blank lines.
std::string meta_blocks_text(const ast::Blocks& blocks);

// The text cut after every line feed, no empty piece.
Json source_lines(std::string_view text);
std::string format_to_mime(std::string_view format);
// A decimal 64-bit integer as a number, anything else null.
Json execution_count_json(const std::vector<std::pair<ast::Text, ast::Text>>& attributes);

core::Result<Json> markdown_cell(const ast::Blocks& blocks, const ast::Attr& attr,
                                 const core::WriterOptions& options, CellCounter& counter);
core::Result<Json> typed_cell(const ast::Attr& attr, const ast::Blocks& blocks,
                              const core::WriterOptions& options, CellCounter& counter);

}  // namespace velorin::writers::ipynb
