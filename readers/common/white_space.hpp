// Trimming of Unicode white space (the White_Space property) at the ends of
// a UTF-8 text, for the readers whose line tests use it.
#pragma once

#include <string_view>
#include <vector>

namespace velorin::readers::white_space {

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Empty or white space only.
bool is_white(std::string_view s);
// The words of s, split at runs of white space.
std::vector<std::string_view> words(std::string_view s);

}  // namespace velorin::readers::white_space
