// The image and figure directives and the parts of an image that image
// substitutions share with them.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "readers/rst/directives.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/references.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst::directives {

namespace {

// The leading run of digits and dots of a text.
std::string_view number_run(std::string_view s) {
  // Signs are not part of a run, so "-5px" gives an empty run and is treated as unreadable.
  std::size_t k = 0;
  while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == '.')) ++k;
  return s.substr(0, k);
}

// The run as a number; nothing when it is empty, is no decimal (two dots,
// a dot alone) or is beyond the range of a double.
std::optional<double> read_run(std::string_view run) {
  if (run.empty()) return std::nullopt;
  double x = 0;
  auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), x, std::chars_format::fixed);
  // For "1.2.3" the read stops at the second dot, and the comparison with the end of the run
  // rejects it.
  if (ec != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return x;
}

std::optional<double> scale_factor(const Options& options) {
  for (const auto& [name, value] : options) {
    if (name != "scale") continue;
    std::string_view v = trim(value);
    auto x = read_run(number_run(v));
    if (!x) return std::nullopt;
    // The percent sign decides the meaning: "50%" is the factor 0.5, while a bare "0.5" is used as
    // it stands. An unreadable first scale option means no scaling, even if another follows.
    return v.find('%') != std::string_view::npos ? *x / 100 : *x;
  }
  return std::nullopt;
}

std::vector<ast::Text> to_texts(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

}  // namespace

// Without a precision argument std::to_chars writes the fewest digits that still identify the
// value: 200 becomes "200" and 0.5 stays "0.5".
std::string shortest_decimal(double x) {
  // A double's longest fixed form has some 310 digits before the point.
  std::array<char, 400> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf.data(), end);
}

// With the scale 0.5, "201.7px" is cut to 201, scaled to 100.5 and rounded to "100px"; "10cm"
// becomes "5cm" and "50%" becomes "25.0%".
std::string size_value(std::string_view value, std::optional<double> scale) {
  std::string_view v = trim(value);
  std::string_view run = number_run(v);
  auto number = read_run(run);
  if (!number) return std::string(value);
  std::string_view unit = trim(v.substr(run.size()));
  double x = *number;
  if (unit.empty() || unit == "px") {
    // Truncation comes before scaling, so "3.9px" at scale 2 gives "6px", not "8px".
    x = std::trunc(x);
    // The default rounding mode rounds ties to the even neighbour.
    if (scale) x = std::nearbyint(x * *scale);
    return shortest_decimal(x) + "px";
  }
  if (scale) x *= *scale;
  std::string out = shortest_decimal(x);
  if (unit == "%") {
    // Whole percentages are written with one decimal place; a value that already has a point is
    // left alone.
    if (out.find('.') == std::string::npos) out += ".0";
    return out + "%";
  }
  return out + std::string(unit);
}

namespace {

// A target ending in an unescaped "_" names a hyperlink target ("pypi_",
// "`Some Name`_"), its lines joined by a space; any other is a URI whose
// wrapped lines join without white space (an escaped space stays).
std::string image_target(std::string_view value) {
  std::string joined;
  for (std::string_view w : split_words(value)) {
    if (!joined.empty()) joined += ' ';
    joined.append(w);
  }
  // A backslash before the last character, as in "name\_", marks the underscore as literal text,
  // so the value is read as a URI.
  bool escaped_end = joined.size() >= 2 && joined[joined.size() - 2] == '\\';
  if (!escaped_end)
    if (auto name = target_referent(joined)) return defer_reference(*name);
  // Gets the original value rather than the joined one, because the spaces put between words above
  // must not end up in a URI.
  return inline_helpers::embedded_address(value);
}

}  // namespace

ImageParts image_parts(std::string_view argument, const Options& options) {
  ImageParts parts;
  for (std::string_view w : split_words(argument)) parts.url.append(w);
  // Looked up before the loop, since a scale option may stand after the width or height it applies
  // to.
  std::optional<double> scale = scale_factor(options);
  for (const auto& [name, value] : options) {
    if (name == "alt") {
      // A later alt option replaces an earlier one, which keeps the list at one Str.
      parts.alt.clear();
      parts.alt.push_back(ast::Inline::str(value));
    } else if (name == "name") {
      parts.attr.identifier = value;
    } else if (name == "width" || name == "height") {
      parts.attr.attributes.emplace_back(name, size_value(value, scale));
    } else if (name == "target" && !parts.target) {
      parts.target = image_target(value);
    }
  }
  // Alignment is left out here: image_directive sets its own class list, and for figures the
  // alignment goes on the figure.
  parts.attr.classes = to_texts(class_list(options, "class"));
  return parts;
}

