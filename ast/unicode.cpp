#include "ast/unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <iterator>
#include <mutex>
#include <vector>

namespace velorin::unicode {

char32_t decode_utf8_multibyte(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t bad = 0;
  std::size_t ok = valid_utf8_prefix(s.substr(i, 4), &bad);
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (ok < len) {
    ++i;
    return kReplacement;
  }
  char32_t c;
  if (len == 2) {
    c = ((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
  } else if (len == 3) {
    c = ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  } else {
    c = ((b0 & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
  }
  i += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_utf8(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::u32string to_utf32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(decode_utf8(s, i));
  return out;
}

std::size_t valid_utf8_prefix(std::string_view s, std::size_t* bad_len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      if (x & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b == 0xE0) {
      need = 2, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      need = 2;
    } else if (b == 0xED) {
      need = 2, hi = 0x9F;
    } else if (b == 0xF0) {
      need = 3, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      need = 3;
    } else if (b == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      if (bad_len) *bad_len = 1;
      return i;
    }
    // Maximal subpart: count the continuation bytes that still fit.
    std::size_t k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) {
        if (bad_len) *bad_len = 0;  // input ends inside the sequence
        return i;
      }
      unsigned char c = p[i + k];
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) {
        if (bad_len) *bad_len = k;
        return i;
      }
    }
    i += need + 1;
  }
  if (bad_len) *bad_len = 0;
  return n;
}

Category category(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER: return Category::Lu;
    case U_LOWERCASE_LETTER: return Category::Ll;
    case U_TITLECASE_LETTER: return Category::Lt;
    case U_MODIFIER_LETTER: return Category::Lm;
    case U_OTHER_LETTER: return Category::Lo;
    case U_NON_SPACING_MARK: return Category::Mn;
    case U_COMBINING_SPACING_MARK: return Category::Mc;
    case U_ENCLOSING_MARK: return Category::Me;
    case U_DECIMAL_DIGIT_NUMBER: return Category::Nd;
    case U_LETTER_NUMBER: return Category::Nl;
    case U_OTHER_NUMBER: return Category::No;
    case U_CONNECTOR_PUNCTUATION: return Category::Pc;
    case U_DASH_PUNCTUATION: return Category::Pd;
    case U_START_PUNCTUATION: return Category::Ps;
    case U_END_PUNCTUATION: return Category::Pe;
    case U_INITIAL_PUNCTUATION: return Category::Pi;
    case U_FINAL_PUNCTUATION: return Category::Pf;
    case U_OTHER_PUNCTUATION: return Category::Po;
    case U_MATH_SYMBOL: return Category::Sm;
    case U_CURRENCY_SYMBOL: return Category::Sc;
    case U_MODIFIER_SYMBOL: return Category::Sk;
    case U_OTHER_SYMBOL: return Category::So;
    case U_SPACE_SEPARATOR: return Category::Zs;
    case U_LINE_SEPARATOR: return Category::Zl;
    case U_PARAGRAPH_SEPARATOR: return Category::Zp;
    case U_CONTROL_CHAR: return Category::Cc;
    case U_FORMAT_CHAR: return Category::Cf;
    case U_SURROGATE: return Category::Cs;
    case U_PRIVATE_USE_CHAR: return Category::Co;
    default: return Category::Cn;
  }
}

namespace {
inline bool in(Category c, Category a, Category b) { return c >= a && c <= b; }

// Per-character full mapping through ICU's string API on the lone character,
// which has no casing context.
template <typename F>
void append_mapped(std::string& out, char32_t c, F fn) {
  UChar src[2];
  int32_t sl = 0;
  UBool err = false;
  U16_APPEND(src, sl, 2, static_cast<UChar32>(c), err);
  if (err) {
    append_utf8(out, c);
    return;
  }
  UChar dst[8];
  UErrorCode st = U_ZERO_ERROR;
  int32_t dl = fn(dst, 8, src, sl, "", &st);
  if (U_FAILURE(st)) {
    append_utf8(out, c);
    return;
  }
  for (int32_t i = 0; i < dl;) {
    UChar32 u;
    U16_NEXT(dst, i, dl, u);
    append_utf8(out, static_cast<char32_t>(u));
  }
}

const icu::Normalizer2* normalizer(int which) {
  UErrorCode st = U_ZERO_ERROR;
  switch (which) {
    case 0: return icu::Normalizer2::getNFDInstance(st);
    case 1: return icu::Normalizer2::getNFCInstance(st);
    case 2: return icu::Normalizer2::getNFKDInstance(st);
    default: return icu::Normalizer2::getNFKCInstance(st);
  }
}

std::string normalize(std::string_view s, int which) {
  bool ascii = true;
  for (unsigned char b : s) ascii &= b < 0x80;
  if (ascii) return std::string(s);
  const icu::Normalizer2* n = normalizer(which);
  if (!n) return std::string(s);
  UErrorCode st = U_ZERO_ERROR;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString r = n->normalize(u, st);
  if (U_FAILURE(st)) return std::string(s);
  std::string out;
  r.toUTF8String(out);
  return out;
}
}  // namespace

bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in(category(c), Category::Lu, Category::Lo);
}
bool is_mark(char32_t c) { return in(category(c), Category::Mn, Category::Me); }
bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in(category(c), Category::Nd, Category::No);
}
bool is_punctuation(char32_t c) { return in(category(c), Category::Pc, Category::Po); }
bool is_symbol(char32_t c) { return in(category(c), Category::Sm, Category::So); }
bool is_separator(char32_t c) { return in(category(c), Category::Zs, Category::Zp); }
bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool is_white_space_beyond_ascii(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool changes_when_lowercased(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED);
}
bool is_emoji_presentation(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}
bool is_extended_pictographic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool is_grapheme_extend(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

EastAsianWidth east_asian_width(char32_t c) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_AMBIGUOUS: return EastAsianWidth::Ambiguous;
    case U_EA_HALFWIDTH: return EastAsianWidth::Halfwidth;
    case U_EA_FULLWIDTH: return EastAsianWidth::Fullwidth;
    case U_EA_NARROW: return EastAsianWidth::Narrow;
    case U_EA_WIDE: return EastAsianWidth::Wide;
    default: return EastAsianWidth::Neutral;
  }
}

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  append_mapped(out, c, u_strToLower);
}

