// The HTML tokenizer's scanner, a template over the sink that receives the
// tokens: the tree builder's handlers are called directly, and inlined into
// the scan, rather than through a virtual call per token.
//
// A sink has
//   void start_tag(std::string_view name, std::span<const Attribute> attributes, bool self_closing);
//   void end_tag(std::string_view name);
//   void text(std::string_view text);
//   void comment(std::string_view text);  // "<!--" and "-->" included
// and is handed the tokens in order. A sink that edits the input in place
// may also have
//   void attribute_written(std::size_t i, std::string_view as_written);
// called, before its tag's start_tag, for the i-th attribute of that tag
// with its value as the input writes it (quotes included; empty when none). Names, values and text are views of the
// input, or, where something was decoded or lower-cased, of the arena given
// to `tokenize`; the attribute list itself is valid during the call only.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/unicode.hpp"
#include "readers/html/arena.hpp"
#include "readers/html/tokenize.hpp"

namespace velorin::readers::html::tokenize {

// Appends `text` to `out` with its references decoded.
void decode_into(std::string_view text, std::string& out);

namespace scan {

inline constexpr std::size_t npos = std::string_view::npos;

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// What a byte is to a name: the bytes that can end one, and those that
// make it need lower-casing. Names are scanned a byte at a time with one
// lookup.
enum ByteClass : unsigned char { kWs = 1, kSlash = 2, kGt = 4, kEq = 8, kUpper = 16, kHigh = 32 };
inline constexpr auto kByteClass = [] {
  struct T { unsigned char v[256]; } t{};
  for (char c : {' ', '\t', '\n', '\f', '\r'}) t.v[static_cast<unsigned char>(c)] = kWs;
  t.v['/'] = kSlash;
  t.v['>'] = kGt;
  t.v['='] = kEq;
  for (int c = 'A'; c <= 'Z'; ++c) t.v[c] = kUpper;
  for (int c = 0x80; c < 0x100; ++c) t.v[c] = kHigh;
  return t;
}();
constexpr unsigned char stop_class(char c) { return c == '/' ? kSlash : c == '>' ? kGt : c == '=' ? kEq : 0; }

// The first byte from `e` on whose class meets `classes`, or `n`. Names
// are a few bytes: four are tested a step with one bound check, which a
// vector step's setup would cost more than.
inline std::size_t plain_name_end(const unsigned char* b, std::size_t e, std::size_t n, unsigned char classes) {
  for (; e + 4 <= n; e += 4) {
    if (kByteClass.v[b[e]] & classes) return e;
    if (kByteClass.v[b[e + 1]] & classes) return e + 1;
    if (kByteClass.v[b[e + 2]] & classes) return e + 2;
    if (kByteClass.v[b[e + 3]] & classes) return e + 3;
  }
  while (e < n && !(kByteClass.v[b[e]] & classes)) ++e;
  return e;
}

inline std::size_t find_byte(std::string_view s, std::size_t from, char c) {
  if (from >= s.size()) return npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

// The first "<", "&" or NUL from `from` on, or the end: sixteen bytes a
// step, so that a text run is read once for where it ends and whether it
// holds a reference or a NUL.
inline std::size_t find_markup(std::string_view s, std::size_t from) {
  const char* b = s.data();
  const std::size_t n = s.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i nul = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp));
    const int hits = _mm_movemask_epi8(_mm_or_si128(marks, _mm_cmpeq_epi8(v, nul)));
    if (hits) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < n; ++i)
    if (b[i] == '<' || b[i] == '&' || b[i] == '\0') return i;
  return n;
}

// The first `quote` from `from` on, or npos; `has_mark` tells whether an
// "&" or a NUL comes before it. One read of an attribute value, sixteen
// bytes a step, for where it ends and whether it needs more than a view.
inline std::size_t find_quote(std::string_view s, std::size_t from, char quote, bool& has_mark) {
  const char* b = s.data();
  const std::size_t n = s.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi8(quote);
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i nul = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, q)));
    const auto marks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, nul))));
    if (quotes) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(quotes));
      if (marks & ((1u << at) - 1)) has_mark = true;
      return i + at;
    }
    if (marks) has_mark = true;
  }
#endif
  for (; i < n; ++i) {
    if (b[i] == quote) return i;
    if (b[i] == '&' || b[i] == '\0') has_mark = true;
  }
  return npos;
}

