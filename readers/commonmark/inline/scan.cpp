#include "readers/commonmark/inline/scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/unicode.hpp"
#include "readers/common/entities.hpp"
#include "readers/commonmark/inline/chars.hpp"
#include "readers/commonmark/inline/text_index.hpp"

namespace velorin::readers::commonmark::scan {
namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr auto is_ascii_punct = chars::ascii_punct;
constexpr auto is_ascii_letter = chars::ascii_letter;
constexpr auto is_ascii_digit = chars::ascii_digit;
constexpr auto is_ascii_alnum = chars::ascii_alnum;
bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_space_tab(char c) { return c == ' ' || c == '\t'; }
bool is_html_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool escape_at(std::string_view t, std::size_t i) {
  return t[i] == '\\' && i + 1 < t.size() && is_ascii_punct(t[i + 1]);
}

// Byte length of the UTF-8 character starting with lead byte b.
std::size_t char_len(std::string_view t, std::size_t i) {
  std::size_t j = i;
  unicode::decode_utf8(t, j);
  return j - i;
}

std::size_t skip_space_tab(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space_tab(t[i])) ++i;
  return i;
}

std::size_t skip_space_tab_lf(std::string_view t, std::size_t i) {
  while (i < t.size() && (is_space_tab(t[i]) || t[i] == '\n')) ++i;
  return i;
}

// Spaces and tabs, then at most one line feed and the spaces and tabs after it.
std::size_t skip_one_line_feed(std::string_view t, std::size_t i) {
  i = skip_space_tab(t, i);
  if (i < t.size() && t[i] == '\n') i = skip_space_tab(t, i + 1);
  return i;
}

bool is_control_or_space(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::int32_t char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return -1;
  if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) return -1;
  std::size_t i = pos;
  return static_cast<std::int32_t>(unicode::decode_utf8(text, i));
}

std::string normalize_label(std::string_view text) {
  {
    // Most labels are ASCII without white space: they only need lowering.
    // Eight bytes at a time, each byte on its own (no sum carries over).
    std::string lowered(text.size(), '\0');
    const char* in = text.data();
    char* out = lowered.data();
    const std::size_t n = text.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t other = 0;  // high bits: white space, controls, bytes beyond ASCII
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, in + i, 8);
      const std::uint64_t low = w & ~kHigh;
      const std::uint64_t at_least_a = low + kOnes * (0x80 - 'A');
      const std::uint64_t beyond_z = low + kOnes * (0x80 - 'Z' - 1);
      const std::uint64_t upper = at_least_a & ~beyond_z & ~w & kHigh;
      const std::uint64_t printable = low + kOnes * (0x80 - 0x21);
      other |= (w | ~printable) & kHigh;
      w |= upper >> 2;
      std::memcpy(out + i, &w, 8);
    }
    for (; i < n; ++i) {
      const auto b = static_cast<unsigned char>(in[i]);
      // White space, controls and bytes beyond ASCII take the full path.
      other |= static_cast<unsigned char>(b - 0x21) > 0x5E;
      out[i] = static_cast<char>(b + (static_cast<unsigned char>(b - 'A') < 26 ? 32 : 0));
    }
    if (!other) return lowered;
  }
  // Written through a pointer into a buffer of the input's size: the result
  // is never longer than the text, and a label is mostly ASCII.
  std::string joined(text.size(), '\0');
  char* const base = joined.data();
  char* out = base;
  bool pending_space = false;
  bool ascii = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      // ASCII white space is exactly tab to carriage return and the space.
      if (b == ' ' || (b >= '\t' && b <= '\r')) {
        pending_space = out != base;
      } else {
        if (pending_space) *out++ = ' ', pending_space = false;
        *out++ = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      }
      ++i;
      continue;
    }
    ascii = false;
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(text, i);
    if (unicode::is_white_space(c)) {
      pending_space = out != base;
      continue;
    }
    if (pending_space) *out++ = ' ', pending_space = false;
    for (std::size_t k = start; k < i; ++k) *out++ = text[k];
  }
  joined.resize(static_cast<std::size_t>(out - base));
  // ASCII is folded already; folding the lower-cased text again gives what
  // folding the original gives, since folding maps both cases alike.
  return ascii ? joined : unicode::case_fold(joined);
}