void append_upper(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return;
  }
  append_mapped(out, c, u_strToUpper);
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    append_lower(out, decode_utf8(s, i));
  }
  return out;
}

std::string to_upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) append_upper(out, decode_utf8(s, i));
  return out;
}

char32_t simple_lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
char32_t simple_upper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

std::string case_fold(std::string_view s) {
  // ASCII text (labels, mostly) folds to its lower case without a trip
  // through UTF-16.
  bool ascii = true;
  for (char ch : s) ascii &= static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string nfd(std::string_view s) { return normalize(s, 0); }
std::string nfc(std::string_view s) { return normalize(s, 1); }
std::string nfkd(std::string_view s) { return normalize(s, 2); }
std::string nfkc(std::string_view s) { return normalize(s, 3); }

std::u32string canonical_decomposition(char32_t c) {
  const icu::Normalizer2* n = normalizer(0);
  std::u32string out;
  icu::UnicodeString d;
  if (!n || !n->getDecomposition(static_cast<UChar32>(c), d)) return out;
  for (int32_t i = 0; i < d.length();) {
    UChar32 u = d.char32At(i);
    out.push_back(static_cast<char32_t>(u));
    i += U16_LENGTH(u);
  }
  return out;
}

std::string data_version() {
  UVersionInfo v;
  u_getUnicodeVersion(v);
  return std::to_string(v[0]) + "." + std::to_string(v[1]);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t bad = 0;
    std::size_t ok = valid_utf8_prefix(bytes, &bad);
    out.append(bytes.substr(0, ok));
    if (ok == bytes.size()) break;
    append_utf8(out, kReplacement);
    // A sequence cut off by the end of the input is one bad sequence.
    std::size_t skip = bad == 0 ? bytes.size() - ok : bad;
    bytes.remove_prefix(ok + skip);
  }
  return out;
}

