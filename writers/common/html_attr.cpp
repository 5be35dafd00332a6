/*
 * Turns an element's identifier, classes and key-value pairs into the attribute text of an HTML
 * start tag, and supplies the escapers for text and attribute values. For each pair, the key and
 * value first decide whether the key stands as it is or gets a data- prefix, then the key is
 * checked character by character as a name, and only then is the pair written with its value
 * escaped. Names and roles are looked up by binary search in two constant tables, so both have to
 * stay sorted. Nothing here keeps state between calls.
 */
#include "writers/common/html_attr.hpp"

#include <algorithm>
#include <array>

#include "ast/unicode.hpp"
#include "core/container/xml.hpp"

namespace velorin::writers::common::html_attr {

namespace {

using namespace std::string_view_literals;

// Searched by binary search in plain byte order, so a new name has to go in its sorted place. The
// match is exact and case-sensitive: "href" is found, "HREF" is not.
constexpr std::array kAttributes = {
    "abbr"sv, "accept"sv, "accept-charset"sv, "accesskey"sv, "action"sv, "allow"sv,
    "allowfullscreen"sv, "allowpaymentrequest"sv, "alt"sv, "as"sv, "async"sv,
    "autocapitalize"sv, "autocomplete"sv, "autofocus"sv, "autoplay"sv, "charset"sv,
    "checked"sv, "cite"sv, "class"sv, "color"sv, "cols"sv, "colspan"sv, "content"sv,
    "contenteditable"sv, "controls"sv, "coords"sv, "crossorigin"sv, "data"sv, "datetime"sv,
    "decoding"sv, "default"sv, "defer"sv, "dir"sv, "dirname"sv, "disabled"sv, "download"sv,
    "draggable"sv, "enctype"sv, "enterkeyhint"sv, "fetchpriority"sv, "for"sv, "form"sv,
    "formaction"sv, "formenctype"sv, "formmethod"sv, "formnovalidate"sv, "formtarget"sv,
    "headers"sv, "height"sv, "hidden"sv, "high"sv, "href"sv, "hreflang"sv, "http-equiv"sv,
    "id"sv, "imagesizes"sv, "imagesrcset"sv, "inputmode"sv, "integrity"sv, "is"sv,
    "ismap"sv, "itemid"sv, "itemprop"sv, "itemref"sv, "itemscope"sv, "itemtype"sv,
    "kind"sv, "lang"sv, "list"sv, "loading"sv, "loop"sv, "low"sv, "manifest"sv, "max"sv,
    "maxlength"sv, "media"sv, "method"sv, "min"sv, "minlength"sv, "multiple"sv, "muted"sv,
    "name"sv, "nomodule"sv, "nonce"sv, "novalidate"sv, "onabort"sv, "onafterprint"sv,
    "onauxclick"sv, "onbeforeprint"sv, "onbeforeunload"sv, "onblur"sv, "oncancel"sv,
    "oncanplay"sv, "oncanplaythrough"sv, "onchange"sv, "onclick"sv, "onclose"sv,
    "oncontextmenu"sv, "oncopy"sv, "oncuechange"sv, "oncut"sv, "ondblclick"sv, "ondrag"sv,
    "ondragend"sv, "ondragenter"sv, "ondragexit"sv, "ondragleave"sv, "ondragover"sv,
    "ondragstart"sv, "ondrop"sv, "ondurationchange"sv, "onemptied"sv, "onended"sv,
    "onerror"sv, "onfocus"sv, "onhashchange"sv, "oninput"sv, "oninvalid"sv, "onkeydown"sv,
    "onkeypress"sv, "onkeyup"sv, "onlanguagechange"sv, "onload"sv, "onloadeddata"sv,
    "onloadedmetadata"sv, "onloadend"sv, "onloadstart"sv, "onmessage"sv,
    "onmessageerror"sv, "onmousedown"sv, "onmouseenter"sv, "onmouseleave"sv,
    "onmousemove"sv, "onmouseout"sv, "onmouseover"sv, "onmouseup"sv, "onoffline"sv,
    "ononline"sv, "onpagehide"sv, "onpageshow"sv, "onpaste"sv, "onpause"sv, "onplay"sv,
    "onplaying"sv, "onpopstate"sv, "onprogress"sv, "onratechange"sv,
    "onrejectionhandled"sv, "onreset"sv, "onresize"sv, "onscroll"sv,
    "onsecuritypolicyviolation"sv, "onseeked"sv, "onseeking"sv, "onselect"sv,
    "onstalled"sv, "onstorage"sv, "onsubmit"sv, "onsuspend"sv, "ontimeupdate"sv,
    "ontoggle"sv, "onunhandledrejection"sv, "onunload"sv, "onvolumechange"sv,
    "onwaiting"sv, "onwheel"sv, "open"sv, "optimum"sv, "pattern"sv, "ping"sv,
    "placeholder"sv, "playsinline"sv, "poster"sv, "preload"sv, "readonly"sv,
    "referrerpolicy"sv, "rel"sv, "required"sv, "rev"sv, "reversed"sv, "role"sv, "rows"sv,
    "rowspan"sv, "sandbox"sv, "scope"sv, "selected"sv, "shape"sv, "size"sv, "sizes"sv,
    "slot"sv, "span"sv, "spellcheck"sv, "src"sv, "srcdoc"sv, "srclang"sv, "srcset"sv,
    "start"sv, "step"sv, "style"sv, "tabindex"sv, "target"sv, "title"sv, "translate"sv,
    "type"sv, "usemap"sv, "value"sv, "width"sv, "wrap"sv,
};
// known_attribute_count reports this size, so adding or removing a name means changing the number
// here too.
static_assert(kAttributes.size() == 208);
// std::binary_search needs sorted input; a misplaced name would otherwise make some lookups fail
// silently instead of stopping the build.
static_assert(std::is_sorted(kAttributes.begin(), kAttributes.end()));

// The roles ARIA and its digital-publishing module define; any other value
// is no role a browser or reader knows.
constexpr std::array kRoles = {
    "alert"sv, "alertdialog"sv, "application"sv, "article"sv, "banner"sv, "button"sv, "cell"sv,
    "checkbox"sv, "columnheader"sv, "combobox"sv, "complementary"sv, "contentinfo"sv,
    "definition"sv, "dialog"sv, "directory"sv, "doc-abstract"sv, "doc-acknowledgments"sv,
    "doc-afterword"sv, "doc-appendix"sv, "doc-backlink"sv, "doc-biblioentry"sv,
    "doc-bibliography"sv, "doc-biblioref"sv, "doc-chapter"sv, "doc-colophon"sv, "doc-conclusion"sv,
    "doc-cover"sv, "doc-credit"sv, "doc-credits"sv, "doc-dedication"sv, "doc-endnote"sv,
    "doc-endnotes"sv, "doc-epigraph"sv, "doc-epilogue"sv, "doc-errata"sv, "doc-example"sv,
    "doc-footnote"sv, "doc-foreword"sv, "doc-glossary"sv, "doc-glossref"sv, "doc-index"sv,
    "doc-introduction"sv, "doc-noteref"sv, "doc-notice"sv, "doc-pagebreak"sv, "doc-pagelist"sv,
    "doc-part"sv, "doc-preface"sv, "doc-prologue"sv, "doc-pullquote"sv, "doc-qna"sv,
    "doc-subtitle"sv, "doc-tip"sv, "doc-toc"sv, "document"sv, "feed"sv, "figure"sv, "form"sv,
    "graphics-document"sv, "graphics-object"sv, "graphics-symbol"sv, "grid"sv, "gridcell"sv,
    "group"sv, "heading"sv, "img"sv, "link"sv, "list"sv, "listbox"sv, "listitem"sv, "log"sv,
    "main"sv, "marquee"sv, "math"sv, "menu"sv, "menubar"sv, "menuitem"sv, "menuitemcheckbox"sv,
    "menuitemradio"sv, "navigation"sv, "none"sv, "note"sv, "option"sv, "presentation"sv,
    "progressbar"sv, "radio"sv, "radiogroup"sv, "region"sv, "row"sv, "rowgroup"sv, "rowheader"sv,
    "scrollbar"sv, "search"sv, "searchbox"sv, "separator"sv, "slider"sv, "spinbutton"sv, "status"sv,
    "switch"sv, "tab"sv, "table"sv, "tablist"sv, "tabpanel"sv, "term"sv, "textbox"sv, "timer"sv,
    "toolbar"sv, "tooltip"sv, "tree"sv, "treegrid"sv, "treeitem"sv,
};
static_assert(std::is_sorted(kRoles.begin(), kRoles.end()));

// Copies runs that need no escaping in one piece.
template <typename Replace>
std::string escape_with(std::string_view text, Replace replace) {
  std::string out;
  out.reserve(text.size());
  // Start of the text not yet copied. For "a<b" with "<" replaced by "&lt;", the match at index 1
  // appends "a" and "&lt;" and moves run to 2; the final append adds "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view rep = replace(text[i]);
    // An empty replacement means the byte stays, so a replace function cannot use it to delete a
    // character.
    if (rep.empty()) continue;
    out.append(text.substr(run, i - run));
    out.append(rep);
    run = i + 1;
  }
  // When the last byte was replaced, run equals text.size(), for which substr gives an empty view
  // and does not throw.
  out.append(text.substr(run));
  return out;
}

}  // namespace

