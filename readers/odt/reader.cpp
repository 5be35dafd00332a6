// The package driver and the style index.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ast/unicode.hpp"
#include "core/uri.hpp"
#include "core/container/zip.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "readers/odt/converter.hpp"
#include "readers/odt/odt.hpp"
#include "readers/odt/support.hpp"

namespace velorin::readers::odt {

namespace {

// A signed 32-bit decimal: optional sign, then digits only.

std::optional<double> parse_double(std::string_view s) {
  // std::from_chars accepts a leading minus but not a plus, so one plus is taken off first; a lone
  // "+" is then empty and gives no value.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  // The fixed format takes no exponent: "1e3" stops at the "e" and fails the check that the whole
  // text was read. "inf" and "nan" do parse, which is why the result must also be finite.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Gives -1 for a character that is no hex digit, so callers test for >= 0 before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Style names escape characters not allowed in names as _XX_ (hexadecimal).
std::string display_name(std::string_view name) {
  // "Source_20_Text" becomes "Source Text": the first underscore opens an escape, 20 is read as
  // 0x20, and the scan goes on after the closing underscore.
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    if (name[i] != '_') {
      out += name[i++];
      continue;
    }
    std::size_t j = i + 1;
    // Reading stops at seven digits, one more than an escape may have. A longer run is thus
    // recognised as too long instead of being cut to six, and seven digits fill at most 28 bits,
    // so v cannot overflow.
    std::uint32_t v = 0;
    while (j < name.size() && j - i - 1 < 7 && hex_value(name[j]) >= 0) v = v * 16 + hex_value(name[j++]);
    const std::size_t digits = j - i - 1;
    // Values above 0x10FFFF and surrogates are no characters that UTF-8 can encode, so such
    // escapes stay as literal text.
    if (digits >= 1 && digits <= 6 && j < name.size() && name[j] == '_' && v <= 0x10FFFF &&
        !(v >= 0xD800 && v <= 0xDFFF)) {
      unicode::append_utf8(out, static_cast<char32_t>(v));
      i = j + 1;
    } else {
      // Only the underscore is copied and the scan resumes right behind it, so a later underscore
      // can still open an escape: in "my_style_20_x" the first one is kept and "_20_" becomes a
      // space.
      out += '_';
      ++i;
    }
  }
  return out;
}

// Accepts the word "bold" or a whole number from 700 up: "700" and "+800" are bold, while "600",
// "bolder" and "700x" are not.
bool is_bold(std::string_view w) {
  if (w == "bold") return true;
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  if (w.empty() || w[0] < '0' || w[0] > '9') return false;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && p == w.data() + w.size() && v >= 700;
}

// Only the first word decides, and the font size that may follow is ignored. "super 58%" is Super,
// "-33% 58%" is cut to "-33" and gives Sub, and "0% 100%" or an unreadable value gives Normal.
TextPosition read_position(std::string_view value) {
  std::string_view s = white_space::trim_start(value);
  // The first word: up to the next white space.
  std::size_t end = 0;
  while (end < s.size()) {
    // Decoding advances a copy of the position, so that end stays in front of the white space that
    // stops the loop.
    std::size_t next = end;
    if (unicode::is_white_space(unicode::decode_utf8(s, next))) break;
    end = next;
  }
  std::string_view word = s.substr(0, end);
  if (word.size() >= 5 && word.starts_with("super")) return TextPosition::Super;
  if (word.size() >= 3 && word.starts_with("sub")) return TextPosition::Sub;
  while (!word.empty() && word.back() == '%') word.remove_suffix(1);
  std::optional<double> v;
  if (!word.empty() && word[0] == '-') {
    if (auto n = parse_double(word.substr(1))) v = -*n;
  } else {
    v = parse_double(word);
  }
  if (!v) return TextPosition::Normal;
  return *v > 0 ? TextPosition::Super : *v < 0 ? TextPosition::Sub : TextPosition::Normal;
}

// Gives the length in inches, so margins written in different units can be compared: "2.54cm" and
// "72pt" both give 1.0. A percentage, an unknown unit or a number without a unit gives no value,
// even for "0".
std::optional<double> read_margin(std::string_view value) {
  std::string_view s = white_space::trim(value);
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '+' || s[n] == '-' || s[n] == '.')) ++n;
  std::string_view num = s.substr(0, n);
  std::optional<double> v;
  if (!num.empty() && num[0] == '-') {
    if (auto x = parse_double(num.substr(1))) v = -*x;
  } else {
    v = parse_double(num);
  }
  if (!v) return std::nullopt;
  std::string_view unit = white_space::trim(s.substr(n));
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"in", 1.0}, {"cm", 2.54}, {"mm", 25.4}, {"pt", 72.0}, {"pc", 6.0}, {"px", 96.0}};
  for (const auto& [name, divisor] : kUnits)
    if (unit == name) return *v / divisor;
  return std::nullopt;
}

