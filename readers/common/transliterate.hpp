// ASCII transliteration for heading identifiers derived from heading text.
// The variants differ only in which accented letters they map; ASCII is
// copied unchanged and every other character is dropped.
#pragma once

#include <string>
#include <string_view>

namespace velorin::readers::transliterate {

std::string rst_asciify(std::string_view text);
std::string docx_asciify(std::string_view text);
std::string fold_to_ascii(std::string_view text);
std::string transliterate_ascii(std::string_view text);

}  // namespace velorin::readers::transliterate
