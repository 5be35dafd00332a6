#include "readers/html/tokenize.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "ast/unicode.hpp"
#include "readers/common/entities.hpp"

namespace velorin::readers::html::tokenize {
namespace {

constexpr std::size_t npos = std::string_view::npos;

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::size_t find_byte(std::string_view s, std::size_t from, char c) {
  if (from >= s.size()) return npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

// The "<" that ends a text run: one followed by "!", "/", "?" or a letter.
std::size_t text_end(std::string_view s, std::size_t from) {
  std::size_t q = from;
  while ((q = find_byte(s, q, '<')) != npos) {
    if (q + 1 < s.size()) {
      char c = s[q + 1];
      if (c == '!' || c == '/' || c == '?' || is_letter(c)) return q;
    }
    ++q;
  }
  return s.size();
}

// Where the raw text of element `name` ends: the first "</" followed by the
// name (ASCII case ignored) and whitespace, "/", ">" or the end.
std::size_t raw_text_end(std::string_view s, std::size_t from, std::string_view name) {
  std::size_t q = from;
  while ((q = s.find("</", q)) != npos) {
    std::size_t k = q + 2;
    bool match = k + name.size() <= s.size();
    for (std::size_t j = 0; match && j < name.size(); ++j) match = ascii_lower(s[k + j]) == name[j];
    if (match) {
      std::size_t after = k + name.size();
      if (after == s.size() || is_ws(s[after]) || s[after] == '/' || s[after] == '>') return q;
    }
    q += 2;
  }
  return npos;
}

// Decodes the reference at text[amp] ("&"), appending its replacement to
// `out`; returns the index after it, or npos when it is no reference.
std::size_t decode_one(std::string_view text, std::size_t amp, std::string& out) {
  const std::size_t n = text.size();
  std::size_t i = amp + 1;
  if (text[i] == '#') {
    ++i;
    bool hex = i < n && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t start = i;
    std::uint64_t v = 0;
    bool overflow = false;
    while (i < n && (hex ? is_hex(text[i]) : is_digit(text[i]))) {
      if (!overflow) {
        char c = text[i];
        unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
        v = v * (hex ? 16 : 10) + d;
        if (v > 0xFFFFFFFFull) overflow = true;
      }
      ++i;
    }
    if (i == start || overflow) return npos;
    if (i < n && text[i] == ';') ++i;
    out += entities::code_point_text(static_cast<std::uint32_t>(v));
    return i;
  }
  std::size_t start = i;
  while (i < n && (is_letter(text[i]) || is_digit(text[i]))) ++i;
  if (i == start) return npos;
  auto rep = entities::lookup_named(text.substr(start, i - start));
  if (!rep) return npos;
  if (i < n && text[i] == ';') ++i;
  out += *rep;
  return i;
}

}  // namespace

std::string decode_entities(std::string_view text) {
  std::size_t amp = find_byte(text, 0, '&');
  if (amp == npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (amp != npos) {
    std::size_t next = amp + 1;
    if (amp + 1 < text.size()) {
      std::string rep;
      std::size_t end = decode_one(text, amp, rep);
      if (end != npos) {
        out.append(text.data() + copied, amp - copied);
        out += rep;
        copied = end;
        next = end;
      }
    }
    amp = find_byte(text, next, '&');
  }
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

std::pair<std::string, std::size_t> read_attr_value(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  if (pos >= n) return {std::string(), pos};
  char q = text[pos];
  if (q == '"' || q == '\'') {
    std::size_t end = find_byte(text, pos + 1, q);
    if (end == npos) return {decode_entities(text.substr(pos + 1)), n};
    return {decode_entities(text.substr(pos + 1, end - pos - 1)), end + 1};
  }
  std::size_t end = pos;
  while (end < n && !is_ws(text[end]) && text[end] != '>') ++end;
  return {decode_entities(text.substr(pos, end - pos)), end};
}

std::string collect_lower(std::string_view text, std::size_t begin, std::size_t end) {
  std::string_view s = text.substr(begin, end - begin);
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return unicode::to_lower(s);
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

void push_cdata_text(std::string_view text, std::size_t begin, std::size_t end, std::vector<Token>& out) {
  if (end > begin) out.emplace_back(Text{std::string(text.substr(begin, end - begin))});
}

namespace {

// Hands each token to the sink as soon as it is read.
struct Emit {
  TokenSink& sink;
  template <class T>
  void emplace_back(T&& t) {
    sink.token(Token(std::forward<T>(t)));
  }
};

struct Collect final : TokenSink {
  std::vector<Token> tokens;
  void token(Token&& t) override {
    if (auto* x = std::get_if<Text>(&t); x && !x->view.empty()) x->text = std::string(std::exchange(x->view, {}));
    tokens.push_back(std::move(t));
  }
};

// Text of the input as it stands.
Text borrowed(std::string_view v) { return Text{{}, v}; }

}  // namespace

std::vector<Token> tokenize(std::string_view s) {
  Collect c;
  tokenize(s, c);
  return std::move(c.tokens);
}

void tokenize(std::string_view s, TokenSink& sink) {
  Emit out{sink};
  const std::size_t n = s.size();
  std::size_t p = 0;
  while (p < n) {
    if (s[p] == '<' && p + 1 < n) {
      char c = s[p + 1];
      if (c == '!') {
        std::string_view rest = s.substr(p);
        if (rest.starts_with("<!--")) {
          std::size_t q = s.find("-->", p + 4);
          if (q == npos) {
            out.emplace_back(Comment{std::string(rest)});
            break;
          }
          out.emplace_back(Comment{std::string(s.substr(p, q + 3 - p))});
          p = q + 3;
        } else if (rest.starts_with("<![CDATA[")) {
          std::size_t b = p + 9;
          std::size_t q = s.find("]]>", b);
          std::size_t end = q == npos ? n : q;
          if (end > b) out.emplace_back(borrowed(s.substr(b, end - b)));
          if (q == npos) break;
          p = q + 3;
        } else {
          std::size_t q = find_byte(s, p + 1, '>');
          if (q == npos) break;
          p = q + 1;
        }
        continue;
      }
      if (c == '/' && p + 2 < n && is_letter(s[p + 2])) {
        std::size_t b = p + 2, e = b;
        while (e < n && !is_ws(s[e]) && s[e] != '>') ++e;
        out.emplace_back(EndTag{collect_lower(s, b, e)});
        if (e >= n) break;
        std::size_t q = find_byte(s, e, '>');
        if (q == npos) break;
        p = q + 1;
        continue;
      }
      if (c == '?') {
        if (n - p < 3) break;
        std::size_t q = find_byte(s, p + 2, '>');
        if (q == npos) break;
        p = q + 1;
        continue;
      }
      if (is_letter(c)) {
        std::size_t b = p + 1, e = b;
        while (e < n && !is_ws(s[e]) && s[e] != '/' && s[e] != '>') ++e;
        StartTag tag;
        tag.name = collect_lower(s, b, e);
        p = e;
        while (p < n) {
          char ch = s[p];
          if (is_ws(ch)) {
            ++p;
          } else if (ch == '/') {
            if (p + 1 < n && s[p + 1] == '>') {
              tag.self_closing = true;
              p += 2;
              break;
            }
            ++p;
          } else if (ch == '>') {
            ++p;
            break;
          } else {
            std::size_t nb = p;
            while (p < n && !is_ws(s[p]) && s[p] != '/' && s[p] != '=' && s[p] != '>') ++p;
            std::size_t ne = p;
            while (p < n && is_ws(s[p])) ++p;
            std::string value;
            if (p < n && s[p] == '=') {
              ++p;
              while (p < n && is_ws(s[p])) ++p;
              auto [v, next] = read_attr_value(s, p);
              value = std::move(v);
              p = next;
            }
            if (ne > nb) tag.attributes.emplace_back(collect_lower(s, nb, ne), std::move(value));
          }
        }
        if (p > n) p = n;
        const std::string& nm = tag.name;
        bool raw_undecoded = nm == "script" || nm == "style";
        bool raw_decoded = nm == "title" || nm == "textarea";
        if (raw_undecoded || raw_decoded) {
          tag.self_closing = false;
          std::string name = tag.name;
          out.emplace_back(std::move(tag));
          std::size_t end = p < n ? raw_text_end(s, p, name) : npos;
          std::size_t content_end = end == npos ? n : end;
          if (content_end > p) {
            std::string_view content = s.substr(p, content_end - p);
            if (raw_decoded && content.find('&') != npos) out.emplace_back(Text{decode_entities(content)});
            else out.emplace_back(borrowed(content));
          }
          out.emplace_back(EndTag{std::move(name)});
          if (end == npos) {
            p = n;
          } else {
            std::size_t q = find_byte(s, end + 2, '>');
            p = q == npos ? n : q + 1;
          }
        } else {
          out.emplace_back(std::move(tag));
        }
        continue;
      }
    }
    // Text.
    std::size_t q = text_end(s, p);
    if (q == p) {
      out.emplace_back(borrowed(s.substr(p, 1)));
      ++p;
      continue;
    }
    std::string_view run = s.substr(p, q - p);
    if (find_byte(run, 0, '&') == npos) out.emplace_back(borrowed(run));
    else out.emplace_back(Text{decode_entities(run)});
    p = q;
  }
}

}  // namespace velorin::readers::html::tokenize
