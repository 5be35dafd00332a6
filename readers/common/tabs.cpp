/*
 * Expands tabs by tracking a running column that advances once for each character rather than each
 * byte.
 */
#include "readers/common/tabs.hpp"

namespace velorin::readers::tabs {

std::string expand_tabs(std::string_view text, unsigned width) {
  if (width == 0) width = 1;
  std::string out;
  out.reserve(text.size());
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      // At column 5 with width 4 this is 4 - 1 = 3; on a multiple it is the full width.
      std::size_t n = width - column % width;
      out.append(n, ' ');
      column += n;
      continue;
    }
    out.push_back(static_cast<char>(c));
    // Continuation bytes belong to the character already counted.
    if ((c & 0xC0) != 0x80) ++column;
  }
  return out;
}

}  // namespace velorin::readers::tabs
