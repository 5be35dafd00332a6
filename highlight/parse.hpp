// Reading syntax definitions (Kate XML) into grammars.
#pragma once

#include "highlight/grammar.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::highlight::parse {

// One element of the XML tree built before grammar assembly.
struct Node {
  std::string name;
  std::string text;
  std::vector<Node> children;
  std::vector<std::pair<std::string, std::string>> attributes;  // decoded

  const std::string* attribute(std::string_view key) const;
  const Node* child(std::string_view name) const;
};

// A failed parse: the XML reader's message, or none when the document has no
// language element.
struct ParseFailure {
  std::optional<std::string> message;
};

// Parses a whole definition. On failure returns null and fills *failure.
std::shared_ptr<Grammar> parse_grammar(std::string_view text, ParseFailure* failure = nullptr);

// The entity pre-pass: declarations found anywhere, expanded over the text.
std::string expand_entities(std::string_view text);
// Reads the (expanded) XML into a tree; the root has an empty name.
bool read_tree(std::string_view xml, Node& root, std::string& error);
// Decodes character and the five predefined entity references.
std::string unescape_xml(std::string_view text);
bool is_truthy(std::string_view text);
// Splits at sep, trims each piece, drops empty pieces.
std::vector<std::string> split_list(std::string_view text, char sep);
// Trims Unicode white space from both ends.
std::string_view trim(std::string_view text);
// Optional sign, then decimal digits fitting 64 bits; anything else fails.
std::optional<std::int64_t> parse_i64(std::string_view text);
// Optional '+', then decimal digits fitting 64 unsigned bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);

std::optional<Rule> build_rule(const Node& node);

}  // namespace velorin::highlight::parse
