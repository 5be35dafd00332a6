/*
 * Checks the functions that read pixel sizes and resolutions out of PNG, GIF, JPEG and WebP
 * headers. Small inputs are put together from byte helpers, so that each case can break one field,
 * while the last two tests use image files listed in expected.txt, first against recorded values
 * and then cut short or with a byte changed. Unreadable data gives 0 by 0 from image_dimensions
 * and an empty optional from the JPEG and WebP functions, and image_dpi falls back to 72 by 72.
 */
#include "writers/image_size/image_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace velorin::writers::image_size;

namespace {

using Bytes = std::string;

// Takes ints because values above 0x7F would be a narrowing error in a braced list of signed
// chars; the cast keeps the low eight bits.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Most significant byte first, as PNG stores its numbers: 640 becomes 00 00 02 80.
Bytes be32(std::uint32_t v) { return bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }

const Bytes kPngSig = bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});

// A chunk with a zero checksum: nothing here reads checksums.
Bytes chunk(const std::string& type, const Bytes& data) { return be32(data.size()) + type + data + be32(0); }
// The data is 13 bytes: two sizes, then bit depth 8, colour type 2 and zeros for compression,
// filter and interlace.
Bytes ihdr(std::uint32_t w, std::uint32_t h) { return chunk("IHDR", be32(w) + be32(h) + bytes({8, 2, 0, 0, 0})); }
// Nine data bytes: pixels per unit on each axis, then the unit, where 1 stands for the metre.
Bytes phys(std::uint32_t x, std::uint32_t y, int unit) { return chunk("pHYs", be32(x) + be32(y) + bytes({unit})); }

// FF E0 segment holding the JFIF identifier, version 1.1, unit and densities.
Bytes jfif(int unit, int x, int y) {
  // The explicit length 5 keeps the zero byte that ends the identifier. The segment length 0x10
  // counts itself: 2 + 5 + 9 = 16.
  return bytes({0xFF, 0xE0, 0x00, 0x10}) + std::string("JFIF\0", 5) +
         bytes({1, 1, unit, x >> 8, x & 0xFF, y >> 8, y & 0xFF, 0, 0});
}
// A start-of-frame segment with the given marker code.
Bytes sof(int marker, int w, int h) {
  // Height comes before width in a frame header, the reverse of the parameter order here. The
  // length 0x0B covers 2 length bytes, 1 precision, 4 for the sizes, 1 component count and 3 for
  // the component.
  return bytes({0xFF, marker, 0x00, 0x0B, 8, h >> 8, h & 0xFF, w >> 8, w & 0xFF, 1, 1, 0x11, 0});
}
const Bytes kSoi = bytes({0xFF, 0xD8});

// A file that cannot be opened gives an empty string, which the fixture comparison below reports
// by name.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Exactly `size` bytes on the heap, so a read past the end is a fault the
// sanitizers see (a std::string would have a terminator and spare room).
struct ExactBuffer {
  // Empty data still allocates one byte, but size stays 0, so the view is empty.
  explicit ExactBuffer(std::string_view data) : size(data.size()), mem(new char[data.size() ? data.size() : 1]) {
    std::copy(data.begin(), data.end(), mem.get());
  }
  // Points into mem, so the view must not outlive this buffer.
  std::string_view view() const { return {mem.get(), size}; }
  std::size_t size;
  std::unique_ptr<char[]> mem;
};

// Runs the readers on the same data whatever its format. The volatile sink keeps the compiler from
// dropping the calls; the values themselves are not checked, only that reading them causes no
// fault.
void call_all(std::string_view data) {
  ExactBuffer buf(data);
  volatile std::uint32_t sink = 0;
  auto d = image_dimensions(buf.view());
  sink = sink + d.width + d.height;
  if (auto j = jpeg_dimensions(buf.view())) sink = sink + j->width;
  if (auto w = webp_dimensions(buf.view())) sink = sink + w->width;
  auto r = image_dpi(buf.view());
  sink = sink + r.x + r.y;
}

}  // namespace

