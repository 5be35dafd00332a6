// Document metadata at the very start of markdown input: a YAML block
// between "---" lines, a title block of "%" lines, or a block of
// "Key: value" lines, each behind its own extension. Only one block is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/error.hpp"
#include "core/options.hpp"
#include "readers/commonmark/budgets.hpp"
#include "readers/commonmark/yaml.hpp"

namespace velorin::readers::commonmark::frontmatter {

struct FrontMatter {
  std::string_view body;  // the text after the block: a view of the text given
  ast::MetaMap meta;
};

// Nothing when the input starts with no front matter (the whole input is
// the body); the metadata error when a YAML block does not parse.
// Metadata values that are markdown documents draw from `budgets`.
core::Result<std::optional<FrontMatter>> extract(std::string_view text, const core::ReaderOptions& options,
                                                 Budgets& budgets);

ast::MetaValue yaml_to_meta(const yaml::Yaml& value, const core::ReaderOptions& options, Budgets& budgets);

// A plain YAML scalar typed by its whole text.
struct PlainScalar {
  enum class Kind { Null, Bool, Number, Text };
  Kind kind = Kind::Text;
  bool flag = false;  // Bool
  std::string text;   // Number: the canonical text; Text: the scalar itself
};
PlainScalar type_plain(std::string_view text);

// "Key: value": the key without white space, lower-cased, and the value
// after the first colon, untrimmed.
std::optional<std::pair<std::string, std::string_view>> meta_key_line(std::string_view line);

// Stores one field of a key-value block: words become Str, separated by
// Space within a line and SoftBreak between lines; no markdown parsing.
void insert_meta_field(ast::MetaMap& map, std::string key, const std::vector<std::string_view>& lines);

}  // namespace velorin::readers::commonmark::frontmatter
