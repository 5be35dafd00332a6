/*
 * Reads image sizes and writes them back as text. parse_dimension picks a kind by the suffix and
 * leaves the number itself to parse_dimension_number, which accepts digits with at most one point.
 * normalize_image_attr builds on it, turning a width or height into either a plain pixel attribute
 * or a style entry written by the two format functions. Nothing is shared between calls, and text
 * that cannot be read comes back as an empty optional.
 */
#include "writers/common/dimensions.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace velorin::writers::common::dimensions {

namespace {

bool all_digits(std::string_view s) {
  // Empty text fails, which is what turns down "5." and ".5" when the parts around the point are
  // checked.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<Dimension> pixels(std::string_view number) {
  std::optional<double> v = parse_dimension_number(number);
  if (!v) return std::nullopt;
  // 2^64 is the first double past the largest unsigned 64-bit value.
  if (*v >= 18446744073709551616.0) return Pixels{UINT64_MAX};
  // The cast drops the fraction, so 12.9 becomes 12; the check above keeps it in range, as
  // converting a larger double would be undefined.
  return Pixels{static_cast<std::uint64_t>(*v)};
}

std::optional<Dimension> length(std::string_view number, std::string_view unit) {
  std::optional<double> v = parse_dimension_number(number);
  if (!v) return std::nullopt;
  return Length{*v, std::string(unit)};
}

}  // namespace

std::optional<double> parse_dimension_number(std::string_view text) {
  // The shape is checked before from_chars sees the text, because that function would also take a
  // minus sign, an exponent or inf. In 1.2.3 the second point ends up in the part after the first
  // and fails.
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    if (!all_digits(text)) return std::nullopt;
  } else if (!all_digits(text.substr(0, dot)) || !all_digits(text.substr(dot + 1))) {
    return std::nullopt;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too small for the type reads as 0; too large is not finite.
    std::string_view whole = text.substr(0, dot);
    // Only a nonzero digit before the point can make the value too large. A 1 with 400 zeros is
    // refused, while 0. with 400 zeros and a 1 gives 0.
    if (whole.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    return 0.0;
  }
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<Dimension> parse_dimension(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.back() == '%') {
    std::optional<double> v = parse_dimension_number(text.substr(0, text.size() - 1));
    if (!v) return std::nullopt;
    return Percent{*v};
  }
  // A single character is too short for a suffix, and taking two off its length would wrap around.
  if (text.size() == 1) return pixels(text);
  std::string_view suffix = text.substr(text.size() - 2);
  std::string_view number = text.substr(0, text.size() - 2);
  if (suffix == "px") return pixels(number);
  if (suffix == "cm" || suffix == "mm" || suffix == "in") return length(number, suffix);
  // The word inch ends in ch, so the two-letter tests miss it; 2inch is stored as 2 with the unit
  // in.
  if (text.size() >= 4 && text.ends_with("inch"))
    return length(text.substr(0, text.size() - 4), "in");
  if (suffix == "pt" || suffix == "pc" || suffix == "em") return length(number, suffix);
  // No known suffix: a bare number is pixels, and anything else, such as 5PX, fails the digit
  // check.
  return pixels(text);
}

double unit_inches(std::string_view unit) {
  if (unit == "in") return 1.0;
  if (unit == "cm") return 0.3937007874;
  if (unit == "mm") return 0.03937007874;
  if (unit == "pt") return 1.0 / 72.0;
  if (unit == "pc") return 1.0 / 6.0;
  if (unit == "em") return 0.171875;
  return 0.0;
}

std::optional<std::string> attribute_value(const ast::Attr& attr, std::string_view key) {
  for (const auto& [k, v] : attr.attributes)
    if (std::string_view(k) == key) return std::string(std::string_view(v));
  return std::nullopt;
}

std::string format_length_dimension(double value, std::string_view unit) {
  // Values too large to scale are whole numbers already.
  const double scaled = value * 100000.0;
  double rounded = std::isfinite(scaled) ? std::round(scaled) / 100000.0 : value;
  // Room for the largest double, which has 309 digits before the point and gets five after it
  // here.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 5);
  std::string out = ec == std::errc() ? std::string(buf, end) : std::to_string(rounded);
  // Zeros are taken off only down to the point, then the point goes: 2.50000 gives 2.5 and
  // 100.00000 gives 100.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  out += unit;
  return out;
}

std::string format_shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  double mag = std::fabs(value);
  char buf[64];
  if (value == 0 || (mag >= 1e-4 && mag < 1e16)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, end);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  // Shortest digits in scientific form, rewritten without the exponent's
  // sign padding: 1e+16 becomes 1e16, 1.5e-05 becomes 1.5e-5.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = s.find('e');
  std::string out(s.substr(0, e));
  int exponent = 0;
  std::string_view exp = s.substr(e + 1);
  // from_chars does not accept a leading plus sign.
  if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  out += 'e';
  out += std::to_string(exponent);
  return out;
}

// For width=50%, height=20px and style=border:0 the result is style=border:0;width:50.0% followed
// by height=20.
ast::Attr normalize_image_attr(const ast::Attr& attr) {
  std::vector<std::string> entries;
  std::vector<std::pair<std::string, std::string>> pixel_attrs;
  // The order is fixed, so width precedes height however the input lists them.
  for (std::string_view key : {std::string_view("width"), std::string_view("height")}) {
    std::optional<std::string> value = attribute_value(attr, key);
    if (!value) continue;
    std::optional<Dimension> d = parse_dimension(*value);
    if (!d) continue;
    if (const auto* px = std::get_if<Pixels>(&*d)) {
      pixel_attrs.emplace_back(std::string(key), std::to_string(px->value));
    } else if (const auto* pc = std::get_if<Percent>(&*d)) {
      entries.push_back(std::string(key) + ":" + format_shortest(pc->value) + "%");
    } else {
      const auto& len = std::get<Length>(*d);
      entries.push_back(std::string(key) + ":" + format_length_dimension(len.value, len.unit));
    }
  }
  std::optional<std::string> existing_style;
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [k, v] : attr.attributes) {
    std::string_view key(k);
    if (key == "width" || key == "height") continue;
    if (key == "style") {
      existing_style = std::string(std::string_view(v));
      continue;
    }
    kept.emplace_back(std::string(key), std::string(std::string_view(v)));
  }
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) joined += ';';
    joined += entries[i];
  }
  std::optional<std::string> style;
  // The sizes go after the existing style, so in CSS they normally override the same property set
  // there.
  if (existing_style && !entries.empty())
    style = *existing_style + ";" + joined;
  else if (existing_style)
    style = existing_style;
  else if (!entries.empty())
    style = joined;

  ast::Attr out;
  out.identifier = attr.identifier;
  out.classes = attr.classes;
  if (style) out.attributes.emplace_back("style", *style);
  for (auto& [k, v] : kept) out.attributes.emplace_back(std::move(k), std::move(v));
  for (auto& [k, v] : pixel_attrs) out.attributes.emplace_back(std::move(k), std::move(v));
  return out;
}

}  // namespace velorin::writers::common::dimensions
