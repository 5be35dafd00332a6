// man inlines: fonts, links, notes and math as fragments, the line filler
// and the escapes.
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/uri.hpp"
#include "writers/common/width.hpp"
#include "writers/man/man.hpp"
#include "writers/common/line_feeds.hpp"

namespace velorin::writers::man {
namespace {

using ast::Inline;
using IK = ast::Inline::Kind;
using FK = Fragment::Kind;

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

void push_text(Fragments& out, std::string text) {
  if (text.empty()) return;
  std::size_t w = common::width::display_width(text);
  out.push_back(Fragment{FK::Text, std::move(text), w});
}

std::string font_escape(State::Font f, bool code) {
  std::string name;
  if (code) name.push_back('C');
  if (f.bold) name.push_back('B');
  if (f.italic) name.push_back('I');
  if (!f.bold && !f.italic) name.push_back('R');
  return "\\f[" + name + "]";
}

struct LinkRequest {
  std::string_view open, close;
  std::string_view address;
};

std::optional<LinkRequest> link_request(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !common::uri::is_known_scheme(url.substr(0, colon))) return std::nullopt;
  std::string_view scheme = url.substr(0, colon);
  bool mailto = scheme.size() == 6 && unicode::to_lower(scheme) == "mailto";
  if (mailto) return LinkRequest{"MT", "ME", url.substr(colon + 1)};
  return LinkRequest{"UR", "UE", url};
}

// The word as printed, escapes reduced to what they show.
std::u32string visible_text(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      out.push_back(unicode::decode_utf8(s, i));
      continue;
    }
    if (i + 1 >= s.size()) break;
    char n = s[i + 1];
    if (n == ' ') {
      out.push_back(' ');
      i += 2;
    } else if (n == '&') {
      i += 2;
    } else if (n == '(') {
      out.push_back(0xFFFC);
      i = std::min(s.size(), i + 4);
    } else if (n == 'f' && i + 2 < s.size() && s[i + 2] == '[') {
      std::size_t close = s.find(']', i + 3);
      i = close == std::string_view::npos ? s.size() : close + 1;
    } else if (n == 'f') {
      i = std::min(s.size(), i + 3);
    } else {
      i += 1;
      out.push_back(unicode::decode_utf8(s, i));
    }
  }
  return out;
}

bool ends_sentence(const std::vector<std::string>& word) {
  std::string joined;
  for (const std::string& p : word) joined += p;
  std::u32string v = visible_text(joined);
  if (v.empty()) return false;
  char32_t last = v.back();
  if (last != '.' && last != '!' && last != '?') return false;
  // An initial, such as "J.", does not end a sentence.
  return !(v.size() == 2 && v[0] >= 'A' && v[0] <= 'Z');
}

class Filler {
 public:
  Filler(std::size_t width, bool sentences) : width_(width), sentences_(sentences) {}

  void add(const Fragment& f) {
    switch (f.kind) {
      case FK::Text:
        word_.push_back(f.str);
        word_width_ = core::saturating_add(word_width_, f.width);
        break;
      case FK::Space: {
        bool decision = sentences_ && !word_.empty() && ends_sentence(word_);
        if (word_.empty() && pending_space_ && !line_start_) {
          out_.push_back(' ');
          column_ = core::saturating_add(column_, 1);
        }
        flush_word();
        pending_space_ = true;
        sentence_break_ = decision;
        break;
      }
      case FK::Line: {
        bool only_space = pending_space_ && word_.empty();
        flush_word();
        if (!out_.empty() && out_.back() != '\n') {
          if (f.str.starts_with("\\c")) {
            if (only_space && out_.back() != ' ') out_.push_back(' ');
          } else {
            out_.push_back('\n');
          }
        }
        out_.append(f.str);
        out_.push_back('\n');
        after_request(f.str.ends_with("\\c"));
        break;
      }
      case FK::Block:
        flush_word();
        if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
        out_.append(f.str.empty() ? ".RS\n.RE" : ".RS\n" + f.str + "\n.RE");
        // Text after ".RE" on its line would be read as its argument: the
        // next word starts a new line, as after any request.
        out_.push_back('\n');
        after_request(false);
        break;
    }
  }

