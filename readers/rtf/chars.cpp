#include "readers/rtf/chars.hpp"

#include "readers/common/numeric.hpp"
#include "readers/common/white_space.hpp"

namespace velorin::readers::rtf::chars {

char32_t windows_1252(unsigned char b) {
  static constexpr char32_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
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
  for (const auto& [w, c] : kWords) {
    if (w == name) return c;
  }
  return std::nullopt;
}

ast::Attr picture_attr(std::optional<std::int32_t> width, std::optional<std::int32_t> height) {
  ast::Attr a;
  if (width) a.attributes.emplace_back("width", ast::Text(numeric::general_decimal(*width / 1440.0) + "in"));
  if (height) a.attributes.emplace_back("height", ast::Text(numeric::general_decimal(*height / 1440.0) + "in"));
  return a;
}

std::string strip_field_quotes(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != '"') s += c;
  }
  return std::string(white_space::trim(s));
}

namespace {

// A field argument from `from`: a quoted one is the text up to its closing
// quote, backslashes included (#\name, C:\dir); a bare one runs to the
// next switch. `end` is set after the argument.
std::string field_argument(std::string_view rest, std::size_t from, std::size_t& end) {
  std::size_t i = rest.find_first_not_of(" \t", from);
  if (i != std::string_view::npos && rest[i] == '"') {
    std::size_t close = rest.find('"', i + 1);
    end = close == std::string_view::npos ? rest.size() : close + 1;
    return std::string(white_space::trim(rest.substr(i + 1, close == std::string_view::npos ? close : close - i - 1)));
  }
  end = rest.find('\\', from);
  return strip_field_quotes(rest.substr(from, end == std::string_view::npos ? end : end - from));
}

}  // namespace

std::optional<std::string> parse_hyperlink(std::string_view text) {
  std::size_t k = text.find("HYPERLINK");
  if (k == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(k + 9);
  std::size_t i = 0;
  std::string target = field_argument(rest, 0, i);
  if (!target.empty()) return target;
  i = rest.find('\\', i == std::string_view::npos ? rest.size() : i);
  while (i != std::string_view::npos && i < rest.size()) {
    std::size_t name_start = i + 1, j = name_start;
    while (j < rest.size() && ((rest[j] >= 'a' && rest[j] <= 'z') || (rest[j] >= 'A' && rest[j] <= 'Z'))) ++j;
    std::string_view name = rest.substr(name_start, j - name_start);
    std::size_t after = j;
    if (name == "l") {
      std::string arg = field_argument(rest, j, after);
      if (arg.empty()) return std::string();
      return "#" + arg;
    }
    // A switch's quoted argument may hold backslashes of its own.
    if (name.size() == 1) field_argument(rest, j, after);
    i = rest.find('\\', after == std::string_view::npos ? rest.size() : after);
  }
  return std::string();
}

std::optional<std::string> macro_button_text(std::string_view instruction) {
  std::string_view rest = white_space::trim(instruction);
  constexpr std::string_view kName = "MACROBUTTON";
  if (rest.size() <= kName.size() || rest.substr(0, kName.size()) != kName ||
      (rest[kName.size()] != ' ' && rest[kName.size()] != '\t'))
    return std::nullopt;
  // MACROBUTTON <macro name> <display text>
  rest = white_space::trim(rest.substr(kName.size()));
  const std::size_t gap = rest.find_first_of(" \t");
  if (gap == std::string_view::npos) return std::string();
  return std::string(white_space::trim(rest.substr(gap)));
}

}  // namespace velorin::readers::rtf::chars
