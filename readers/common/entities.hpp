// HTML named character references and the decoding of one "&...;" reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velorin::readers::entities {

struct NamedReference {
  std::string_view name;  // without "&" and ";"
  std::string_view text;  // one or two characters, UTF-8
};

// The whole table, sorted by the bytes of the name.
std::span<const NamedReference> table();

// Exact, case-sensitive lookup of a name given without "&" and ";".
std::optional<std::string_view> lookup_named(std::string_view name);

// The UTF-8 text of a numeric reference's value: 0, surrogates and values
// beyond U+10FFFF become U+FFFD.
std::string code_point_text(std::uint32_t value);

struct Reference {
  std::string text;
  std::size_t end;  // index just after the ";"
};

// Decodes the reference whose "&" stands at index `amp` of a buffer of code
// points. Digit and name runs stop at `limit`; the ";" may sit at `limit`.
// Hexadecimal references ("&#x...;") are read only when `allow_hex` is set.
std::optional<Reference> read_reference(std::u32string_view chars, std::size_t amp, std::size_t limit,
                                        bool allow_hex = true);

}  // namespace velorin::readers::entities
