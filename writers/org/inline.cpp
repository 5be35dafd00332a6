// Org inlines: markup around flattened text, links and images, citations,
// math, raw inlines and footnotes.
#include <algorithm>
#include <utility>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "readers/org/mark_rule.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/render.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/common/uri.hpp"
#include "writers/org/org.hpp"
#include "writers/common/line_feeds.hpp"

namespace velorin::writers::org {

using ast::Inline;
using K = Inline::Kind;

namespace {

bool org_raw(std::string_view format) {
  const std::string f = ascii_lower(format);
  return f == "org" || f == "tex" || f == "latex";
}

// Dashes and the ellipsis in their ASCII spellings, which Org reads back as
// the marks; quotes stay as written.
constexpr common::smart_punct::Spellings kDashes{"--", "---", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "..."};

// Whether the mark at `i` inside the code would close it early: Org ends
// the span at the first mark after a non-space that is followed by a space,
// some punctuation or the end. `spaced`: a zero width space is written
// after the mark.
bool closes_at(std::string_view code, std::size_t i, char mark, bool spaced = false) {
  if (i == 0 || code[i] != mark || readers::org::is_mark_space(unicode::decode_utf8_before(code, i))) return false;
  if (spaced) return true;
  std::size_t next = i + 1;
  return next < code.size() && readers::org::may_follow_closing_mark(unicode::decode_utf8(code, next));
}

bool closes_inside(std::string_view code, char mark) {
  for (std::size_t i = 1; i < code.size(); ++i)
    if (closes_at(code, i, mark)) return true;
  return false;
}

// Inline code as =code=, or ~code~ when an "=" in it would end the span
// (Org reads both back as code). When both marks would, a zero width space
// before each such "=" keeps the span whole (Org takes it for white space).
// The spaces go in from the right: one before a mark makes the mark just
// before it closing too ("a== b" needs two).
void code_span(std::string& out, std::string_view code) {
  if (!closes_inside(code, '=')) {
    out.append("=").append(code).append("=");
  } else if (!closes_inside(code, '~')) {
    out.append("~").append(code).append("~");
  } else {
    std::vector<char> guarded(code.size(), 0);
    bool spaced = false;
    for (std::size_t i = code.size(); i-- > 1;) {
      guarded[i] = closes_at(code, i, '=', spaced);
      spaced = guarded[i];
    }
    out.push_back('=');
    for (std::size_t i = 0; i < code.size(); ++i) {
      if (guarded[i]) out.append("\u200B");
      out.push_back(code[i]);
    }
    out.push_back('=');
  }
}

unsigned mark_bit(char c) {
  switch (c) {
    case '*': return 1;
    case '/': return 2;
    case '_': return 4;
    case '+': return 8;
    default: return 0;
  }
}

// Text that Org would read as a link ("[[foo]]"), a macro ("{{{x}}}"), a
// note reference, a target or an export snippet, from `from` on: a zero
// width space parts the opening marks (Org has no escape), else Emacs's
// export stops at a link or macro it cannot resolve.
void break_object_marks(std::string& out, std::size_t from) {
  static constexpr std::string_view kMarks[] = {"[[", "{{{", "[fn:", "<<", "@@"};
  std::size_t at = out.find_first_of("[{<@", from);
  if (at == std::string::npos) return;
  std::string rest = out.substr(at);
  out.resize(at);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    out.push_back(rest[i]);
    for (std::string_view m : kMarks)
      if (std::string_view(rest).substr(i).starts_with(m)) {
        out.append("\u200B");
        break;
      }
  }
}

void flat_list_into(State& st, const ast::Inlines& xs, std::string& out) {
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : xs) st.flat_into(x, out);
  });
}

void pieces_into(State& st, const ast::Inlines& xs, std::vector<Piece>& out) {
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : xs) st.piece(x, out);
  });
}

}  // namespace

std::string State::flat(const ast::Inlines& xs) {
  std::string s;
  flat_list_into(*this, xs, s);
  return s;
}

void State::piece(const Inline& x, std::vector<Piece>& out) {
  switch (x.kind()) {
    case K::Space:
      out.push_back(Piece::space());
      return;
    case K::SoftBreak:
      out.push_back(Piece::soft_break());
      return;
    case K::LineBreak:
      // A table's row is one line: a break in a cell is a space there.
      if (in_cell) {
        out.push_back(Piece::space());
        return;
      }
      out.push_back(Piece::text("\\\\"));
      out.push_back(Piece::line_break());
      return;
    case K::SmallCaps:
    case K::Span:
      pieces_into(*this, *x.children(), out);
      return;
    case K::Cite:
      if (citations) break;
      pieces_into(*this, x.as<Inline::Cite>().content, out);
      return;
    case K::Quoted: {
      const auto& q = x.as<Inline::Quoted>();
      auto [open, close] = common::smart_punct::quote_marks(q.type, smart);
      out.push_back(Piece::text(std::string(open)));
      pieces_into(*this, q.content, out);
      out.push_back(Piece::text(std::string(close)));
      return;
    }
    case K::RawInline:
      if (!org_raw(x.as<Inline::RawInline>().format)) return;
      break;
    default:
      break;
  }
  std::string s;
  flat_into(x, s);
  out.push_back(Piece::text(std::move(s)));
}

