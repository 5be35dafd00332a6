#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "readers/common/smart_fold.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/markers.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/references.hpp"
#include "readers/rst/schemes.hpp"

namespace velorin::readers::rst {

namespace {

using core::extensions::Extension;

// The character outside the text: counts as white space for the start and
// end rules.
constexpr char32_t kNone = 0xFFFFFFFF;

bool is_ws(char32_t c) { return c == kNone || unicode::is_white_space(c); }
bool is_alnum(char32_t c) { return c != kNone && unicode::is_alphanumeric(c); }
bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool one_of(char32_t c, const char* set) { return c != 0 && c < 0x80 && std::strchr(set, static_cast<int>(c)); }

// Beyond ASCII, the punctuation that may stand before a start-string
// ("—*a*", "「*a*") or after an end-string ("*a*。", "*a*）") is a fixed
// list of opening, closing and delimiting marks, not a whole Unicode class:
// "x§*a*" is text, "*a*„y" emphasis.
struct CharRange {
  char32_t lo, hi;
};
constexpr CharRange kStartBeyondAscii[] = {{0xA1, 0xA1}, {0xAB, 0xAB}, {0xB7, 0xB7}, {0xBB, 0xBB}, {0xBF, 0xBF}, {0x37E, 0x37E}, {0x387, 0x387}, {0x55A, 0x55F}, {0x589, 0x58A}, {0x5BE, 0x5BE}, {0x5C0, 0x5C0}, {0x5C3, 0x5C3}, {0x5C6, 0x5C6}, {0x5F3, 0x5F4}, {0x609, 0x60A}, {0x60C, 0x60D}, {0x61B, 0x61B}, {0x61E, 0x61F}, {0x66A, 0x66D}, {0x6D4, 0x6D4}, {0x700, 0x70D}, {0x7F7, 0x7F9}, {0x830, 0x83E}, {0x964, 0x965}, {0x970, 0x970}, {0xDF4, 0xDF4}, {0xE4F, 0xE4F}, {0xE5A, 0xE5B}, {0xF04, 0xF12}, {0xF3A, 0xF3A}, {0xF3C, 0xF3C}, {0xF85, 0xF85}, {0xFD0, 0xFD4}, {0x104A, 0x104F}, {0x10FB, 0x10FB}, {0x1361, 0x1368}, {0x1400, 0x1400}, {0x166D, 0x166E}, {0x169B, 0x169B}, {0x16EB, 0x16ED}, {0x1735, 0x1736}, {0x17D4, 0x17D6}, {0x17D8, 0x17DA}, {0x1800, 0x180A}, {0x1944, 0x1945}, {0x19DE, 0x19DF}, {0x1A1E, 0x1A1F}, {0x1AA0, 0x1AA6}, {0x1AA8, 0x1AAD}, {0x1B5A, 0x1B60}, {0x1C3B, 0x1C3F}, {0x1C7E, 0x1C7F}, {0x1CD3, 0x1CD3}, {0x2010, 0x2027}, {0x2030, 0x203E}, {0x2041, 0x2043}, {0x2045, 0x2045}, {0x2047, 0x2051}, {0x2053, 0x2053}, {0x2055, 0x205E}, {0x207D, 0x207D}, {0x208D, 0x208D}, {0x2329, 0x2329}, {0x2768, 0x2768}, {0x276A, 0x276A}, {0x276C, 0x276C}, {0x276E, 0x276E}, {0x2770, 0x2770}, {0x2772, 0x2772}, {0x2774, 0x2774}, {0x27C5, 0x27C5}, {0x27E6, 0x27E6}, {0x27E8, 0x27E8}, {0x27EA, 0x27EA}, {0x27EC, 0x27EC}, {0x27EE, 0x27EE}, {0x2983, 0x2983}, {0x2985, 0x2985}, {0x2987, 0x2987}, {0x2989, 0x2989}, {0x298B, 0x298B}, {0x298D, 0x298D}, {0x298F, 0x298F}, {0x2991, 0x2991}, {0x2993, 0x2993}, {0x2995, 0x2995}, {0x2997, 0x2997}, {0x29D8, 0x29D8}, {0x29DA, 0x29DA}, {0x29FC, 0x29FC}, {0x2CF9, 0x2CFC}, {0x2CFE, 0x2CFF}, {0x2E00, 0x2E22}, {0x2E24, 0x2E24}, {0x2E26, 0x2E26}, {0x2E28, 0x2E28}, {0x2E2A, 0x2E2E}, {0x2E30, 0x2E31}, {0x3001, 0x3003}, {0x3008, 0x3008}, {0x300A, 0x300A}, {0x300C, 0x300C}, {0x300E, 0x300E}, {0x3010, 0x3010}, {0x3014, 0x3014}, {0x3016, 0x3016}, {0x3018, 0x3018}, {0x301A, 0x301A}, {0x301C, 0x301D}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x30A0, 0x30A0}, {0x30FB, 0x30FB}, {0xA4FE, 0xA4FF}, {0xA60D, 0xA60F}, {0xA673, 0xA673}, {0xA67E, 0xA67E}, {0xA6F2, 0xA6F7}, {0xA874, 0xA877}, {0xA8CE, 0xA8CF}, {0xA8F8, 0xA8FA}, {0xA92E, 0xA92F}, {0xA95F, 0xA95F}, {0xA9C1, 0xA9CD}, {0xA9DE, 0xA9DF}, {0xAA5C, 0xAA5F}, {0xAADE, 0xAADF}, {0xABEB, 0xABEB}, {0xFD3E, 0xFD3E}, {0xFE10, 0xFE17}, {0xFE19, 0xFE19}, {0xFE30, 0xFE32}, {0xFE35, 0xFE35}, {0xFE37, 0xFE37}, {0xFE39, 0xFE39}, {0xFE3B, 0xFE3B}, {0xFE3D, 0xFE3D}, {0xFE3F, 0xFE3F}, {0xFE41, 0xFE41}, {0xFE43, 0xFE43}, {0xFE45, 0xFE47}, {0xFE49, 0xFE4C}, {0xFE50, 0xFE52}, {0xFE54, 0xFE59}, {0xFE5B, 0xFE5B}, {0xFE5D, 0xFE5D}, {0xFE5F, 0xFE61}, {0xFE63, 0xFE63}, {0xFE68, 0xFE68}, {0xFE6A, 0xFE6B}, {0xFF01, 0xFF03}, {0xFF05, 0xFF08}, {0xFF0A, 0xFF0A}, {0xFF0C, 0xFF0F}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF20}, {0xFF3B, 0xFF3C}, {0xFF5B, 0xFF5B}, {0xFF5F, 0xFF5F}, {0xFF61, 0xFF62}, {0xFF64, 0xFF65}, {0x10100, 0x10101}, {0x1039F, 0x1039F}, {0x103D0, 0x103D0}, {0x10857, 0x10857}, {0x1091F, 0x1091F}, {0x1093F, 0x1093F}, {0x10A50, 0x10A58}, {0x10A7F, 0x10A7F}, {0x10B39, 0x10B3F}, {0x110BB, 0x110BC}, {0x110BE, 0x110C1}, {0x12470, 0x12473}};
constexpr CharRange kEndBeyondAscii[] = {{0xA1, 0xA1}, {0xAB, 0xAB}, {0xB7, 0xB7}, {0xBB, 0xBB}, {0xBF, 0xBF}, {0x37E, 0x37E}, {0x387, 0x387}, {0x55A, 0x55F}, {0x589, 0x58A}, {0x5BE, 0x5BE}, {0x5C0, 0x5C0}, {0x5C3, 0x5C3}, {0x5C6, 0x5C6}, {0x5F3, 0x5F4}, {0x609, 0x60A}, {0x60C, 0x60D}, {0x61B, 0x61B}, {0x61E, 0x61F}, {0x66A, 0x66D}, {0x6D4, 0x6D4}, {0x700, 0x70D}, {0x7F7, 0x7F9}, {0x830, 0x83E}, {0x964, 0x965}, {0x970, 0x970}, {0xDF4, 0xDF4}, {0xE4F, 0xE4F}, {0xE5A, 0xE5B}, {0xF04, 0xF12}, {0xF3B, 0xF3B}, {0xF3D, 0xF3D}, {0xF85, 0xF85}, {0xFD0, 0xFD4}, {0x104A, 0x104F}, {0x10FB, 0x10FB}, {0x1361, 0x1368}, {0x1400, 0x1400}, {0x166D, 0x166E}, {0x169C, 0x169C}, {0x16EB, 0x16ED}, {0x1735, 0x1736}, {0x17D4, 0x17D6}, {0x17D8, 0x17DA}, {0x1800, 0x180A}, {0x1944, 0x1945}, {0x19DE, 0x19DF}, {0x1A1E, 0x1A1F}, {0x1AA0, 0x1AA6}, {0x1AA8, 0x1AAD}, {0x1B5A, 0x1B60}, {0x1C3B, 0x1C3F}, {0x1C7E, 0x1C7F}, {0x1CD3, 0x1CD3}, {0x2010, 0x2027}, {0x2030, 0x203E}, {0x2041, 0x2043}, {0x2046, 0x2051}, {0x2053, 0x2053}, {0x2055, 0x205E}, {0x207E, 0x207E}, {0x208E, 0x208E}, {0x232A, 0x232A}, {0x2769, 0x2769}, {0x276B, 0x276B}, {0x276D, 0x276D}, {0x276F, 0x276F}, {0x2771, 0x2771}, {0x2773, 0x2773}, {0x2775, 0x2775}, {0x27C6, 0x27C6}, {0x27E7, 0x27E7}, {0x27E9, 0x27E9}, {0x27EB, 0x27EB}, {0x27ED, 0x27ED}, {0x27EF, 0x27EF}, {0x2984, 0x2984}, {0x2986, 0x2986}, {0x2988, 0x2988}, {0x298A, 0x298A}, {0x298C, 0x298C}, {0x298E, 0x298E}, {0x2990, 0x2990}, {0x2992, 0x2992}, {0x2994, 0x2994}, {0x2996, 0x2996}, {0x2998, 0x2998}, {0x29D9, 0x29D9}, {0x29DB, 0x29DB}, {0x29FD, 0x29FD}, {0x2CF9, 0x2CFC}, {0x2CFE, 0x2CFF}, {0x2E00, 0x2E21}, {0x2E23, 0x2E23}, {0x2E25, 0x2E25}, {0x2E27, 0x2E27}, {0x2E29, 0x2E2E}, {0x2E30, 0x2E31}, {0x3001, 0x3003}, {0x3009, 0x3009}, {0x300B, 0x300B}, {0x300D, 0x300D}, {0x300F, 0x300F}, {0x3011, 0x3011}, {0x3015, 0x3015}, {0x3017, 0x3017}, {0x3019, 0x3019}, {0x301B, 0x301C}, {0x301E, 0x301F}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x30A0, 0x30A0}, {0x30FB, 0x30FB}, {0xA4FE, 0xA4FF}, {0xA60D, 0xA60F}, {0xA673, 0xA673}, {0xA67E, 0xA67E}, {0xA6F2, 0xA6F7}, {0xA874, 0xA877}, {0xA8CE, 0xA8CF}, {0xA8F8, 0xA8FA}, {0xA92E, 0xA92F}, {0xA95F, 0xA95F}, {0xA9C1, 0xA9CD}, {0xA9DE, 0xA9DF}, {0xAA5C, 0xAA5F}, {0xAADE, 0xAADF}, {0xABEB, 0xABEB}, {0xFD3F, 0xFD3F}, {0xFE10, 0xFE16}, {0xFE18, 0xFE19}, {0xFE30, 0xFE32}, {0xFE36, 0xFE36}, {0xFE38, 0xFE38}, {0xFE3A, 0xFE3A}, {0xFE3C, 0xFE3C}, {0xFE3E, 0xFE3E}, {0xFE40, 0xFE40}, {0xFE42, 0xFE42}, {0xFE44, 0xFE46}, {0xFE48, 0xFE4C}, {0xFE50, 0xFE52}, {0xFE54, 0xFE58}, {0xFE5A, 0xFE5A}, {0xFE5C, 0xFE5C}, {0xFE5E, 0xFE61}, {0xFE63, 0xFE63}, {0xFE68, 0xFE68}, {0xFE6A, 0xFE6B}, {0xFF01, 0xFF03}, {0xFF05, 0xFF07}, {0xFF09, 0xFF0A}, {0xFF0C, 0xFF0F}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF20}, {0xFF3C, 0xFF3D}, {0xFF5D, 0xFF5D}, {0xFF60, 0xFF61}, {0xFF63, 0xFF65}, {0x10100, 0x10101}, {0x1039F, 0x1039F}, {0x103D0, 0x103D0}, {0x10857, 0x10857}, {0x1091F, 0x1091F}, {0x1093F, 0x1093F}, {0x10A50, 0x10A58}, {0x10A7F, 0x10A7F}, {0x10B39, 0x10B3F}, {0x110BB, 0x110BC}, {0x110BE, 0x110C1}, {0x12470, 0x12473}};