namespace {

// Where the first byte that may start an escape or a character reference
// is, or the end.
std::size_t first_special(std::string_view text) {
  const char* const begin = text.data();
  std::size_t end = text.size();
  if (const void* amp = std::memchr(begin, '&', end)) end = static_cast<std::size_t>(static_cast<const char*>(amp) - begin);
  if (const void* bs = std::memchr(begin, '\\', end)) end = static_cast<std::size_t>(static_cast<const char*>(bs) - begin);
  return end;
}

// The unescaped text, from `i`, the first byte that may start something
// to resolve.
std::string unescape_from(std::string_view text, std::size_t i) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;  // start of the bytes not yet copied
  while (i < text.size()) {
    char c = text[i];
    if (c == '&') {
      if (auto e = scan_entity(text, i)) {
        out.append(text.data() + run, i - run);
        out += e->text;
        i = run = e->end;
        continue;
      }
    } else if (escape_at(text, i)) {
      out.append(text.data() + run, i - run);
      out += text[i + 1];
      i += 2;
      run = i;
      continue;
    }
    ++i;
  }
  out.append(text.data() + run, text.size() - run);
  return out;
}

// unescape_string of a text the caller owns: most texts hold nothing to
// resolve and are handed back as they are.
std::string unescape_owned(std::string&& text) {
  const std::size_t first = first_special(text);
  if (first == text.size()) return std::move(text);
  return unescape_from(text, first);
}

}  // namespace

std::string unescape_string(std::string_view text) {
  const std::size_t first = first_special(text);
  if (first == text.size()) return std::string(text);
  return unescape_from(text, first);
}

// The scanners below keep backslash escapes as written (they are resolved
// later, once), so what they scan is a stretch of the text: they find its
// end and copy it once.

namespace {

std::optional<ScannedView> title_span(std::string_view text, std::size_t pos, std::size_t* reach) {
  if (reach) *reach = std::min(pos + 1, text.size());
  if (pos >= text.size()) return std::nullopt;
  char open = text[pos];
  char close;
  if (open == '"' || open == '\'') close = open;
  else if (open == '(') close = ')';
  else return std::nullopt;
  std::size_t i = pos + 1;
  while (i < text.size()) {
    if (escape_at(text, i)) {
      i += 2;
      continue;
    }
    if (text[i] == close) {
      if (reach) *reach = i + 1;
      return ScannedView{text.substr(pos + 1, i - pos - 1), i + 1};
    }
    ++i;
  }
  if (reach) *reach = text.size();
  return std::nullopt;
}

// Printable ASCII other than the backslash and parentheses.
constexpr std::array<bool, 256> kDestinationPlain = [] {
  std::array<bool, 256> t{};
  for (int b = 0x21; b < 0x7F; ++b) t[b] = b != '\\' && b != '(' && b != ')';
  return t;
}();

// The end of the run of kDestinationPlain bytes from `i`, sixteen bytes a
// step.
std::size_t plain_destination_end(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x21);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i open = _mm_set1_epi8('(');
  const __m128i close = _mm_set1_epi8(')');
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // As signed bytes, those below 0x21 include every byte from 0x80.
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(x, low), _mm_cmpeq_epi8(x, del));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(x, backslash),
                                           _mm_or_si128(_mm_cmpeq_epi8(x, open), _mm_cmpeq_epi8(x, close))));
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(stop)))
      return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