void State::flat_into(const Inline& x, std::string& out) {
  auto around = [&](std::string_view open, std::string_view close) {
    out.append(open);
    flat_list_into(*this, *x.children(), out);
    out.append(close);
  };
  // Emphasised text holding its own mark before a space ("*a* b*") would
  // end at that mark.
  auto emphasis = [&](char mark) {
    open_emphasis(out, mark);
    flat_list_into(*this, *x.children(), out);
    close_emphasis(out);
  };
  switch (x.kind()) {
    case K::Str:
    {
      std::string spaced;
      const std::size_t from = out.size();
      common::smart_punct::fold_into(out, common::line_feeds::spaced(x.as<Inline::Str>().text, spaced), kDashes);
      break_object_marks(out, from);
    }
      break;
    case K::Emph: emphasis('/'); break;
    case K::Underline: emphasis('_'); break;
    case K::Strong: emphasis('*'); break;
    case K::Strikeout: emphasis('+'); break;
    case K::Superscript: around("^{", "}"); break;
    case K::Subscript: around("_{", "}"); break;
    case K::SmallCaps:
    case K::Span:
      around("", "");
      break;
    case K::Quoted: {
      auto [open, close] = common::smart_punct::quote_marks(x.as<Inline::Quoted>().type, smart);
      around(open, close);
      break;
    }
    case K::Cite: {
      const auto& c = x.as<Inline::Cite>();
      if (!citations) {
        around("", "");
        break;
      }
      std::string_view style;
      if (!c.citations.empty()) {
        switch (c.citations[0].mode) {
          case ast::CitationMode::AuthorInText: style = "/t"; break;
          case ast::CitationMode::SuppressAuthor: style = "/na"; break;
          case ast::CitationMode::NormalCitation: break;
        }
      }
      out.append("[cite").append(style).append(":");
      for (std::size_t i = 0; i < c.citations.size(); ++i) {
        if (i) out.append("; ");
        out.append(citation_item(c.citations[i]));
      }
      out.append("]");
      break;
    }
    case K::Code:
      code_span(out, x.as<Inline::Code>().text);
      break;
    case K::Space:
    case K::SoftBreak:
      out.push_back(' ');
      break;
    case K::LineBreak:
      out.append(in_term || in_cell ? " " : "\\\\\n");
      break;
    case K::Math: {
      const auto& m = x.as<Inline::Math>();
      const bool display = m.type == ast::MathType::DisplayMath;
      out.append(display ? "\\[" : "\\(").append(m.text).append(display ? "\\]" : "\\)");
      break;
    }
    case K::RawInline: {
      const auto& r = x.as<Inline::RawInline>();
      if (org_raw(r.format)) out.append(r.text);
      break;
    }
    case K::Link:
      out.append(link(x.as<Inline::Link>()));
      break;
    case K::Image: {
      // A link to nothing would show nothing.
      const auto& im = x.as<Inline::Image>();
      if (!common::picture_stand_in(im, [&](const ast::Inlines& d) { out.append(flat(d)); }))
        out.append(image(*im.target));
      break;
    }
    case K::Note:
      out.append(note(x.as<Inline::Note>().content));
      break;
  }
}

void State::open_emphasis(std::string& out, char mark) {
  out.push_back(mark);
  EmphasisLevel level{&out, out.size(), mark, mark_bit(mark), joiners.size(), {}};
  if (!emphasis_levels.empty() && emphasis_levels.back().buffer == &out) level.marks |= emphasis_levels.back().marks;
  emphasis_levels.push_back(std::move(level));
}