// The "<" that ends a text run (one followed by "!", "/", "?" or a letter),
// or the end; `has_amp` tells whether the run holds an "&", `has_nul`
// whether it holds a NUL.
inline std::size_t text_end(std::string_view s, std::size_t from, bool& has_amp, bool& has_nul) {
  const std::size_t n = s.size();
  std::size_t q = from;
  while ((q = find_markup(s, q)) < n) {
    if (s[q] == '&') {
      has_amp = true;
    } else if (s[q] == '\0') {
      has_nul = true;
    } else if (q + 1 < n) {
      char c = s[q + 1];
      if (c == '!' || c == '/' || c == '?' || is_letter(c)) return q;
    }
    ++q;
  }
  return n;
}

// Where the raw text of element `name` ends: the first "</" followed by the
// name (ASCII case ignored) and whitespace, "/", ">" or the end.
inline std::size_t raw_text_end(std::string_view s, std::size_t from, std::string_view name) {
  std::size_t q = from;
  while ((q = s.find("</", q)) != npos) {
    std::size_t k = q + 2;
    bool match = k + name.size() <= s.size();
    for (std::size_t j = 0; match && j < name.size(); ++j) match = ascii_lower(s[k + j]) == name[j];
    if (match) {
      std::size_t after = k + name.size();
      if (after == s.size() || is_ws(s[after]) || s[after] == '/' || s[after] == '>') return q;
    }
    q += 2;
  }
  return npos;
}

// The streaming tokenizer's state: views of the input where the bytes stand
// as they are, the arena for what had to be decoded or lower-cased.
template <class Sink>
class Scanner {
 public:
  Scanner(std::string_view s, Sink& sink, Arena& arena) : s_(s), sink_(sink), arena_(arena) {}
  void run();

 private:
  // text, with references decoded when it holds any.
  std::string_view decoded(std::string_view text) {
    if (find_byte(text, 0, '&') == npos) return text;
    return decoded_refs(text);
  }
  std::string_view decoded_refs(std::string_view text) {
    scratch_.clear();
    decode_into(text, scratch_);
    return arena_.copy(scratch_);
  }
  // A text run as the page shows it: references decoded and NUL bytes
  // dropped, as browsers drop them from a page's text (where they would
  // otherwise reach outputs whose consumers refuse them). Inside the
  // elements whose content browsers show as raw text (xmp, iframe...) a NUL
  // shows as the replacement character instead. No reference decodes to a
  // NUL.
  void text_run(std::string_view run, bool has_amp, bool has_nul) {
    if (!has_nul) {
      sink_.text(has_amp ? decoded_refs(run) : run);
      return;
    }
    if constexpr (requires { sink_.in_raw_text(); })
      if (sink_.in_raw_text()) {
        sink_.text(nul_shown(run));
        return;
      }
    scratch_.clear();
    if (has_amp) {
      decode_into(run, scratch_);
    } else {
      scratch_.assign(run);
    }
    std::erase(scratch_, '\0');
    if (!scratch_.empty()) sink_.text(arena_.copy(scratch_));
  }
  // The text of a title or text area, or an attribute's value: references
  // decoded, and a NUL shown as the replacement character, as browsers show
  // it there.
  std::string_view escapable_raw_text(std::string_view content) {
    if (find_byte(content, 0, '\0') == npos) return decoded(content);
    return nul_shown(content);
  }
  std::string_view nul_shown(std::string_view content) {
    scratch_.clear();
    decode_into(content, scratch_);
    return nul_replaced(scratch_);
  }
  // A tag or attribute name with each NUL made the replacement character,
  // as in a value: it must not reach the output as a control byte.
  std::string_view shown_name(std::string_view name) {
    return name.find('\0') == std::string_view::npos ? name : nul_replaced(name);
  }
  // `text` with each NUL made the replacement character, kept in the arena.
  std::string_view nul_replaced(std::string_view text) {
    std::string shown;
    shown.reserve(text.size() + 2);
    for (char c : text) {
      if (c == '\0') {
        shown += "\xEF\xBF\xBD";
      } else {
        shown += c;
      }
    }
    return arena_.copy(shown);
  }

