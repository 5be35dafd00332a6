#include "readers/commonmark/attr.hpp"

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

void merge(ast::Attr& target, const ast::Attr& other) {
  if (target.identifier.empty()) target.identifier = other.identifier;
  for (const auto& c : other.classes) target.classes.push_back(c);
  for (const auto& kv : other.attributes) target.attributes.push_back(kv);
}

}  // namespace velorin::readers::commonmark::attr
