// Whole-file reads for the few files a call may name (theme files, template
// partials).
#pragma once

#include <optional>
#include <string>

namespace velorin::convert {

// The file's bytes, or nothing when it cannot be read for any reason (missing,
// not permitted, a directory).
std::optional<std::string> read_whole_file(const std::string& path);

}  // namespace velorin::convert
