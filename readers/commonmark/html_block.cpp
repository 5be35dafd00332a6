/*
 * Recognises HTML at the start of a block by looking at characters only, with no state kept
 * between calls. marker_closed_kind turns an opening line into a kind number, and closes takes
 * that number to test a line for the matching end marker. scan_complete_tag walks one whole tag
 * and hands each attribute's value to scan_optional_attribute_value. Both scanners answer with a
 * flag and the index at which reading goes on.
 */
#include "readers/commonmark/html_block.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace velorin::readers::commonmark::html_block {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_st(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only, so the length and every index stay the same.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The lookup is a binary search, so the names must stay sorted and the array size must match their
// number; spare slots would be empty names at the end and break the order.
constexpr std::array<std::string_view, 62> kBlockTags = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption",
    "center", "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt",
    "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2",
    "h3", "h4", "h5", "h6", "head", "header", "hr", "html", "iframe", "legend", "li", "link",
    "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param",
    "search", "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title",
    "tr", "track", "ul"};

}  // namespace

// The comparison is exact, so the caller must lower-case the name first.
bool is_block_tag_name(std::string_view name) {
  return std::binary_search(kBlockTags.begin(), kBlockTags.end(), name);
}

int marker_closed_kind(std::string_view line) {
  auto starts = [&](std::string_view p) { return line.substr(0, p.size()) == p; };
  if (starts("<!--")) return 2;
  if (starts("<?")) return 3;
  if (starts("<![CDATA[")) return 5;
  if (line.size() > 2 && line[0] == '<' && line[1] == '!' && is_alpha(line[2])) return 4;
  // Ten characters are enough, as the longest opener, "<textarea", has nine.
  std::string l = lower(line.substr(0, 10));
  for (std::string_view t : {"<script", "<pre", "<style", "<textarea"}) {
    if (l.substr(0, t.size()) == t) {
      std::size_t k = t.size();
      // The name must end here: "<pre>" and a bare "<pre" are kind 1, "<prefix" is not.
      return k >= line.size() || is_st(line[k]) || line[k] == '>' ? 1 : 0;
    }
  }
  return 0;
}

bool closes(int kind, std::string_view line) {
  switch (kind) {
    case 1: {
      std::string l = lower(line);
      // Any of the four end tags closes the block, whichever one opened it.
      return l.find("</script>") != std::string::npos || l.find("</pre>") != std::string::npos ||
             l.find("</style>") != std::string::npos || l.find("</textarea>") != std::string::npos;
    }
    case 2: return line.find("-->") != std::string_view::npos;
    case 3: return line.find("?>") != std::string_view::npos;
    case 4: return line.find('>') != std::string_view::npos;
    case 5: return line.find("]]>") != std::string_view::npos;
    default: return false;
  }
}

std::pair<bool, std::size_t> scan_optional_attribute_value(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && is_st(s[j])) ++j;
  // Without "=" the index comes back unchanged, before any white space. Callers can thus tell that
  // there is no value, and the space still separates the next attribute.
  if (j >= s.size() || s[j] != '=') return {true, i};
  ++j;
  while (j < s.size() && is_st(s[j])) ++j;
  if (j >= s.size()) return {false, j};
  if (s[j] == '"' || s[j] == '\'') {
    // A quoted value runs to the next quote of the same sort and may hold ">" or line feeds.
    std::size_t close = s.find(s[j], j + 1);
    if (close == std::string_view::npos) return {false, s.size()};
    return {true, close + 1};
  }
  std::size_t k = j;
  while (k < s.size()) {
    char c = s[k];
    if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '<' || c == '=' || c == '>' ||
        c == '`' || c == '\n' || c == '\r')
      break;
    ++k;
  }
  // An unquoted value cannot be empty: "a=>" is refused.
  if (k == j) return {false, k};
  return {true, k};
}

std::pair<bool, std::size_t> scan_complete_tag(std::string_view s) {
  if (s.size() < 2 || s[0] != '<') return {false, 0};
  std::size_t i = 1;
  bool close = false;
  if (s[i] == '/') {
    close = true;
    ++i;
  }
  if (i >= s.size() || !is_alpha(s[i])) return {false, 0};
  ++i;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '-')) ++i;
  // A close tag may have spaces or tabs after its name but no attributes.
  if (close) {
    while (i < s.size() && is_st(s[i])) ++i;
    if (i < s.size() && s[i] == '>') return {true, i + 1};
    return {false, 0};
  }
  // In each round `i` is the end of the last name or value and `j` the next character after spaces
  // and tabs. A round either returns or consumes at least one character.
  while (true) {
    std::size_t j = i;
    while (j < s.size() && is_st(s[j])) ++j;
    if (j >= s.size()) return {false, 0};
    if (s[j] == '>') return {true, j + 1};
    if (s[j] == '/') {
      if (j + 1 < s.size() && s[j + 1] == '>') return {true, j + 2};
      return {false, 0};
    }
    // An attribute needs white space before it.
    if (j == i) return {false, 0};
    char c = s[j];
    if (!(is_alpha(c) || c == '_' || c == ':')) return {false, 0};
    ++j;
    while (j < s.size() &&
           (is_alpha(s[j]) || is_digit(s[j]) || s[j] == '_' || s[j] == '.' || s[j] == ':' || s[j] == '-'))
      ++j;
    auto [ok, next] = scan_optional_attribute_value(s, j);
    if (!ok) return {false, 0};
    // Continuing right behind the value is what makes the white space test refuse `<a b="1"c>`.
    i = next;
  }
}

}  // namespace velorin::readers::commonmark::html_block
