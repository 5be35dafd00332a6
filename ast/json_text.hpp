// Scanning JSON text with positioned messages: the layer under every JSON
// reader that reports faults as "<what> at line L column C" (highlight
// themes, notebooks). A reader derives from JsonText and builds its values
// as it goes; the scanner only knows JSON syntax.
//
// Positions: the line and column of the last byte read, lines counted from
// 1 and columns from 1 (0 before the first byte of a line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/unicode.hpp"

namespace velorin::json {

class JsonText {
 public:
  explicit JsonText(std::string_view s) : s_(s) {}

  // The first fault, with its position ("" while there is none).
  std::string error() const {
    if (what_.empty()) return {};
    return what_ + " at line " + std::to_string(error_line_) + " column " + std::to_string(error_col_);
  }
  const std::string& error_what() const { return what_; }
  std::size_t error_line() const { return error_line_; }
  std::size_t error_column() const { return error_col_; }

 protected:
  enum class Type { String, Number, Bool, Null, Array, Object, None };

  void bump() {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++i_;
  }
  bool at_end() const { return i_ >= s_.size(); }
  char cur() const { return s_[i_]; }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) bump();
  }
  bool fail(std::string_view what) {
    if (what_.empty()) {
      what_ = std::string(what);
      error_line_ = line_;
      error_col_ = col_;
    }
    return false;
  }
  bool eof(std::string_view what) { return fail(std::string("EOF while parsing ") + std::string(what)); }

  // After the document's value: only white space may follow.
  bool expect_end() {
    skip_ws();
    if (i_ < s_.size()) {
      bump();
      return fail("trailing characters");
    }
    return true;
  }

  // The kind of value at the cursor, after white space.
  Type peek_type() {
    skip_ws();
    if (i_ >= s_.size()) return Type::None;
    switch (s_[i_]) {
      case '"': return Type::String;
      case '{': return Type::Object;
      case '[': return Type::Array;
      case 't':
      case 'f': return Type::Bool;
      case 'n': return Type::Null;
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return Type::Number;
        return Type::None;
    }
  }

  bool literal(std::string_view word) {
    for (char c : word) {
      if (i_ >= s_.size()) return eof("a value");
      if (s_[i_] != c) {
        bump();
        return fail("expected ident");
      }
      bump();
    }
    return true;
  }

  // A string at its opening quote, unescaped into `out` (cleared first).
  bool read_string(std::string& out) {
    bump();
    out.clear();
    while (true) {
      if (i_ >= s_.size()) return eof("a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        bump();
        return true;
      }
      if (c < 0x20) {
        bump();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        bump();
        if (i_ >= s_.size()) return eof("a string");
        char e = s_[i_];
        bump();
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            std::uint32_t cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                if (i_ >= s_.size()) return eof("a string");
                return fail("unpaired surrogate in hex escape");
              }
              bump();
              bump();
              std::uint32_t lo;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("unpaired surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return fail("unpaired surrogate in hex escape");
            }
            unicode::append_utf8(out, cp);
            break;
          }
          default:
            return fail("invalid escape");
        }
        continue;
      }
      // A run of ordinary bytes; UTF-8 must be well formed. No line feed can
      // occur in it, so the column moves by the run's length.
      std::size_t start = i_;
      while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' && static_cast<unsigned char>(s_[i_]) >= 0x20) ++i_;
      std::string_view run = s_.substr(start, i_ - start);
      std::size_t bad = 0;
      std::size_t ok = unicode::valid_utf8_prefix(run, &bad);
      col_ += ok;
      if (ok < run.size()) {
        i_ = start + ok + 1;
        ++col_;
        return fail("invalid unicode code point");
      }
      out.append(run);
    }
  }

  // A number at its first character: its text, and whether it has a
  // fraction or an exponent.
  bool scan_number(std::string_view& text, bool& is_float) {
    std::size_t start = i_;
    if (s_[i_] == '-') bump();
    if (i_ >= s_.size()) return eof("a value");
    if (s_[i_] == '0') {
      bump();
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') bump();
    } else {
      bump();
      return fail("invalid number");
    }
    is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      bump();
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      bump();
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) bump();
      if (!digits()) return false;
    }
    text = s_.substr(start, i_ - start);
    return true;
  }

  // After a member or an element: ',' asks for more, `close` ends.
  enum class Next { More, End, Fail };
  Next after_item(char close, std::string_view what) {
    skip_ws();
    if (i_ >= s_.size()) {
      eof(what);
      return Next::Fail;
    }
    char c = s_[i_];
    bump();
    if (c == close) return Next::End;
    if (c != ',') {
      fail(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
      return Next::Fail;
    }
    skip_ws();
    if (i_ < s_.size() && s_[i_] == close) {
      bump();
      fail("trailing comma");
      return Next::Fail;
    }
    return Next::More;
  }

  // Members of an object whose '{' has been read; on_member(key) reads the
  // value (it may move the key). check_key sees each key before its ':', so
  // that a problem with the key itself is reported where the key ends.
  template <class F>
  bool read_members(F on_member) {
    return read_members(on_member, [](const std::string&) { return true; });
  }
  template <class F, class K>
  bool read_members(F on_member, K check_key) {
    skip_ws();
    if (i_ >= s_.size()) return eof("an object");
    if (s_[i_] == '}') {
      bump();
      return true;
    }
    std::string key;
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return eof("an object");
      if (s_[i_] != '"') {
        bump();
        return fail("key must be a string");
      }
      if (!read_string(key)) return false;
      skip_ws();
      if (!check_key(key)) return false;
      if (i_ >= s_.size()) return eof("an object");
      if (s_[i_] != ':') {
        bump();
        return fail("expected `:`");
      }
      bump();
      if (!on_member(key)) return false;
      Next n = after_item('}', "an object");
      if (n != Next::More) return n == Next::End;
    }
  }

  // Elements of an array whose '[' has been read; on_element(index).
  template <class F>
  bool read_elements(std::size_t& count, std::string_view what, F on_element) {
    skip_ws();
    if (i_ >= s_.size()) return eof(what);
    if (s_[i_] == ']') {
      bump();
      return true;
    }
    while (true) {
      if (!on_element(count)) return false;
      ++count;
      Next n = after_item(']', what);
      if (n != Next::More) return n == Next::End;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t col_ = 0;

 private:
  bool digits() {
    if (i_ >= s_.size()) return eof("a value");
    if (!(s_[i_] >= '0' && s_[i_] <= '9')) {
      bump();
      return fail("invalid number");
    }
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') bump();
    return true;
  }
  bool hex4(std::uint32_t& cp) {
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return eof("a string");
      char c = s_[i_];
      bump();
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return fail("invalid escape");
      cp = cp * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  std::string what_;
  std::size_t error_line_ = 0;
  std::size_t error_col_ = 0;
};

}  // namespace velorin::json