std::optional<std::string> alignment_class(const Options& options) {
  for (const auto& [name, value] : options) {
    if (name != "align") continue;
    std::string_view v = trim(value);
    // An empty first align option ends the search; a later one is not consulted.
    if (v.empty()) return std::nullopt;
    return "align-" + std::string(v);
  }
  return std::nullopt;
}

// The order is base, further, alignment, with duplicates kept.
std::vector<std::string> aligned_classes(const std::vector<std::string>& base, const std::vector<std::string>& further,
                                         const std::optional<std::string>& alignment) {
  std::vector<std::string> out = base;
  out.insert(out.end(), further.begin(), further.end());
  if (alignment) out.push_back(*alignment);
  return out;
}

std::vector<std::string> image_classes(const Options& options) {
  std::vector<std::string> all = aligned_classes({}, class_list(options, "class"), alignment_class(options));
  std::vector<std::string> out;
  // Keeps the first occurrence of each class, so "a b a" aligned left gives a, b, align-left.
  for (auto& c : all)
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
  return out;
}

// The class option's words land on the figure here and also on the image inside it, through
// image_parts; figclass words go on the figure alone.
ast::Attr figure_attr(const Options& options) {
  ast::Attr attr;
  attr.classes = to_texts(
      aligned_classes(class_list(options, "figclass"), class_list(options, "class"), alignment_class(options)));
  return attr;
}

}  // namespace velorin::readers::rst::directives

namespace velorin::readers::rst {

void Parser::image_directive(const directives::DirectiveParts& parts, ast::Blocks& out) {
  using namespace directives;
  ImageParts img = image_parts(parts.argument, parts.options);
  std::vector<std::string> classes = image_classes(parts.options);
  img.attr.classes.assign(classes.begin(), classes.end());
  // An image without an alt option gets the text "image".
  if (img.alt.empty()) img.alt.push_back(ast::Inline::str("image"));
  ast::Inline inline_ = ast::Inline::image(std::move(img.attr), std::move(img.alt), ast::Target{img.url, {}});
  if (img.target) {
    ast::Inlines content;
    content.push_back(std::move(inline_));
    inline_ = ast::Inline::link({}, std::move(content), ast::Target{std::move(*img.target), {}});
  }
  ast::Inlines para;
  para.push_back(std::move(inline_));
  out.push_back(ast::Block::para(std::move(para)));
}

void Parser::figure_directive(const directives::DirectiveParts& parts, ast::Blocks& out) {
  using namespace directives;
  ImageParts img = image_parts(parts.argument, parts.options);
  // The content is parsed as blocks and all of them form the caption.
  ast::Blocks caption = nested_blocks(parts.content);
  ast::Inlines caption_text;
  if (!caption.empty()) {
    if (auto* p = caption[0].get_if<ast::Block::Para>()) caption[0] = ast::Block::plain(std::move(p->content));
    // Looks the block up again because the line above may have replaced it. The inlines are
    // copied, not moved, so the caption keeps its text while the same text can serve as the alt
    // text.
    if (auto* p = caption[0].get_if<ast::Block::Plain>()) caption_text = p->content;
  }
  // A given alt option wins over the first caption paragraph. With neither, the alt text stays
  // empty.
  ast::Inlines alt = img.alt.empty() ? std::move(caption_text) : std::move(img.alt);
  ast::Inlines body_inlines;
  body_inlines.push_back(ast::Inline::image(std::move(img.attr), std::move(alt), ast::Target{img.url, {}}));
  ast::Blocks body;
  body.push_back(ast::Block::plain(std::move(body_inlines)));
  out.push_back(ast::Block::figure(figure_attr(parts.options), ast::Caption{std::nullopt, std::move(caption)},
                                   std::move(body)));
}

}  // namespace velorin::readers::rst