template <std::size_t N>
bool in_ranges(const CharRange (&ranges)[N], char32_t c) {
  const CharRange* r = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                        [](char32_t v, const CharRange& x) { return v < x.lo; });
  return r != std::begin(ranges) && c <= (r - 1)->hi;
}
bool start_ok(char32_t p) {
  return is_ws(p) || one_of(p, "\"'(-/:<[{") || (p >= 0x80 && p != kNone && in_ranges(kStartBeyondAscii, p));
}
bool end_ok(char32_t q) {
  return is_ws(q) || one_of(q, "!\"'),-./:;>?\\]}") || (q >= 0x80 && q != kNone && in_ranges(kEndBeyondAscii, q));
}

std::string utf8(std::u32string_view s) { return unicode::to_utf8(s); }


// A table of the next index at or after k that satisfies a test; n when
// there is none. Built once per scanned text, so no closing search is
// repeated from each later opener.
using NextTable = std::vector<std::uint32_t>;

// Which characters of a text follow an unescaped backslash (one entry past
// the end, for a final backslash).
template <class Char>
std::vector<bool> escape_marks(std::basic_string_view<Char> text) {
  std::vector<bool> escaped(text.size() + 1, false);
  for (std::size_t j = 0; j < text.size(); ++j) escaped[j + 1] = text[j] == '\\' && !escaped[j];
  return escaped;
}

