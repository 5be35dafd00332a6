/*
 * Cuts RTF input into tokens on demand, each call resuming at the shared read position. The
 * constructor settles once whether characters are decoded as UTF-8 or taken as single bytes. Names
 * and binary data are slices of the input, so its buffer must outlive the tokens. Group nesting
 * isn't checked here.
 */
#include "readers/rtf/lexer.hpp"

#include "ast/unicode.hpp"

namespace velorin::readers::rtf::lexer {

namespace {
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
}  // namespace

Lexer::Lexer(std::string_view input) : in_(input), utf8_(unicode::is_valid_utf8(input)) {}

// Needs a position before the end; decoding moves a copy, so the real one stays.
char32_t Lexer::peek_char() const {
  if (!utf8_) return static_cast<unsigned char>(in_[pos_]);
  std::size_t p = pos_;
  return unicode::decode_utf8(in_, p);
}

char32_t Lexer::take_char() {
  if (!utf8_) return static_cast<unsigned char>(in_[pos_++]);
  return unicode::decode_utf8(in_, pos_);
}

bool Lexer::next(Token& t) {
  // Callers reuse one token, so a parameter from the last word must not linger.
  t = Token{};
  while (!at_end()) {
    char32_t c = take_char();
    // Bare line ends are dropped, but after a backslash they reach the caller as control symbols.
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ' ') {
      t.kind = Token::Kind::Space;
      return true;
    }
    if (c == '{') {
      t.kind = Token::Kind::GroupStart;
      return true;
    }
    if (c == '}') {
      t.kind = Token::Kind::GroupEnd;
      return true;
    }
    if (c != '\\') {
      t.kind = Token::Kind::Char;
      t.ch = c;
      return true;
    }
    if (at_end()) return false;  // a final lone backslash
    char32_t d = peek_char();
    if (is_letter(d)) {
      std::size_t start = pos_;
      while (!at_end() && is_letter(static_cast<unsigned char>(in_[pos_]))) ++pos_;
      t.kind = Token::Kind::ControlWord;
      t.name = in_.substr(start, pos_ - start);
      if (at_end()) return true;
      std::size_t p = pos_;
      bool negative = false;
      // `p` probes ahead: in "\b-x" no digit follows, so the hyphen stays text.
      if (in_[p] == '-') {
        negative = true;
        ++p;
      }
      std::size_t digits_start = p;
      std::uint64_t value = 0;
      bool overflow = false;
      while (p < in_.size() && is_digit(static_cast<unsigned char>(in_[p]))) {
        unsigned dv = static_cast<unsigned>(in_[p] - '0');
        // Tested before multiplying, so the value cannot wrap; the remaining digits are still
        // consumed.
        if (value > (UINT64_MAX - dv) / 10) overflow = true;
        else value = value * 10 + dv;
        ++p;
      }
      if (p > digits_start) {
        pos_ = p;
        // Past 64 bits the word loses its parameter; within them it is clamped, so 3000000000
        // becomes 2147483647.
        if (!overflow && value <= static_cast<std::uint64_t>(INT64_MAX)) {
          std::int64_t v = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
          if (v < INT32_MIN) v = INT32_MIN;
          if (v > INT32_MAX) v = INT32_MAX;
          t.has_param = true;
          t.param = static_cast<std::int32_t>(v);
        }
      }
      // Only one space is the word's delimiter; anything else is the next token.
      if (!at_end() && in_[pos_] == ' ') ++pos_;
      // Runs after the delimiter space is gone, so the count starts at the first data byte. Braces
      // inside the data never become tokens, and a count past the end is cut to what remains.
      if (t.name == "bin" && t.has_param && t.param > 0) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(t.param), in_.size() - pos_);
        t.kind = Token::Kind::BinData;
        t.data = in_.substr(pos_, n);
        pos_ += n;
      }
      return true;
    }
    if (d == '\'') {
      take_char();
      if (pos_ + 1 < in_.size() + 0 && !at_end()) {
        std::size_t save = pos_;
        char32_t h1 = take_char();
        // In UTF-8 the first character may have used up both bytes.
        if (!at_end()) {
          char32_t h2 = take_char();
          int a = hex_value(h1), b = hex_value(h2);
          if (a >= 0 && b >= 0) {
            t.kind = Token::Kind::HexByte;
            // "\'e9" gives 14 * 16 + 9 = 233, a byte still to be mapped through a code page.
            t.ch = static_cast<char32_t>(a * 16 + b);
            return true;
          }
        }
        // Rereads what followed the quote, so the brace in "\'4}" still closes its group.
        pos_ = save;
      }
      continue;  // "\'" without two hex digits is skipped
    }
    t.kind = Token::Kind::ControlSymbol;
    t.ch = take_char();
    return true;
  }
  return false;
}

}  // namespace velorin::readers::rtf::lexer
