// Pixel size and resolution of PNG, GIF, JPEG and WebP images, read from
// their header bytes without decoding. Every function is total: it reads
// only inside the data, walks forward through it at most once, allocates
// nothing and answers "unknown" (zero size, 72 dpi, or nothing) for data it
// cannot make sense of.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velorin::writers::image_size {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Dots per inch, horizontal and vertical.
struct Resolution {
  std::uint32_t x = 72;
  std::uint32_t y = 72;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// PNG and GIF from their fixed header fields, else the JPEG frame header;
// (0, 0) when none applies. WebP is not recognised here (see
// webp_dimensions).
PixelSize image_dimensions(std::string_view data) noexcept;

// The size in the first start-of-frame segment of a JPEG marker walk.
std::optional<PixelSize> jpeg_dimensions(std::string_view data) noexcept;

// The size in a lossy ("VP8 "), lossless ("VP8L") or extended ("VP8X")
// WebP header.
std::optional<PixelSize> webp_dimensions(std::string_view data) noexcept;

// A PNG pHYs chunk before the image data, or a JPEG JFIF segment before the
// first scan; (72, 72) when neither says anything usable.
Resolution image_dpi(std::string_view data) noexcept;

// A JFIF density: unit 1 is dots per inch, unit 2 dots per centimetre
// (rounded up to whole dots per inch); nothing for unit 0 (aspect ratio
// only), any other unit, or a zero density.
std::optional<Resolution> jfif_dpi(std::uint8_t unit, std::uint16_t x, std::uint16_t y) noexcept;

}  // namespace velorin::writers::image_size
