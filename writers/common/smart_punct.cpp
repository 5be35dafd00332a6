/*
 * Replaces typographic marks in UTF-8 text by looking up each candidate code point in the format's
 * table, and picks the marks for quotations. An empty spelling deletes its mark, while an unset
 * one leaves it in place.
 */
#include "writers/common/smart_punct.hpp"

namespace velorin::writers::common::smart_punct {

std::optional<std::string_view> spelling(char32_t c, const Spellings& s) {
  switch (c) {
    case 0x2013: return s.en_dash;
    case 0x2014: return s.em_dash;
    case 0x2018: return s.left_single;
    case 0x2019: return s.right_single;
    case 0x201C: return s.left_double;
    case 0x201D: return s.right_double;
    case 0x2026: return s.ellipsis;
    default: return std::nullopt;
  }
}

void fold_into(std::string& out, std::string_view text, const Spellings& s) {
  // Every mark is U+2013..U+2026, encoded E2 80 xx: only those bytes are
  // looked at, the rest is copied in runs.
  std::size_t i = 0;
  for (;;) {
    const std::size_t j = text.find('\xE2', i);
    // With fewer than three bytes left from the E2 no mark can fit, so the tail is copied whole.
    if (j == std::string_view::npos || j + 2 >= text.size()) {
      out.append(text.substr(i));
      return;
    }
    out.append(text.substr(i, j - i));
    std::optional<std::string_view> folded;
    const auto last = static_cast<unsigned char>(text[j + 2]);
    // The low six bits of the last byte complete the code point: E2 80 94 gives 0x2000 + 0x14 =
    // U+2014, an em dash.
    if (static_cast<unsigned char>(text[j + 1]) == 0x80 && (last & 0xC0) == 0x80)
      folded = spelling(0x2000 + (last & 0x3F), s);
    if (folded) {
      out.append(*folded);
      i = j + 3;
    } else {
      // Only the lead byte is copied; the bytes after it go out with the next run.
      out.push_back('\xE2');
      i = j + 1;
    }
  }
}

std::string fold(std::string_view text, const Spellings& s) {
  std::string out;
  out.reserve(text.size());
  fold_into(out, text, s);
  return out;
}

std::pair<std::string_view, std::string_view> quote_marks(ast::QuoteType type, bool ascii) {
  if (type == ast::QuoteType::SingleQuote) return ascii ? std::pair("'", "'") : std::pair("\u2018", "\u2019");
  return ascii ? std::pair("\"", "\"") : std::pair("\u201C", "\u201D");
}

}  // namespace velorin::writers::common::smart_punct
