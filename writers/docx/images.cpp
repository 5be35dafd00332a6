// Pictures as inline drawings: the source from the media bag or a data URI,
// the extent in EMU from the picture's own size and the width and height
// attributes, and the picture recorded for word/media/.
#include <charconv>
#include <cmath>
#include <limits>

#include "ast/plain.hpp"
#include "core/media.hpp"
#include "writers/docx/docx.hpp"
#include "writers/docx/namespaces.hpp"
#include "writers/image_size/image_size.hpp"

namespace velorin::writers::docx::document {

namespace {

constexpr std::int64_t kMaxExtent = 27273042316900;  // the largest extent a drawing accepts
// 914400 EMU to the inch over 96 pixels to the inch gives 9525, so this agrees with the 96 that
// dimension_px uses for its units.
constexpr double kEmuPerPixel = 9525;
constexpr std::uint64_t kEmuPerInch = 914400;
// What a percentage width is taken of: 5334000 EMU are 560 pixels at kEmuPerPixel.
constexpr double kTextWidth = 5334000;

// Rounds halves away from zero and saturates, because casting a double outside the int64 range is
// undefined. NaN, which a width of "nan%" can yield through from_chars, becomes 0.
std::int64_t nearest(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::int64_t clamp_extent(std::int64_t v) { return v < 0 ? 0 : v > kMaxExtent ? kMaxExtent : v; }

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first match wins when a key is repeated. The pointer leads into attr, so it is good only as
// long as attr is; null means the key is absent.
const ast::Text* first_value(const ast::Attr& attr, std::string_view key) {
  for (const auto& [k, v] : attr.attributes)
    if (k == key) return &v;
  return nullptr;
}

std::optional<double> parse_double(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be a number: "1.2.3" stops after "1.2" and is refused, as are empty text
  // and values out of range.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// A percentage of the text width, when the first width attribute is one.
std::optional<double> percentage_width(const ast::Attr& attr) {
  const ast::Text* v = first_value(attr, "width");
  if (!v) return std::nullopt;
  std::string_view s = trim(v->view());
  if (s.empty() || s.back() != '%') return std::nullopt;
  // The second trim lets "50 %" through as 50. A failed parse gives nullopt, and extent_of goes on
  // to dimension_px, which knows no % unit either.
  return parse_double(trim(s.substr(0, s.size() - 1)));
}

}  // namespace

namespace images {

// Reads a leading run of digits and dots, then a unit, and returns pixels at 96 to the inch. A
// sign leaves that run empty, so "-5px" gives nullopt and no negative size comes out.
std::optional<double> dimension_px(const ast::Attr& attr, std::string_view key) {
  const ast::Text* v = first_value(attr, key);
  if (!v) return std::nullopt;
  std::string_view s = trim(v->view());
  std::size_t i = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
  const auto number = parse_double(s.substr(0, i));
  if (!number) return std::nullopt;
  const std::string_view unit = trim(s.substr(i));
  const double n = *number;
  if (unit.empty() || unit == "px") return n;
  // Each factor comes from one inch being 96 pixels: 2.54cm, 25.4mm, 72pt and 6pc all yield 96.
  if (unit == "in") return n * 96;
  if (unit == "cm") return n * 96 / 2.54;
  if (unit == "mm") return n * 96 / 25.4;
  if (unit == "pt") return n * 96 / 72;
  if (unit == "pc") return n * 16;
  return std::nullopt;
}

}  // namespace images

namespace {

struct Extent {
  std::int64_t cx;
  std::int64_t cy;
};

// Picks the first rule that applies: a percentage width, then both dimensions, then one with the
// other scaled, then the picture's own size at its dpi. With a percentage width the height
// attribute is ignored.
Extent extent_of(const ast::Attr& attr, std::string_view data) {
  const auto size = image_size::image_dimensions(data);
  const double w = size.width;
  const double h = size.height;
  if (auto pct = percentage_width(attr)) {
    std::int64_t cx = nearest(*pct / 100 * kTextWidth);
    // With no known width there is no ratio to scale by and the division below would be by zero,
    // so the drawing becomes a square.
    if (size.width == 0) return {cx, cx};
    const auto dpi = image_size::image_dpi(data);
    const std::uint64_t dx = dpi.x == 0 ? 1 : dpi.x;
    // Widened to 64 bits first: a 32-bit product would overflow from 4698 pixels on.
    const auto natural = static_cast<std::int64_t>(std::uint64_t{size.width} * kEmuPerInch / dx);
    // A percentage shrinks a picture but doesn't enlarge it past its natural width: 300 pixels at
    // 96 dpi are 2857500 EMU and stay so at 100%, while 600 pixels, 5715000 EMU, come down to
    // 5334000.
    cx = std::min(cx, natural);
    return {cx, nearest(h * static_cast<double>(cx) / w)};
  }
  const auto W = images::dimension_px(attr, "width");
  const auto H = images::dimension_px(attr, "height");
  if (W && H) return {nearest(*W * kEmuPerPixel), nearest(*H * kEmuPerPixel)};
  // For an 800 by 600 picture, width 200 gives a height of 150 pixels, 1428750 EMU. A picture of
  // zero width has no ratio, so its own height is taken as pixels, without its dpi.
  if (W) return {nearest(*W * kEmuPerPixel), size.width != 0 ? nearest(*W * h / w * kEmuPerPixel) : nearest(h * kEmuPerPixel)};
  if (H) return {size.height != 0 ? nearest(w * *H / h * kEmuPerPixel) : nearest(w * kEmuPerPixel), nearest(*H * kEmuPerPixel)};
  const auto dpi = image_size::image_dpi(data);
  const std::uint64_t dx = dpi.x == 0 ? 1 : dpi.x;
  const std::uint64_t dy = dpi.y == 0 ? 1 : dpi.y;
  // 300 pixels at 150 dpi make 1828800 EMU, two inches. Each axis uses its own dpi, and the
  // division drops any remainder.
  return {static_cast<std::int64_t>(std::uint64_t{size.width} * kEmuPerInch / dx),
          static_cast<std::int64_t>(std::uint64_t{size.height} * kEmuPerInch / dy)};
}

// Stops at the largest value instead of wrapping round to small ids; comparing against max - k
// keeps the test itself from overflowing.
std::uint32_t plus(std::uint32_t n, std::uint32_t k) {
  return n > std::numeric_limits<std::uint32_t>::max() - k ? std::numeric_limits<std::uint32_t>::max() : n + k;
}

// Where a picture's bytes are: the media bag, or its data URI decoded.
std::optional<ImageMedia> image_source(const ast::Inline::Image& image, const Ctx& ctx) {
  const std::string_view url = image.target->url.view();
  ImageMedia media;
  if (const core::media::MediaItem* item = ctx.media ? ctx.media->get(url) : nullptr) {
    media.data = item->data;
    if (item->mime) media.mime = *item->mime;
    else media.mime = core::media::image_mime_for_extension(url).value_or("application/octet-stream");
  } else if (auto decoded = core::media::decode_data_uri(url)) {
    media.mime = std::move(decoded->mime);
    // The decoded bytes sit behind a shared pointer, so their address stays put while the
    // ImageMedia is moved into ctx.images.
    auto owned = std::make_shared<const std::string>(std::move(decoded->data));
    media.data = *owned;
    media.owned = std::move(owned);
  } else {
    return std::nullopt;
  }
  return media;
}

}  // namespace

// Also fills ctx.looked_up, a single slot that the next call overwrites. A failed lookup is stored
// too, so image_drawing_for doesn't repeat it for the same image object.
bool image_drawable(const ast::Inline::Image& image, Ctx& ctx) {
  // Kept for the drawing asked for next: a data URI is decoded once.
  ctx.looked_up = {&image, image_source(image, ctx)};
  return ctx.looked_up->media.has_value();
}

std::optional<Element> image_drawing_for(const ast::Inline::Image& image, Ctx& ctx) {
  std::optional<ImageMedia> found;
  if (ctx.looked_up && ctx.looked_up->image == &image) found = std::move(ctx.looked_up->media);
  else found = image_source(image, ctx);
  // Emptied whether it matched or not: its media may have been moved out, and a later image could
  // sit at the same address.
  ctx.looked_up.reset();
  if (!found) return std::nullopt;
  ImageMedia media = std::move(*found);

  Extent e = extent_of(*image.attr, media.data);
  // Outside this range a word processor refuses the whole package.
  const std::string cx = std::to_string(clamp_extent(e.cx));
  const std::string cy = std::to_string(clamp_extent(e.cy));

  // One picture takes three ids: with n = 9 the relationship is rId9, wp:docPr gets 10, pic:cNvPr
  // gets 11, and the next free id is 12.
  const std::uint32_t n = ctx.next_rel_id;
  ctx.next_rel_id = plus(n, 3);
  ++ctx.relationship_uses;
  const std::string rel = "rId" + std::to_string(n);
  const std::string description = ast::to_plain_text(image.content);
  const std::string title(image.target->title.view());

  Element drawing =
      Element("w:drawing")
          .child(Element("wp:inline")
                     .child(Element("wp:extent").attr("cx", cx).attr("cy", cy))
                     .child(Element("wp:effectExtent").attr("l", "0").attr("t", "0").attr("r", "0").attr("b", "0"))
                     .child(Element("wp:docPr")
                                .attr("id", std::to_string(plus(n, 1)))
                                .attr("name", "Picture")
                                .attr("descr", description)
                                .attr("title", title))
                     .child(Element("a:graphic").child(
                         Element("a:graphicData")
                             .attr("uri", ns::kPic)
                             .child(Element("pic:pic")
                                        .child(Element("pic:nvPicPr")
                                                   .child(Element("pic:cNvPr")
                                                              .attr("id", std::to_string(plus(n, 2)))
                                                              .attr("name", "Picture")
                                                              .attr("descr", description))
                                                   .child(Element("pic:cNvPicPr")
                                                              .child(Element("a:picLocks")
                                                                         .attr("noChangeArrowheads", "1")
                                                                         .attr("noChangeAspect", "1"))))
                                        .child(Element("pic:blipFill")
                                                   .child(Element("a:blip").attr("r:embed", rel))
                                                   .child(Element("a:stretch").child(Element("a:fillRect"))))
                                        .child(Element("pic:spPr")
                                                   .attr("bwMode", "auto")
                                                   .child(Element("a:xfrm")
                                                              .child(Element("a:off").attr("x", "0").attr("y", "0"))
                                                              .child(Element("a:ext").attr("cx", cx).attr("cy", cy)))
                                                   .child(Element("a:prstGeom")
                                                              .attr("prst", "rect")
                                                              .child(Element("a:avLst")))
                                                   .child(Element("a:noFill"))
                                                   .child(Element("a:ln")
                                                              .attr("w", "9525")
                                                              .child(Element("a:noFill"))
                                                              .child(Element("a:headEnd"))
                                                              .child(Element("a:tailEnd"))))))));

  // The file name begins with the same rId that a:blip embeds, which ties the stored picture to
  // its drawing.
  media.name = rel + "." + core::media::extension_for_mime(media.mime);
  media.rel = n;
  ctx.images.push_back(std::move(media));
  return drawing;
}

}  // namespace velorin::writers::docx::document