TEST(ImageSize, PngAndGifHeaders) {
  Bytes png = kPngSig + ihdr(640, 480) + chunk("IEND", "");
  EXPECT_EQ(image_dimensions(png), (PixelSize{640, 480}));
  // 24 bytes is the shortest prefix with both sizes: 8 of signature, 4 of length, 4 of type and 8
  // of sizes. One byte less cuts the height, and the result is 0 by 0.
  EXPECT_EQ(image_dimensions(png.substr(0, 24)), (PixelSize{640, 480}));
  EXPECT_EQ(image_dimensions(png.substr(0, 23)), (PixelSize{0, 0}));
  EXPECT_EQ(image_dimensions(""), (PixelSize{0, 0}));
  EXPECT_EQ(image_dimensions("GIF89a" + bytes({2, 0, 1, 0})), (PixelSize{2, 1}));
  // GIF sizes are little-endian, so 34 12 reads as 0x1234.
  EXPECT_EQ(image_dimensions("GIF87a" + bytes({0x34, 0x12, 0xFF, 0xFF})), (PixelSize{0x1234, 0xFFFF}));
  EXPECT_EQ(image_dimensions("GIF89a" + bytes({2, 0, 1})), (PixelSize{0, 0}));
  EXPECT_EQ(image_dimensions("GIF88a" + bytes({2, 0, 1, 0})), (PixelSize{0, 0}));
}

TEST(ImageSize, JpegMarkerWalk) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<PixelSize> size;
  };
  const Bytes dht = bytes({0xFF, 0xC4, 0x00, 0x06, 0xFF, 0xC0, 0x00, 0x01});  // looks like SOF0 inside
  const Case cases[] = {
      {"SOF0 after APP0", kSoi + jfif(1, 72, 72) + sof(0xC0, 320, 200), PixelSize{320, 200}},
      {"progressive only", kSoi + sof(0xC2, 17, 9), PixelSize{17, 9}},
      {"DHT skipped by length", kSoi + dht + sof(0xC1, 3, 4), PixelSize{3, 4}},
      {"C8 and CC are not frames", kSoi + sof(0xC8, 1, 1) + sof(0xCC, 2, 2) + sof(0xCF, 5, 6), PixelSize{5, 6}},
      {"fill bytes and marker without length",
       kSoi + bytes({0xFF, 0xFF, 0xD0, 0x01, 0xD9, 0xFF}) + sof(0xC0, 8, 7), PixelSize{8, 7}},
      {"frame header cut", kSoi + sof(0xC0, 8, 7).substr(0, 7), std::nullopt},
      {"frame header just fits", kSoi + sof(0xC0, 8, 7).substr(0, 9), PixelSize{8, 7}},
      {"length cut", kSoi + bytes({0xFF, 0xE1, 0x00}), std::nullopt},
      {"segment runs off the end", kSoi + bytes({0xFF, 0xE1, 0xFF, 0xFF, 0}) + sof(0xC0, 1, 1), std::nullopt},
      {"no frame", kSoi + jfif(1, 1, 1), std::nullopt},
      {"two bytes", kSoi, std::nullopt},
      {"not a JPEG", bytes({0xFF, 0xD9}) + sof(0xC0, 1, 1), std::nullopt},
  };
  // image_dimensions has no optional to return, so a case without a size must come out of it as 0
  // by 0.
  for (const Case& c : cases) {
    EXPECT_EQ(jpeg_dimensions(c.data), c.size) << c.what;
    EXPECT_EQ(image_dimensions(c.data), c.size.value_or(PixelSize{})) << c.what;
  }
}

