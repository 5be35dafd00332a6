// Percent-escaping and decoding of link targets, shared by the readers and the writers.
#pragma once

#include <string>
#include <string_view>

namespace velorin::core::uri {

// Tab, line feed, form feed, carriage return, space and " < > [ ] ^ ` { | }
// become %XX with upper-case hexadecimal digits; everything else is copied.
std::string escape_uri(std::string_view text);

// Whether `escape_uri` would change the text.
bool needs_escape(std::string_view text);

// %XX decoded as bytes (a % not followed by two hexadecimal digits stays),
// then read as UTF-8 with U+FFFD for bad sequences.
std::string percent_decode(std::string_view text);

}  // namespace velorin::core::uri
