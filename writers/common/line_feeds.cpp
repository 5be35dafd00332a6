/*
 * Both functions rewrite the line ends of a text: one makes spaces of them through split, the
 * other copies the stretches between them and puts a line feed for each.
 */
#include "writers/common/line_feeds.hpp"

namespace velorin::writers::common::line_feeds {

std::string as_spaces(std::string_view text) {
  if (!has_break(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  split(text, [&](std::string_view w) { out.append(w); }, [&] { out.push_back(' '); });
  return out;
}

std::string as_line_feeds(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t n = line_end_at(text, i);
    if (!n || (n == 1 && text[i] == '\n')) continue;
    out.append(text.substr(copied, i - copied));
    out.push_back('\n');
    copied = i + n;
    i += n - 1;
  }
  // A replacement leaves copied at 1 or more, so 0 means none was made.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace velorin::writers::common::line_feeds
