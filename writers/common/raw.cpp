/*
 * Lets raw content through only when its format name matches the writer's, folding ASCII letters
 * by hand so that the locale plays no part.
 */
#include "writers/common/raw.hpp"

namespace velorin::writers::common {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> raw_passthrough(std::string_view raw_format, std::string_view content,
                                           std::string_view writer_format,
                                           std::uint8_t trim_mode) {
  // Equal sizes let one index run over both names.
  if (raw_format.size() != writer_format.size()) return std::nullopt;
  for (std::size_t i = 0; i < raw_format.size(); ++i)
    if (ascii_lower(raw_format[i]) != ascii_lower(writer_format[i])) return std::nullopt;
  // "x\n\n" becomes "x\n" in mode 1 and "x" in mode 2.
  if (trim_mode == 1) {
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  } else if (trim_mode == 2) {
    while (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  }
  if (content.empty()) return std::nullopt;
  return std::string(content);
}

}  // namespace velorin::writers::common
