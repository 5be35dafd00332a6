// Publication metadata from the document's metadata map.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/media.hpp"
#include "core/stack.hpp"
#include "writers/epub/epub.hpp"

namespace velorin::writers::epub {

using ast::MetaValue;

namespace {

// Returns a pointer into the map, null when the key is absent, so each caller tests it before use.
// The map has to outlive the pointer.
const MetaValue* entry(const ast::MetaMap& map, std::string_view key) { return map.find(key); }

// Only plain blocks and paragraphs give up their inlines; a block of another kind adds nothing to
// the flattened value.
void block_inlines(const ast::Block& block, ast::Inlines& out) {
  if (const auto* p = block.get_if<ast::Block::Plain>()) out.insert(out.end(), p->content.begin(), p->content.end());
  if (const auto* p = block.get_if<ast::Block::Para>()) out.insert(out.end(), p->content.begin(), p->content.end());
}

// Flattens a value of any kind by appending to out, which is not cleared first. A map adds
// nothing, since its parts have separate meanings; callers that accept maps, such as
// agent_from_value, pick out the "text" entry themselves and flatten that.
void push_meta_inlines(const MetaValue& value, ast::Inlines& out) {
  using K = MetaValue::Kind;
  switch (value.kind()) {
    case K::MetaMap: return;
    case K::MetaList:
      // Lists may nest as deep as the input makes them, so each level recurses through
      // ensure_writer_stack.
      for (const MetaValue& item : value.as<MetaValue::MetaList>().items)
        core::stack::ensure_writer_stack([&] { push_meta_inlines(item, out); });
      return;
    case K::MetaBool: out.push_back(ast::Inline::str(value.as<MetaValue::MetaBool>().value ? "true" : "false")); return;
    case K::MetaString: out.push_back(ast::Inline::str(value.as<MetaValue::MetaString>().text)); return;
    case K::MetaInlines: {
      const auto& c = value.as<MetaValue::MetaInlines>().content;
      out.insert(out.end(), c.begin(), c.end());
      return;
    }
    case K::MetaBlocks:
      for (const ast::Block& b : value.as<MetaValue::MetaBlocks>().content) block_inlines(b, out);
      return;
  }
}

std::string plain(const ast::Inlines& inlines) {
  std::string s;
  push_meta_plain_text(inlines, s);
  return s;
}

// A missing key and a blank value both give nullopt, so callers need a single test. Text that
// passes is returned untrimmed: " x " keeps its spaces.
std::optional<std::string> non_empty_text(const ast::MetaMap& map, std::string_view key) {
  const MetaValue* v = entry(map, key);
  if (!v) return std::nullopt;
  std::string t = meta_text(*v);
  if (blank_text(t)) return std::nullopt;
  return t;
}

// 8-4-4-4-12 of the first 32 hex digits of the SHA-1 of the bodies joined
// by line feeds, hashed piece by piece so the book is never held twice.
std::string default_identifier(const std::vector<std::string>& bodies) {
  core::media::sha1::Hasher hasher;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The line feed marks the boundary between bodies: without it {"ab", "c"} and {"a", "bc"}
    // would feed the hasher the same bytes and share an identifier. It goes before every body but
    // the first, so none trails.
    if (i > 0) hasher.update("\n");
    hasher.update(bodies[i]);
  }
  std::string h = core::media::sha1::hex(hasher.finish());
  // A SHA-1 in hex has 40 digits; the slices start at 0, 8, 12, 16 and 20 and the last 8 digits go
  // unused. The result depends on the bodies alone, so an unchanged book keeps its identifier from
  // one run to the next.
  return "urn:uuid:" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20, 12);
}

}  // namespace

// Lets a field be written as one value or as a list. A single value becomes a list of one, an
// empty list gives no items, and a list inside the list stays one item. The pointers lead into
// value, which must outlive the result.
std::vector<const MetaValue*> meta_items(const MetaValue& value) {
  std::vector<const MetaValue*> out;
  if (const auto* l = value.get_if<MetaValue::MetaList>()) {
    for (const MetaValue& item : l->items) out.push_back(&item);
  } else {
    out.push_back(&value);
  }
  return out;
}