  // The name starting at `begin` and ending before white space or a byte
  // of `stops`, lower-cased: ASCII alone by table, anything else by full
  // Unicode lower-casing; a view of the input when already lower case. Sets
  // `end` to where it stops.
  template <char... stops>
  std::string_view name_at(std::size_t begin, std::size_t& end) {
    static_assert(((stop_class(stops) != 0) && ...), "a stop byte without its class");
    constexpr unsigned char stop = (kWs | ... | stop_class(stops));
    const std::size_t n = s_.size();
    const auto* b = reinterpret_cast<const unsigned char*>(s_.data());
    std::size_t e = begin;
    // Most names are lower-case ASCII: their bytes are passed over by one
    // test each, and only a name that stops at a capital or a wider
    // character is read on for what it holds.
    e = plain_name_end(b, e, n, stop | kUpper | kHigh);
    if (e == n || (kByteClass.v[b[e]] & stop)) {
      end = e;
      return std::string_view(s_.data() + begin, e - begin);
    }
    unsigned char seen = 0;
    for (; e < n; ++e) {
      const unsigned char k = kByteClass.v[b[e]];
      if (k & stop) break;
      seen |= k;
    }
    end = e;
    std::string_view v(s_.data() + begin, e - begin);
    if (seen & kHigh) return arena_.copy(unicode::to_lower(v));
    if (!(seen & kUpper)) return v;
    scratch_.assign(v);
    for (char& c : scratch_) c = ascii_lower(c);
    return arena_.copy(scratch_);
  }

  // The decoded value starting at `pos` (the first non-whitespace byte
  // after "=") and where the attribute loop continues.
  std::pair<std::string_view, std::size_t> attr_value(std::size_t pos) {
    const std::size_t n = s_.size();
    if (pos >= n) return {std::string_view(), pos};
    char q = s_[pos];
    if (q == '"' || q == '\'') {
      bool has_mark = false;
      std::size_t end = find_quote(s_, pos + 1, q, has_mark);
      std::string_view v = end == npos ? s_.substr(pos + 1) : s_.substr(pos + 1, end - pos - 1);
      return {has_mark ? escapable_raw_text(v) : v, end == npos ? n : end + 1};
    }
    std::size_t end = pos;
    while (end < n && !is_ws(s_[end]) && s_[end] != '>') ++end;
    return {escapable_raw_text(s_.substr(pos, end - pos)), end};
  }

  // Where the ">" stands when the bytes from `at` are the name of the
  // element open last, lower-case ASCII, and ">" follows; npos otherwise.
  std::size_t closes_current(std::size_t at) const {
    const std::string_view open = sink_.current_name();
    const std::size_t k = at + open.size();
    if (open.empty() || k >= s_.size() || s_[k] != '>') return npos;
    unsigned char bytes = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (s_[at + i] != open[i]) return npos;
      bytes |= static_cast<unsigned char>(open[i]);
    }
    return bytes & 0x80 ? npos : k;
  }

  std::string_view s_;
  Sink& sink_;
  Arena& arena_;
  std::string scratch_;
  std::vector<Attribute> attributes_;
};

