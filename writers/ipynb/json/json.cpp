// Printing, escaping and the attribute-value parser of the notebook JSON.
#include <algorithm>
#include <charconv>
#include <optional>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "writers/ipynb/json/json.hpp"

namespace velorin::writers::ipynb {

// Children are moved out of their containers into one heap-held list, so each Json that gets
// destroyed is already empty and its own destructor returns at the first test. Freeing [[[1]]]
// therefore uses a loop, not one stack frame per bracket.
Json::~Json() {
  if (items.empty() && entries.empty()) return;
  std::vector<Json> pending;
  auto take = [&](Json& j) {
    for (Json& i : j.items) pending.push_back(std::move(i));
    for (JsonEntry& e : j.entries) pending.push_back(std::move(e.value));
    // Only moved-from shells are left to destroy here; their vectors are empty, so these
    // destructor calls go no deeper.
    j.items.clear();
    j.entries.clear();
  };
  take(*this);
  while (!pending.empty()) {
    // The value must leave the list before take runs, because take appends to the same list and
    // may reallocate it under a reference to its last element.
    Json j = std::move(pending.back());
    pending.pop_back();
    take(j);
  }
}

Json Json::boolean_value(bool b) {
  Json j;
  j.kind = Kind::Bool;
  j.boolean = b;
  return j;
}

// The text is stored unchecked and write_to prints it as it stands, so callers must pass a valid
// JSON number; is_json_number is the test for text from outside.
Json Json::number(std::string text) {
  Json j;
  j.kind = Kind::Number;
  j.text = std::move(text);
  return j;
}

Json Json::string(std::string text) {
  Json j;
  j.kind = Kind::String;
  j.text = std::move(text);
  return j;
}

Json Json::array(std::vector<Json> items) {
  Json j;
  j.kind = Kind::Array;
  j.items = std::move(items);
  return j;
}

Json Json::object() {
  Json j;
  j.kind = Kind::Object;
  return j;
}

// The returned reference points into entries, so a later add that makes the vector grow
// invalidates it. Neither the kind nor an existing equal key is checked.
Json& Json::add(std::string key, Json value) {
  entries.push_back(JsonEntry{std::move(key), std::move(value)});
  return entries.back().value;
}

// The caller has already placed the opening position on its line; depth only indents the children
// and the closing bracket. At depth 0 an array holding 1 prints "[", then " 1", then "]", on three
// lines.
void Json::write_to(std::string& out, std::size_t depth) const {
  switch (kind) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += boolean ? "true" : "false"; return;
    case Kind::Number: out += text; return;
    case Kind::String: escape_string(text, out); return;
    case Kind::Array:
    case Kind::Object: break;
  }
  // Scalars have returned by now; only containers recurse through write_to, once per nesting
  // level.
  core::stack::ensure_writer_stack([&] {
    const bool is_array = kind == Kind::Array;
    const std::size_t n = is_array ? items.size() : entries.size();
    if (n == 0) {
      out += is_array ? "[]" : "{}";
      return;
    }
    out += is_array ? "[\n" : "{\n";
    for (std::size_t i = 0; i < n; ++i) {
      out.append(depth + 1, ' ');
      if (is_array) {
        items[i].write_to(out, depth + 1);
      } else {
        escape_string(entries[i].key, out);
        out += ": ";
        entries[i].value.write_to(out, depth + 1);
      }
      // The comma goes after every child except the last, since JSON allows no trailing comma.
      if (i + 1 < n) out += ',';
      out += '\n';
    }
    out.append(depth, ' ');
    out += is_array ? ']' : '}';
  });
}

void escape_string(std::string_view text, std::string& out, ControlEscapes controls) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool short_forms = controls == ControlEscapes::Short;
  out += '"';
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character in the test against 0x20; the unsigned copy prevents that.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (short_forms && c == '\b') {
          out += "\\b";
        } else if (short_forms && c == '\f') {
          out += "\\f";
        } else if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

// Attribute JSON nested deeper than this falls back to the string form.
constexpr std::size_t kMaxDepth = core::limits::kNotebookAttributeDepth;

// The reading position all parse functions share by reference. Nothing rewinds it after a failure,
// because one failure makes the whole text count as no JSON.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  // Reads without a bounds check, so at_end must have been tested first.
  char peek() const { return text[pos]; }

  void skip_whitespace() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos;
  }

  bool consume(char c) {
    if (at_end() || peek() != c) return false;
    ++pos;
    return true;
  }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns the decoded content and leaves the cursor after the closing quote. An unclosed string or
