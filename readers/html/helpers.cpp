#include "readers/html/helpers.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/unicode.hpp"
#include "readers/common/white_space.hpp"

namespace velorin::readers::html::convert::helpers {
namespace {

using ast::Inline;
using ast::Inlines;

constexpr auto kAsciiWs = [] {
  struct T { bool v[256]; } t{};
  for (char c : {' ', '\t', '\n', '\f', '\r'}) t.v[static_cast<unsigned char>(c)] = true;
  return t;
}();
bool ascii_ws(char c) { return kAsciiWs.v[static_cast<unsigned char>(c)]; }

// The first ASCII white space byte from `p` on, or `e`: sixteen bytes a
// step where they are there, as most words end within one.
const char* word_end(const char* p, const char* e) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes up to the space: white space is among them.
    auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v)));
    for (; low; low &= low - 1)
      if (const char* c = p + __builtin_ctz(low); ascii_ws(*c)) return c;
  }
#endif
  // The rest (most words of a short run) four bytes a step with one bound
  // check.
  for (; e - p >= 4; p += 4) {
    if (ascii_ws(p[0])) return p;
    if (ascii_ws(p[1])) return p + 1;
    if (ascii_ws(p[2])) return p + 2;
    if (ascii_ws(p[3])) return p + 3;
  }
  while (p < e && !ascii_ws(*p)) ++p;
  return p;
}

// Bytes of an ASCII name: neither white space (as Unicode has it within
// ASCII, vertical tab included) nor part of a wider character.
constexpr auto kOneName = [] {
  struct T { bool v[256]; } t{};
  for (int c = 0; c < 0x80; ++c) t.v[c] = !(c == ' ' || (c >= 0x09 && c <= 0x0D));
  return t;
}();

// The first byte from `p` on that is no ASCII name byte, or `e`: sixteen
// bytes a step where they are there, marking the bytes up to the space and
// from 0x80 on, and the table settles the marked ones.
const char* name_end(const char* p, const char* e) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x21);  // signed: bytes from 0x80 up are below it too
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, low))); m; m &= m - 1)
      if (const char* c = p + __builtin_ctz(m); !kOneName.v[static_cast<unsigned char>(*c)]) return c;
  }
