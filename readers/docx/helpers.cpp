/*
 * Turns the attribute text and small elements of a Word package into plain values: numbers,
 * formatting toggles, list levels, style names, part paths and picture sizes. Text that does not
 * parse gives an empty optional or a default, so bad markup costs one property and not the
 * conversion. The functions keep no state between calls; the two that fill a map write into one
 * the caller owns. Most of them rest on a few strict parsers that accept a value only when the
 * whole text is a number.
 */
#include "readers/docx/helpers.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/media.hpp"

#include "ast/unicode.hpp"
#include "readers/common/white_space.hpp"

namespace velorin::readers::docx::helpers {

// White space around the number and one leading sign are allowed, then digits to the very end: "
// +12 " gives 12, while "12pt" and a lone "-" give nothing.
std::optional<std::int32_t> parse_int(std::string_view text) {
  text = white_space::trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is. The
    // bound lets 2147483648 itself through because "-2147483648" needs it; the range check after
    // the sign is applied turns the positive one away.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// A toggle whose element is absent stays unset, which is distinct from false. When an element is
// repeated, the last one decides.
ToggleSet read_toggles(const Element& rpr) {
  ToggleSet t;
  each_element(rpr, [&](const Element& child) {
    std::string_view name = child.local_name();
    auto val = child.attribute("val");
    if (name == "vertAlign") {
      if (val == "superscript") {
        t.superscript = true;
      } else if (val == "subscript") {
        t.subscript = true;
      } else {
        // Any other value, or none at all, states normal position outright: both toggles become
        // false and are not left unset.
        t.superscript = false;
        t.subscript = false;
      }
      return;
    }
    // A missing "val" equals none of these words, so a bare element switches its toggle on. "none"
    // is how underline and highlight are switched off.
    bool on = !(val == "0" || val == "off" || val == "none" || val == "false");
    if (name == "b") t.bold = on;
    else if (name == "i") t.italic = on;
    else if (name == "u") t.underline = on;
    else if (name == "strike" || name == "dstrike") t.strike = on;
    else if (name == "smallCaps") t.small_caps = on;
    else if (name == "highlight") t.highlight = on;
  });
  return t;
}

namespace {

// An optional "+" and hexadecimal digits of either case, at most `limit`.
std::optional<std::uint64_t> parse_hex(std::string_view text, std::uint64_t limit) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    // With the limits used here the value is below 2^32 before the next multiplication by 16, so
    // it cannot wrap in 64 bits. Leading zeros do no harm.
    if (v > limit) return std::nullopt;
  }
  return v;
}

}  // namespace

// The result is empty both when the child is missing and when it has no "val"; callers cannot tell
// the two apart.
std::optional<std::string_view> child_val(const Element& e, std::string_view name) {
  const Element* c = e.child(name);
  if (!c) return std::nullopt;
  return c->attribute("val");
}

LevelDef read_level(const Element& lvl, std::int32_t level) {
  using ast::ListNumberStyle;
  LevelDef d;
  // A level that gives no start counts from 0, as Word numbers it.
  d.start = 0;
  // Starts are kept in 16 bits, as LibreOffice reads them: a
  // larger one shows its low 16 bits, a negative one counts from 0.
  if (auto v = child_val(lvl, "start"))
    if (auto n = parse_int(*v)) d.start = *n < 0 ? 0 : *n & 0xFFFF;
  std::string_view fmt = child_val(lvl, "numFmt").value_or("decimal");
  // Kept apart from the style, because "none" and "bullet" both end up without one and only this
  // flag separates them.
  d.unlabelled = fmt == "none";
  if (fmt == "bullet" || fmt == "none") d.style = std::nullopt;
  else if (fmt == "decimal" || fmt == "decimalZero") d.style = ListNumberStyle::Decimal;
  else if (fmt == "lowerRoman") d.style = ListNumberStyle::LowerRoman;
  else if (fmt == "upperRoman") d.style = ListNumberStyle::UpperRoman;
  else if (fmt == "lowerLetter") d.style = ListNumberStyle::LowerAlpha;
  else if (fmt == "upperLetter") d.style = ListNumberStyle::UpperAlpha;
  else d.style = ListNumberStyle::DefaultStyle;
  // A tenth level that a definition writes never shows a count of its own
  // in LibreOffice (its label is the upper levels' counts, or text): its
  // items are told apart by a mark, not a number.
  if (level == core::limits::kWordListLevels) d.style = std::nullopt;
  // The pair of parentheses has to be tested first, since "(%1)" also ends in ")". "(%1)" gives
  // TwoParens, "%1)" gives OneParen, and "%1." or a missing text gives Period.
  std::string_view text = white_space::trim(child_val(lvl, "lvlText").value_or(""));
  if (text.ends_with(')') && text.starts_with('(')) d.delim = ast::ListNumberDelim::TwoParens;
  else if (text.ends_with(')')) d.delim = ast::ListNumberDelim::OneParen;
  else d.delim = ast::ListNumberDelim::Period;
  return d;
}

