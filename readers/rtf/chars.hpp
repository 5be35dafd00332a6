// Character helpers of the RTF reader: code pages, special-character words
// and picture sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::readers::rtf::chars {

// A byte of code page 1252; its five undefined bytes keep their value.
char32_t windows_1252(unsigned char byte);
// A byte of a single-byte code page (the Windows pages 874 and 1250 to
// 1258, Mac Roman 10000, DOS 437 and 850). A page without a table here
// reads as 1252; a byte a page leaves undefined keeps its value.
char32_t code_page_char(std::uint16_t page, unsigned char byte);
// The UTF-8 page, whose characters are sequences of "\'" bytes.
constexpr std::uint16_t kUtf8Page = 65001;

// Bytes of the UTF-8 page gathered into characters: a sequence cut short
// or malformed reads as U+FFFD, one for each maximal ill-formed part (the
// Unicode standard's practice; LibreOffice gives one a bad sequence).
class Utf8Bytes {
 public:
  // Adds a byte; `out` is called with each character it completes.
  template <typename Out>
  void add(unsigned char b, Out&& out) {
    if (need_ > 0) {
      if (b >= low_ && b <= high_) {
        value_ = (value_ << 6) | (b & 0x3F);
        low_ = 0x80;
        high_ = 0xBF;
        if (--need_ == 0) out(static_cast<char32_t>(value_));
        return;
      }
      need_ = 0;
      out(U'\uFFFD');
    }
    if (b < 0x80) {
      out(static_cast<char32_t>(b));
    } else if (b >= 0xC2 && b <= 0xF4) {
      need_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
      value_ = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
      // The second byte's range rules out overlong forms, surrogates and
      // values past U+10FFFF.
      low_ = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
      high_ = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    } else {
      out(U'\uFFFD');
    }
  }
  // Ends a sequence cut short by anything other than a byte.
  template <typename Out>
  void flush(Out&& out) {
    if (need_ == 0) return;
    need_ = 0;
    out(U'\uFFFD');
  }
  bool pending() const { return need_ > 0; }

 private:
  std::uint32_t value_ = 0;
  unsigned need_ = 0;
  unsigned char low_ = 0x80, high_ = 0xBF;
};

// A "\'" byte (or a byte of an input that is not UTF-8) in `page`, given
// to `out` as the character it reads as, or, in the UTF-8 page, kept in
// `utf8` until its character is whole.
template <typename Out>
void page_byte(std::uint16_t page, unsigned char b, Utf8Bytes& utf8, Out&& out) {
  if (page == kUtf8Page) utf8.add(b, out);
  else out(code_page_char(page, b));
}

// The code page of a font's character set (its "fcharset"), or none for the
// default set and the sets without a table here.
std::optional<std::uint16_t> charset_code_page(std::int32_t charset);
// The character a control word such as "emdash" stands for.
std::optional<char32_t> special_char(std::string_view name);
// "width" and "height" in inches from goal sizes in twips.
ast::Attr picture_attr(std::optional<std::int32_t> width, std::optional<std::int32_t> height);

}  // namespace velorin::readers::rtf::chars