#endif
  while (i < n && kDestinationPlain[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

std::optional<ScannedView> destination_span(std::string_view text, std::size_t pos, std::size_t* reach) {
  if (pos > text.size()) return std::nullopt;
  std::size_t i = pos;
  auto done = [&](std::optional<ScannedView> r) {
    if (reach) *reach = std::min(i + 1, text.size());
    return r;
  };
  if (pos < text.size() && text[pos] == '<') {
    i = pos + 1;
    while (i < text.size()) {
      if (escape_at(text, i)) {
        i += 2;
        continue;
      }
      char c = text[i];
      if (c == '>') return done(ScannedView{text.substr(pos + 1, i - pos - 1), i + 1});
      if (c == '\n' || c == '<') return done(std::nullopt);
      ++i;
    }
    return done(std::nullopt);
  }
  std::size_t depth = 0;
  while (i < text.size()) {
    // Destinations are mostly long runs of printable ASCII that neither
    // nest, escape nor end them: those pass a byte a step.
    i = plain_destination_end(text, i);
    if (i == text.size()) break;
    if (escape_at(text, i)) {
      i += 2;
      continue;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t j = i + 1;
    char32_t c = b;
    if (b >= 0x80) {
      j = i;
      c = unicode::decode_utf8(text, j);
    }
    if (is_control_or_space(c)) break;
    if (c == U')') {
      if (depth == 0) break;
      --depth;
    } else if (c == U'(') {
      ++depth;
    }
    i = j;
  }
  if (depth != 0) return done(std::nullopt);
  return done(ScannedView{text.substr(pos, i - pos), i});
}

// The unescaped text of a raw stretch, built in place: most stretches hold
// nothing to resolve and are copied once.
ast::Text unescaped_text(std::string_view raw) {
  const std::size_t first = first_special(raw);
  if (first == raw.size()) return ast::Text(raw);
  return ast::Text(unescape_from(raw, first));
}

}  // namespace

std::optional<Scanned> scan_title(std::string_view text, std::size_t pos, std::size_t* reach) {
  auto t = title_span(text, pos, reach);
  if (!t) return std::nullopt;
  return Scanned{std::string(t->text), t->end};
}

std::optional<Scanned> scan_destination(std::string_view text, std::size_t pos, std::size_t* reach) {
  auto d = destination_span(text, pos, reach);
  if (!d) return std::nullopt;
  return Scanned{std::string(d->text), d->end};
}

std::optional<InlineTarget> scan_inline_target(std::string_view text, std::size_t pos, std::size_t* reach) {
  std::size_t seen = pos;
  auto fail = [&](std::size_t at) -> std::optional<InlineTarget> {
    if (reach) *reach = std::max(seen, std::min(at + 1, text.size()));
    return std::nullopt;
  };
  if (pos >= text.size() || text[pos] != '(') return fail(pos);
  std::size_t i = skip_space_tab_lf(text, pos + 1);
  auto dest = destination_span(text, i, &seen);
  if (!dest) return fail(seen);
  i = skip_space_tab_lf(text, dest->end);
  std::string_view title;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '(')) {
    std::size_t title_reach = i;
    auto t = title_span(text, i, &title_reach);
    seen = std::max(seen, title_reach);
    if (!t) return fail(seen);
    title = t->text;
    i = skip_space_tab_lf(text, t->end);
  }
  if (i >= text.size() || text[i] != ')') return fail(i);
  if (reach) *reach = i + 1;
  return InlineTarget{unescaped_text(dest->text), unescaped_text(title), i + 1};
}

namespace {

constexpr std::array<bool, 256> kLabelStops = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("[]\\")) t[c] = true;
  return t;
}();

// The position of the "]" closing a label whose "[" is at pos, or npos.
std::size_t label_close(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '[') return npos;
  std::size_t i = pos + 1;
#if defined(__SSE2__)
  {
    // Mostly the first "]" closes, with no "[" or backslash before it. One
    // scan for the first of the three bytes tells, and reads no further:
    // a search for the next "[" alone would read on past the label, often
    // to the end of a paragraph read cold (leading definitions are looked
    // for after the whole text is split into blocks). Stopping at the
    // first "[" also keeps scans from many openers in one text linear.
    const char* const p = text.data();
    const std::size_t n = text.size();
    const __m128i open = _mm_set1_epi8('[');
    const __m128i close = _mm_set1_epi8(']');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, close), _mm_or_si128(_mm_cmpeq_epi8(x, open),
                                                                              _mm_cmpeq_epi8(x, backslash)));
      if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (p[at] == ']') return at;
        if (p[at] == '[') return npos;
        i = at;  // an escape: the byte loop below decides
        break;
      }
    }
  }
#endif
  // Escapes are skipped, not resolved: the label is the text between the
  // brackets as written.
  while (i < text.size()) {
    while (i < text.size() && !kLabelStops[static_cast<unsigned char>(text[i])]) ++i;
    if (i >= text.size()) break;
    const char c = text[i];
    if (c == '\\' && escape_at(text, i)) {
      i += 2;
      continue;
    }
    if (c == ']') return i;
    if (c == '[') return npos;
    ++i;
  }
  return npos;
}

}  // namespace

std::optional<ScannedView> scan_following_label(std::string_view text, std::size_t pos) {
  const std::size_t close = label_close(text, pos);
  if (close == npos) return std::nullopt;
  return ScannedView{text.substr(pos + 1, close - pos - 1), close + 1};
}

std::optional<Scanned> scan_following_title(std::string_view text, std::size_t pos) {
  std::size_t i = skip_one_line_feed(text, pos);
  if (i > pos && i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '(')) {
    if (auto t = scan_title(text, i)) {
      std::size_t j = skip_space_tab(text, t->end);
      if (j >= text.size() || text[j] == '\n') return Scanned{std::move(t->text), j};
    }
  }
  std::size_t j = skip_space_tab(text, pos);
  if (j >= text.size() || text[j] == '\n') return Scanned{std::string(), j};
  return std::nullopt;
}