// A mark inside emphasis that would end an emphasis of its kind around it
// early ("*a* b*") gets a word joiner after it: no white space to Org, so
// the mark neither closes there nor, unlike a space before it, opens a
// span of its own ("*a*. b*"). Each character is checked by the innermost
// emphasis holding it, and the marks of an emphasis by the one around it,
// so deep nesting costs no more than the text.
void State::close_emphasis(std::string& out) {
  EmphasisLevel level = std::move(emphasis_levels.back());
  emphasis_levels.pop_back();
  const std::string_view text = std::string_view(out).substr(level.from);
  auto check = [&](std::size_t i) {
    const char c = text[i];
    if ((mark_bit(c) & level.marks) != 0 && closes_at(text, i, c)) joiners.push_back(level.from + i + 1);
  };
  std::size_t i = 0;
  for (const auto& [open, close] : level.spans) {
    for (; i < open - level.from; ++i) check(i);
    check(open - level.from);
    check(close - level.from);
    i = close - level.from + 1;
  }
  for (; i < text.size(); ++i) check(i);
  out.push_back(level.mark);
  if (!emphasis_levels.empty() && emphasis_levels.back().buffer == &out) {
    emphasis_levels.back().spans.emplace_back(level.from - 1, out.size() - 1);
    return;
  }
  if (joiners.size() == level.first_joiner) return;
  std::sort(joiners.begin() + static_cast<std::ptrdiff_t>(level.first_joiner), joiners.end());
  const std::size_t first = joiners[level.first_joiner];
  const std::string tail = out.substr(first);
  out.resize(first);
  for (std::size_t k = level.first_joiner; k < joiners.size(); ++k) {
    const std::size_t next = k + 1 < joiners.size() ? joiners[k + 1] : first + tail.size();
    out.append("\u2060");
    out.append(tail, joiners[k] - first, next - joiners[k]);
  }
  joiners.resize(level.first_joiner);
}

std::string State::citation_item(const ast::Citation& c) {
  std::string prefix = flat(c.prefix);
  std::string suffix = flat(c.suffix);
  std::string item = prefix;
  if (!prefix.empty()) item.push_back(' ');
  item.append("@").append(c.id);
  item.append(suffix.starts_with(",") ? std::string_view(suffix).substr(1) : std::string_view(suffix));
  return item;
}

std::string State::link(const Inline::Link& l) {
  std::string_view url = l.target->url;
  std::string out = "[[";
  if (url.starts_with('#')) {
    const std::string_view id = url.substr(1);
    // A custom id names a heading; other targets are found by their name;
    // a link to no target in the document is its text.
    if (id.empty() || !(heading_ids.contains(id) || named_ids.contains(id))) return flat(l.content);
    if (!heading_ids.contains(id)) {
      out.append(id).append("][");
      flat_list_into(*this, l.content, out);
      out.append("]]");
      return out;
    }
  }
  if (l.content.size() == 1 && l.content[0].is<Inline::Image>() &&
      !l.content[0].as<Inline::Image>().target->url.empty()) {
    out.append(org_path(url)).append("][").append(image(*l.content[0].as<Inline::Image>().target)).append("]]");
    return out;
  }
  if (common::uri::label_matches_url(l.content, url)) {
    out.append(org_path(ast::to_plain_text(l.content))).append("]]");
    return out;
  }
  out.append(org_path(url)).append("][");
  flat_list_into(*this, l.content, out);
  out.append("]]");
  return out;
}

std::string State::note(const ast::Blocks& bs) {
  notes.emplace_back();
  const std::size_t n = notes.size();
  // A note in a term is written apart, its breaks its own.
  const bool term = std::exchange(in_term, false);
  const bool cell = std::exchange(in_cell, false);
  std::string marker = "[fn:" + std::to_string(n) + "]";
  const std::size_t w = marker.size() + 1;
  PrefixedOut o = common::render::output(nest.allowance, false);
  o.append(marker);
  o.append(" ");
  const auto start = o.mark();
  {
    common::render::Indent indent(o, std::string(w, ' '));
    blocks(o, bs, core::saturating_sub(columns, w), false);
  }
  notes[n - 1] = o.wrote_since(start) ? o.take() : marker;
  in_term = term;
  in_cell = cell;
  return marker;
}

std::string State::caption_line(const ast::Blocks& caption) {
  // The keyword holds one line: a caption's later blocks and its breaks
  // stood at the margin, a paragraph between the keyword and its table or
  // image (HTML captions of several paragraphs, office captions with
  // breaks). They are spaces.
  ast::Inlines xs;
  for (const ast::Block& b : caption) {
    const ast::Inlines* c = common::paragraph_inlines(b);
    if (!c) continue;
    if (!xs.empty()) xs.push_back(Inline::space());
    xs.insert(xs.end(), c->begin(), c->end());
  }
  const bool term = std::exchange(in_term, true);
  std::string line = flat(xs);
  in_term = term;
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

std::string org_path(std::string_view url) {
  if (url.empty()) return {};
  if (url.starts_with("#") || url.starts_with("/") || url.starts_with("./") || url.starts_with("../"))
    return std::string(url);
  std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (char c : url.substr(0, colon)) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                c == '-' || c == '.';
      scheme = scheme && ok;
    }
    if (scheme) return std::string(url);
  }
  return "file:" + std::string(url);
}

std::string image(const ast::Target& target) { return "[[" + org_path(target.url) + "]]"; }

}  // namespace velorin::writers::org