TEST(ImageSize, WebpChunkKinds) {
  // The header built here is 16 bytes, so rest starts at offset 16 with the four bytes of the
  // chunk size, and the payload starts at 20.
  auto riff = [](const std::string& kind, const Bytes& rest) { return "RIFF" + be32(0) + "WEBPVP8" + kind + rest; };
  // Lossy: frame tag at 20..22, start code at 23..25, then the scaled sizes.
  Bytes lossy = riff(" ", bytes({0, 0, 0, 0, 0, 0, 0, 0x9D, 0x01, 0x2A, 0x14, 0xC0, 0x0E, 0x40}));
  // Only the low 14 bits of each little-endian pair are the size: 14 C0 is 0xC014, which leaves
  // 0x14 = 20, and 0E 40 leaves 14.
  EXPECT_EQ(webp_dimensions(lossy), (PixelSize{20, 14}));
  EXPECT_EQ(webp_dimensions(lossy.substr(0, 29)), std::nullopt);
  Bytes bad_start = lossy;
  // Offset 24 is the middle byte of the start code.
  bad_start[24] = 0x02;
  EXPECT_EQ(webp_dimensions(bad_start), std::nullopt);
  // Lossless: 99 and 49 in the two 14-bit fields.
  std::uint32_t v = 99 | 49u << 14;
  Bytes lossless = riff("L", bytes({0, 0, 0, 0, 0x2F, int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF),
                                    int(v >> 24)}));
  // The fields store the size minus one, so 99 and 49 mean 100 by 50.
  EXPECT_EQ(webp_dimensions(lossless), (PixelSize{100, 50}));
  EXPECT_EQ(webp_dimensions(lossless.substr(0, 24)), std::nullopt);
  Bytes extended = riff("X", bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03}));
  // Three little-endian bytes per side, again minus one: 0xFFFFFF + 1 is 0x1000000, and 01 02 03
  // is 0x030201 + 1. The width needs more than 24 bits.
  EXPECT_EQ(webp_dimensions(extended), (PixelSize{0x1000000, 0x030202}));
  EXPECT_EQ(webp_dimensions(riff("Y", Bytes(20, '\0'))), std::nullopt);
  EXPECT_EQ(webp_dimensions("RIFF" + be32(0) + "WEBQVP8L" + Bytes(20, '\0')), std::nullopt);
  // image_dimensions does not report WebP sizes; they come only from webp_dimensions.
  EXPECT_EQ(image_dimensions(lossless), (PixelSize{0, 0}));
}

TEST(ImageSize, JfifDensity) {
  EXPECT_EQ(jfif_dpi(1, 300, 150), (Resolution{300, 150}));
  // Unit 2 is dots per centimetre, so values are multiplied by 2.54 and rounded: 118 gives 299.72,
  // hence 300, and 65535 gives 166459.
  EXPECT_EQ(jfif_dpi(2, 118, 118), (Resolution{300, 300}));
  EXPECT_EQ(jfif_dpi(2, 100, 65535), (Resolution{254, 166459}));
  EXPECT_EQ(jfif_dpi(0, 1, 1), std::nullopt);
  EXPECT_EQ(jfif_dpi(3, 300, 300), std::nullopt);
  // A zero on either axis discards both.
  EXPECT_EQ(jfif_dpi(1, 0, 300), std::nullopt);
  EXPECT_EQ(jfif_dpi(2, 300, 0), std::nullopt);
}

TEST(ImageSize, Resolution) {
  const Bytes png_head = kPngSig + ihdr(2, 2);
  const Bytes idat = chunk("IDAT", "xx");
  const Bytes iend = chunk("IEND", "");
  const Bytes sof0 = sof(0xC0, 1, 1);
  // A start-of-scan segment with no data beyond its own length; a JFIF segment placed after it
  // must not be found.
  const Bytes sos = bytes({0xFF, 0xDA, 0x00, 0x02});
  const Bytes app0_other = bytes({0xFF, 0xE0, 0x00, 0x07}) + std::string("JFXX\0", 5);
  struct Case {
    const char* what;
    Bytes data;
    Resolution dpi;
  };
  // pHYs counts per metre, so values are multiplied by 0.0254 and cut down: 3780 gives 96, and
  // 11811 gives 299.9994, expected as 299. Below 40 the result would be 0, so that axis alone
  // falls back to 72.
  const Case cases[] = {
      {"empty", "", {72, 72}},
      {"one byte", bytes({0x89}), {72, 72}},
      {"pHYs 3780", png_head + phys(3780, 3780, 1) + idat + iend, {96, 96}},
      {"pHYs 2835 by 11811", png_head + phys(2835, 11811, 1) + idat, {72, 299}},
      {"pHYs below 40", png_head + phys(39, 3780, 1) + idat, {72, 96}},
      {"pHYs unit 0", png_head + phys(3780, 3780, 0) + idat, {72, 72}},
      {"pHYs after IDAT", png_head + idat + phys(3780, 3780, 1), {72, 72}},
      {"pHYs without unit byte", png_head + (be32(9) + "pHYs" + be32(3780) + be32(3780)), {72, 72}},
      {"chunk length runs off", png_head + chunk("tEXt", "a").replace(0, 4, be32(0xFFFFFFFF)) + phys(3780, 3780, 1),
       {72, 72}},
      {"signature only", kPngSig, {72, 72}},
      {"JFIF unit 1", kSoi + jfif(1, 300, 300) + sof0, {300, 300}},
      {"JFIF unit 2", kSoi + jfif(2, 118, 118) + sof0, {300, 300}},
      {"JFIF unit 0", kSoi + jfif(0, 300, 300) + sof0, {72, 72}},
      {"JFIF density 0", kSoi + jfif(1, 0, 300) + sof0, {72, 72}},
      {"JFIF cut before densities", kSoi + jfif(1, 300, 300).substr(0, 14), {72, 72}},
      {"JFIF after a frame header", kSoi + sof0 + jfif(1, 200, 100), {200, 100}},
      {"other APP0 skipped", kSoi + app0_other + jfif(1, 150, 150), {150, 150}},
      {"scan ends the walk", kSoi + sos + jfif(1, 150, 150), {72, 72}},
      {"GIF has none", "GIF89a" + bytes({2, 0, 1, 0}), {72, 72}},
  };
  for (const Case& c : cases) EXPECT_EQ(image_dpi(c.data), c.dpi) << c.what;
}

