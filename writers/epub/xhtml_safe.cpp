// What XHTML chapters can hold: identifiers that are XML names (EPUB 2
// validates them against its DTD), and raw HTML only when it is
// well-formed XML, since reading systems refuse a chapter that is not.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/raw_format.hpp"
#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/uri.hpp"
#include "core/walk.hpp"
#include "readers/xml/entities.hpp"
#include "readers/xml/xml.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/common/uri.hpp"
#include "writers/epub/epub.hpp"

namespace velorin::writers::epub {

namespace {

using ast::Block;
using ast::Inline;

// ---------------------------------------------------------------- walking

// Calls on_attr for every attribute set of the tree, on_inlines for every
// inline list and on_blocks for every block list (before its blocks are
// visited), each once, depth first. Only what the book shows: a citation's
// prefix and suffix are never written, so their identifiers must not take
// names or keep links alive.
template <class A, class L, class B>
void walk_tree(ast::Blocks& blocks, A on_attr, L on_inlines, B on_blocks) {
  struct Hooks : core::walk::ListVisitor {
    A& on_attr;
    L& on_inlines;
    B& on_blocks;
    static constexpr bool citations() { return false; }
    Hooks(A& a, L& l, B& b) : on_attr(a), on_inlines(l), on_blocks(b) {}
    void attr(ast::Attr& a) { on_attr(a); }
    void inlines(ast::Inlines& xs) { on_inlines(xs); }
    void blocks(ast::Blocks& bs) { on_blocks(bs); }
  } hooks(on_attr, on_inlines, on_blocks);
  core::walk::walk_lists(blocks, hooks);
}

void no_attr(ast::Attr&) {}
void no_inlines(ast::Inlines&) {}
void no_blocks(ast::Blocks&) {}

// ------------------------------------------------------------ identifiers

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Identifiers are XML names without colons, as the EPUB 2 validators read
// them: beyond ASCII, the letters, digits, combining marks and extenders
// of the first XML edition (ranges past U+007F, ascending).
struct CodeRange {
  char32_t first, last;
};
constexpr CodeRange kNameStart[] = {
    {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x0131}, {0x0134, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x017E},
    {0x0180, 0x01C3}, {0x01CD, 0x01F0}, {0x01F4, 0x01F5}, {0x01FA, 0x0217}, {0x0250, 0x02A8}, {0x02BB, 0x02C1},
    {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03CE}, {0x03D0, 0x03D6},
    {0x03DA, 0x03DA}, {0x03DC, 0x03DC}, {0x03DE, 0x03DE}, {0x03E0, 0x03E0}, {0x03E2, 0x03F3}, {0x0401, 0x040C},
    {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481}, {0x0490, 0x04C4}, {0x04C7, 0x04C8}, {0x04CB, 0x04CC},
    {0x04D0, 0x04EB}, {0x04EE, 0x04F5}, {0x04F8, 0x04F9}, {0x0531, 0x0556}, {0x0559, 0x0559}, {0x0561, 0x0586},
    {0x05D0, 0x05EA}, {0x05F0, 0x05F2}, {0x0621, 0x063A}, {0x0641, 0x064A}, {0x0671, 0x06B7}, {0x06BA, 0x06BE},
    {0x06C0, 0x06CE}, {0x06D0, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x0905, 0x0939}, {0x093D, 0x093D},
    {0x0958, 0x0961}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8}, {0x09AA, 0x09B0}, {0x09B2, 0x09B2},
    {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09E1}, {0x09F0, 0x09F1}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10},
    {0x0A13, 0x0A28}, {0x0A2A, 0x0A30}, {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C},
    {0x0A5E, 0x0A5E}, {0x0A72, 0x0A74}, {0x0A85, 0x0A8B}, {0x0A8D, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8},
    {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AE0, 0x0AE0}, {0x0B05, 0x0B0C},
    {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B36, 0x0B39}, {0x0B3D, 0x0B3D},
    {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B85, 0x0B8A}, {0x0B8E, 0x0B90}, {0x0B92, 0x0B95}, {0x0B99, 0x0B9A},
    {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F}, {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA}, {0x0BAE, 0x0BB5}, {0x0BB7, 0x0BB9},
    {0x0C05, 0x0C0C}, {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C33}, {0x0C35, 0x0C39}, {0x0C60, 0x0C61},
    {0x0C85, 0x0C8C}, {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9}, {0x0CDE, 0x0CDE},
    {0x0CE0, 0x0CE1}, {0x0D05, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D28}, {0x0D2A, 0x0D39}, {0x0D60, 0x0D61},
    {0x0E01, 0x0E2E}, {0x0E30, 0x0E30}, {0x0E32, 0x0E33}, {0x0E40, 0x0E45}, {0x0E81, 0x0E82}, {0x0E84, 0x0E84},
    {0x0E87, 0x0E88}, {0x0E8A, 0x0E8A}, {0x0E8D, 0x0E8D}, {0x0E94, 0x0E97}, {0x0E99, 0x0E9F}, {0x0EA1, 0x0EA3},
    {0x0EA5, 0x0EA5}, {0x0EA7, 0x0EA7}, {0x0EAA, 0x0EAB}, {0x0EAD, 0x0EAE}, {0x0EB0, 0x0EB0}, {0x0EB2, 0x0EB3},
    {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0F40, 0x0F47}, {0x0F49, 0x0F69}, {0x10A0, 0x10C5}, {0x10D0, 0x10F6},
    {0x1100, 0x1100}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109}, {0x110B, 0x110C}, {0x110E, 0x1112},
    {0x113C, 0x113C}, {0x113E, 0x113E}, {0x1140, 0x1140}, {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150},
    {0x1154, 0x1155}, {0x1159, 0x1159}, {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167},
    {0x1169, 0x1169}, {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8},
    {0x11AB, 0x11AB}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2}, {0x11EB, 0x11EB},
    {0x11F0, 0x11F0}, {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9}, {0x1F00, 0x1F15}, {0x1F18, 0x1F1D},
    {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D},
    {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC},
    {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126},
    {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182}, {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3041, 0x3094},
    {0x30A1, 0x30FA}, {0x3105, 0x312C}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}};
constexpr CodeRange kNameRest[] = {
    {0x00B7, 0x00B7}, {0x02D0, 0x02D1}, {0x0300, 0x0345}, {0x0360, 0x0361}, {0x0387, 0x0387}, {0x0483, 0x0486},
    {0x0591, 0x05A1}, {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
    {0x0640, 0x0640}, {0x064B, 0x0652}, {0x0660, 0x0669}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x06F0, 0x06F9}, {0x0901, 0x0903}, {0x093C, 0x093C}, {0x093E, 0x094D}, {0x0951, 0x0954},
    {0x0962, 0x0963}, {0x0966, 0x096F}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09C4}, {0x09C7, 0x09C8},
    {0x09CB, 0x09CD}, {0x09D7, 0x09D7}, {0x09E2, 0x09E3}, {0x09E6, 0x09EF}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C},
    {0x0A3E, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A66, 0x0A71}, {0x0A81, 0x0A83}, {0x0ABC, 0x0ABC},
    {0x0ABE, 0x0AC5}, {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0AE6, 0x0AEF}, {0x0B01, 0x0B03}, {0x0B3C, 0x0B3C},
    {0x0B3E, 0x0B43}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B56, 0x0B57}, {0x0B66, 0x0B6F}, {0x0B82, 0x0B83},
    {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD}, {0x0BD7, 0x0BD7}, {0x0BE7, 0x0BEF}, {0x0C01, 0x0C03},
    {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0C66, 0x0C6F}, {0x0C82, 0x0C83},
    {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6}, {0x0CE6, 0x0CEF}, {0x0D02, 0x0D03},
    {0x0D3E, 0x0D43}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D}, {0x0D57, 0x0D57}, {0x0D66, 0x0D6F}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E46, 0x0E4E}, {0x0E50, 0x0E59}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC},
    {0x0EC6, 0x0EC6}, {0x0EC8, 0x0ECD}, {0x0ED0, 0x0ED9}, {0x0F18, 0x0F19}, {0x0F20, 0x0F29}, {0x0F35, 0x0F35},
    {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F3E, 0x0F3F}, {0x0F71, 0x0F84}, {0x0F86, 0x0F8B}, {0x0F90, 0x0F95},
    {0x0F97, 0x0F97}, {0x0F99, 0x0FAD}, {0x0FB1, 0x0FB7}, {0x0FB9, 0x0FB9}, {0x20D0, 0x20DC}, {0x20E1, 0x20E1},
    {0x3005, 0x3005}, {0x302A, 0x302F}, {0x3031, 0x3035}, {0x3099, 0x309A}, {0x309D, 0x309E}, {0x30FC, 0x30FE}};

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  const CodeRange* r = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                        [](char32_t x, const CodeRange& g) { return x < g.first; });
  return r != std::begin(ranges) && c <= (r - 1)->last;
}

bool id_char(char32_t c, bool start) {
  if (c < 0x80) return readers::xml::is_name_char(static_cast<unsigned char>(c), false) &&
                       (!start || readers::xml::is_name_start(static_cast<unsigned char>(c), false));
  return in_ranges(kNameStart, c) || (!start && in_ranges(kNameRest, c));
}

bool is_xml_name(std::string_view id) {
  for (std::size_t i = 0; i < id.size();) {
    const bool start = i == 0;
    if (!id_char(unicode::decode_utf8(id, i), start)) return false;
  }
  return !id.empty();
}

