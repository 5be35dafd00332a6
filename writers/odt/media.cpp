// Picture frame sizes: the natural size read from the picture's bytes and
// the image's width and height attributes read as lengths.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ast/unicode.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/image_size/image_size.hpp"
#include "writers/odt/odt.hpp"

namespace velorin::writers::odt {
namespace {

using readers::white_space::trim;

// Standard decimal syntax, an optional sign, and inf, infinity or nan.
std::optional<double> parse_number(std::string_view s) {
  // from_chars skips no leading white space, so the blanks have to go before anything is looked
  // at. Text that holds nothing else is no number.
  s = trim(s);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  // The sign is taken off by hand because from_chars refuses a leading '+'. It does accept a '-',
  // so without the second check "--5" would come out as 5.
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  }
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // An out-of-range result is let through here since from_chars still sets p past the whole number
  // in that case, which keeps the next check valid for "1e999" too.
  if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
  // The number has to use up the text: "12abc" is refused rather than read as 12.
  if (p != s.data() + s.size()) return std::nullopt;
  // from_chars leaves v untouched when the result is out of range, so the value is picked from the
  // exponent's sign: "1e999" becomes infinity and "1e-999" becomes 0.
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero.
    std::size_t e = s.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -v : v;
}

// Rounds to the nearest whole pixel and clamps to what 32 bits hold: -3 gives 0, 99.5 gives 100,
// infinity gives 4294967295. The clamps must come before the cast, because converting a double
// outside the target's range is undefined. NaN is sorted out first since it fails both comparisons
// and would reach the cast.
std::optional<std::uint32_t> round_pixels(double v) {
  if (std::isnan(v)) return std::uint32_t{0};
  double r = std::round(v);
  if (r <= 0) return std::uint32_t{0};
  if (r >= 4294967295.0) return std::uint32_t{4294967295u};
  return static_cast<std::uint32_t>(r);
}

bool is_tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Reads two bytes, high byte first: 0x01 0x2C gives 300. The caller must make sure that at + 1 is
// inside d. Going through unsigned char keeps bytes from 0x80 up from turning negative.
std::uint32_t be16(std::string_view d, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(d[at])} << 8 | static_cast<unsigned char>(d[at + 1]);
}

// Formats with a fixed number of decimals. snprintf returns the length the text needs, so a value
// too long for the buffer (a large double has up to 309 digits before the point) is formatted
// again into a string of exactly that size plus the terminator, which pop_back then removes.
std::string fixed(double v, int decimals) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n < 0 || n >= static_cast<int>(sizeof buf)) {
    std::string big(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, v);
    big.pop_back();
    return big;
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

// Tries a percentage, then a two-letter unit, then a bare number taken as pixels at 96 to the
// inch. "50%" gives Percent 50, "36pt" gives 0.5 inches and so does "48"; text that fits none of
// them gives Kind::None. Infinity and NaN get through here and are dropped by
// frame_size_attributes.
Dimension parse_dimension(std::string_view text) {
  std::string_view t = trim(text);
  if (!t.empty() && t.back() == '%') {
    if (auto v = parse_number(t.substr(0, t.size() - 1))) return {Dimension::Kind::Percent, *v};
    return {};
  }
  // The units are all two characters long, so comparing the last two is enough; a unit of another
  // length would need a different test.
  if (t.size() >= 2) {
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"in", 1.0},         {"cm", 0.3937007874}, {"mm", 0.03937007874}, {"pt", 1.0 / 72.0},
        {"pc", 1.0 / 6.0},   {"em", 0.171875},     {"px", 1.0 / 96.0},
    };
    std::string_view tail = t.substr(t.size() - 2);
    for (const auto& [unit, factor] : kUnits) {
      if (tail != unit) continue;
      if (auto v = parse_number(t.substr(0, t.size() - 2))) return {Dimension::Kind::Inches, *v * factor};
    }
  }
  if (auto v = parse_number(t)) return {Dimension::Kind::Inches, *v / 96.0};
  return {};
}

// Five decimals with the idle ones cut: 2.5 gives "2.5" and 3 gives "3". Zeros go first and then
// the point, so the cutting stops at the point and 10 stays "10". Text without a point, such as
// "inf", is left alone.
std::string show_inches(double inches) {
  std::string s = fixed(inches, 5);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// Writes the shortest digits that read back as the same double, with at least one digit after the
// point. Sizes from 0.1 up to but not including 10000000 are written plainly, others with an
// exponent: 0.05 gives "5.0e-2".
std::string show_number(double value) {
  if (value == 0) return "0.0";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  double a = std::fabs(value);
  char buf[64];
  // Without a precision to_chars gives the shortest exact form. Only its digits and exponent are
  // used; the point is placed again below.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp10 = 0;
  std::string_view es = sci.substr(epos + 1);
  // to_chars writes "e+02" for positive exponents, and from_chars would stop at the plus sign.
  if (!es.empty() && es[0] == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp10);
  // For 123.5 the digits are "1235" and e is 3, so the point falls inside them. For 1200 they are
  // "12" with e at 4, so two zeros and ".0" follow. For 0.25 they are "25" with e at 0, so "0."
  // goes in front.
  long e = exp10 + 1;  // digits before the decimal point
  long len = static_cast<long>(digits.size());
  std::string out;
  if (value < 0) out += '-';
  if (a >= 0.1 && a < 10000000.0) {
    if (e <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e), '0');
      out += digits;
    } else if (e < len) {
      out.append(digits, 0, static_cast<std::size_t>(e));
      out += '.';
      out.append(digits, static_cast<std::size_t>(e));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(e - len), '0');
      out += ".0";
    }
  } else {
    out += digits[0];
    out += '.';
    out += digits.size() > 1 ? std::string_view(digits).substr(1) : std::string_view("0");
    out += 'e';
    out += std::to_string(e - 1);
  }
  return out;
}

