/*
 * Stores a document's embedded resources by path and converts between the forms in which such
 * resources travel. A data URI is split at its first comma, its header yields the MIME type and
 * its payload goes through the base64 decoder. File names for stored bytes come from the SHA-1 of
 * those bytes plus an extension derived from the MIME type. The hash works on 64-byte blocks: a
 * hasher buffers whatever does not fill a block between updates, and finishing pads that
 * remainder. Apart from the bag and the hasher, the functions keep no state between calls.
 */
#include "core/media.hpp"

#include <algorithm>
#include <cstring>

namespace velorin::core::media {

void MediaBag::insert(std::string path, std::optional<std::string> mime, std::string data) {
  items_.insert_or_assign(std::move(path), MediaItem{std::move(data), std::move(mime)});
}

// The map's transparent comparator lets a string_view be looked up without building a string. The
// pointer stays valid while other paths are inserted; inserting the same path again assigns over
// the item it points to.
const MediaItem* MediaBag::get(std::string_view path) const {
  auto it = items_.find(path);
  return it == items_.end() ? nullptr : &it->second;
}

std::optional<DataUri> decode_data_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "data:";
  constexpr std::string_view kBase64 = ";base64";
  if (!uri.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = uri.substr(kPrefix.size());
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = rest.substr(0, comma);
  if (!header.ends_with(kBase64)) return std::nullopt;
  std::string_view type = header.substr(0, header.size() - kBase64.size());
  // Drops parameters: "text/html;charset=utf-8" becomes "text/html". Without a semicolon find
  // gives npos and the whole type stays. A bare ";base64" header leaves it empty, which becomes
  // text/plain below.
  type = type.substr(0, type.find(';'));
  auto data = base64::decode(rest.substr(comma + 1));
  if (!data) return std::nullopt;
  return DataUri{std::move(*data), type.empty() ? std::string("text/plain") : std::string(type)};
}

std::string extension_for_mime(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/gif") return "gif";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/svg+xml") return "svg";
  if (mime == "application/pdf") return "pdf";
  // The metafile types image_mime_for_extension gives keep their own
  // extensions, so a package's file names stay ones office suites know.
  if (mime == "image/x-wmf") return "wmf";
  if (mime == "image/x-emf") return "emf";
  if (mime == "image/x-svm") return "svm";
  // Without a slash the whole string counts as the subtype. "application/epub+zip" gives "epub"; a
  // subtype without "+" is returned whole.
  std::size_t slash = mime.rfind('/');
  std::string_view sub = slash == std::string_view::npos ? mime : mime.substr(slash + 1);
  return std::string(sub.substr(0, sub.find('+')));
}

std::optional<std::string> image_mime_for_extension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  // A path with no dot, or ending in one, has no extension. A dot in a directory name does no
  // harm: "a.b/c" yields "b/c", which matches nothing below.
  if (dot == std::string_view::npos || dot + 1 == path.size()) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "tif" || ext == "tiff") return "image/tiff";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  // Metafiles of office packages, under the names office suites give them.
  if (ext == "wmf") return "image/x-wmf";
  if (ext == "emf") return "image/x-emf";
  if (ext == "svm") return "image/x-svm";
  return std::nullopt;
}

// The name depends only on the bytes and the MIME type, so equal resources get equal names
// whatever their paths were.
std::string content_addressed_name(std::string_view mime, std::string_view data) {
  return sha1::hex(data) + "." + extension_for_mime(mime);
}