ast::Inlines meta_inlines(const MetaValue& value) {
  ast::Inlines out;
  push_meta_inlines(value, out);
  return out;
}

// Appends the text of the inlines to out without clearing it. Raw markup and notes are left out,
// the three kinds of break each become one space, and kinds not named here contribute whatever
// their children hold, or nothing if they have none.
void push_meta_plain_text(const ast::Inlines& inlines, std::string& out) {
  using K = ast::Inline::Kind;
  using I = ast::Inline;
  for (const ast::Inline& x : inlines) {
    switch (x.kind()) {
      case K::Str: out += x.as<I::Str>().text.view(); break;
      case K::Code: out += x.as<I::Code>().text.view(); break;
      case K::Math: out += x.as<I::Math>().text.view(); break;
      case K::Space:
      case K::SoftBreak:
      case K::LineBreak: out += ' '; break;
      case K::Quoted: {
        const auto& q = x.as<I::Quoted>();
        bool single = q.type == ast::QuoteType::SingleQuote;
        // The marks are not part of the quoted content, so they are written around it: a
        // double-quoted hi comes out as “hi”. The type is tested again for the closing mark
        // because the recursion comes between.
        out += single ? "\u2018" : "\u201C";
        core::stack::ensure_writer_stack([&] { push_meta_plain_text(q.content, out); });
        out += single ? "\u2019" : "\u201D";
        break;
      }
      case K::RawInline:
      case K::Note: break;
      default:
        if (const ast::Inlines* c = x.children())
          core::stack::ensure_writer_stack([&] { push_meta_plain_text(*c, out); });
    }
  }
}

std::string meta_text(const MetaValue& value) { return plain(meta_inlines(value)); }

// Reads a person given as a map (text, role, file-as) or as any other value, whose whole text is
// then the name. default_role applies when the map gives none: from_meta passes "aut" for creators
// and nothing for contributors. Without a name the result is nullopt, even if a role was given.
std::optional<Creator> agent_from_value(const MetaValue& value, std::optional<std::string_view> default_role) {
  Creator c;
  std::optional<std::string> role = default_role ? std::optional<std::string>(std::string(*default_role)) : std::nullopt;
  if (const auto* m = value.get_if<MetaValue::MetaMap>()) {
    if (const MetaValue* t = entry(m->map, "text")) c.inlines = meta_inlines(*t);
    // A blank role counts as absent, so it leaves the default in place and does not erase it.
    if (auto r = non_empty_text(m->map, "role")) role = std::move(r);
    c.file_as = non_empty_text(m->map, "file-as");
  } else {
    c.inlines = meta_inlines(value);
  }
  c.text = plain(c.inlines);
  if (blank_text(c.text)) return std::nullopt;
  c.role = std::move(role);
  return c;
}

// Takes the same two shapes as agent_from_value, but a scheme can come only from a map. A missing
// or blank text gives nullopt, and from_meta then leaves the item out.
std::optional<Identifier> identifier_from_value(const MetaValue& value) {
  Identifier id;
  if (const auto* m = value.get_if<MetaValue::MetaMap>()) {
    const MetaValue* t = entry(m->map, "text");
    if (!t) return std::nullopt;
    id.text = meta_text(*t);
    id.scheme = non_empty_text(m->map, "scheme");
  } else {
    id.text = meta_text(value);
  }
  if (blank_text(id.text)) return std::nullopt;
  return id;
}

// Three outcomes: no scheme gives nullopt, a listed scheme its code, and any other scheme "01".
// Names are compared exactly, so "ISBN-13" gives "15" but "isbn-13" falls through to "01".
std::optional<std::string> Identifier::onix_code() const {
  if (!scheme) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"ISBN-10", "02"}, {"GTIN-13", "03"}, {"UPC", "04"},     {"ISMN-10", "05"}, {"DOI", "06"},    {"LCCN", "13"},
      {"GTIN-14", "14"}, {"ISBN-13", "15"}, {"URN", "22"},     {"ISMN-13", "25"}, {"ISBN-A", "26"},
  };
  for (const auto& [name, code] : kCodes)
    if (*scheme == name) return std::string(code);
  return std::string("01");
}