// EPUB 3 takes any identifier without white space; EPUB 2 validates them
// as XML names.
bool valid_id(std::string_view id, Version version) {
  if (version == kEpub2) return is_xml_name(id);
  for (char c : id)
    if (xml_space(c) || c == '\f') return false;
  return !id.empty();
}

// "1-update" becomes "x1-update"; other characters a name cannot hold
// become "_".
std::string xml_name_for(std::string_view id) {
  std::string out;
  out.reserve(id.size() + 1);
  for (std::size_t i = 0; i < id.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(id, i);
    if (at == 0 && !id_char(c, true)) out += 'x';
    if (id_char(c, false)) {
      out.append(id.substr(at, i - at));
    } else {
      out += '_';
    }
  }
  return out;
}

// ------------------------------------------------------------- raw HTML

// Reads an XML name at `i`; false when there is none.
bool read_name(std::string_view s, std::size_t& i, std::string_view* name) {
  std::size_t start = i;
  if (i >= s.size() || !readers::xml::is_name_start(static_cast<unsigned char>(s[i]))) return false;
  while (i < s.size() && readers::xml::is_name_char(static_cast<unsigned char>(s[i]))) ++i;
  if (name) *name = s.substr(start, i - start);
  return true;
}

constexpr std::size_t kRawDepth = core::limits::kEpubRawHtmlDepth;

// Whether the text is well-formed XML content, as reading systems need.
bool well_formed_fragment(std::string_view s) {
  return std::holds_alternative<readers::xml::Element>(readers::xml::parse_strict(s, kRawDepth));
}

// What raw HTML in a chapter may hold: the elements of the page's XHTML
// (XHTML 1.1 in EPUB 2), no alignment (obsolete in EPUB 3, only on table
// parts in EPUB 2), sizes of pictures and media as whole numbers (EPUB 3),
// no pictures or links of files beside the document, nothing but phrasing
// where a paragraph holds it, and only rows and cells inside tables.
bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

bool table_part(std::string_view element) {
  return one_of(element, {"td", "th", "tr", "thead", "tbody", "tfoot", "col", "colgroup"});
}

bool known_element(std::string_view element, Version version) {
  if (one_of(element, {"a", "abbr", "address", "area", "b", "bdo", "blockquote", "br", "button", "caption", "cite",
                       "code", "col", "colgroup", "dd", "del", "dfn", "div", "dl", "dt", "em", "fieldset", "form",
                       "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "iframe", "img", "input", "ins", "kbd", "label",
                       "legend", "li", "map", "noscript", "object", "ol", "optgroup", "option", "p", "param", "pre",
                       "q", "rp", "rt", "ruby", "samp", "script", "select", "small", "span", "strong", "style", "sub",
                       "sup", "table", "tbody", "td", "textarea", "tfoot", "th", "thead", "tr", "ul", "var"}))
    return true;
  if (version == kEpub2) return one_of(element, {"acronym", "big", "tt", "rb", "rbc", "rtc", "applet"});
  return one_of(element, {"article", "aside", "audio", "bdi", "canvas", "data", "datalist", "details", "dialog",
                          "embed", "figcaption", "figure", "footer", "header", "hgroup", "main", "mark", "menu",
                          "meter", "nav", "output", "picture", "progress", "s", "section", "source", "summary",
                          "template", "time", "track", "u", "video", "wbr"});
}

// Elements a paragraph cannot hold.
bool flow_only(std::string_view element) {
  return one_of(element, {"address", "article", "aside", "blockquote", "caption", "col", "colgroup", "dd", "details",
                          "dialog", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1",
                          "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "legend", "li", "main", "menu",
                          "nav", "ol", "p", "pre", "section", "summary", "table", "tbody", "td", "tfoot", "th",
                          "thead", "tr", "ul"});
}

// Sizes HTML 5 reads as a whole number of pixels.
bool sized_by_number(std::string_view element) {
  return one_of(element, {"img", "video", "canvas", "iframe", "embed", "object", "input", "source"});
}

bool whole_number(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

bool outside_the_document(std::string_view u);
bool names_nothing(std::string_view u);
std::string attribute_text(std::string_view value);
std::string address_of(std::string text);
bool hex_digit(char c);

// Declarations "property: value", separated by ";", as a style attribute
// holds them, read the way CSS reads them: comments, strings and escapes
// hide a ";" and a ":". Readers refuse a page whose style is not so: a
// property that is not one name ("x", "a b: c", "*zoom", "1x"), a missing
// or empty value, a brace anywhere, a ";" inside parentheses or brackets,
// a line break inside a string, an at-rule, or a comment, string, bracket
// or escape left open at the end. Empty declarations between ";" are fine. `escaped`: the value as written in
// raw HTML, its character references not yet read.
bool css_declarations(std::string_view text, bool escaped) {
  std::string decoded;
  if (escaped && text.find('&') != std::string_view::npos) {
    decoded = readers::xml_entities::decode_entities(text);
    text = decoded;
  }
  const std::size_t n = text.size();
  auto at = [&](std::size_t i) { return i < n ? text[i] : '\0'; };
  auto space = [](char c) { return xml_space(c) || c == '\f'; };
  auto newline = [](char c) { return c == '\n' || c == '\r' || c == '\f'; };
  auto name_start = [&](std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(at(i));
    return ascii_letter(c) || c == '_' || c >= 0x80 || (c == '\\' && i + 1 < n && !newline(at(i + 1)));
  };
  auto name_char = [&](std::size_t i) { return name_start(i) || (at(i) >= '0' && at(i) <= '9') || at(i) == '-'; };
  // Past a comment or white space at `i`; false at a comment left open.
  auto skip = [&](std::size_t& i) {
    for (;;) {
      if (i < n && space(text[i])) {
        ++i;
      } else if (at(i) == '/' && at(i + 1) == '*') {
        const std::size_t end = text.find("*/", i + 2);
        if (end == std::string_view::npos) return false;
        i = end + 2;
      } else {
        return true;
      }
    }
  };
  // Past an escape at `i` (a backslash): up to six hex digits and one
  // white space after them, or the one character it stands for.
  auto escape = [&](std::size_t& i) {
    ++i;
    std::size_t digits = 0;
    while (digits < 6 && hex_digit(at(i))) ++i, ++digits;
    if (digits == 0) ++i;
    else if (i < n && space(text[i])) i += text[i] == '\r' && at(i + 1) == '\n' ? 2 : 1;
  };
  std::size_t i = 0;
  for (;;) {
    // The property, or nothing before a ";" or the end.
    if (!skip(i)) return false;
    if (i == n) return true;
    if (text[i] == ';') {
      ++i;
      continue;
    }
    if (text[i] == '-' && (at(i + 1) == '-' || name_start(i + 1))) ++i;
    else if (!name_start(i)) return false;
    while (i < n && name_char(i)) {
      if (text[i] == '\\') escape(i);
      else ++i;
    }
    if (!skip(i) || at(i) != ':') return false;
    ++i;
    // The value, up to a ";" outside brackets.
    std::vector<char> closers;
    bool value = false;
    for (;;) {
      if (!skip(i)) return false;
      if (i == n) return value && closers.empty();
      const char c = text[i];
      if (c == ';') {
        if (!value || !closers.empty()) return false;
        ++i;
        break;
      }
      value = true;
      if (c == '"' || c == '\'') {
        for (++i;; ++i) {
          if (i >= n || newline(text[i])) return false;
          if (text[i] == '\\') ++i;
          else if (text[i] == c) break;
        }
        ++i;
      } else if (c == '\\') {
        if (i + 1 == n) return false;
        escape(i);
      } else if (c == '(' || c == '[') {
        closers.push_back(c == '(' ? ')' : ']');
        ++i;
      } else if (!closers.empty() && c == closers.back()) {
        closers.pop_back();
        ++i;
      } else if (c == '{' || c == '}') {
        return false;
      } else {
        ++i;
      }
    }
  }
}

bool drop_attribute(std::string_view element, std::string_view attribute, std::string_view value,
                    Version version) {
  if (element == "a" && attribute == "href") {
    const std::string u = address_of(attribute_text(value));
    return outside_the_document(u) || names_nothing(u);
  }
  if (attribute == "style") return !css_declarations(value, true);
  // XHTML 1.1 names an anchor by its identifier alone.
  if (version == kEpub2 && element == "a" && attribute == "name") return true;
  if (version == kEpub3 && (attribute == "width" || attribute == "height") && sized_by_number(element))
    return !whole_number(value);
  if (attribute != "align" && attribute != "valign") return false;
  return version == kEpub3 || !table_part(element);
}

// What a table part takes directly, and the tags that make a stray element
// a cell of its own there. Cells without a row get one of their own (see
// fit_fragment), which neighbouring cells share.
struct Wrap {
  std::string_view open, close;
};

std::optional<Wrap> wrap_in(std::string_view parent, std::string_view element) {
  if (one_of(parent, {"table", "thead", "tbody", "tfoot"})) {
    if (one_of(element, {"tr", "td", "th", "thead", "tbody", "tfoot", "caption", "col", "colgroup", "script",
                         "template"}))
      return std::nullopt;
    return Wrap{"<tr><td>", "</td></tr>"};
  }
  if (parent == "tr" && !one_of(element, {"td", "th", "script", "template"})) return Wrap{"<td>", "</td>"};
  return std::nullopt;
}

// An element whose start tag an earlier piece of the same list held.
struct Open {
  std::string name;
  bool dropped;
  std::string_view close;  // written after the end tag
  std::size_t ordinal = 0;  // of its start tag among those of the list
  bool implied = false;  // a row written around cells found without one
};

// The row written around cells found without one ends, as HTML's parser
// ends it, before any other element; true when it was open.
bool end_implied_row(std::vector<Open>& open, std::string& out) {
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (it->dropped) continue;
    if (!it->implied) return false;
    out += "</tr>";
    open.erase(std::next(it).base());
    return true;
  }
  return false;
}

