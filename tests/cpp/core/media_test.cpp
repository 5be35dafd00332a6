/*
 * Exercises the media bag, the data URI decoder, the MIME and file extension lookups, and the
 * SHA-1 and base64 helpers beneath them. Fixed vectors and tables cover the edge cases first. The
 * last test then writes random data to a temporary file, lets a Python script compute the same
 * digests and encodings, and compares its output line by line. Only that test needs a Python
 * interpreter and the file system.
 */
#include "core/media.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace media = velorin::core::media;
namespace base64 = velorin::core::media::base64;
namespace sha1 = velorin::core::media::sha1;

TEST(MediaBag, InsertReplacesAndLookupIsExact) {
  media::MediaBag bag;
  bag.insert("img/a.png", "image/png", "one");
  bag.insert("img/a.png", std::nullopt, "two");
  ASSERT_EQ(bag.size(), 1u);
  const media::MediaItem* item = bag.get("img/a.png");
  ASSERT_NE(item, nullptr);
  // The second insert replaces the whole item, its MIME type included: the earlier "image/png"
  // does not survive.
  EXPECT_EQ(item->data, "two");
  EXPECT_FALSE(item->mime.has_value());
  EXPECT_EQ(bag.get("img/A.png"), nullptr);
  EXPECT_FALSE(bag.contains("./img/a.png"));
  bag.insert("b", "x/y", "");
  bag.insert("A", "x/y", "");
  std::vector<std::string> order;
  for (const auto& [path, _] : bag) order.push_back(path);
  // Iteration goes by path in byte order, not by insertion, so the capital "A" comes before "b".
  EXPECT_EQ(order, (std::vector<std::string>{"A", "b", "img/a.png"}));
}

