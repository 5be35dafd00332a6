/*
 * Builds an element tree from XML bytes in one pass, with a stack of open elements instead of
 * recursion. A single template gives two readings: the forgiving one returns the first top-level
 * element it can make out, while the strict one returns the whole content under a nameless root,
 * or the first fault. Text and attribute values pass through the entity decoder, in the strict
 * reading only after their references have been checked. The strict reading can also record where
 * tags and other markup stand in the caller's bytes. Separate helpers test names, read the XML
 * declaration and cut out checked slices.
 */
#include "readers/xml/xml.hpp"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/unicode.hpp"
#include "readers/xml/entities.hpp"

namespace velorin::readers::xml {
namespace {

// Up to this many attributes a tag checks its names for repeats by scanning.
constexpr std::size_t kFewAttributes = 16;

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


std::size_t find_from(std::string_view s, std::size_t from, std::string_view what) {
  if (from > s.size()) return std::string_view::npos;
  return s.find(what, from);
}

// The range test comes first because the length given to memchr is unsigned and would wrap if
// `from` lay past the end.
std::size_t find_byte(std::string_view s, std::size_t from, char c) {
  if (from >= s.size()) return std::string_view::npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : std::string_view::npos;
}

}  // namespace

// Every byte from 0x80 up counts as a name byte without being decoded, so a name that passes here
// may still be broken UTF-8. The strict reading checks that separately for element and attribute
// names.
bool is_name_start(unsigned char c, bool colon) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':') || c >= 0x80;
}

bool is_name_char(unsigned char c, bool colon) {
  return is_name_start(c, colon) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_name(std::string_view s, bool colon) {
  if (s.empty() || !is_name_start(static_cast<unsigned char>(s.front()), colon)) return false;
  for (unsigned char c : s)
    if (!is_name_char(c, colon)) return false;
  return true;
}

// Reads a leading "<?xml ...?>", after an optional byte order mark. The first member of the result
// is the offset just past "?>", counted from the start of `bytes`: 21 for a plain version="1.0"
// declaration, 24 when the mark precedes it. A missing, unquoted or unclosed encoding value still
// gives a declaration, with the label left empty.
std::optional<Declaration> read_declaration(std::string_view bytes) {
  const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view rest = bytes.substr(start);
  if (rest.size() < 6 || !rest.starts_with("<?xml") || !is_space(static_cast<unsigned char>(rest[5])))
    return std::nullopt;
  const std::size_t close = rest.find("?>");
  if (close == std::string_view::npos) return std::nullopt;
  Declaration out{start + close + 2, {}};
  // The search is kept between "<?xml" and "?>", so the word "encoding" later in the document
  // cannot match.
  const std::string_view inside = rest.substr(5, close - 5);
  std::size_t at = inside.find("encoding");
  if (at == std::string_view::npos) return out;
  at += 8;
  while (at < inside.size() && (is_space(static_cast<unsigned char>(inside[at])) || inside[at] == '=')) ++at;
  if (at >= inside.size() || (inside[at] != '"' && inside[at] != '\'')) return out;
  const std::size_t value_end = inside.find(inside[at], at + 1);
  if (value_end == std::string_view::npos) return out;
  std::string_view label = inside.substr(at + 1, value_end - at - 1);
  while (!label.empty() && is_space(static_cast<unsigned char>(label.front()))) label.remove_prefix(1);
  while (!label.empty() && is_space(static_cast<unsigned char>(label.back()))) label.remove_suffix(1);
  out.encoding = label;
  return out;
}

// Gives a view into `bytes`, not a copy, so it lasts only as long as they do. Offsets out of order
// or past the end, and a cut through the middle of a UTF-8 character, give none.
std::optional<std::string_view> slice_str(std::string_view bytes, std::size_t begin, std::size_t end) {
  if (begin > end || end > bytes.size()) return std::nullopt;
  std::string_view s = bytes.substr(begin, end - begin);
  if (!unicode::is_valid_utf8(s)) return std::nullopt;
  return s;
}

namespace {

// ------------------------------------------------------------- strictness

// The reference at s[i] (just after "&"): the five predefined entities and
// numeric references to characters XML holds, since a fragment declares no
// others. Advances i past the ";".
bool read_reference(std::string_view s, std::size_t& i) {
  // The longest body let through has ten characters, as in "#x0010FFFF". This check is narrower
  // than the decoder, which also takes "X" and a leading "+", so those forms are faults in the
  // strict reading.
  std::size_t semi = s.find(';', i);
  if (semi == std::string_view::npos || semi - i > 10) return false;
  std::string_view ref = s.substr(i, semi - i);
  i = semi + 1;
  if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") return true;
  if (ref.size() < 2 || ref[0] != '#') return false;
  const bool hex = ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  std::uint32_t value = 0;
  for (char c : digits) {
    std::uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
    else return false;
    // The value was at most 0x10FFFF before this step, so sixteen times it plus a digit still fits
    // 32 bits.
    value = value * (hex ? 16 : 10) + d;
    if (value > 0x10FFFF) return false;
  }
  return core::container::xml::is_xml_char(value);
}

// The first fault of character data (text or an attribute value): an
// unknown or broken reference, "<" in a value, "]]>" in text, bytes that
// are not UTF-8. Npos when there is none.
std::size_t char_data_fault(std::string_view s, bool value) {
  // Broken UTF-8 is reported at the start of the run, not at the offending byte.
  if (!unicode::is_valid_utf8(s)) return 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '&') {
      // read_reference moves i even when it fails, so the position of the "&" is kept for the
      // report.
      const std::size_t at = i++;
      if (!read_reference(s, i)) return at;
      continue;
    }
    // For "]]>" the position given is that of the ">": 3 in "a]]>".
    if ((value && c == '<') || (!value && c == '>' && i >= 2 && s[i - 1] == ']' && s[i - 2] == ']')) return i;
    ++i;
  }
  return std::string_view::npos;
}