// The pieces of one list read in order: the elements they leave open, and
// the start tags (by ordinal) to take out because blocks stand inside.
struct ListState {
  std::vector<Open> open;
  std::size_t start_tags = 0;
  std::unordered_set<std::size_t> unwrap;
};

// Elements that may hold a paragraph, a list or a table.
bool holds_blocks(std::string_view element) {
  return one_of(element, {"div", "blockquote", "li", "dd", "td", "th", "section", "article", "aside", "nav", "header",
                          "footer", "main", "figure", "details", "form", "fieldset", "noscript", "object"});
}

// One attribute of a tag: the white space before it, its name and its
// end, as written.
struct Attribute {
  std::size_t from, at, to;
  std::string_view name, value;
};

// A start or end tag of raw HTML, as written.
struct Tag {
  bool closing = false;
  bool self_closing = false;
  std::string_view name;
  std::size_t name_end = 0;  // past the name
  std::vector<Attribute> attributes;
  std::string_view tag_end;  // "/>" or ">", with the white space before it
  std::size_t end = 0;  // past the tag
};

enum class TagRead { NotATag, Unended, Read };

// The tag at `i` (a "<"): NotATag when no name follows, Unended when the
// tag or one of its quoted values does not end.
TagRead read_tag(std::string_view s, std::size_t i, Tag& t) {
  std::size_t j = i + 1;
  t.closing = j < s.size() && s[j] == '/';
  if (t.closing) ++j;
  if (!read_name(s, j, &t.name)) return TagRead::NotATag;
  t.name_end = j;
  t.attributes.clear();
  std::size_t gt = j;
  for (;;) {
    std::size_t space = gt;
    while (gt < s.size() && xml_space(s[gt])) ++gt;
    if (gt >= s.size()) return TagRead::Unended;
    if (s[gt] == '>' || s.substr(gt, 2) == "/>") {
      t.self_closing = s[gt] == '/';
      t.end = t.self_closing ? gt + 2 : gt + 1;
      t.tag_end = s.substr(space, t.end - space);
      return TagRead::Read;
    }
    std::string_view attribute;
    std::size_t k = gt;
    if (!read_name(s, k, &attribute)) return TagRead::Unended;
    while (k < s.size() && xml_space(s[k])) ++k;
    std::string_view value;
    if (k < s.size() && s[k] == '=') {
      ++k;
      while (k < s.size() && xml_space(s[k])) ++k;
      if (k >= s.size() || (s[k] != '"' && s[k] != '\'')) return TagRead::Unended;
      std::size_t q = s.find(s[k], k + 1);
      if (q == std::string_view::npos) return TagRead::Unended;
      value = s.substr(k + 1, q - k - 1);
      k = q + 1;
    }
    t.attributes.push_back({space, gt, k, attribute, value});
    gt = k;
  }
}

// Past the comment, CDATA section or processing instruction at `i` (to
// the end when it does not close), or `i` when none starts there.
std::size_t past_markup(std::string_view s, std::size_t i) {
  for (std::string_view opener : {"<!--", "<![CDATA[", "<?"}) {
    if (s.substr(i, opener.size()) != opener) continue;
    std::string_view close = opener == "<!--" ? "-->" : opener == "<?" ? "?>" : "]]>";
    std::size_t end = s.find(close, i);
    return end == std::string_view::npos ? s.size() : end + close.size();
  }
  return i;
}

// Calls `f` with each start and end tag of raw HTML, in order, up to the
// first that does not end; comments and the like are passed over.
template <class F>
void for_each_tag(std::string_view s, F f) {
  Tag t;
  for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i)) {
    if (std::size_t end = past_markup(s, i); end != i) {
      i = end;
      continue;
    }
    switch (read_tag(s, i, t)) {
      case TagRead::NotATag: ++i; continue;
      case TagRead::Unended: return;
      case TagRead::Read: break;
    }
    f(std::as_const(t));
    i = t.end;
  }
}

// An attribute value of raw HTML as an XML reader reads it.
std::string attribute_text(std::string_view value) {
  return value.find('&') == std::string_view::npos ? std::string(value)
                                                   : readers::xml_entities::decode_entities(value);
}

// The address a browser reads from an attribute's text: without the white
// space and control characters at its ends, and without tabs and line
// breaks anywhere.
std::string address_of(std::string text) {
  std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return std::string(writers::common::uri::trimmed_target(text));
}

// The values of the "id" attributes of the tags of raw HTML, as an XML
// reader reads them.
void raw_ids(std::string_view s, IdSet& ids) {
  for_each_tag(s, [&](const Tag& t) {
    for (const Attribute& a : t.attributes)
      if (a.name == "id") ids.insert(attribute_text(a.value));
  });
}

// The fragment with those attributes and tags taken out; a picture of a
// file beside the document becomes its alternative text, and elements
// standing where a table takes only rows or cells a cell of their own.
// `phrasing` when the fragment stands inside a paragraph or a heading;
// `open` the elements left open by the pieces before it in its list.
// `ids` the identifiers taken in the document, which an anchor's name
// joins when it becomes the anchor's identifier; without them the name is
// judged as any other attribute. Anything it cannot read is copied as it stands.
std::string fit_fragment(std::string_view s, Version version, bool phrasing, ListState& list, IdSet* ids) {
  std::vector<Open>& open = list.open;
  auto parent = [&]() -> std::string_view {
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (!it->dropped) return it->name;
    return {};
  };
  std::string out;
  out.reserve(s.size());
  Tag t;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) lt = s.size();
    out.append(s.substr(i, lt - i));
    i = lt;
    if (i >= s.size()) break;
    if (std::size_t end = past_markup(s, i); end != i) {
      out.append(s.substr(i, end - i));
      i = end;
      continue;
    }
    const TagRead read = read_tag(s, i, t);
    if (read == TagRead::NotATag) {
      out += '<';
      ++i;
      continue;
    }
    if (read == TagRead::Unended) {
      out.append(s.substr(i));
      break;
    }
    const bool closing = t.closing;
    const bool self_closing = t.self_closing;
    const std::string_view name = t.name;
    const std::vector<Attribute>& attributes = t.attributes;
    std::optional<std::string_view> src, alt;  // as written, escaped
    for (const Attribute& a : attributes) {
      if (a.name == "src") src = a.value;
      if (a.name == "alt") alt = a.value;
    }
    std::string tag = std::string(s.substr(i, t.name_end - i));
    // Attributes, each kept or dropped whole.
    for (const Attribute& a : attributes) {
      if (name == "a" && a.name == "name" && ids && valid_id(a.value, version) &&
          a.value.find('&') == std::string_view::npos &&
          std::none_of(attributes.begin(), attributes.end(), [](const Attribute& b) { return b.name == "id"; }) &&
          ids->insert(std::string(a.value)).second) {
        // Links reach an anchor by its identifier alone (XHTML 1.1 has no
        // names): a name no other element holds becomes the identifier.
        tag.append(s.substr(a.from, a.at - a.from));
        tag += "id";
        tag.append(s.substr(a.at + a.name.size(), a.to - a.at - a.name.size()));
      } else if (!drop_attribute(name, a.name, a.value, version)) {
        tag.append(s.substr(a.from, a.to - a.from));
      }
    }
    tag.append(t.tag_end);
    i = t.end;
    if (closing) {
      // A row of our own ends before the end tag of what holds it, or
      // is what a "</tr>" ends.
      if (!open.empty() && open.back().implied) {
        out += "</tr>";
        open.pop_back();
        if (name == "tr") continue;
      }
      // The entry of its start tag; an end tag without one is judged alone.
      Open entry{std::string(name), !known_element(name, version) || (phrasing && flow_only(name)), {}};
      if (!open.empty() && open.back().name == name) {
        entry = open.back();
        open.pop_back();
      }
      if (!entry.dropped) out += tag;
      out += entry.close;
      continue;
    }
    const std::size_t ordinal = list.start_tags++;
    bool dropped = !known_element(name, version) || (phrasing && flow_only(name)) || list.unwrap.contains(ordinal);
    // As with the document's own pictures, one of another machine named
    // without a scheme ("//host/a.png") leaves the package: its text shows.
    if (name == "img" && src && (outside_the_document(*src) || src->starts_with("//"))) {
      out += alt.value_or("");
      dropped = true;
    }
    // EPUB 2 requires the alternative text.
    if (name == "img" && !alt && version == kEpub2) {
      std::size_t at = tag.size() - (self_closing ? 2 : 1);
      while (xml_space(tag[at - 1])) --at;
      tag.insert(at, " alt=\"\"");
    }
    // Cells straight inside a table or one of its sections, which XHTML
    // refuses, get a row: it holds them and what is between them.
    const bool cell = name == "td" || name == "th";
    if (!dropped && !cell) end_implied_row(open, out);
    if (!dropped && cell && one_of(parent(), {"table", "thead", "tbody", "tfoot"})) {
      out += "<tr>";
      open.push_back({"tr", false, {}, 0, true});
    }
    std::optional<Wrap> wrap;
    if (!dropped) wrap = wrap_in(parent(), name);
    if (wrap) out += wrap->open;
    if (!dropped) out += tag;
    if (self_closing) {
      if (wrap) out += wrap->close;
    } else {
      open.push_back({std::string(name), dropped, wrap ? wrap->close : std::string_view(), ordinal});
    }
  }
  return out;
}

