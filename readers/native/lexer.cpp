#include "readers/native/lexer.hpp"

#include <cstdio>

#include "ast/unicode.hpp"

namespace velorin::readers::native {
namespace {

core::Error fail(std::string message) { return core::Error::io(std::move(message)); }

bool is_space(char32_t c) { return unicode::is_white_space(c); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool printable(char32_t c) {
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
  return kNames[static_cast<int>(k)];
}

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

core::Result<std::vector<Token>> tokenize(std::string_view input) {
  std::u32string c = unicode::to_utf32(input);
  std::size_t n = c.size(), i = 0, open = 0;
  std::vector<Token> out;
  auto punct = [&](Token::Kind k) { out.push_back(Token{k, {}}); };
  while (true) {
    while (i < n && is_space(c[i])) ++i;
    if (i >= n) return out;
    char32_t ch = c[i];
    switch (ch) {
      case '(':
      case '[':
      case '{':
        if (++open > kMaxNesting) return fail("nesting deeper than 10000 levels");
        punct(ch == '(' ? Token::Kind::LParen : ch == '[' ? Token::Kind::LBracket : Token::Kind::LBrace);
        ++i;
        continue;
      case ')':
      case ']':
      case '}':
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
        if (i >= n) return fail("unterminated string literal");
        char32_t d = c[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d != '\\') {
          unicode::append_utf8(s, d);
          ++i;
          continue;
        }
        if (i + 1 >= n) return fail("dangling escape at end of string");
        char32_t e = c[i + 1];
        i += 2;
        auto code = [&](std::uint64_t v) -> core::Status {
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail("invalid character code " + std::to_string(v));
          unicode::append_utf8(s, static_cast<char32_t>(v));
          return {};
        };
        auto radix = [&](unsigned base) -> core::Status {
          std::uint64_t v = 0;
          std::size_t digits = 0;
          while (i < n) {
            char32_t d = c[i];
            int dv = -1;
            if (d >= '0' && d <= '9') dv = static_cast<int>(d - '0');
            else if (base == 16 && d >= 'a' && d <= 'f') dv = static_cast<int>(d - 'a' + 10);
            else if (base == 16 && d >= 'A' && d <= 'F') dv = static_cast<int>(d - 'A' + 10);
            if (dv < 0 || dv >= static_cast<int>(base)) break;
            v = v * base + static_cast<unsigned>(dv);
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
            char32_t k = c[i++];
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
              static constexpr std::pair<std::u32string_view, char32_t> kMnemonics[] = {
                  {U"NUL", 0},  {U"SOH", 1},  {U"STX", 2},  {U"ETX", 3},  {U"EOT", 4},  {U"ENQ", 5},  {U"ACK", 6},
                  {U"BEL", 7},  {U"DLE", 16}, {U"DC1", 17}, {U"DC2", 18}, {U"DC3", 19}, {U"DC4", 20}, {U"NAK", 21},
                  {U"SYN", 22}, {U"ETB", 23}, {U"CAN", 24}, {U"SUB", 26}, {U"ESC", 27}, {U"DEL", 127}, {U"BS", 8},
                  {U"HT", 9},   {U"LF", 10},  {U"VT", 11},  {U"FF", 12},  {U"CR", 13},  {U"SO", 14},  {U"SI", 15},
                  {U"EM", 25},  {U"FS", 28},  {U"GS", 29},  {U"RS", 30},  {U"US", 31},  {U"SP", 32}};
              std::size_t at = i - 1;
              bool found = false;
              for (const auto& [name, v] : kMnemonics) {
                if (c.compare(at, name.size(), name) == 0 && at + name.size() <= n) {
                  unicode::append_utf8(s, v);
                  i = at + name.size();
                  found = true;
                  break;
                }
              }
              if (!found) return fail("unknown control-code escape");
            } else if (is_space(e)) {
              while (i < n && is_space(c[i])) ++i;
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
      if (i >= n || !is_digit(c[i])) return fail("expected a digit");
      while (i < n && is_digit(c[i])) ++i;
      if (i < n && c[i] == '.') {
        ++i;
        while (i < n && is_digit(c[i])) ++i;
      }
      if (i < n && (c[i] == 'e' || c[i] == 'E')) {
        ++i;
        if (i < n && (c[i] == '+' || c[i] == '-')) ++i;
        while (i < n && is_digit(c[i])) ++i;
      }
      out.push_back(Token{Token::Kind::Num, unicode::to_utf8(std::u32string_view(c).substr(start, i - start))});
      continue;
    }
    if (ch == '_' || unicode::is_alphabetic(ch)) {
      std::size_t start = i++;
      while (i < n && (unicode::is_alphabetic(c[i]) || unicode::is_numeric(c[i]) || c[i] == '_' || c[i] == '\'')) ++i;
      out.push_back(Token{Token::Kind::Ident, unicode::to_utf8(std::u32string_view(c).substr(start, i - start))});
      continue;
    }
    std::string m = "unexpected character '";
    unicode::append_utf8(m, ch);
    return fail(m + "'");
  }
}

}  // namespace velorin::readers::native
