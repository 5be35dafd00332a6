#include "ast/plain.hpp"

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
  // An explicit stack: inline nesting can be arbitrarily deep.
  std::vector<Frame> stack{{&inlines, 0}};
  while (!stack.empty() && out.size() <= limit) {
    Frame& f = stack.back();
    if (f.next == f.list->size()) {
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
        if (const Inlines* c = plain_children(in)) stack.push_back({c, 0});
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
  std::size_t budget = core::limits::kPlainCompareBase + core::limits::kPlainComparePerByte * text.size();
  std::size_t at = 0;
  auto take = [&](std::string_view s) {
    if (s.size() > text.size() - at || text.substr(at, s.size()) != s) return false;
    at += s.size();
    return true;
  };
  std::vector<Frame> stack{{&inlines, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.list->size()) {
      stack.pop_back();
      continue;
    }
    if (budget-- == 0) return false;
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
        if (const Inlines* c = plain_children(in)) stack.push_back({c, 0});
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

std::string slug(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  bool seen_letter = false;
  bool pending_dash = false;  // a whitespace run since the last kept character
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    char32_t c = unicode::decode_utf8(lower, i);
    if (c == 0xA0) c = ' ';
    if (unicode::is_white_space(c)) {
      pending_dash = true;
      continue;
    }
    const bool letter = unicode::is_letter(c);
    if (!letter && !unicode::is_numeric(c) && c != '-' && c != '.' && c != '_') continue;
    // Everything before the first letter goes, separators included.
    if (!seen_letter && !letter) continue;
    if (pending_dash && seen_letter) out += '-';
    pending_dash = false;
    seen_letter = true;
    if (i - start == 1) out += lower[start];
    else out.append(lower, start, i - start);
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