// White space other than a line break at either end of a UTF-8 text.
bool space_but_break(char32_t c) { return c != '\n' && unicode::is_white_space(c); }
bool starts_with_space(std::string_view s) {
  std::size_t i = 0;
  return !s.empty() && space_but_break(unicode::decode_utf8(s, i));
}
bool ends_with_space(std::string_view s) {
  std::size_t at = s.size();
  while (at > 0 && (static_cast<unsigned char>(s[at - 1]) & 0xC0) == 0x80) --at;
  if (at-- == 0) return false;
  return space_but_break(unicode::decode_utf8(s, at));
}

}  // namespace

namespace inline_helpers {

std::string remove_escapes(std::string_view text) {
  std::u32string s = unicode::to_utf32(text);
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      if (!unicode::is_white_space(s[i + 1])) out.push_back(s[i + 1]);
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return utf8(out);
}

ast::Inlines literal_text(std::string_view text) {
  ast::Inlines out;
  push_text(out, remove_escapes(text));
  strip_breaks(out);
  return out;
}

std::optional<std::pair<std::string, std::size_t>> parse_role(std::u32string_view s, std::size_t i) {
  if (i >= s.size() || s[i] != ':' || i + 1 >= s.size() || s[i + 1] == ':') return std::nullopt;
  // A colon between two name characters stays in the name: domain roles
  // such as ":py:class:" are one role. Only short names take such colons,
  // so that a run of colons is not rescanned from each of them.
  constexpr std::size_t kMaxColonName = 128;
  auto name_char = [&](std::size_t k) { return unicode::is_alphanumeric(s[k]) || one_of(s[k], "+-._"); };
  std::size_t k = i + 1;
  while (k < s.size()) {
    if (s[k] == ':') {
      if (k > i + 1 && k + 1 < s.size() && k - i < kMaxColonName && unicode::is_alphanumeric(s[k - 1]) &&
          unicode::is_alphanumeric(s[k + 1])) {
        ++k;
        continue;
      }
      break;
    }
    if (!name_char(k)) return std::nullopt;
    ++k;
  }
  if (k >= s.size()) return std::nullopt;
  return std::make_pair(utf8(s.substr(i + 1, k - i - 1)), k + 1);
}

std::pair<std::string, std::optional<std::string>> split_embedded_uri(std::string_view text) {
  // The address runs from the last unescaped "<" to the final ">", with no
  // unescaped angle bracket inside. The "<" starts the text or follows a
  // space or line break, and no space touches the brackets from inside:
  // "a<b>", "a < b>" and "a <b<c>" are names. A line break there is an
  // address wrapped in the source, still read as one.
  std::string_view t = trim_end(text);
  if (t.size() >= 2 && t.back() == '>') {
    const std::vector<bool> escaped = escape_marks(t);
    if (!escaped[t.size() - 1]) {
      for (std::size_t lt = t.size() - 1; lt-- > 0;) {
        if (escaped[lt] || (t[lt] != '<' && t[lt] != '>')) continue;
        if (t[lt] == '>' || (lt > 0 && !one_of(static_cast<unsigned char>(t[lt - 1]), " \t\n"))) break;
        std::string_view inside = t.substr(lt + 1, t.size() - lt - 2);
        if (inside.empty() || starts_with_space(inside) || ends_with_space(inside)) break;
        return {std::string(trim(text.substr(0, lt))), std::string(trim(inside))};
      }
    }
  }
  return {std::string(text), std::nullopt};
}

std::string embedded_address(std::string_view raw) {
  // A backslash keeps the character after it, white space included; white
  // space left unescaped (a line break inside the address) is no part of it.
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t at = i;
    char32_t c = unicode::decode_utf8(raw, i);
    if (c == '\\') {
      if (i == raw.size()) break;
      at = i;
      c = unicode::decode_utf8(raw, i);
      out.append(unicode::is_white_space(c) ? std::string_view(" ") : raw.substr(at, i - at));
      continue;
    }
    if (!unicode::is_white_space(c)) out.append(raw.substr(at, i - at));
  }
  return out;
}

std::string join_broken_uri(std::string_view uri) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = uri.find('\n', start);
    std::string_view piece = uri.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (start > 0) piece = trim_start(piece);
    if (nl != std::string_view::npos) piece = trim_end(piece);
    out.append(piece);
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

}  // namespace inline_helpers

