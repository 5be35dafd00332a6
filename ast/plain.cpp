#include "ast/plain.hpp"

#include <array>
#include <cstdint>

#include "ast/unicode.hpp"
#include "core/limits.hpp"

namespace velorin::ast {
namespace {

struct Frame {
  const Inlines* list;
  std::size_t next;
};

// The inline children whose text counts for plain output; notes and raw
// inlines have none.
const Inlines* plain_children(const Inline& in) {
  switch (in.kind()) {
    case Inline::Kind::Note:
    case Inline::Kind::RawInline:
      return nullptr;
    default:
      return in.children();
  }
}

void push_plain_text_limited(const Inlines& inlines, std::string& out, std::size_t limit) {
  // An explicit stack: inline nesting can be arbitrarily deep. The list
  // being walked is kept apart, so a flat list allocates nothing.
  std::vector<Frame> stack;
  Frame f{&inlines, 0};
  while (out.size() <= limit) {
    if (f.next == f.list->size()) {
      if (stack.empty()) break;
      f = stack.back();
      stack.pop_back();
      continue;
    }
    const Inline& in = (*f.list)[f.next++];
    switch (in.kind()) {
      case Inline::Kind::Str: out += in.as<Inline::Str>().text.view(); break;
      case Inline::Kind::Code: out += in.as<Inline::Code>().text.view(); break;
      case Inline::Kind::Math: out += in.as<Inline::Math>().text.view(); break;
      case Inline::Kind::Space:
      case Inline::Kind::SoftBreak:
      case Inline::Kind::LineBreak: out += ' '; break;
      default:
        if (const Inlines* c = plain_children(in)) {
          stack.push_back(f);
          f = {c, 0};
        }
        break;
    }
  }
}

}  // namespace

void push_plain_text(const Inlines& inlines, std::string& out) {
  push_plain_text_limited(inlines, out, static_cast<std::size_t>(-1));
}

std::string plain_text_prefix(const Inlines& inlines, std::size_t limit) {
  std::string out;
  push_plain_text_limited(inlines, out, limit);
  return out;
}

bool plain_text_is(const Inlines& inlines, std::string_view text) {
  // Only the inlines inside a link or image of the list count towards the
  // budget: a caller asks once per link or image, so the ones outside them
  // are walked by this call alone, while those inside are asked about
  // again, once per level, and must stop short.
  std::size_t budget = core::limits::kPlainCompareBase + core::limits::kPlainComparePerByte * text.size();
  std::size_t at = 0;
  auto take = [&](std::string_view s) {
    if (s.size() > text.size() - at || text.substr(at, s.size()) != s) return false;
    at += s.size();
    return true;
  };
  struct CFrame {
    const Inlines* list;
    std::size_t next;
    bool counted;
  };
  std::vector<CFrame> stack{{&inlines, 0, false}};
  while (!stack.empty()) {
    CFrame& f = stack.back();
    if (f.next == f.list->size()) {
      stack.pop_back();
      continue;
    }
    const bool counted = f.counted;
    if (counted && budget-- == 0) return false;
    const Inline& in = (*f.list)[f.next++];
    bool ok = true;
    switch (in.kind()) {
      case Inline::Kind::Str: ok = take(in.as<Inline::Str>().text.view()); break;
      case Inline::Kind::Code: ok = take(in.as<Inline::Code>().text.view()); break;
      case Inline::Kind::Math: ok = take(in.as<Inline::Math>().text.view()); break;
      case Inline::Kind::Space:
      case Inline::Kind::SoftBreak:
      case Inline::Kind::LineBreak: ok = take(" "); break;
      default:
        if (const Inlines* c = plain_children(in))
          stack.push_back({c, 0, counted || in.kind() == Inline::Kind::Link || in.kind() == Inline::Kind::Image});
        break;
    }
    if (!ok) return false;
  }
  return at == text.size();
}

std::string to_plain_text(const Inlines& inlines) {
  std::string out;
  push_plain_text(inlines, out);
  return out;
}

void push_plain_inlines(const Inlines& inlines, Inlines& out) {
  struct PFrame {
    const Inlines* list;
    std::size_t next;
    Inlines* out;
  };
  std::vector<PFrame> stack{{&inlines, 0, &out}};
  while (!stack.empty()) {
    PFrame& f = stack.back();
    if (f.next == f.list->size()) {
      stack.pop_back();
      continue;
    }
    const Inline& in = (*f.list)[f.next++];
    Inlines* dst = f.out;
    switch (in.kind()) {
      case Inline::Kind::Str: dst->push_back(Inline::str(in.as<Inline::Str>().text)); break;
      case Inline::Kind::Code: dst->push_back(Inline::str(in.as<Inline::Code>().text)); break;
      case Inline::Kind::Math: dst->push_back(Inline::str(in.as<Inline::Math>().text)); break;
      case Inline::Kind::Space:
      case Inline::Kind::SoftBreak:
      case Inline::Kind::LineBreak: dst->push_back(Inline::str(" ")); break;
      case Inline::Kind::Quoted: {
        const auto& q = in.as<Inline::Quoted>();
        dst->push_back(Inline::quoted(q.type, {}));
        // The new node's list stays put while its children are filled: the
        // parent list only grows again after this frame is popped.
        stack.push_back({&q.content, 0, &dst->back().as<Inline::Quoted>().content});
        break;
      }
      default:
        if (const Inlines* c = plain_children(in)) stack.push_back({c, 0, dst});
        break;
    }
  }
}

Inlines to_plain_inlines(const Inlines& inlines) {
  Inlines out;
  push_plain_inlines(inlines, out);
  return out;
}

namespace {

// What the default identifier rule does with an ASCII byte, once lower-cased.
enum SlugClass : std::uint8_t { kDrop, kWhite, kLetter, kKept };

constexpr std::array<std::uint8_t, 128> kSlugClass = [] {
  std::array<std::uint8_t, 128> t{};
  for (int b = 'a'; b <= 'z'; ++b) t[b] = t[b - 32] = kLetter;
  for (int b = '0'; b <= '9'; ++b) t[b] = kKept;
  t['-'] = t['.'] = t['_'] = kKept;
  t[' '] = kWhite;
  for (int b = 0x09; b <= 0x0D; ++b) t[b] = kWhite;
  return t;
}();

enum SlugState : std::uint8_t { kBefore, kInRun, kAfterWhite };

// By class and state: the next state (bits 0-1), whether a dash goes
// before the byte (bit 2) and how many bytes are written (bits 3-4: none,
// the byte, or the dash and the byte).
constexpr std::array<std::uint8_t, 16> kSlugStep = [] {
  std::array<std::uint8_t, 16> t{};
  constexpr std::uint8_t one = 1 << 3, dash_and_one = 4 | 2 << 3;
  for (unsigned st = 0; st < 3; ++st) {
    const std::uint8_t kept = kInRun | (st == kAfterWhite ? dash_and_one : one);
    t[kDrop << 2 | st] = static_cast<std::uint8_t>(st);
    t[kWhite << 2 | st] = st == kBefore ? kBefore : kAfterWhite;
    t[kLetter << 2 | st] = kept;
    t[kKept << 2 | st] = st == kBefore ? kBefore : kept;
  }
  return t;
}();

constexpr std::array<std::uint8_t, 128> kSlugLower = [] {
  std::array<std::uint8_t, 128> t{};
  for (int b = 0; b < 128; ++b) t[b] = static_cast<std::uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  return t;
}();

// The rule's state across the characters of one text.
struct Slugger {
  std::string& out;
  bool seen_letter = false;
  bool pending_dash = false;  // a whitespace run since the last kept character

