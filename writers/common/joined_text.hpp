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

template <const std::string_view& Piece, std::size_t Spaces>
class IndentedText {
  static constexpr bool indents(std::size_t line_start) {
    return line_start < Piece.size() && Piece[line_start] != '$' && Piece[line_start] != '\n';
  }
  static constexpr std::size_t kSize = [] {
    std::size_t n = Piece.size();
    for (std::size_t i = 0; i < Piece.size(); ++i)
      if ((i == 0 || Piece[i - 1] == '\n') && indents(i)) n += Spaces;
    return n;
  }();
  static constexpr std::array<char, kSize> kChars = [] {
    std::array<char, kSize> chars{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < Piece.size(); ++i) {
      if ((i == 0 || Piece[i - 1] == '\n') && indents(i))
        for (std::size_t k = 0; k < Spaces; ++k) chars[at++] = ' ';
      chars[at++] = Piece[i];
    }
    return chars;
  }();

 public:
  static constexpr std::string_view value{kChars.data(), kSize};
};

// The piece with each line of text indented; template directive lines
// (those starting with "$") and empty lines stay as they are, so one piece
// serves a page at the margin and one nested in an element.
template <const std::string_view& Piece, std::size_t Spaces>
inline constexpr std::string_view indented_text = IndentedText<Piece, Spaces>::value;

}  // namespace velorin::writers::common
