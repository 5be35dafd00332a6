// Format specs ("name+ext-ext"), each format's default extensions and the
// extensions it supports.
#pragma once

#include "core/error.hpp"
#include "core/extensions.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velorin::convert::format_spec {

struct ParsedSpec {
    std::string base;  // the format name as written
    core::Extensions extensions;
};

// Writer side: starts from the writer-side default set of the base name.
core::Result<ParsedSpec> parse_format_spec(std::string_view spec);
// Reader side: starts from the reader-side default set of the base name.
core::Result<ParsedSpec> parse_reader_format_spec(std::string_view spec);

// Writer-side default set; empty for a name without one.
core::Extensions default_extensions(std::string_view name);
// Reader-side default set (the writer-side set for most names).
core::Extensions reader_default_extensions(std::string_view name);
// The extensions a switch may name for this format; none for a format that
// no registry knows (which is not the same as an empty set).
std::optional<core::Extensions> supported_extensions(std::string_view name);

}  // namespace velorin::convert::format_spec
