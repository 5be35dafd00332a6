// The metadata of a standalone markdown document as a YAML block. Every
// text, inline and block value is first rendered as markdown by the writer
// of the body; only the result is placed in the YAML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::writers::markdown::yaml {

// "---\n" ... "---" (no line feed after it); nothing for empty metadata.
core::Result<std::optional<std::string>> yaml_metadata_block(const core::Writer& writer, const ast::MetaMap& meta,
                                                             const core::WriterOptions& options);
core::Status yaml_field(std::string& out, const core::Writer& writer, std::string_view key,
                        const ast::MetaValue& value, std::size_t level, const core::WriterOptions& options);
core::Status yaml_seq_item(std::string& out, const core::Writer& writer, const ast::MetaValue& value,
                           std::size_t level, const core::WriterOptions& options);
void push_yaml_scalar(std::string& out, std::string_view indent, std::string_view key, std::string_view text);
void push_yaml_scalar_item(std::string& out, std::string_view indent, std::string_view text);
// The lines of the text two spaces in from the indent; empty lines bare.
void push_yaml_literal(std::string& out, std::string_view indent, std::string_view text);
// The text itself, or a double-quoted copy where it would read back as
// something else.
std::string yaml_inline_scalar(std::string_view text);

}  // namespace velorin::writers::markdown::yaml
