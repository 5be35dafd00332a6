/*
 * Maps bytes and control words to characters by table, and turns picture sizes into attributes.
 */
#include "readers/rtf/chars.hpp"

#include "readers/common/numeric.hpp"

namespace velorin::readers::rtf::chars {

char32_t windows_1252(unsigned char b) {
  static constexpr char32_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  // Bytes outside 0x80 to 0x9F equal their code points: 0xE9 falls through as U+00E9, while 0x93
  // is entry 19, U+201C.
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
  return b;
}

std::optional<char32_t> special_char(std::string_view name) {
  static constexpr std::pair<std::string_view, char32_t> kWords[] = {
      {"emdash", 0x2014},  {"endash", 0x2013},  {"bullet", 0x2022},    {"lquote", 0x2018},
      {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
      {"enspace", 0x2002}, {"qmspace", 0x2005}, {"zwj", 0x200D},       {"zwnj", 0x200C},
      {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
  };
  // The match is exact, case included; a name not in the table gives none.
  for (const auto& [w, c] : kWords) {
    if (w == name) return c;
  }
  return std::nullopt;
}

ast::Attr picture_attr(std::optional<std::int32_t> width, std::optional<std::int32_t> height) {
  ast::Attr a;
  // 1440 twips make an inch, and the floating-point divisor keeps the fraction: 2160 gives 1.5. A
  // missing size adds no attribute.
  if (width) a.attributes.emplace_back("width", ast::Text(numeric::general_decimal(*width / 1440.0) + "in"));
  if (height) a.attributes.emplace_back("height", ast::Text(numeric::general_decimal(*height / 1440.0) + "in"));
  return a;
}

}  // namespace velorin::readers::rtf::chars
