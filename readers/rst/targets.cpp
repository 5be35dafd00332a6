/*
 * Reads a target such as "_name: link" into a name and a link. The name, quoted or plain, is cut
 * off at its colon first; the rest of the line and the deeper-indented lines below it then make up
 * the link.
 */
#include "readers/rst/definitions.hpp"

#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/references.hpp"

namespace velorin::readers::rst::definitions {

std::optional<NamedTarget> parse_target(std::string_view line, const Lines& lines, std::size_t count,
                                        std::size_t index, std::size_t end, std::size_t indent) {
  if (line.substr(0, 2) == "..") line.remove_prefix(2);
  line = trim_start(line);
  // At least two bytes are needed, so that after[0] below exists.
  if (line.size() < 2 || line[0] != '_') return std::nullopt;
  std::string_view after = line.substr(1);
  NamedTarget t;
  std::string_view link;
  if (after[0] == '`') {
    // An escaped backquote is part of the name: "`a\`b`" names "a`b".
    std::size_t close = 1;
    while (close < after.size() && after[close] != '`') close += after[close] == '\\' ? 2 : 1;
    // A backslash as the last byte moves close past the end, hence ">=" here.
    if (close >= after.size()) return std::nullopt;
    t.name = inline_helpers::remove_escapes(after.substr(1, close - 1));
    std::string_view rest = trim_start(after.substr(close + 1));
    if (rest.empty() || rest[0] != ':') return std::nullopt;
    link = rest.substr(1);
  } else {
    std::size_t k = 0;
    std::size_t colon = std::string_view::npos;
    while (k < after.size()) {
      if (after[k] == '\\') {
        k += 2;  // the escaped character is ordinary (its later bytes are never ':')
        continue;
      }
      // A colon ends the name only before a space or the line's end: "a:b: x" names "a:b".
      if (after[k] == ':' && (k + 1 == after.size() || after[k + 1] == ' ')) {
        colon = k;
        break;
      }
      ++k;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    // Every escape is undone: "a\\b\ c\:d" names "a\bc:d".
    t.name = inline_helpers::remove_escapes(after.substr(0, colon));
    link = after.substr(colon + 1);
  }
  t.link = std::string(trim(link));
  std::size_t stop = end < count ? end : count;
  for (std::size_t k = index + 1; k < stop; ++k) {
    const std::string& l = lines[k];
    if (is_blank(l) || indent_of(l) <= indent) continue;
    // Joined without a space, so a link broken over lines is whole again: "docs/" and "intro" give
    // "docs/intro".
    t.link.append(trim(l));
  }
  return t;
}

}  // namespace velorin::readers::rst::definitions
