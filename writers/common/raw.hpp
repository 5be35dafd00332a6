// Raw passthrough and the clean-prefix scan of character escapers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::writers::common {

// The raw content when its format names the writer's format (ASCII case
// ignored), trimmed by mode: 0 keeps it, 1 drops one trailing line feed, 2
// drops every trailing line feed. Nothing when the formats differ or the
// trimmed content is empty.
std::optional<std::string> raw_passthrough(std::string_view raw_format, std::string_view content,
                                           std::string_view writer_format,
                                           std::uint8_t trim_mode);

// Number of leading bytes the escaper's predicate does not flag.
template <typename Pred>
std::size_t clean_prefix_len(std::string_view bytes, Pred&& needs_escape) {
  std::size_t i = 0;
  while (i < bytes.size() && !needs_escape(static_cast<unsigned char>(bytes[i]))) ++i;
  return i;
}

}  // namespace velorin::writers::common