// One left-to-right scan of a text with its pending plain text.
class InlineScanner {
 public:
  InlineScanner(Parser& p, std::u32string_view s)
      : p_(p), s_(s), n_(s.size()), smart_(p.extensions.contains(Extension::smart)) {}

  ast::Inlines run() {
    std::size_t i = 0;
    while (i < n_) {
      char32_t c = s_[i];
      if (c == '\\') {
        escape(i);
        continue;
      }
      std::size_t next = 0;
      bool ok = markup(i, next);
      if (!ok && (c == '*' || c == '`' || c == '|')) ok = unclosed_start(i, next);
      // A construct, or a start-string standing as text, ends the run of
      // text an unknown address silenced ("a:b *x http://x.org" links).
      if (ok) plain_until_ = 0;
      if (ok) resume_ = next;
      i = ok ? next : ordinary(i);
    }
    flush();
    return std::move(out_);
  }

 private:
  // The inline markup a start-string at i opens, emitted; false when none.
  bool markup(std::size_t i, std::size_t& next) {
    switch (s_[i]) {
      case '_': return internal_target(i, next) || reference_name(i, next);
      case '*': return strong_or_emphasis(i, next);
      case ':': return prefix_role(i, next);
      case '[': return footnote_reference(i, next);
      case '|': return substitution(i, next);
      case '`': return backquote(i, next);
      default: return false;
    }
  }

  Parser& p_;
  std::u32string_view s_;
  std::size_t n_;
  bool smart_;
  std::u32string pending_;
  ast::Inlines out_;
  std::vector<bool> escaped_;
  NextTable next_backquote_, next_target_close_, next_double_backquote_, next_bracket_, next_star_pair_,
      next_emphasis_close_, next_single_close_, next_double_close_, local_end_, next_double_dot_, scheme_end_, uri_stop_, next_bar_close_,
      address_run_end_, address_end_;
  // The domain read after the last "@" an address was tried at.
  std::size_t domain_at_ = SIZE_MAX;
  // Where bare addresses may be linked again: an address of an unknown
  // scheme leaves the rest of its run of text, up to the next construct,
  // unlinked ("a:b http://x" links nothing).
  std::size_t plain_until_ = 0;
  // Where the scan resumed after the last construct.
  std::size_t resume_ = SIZE_MAX;
  std::size_t domain_end_ = 0;
  bool domain_ok_ = false;

  char32_t at(std::size_t i) const { return i < n_ ? s_[i] : kNone; }
  char32_t before(std::size_t i) const { return i == 0 || i > n_ ? kNone : s_[i - 1]; }

  template <class Test>
  NextTable& table(NextTable& t, Test test) {
    if (t.empty()) {
      t.resize(n_ + 1);
      t[n_] = static_cast<std::uint32_t>(n_);
      for (std::size_t k = n_; k-- > 0;) t[k] = test(k) ? static_cast<std::uint32_t>(k) : t[k + 1];
    }
    return t;
  }
  // First index at or after `from` that passes the test, or n.
  template <class Test>
  std::size_t find(NextTable& t, std::size_t from, Test test) {
    if (from >= n_) return n_;
    return table(t, test)[from];
  }

  // Whether the character at k follows an unescaped backslash.
  bool escaped(std::size_t k) {
    if (escaped_.empty()) escaped_ = escape_marks(s_);
    return escaped_[k];
  }
  // An end-string follows a character that is neither white space nor
  // escaped, and the character after it passes the end rule.
  bool ends_at(std::size_t k, std::size_t len) { return !escaped(k) && !is_ws(before(k)) && end_ok(at(k + len)); }

  // The role a suffix at k names, when the end rule holds after it.
  std::optional<std::pair<std::string, std::size_t>> suffix_role(std::size_t k) {
    if (at(k) != ':') return std::nullopt;
    auto role = inline_helpers::parse_role(s_, k);
    if (!role || !end_ok(at(role->second))) return std::nullopt;
    return role;
  }
  // The index after the underscores of a reference suffix at k, or 0.
  std::size_t suffix_reference(std::size_t k) {
    if (at(k) != '_') return 0;
    std::size_t end = at(k + 1) == '_' ? k + 2 : k + 1;
    return end_ok(at(end)) ? end : 0;
  }
  // The backquote that ends interpreted text or a phrase reference: the
  // first one after a character other than white space, followed by the end
  // rule's character directly (a role suffix starts with one) or by one or
  // two underscores.
  // "`a `b` c" is one text, "`members' ... `x` y" runs to the last.
  std::size_t closing_backquote(std::size_t from) {
    return find(next_backquote_, from, [&](std::size_t k) {
      return s_[k] == '`' && !escaped(k) && !is_ws(before(k)) &&
             (end_ok(at(k + 1)) || suffix_reference(k + 1));
    });
  }
  // The backquote that ends an inline target: no suffix follows it.
  std::size_t closing_target(std::size_t from) {
    return find(next_target_close_, from, [&](std::size_t k) { return s_[k] == '`' && ends_at(k, 1); });
  }
  // Right after a construct a start-string needs no character before it:
  // "`a`:sub:`b`" is two constructs.
  char32_t before_start(std::size_t i) const { return i == resume_ ? kNone : before(i); }

  void flush() {
    if (pending_.empty()) return;
    inline_helpers::push_text(out_, utf8(pending_));
    pending_.clear();
  }
  void emit(ast::Inline node) {
    flush();
    out_.push_back(std::move(node));
  }
  void emit(ast::Inlines nodes) {
    flush();
    for (auto& node : nodes) out_.push_back(std::move(node));
  }

  std::string text(std::size_t from, std::size_t to) const { return utf8(s_.substr(from, to - from)); }

  void escape(std::size_t& i) {
    // Every text ends at a line end, so a final backslash escapes that end
    // and prints nothing ("aws s3 cp \\" as a term).
    if (i + 1 >= n_) {
      ++i;
      return;
    }
    if (!unicode::is_white_space(s_[i + 1])) pending_.push_back(s_[i + 1]);
    i += 2;
  }