namespace {

// The converters' own substitute is U+001A on single-byte pages, a control
// character readers would keep as text; a byte that maps to nothing is
// U+FFFD here, as everywhere else.
void replace_unmapped(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  *err = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

constexpr std::uint16_t kEucJp = 20932;
constexpr std::uint16_t kIso2022Jp = 50220;

// The platform's converters know most pages by their Windows number; these
// by their standard names alone.
std::string converter_name(std::uint16_t page) {
  switch (page) {
    case kEucJp: return "EUC-JP";
    case kIso2022Jp: return "ISO-2022-JP";
    case 28600: return "ISO-8859-10";
    case 28604: return "ISO-8859-14";
    default: return "windows-" + std::to_string(page);
  }
}

// Bytes a browser leaves unmapped that the converters give characters of
// their own: Thai 0xDB to 0xDE and 0xFC to 0xFF (private-use characters) and
// Windows Greek's 0xAA (the Latin feminine ordinal). Other pages' private-use
// characters are real ones, such as the Mac pages' Apple mark.
bool own_character(std::uint16_t page, unsigned char byte) {
  if (page == 874) return (byte >= 0xDB && byte <= 0xDE) || byte >= 0xFC;
  return page == 1253 && byte == 0xAA;
}

// One converter per code page and thread, opened on first use and kept:
// opening one reads its tables, far dearer than a conversion.
struct PageConverters {
  std::vector<std::pair<std::uint16_t, UConverter*>> open;
  ~PageConverters() {
    for (auto& [page, cnv] : open) {
      if (cnv) ucnv_close(cnv);
    }
  }
  UConverter* get(std::uint16_t page) {
    for (auto& [p, cnv] : open) {
      if (p == page) return cnv;
    }
    UErrorCode err = U_ZERO_ERROR;
    const std::string name = converter_name(page);
    UConverter* cnv = ucnv_open(name.c_str(), &err);
    if (U_SUCCESS(err)) ucnv_setToUCallBack(cnv, replace_unmapped, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
      if (cnv) ucnv_close(cnv);
      cnv = nullptr;
    }
    open.emplace_back(page, cnv);
    return cnv;
  }
};

}  // namespace

bool decode_code_page(std::uint16_t page, std::string_view bytes, std::u32string& out) {
  thread_local PageConverters converters;
  UConverter* cnv = converters.get(page);
  if (!cnv) return false;
  UChar small[16];
  std::vector<UChar> large;
  UChar* buf = small;
  auto cap = static_cast<int32_t>(std::size(small));
  // Every byte gives at most two UTF-16 units.
  if (bytes.size() * 2 > std::size(small)) {
    large.resize(bytes.size() * 2);
    buf = large.data();
    cap = static_cast<int32_t>(large.size());
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(cnv, buf, cap, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  if (U_FAILURE(err)) {
    out += kReplacement;
    return true;
  }
  // A single-byte page gives one character a byte.
  const bool single = ucnv_getMaxCharSize(cnv) == 1 && static_cast<std::size_t>(n) == bytes.size();
  // The Japanese pages' converters give bytes 0x80 to 0x9F that start no
  // character as C1 controls; a browser shows them as bad bytes.
  const bool japanese = page == kEucJp || page == kIso2022Jp;
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U16_NEXT(buf, i, n, c);
    if (U_IS_SURROGATE(c) ||
        (single && own_character(page, static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]))) ||
        (c >= 0x80 && c <= 0x9F && japanese))
      c = kReplacement;
    out += static_cast<char32_t>(c);
  }
  return true;
}