// Works in two ways at once: replaced levels are written into `levels`, and start overrides are
// returned by level. With `take_levels` false, `levels` is left untouched but the restarts are
// still read. If a level is overridden twice, the later value wins.
std::map<std::int32_t, std::int32_t> apply_level_overrides(const Element& num, LevelMap& levels, bool take_levels,
                                                            bool tenth) {
  std::map<std::int32_t, std::int32_t> restarts;
  for (const Element* o : num.element_children()) {
    if (o->local_name() != "lvlOverride") continue;
    auto ilvl = o->attribute("ilvl");
    if (!ilvl) continue;
    // A level written as junk or past 32 bits is level 0, as LibreOffice
    // reads it.
    const std::int32_t level = written_level(parse_int(*ilvl).value_or(0));
    if (!numbering_level(level)) continue;
    // A level written out in the override replaces the definition's; at
    // the tenth level only one the definition writes too, as LibreOffice
    // reads it.
    if (const Element* lvl = o->child("lvl"); lvl && take_levels && (level < core::limits::kWordListLevels || tenth))
      levels[level] = read_level(*lvl, level);
    auto v = child_val(*o, "startOverride");
    auto start = v ? parse_int(*v) : std::nullopt;
    if (!start) continue;
    // A restart is a signed 16-bit number, as LibreOffice reads it: a larger
    // one keeps its low 16 bits, and one that is negative then restarts at
    // 1. Low bits all ones (65535, -1) stand for no restart at all.
    auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(*start) & 0xFFFFu));
    if (low == -1) continue;
    // For example, 65541 keeps its low bits and restarts at 5, 40000 becomes -25536 and so
    // restarts at 1, and 0 stays 0.
    restarts[level] = low < 0 ? 1 : low;
  }
  return restarts;
}

// The prefix is compared exactly, so the name must already be trimmed and lower-cased, as
// plain_style_name leaves it. "heading 3" gives 3; "heading 10" and "heading one" give nothing.
std::optional<std::int32_t> heading_level(std::string_view plain_name) {
  constexpr std::string_view kPrefix = "heading ";
  if (!plain_name.starts_with(kPrefix)) return std::nullopt;
  auto n = parse_int(plain_name.substr(kPrefix.size()));
  if (!n || *n < 1 || *n > 9) return std::nullopt;
  return n;
}

bool is_builtin_style(std::string_view plain_name) {
  static constexpr std::string_view kNames[] = {
      "date",        "title",         "quote",         "normal",          "author",
      "compact",     "subtitle",      "abstract",      "body text",       "hyperlink",
      "block text",  "block quote",   "source code",   "intense quote",   "verbatim char",
      "footnote text", "first paragraph", "footnote reference",
  };
  // A style without a name counts as built in, as do the nine heading levels, which are therefore
  // not in the table.
  if (plain_name.empty() || heading_level(plain_name)) return true;
  for (auto n : kNames)
    if (n == plain_name) return true;
  return false;
}

std::string plain_style_name(std::string_view name) { return unicode::to_lower(white_space::trim(name)); }

// Only plain spaces change and letter case is kept: "Body Text" becomes "Body-Text".
std::string style_class(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == ' ') c = '-';
  return out;
}

ast::Attr custom_style_attr(std::string_view name) {
  ast::Attr a;
  a.attributes.emplace_back("custom-style", ast::Text(name));
  return a;
}

// `base` is put directly in front of the target, so it has to end in a slash: "media/a.png" with
// base "word/" gives "word/media/a.png".
std::string normalize_part(std::string_view target, std::string_view base) {
  while (target.starts_with("./")) target.remove_prefix(2);
  // Leading parent steps are all dropped and the rest is taken from the package root, without
  // `base`: "../customXml/item1.xml" gives "customXml/item1.xml".
  if (target.starts_with("../")) {
    while (target.starts_with("../")) target.remove_prefix(3);
    return std::string(target);
  }
  // A target from the package root names its path without the slash.
  if (target.starts_with('/')) return std::string(target.substr(1));
  // Targets that already start at "word/" and addresses with a scheme must not get the prefix a
  // second time or at all.
  if (base.empty() || target.starts_with("word/") || target.find(":/") != std::string_view::npos)
    return std::string(target);
  std::string out(base);
  out += target;
  return out;
}

