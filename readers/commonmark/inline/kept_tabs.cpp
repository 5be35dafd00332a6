/*
 * Maps a byte range of the tab-expanded text to the same range of the text with tabs, by walking
 * both in step from where the last walk stopped, and gives up for good at the first range that
 * does not map.
 */
#include "readers/commonmark/inline/kept_tabs.hpp"

#include "core/limits.hpp"

namespace velorin::readers::commonmark::inlines {

namespace {
constexpr std::size_t npos = std::string_view::npos;
bool white(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::size_t KeptTabs::offset(std::size_t at) {
  if (at < at_) {
    at_ = 0;
    kept_at_ = 0;
  }
  std::size_t i = at_, k = kept_at_;
  walked_ += at - i;
  if (walked_ > core::limits::kMarkdownKeptTabsStepsPerByte * expanded_.size() +
                    core::limits::kMarkdownKeptTabsStepsBase)
    return npos;
  while (i < at) {
    if (k >= kept_.size()) return npos;
    if (expanded_[i] == ' ') {
      if (!white(kept_[k])) return npos;
      while (i < expanded_.size() && expanded_[i] == ' ') ++i;
      while (k < kept_.size() && white(kept_[k])) ++k;
      // With "a", four spaces and "b" against "a", a tab and "b", position 5 maps to 2, while
      // position 3 falls inside the run and has no counterpart.
      if (i > at) return npos;
    } else {
      if (kept_[k] != expanded_[i]) return npos;
      ++i;
      ++k;
    }
  }
  at_ = i;
  kept_at_ = k;
  return k;
}

std::string_view KeptTabs::slice(std::size_t from, std::size_t to) {
  const std::string_view expanded = expanded_.substr(from, to - from);
  if (failed_ || kept_.empty() || expanded.find(' ') == npos) return expanded;
  const std::size_t a = offset(from);
  const std::size_t b = a == npos ? npos : offset(to);
  if (b == npos) {
    failed_ = true;
    return expanded;
  }
  return kept_.substr(a, b - a);
}

}  // namespace velorin::readers::commonmark::inlines
