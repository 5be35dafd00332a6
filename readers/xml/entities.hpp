// Character references of XML text: the five predefined entities and
// numeric references, ";" required. Also used by the OPML reader.
#pragma once

#include <string>
#include <string_view>

namespace velorin::readers::xml_entities {

// `text` with "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and numeric
// references to Unicode scalar values (U+0000 included) replaced; every other
// "&" stays as written.
std::string decode_entities(std::string_view text);

}  // namespace velorin::readers::xml_entities
