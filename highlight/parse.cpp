/*
 * Turns the XML text of a syntax definition into a Grammar, and holds the small parsers for
 * context names, context switches and keyword delimiters. parse_grammar drives the work: it
 * expands declared entities in the raw text, has read_tree build a Node tree from XmlReader
 * events, then copies lists, item styles, contexts and rules into the Grammar. A last pass
 * resolves attribute names to token kinds, which needs the item styles to be loaded already.
 * Malformed XML ends the parse with a message, whereas a rule element that is unknown or lacks a
 * required character is simply left out.
 */
#include "highlight/parse.hpp"

#include "ast/unicode.hpp"

#include <unordered_map>

namespace velorin::highlight {

namespace {

// Decodes one code point from the start of s; callers check that s is not empty first.
char32_t first_char(std::string_view s) {
  std::size_t i = 0;
  return velorin::unicode::decode_utf8(s, i);
}

}  // namespace

// ---------------------------------------------------------------------------
// Small text helpers

namespace parse {

// Strips white space by code point, not by byte, so multi-byte spaces go too. The result is a view
// into s and lives no longer than its buffer; input of nothing but white space gives an empty
// view.
std::string_view trim(std::string_view s) {
  using velorin::unicode::decode_utf8;
  using velorin::unicode::is_white_space;
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t j = b;
    if (!is_white_space(decode_utf8(s, j))) break;
    b = j;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so that the decoder
    // below starts on a whole character. The bound k > b keeps malformed text from running past
    // the front.
    std::size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    std::size_t j = k;
    if (!is_white_space(decode_utf8(s, j))) break;
    e = k;
  }
  return s.substr(b, e - b);
}

// Only these four spellings count after trimming; anything else, such as "yes" or an empty value,
// is false.
bool is_truthy(std::string_view text) {
  std::string_view t = trim(text);
  return t == "true" || t == "TRUE" || t == "True" || t == "1";
}

// Pieces are trimmed and empty ones dropped, so "*.c; ;*.h;" split at ';' gives just "*.c" and
// "*.h".
std::vector<std::string> split_list(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t p = text.find(sep, start);
    std::string_view piece = trim(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

// Accepts an optional '+' and then decimal digits only. Empty text, a lone sign, surrounding
// spaces or a value beyond 64 bits give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '+') ++i;
  if (i == t.size()) return std::nullopt;
  std::uint64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(t[i] - '0');
    // Tests for overflow before multiplying: v * 10 + d fits exactly when v <= (UINT64_MAX - d) /
    // 10. With v = 1844674407370955161, d = 5 still fits and gives UINT64_MAX, while d = 6 lowers
    // the bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::int64_t> parse_i64(std::string_view t) {
  bool neg = false;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  std::uint64_t v = 0;
  // The magnitude is gathered unsigned, and the negative side reaches one further:
  // "-9223372036854775808" is accepted, the same digits without the sign are not.
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(t[i] - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Negating while still unsigned avoids signed overflow for the lowest value, whose magnitude has
  // no positive int64_t counterpart.
  return neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// ---------------------------------------------------------------------------
// Entities

std::string expand_entities(std::string_view text) {
  using velorin::unicode::decode_utf8;
  using velorin::unicode::is_white_space;
  // Works on raw text before any XML is read, so an entity's value may itself contain markup or
  // further references. The first loop collects declarations, the second replaces references to
  // them. Names that were not declared, usually the predefined ones such as lt, stay as written
  // for unescape_xml; resolving those here would turn escaped characters into live markup.
  static constexpr std::string_view kDecl = "<!ENTITY";
  std::unordered_map<std::string, std::string> entities;
  for (std::size_t at = text.find(kDecl); at != std::string_view::npos;
       at = text.find(kDecl, at + 1)) {
    std::size_t i = at + kDecl.size();
    auto skip_ws = [&] {
      while (i < text.size()) {
        std::size_t j = i;
        if (!is_white_space(decode_utf8(text, j))) break;
        i = j;
      }
    };
    skip_ws();
    std::size_t name_start = i;
    while (i < text.size()) {
      std::size_t j = i;
      if (is_white_space(decode_utf8(text, j))) break;
      i = j;
    }
    std::string_view name = text.substr(name_start, i - name_start);
    skip_ws();
    // Only a name followed directly by a quoted value is taken. A parameter entity reads as the
    // name "%" followed by an unquoted word, and an external one has a keyword where the quote
    // should be, so both are passed over.
    if (name.empty() || i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) continue;
    entities[std::string(name)] = std::string(text.substr(i + 1, close - i - 1));
  }
  std::string cur(text);
  if (entities.empty()) return cur;
  // Inserted values are not rescanned within a pass, so an entity that refers to another needs one
  // more pass per level of nesting. The limit of 16 also ends the loop for an entity that refers
  // to itself, which would otherwise be replaced forever.
  for (int pass = 0; pass < 16; ++pass) {
    std::string out;
    out.reserve(cur.size());
    std::size_t replaced = 0, i = 0, semi = 0;
    while (i < cur.size()) {
      std::size_t amp = cur.find('&', i);
      if (amp == std::string::npos) {
        out.append(cur, i, std::string::npos);
        break;
      }
      out.append(cur, i, amp - i);
      // The position of the next ';' is kept between ampersands and searched again only once it
      // has been passed. When none is left it stays npos, which saves scanning to the end of the
      // text for each remaining '&'.
      if (semi != std::string::npos && semi <= amp) semi = cur.find(';', amp + 1);
      if (semi != std::string::npos) {
        auto it = entities.find(cur.substr(amp + 1, semi - amp - 1));
        if (it != entities.end()) {
          out += it->second;
          ++replaced;
          i = semi + 1;
          continue;
        }
      }
      // Not a declared name: copy the '&' alone and go on right behind it, because a real
      // reference may start before the same ';'. In "a & b &id;" the first try looks up " b &id"
      // and fails, the second finds "id".
      out += '&';
      i = amp + 1;
    }
    // A pass that replaced nothing has reached the final text, and its copy in out can be dropped.
    if (replaced == 0) break;
    cur = std::move(out);
  }
  return cur;
}

// Resolves the five predefined entities and numeric character references in a single pass;
// whatever it does not recognise is copied unchanged. Results are not scanned again, so "&amp;lt;"
// becomes the text "&lt;" and not a '<'.
std::string unescape_xml(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    std::size_t semi = text.find(';', amp + 1);
    std::optional<char32_t> value;
    if (semi != std::string_view::npos) {
      std::string_view name = text.substr(amp + 1, semi - amp - 1);
      if (name == "lt") value = U'<';
      else if (name == "gt") value = U'>';
      else if (name == "amp") value = U'&';
      else if (name == "quot") value = U'"';
      else if (name == "apos") value = U'\'';
      else if (name.size() > 1 && name[0] == '#') {
        // For "&#x41;" the digits start as "x41"; the x selects base 16 and is removed, and "41"
        // gives 4 * 16 + 1 = 65, the letter A.
        std::string_view digits = name.substr(1);
        int base = 10;
        if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
          base = 16;
          digits.remove_prefix(1);
        }
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        std::uint64_t v = 0;
        bool ok = !digits.empty();
        for (char c : digits) {
          int d;
          if (c >= '0' && c <= '9') d = c - '0';
          else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
          else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
          else { ok = false; break; }
          v = v * base + d;
          // Stopping above 32 bits keeps v far from wrapping around, however many digits follow.
          if (v > 0xFFFFFFFFu) { ok = false; break; }
        }
        // Surrogates and values above 0x10FFFF are not characters that UTF-8 can encode, so such a
        // reference stays in the text as written.
        if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) value = static_cast<char32_t>(v);
      }
    }
    if (value) {
      velorin::unicode::append_utf8(out, *value);
      i = semi + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// XML pull reader

namespace {

// Skip stands for markup that adds nothing to the tree: comments, processing instructions and
// declarations. Empty is a tag closed by its own slash, for which no End follows.
enum class Ev { Start, End, Empty, Text, CData, Reference, Skip, Eof, Error };

// One event, refilled by every call of next(). The views point into the reader's input, so they
// must be copied if they are to outlive that text; attribute values are still escaped.
struct Event {
  Ev kind = Ev::Eof;
  std::string_view name;   // tag name, reference name
  std::string_view data;   // raw text / CDATA
  std::vector<std::pair<std::string_view, std::string_view>> attributes;  // raw
};

// Every byte from 0x80 up is accepted, which lets UTF-8 names through without decoding them.
bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool is_name_char(unsigned char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Hands out the input one event at a time, with p_ at the next unread byte. open_ holds the names
// of the elements not yet closed, and an end tag must match the last of them. The input is only
// viewed, so it has to outlive the reader.
class XmlReader {
 public:
  explicit XmlReader(std::string_view s) : s_(s) {}

  // Fills ev; on Ev::Error, error() holds the message.
  void next(Event& ev) {
    ev.attributes.clear();
    ev.name = ev.data = {};
    if (p_ >= s_.size()) {
      ev.kind = Ev::Eof;
      return;
    }
    char c = s_[p_];
    if (c == '<') return markup(ev);
    if (c == '&') return reference(ev);
    std::size_t e = p_;
    while (e < s_.size() && s_[e] != '<' && s_[e] != '&') ++e;
    ev.kind = Ev::Text;
    ev.data = s_.substr(p_, e - p_);
    p_ = e;
  }

  const std::string& error() const { return error_; }

 private:
  // Counts the position only when something fails, so normal reading pays nothing for it. Both
  // numbers start at 1 and columns count bytes. p_ may still stand at the failing spot, so a
  // caller has to stop at the first Error instead of asking for more events.
  void fail(Event& ev, const std::string& what, std::size_t at) {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') { ++line; col = 1; } else { ++col; }
    }
    error_ = what + " at line " + std::to_string(line) + " column " + std::to_string(col);
    ev.kind = Ev::Error;
  }

  void reference(Event& ev) {
    std::size_t start = p_;
    std::size_t e = p_ + 1;
    while (e < s_.size() && s_[e] != ';' && s_[e] != '&' && s_[e] != '<') ++e;
    // Another '&', a '<' or the end of the input before the ';' is an error here, so a bare
    // ampersand in element text fails the whole read.
    if (e >= s_.size() || s_[e] != ';') return fail(ev, "unterminated entity reference", start);
    ev.kind = Ev::Reference;
    ev.name = s_.substr(p_ + 1, e - p_ - 1);
    p_ = e + 1;
  }

  bool skip_past(std::string_view end) {
    std::size_t e = s_.find(end, p_);
    if (e == std::string_view::npos) return false;
    p_ = e + end.size();
    return true;
  }

  void markup(Event& ev) {
    std::size_t start = p_;
    std::string_view rest = s_.substr(p_);
    // Comments and CDATA have to be tested before the general "<!" case. declaration() starts
    // behind those two characters and would take an apostrophe inside a comment for the start of a
    // quoted string.
    if (rest.starts_with("<!--")) {
      p_ += 4;
      if (!skip_past("-->")) return fail(ev, "unterminated comment", start);
      ev.kind = Ev::Skip;
      return;
    }
    if (rest.starts_with("<![CDATA[")) {
      std::size_t e = s_.find("]]>", p_ + 9);
      if (e == std::string_view::npos) return fail(ev, "unterminated CDATA section", start);
      ev.kind = Ev::CData;
      ev.data = s_.substr(p_ + 9, e - p_ - 9);
      p_ = e + 3;
      return;
    }
    if (rest.starts_with("<?")) {
      p_ += 2;
      if (!skip_past("?>")) return fail(ev, "unterminated processing instruction", start);
      ev.kind = Ev::Skip;
      return;
    }
    if (rest.starts_with("<!")) return declaration(ev);
    if (rest.starts_with("</")) {
      std::size_t i = p_ + 2;
      std::size_t n = i;
      while (n < s_.size() && is_name_char(static_cast<unsigned char>(s_[n]))) ++n;
      if (n == i) return fail(ev, "invalid end tag", start);
      std::string_view name = s_.substr(i, n - i);
      while (n < s_.size() && is_xml_space(s_[n])) ++n;
      if (n >= s_.size() || s_[n] != '>') return fail(ev, "malformed end tag", start);
      p_ = n + 1;
      if (open_.empty()) return fail(ev, "unexpected end tag </" + std::string(name) + ">", start);
      // With this check the End events pair up exactly with earlier Start events, which read_tree
      // relies on when it closes nodes.
      if (open_.back() != name)
        return fail(ev, "mismatched end tag: expected </" + std::string(open_.back()) + ">, found </" +
                            std::string(name) + ">", start);
      open_.pop_back();
      ev.kind = Ev::End;
      ev.name = name;
      return;
    }
    // Start or empty-element tag.
    std::size_t i = p_ + 1;
    if (i >= s_.size() || !is_name_start(static_cast<unsigned char>(s_[i])))
      return fail(ev, "invalid character after '<'", start);
    std::size_t n = i;
    while (n < s_.size() && is_name_char(static_cast<unsigned char>(s_[n]))) ++n;
    ev.name = s_.substr(i, n - i);
    i = n;
    // Reads attributes until the tag closes. Each turn either returns or moves i forward, and a
    // '>' inside a quoted value does not end the tag because the value is skipped as a whole.
    while (true) {
      while (i < s_.size() && is_xml_space(s_[i])) ++i;
      if (i >= s_.size()) return fail(ev, "unterminated tag", start);
      if (s_[i] == '>') {
        p_ = i + 1;
        ev.kind = Ev::Start;
        open_.push_back(ev.name);
        return;
      }
      if (s_[i] == '/') {
        if (i + 1 < s_.size() && s_[i + 1] == '>') {
          p_ = i + 2;
          ev.kind = Ev::Empty;
          return;
        }
        ++i;  // stray slash: dropped
        continue;
      }
      std::size_t a = i;
      while (i < s_.size() && !is_xml_space(s_[i]) && s_[i] != '=' && s_[i] != '>' && s_[i] != '/' &&
             s_[i] != '"' && s_[i] != '\'')
        ++i;
      std::string_view key = s_.substr(a, i - a);
      if (key.empty()) {
        // A stray quote: skip a quoted run so its content cannot end the tag.
        char q = s_[i];
        std::size_t e = s_.find(q, i + 1);
        if (e == std::string_view::npos) return fail(ev, "unterminated attribute value", start);
        i = e + 1;
        continue;
      }
      while (i < s_.size() && is_xml_space(s_[i])) ++i;
      // i already stands on the next character to look at, so the loop goes on from there with the
      // name forgotten.
      if (i >= s_.size() || s_[i] != '=') continue;  // no value: dropped
      ++i;
      while (i < s_.size() && is_xml_space(s_[i])) ++i;
      if (i < s_.size() && (s_[i] == '"' || s_[i] == '\'')) {
        char q = s_[i];
        std::size_t e = s_.find(q, i + 1);
        if (e == std::string_view::npos) return fail(ev, "unterminated attribute value", start);
        std::string_view value = s_.substr(i + 1, e - i - 1);
        bool repeated = false;
        // The first value of a repeated attribute wins; later ones are read past but not stored.
        for (auto& kv : ev.attributes) repeated = repeated || kv.first == key;
        if (!repeated) ev.attributes.emplace_back(key, value);
        i = e + 1;
      } else {
        // Unquoted value: malformed, dropped.
        while (i < s_.size() && !is_xml_space(s_[i]) && s_[i] != '>' &&
               !(s_[i] == '/' && i + 1 < s_.size() && s_[i + 1] == '>'))
          ++i;
      }
    }
  }

  // <!DOCTYPE ...> with an optional internal subset, or another declaration.
  void declaration(Event& ev) {
    std::size_t start = p_;
    std::size_t i = p_ + 2;
    // Counts square brackets, so that a '>' inside the internal subset does not end the
    // declaration. In a DOCTYPE with entity declarations between '[' and ']', those are met at
    // depth 1 and passed; only the '>' after the ']' finds depth 0. Quoted values and comments are
    // jumped over, so brackets inside them do not count.
    int depth = 0;
    while (i < s_.size()) {
      char c = s_[i];
      if (c == '"' || c == '\'') {
        std::size_t e = s_.find(c, i + 1);
        if (e == std::string_view::npos) break;
        i = e + 1;
        continue;
      }
      if (s_.compare(i, 4, "<!--") == 0) {
        std::size_t e = s_.find("-->", i + 4);
        if (e == std::string_view::npos) break;
        i = e + 3;
        continue;
      }
      if (c == '[') ++depth;
      else if (c == ']') --depth;
      else if (c == '>' && depth <= 0) {
        p_ = i + 1;
        ev.kind = Ev::Skip;
        return;
      }
      ++i;
    }
    fail(ev, "unterminated declaration", start);
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::vector<std::string_view> open_;
  std::string error_;
};

// Copies the event's views into owned strings and resolves the references in attribute values,
// which the reader leaves raw.
Node element_from_start(const Event& ev) {
  Node n;
  n.name = std::string(ev.name);
  n.attributes.reserve(ev.attributes.size());
  for (auto& [k, v] : ev.attributes) n.attributes.emplace_back(std::string(k), unescape_xml(v));
  return n;
}

}  // namespace

// Returns a pointer into this node, or null when the key is absent, so a missing attribute can be
// told from an empty one. It is valid only while the node stays unchanged.
const std::string* Node::attribute(std::string_view key) const {
  for (auto& kv : attributes)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

// Looks at direct children only and returns the first with that name, or null.
const Node* Node::child(std::string_view n) const {
  for (auto& c : children)
    if (c.name == n) return &c;
  return nullptr;
}

// Builds the tree with an explicit stack instead of recursion. The bottom entry is a nameless node
// that holds the top-level elements, so callers look up the document element as a child of root.
// On failure root is left untouched and error is set.
bool read_tree(std::string_view xml, Node& root, std::string& error) {
  XmlReader reader(xml);
  std::vector<Node> stack;
  stack.emplace_back();
  Event ev;
  while (true) {
    reader.next(ev);
    switch (ev.kind) {
      case Ev::Start:
        stack.push_back(element_from_start(ev));
        break;
      case Ev::End:
        if (stack.size() > 1) {
          // A node joins its parent only when its end tag arrives, with its children complete. It
          // is moved out first because pop_back destroys the stack entry.
          Node done = std::move(stack.back());
          stack.pop_back();
          stack.back().children.push_back(std::move(done));
        }
        break;
      case Ev::Empty:
        stack.back().children.push_back(element_from_start(ev));
        break;
      case Ev::Text:
        stack.back().text += unescape_xml(ev.data);
        break;
      case Ev::CData:
        // CDATA is literal, so unlike the Text case it is not unescaped.
        stack.back().text += ev.data;
        break;
      case Ev::Reference: {
        // The reader delivers the bare name, so the reference is put together again for
        // unescape_xml. An unknown one thereby ends up in the text as it was written.
        std::string ref;
        ref.reserve(ev.name.size() + 2);
        ref += '&';
        ref.append(ev.name);
        ref += ';';
        stack.back().text += unescape_xml(ref);
        break;
      }
      case Ev::Skip:
        break;
      case Ev::Error:
        error = reader.error();
        return false;
      case Ev::Eof:
        root = std::move(stack.front());
        return true;
    }
  }
}

// ---------------------------------------------------------------------------
// Grammar assembly

std::optional<Rule> build_rule(const Node& node) {
  // The keys are string literals, so the views stay valid for the life of the program. The match
  // is case-sensitive: "keyword" is lower case while the other names are capitalised.
  static const std::unordered_map<std::string_view, RuleKind> kKinds = {
      {"DetectChar", RuleKind::DetectChar},       {"Detect2Chars", RuleKind::Detect2Chars},
      {"AnyChar", RuleKind::AnyChar},             {"StringDetect", RuleKind::StringDetect},
      {"WordDetect", RuleKind::WordDetect},       {"RegExpr", RuleKind::RegExpr},
      {"keyword", RuleKind::Keyword},             {"Int", RuleKind::Int},
      {"Float", RuleKind::Float},                 {"HlCOct", RuleKind::HlCOct},
      {"HlCHex", RuleKind::HlCHex},               {"HlCStringChar", RuleKind::HlCStringChar},
      {"HlCChar", RuleKind::HlCChar},             {"RangeDetect", RuleKind::RangeDetect},
      {"DetectSpaces", RuleKind::DetectSpaces},   {"DetectIdentifier", RuleKind::DetectIdentifier},
      {"LineContinue", RuleKind::LineContinue},   {"IncludeRules", RuleKind::IncludeRules},
  };
  auto it = kKinds.find(node.name);
  if (it == kKinds.end()) return std::nullopt;
  Rule r;
  r.kind = it->second;
  auto attr = [&](std::string_view k) { return node.attribute(k); };
  auto str = [&](std::string_view k) {
    const std::string* v = attr(k);
    return v ? *v : std::string();
  };
  auto flag = [&](std::string_view k) {
    const std::string* v = attr(k);
    return v && is_truthy(*v);
  };
  // Takes the first character of the attribute, which may be several bytes long. False means
  // absent or empty; a rule that needs the character is then dropped together with its child
  // rules, since the return comes before the children are read.
  auto one_char = [&](std::string_view k, char32_t& out) {
    const std::string* v = attr(k);
    if (!v || v->empty()) return false;
    out = first_char(*v);
    return true;
  };
  switch (r.kind) {
    case RuleKind::DetectChar:
      if (!one_char("char", r.ch)) return std::nullopt;
      break;
    case RuleKind::Detect2Chars:
    case RuleKind::RangeDetect:
      if (!one_char("char", r.ch) || !one_char("char1", r.ch1)) return std::nullopt;
      break;
    case RuleKind::AnyChar:
    case RuleKind::Keyword:
      r.text = str("String");
      break;
    case RuleKind::StringDetect:
    case RuleKind::WordDetect:
      r.text = str("String");
      r.insensitive = flag("insensitive");
      break;
    case RuleKind::RegExpr:
      r.text = str("String");
      r.insensitive = flag("insensitive");
      r.minimal = flag("minimal");
      break;
    case RuleKind::LineContinue:
      // The character is optional here and falls back to a backslash.
      if (!one_char("char", r.ch)) r.ch = U'\\';
      break;
    case RuleKind::IncludeRules:
      r.target = ContextTarget::parse(str("context"));
      r.include_attrib = flag("includeAttrib");
      break;
    default:
      break;
  }
  if (const std::string* v = attr("attribute")) r.attribute = *v;
  if (const std::string* v = attr("context")) r.context = ContextSwitch::parse(*v);
  r.look_ahead = flag("lookAhead");
  r.first_non_space = flag("firstNonSpace");
  // A value that is not a plain number leaves the column unset, as if the attribute were missing.
  if (const std::string* v = attr("column")) r.column = parse_u64(*v);
  r.dynamic = flag("dynamic");
  for (const Node& c : node.children)
    if (auto child = build_rule(c)) r.children.push_back(std::move(*child));
  return r;
}

namespace {

// Resolves attribute names for a rule and everything nested in it. Rules without an attribute keep
// the kind they have, and g.item_datas must already be filled.
void derive_rule(const Grammar& g, Rule& r) {
  if (r.attribute) r.attribute_kind = g.kind_for(*r.attribute);
  for (Rule& c : r.children) derive_rule(g, c);
}

}  // namespace

// Returns null on failure, and failure itself may be null. A message means the XML was malformed;
// an empty message means it was read but has no language element.
std::shared_ptr<Grammar> parse_grammar(std::string_view text, ParseFailure* failure) {
  std::string expanded = expand_entities(text);
  Node root;
  std::string error;
  if (!read_tree(expanded, root, error)) {
    if (failure) failure->message = error;
    return nullptr;
  }
  const Node* lang = root.child("language");
  if (!lang) {
    if (failure) failure->message.reset();
    return nullptr;
  }
  auto g = std::make_shared<Grammar>();
  if (auto v = lang->attribute("name")) g->name = *v;
  if (auto v = lang->attribute("section")) g->section = *v;
  if (auto v = lang->attribute("extensions")) g->extensions = split_list(*v, ';');
  if (auto v = lang->attribute("priority")) g->priority = parse_i64(*v).value_or(0);
  if (auto v = lang->attribute("hidden")) g->hidden = is_truthy(*v);

  if (const Node* hl = lang->child("highlighting")) {
    for (const Node& list : hl->children) {
      if (list.name != "list") continue;
      std::string list_name;
      if (auto v = list.attribute("name")) list_name = *v;
      std::vector<std::string> items;
      for (const Node& item : list.children) {
        if (item.name == "item") {
          items.emplace_back(trim(item.text));
        } else if (item.name == "include") {
          // An include is only recorded, not resolved. "types##C" asks for list "types" of
          // language "C", while plain "types" refers to this grammar, which is why g->name must be
          // set before the lists are read.
          ContextTarget t = ContextTarget::parse(trim(item.text));
          KeywordInclude inc;
          inc.list = list_name;
          if (t.foreign) {
            inc.target_list = t.context.value_or(std::string());
            inc.target_language = t.language;
          } else {
            inc.target_list = t.name;
            inc.target_language = g->name;
          }
          g->keyword_includes.push_back(std::move(inc));
        }
      }
      g->lists[list_name] = std::move(items);
    }
    if (const Node* ids = hl->child("itemDatas")) {
      for (const Node& d : ids->children) {
        if (d.name != "itemData") continue;
        std::string n, style;
        if (auto v = d.attribute("name")) n = *v;
        if (auto v = d.attribute("defStyleNum")) style = *v;
        g->item_datas[n] = from_default_style(style);
      }
    }
    if (const Node* ctxs = hl->child("contexts")) {
      for (const Node& cn : ctxs->children) {
        if (cn.name != "context") continue;
        Context c;
        if (auto v = cn.attribute("name")) c.name = *v;
        if (auto v = cn.attribute("attribute")) c.attribute = *v;
        for (const Node& rn : cn.children)
          if (auto r = build_rule(rn)) c.rules.push_back(std::move(*r));
        if (auto v = cn.attribute("lineEndContext")) c.line_end_context = ContextSwitch::parse(*v);
        if (auto v = cn.attribute("lineBeginContext")) c.line_begin_context = ContextSwitch::parse(*v);
        if (auto v = cn.attribute("lineEmptyContext")) c.line_empty_context = ContextSwitch::parse(*v);
        if (auto v = cn.attribute("fallthroughContext")) c.fallthrough_context = ContextSwitch::parse(*v);
        auto ft = cn.attribute("fallthrough");
        // A fallthrough target that leads somewhere turns falling through on by itself, even
        // without the fallthrough attribute, so fallthrough_context has to be parsed first.
        c.fallthrough = (ft && is_truthy(*ft)) || !c.fallthrough_context.is_stay();
        if (auto v = cn.attribute("dynamic")) c.dynamic = is_truthy(*v);
        g->contexts.push_back(std::move(c));
      }
    }
  }
  if (const Node* gen = lang->child("general")) {
    if (const Node* kw = gen->child("keywords")) {
      if (auto v = kw->attribute("casesensitive")) g->keywords.case_sensitive = is_truthy(*v);
      if (auto v = kw->attribute("weakDeliminator")) g->keywords.weak_deliminator = *v;
      if (auto v = kw->attribute("additionalDeliminator")) g->keywords.additional_deliminator = *v;
    }
  }
  // Runs after all contexts are in place, because the index stores positions in g->contexts;
  // reordering that vector later would invalidate it. emplace keeps the first entry, so when two
  // contexts share a name, lookup finds the earlier one.
  for (std::size_t i = 0; i < g->contexts.size(); ++i) {
    Context& c = g->contexts[i];
    g->context_index.emplace(c.name, static_cast<int>(i));
    c.attribute_kind = g->kind_for(c.attribute);
    for (Rule& r : c.rules) derive_rule(*g, r);
  }
  return g;
}

}  // namespace parse

// ---------------------------------------------------------------------------
// Switches, targets, delimiters

ContextTarget ContextTarget::parse(std::string_view text) {
  // Splits at the first "##". "String" is a local name; "String##C" is foreign with context
  // "String" and language "C"; "##C" is foreign with the context left unset, which differs from an
  // empty name.
  ContextTarget t;
  std::size_t p = text.find("##");
  if (p == std::string_view::npos) {
    t.name = std::string(text);
    return t;
  }
  t.foreign = true;
  t.language = std::string(text.substr(p + 2));
  if (p > 0) t.context = std::string(text.substr(0, p));
  return t;
}

// Reads how many contexts to leave and then where to go. "#pop#pop!String" gives 2 pops and the
// target "String", "#pop" gives 1 pop and no target, and empty text or "#stay" gives neither.
ContextSwitch ContextSwitch::parse(std::string_view text) {
  ContextSwitch s;
  std::string_view t = parse::trim(text);
  if (t.empty() || t == "#stay") return s;
  while (t.starts_with("#pop")) {
    // The counter stops at its maximum instead of wrapping round to 0.
    if (s.pops != UINT32_MAX) ++s.pops;
    t.remove_prefix(4);
  }
  if (!t.empty() && t[0] == '!') t.remove_prefix(1);
  if (t.empty() || t == "#stay") return s;
  s.target = ContextTarget::parse(t);
  return s;
}

namespace {

// Compares whole code points, since the delimiter sets are UTF-8 strings and may hold multi-byte
// characters.
bool contains_char(std::string_view s, char32_t ch) {
  std::size_t i = 0;
  while (i < s.size())
    if (velorin::unicode::decode_utf8(s, i) == ch) return true;
  return false;
}

}  // namespace

bool KeywordSettings::is_delimiter_slow(char32_t c) const {
  static constexpr std::u32string_view kDefault = U" \n\t.():!+,-<=>%&*/;?[]^{|}~\\";
  // Weak delimiters are tested first and so override both other sets: with '-' listed as weak, it
  // no longer counts as a delimiter although it is among the defaults.
  if (contains_char(weak_deliminator, c)) return false;
  return contains_char(additional_deliminator, c) || kDefault.find(c) != std::u32string_view::npos;
}

// Stores the answers for the 128 ASCII characters as bits in 64-bit words. '{' is 123, so it lands
// in word 123 >> 6 = 1 at bit 123 & 63 = 59. Bits are only ever added, so the delimiter settings
// must be final before this runs.
void KeywordSettings::build_ascii_table() const {
  for (char32_t b = 0; b < 128; ++b)
    if (is_delimiter_slow(b)) ascii_delimiters_[b >> 6] |= std::uint64_t{1} << (b & 63);
  ascii_ready_ = true;
}

// An attribute without an itemData entry yields Normal, so an undefined name is not an error.
TokenKind Grammar::kind_for(std::string_view attribute) const {
  auto it = item_datas.find(std::string(attribute));
  return it == item_datas.end() ? TokenKind::Normal : it->second;
}

// Gives the position in contexts, or -1 when no context has that name; callers must check before
// indexing.
int Grammar::find_context(std::string_view n) const {
  auto it = context_index.find(std::string(n));
  return it == context_index.end() ? -1 : it->second;
}

}  // namespace velorin::highlight