  bool internal_target(std::size_t i, std::size_t& next) {
    if (at(i + 1) != '`' || !start_ok(before_start(i)) || is_ws(at(i + 2))) return false;
    std::size_t close = closing_target(i + 3);
    if (close >= n_) return false;
    ast::Inlines content = p_.inlines(text(i + 2, close));
    ast::Attr attr;
    attr.identifier = ast::slug(ast::to_plain_text(content));
    emit(ast::Inline::span(std::move(attr), std::move(content)));
    next = close + 1;
    return true;
  }

  bool reference_name(std::size_t i, std::size_t& next) {
    const bool anonymous = at(i + 1) == '_';
    const std::size_t end = anonymous ? i + 2 : i + 1;
    if (!end_ok(at(end))) return false;
    const std::size_t k = reference_start(pending_);
    if (k == std::u32string::npos) return false;
    std::string name = utf8(std::u32string_view(pending_).substr(k));
    pending_.resize(k);
    emit(reference_link(std::move(name), anonymous));
    next = end;
    return true;
  }

  // Where the reference name that ends `text` starts: alphanumerics joined
  // singly by "+-.:_", after a character a start-string may follow; npos
  // when there is none.
  static std::size_t reference_start(std::u32string_view text) {
    std::size_t k = text.size();
    if (k == 0 || !is_alnum(text[k - 1])) return std::u32string::npos;
    --k;
    while (k > 0) {
      char32_t c = text[k - 1];
      if (is_alnum(c)) --k;
      else if (one_of(c, "+-.:_") && k >= 2 && is_alnum(text[k - 2])) --k;
      else break;
    }
    return start_ok(k == 0 ? kNone : text[k - 1]) ? k : std::u32string::npos;
  }
  ast::Inline reference_link(std::string name, bool anonymous) {
    std::string url = anonymous ? p_.next_anonymous() : defer_reference(name);
    ast::Inlines content;
    content.push_back(ast::Inline::str(std::move(name)));
    return ast::Inline::link({}, std::move(content), ast::Target{url, {}});
  }

  // A start-string alone inside brackets or quotes, "(*)", "'**'" or
  // "'`'", opens nothing: it is the character itself, as in a footnote
  // mark. Quotes around a whole construct ("'*a*'", "\"`ref`_\"") do not
  // stop it.
  static bool enclosed(char32_t b, char32_t c) {
    constexpr std::u32string_view open = U"([{<'\"", close = U")]}>'\"";
    if (b == kNone || b == 0) return false;
    if (std::size_t k = open.find(b); k != std::u32string_view::npos) return c == close[k];
    // Beyond ASCII an opening mark pairs with its closing partner, and
    // quotes as the languages that use them write them ("„*“", "»*«").
    static constexpr std::u32string_view kOpeners = U"\u0F3A\u0F3C\u169B\u2045\u207D\u208D\u2329\u2768\u276A\u276C\u276E\u2770\u2772\u2774\u27C5\u27E6\u27E8\u27EA\u27EC\u27EE\u2983\u2985\u2987\u2989\u298B\u298D\u298F\u2991\u2993\u2995\u2997\u29D8\u29DA\u29FC\u2E22\u2E24\u2E26\u2E28\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301A\u301D\u301D\uFD3E\uFE17\uFE35\uFE37\uFE39\uFE3B\uFE3D\uFE3F\uFE41\uFE43\uFE47\uFE59\uFE5B\uFE5D\uFF08\uFF3B\uFF5B\uFF5F\uFF62\u00AB\u2018\u201C\u2039\u2E02\u2E04\u2E09\u2E0C\u2E1C\u2E20\u201A\u201E\u00BB\u2019\u201D\u203A\u2E03\u2E05\u2E0A\u2E0D\u2E1D\u2E21\u201B\u201F", kClosers = U"\u0F3B\u0F3D\u169C\u2046\u207E\u208E\u232A\u2769\u276B\u276D\u276F\u2771\u2773\u2775\u27C6\u27E7\u27E9\u27EB\u27ED\u27EF\u2984\u2986\u2988\u298A\u298C\u298E\u2990\u2992\u2994\u2996\u2998\u29D9\u29DB\u29FD\u2E23\u2E25\u2E27\u2E29\u3009\u300B\u300D\u300F\u3011\u3015\u3017\u3019\u301B\u301E\u301F\uFD3F\uFE18\uFE36\uFE38\uFE3A\uFE3C\uFE3E\uFE40\uFE42\uFE44\uFE48\uFE5A\uFE5C\uFE5E\uFF09\uFF3D\uFF5D\uFF60\uFF63\u00BB\u2019\u201D\u203A\u2E03\u2E05\u2E0A\u2E0D\u2E1D\u2E21\u201B\u201F\u00AB\u2018\u201C\u2039\u2E02\u2E04\u2E09\u2E0C\u2E1C\u2E20\u201A\u201E";
    static constexpr std::pair<char32_t, std::u32string_view> kQuotePairs[] = {{U'\u00BB', U"\u00BB"}, {U'\u2018', U"\u201A"}, {U'\u2019', U"\u2019"}, {U'\u201A', U"\u2018\u2019"}, {U'\u201C', U"\u201E"}, {U'\u201E', U"\u201C\u201D"}, {U'\u201D', U"\u201D"}, {U'\u203A', U"\u203A"}};
    std::size_t k = kOpeners.find(b);
    if (k == std::u32string_view::npos) return false;
    if (c == kClosers[k]) return true;
    for (const auto& [o, closers] : kQuotePairs)
      if (b == o) return closers.find(c) != std::u32string_view::npos;
    return false;
  }

  // Strong and emphasis close at the first asterisks after a character
  // other than white space and before one the end rule accepts: in a run
  // that is the last asterisk ("*Guide**" is "Guide*", "***x***" strong
  // "*x*"). Their content holds no further markup.
  bool strong_or_emphasis(std::size_t i, std::size_t& next) {
    char32_t b = before_start(i);
    if (!start_ok(b) || is_ws(at(i + 1)) || enclosed(b, at(i + 1))) return false;
    if (at(i + 1) == '*') {
      if (is_ws(at(i + 2)) || enclosed(b, at(i + 2))) return false;
      // Two asterisks right after the opening ones would close an empty one.
      if (at(i + 2) == '*' && at(i + 3) == '*' && end_ok(at(i + 4))) return false;
      std::size_t close = find(next_star_pair_, i + 3,
                               [&](std::size_t k) { return s_[k] == '*' && at(k + 1) == '*' && ends_at(k, 2); });
      if (close >= n_) return false;
      emit(ast::Inline::strong(inline_helpers::literal_text(text(i + 2, close))));
      next = close + 2;
      return true;
    }
    std::size_t close = find(next_emphasis_close_, i + 2, [&](std::size_t k) { return s_[k] == '*' && ends_at(k, 1); });
    if (close >= n_) return false;
    emit(ast::Inline::emph(inline_helpers::literal_text(text(i + 1, close))));
    next = close + 1;
    return true;
  }

