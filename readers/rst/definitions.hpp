// What references need before their definitions are reached (anonymous
// targets, footnote and citation bodies, substitution definitions), custom
// role definitions, and the reader of named hyperlink target lines.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/document.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst::definitions {

// Footnote and citation bodies stay unparsed until a reference needs them.
using Body = std::vector<std::string>;

struct SubstitutionText {
  std::string text;
};
struct SubstitutionImage {
  std::string url;
  ast::Attr attr;
  ast::Inlines alt;
};
using Substitution = std::variant<SubstitutionText, SubstitutionImage>;

struct Definitions {
  std::vector<std::string> anonymous_targets;
  std::vector<Body> auto_numbered_footnotes;
  std::vector<Body> auto_symbol_footnotes;
  std::vector<std::pair<std::string, Body>> citations;
  std::map<std::string, Substitution, std::less<>> substitutions;
  std::map<std::string, Body, std::less<>> footnotes;
};

// A role registered by the role directive.
struct RoleDef {
  std::vector<std::string> classes;
  std::optional<std::string> base;
  std::optional<std::string> format;
  std::optional<std::string> language;
};

struct NamedTarget {
  std::string name;  // as written, not trimmed or normalised
  std::string link;  // trimmed, continuation lines appended
};

// Reads ".. _name: link" (the leading ".." optional). The link continues on
// the lines index + 1 .. end - 1 indented more than `indent`. Nothing when
// the line is no well-formed named target.
std::optional<NamedTarget> parse_target(std::string_view line, const Lines& lines, std::size_t count,
                                        std::size_t index, std::size_t end, std::size_t indent);

}  // namespace velorin::readers::rst::definitions
