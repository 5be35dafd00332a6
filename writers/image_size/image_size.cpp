#include "writers/image_size/image_size.hpp"

#include <cstddef>

namespace velorin::writers::image_size {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Callers check the length before every read.
std::uint32_t byte_at(std::string_view d, std::size_t at) { return static_cast<unsigned char>(d[at]); }
std::uint32_t be16(std::string_view d, std::size_t at) { return byte_at(d, at) << 8 | byte_at(d, at + 1); }
std::uint32_t be32(std::string_view d, std::size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }
std::uint32_t le16(std::string_view d, std::size_t at) { return byte_at(d, at) | byte_at(d, at + 1) << 8; }
std::uint32_t le24(std::string_view d, std::size_t at) { return le16(d, at) | byte_at(d, at + 2) << 16; }
std::uint32_t le32(std::string_view d, std::size_t at) { return le24(d, at) | byte_at(d, at + 3) << 24; }

bool has_png_signature(std::string_view d) {
  if (d.size() < 8) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (byte_at(d, i) != kPngSignature[i]) return false;
  return true;
}

bool has_jpeg_start(std::string_view d) { return d.size() >= 3 && byte_at(d, 0) == 0xFF && byte_at(d, 1) == 0xD8; }

bool bytes_are(std::string_view d, std::size_t at, std::string_view expected) {
  return at <= d.size() && d.size() - at >= expected.size() && d.substr(at, expected.size()) == expected;
}

// What a visitor of the JPEG marker walk wants next.
enum class Step : std::uint8_t { Skip, Stop };

// Walks the markers after the start-of-image marker. Fill bytes, the 0xFF
// that opens each marker and the markers without a length are stepped over
// one byte at a time; every other marker is shown to the visitor with its
// position (of the code byte) and segment length, and skipped by that
// length unless the visitor stops. Ends when a length cannot be read or a
// jump would not move forward.
template <class Visit>
void walk_jpeg_markers(std::string_view d, Visit&& visit) {
  std::size_t p = 2;
  while (p < d.size()) {
    std::uint32_t b = byte_at(d, p);
    if (b == 0xFF || (b >= 0xD0 && b <= 0xD9) || b == 0x01) {
      ++p;
      continue;
    }
    if (p + 3 > d.size()) return;
    std::uint32_t length = be16(d, p + 1);
    if (visit(b, p, length) == Step::Stop) return;
    std::size_t next = p + 1 + length;
    if (next <= p) return;
    p = next;
  }
}

bool is_start_of_frame(std::uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Pixels per metre to dots per inch; tiny densities are treated as unset.
std::uint32_t dpi_from_ppm(std::uint32_t ppm) {
  if (ppm < 40) return 72;
  return static_cast<std::uint32_t>(std::uint64_t{ppm} * 254 / 10000);
}

Resolution png_dpi(std::string_view d) {
  std::size_t q = 8;
  while (q + 8 <= d.size()) {
    std::string_view type = d.substr(q + 4, 4);
    if (type == "IEND" || type == "IDAT") break;
    if (type == "pHYs") {
      if (q + 16 >= d.size()) break;
      if (byte_at(d, q + 16) != 1) return Resolution{};
      return Resolution{dpi_from_ppm(be32(d, q + 8)), dpi_from_ppm(be32(d, q + 12))};
    }
    std::size_t next = q + 12 + std::size_t{be32(d, q)};
    if (next <= q) break;
    q = next;
  }
  return Resolution{};
}

Resolution jpeg_dpi(std::string_view d) {
  Resolution found{};
  walk_jpeg_markers(d, [&](std::uint32_t marker, std::size_t p, std::uint32_t) {
    if (marker == 0xDA) return Step::Stop;
    if (marker == 0xE0 && p + 8 <= d.size() && bytes_are(d, p + 3, std::string_view("JFIF\0", 5))) {
      if (p + 15 <= d.size()) {
        auto dpi = jfif_dpi(static_cast<std::uint8_t>(byte_at(d, p + 10)), static_cast<std::uint16_t>(be16(d, p + 11)),
                            static_cast<std::uint16_t>(be16(d, p + 13)));
        if (dpi) found = *dpi;
      }
      return Step::Stop;
    }
    return Step::Skip;
  });
  return found;
}

}  // namespace

PixelSize image_dimensions(std::string_view data) noexcept {
  if (data.size() >= 24 && has_png_signature(data)) return PixelSize{be32(data, 16), be32(data, 20)};
  if (data.size() >= 10 && (bytes_are(data, 0, "GIF87a") || bytes_are(data, 0, "GIF89a")))
    return PixelSize{le16(data, 6), le16(data, 8)};
  return jpeg_dimensions(data).value_or(PixelSize{});
}

std::optional<PixelSize> jpeg_dimensions(std::string_view data) noexcept {
  if (!has_jpeg_start(data)) return std::nullopt;
  std::optional<PixelSize> size;
  walk_jpeg_markers(data, [&](std::uint32_t marker, std::size_t p, std::uint32_t) {
    if (!is_start_of_frame(marker)) return Step::Skip;
    if (p + 8 <= data.size()) size = PixelSize{be16(data, p + 6), be16(data, p + 4)};
    return Step::Stop;
  });
  return size;
}

std::optional<PixelSize> webp_dimensions(std::string_view data) noexcept {
  if (data.size() < 16 || !bytes_are(data, 0, "RIFF") || !bytes_are(data, 8, "WEBP") || !bytes_are(data, 12, "VP8"))
    return std::nullopt;
  switch (data[15]) {
    case ' ':
      if (data.size() < 30 || byte_at(data, 23) != 0x9D || byte_at(data, 24) != 0x01 || byte_at(data, 25) != 0x2A)
        return std::nullopt;
      return PixelSize{le16(data, 26) & 0x3FFF, le16(data, 28) & 0x3FFF};
    case 'L': {
      if (data.size() < 25 || byte_at(data, 20) != 0x2F) return std::nullopt;
      std::uint32_t v = le32(data, 21);
      return PixelSize{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1};
    }
    case 'X':
      if (data.size() < 30) return std::nullopt;
      return PixelSize{le24(data, 24) + 1, le24(data, 27) + 1};
    default:
      return std::nullopt;
  }
}

Resolution image_dpi(std::string_view data) noexcept {
  if (has_png_signature(data)) return png_dpi(data);
  if (has_jpeg_start(data)) return jpeg_dpi(data);
  return Resolution{};
}

std::optional<Resolution> jfif_dpi(std::uint8_t unit, std::uint16_t x, std::uint16_t y) noexcept {
  if (x == 0 || y == 0) return std::nullopt;
  if (unit == 1) return Resolution{x, y};
  // Dots per centimetre, rounded up exactly: ceil(d * 2.54).
  auto per_cm = [](std::uint32_t d) { return (254 * d + 99) / 100; };
  if (unit == 2) return Resolution{per_cm(x), per_cm(y)};
  return std::nullopt;
}

}  // namespace velorin::writers::image_size
