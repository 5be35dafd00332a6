// Curly quotes, dashes and the ellipsis spelt in ASCII, for formats whose
// readers make the marks again from the ASCII forms (or where the marks are
// not wanted). Each format says which marks it spells and how.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast/document.hpp"

namespace velorin::writers::common::smart_punct {

// What each mark becomes; a mark without a spelling is kept as it is.
struct Spellings {
  std::optional<std::string_view> en_dash, em_dash;
  std::optional<std::string_view> left_single, right_single, left_double, right_double;
  std::optional<std::string_view> ellipsis;
};

// -- --- ' ' " " ...
inline constexpr Spellings kAscii{"--", "---", "'", "'", "\"", "\"", "..."};

// The spelling of `c`; none when `c` is not one of the marks or the format
// keeps it.
std::optional<std::string_view> spelling(char32_t c, const Spellings& spellings);

// One of the four curly quotation marks.
constexpr bool is_curly_quote(char32_t c) { return c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D; }

// The text with every mark the format spells replaced.
void fold_into(std::string& out, std::string_view text, const Spellings& spellings);
std::string fold(std::string_view text, const Spellings& spellings);

// The marks around a quotation: straight ones when `ascii`, curly otherwise.
std::pair<std::string_view, std::string_view> quote_marks(ast::QuoteType type, bool ascii);

}  // namespace velorin::writers::common::smart_punct