// an unknown escape yields nullopt.
std::optional<std::string> parse_json_string(Cursor& c) {
  if (!c.consume('"')) return std::nullopt;
  std::string out;
  while (!c.at_end()) {
    char ch = c.text[c.pos++];
    if (ch == '"') return out;
    if (ch != '\\') {
      out += ch;
      continue;
    }
    if (c.at_end()) return std::nullopt;
    char e = c.text[c.pos++];
    switch (e) {
      case '"': case '\\': case '/': out += e; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // pos never exceeds the size here, so the unsigned subtraction cannot wrap.
        if (c.text.size() - c.pos < 4) return std::nullopt;
        unsigned cp = 0;
        for (int k = 0; k < 4; ++k) {
          int v = hex_value(c.text[c.pos++]);
          if (v < 0) return std::nullopt;
          cp = cp * 16 + static_cast<unsigned>(v);
        }
        // Surrogate halves have no UTF-8 form and pairs are not joined here, so an escape in this
        // range fails the parse and the attribute stays a string.
        if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
        unicode::append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// substr stops at the end of the text, so a cut-off "tru" simply differs. What follows the word is
// left to the caller: in "trueish" the rest makes parse_metadata_value refuse the parse.
std::optional<Json> parse_keyword(Cursor& c, std::string_view word, Json value) {
  if (c.text.substr(c.pos, word.size()) != word) return std::nullopt;
  c.pos += word.size();
  return value;
}

std::optional<Json> parse_value(Cursor& c, std::size_t depth);

// An array or object; the cursor is on its opening bracket.
std::optional<Json> parse_container(Cursor& c, std::size_t depth) {
  const char ch = c.text[c.pos++];
  c.skip_whitespace();
  if (ch == '[') {
    Json arr = Json::array();
    // The empty array is accepted only here, before the loop. In "[1,]" the comma leads back to
    // parse_value, which finds "]" and fails.
    if (c.consume(']')) return arr;
    for (;;) {
      auto v = parse_value(c, depth + 1);
      if (!v) return std::nullopt;
      arr.items.push_back(std::move(*v));
      c.skip_whitespace();
      if (c.consume(',')) continue;
      if (c.consume(']')) return arr;
      return std::nullopt;
    }
  }
  Json obj = Json::object();
  if (c.consume('}')) return obj;
  for (;;) {
    c.skip_whitespace();
    auto key = parse_json_string(c);
    if (!key) return std::nullopt;
    c.skip_whitespace();
    if (!c.consume(':')) return std::nullopt;
    auto v = parse_value(c, depth + 1);
    if (!v) return std::nullopt;
    obj.add(std::move(*key), std::move(*v));
    c.skip_whitespace();
    if (c.consume(',')) continue;
    if (c.consume('}')) return obj;
    return std::nullopt;
  }
}

// Chooses the form by the first character after white space. depth is the number of containers
// around this value; white space after the value is left to the caller.
std::optional<Json> parse_value(Cursor& c, std::size_t depth) {
  c.skip_whitespace();
  if (c.at_end()) return std::nullopt;
  char ch = c.peek();
  if (ch == '"') {
    auto s = parse_json_string(c);
    if (!s) return std::nullopt;
    return Json::string(std::move(*s));
  }
  if (ch == '-' || is_digit(ch)) {
    // Takes the longest run of characters a number may contain and judges it as a whole, so "1-2"
    // is refused and not read as 1.
    std::size_t start = c.pos++;
    while (!c.at_end()) {
      char d = c.peek();
      if (!(is_digit(d) || d == '+' || d == '-' || d == '.' || d == 'e' || d == 'E')) break;
      ++c.pos;
    }
    std::string_view taken = c.text.substr(start, c.pos - start);
    if (!is_json_number(taken)) return std::nullopt;
    return Json::number(std::string(taken));
  }
  if (ch == '[' || ch == '{') {
    // The outermost container has depth 0: with a limit of 3, [[[1]]] would parse and a fourth
    // bracket would fail the whole text.
    if (depth >= kMaxDepth) return std::nullopt;
    return core::stack::ensure_writer_stack([&] { return parse_container(c, depth); });
  }
  if (ch == 't') return parse_keyword(c, "true", Json::boolean_value(true));
  if (ch == 'f') return parse_keyword(c, "false", Json::boolean_value(false));
  if (ch == 'n') return parse_keyword(c, "null", Json::null());
  return std::nullopt;
}

}  // namespace

bool is_json_number(std::string_view s) {
  // -?(0|[1-9]digits)[.digits][(e|E)[+|-]digits]. Looser forms (007, 1.,
  // -.5) would print as invalid JSON.
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  const std::size_t whole = digits();
  // s[i - whole] is the first digit of the whole part, so "007" is refused while "0" and "-0"
  // pass.
  if (whole == 0 || (whole > 1 && s[i - whole] == '0')) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != s.size()) return false;
  double value = 0;
  // The grammar is already settled, so only the error code matters and the value is dropped: 1e999
  // reports out of range and is refused.
  return std::from_chars(s.data(), s.data() + s.size(), value).ec == std::errc();
}

// " 42 " becomes the number 42, while "42 px" stops at the "p" and stays the string "42 px". An
// empty text becomes an empty string.
Json parse_metadata_value(std::string_view text) {
  Cursor c{text};
  auto v = parse_value(c, 0);
  if (v) {
    c.skip_whitespace();
    if (c.at_end()) return std::move(*v);
  }
  return Json::string(std::string(text));
}

std::vector<JsonEntry> attribute_metadata(const std::vector<std::pair<ast::Text, ast::Text>>& attributes,
                                          std::initializer_list<std::string_view> leave_out) {
  std::vector<JsonEntry> entries;
  for (const auto& [key, value] : attributes) {
    if (std::find(leave_out.begin(), leave_out.end(), key.view()) != leave_out.end()) continue;
    entries.push_back(JsonEntry{key.str(), parse_metadata_value(value)});
  }
  // std::string compares its characters as unsigned bytes, so upper-case keys sort before
  // lower-case ones.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const JsonEntry& a, const JsonEntry& b) { return a.key < b.key; });
  return entries;
}

}  // namespace velorin::writers::ipynb
