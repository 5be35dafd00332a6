/*
 * Turns native text into a flat vector of tokens, and prints a token back for display. tokenize
 * walks the UTF-8 bytes once with a single offset, skips white space, and picks a branch by the
 * next code point: punctuation, string, number or identifier. Strings are stored with their
 * escapes already resolved, while numbers and identifiers keep their source spelling. The first
 * malformed construct ends the run with an error, so a caller gets the whole token list or none of
 * it. Brackets are counted to bound their depth, not matched by kind.
 */
#include "readers/native/lexer.hpp"

#include <cstdio>

#include "ast/unicode.hpp"

namespace velorin::readers::native {
namespace {

core::Error fail(std::string message) { return core::Error::io(std::move(message)); }

bool is_space(char32_t c) { return unicode::is_white_space(c); }
// ASCII digits only, one byte each in UTF-8; the numeric escape in tokenize relies on that when it
// steps back one byte.
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool printable(char32_t c) {
  // The plain space has to be let through first, since its own category, Zs, is refused below.
  if (c == ' ') return true;
  // Not printable: controls, format, surrogates, private use, unassigned,
  // line and paragraph separators, and spaces other than U+0020.
  using C = unicode::Category;
  switch (unicode::category(c)) {
    case C::Cc: case C::Cf: case C::Cs: case C::Co: case C::Cn: case C::Zl: case C::Zp: case C::Zs: return false;
    default: return true;
  }
}

}  // namespace

std::string_view kind_name(Token::Kind k) {
  static constexpr std::string_view kNames[] = {"LParen", "RParen", "LBracket", "RBracket", "LBrace", "RBrace",
                                                "Comma",  "Equals", "Ident",    "Str",      "Num"};
  // The enumerator's value is the index, so the array must list the names in the order of
  // Token::Kind.
  return kNames[static_cast<int>(k)];
}

// Punctuation prints as its bare name, such as Comma; identifiers, strings and numbers add their
// text quoted and escaped, so a string holding a"b prints as Str("a\"b").
std::string printed(const Token& t) {
  std::string out(kind_name(t.kind));
  if (t.kind != Token::Kind::Ident && t.kind != Token::Kind::Str && t.kind != Token::Kind::Num) return out;
  out += "(\"";
  for (std::size_t i = 0; i < t.text.size();) {
    char32_t c = unicode::decode_utf8(t.text, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (!printable(c) || unicode::is_grapheme_extend(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          unicode::append_utf8(out, c);
        }
    }
  }
  out += "\")";
  return out;
}

namespace {

// The code point at i of UTF-8 text and its length in bytes.
char32_t peek(std::string_view c, std::size_t i, std::size_t& len) {
  // The caller must make sure i is inside the text. ASCII bytes skip the decoder; otherwise the
  // length is how far the decoder moved j.
  auto b = static_cast<unsigned char>(c[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  std::size_t j = i;
  char32_t cp = unicode::decode_utf8(c, j);
  len = j - i;
  return cp;
}

bool is_ident_char(char32_t ch) {
  // Digits and the apostrophe may continue a name but not start one: tokenize opens an identifier
  // only on "_" or an alphabetic character, so x' is one token.
  if (ch < 0x80) return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '\'';
  return unicode::is_alphabetic(ch) || unicode::is_numeric(ch);
}

}  // namespace

// Works on the UTF-8 text itself: runs of literal text are copied whole.
core::Result<std::vector<Token>> tokenize(std::string_view c) {
  // i is a byte offset, not a character count. len is shared scratch that each peek overwrites, so
  // it must be used before the next peek or skip_space.
  std::size_t n = c.size(), i = 0, open = 0, len = 0;
  std::vector<Token> out;
  // Native text averages more than four bytes a token; reserving spares
  // the copies of a growing array (untouched pages cost nothing).
  out.reserve(n / 4 + 16);
  auto punct = [&](Token::Kind k) { out.push_back(Token{k, {}}); };
  auto skip_space = [&] {
    while (i < n) {
      char32_t ch = peek(c, i, len);
      if (!is_space(ch)) break;
      i += len;
    }
  };
  while (true) {
    skip_space();
    // The one successful way out; the list carries no end marker, and empty or blank text gives an
    // empty vector.
    if (i >= n) return out;
    char32_t ch = peek(c, i, len);
    switch (ch) {
      case '(':
      case '[':
      case '{':
        // The message spells the limit out, so it has to be changed together with kMaxNesting.
        if (++open > kMaxNesting) return fail("nesting deeper than 10000 levels");
        punct(ch == '(' ? Token::Kind::LParen : ch == '[' ? Token::Kind::LBracket : Token::Kind::LBrace);
        ++i;
        continue;
      case ')':
      case ']':
      case '}':
        // One counter serves all three bracket kinds. A stray closer still yields its token; the
        // test keeps the unsigned count from wrapping below zero.
        if (open > 0) --open;
        punct(ch == ')' ? Token::Kind::RParen : ch == ']' ? Token::Kind::RBracket : Token::Kind::RBrace);
        ++i;
        continue;
      case ',': punct(Token::Kind::Comma); ++i; continue;
      case '=': punct(Token::Kind::Equals); ++i; continue;
      default: break;
    }
    if (ch == '"') {
      ++i;
      std::string s;
      while (true) {
        // Scanning by bytes works because no byte of a multi-byte UTF-8 sequence can equal a quote
        // or a backslash. Line breaks in a string are plain text here.
        std::size_t run = i;
        while (run < n && c[run] != '"' && c[run] != '\\') ++run;
        s.append(c.data() + i, run - i);
        i = run;
        if (i >= n) return fail("unterminated string literal");
        if (c[i] == '"') {
          ++i;
          break;
        }
        if (i + 1 >= n) return fail("dangling escape at end of string");
        char32_t e = peek(c, i + 1, len);
        // Steps over the backslash and the character after it, so each case below starts just past
        // the escape letter.
        i += 1 + len;
        auto code = [&](std::uint64_t v) -> core::Status {
          // Surrogates and values past U+10FFFF are not Unicode scalar values and have no valid
          // UTF-8 form.
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail("invalid character code " + std::to_string(v));
          unicode::append_utf8(s, static_cast<char32_t>(v));
          return {};
        };
        auto radix = [&](unsigned base) -> core::Status {
          std::uint64_t v = 0;
          std::size_t digits = 0;
          while (i < n) {
            char d = c[i];
            int dv = -1;
            if (d >= '0' && d <= '9') dv = d - '0';
            else if (base == 16 && d >= 'a' && d <= 'f') dv = d - 'a' + 10;
            else if (base == 16 && d >= 'A' && d <= 'F') dv = d - 'A' + 10;
            if (dv < 0 || dv >= static_cast<int>(base)) break;
            v = v * base + static_cast<unsigned>(dv);
            // Checked after each digit, so v is below 2^32 before the next multiplication and the
            // 64-bit value cannot overflow however long the digit run is.
            if (v > 4294967295ull) return fail("character code out of range");
            ++digits;
            ++i;
          }
          if (digits == 0) return fail("empty numeric escape");
          return code(v);
        };
        switch (e) {
          case '"': s += '"'; break;
          case '\'': s += '\''; break;
          case '\\': s += '\\'; break;
          // Adds nothing but ends the escape before it: \12\&3 is code 12 followed by "3", where
          // \123 is the single code 123.
          case '&': break;
          case 'a': s += '\x07'; break;
          case 'b': s += '\x08'; break;
          case 'f': s += '\x0C'; break;
          case 'n': s += '\n'; break;
          case 'r': s += '\r'; break;
          case 't': s += '\t'; break;
          case 'v': s += '\x0B'; break;
          case '^': {
            if (i >= n) return fail("dangling control escape");
            char32_t k = peek(c, i, len);
            i += len;
            // Refused before the subtraction, which would wrap below "@". \^A gives 65 - 64 = 1,
            // and \^@ gives 0.
            if (k < 0x40) return fail("invalid control escape");
            if (auto st = code(k - 64); !st) return st.error();
            break;
          }
          case 'o': {
            if (auto st = radix(8); !st) return st.error();
            break;
          }
          case 'x': {
            if (auto st = radix(16); !st) return st.error();
            break;
          }
          default:
            if (is_digit(e)) {
              --i;  // the first digit belongs to the code
              if (auto st = radix(10); !st) return st.error();
            } else if (e >= 'A' && e <= 'Z') {
              static constexpr std::pair<std::string_view, char32_t> kMnemonics[] = {
                  {"NUL", 0},  {"SOH", 1},  {"STX", 2},  {"ETX", 3},  {"EOT", 4},  {"ENQ", 5},  {"ACK", 6},
                  {"BEL", 7},  {"DLE", 16}, {"DC1", 17}, {"DC2", 18}, {"DC3", 19}, {"DC4", 20}, {"NAK", 21},
                  {"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"SUB", 26}, {"ESC", 27}, {"DEL", 127}, {"BS", 8},
                  {"HT", 9},   {"LF", 10},  {"VT", 11},  {"FF", 12},  {"CR", 13},  {"SO", 14},  {"SI", 15},
                  {"EM", 25},  {"FS", 28},  {"GS", 29},  {"RS", 30},  {"US", 31},  {"SP", 32}};
              // i is already past the first letter, which is one byte long, so the name starts at
              // i - 1.
              std::size_t at = i - 1;
              bool found = false;
              // The first match wins, so SOH must stay ahead of SO, its prefix: \SOH is code 1,
              // and \SO\&H is code 14 followed by "H". Near the end of the text substr is cut
              // short and simply fails to match.
              for (const auto& [name, v] : kMnemonics) {
                if (c.substr(at, name.size()) == name) {
                  unicode::append_utf8(s, v);
                  i = at + name.size();
                  found = true;
                  break;
                }
              }
              if (!found) return fail("unknown control-code escape");
            } else if (is_space(e)) {
              // A string gap: white space between two backslashes adds nothing, so a long literal
              // can be broken across lines.
              skip_space();
              if (i >= n || c[i] != '\\') return fail("unterminated string gap");
              ++i;
            } else {
              std::string m = "unknown string escape '\\";
              unicode::append_utf8(m, e);
              return fail(m + "'");
            }
        }
      }
      out.push_back(Token{Token::Kind::Str, std::move(s)});
      continue;
    }
    if (ch == '-' || is_digit(ch)) {
      std::size_t start = i;
      if (ch == '-') ++i;
      // Checks the bound itself, so the loops below can run up to the end of the text.
      auto digit_at = [&](std::size_t k) { return k < n && is_digit(static_cast<unsigned char>(c[k])); };
      if (!digit_at(i)) return fail("expected a digit");
      while (digit_at(i)) ++i;
      if (i < n && c[i] == '.') {
        ++i;
        while (digit_at(i)) ++i;
      }
      if (i < n && (c[i] == 'e' || c[i] == 'E')) {
        ++i;
        if (i < n && (c[i] == '+' || c[i] == '-')) ++i;
        while (digit_at(i)) ++i;
      }
      // The slice is kept as written, sign and exponent included: -1.5e+3 is one token, and no
      // value is computed here.
      out.push_back(Token{Token::Kind::Num, std::string(c.substr(start, i - start))});
      continue;
    }
    if (ch == '_' || unicode::is_alphabetic(ch)) {
      std::size_t start = i;
      // len still holds the width of ch from the peek at the top of the loop, as nothing on this
      // path has overwritten it.
      i += len;
      while (i < n) {
        char32_t d = peek(c, i, len);
        if (!is_ident_char(d)) break;
        i += len;
      }
      out.push_back(Token{Token::Kind::Ident, std::string(c.substr(start, i - start))});
      continue;
    }
    std::string m = "unexpected character '";
    unicode::append_utf8(m, ch);
    return fail(m + "'");
  }
}

}  // namespace velorin::readers::native