// True for empty text too, since all_of holds over an empty range; callers rely on this to treat
// empty and blank alike.
bool blank_text(std::string_view text) { return std::all_of(text.begin(), text.end(), xml_space); }

// The result is a view into the caller's text, not a copy, and is empty when the text is all
// space.
std::string_view trim_space(std::string_view text) {
  while (!text.empty() && xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && xml_space(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// Written as explicit ranges, so the answer does not depend on the C locale and a byte of a
// multi-byte character is never a letter.
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letters(std::string_view s) { return std::all_of(s.begin(), s.end(), letter); }
bool ascii_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), digit); }

// The language of a locale ("de_DE.UTF-8", "sr_RS@latin", "de.UTF-8",
// "es_419"): a language of two or three letters, a country of two letters
// or three digits after "_", a character set after "." and a modifier after
// "@", each optional but one at least. Anything else ("C.UTF-8", "en.x",
// "de-DE") is none.
std::optional<std::string> locale_language(std::string_view s) {
  // The parts, each with whether it was written.
  auto cut = [&s](char mark, bool& given) {
    // Cuts s at the first mark, returns what follows it and leaves s as what came before. The flag
    // tells a part that is missing from one written empty: "de_" has a country, and it is refused
    // below for being empty.
    const std::size_t at = s.find(mark);
    given = at != std::string_view::npos;
    if (!given) return std::string_view();
    std::string_view part = s.substr(at + 1);
    s = s.substr(0, at);
    return part;
  };
  bool has_modifier = false, has_codeset = false, has_country = false;
  // The parts come off from the right, so the order matters. From "de_DE.UTF-8@euro" come "euro",
  // then "UTF-8", then "DE", leaving "de"; cutting at "_" first would make "DE.UTF-8@euro" the
  // country.
  const std::string_view modifier = cut('@', has_modifier);
  const std::string_view codeset = cut('.', has_codeset);
  const std::string_view country = cut('_', has_country);
  const std::string_view language = s;
  // A bare "de" is not treated as a locale; both callers then use the text as it stands.
  if (!has_modifier && !has_codeset && !has_country) return std::nullopt;
  if (language.size() < 2 || language.size() > 3 || !ascii_letters(language)) return std::nullopt;
  if (has_country && !(country.size() == 2 && ascii_letters(country)) &&
      !(country.size() == 3 && ascii_digits(country)))
    return std::nullopt;
  // A character set is a name ("UTF-8", "utf8", "ISO-8859-1", "eucJP").
  auto codeset_char = [](char c) { return letter(c) || digit(c) || c == '-' || c == '_'; };
  if (has_codeset && (codeset.size() < 3 || !letter(codeset.front()) ||
                      !std::all_of(codeset.begin(), codeset.end(), codeset_char)))
    return std::nullopt;
  auto modifier_char = [](char c) { return letter(c) || digit(c); };
  if (has_modifier && (modifier.empty() || !std::all_of(modifier.begin(), modifier.end(), modifier_char)))
    return std::nullopt;
  std::string tag(language);
  // The character set and modifier are checked but not carried over: "sr_RS@latin" gives "sr-RS"
  // and "de.UTF-8" gives "de". Letter case is kept as written.
  if (has_country) tag += "-" + std::string(country);
  return tag;
}

// "C" and "POSIX", with or without a character set, name no language.
bool no_language_locale(std::string_view s) {
  s = s.substr(0, s.find_first_of(".@"));
  return s == "C" || s == "POSIX";
}

}  // namespace

// Without a locale, or with "C" or "POSIX", the answer is "en-US". Text that is not in locale
// form, such as "de-DE", passes through trimmed but otherwise unchecked; language_tag is the
// function that validates.
std::string language_from_locale(const std::optional<std::string>& locale) {
  if (!locale) return "en-US";
  const std::string_view s = trim_space(*locale);
  if (no_language_locale(s)) return "en-US";
  return locale_language(s).value_or(std::string(s));
}