TitleProbe try_reference_title(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'' && text[pos] != '('))
    return {TitleProbeKind::NoOpener, {}, 0};
  auto t = scan_title(text, pos);
  if (!t) return {TitleProbeKind::NotATitle, {}, 0};
  std::size_t i = t->end;
  if (i < text.size() && text[i] != '\n' && !is_space_tab(text[i]))
    return {text[pos] == '(' ? TitleProbeKind::Rejected : TitleProbeKind::NotATitle, {}, 0};
  i = skip_space_tab(text, i);
  if (i < text.size() && text[i] != '\n') return {TitleProbeKind::Rejected, {}, 0};
  return {TitleProbeKind::Found, std::move(t->text), i};
}

namespace {

struct DestAndTitle {
  std::string destination;  // raw
  std::string title;        // raw
  std::size_t end;
};

// The bytes that end a run of a reference destination copied as it is,
// found by one fast byte search per kind of byte. Each kind's next place
// is kept until the scan passes it, so that each search moves forward
// only and a line costs one pass per kind however many runs it holds.
class DestinationStops {
 public:
  explicit DestinationStops(std::string_view text) : text_(text) { next_.fill(kUnknown); }

  // The first stop at or after `from`, or the end of the text.
  std::size_t first_from(std::size_t from) {
    std::size_t best = text_.size();
    for (std::size_t k = 0; k < kStops.size(); ++k) {
      if (next_[k] == kUnknown || next_[k] < from) {
        const void* p = from < text_.size() ? std::memchr(text_.data() + from, kStops[k], text_.size() - from) : nullptr;
        next_[k] = p ? static_cast<std::size_t>(static_cast<const char*>(p) - text_.data()) : text_.size();
      }
      best = std::min(best, next_[k]);
    }
    return best;
  }

 private:
  // The line feed ends the text searched.
  static constexpr std::array<char, 5> kStops = {' ', '\t', '(', ')', '\\'};
  static constexpr std::size_t kUnknown = SIZE_MAX;
  std::string_view text_;
  std::array<std::size_t, 5> next_;
};

// The markdown-family reference destination, which may hold spaces.
std::optional<DestAndTitle> spaced_destination(std::string_view text, std::size_t i) {
  auto probe = try_reference_title(text, i);
  if (probe.kind == TitleProbeKind::Found) return DestAndTitle{{}, std::move(probe.title), probe.end};
  if (probe.kind == TitleProbeKind::Rejected) return std::nullopt;
  std::string dest;
  std::size_t depth = 0;
  // The destination ends with its line: the searches stop there.
  const void* lf = i < text.size() ? std::memchr(text.data() + i, '\n', text.size() - i) : nullptr;
  DestinationStops stops(text.substr(0, lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size()));
  while (i < text.size() && text[i] != '\n') {
    char c = text[i];
    if (is_space_tab(c)) {
      i = skip_space_tab(text, i);
      if (i >= text.size() || text[i] == '\n') break;
      if (depth == 0) {
        auto p = try_reference_title(text, i);
        if (p.kind == TitleProbeKind::Found) return DestAndTitle{std::move(dest), std::move(p.title), p.end};
        if (p.kind == TitleProbeKind::Rejected) return std::nullopt;
      }
      dest += ' ';
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == '\\' && i + 1 < text.size()) {
      char n = text[i + 1];
      if (is_ascii_punct(n)) {
        dest.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      if (is_space_tab(n)) {
        dest += ' ';
        i += 2;
        continue;
      }
    }
    // The run of characters that need no look goes out in one append.
    const std::size_t j = stops.first_from(i + 1);
    dest.append(text.data() + i, j - i);
    i = j;
  }
  while (!dest.empty() && dest.back() == ' ') dest.pop_back();
  auto title = scan_following_title(text, i);
  if (!title) return std::nullopt;
  return DestAndTitle{std::move(dest), std::move(title->text), title->end};
}

}  // namespace

std::optional<ReferenceDefinition> parse_link_reference_definition(std::string_view text,
                                                                   bool markdown_family) {
  std::size_t i = 0;
  while (i < 3 && i < text.size() && text[i] == ' ') ++i;
  const std::size_t close = label_close(text, i);
  if (close == npos) return std::nullopt;
  const std::string_view label = text.substr(i + 1, close - i - 1);
  i = close + 1;
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  ++i;
  i = skip_space_tab(text, i);
  if (i < text.size() && text[i] == '\n') {
    i = skip_space_tab(text, i + 1);
    if (i < text.size() && text[i] == '\n') return std::nullopt;
  }
  DestAndTitle dt;
  if (!markdown_family || (i < text.size() && text[i] == '<')) {
    auto dest = scan_destination(text, i);
    if (!dest) return std::nullopt;
    if (dest->text.empty() && !(i < text.size() && text[i] == '<')) return std::nullopt;
    auto title = scan_following_title(text, dest->end);
    if (!title) return std::nullopt;
    dt = DestAndTitle{std::move(dest->text), std::move(title->text), title->end};
  } else {
    auto spaced = spaced_destination(text, i);
    if (!spaced) return std::nullopt;
    dt = std::move(*spaced);
  }
  std::string key = normalize_label(label);
  if (key.empty()) return std::nullopt;
  std::size_t rest = dt.end;
  if (rest < text.size() && text[rest] == '\n') ++rest;
  return ReferenceDefinition{std::move(key), unescape_owned(std::move(dt.destination)),
                             unescape_owned(std::move(dt.title)), text.substr(rest)};
}

std::optional<std::string_view> parse_abbreviation_definition(std::string_view text) {
  if (text.size() < 2 || text[0] != '*' || text[1] != '[') return std::nullopt;
  std::size_t depth = 1;
  std::size_t i = 2;
  for (;; ++i) {
    if (i >= text.size() || text[i] == '\n') return std::nullopt;
    if (text[i] == '[') ++depth;
    else if (text[i] == ']' && --depth == 0) break;
  }
  ++i;
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  std::size_t lf = text.find('\n', i);
  return lf == npos ? text.substr(text.size()) : text.substr(lf + 1);
}

void append_decoded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    if (auto e = scan_entity(text, amp)) {
      out += e->text;
      i = e->end;
    } else {
      out.push_back('&');
      i = amp + 1;
    }
  }
  out.append(text.substr(i));
}

