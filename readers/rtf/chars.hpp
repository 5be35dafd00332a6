// Character helpers of the RTF reader: code pages, special-character words
// and picture sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "ast/unicode.hpp"

namespace velorin::readers::rtf::chars {

// A byte of code page 1252; its five undefined bytes keep their value.
char32_t windows_1252(unsigned char byte);
// A byte of a single-byte code page (the Windows pages 874 and 1250 to
// 1258, Mac Roman 10000, Arabic 10004, Hebrew 10005 and Thai 10021, DOS 437
// and 850, and the other Mac pages the platform's converters know: Greek
// 10006, Cyrillic 10007, Central European 10029, Turkish 10081). Any other
// page reads as 1252; a byte a table leaves undefined keeps its value.
char32_t code_page_char(std::uint16_t page, unsigned char byte);
// The second character of a byte that stands for two, else 0.
char32_t code_page_extra(std::uint16_t page, unsigned char byte);
// The UTF-8 page, whose characters are sequences of "\'" bytes.
constexpr std::uint16_t kUtf8Page = 65001;
// The pages of the symbol character set: the Symbol font's, whose letters
// and signs have Unicode characters (Greek letters, mathematical signs),
// and any other symbol font's, whose bytes are the private-use characters
// U+F020 to U+F0FF (as LibreOffice reads them; the font draws them). Not
// Windows pages: the set is no page, and these numbers are taken by none.
constexpr std::uint16_t kSymbolFontPage = 42;
constexpr std::uint16_t kSymbolSetPage = 43;
inline bool is_symbol_page(std::uint16_t page) { return page == kSymbolFontPage || page == kSymbolSetPage; }

// The Korean page Johab, read here as the platform's converters know none.
constexpr std::uint16_t kJohabPage = 1361;
// The Mac Japanese page, read with the pairs and single bytes of page 932
// (the platform's converters have none of its own); only its unescaped
// lead bytes take no unescaped backslash or brace as trail, as LibreOffice
// reads them.
constexpr std::uint16_t kMacJapanese = 10001;
// The Mac Chinese and Korean pages: their pairs are those of Big5, of the
// Chinese page 936 and of the Korean page 949, their single bytes their own.
constexpr std::uint16_t kMacChineseTraditional = 10002;
constexpr std::uint16_t kMacKorean = 10003;
constexpr std::uint16_t kMacChineseSimplified = 10008;
// Whether `page` is one of the double-byte pages (932, 936, 949, 950, 1361
// and the Mac pages above), whose characters are a lead byte and a trail
// byte or a single byte.
bool is_double_byte_page(std::uint16_t page);
// Whether `b` opens a two-byte character of the double-byte `page`.
bool is_lead_byte(std::uint16_t page, unsigned char b);
// Whether `b` can end a two-byte character of the double-byte `page`.
bool is_trail_byte(std::uint16_t page, unsigned char b);
// Whether a lead byte of `page` takes any byte after it (Johab, the Mac
// Chinese and Korean pages), as LibreOffice reads them.
inline bool takes_any_trail(std::uint16_t page) {
  return page == kJohabPage || page == kMacChineseTraditional || page == kMacChineseSimplified ||
         page == kMacKorean;
}
// Whether `b`, written as itself or as a control symbol ("\\", "\{", "\}")
// after a lead byte, ends its character even where it is a brace or a
// backslash: in the pages whose lead bytes take any byte those stay
// controls, as LibreOffice reads them (only a "\'" byte is a trail there).
inline bool is_written_trail_byte(std::uint16_t page, unsigned char b) {
  return is_trail_byte(page, b) && !(takes_any_trail(page) && (b == '{' || b == '}' || b == '\\'));
}
// Whether a brace or backslash written as itself after a lead byte written
// as itself is its trail byte. In page 932 it is, as LibreOffice reads it;
// elsewhere it stays structure or a control whatever follows it (a stray
// byte before "\par" leaves the paragraph break, one before "{\*" the
// group ignored), and the lead byte is a character cut short.
bool is_raw_control_trail(std::uint16_t page, unsigned char b);
// The character of one byte, or of a lead and a trail byte, of a
// double-byte page; U+FFFD where the page maps none.
char32_t double_byte_char(std::uint16_t page, unsigned char lead, unsigned char trail = 0);

// Bytes of the UTF-8 page and of the double-byte pages gathered into
// characters. A UTF-8 lead byte takes the continuation bytes its form
// announces, and a sequence cut short, overlong or out of range reads as
// one U+FFFD, as LibreOffice shows it; so does a double-byte lead byte
// that no trail byte follows.
class PageBytes {
 public:
  // Adds a byte of `page`, `raw` where it is written as itself rather than
  // as a "\'" byte; `out` is called with each character it completes.
  // Without `pairs`, every byte of a double-byte page is a character alone.
  // A lead byte written as itself takes no "\'" trail byte, as
  // LibreOffice reads them: the two are written by different hands.
  template <typename Out>
  void add(std::uint16_t page, unsigned char b, Out&& out, bool pairs = true, bool raw = false) {
    if (page == kUtf8Page) {
      add_utf8(b, out);
    } else if (lead_ && page == lead_page_ && is_trail_byte(page, b) && (raw || !lead_raw_)) {
      add_trail(b, out);
    } else {
      flush(out);  // a lead byte that no trail byte follows
      if (pairs && is_lead_byte(page, b)) {
        lead_ = b;
        lead_page_ = page;
        lead_raw_ = raw;
      } else {
        out(double_byte_char(page, b));
      }
    }
  }
  // Ends a character cut short by anything other than a byte.
  template <typename Out>
  void flush(Out&& out) {
    if (need_ == 0 && lead_ == 0) return;
    need_ = 0;
    lead_ = 0;
    out(U'\uFFFD');
  }
  bool pending() const { return need_ > 0 || lead_ != 0; }
  // Whether a double-byte character waits for its trail byte, and `b` can
  // be that byte: an ASCII one written as itself ("\'82a") or as a control
  // symbol ("\'95\\", `control`) ends the character. After a lead byte
  // written as itself such a control symbol does so only in page 932: the
  // pair is Word's form of an escaped lead byte, and elsewhere the lead
  // byte is cut short and the sign stays, as LibreOffice reads them.
  bool wants_trail(unsigned char b, bool control = false) const {
    return lead_ != 0 && is_written_trail_byte(lead_page_, b) && !(control && lead_raw_ && lead_page_ != 932);
  }
  // Whether a brace or backslash written as itself ends the waiting
  // double-byte character.
  bool wants_raw_control(unsigned char b) const { return lead_ != 0 && is_raw_control_trail(lead_page_, b); }
  // Ends the waiting double-byte character with `b` (wants_trail(b)).
  template <typename Out>
  void add_trail(unsigned char b, Out&& out) {
    // A zero trail byte ends a pair that has no character.
    out(b == 0 ? unicode::kReplacement : double_byte_char(lead_page_, lead_, b));
    lead_ = 0;
  }

