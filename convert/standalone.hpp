// Standalone output: metadata merging, template variables and rendering of a
// template (the caller's or the writer's own) around the body, with partials
// read from the template directory.
#pragma once

#include "ast/document.hpp"
#include "core/error.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "core/template/template.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velorin::convert::standalone {

using Value = core::templates::Value;

// A table of contents handed from the pipeline: either not built, or built
// before the sections were numbered (the block is absent when no header
// qualified).
struct TocSource {
    bool built = false;
    std::optional<ast::Block> block;

    static TocSource not_built() { return {}; }
    static TocSource built_from(std::optional<ast::Block> b) { return {true, std::move(b)}; }
};

// Option defaults, then the document's metadata, then the caller's metadata,
// later sources winning key by key.
void merge_metadata(ast::Document& doc, const core::WriterOptions& options);

// A metadata value as a template value. With a separator, block values are
// rendered whole and followed by it when not empty; without, only a single
// Plain or Para is rendered (as inlines).
core::Result<Value> meta_to_value(const ast::MetaValue& value, const core::Writer& writer,
                                  const core::WriterOptions& options,
                                  std::optional<std::string_view> separator);

// The template value and the JSON form from one rendering. The JSON form only
// ever holds strings, booleans, arrays and objects, so it is carried in the
// same value type (a list is an array, a map an object).
core::Result<std::pair<Value, Value>> meta_to_value_pair(const ast::MetaValue& value,
                                                         const core::Writer& writer,
                                                         const core::WriterOptions& options,
                                                         std::string_view template_separator,
                                                         std::string_view json_separator);

Value value_to_json(const Value& value);

// Compact JSON text of a value (no white space, members in key order).
std::string write_json(const Value& value);

// Plain-text views of title, date and author fields.
std::string plain_meta(const ast::MetaMap& meta, std::string_view key);
ast::Inlines plain_meta_inlines(const ast::MetaMap& meta, std::string_view key);
namespace author_plain_inlines {
std::pair<std::string, ast::Inlines> plain_one(const ast::MetaValue& value);
}

// The template variables for one standalone rendering.
core::Result<Value> build_context(const ast::Document& doc, const core::Writer& writer,
                                  std::string body, const core::WriterOptions& options,
                                  TocSource toc);

// The file name under which a partial is looked up: the name itself when it
// already has an extension (or `extension` is empty), else "name.extension".
std::string partial_file_name(std::string_view name, std::string_view extension);

// The final standalone output of a text writer.
core::Result<std::string> render(const core::Writer& writer, const ast::Document& doc,
                                 std::string body, const core::WriterOptions& options,
                                 std::string_view format_name, TocSource toc);

}  // namespace velorin::convert::standalone