  std::string finish() {
    flush_word();
    core::trim_trailing_line_feeds(out_);
    return std::move(out_);
  }

 private:
  void after_request(bool joined) {
    column_ = 0;
    line_start_ = true;
    pending_space_ = false;
    sentence_break_ = false;
    joined_ = joined;
  }

  void flush_word() {
    if (word_.empty()) return;
    bool at_line_start = false;
    if (pending_space_ && joined_) {
      // The line after a link's closing request continues the text line
      // the link interrupted: "\ " is the space between them.
      out_.append("\\ ");
      column_ = 2;
      at_line_start = true;
      line_start_ = false;
    } else if (line_start_) {
      line_start_ = false;
      at_line_start = true;
    } else if (sentence_break_) {
      out_.push_back('\n');
      column_ = 0;
      at_line_start = true;
    } else if (pending_space_) {
      if (core::saturating_add(core::saturating_add(column_, 1), word_width_) > width_) {
        out_.push_back('\n');
        column_ = 0;
        at_line_start = true;
      } else {
        out_.push_back(' ');
        column_ = core::saturating_add(column_, 1);
      }
    }
    if (at_line_start && (word_.front().starts_with('.') || word_.front().starts_with('\''))) out_.append("\\&");
    for (const std::string& p : word_) out_.append(p);
    column_ = core::saturating_add(column_, word_width_);
    word_.clear();
    word_width_ = 0;
    pending_space_ = false;
    sentence_break_ = false;
    joined_ = false;
  }

  std::string out_;
  std::vector<std::string> word_;
  std::size_t column_ = 0;
  std::size_t width_;
  std::size_t word_width_ = 0;
  bool sentences_;
  bool line_start_ = true;
  bool pending_space_ = false;
  bool sentence_break_ = false;
  bool joined_ = false;
};

}  // namespace

std::string fill(const Fragments& fragments, std::size_t columns, bool sentences, core::WrapMode wrap) {
  Filler f(wrap == core::WrapMode::Auto ? columns : kUnbounded, sentences);
  for (const Fragment& x : fragments) f.add(x);
  return f.finish();
}

Fragments State::fragments(const ast::Inlines& inlines, Font font) {
  Fragments out;
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : inlines) fragment(x, font, out);
  });
  return out;
}

void State::styled(Fragments& out, Font outer, Font inner, const ast::Inlines& inlines) {
  push_text(out, font_escape(inner, false));
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : inlines) fragment(x, inner, out);
  });
  push_text(out, font_escape(outer, false));
}

void State::link(Fragments& out, Font font, const ast::Inlines& content, std::string_view url) {
  auto req = in_link ? std::nullopt : link_request(url);
  if (!req) {
    core::stack::ensure_writer_stack([&] {
      for (const Inline& x : content) fragment(x, font, out);
    });
    return;
  }
  std::string s = "\\c\n.";
  s.append(req->open);
  s.push_back(' ');
  // An address with a space ("me at example.org") is one argument only in
  // quotes, where a quote is doubled.
  const bool quoted = req->address.find_first_of(" \t") != std::string_view::npos || req->address.starts_with('"');
  if (quoted) s.push_back('"');
  for (char c : req->address) {
    if (c == '\\') s.append("\\(rs");
    else if (c == '"' && quoted) s.append("\"\"");
    else s.push_back(c);
  }
  if (quoted) s.push_back('"');
  s.push_back('\n');
  std::string text = ast::to_plain_text(content);
  // The mail request shows the address alone: a text that spells out the
  // scheme ("mailto:...") is kept, or its first word would be lost.
  const bool shown = text == req->address || (req->open != "MT" && common::uri::label_matches_url(text, url));
  if (!text.empty() && !shown) {
    struct Restore {
      bool& flag;
      bool was;
      ~Restore() { flag = was; }
    } restore{in_link, in_link};
    in_link = true;
    // The font running before ".UR" still holds for the text: a change of
    // font inside returns to it, not to roman.
    s.append(fill_inlines(content, font));
    s.push_back('\n');
  }
  s.push_back('.');
  s.append(req->close);
  s.append(" \\c");
  out.push_back(Fragment{FK::Line, std::move(s), 0});
}

