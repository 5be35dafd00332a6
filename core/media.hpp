// Embedded resources of a document (the media bag) and the small codecs
// around them: data URIs, MIME types and file extensions, content-addressed
// names, SHA-1 and base64. Bytes are held in std::string; none of these
// operations reports an error: failure is an absent result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::core::media {

struct MediaItem {
  std::string data;
  std::optional<std::string> mime;  // absent when the reader did not know it
};

// Path to resource, ordered by the paths' bytes. Paths are compared exactly:
// no normalisation of case, slashes, dot segments or escapes.
class MediaBag {
 public:
  using Map = std::map<std::string, MediaItem, std::less<>>;

  // Stores the item, replacing one stored under the same path.
  void insert(std::string path, std::optional<std::string> mime, std::string data);
  // The item stored under exactly `path`, or nullptr.
  const MediaItem* get(std::string_view path) const;
  bool contains(std::string_view path) const { return items_.find(path) != items_.end(); }

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  Map::const_iterator begin() const { return items_.begin(); }
  Map::const_iterator end() const { return items_.end(); }

 private:
  Map items_;
};

struct DataUri {
  std::string data;
  std::string mime;
};

// Decodes "data:<type>[;params];base64,<payload>". Percent-encoded payloads,
// a missing ";base64" and a prefix not written in lower case give nothing.
std::optional<DataUri> decode_data_uri(std::string_view uri);

// File extension for a MIME type: png, gif, jpg, svg, pdf for the common
// image and PDF types, else the subtype cut before its first "+".
std::string extension_for_mime(std::string_view mime);

// Image MIME type for the extension of a path (case-insensitive), or nothing.
std::optional<std::string> image_mime_for_extension(std::string_view path);

// SHA-1 hex digest of the data, ".", and the extension of the MIME type.
std::string content_addressed_name(std::string_view mime, std::string_view data);

namespace sha1 {
using State = std::array<std::uint32_t, 5>;
inline constexpr State kInitial = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
// The block function over one 64-byte block.
void compress(State& state, const unsigned char* block);
// The digest of data handed over in pieces, for data never held whole.
class Hasher {
 public:
  void update(std::string_view data);
  std::array<unsigned char, 20> finish();

 private:
  State state_ = kInitial;
  unsigned char block_[64] = {};
  std::size_t fill_ = 0;
  std::uint64_t length_ = 0;
};
std::array<unsigned char, 20> digest(std::string_view data);
// 40 lowercase hex digits.
std::string hex(std::string_view data);
std::string hex(const std::array<unsigned char, 20>& digest);
}  // namespace sha1

namespace base64 {
// Standard alphabet with "=" padding, no line breaks.
std::string encode(std::string_view data);
// encode() cut into lines of 76 characters, each followed by "\n"; empty
// input gives the empty text.
std::string encode_mime(std::string_view data);
// Strict decode after removing space, tab, LF, FF and CR; nothing when the
// text is not valid base64.
std::optional<std::string> decode(std::string_view text);
}  // namespace base64

}  // namespace velorin::core::media