// Raw tables in the order the page's XHTML asks for. XHTML 1.1 (EPUB 2)
// takes a table as caption, columns, then head, foot and one or more
// bodies, or rows alone, every body and row holding one at least; HTML 5
// (EPUB 3) as caption, columns, head, bodies or rows, then foot. Raw HTML
// may put the foot anywhere, rows beside bodies, and (in EPUB 2's terms) a
// head or foot and no body, or nothing in a table or row. The pieces of
// one list are read together, the blocks between them (a cell's markdown)
// moving with the part that holds them: the foot takes its place, rows
// beside bodies get a body of their own, and in EPUB 2 blank bodies
// without rows go (others get a row), a head or foot with no body gives
// its rows to one body, and a table or row with nothing in it gets one
// empty cell. Only a table's parts are
// held apart; a table inside a cell is copied into its parent once more,
// and past a budget of such copies (tables nested deep) the list is left
// as it stands.
struct TablePiece {
  std::string text;
  std::size_t block = std::string::npos;  // else a block of the list
};
using TableRun = std::vector<TablePiece>;

void run_text(TableRun& run, std::string_view t) {
  if (t.empty()) return;
  if (run.empty() || run.back().block != std::string::npos) run.push_back(TablePiece{});
  run.back().text.append(t);
}

void run_append(TableRun& run, TableRun&& more) {
  for (TablePiece& p : more) {
    if (p.block != std::string::npos) run.push_back(std::move(p));
    else run_text(run, p.text);
  }
}

bool run_blank(const TableRun& run) {
  for (const TablePiece& p : run)
    if (p.block != std::string::npos || !blank_text(p.text)) return false;
  return true;
}

// `units`: the list's raw pieces (text) and other blocks (their index), in
// order; `joined` their text read together, each block an empty element
// of its own, and `starts` where each unit begins in it. None when the
// text is not well-formed, a piece of markup runs past its unit or the
// budget is spent.
std::optional<TableRun> order_tables(const std::vector<TablePiece>& units, std::string_view joined,
                                     const std::vector<std::size_t>& starts, Version version) {
  enum class Kind : std::uint8_t { Caption, Columns, Head, Foot, Body, Row, Other };
  struct Child {
    Kind kind;
    TableRun run;    // with the white space before it
    TableRun inner;  // a head's or foot's content
    bool rows = false;  // a section holding a row
  };
  struct Frame {
    std::string name;
    std::size_t owner;  // the frame whose run this element's goes into
    std::string open;   // the start tag, for a frame of its own
    TableRun body;      // its content; in a table, the white space waiting
    std::vector<Child> children;  // of a table
    bool filled = false;  // a row holding a cell, a section a row
  };
  const bool xhtml1 = version == kEpub2;
  auto kind_of = [](std::string_view n) {
    if (n == "caption") return Kind::Caption;
    if (n == "col" || n == "colgroup") return Kind::Columns;
    if (n == "thead") return Kind::Head;
    if (n == "tfoot") return Kind::Foot;
    if (n == "tbody") return Kind::Body;
    if (n == "tr") return Kind::Row;
    return Kind::Other;
  };
  auto section = [](std::string_view n) { return n == "thead" || n == "tbody" || n == "tfoot"; };
  std::size_t size = 0;
  for (const TablePiece& u : units) size += u.text.size() + 1;
  std::size_t budget = 8 * size + 4096;
  std::vector<Frame> stack;
  stack.push_back(Frame{{}, 0, {}, {}, {}, false});
  // Content of the element on top; in a table, white space waits for the
  // part it stands before, and anything else is a part of its own.
  auto put = [&](TableRun&& run, Kind kind) {
    Frame& f = stack.back();
    if (f.name != "table") return run_append(stack[f.owner].body, std::move(run));
    if (kind == Kind::Other && run_blank(run)) return run_append(f.body, std::move(run));
    Child c{kind, std::move(f.body), {}, false};
    f.body.clear();
    run_append(c.run, std::move(run));
    f.children.push_back(std::move(c));
  };
  auto put_text = [&](std::string_view t, Kind kind) {
    TableRun r;
    run_text(r, t);
    put(std::move(r), kind);
  };
  auto note_filled = [&](std::string_view name) {
    Frame& parent = stack.back();
    if ((parent.name == "tr" && (name == "td" || name == "th")) || (section(parent.name) && name == "tr"))
      parent.filled = true;
  };
  auto assemble = [&](Frame& f) {
    std::vector<Child*> heads, foots, bodies, rows;
    TableRun out;
    run_text(out, f.open);
    bool sections = false;
    for (Child& c : f.children) {
      switch (c.kind) {
        case Kind::Head: heads.push_back(&c), sections = true; break;
        case Kind::Foot: foots.push_back(&c), sections = true; break;
        case Kind::Body:
          sections = true;
          if (c.rows || !xhtml1) bodies.push_back(&c);
          break;
        case Kind::Row: rows.push_back(&c); break;
        default: run_append(out, std::move(c.run));
      }
    }
    TableRun loose;  // rows beside bodies, in a body of their own
    if (sections && !rows.empty()) {
      run_text(loose, "<tbody>");
      for (Child* c : rows) run_append(loose, std::move(c->run));
      run_text(loose, "</tbody>");
    }
    if (!sections) {
      for (Child* c : rows) run_append(out, std::move(c->run));
      if (rows.empty() && xhtml1) run_text(out, "<tr><td></td></tr>");
    } else if (xhtml1 && bodies.empty() && loose.empty()) {
      TableRun merged;
      for (Child* c : heads) run_append(merged, std::move(c->inner));
      for (Child* c : foots) run_append(merged, std::move(c->inner));
      run_text(out, "<tbody>");
      if (run_blank(merged)) run_text(out, "<tr><td></td></tr>");
      else run_append(out, std::move(merged));
      run_text(out, "</tbody>");
    } else {
      for (Child* c : heads) run_append(out, std::move(c->run));
      if (xhtml1)
        for (Child* c : foots) run_append(out, std::move(c->run));
      for (Child* c : bodies) run_append(out, std::move(c->run));
      run_append(out, std::move(loose));
      if (!xhtml1)
        for (Child* c : foots) run_append(out, std::move(c->run));
    }
    run_append(out, std::move(f.body));  // the white space before the end tag
    run_text(out, "</table>");
    return out;
  };
  // The element on top ends.
  auto close = [&]() -> bool {
    Frame& f = stack.back();
    const bool own = f.owner == stack.size() - 1;
    std::string tail = xhtml1 && f.name == "tr" && !f.filled ? "<td></td></" : "</";
    tail += f.name;
    tail += '>';
    if (!own) {
      run_text(stack[f.owner].body, tail);
      std::string name = std::move(f.name);
      stack.pop_back();
      note_filled(name);
      return true;
    }
    Frame done = std::move(f);
    stack.pop_back();
    note_filled(done.name);
    if (done.name == "table") {
      TableRun run = assemble(done);
      std::size_t bytes = 0;
      for (const TablePiece& p : run) bytes += p.text.size() + 1;
      if (bytes > budget) return false;
      budget -= bytes;
      put(std::move(run), Kind::Other);
      return true;
    }
    // A part of a table.
    Frame& table = stack.back();
    Child c{kind_of(done.name), std::move(table.body), {}, done.filled};
    table.body.clear();
    run_text(c.run, done.open);
    if (done.name == "thead" || done.name == "tfoot") c.inner = done.body;
    // A body without rows goes only when blank: its content is put in a
    // row of one cell rather than lost.
    const bool wrap = xhtml1 && done.name == "tbody" && !done.filled && !run_blank(done.body);
    if (wrap) {
      run_text(c.run, "<tr><td>");
      c.rows = true;
    }
    run_append(c.run, std::move(done.body));
    if (wrap) run_text(c.run, "</td></tr>");
    run_text(c.run, tail);
    table.children.push_back(std::move(c));
    return true;
  };
  // A start tag. Cells stand in rows here: fit_fragment gave those found
  // straight inside a table or one of its sections a row of their own.
  auto start = [&](std::string_view name, std::string_view tag, bool empty) -> bool {
    if (empty && name != "table" && name != "tr") {
      // An empty element other than those that need a cell.
      put_text(tag, stack.back().name == "table" ? kind_of(name) : Kind::Other);
      note_filled(name);
      return true;
    }
    const bool own = name == "table" || stack.back().name == "table";
    Frame f{std::string(name), own ? stack.size() : stack.back().owner, {}, {}, {}, false};
    std::string open(tag);
    if (empty) {
      open.erase(open.size() - 2);
      while (!open.empty() && xml_space(open.back())) open.pop_back();
      open += '>';
    }
    if (own) f.open = std::move(open);
    else run_text(stack[f.owner].body, open);
    stack.push_back(std::move(f));
    return !empty || close();
  };
  readers::xml::Positions at;
  auto parsed = readers::xml::parse_strict(joined, kRawDepth, at);
  const auto* root = std::get_if<readers::xml::Element>(&parsed);
  if (!root) return std::nullopt;
  // The unit holding [begin, end), none when the range runs past it.
  auto unit_of = [&](std::size_t begin, std::size_t end) -> std::optional<std::size_t> {
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
    const std::size_t unit_end = k + 1 < starts.size() ? starts[k + 1] : joined.size();
    if (end > unit_end) return std::nullopt;
    return k;
  };
  // The text from `cursor` to `to`: runs of characters, comments, CDATA
  // sections and instructions, each a piece, parted where units meet.
  std::size_t cursor = 0;
  std::size_t other = 0;
  auto text_to = [&](std::size_t to) -> bool {
    while (cursor < to) {
      if (other < at.others.size() && at.others[other].first == cursor) {
        const auto [begin, end] = at.others[other++];
        if (!unit_of(begin, end)) return false;
        put_text(joined.substr(begin, end - begin), Kind::Other);
        cursor = end;
        continue;
      }
      std::size_t end = std::min(to, other < at.others.size() ? at.others[other].first : to);
      const std::size_t k = *unit_of(cursor, cursor);
      if (k + 1 < starts.size()) end = std::min(end, starts[k + 1]);
      put_text(joined.substr(cursor, end - cursor), Kind::Other);
      cursor = end;
    }
    return true;
  };
  // The tree in document order, without recursion: each element's entry
  // in `at` gives where its tags stand.
  struct Visit {
    const readers::xml::Element* element;
    std::size_t child;
    std::size_t tags;
  };
  std::vector<Visit> path{{root, 0, 0}};
  std::size_t next_tags = 0;
  while (!path.empty()) {
    Visit& v = path.back();
    if (v.child == v.element->children.size()) {
      const bool top = path.size() == 1;
      const readers::xml::Positions::Tags tags = top ? readers::xml::Positions::Tags{} : at.elements[v.tags];
      path.pop_back();
      if (top) break;
      if (tags.close_begin == tags.close_end) continue;  // closed itself
      if (!text_to(tags.close_begin) || !unit_of(tags.close_begin, tags.close_end) || !close()) return std::nullopt;
      cursor = tags.close_end;
      continue;
    }
    const readers::xml::Element* e = v.element->children[v.child++].element();
    if (!e) continue;
    const readers::xml::Positions::Tags& tags = at.elements[next_tags];
    if (!text_to(tags.open_begin)) return std::nullopt;
    const std::optional<std::size_t> k = unit_of(tags.open_begin, tags.open_end);
    if (!k) return std::nullopt;
    cursor = tags.open_end;
    if (units[*k].block != std::string::npos) {
      put(TableRun{units[*k]}, Kind::Other);
      ++next_tags;
      continue;
    }
    const std::string_view tag = joined.substr(tags.open_begin, tags.open_end - tags.open_begin);
    const bool empty = tags.close_begin == tags.open_end && tags.close_end == tags.open_end;
    if (!start(e->name.view(), tag, empty)) return std::nullopt;
    path.push_back(Visit{e, 0, next_tags++});
  }
  if (!text_to(joined.size())) return std::nullopt;
  while (stack.size() > 1)
    if (!close()) return std::nullopt;
  return std::move(stack.front().body);
}