// Finds the name as a whole attribute name in a start tag and returns its value without the
// quotes, as a view into `tag` that lives no longer than the tag's text. An empty value comes back
// as an empty view, not as nothing.
std::optional<std::string_view> svg_attribute(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::size_t from = 0;
  while (true) {
    std::size_t at = tag.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t after = at + name.size();
    // A match must stand alone: "width" inside "stroke-width" follows a '-', so it is passed over
    // and the search goes on one byte later.
    bool before_ok = at == 0 || is_tag_space(tag[at - 1]) || tag[at - 1] == '<';
    bool after_ok = after < tag.size() && (is_tag_space(tag[after]) || tag[after] == '=');
    if (!before_ok || !after_ok) {
      from = at + 1;
      continue;
    }
    std::size_t eq = tag.find('=', after);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view rest = trim(tag.substr(eq + 1));
    // trim() also cut trailing space, which is harmless: the value is quoted.
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return std::nullopt;
    // The value ends at the same quote character that opened it, so the other kind may appear
    // inside.
    std::size_t close = rest.find(rest[0], 1);
    if (close == std::string_view::npos) return std::nullopt;
    return rest.substr(1, close - 1);
  }
}

// Reads a width or height as pixels at 96 to the inch: "2in" gives 192 and "100" gives 100. A
// percentage matches no unit and is not a number, so "100%" gives nothing and svg_dimensions turns
// to the viewBox.
std::optional<std::uint32_t> svg_length_pixels(std::string_view text) {
  std::string_view t = trim(text);
  if (t.size() > 1) {
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"px", 1.0}, {"pt", 4.0 / 3.0}, {"pc", 16.0}, {"in", 96.0}, {"cm", 37.79527559055118},
        {"mm", 3.7795275590551185}, {"em", 16.0},
    };
    std::string_view tail = t.substr(t.size() - 2);
    for (const auto& [unit, factor] : kUnits) {
      if (tail != unit) continue;
      if (auto v = parse_number(t.substr(0, t.size() - 2))) return round_pixels(*v * factor);
    }
  }
  if (auto v = parse_number(t)) return round_pixels(*v);
  return std::nullopt;
}

std::optional<std::uint32_t> svg_number_pixels(std::string_view text) {
  if (auto v = parse_number(text)) return round_pixels(*v);
  return std::nullopt;
}