void State::math_fragments(Fragments& out, Font font, const Inline& node) {
  const auto& m = node.as<Inline::Math>();
  bool display = m.type == ast::MathType::DisplayMath;
  Fragments parts;
  if (auto inl = this->math ? this->math(m.text) : std::nullopt) {
    core::stack::ensure_writer_stack([&] {
      for (const Inline& x : *inl) fragment(x, font, parts);
    });
  } else {
    std::string_view tex = m.text;
    if (!readers::white_space::is_white(tex)) {
      std::string delim = display ? "$$" : "$";
      // Literal TeX does not count for filling.
      parts.push_back(Fragment{FK::Text, escape_text(delim + std::string(tex) + delim), 0});
    }
  }
  if (!display) {
    for (Fragment& f : parts) out.push_back(std::move(f));
    return;
  }
  std::string s;
  for (const Fragment& f : parts) s += f.kind == FK::Space ? std::string(" ") : f.str;
  // The formula starts its own line, where a leading "." or "'" would be
  // read as a request.
  out.push_back(Fragment{FK::Block, escape_line_start(s), 0});
}

namespace {

// The space that ends the fragments, looking past font switches, which
// print nothing: a line end or space beside it would print a second one.
// Only so many switches are looked past, as every space after a line end
// looks again: past them a second space is printed.
Fragment* space_behind_fonts(Fragments& out) {
  constexpr std::size_t look = 64;
  std::size_t seen = 0;
  for (auto it = out.rbegin(); it != out.rend() && seen++ <= look; ++it) {
    if (it->kind == FK::Space) return &*it;
    const std::string_view s = it->str;
    if (it->kind != FK::Text || !s.starts_with("\\f[") || s.find(']') != s.size() - 1) return nullptr;
  }
  return nullptr;
}

}  // namespace