  bool prefix_role(std::size_t i, std::size_t& next) {
    if (!start_ok(before_start(i))) return false;
    auto role = inline_helpers::parse_role(s_, i);
    // A double backquote after the role opens an inline literal, not the
    // role's text (":meth:``x``" keeps the role name as text); white space
    // after the backquote opens nothing.
    if (!role || at(role->second) != '`' || at(role->second + 1) == '`' || is_ws(at(role->second + 1))) return false;
    std::size_t open = role->second;
    std::size_t close = closing_backquote(open + 2);
    if (close >= n_) return false;
    emit(p_.apply_role(role->first, text(open + 1, close)));
    next = close + 1;
    return true;
  }

  bool footnote_reference(std::size_t i, std::size_t& next) {
    if (!start_ok(before(i))) return false;
    std::size_t close = find(next_bracket_, i + 1, [&](std::size_t k) { return s_[k] == ']'; });
    if (close >= n_ || at(close + 1) != '_' || !end_ok(at(close + 2))) return false;
    std::string label = text(i + 1, close);
    if (markers::is_citation_label(label)) {
      ast::Attr attr;
      attr.classes.emplace_back("citation");
      ast::Inlines content;
      content.push_back(ast::Inline::str("[" + label + "]"));
      emit(ast::Inline::link(std::move(attr), std::move(content), ast::Target{"#" + label, {}}));
    } else {
      auto body = p_.footnote(label);
      if (!body) return false;
      flush();
      if (!out_.empty() && out_.back().is<ast::Inline::Space>()) out_.pop_back();
      out_.push_back(ast::Inline::note(std::move(*body)));
    }
    next = close + 2;
    return true;
  }

  bool substitution(std::size_t i, std::size_t& next) {
    // "the '|' operator" is a bar, not a reference; a bar after white space
    // does not close one, nor one the end rule refuses after it or after
    // its underscores ("|a|s" is text).
    char32_t b = before(i);
    if (!start_ok(b) || enclosed(b, at(i + 1))) return false;
    std::size_t close = find(next_bar_close_, i + 1, [&](std::size_t k) {
      return s_[k] == '|' && !is_ws(before(k)) && (end_ok(at(k + 1)) || suffix_reference(k + 1));
    });
    auto sub = p_.substitution(s_, i, close);
    if (!sub) return false;
    emit(std::move(sub->first));
    next = sub->second;
    return true;
  }

  bool backquote(std::size_t i, std::size_t& next) {
    char32_t b = before_start(i);
    if (at(i + 1) == '`') {
      // An inline literal opens as any construct does ("the``Meta``" is
      // text) and closes at the first double backquote after a character
      // other than white space and before one the end rule accepts, escaped
      // or not: "``a``b``" is "a``b", "``x```" is "x`".
      if (!start_ok(b) || is_ws(at(i + 2)) || enclosed(b, at(i + 2))) return false;
      if (at(i + 2) == '`' && at(i + 3) == '`' && end_ok(at(i + 4))) return false;
      std::size_t close = find(next_double_backquote_, i + 3, [&](std::size_t k) {
        return s_[k] == '`' && at(k + 1) == '`' && !is_ws(before(k)) && end_ok(at(k + 2));
      });
      if (close >= n_) return false;
      emit(ast::Inline::code({}, directives::normalize_inline_literal(text(i + 2, close))));
      next = close + 2;
      return true;
    }
    if (!start_ok(b) || is_ws(at(i + 1)) || enclosed(b, at(i + 1))) return false;
    std::size_t close = closing_backquote(i + 2);
    if (close >= n_) return false;
    std::string body = text(i + 1, close);
    std::size_t k = close + 1;
    if (auto role = suffix_role(k)) {
      emit(p_.apply_role(role->first, body));
      next = role->second;
      return true;
    }
    if (suffix_reference(k)) return phrase_reference(body, k, next);
    emit(p_.apply_role(p_.default_role, body));
    next = k;
    return true;
  }

  bool phrase_reference(const std::string& body, std::size_t k, std::size_t& next) {
    bool anonymous = at(k + 1) == '_';
    std::size_t end = anonymous ? k + 2 : k + 1;
    auto [label, uri] = inline_helpers::split_embedded_uri(body);
    bool label_text = !is_blank(label);
    // An address whose final underscore follows a backslash is no reference
    // name, even when that backslash is itself escaped ("<a\\\\_>").
    std::optional<std::string> referent;
    if (uri && !uri->ends_with("\\_"))
      referent = address_referent(inline_helpers::join_broken_uri(*uri));
    // Names are compared as read: "a\*b" names "a*b".
    using inline_helpers::remove_escapes;
    std::string address = uri && !referent ? inline_helpers::embedded_address(*uri) : std::string();
    // An e-mail address links to its mailbox, and without words is shown
    // so; asked before the backslash below goes ("<a@b.c\\\\_>" is none).
    const bool mailbox = is_email_address(address);
    // A "\_" left at the end loses its backslash: "<a\\\\_>" is "a\_", the
    // way an address ending in a backslash and "_" is written.
    if (address.ends_with("\\_")) address.erase(address.size() - 2, 1);
    if (mailbox) address.insert(0, "mailto:");
    ast::Inlines content;
    if (!label_text && uri && !referent) {
      // Without words the address itself is the text.
      inline_helpers::push_text(content, address);
    } else {
      ++p_.link_depth_;
      content = p_.inlines(label_text ? label : uri ? *uri : std::string());
      --p_.link_depth_;
    }
    std::string url;
    if (uri) {
      url = referent ? defer_reference(remove_escapes(*referent)) : address;
      if (!anonymous && label_text && !referent) p_.targets[normalize_name(remove_escapes(label))] = url;
    } else {
      url = anonymous ? p_.next_anonymous() : defer_reference(remove_escapes(body));
    }
    emit(ast::Inline::link({}, std::move(content), ast::Target{url, {}}));
    next = end;
    return true;
  }

