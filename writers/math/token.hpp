// The tokens of one TeX formula. A token is a small plain value: the text of
// a control word or a number lives once in the formula's `Names`, and the
// token holds its index, so token lists copy and move in bulk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velorin::writers::math {

// Interned texts of one formula: equal texts share one index.
class Names {
 public:
  // The index of `s`, added when new.
  std::uint32_t intern(std::string_view s);
  // The index of `s` when it is known.
  std::optional<std::uint32_t> find(std::string_view s) const;
  std::string_view operator[](std::uint32_t id) const {
    std::size_t start = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_).substr(start, ends_[id] - start);
  }
  std::size_t size() const { return ends_.size(); }

 private:
  std::size_t slot_of(std::string_view s, std::size_t hash) const;
  void grow();

  std::string bytes_;               // every text, one after the other
  std::vector<std::size_t> ends_;   // end of text i in bytes_
  std::vector<std::uint32_t> slots_;  // open addressing: index + 1, 0 when free
};

struct Token {
  enum class Kind : std::uint8_t { Command, Char, Number, Sub, Sup, Open, Close, Space };

  Kind kind = Kind::Space;
  // Command: the name (without backslash) and Number: the digits, as an
  // index into the formula's Names; Char: the scalar value; else 0.
  std::uint32_t value = 0;

  static constexpr Token command(std::uint32_t name) { return Token{Kind::Command, name}; }
  static constexpr Token character(char32_t ch) { return Token{Kind::Char, static_cast<std::uint32_t>(ch)}; }
  static constexpr Token number(std::uint32_t digits) { return Token{Kind::Number, digits}; }
  static constexpr Token of(Kind k) { return Token{k, 0}; }

  bool is(Kind k) const { return kind == k; }
  bool is_char(char32_t c) const { return kind == Kind::Char && value == static_cast<std::uint32_t>(c); }
  char32_t ch() const { return static_cast<char32_t>(value); }

  friend bool operator==(const Token&, const Token&) = default;
};
static_assert(std::is_trivially_copyable_v<Token> && sizeof(Token) == 8);

// A formula's tokens with the texts they refer to.
struct TokenList {
  Names names;
  std::vector<Token> tokens;

  std::string_view text(Token t) const { return names[t.value]; }
};

}  // namespace velorin::writers::math
