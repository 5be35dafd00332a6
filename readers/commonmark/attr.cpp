#include "readers/commonmark/attr.hpp"

#include <cstdint>
#include <string>

namespace velorin::readers::commonmark::attr {
namespace {

bool separator(char c) { return c == '\t' || c == '\n' || c == ' '; }

}  // namespace

std::pair<std::string_view, std::size_t> read_token(std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && !separator(text[j]) && text[j] != '}') ++j;
  return {text.substr(i, j - i), j};
}

std::optional<Parsed> parse_attributes_bytes_with(std::string_view text, std::size_t start,
                                                  bool last_id_wins) {
  if (start >= text.size() || text[start] != '{') return std::nullopt;
  ast::Attr attr;
  std::size_t i = start + 1;
  while (true) {
    while (i < text.size() && separator(text[i])) ++i;
    if (i >= text.size()) return std::nullopt;
    char c = text[i];
    if (c == '}') return Parsed{std::move(attr), i + 1};
    if (c == '#') {
      auto [tok, next] = read_token(text, i + 1);
      if (tok.empty()) return std::nullopt;
      if (last_id_wins || attr.identifier.empty()) attr.identifier = tok;
      i = next;
      continue;
    }
    if (c == '.') {
      auto [tok, next] = read_token(text, i + 1);
      if (tok.empty()) return std::nullopt;
      attr.classes.emplace_back(tok);
      i = next;
      continue;
    }
    std::size_t k = i;
    while (k < text.size() && !separator(text[k]) && text[k] != '=' && text[k] != '}') ++k;
    if (k == i || k >= text.size() || text[k] != '=') return std::nullopt;
    std::string_view key = text.substr(i, k - i);
    i = k + 1;
    std::string value;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      char quote = text[i++];
      bool closed = false;
      while (i < text.size()) {
        char v = text[i];
        if (v == '\\' && i + 1 < text.size()) {
          value.push_back(text[i + 1]);
          i += 2;
          continue;
        }
        if (v == quote) {
          closed = true;
          ++i;
          break;
        }
        value.push_back(v);
        ++i;
      }
      if (!closed) return std::nullopt;
    } else {
      auto [tok, next] = read_token(text, i);
      value.assign(tok);
      i = next;
    }
    attr.attributes.emplace_back(ast::Text(key), ast::Text(value));
  }
}

std::vector<unsigned char> blocks_ending_at_end(std::string_view text) {
  // The parser's loop only depends on the position where an entry may
  // begin, so whether the loop from position i ends exactly at the end
  // (and whether it reads an entry first) is computed once per position,
  // from the right. Token, key and quoted-value ends come from tables
  // built the same way.
  const std::size_t n = text.size();
  constexpr std::size_t kNo = SIZE_MAX;
  std::vector<std::size_t> non_sep(n + 1, n), token_end(n + 1, n), key_end(n + 1, n);
  std::vector<std::size_t> dquote(n + 2, kNo), squote(n + 2, kNo);
  for (std::size_t i = n; i-- > 0;) {
    const char c = text[i];
    non_sep[i] = separator(c) ? non_sep[i + 1] : i;
    token_end[i] = (separator(c) || c == '}') ? i : token_end[i + 1];
    key_end[i] = (separator(c) || c == '=' || c == '}') ? i : key_end[i + 1];
    // Closing quote met when a quoted value's scan stands at i; a
    // backslash takes the byte after it literally.
    if (c == '\\' && i + 1 < n) {
      dquote[i] = dquote[i + 2];
      squote[i] = squote[i + 2];
    } else {
      dquote[i] = c == '"' ? i : dquote[i + 1];
      squote[i] = c == '\'' ? i : squote[i + 1];
    }
  }
  // loop[i]: 0 fails, 1 ends at the end with no entry read from here,
  // 2 ends at the end after at least one entry.
  std::vector<unsigned char> loop(n + 1, 0);
  auto after = [&](std::size_t next) -> unsigned char { return loop[next] ? 2 : 0; };
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t j = non_sep[i];
    if (j >= n) continue;
    const char c = text[j];
    if (c == '}') {
      loop[i] = j + 1 == n ? 1 : 0;
    } else if (c == '#' || c == '.') {
      const std::size_t e = token_end[j + 1];
      loop[i] = e == j + 1 ? 0 : after(e);
    } else {
      const std::size_t k = key_end[j];
      if (k == j || k >= n || text[k] != '=') continue;
      const std::size_t v = k + 1;
      if (v < n && (text[v] == '"' || text[v] == '\'')) {
        const std::size_t close = (text[v] == '"' ? dquote : squote)[v + 1];
        loop[i] = close == kNo ? 0 : after(close + 1);
      } else {
        loop[i] = after(token_end[v]);
      }
    }
  }
  std::vector<unsigned char> out(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] == '{') out[i] = loop[i + 1];
  return out;
}

void merge(ast::Attr& target, const ast::Attr& other) {
  if (target.identifier.empty()) target.identifier = other.identifier;
  for (const auto& c : other.classes) target.classes.push_back(c);
  for (const auto& kv : other.attributes) target.attributes.push_back(kv);
}

}  // namespace velorin::readers::commonmark::attr
