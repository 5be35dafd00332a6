// Pieces shared by the template parser, renderer and pipes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/template/template.hpp"

namespace velorin::core::templates::detail {

// Byte length of the Unicode white-space character at s[i], or 0.
std::size_t space_len(std::string_view s, std::size_t i);

// Removes Unicode white space at both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);

// Number of scalar values (a malformed byte counts as one).
std::size_t char_count(std::string_view s);

// The text form read as a signed integer: an optional "-" then ASCII digits,
// within 64 bits.
std::optional<std::int64_t> as_int(const Value& v);

// A new value: `v` transformed by `pipe`. Throws TemplateError only for a
// block pipe whose padding could not sensibly be built.
Value apply(const Value& v, const Pipe& pipe);

}  // namespace velorin::core::templates::detail