std::optional<Scanned> scan_entity(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '&') return std::nullopt;
  std::size_t i = pos + 1;
  std::size_t semi = npos;
  for (int n = 0; n < 32 && i < text.size(); ++n) {
    if (text[i] == ';') {
      semi = i;
      break;
    }
    i += char_len(text, i);
  }
  if (semi == npos) return std::nullopt;
  std::string_view body = text.substr(pos + 1, semi - pos - 1);
  if (body.size() >= 2 && body[0] == '#' && (body[1] == 'x' || body[1] == 'X')) {
    if (body.size() < 3 || body.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : body.substr(2)) {
      if (!is_hex(c)) return std::nullopt;
      v = v * 16 + (is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return Scanned{entities::code_point_text(v), semi + 1};
  }
  if (!body.empty() && body[0] == '#') {
    if (body.size() < 2 || body.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : body.substr(1)) {
      if (!is_ascii_digit(c)) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return Scanned{entities::code_point_text(v), semi + 1};
  }
  auto named = entities::lookup_named(body);
  if (!named) return std::nullopt;
  return Scanned{std::string(*named), semi + 1};
}

std::optional<Autolink> scan_autolink(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '<') return std::nullopt;
  std::size_t i = pos + 1;
  std::size_t close = npos;
  while (i < text.size()) {
    std::size_t j = i;
    char32_t c = unicode::decode_utf8(text, j);
    if (c == U'>') {
      close = i;
      break;
    }
    if (c == U'<' || c == U' ' || (c >= 9 && c <= 13) || unicode::is_white_space(c)) return std::nullopt;
    i = j;
  }
  if (close == npos || close == pos + 1) return std::nullopt;
  std::string_view content = text.substr(pos + 1, close - pos - 1);
  std::size_t colon = content.find(':');
  if (colon != npos && colon >= 2 && colon <= 32 && is_ascii_letter(content[0])) {
    bool ok = true;
    for (char c : content.substr(0, colon))
      if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') ok = false;
    for (std::size_t k = 0; ok && k < content.size();) {
      if (is_control_or_space(unicode::decode_utf8(content, k))) ok = false;
    }
    if (ok) return Autolink{std::string(content), std::string(content), false, close + 1};
  }
  std::size_t at = content.find('@');
  if (at == npos || at == 0 || at + 1 >= content.size()) return std::nullopt;
  static constexpr std::string_view kLocal = ".!#$%&'*+/=?^_`{|}~-";
  for (char c : content.substr(0, at))
    if (!is_ascii_alnum(c) && kLocal.find(c) == npos) return std::nullopt;
  std::size_t label_len = 0;
  for (char c : content.substr(at + 1)) {
    if (c == '.') {
      if (label_len == 0) return std::nullopt;
      label_len = 0;
    } else if (is_ascii_alnum(c) || c == '-') {
      ++label_len;
    } else {
      return std::nullopt;
    }
  }
  if (label_len == 0) return std::nullopt;
  return Autolink{"mailto:" + std::string(content), std::string(content), true, close + 1};
}

std::optional<std::size_t> match_tag_name(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || !is_ascii_letter(text[pos])) return std::nullopt;
  std::size_t i = pos + 1;
  while (i < text.size() && (is_ascii_alnum(text[i]) || text[i] == '-')) ++i;
  return i;
}

