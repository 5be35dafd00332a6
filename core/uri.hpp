// Percent-escaping and decoding of link targets, shared by the readers and the writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velorin::core::uri {

// The text with each byte the predicate picks as %XX (upper-case hexadecimal
// digits) and the others copied. The predicate is called once per byte, in
// order, as `pick(text, index)`, so it may look around the byte or keep state.
template <class Pick>
std::string percent_encode_if(std::string_view text, Pick&& pick) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Runs of bytes that stay go out in one append.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!pick(text, i)) continue;
    out.append(text.data() + run, i - run);
    const auto c = static_cast<unsigned char>(text[i]);
    const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(esc, 3);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  return out;
}

// Tab, line feed, form feed, carriage return, space and " < > [ ] ^ ` { | }
// become %XX with upper-case hexadecimal digits; everything else is copied.
std::string escape_uri(std::string_view text);

// Whether `escape_uri` would change the text.
bool needs_escape(std::string_view text);

// %XX decoded as bytes (a % not followed by two hexadecimal digits stays),
// then read as UTF-8 with U+FFFD for bad sequences.
std::string percent_decode(std::string_view text);
// The bytes the escapes stand for, valid UTF-8 or not.
std::string percent_decode_bytes(std::string_view text);

}  // namespace velorin::core::uri