void State::fragment(const Inline& x, Font font, Fragments& out) {
  auto content = [&](const ast::Inlines& xs) {
    core::stack::ensure_writer_stack([&] {
      for (const Inline& y : xs) fragment(y, font, out);
    });
  };
  switch (x.kind()) {
    case IK::Str:
    {
      // A line break inside the text, of whatever kind, is a space of the
      // filled line.
      // Beside a space it adds none: groff prints every space of a line.
      const std::string text = common::line_feeds::as_line_feeds(x.as<Inline::Str>().text);
      common::line_feeds::split(
          text, [&](std::string_view w) { push_text(out, escape_text(w)); },
          [&] {
            if (Fragment* space = space_behind_fonts(out)) space->width = 1;
            else out.push_back(Fragment{FK::Space, {}, 1});
          });
      return;
    }
    case IK::Emph: return styled(out, font, {font.bold, !font.italic, font.title}, x.as<Inline::Emph>().content);
    case IK::Underline:
      return styled(out, font, {font.bold, !font.italic, font.title}, x.as<Inline::Underline>().content);
    case IK::Strong:
      if (font.title) return content(x.as<Inline::Strong>().content);
      return styled(out, font, {!font.bold, font.italic}, x.as<Inline::Strong>().content);
    case IK::Strikeout:
      push_text(out, "[STRIKEOUT:");
      content(x.as<Inline::Strikeout>().content);
      push_text(out, "]");
      return;
    case IK::Superscript:
      push_text(out, "^");
      content(x.as<Inline::Superscript>().content);
      push_text(out, "^");
      return;
    case IK::Subscript:
      push_text(out, "~");
      content(x.as<Inline::Subscript>().content);
      push_text(out, "~");
      return;
    case IK::SmallCaps: return content(x.as<Inline::SmallCaps>().content);
    case IK::Span: return content(x.as<Inline::Span>().content);
    case IK::Cite: return content(x.as<Inline::Cite>().content);
    case IK::Quoted: {
      const auto& q = x.as<Inline::Quoted>();
      bool dbl = q.type == ast::QuoteType::DoubleQuote;
      push_text(out, dbl ? "\\(lq" : "`");
      content(q.content);
      push_text(out, dbl ? "\\(rq" : "'");
      return;
    }
    case IK::Code:
      push_text(out, font_escape(font, true));
      push_text(out, escape_text(x.as<Inline::Code>().text));
      push_text(out, font_escape(font, false));
      return;
    case IK::Space:
    case IK::SoftBreak:
      if (const Fragment* space = space_behind_fonts(out); !space || space->width == 0)
        out.push_back(Fragment{FK::Space, {}, 0});
      return;
    // A break alone: a paragraph request would also end the list item the
    // text stands in and return to the roman font.
    case IK::LineBreak: out.push_back(Fragment{FK::Line, ".br", 0}); return;
    case IK::Math: return math_fragments(out, font, x);
    case IK::RawInline: {
      const auto& r = x.as<Inline::RawInline>();
      if (r.format == "man") push_text(out, r.text.str());
      return;
    }
    case IK::Link: {
      const auto& l = x.as<Inline::Link>();
      return link(out, font, l.content, l.target->url);
    }
    case IK::Image: {
      const auto& i = x.as<Inline::Image>();
      push_text(out, "[IMAGE: ");
      ast::Inlines fallback;
      if (i.content.empty()) fallback.push_back(Inline::str("image"));
      const ast::Inlines& alt = i.content.empty() ? fallback : i.content;
      if (!in_link && link_request(i.target->url)) link(out, font, alt, i.target->url);
      else content(alt);
      push_text(out, "]");
      return;
    }
    case IK::Note: {
      std::size_t n = notes.size();
      notes.emplace_back();
      std::string body;
      // The note's text is written apart: a ".PP" due in the text around
      // belongs there, not to the note.
      const bool pending = std::exchange(pp_pending, false);
      blocks(body, x.as<Inline::Note>().content);
      pp_pending = pending;
      notes[n] = std::move(body);
      push_text(out, "[" + std::to_string(n + 1) + "]");
      return;
    }
  }
}

namespace {

// A link's request lines ("\c", ".UR address", the text, ".UE \c") as the
// text and the address in angle brackets, for a line that must stay one.
std::optional<std::string> link_as_text(std::string_view line) {
  if (!line.starts_with("\\c\n.UR ") && !line.starts_with("\\c\n.MT ")) return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = line.find('\n', start);
    parts.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  std::string address(parts[1].substr(4));
  std::string text;
  for (std::size_t i = 2; i + 1 < parts.size(); ++i) {
    // A request inside the text (a line break, a display's indent) ends
    // the request line it would stand on: it is a space here. Text lines
    // never open with "." or "'", which are escaped there.
    if (parts[i].starts_with('.') || parts[i].starts_with('\'')) continue;
    if (!text.empty()) text.push_back(' ');
    text.append(parts[i]);
  }
  if (text.empty()) return address;
  return text + " \\(la" + address + "\\(ra";
}

}  // namespace

