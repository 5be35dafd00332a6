// Tokens of the native text format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/limits.hpp"

namespace velorin::readers::native {

struct Token {
  enum class Kind : std::uint8_t { LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Equals, Ident, Str, Num };
  Kind kind;
  std::string text;  // Ident, Str (decoded), Num (as written)
};

// The form messages show: "RBracket", "Ident(\"Para\")".
std::string printed(const Token& t);
std::string_view kind_name(Token::Kind k);

// Open brackets, parentheses and braces allowed at once.
inline constexpr std::size_t kMaxNesting = core::limits::kNativeNesting;

core::Result<std::vector<Token>> tokenize(std::string_view input);

}  // namespace velorin::readers::native