std::size_t known_attribute_count() { return kAttributes.size(); }

std::string escape_xml(std::string_view text, bool escape_quotes) {
  std::string out;
  out.reserve(text.size());
  core::container::xml::escape(text, out, {.quote = escape_quotes, .drop_invalid = false});
  return out;
}

std::string escape_attr(std::string_view text) { return escape_xml(text, true); }

// Both kinds of quote are replaced, so the result fits inside either. The ampersand is replaced
// wherever it stands, so text that is already escaped gets escaped again: "&lt;" becomes
// "&amp;lt;". Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
std::string escape_html_attr(std::string_view text) {
  return escape_with(text, [](char c) -> std::string_view {
    switch (c) {
      case '"': return "&quot;";
      case '&': return "&amp;";
      case '\'': return "&#39;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      default: return "";
    }
  });
}

// Takes a whitespace-separated list and accepts it only if every token is in kRoles: "doc-toc
// navigation" passes, "navigation foo" does not. An empty or all-whitespace value holds no role
// and gives false.
bool is_aria_role(std::string_view value) {
  bool any = false;
  while (!value.empty()) {
    std::size_t cut = value.find_first_of(" \t\n\f\r");
    std::string_view token = value.substr(0, cut);
    // Without the npos test, cut + 1 would wrap to 0, value would stay the same and the loop would
    // never end.
    value = cut == std::string_view::npos ? std::string_view{} : value.substr(cut + 1);
    // Two separators in a row, or one at the start, leave an empty token, which is skipped and not
    // taken for an unknown role.
    if (token.empty()) continue;
    if (!std::binary_search(kRoles.begin(), kRoles.end(), token)) return false;
    any = true;
  }
  return any;
}