#endif
  while (p < e && kOneName.v[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Class lists are counted, then made into a list of their number, with no
// list of pieces in between.
std::vector<ast::Text> split_unicode_ws(std::string_view s) {
  const char* const e = s.data() + s.size();
  const char* p = name_end(s.data(), e);
  std::vector<ast::Text> out;
  // Most lists are one ASCII name: a byte that is white space or starts a
  // wider character sends the list on.
  if (p == e) {
    if (!s.empty()) {
      out.reserve(1);
      out.emplace_back(s);
    }
    return out;
  }
  // Those that are ASCII are split at its white space bytes, without
  // decoding; the others by the full split.
  bool ascii = true;
  for (const char* q = p; q < e; ++q) ascii = ascii && static_cast<unsigned char>(*q) < 0x80;
  if (ascii) {
    auto each = [&](auto&& f) {
      for (const char* q = s.data(); q < e;) {
        const char* w = name_end(q, e);
        if (w > q) f(std::string_view(q, static_cast<std::size_t>(w - q)));
        q = w == e ? e : w + 1;
      }
    };
    std::size_t count = 0;
    each([&](std::string_view) { ++count; });
    out.reserve(count);
    each([&](std::string_view w) { out.emplace_back(w); });
    return out;
  }
  std::size_t count = 0;
  white_space::each_word(s, [&](std::string_view) { ++count; });
  out.reserve(count);
  white_space::each_word(s, [&](std::string_view w) { out.emplace_back(w); });
  return out;
}

bool is_break(const Inline& i) { return i.is<Inline::Space>() || i.is<Inline::SoftBreak>(); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ast::Attr extract_attr(const tree::Element& e, std::initializer_list<std::string_view> skip) {
  return extract_attr(e, skip, nullptr);
}

ast::Attr extract_attr(const tree::Element& e, std::initializer_list<std::string_view> skip,
                       std::optional<std::string_view>* taken) {
  ast::Attr a;
  for (const auto& [k, v] : e.attributes) {
    bool skipped = false;
    std::size_t j = 0;
    for (std::string_view s : skip) {
      if (tree::same_name(s, k)) {
        skipped = true;
        if (taken && !taken[j]) taken[j] = v;
        break;
      }
      ++j;
    }
    if (skipped) continue;
    if (k == "id") {
      a.identifier = v;
    } else if (k == "class") {
      a.classes = split_unicode_ws(v);
    } else {
      std::string_view key = k;
      if (key.starts_with("data-")) key.remove_prefix(5);
      a.attributes.emplace_back(ast::Text(key), ast::Text(v));
    }
  }
  return a;
}

void merge_attr(ast::Attr& target, ast::Attr other) {
  if (target.identifier.empty()) target.identifier = std::move(other.identifier);
  for (auto& c : other.classes) target.classes.push_back(std::move(c));
  for (auto& p : other.attributes) target.attributes.push_back(std::move(p));
}

ast::ListAttributes list_attributes(const tree::Element& e) {
  ast::ListAttributes la;
  if (auto start = tree::attr_value(e, "start")) {
    std::string_view s = white_space::trim(*start);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::int32_t v = 0;
    if (!s.empty() && s[0] != '+') {
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc() && p == s.data() + s.size()) la.start = v;
    }
  }
  if (auto type = tree::attr_value(e, "type")) {
    if (*type == "1") la.style = ast::ListNumberStyle::Decimal;
    else if (*type == "a") la.style = ast::ListNumberStyle::LowerAlpha;
    else if (*type == "A") la.style = ast::ListNumberStyle::UpperAlpha;
    else if (*type == "i") la.style = ast::ListNumberStyle::LowerRoman;
    else if (*type == "I") la.style = ast::ListNumberStyle::UpperRoman;
  }
  return la;
}

std::string open_tag(const tree::Element& e) {
  std::string out = "<";
  out += e.name;
  for (const auto& [k, v] : e.attributes) {
    out += ' ';
    out += k;
    if (v.empty()) continue;
    out += "=\"";
    tree::escape_attribute(out, v);
    out += '"';
  }
  out += '>';
  return out;
}

std::string close_tag(std::string_view name) { return "</" + std::string(name) + ">"; }

void push_break(Inlines& out, bool newline) {
  if (!out.empty() && out.back().is<Inline::Space>()) {
    if (newline) out.back() = Inline::soft_break();
    return;
  }
  if (!out.empty() && out.back().is<Inline::SoftBreak>()) return;
  // Built in place: words and breaks are most of a page's inlines.
  if (newline) out.emplace_back(Inline::SoftBreak{});
  else out.emplace_back(Inline::Space{});
}

void push_str(Inlines& out, std::string_view text) {
  if (!out.empty()) {
    if (auto* s = out.back().get_if<Inline::Str>()) {
      s->text.append(text);
      return;
    }
  }
  out.emplace_back(Inline::Str{ast::Text(text)});
}

// Flattened: appending a word or break to the list is built into the loop
// instead of a call per piece.
[[gnu::flatten]] void push_text(Inlines& out, std::string_view text) {
  const char* p = text.data();
  const char* const e = p + text.size();
  // Words and white space alternate: only the first piece can merge with
  // what the list ends in; the others are built in place.
  bool first = true;
  while (p < e) {
    const char* q = p;
    if (ascii_ws(*p)) {
      bool newline = false;
      // Most words are parted by one space.
      if (*p == ' ' && (p + 1 == e || !ascii_ws(p[1]))) q = p + 1;
      else for (; q < e && ascii_ws(*q); ++q) newline |= *q == '\n';
      if (first) push_break(out, newline);
      else if (newline) out.emplace_back(Inline::SoftBreak{});
      else out.emplace_back(Inline::Space{});
    } else {
      q = word_end(p, e);
      const auto n = static_cast<std::size_t>(q - p);
      if (first) push_str(out, std::string_view(p, n));
      // A short word with a whole Text's bytes to read after it is copied
      // at a fixed size, straight into place.
      else if (n <= ast::Text::kInline && static_cast<std::size_t>(e - p) >= ast::Text::kInline)
        out.emplace_back(Inline::Str{ast::Text::short_from(p, n)});
      else out.emplace_back(Inline::Str{ast::Text(std::string_view(p, n))});
    }
    first = false;
    p = q;
  }
}

void absorb(Inlines& out, Inline in) {
  if (auto* s = in.get_if<Inline::Str>()) {
    push_str(out, s->text.view());
  } else if (in.is<Inline::Space>()) {
    if (!out.empty() && is_break(out.back())) return;
    out.push_back(Inline::space());
  } else if (in.is<Inline::SoftBreak>()) {
    push_break(out, true);
  } else {
    out.push_back(std::move(in));
  }
}

void merge_adjacent_formatting(Inlines& out, Inline in) {
  using K = Inline::Kind;
  K k = in.kind();
  bool mergeable = k == K::Emph || k == K::Underline || k == K::Strong || k == K::Strikeout ||
                   k == K::Superscript || k == K::Subscript;
  if (mergeable && !out.empty() && out.back().kind() == k) {
    Inlines* dst = out.back().children();
    for (Inline& c : *in.children()) dst->push_back(std::move(c));
    return;
  }
  out.push_back(std::move(in));
}

Inlines trim_inlines(Inlines list) {
  // In place: the list keeps its storage.
  while (!list.empty() && is_break(list.back())) list.pop_back();
  std::size_t b = 0;
  while (b < list.size() && is_break(list[b])) ++b;
  if (b > 0) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(b));
  return list;
}

Inlines take_exact(Inlines& from, bool trim) {
  std::size_t b = 0, e = from.size();
  if (trim) {
    while (e > 0 && is_break(from[e - 1])) --e;
    while (b < e && is_break(from[b])) ++b;
  }
  return take_exact(from, b, e);
}

Inlines take_exact(Inlines& from, std::size_t begin, std::size_t end) {
  const auto first = from.begin() + static_cast<std::ptrdiff_t>(begin);
  Inlines out(std::make_move_iterator(first), std::make_move_iterator(first + static_cast<std::ptrdiff_t>(end - begin)));
  from.clear();
  return out;
}

void flush(Inlines& pending, ast::Blocks& blocks) {
  Inlines list = take_exact(pending, true);
  if (!list.empty()) blocks.push_back(ast::Block::plain(std::move(list)));
}

void collapse_ws(std::string_view text, std::string& out) {
  // A run continues across calls: `out` ends in a space only after one.
  // Words are appended a run at a time.
  bool in_run = !out.empty() && out.back() == ' ';
  const char* p = text.data();
  const char* const e = p + text.size();
  while (p < e) {
    const char* q = p;
    if (ascii_ws(*p)) {
      while (q < e && ascii_ws(*q)) ++q;
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      while (q < e && !ascii_ws(*q)) ++q;
      out.append(p, static_cast<std::size_t>(q - p));
      in_run = false;
    }
    p = q;
  }
}

void line_feeds(std::string& text) {
  std::size_t cr = text.find('\r');
  if (cr == std::string::npos) return;
  // The bytes between carriage returns move down a run at a time.
  char* const b = text.data();
  const std::size_t n = text.size();
  std::size_t to = cr;
  while (cr < n) {
    b[to++] = '\n';
    std::size_t from = cr + 1;
    if (from < n && b[from] == '\n') ++from;
    const void* next = from < n ? std::memchr(b + from, '\r', n - from) : nullptr;
    cr = next ? static_cast<std::size_t>(static_cast<const char*>(next) - b) : n;
    std::memmove(b + to, b + from, cr - from);
    to += cr - from;
  }
  text.resize(to);
}

bool shows_without_text(const tree::Element& e) {
  const std::string_view n = e.name;
  if (n == "input") {
    auto t = tree::attr_value(e, "type");
    return !t || !iequals(*t, "hidden");
  }
  return n == "svg" || n == "canvas" || n == "iframe" || n == "embed" || n == "object" || n == "video" ||
         n == "audio" || n == "select" || n == "textarea" || n == "meter" || n == "progress";
}

bool is_checkbox(const tree::Element& e) {
  if (e.name != "input") return false;
  auto t = tree::attr_value(e, "type");
  return t && iequals(*t, "checkbox");
}

bool contains_checkbox(std::span<const tree::Node> nodes) {
  std::vector<std::span<const tree::Node>> stack{nodes};
  while (!stack.empty()) {
    auto list = stack.back();
    stack.pop_back();
    for (const tree::Node& n : list) {
      const tree::Element* e = n.element();
      if (!e) continue;
      if (is_checkbox(*e)) return true;
      if (!e->children.empty()) stack.emplace_back(e->children);
    }
  }
  return false;
}

bool is_small_caps(const tree::Element& e) {
  for (const auto& [k, v] : e.attributes) {
    if (k != "class") continue;
    bool found = false;
    white_space::each_word(v, [&](std::string_view w) { found = found || w == "smallcaps"; });
    if (found) return true;
  }
  if (auto style = tree::attr_value(e, "style")) {
    auto fv = tree::style_property(*style, "font-variant");
    if (fv && iequals(*fv, "small-caps")) return true;
  }
  return false;
}

std::optional<ast::MathType> math_script_type(const tree::Element& e) {
  if (!tree::is_tex_script(e)) return std::nullopt;
  const std::string_view type = *tree::attr_value(e, "type");
  constexpr std::string_view kDisplay = "mode=display";
  bool display = false;
  for (std::size_t i = 0; !display && i + kDisplay.size() <= type.size(); ++i)
    display = iequals(type.substr(i, kDisplay.size()), kDisplay);
  return display ? ast::MathType::DisplayMath : ast::MathType::InlineMath;
}

ast::Inline image(const tree::Element& e) {
  std::optional<std::string_view> taken[3];
  ast::Attr attr = extract_attr(e, {"src", "title", "alt"}, taken);
  Inlines desc;
  push_text(desc, taken[2].value_or(""));
  return Inline::image(std::move(attr), std::move(desc),
                       ast::Target{uri_text(taken[0].value_or("")), ast::Text(taken[1].value_or(""))});
}

namespace {

// The bytes an address keeps as they are: printable ASCII but for the few
// that are escaped.
constexpr auto kPlainUriByte = [] {
  struct T { bool v[256]; } t{};
  for (int c = 0x21; c < 0x7F; ++c) t.v[c] = true;
  for (char c : {'"', '<', '>', '[', ']', '^', '`', '{', '|', '}'}) t.v[static_cast<unsigned char>(c)] = false;
  return t;
}();

// Whether an address is plain ASCII with nothing to escape, as most are:
// sixteen bytes a step where they are there, since a page's addresses are
// most of its attribute bytes.
bool plain_uri(std::string_view text) {
  const char* p = text.data();
  const char* const e = p + text.size();
#if defined(__SSE2__)
  if (e - p >= 16) {
    const __m128i c0 = _mm_set1_epi8('"'), c1 = _mm_set1_epi8('<'), c2 = _mm_set1_epi8('>'),
                  c3 = _mm_set1_epi8('['), c4 = _mm_set1_epi8(']'), c5 = _mm_set1_epi8('^'),
                  c6 = _mm_set1_epi8('`'), c7 = _mm_set1_epi8('{'), c8 = _mm_set1_epi8('|'),
                  c9 = _mm_set1_epi8('}'), del = _mm_set1_epi8(0x7F), space = _mm_set1_epi8(0x21);
    auto clean = [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // Signed: bytes from 0x80 up compare below 0x21 as well.
      __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c1)));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, c3)));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, c4), _mm_cmpeq_epi8(v, c5)));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, c6), _mm_cmpeq_epi8(v, c7)));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, c8), _mm_cmpeq_epi8(v, c9)));
      return _mm_movemask_epi8(bad) == 0;
    };
    for (; e - p > 16; p += 16)
      if (!clean(p)) return false;
    // The last sixteen bytes, overlapping those already read.
    return clean(e - 16);
  }
#endif
  for (; p < e; ++p)
    if (!kPlainUriByte.v[static_cast<unsigned char>(*p)]) return false;
  return true;
}

}  // namespace

ast::Text uri_text(std::string_view text) {
  // A browser takes the address without the spaces and control characters
  // around it: "x.html " reaches x.html, not "x.html%20".
  auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && outer(text.front())) text.remove_prefix(1);
  while (!text.empty() && outer(text.back())) text.remove_suffix(1);
  return plain_uri(text) ? ast::Text(text) : ast::Text(escape_uri(text));
}

std::string escape_uri(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (plain_uri(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    char32_t c = unicode::decode_utf8(text, j);
    bool escape = unicode::is_white_space(c);
    switch (c) {
      case '"': case '<': case '>': case '[': case ']': case '^': case '`': case '{': case '|': case '}':
        escape = true;
        break;
      default:
        break;
    }
    if (escape) {
      for (std::size_t k = i; k < j; ++k) {
        auto b = static_cast<unsigned char>(text[k]);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    } else {
      out.append(text.data() + i, j - i);
    }
    i = j;
  }
  return out;
}

}  // namespace velorin::readers::html::convert::helpers
