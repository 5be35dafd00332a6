// Org inlines: markup around flattened text, links and images, citations,
// math, raw inlines and footnotes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "readers/org/citation_key.hpp"
#include "readers/org/mark_rule.hpp"
#include "readers/org/plain_link.hpp"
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

// The entity Org reads back as an emphasis, verbatim or script mark, where
// the mark itself would open markup; none reads as "*".
std::string_view mark_entity(char c) {
  switch (c) {
    case '_': return "\\under{}";
    case '=': return "\\equal{}";
    case '~': return "\\tilde{}";
    case '+': return "\\plus{}";
    case '/': return "\\slash{}";
    case '^': return "\\asciicirc{}";
    default: return {};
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

// Whether the bare link's type, up to its colon, holds a capital letter:
// prose ("Shell:rm", "Help:Contents", "File:x.png") that Org would make a
// live link of, since it takes types in any case.
bool capital_type(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i < line.size() && line[i] != ':'; ++i)
    if (line[i] >= 'A' && line[i] <= 'Z') return true;
  return false;
}

// Text that Org would read as a link ("[[foo]]"), a macro ("{{{x}}}"), a
// note reference, a target or an export snippet, from `from` on: the text
// guard parts the opening marks (Org has no escape), else Emacs's
// export stops at a link or macro it cannot resolve.
void break_object_marks(std::string& out, std::size_t from) {
  static constexpr std::string_view kMarks[] = {"[[", "{{{", "[fn:", "<<", "@@"};
  std::size_t at = out.find_first_of("[{<@", from);
  if (at == std::string::npos) return;
  // A bare address is read as a link before anything in it ("x.org/@@a"),
  // but for prose, which is guarded as no link.
  auto links = readers::org::plain_links(std::string_view(out).substr(from));
  std::erase_if(links, [&](const auto& l) { return capital_type(out, from + l.first); });
  std::size_t l = 0;
  std::string rest = out.substr(at);
  out.resize(at);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    out.push_back(rest[i]);
    const std::size_t pos = at - from + i;
    while (l < links.size() && links[l].second <= pos) ++l;
    if (l < links.size() && links[l].first <= pos) continue;
    for (std::string_view m : kMarks)
      if (std::string_view(rest).substr(i).starts_with(m)) {
        out.append(kTextGuard);
        break;
      }
  }
}

// Writes the guard after each "@" of `out` from `from` on that Org would
// take for the start of a citation key.
void guard_key_starts(std::string& out, std::size_t from) {
  std::size_t at = out.find('@', from);
  if (at == std::string::npos) return;
  std::string rest = out.substr(at);
  out.resize(at);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    out.push_back(rest[i]);
    if (readers::org::may_start_citation_key(rest, i)) out.append(kTextGuard);
  }
}

// The same for maths from `from` on: a space after the "@", which TeX
// shows nowhere but in text set inside the maths ("\text{me@x.org}"),
// where the guard goes instead.
void guard_math_key_starts(std::string& out, std::size_t from) {
  static constexpr std::string_view kTextCommands[] = {"text",   "textrm", "textit", "textbf", "textsf", "texttt",
                                                       "textup", "textsl", "textnormal", "mbox", "hbox"};
  if (out.find('@', from) == std::string::npos) return;
  const std::string rest = out.substr(from);
  out.resize(from);
  std::vector<char> text;  // by open group: whether it is set as text
  bool text_next = false;  // a command setting its argument as text was just read
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    out.push_back(c);
    if (c == '\\' && i + 1 < rest.size()) {
      std::size_t j = i + 1;
      while (j < rest.size() && std::isalpha(static_cast<unsigned char>(rest[j]))) ++j;
      if (j > i + 1) {
        const std::string_view name = std::string_view(rest).substr(i + 1, j - i - 1);
        text_next = std::find(std::begin(kTextCommands), std::end(kTextCommands), name) != std::end(kTextCommands);
        out.append(name);
        i = j - 1;
      } else if (rest[j] != '@') {
        out.push_back(rest[j]);  // an escaped brace opens no group
        i = j;
      }
      continue;
    }
    if (c == '{') {
      text.push_back(text_next || (!text.empty() && text.back()));
    } else if (c == '}') {
      if (!text.empty()) text.pop_back();
    } else if (c == '@' && readers::org::may_start_citation_key(rest, i)) {
      out.append(!text.empty() && text.back() ? kTextGuard : " ");
    }
    if (c != ' ') text_next = false;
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
  TextMarks outer = std::exchange(text_marks, TextMarks{&s, 0, {}, {}, {}});
  flat_list_into(*this, xs, s);
  guard_marks(s, true);
  text_marks = std::move(outer);
  return s;
}

std::string State::flat_within(const ast::Inlines& xs, std::size_t marks_at) {
  std::string s;
  flat_within_into(xs, s, marks_at);
  return s;
}

void State::flat_within_into(const ast::Inlines& xs, std::string& out, std::size_t marks_at) {
  const std::string* buffer = std::exchange(text_marks.buffer, marks_at == std::string::npos ? nullptr : &out);
  const std::size_t base = std::exchange(text_marks.base, marks_at);
  flat_list_into(*this, xs, out);
  text_marks.buffer = buffer;
  text_marks.base = base;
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
  // A Str's marks are judged with the paragraph's text; those of the text
  // in an emphasis or a link, here, as Org reads that text apart.
  TextMarks outer = std::exchange(text_marks, TextMarks{&s, 0, {}, {}, {}});
  flat_into(x, s);
  if (!x.is<Inline::Str>()) guard_marks(s, false);
  text_marks = std::move(outer);
  out.push_back(Piece::text(std::move(s)));
  if (text_pieces && x.is<Inline::Str>()) text_pieces->push_back(out.size() - 1);
  if (emphasis_pieces && (x.is<Inline::Emph>() || x.is<Inline::Strong>() || x.is<Inline::Underline>() ||
                          x.is<Inline::Strikeout>()))
    emphasis_pieces->push_back(out.size() - 1);
}