namespace sha1 {

namespace {
// n must lie between 1 and 31: at 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
}  // namespace

void compress(State& state, const unsigned char* block) {
  std::uint32_t w[80];
  // Bytes are combined by shifts, most significant first, so the result does not depend on the
  // machine's byte order.
  for (int i = 0; i < 16; ++i)
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void Hasher::update(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  length_ += n;
  // Bytes left from earlier calls must be hashed first. With 60 buffered and 10 arriving, 4
  // complete the block and the other 6 are buffered at the end.
  if (fill_) {
    std::size_t take = std::min(n, 64 - fill_);
    std::memcpy(block_ + fill_, p, take);
    fill_ += take;
    p += take;
    n -= take;
    if (fill_ < 64) return;
    compress(state_, block_);
    fill_ = 0;
  }
  for (; n >= 64; p += 64, n -= 64) compress(state_, p);
  if (n) std::memcpy(block_, p, n);
  // Between calls fill_ stays below 64; finish() relies on this for the room in its tail.
  fill_ = n;
}

// The padding is hashed into state_ itself, so call this once, after the last update(); further
// calls would continue from the padded state.
std::array<unsigned char, 20> Hasher::finish() {
  // Final one or two blocks: the tail, 0x80, zeros, the bit length big-endian.
  unsigned char tail[128] = {};
  if (fill_) std::memcpy(tail, block_, fill_);
  tail[fill_] = 0x80;
  // The 0x80 byte and the 8 length bytes must fit behind the tail: 55 buffered bytes need exactly
  // 64 and take one block, 56 need 65 and take two.
  std::size_t blocks = fill_ + 1 + 8 <= 64 ? 1 : 2;
  std::uint64_t bits = length_ * 8;
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t b = 0; b < blocks; ++b) compress(state_, tail + 64 * b);
  std::array<unsigned char, 20> out;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
  return out;
}

std::array<unsigned char, 20> digest(std::string_view data) {
  Hasher h;
  h.update(data);
  return h.finish();
}

std::string hex(std::string_view data) { return hex(digest(data)); }

std::string hex(const std::array<unsigned char, 20>& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (unsigned char b : d) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace sha1

namespace base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for any other byte.
constexpr auto kValues = [] {
  std::array<signed char, 256> v{};
  // Zero is the value of 'A', so unused entries need -1. '=' also maps to -1, which makes decode()
  // reject it in the first two places of a group.
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return v;
}();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string encode(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes form a 24-bit number, read as four 6-bit indices: "Man" is 0x4D616E, giving 19,
    // 22, 5, 46, or "TWFu".
    std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // Missing low bits are zero and "=" fills the group: "M" gives "TQ==", "Ma" gives "TWE=".
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t{p[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string encode_mime(std::string_view data) {
  std::string flat = encode(data);
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 + 1);
  for (std::size_t i = 0; i < flat.size(); i += 76) {
    // append() stops at the end of flat, so the last line may be shorter.
    out.append(flat, i, 76);
    out += '\n';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (!is_space(c)) s += c;
  // Padding is required, since only whole groups of four pass. Empty or all-space text passes and
  // decodes to an empty string.
  if (s.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    bool last = i + 4 == s.size();
    int a = kValues[static_cast<unsigned char>(s[i])];
    int b = kValues[static_cast<unsigned char>(s[i + 1])];
    if (a < 0 || b < 0) return std::nullopt;
    char c3 = s[i + 2], c4 = s[i + 3];
    // Padding may only end the last group, and "=" in third place needs another in fourth. One
    // byte comes out; the low four bits of b are dropped unchecked.
    if (c3 == '=') {
      if (!last || c4 != '=') return std::nullopt;
      out += static_cast<char>((a << 2) | (b >> 4));
      break;
    }
    int c = kValues[static_cast<unsigned char>(c3)];
    if (c < 0) return std::nullopt;
    if (c4 == '=') {
      if (!last) return std::nullopt;
      out += static_cast<char>((a << 2) | (b >> 4));
      out += static_cast<char>(((b & 15) << 4) | (c >> 2));
      break;
    }
    int d = kValues[static_cast<unsigned char>(c4)];
    if (d < 0) return std::nullopt;
    out += static_cast<char>((a << 2) | (b >> 4));
    // The masks remove bits already written to the previous byte, so each value fits in eight
    // bits.
    out += static_cast<char>(((b & 15) << 4) | (c >> 2));
    out += static_cast<char>(((c & 3) << 6) | d);
  }
  return out;
}

}  // namespace base64

}  // namespace velorin::core::media