// A level with no number format, or an empty one, comes back as the same default LevelStyle that
// bullet and image levels get.
LevelStyle read_number_level(const Element& e) {
  auto format = e.attribute("num-format");
  if (!format || format->empty()) return {};
  LevelStyle level;
  level.numbered = true;
  using S = ast::ListNumberStyle;
  level.style = *format == "A" ? S::UpperAlpha : *format == "I" ? S::UpperRoman : *format == "a" ? S::LowerAlpha
              : *format == "i" ? S::LowerRoman : S::Decimal;
  using D = ast::ListNumberDelim;
  // Only a one-character suffix can choose a delimiter: "(" before and ")" after give TwoParens,
  // ")" without that prefix gives OneParen. Any other suffix leaves the default in place.
  if (auto suffix = e.attribute("num-suffix"); suffix && suffix->size() == 1) {
    if (*suffix == ")") level.delim = e.attribute("num-prefix") == "(" ? D::TwoParens : D::OneParen;
    else if (*suffix == ".") level.delim = D::Period;
  }
  auto start = e.attribute("start-value");
  level.start = start ? support::parse_i32(*start).value_or(1) : 1;
  return level;
}

}  // namespace

Converter::Converter(const Entries& entries, core::media::MediaBag& media) : entries_(entries), media_(media) {}

// The style is built whole and then assigned, so a second list style of the same name replaces the
// first and no levels are merged. A missing or unreadable level number counts as 1.
void Converter::index_list_style(const Element& e) {
  auto name = e.attribute("name");
  if (!name) return;
  ListStyle style;
  for (const Element* l : e.element_children()) {
    auto lv = l->attribute("level");
    std::int32_t level = lv ? support::parse_i32(*lv).value_or(1) : 1;
    auto local = l->local_name();
    if (local == "list-level-style-bullet" || local == "list-level-style-image") style[level] = LevelStyle{};
    else if (local == "list-level-style-number") style[level] = read_number_level(*l);
  }
  list_styles_[std::string(*name)] = std::move(style);
}

void Converter::index_outline_style(const Element& e) {
  // An outline style replaces the one indexed before it completely; without the clearing, levels
  // that the new one leaves out would survive from the old one.
  outline_.clear();
  for (const Element* l : e.element_children()) {
    if (l->local_name() != "outline-level-style") continue;
    auto lv = l->attribute("level");
    auto format = l->attribute("num-format");
    auto level = lv ? support::parse_i32(*lv) : std::nullopt;
    // A level without a number format gets no entry in outline_, and neither does one outside 1 to
    // kOutlineLevels. The lower bound also keeps the clamp below valid, since its upper limit must
    // not fall under 1.
    if (!level || *level < 1 || *level > kOutlineLevels || !format || format->empty()) continue;
    OutlineLevel& o = outline_[*level];
    o.format = *format == "a" || *format == "A" || *format == "i" || *format == "I" ? (*format)[0] : '1';
    o.prefix = std::string(l->attribute("num-prefix").value_or(""));
    o.suffix = std::string(l->attribute("num-suffix").value_or(""));
    // A heading number cannot show more levels than lie above and at its own: at level 2, a value
    // of 5 becomes 2, and 0 or unreadable text becomes 1.
    if (auto d = l->attribute("display-levels")) o.display = std::clamp(support::parse_i32(*d).value_or(1), 1, *level);
    if (auto s = l->attribute("start-value")) o.start = support::first_number(*s);
  }
}

