// The line list of a reStructuredText parse and the small text utilities the
// whole reader shares. Columns count characters (Unicode scalar values);
// indentation counts U+0020 spaces only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "readers/common/white_space.hpp"

namespace velorin::readers::rst {

// One text per input line: no terminator, tabs expanded, trailing white
// space removed.
using Lines = std::vector<std::string>;

// Splits the input into the line list (CR LF and lone CR end lines too); a
// leading byte-order mark is dropped.
Lines preprocess(std::string_view text);

// The key under which reference names are compared: white-space runs as one
// space, ends trimmed, fully lower-cased.
std::string normalize_name(std::string_view text);

// The stored form of a URL: white space and " < > [ ] ^ ` { | } as
// percent-escaped UTF-8 bytes, everything else unchanged.
std::string escape_uri(std::string_view text);

// The line without min(n, indent_of(line)) leading spaces.
std::string_view dedent(std::string_view line, std::size_t n);

// Every character Unicode white space (the empty text included).
bool is_blank(std::string_view text);

// Leading U+0020 characters.
std::size_t indent_of(std::string_view line);

// ---- character helpers

// Byte offset of the character at index `chars` (the size when the text is
// shorter).
std::size_t byte_offset(std::string_view s, std::size_t chars);
// The text without its first `chars` characters.
inline std::string_view drop_chars(std::string_view s, std::size_t chars) {
  return s.substr(byte_offset(s, chars));
}
// Number of characters.
std::size_t char_count(std::string_view s);

// Trimming of Unicode white space.
using white_space::trim;
using white_space::trim_end;
using white_space::trim_start;

// Character length of the line trimmed at both ends.
inline std::size_t trimmed_length(std::string_view s) { return char_count(trim(s)); }

// The first character (U+FFFD for malformed UTF-8); the text must not be
// empty.
char32_t first_char(std::string_view s);

// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_words(std::string_view s);

}  // namespace velorin::readers::rst