namespace {

// The code page each encoding label stands for, as
// browsers read those names (Latin-1 and ASCII as Windows Latin-1, the
// Latin-5 names as Windows Turkish, GBK as GB 18030), lower-case and sorted.
// EUC-JP, ISO-2022-JP, ISO-8859-10 and -14 have the numbers Windows gives
// them. ISO-8859-16 has no converter here and is missing.
struct NamedPage {
  std::string_view name;
  std::uint16_t page;
};
constexpr std::uint16_t kWindowsLatin1 = 1252;
constexpr NamedPage kPageNames[] = {
    {"866", 866},
    {"ansi_x3.4-1968", 1252},
    {"arabic", 28596},
    {"ascii", 1252},
    {"asmo-708", 28596},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"chinese", 54936},
    {"cn-big5", 950},
    {"cp1250", 1250},
    {"cp1251", 1251},
    {"cp1252", 1252},
    {"cp1253", 1253},
    {"cp1254", 1254},
    {"cp1255", 1255},
    {"cp1256", 1256},
    {"cp1257", 1257},
    {"cp1258", 1258},
    {"cp819", 1252},
    {"cp866", 866},
    {"csbig5", 950},
    {"cseuckr", 949},
    {"cseucpkdfmtjapanese", 20932},
    {"csgb2312", 54936},
    {"csibm866", 866},
    {"csiso2022jp", 50220},
    {"csiso58gb231280", 54936},
    {"csiso88596e", 28596},
    {"csiso88596i", 28596},
    {"csiso88598e", 28598},
    {"csiso88598i", 28598},
    {"csisolatin1", 1252},
    {"csisolatin2", 28592},
    {"csisolatin3", 28593},
    {"csisolatin4", 28594},
    {"csisolatin5", 1254},
    {"csisolatin6", 28600},
    {"csisolatin9", 28605},
    {"csisolatinarabic", 28596},
    {"csisolatincyrillic", 28595},
    {"csisolatingreek", 28597},
    {"csisolatinhebrew", 28598},
    {"cskoi8r", 20866},
    {"csksc56011987", 949},
    {"csmacintosh", 10000},
    {"csshiftjis", 932},
    {"cyrillic", 28595},
    {"dos-874", 874},
    {"ecma-114", 28596},
    {"ecma-118", 28597},
    {"elot_928", 28597},
    {"euc-jp", 20932},
    {"euc-kr", 949},
    {"gb18030", 54936},
    {"gb2312", 54936},
    {"gb_2312", 54936},
    {"gb_2312-80", 54936},
    {"gbk", 54936},
    {"greek", 28597},
    {"greek8", 28597},
    {"hebrew", 28598},
    {"ibm819", 1252},
    {"ibm866", 866},
    {"iso-2022-jp", 50220},
    {"iso-8859-1", 1252},
    {"iso-8859-10", 28600},
    {"iso-8859-11", 874},
    {"iso-8859-13", 28603},
    {"iso-8859-14", 28604},
    {"iso-8859-15", 28605},
    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},
    {"iso-8859-6-e", 28596},
    {"iso-8859-6-i", 28596},
    {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},
    {"iso-8859-8-e", 28598},
    {"iso-8859-8-i", 28598},
    {"iso-8859-9", 1254},
    {"iso-ir-100", 1252},
    {"iso-ir-101", 28592},
    {"iso-ir-109", 28593},
    {"iso-ir-110", 28594},
    {"iso-ir-126", 28597},
    {"iso-ir-127", 28596},
    {"iso-ir-138", 28598},
    {"iso-ir-144", 28595},
    {"iso-ir-148", 1254},
    {"iso-ir-149", 949},
    {"iso-ir-157", 28600},
    {"iso-ir-58", 54936},
    {"iso8859-1", 1252},
    {"iso8859-10", 28600},
    {"iso8859-11", 874},
    {"iso8859-13", 28603},
    {"iso8859-14", 28604},
    {"iso8859-15", 28605},
    {"iso8859-2", 28592},
    {"iso8859-3", 28593},
    {"iso8859-4", 28594},
    {"iso8859-5", 28595},
    {"iso8859-6", 28596},
    {"iso8859-7", 28597},
    {"iso8859-8", 28598},
    {"iso8859-9", 1254},
    {"iso88591", 1252},
    {"iso885910", 28600},
    {"iso885911", 874},
    {"iso885913", 28603},
    {"iso885914", 28604},
    {"iso885915", 28605},
    {"iso88592", 28592},
    {"iso88593", 28593},
    {"iso88594", 28594},
    {"iso88595", 28595},
    {"iso88596", 28596},
    {"iso88597", 28597},
    {"iso88598", 28598},
    {"iso88599", 1254},
    {"iso_8859-1", 1252},
    {"iso_8859-15", 28605},
    {"iso_8859-1:1987", 1252},
    {"iso_8859-2", 28592},
    {"iso_8859-2:1987", 28592},
    {"iso_8859-3", 28593},
    {"iso_8859-3:1988", 28593},
    {"iso_8859-4", 28594},
    {"iso_8859-4:1988", 28594},
    {"iso_8859-5", 28595},
    {"iso_8859-5:1988", 28595},
    {"iso_8859-6", 28596},
    {"iso_8859-6:1987", 28596},
    {"iso_8859-7", 28597},
    {"iso_8859-7:1987", 28597},
    {"iso_8859-8", 28598},
    {"iso_8859-8:1988", 28598},
    {"iso_8859-9", 1254},
    {"iso_8859-9:1989", 1254},
    {"koi", 20866},
    {"koi8", 20866},
    {"koi8-r", 20866},
    {"koi8-ru", 21866},
    {"koi8-u", 21866},
    {"koi8_r", 20866},
    {"korean", 949},
    {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949},
    {"ksc5601", 949},
    {"ksc_5601", 949},
    {"l1", 1252},
    {"l2", 28592},
    {"l3", 28593},
    {"l4", 28594},
    {"l5", 1254},
    {"l6", 28600},
    {"l9", 28605},
    {"latin-1", 1252},
    {"latin1", 1252},
    {"latin2", 28592},
    {"latin3", 28593},
    {"latin4", 28594},
    {"latin5", 1254},
    {"latin6", 28600},
    {"logical", 28598},
    {"mac", 10000},
    {"macintosh", 10000},
    {"ms932", 932},
    {"ms_kanji", 932},
    {"shift-jis", 932},
    {"shift_jis", 932},
    {"sjis", 932},
    {"sun_eu_greek", 28597},
    {"tis-620", 874},
    {"us-ascii", 1252},
    {"visual", 28598},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"windows-31j", 932},
    {"windows-874", 874},
    {"windows-949", 949},
    {"x-cp1250", 1250},
    {"x-cp1251", 1251},
    {"x-cp1252", 1252},
    {"x-cp1253", 1253},
    {"x-cp1254", 1254},
    {"x-cp1255", 1255},
    {"x-cp1256", 1256},
    {"x-cp1257", 1257},
    {"x-cp1258", 1258},
    {"x-euc-jp", 20932},
    {"x-gbk", 54936},
    {"x-mac-cyrillic", 10007},
    {"x-mac-roman", 10000},
    {"x-mac-ukrainian", 10007},
    {"x-sjis", 932},
    {"x-x-big5", 950},
};
static_assert(std::ranges::is_sorted(kPageNames, {}, &NamedPage::name));

