/*
 * Packs and unpacks ZIP archives held wholly in memory, without ZIP64. Writing appends an entry's
 * local header and data to one byte string straight away and records its CRC, sizes and offset;
 * finishing turns those records into the central directory and hands the bytes over. Reading runs
 * the other way, from the end record at the tail to the central directory and from there to the
 * data of each entry. Ranges are checked before the bytes are read, and declared sizes are added
 * up before inflating.
 */
#include "core/container/zip.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <memory>

#include "ast/unicode.hpp"
#include "core/limits.hpp"

namespace velorin::core::container::zip {

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
// A raw DEFLATE stream expands at most about 1032 times; a declared size
// beyond that bound cannot be reached, so it never sizes an allocation.
constexpr std::uint64_t kMaxExpansion = limits::kDeflateRatio;

// What one archive may unpack to in total (stored plus inflated bytes): a
// generous multiple of its own size, never below 256 MiB nor above 4 GiB, so
// that a small archive cannot ask for gigabytes of memory.
std::uint64_t expansion_limit(std::size_t archive_size) {
  constexpr std::uint64_t kFloor = limits::kZipExpansionFloor;
  constexpr std::uint64_t kCeiling = limits::kZipExpansionCeiling;
  // Widened before multiplying, so the product is not cut to 32 bits where size_t has only 32.
  std::uint64_t scaled = static_cast<std::uint64_t>(archive_size) * limits::kZipExpansionPerByte;
  return std::min(kCeiling, std::max(kFloor, scaled));
}

// Low byte first, as ZIP fields are laid out; bits above the sixteenth are dropped, so callers
// check ranges beforehand. Through put32, 0x04034b50 becomes the bytes 50 4B 03 04.
void put16(Bytes& b, std::uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// The caller must have checked that both bytes lie inside `s`. The casts keep a byte of 0x80 or
// more from being sign-extended where char is signed.
std::uint32_t get16(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
std::uint32_t get32(std::string_view s, std::size_t at) { return get16(s, at) | (get16(s, at + 2) << 16); }

Error corrupt(std::string reason) { return Error::container("corrupt zip archive: " + std::move(reason)); }
const std::string kTooBig = "zip archive exceeds 4 GiB (ZIP64 is unsupported)";

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

std::uint32_t crc32(std::string_view data) {
  return static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

// An empty result means failure, since even empty input packs to at least a byte;
// ZipArchive::deflate then stores the data instead.
Bytes deflate_raw(std::string_view data, int level) {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(level));
  if (!c) return {};
  // Uninitialised: the packed stream is mostly far smaller than its bound,
  // and the pages it never reaches are never touched.
  const std::size_t bound = libdeflate_deflate_compress_bound(c.get(), data.size());
  auto buf = std::make_unique_for_overwrite<char[]>(bound);
  std::size_t n = libdeflate_deflate_compress(c.get(), data.data(), data.size(), buf.get(), bound);
  return Bytes(buf.get(), n);
}

// Succeeds with at most `limit` bytes in `out`. A stream that ends earlier succeeds too, because
// passing `got` makes libdeflate report the length rather than an error; a caller that knows the
// exact size must compare it.
bool inflate_raw(std::string_view data, std::size_t limit, Bytes& out) {
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  if (!d) return false;
  // With a ratio of 1032, a 10-byte stream gets a bound of 10 * 1032 + 64 = 10384 bytes, even if
  // its entry declares gigabytes.
  std::uint64_t bound = static_cast<std::uint64_t>(data.size()) * kMaxExpansion + 64;
  std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(limit, bound));
  // Uninitialised so that pages the stream never reaches are never touched.
  auto buf = std::make_unique_for_overwrite<char[]>(cap ? cap : 1);
  std::size_t got = 0;
  auto r = libdeflate_deflate_decompress(d.get(), data.data(), data.size(), buf.get(), cap, &got);
  if (r == LIBDEFLATE_SUCCESS) {
    out.assign(buf.get(), got);
    return true;
  }
  // Out of space only means "over the limit" when the cap was the limit
  // itself; when the expansion bound cut it, the stream cannot be valid.
  out.clear();
  return false;
}

// `data` is the original content, used for the CRC and the uncompressed size; `stored` is what
// goes into the archive, and is the same view for method 0. The size checks come before the first
// append, so a refused entry leaves the archive as it was.
Result<void> ZipArchive::write_entry(std::string_view name, std::string_view data, std::uint16_t method,
                                     std::string_view stored, std::uint16_t version) {
  if (data.size() > kMax32 || stored.size() > kMax32 || bytes_.size() > kMax32 || name.size() > 0xFFFF)
    return Error::container("zip entry '" + std::string(name) + "' exceeds 4 GiB (ZIP64 is unsupported)");
  bool non_ascii = false;
  for (unsigned char b : name) non_ascii |= b >= 0x80;
  CentralEntry e;
  e.name = std::string(name);
  e.crc32 = data.empty() ? 0 : crc32(data);
  e.compressed_size = static_cast<std::uint32_t>(stored.size());
  e.uncompressed_size = static_cast<std::uint32_t>(data.size());
  // Taken before the header is appended, so it points at this entry's local header.
  e.offset = static_cast<std::uint32_t>(bytes_.size());
  e.method = method;
  e.version = version;
  e.non_ascii_name = non_ascii;

  // 30 is the fixed part of a local header, before the name.
  bytes_.reserve(bytes_.size() + 30 + name.size() + stored.size());
  put32(bytes_, 0x04034b50);
  put16(bytes_, version);
  // Flag bit 11 declares the name to be UTF-8.
  put16(bytes_, non_ascii ? 0x0800 : 0);
  put16(bytes_, method);
  put16(bytes_, 0);   // time 00:00:00
  // A DOS date is (year - 1980) << 9 | month << 5 | day, here 0 + 32 + 1. A constant date keeps
  // the output independent of the clock.
  put16(bytes_, 33);  // date 1980-01-01
  put32(bytes_, e.crc32);
  put32(bytes_, e.compressed_size);
  put32(bytes_, e.uncompressed_size);
  put16(bytes_, static_cast<std::uint32_t>(name.size()));
  put16(bytes_, 0);
  bytes_.append(name);
  bytes_.append(stored);
  entries_.push_back(std::move(e));
  return {};
}

Result<void> ZipArchive::store(std::string_view name, std::string_view data) {
  return write_entry(name, data, 0, data, 10);
}

// Keeps the packed form only if it is smaller. Empty data is therefore stored, as no stream is
// shorter than 0 bytes.
Result<void> ZipArchive::deflate(std::string_view name, std::string_view data) {
  Bytes packed = deflate_raw(data, 6);
  if (!packed.empty() && packed.size() < data.size()) return write_entry(name, data, 8, packed, 20);
  return store(name, data);
}

Result<Bytes> ZipArchive::finish() && {
  if (bytes_.size() > kMax32) return Error::container(kTooBig);
  std::size_t cd_offset = bytes_.size();
  for (const auto& e : entries_) {
    put32(bytes_, 0x02014b50);
    put16(bytes_, 20);
    put16(bytes_, e.version);
    put16(bytes_, e.non_ascii_name ? 0x0800 : 0);
    put16(bytes_, e.method);
    put16(bytes_, 0);
    put16(bytes_, 33);
    put32(bytes_, e.crc32);
    put32(bytes_, e.compressed_size);
    put32(bytes_, e.uncompressed_size);
    put16(bytes_, static_cast<std::uint32_t>(e.name.size()));
    // No extra field, no comment, disk 0, and no internal or external attributes.
    put16(bytes_, 0);
    put16(bytes_, 0);
    put16(bytes_, 0);
    put16(bytes_, 0);
    put32(bytes_, 0);
    put32(bytes_, e.offset);
    bytes_.append(e.name);
  }
  if (entries_.size() > 0xFFFF)
    return Error::container("zip archive has more than 65,535 entries (ZIP64 is unsupported)");
  if (bytes_.size() > kMax32) return Error::container(kTooBig);
  // Measured before the end record is appended, which does not count as part of the directory.
  std::size_t cd_size = bytes_.size() - cd_offset;
  put32(bytes_, 0x06054b50);
  put16(bytes_, 0);
  put16(bytes_, 0);
  put16(bytes_, static_cast<std::uint32_t>(entries_.size()));
  put16(bytes_, static_cast<std::uint32_t>(entries_.size()));
  put32(bytes_, static_cast<std::uint32_t>(cd_size));
  put32(bytes_, static_cast<std::uint32_t>(cd_offset));
  put16(bytes_, 0);
  entries_.clear();
  return std::move(bytes_);
}

Result<std::vector<ZipEntry>> read(std::string_view in) {
  const std::size_t n = in.size();
  if (n < 22) return corrupt("missing end-of-central-directory record");
  std::size_t eocd = std::string_view::npos;
  std::size_t last = n - 22;
  // A comment of up to 65535 bytes may follow the 22-byte end record, so the search goes backwards
  // over that span. For n = 100000, `last` is 99978 and `first` is 34443, both tested.
  std::size_t first = last > 65535 ? last - 65535 : 0;
  for (std::size_t p = last + 1; p-- > first;) {
    if (in[p] == 0x50 && in[p + 1] == 0x4B && in[p + 2] == 0x05 && in[p + 3] == 0x06) {
      eocd = p;
      break;
    }
  }
  if (eocd == std::string_view::npos) return corrupt("missing end-of-central-directory record");
  std::vector<ZipEntry> out;
  std::uint32_t count = get16(in, eocd + 10);
  if (count == 0) return out;
  std::uint64_t pos = get32(in, eocd + 16);
  // Subtracts only once `at <= n` holds, so neither side can wrap.
  auto fits = [&](std::uint64_t at, std::uint64_t len) { return at <= n && len <= n - at; };
  const std::uint64_t limit = expansion_limit(n);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!fits(pos, 4)) return corrupt("truncated field");
    if (get32(in, pos) != 0x02014b50) return corrupt("bad central-directory signature");
    // Checked after the signature, so stray bytes near the end are reported as a bad signature
    // rather than as truncation.
    if (!fits(pos, 46)) return corrupt("truncated field");
    std::uint32_t name_len = get16(in, pos + 28);
    if (!fits(pos + 46, name_len)) return corrupt("truncated central-directory name");
    std::string_view name = in.substr(pos + 46, name_len);
    if (!unicode::is_valid_utf8(name)) return corrupt("non-UTF-8 entry name");
    std::uint32_t method = get16(in, pos + 10);
    std::uint32_t csize = get32(in, pos + 20);
    std::uint32_t usize = get32(in, pos + 24);
    std::uint32_t extra = get16(in, pos + 30);
    std::uint32_t comment = get16(in, pos + 32);
    std::uint64_t local = get32(in, pos + 42);
    if (!fits(local, 30)) return corrupt("truncated field");
    // The lengths come from the local header, whose extra field may differ from the directory's.
    // With `local` 100, a 5-byte name and no extra field, the data starts at 135.
    std::uint64_t data_at = local + 30 + get16(in, local + 26) + get16(in, local + 28);
    if (!fits(data_at, csize)) return corrupt("truncated entry data");
    std::string_view raw = in.substr(data_at, csize);
    // Declared sizes are checked before anything is inflated.
    total += method == 8 ? usize : csize;
    if (total > limit) return Error::container("zip archive expands beyond " + std::to_string(limit) + " bytes");
    ZipEntry e{std::string(name), {}};
    if (method == 0) {
      e.data = std::string(raw);
    } else if (method == 8) {
      // The declared size is the limit, so a longer stream fails here and a shorter one at the
      // next check.
      if (!inflate_raw(raw, usize, e.data)) return corrupt("DEFLATE decode failed");
      if (e.data.size() < usize) return corrupt("DEFLATE size disagrees with declared size");
    } else {
      return corrupt("unsupported compression method " + std::to_string(method));
    }
    out.push_back(std::move(e));
    pos += 46ull + name_len + extra + comment;
  }
  return out;
}

Result<std::map<std::string, Bytes>> read_map(std::string_view archive) {
  auto entries = read(archive);
  if (!entries) return entries.error();
  std::map<std::string, Bytes> out;
  // When a name occurs twice, the later entry replaces the earlier one.
  for (auto& e : *entries) out[std::move(e.name)] = std::move(e.data);
  return out;
}

}  // namespace velorin::core::container::zip
