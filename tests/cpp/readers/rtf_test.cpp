/*
 * Feeds the RTF reader one document with a visible picture and a hidden one, then looks both up in
 * the returned media bag by the name computed from MIME type and bytes.
 */
#include <gtest/gtest.h>

#include "core/media.hpp"
#include "readers/rtf/rtf.hpp"

using velorin::readers::rtf::RtfReader;

TEST(RtfReader, PicturesGoToTheBagUnderTheirDigest) {
  // The explicit length keeps the NUL at index 8 and the two bytes after it.
  const std::string png("\x89PNG\r\n\x1a\n\x00\x01\xfe", 11);
  std::string hex;
  // Unsigned, so that c >> 4 is a valid index: 0x89 gives "8" and "9".
  for (unsigned char c : png) {
    static const char* d = "0123456789abcdef";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  // A hidden picture leaves its bytes in the bag but no image in the text.
  std::string rtf = "{\\rtf1 {\\pict\\pngblip\\picwgoal1440 " + hex + "}{\\v{\\pict\\jpegblip ffd8}}}";
  auto out = RtfReader().read_media(rtf, {});
  ASSERT_TRUE(out);
  const auto& bag = out.value().media;
  std::string name = velorin::core::media::content_addressed_name("image/png", png);
  const auto* item = bag.get(name);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data, png);
  EXPECT_EQ(item->mime, "image/png");
  const auto* jpg = bag.get(velorin::core::media::content_addressed_name("image/jpeg", "\xff\xd8"));
  ASSERT_TRUE(jpg);
  EXPECT_EQ(jpg->mime, "image/jpeg");
  ASSERT_EQ(out.value().document.blocks.size(), 1u);
}