void append_code_page(std::string& out, std::uint16_t page, std::string_view bytes) {
  std::u32string chars;
  if (!decode_code_page(page, bytes, chars)) chars.assign(bytes.size(), kReplacement);
  for (char32_t c : chars) append_utf8(out, c);
}

// Text declared Latin-1 and not UTF-8 throughout, judged once for the whole
// document: editors often leave the declaration on text they write in
// UTF-8, now and then with a stray Windows byte, while text really in Latin-1 forms a UTF-8 sequence
// mostly where a letter from Æ to ß meets a Windows quote, dash or symbol
// ("ß“" reads as U+07D3), and leaves its other accented letters stray.
// So a sequence counts for UTF-8 when it gives U+0080 to U+017F or a
// character beyond U+07FF, or stands next to another sequence (as the
// letters of a Greek or Cyrillic word do); a lone sequence giving U+0180 to
// U+07FF counts against, as does a stray byte from 0xA0 up (a Latin-1
// letter or symbol). Stray bytes below 0xA0, Windows punctuation either
// way, count for neither. Text really in Latin-1 has next to nothing for
// UTF-8, so the text is UTF-8, its stray bytes alone in Windows Latin-1,
// when the first outnumber the second, else Windows Latin-1 throughout.
std::string declared_latin1_text(std::string_view bytes) {
  struct Span {
    std::size_t at, size;
  };
  std::vector<Span> stray;  // the bytes that are no UTF-8, met on the way
  std::size_t utf8 = 0, latin1 = 0;
  bool after_sequence = false;  // the last character was a sequence
  bool lone = false;            // ... giving U+0180 to U+07FF, so far alone
  auto settle = [&](bool neighbour) {
    if (lone) ++(neighbour ? utf8 : latin1);
    lone = false;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t bad = 0;
    const std::string_view rest = bytes.substr(at);
    const std::size_t ok = valid_utf8_prefix(rest, &bad);
    for (std::size_t i = 0; i < ok;) {
      const char32_t c = decode_utf8(rest, i);
      if (c < 0x80) {
        settle(false);
        after_sequence = false;
        continue;
      }
      settle(true);
      if (c <= 0x17F || c > 0x7FF || after_sequence) {
        ++utf8;
      } else {
        lone = true;
      }
      after_sequence = true;
    }
    if (ok == rest.size()) break;
    // A sequence cut off by the end of the text is bytes of its own too.
    const std::size_t skip = bad == 0 ? rest.size() - ok : bad;
    settle(false);
    after_sequence = false;
    for (unsigned char b : rest.substr(ok, skip)) latin1 += b >= 0xA0;
    stray.push_back({at + ok, skip});
    at += ok + skip;
  }
  settle(false);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  if (utf8 <= latin1) {
    append_code_page(out, kWindowsLatin1, bytes);
    return out;
  }
  std::size_t done = 0;
  for (const Span& s : stray) {
    out.append(bytes.substr(done, s.at - done));
    append_code_page(out, kWindowsLatin1, bytes.substr(s.at, s.size));
    done = s.at + s.size;
  }
  out.append(bytes.substr(done));
  return out;
}

