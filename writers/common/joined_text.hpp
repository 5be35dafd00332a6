// A text put together at compile time from named pieces, so that a piece
// several fixed texts carry (a part of a page template) is written once and
// the whole is still one constant.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace velorin::writers::common {

template <const std::string_view&... Pieces>
class JoinedText {
  static constexpr std::size_t kSize = (Pieces.size() + ... + 0);
  static constexpr std::array<char, kSize> kChars = [] {
    std::array<char, kSize> chars{};
    std::size_t at = 0;
    ((std::copy(Pieces.begin(), Pieces.end(), chars.begin() + at), at += Pieces.size()), ...);
    return chars;
  }();

 public:
  static constexpr std::string_view value{kChars.data(), kSize};
};

// The pieces one after the other.
template <const std::string_view&... Pieces>
inline constexpr std::string_view joined_text = JoinedText<Pieces...>::value;

}  // namespace velorin::writers::common