namespace {

using Range = State::Range;

// The marks of the text (`plain` bytes) that Org would read as opening
// emphasis or verbatim text in `line`: where one may open and a like mark
// closes it further on (one character at least between), before the end of
// the innermost stretch holding it. Each stretch (`regions`, nested) is
// read by Org as a line of its own: its edges may stand before an opening
// and after a closing mark. Outside every stretch a mark counts only when
// `top`. `feeds`: the line feeds before each byte (empty: one line); Org's
// emphasis holds at most one. Ascending.
std::vector<std::size_t> opening_marks(std::string_view line, const std::vector<char>& plain,
                                       std::vector<Range> regions, bool top,
                                       const std::vector<std::uint32_t>& feeds, const std::vector<Range>& links) {
  static constexpr std::string_view kMarks = "*/_=~+";
  const std::size_t n = line.size();
  constexpr std::size_t none = std::string::npos;
  // The end of the innermost stretch holding each byte, and the edges.
  std::vector<std::size_t> limit;
  std::vector<char> edge;  // bit 1: a stretch starts here, bit 2: one ends here
  if (!regions.empty()) {
    limit.assign(n, top ? n : none);
    edge.assign(n + 1, 0);
    std::sort(regions.begin(), regions.end(),
              [](const Range& a, const Range& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
    std::vector<std::size_t> open;
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
      while (!open.empty() && open.back() <= i) open.pop_back();
      for (; r < regions.size() && regions[r].first <= i; ++r) {
        const auto [a, b] = regions[r];
        if (a >= b || b > n) continue;
        edge[a] |= 1;
        edge[b] |= 2;
        if (b > i) open.push_back(open.empty() ? b : std::min(b, open.back()));
      }
      if (!open.empty()) limit[i] = open.back();
    }
  } else if (!top) {
    return {};
  }
  auto end_of = [&](std::size_t i) { return limit.empty() ? n : limit[i]; };
  auto starts = [&](std::size_t i) { return !edge.empty() && (edge[i] & 1); };
  auto closes = [&](std::size_t j) {
    if (j == 0 || readers::org::is_mark_space(unicode::decode_utf8_before(line, j))) return false;
    std::size_t next = j + 1;
    return next >= n || (!edge.empty() && (edge[next] & 2)) ||
           readers::org::may_follow_closing_mark(unicode::decode_utf8(line, next));
  };
  std::size_t nearest[kMarks.size()];
  std::fill(std::begin(nearest), std::end(nearest), none);
  std::vector<std::size_t> opening;
  std::size_t link = links.size();
  for (std::size_t i = n; i-- > 0;) {
    if (const std::size_t j = i + 2; j < n)
      if (const std::size_t m = kMarks.find(line[j]); m != std::string_view::npos && closes(j)) nearest[m] = j;
    const std::size_t m = kMarks.find(line[i]);
    if (m == std::string_view::npos || !plain[i] || nearest[m] == none) continue;
    // A mark in a bare address opens nothing: Org reads the link first.
    while (link > 0 && links[link - 1].first > i) --link;
    if (link > 0 && i < links[link - 1].second) continue;
    const std::size_t end = end_of(i);
    if (end == none || nearest[m] >= end) continue;
    if (!feeds.empty() && feeds[nearest[m]] - feeds[i] > 1) continue;
    if (i > 0 && !starts(i) && !readers::org::may_precede_opening_mark(unicode::decode_utf8_before(line, i)))
      continue;
    if (std::size_t next = i + 1; next >= end || readers::org::is_mark_space(unicode::decode_utf8(line, next)))
      continue;
    opening.push_back(i);
  }
  std::reverse(opening.begin(), opening.end());
  return opening;
}

// How a mark of the text is written (the low two bits of its entry).
// kMarkGuardAfter: the byte, then the text guard (a script's mark, an "@"
// of a citation's prefix); kMarkGuardBefore: the text guard before the
// byte (the colon of a bare link's type).
constexpr unsigned kMarkOpening = 0, kMarkGuardAfter = 1, kMarkAfterLink = 2, kMarkGuardBefore = 3;

// The bare links of `line` as Org reads them, into `links`. Org reads an
// emphasis's or a script's content (`regions`, nested) apart, as a line of
// its own, before anything in it: a link starting there ends with it
// ("/see https://x.org/a/" holds a link to "https://x.org/a"). It reads
// none right inside a link's description (`descriptions`, also regions).
// Of those, the ones it would read out of text that is no link are broken:
// one whose type is written with a capital, or one starting in the text
// that runs on into code, emphasis or other markup after it
// ("http://a.=c=" reads as a link to "http://a.=c"). Each takes the text
// guard before its colon (Org reads no type then, and the markup after it
// opens as it would after the text) and is no link to the marks inside it,
// which are guarded as the text's. Returns those guards, ascending, as
// mark entries; the broken addresses go into `broken_links` where given.
std::vector<std::size_t> links_as_read(std::string_view line, const std::vector<char>& plain, std::vector<Range> regions,
                                       const std::vector<Range>& descriptions, std::vector<Range>& links,
                                       std::vector<Range>* broken_links = nullptr) {
  links.clear();
  std::vector<std::size_t> broken;
  if (line.find(':') == std::string_view::npos) return broken;
  constexpr std::size_t none = std::string::npos;
  const std::size_t n = line.size();
  // An emphasis whose opening mark stands after what no opening mark may
  // follow ("a/b/"), or whose closing mark before what no closing mark may
  // precede ("/a/b"), is not read: its text is the line's. The edges of a
  // stretch read apart (a link's description) are a line's edges.
  std::vector<std::size_t> firsts, ends;
  for (const Range& r : regions) {
    firsts.push_back(r.first);
    ends.push_back(r.second);
  }
  std::sort(firsts.begin(), firsts.end());
  std::sort(ends.begin(), ends.end());
  auto edge = [](const std::vector<std::size_t>& v, std::size_t at) { return std::binary_search(v.begin(), v.end(), at); };
  std::erase_if(regions, [&](const Range& r) {
    if (r.first == 0 || r.second >= n || std::string_view("*/_+").find(line[r.second]) == std::string_view::npos ||
        line[r.first - 1] != line[r.second])
      return false;
    const std::size_t open = r.first - 1, next = r.second + 1;
    if (open > 0 && !edge(firsts, open) &&
        !readers::org::may_precede_opening_mark(unicode::decode_utf8_before(line, open)))
      return true;
    std::size_t k = next;
    return next < n && !edge(ends, next) && !readers::org::may_follow_closing_mark(unicode::decode_utf8(line, k));
  });
  // The innermost region holding each byte, as an index into `regions`.
  std::vector<std::size_t> inner;
  if (!regions.empty()) {
    std::sort(regions.begin(), regions.end(),
              [](const Range& a, const Range& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
    inner.assign(n, none);
    std::vector<std::size_t> open;
    for (std::size_t i = 0, r = 0; i < n; ++i) {
      while (!open.empty() && regions[open.back()].second <= i) open.pop_back();
      for (; r < regions.size() && regions[r].first <= i; ++r)
        if (regions[r].first < regions[r].second && regions[r].second <= n && regions[r].second > i) open.push_back(r);
      if (!open.empty()) inner[i] = open.back();
    }
  }
  std::vector<Range> described(descriptions);
  std::sort(described.begin(), described.end());
  std::u32string chars;
  std::vector<std::size_t> at;  // the byte of each character, and the end
  chars.reserve(n);
  at.reserve(n + 1);
  for (std::size_t b = 0; b < n;) {
    at.push_back(b);
    chars.push_back(unicode::decode_utf8(line, b));
  }
  at.push_back(n);
  for (std::size_t p = 0; p < chars.size(); ++p) {
    const std::size_t r = inner.empty() ? none : inner[at[p]];
    if (r != none && std::binary_search(described.begin(), described.end(), regions[r])) continue;
    if (p > 0 && unicode::is_alphanumeric(chars[p - 1]) && (r == none || regions[r].first != at[p])) continue;
    std::size_t end = readers::org::plain_link_end(chars, p);
    if (end == 0) continue;
    if (r != none && at[end] > regions[r].second) {
      const std::size_t limit = std::lower_bound(at.begin(), at.end(), regions[r].second) - at.begin();
      end = readers::org::plain_link_end(std::u32string_view(chars).substr(0, limit), p);
      if (end == 0) continue;
    }
    const Range l{at[p], at[end]};
    const std::size_t colon = line.find(':', l.first);
    bool broken_here = false;
    if (plain[l.first] && plain[colon]) {
      broken_here = capital_type(line, l.first);
      for (std::size_t i = colon; !broken_here && i < l.second; ++i) broken_here = !plain[i];
    }
    if (broken_here) {
      broken.push_back(4 * colon + kMarkGuardBefore);
      if (broken_links) broken_links->push_back(l);
    } else {
      links.push_back(l);
    }
    p = end - 1;
  }
  return broken;
}

// The marks of both lists, ascending.
std::vector<std::size_t> merged(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
  std::vector<std::size_t> out;
  out.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Whether the "_" or "^" at `i` opens a sub- or superscript.
bool opens_script(std::string_view line, std::size_t i) {
  if ((line[i] != '_' && line[i] != '^') || i == 0 || i + 1 >= line.size()) return false;
  if (readers::org::is_mark_space(unicode::decode_utf8_before(line, i))) return false;
  std::size_t k = i + 1;
  const char32_t next = unicode::decode_utf8(line, k);
  return std::u32string_view(U"{(*+-.,\\").find(next) != std::u32string_view::npos || unicode::is_alphanumeric(next);
}

// A "_" or "^" of the text after a character that is not white space
// opens a sub- or superscript where a brace, a parenthesis, a star, a sign,
// a letter or a digit (or ".", "," or a backslash before one) follows it:
// "a_b", "f_{x}", "x^2". The text guard after it keeps the text as it is
// (an entity in its place would itself be taken into a script after a
// word). `opening`: the marks written as entities, left alone, but for
// those in the punctuation right after a bare address (`links`): the
// letters of an entity there would lengthen the address. Marks in a bare
// address are the address's own. Ascending, as 4 * position + kind.
std::vector<std::size_t> with_script_marks(std::string_view line, const std::vector<char>& plain,
                                           const std::vector<std::size_t>& opening, const std::vector<Range>& links) {
  std::vector<std::size_t> out;
  out.reserve(opening.size());
  std::size_t o = 0, link = 0;
  bool after_link = false;  // since a bare address's end, no character that stops one
  for (std::size_t i = 0; i < line.size(); ++i) {
    while (link < links.size() && links[link].second <= i) after_link = links[link++].second == i;
    if (after_link && (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
      std::size_t k = i;
      after_link = !readers::org::stops_plain_link(unicode::decode_utf8(line, k));
    }
    if (o < opening.size() && opening[o] == i) {
      out.push_back(4 * i + (after_link ? kMarkAfterLink : kMarkOpening));
      ++o;
      continue;
    }
    if (!plain[i] || (link < links.size() && links[link].first <= i)) continue;
    if (opens_script(line, i)) out.push_back(4 * i + kMarkGuardAfter);
  }
  return out;
}

// Writes str[from, at) and then the mark at `at` as the entity that reads
// as it, or (a star, or any mark right after a bare address) after the
// text guard, which no mark opens after; a script mark before the guard.
// Returns where the text goes on.
std::size_t write_mark(std::string& out, std::string_view str, std::size_t from, std::size_t at, unsigned kind) {
  out.append(str.substr(from, at - from));
  if (kind == kMarkGuardBefore) {
    out.append(kTextGuard);
    return at;
  }
  if (kind == kMarkGuardAfter) {
    out.push_back(str[at]);
    out.append(kTextGuard);
    return at + 1;
  }
  if (const std::string_view e = mark_entity(str[at]); !e.empty() && kind == kMarkOpening) {
    out.append(e);
    // After the entity's brace a "_" or "^" would open a script
    // ("__lt__"): such marks go as entities too.
    for (from = at + 1; from < str.size() && (str[from] == '_' || str[from] == '^'); ++from)
      out.append(mark_entity(str[from]));
    return from;
  }
  out.append(kTextGuard);
  out.push_back(str[at]);
  // After the guard, no longer after white space, the star could close an
  // emphasis around it where what follows may follow a closing mark: a
  // guard after it keeps it from that too, and a "_" or "^" from opening
  // a script.
  std::size_t next = at + 1;
  if (next >= str.size() || str[at] == '_' || str[at] == '^' ||
      readers::org::may_follow_closing_mark(unicode::decode_utf8(str, next)))
    out.append(kTextGuard);
  return at + 1;
}

}  // namespace

bool guard_text_marks(std::vector<Piece>& ps, std::span<const std::size_t> text_pieces,
                      std::span<const std::size_t> emphasis_pieces, const std::vector<std::size_t>* breaks) {
  if (text_pieces.empty()) return false;
  // The paragraph as Org reads it, spaces where lines may break; which of
  // its bytes are text (only those are escaped), and where each text piece
  // starts.
  std::string line;
  std::vector<char> plain;
  std::vector<std::size_t> starts(ps.size());
  for (std::size_t k = 0, t = 0; k < ps.size(); ++k) {
    starts[k] = line.size();
    const bool is_text = t < text_pieces.size() && text_pieces[t] == k;
    t += is_text;
    if (ps[k].is_text()) line += ps[k].str;
    else line += ps[k].kind == Piece::Kind::LineBreak ? '\n' : ' ';
    plain.resize(line.size(), is_text);
  }
  const std::size_t n = line.size();
  // The line feeds written before each byte: a break recorded after the
  // c-th byte that is not a space or line feed falls before the next such
  // byte.
  std::vector<std::uint32_t> feeds;
  if (breaks) {
    feeds.assign(n + 1, 0);
    std::size_t b = 0, solid = 0;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i <= n; ++i) {
      const bool is_solid = i < n && line[i] != ' ' && line[i] != '\n';
      if (is_solid)
        while (b < breaks->size() && (*breaks)[b] <= solid) ++b, ++count;
      feeds[i] = count;
      solid += is_solid;
    }
  }
  // An emphasis Org will not read for the characters around its marks
  // ("x/https://x.org/") is text of the line: an address in it runs on over
  // its closing mark, which breaks it as it would text running into markup.
  std::vector<char> read_plain;
  for (std::size_t k : emphasis_pieces) {
    const std::string& str = ps[k].str;
    const std::size_t a = starts[k], b = a + str.size();
    if (str.size() < 3 || str.front() != str.back() || mark_bit(str.front()) == 0) continue;
    std::size_t next = b;
    if ((a == 0 || readers::org::may_precede_opening_mark(unicode::decode_utf8_before(line, a))) &&
        (b >= n || readers::org::may_follow_closing_mark(unicode::decode_utf8(line, next))))
      continue;
    if (read_plain.empty()) read_plain = plain;
    std::fill(read_plain.begin() + static_cast<std::ptrdiff_t>(a + 1),
              read_plain.begin() + static_cast<std::ptrdiff_t>(b - 1), 1);
  }
  std::vector<Range> links, broken_links;
  std::vector<std::size_t> broken =
      links_as_read(line, read_plain.empty() ? plain : read_plain, {}, {}, links, &broken_links);
  // An address broken over an emphasis Org does not read is no link: the
  // "_" and "^" of the emphasis's text in it (guarded there as the
  // address's own) take the guard other text gets.
  std::vector<std::size_t> scripts;
  for (const Range& l : broken_links)
    for (std::size_t i = l.first; i < l.second; ++i)
      if (!read_plain.empty() && read_plain[i] && !plain[i] && opens_script(line, i))
        scripts.push_back(4 * i + kMarkGuardAfter);
  broken = merged(broken, scripts);
  const std::vector<std::size_t> marks =
      merged(with_script_marks(line, plain, opening_marks(line, plain, {}, true, feeds, links), links), broken);
  // Each piece is written again once, left to right.
  for (std::size_t o = 0; o < marks.size();) {
    std::size_t k = std::upper_bound(starts.begin(), starts.end(), marks[o] / 4) - starts.begin() - 1;
    const std::string& str = ps[k].str;
    std::string out;
    out.reserve(str.size() + 8);
    std::size_t from = 0;
    for (; o < marks.size() && marks[o] / 4 < starts[k] + str.size(); ++o) {
      const std::size_t at = marks[o] / 4 - starts[k];
      if (at < from) continue;  // written already as an entity
      from = write_mark(out, str, from, at, marks[o] % 4);
    }
    out.append(str, from);
    ps[k].str = std::move(out);
  }
  return !marks.empty();
}

void State::guard_marks(std::string& out, bool top) {
  if (text_marks.plain.empty()) return;
  std::vector<char> plain(out.size(), 0);
  for (const auto& [a, b] : text_marks.plain)
    std::fill(plain.begin() + static_cast<std::ptrdiff_t>(std::min(a, out.size())),
              plain.begin() + static_cast<std::ptrdiff_t>(std::min(b, out.size())), 1);
  std::vector<Range> links;
  std::vector<std::size_t> broken = links_as_read(out, plain, text_marks.regions, text_marks.descriptions, links);
  if (in_cite_prefix) {
    // An "@" of the text that a key character follows would name the key:
    // the guard after it ends that key before it starts.
    std::vector<std::size_t> ats;
    for (std::size_t i = out.find('@'); i != std::string::npos; i = out.find('@', i + 1))
      if (plain[i] && readers::org::may_start_citation_key(out, i)) ats.push_back(4 * i + kMarkGuardAfter);
    broken = merged(broken, ats);
  }
  const std::vector<std::size_t> marks = merged(
      with_script_marks(out, plain, opening_marks(out, plain, text_marks.regions, top, {}, links), links), broken);
  if (marks.empty()) return;
  std::string guarded;
  guarded.reserve(out.size() + 8 * marks.size());
  std::size_t from = 0;
  for (std::size_t m : marks)
    if (m / 4 >= from) from = write_mark(guarded, out, from, m / 4, m % 4);
  guarded.append(out, from);
  out = std::move(guarded);
}

void State::flat_into(const Inline& x, std::string& out) {
  const bool marked = text_marks.buffer == &out;
  // Text Org reads apart, as a line of its own.
  auto region = [&](std::size_t from) {
    if (marked && from < out.size()) text_marks.regions.emplace_back(text_marks.base + from, text_marks.base + out.size());
  };
  auto around = [&](std::string_view open, std::string_view close, bool apart = false) {
    out.append(open);
    const std::size_t from = out.size();
    flat_list_into(*this, *x.children(), out);
    if (apart) region(from);
    out.append(close);
  };
  // Emphasised text holding its own mark before a space ("*a* b*") would
  // end at that mark.
  auto emphasis = [&](char mark) {
    open_emphasis(out, mark);
    const std::size_t from = out.size();
    flat_list_into(*this, *x.children(), out);
    region(from);
    close_emphasis(out);
  };
  switch (x.kind()) {
    case K::Str:
    {
      std::string spaced;
      const std::size_t from = out.size();
      common::smart_punct::fold_into(out, common::line_feeds::spaced(x.as<Inline::Str>().text, spaced), kDashes);
      break_object_marks(out, from);
      if (const auto b = script_breaks.find(&x);
          b != script_breaks.end() && !script_levels.empty() && script_levels.back().buffer == &out) {
        break_script(out, from, b->second);
        break;
      }
      if (marked && from < out.size()) text_marks.plain.emplace_back(text_marks.base + from, text_marks.base + out.size());
    }
      break;
    case K::Emph: emphasis('/'); break;
    case K::Underline: emphasis('_'); break;
    case K::Strong: emphasis('*'); break;
    case K::Strikeout: emphasis('+'); break;
    case K::Superscript:
    case K::Subscript: {
      const char mark = x.is<Inline::Superscript>() ? '^' : '_';
      out.push_back(mark);
      out.push_back('{');
      script_levels.push_back({&out, mark, out.size(), {}});
      const std::vector<const Inline*> noted = find_script_breaks(*x.children());
      flat_list_into(*this, *x.children(), out);
      for (const Inline* str : noted) script_breaks.erase(str);
      ScriptLevel level = std::move(script_levels.back());
      script_levels.pop_back();
      if (!level.broken || out.size() > level.from) {
        level.stretches.emplace_back(level.from, out.size());
        out.push_back('}');
      } else {
        out.resize(out.size() - 2);  // nothing after the last brace
      }
      // Each stretch is read as a line of its own.
      if (marked)
        for (const auto& [a, b] : level.stretches)
          if (a < b) text_marks.regions.emplace_back(text_marks.base + a, text_marks.base + b);
      break;
    }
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
    case K::Code: {
      const std::size_t at = out.size();
      code_span(out, x.as<Inline::Code>().text);
      // Org has no other spelling of code: an "@" in a citation's prefix
      // that would name the key takes the guard, which keeps the key.
      if (in_cite_prefix) guard_key_starts(out, at);
      opaque(out, at, out.size());
      break;
    }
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
      const std::size_t at = out.size();
      out.append(display ? "\\[" : "\\(").append(m.text).append(display ? "\\]" : "\\)");
      // In a citation's prefix, a space after an "@" that would name the
      // key: TeX's math takes no notice of it.
      if (in_cite_prefix) guard_math_key_starts(out, at);
      opaque(out, at, out.size());
      break;
    }
    case K::RawInline: {
      const auto& r = x.as<Inline::RawInline>();
      if (!org_raw(r.format)) break;
      const std::size_t at = out.size();
      out.append(r.text);
      // Org reads no snippet in a citation's prefix, but text, whose "@"
      // would name the key.
      if (in_cite_prefix) guard_key_starts(out, at);
      opaque(out, at, out.size());
      break;
    }
    case K::Link: {
      // The description is text, the target is not.
      const std::size_t at = out.size();
      std::size_t text_at = std::string::npos;
      Described inner;
      const std::size_t outside = std::exchange(link_height, 0);
      out.append(link(x.as<Inline::Link>(), &text_at, &inner, marked ? text_marks.base + at : std::string::npos));
      // (A file name written as the bare link has no description.)
      if (marked && text_at != std::string::npos && at + text_at + 2 < out.size()) {
        text_marks.regions.emplace_back(text_marks.base + at + text_at, text_marks.base + out.size() - 2);
        text_marks.descriptions.push_back(text_marks.regions.back());
      }
      const std::size_t height = link_height + 1;
      link_height = std::max(outside, height);
      for (Range& r : inner.ranges) r = {r.first + at, r.second + at};
      if (text_at == std::string::npos)
        opaque(out, at, out.size(), 0, 0, nullptr, height);
      else
        opaque(out, at, at + text_at, at + text_at, out.size() - 2, &inner, height);
      break;
    }
    case K::Image: {
      // A link to nothing would show nothing.
      const auto& im = x.as<Inline::Image>();
      if (!common::picture_stand_in(im, [&](const ast::Inlines& d) {
            out.append(flat_within(d, marked ? text_marks.base + out.size() : std::string::npos));
          })) {
        const std::size_t at = out.size();
        out.append(image(*im.target));
        if (in_cite_prefix) guard_key_starts(out, at);
        opaque(out, at, out.size());
      }
      break;
    }
    case K::Note:
      out.append(note(x.as<Inline::Note>().content));
      break;
  }
}

std::vector<const Inline*> State::find_script_breaks(const ast::Inlines& content) {
  // The braces of the text written right inside the script (through spans
  // and quotes, not into other markup), by Str and ordinal; each pair with
  // its depth and whether it must stand outside.
  struct Open {
    const Inline* str;
    std::size_t ordinal;
    bool outside;
  };
  std::vector<Open> open;
  std::vector<const Inline*> noted;
  auto mark = [&](const Inline* str, std::size_t ordinal) {
    auto& ordinals = script_breaks[str];
    if (ordinals.empty()) noted.push_back(str);
    ordinals.push_back(ordinal);
  };
  // Spans and quotes are walked with a list of their own, however deep.
  std::vector<std::pair<const ast::Inlines*, std::size_t>> walk{{&content, 0}};
  while (!walk.empty()) {
    auto& [xs, i] = walk.back();
    if (i == xs->size()) {
      walk.pop_back();
      continue;
    }
    const Inline& x = (*xs)[i++];
    if (x.is<Inline::Span>() || x.is<Inline::SmallCaps>()) {
      walk.emplace_back(x.children(), 0);
    } else if (x.is<Inline::Quoted>()) {
      walk.emplace_back(&x.as<Inline::Quoted>().content, 0);
    } else if (x.is<Inline::Str>()) {
      std::size_t ordinal = 0;
      for (const char c : x.as<Inline::Str>().text) {
        if (c == '{') {
          // Org takes two levels inside the script's own braces.
          open.push_back({&x, ordinal, open.size() >= 2});
        } else if (c == '}') {
          if (open.empty()) {
            mark(&x, ordinal);
          } else {
            const Open o = open.back();
            open.pop_back();
            if (o.outside) {
              mark(o.str, o.ordinal);
              mark(&x, ordinal);
              // The pairs around it cannot hold it either.
              if (!open.empty()) open.back().outside = true;
            }
          }
        } else {
          continue;
        }
        ++ordinal;
      }
    }
  }
  for (const Open& o : open) mark(o.str, o.ordinal);
  for (const Inline* str : noted) std::sort(script_breaks[str].begin(), script_breaks[str].end());
  return noted;
}

void State::break_script(std::string& out, std::size_t from, const std::vector<std::size_t>& breaks) {
  const std::string text = out.substr(from);
  out.resize(from);
  const bool marked = text_marks.buffer == &out;
  ScriptLevel& level = script_levels.back();
  std::size_t ordinal = 0, b = 0, start = 0;
  auto text_to = [&](std::size_t end) {
    const std::size_t at = out.size();
    out.append(text, start, end - start);
    if (marked && at < out.size()) text_marks.plain.emplace_back(text_marks.base + at, text_marks.base + out.size());
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{' && text[i] != '}') continue;
    if (b < breaks.size() && breaks[b] == ordinal) {
      ++b;
      level.broken = true;
      text_to(i);
      // The script closes before the brace, or is not written when nothing
      // went into it yet.
      if (out.size() > level.from) {
        level.stretches.emplace_back(level.from, out.size());
        out.push_back('}');
      } else {
        out.resize(out.size() - 2);
      }
      start = i;
      text_to(i + 1);
      start = i + 1;
      out.push_back(level.mark);
      out.push_back('{');
      level.from = out.size();
    }
    ++ordinal;
  }
  text_to(text.size());
}

void State::open_emphasis(std::string& out, char mark) {
  out.push_back(mark);
  EmphasisLevel level{&out, out.size(), mark, mark_bit(mark), edits.size(), {}, {}, {}};
  if (!emphasis_levels.empty() && emphasis_levels.back().buffer == &out) level.marks |= emphasis_levels.back().marks;
  emphasis_levels.push_back(std::move(level));
}

void State::opaque(const std::string& out, std::size_t from, std::size_t check_to, std::size_t text_from,
                   std::size_t text_to, const Described* inner, std::size_t height) {
  if (capture.buffer == &out) {
    capture.ranges.emplace_back(from, out.size());
    capture.heights.push_back(height);
  }
  // A piece of the text holding links nested too deep is not checked for
  // marks (the links in a link's own text nest one less than it). A link's
  // target is checked whatever its text holds.
  constexpr std::size_t most = core::limits::kOrgCheckedLinkHeight;
  if (emphasis_levels.empty() || emphasis_levels.back().buffer != &out || from == check_to) return;
  auto& pieces = emphasis_levels.back().pieces;
  pieces.push_back({from, out.size(), from, check_to, text_from, text_to, false, inner && inner->tangled,
                    check_to == out.size() && height > most + 1});
  if (inner)
    for (std::size_t k = 0; k < inner->ranges.size(); ++k) {
      const auto& [a, b] = inner->ranges[k];
      pieces.push_back({a, b, a, b, 0, 0, true, false, inner->heights[k] > most});
    }
}

namespace {

std::string_view mark_text(char mark) {
  switch (mark) {
    case '*': return "*";
    case '/': return "/";
    case '_': return "_";
    default: return "+";
  }
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The emphasis ends before each split piece and opens again after it: its
// marks go around each stretch of its text between the pieces, where Org
// takes them (after a non-space before a space or punctuation, before a
// non-space after a space or an opening bracket); what lies outside those
// places (a comma right after code) is written plain.
bool State::split_around(std::string& out, EmphasisLevel& level, std::vector<Split>& splits) {
  const std::string_view text(out);
  const std::size_t close = out.size();
  const long seq = ++edit_seq;
  const std::size_t first_edit = edits.size();
  for (std::size_t at : {level.from - 1, close}) {
    edits.push_back({at, std::numeric_limits<long>::max(), {}, true});
    erased_marks.emplace(&out, at);
  }
  auto erased = [&](std::size_t i) { return erased_marks.contains({&out, i}); };
  auto space = [&](std::size_t i) {
    std::size_t j = i;
    return readers::org::is_mark_space(unicode::decode_utf8(text, j));
  };
  // Text left outside the marks: punctuation only, else words would lose
  // the emphasis.
  auto plain = [&](std::size_t i, std::size_t j) {
    for (; i < j; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (!erased(i) && (c >= 0x80 || std::isalnum(c))) return false;
    }
    return true;
  };
  // Marks go only after white space (or an edge) and before white space (or
  // an edge), so none lands inside a script, a brace or a run of dashes.
  // `left`, `right`: the stretch starts or ends a link's description, whose
  // edges Org takes as a line's.
  auto wrap = [&](std::size_t from, std::size_t to, bool left, bool right) {
    std::size_t a = from;
    for (; a < to; ++a) {
      if (continuation(text[a]) || erased(a) || space(a)) continue;
      std::size_t b = a;
      while (b > level.from && erased(b - 1)) --b;
      if (b <= level.from || (left && b == from) ||
          readers::org::is_mark_space(unicode::decode_utf8_before(text, b)))
        break;
    }
    if (a >= to) return plain(from, to);
    for (std::size_t e = to; e > a; --e) {
      if (e < text.size() && continuation(text[e])) continue;
      if (erased(e - 1) || readers::org::is_mark_space(unicode::decode_utf8_before(text, e))) continue;
      std::size_t f = e;
      while (f < close && erased(f)) ++f;
      if (f < close && !(right && f == to) && !space(f)) continue;
      edits.push_back({a, -seq, mark_text(level.mark), false});
      edits.push_back({e, seq, mark_text(level.mark), false});
      return plain(from, a) && plain(e, to);
    }
    return plain(from, to);
  };
  bool sound = true;
  std::size_t from = level.from;
  for (const Split& s : splits) {
    // Marks around a piece inside emphasis of the description would cross it.
    sound = sound && !s.tangled;
    sound = wrap(from, s.from, false, false) && sound;
    if (s.text_from < s.text_to) {
      std::size_t t = s.text_from;
      for (const auto& [p, q] : s.inner) {
        sound = wrap(t, p, t == s.text_from, false) && sound;
        t = q;
      }
      sound = wrap(t, s.text_to, t == s.text_from, true) && sound;
    }
    from = std::max(from, s.to);
  }
  sound = wrap(from, close, false, false) && sound;
  if (sound) return true;
  // As written before the split: marks in the pieces may end the emphasis
  // early, but no text changes.
  edits.resize(first_edit);
  for (std::size_t at : {level.from - 1, close}) erased_marks.erase({&out, at});
  return false;
}

// A mark inside emphasis that would end an emphasis of its kind around it
// early ("*a* b*") gets the text guard after it: no white space to Org, so
// the mark neither closes there nor, unlike a space before it, opens a
// span of its own ("*a*. b*"). Code, math, raw text and link targets take
// no guard: where one would end the emphasis, the emphasis is split
// around it. Each character is checked by the innermost emphasis holding
// it, and the marks of an emphasis by the one around it, so deep nesting
// costs no more than the text.
void State::close_emphasis(std::string& out) {
  EmphasisLevel level = std::move(emphasis_levels.back());
  emphasis_levels.pop_back();
  const std::string_view text(out);
  std::vector<unsigned> closing(level.pieces.size(), 0);
  // A piece in a link's description splits the emphasis around the link.
  std::vector<std::size_t> owner(level.pieces.size());
  for (std::size_t k = 0; k < owner.size(); ++k) owner[k] = level.pieces[k].inner && k ? owner[k - 1] : k;
  std::size_t piece = 0;
  auto check = [&](std::size_t i) {
    const char c = text[i];
    if ((mark_bit(c) & level.marks) == 0 || erased_marks.contains({&out, i}) || !closes_at(text, i, c)) return;
    while (piece < level.pieces.size() && level.pieces[piece].check_to <= i) ++piece;
    if (piece < level.pieces.size() && level.pieces[piece].check_from <= i)
      closing[owner[piece]] |= mark_bit(c);
    else
      edits.push_back({i + 1, 0, kTextGuard, false});
  };
  // The text of a piece holding links nested too deep is passed over: each
  // emphasis around would check every level of them again.
  auto scan = [&](std::size_t i, std::size_t to) {
    while (i < to) {
      while (piece < level.pieces.size() && level.pieces[piece].check_to <= i) ++piece;
      if (piece < level.pieces.size() && level.pieces[piece].deep && level.pieces[piece].check_from <= i) {
        i = level.pieces[piece].check_to;
        continue;
      }
      check(i++);
    }
  };
  std::size_t i = level.from;
  for (const auto& [open, close] : level.spans) {
    scan(i, open);
    check(open);
    check(close);
    i = close + 1;
  }
  scan(i, text.size());
  std::vector<Split> splits = std::move(level.splits);
  for (std::size_t k = 0; k < closing.size(); ++k)
    if (closing[k]) {
      const Opaque& p = level.pieces[k];
      Split s{p.from, p.to, p.text_from, p.text_to, closing[k], 0, {}, p.tangled};
      for (std::size_t j = k + 1; j < level.pieces.size() && level.pieces[j].inner; ++j)
        s.inner.emplace_back(level.pieces[j].from, level.pieces[j].to);
      splits.push_back(std::move(s));
    }
  std::sort(splits.begin(), splits.end(), [](const Split& a, const Split& b) { return a.from < b.from; });
  if (!splits.empty() && !split_around(out, level, splits)) splits.clear();
  out.push_back(level.mark);
  if (!emphasis_levels.empty() && emphasis_levels.back().buffer == &out) {
    EmphasisLevel& outer = emphasis_levels.back();
    outer.spans.emplace_back(level.from - 1, out.size() - 1);
    // The emphasis around splits too while a mark closing in the piece is
    // its own or one around it.
    for (Split& s : splits)
      if ((s.marks & outer.marks) && ++s.levels < core::limits::kOrgSplitEmphasisDepth) outer.splits.push_back(s);
    return;
  }
  const bool captured = capture.buffer == &out;
  if (captured) capture.spans.emplace_back(level.from - 1, out.size());
  if (edits.size() == level.first_edit) return;
  const auto begin = edits.begin() + static_cast<std::ptrdiff_t>(level.first_edit);
  std::stable_sort(begin, edits.end(),
                   [](const Edit& a, const Edit& b) { return a.at != b.at ? a.at < b.at : a.rank < b.rank; });
  const std::size_t first = begin->at;
  const std::string tail = out.substr(first);
  out.resize(first);
  std::size_t at = first;
  for (auto e = begin; e != edits.end(); ++e) {
    if (e->at > at) {
      out.append(tail, at - first, e->at - at);
      at = e->at;
    }
    if (e->erase) {
      at = std::max(at, e->at + 1);
    } else {
      out.append(e->text);
    }
  }
  out.append(tail, at - first, std::string::npos);
  if (capture.buffer == &out || text_marks.buffer == &out) {
    // Captured pieces move with what went in before them: an edit at a
    // piece's start goes before it, one at its end after it.
    std::vector<std::size_t> where;
    std::vector<long> moved;
    long sum = 0;
    for (auto e = begin; e != edits.end(); ++e) {
      sum += e->erase ? -1 : static_cast<long>(e->text.size());
      where.push_back(e->at);
      moved.push_back(sum);
    }
    auto shift = [&](std::size_t pos, bool end) {
      const auto k = end ? std::lower_bound(where.begin(), where.end(), pos) - where.begin()
                         : std::upper_bound(where.begin(), where.end(), pos) - where.begin();
      return k == 0 ? pos : static_cast<std::size_t>(static_cast<long>(pos) + moved[static_cast<std::size_t>(k - 1)]);
    };
    if (capture.buffer == &out)
      for (Range& r : capture.ranges)
        if (r.second > first) r = {shift(r.first, false), shift(r.second, true)};
    // So does the text written since this emphasis opened, found from the
    // end: what went before it lies before its mark.
    if (text_marks.buffer == &out) {
      const std::size_t base = text_marks.base;
      for (std::vector<Range>* list : {&text_marks.plain, &text_marks.regions, &text_marks.descriptions})
        for (std::size_t k = list->size(); k-- > 0 && (*list)[k].second >= base + level.from;) {
          Range& r = (*list)[k];
          if (r.second > base + first)
            r = {base + shift(r.first - base, false), base + shift(r.second - base, true)};
        }
    }
  }
  if (captured) capture.spans.back().second = out.size();
  edits.erase(begin, edits.end());
  erased_marks.erase(erased_marks.lower_bound({&out, 0}), erased_marks.upper_bound({&out, std::string::npos}));
}

std::string State::citation_item(const ast::Citation& c) {
  // Org reads a prefix and a suffix each on its own for markup. An "@" of
  // the prefix that would name the key is kept from it (see guard_marks,
  // code_span and the math); a suffix that would run on into the key is
  // parted from it.
  const bool outer = std::exchange(in_cite_prefix, true);
  std::string prefix = flat(c.prefix);
  in_cite_prefix = outer;
  std::string suffix = flat(c.suffix);
  std::string item = std::move(prefix);
  if (!item.empty()) item.push_back(' ');
  item.append("@").append(c.id);
  std::string_view rest = suffix.starts_with(",") ? std::string_view(suffix).substr(1) : std::string_view(suffix);
  if (!rest.empty()) {
    std::size_t k = 0;
    const char32_t first = unicode::decode_utf8(rest, k);
    // Markup opening the suffix takes a space before it: the guard is no
    // character an emphasis opens after. Other text takes the guard.
    auto opener = c.suffix.begin();
    if (opener != c.suffix.end() && suffix.starts_with(",") && opener->is<Inline::Str>() &&
        opener->as<Inline::Str>().text == ",")
      ++opener;
    // Any inline but text (a span around an emphasis too) writes its mark.
    // A script is the exception: it needs a character before its mark, and
    // text opening with a script's mark must have none (the guard is one).
    const bool script =
        opener != c.suffix.end() && (opener->is<Inline::Subscript>() || opener->is<Inline::Superscript>());
    const bool markup = opener != c.suffix.end() && !opener->is<Inline::Str>() && !script;
    if ((markup && std::u32string_view(U"/*+~_").find(first) != std::u32string_view::npos) ||
        (!script && (first == U'_' || first == U'^')))
      item.push_back(' ');
    else if (readers::org::may_be_citation_key_char(first)) item.append(kTextGuard);
  }
  item.append(rest);
  return item;
}

std::string State::link(const Inline::Link& l, std::size_t* text_at, Described* inner, std::size_t marks_at) {
  // The description's text goes on the lists of the text around the link;
  // dropped when the description is.
  const std::size_t plain_kept = text_marks.plain.size(), regions_kept = text_marks.regions.size(),
                    descriptions_kept = text_marks.descriptions.size();
  auto drop_marks = [&] {
    text_marks.plain.resize(plain_kept);
    text_marks.regions.resize(regions_kept);
    text_marks.descriptions.resize(descriptions_kept);
  };
  // The pieces of the description, for the emphasis around the link.
  auto description = [&](std::string& out) {
    if (text_at) *text_at = out.size();
    Capture saved = std::exchange(capture, Capture{&out, {}, {}, {}});
    flat_within_into(l.content, out, marks_at);
    if (inner) {
      std::size_t k = 0;
      for (const Range& r : capture.ranges) {
        while (k < capture.spans.size() && capture.spans[k].second <= r.first) ++k;
        if (k < capture.spans.size() && capture.spans[k].first <= r.first) inner->tangled = true;
      }
      inner->ranges = std::move(capture.ranges);
      inner->heights = std::move(capture.heights);
    }
    capture = std::move(saved);
  };
  std::string_view url = l.target->url;
  // Org reads no link in a citation's prefix, but text: an "@" of the
  // target that would name the key is kept from it as the text's.
  auto target = [&](std::string t) {
    if (in_cite_prefix) guard_key_starts(t, 0);
    return t;
  };
  std::string out = "[[";
  if (url.starts_with('#')) {
    const std::string_view id = url.substr(1);
    // A custom id names a heading; other targets are found by their name;
    // a link to no target in the document is its text.
    if (id.empty() || !(heading_ids.contains(id) || named_ids.contains(id))) return flat_within(l.content, marks_at);
    if (!heading_ids.contains(id)) {
      out.append(target(std::string(id))).append("][");
      description(out);
      out.append("]]");
      return out;
    }
  }
  if (l.content.size() == 1 && l.content[0].is<Inline::Image>() &&
      !l.content[0].as<Inline::Image>().target->url.empty()) {
    out.append(target(org_path(url))).append("][").append(target(image(*l.content[0].as<Inline::Image>().target))).append("]]");
    return out;
  }
  std::string path;
  bool file_name = false;
  if (common::uri::label_matches_url(l.content, url)) {
    path = target(org_path(ast::to_plain_text(l.content)));
    // A file link without a description shows its path without the
    // "file:" prefix: the text is written out so that it stays as it was.
    if (!path.starts_with("file:")) return out.append(path).append("]]");
    file_name = std::all_of(l.content.begin(), l.content.end(),
                            [](const Inline& x) { return x.is<Inline::Str>() || x.is<Inline::Space>(); });
  } else {
    path = target(org_path(url));
  }
  out.append(path).append("][");
  const std::size_t from = out.size();
  description(out);
  // In a description "_" and "^" after a letter open a subscript or a
  // superscript, and a mark where emphasis may open ("=a_b=.txt") opens
  // code or emphasis: a file name keeps them as the entities that read as
  // the characters themselves; a mark with no like character after it
  // closes nothing and stays. Org has no entity that reads as "*", and a
  // guard would stay in the text: such a name is the bare link.
  if (file_name && out.find_first_of("_^=~+/*", from) != std::string::npos) {
    std::string named = out.substr(0, from);
    for (std::size_t i = from; i < out.size(); ++i) {
      const char c = out[i];
      if (c == '_' || c == '^') {
        named.append(mark_entity(c));
        continue;
      }
      // Only a mark may open: other bytes are copied without a look around.
      if (c != '*' && mark_entity(c).empty()) {
        named.push_back(c);
        continue;
      }
      std::size_t next = i + 1;
      const bool opens = (i == from || readers::org::may_precede_opening_mark(unicode::decode_utf8_before(out, i))) &&
                         next < out.size() && !readers::org::is_mark_space(unicode::decode_utf8(out, next)) &&
                         out.find(c, next) != std::string::npos;
      if (!opens) named.push_back(c);
      else if (c == '*') {
        if (marks_at != std::string::npos) drop_marks();
        return "[[" + path + "]]";
      }
      else named.append(mark_entity(c));
    }
    out = std::move(named);
    // Its marks are written as what reads as them already.
    if (marks_at != std::string::npos) drop_marks();
  }
  out.append("]]");
  return out;
}

std::string State::note(const ast::Blocks& bs) {
  notes.emplace_back();
  const std::size_t n = notes.size();
  // A note in a term is written apart, its breaks its own.
  const bool term = std::exchange(in_term, false);
  const bool cell = std::exchange(in_cell, false);
  const bool cite_prefix = std::exchange(in_cite_prefix, false);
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
  in_cite_prefix = cite_prefix;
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