// The map stores pointers into the tree under `root`, so that tree must outlive it.
void index_notes(const Element& root, std::string_view element_name,
                 std::map<std::string, const Element*, std::less<>>& notes) {
  for (const Element* n : root.element_children()) {
    if (n->local_name() != element_name) continue;
    auto type = n->attribute("type");
    // These entries describe the rule drawn above the notes and the continuation text, not notes
    // that the document refers to.
    if (type == "separator" || type == "continuationSeparator" || type == "continuationNotice") continue;
    auto id = n->attribute("id");
    if (!id) continue;
    // A repeated id replaces the earlier note.
    notes[std::string(*id)] = n;
  }
}

// A hanging indent pulls the first line back, so left 720 with hanging 360 gives 360. "start" is
// read only when "left" is absent; an unreadable "left" counts as 0. The result can be negative.
std::int32_t net_left_indent(const Element* ppr) {
  if (!ppr) return 0;
  const Element* ind = ppr->child("ind");
  if (!ind || ind->attributes.empty()) return 0;
  std::int64_t left = 0;
  if (auto l = ind->attribute("left")) left = parse_int(*l).value_or(0);
  else if (auto s = ind->attribute("start")) left = parse_int(*s).value_or(0);
  if (auto h = ind->attribute("hanging")) {
    if (auto hv = parse_int(*h)) {
      // Subtracted in 64 bits and then clamped, because two 32-bit extremes can differ by more
      // than 32 bits hold.
      std::int64_t r = left - *hv;
      r = std::max<std::int64_t>(r, std::numeric_limits<std::int32_t>::min());
      r = std::min<std::int64_t>(r, std::numeric_limits<std::int32_t>::max());
      return static_cast<std::int32_t>(r);
    }
  }
  return static_cast<std::int32_t>(left);
}

// The fallback is preferred, as it is the form meant for readers without the newer markup. The
// result is null when neither child is present.
const Element* alternate_content(const Element& alternatives) {
  const Element* chosen = alternatives.child("Fallback");
  return chosen ? chosen : alternatives.child("Choice");
}

std::optional<char32_t> parse_char_code(std::string_view text) {
  auto v = parse_hex(text, 0xFFFFFFFFull);
  // Surrogates and values past the last code point are not characters, so they give nothing.
  if (!v || *v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(*v);
}

bool table_look_first_row(const Element& look) {
  if (auto val = look.attribute("val")) {
    auto bits = parse_hex(white_space::trim(*val), 0xFFFF);
    // Bit 0x0020 marks the first row: "04A0" has it, "0480" does not. A clear bit or unreadable
    // value does not settle the matter; the separate attribute can still say yes.
    if (bits && (*bits & 0x0020)) return true;
  }
  auto first = look.attribute("firstRow");
  return first == "1" || first == "on" || first == "true";
}

namespace {

std::optional<std::int64_t> parse_int64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return std::nullopt;
  std::int64_t value = 0;
  // from_chars takes a minus but no plus, hence the stripping above. It also stops quietly at the
  // first foreign character, so the end has to be compared as well.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ast::Attr image_attr(const Element& picture) {
  ast::Attr attr;
  const Element* extent = picture.descendant("extent");
  if (!extent) return attr;
  for (auto [name, key] : {std::pair{"cx", "width"}, std::pair{"cy", "height"}}) {
    auto v = extent->attribute(name);
    auto n = v ? parse_int64(*v) : std::nullopt;
    // Width and height are judged separately: a zero, negative or unreadable one is left out while
    // the other is kept.
    if (n && *n > 0) attr.attributes.emplace_back(key, ast::Text(emu_to_inches(*n)));
  }
  return attr;
}

// An inch is 914400 of these units: 457200 gives "0.5in", and 1828800 gives "2.0in" once the
// missing fraction is added. The conversion ignores the locale, so the separator is a point
// everywhere.
std::string emu_to_inches(std::int64_t emu) {
  const double inches = static_cast<double>(emu) / 914400.0;
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, inches, std::chars_format::fixed);
  std::string out(buf, ec == std::errc() ? end : buf);
  if (out.find('.') == std::string::npos) out += ".0";
  out += "in";
  return out;
}

std::string normalize_target(std::string_view target) {
  // A target from the package root names the same part without its slash.
  if (target.starts_with('/')) target.remove_prefix(1);
  while (target.starts_with("./")) target.remove_prefix(2);
  while (target.starts_with("../")) target.remove_prefix(3);
  // Removed last, once any leading slash or dot steps are gone, so "/word/media/a.png" and
  // "media/a.png" both end as "media/a.png".
  if (target.starts_with("word/")) target.remove_prefix(5);
  return std::string(target);
}

std::string mime_for(std::string_view path) {
  if (auto known = core::media::image_mime_for_extension(path)) return *known;
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // An extension the media table does not know still yields an image type, built from its
  // lower-cased letters; only a path without a dot falls back to the generic binary type.
  return "image/" + ext;
}

}  // namespace velorin::readers::docx::helpers
