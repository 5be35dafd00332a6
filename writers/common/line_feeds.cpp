#include "writers/common/line_feeds.hpp"

namespace velorin::writers::common::line_feeds {

std::string as_spaces(std::string_view text) {
  if (!has_break(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  split(text, [&](std::string_view w) { out.append(w); }, [&] { out.push_back(' '); });
  return out;
}

}  // namespace velorin::writers::common::line_feeds
