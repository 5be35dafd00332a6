/*
 * Decides whether an attribute block closes by hopping from entry to entry through position tables
 * that the constructor fills in one pass. Every entry start met on the way gets the final outcome,
 * so a later block that reaches one of them stops there.
 */
#include "readers/commonmark/inline/attr_memo.hpp"

#include <algorithm>

namespace velorin::readers::commonmark::inlines {

namespace {

bool sep(char c) { return c == '\t' || c == '\n' || c == ' '; }

}  // namespace

// Positions are stored in 32 bits, so longer text is cut. The extra outcome slot serves an entry
// position equal to the text size.
AttrBlockMemo::AttrBlockMemo(std::string_view text)
    : text_(text.size() < UINT32_MAX ? text : text.substr(0, UINT32_MAX - 1)), outcome_(text_.size() + 1, kUnknown) {
  const std::string_view t = text_;
  std::uint32_t backslashes = 0;
  for (std::uint32_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (sep(c) || c == '}') token_stops_.push_back(i);
    if (c == '=') equals_.push_back(i);
    // A quote after an odd run of backslashes is escaped; a value's scan
    // starts after its opening quote, never inside such a run.
    if ((c == '"' || c == '\'') && backslashes % 2 == 0) (c == '"' ? double_quotes_ : single_quotes_).push_back(i);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
}

std::size_t AttrBlockMemo::next(const std::vector<std::uint32_t>& list, std::size_t from) const {
  auto it = std::lower_bound(list.begin(), list.end(), from);
  return it == list.end() ? text_.size() : *it;
}

bool AttrBlockMemo::closes(std::size_t at) {
  const std::string_view t = text_;
  if (at >= t.size() || t[at] != '{') return false;
  std::vector<std::size_t> visited;
  unsigned char outcome = kUnknown;
  std::size_t i = at + 1;
  while (outcome == kUnknown) {
    if (outcome_[i] != kUnknown) {
      outcome = outcome_[i];
      break;
    }
    visited.push_back(i);
    // Each run of separators is skipped from its start only, once.
    while (i < t.size() && sep(t[i])) ++i;
    if (i >= t.size()) {
      outcome = kFails;
    } else if (t[i] == '}') {
      outcome = kCloses;
    } else if (t[i] == '#' || t[i] == '.') {
      const std::size_t e = next(token_stops_, i + 1);
      // A bare "#" or "." with no name after it fails the block.
      if (e == i + 1) outcome = kFails;
      i = e;
    } else {
      // A key ends at the first "=" or token stop. In "{k=v}" the key starts at 1, k is 2, the
      // value starts at 3 and the next entry at 4, where "}" closes the block.
      const std::size_t k = std::min(next(token_stops_, i), next(equals_, i));
      if (k == i || k >= t.size() || t[k] != '=') {
        outcome = kFails;
      } else if (i = k + 1; i < t.size() && (t[i] == '"' || t[i] == '\'')) {
        const std::size_t close = next(t[i] == '"' ? double_quotes_ : single_quotes_, i + 1);
        if (close >= t.size()) outcome = kFails;
        else i = close + 1;
      } else {
        i = next(token_stops_, i);
      }
    }
  }
  // All these positions lie on one chain, so they share its end.
  for (std::size_t v : visited) outcome_[v] = outcome;
  return outcome == kCloses;
}

}  // namespace velorin::readers::commonmark::inlines