  // One character of the lower-cased text, `bytes` its UTF-8 form.
  void step(char32_t c, std::string_view bytes) {
    if (c == 0xA0) c = ' ';
    if (unicode::is_white_space(c)) {
      pending_dash = true;
      return;
    }
    bool letter;
    if (c < 0x80) {
      const std::uint8_t k = kSlugClass[c];
      if (k == kDrop) return;
      letter = k == kLetter;
    } else {
      const unicode::Category k = unicode::category(c);
      letter = k >= unicode::Category::Lu && k <= unicode::Category::Lo;
      if (!letter && !(k >= unicode::Category::Nd && k <= unicode::Category::No)) return;
    }
    // Everything before the first letter goes, separators included.
    if (!seen_letter && !letter) return;
    if (pending_dash && seen_letter) out += '-';
    pending_dash = false;
    seen_letter = true;
    out += bytes;
  }
};

}  // namespace

std::string slug(std::string_view text) {
  // ASCII first, written straight into a buffer of the text's size (the
  // result of ASCII is never longer), by a table of three states: before
  // the first letter, in a run of kept characters, after white space
  // that follows one. The first byte beyond ASCII hands the rest to the
  // character-wise rule.
  std::string out(text.size(), '\0');
  char* w = out.data();
  unsigned state = 0;
  // Its own index: the one the rest goes on with has its address taken,
  // which would keep it in memory through this loop.
  std::size_t k = 0;
  for (; k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (b >= 0x80) break;
    const unsigned t = kSlugStep[kSlugClass[b] << 2 | state];
    // The dash and the character are stored whether or not they are kept,
    // and the cursor moves past those that are: a byte written ahead stays
    // inside what the text's length allows, as only white space, which
    // writes nothing, leads to a dash.
    w[0] = '-';
    w[t >> 2 & 1] = static_cast<char>(kSlugLower[b]);
    w += t >> 3;
    state = t & 3;
  }
  std::size_t i = k;
  out.resize(static_cast<std::size_t>(w - out.data()));
  if (i == text.size()) return out;
  Slugger rule{out, state != kBefore, state == kAfterWhite};
  std::string lower;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      const char l = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      rule.step(static_cast<unsigned char>(l), {&l, 1});
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t c = unicode::decode_utf8_multibyte(text, i);
    // Decoding is strict, so a character kept as it is has its own
    // shortest form in the text; only one that lower-casing changes is
    // mapped (it may become several, of any kind).
    if (!unicode::changes_when_lowercased(c)) {
      rule.step(c, text.substr(start, i - start));
      continue;
    }
    lower.clear();
    unicode::append_lower(lower, c);
    for (std::size_t j = 0; j < lower.size();) {
      const std::size_t from = j;
      const char32_t l = unicode::decode_utf8(lower, j);
      rule.step(l, std::string_view(lower).substr(from, j - from));
    }
  }
  return out;
}

std::string slug_gfm(std::string_view text) {
  // Most headings are ASCII: one pass, no lower-cased copy. Text with any
  // other byte goes the general way, since lower-casing may turn a
  // character beyond ASCII into ASCII ones.
  std::string out;
  out.reserve(text.size());
  std::size_t k = 0;
  for (; k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (b >= 0x80) break;
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_') out += static_cast<char>(b);
    else if (b >= 'A' && b <= 'Z') out += static_cast<char>(b + 32);
    else if (b == ' ' || (b >= 0x09 && b <= 0x0D)) out += '-';
  }
  if (k == text.size()) return out;
  out.clear();
  const std::string lower = unicode::to_lower(text);
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    const char32_t c = unicode::decode_utf8(lower, i);
    if (unicode::is_alphanumeric(c) || unicode::is_mark(c) || c == '-' || c == '_') {
      out.append(lower, start, i - start);
    } else if (unicode::is_white_space(c)) {
      out += '-';
    }
  }
  return out;
}

}  // namespace velorin::ast