// One pass over the bytes with the open elements on a stack. The forgiving
// reading skips or mends what is not well-formed; the strict one stops at
// the first fault, in `fault`.
template <bool kStrict>
std::optional<Element> parse_impl(std::string_view in, std::size_t max_depth, std::optional<Fault>* fault,
                                  Positions* positions = nullptr) {
  // The mark's length is kept because all scanning offsets start after it, while recorded
  // positions must count from the caller's first byte.
  std::size_t bom = 0;
  if (in.size() >= 3 && static_cast<unsigned char>(in[0]) == 0xEF && static_cast<unsigned char>(in[1]) == 0xBB &&
      static_cast<unsigned char>(in[2]) == 0xBF)
    in.remove_prefix(bom = 3);
  // The entries of the open elements' positions, innermost last.
  std::vector<std::size_t> open_tags;
  auto note_other = [&](std::size_t begin, std::size_t end) {
    if (positions) positions->others.emplace_back(bom + begin, bom + end);
  };
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  // Only strict branches call this. It fills `fault` and returns an empty result together, and
  // strict() relies on that pairing.
  auto fail = [&](std::size_t where, const char* what) {
    if constexpr (kStrict) *fault = Fault{where, what};
    return std::optional<Element>();
  };

  std::vector<Element> open;
  // The bottom entry is a nameless root that holds the top-level nodes. No end tag closes it, so a
  // size of 1 means that no element is open.
  open.emplace_back();
  // Attribute names of the current start tag, as written; a set of them
  // once the tag has many.
  std::vector<std::string_view> tag_names;
  std::unordered_set<std::string_view> seen_names;
  // Needs an element above the root. It is moved out before the pop destroys its entry, and then
  // becomes the last child of its parent, so children keep document order.
  auto close_top = [&] {
    Element done = std::move(open.back());
    open.pop_back();
    open.back().children.emplace_back(std::move(done));
  };

  std::size_t p = 0;
  while (p < n) {
    if (in[p] != '<') {
      std::size_t q = find_byte(in, p, '<');
      if (q == std::string_view::npos) q = n;
      std::string_view run = in.substr(p, q - p);
      if constexpr (kStrict) {
        if (std::size_t f = char_data_fault(run, false); f != std::string_view::npos)
          return fail(p + f, "bad character data");
      }
      // The forgiving reading drops a whole text run if any of it is not UTF-8. In the strict
      // reading the test always holds here, since the run was checked above.
      if (unicode::is_valid_utf8(run)) open.back().children.emplace_back(xml_entities::decode_entities(run));
      p = q;
      continue;
    }
    std::string_view rest = in.substr(p);
    if (rest.starts_with("<!--")) {
      if (n - (p + 4) < 3) {
        if constexpr (kStrict) return fail(p, "unclosed comment");
        break;
      }
      std::size_t q = find_from(in, p + 4, "-->");
      if constexpr (kStrict) {
        if (q == std::string_view::npos) return fail(p, "unclosed comment");
        // The first "--" must be the one that begins "-->". In "<!--a--->" the "--" is at 5 but
        // "-->" at 6, so the comment is refused.
        if (find_from(in, p + 4, "--") != q) return fail(p, "\"--\" inside a comment");
      }
      // An unclosed comment ends the forgiving reading: the rest of the input is dropped, and the
      // elements still open are closed after the loop.
      if (q == std::string_view::npos) break;
      note_other(p, q + 3);
      p = q + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      std::size_t b = p + 9;
      std::size_t q = find_from(in, b, "]]>");
      if constexpr (kStrict) {
        if (q == std::string_view::npos) return fail(p, "unclosed CDATA section");
      }
      // Without "]]>" the forgiving reading takes everything to the end of the input as the
      // section's content.
      std::size_t e = q == std::string_view::npos ? n : q;
      std::string_view content = in.substr(b, e - b);
      if constexpr (kStrict) {
        if (!unicode::is_valid_utf8(content)) return fail(b, "bytes that are not UTF-8");
      }
      // The content is added without decoding, so "&lt;" in a CDATA section stays four characters.
      // It becomes a child of its own, not joined to the text beside it.
      if (unicode::is_valid_utf8(content)) open.back().children.emplace_back(std::string(content));
      if (q != std::string_view::npos) note_other(p, q + 3);
      p = q == std::string_view::npos ? n : q + 3;
      continue;
    }
    if constexpr (kStrict) {
      // Inside content only processing instructions may follow "<?" or "<!".
      if (rest.starts_with("<!")) return fail(p, "declaration inside content");
      if (rest.starts_with("<?")) {
        std::size_t t = p + 2;
        while (t < n && is_name_char(at(t))) ++t;
        std::string_view target = in.substr(p + 2, t - p - 2);
        std::size_t q = find_from(in, t, "?>");
        // Setting bit 0x20 folds ASCII capitals to small letters, so "xml" is refused as a target
        // in any case, which also refuses an XML declaration within content.
        if (!is_name(target) || (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                                 (target[2] | 0x20) == 'l'))
          return fail(p, "bad processing instruction");
        // The target must be followed directly by "?>" or by white space: "<?a?>" and "<?a b?>"
        // pass, "<?a+b?>" does not.
        if (q == std::string_view::npos || (q != t && !is_space(at(t)))) return fail(p, "unclosed processing instruction");
        note_other(p, q + 2);
        p = q + 2;
        continue;
      }
    }
    // Only the forgiving reading gets here, as the strict one has returned or moved on above. The
    // skip ends at the first ">", wherever it stands.
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      std::size_t q = find_byte(in, p + 2, '>');
      if (q == std::string_view::npos) break;
      p = q + 1;
      continue;
    }
    if (rest.starts_with("</")) {
      std::size_t q = find_byte(in, p + 2, '>');
      if constexpr (kStrict) {
        std::size_t e = p + 2;
        while (e < n && is_name_char(at(e))) ++e;
        std::string_view name = in.substr(p + 2, e - p - 2);
        while (e < n && is_space(at(e))) ++e;
        // After the name only white space may come before the ">", so e must land exactly on q:
        // "</a >" passes, "</a b>" does not.
        if (q == std::string_view::npos || e != q || !is_name(name)) return fail(p, "bad end tag");
        if (open.size() == 1 || open.back().name != name) return fail(p, "end tag without its start tag");
      }
      if (positions && open.size() > 1 && q != std::string_view::npos) {
        // `open_tags` has one entry for each open element above the root, so its last entry
        // belongs to the element closed below. It holds indexes, since `elements` may move in
        // memory as it grows.
        Positions::Tags& tags = positions->elements[open_tags.back()];
        tags.close_begin = bom + p;
        tags.close_end = bom + q + 1;
        open_tags.pop_back();
      }
      p = q == std::string_view::npos ? n : q + 1;
      // The forgiving reading does not compare names: an end tag closes the innermost open element
      // whatever it is called, and is ignored when none is open.
      if (open.size() > 1) close_top();
      continue;
    }

    // A start tag.
    const std::size_t tag = p;
    std::size_t s = p + 1;
    std::size_t e = s;
    while (e < n && !is_space(at(e)) && in[e] != '/' && in[e] != '>') ++e;
    Element el;
    std::string_view nm = in.substr(s, e - s);
    if constexpr (kStrict) {
      if (!is_name(nm) || !unicode::is_valid_utf8(nm)) return fail(tag, "bad element name");
    }
    // A name that is not UTF-8 leaves the element in the tree with an empty name, so its content
    // keeps its place.
    if (unicode::is_valid_utf8(nm)) el.name.assign(nm);
    bool self_closing = false;
    bool closed = false;
    if constexpr (kStrict) {
      tag_names.clear();
      if (!seen_names.empty()) seen_names = {};  // its buckets go too
    }
    p = e;
    while (p < n) {
      unsigned char c = at(p);
      if (is_space(c)) {
        ++p;
      } else if (c == '/') {
        if constexpr (kStrict) {
          if (p + 1 >= n || in[p + 1] != '>') return fail(p, "\"/\" inside a tag");
        }
        // In the forgiving reading a "/" anywhere outside a quoted value makes the tag
        // self-closing, even with attributes after it.
        self_closing = true;
        ++p;
      } else if (c == '>') {
        ++p;
        closed = true;
        break;
      } else {
        // Each pass through this branch consumes at least one byte, so the loop ends: if the name
        // is empty, p stands on a "=", which is taken below.
        std::size_t ns = p;
        if constexpr (kStrict) {
          if (!is_space(at(p - 1))) return fail(p, "attributes not apart");
        }
        while (p < n && !is_space(at(p)) && in[p] != '/' && in[p] != '=' && in[p] != '>') ++p;
        std::string_view an = in.substr(ns, p - ns);
        while (p < n && is_space(at(p))) ++p;
        std::string value;
        bool quoted = false;
        if (p < n && in[p] == '=') {
          ++p;
          while (p < n && is_space(at(p))) ++p;
          // An unquoted value is not read as one. In the forgiving reading "x=1" gives an
          // attribute "x" with an empty value, then another named "1".
          if (p < n && (in[p] == '"' || in[p] == '\'')) {
            char quote = in[p];
            std::size_t vs = p + 1;
            std::size_t ve = find_byte(in, vs, quote);
            // A quote that is found always lies before n, so n itself can mark an unclosed value.
            // The forgiving reading then takes the rest of the input as the value.
            if (ve == std::string_view::npos) ve = n;
            std::string_view raw = in.substr(vs, ve - vs);
            if constexpr (kStrict) {
              if (ve == n) return fail(ns, "unclosed attribute value");
              if (std::size_t f = char_data_fault(raw, true); f != std::string_view::npos)
                return fail(vs + f, "bad attribute value");
            }
            quoted = true;
            if (unicode::is_valid_utf8(raw)) value = xml_entities::decode_entities(raw);
            p = ve < n ? ve + 1 : n;
          }
        }
        if constexpr (kStrict) {
          if (!is_name(an) || !unicode::is_valid_utf8(an)) return fail(ns, "bad attribute name");
          if (!quoted) return fail(ns, "attribute without a quoted value");
          // A tag of many attributes is checked through a set of the names
          // read, not by comparing each with all before it.
          if (tag_names.size() < kFewAttributes) {
            for (std::string_view k : tag_names)
              if (k == an) return fail(ns, "attribute given twice");
          } else {
            // Reached first at the seventeenth name: the sixteen before it fill the set, and from
            // then on one insertion both tests and records a name. The set holds views into the
            // input, not copies.
            if (seen_names.empty()) seen_names.insert(tag_names.begin(), tag_names.end());
            if (!seen_names.insert(an).second) return fail(ns, "attribute given twice");
          }
          tag_names.push_back(an);
        }
        // The forgiving reading keeps repeated attributes, in the order written. A value that was
        // not UTF-8 is stored empty.
        if (!an.empty() && unicode::is_valid_utf8(an)) el.attributes.emplace_back(core::container::xml::Name(an), std::move(value));
      }
    }
    if constexpr (kStrict) {
      if (!closed) return fail(tag, "unclosed start tag");
      // The root counts toward the depth: with a max_depth of 3, two elements can be open at once,
      // and a third is a fault unless it closes itself.
      if (!self_closing && open.size() >= max_depth) return fail(tag, "elements nested too deeply");
    }
    if (positions) {
      // The end tag's range starts out empty, at the end of the start tag. A self-closing element
      // keeps it so; for others the end tag fills it in.
      positions->elements.push_back(Positions::Tags{bom + tag, bom + p, bom + p, bom + p});
      if (!self_closing) open_tags.push_back(positions->elements.size() - 1);
    }
    // The strict reading comes here only with self-closing tags, as one at the limit has already
    // failed. In the forgiving reading an element at the limit is added as a leaf, so the stack
    // grows no deeper.
    if (self_closing || open.size() >= max_depth) {
      open.back().children.emplace_back(std::move(el));
    } else {
      open.push_back(std::move(el));
    }
  }
  if constexpr (kStrict) {
    if (open.size() > 1) return fail(n, "unclosed element");
    return std::optional<Element>(std::move(open.front()));
  } else {
    while (open.size() > 1) close_top();
    Element& root = open.front();
    // Text and further elements at the top level are dropped. Input cut short still gives a tree:
    // "<a><b>x" yields "a" holding "b" with its text.
    for (Node& node : root.children)
      if (Element* e = node.element()) return std::optional<Element>(std::move(*e));
    return std::nullopt;
  }
}

}  // namespace

std::optional<Element> parse(std::string_view in, std::size_t max_depth) {
  return parse_impl<false>(in, max_depth, nullptr);
}

namespace {

std::variant<Element, Fault> strict(std::string_view in, std::size_t max_depth, Positions* positions) {
  std::optional<Fault> fault;
  std::optional<Element> content = parse_impl<true>(in, max_depth, &fault, positions);
  // Each empty result of the strict reading comes through `fail`, so `fault` is set here.
  if (!content) return *fault;
  return std::move(*content);
}

}  // namespace

std::variant<Element, Fault> parse_strict(std::string_view in, std::size_t max_depth) {
  return strict(in, max_depth, nullptr);
}

std::variant<Element, Fault> parse_strict(std::string_view in, std::size_t max_depth, Positions& positions) {
  // Clearing first lets a caller use the same object again without mixing in the entries of an
  // earlier input. After a fault it holds what was recorded up to that point.
  positions = Positions{};
  return strict(in, max_depth, &positions);
}

}  // namespace velorin::readers::xml