 private:
  template <typename Out>
  void add_utf8(unsigned char b, Out&& out) {
    if (lead_) flush(out);
    if (need_ > 0) {
      if (b >= 0x80 && b <= 0xBF) {
        sequence_[length_++] = static_cast<char>(b);
        if (--need_ == 0) out(sequence_char());
        return;
      }
      need_ = 0;
      out(U'\uFFFD');
    }
    if (b < 0x80) {
      out(static_cast<char32_t>(b));
    } else if (b >= 0xC0 && b <= 0xFD) {
      // The old five- and six-byte forms take their continuation bytes
      // too: each such sequence is one character out of range.
      need_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
      sequence_[0] = static_cast<char>(b);
      length_ = 1;
    } else {
      out(U'\uFFFD');
    }
  }
  // The character of a whole sequence, or one U+FFFD where it is overlong,
  // a surrogate or out of range (the shared decoder would give one for
  // each of its bytes).
  char32_t sequence_char() const {
    std::size_t i = 0;
    char32_t c = unicode::decode_utf8(std::string_view(sequence_, length_), i);
    return i == length_ ? c : unicode::kReplacement;
  }

  char sequence_[6] = {};
  std::size_t length_ = 0;
  unsigned need_ = 0;
  unsigned char lead_ = 0;
  std::uint16_t lead_page_ = 0;
  bool lead_raw_ = false;
};

// A "\'" byte (or a byte of an input that is not UTF-8, `raw`) in `page`,
// given to `out` as the character it reads as, or, in the UTF-8 and
// double-byte pages, kept in `pending` until its character is whole
// (without `pairs`, a double-byte page's bytes are single bytes).
template <typename Out>
void page_byte(std::uint16_t page, unsigned char b, PageBytes& pending, Out&& out, bool pairs = true,
               bool raw = false) {
  if (page == kUtf8Page || is_double_byte_page(page)) {
    pending.add(page, b, out, pairs, raw);
  } else {
    pending.flush(out);
    out(code_page_char(page, b));
    if (char32_t extra = code_page_extra(page, b)) out(extra);
  }
}

// The code page of a font's character set (its "fcharset"), or none for the
// default set and the sets without a table here. The symbol set (2) gives
// kSymbolSetPage, whatever the font's name.
std::optional<std::uint16_t> charset_code_page(std::int32_t charset);
// The character a control word such as "emdash" stands for.
std::optional<char32_t> special_char(std::string_view name);
// "width" and "height" in inches from goal sizes in twips.
ast::Attr picture_attr(std::optional<std::int32_t> width, std::optional<std::int32_t> height);

}  // namespace velorin::readers::rtf::chars
