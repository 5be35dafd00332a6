// ZIP archives in memory: stored and deflated entries, no ZIP64, no
// encryption. Writing appends each entry as it is added; reading takes the
// whole archive as one buffer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace velorin::core::container::zip {

using Bytes = std::string;

struct CentralEntry {
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t offset = 0;
  std::uint16_t method = 0;
  std::uint16_t version = 10;
  bool non_ascii_name = false;
};

struct ZipEntry {
  std::string name;
  Bytes data;
  bool operator==(const ZipEntry&) const = default;
};

class ZipArchive {
 public:
  Result<void> store(std::string_view name, std::string_view data);
  // Deflates at level 6 and keeps the result only when it is smaller.
  Result<void> deflate(std::string_view name, std::string_view data);
  Result<void> write_entry(std::string_view name, std::string_view data, std::uint16_t method,
                           std::string_view stored, std::uint16_t version);
  // Appends the central directory and end record; the archive is spent.
  Result<Bytes> finish() &&;

 private:
  Bytes bytes_;
  std::vector<CentralEntry> entries_;
};

Result<std::vector<ZipEntry>> read(std::string_view archive);
// Last duplicate name wins; ordered by the names' bytes.
Result<std::map<std::string, Bytes>> read_map(std::string_view archive);

std::uint32_t crc32(std::string_view data);

// Raw DEFLATE (no zlib or gzip wrapper).
Bytes deflate_raw(std::string_view data, int level = 6);
// Fails (nullopt-like false) on a corrupt or incomplete stream or when the
// output would exceed `limit`; `out` then holds nothing meaningful.
bool inflate_raw(std::string_view data, std::size_t limit, Bytes& out);

}  // namespace velorin::core::container::zip