// Takes the size from the first "<svg" tag: width and height when both can be read, otherwise the
// last two numbers of the viewBox. One readable side alone is not used.
std::optional<std::pair<std::uint32_t, std::uint32_t>> svg_dimensions(std::string_view svg) {
  if (!unicode::is_valid_utf8(svg)) return std::nullopt;
  std::size_t start = svg.find("<svg");
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t close = svg.find('>', start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view tag = svg.substr(start, close - start);
  auto w = svg_attribute(tag, "width");
  auto h = svg_attribute(tag, "height");
  if (w && h) {
    auto wp = svg_length_pixels(*w);
    auto hp = svg_length_pixels(*h);
    if (wp && hp) return std::make_pair(*wp, *hp);
  }
  auto box = svg_attribute(tag, "viewBox");
  if (!box) return std::nullopt;
  // Splits at commas and white space, skipping the empty pieces between them: "0, 0 640 480" gives
  // four pieces and a size of 640 x 480. `piece` is where the current one starts. The loop adds a
  // piece only on meeting a separator, so one that runs to the end of the text is added
  // afterwards.
  std::vector<std::string_view> pieces;
  std::size_t i = 0, piece = 0;
  while (i < box->size() && pieces.size() < 4) {
    std::size_t j = i;
    char32_t c = unicode::decode_utf8(*box, j);
    if (c == ',' || unicode::is_white_space(c)) {
      if (i > piece) pieces.push_back(box->substr(piece, i - piece));
      piece = j;
    }
    i = j;
  }
  if (pieces.size() < 4 && box->size() > piece) pieces.push_back(box->substr(piece));
  if (pieces.size() < 4) return std::nullopt;
  auto wp = svg_number_pixels(pieces[2]);
  auto hp = svg_number_pixels(pieces[3]);
  if (wp && hp) return std::make_pair(*wp, *hp);
  return std::nullopt;
}

// Walks the segments from the start-of-image marker until a usable JFIF header turns up.
std::pair<double, double> jfif_density(std::string_view d) {
  if (d.size() < 2 || static_cast<unsigned char>(d[0]) != 0xFF || static_cast<unsigned char>(d[1]) != 0xD8)
    return {72, 72};
  std::size_t p = 2;
  for (int segment = 0; segment < 8192; ++segment) {
    if (p >= d.size() || static_cast<unsigned char>(d[p]) != 0xFF) break;
    while (p < d.size() && static_cast<unsigned char>(d[p]) == 0xFF) ++p;
    if (p >= d.size()) break;
    unsigned marker = static_cast<unsigned char>(d[p]);
    // The image's start and end markers carry no length, and entropy-coded data follows the scan
    // header, so the walk cannot step past these.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) break;
    if (p + 3 > d.size()) break;
    std::size_t length_at = p + 1;
    std::size_t length = be16(d, length_at);
    // The 12 bytes after the length are the identifier (5), version (2), unit (1) and two
    // densities (2 each), so the check covers the reads up to q + 4.
    if (marker == 0xE0 && d.size() >= length_at + 2 + 12 && d.substr(length_at + 2, 5) == std::string_view("JFIF\0", 5)) {
      std::size_t q = length_at + 2 + 5 + 2;  // past the identifier and the version
      unsigned units = static_cast<unsigned char>(d[q]);
      double x = be16(d, q + 1), y = be16(d, q + 3);
      if (x != 0 && y != 0) {
        if (units == 1) return {x, y};
        // Unit 2 is dots per centimetre: 100 becomes 254 per inch. Any other unit states only a
        // pixel ratio, which gives no physical size.
        if (units == 2) return {x * 2.54, y * 2.54};
        return {72, 72};
      }
    }
    // The stored length counts its own two bytes, so adding it to their position lands on the next
    // marker.
    p = length_at + length;
  }
  return {72, 72};
}

// Formats are told apart by content, never by name. SVG comes last because it is found by
// searching the text rather than by a signature. Data that nothing recognises gets the defaults of
// NaturalSize, 100 x 100 at 72.
NaturalSize natural_size(std::string_view d) {
  auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(d[i])}; };
  if (d.size() >= 24 && d.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    // The width and height open the first chunk's data, after the 8-byte signature and the chunk's
    // 4-byte length and 4-byte type, high byte first. GIF below stores its two sizes low byte
    // first.
    auto be32 = [&](std::size_t i) { return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3); };
    return {be32(16), be32(20), 72, 72};
  }
  if (d.size() >= 10 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a"))
    return {byte(6) | byte(7) << 8, byte(8) | byte(9) << 8, 72, 72};
  if (auto s = image_size::jpeg_dimensions(d)) {
    auto [x, y] = jfif_density(d);
    return {s->width, s->height, x, y};
  }
  if (auto s = image_size::webp_dimensions(d)) return {s->width, s->height, 96, 96};
  if (auto s = svg_dimensions(d)) return {s->first, s->second, 96, 96};
  return {};
}

std::string frame_size_attributes(std::string_view data, const ast::Attr& attr) {
  NaturalSize n = natural_size(data);
  // "inf" and "nan" read as numbers but give no length a reader accepts:
  // such a size counts as not given.
  auto dim = [&](std::string_view key) {
    auto v = common::dimensions::attribute_value(attr, key);
    Dimension d = v ? parse_dimension(*v) : Dimension{};
    return std::isfinite(d.value) ? d : Dimension{};
  };
  Dimension w = dim("width"), h = dim("height");
  double W = n.width, H = n.height;
  // Pixels over dots per inch, times 72 points: 640 pixels at 96 give "480.0pt".
  std::string natural_w = show_number(W * 72 / n.dpi_x) + "pt";
  std::string natural_h = show_number(H * 72 / n.dpi_y) + "pt";
  using K = Dimension::Kind;
  // A relative width settles the frame alone: the height attribute is ignored, "scale" ties the
  // height to the width, and the natural size is written beside it.
  if (w.kind == K::Percent)
    return " style:rel-width=\"" + fixed(w.value, 1) + "%\" style:rel-height=\"scale\" svg:width=\"" + natural_w +
           "\" svg:height=\"" + natural_h + "\"";
  std::string sw, sh;
  if (w.kind == K::Inches && h.kind == K::Inches) {
    sw = show_inches(w.value) + "in";
    sh = show_inches(h.value) + "in";
  } else if (h.kind == K::Inches) {
    // The missing side follows the picture's proportions: a 200 x 100 picture with a height of 1
    // inch gets "2.0in". A zero side has no ratio to divide by, so the natural length stands in. A
    // percentage given as height counts as missing.
    sw = H == 0 ? natural_w : show_number(W / H * h.value) + "in";
    sh = show_inches(h.value) + "in";
  } else if (w.kind == K::Inches) {
    sw = show_inches(w.value) + "in";
    sh = W == 0 ? natural_h : show_number(H / W * w.value) + "in";
  } else {
    sw = natural_w;
    sh = natural_h;
  }
  return " svg:width=\"" + sw + "\" svg:height=\"" + sh + "\"";
}

}  // namespace velorin::writers::odt
