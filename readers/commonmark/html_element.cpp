/*
 * Parses open and close tags whose names are block tags and follows how deeply an element is
 * nested. parse_open_tag collects the name, the attributes and the index after the tag, leaving
 * the extent of each value to html_block. scan_depth runs over a text and uses parse_open_tag and
 * close_tag_at to count the open elements of one name until the outermost is closed. Names are
 * lower-cased before they are compared, so a name passed in must be lower-case already.
 */
#include "readers/commonmark/html_element.hpp"

#include "ast/unicode.hpp"
#include "readers/commonmark/html_block.hpp"
#include "readers/commonmark/inline/scan.hpp"

namespace velorin::readers::commonmark::html_element {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_st(char c) { return c == ' ' || c == '\t'; }
bool is_name_char(char c) { return is_alpha(c) || is_digit(c) || c == '-'; }

// Tag name at i (a letter first); returns the index after it.
std::size_t scan_name(std::string_view s, std::size_t i) {
  // An unchanged index means that there is no name here; parse_close_tag relies on this.
  if (i >= s.size() || !is_alpha(s[i])) return i;
  ++i;
  while (i < s.size() && is_name_char(s[i])) ++i;
  return i;
}

// Appends to `out`, one entry per run of characters that are not white space; a blank value adds
// nothing.
void split_classes(std::string_view value, std::vector<ast::Text>& out) {
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(value, i);
    if (unicode::is_white_space(c)) continue;
    std::size_t end = i;
    while (end < value.size()) {
      std::size_t k = end;
      char32_t d = unicode::decode_utf8(value, k);
      if (unicode::is_white_space(d)) break;
      end = k;
    }
    out.emplace_back(value.substr(start, end - start));
    i = end;
  }
}

}  // namespace

// Valid UTF-8 is copied as it is. Otherwise each character is decoded and written again, so bad
// bytes become whatever decode_utf8 gives for them.
std::string bytes_to_string(std::string_view bytes) {
  if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) unicode::append_utf8(out, unicode::decode_utf8(bytes, i));
  return out;
}

std::string ascii_lower(std::string_view bytes) {
  std::string out = bytes_to_string(bytes);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Gives nothing for a tag that is incomplete or malformed or whose name is no block tag. The index
// in `end` counts from the "<".
std::optional<OpenTag> parse_open_tag(std::string_view s) {
  if (s.size() < 2 || s[0] != '<' || !is_alpha(s[1])) return std::nullopt;
  std::size_t i = scan_name(s, 1);
  OpenTag tag;
  tag.name = ascii_lower(s.substr(1, i - 1));
  if (!html_block::is_block_tag_name(tag.name)) return std::nullopt;
  bool class_set = false;
  while (true) {
    std::size_t j = i;
    while (j < s.size() && is_st(s[j])) ++j;
    if (j >= s.size()) return std::nullopt;
    if (s[j] == '>') {
      tag.end = j + 1;
      return tag;
    }
    if (s[j] == '/' && j + 1 < s.size() && s[j + 1] == '>') {
      tag.end = j + 2;
      tag.self_closing = true;
      return tag;
    }
    if (j == i) return std::nullopt;
    char c = s[j];
    if (!(is_alpha(c) || c == '_' || c == ':')) return std::nullopt;
    std::size_t name_start = j++;
    while (j < s.size() &&
           (is_alpha(s[j]) || is_digit(s[j]) || s[j] == '_' || s[j] == '.' || s[j] == ':' || s[j] == '-'))
      ++j;
    std::string name = ascii_lower(s.substr(name_start, j - name_start));
    auto [ok, next] = html_block::scan_optional_attribute_value(s, j);
    if (!ok) return std::nullopt;
    std::string value;
    // An equal index means an attribute without a value, which is kept with an empty one.
    // Otherwise the scanner has already found "=" and a value, so the loops below need no bounds
    // check. With a quote at v = 5 and next = 9, the text inside is the 2 characters from 6.
    if (next != j) {
      // Skip to the value after "=" and white space.
      std::size_t v = j;
      while (is_st(s[v])) ++v;
      ++v;  // "="
      while (is_st(s[v])) ++v;
      // Character references are decoded, as in spans: the writers escape
      // the value again.
      if (s[v] == '"' || s[v] == '\'')
        scan::append_decoded(value, bytes_to_string(s.substr(v + 1, next - v - 2)));
      else
        scan::append_decoded(value, bytes_to_string(s.substr(v, next - v)));
    }
    if (name == "id") {
      // A later id replaces an earlier one, while other repeated attributes are all kept in order.
      tag.attributes.identifier = value;
    } else if (name == "class") {
      // The first class attribute that yields a class wins; an empty one before it does not count.
      if (!class_set) {
        split_classes(value, tag.attributes.classes);
        class_set = !tag.attributes.classes.empty();
      }
    } else {
      tag.attributes.attributes.emplace_back(ast::Text(name), ast::Text(value));
    }
    i = next;
  }
}

std::pair<bool, std::size_t> parse_close_tag(std::string_view s) {
  if (s.size() < 3 || s[0] != '<' || s[1] != '/') return {false, 0};
  std::size_t i = scan_name(s, 2);
  if (i == 2) return {false, 0};
  if (!html_block::is_block_tag_name(ascii_lower(s.substr(2, i - 2)))) return {false, 0};
  while (i < s.size() && is_st(s[i])) ++i;
  if (i < s.size() && s[i] == '>') return {true, i + 1};
  return {false, 0};
}

// Takes the whole run of name characters, so "</divx>" does not close "div". The index returned
// counts from the start of `s`, not from `lt`.
std::pair<bool, std::size_t> close_tag_at(std::string_view s, std::size_t lt, std::string_view name) {
  if (lt + 2 > s.size() || s[lt] != '<' || s[lt + 1] != '/') return {false, 0};
  std::size_t i = lt + 2;
  while (i < s.size() && is_name_char(s[i])) ++i;
  if (i == lt + 2 || ascii_lower(s.substr(lt + 2, i - lt - 2)) != name) return {false, 0};
  while (i < s.size() && is_st(s[i])) ++i;
  if (i < s.size() && s[i] == '>') return {true, i + 1};
  return {false, 0};
}

// `depth` is the number of elements already open. With depth 1, "<div></div></div>x" goes to 2,
// back to 1 and then ends at index 17, just before the "x".
DepthScan scan_depth(std::string_view s, std::string_view name, unsigned depth) {
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    if (auto tag = parse_open_tag(s.substr(i))) {
      if (tag->name == name && !tag->self_closing) ++depth;
      // The whole tag is skipped, so a "<" inside its quoted values is not taken for another tag.
      // Its end is relative to the "<" and is added, whereas close_tag_at gives an index into `s`.
      i += tag->end;
      continue;
    }
    auto [closed, end] = close_tag_at(s, i, name);
    if (closed) {
      // Depths 0 and 1 both end here, which also keeps the unsigned count from wrapping below
      // zero.
      if (depth < 2) return DepthScan{0, true, end};
      --depth;
      i = end;
      continue;
    }
    ++i;
  }
  // The text ran out first; the depth reached can be passed in again with the text that follows.
  return DepthScan{depth, false, 0};
}

}  // namespace velorin::readers::commonmark::html_element