namespace {

std::size_t find_from(std::string_view text, TextIndex* index, std::string_view needle, std::size_t from) {
  if (index) return index->find(needle, from);
  return text.find(needle, from);
}

bool attr_name_start(char c) { return is_ascii_letter(c) || c == '_' || c == ':'; }
bool attr_name_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; }
std::size_t skip_html_ws(std::string_view t, std::size_t i) {
  while (i < t.size() && is_html_ws(t[i])) ++i;
  return i;
}

std::optional<std::size_t> open_tag(std::string_view text, std::size_t pos, TextIndex* index) {
  auto name_end = match_tag_name(text, pos + 1);
  if (!name_end) return std::nullopt;
  std::size_t i = *name_end;
  for (;;) {
    std::size_t j = skip_html_ws(text, i);
    if (j == i || j >= text.size() || !attr_name_start(text[j])) break;
    ++j;
    while (j < text.size() && attr_name_char(text[j])) ++j;
    i = j;
    std::size_t k = skip_html_ws(text, j);
    if (k < text.size() && text[k] == '=') {
      k = skip_html_ws(text, k + 1);
      if (k >= text.size()) return std::nullopt;
      char q = text[k];
      if (q == '"' || q == '\'') {
        std::size_t close = find_from(text, index, std::string_view(&text[k], 1), k + 1);
        if (close == npos) return std::nullopt;
        i = close + 1;
      } else {
        std::size_t start = k;
        while (k < text.size() && !is_html_ws(text[k]) && text[k] != '"' && text[k] != '\'' &&
               text[k] != '=' && text[k] != '<' && text[k] != '>' && text[k] != '`')
          ++k;
        if (k == start) return std::nullopt;
        i = k;
      }
    }
  }
  i = skip_html_ws(text, i);
  if (i < text.size() && text[i] == '/') ++i;
  if (i < text.size() && text[i] == '>') return i + 1;
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> scan_html_tag(std::string_view text, std::size_t pos, TextIndex* index) {
  if (pos + 1 >= text.size() || text[pos] != '<') return std::nullopt;
  char c = text[pos + 1];
  std::string_view after = text.substr(pos + 2);
  if (c == '!') {
    if (after.starts_with("--")) {
      std::string_view body = text.substr(pos + 4);
      if (body.starts_with(">")) return pos + 5;
      if (body.starts_with("->")) return pos + 6;
      std::size_t end = find_from(text, index, "-->", pos + 4);
      if (end == npos) return std::nullopt;
      return end + 3;
    }
    if (after.starts_with("[CDATA[")) {
      std::size_t end = find_from(text, index, "]]>", pos + 9);
      if (end == npos) return std::nullopt;
      return end + 3;
    }
    if (!after.empty() && is_ascii_letter(after[0])) {
      std::size_t end = find_from(text, index, ">", pos + 3);
      if (end == npos) return std::nullopt;
      return end + 1;
    }
    return std::nullopt;
  }
  if (c == '?') {
    std::size_t end = find_from(text, index, "?>", pos + 2);
    if (end == npos) return std::nullopt;
    return end + 2;
  }
  if (c == '/') {
    auto name_end = match_tag_name(text, pos + 2);
    if (!name_end) return std::nullopt;
    std::size_t i = skip_html_ws(text, *name_end);
    if (i < text.size() && text[i] == '>') return i + 1;
    return std::nullopt;
  }
  if (is_ascii_letter(c)) return open_tag(text, pos, index);
  return std::nullopt;
}

}  // namespace velorin::readers::commonmark::scan
