#include "readers/commonmark/inline/attr_memo.hpp"

namespace velorin::readers::commonmark::inlines {

bool AttrBlockMemo::closes(std::size_t at) {
  const std::string_view t = text_;
  if (at >= t.size() || t[at] != '{') return false;
  auto sep = [](char c) { return c == '\t' || c == '\n' || c == ' '; };
  auto token_end = [&](std::size_t i) {
    while (i < t.size() && !sep(t[i]) && t[i] != '}') ++i;
    return i;
  };
  std::vector<std::size_t> visited;
  unsigned char outcome = kUnknown;
  std::size_t i = at + 1;
  while (outcome == kUnknown) {
    if (outcome_[i] != kUnknown) {
      outcome = outcome_[i];
      break;
    }
    visited.push_back(i);
    while (i < t.size() && sep(t[i])) ++i;
    if (i >= t.size()) {
      outcome = kFails;
    } else if (t[i] == '}') {
      outcome = kCloses;
    } else if (t[i] == '#' || t[i] == '.') {
      const std::size_t e = token_end(i + 1);
      if (e == i + 1) outcome = kFails;
      i = e;
    } else {
      std::size_t k = i;
      while (k < t.size() && !sep(t[k]) && t[k] != '=' && t[k] != '}') ++k;
      if (k == i || k >= t.size() || t[k] != '=') {
        outcome = kFails;
      } else if (i = k + 1; i < t.size() && (t[i] == '"' || t[i] == '\'')) {
        // Quoted value: a backslash makes the next character literal.
        const char q = t[i++];
        while (i < t.size() && t[i] != q) i += t[i] == '\\' ? 2 : 1;
        if (i >= t.size()) outcome = kFails;
        else ++i;
      } else {
        i = token_end(i);
      }
    }
  }
  for (std::size_t v : visited) outcome_[v] = outcome;
  return outcome == kCloses;
}

}  // namespace velorin::readers::commonmark::inlines
