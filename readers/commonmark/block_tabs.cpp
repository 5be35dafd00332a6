// The text of code, raw blocks and code spans with the tabs of the input
// kept, though the block structure is read from lines with tabs expanded.
#include <algorithm>

#include "readers/commonmark/block.hpp"

namespace velorin::readers::commonmark::block {

std::string_view Parser::kept_tabs(std::string_view piece) {
  // Only the input line being read maps back to its tabs, and the pieces of
  // it read as lines of their own; lines read again from a block's text
  // keep their spaces.
  const char* const base = tab_line_expanded_.data();
  if (tab_line_raw_.empty() || piece.empty() || piece.data() < base ||
      piece.data() + piece.size() > base + tab_line_expanded_.size())
    return piece;
  const auto from = static_cast<std::size_t>(piece.data() - base);
  return cursor::unexpanded(tab_line_raw_, from, from + piece.size(), tab_buffer_);
}

void Parser::append_tabbed_paragraph_line(NodeId i, const Cursor& c) {
  // The line's leading white space stays as the text has it: only tabs
  // after its first word are kept.
  const std::string_view rest = remaining(c);
  const std::size_t lead = std::min(rest.find_first_not_of(' '), rest.size());
  const std::string_view kept = kept_tabs(rest.substr(lead));
  auto it = with_tabs_.find(i);
  if (it == with_tabs_.end()) {
    if (kept == rest.substr(lead)) {
      append_line(i, c);
      return;
    }
    it = with_tabs_.emplace(i, WithTabs{}).first;
  }
  const Node& n = node(i);
  WithTabs& w = it->second;
  if (w.size != n.text.size()) w.text.assign(n.text.view());  // start again from the text as it is
  w.text.append(rest.substr(0, lead));
  w.text.append(kept);
  w.text.push_back('\n');
  append_line(i, c);
  w.size = n.text.size();
}

std::string Parser::take_with_tabs(NodeId i, std::string_view trimmed) {
  auto it = with_tabs_.find(i);
  if (it == with_tabs_.end()) return {};
  std::string kept = std::move(it->second.text);
  const std::size_t size = it->second.size;
  with_tabs_.erase(it);
  const std::string_view text = node(i).text;
  if (size != text.size()) {
    // Leading reference definitions were taken off: whole lines.
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::size_t from = kept.size();  // the start of the last `lines` lines
    while (lines > 0 && from > 0) {
      const std::size_t nl = kept.rfind('\n', from - 1);
      if (nl == std::string::npos || nl == 0) break;
      const std::size_t before = kept.rfind('\n', nl - 1);
      from = before == std::string::npos ? 0 : before + 1;
      --lines;
    }
    kept.erase(0, from);
  }
  // Trimmed as the text was: white space at both ends.
  const std::size_t lead = static_cast<std::size_t>(trimmed.data() - text.data());
  const std::size_t trail = text.size() - lead - trimmed.size();
  auto white = [](char b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
  std::size_t b = 0, e = kept.size();
  if (lead > 0) while (b < e && white(kept[b])) ++b;
  if (trail > 0) while (e > b && white(kept[e - 1])) --e;
  return kept.substr(b, e - b);
}

}  // namespace velorin::readers::commonmark::block