// UTF-32 after its byte-order mark; a unit beyond Unicode, a surrogate or
// a cut-off unit is U+FFFD.
std::string utf32_text(std::string_view bytes, bool little) {
  std::string out;
  out.reserve(bytes.size() / 2);
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    char32_t c = 0;
    for (std::size_t k = 0; k < 4; ++k)
      c = c << 8 | static_cast<unsigned char>(bytes[little ? i + 3 - k : i + k]);
    append_utf8(out, c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? kReplacement : c);
  }
  if (i < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

}  // namespace

std::optional<std::uint16_t> code_page_named(std::string_view label) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!label.empty() && space(label.front())) label.remove_prefix(1);
  while (!label.empty() && space(label.back())) label.remove_suffix(1);
  std::string name(label);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto* it = std::ranges::lower_bound(kPageNames, std::string_view(name), {}, &NamedPage::name);
  if (it == std::end(kPageNames) || it->name != name) return std::nullopt;
  return it->page;
}

namespace {

// Whether an escape sequence of ISO-2022-JP shifts the text into one of its
// Japanese sets (JIS X 0208, JIS X 0201 Roman or Katakana).
bool shifts_to_japanese(std::string_view bytes) {
  for (std::size_t i = bytes.find('\x1B'); i != std::string_view::npos; i = bytes.find('\x1B', i + 1)) {
    const std::string_view next = bytes.substr(i + 1, 2);
    if (next == "$@" || next == "$B" || next == "(J" || next == "(I") return true;
  }
  return false;
}

}  // namespace

std::string document_text(std::string_view bytes, std::string_view declared_label) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool little = false;
  std::size_t start = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes);
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
    return utf32_text(bytes.substr(4), byte(0) == 0xFF);
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    little = true, start = 2;
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    start = 2;
  } else if (bytes.size() >= 2 && byte(0) == '<' && byte(1) == 0) {
    little = true;
  } else if (!(bytes.size() >= 2 && byte(0) == 0 && byte(1) == '<')) {
    // Bytes that are UTF-8 throughout are read so, whatever the label says:
    // a page in another encoding seldom forms valid sequences everywhere.
    // ISO-2022-JP is the exception, being seven-bit text that escape
    // sequences shift into Japanese: with such a shift the page's Japanese
    // is in it, read so (as browsers read the label), and a byte from 0x80
    // up is lost alone, even where such bytes form UTF-8. Without one the
    // label says nothing, whatever other escape bytes stand about: the
    // bytes are UTF-8, bad ones each lost alone.
    std::optional<std::uint16_t> page = code_page_named(declared_label);
    if (page == kIso2022Jp && !shifts_to_japanese(bytes)) page.reset();
    if (page != kIso2022Jp && is_valid_utf8(bytes)) return std::string(bytes);
    if (page == kWindowsLatin1) return declared_latin1_text(bytes);
    if (!page) return utf8_lossy(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    append_code_page(out, *page, bytes);
    return out;
  }
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    return little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1);
  };
  std::size_t i = start;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      if (const char32_t low = unit(i + 2); low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A lone surrogate becomes U+FFFD there.
    append_utf8(out, c);
  }
  if (i < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

}  // namespace velorin::unicode