  // A start-string that opens nothing is text of its own: what follows it
  // starts afresh, so "*a@b.c" links "a@b.c" and "*`a`" reads "`a`".
  bool unclosed_start(std::size_t i, std::size_t& next) {
    std::size_t len = s_[i] != '|' && at(i + 1) == s_[i] ? 2 : 1;
    if (!start_ok(before_start(i)) || is_ws(at(i + len))) return false;
    pending_.append(s_.substr(i, len));
    next = i + len;
    return true;
  }

  // Plain text, bare URIs and addresses, smart punctuation. Returns the
  // next index.
  std::size_t ordinary(std::size_t i) {
    char32_t c = s_[i];
    char32_t b = before(i);
    // A bare address starts where any start-string may ("<a@b.org>",
    // "-- http://x").
    if (p_.link_depth_ == 0 && i >= plain_until_ && start_ok(before_start(i))) {
      std::size_t next = 0;
      if (uri(i, next)) return next;
      if (i >= plain_until_ && email(i, next)) return next;
    }
    if (!smart_) {
      pending_.push_back(c);
      return i + 1;
    }
    if (c == '\'' || c == '"') {
      if (c == '\'' && is_alnum(b)) {
        pending_.push_back(U'\u2019');
        return i + 1;
      }
      if (smart_fold::left_flanking(s_, i)) {
        NextTable& t = c == '\'' ? next_single_close_ : next_double_close_;
        std::size_t close = find(t, i + 1, [&](std::size_t k) {
          return s_[k] == c && !escaped(k) && smart_fold::can_close_quote(s_, k, c);
        });
        if (close < n_) {
          auto type = c == '\'' ? ast::QuoteType::SingleQuote : ast::QuoteType::DoubleQuote;
          emit(ast::Inline::quoted(type, p_.inlines(text(i + 1, close))));
          return close + 1;
        }
        pending_.push_back(c == '\'' ? U'\u2019' : U'\u201C');
        return i + 1;
      }
      pending_.push_back(c == '\'' ? U'\u2019' : U'\u201D');
      return i + 1;
    }
    if (c == '-' || c == '.') {
      std::size_t r = i;
      while (r < n_ && s_[r] == c) ++r;
      std::string folded = c == '-' ? smart_fold::fold_dash_run_greedy(r - i) : smart_fold::fold_ellipsis_run(r - i);
      pending_ += unicode::to_utf32(folded);
      return r;
    }
    pending_.push_back(c);
    return i + 1;
  }

  bool uri(std::size_t i, std::size_t& next) {
    if (!is_ascii_alnum(s_[i]) || (s_[i] >= '0' && s_[i] <= '9')) return false;
    // Found through a table: a scheme may be tried after each "-" of a run.
    std::size_t k = find(scheme_end_, i, [&](std::size_t j) { return !is_ascii_alnum(s_[j]) && !one_of(s_[j], "+-."); });
    // Only ASCII characters belong to an address, and not all of them:
    // "“http://x.org”" links what is between the quotes, "{http://x/ns}p"
    // what is between the braces.
    auto stop = [&](std::size_t j) {
      return s_[j] >= 0x80 || unicode::is_white_space(s_[j]) || one_of(s_[j], "<>{}\"^");
    };
    if (at(k) != ':' || k + 1 >= n_ || stop(k + 1)) return false;
    std::string scheme;
    for (std::size_t j = i; j < k; ++j) scheme.push_back(static_cast<char>(s_[j] >= 'A' && s_[j] <= 'Z' ? s_[j] + 32 : s_[j]));
    const bool known = is_standalone_scheme(scheme);
    const bool slashes = at(k + 1) == '/' && at(k + 2) == '/';
    std::size_t start = slashes ? k + 3 : k + 1;
    std::size_t end = find(uri_stop_, start, stop);
    // Text shaped as an address of an unknown scheme ("git+https://h/p@v",
    // "w:tcPr/w:gridSpan/@val") is no link, and silences the rest of the run.
    if (!known) {
      if (address_shaped(k)) plain_until_ = SIZE_MAX;
      return false;
    }
    // Markup is read before addresses: one stops at a start-string
    // ("file:``/etc/hosts``", "http://a/*b*", "http://a/*b"), and what it
    // opens follows.
    ast::Inlines markup_nodes;
    std::size_t markup_next = 0;
    bool cut = false;
    for (std::size_t j = k + 1; j < end && !cut; ++j) {
      if (s_[j] == '_' && at(j + 1) != '`' && !escaped(j)) {
        // A reference word ends the address before it: "http://x.org/name_".
        // The end is tested first: the word is only walked back over where
        // it may end, so the walks never overlap ("a_a_a_" walks none).
        std::size_t after = at(j + 1) == '_' ? j + 2 : j + 1;
        std::size_t r = end_ok(at(after)) ? reference_start(s_.substr(i, j - i)) : std::u32string::npos;
        cut = r != std::u32string::npos;
        if (cut) {
          markup_nodes.clear();
          markup_nodes.push_back(reference_link(text(i + r, j), after == j + 2));
          markup_next = after;
          end = i + r;
        }
        continue;
      }
      cut = one_of(s_[j], "*`|_[:") && !escaped(j) && try_markup(j, markup_next, markup_nodes);
      if (cut) end = j;
    }
    std::size_t whole = end;
    // The end rule holds after the address: "http://x.org/é" leaves "/é".
    if (!cut)
      while (end > start && !end_ok(at(end))) --end;
    // A backslash escapes the character after it: neither ends an address
    // ("tag:a\ b" links "tag:a").
    end = trim_trailing(start, end, true);
    // The slashes alone make an address ("https://").
    const bool only_slashes = !cut && slashes && end == start && end_ok(at(end));
    if (end > start || only_slashes) {
      std::string u = inline_helpers::remove_escapes(text(i, end));
      ast::Inlines content;
      content.push_back(ast::Inline::str(u));
      emit(ast::Inline::link({}, std::move(content), ast::Target{escape_uri(u), {}}));
    } else if (!cut) {
      plain_until_ = whole;
      return false;
    }
    if (!cut) {
      next = end;
      return true;
    }
    std::size_t rest = end > start ? end : i;
    pending_.append(s_.substr(rest, whole - rest));
    emit(std::move(markup_nodes));
    next = markup_next;
    return true;
  }