// Only the text and paragraph families are kept. Both maps are keyed by the name as stored, with
// its escapes; the decoded name serves only to recognise the code styles.
void Converter::index_style(const Element& e, bool automatic) {
  auto name = e.attribute("name");
  if (!name) return;
  auto family = e.attribute("family");
  if (family == "text") {
    TextProps props;
    if (const Element* tp = e.child("text-properties")) {
      if (auto w = tp->attribute("font-weight")) props.bold = is_bold(*w);
      auto fs = tp->attribute("font-style");
      auto ul = tp->attribute("text-underline-style");
      // Comparing an absent attribute with a word is simply false, but an underline counts for any
      // value other than "none", so its presence has to be tested first.
      props.italic = fs == "italic" || fs == "oblique" || (ul && *ul != "none");
      auto lt = tp->attribute("text-line-through-style");
      props.strikeout = lt && *lt != "none";
      if (auto pos = tp->attribute("text-position")) props.position = read_position(*pos);
    }
    // Word's code style keeps its name when LibreOffice saves a Word file.
    const std::string shown = display_name(*name);
    props.code = shown == "Source Text" || shown == "Verbatim Char";
    text_styles_[std::string(*name)] = props;
  } else if (family == "paragraph") {
    ParaStyle style;
    if (const Element* pp = e.child("paragraph-properties")) {
      if (auto m = pp->attribute("margin-left")) style.margin_left = read_margin(*m);
      if (auto i = pp->attribute("text-indent")) style.text_indent = read_margin(*i);
    }
    if (auto parent = e.attribute("parent-style-name")) style.parent = std::string(*parent);
    // An empty list style name is a statement of its own and sets unlisted, a real name clears it,
    // and a missing attribute leaves the field at its default.
    if (auto list = e.attribute("list-style-name")) style.unlisted = list->empty();
    style.automatic = automatic;
    const std::string shown = display_name(*name);
    style.code = shown == "Preformatted Text" || shown == "Source Code";
    para_styles_[std::string(*name)] = std::move(style);
  }
}

// Runs once for styles.xml and again for content.xml. Entries of the later run overwrite those of
// the same name, so the order of the calls decides which definition holds.
void Converter::index_styles(const Element& root) {
  for (const Element* group : root.element_children()) {
    auto local = group->local_name();
    if (local != "styles" && local != "automatic-styles") continue;
    for (const Element* e : group->element_children()) {
      auto kind = e->local_name();
      if (kind == "list-style") index_list_style(*e);
      else if (kind == "style") index_style(*e, local == "automatic-styles");
      else if (kind == "outline-style") index_outline_style(*e);
    }
  }
}

namespace {

// The bytes after the XML declaration that opens a saved part, if any; the
// strict reading takes content alone.
std::string_view after_declaration(std::string_view bytes) {
  const auto declaration = xml::read_declaration(bytes);
  return declaration ? bytes.substr(declaration->end) : bytes;
}

// A package of styles alone is a document only when its styles part is a
// well-formed styles document, as an office suite requires.
bool styles_document(std::string_view bytes) {
  // The strict parse gives either an error or an element whose children are the top-level nodes.
  // Exactly one element may stand there, and text beside it must be white space.
  auto read = xml::parse_strict(after_declaration(bytes), kXmlDepth);
  const Element* top = std::get_if<Element>(&read);
  if (!top) return false;
  const Element* root = nullptr;
  for (const auto& node : top->children) {
    if (const Element* e = node.element()) {
      if (root) return false;
      root = e;
    } else if (const auto* text = node.text(); text && !white_space::is_white(*text)) {
      return false;
    }
  }
  return root && root->local_name() == "document-styles";
}

}  // namespace

core::Result<ast::Blocks> Converter::run() {
  auto styles = entries_.find("styles.xml");
  // A missing or malformed styles.xml is passed over here and conversion goes on without its
  // styles, whereas a malformed content.xml is an error.
  if (styles != entries_.end())
    if (auto root = xml::parse(styles->second, kXmlDepth)) index_styles(*root);
  auto content = entries_.find("content.xml");
  if (content == entries_.end()) {
    // A text package of styles alone (LibreOffice's style templates) is a
    // document with nothing in it; any other package without content,
    // or whose styles are no styles document, is no document.
    auto mime = entries_.find("mimetype");
    const bool text = mime != entries_.end() && (mime->second == "application/vnd.oasis.opendocument.text" ||
                                                 mime->second == "application/vnd.oasis.opendocument.text-template");
    if (text && styles != entries_.end() && styles_document(styles->second)) return ast::Blocks{};
    return core::Error::container("could not find content.xml");
  }
  auto root = xml::parse(content->second, kXmlDepth);
  if (!root) return core::Error::container("content.xml is not well-formed XML");
  const std::size_t bytes = content->second.size();
  // The allowances are sized from the input, and they must be set before convert_blocks runs: the
  // first two follow the size of content.xml, the copy allowances the whole package.
  spaces_ = budget::Allowance(budget::PaddingBudget::allowance_for(bytes));
  padding_ = budget::PaddingBudget::for_input(bytes);
  formula_copies_ = budget::Allowance(budget::package_copy_allowance(entries_));
  label_copies_ = budget::Allowance(budget::package_copy_allowance(entries_));
  index_styles(*root);
  const Element* body = root->child("body");
  const Element* text = body ? body->child("text") : nullptr;
  if (!text) return ast::Blocks{};
  // Has to come before the conversion: a link may point to a bookmark further down, and
  // link_target knows only the names collected here.
  gather_targets(*text);
  ast::Blocks blocks = convert_blocks(*text, 1, std::nullopt, false);
  if (outline_marks_) drop_outline_marks(blocks);
  return blocks;
}

