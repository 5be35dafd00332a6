// RTF tokens, read one at a time from the input bytes: the input is UTF-8
// when all of it is valid UTF-8, and Latin-1 otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velorin::readers::rtf::lexer {

struct Token {
  enum class Kind : std::uint8_t { GroupStart, GroupEnd, ControlWord, ControlSymbol, HexByte, BinData, Char, Space };
  Kind kind = Kind::Char;
  bool has_param = false;
  std::int32_t param = 0;
  char32_t ch = 0;         // ControlSymbol, HexByte (the byte), Char
  std::string_view name;   // ControlWord: ASCII letters, a slice of the input
  std::string_view data;   // BinData: bytes of the input

  bool is_word(std::string_view n) const { return kind == Kind::ControlWord && name == n; }
  bool is_symbol(char32_t c) const { return kind == Kind::ControlSymbol && ch == c; }
};

class Lexer {
 public:
  explicit Lexer(std::string_view input);
  // The next token, or false at the end of the input.
  bool next(Token& t);
  // The input is read byte by byte: its characters above 0x7F are bytes of
  // the document's code page.
  bool bytes() const { return !utf8_; }
  // The next byte of the input as written (or the one `ahead` of it), not
  // yet a token, and taking it: the trail byte of a two-byte character is
  // never a control.
  std::optional<unsigned char> peek_byte(std::size_t ahead = 0) const {
    if (in_.size() - pos_ <= ahead) return std::nullopt;
    return static_cast<unsigned char>(in_[pos_ + ahead]);
  }
  void skip_byte() { ++pos_; }

 private:
  bool at_end() const { return pos_ >= in_.size(); }
  char32_t peek_char() const;
  char32_t take_char();

  std::string_view in_;
  std::size_t pos_ = 0;
  bool utf8_;
};

}  // namespace velorin::readers::rtf::lexer
