// The metadata XML option: a forgiving scanner of a flat run of elements
// (no namespaces, no nesting, five entities) and its merge into the
// package's metadata. It never fails; broken markup degrades.
#include <unordered_set>

#include "ast/unicode.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/epub/epub.hpp"

namespace velorin::writers::epub {

namespace {

// Byte length of the white-space character at p, 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t p) {
  // decode_utf8 advances q past the character it reads, so q - p is that character's width in
  // bytes. At the end of the text the answer is 0, which ends the loops that call this.
  if (p >= s.size()) return 0;
  std::size_t q = p;
  return unicode::is_white_space(unicode::decode_utf8(s, q)) ? q - p : 0;
}

void skip_space(std::string_view s, std::size_t& p) {
  while (std::size_t n = space_at(s, p)) p += n;
}

// Moves by a whole UTF-8 character, so a position does not come to rest inside one; at the end of
// the text it does nothing.
void skip_char(std::string_view s, std::size_t& p) {
  if (p < s.size()) unicode::decode_utf8(s, p);
}

// The end moves up only after a character that is not white space, so inner spaces stay and
// trailing ones fall away. Text of white space alone gives an empty view.
std::string_view trim(std::string_view s) {
  std::size_t p = 0;
  skip_space(s, p);
  const std::size_t start = p;
  std::size_t end = p;
  while (p < s.size()) {
    if (std::size_t n = space_at(s, p)) {
      p += n;
    } else {
      skip_char(s, p);
      end = p;
    }
  }
  return s.substr(start, end - start);
}

// Position of the first occurrence of needle at or after from, in time
// linear in the text whatever the needle (names may be long).
std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  // The Knuth-Morris-Pratt failure table: fail[i] is the length of the longest proper prefix of
  // the needle that also ends at i, so "abab" gives 0, 0, 1, 2. On a mismatch the search falls
  // back through it without stepping back in the text. The needle must not be empty; the caller's
  // is at least "</>".
  std::vector<std::size_t> fail(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  for (std::size_t i = from, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::string_view::npos;
}

// Returns a pointer into the element, valid while its attributes stay put, or null. Of repeated
// names the first is found.
const std::string* attribute(const XmlElement& e, std::string_view name) {
  for (const auto& [k, v] : e.attributes)
    if (k == name) return &v;
  return nullptr;
}

std::optional<std::string> non_empty_attribute(const XmlElement& e, std::string_view name) {
  const std::string* v = attribute(e, name);
  if (!v || v->empty()) return std::nullopt;
  return *v;
}

// A name content.opf can carry: an XML name whose prefix, if any, is bound
// there (dc, opf, xml) or by the element itself.
bool writable_name(std::string_view name, const std::unordered_set<std::string_view>& declared, bool attribute) {
  // Names without a prefix pass. "a:b:c" and ":b" are refused, "xmlns:x" is accepted for an
  // attribute but not for an element, and "foo:x" needs an xmlns:foo on the same element.
  if (!common::html_attr::is_attribute_name(name)) return false;
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
  if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) return false;
  if (prefix == "xmlns") return attribute;
  return prefix == "dc" || prefix == "opf" || prefix == "xml" || declared.count(prefix) != 0;
}

// Extras are written back as elements of content.opf: names it cannot
// carry, and repeated attributes, would make it ill-formed.
std::optional<ExtraMeta> extra_from(XmlElement e) {
  std::unordered_set<std::string_view> declared;
  for (const auto& [k, v] : e.attributes)
    if (k.starts_with("xmlns:") && !v.empty()) declared.insert(std::string_view(k).substr(6));
  // An element name that cannot be written loses the whole element, whereas a bad attribute below
  // is dropped alone. Of repeated attributes the first is kept.
  if (!writable_name(e.name, declared, false)) return std::nullopt;
  ExtraMeta x{std::move(e.name), {}, std::move(e.text)};
  std::unordered_set<std::string> seen;
  for (auto& [k, v] : e.attributes)
    if (writable_name(k, declared, true) && seen.insert(k).second) x.attributes.emplace_back(std::move(k), std::move(v));
  return x;
}

}  // namespace

// Reads up to white space, "/", "=", ">" or the end and leaves pos on that character. The name is
// empty when pos already stands on one, so a caller has to allow for no progress.
std::string take_name(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && s[pos] != '/' && s[pos] != '=' && s[pos] != '>' && space_at(s, pos) == 0)
    skip_char(s, pos);
  return std::string(s.substr(start, pos - start));
}