// Returns the prefix to put before the name, not the name itself; empty means the name is used as
// it is. For "role" the value decides, although the name is also in kAttributes: role="button"
// stays, while role="foo" becomes data-role="foo".
std::string_view html5_attribute_name(std::string_view name, std::string_view value) {
  if (name == "role") return is_aria_role(value) ? "" : "data-";
  return is_known_attribute(name) ? "" : "data-";
}

bool is_known_attribute(std::string_view name) {
  // Names that already carry one of these prefixes count as known, so "data-x" does not turn into
  // "data-data-x".
  if (name.size() >= 5 && (name.starts_with("data-") || name.starts_with("aria-")))
    return true;
  if (name == "xmlns" || name == "xml:lang" || name == "epub:type") return true;
  return std::binary_search(kAttributes.begin(), kAttributes.end(), name);
}

namespace {

// XML name characters, narrowed beyond ASCII to letters (and, after the first,
// marks and decimal digits): the ranges of later XML editions also admit
// private-use and unassigned characters that older XML parsers refuse.
bool is_name_start_char(char32_t c) {
  // The colon is allowed, which lets names such as "xml:lang" pass is_attribute_name.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  bool in_ranges = (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
                   (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x2070 && c <= 0x218F) ||
                   (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
                   (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
  // Both tests have to hold: the ranges alone would let in characters that are not letters.
  return in_ranges && unicode::is_letter(c);
}

bool is_name_char(char32_t c) {
  if (c < 0x80) return is_name_start_char(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  // U+00B7, the middle dot, is punctuation by category, so the letter, mark and digit tests would
  // refuse it; it is admitted by its own value.
  if (is_name_start_char(c) || c == 0xB7) return true;
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation, joiners, bidi controls
  // Marks and digits are not held to the ranges above: U+0301, a combining accent, lies outside
  // them and is still accepted after the first character.
  return unicode::is_mark(c) || unicode::category(c) == unicode::Category::Nd;
}

}  // namespace

bool is_attribute_name(std::string_view name, bool after_prefix) {
  if (name.empty()) return false;
  std::size_t i = 0;
  // After a prefix the name has already begun, so its first character is held only to the looser
  // rule: "1x" fails alone but passes behind "data-".
  bool first = !after_prefix;
  while (i < name.size()) {
    // decode_utf8 moves i past the character, so its start is kept to compare the bytes that were
    // read.
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(name, i);
    // A replacement character decoded from malformed bytes is no name character.
    if (c == unicode::kReplacement && name.compare(start, i - start, "\xEF\xBF\xBD") != 0) return false;
    if (first ? !is_name_start_char(c) : !is_name_char(c)) return false;
    first = false;
  }
  return true;
}

// Each attribute is written with a leading space, so the result can directly follow a tag name,
// and an empty attr gives an empty string. The escaper has to replace double quotes, because each
// value is written between them.
std::string render_attr_tokens(const ast::Attr& attr, Escaper escape) {
  std::string out;
  if (!attr.identifier.empty()) {
    out += " id=\"";
    out += escape(attr.identifier);
    out += '"';
  }
  if (!attr.classes.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < attr.classes.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += std::string_view(attr.classes[i]);
    }
    out += " class=\"";
    out += escape(joined);
    out += '"';
  }
  for (const auto& [key, value] : attr.attributes) {
    std::string_view k(key);
    std::string_view prefix = html5_attribute_name(k, value);
    // The key is written without escaping, so a pair whose key is no valid name is dropped
    // together with its value. The key "1up" is unknown, gets the prefix and comes out as
    // data-1up; "a b" is dropped for its space, and an empty key is dropped too.
    if (!is_attribute_name(k, !prefix.empty())) continue;
    out += ' ';
    out += prefix;
    out += k;
    out += "=\"";
    out += escape(value);
    out += '"';
  }
  return out;
}

}  // namespace velorin::writers::common::html_attr