void Converter::gather_targets(const Element& text) {
  // An explicit stack replaces recursion, so deep nesting costs heap memory and not call stack.
  // Elements are not visited in document order, which does not matter because the walk only fills
  // sets of names.
  std::vector<const Element*> todo{&text};
  while (!todo.empty()) {
    const Element* e = todo.back();
    todo.pop_back();
    auto local = e->local_name();
    if (local == "bookmark" || local == "bookmark-start") {
      if (auto name = e->attribute("name")) bookmark_names_.emplace(*name);
      continue;
    }
    if (local == "section") {
      if (auto name = e->attribute("name")) section_names_.emplace(*name);
    } else if (local == "a") {
      if (auto href = e->attribute("href"); href && href->starts_with('#')) {
        // The name is stored as written and, if it holds a percent sign, decoded as well:
        // "#my%20mark" adds both "my%20mark" and "my mark".
        linked_names_.emplace(href->substr(1));
        // Links may write the name percent-encoded.
        if (href->find('%') != std::string_view::npos) linked_names_.insert(core::uri::percent_decode(href->substr(1)));
      }
    }
    for (const auto& node : e->children)
      if (const Element* c = node.element()) todo.push_back(c);
  }
}

// Gives the new "#identifier" for a link within the document, or nothing when the link leads
// outside or names no known bookmark or section.
std::optional<std::string> Converter::link_target(std::string_view href) {
  if (!href.starts_with('#')) return std::nullopt;
  std::string_view name = href.substr(1);
  // Declared outside the branch because name becomes a view into it and is still used below.
  std::string decoded;
  // The name as written goes first, so a bookmark really called "a%20b" is found before the
  // decoded "a b" is tried.
  if (!bookmark_names_.contains(name) && !section_names_.contains(name) &&
      name.find('%') != std::string_view::npos) {
    decoded = core::uri::percent_decode(name);
    name = decoded;
  }
  // A bookmark wins over a section of the same name. Each kind remembers its identifiers in its
  // own map, so repeated links get the same one, while the shared ids_ keeps the two kinds from
  // clashing.
  if (bookmark_names_.contains(name))
    return "#" + support::intern_anchor(bookmark_ids_, ids_, name, "anchor");
  if (section_names_.contains(name))
    return "#" + support::intern_anchor(section_ids_, ids_, name, "anchor");
  return std::nullopt;
}

namespace {

// The converter is created inside the call that runs on the worker, so it and the recursion over
// nested content use that stack and not the caller's.
core::Result<ast::Blocks> convert_on_owned_stack(const Entries& entries, core::media::MediaBag& media) {
  Converter c(entries, media);
  return c.run();
}

}  // namespace

core::Result<core::ReadOutput> OdtReader::read_media(std::string_view input, const core::ReaderOptions&) const {
  auto entries = core::container::zip::read_map(input);
  if (!entries) return entries.error();
  core::ReadOutput out;
  // The lambda works on entries and out.media by reference, so both have to outlive the run. If no
  // worker can be started, the same conversion runs on the calling thread.
  auto blocks = core::stack::run_on_worker([&] { return convert_on_owned_stack(*entries, out.media); },
                                           core::stack::OnSpawnFailure::RunHere);
  // On an error, out is dropped together with any pictures already put into its media bag.
  if (!blocks) return blocks.error();
  out.document.blocks = std::move(*blocks);
  return out;
}

}  // namespace velorin::readers::odt
