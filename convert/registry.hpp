// The reader and writer registries: the only place where format names meet
// reader and writer types.
#pragma once

#include "core/error.hpp"
#include "core/interfaces.hpp"

#include <string_view>

namespace velorin::convert::registry {

// A new reader for the input format `name` (matched exactly), the error
// "unsupported format: NAME" for a name no registry knows, or "format 'NAME'
// is recognized but not enabled in this build" for one not yet served.
core::Result<core::AnyReader> any_reader_for(std::string_view name);

// The same for output formats.
core::Result<core::AnyWriter> any_writer_for(std::string_view name);

}  // namespace velorin::convert::registry