// Decodes the five predefined entities in one pass and leaves other references as written, such as
// "&copy;". Decoded text is not read again: "&amp;lt;" becomes "&lt;", not "<".
std::string unescape(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t p = 0;
  while (p < s.size()) {
    const std::size_t amp = s.find('&', p);
    if (amp == std::string_view::npos) break;
    out.append(s, p, amp - p);
    const std::size_t semi = s.find(';', amp + 1);
    // No ";" here means none after any later "&" either.
    if (semi == std::string_view::npos) {
      p = amp;
      break;
    }
    const std::string_view name = s.substr(amp + 1, semi - amp - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else out.append(s, amp, semi + 1 - amp);
    p = semi + 1;
  }
  if (p < s.size()) out.append(s, p);
  return out;
}

// Walks the text once from left to right and collects the elements in order. Text between elements
// is ignored, a tag without a name is dropped, and anything left unclosed runs to the end of the
// input, so there is no failure to report.
std::vector<XmlElement> scan_metadata_xml(std::string_view s) {
  std::vector<XmlElement> out;
  std::size_t p = 0;
  while (p < s.size()) {
    if (s[p] != '<') {
      ++p;
      continue;
    }
    if (p + 1 < s.size() && (s[p + 1] == '!' || s[p + 1] == '/' || s[p + 1] == '?')) {
      const std::size_t close = s.find('>', p + 1);
      if (close == std::string_view::npos) break;
      p = close + 1;
      continue;
    }
    ++p;
    XmlElement e;
    e.name = take_name(s, p);
    bool content = false;
    while (true) {
      skip_space(s, p);
      if (p >= s.size()) break;
      // A "/" outside a quoted value ends the tag without content, so the element has empty text
      // and scanning resumes right after it.
      if (s[p] == '/') {
        ++p;
        skip_space(s, p);
        if (p < s.size() && s[p] == '>') ++p;
        break;
      }
      if (s[p] == '>') {
        ++p;
        content = true;
        break;
      }
      std::string name = take_name(s, p);
      skip_space(s, p);
      std::string_view value;
      // Only a quoted value is taken. In a=b the attribute a gets an empty value, and b is read
      // next as an attribute of its own.
      if (p < s.size() && s[p] == '=') {
        ++p;
        skip_space(s, p);
        if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
          // Searches for the same quote that opened the value, so the other kind may appear inside
          // it. Without a closing quote the value takes the rest of the text.
          const std::size_t close = s.find(s[p], p + 1);
          const std::size_t end = close == std::string_view::npos ? s.size() : close;
          value = s.substr(p + 1, end - p - 1);
          p = close == std::string_view::npos ? s.size() : close + 1;
        }
      }
      if (!name.empty())
        e.attributes.emplace_back(std::move(name), unescape(value));
      else
        skip_char(s, p);
    }
    if (content) {
      // Content runs to the first closing tag of the same name. Other markup inside is not parsed
      // but stays in the text: <a>x<b>y</b></a> has the text x<b>y</b>.
      const std::string closing = "</" + e.name + ">";
      const std::size_t at = find_from(s, closing, p);
      const std::size_t end = at == std::string_view::npos ? s.size() : at;
      e.text = unescape(trim(s.substr(p, end - p)));
      p = at == std::string_view::npos ? s.size() : at + closing.size();
    }
    if (!e.name.empty()) out.push_back(std::move(e));
  }
  return out;
}

// No role is assumed here, unlike the "aut" that from_meta gives its creators: a missing or empty
// opf:role leaves the role unset.
Creator creator_from_element(const XmlElement& e) {
  Creator c;
  c.role = non_empty_attribute(e, "opf:role");
  c.file_as = non_empty_attribute(e, "opf:file-as");
  c.inlines.push_back(ast::Inline::str(ast::Text(e.text)));
  c.text = e.text;
  return c;
}

// Merges the XML over what the object already holds. Single fields are overwritten as they are
// met, so the last of several dc:title elements wins; repeatable ones are gathered first and
// replace the old list as a whole at the end.
void BookMeta::apply_metadata_xml(std::string_view xml) {
  std::vector<Identifier> ids;
  std::vector<Creator> new_creators, new_contributors;
  std::vector<std::string> new_subjects;
  for (XmlElement& e : scan_metadata_xml(xml)) {
    const std::string& n = e.name;
    const bool known = n == "dc:title" || n == "dc:date" || n == "dc:language" || n == "dc:publisher" ||
                       n == "dc:description" || n == "dc:rights" || n == "dc:identifier" || n == "dc:creator" ||
                       n == "dc:contributor" || n == "dc:subject";
    // An unknown element is kept even without text, since its attributes may be all it carries.
    // The continue matters: n refers to the name inside e, which has been moved from by then.
    if (!known) {
      if (auto x = extra_from(std::move(e))) extra.push_back(std::move(*x));
      continue;
    }
    // An empty known element does not erase anything; the value from the document stays.
    if (e.text.empty()) continue;
    if (n == "dc:title") {
      // The title is held both as inlines and as plain text, so both are set together; the rights
      // below are handled the same way.
      title_inlines = {ast::Inline::str(ast::Text(e.text))};
      title = e.text;
    } else if (n == "dc:date") {
      date = e.text;
    } else if (n == "dc:language") {
      language = e.text;
    } else if (n == "dc:publisher") {
      publisher = e.text;
    } else if (n == "dc:description") {
      description = e.text;
    } else if (n == "dc:rights") {
      rights_inlines = ast::Inlines{ast::Inline::str(ast::Text(e.text))};
      rights = e.text;
    } else if (n == "dc:identifier") {
      const std::string* scheme = attribute(e, "opf:scheme");
      ids.push_back(Identifier{e.text, scheme ? std::optional<std::string>(*scheme) : std::nullopt});
    } else if (n == "dc:creator") {
      new_creators.push_back(creator_from_element(e));
    } else if (n == "dc:contributor") {
      new_contributors.push_back(creator_from_element(e));
    } else {
      new_subjects.push_back(e.text);
    }
  }
  // A list is replaced only if the XML gave at least one entry for it. With two authors in the
  // document and one dc:creator here, that single creator remains; with none, both authors stay.
  if (!ids.empty()) identifiers = std::move(ids);
  if (!new_creators.empty()) creators = std::move(new_creators);
  if (!new_contributors.empty()) contributors = std::move(new_contributors);
  if (!new_subjects.empty()) subjects = std::move(new_subjects);
}

}  // namespace velorin::writers::epub
