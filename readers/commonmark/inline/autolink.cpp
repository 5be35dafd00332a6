#include "readers/commonmark/inline/autolink.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/unicode.hpp"
#include "readers/commonmark/inline/chars.hpp"
#include "readers/commonmark/inline/scan.hpp"
#include "readers/commonmark/inline/tree_lists.hpp"

namespace velorin::readers::commonmark::autolink {

namespace {

using Kind = ast::Inline::Kind;

using chars::ascii_alnum;
using chars::ascii_letter;

bool alnum(char32_t c) {
  if (c < 0x80) return ascii_alnum(static_cast<char>(c));
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool alnum_before(std::string_view t, std::size_t p) {
  auto c = chars::char_before(t, p);
  return c && alnum(*c);
}

// Where a URL candidate starting at `start` ends.
std::size_t forward_scan(std::string_view t, std::size_t start) {
  std::size_t depth = 0;
  std::size_t i = start;
  while (i < t.size()) {
    std::size_t j = i;
    const char32_t c = unicode::decode_utf8(t, j);
    if ((c >= 9 && c <= 13) || c == U' ' || unicode::is_white_space(c) || c == U'<') break;
    if (c == U')') {
      if (depth == 0) break;
      --depth;
    } else if (c == U'(') {
      ++depth;
    } else if (c == U']' && depth == 0) {
      break;
    }
    i = j;
  }
  return i;
}

// At least two well-formed dot-separated labels at the start of `host`.
bool valid_host(std::string_view host) {
  int labels = 0;
  std::size_t i = 0;
  for (;;) {
    const std::size_t start = i;
    char32_t last = 0;
    while (i < host.size()) {
      std::size_t j = i;
      const char32_t c = unicode::decode_utf8(host, j);
      if (!(alnum(c) || c == U'-' || c == U'_')) break;
      last = c;
      i = j;
    }
    if (i == start || last == U'-' || last == U'_') break;
    ++labels;
    if (i < host.size() && host[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  return labels >= 2;
}

std::size_t trim_trailing(std::string_view t, std::size_t end, std::size_t lowest) {
  while (end > lowest) {
    const char c = t[end - 1];
    if (std::string_view("!\"'*,.:?_~").find(c) != std::string_view::npos) {
      --end;
      continue;
    }
    if (c == ';') {
      std::size_t k = end - 1;
      while (k > lowest && (ascii_alnum(t[k - 1]) || t[k - 1] == '#')) --k;
      if (k > lowest && t[k - 1] == '&') end = k - 1;
      else --end;
      continue;
    }
    break;
  }
  return end;
}

void push_text(ast::Inlines& out, std::string_view t, std::size_t from, std::size_t to) {
  if (to > from) out.push_back(ast::Inline::str(ast::Text(t.substr(from, to - from))));
}

void push_link(ast::Inlines& out, std::string_view matched, std::string url, bool email, bool md) {
  ast::Attr attr;
  if (md) {
    attr.classes.emplace_back(email ? "email" : "uri");
    url = scan::escape_uri(url);
  }
  ast::Inlines content;
  content.push_back(ast::Inline::str(ast::Text(matched)));
  out.push_back(ast::Inline::link(std::move(attr), std::move(content), ast::Target{ast::Text(url), {}}));
}

bool email_local_char(char c) { return ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_'; }
bool email_domain_char(char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

void link_str(std::string_view t, ast::Inlines& out, bool md) {
  std::size_t last = 0, p = 0;
  while (p < t.size()) {
    std::size_t link_start = 0, link_end = 0;
    std::string url;
    bool email = false, found = false;
    const std::string_view rest = t.substr(p);
    if (!alnum_before(t, p)) {
      std::size_t scheme = 0;
      if (rest.starts_with("https://")) scheme = 8;
      else if (rest.starts_with("http://")) scheme = 7;
      else if (rest.starts_with("ftp://")) scheme = 6;
      // The host test reads only characters that never end a candidate, so
      // it can run before the longer forward scan and spare it for text
      // that is no address at all.
      if (scheme && valid_host(t.substr(p + scheme))) {
        const std::size_t cand = forward_scan(t, p);
        const std::size_t host = p + scheme;
        if (cand >= host && valid_host(t.substr(host, cand - host))) {
          const std::size_t end = trim_trailing(t, cand, host);
          if (end > host) {
            link_start = p, link_end = end, found = true;
            url = std::string(t.substr(p, end - p));
          }
        }
      } else if (!md && rest.starts_with("www.") && valid_host(rest)) {
        const std::size_t cand = forward_scan(t, p);
        if (valid_host(t.substr(p, cand - p))) {
          const std::size_t end = trim_trailing(t, cand, p + 4);
          if (end > p + 4) {
            link_start = p, link_end = end, found = true;
            url = "http://" + std::string(t.substr(p, end - p));
          }
        }
      }
    }
    if (!found && t[p] == '@' && p > last) {
      std::size_t a = p;
      while (a > last && email_local_char(t[a - 1])) --a;
      std::size_t z = p + 1;
      while (z < t.size() && email_domain_char(t[z])) ++z;
      while (z > p + 1 && t[z - 1] == '.') --z;
      const std::string_view domain = t.substr(p + 1, z - p - 1);
      // A mail domain ends in a letter (no top-level domain is numeric):
      // "pkg@1.2.3", a package at a version, stays text.
      if (a < p && !domain.empty() && ascii_letter(domain.back()) &&
          (md || domain.find('.') != std::string_view::npos) && domain.find("..") == std::string_view::npos) {
        link_start = a, link_end = z, found = true, email = true;
        url = "mailto:" + std::string(t.substr(a, z - a));
      }
    }
    if (!found) {
      unicode::decode_utf8(t, p);
      continue;
    }
    push_text(out, t, last, link_start);
    push_link(out, t.substr(link_start, link_end - link_start), std::move(url), email, md);
    last = p = link_end;
  }
  push_text(out, t, last, t.size());
}

// Whether t holds "://", "@" or "www.": one pass over the word, which is
// short, instead of three searches that each cost a call.
bool may_hold_link(std::string_view t) {
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n; ++i) {
    switch (t[i]) {
      case '@': return true;
      case ':':
        if (i + 2 < n && t[i + 1] == '/' && t[i + 2] == '/') return true;
        break;
      case 'w':
        if (i + 3 < n && t[i + 1] == 'w' && t[i + 2] == 'w' && t[i + 3] == '.') return true;
        break;
      default: break;
    }
  }
  return false;
}

// may_hold_link of a word. A word of up to sixteen bytes kept in its node
// is first looked at in one load: most hold none of "@", ":" and ".".
bool word_may_hold_link(const ast::Text& t) {
#if defined(__SSE2__)
  const std::size_t n = t.size();
  if (n <= 16 && t.capacity() >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('@')),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(':')),
                                                  _mm_cmpeq_epi8(x, _mm_set1_epi8('.'))));
    if ((static_cast<unsigned>(_mm_movemask_epi8(hit)) & ((1u << n) - 1)) == 0) return false;
  }
#endif
  return may_hold_link(t.view());
}

}  // namespace

#if !defined(__SSE2__)
namespace {

// Whether position i of p (n bytes) starts a byte or a sequence that may
// give a link word; the three bytes after i are read when present.
inline bool link_mark_at(const char* p, std::size_t i, std::size_t n) {
  switch (p[i]) {
    case '@': case '&': case '\\': return true;
    case ':': return i + 2 < n && p[i + 1] == '/' && p[i + 2] == '/';
    case 'w': return i + 3 < n && p[i + 1] == 'w' && p[i + 2] == 'w' && p[i + 3] == '.';
    default: return false;
  }
}

}  // namespace
#endif

#if defined(__SSE2__)
namespace {

// The positions of the sixteen at p that start a byte or sequence of
// link_mark_at(), as bits; p + 18 must be readable.
inline int link_marks16(const char* p) {
  auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
  const __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
  __m128i m = _mm_or_si128(_mm_or_si128(eq(x0, '@'), eq(x0, '&')), eq(x0, '\\'));
  m = _mm_or_si128(m, _mm_and_si128(eq(x0, ':'), _mm_and_si128(eq(x1, '/'), eq(x2, '/'))));
  const __m128i www = _mm_and_si128(_mm_and_si128(eq(x0, 'w'), eq(x1, 'w')), _mm_and_si128(eq(x2, 'w'), eq(x3, '.')));
  return _mm_movemask_epi8(_mm_or_si128(m, www));
}

}  // namespace
#endif

bool may_link(std::string_view raw) {
  const char* p = raw.data();
  const std::size_t n = raw.size();
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i + 19 <= n; i += 16)
    if (link_marks16(p + i)) return true;
  // The last bytes from a zero-padded copy: zeros complete no sequence.
  alignas(16) char tail[48] = {};
  const std::size_t left = n - i;  // at most 18
  std::memcpy(tail, p + i, left);
  for (std::size_t k = 0; k < left; k += 16) {
    const int bits = link_marks16(tail + k);
    const std::size_t span = std::min<std::size_t>(16, left - k);
    if (bits & ((1 << span) - 1)) return true;
  }
  return false;
#else
  for (std::size_t i = 0; i < n; ++i)
    if (link_mark_at(p, i, n)) return true;
  return false;
#endif
}

void autolink_inlines(ast::Inlines& root, bool md) {
  auto lists = inlines::collect_lists(root, [](const ast::Inline& inl) {
    switch (inl.kind()) {
      case Kind::Emph: case Kind::Underline: case Kind::Strong: case Kind::Strikeout:
      case Kind::Superscript: case Kind::Subscript: case Kind::SmallCaps: case Kind::Quoted:
      case Kind::Span: case Kind::Image:
        return true;
      default:
        return false;
    }
  });
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    ast::Inlines& list = **it;
    bool any = false;
    for (const auto& inl : list)
      if (auto* s = inl.get_if<ast::Inline::Str>(); s && word_may_hold_link(s->text)) {
        any = true;
        break;
      }
    if (!any) continue;
    ast::Inlines out;
    out.reserve(list.size());
    for (auto& inl : list) {
      auto* s = inl.get_if<ast::Inline::Str>();
      if (s && word_may_hold_link(s->text)) link_str(s->text.view(), out, md);
      else out.push_back(std::move(inl));
    }
    list = std::move(out);
  }
}

}  // namespace velorin::readers::commonmark::autolink