template <class Sink>
void Scanner<Sink>::run() {
  const std::string_view s = s_;
  const std::size_t n = s.size();
  std::size_t p = 0;
  while (p < n) {
    if (s[p] == '<' && p + 1 < n) {
      char c = s[p + 1];
      if (c == '!') {
        std::string_view rest = s.substr(p);
        if (rest.starts_with("<!--")) {
          std::size_t q = s.find("-->", p + 4);
          if (q == npos) {
            sink_.comment(rest);
            break;
          }
          sink_.comment(s.substr(p, q + 3 - p));
          p = q + 3;
        } else if (rest.starts_with("<![CDATA[")) {
          std::size_t b = p + 9;
          std::size_t q = s.find("]]>", b);
          std::size_t end = q == npos ? n : q;
          if (end > b) text_run(s.substr(b, end - b), false, find_byte(s.substr(0, end), b, '\0') != npos);
          if (q == npos) break;
          p = q + 3;
        } else {
          std::size_t q = find_byte(s, p + 1, '>');
          if (q == npos) break;
          p = q + 1;
        }
        continue;
      }
      if (c == '/' && p + 2 < n && is_letter(s[p + 2])) {
        if constexpr (requires { sink_.close_current(); }) {
          // Most end tags close the element open last and are written as
          // its (lower-case ASCII) name was: matched in place, with no name
          // to read.
          if (const std::size_t k = closes_current(p + 2); k != npos) {
            sink_.close_current();
            p = k + 1;
            continue;
          }
        }
        // The name ends at a "/" too: "</br/>" is "</br>".
        std::size_t e;
        sink_.end_tag(shown_name(name_at<'/', '>'>(p + 2, e)));
        if (e >= n) break;
        // Most end tags end right after their name.
        std::size_t q = s[e] == '>' ? e : find_byte(s, e, '>');
        if (q == npos) break;
        p = q + 1;
        continue;
      }
      if (c == '/' && p + 2 < n) {
        // "</" before anything but a letter ("<//P>", "</>", "</ 3>") is a
        // malformed tag that HTML parsers drop up to its ">"; with no ">"
        // left it stays text below, so nothing after it is lost.
        std::size_t q = find_byte(s, p + 2, '>');
        if (q != npos) {
          p = q + 1;
          continue;
        }
      }
      if (c == '?') {
        if (n - p < 3) break;
        std::size_t q = find_byte(s, p + 2, '>');
        if (q == npos) break;
        p = q + 1;
        continue;
      }
      if (is_letter(c)) {
        std::size_t e;
        std::string_view name = shown_name(name_at<'/', '>'>(p + 1, e));
        bool self_closing = false;
        attributes_.clear();
        p = e;
        while (p < n) {
          // One lookup tells white space, "/" and ">" from an attribute.
          const unsigned char k = kByteClass.v[static_cast<unsigned char>(s[p])];
          if (k & kWs) {
            ++p;
          } else if (k & kGt) {
            ++p;
            break;
          } else if (k & kSlash) {
            if (p + 1 < n && s[p + 1] == '>') {
              self_closing = true;
              p += 2;
              break;
            }
            ++p;
          } else {
            std::size_t nb = p, ne;
            std::string_view attr_name = name_at<'/', '=', '>'>(nb, ne);
            attr_name = shown_name(attr_name);
            p = ne;
            while (p < n && is_ws(s[p])) ++p;
            std::string_view value;
            std::size_t written = p;
            if (p < n && s[p] == '=') {
              ++p;
              while (p < n && is_ws(s[p])) ++p;
              written = p;
              auto [v, next] = attr_value(p);
              value = v;
              p = next;
            }
            if (ne > nb) {
              attributes_.push_back(Attribute{attr_name, value});
              if constexpr (requires { sink_.attribute_written(std::size_t{}, std::string_view{}); })
                sink_.attribute_written(attributes_.size() - 1, s.substr(written, p - written));
            }
          }
        }
        if (p > n) p = n;
        // The raw text elements' names are five to eight bytes long.
        const bool long_name = name.size() >= 5;
        bool raw_undecoded = long_name && (name == "script" || name == "style");
        bool raw_decoded = long_name && (name == "title" || name == "textarea");
        // A select takes in no title or style: the tag is passed over and
        // what follows is read as the select's text.
        if constexpr (requires { sink_.in_select(); })
          if ((raw_undecoded || raw_decoded) && (name == "title" || name == "style") && sink_.in_select()) continue;
        // In a drawing or formula these names hold markup, not raw text.
        if constexpr (requires { sink_.in_foreign(); })
          if ((raw_undecoded || raw_decoded) && sink_.in_foreign()) raw_undecoded = raw_decoded = false;
        if (raw_undecoded || raw_decoded) {
          sink_.start_tag(name, attributes_, false);
          std::size_t end = p < n ? raw_text_end(s, p, name) : npos;
          std::size_t content_end = end == npos ? n : end;
          if (content_end > p) {
            std::string_view content = s.substr(p, content_end - p);
            // A NUL in a script or style shows as the replacement
            // character, as in a title.
            sink_.text(raw_decoded ? escapable_raw_text(content)
                       : find_byte(content, 0, '\0') == npos ? content
                                                               : nul_replaced(content));
          }
          sink_.end_tag(name);
          if (end == npos) {
            p = n;
          } else {
            std::size_t q = find_byte(s, end + 2, '>');
            p = q == npos ? n : q + 1;
          }
        } else {
          sink_.start_tag(name, attributes_, self_closing);
        }
        continue;
      }
    }
    // Text.
    bool has_amp = false, has_nul = false;
    std::size_t q = text_end(s, p, has_amp, has_nul);
    if (q == p) {
      sink_.text(s.substr(p, 1));
      ++p;
      continue;
    }
    text_run(s.substr(p, q - p), has_amp, has_nul);
    p = q;
  }
}

}  // namespace scan

// Hands the tokens of `text` over to `sink` as they are read; decoded and
// lower-cased strings are kept in `strings`.
template <class Sink>
void tokenize(std::string_view text, Sink& sink, Arena& strings) {
  scan::Scanner<Sink>(text, sink, strings).run();
}

}  // namespace velorin::readers::html::tokenize