  // Whether the text after the colon at k can end an address: characters
  // of an address, the last of them one an address ends in, then a
  // character the end rule accepts ("a:b." is one, "a: b" and "a:(" not).
  bool address_shaped(std::size_t k) {
    auto in_address = [&](std::size_t j) { return uri_char(s_[j]) || s_[j] == '?' || s_[j] == '#' || s_[j] == '\\'; };
    auto last = [](char32_t c) { return is_ascii_alnum(c) || one_of(c, "_~*/=+"); };
    std::size_t run = find(address_run_end_, k + 1, [&](std::size_t j) { return !in_address(j); });
    // A query or fragment follows a path of at least one character:
    // "foo:?x" is no address.
    if (run < k + 2 || s_[k + 1] == '?' || s_[k + 1] == '#') return false;
    // The first position an address may end before; tables keep it linear.
    std::size_t e = find(address_end_, k + 2, [&](std::size_t j) {
      return j > 0 && (last(s_[j - 1]) || (uri_char(s_[j - 1]) && s_[j] == '>')) && end_ok(s_[j]);
    });
    if (e <= run && e < n_) return true;
    return run == n_ && last(s_[n_ - 1]);
  }
  static bool uri_char(char32_t c) { return is_ascii_alnum(c) || one_of(c, "-_.!~*'()[];/:@&=+$,%"); }

  // A start-string that opens nothing, unless pair marks enclose it or the
  // text ends after it.
  bool lone_start(std::size_t j, std::size_t& next) {
    std::size_t len = s_[j] != '|' && at(j + 1) == s_[j] ? 2 : 1;
    return j + len < n_ && !enclosed(before(j), at(j + len)) && unclosed_start(j, next);
  }

  // Tries the markup a start-string at j opens, keeping what it makes apart.
  bool try_markup(std::size_t j, std::size_t& next, ast::Inlines& made) {
    std::u32string text_before;
    ast::Inlines out_before;
    std::swap(text_before, pending_);
    std::swap(out_before, out_);
    bool ok = markup(j, next) || (one_of(s_[j], "*`|") && lone_start(j, next));
    flush();
    made = ok ? std::move(out_) : ast::Inlines();
    pending_ = std::move(text_before);
    out_ = std::move(out_before);
    return ok;
  }

  // Trailing punctuation cut from a bare URI. An address ends in a letter,
  // a digit or one of "~*/=+" ("_" at the end makes a reference), so a
  // bracket at its end is text even where one inside opens it:
  // "(http://e.org/a_(b))" links "http://e.org/a_(b".
  // `backslashes`: an unescaped backslash at the end goes too (it escapes
  // nothing in the address), and what it left at the end is trimmed again.
  std::size_t trim_trailing(std::size_t start, std::size_t end, bool backslashes = false) {
    while (end > start) {
      char32_t c = s_[end - 1];
      if (one_of(c, "!\"',.:?_()[]{}") || (backslashes && c == '\\' && !escaped(end - 1))) {
        --end;
      } else if (c == ';') {
        --end;
        std::size_t r = end;
        while (r > start && (is_ascii_alnum(s_[r - 1]) || s_[r - 1] == '#')) --r;
        if (r < end && r > start && s_[r - 1] == '&') end = r - 1;
      } else {
        break;
      }
    }
    return end;
  }

  // A bare e-mail address, read as embedded ones are: a local part of runs
  // joined by single dots, "@", and the longest domain that ends in a
  // character an address may end in before one the end rule accepts
  // ("a@b.c." leaves the dot, "a@bc" and "x@b.c/d" are addresses).
  bool email(std::size_t i, std::size_t& next) {
    if (s_[i] == '.') return false;
    std::size_t at_sign = find(local_end_, i, [&](std::size_t k) { return s_[k] != '.' && !address_char(k); });
    if (at_sign == i || at(at_sign) != '@' || escaped(at_sign) || s_[at_sign - 1] == '.') return false;
    if (find(next_double_dot_, i, [&](std::size_t k) { return s_[k] == '.' && at(k + 1) == '.'; }) < at_sign)
      return false;
    if (domain_at_ != at_sign) read_domain(at_sign);
    if (!domain_ok_) return false;
    // Escapes count as characters of the address and go from its text.
    std::string address = inline_helpers::remove_escapes(text(i, domain_end_));
    ast::Inlines content;
    content.push_back(ast::Inline::str(address));
    emit(ast::Inline::link({}, std::move(content), ast::Target{"mailto:" + address, {}}));
    next = domain_end_;
    return true;
  }

  // A character of an address at k; an escaping backslash is one.
  bool address_char(std::size_t k) {
    return email::is_char(s_[k]) || (s_[k] == '\\' && !escaped(k) && k + 1 < n_);
  }

  // Each "@" has its domain read once: domains end at the next "@", so the
  // reads never overlap.
  void read_domain(std::size_t at_sign) {
    domain_at_ = at_sign;
    domain_ok_ = false;
    std::size_t host = at_sign + 1;
    if (host >= n_ || !address_char(host)) return;
    std::size_t end = host;
    while (end < n_ && (s_[end] == '.' || address_char(end))) ++end;
    for (std::size_t p = end; p-- > host + 1;) {
      if (email::is_last(s_[p]) && end_ok(at(p + 1))) {
        domain_end_ = p + 1;
        domain_ok_ = true;
        return;
      }
    }
  }
};

ast::Inlines Parser::inlines_no_trim(std::string_view text) {
  if (inline_depth_ >= kMaxInlineNesting) {
    ast::Inlines out;
    inline_helpers::push_text(out, text);
    return out;
  }
  ++inline_depth_;
  std::u32string chars = unicode::to_utf32(text);
  ast::Inlines out = InlineScanner(*this, chars).run();
  --inline_depth_;
  return out;
}

ast::Inlines Parser::inlines(std::string_view text) {
  ast::Inlines out = inlines_no_trim(text);
  inline_helpers::strip_breaks(out);
  return out;
}

}  // namespace velorin::readers::rst