std::string State::inline_run(const ast::Inlines& inlines, bool one_line, Font font) {
  std::string s;
  bool joined = false;  // the last request line ended with "\c"
  for (const Fragment& f : fragments(inlines, font)) {
    if (joined && f.kind != FK::Line) {
      // Text after ".UE \c" starts its own line; a leading space there
      // would break the line, so it is an escaped one.
      s.push_back('\n');
      if (f.kind == FK::Space) {
        s.append("\\ ");
        joined = false;
        continue;
      }
    }
    joined = false;
    if (one_line && f.kind == FK::Line) {
      if (auto t = link_as_text(f.str)) {
        s.append(*t);
        continue;
      }
      if (f.str == ".br") {  // the request's text ends at its line
        if (!s.empty() && s.back() != ' ') s.push_back(' ');
        continue;
      }
    }
    switch (f.kind) {
      case FK::Text: s.append(f.str); break;
      case FK::Space: s.push_back(' '); break;
      case FK::Line:
        if (!s.empty() && s.back() != '\n' && !f.str.starts_with("\\c")) s.push_back('\n');
        s.append(f.str);
        if (!f.str.ends_with("\\c")) s.push_back('\n');
        else joined = true;
        break;
      case FK::Block:
        if (s.empty() || s.back() != '\n') s.push_back('\n');
        s.append(f.str.empty() ? ".RS\n.RE" : ".RS\n" + f.str + "\n.RE");
        // As in the filler: what follows ".RE" starts its own line.
        s.push_back('\n');
        break;
    }
  }
  core::trim_trailing_line_feeds(s);
  return escape_line_start(s);
}

std::string State::fill_inlines(const ast::Inlines& inlines, Font font) {
  return fill(fragments(inlines, font), columns, true, wrap);
}

std::string escape_text(std::string_view text) {
  auto special = [](unsigned char b) {
    return b >= 0x80 || b == '"' || b == '\'' || b == '-' || b == '@' || b == '\\' || b == '^' || b == '`' ||
           b == '~' || (b < 0x20 && b != '\t') || b == 0x7F;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = common::clean_prefix_len(text.substr(i), special);
    out.append(text.substr(i, n));
    i += n;
    if (i == text.size()) break;
    // A line end (a line feed would end the line; groff refuses the
    // others) separates words: it is a space.
    if (const std::size_t n = common::line_feeds::line_end_at(text, i)) {
      out.push_back(' ');
      i += n;
      continue;
    }
    std::size_t at = i;
    char32_t c = unicode::decode_utf8(text, i);
    switch (c) {
      case '"': out.append("\\(dq"); break;
      case '\'': out.append("\\(aq"); break;
      case '-': out.append("\\-"); break;
      case '@': out.append("\\(at"); break;
      case '\\': out.append("\\(rs"); break;
      case '^': out.append("\\(ha"); break;
      case '`': out.append("\\(ga"); break;
      case '~': out.append("\\(ti"); break;
      case 0xA0: out.append("\\ "); break;
      case 0x2013: out.append("\\(en"); break;
      case 0x2014: out.append("\\(em"); break;
      case 0x2018: out.append("\\(oq"); break;
      case 0x2019: out.append("\\(cq"); break;
      case 0x201C: out.append("\\(lq"); break;
      case 0x201D: out.append("\\(rq"); break;
      case 0x2026: out.append("\\&..."); break;
      // groff reads these as their ASCII equivalents' glyph names, which
      // name no glyph: the character was lost with a warning.
      case 0x037E: out.push_back(';'); break;  // Greek question mark
      case 0x212A: out.push_back('K'); break;  // Kelvin sign
      default:
        // Other control characters (but the tab) are input groff refuses
        // with a warning and drops: they are left out here.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) break;
        out.append(text.substr(at, i - at));
    }
  }
  return out;
}

std::string escape_line_start(std::string_view text) {
  if (text.starts_with('.') || text.starts_with('\'')) return "\\&" + std::string(text);
  return std::string(text);
}

std::size_t visible_width(std::string_view text) {
  std::size_t w = 0, i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      std::size_t at = i;
      unicode::decode_utf8(text, i);
      w += common::width::display_width(text.substr(at, i - at));
      continue;
    }
    if (i + 1 >= text.size()) {
      w += 1;
      break;
    }
    if (text[i + 1] == '&') {
      i += 2;
    } else if (text[i + 1] == '(') {
      w += 1;
      i = std::min(text.size(), i + 4);
    } else {
      w += 1;
      i += 2;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return w;
}

}  // namespace velorin::writers::man