TEST(Media, DataUris) {
  // The length counts the 8 bytes of the signature; the rows below use it as the decoded form of
  // "iVBORw0KGgo=".
  const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
  struct Case {
    std::string uri;
    std::optional<std::pair<std::string, std::string>> result;  // data, mime
  };
  // The MIME type ends at the first semicolon, keeps its case, and defaults to text/plain when
  // empty. Line breaks inside the payload are skipped, and an empty payload is still a result. The
  // "data:" prefix and the ";base64," marker must be present in lower case, so "data:base64,QQ=="
  // fails for want of the semicolon.
  const std::vector<Case> cases = {
      {"data:image/png;base64,iVBORw0KGgo=", {{png_signature, "image/png"}}},
      {"data:;base64,QQ==", {{"A", "text/plain"}}},
      {"data:image/svg+xml;charset=utf-8;base64,QQ==", {{"A", "image/svg+xml"}}},
      {"data:IMAGE/PNG;base64,QQ==", {{"A", "IMAGE/PNG"}}},
      {"data:image/png;base64,iVBO\r\nRw0K\nGgo=", {{png_signature, "image/png"}}},
      {"data:image/gif;base64,", {{"", "image/gif"}}},
      {"data:text/plain,hello", std::nullopt},
      {"data:text/plain;BASE64,QQ==", std::nullopt},
      {"DATA:image/png;base64,QQ==", std::nullopt},
      {"data:image/png;base64,QQ*=", std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"data:base64,QQ==", std::nullopt},
      {"http://x/y.png", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = media::decode_data_uri(c.uri);
    ASSERT_EQ(r.has_value(), c.result.has_value()) << c.uri;
    if (r) {
      EXPECT_EQ(r->data, c.result->first) << c.uri;
      EXPECT_EQ(r->mime, c.result->second) << c.uri;
    }
  }
}

TEST(Media, MimeAndExtensionTables) {
  // A type without an entry of its own yields the part after the slash with its case kept:
  // "image/x-icon" gives "x-icon" and "IMAGE/PNG" gives "PNG". Without a slash the whole text is
  // returned.
  const std::vector<std::pair<std::string, std::string>> ext = {
      {"image/png", "png"},   {"image/gif", "gif"},       {"image/jpeg", "jpg"},
      {"image/svg+xml", "svg"}, {"application/pdf", "pdf"}, {"image/webp", "webp"},
      {"image/x-icon", "x-icon"}, {"application/xhtml+xml", "xhtml"}, {"IMAGE/PNG", "PNG"},
      {"plain", "plain"},     {"image/", ""},             {"image/emf", "emf"},
      {"image/x-wmf", "wmf"}, {"image/x-emf", "emf"}, {"image/x-svm", "svm"},
  };
  for (const auto& [mime, e] : ext) EXPECT_EQ(media::extension_for_mime(mime), e) << mime;

  // Only the last extension of the file name counts, in either case: "archive.tar.gz" is judged by
  // "gz", and the dot in "dir.png/file" belongs to the directory. The two tables are not exact
  // inverses: "image/emf" maps to "emf", but "a.emf" maps back to "image/x-emf".
  const std::vector<std::pair<std::string, std::optional<std::string>>> mimes = {
      {"photos/Cover.JPEG", "image/jpeg"}, {"a.jpg", "image/jpeg"}, {"x.png", "image/png"},
      {"x.GIF", "image/gif"},              {"x.bmp", "image/bmp"},  {"x.tif", "image/tiff"},
      {"x.tiff", "image/tiff"},            {"x.svg", "image/svg+xml"}, {"x.webp", "image/webp"},
      {"README", std::nullopt},            {"archive.tar.gz", std::nullopt}, {"name.", std::nullopt},
      {"dir.png/file", std::nullopt},      {"Pictures/a.WMF", "image/x-wmf"}, {"a.emf", "image/x-emf"},
      {"a.svm", "image/x-svm"},
  };
  for (const auto& [path, m] : mimes) EXPECT_EQ(media::image_mime_for_extension(path), m) << path;

  // The name is the SHA-1 of the data in hex, a dot, and the extension for the MIME type.
  EXPECT_EQ(media::content_addressed_name("image/png", "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d.png");
}

TEST(Media, Sha1FixedVectors) {
  EXPECT_EQ(sha1::hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1::hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1::hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// Pieces of every size up to two blocks, across the block and padding
// boundaries, give the digest of the whole.
TEST(Media, Sha1InPieces) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 37 + 11);
  // SHA-1 padding takes at least 9 bytes of a 64-byte block. With 55 bytes it just fits (55 + 9 =
  // 64), with 56 it spills into another block; 119 and 120 do the same one block later.
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 300}) {
    std::string_view whole(data.data(), n);
    for (std::size_t piece = 1; piece <= 130; piece += piece < 8 ? 1 : 13) {
      sha1::Hasher h;
      // substr() shortens the last piece when n is not a multiple of the piece size. For n = 0
      // update() is not called at all, so finish() must also work on a fresh hasher.
      for (std::size_t i = 0; i < n; i += piece) h.update(whole.substr(i, piece));
      EXPECT_EQ(sha1::hex(h.finish()), sha1::hex(whole)) << n << " in pieces of " << piece;
    }
  }
}

TEST(Media, Base64Layout) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foo"), "Zm9v");
  EXPECT_EQ(base64::encode_mime(""), "");
  std::string l57 = base64::encode_mime(std::string(57, 'x'));
  // 57 bytes encode to 57 / 3 * 4 = 76 characters, exactly one full line, plus its line feed.
  EXPECT_EQ(l57.size(), 77u);
  EXPECT_EQ(l57.find('\n'), 76u);
  std::string l58 = base64::encode_mime(std::string(58, 'x'));
  // The 58th byte opens a second line: 76 characters and a line feed, then a padded group of 4 and
  // its own line feed.
  ASSERT_EQ(l58.size(), 76u + 1 + 4 + 1);
  EXPECT_EQ(l58[76], '\n');
  EXPECT_EQ(l58.back(), '\n');
  EXPECT_EQ(l58.find('\r'), std::string::npos);
}