// The raw tables of one block list put in order, when its raw pieces and
// the blocks between them are well-formed together.
void order_raw_tables(ast::Blocks& bs, Version version) {
  auto raw_html = [](const Block& b) {
    const auto* r = b.get_if<Block::RawBlock>();
    return r && ast::is_html_format(r->format.view()) ? r : nullptr;
  };
  bool tables = false;
  for (const Block& b : bs)
    if (const auto* r = raw_html(b); r && r->text.view().find("<table") != std::string_view::npos) {
      tables = true;
      break;
    }
  if (!tables) return;
  std::vector<TablePiece> units;
  std::vector<std::size_t> starts;
  std::string joined;
  bool after_raw = false;
  for (std::size_t i = 0; i < bs.size(); ++i) {
    starts.push_back(joined.size());
    if (const auto* r = raw_html(bs[i])) {
      // Raw pieces of consecutive blocks keep the line feed the block
      // join put between them: inside <pre> it is text, elsewhere it
      // parts words.
      TablePiece u;
      if (after_raw) u.text.push_back('\n');
      u.text.append(r->text.view());
      joined += u.text;
      units.push_back(std::move(u));
      after_raw = true;
    } else {
      // Another block is an element where it stands: inside a comment or
      // a tag it runs the markup past its piece.
      units.push_back(TablePiece{{}, i});
      joined += "<b/>";
      after_raw = false;
    }
  }
  std::optional<TableRun> run = order_tables(units, joined, starts, version);
  if (!run) return;
  ast::Blocks out;
  out.reserve(run->size());
  for (TablePiece& p : *run) {
    if (p.block != std::string::npos) out.push_back(std::move(bs[p.block]));
    else out.push_back(Block::raw_block(ast::Format("html"), ast::Text(std::move(p.text))));
  }
  bs = std::move(out);
}

// ------------------------------------------------------------------ links