// Fixtures written by Pillow (data/images/make_images.py), with Pillow's own
// reading of each beside them.
TEST(ImageSize, AgreesWithPillowOnFixtures) {
  std::ifstream list(std::string(VELORIN_TEST_DATA) + "/images/expected.txt");
  ASSERT_TRUE(list) << "missing fixtures";
  std::string line;
  int seen = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint32_t w = 0, h = 0;
    double dx = 0, dy = 0;
    // Each line holds a name, width, height and the two resolutions; a horizontal resolution of 0
    // marks a file for which the fallback of 72 is expected.
    fields >> name >> w >> h >> dx >> dy;
    Bytes data = read_file(std::string(VELORIN_TEST_DATA) + "/images/" + name);
    ASSERT_FALSE(data.empty()) << name;
    ++seen;
    if (name.ends_with(".webp")) {
      EXPECT_EQ(webp_dimensions(data), (PixelSize{w, h})) << name;
      EXPECT_EQ(image_dimensions(data), (PixelSize{0, 0})) << name;
    } else {
      EXPECT_EQ(image_dimensions(data), (PixelSize{w, h})) << name;
    }
    if (name == "progressive.jpg") {
      // Makes sure the fixture still contains a progressive frame marker, or it would no longer
      // test that path.
      EXPECT_NE(data.find("\xFF\xC2"), Bytes::npos) << "fixture is not progressive";
    }
    Resolution dpi = image_dpi(data);
    if (dx == 0) {
      EXPECT_EQ(dpi, (Resolution{72, 72})) << name;
    } else {
      // Pillow keeps the fraction; the sniffer rounds to whole dots.
      EXPECT_LT(std::fabs(dpi.x - dx), 1.0) << name;
      EXPECT_LT(std::fabs(dpi.y - dy), 1.0) << name;
    }
  }
  // Keeps a shortened list from passing unnoticed.
  EXPECT_EQ(seen, 12);
}

// Every prefix of every fixture, and every single-byte corruption of it,
// must be read without a fault (run under the sanitizers to see reads past
// the end).
TEST(ImageSize, TruncatedAndCorruptedFixturesAreSafe) {
  std::ifstream list(std::string(VELORIN_TEST_DATA) + "/images/expected.txt");
  std::string line;
  while (std::getline(list, line)) {
    Bytes data = read_file(std::string(VELORIN_TEST_DATA) + "/images/" + line.substr(0, line.find(' ')));
    // The bound is inclusive, so the whole file is read too.
    for (std::size_t n = 0; n <= data.size(); ++n) call_all(std::string_view(data).substr(0, n));
    for (std::size_t i = 0; i < data.size(); ++i) {
      // Three changes per byte: all bits, the top bit and the lowest bit.
      for (int flip : {0xFF, 0x80, 0x01}) {
        // A fresh copy each time, so only one byte differs from the fixture.
        Bytes bad = data;
        bad[i] = static_cast<char>(bad[i] ^ flip);
        call_all(bad);
      }
    }
  }
}