std::optional<std::string> language_tag(std::string_view text) {
  // Reading systems take only a tag of letter and digit subtags.
  text = trim_space(text);
  if (no_language_locale(text)) return std::nullopt;
  // A locale is turned into a tag first, so "de_DE.UTF-8" is checked below as "de-DE"; other text
  // is checked as written.
  std::string tag = locale_language(text).value_or(std::string(text));
  std::size_t subtag = 0;
  bool first = true;  // the first subtag is letters alone
  std::size_t out = 0;
  // Checks and rewrites the tag in place; out never passes i, so no unread character is
  // overwritten. The loop runs one step beyond the last character so that the final subtag meets
  // the same length test as the others, which also refuses empty text and a trailing "-".
  for (std::size_t i = 0; i <= tag.size(); ++i) {
    // White space acts as a separator and a run of it counts once: in "en  US" the first space
    // writes "-" and the second is skipped, giving "en-US". A doubled hyphen, "en--US", is refused
    // as an empty subtag.
    if (i < tag.size() && xml_space(tag[i]) && out > 0 && tag[out - 1] == '-') continue;  // a run of them
    if (i == tag.size() || tag[i] == '-' || xml_space(tag[i])) {
      if (subtag == 0 || subtag > 8) return std::nullopt;
      if (i < tag.size()) tag[out++] = '-';
      subtag = 0;
      first = false;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(tag[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (first || c < '0' || c > '9')) return std::nullopt;
    ++subtag;
    tag[out++] = tag[i];
  }
  // Collapsed spaces leave stale characters behind out; this cuts them off.
  tag.resize(out);
  return tag;
}

// Builds the metadata from the document alone; apply_metadata_xml can then replace parts of it.
// Afterwards identifiers holds at least one entry, and the bodies are hashed only when the
// document supplied no usable identifier.
BookMeta BookMeta::from_meta(const ast::MetaMap& meta, const std::vector<std::string>& bodies,
                             std::string_view default_language) {
  BookMeta b;
  if (const MetaValue* t = entry(meta, "title")) b.title_inlines = meta_inlines(*t);
  b.title = plain(b.title_inlines);
  if (blank_text(b.title)) b.title.clear();  // the book is then UNTITLED
  // Authors come before creators in the list, each with the role "aut". They are read as text
  // only: a map flattens to nothing here and is skipped, so a role or file-as has to be given
  // under "creator".
  if (const MetaValue* a = entry(meta, "author")) {
    for (const MetaValue* item : meta_items(*a)) {
      Creator c;
      c.inlines = meta_inlines(*item);
      c.text = plain(c.inlines);
      if (blank_text(c.text)) continue;
      c.role = "aut";
      b.creators.push_back(std::move(c));
    }
  }
  if (const MetaValue* cr = entry(meta, "creator"))
    for (const MetaValue* item : meta_items(*cr))
      if (auto c = agent_from_value(*item, "aut")) b.creators.push_back(std::move(*c));
  if (const MetaValue* co = entry(meta, "contributor"))
    for (const MetaValue* item : meta_items(*co))
      if (auto c = agent_from_value(*item, std::nullopt)) b.contributors.push_back(std::move(*c));
  if (auto lang = non_empty_text(meta, "lang"))
    b.language = std::move(*lang);
  else
    b.language = std::string(default_language);
  if (const MetaValue* ids = entry(meta, "identifier"))
    for (const MetaValue* item : meta_items(*ids))
      if (auto id = identifier_from_value(*item)) b.identifiers.push_back(std::move(*id));
  if (b.identifiers.empty()) b.identifiers.push_back(Identifier{default_identifier(bodies), std::nullopt});
  if (const MetaValue* r = entry(meta, "rights")) {
    b.rights_inlines = meta_inlines(*r);
    b.rights = plain(*b.rights_inlines);
  }
  if (const MetaValue* s = entry(meta, "subtitle")) b.subtitle = meta_inlines(*s);
  b.date = non_empty_text(meta, "date");
  if (const MetaValue* s = entry(meta, "subject"))
    for (const MetaValue* item : meta_items(*s))
      if (std::string t = meta_text(*item); !blank_text(t)) b.subjects.push_back(std::move(t));
  b.description = non_empty_text(meta, "description");
  b.publisher = non_empty_text(meta, "publisher");
  return b;
}

namespace {

// The length must be exactly n. With n as 0 an empty string passes, which is why ymd tests for an
// empty day separately.
bool digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A month's full name or its abbreviation ("Mar", "Mar.", "Sept"), any
// case; other words starting like a month ("Marching") are none.
int month_number(std::string_view word) {
  static constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                                 "july",    "august",   "september", "october", "november", "december"};
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  // Three letters are the fewest that single out a month: "ma" could be March or May, "ju" June or
  // July.
  if (word.size() < 3) return 0;
  std::string low;
  for (char c : word) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // The word has to be a prefix of the month, not the reverse: "sept" matches "september", while
  // "marching" is longer than "march" and fails. The result is 1 to 12, with 0 for no match.
  for (int i = 0; i < 12; ++i)
    if (kMonths[i].starts_with(low)) return i + 1;
  return 0;
}

// Checks the parts and joins them as YYYY-MM-DD: "2021", 6 and "3" give "2021-06-03". The day is
// limited to two digits before std::stoi sees it, so the conversion cannot throw.
std::optional<std::string> ymd(std::string_view y, int m, std::string_view d) {
  if (!digits(y, 4) || m < 1 || m > 12 || d.empty() || d.size() > 2 || !digits(d, d.size())) return std::nullopt;
  int day = std::stoi(std::string(d));
  if (day < 1 || day > 31) return std::nullopt;
  char buf[16];
  // The year is a view with no terminator after it, so "%.4s" stops the read at the four digits
  // checked above. The ten characters and their terminator fit in buf.
  std::snprintf(buf, sizeof buf, "%.4s-%02d-%02d", y.data(), m, day);
  return std::string(buf);
}

}  // namespace

std::optional<std::string> w3c_date(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Given as one: the year, month and day checked, a time after them kept.
  if (text.size() >= 4 && digits(text.substr(0, 4), 4)) {
    // A year followed by something other than "-MM" is not refused yet: "2021 Jun 13" leaves " Jun
    // 13", fails the tests below and goes on to the splitting into words.
    std::string_view rest = text.substr(4);
    if (rest.empty()) return std::string(text);
    if (rest.size() >= 3 && rest[0] == '-' && digits(rest.substr(1, 2), 2)) {
      int m = (rest[1] - '0') * 10 + (rest[2] - '0');
      if (m < 1 || m > 12) return std::nullopt;
      rest.remove_prefix(3);
      if (rest.empty()) return std::string(text);
      if (rest.size() >= 3 && rest[0] == '-' && digits(rest.substr(1, 2), 2)) {
        int d = (rest[1] - '0') * 10 + (rest[2] - '0');
        if (d < 1 || d > 31) return std::nullopt;
        rest.remove_prefix(3);
        if (rest.empty()) return std::string(text);
        if (rest[0] == 'T') return std::string(text.substr(0, 10));
        return std::nullopt;
      }
    }
  }
  // Words and numbers apart.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '/' || text[i] == '.')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '/' && text[i] != '.') ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  // The separators are space, comma, slash and full stop, and runs of them count once, so "June
  // 13, 2021" gives three parts. A hyphen does not separate: "13-06-2021" stays one part and is
  // refused.
  if (parts.size() != 3) return std::nullopt;
  if (text.find('/') != std::string_view::npos) {
    // Two digits at most keep std::stoi in range, and ymd checks the month: "06/13/2021" gives
    // "2021-06-13", while "13/06/2021" is refused for month 13.
    if (!digits(parts[0], parts[0].size()) || parts[0].size() > 2) return std::nullopt;
    return ymd(parts[2], std::stoi(std::string(parts[0])), parts[1]);  // MM/DD/YYYY
  }
  // The year-first form is tried first and needs four digits in front, so "13 June 2021" passes
  // over it. Its "13" is no month name either, and the last of the three forms takes it.
  if (int m = month_number(parts[1]); m && digits(parts[0], 4)) return ymd(parts[0], m, parts[2]);  // 2021 Jun 13
  if (int m = month_number(parts[0])) return ymd(parts[2], m, parts[1]);  // June 13, 2021
  if (int m = month_number(parts[1])) return ymd(parts[2], m, parts[0]);  // 13 June 2021
  return std::nullopt;
}

}  // namespace velorin::writers::epub