// "scheme:" in front, the scheme a letter then letters, digits, "+", "-"
// or ".".
bool has_scheme(std::string_view u) {
  if (u.empty() || !ascii_letter(static_cast<unsigned char>(u.front()))) return false;
  for (std::size_t i = 1; i < u.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    if (c == ':') return true;
    if (!(ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

// A relative reference to a file beside the document ("INSTALL.md",
// "doc/x.html"): the book holds no such file.
// An empty address names the chapter's folder, which the book has not.
bool outside_the_document(std::string_view u) {
  return u.empty() || (u.front() != '#' && !has_scheme(u) && u.substr(0, 2) != "//");
}

// An address naming nothing, which readers refuse as a URI: a scheme with
// nothing after it but a fragment ("http:", "mailto:", "tel:#x"), a
// scheme's "//" with no host and no path after it ("file://", "http://?q"),
// and a "//" naming no host ("//", "///x", "//:80").
bool names_nothing(std::string_view u) {
  if (u.substr(0, 2) == "//") {
    std::string_view authority = u.substr(2, u.find_first_of("/?#", 2) - 2);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority.empty() || authority.front() == ':';
  }
  if (!has_scheme(u)) return false;
  std::string_view rest = u.substr(u.find(':') + 1);
  if (rest.empty() || rest.front() == '#') return true;
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A "%" at `i` that starts an escape (two hex digits after it).
bool escape_at(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && hex_digit(s[i + 1]) && hex_digit(s[i + 2]);
}

bool uri_char(unsigned char c) {
  if (ascii_letter(c) || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// A dotted IPv4 address closing an IPv6 one: four numbers to 255, none
// with a leading zero (browsers refuse those there).
bool ipv4_address(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return false;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    unsigned value = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') value = value * 10 + (s[n++] - '0');
    if (n == 0 || n > 3 || value > 255 || (n > 1 && s.front() == '0')) return false;
    s.remove_prefix(n);
  }
  return s.empty();
}

// An IPv6 address: eight groups of one to four hex digits, "::" once in
// place of one or more groups, and the last two groups possibly a dotted
// IPv4 address.
bool ipv6_address(std::string_view s) {
  int groups = 0;
  bool elided = false;
  if (s.starts_with("::")) {
    elided = true;
    s.remove_prefix(2);
  } else if (s.starts_with(":")) {
    return false;
  }
  while (!s.empty()) {
    const std::size_t end = std::min(s.find(':'), s.size());
    const std::string_view group = s.substr(0, end);
    if (end == s.size() && group.find('.') != std::string_view::npos) {
      if (!ipv4_address(group)) return false;
      groups += 2;
      break;
    }
    if (group.empty() || group.size() > 4 || group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return false;
    ++groups;
    s.remove_prefix(end);
    if (s.starts_with("::")) {
      if (elided) return false;
      elided = true;
      s.remove_prefix(2);
    } else if (s.starts_with(":")) {
      s.remove_prefix(1);
      if (s.empty()) return false;
    }
  }
  return elided ? groups < 8 : groups == 8;
}

// The target as a URI: spaces, quotes, non-ASCII bytes, a stray "%" and
// any "#" after the first percent-encoded; a target that already is one
// comes back unchanged.
std::string as_uri(std::string_view u) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(u.size());
  // "[" and "]" stand only around a host that is an IPv6 address: a "["
  // opening the host (straight after the "//" at the start or after the
  // scheme, or after the user name's "@") and the first "]" after it.
  std::size_t open = std::string_view::npos, close = std::string_view::npos;
  if (const std::size_t slashes = u.starts_with("//") ? 0 : has_scheme(u) ? u.find(':') + 1 : std::string_view::npos;
      slashes != std::string_view::npos && u.substr(slashes, 2) == "//") {
    const std::size_t authority = slashes + 2;
    const std::size_t authority_end = std::min(u.find_first_of("/?#", authority), u.size());
    const std::size_t at = u.substr(authority, authority_end - authority).rfind('@');
    const std::size_t host = at == std::string_view::npos ? authority : authority + at + 1;
    if (host < authority_end && u[host] == '[') {
      // Only around an IPv6 address ending the host, and before nothing
      // but a port: a URI holds no other "[" or "]" there, and browsers
      // read nothing else as an address.
      const std::size_t end = u.find(']', host);
      const bool address = end < authority_end && ipv6_address(u.substr(host + 1, end - host - 1));
      const std::string_view after = address ? u.substr(end + 1, authority_end - end - 1) : std::string_view();
      const bool port = after.empty() || (after.front() == ':' && after.find_first_not_of("0123456789", 1) ==
                                                                       std::string_view::npos);
      if (address && port) open = host, close = end;
    }
  }
  bool fragment = false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    bool keep = uri_char(c) && !(c == '#' && fragment);
    if ((c == '[' || c == ']') && i != open && i != close) keep = false;
    if (c == '%') keep = escape_at(u, i);
    if (c == '#') fragment = true;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The identifier a fragment names among those `has` knows: the one its
// escapes stand for ("caf%C3%A9" names "café"), as reading systems read
// it, else one written with a "%" as it stands ("a%41" for "a%41"), whose
// "%" a link to it must escape; none when it names nothing.
struct NamedId {
  std::string id;
  bool as_written = false;
};
template <class Has>
std::optional<NamedId> named_identifier(std::string_view written, Has has) {
  // Decoded only where every "%" starts an escape: "100%" names "100%".
  bool escapes = true;
  for (std::size_t i = written.find('%'); i != std::string_view::npos && escapes; i = written.find('%', i + 1))
    escapes = escape_at(written, i);
  if (escapes) {
    std::string decoded = core::uri::percent_decode(written);
    if (has(decoded)) return NamedId{std::move(decoded), false};
  }
  if (written.find('%') != std::string_view::npos && has(std::string(written)))
    return NamedId{std::string(written), true};
  return std::nullopt;
}

std::string percent_escaped(std::string_view s) {
  return core::uri::percent_encode_if(s, [](std::string_view t, std::size_t i) { return t[i] == '%'; });
}

// The attributes `valid` refuses (it may mend the value in place) renamed
// "data-" and their local name, or their whole name ("xml:lang" gives
// "data-xml-lang") when another attribute has that one; an attribute with
// neither name free goes, so the author's own data attribute keeps its
// value.
template <class Valid>
void keep_as_data(ast::Attr& a, Valid valid) {
  auto& kv = a.attributes;
  std::vector<std::size_t> invalid;
  for (std::size_t i = 0; i < kv.size(); ++i)
    if (!valid(kv[i].first.view(), kv[i].second)) invalid.push_back(i);
  if (invalid.empty()) return;
  // Names without a prefix take their "data-" name first, whatever the
  // order: "lang" and "xml:lang" both become a data attribute.
  std::stable_partition(invalid.begin(), invalid.end(),
                        [&](std::size_t i) { return kv[i].first.view().find(':') == std::string_view::npos; });
  std::unordered_set<std::string> taken;
  for (const auto& [k, v] : kv) taken.insert(k.str());
  std::vector<bool> gone(kv.size());
  for (std::size_t i : invalid) {
    const std::string key = kv[i].first.str();
    std::string whole = "data-" + key;
    std::replace(whole.begin(), whole.end(), ':', '-');
    const std::string local = "data-" + key.substr(key.find(':') + 1);
    if (taken.insert(local).second) {
      kv[i].first = ast::Text(local);
    } else if (taken.insert(whole).second) {
      kv[i].first = ast::Text(whole);
    } else {
      gone[i] = true;
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < kv.size(); ++i)
    if (!gone[i]) kv[out++] = std::move(kv[i]);
  kv.resize(out);
}

}  // namespace

IdSet taken_ids(ast::Blocks& blocks) {
  IdSet ids;
  auto raw = [&](const ast::Format& format, const ast::Text& text) {
    if (ast::is_html_format(format.view())) raw_ids(text.view(), ids);
  };
  walk_tree(
      blocks, [&](ast::Attr& a) { if (!a.identifier.empty()) ids.insert(a.identifier.str()); },
      [&](ast::Inlines& xs) {
        for (const Inline& x : xs)
          if (const auto* r = x.get_if<Inline::RawInline>()) raw(r->format, r->text);
      },
      [&](ast::Blocks& bs) {
        for (const Block& b : bs)
          if (const auto* r = b.get_if<Block::RawBlock>()) raw(r->format, r->text);
      });
  return ids;
}

void fit_raw_html(ast::Blocks& blocks, Version version) {
  ListState list;
  // The identifiers an anchor's name may not take. The document's are
  // final by now (see make_identifiers_valid).
  IdSet ids = taken_ids(blocks);
  auto fit = [&](const ast::Format& format, ast::Text& text, bool phrasing) {
    if (!ast::is_html_format(format.view())) return;
    std::string fitted = fit_fragment(text.view(), version, phrasing, list, &ids);
    if (fitted != text.view()) text = ast::Text(std::move(fitted));
  };
  auto has_raw = [](const ast::Inlines& xs) {
    for (const Inline& x : xs)
      if (x.get_if<Inline::RawInline>()) return true;
    return false;
  };
  // The inlines of a Plain stand in a list item or a cell, which take any
  // content; all others in a paragraph, a heading or an inline element.
  // Only those holding raw inlines are noted.
  std::unordered_set<const ast::Inlines*> flow;
  auto note_flow = [&](ast::Blocks& bs) {
    for (Block& b : bs)
      if (auto* p = b.get_if<Block::Plain>(); p && has_raw(p->content)) flow.insert(&p->content);
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        list = {};
        if (!has_raw(xs)) return;
        const bool phrasing = !flow.contains(&xs);
        for (Inline& x : xs)
          if (auto* r = x.get_if<Inline::RawInline>()) fit(r->format, r->text, phrasing);
      },
      [&](ast::Blocks& bs) {
        list = {};
        // Without raw HTML blocks there is nothing to fit or wrap here, and
        // the list is left as it stands.
        bool raw_blocks = false;
        for (const Block& b : bs)
          if (const auto* r = b.get_if<Block::RawBlock>(); r && ast::is_html_format(r->format.view())) raw_blocks = true;
        if (!raw_blocks) return note_flow(bs);
        // A first reading finds raw elements opened around blocks they
        // cannot hold (a raw <p> around a paragraph): their tags go.
        for (Block& b : bs) {
          if (const auto* r = b.get_if<Block::RawBlock>(); r && ast::is_html_format(r->format.view())) {
            (void)fit_fragment(r->text.view(), version, false, list, nullptr);
          } else if (!b.get_if<Block::RawBlock>()) {
            std::string ignored;
            end_implied_row(list.open, ignored);
            if (b.get_if<Block::Plain>()) continue;
            for (const Open& o : list.open)
              if (!o.dropped && !holds_blocks(o.name) && !table_part(o.name) && o.name != "table")
                list.unwrap.insert(o.ordinal);
          }
        }
        list.open.clear();
        list.start_tags = 0;
        // Blocks standing directly in a raw table or row become a cell.
        ast::Blocks out;
        out.reserve(bs.size());
        for (Block& b : bs) {
          if (auto* r = b.get_if<Block::RawBlock>()) {
            fit(r->format, r->text, false);
            out.push_back(std::move(b));
            continue;
          }
          // A block ends a row of our own, as an element would.
          std::string open;
          end_implied_row(list.open, open);
          std::optional<Wrap> wrap;
          for (auto it = list.open.rbegin(); it != list.open.rend(); ++it) {
            if (it->dropped) continue;
            wrap = wrap_in(it->name, "div");
            break;
          }
          if (wrap) open += wrap->open;
          if (!open.empty()) out.push_back(Block::raw_block(ast::Format("html"), ast::Text(std::move(open))));
          out.push_back(std::move(b));
          if (wrap) out.push_back(Block::raw_block(ast::Format("html"), ast::Text(std::string(wrap->close))));
        }
        bs = std::move(out);
        order_raw_tables(bs, version);
        note_flow(bs);
      });
}

namespace {

// The links of one piece of raw HTML pointed where the book carries their
// target: a fragment at the chapter holding it (`here` when it is this
// one), one nothing carries left as text (its "href" goes), and a "//host"
// address given the web's scheme, as the book has no host of its own. A
// fragment names the identifier its escapes stand for ("#caf%C3%A9" names
// "café"), as reading systems read it; one naming an identifier only as
// written ("#a%41" for "a%41") has its "%" escaped.
struct RawTarget {
  std::string file;
  std::string id;  // as the page holds it: a renamed identifier's new name
};
using RawTargets = std::map<std::string, RawTarget, std::less<>>;

std::string settle_raw_fragment(std::string_view s, const RawTargets& where, std::string_view here) {
  std::string out;
  std::size_t copied = 0;
  for_each_tag(s, [&](const Tag& t) {
    if (t.closing || t.name != "a") return;
    for (const Attribute& a : t.attributes) {
      if (a.name != "href") continue;
      const std::string_view v = a.value;
      const char quote = s[a.to - 1] == '\'' ? '\'' : '"';
      std::optional<std::string> value;  // escaped for either quote; none: the link goes
      const std::string written = attribute_text(v);
      const std::string address = address_of(written);
      using writers::common::html_attr::escape_html_attr;
      if (address.starts_with("//")) {
        value = escape_html_attr(as_uri("https:" + address));
      } else if (address.size() > 1 && address.front() == '#') {
        const auto named = named_identifier(std::string_view(address).substr(1),
                                            [&](const std::string& id) { return where.contains(id); });
        const auto it = named ? where.find(named->id) : where.end();
        // A fragment naming its identifier decoded stays as written; one
        // naming it only as written, or renamed since, is made from the
        // identifier the page holds, every "%" as "%25" (whatever form the
        // source used: "&#37;" included).
        const std::string fragment = it != where.end() && it->second.id != named->id ? escape_html_attr(fragment_uri(it->second.id))
                                     : named && named->as_written                  ? escape_html_attr(fragment_uri(named->id))
                                     : address == written                          ? std::string(v)
                                                                                   : escape_html_attr(address);
        if (it != where.end() && it->second.file == here && fragment == v) continue;
        if (it != where.end()) value = (it->second.file == here ? "" : it->second.file) + fragment;
      } else if (has_scheme(address)) {
        // Spaces, quotes and other bytes a URI may not hold, escaped; an
        // address naming nothing ("mailto:#x") leaves its text.
        if (!names_nothing(address)) {
          std::string uri = as_uri(address);
          if (uri == written) continue;
          value = escape_html_attr(uri);
        }
      } else {
        continue;
      }
      out.append(s.substr(copied, a.from - copied));
      if (value) {
        out.append(s.substr(a.from, a.at - a.from));
        out += "href=";
        out += quote;
        out += *value;
        out += quote;
      }
      copied = a.to;
    }
  });
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

bool raw_html_link(const ast::Format& format, const ast::Text& text) {
  return ast::is_html_format(format.view()) && text.view().find("href") != std::string_view::npos;
}

bool has_raw_links(ast::Blocks& blocks) {
  bool any = false;
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        for (const Inline& x : xs)
          if (const auto* r = x.get_if<Inline::RawInline>()) any = any || raw_html_link(r->format, r->text);
      },
      [&](ast::Blocks& bs) {
        for (const Block& b : bs)
          if (const auto* r = b.get_if<Block::RawBlock>()) any = any || raw_html_link(r->format, r->text);
      });
  return any;
}

// Every identifier of the chapters, raw or not, at the first chapter
// holding it, then the old names of those renamed.
void add_targets(std::vector<Chapter>& chapters, const Renamed& renamed, RawTargets& where) {
  for (Chapter& c : chapters)
    for (const std::string& id : taken_ids(c.blocks)) where.emplace(id, RawTarget{c.file, id});
  for (const auto& [old, now] : renamed)
    if (const auto it = where.find(now); it != where.end()) where.emplace(old, RawTarget{it->second.file, now});
}

// The same for the page beside the chapters.
void add_page_targets(const TitleMatter& page, std::string_view file, RawTargets& where) {
  for (const std::string& id : page.ids) where.emplace(id, RawTarget{std::string(file), id});
  for (const auto& [old, now] : page.renamed) where.emplace(old, RawTarget{std::string(file), now});
}

void settle_raw_links_in(ast::Blocks& blocks, const RawTargets& where, std::string_view here) {
  auto settle = [&](const ast::Format& format, ast::Text& text) {
    if (!raw_html_link(format, text)) return;
    std::string settled = settle_raw_fragment(text.view(), where, here);
    if (settled != text.view()) text = ast::Text(std::move(settled));
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        for (Inline& x : xs)
          if (auto* r = x.get_if<Inline::RawInline>()) settle(r->format, r->text);
      },
      [&](ast::Blocks& bs) {
        for (Block& b : bs)
          if (auto* r = b.get_if<Block::RawBlock>()) settle(r->format, r->text);
      });
}

}  // namespace

void settle_raw_links(std::vector<Chapter>& chapters, const TitleMatter& page, std::string_view file,
                      const Renamed& chapters_renamed) {
  bool any = false;
  for (Chapter& c : chapters) any = any || has_raw_links(c.blocks);
  if (!any) return;
  RawTargets where;
  add_targets(chapters, chapters_renamed, where);
  add_page_targets(page, file, where);
  for (Chapter& c : chapters) settle_raw_links_in(c.blocks, where, c.file);
}

void settle_raw_links(TitleMatter& page, std::string_view file, std::vector<Chapter>& chapters,
                      const Renamed& chapters_renamed) {
  if (!has_raw_links(page.held)) return;
  // The page's own identifiers first: its links find them there.
  RawTargets where;
  add_page_targets(page, file, where);
  add_targets(chapters, chapters_renamed, where);
  settle_raw_links_in(page.held, where, file);
}

void point_at_page(ast::Blocks& chapter, const IdMap& ids, const TitleMatter& page, std::string_view file) {
  for_each_fragment_link(chapter, [&](std::string_view name) -> std::optional<std::string> {
    const std::string id(name);
    if (ids.contains(id) || !page.holds(id)) return std::nullopt;
    const auto it = page.renamed.find(id);
    return std::string(file) + fragment_uri(it == page.renamed.end() ? id : it->second);
  });
}

void point_at_chapters(TitleMatter& page, const IdMap& ids, const Renamed& chapters_renamed) {
  for_each_fragment_link(page.held, [&](std::string_view name) -> std::optional<std::string> {
    std::string id(name);
    if (page.ids.contains(id)) return std::nullopt;
    if (const auto it = chapters_renamed.find(id); it != chapters_renamed.end()) id = it->second;
    if (const auto it = ids.find(id); it != ids.end()) return it->second + fragment_uri(id);
    return std::nullopt;
  });
}

bool shows_remote_resource(std::string_view page) {
  // One scan for web values; the attribute before each is checked where
  // it is found. Raw HTML may put any white space before an attribute.
  auto attribute = [&](std::size_t end, std::string_view name) {
    if (end < name.size() + 1 || page.substr(end - name.size(), name.size()) != name) return false;
    const char c = page[end - name.size() - 1];
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
  };
  constexpr std::string_view value = "=\"http";
  for (std::size_t p = page.find(value); p != std::string_view::npos; p = page.find(value, p + 1)) {
    std::string_view rest = page.substr(p + value.size());
    if (!rest.starts_with("://") && !rest.starts_with("s://")) continue;
    if (attribute(p, "src") || attribute(p, "poster")) return true;
  }
  return false;
}

std::string fragment_uri(std::string_view id) { return as_uri("#" + percent_escaped(id)); }

void settle_links(ast::Blocks& blocks, const std::function<bool(const std::string&)>& beside) {
  // A link to an identifier the document does not have would point
  // nowhere in the book either.
  IdSet ids;
  walk_tree(
      blocks, [&](ast::Attr& a) { if (!a.identifier.empty()) ids.insert(a.identifier.str()); }, no_inlines,
      no_blocks);
  auto has = [&](const std::string& id) { return ids.contains(id) || (beside && beside(id)); };
  auto outside_the_book = [&](std::string_view u) {
    if (u.size() > 1 && u.front() == '#') return !named_identifier(u.substr(1), has);
    return outside_the_document(u) || names_nothing(u);
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        // Links pointing outside give way to their content, links nested
        // in them too.
        core::walk::splice_words(xs, [&](Inline& x) -> ast::Inlines* {
          auto* l = x.get_if<Inline::Link>();
          if (!l || !outside_the_book(l->target->url.view())) return nullptr;
          const ast::Attr& a = *l->attr;
          if (a.identifier.empty() && a.classes.empty() && a.attributes.empty()) return &l->content;
          x = Inline::span(a, std::move(l->content));
          return nullptr;
        });
        // A "//host" address takes the web's scheme: the book has no host
        // of its own for it to be read against.
        // A link into the document names its identifier as it is until the
        // chapters are known: identifiers may still be renamed, and the
        // chapter holding one is looked up by it.
        for (Inline& x : xs)
          if (auto* l = x.get_if<Inline::Link>()) {
            const std::string_view u = l->target->url.view();
            if (u.size() > 1 && u.front() == '#') l->target->url = ast::Text("#" + named_identifier(u.substr(1), has)->id);
            else l->target->url = ast::Text(as_uri(u.starts_with("//") ? "https:" + std::string(u) : std::string(u)));
          }
      },
      no_blocks);
}

// Raw HTML of nothing but comments and white space shows no block.
bool only_comments(std::string_view html) {
  for (std::size_t i = 0;;) {
    while (i < html.size() && xml_space(html[i])) ++i;
    if (i == html.size()) return true;
    if (html.substr(i, 4) != "<!--") return false;
    const std::size_t end = html.find("-->", i + 4);
    if (end == std::string_view::npos) return false;
    i = end + 3;
  }
}

void quote_paragraphs(ast::Blocks& blocks) {
  walk_tree(blocks, no_attr, no_inlines, [](ast::Blocks& bs) {
    for (Block& b : bs) {
      auto* q = b.get_if<Block::BlockQuote>();
      if (!q) continue;
      bool shows_a_block = false;
      for (Block& c : q->content) {
        if (auto* p = c.get_if<Block::Plain>()) c = Block::para(std::move(p->content));
        if (const auto* para = c.get_if<Block::Para>()) {
          shows_a_block |= !para->content.empty();
        } else if (const auto* raw = c.get_if<Block::RawBlock>()) {
          shows_a_block |= ast::is_html_format(raw->format.view()) && !only_comments(raw->text.view());
        } else {
          shows_a_block = true;
        }
      }
      // Writers leave empty paragraphs out, and a quote needs a block.
      if (!shows_a_block) q->content.push_back(Block::raw_block(ast::Format("html"), ast::Text("<p></p>")));
    }
  });
}

void drop_dangling_references(ast::Blocks& blocks) {
  // The accessibility attributes that name other elements of the page.
  static constexpr std::string_view kReferring[] = {"aria-activedescendant", "aria-controls", "aria-describedby",
                                                    "aria-details", "aria-errormessage", "aria-flowto",
                                                    "aria-labelledby", "aria-owns"};
  auto referring = [](std::string_view name) {
    return std::find(std::begin(kReferring), std::end(kReferring), name) != std::end(kReferring);
  };
  bool any = false;
  std::unordered_set<std::string> ids;
  walk_tree(
      blocks,
      [&](ast::Attr& a) {
        if (!a.identifier.empty()) ids.insert(a.identifier.str());
        for (const auto& [k, v] : a.attributes) any = any || referring(k.view());
      },
      no_inlines, no_blocks);
  if (!any) return;
  walk_tree(
      blocks,
      [&](ast::Attr& a) {
        auto& attrs = a.attributes;
        for (auto& [k, v] : attrs) {
          if (!referring(k.view())) continue;
          std::string kept;
          std::string_view rest = v.view();
          for (rest = trim_space(rest); !rest.empty(); rest = trim_space(rest)) {
            std::size_t end = 0;
            while (end < rest.size() && !xml_space(rest[end])) ++end;
            std::string_view id = rest.substr(0, end);
            if (ids.count(std::string(id))) kept += (kept.empty() ? "" : " ") + std::string(id);
            rest.remove_prefix(end);
          }
          v = ast::Text(kept);
        }
        attrs.erase(std::remove_if(attrs.begin(), attrs.end(),
                                   [&](const auto& kv) { return referring(kv.first.view()) && kv.second.empty(); }),
                    attrs.end());
      },
      no_inlines, no_blocks);
}

void complete_definitions(ast::Blocks& blocks) {
  walk_tree(blocks, no_attr, no_inlines, [](ast::Blocks& bs) {
    for (Block& b : bs)
      if (auto* d = b.get_if<Block::DefinitionList>())
        for (auto& item : d->items)
          if (item.definitions.empty()) item.definitions.emplace_back();
  });
}

void settle_pictures(ast::Blocks& blocks, const core::media::MediaBag& bag, Version version) {
  auto missing = [&](const Inline& x) {
    const auto* i = x.get_if<Inline::Image>();
    return i && !picture_shown(i->target->url.view(), bag, version);
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        if (std::none_of(xs.begin(), xs.end(), missing)) return;
        ast::Inlines kept;
        kept.reserve(xs.size());
        for (Inline& x : xs) {
          if (!missing(x)) {
            kept.push_back(std::move(x));
            continue;
          }
          auto& i = x.as<Inline::Image>();
          // With no description, the title or the file's name still says a
          // picture stood here.
          if (i.content.empty()) {
            std::string_view name = !i.target->title.empty() ? i.target->title.view() : i.target->url.view();
            if (i.target->title.empty()) {
              const std::size_t cut = name.find_last_of("/\\");
              if (cut != std::string_view::npos && cut + 1 < name.size()) name.remove_prefix(cut + 1);
            }
            if (!name.empty()) i.content.push_back(Inline::str(ast::Text(name)));
          }
          const ast::Attr& a = *i.attr;
          if (!a.identifier.empty()) {
            kept.push_back(Inline::span(ast::Attr(a.identifier, {}, {}), std::move(i.content)));
          } else {
            for (Inline& y : i.content) kept.push_back(std::move(y));
          }
        }
        xs = std::move(kept);
      },
      no_blocks);
}

void drop_table_sizes(ast::Blocks& blocks, Version version) {
  auto drop = [](ast::SparseBox<ast::Attr>& attr) {
    if (attr.empty()) return;
    auto& kv = attr.mut().attributes;
    std::erase_if(kv, [](const auto& p) { return p.first.view() == "width" || p.first.view() == "height"; });
  };
  auto rows = [&](std::vector<ast::Row>& rs) {
    for (ast::Row& r : rs) {
      drop(r.attr);
      for (ast::Cell& c : r.cells) drop(c.attr);
    }
  };
  walk_tree(blocks, no_attr, no_inlines, [&](ast::Blocks& bs) {
    for (Block& b : bs) {
      auto* t = b.get_if<Block::Table>();
      if (!t) continue;
      ast::Table& table = *t->table;
      if (version == kEpub3) {
        auto& kv = table.attr.attributes;
        std::erase_if(kv, [](const auto& p) { return p.first.view() == "width" || p.first.view() == "height"; });
      }
      rows(table.head.rows);
      for (ast::TableBody& body : table.bodies) rows(body.head), rows(body.body);
      rows(table.foot.rows);
    }
  });
}

Renamed make_identifiers_valid(ast::Blocks& blocks, Version version) {
  // EPUB 3 takes any identifier without white space; EPUB 2 validates them
  // as XML names.
  auto valid = [&](std::string_view id) { return valid_id(id, version); };
  auto mend = [&](std::string_view id) {
    if (version == kEpub2) return xml_name_for(id);
    std::string out(id);
    for (char& c : out)
      if (xml_space(c) || c == '\f') c = '_';
    return out;
  };
  // Fresh names are free of the identifiers raw HTML gives too.
  UniqueIds ids(taken_ids(blocks));
  auto fresh_name = [&](const std::string& candidate) { return ids.unique(candidate); };
  Renamed renamed;
  IdSet given;
  walk_tree(
      blocks,
      [&](ast::Attr& a) {
        std::string_view id = a.identifier.view();
        if (id.empty()) return;
        if (!valid(id)) {
          auto [it, fresh] = renamed.try_emplace(std::string(id));
          if (fresh) it->second = fresh_name(mend(id));
          a.identifier = ast::Text(it->second);
        }
        // A page holds each identifier once: a later element given the
        // same one takes a fresh name, and links keep going to the first.
        if (!given.insert(a.identifier.str()).second) a.identifier = ast::Text(fresh_name(a.identifier.str()));
      },
      no_inlines, no_blocks);
  if (renamed.empty()) return renamed;
  for_each_fragment_link(blocks, [&](std::string_view id) -> std::optional<std::string> {
    const auto it = renamed.find(std::string(id));
    if (it == renamed.end()) return std::nullopt;
    return "#" + it->second;
  });
  return renamed;
}

void take_notes(ast::Blocks& blocks, std::vector<ast::Blocks>& notes) {
  walk_tree(blocks, no_attr, [&](ast::Inlines& xs) {
    std::erase_if(xs, [&](Inline& x) {
      auto* n = x.get_if<Inline::Note>();
      if (n) notes.push_back(std::move(n->content));
      return n != nullptr;
    });
  }, no_blocks);
}

void keep_roles_valid(ast::Blocks& blocks) {
  // A role reading systems do not know, such as the name of a
  // reStructuredText role, is kept as data.
  walk_tree(
      blocks,
      [](ast::Attr& a) {
        keep_as_data(a, [](std::string_view key, ast::Text& v) {
          return key != "role" || writers::common::html_attr::is_aria_role(v.view());
        });
      },
      no_inlines, no_blocks);
}

void keep_attribute_values_valid(ast::Blocks& blocks, Version version) {
  // A language that is not a tag, a direction the version does not name,
  // a style that is not CSS and a script handler (the book would need to declare scripts, and
  // EPUB 2 takes none) are kept as data.
  walk_tree(
      blocks,
      [version](ast::Attr& a) {
        keep_as_data(a, [version](std::string_view key, ast::Text& v) {
          if (key == "lang" || key == "xml:lang") {
            if (v.empty() && version == kEpub3) return true;
            auto tag = language_tag(v.view());
            if (tag) v = ast::Text(*tag);
            return tag.has_value();
          }
          if (key == "dir") {
            // HTML reads the direction in any case; XHTML 1.1 (EPUB 2)
            // names it in lower case alone.
            std::string d(v.view());
            for (char& c : d)
              if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const bool known = d == "ltr" || d == "rtl" || (d == "auto" && version == kEpub3);
            if (known && version == kEpub2) v = ast::Text(d);
            return known;
          }
          if (key == "style") return css_declarations(v.view(), false);
          if (key.size() > 2 && key.substr(0, 2) == "on") return !writers::common::html_attr::is_known_attribute(key);
          return true;
        });
      },
      no_inlines, no_blocks);
}

void drop_malformed_raw_html(ast::Blocks& blocks) {
  // The raw pieces of one list are taken together (a start tag in one, its
  // end tag in another), the content between them standing in as text.
  // When together they are not well-formed, only the pieces that are so
  // alone stay.
  auto settle = [](auto& list, auto raw_text) {
    std::string joined;
    bool any = false;
    for (const auto& x : list)
      if (const ast::Text* t = raw_text(x)) {
        joined += t->view();
        joined += 'x';
        any = true;
      }
    if (!any || well_formed_fragment(joined)) return;
    std::erase_if(list, [&](const auto& x) {
      const ast::Text* t = raw_text(x);
      return t && !well_formed_fragment(t->view());
    });
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        settle(xs, [](const Inline& x) -> const ast::Text* {
          const auto* r = x.get_if<Inline::RawInline>();
          return r && ast::is_html_format(r->format.view()) ? &r->text : nullptr;
        });
      },
      [&](ast::Blocks& bs) {
        settle(bs, [](const Block& b) -> const ast::Text* {
          const auto* r = b.get_if<Block::RawBlock>();
          return r && ast::is_html_format(r->format.view()) ? &r->text : nullptr;
        });
      });
}

}  // namespace velorin::writers::epub
