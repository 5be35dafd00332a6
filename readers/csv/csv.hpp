// The "csv" and "tsv" input formats: one table, the first record as its
// header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"

namespace velorin::readers::csv {

class CsvReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

class TsvReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

using Record = std::vector<std::string>;

// Records split at the delimiter and at CR, LF or CR LF; with quoting, a
// field that starts with '"' runs to the closing quote ('""' for one).
std::vector<Record> parse_records(std::string_view text, char delimiter, bool quoting);
// One table whose width is the first record's; filler cells for short rows
// come from the conversion's padding budget of `input_bytes`.
ast::Document build_document(std::vector<Record> records, std::size_t input_bytes);
// Words as Str, blank runs as one Space, or as k LineBreaks for k line feeds.
ast::Inlines field_inlines(std::string_view field);

}  // namespace velorin::readers::csv
