// What references need before their definitions are reached (anonymous
// targets, footnote and citation bodies, substitution definitions), custom
// role definitions, and the reader of named hyperlink target lines.
#pragma once

#include <cstddef>
#include <cstdint>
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
  std::optional<std::string> target;  // where the image links, as the directive's target option
  std::size_t size = 0;  // bytes each reference copies: URL, target, attributes and alt text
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

// One pass over all lines: anonymous targets, footnote and citation bodies
// and substitution definitions, outside the bodies of explicit markup.
Definitions collect_definitions(const Lines& lines, std::size_t count);

// The unicode substitution's argument: code points (U+, 0x, \u, \x, u, x or
// &#x...;) become characters, other words stay, ".." ends it.
std::string unicode_chars(std::string_view text);
std::optional<char32_t> code_point(std::string_view hex);

// The broken-down UTC time of a date substitution.
struct DateParts {
  std::int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t weekday = 4;  // Sunday = 0
  std::int64_t yday = 1;     // 1 January = 1

  static DateParts from_seconds(std::int64_t seconds);
  // (ISO week-based year, ISO week number)
  std::pair<std::int64_t, std::int64_t> iso_week() const;
};

// The current UTC time formatted with strftime-like directives; an empty
// format is "%Y-%m-%d".
std::string format_date(std::string_view format);
// The same at a given number of seconds since the epoch (negative counts
// as 0).
std::string format_date(std::string_view format, std::int64_t seconds);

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