TEST(Media, Base64StrictDecode) {
  // Space, tab, CR, LF and form feed are skipped, but a vertical tab is not. Padding is required
  // and may stand only at the end, so "QUJ" and "QQ==QUJD" both fail, as does the URL alphabet
  // with "-" and "_".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""},
      {" \t\r\n\f", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QU\nJD", "ABC"},
      {"QR==", "A"},  // stray low bits are ignored
      {"QUJ", std::nullopt},
      {"QQ=A", std::nullopt},
      {"QQ==QUJD", std::nullopt},
      {"QUI=QUJD", std::nullopt},
      {"Q===", std::nullopt},
      {"=QQQ", std::nullopt},
      {"QU-_", std::nullopt},
      {"QU\vJD", std::nullopt},
      {"QUJ*", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(base64::decode(text), bytes) << text;
}

// Random data through our SHA-1 and base64 and through Python's hashlib and
// base64 modules.
TEST(Media, AgreesWithPythonOnRandomData) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(12345);
  std::vector<std::string> inputs;
  for (std::size_t len : {0, 1, 2, 3, 55, 56, 57, 58, 63, 64, 65, 119, 120, 1000, 4097}) {
    std::string s(len, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    inputs.push_back(std::move(s));
  }
  // Names unique per process: other builds may run this test at the same time.
  std::string dir = testing::TempDir();
  std::string tag = std::to_string(getpid());
  std::string in_path = dir + "/velorin_media_in_" + tag + ".bin";
  {
    // The stream lives in its own scope so that it is flushed and closed before Python opens the
    // file.
    std::ofstream out(in_path, std::ios::binary);
    for (const auto& s : inputs) {
      // Each record is a decimal length, a line feed, then the raw bytes. The data may itself
      // contain line feeds, so the script relies on the length to find the next record.
      out << s.size() << '\n';
      out.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
  }
  // One line per input: sha1 hex, standard base64, MIME-style base64 with
  // its line feeds written as "|".
  std::string script =
      "import sys, hashlib, base64\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "i = 0\n"
      "while i < len(data):\n"
      "    j = data.index(b'\\n', i)\n"
      "    n = int(data[i:j]); s = data[j + 1:j + 1 + n]; i = j + 1 + n\n"
      "    print(hashlib.sha1(s).hexdigest(), base64.b64encode(s).decode(),\n"
      "          base64.encodebytes(s).decode().replace('\\n', '|'))\n";
  std::string script_path = dir + "/velorin_media_check_" + tag + ".py";
  // The temporary stream is destroyed at the end of this statement, which closes the script before
  // it is run.
  std::ofstream(script_path) << script;
  std::string cmd = std::string(VELORIN_PYTHON) + " " + script_path + " " + in_path;
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  int status = pclose(pipe);
  std::remove(in_path.c_str());
  std::remove(script_path.c_str());
  // Checked only after both files are removed, since a failing ASSERT leaves the test at once.
  ASSERT_EQ(status, 0) << output;

  std::size_t pos = 0;
  for (const auto& s : inputs) {
    std::size_t eol = output.find('\n', pos);
    ASSERT_NE(eol, std::string::npos);
    std::string line = output.substr(pos, eol - pos);
    pos = eol + 1;
    // Base64 contains no spaces, so the first two separate the fields. For the empty input both
    // encodings are empty: the spaces are adjacent, and each substr() gives "".
    std::size_t a = line.find(' '), b = line.find(' ', a + 1);
    std::string mime = line.substr(b + 1);
    // "|" is not in the base64 alphabet, so turning it back into line feeds is unambiguous.
    for (char& c : mime)
      if (c == '|') c = '\n';
    EXPECT_EQ(sha1::hex(s), line.substr(0, a)) << s.size();
    EXPECT_EQ(base64::encode(s), line.substr(a + 1, b - a - 1)) << s.size();
    EXPECT_EQ(base64::encode_mime(s), mime) << s.size();
    EXPECT_EQ(base64::decode(base64::encode_mime(s)), s) << s.size();
  }
}
