// Inlines: tokens, escaping, the escaped spaces that keep markup
// recognisable, links, image substitutions and footnotes.
#include <algorithm>
#include <utility>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "core/uri.hpp"
#include "writers/common/attrs.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/common/uri.hpp"
#include "writers/rst/rst.hpp"
#include "writers/common/line_feeds.hpp"

namespace velorin::writers::rst {
namespace inline_ {
namespace {

using K = ast::Inline::Kind;
constexpr char32_t kNone = 0xFFFFFFFF;

char32_t first_of(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = 0;
  return unicode::decode_utf8(s, i);
}

char32_t last_of(std::string_view s) { return unicode::decode_utf8_before(s, s.size()); }

bool is_ws(char32_t c) { return c != kNone && unicode::is_white_space(c); }

// Beyond ASCII, docutils takes dashes, opening, initial, final and other
// punctuation before a start-string ("‘*/’") and all but opening
// punctuation after an end-string.
bool opener_class(char32_t c) {
  if (c >= 0x80 && c != kNone) {
    using C = unicode::Category;
    const C k = unicode::category(c);
    return k == C::Pd || k == C::Po || k == C::Ps || k == C::Pi || k == C::Pf;
  }
  return c == '"' || c == '\'' || c == '(' || c == '-' || c == '/' || c == ':' || c == '<' || c == '[' || c == '{';
}

bool closer_class(char32_t c) {
  if (c >= 0x80 && c != kNone) {
    using C = unicode::Category;
    const C k = unicode::category(c);
    return k == C::Pd || k == C::Po || k == C::Pe || k == C::Pi || k == C::Pf;
  }
  switch (c) {
    case '"': case '!': case '\'': case ')': case ',': case '-': case '.': case ':': case ';': case '>': case '?':
    case ']': case '}': return true;
    default: return false;
  }
}

bool alnum(char32_t c) {
  if (c == kNone) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c >= 0x80 && unicode::is_alphanumeric(c);
}

bool is_break_inline(const ast::Inline& in) {
  return in.kind() == K::Space || in.kind() == K::SoftBreak || in.kind() == K::LineBreak;
}

}  // namespace

Token edge_word(std::string text, bool start, bool end) {
  char32_t c = first_of(text);
  return Token{std::move(text), c, start, end};
}

Token marker(char32_t kind) { return Token{{}, kind, false, false}; }

// An image's description as a substitution name: white space at its ends
// would keep "|" from closing the reference, and a reader folds the runs
// inside to one space.
std::string name_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(text, i);
    if (unicode::is_white_space(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool docutils_space(char32_t c) { return unicode::is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

bool docutils_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!docutils_space(unicode::decode_utf8(text, i))) return false;
  return true;
}

namespace {

// The text of a role or a literal on one line: a blank line would end the
// paragraph inside it, and a line end in it means no more than a space, so
// each run of white space holding a line end (of any kind docutils splits
// lines at) is one space. The white space at its edges goes: no start-string
// may precede white space, nor an end-string follow it.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    bool breaks = false;
    while (j < text.size()) {
      if (const std::size_t n = common::line_feeds::line_end_at(text, j)) {
        breaks = true;
        j += n;
        continue;
      }
      std::size_t k = j;
      if (!docutils_space(unicode::decode_utf8(text, k))) break;
      j = k;
    }
    if (j == i) unicode::decode_utf8(text, j);
    if (breaks) out.push_back(' ');
    else out.append(text.substr(i, j - i));
    i = j;
  }
  std::size_t end = out.size();
  while (end > 0) {
    const char32_t c = unicode::decode_utf8_before(out, end);
    if (!docutils_space(c)) break;
    end -= unicode::to_utf8(c).size();
  }
  out.erase(end);
  std::size_t first = 0;
  while (first < out.size()) {
    std::size_t k = first;
    if (!docutils_space(unicode::decode_utf8(out, k))) break;
    first = k;
  }
  out.erase(0, first);
  return out;
}

}  // namespace

// A formula as a role's text: on one line, and a backslash before the
// closing backtick would escape it, so an odd run of backslashes at its end
// gets a space, which makes it a control space (the spaces at its edges
// mean nothing to TeX).
std::string math_text(std::string_view tex) {
  std::string out = one_line(tex);
  std::size_t end = out.size();
  while (end > 0 && out[end - 1] == '\\') --end;
  if ((out.size() - end) % 2) out.push_back(' ');
  return out;
}

bool is_safe_preceder(char32_t c) { return is_ws(c) || opener_class(c); }

bool is_safe_follower(char32_t c) {
  if (is_ws(c)) return true;
  if (c >= 0x80 && c != kNone) return closer_class(c);
  switch (c) {
    case '"': case '!': case '\'': case ')': case ',': case '-': case '.': case '/': case ':': case ';': case '>':
    case '?': case '\\': case ']': case '}': return true;
    default: return false;
  }
}

std::string escape(std::string_view text, bool smart) {
  std::u32string cs = unicode::to_utf32(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < cs.size(); ++i) {
    char32_t c = cs[i];
    char32_t p = i > 0 ? cs[i - 1] : kNone;
    char32_t n = i + 1 < cs.size() ? cs[i + 1] : kNone;
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '*': case '`': case '|': {
        bool opens = (p == kNone || is_ws(p) || opener_class(p)) && !is_ws(n);
        bool closes = p != kNone && !is_ws(p) && (n == kNone || is_ws(n) || closer_class(n));
        if (opens || closes) out += '\\';
        out += static_cast<char>(c);
        continue;
      }
      case '_': {
        bool inside = p != kNone && !is_ws(p) && !opener_class(p) && alnum(n);
        out += inside ? "_" : "\\_";
        continue;
      }
      default: break;
    }
    if (smart) {
      if (auto folded = common::smart_punct::spelling(c, common::smart_punct::kAscii)) {
        out += *folded;
        continue;
      }
    }
    unicode::append_utf8(out, c);
  }
  return out;
}

std::string literal_role(std::string_view code) {
  std::u32string cs = unicode::to_utf32(code);
  std::string out = ":literal:`";
  for (std::size_t i = 0; i < cs.size(); ++i) {
    char32_t c = cs[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '`') {
      // Any backtick after a character and before punctuation would end
      // the role: every one is escaped.
      out += "\\`";
    } else {
      unicode::append_utf8(out, c);
    }
  }
  out += '`';
  return out;
}

bool is_standalone_uri(std::string_view u) {
  std::size_t colon = u.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = u.substr(0, colon);
  if (!common::uri::is_uri_scheme(scheme) || !common::uri::is_known_scheme(scheme)) return false;
  for (char c : u) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    if (std::string_view("@-._~:/?#!$&'()*+,;=%").find(c) == std::string_view::npos) return false;
  }
  // A reader ends a URI in the text before closing punctuation (")", ".",
  // "-" and the like) and before a final "_" (a reference): such a URI is
  // written as a reference to itself.
  const char last = u.back();
  return (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9') ||
         std::string_view("/~*=+").find(last) != std::string_view::npos;
}

bool renders_visible(const ast::Inline& in) {
  switch (in.kind()) {
    case K::Str: return !in.as<ast::Inline::Str>().text.empty();
    case K::Emph: case K::Underline: case K::Strong: case K::SmallCaps: case K::Cite: case K::Span:
      return core::stack::ensure_writer_stack([&] {
        return std::any_of(in.children()->begin(), in.children()->end(), renders_visible);
      });
    case K::Space: case K::SoftBreak: return false;
    default: return true;
  }
}

// Lengths of the white space that begins the first text and ends the last,
// kept only when some other character stays between them.
std::pair<std::size_t, std::size_t> edge_white_space(std::string_view first, std::string_view last, bool same) {
  auto lead_of = [](std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
      std::size_t j = i;
      if (!unicode::is_white_space(unicode::decode_utf8(t, j))) break;
      i = j;
    }
    return i;
  };
  auto trail_of = [](std::string_view t) {
    // From the end: the last word of nested markup holds the closing marks
    // of every level, and a scan from its start at each level would be
    // quadratic. A character that does not decode to the end as read
    // backwards (malformed text) leaves the question to the forward scan.
    std::size_t end = t.size();
    while (end > 0) {
      std::size_t start = end - 1;
      while (start > 0 && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
      std::size_t j = start;
      const char32_t c = unicode::decode_utf8(t, j);
      if (j != end) {
        end = 0;
        for (std::size_t i = 0; i < t.size();)
          if (!unicode::is_white_space(unicode::decode_utf8(t, i))) end = i;
        break;
      }
      if (!unicode::is_white_space(c)) break;
      end = start;
    }
    return t.size() - end;
  };
  std::size_t lead = lead_of(first);
  std::size_t trail = trail_of(last);
  if (lead == first.size() || trail == last.size() || (same && lead + trail >= first.size())) return {0, 0};
  return {lead, trail};
}

bool wrap_range(Tokens& out, std::size_t a, std::size_t b, std::string_view open, std::string_view close,
                bool markup) {
  // The first and last tokens that are not markers are found from the two
  // ends, so wrapping a run at every level of nested markup stays linear.
  std::size_t f = a;
  while (f < b && out[f].is_marker()) ++f;
  if (f == b) return false;
  std::size_t l = b - 1;
  while (out[l].is_marker()) --l;
  // White space at the inner edges (a no-break space after "Note:") would
  // keep the markup from opening or closing: it goes outside.
  auto [lead, trail] = edge_white_space(out[f].text, out[l].text, f == l);
  Token& first = out[f];
  first.text.insert(lead, open);
  first.first_char = first_of(first.text);
  first.start_markup = markup && lead == 0;
  first.end_markup = false;
  Token& last = out[l];
  last.text.insert(last.text.size() - trail, close);
  if (l != f) last.start_markup = false;
  last.end_markup = markup && trail == 0;
  return true;
}

void wrap_tail(Tokens& out, std::size_t start, std::string_view open, std::string_view close, bool markup) {
  if (wrap_range(out, start, out.size(), open, close, markup)) return;
  std::string text = std::string(open) + flatten(std::span<const Token>(out).subspan(start)) + std::string(close);
  out.resize(start);
  out.push_back(edge_word(std::move(text), markup, markup));
}

common::fill::Pieces to_pieces(std::span<const Token> tokens) {
  common::fill::Pieces out;
  bool have_p = false;
  char32_t p_last = 0;
  bool p_end = false;
  for (const Token& t : tokens) {
    switch (t.first_char) {
      case kSpace: out.push_back(Piece::space()); have_p = false; continue;
      case kSoftBreak: out.push_back(Piece::soft_break()); have_p = false; continue;
      case kLineBreak: out.push_back(Piece::line_break()); have_p = false; continue;
      case kNothing:
        if (have_p && p_end) out.push_back(Piece::text("\\ "));
        have_p = true;
        p_last = 0;
        p_end = false;
        continue;
      default: break;
    }
    if (t.text.empty()) continue;
    if (t.note && !have_p) {
      // A reference after a break has a space of its own to drop: at the
      // start of a line it would indent the line.
      out.push_back(Piece::text(t.text.substr(1)));
      have_p = true;
      p_last = last_of(t.text);
      p_end = t.end_markup;
      continue;
    }
    if (have_p) {
      bool esc = p_end ? (!is_safe_follower(t.first_char) || (t.start_markup && !is_safe_preceder(p_last)))
                       : (t.start_markup && !is_safe_preceder(p_last));
      // A reader takes the word an address is glued to as part of it ("URL:"
      // as a scheme, letters as an e-mail's local part) and then no address.
      if (t.bare && p_last != 0 && !unicode::is_white_space(p_last) &&
          std::u32string_view(U"([{<\"'").find(p_last) == std::u32string_view::npos)
        esc = true;
      if (esc) out.push_back(Piece::text("\\ "));
    }
    out.push_back(Piece::text(t.text));
    have_p = true;
    p_last = last_of(t.text);
    p_end = t.end_markup;
  }
  return out;
}

std::string flatten(std::span<const Token> tokens) {
  return common::fill::join_pieces(to_pieces(tokens), ' ');
}

std::optional<RunSplit> split_run(std::span<const ast::Inline> run, bool follows, bool precedes) {
  std::size_t b = 0;
  while (b < run.size() && is_break_inline(run[b])) ++b;
  if (b == run.size()) return std::nullopt;
  std::size_t e = run.size();
  while (e > b && is_break_inline(run[e - 1])) --e;
  RunSplit s;
  s.core_begin = b;
  s.core_end = e;
  if (!(follows && b == 0) && !(precedes && e == run.size())) return s;
  ast::Inlines core(run.begin() + static_cast<std::ptrdiff_t>(b), run.begin() + static_cast<std::ptrdiff_t>(e));
  std::string t = ast::to_plain_text(core);
  if (follows && b == 0 && !t.empty() && !is_safe_follower(first_of(t))) s.open_escape = "\\ ";
  if (precedes && e == run.size() && !t.empty() && !is_safe_preceder(last_of(t))) s.close_escape = "\\ ";
  return s;
}

}  // namespace inline_

using namespace inline_;
using K = ast::Inline::Kind;

std::string State::flat(const ast::Inlines& ins) {
  Tokens ts;
  tokens_of(ins, false, ts);
  return flatten(ts);
}

void State::tokens_of(std::span<const ast::Inline> ins, bool nested, Tokens& out) {
  for (const ast::Inline& in : ins) token(in, nested, out);
}

void State::token(const ast::Inline& in, bool nested, Tokens& out) {
  core::stack::ensure_writer_stack([&] {
    switch (in.kind()) {
      case K::Str: {
        std::string_view s = in.as<ast::Inline::Str>().text;
        // The first character before escaping decides the word boundary.
        auto word = [&](std::string_view w) { out.push_back(Token{escape(w, smart), first_of(w), false, false}); };
        // Spaces at the edges of a word stay outside the markup around it:
        // "**Note: **" would not close.
        const std::size_t lead = s.find_first_not_of(' ');
        bool trail = false;
        if (lead != std::string_view::npos) {
          const std::size_t end = s.find_last_not_of(' ') + 1;
          trail = end < s.size();
          if (lead > 0) out.push_back(marker(kSpace));
          s = s.substr(lead, end - lead);
        }
        if (!common::line_feeds::has_break(s)) word(s);
        else common::line_feeds::split(s, word, [&] { out.push_back(marker(kSpace)); });
        if (trail) out.push_back(marker(kSpace));
        break;
      }
      case K::Emph: case K::Underline: phrase(*in.children(), nested, "*", "*", 1, out); break;
      case K::Strong: phrase(*in.children(), nested, "**", "**", 2, out); break;
      case K::Superscript: phrase(*in.children(), nested, ":sup:`", "`", 0, out); break;
      case K::Subscript: phrase(*in.children(), nested, ":sub:`", "`", 0, out); break;
      case K::Strikeout: {
        const std::size_t start = out.size();
        tokens_of(*in.children(), true, out);
        wrap_tail(out, start, nested ? "" : "[STRIKEOUT:", nested ? "" : "]", true);
        break;
      }
      case K::SmallCaps: {
        Tokens inner;
        tokens_of(*in.children(), nested, inner);
        if (nested) {
          for (Token& t : inner) out.push_back(std::move(t));
        } else {
          out.push_back(edge_word(flatten(inner), true, true));
        }
        break;
      }
      case K::Quoted: {
        const auto& q = in.as<ast::Inline::Quoted>();
        const std::size_t start = out.size();
        tokens_of(q.content, nested, out);
        auto [open, close] = common::smart_punct::quote_marks(q.type, smart);
        wrap_tail(out, start, open, close, false);
        break;
      }
      case K::Cite: case K::Span: tokens_of(*in.children(), nested, out); break;
      case K::Code: {
        const std::string code = one_line(in.as<ast::Inline::Code>().text);
        const std::string_view s = code;
        if (nested) {
          // Inline markup does not nest: inside emphasis or a reference the
          // code is its text.
          out.push_back(Token{escape(s, smart), first_of(s), false, false});
          break;
        }
        std::string text;
        if (s.empty()) {
          // Two pairs of backquotes are no literal to a reader but a
          // start-string without its end: the code's spaces stay spaces.
          out.push_back(marker(in.as<ast::Inline::Code>().text.view().empty() ? kNothing : kSpace));
          break;
        } else if (s.find('`') != std::string_view::npos) {
          text = literal_role(s);
        } else {
          text = "``" + std::string(s) + "``";
        }
        out.push_back(edge_word(std::move(text), true, true));
        break;
      }
      case K::Space: out.push_back(marker(kSpace)); break;
      case K::SoftBreak: out.push_back(marker(kSoftBreak)); break;
      case K::LineBreak: out.push_back(marker(kLineBreak)); break;
      case K::Math:
      {
        const std::string tex = math_text(in.as<ast::Inline::Math>().text);
        // A blank formula shows nothing, and an empty role is no role.
        if (tex.empty()) out.push_back(marker(kNothing));
        else out.push_back(edge_word(":math:`" + tex + "`", true, true));
        break;
      }
      case K::RawInline: {
        const auto& r = in.as<ast::Inline::RawInline>();
        std::string f = unicode::to_lower(r.format);
        if (f == "rst") {
          out.push_back(edge_word(r.text.str(), false, false));
        } else if (f == "latex" || f == "tex") {
          out.push_back(edge_word(":raw-latex:`" + r.text.str() + "`", true, true));
          uses_raw_latex = true;
        } else {
          out.push_back(marker(kNothing));
        }
        break;
      }
      case K::Link:
        if (in_reference) tokens_of(in.as<ast::Inline::Link>().content, true, out);
        else link(in.as<ast::Inline::Link>(), out);
        break;
      case K::Image: {
        const auto& im = in.as<ast::Inline::Image>();
        if (nested) {
          tokens_of(im.content, true, out);
        } else {
          image(*im.attr, im.content, *im.target, nullptr, out);
        }
        break;
      }
      case K::Note: note(in.as<ast::Inline::Note>().content, out); break;
    }
  });
}

void State::phrase(const ast::Inlines& ins, bool nested, std::string_view open, std::string_view close, int kind,
                   Tokens& out) {
  // Markup does not nest: links and footnote references are written between
  // runs of the phrase, and so is strong emphasis inside emphasis.
  auto is_split = [&](const ast::Inline& in) {
    return in.kind() == K::Link || in.kind() == K::Note || (kind == 1 && in.kind() == K::Strong);
  };
  if (nested) open = close = "";
  if (kind == 0 && std::none_of(ins.begin(), ins.end(), is_split)) {
    Tokens inner;
    const std::size_t before = notes.size();
    tokens_of(ins, true, inner);
    role_tokens(inner, 0, before, open, close, out);
    return;
  }
  std::span<const ast::Inline> all(ins);
  std::size_t start = 0;
  bool any = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!is_split(all[i])) continue;
    flush_phrase(all.subspan(start, i - start), open, close, any, true, kind == 0, out);
    token(all[i], nested, out);
    any = true;
    start = i + 1;
  }
  flush_phrase(all.subspan(start), open, close, any, false, kind == 0, out);
}

void State::flush_phrase(std::span<const ast::Inline> run, std::string_view open, std::string_view close,
                         bool follows, bool precedes, bool role, Tokens& out) {
  // The word-boundary rule of to_pieces separates the runs from the split
  // inlines; escaped spaces inside the markup would end it early, so the
  // run's own escapes are not asked for.
  auto s = split_run(run, false, false);
  if (!s) {
    // An empty run between two split inlines writes nothing: an empty
    // emphasis would swallow the markup after it.
    if (run.empty()) return;
    tokens_of(run, true, out);
    return;
  }
  auto spaces = [&](std::span<const ast::Inline> sp, bool drop_breaks) {
    for (const ast::Inline& in : sp) {
      if (drop_breaks && in.kind() != K::Space) continue;
      token(in, true, out);
    }
  };
  spaces(run.subspan(0, s->core_begin), follows);
  const std::size_t start = out.size();
  const std::size_t before = notes.size();
  tokens_of(run.subspan(s->core_begin, s->core_end - s->core_begin), true, out);
  if (role) {
    Tokens core(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(start)),
                std::make_move_iterator(out.end()));
    out.resize(start);
    role_tokens(core, 0, before, open, close, out);
  } else {
    auto ranges = unnoted(out, start, before);
    if (ranges.size() == 1 && ranges[0].first == start && ranges[0].second == out.size()) {
      wrap_tail(out, start, open, close, true);
    } else {
      for (auto [a, b] : ranges) wrap_range(out, a, b, open, close, true);
    }
  }
  spaces(run.subspan(s->core_end), precedes);
}

// An address between angle brackets as a reader gives it back: there white
// space is dropped and a backslash escapes, an angle bracket or a backquote
// would end the address or the reference, and a final underscore would make
// the address a reference name. An escaped space is kept, but other white
// space (a tab, a line break) comes back as a space or not at all, so it is
// written percent-encoded. Between angle brackets a reader takes one
// backslash off an address that ends in "\_" once escapes are undone, so
// there such an address gets one more; an image's target option is read
// without that step.
namespace {

std::string embedded_uri(std::string_view url, bool in_angles = true) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(url, i);
    const bool space = unicode::is_white_space(c);
    if (space && c != ' ') {
      out += core::uri::percent_encode_if(url.substr(at, i - at), [](std::string_view, std::size_t) { return true; });
      continue;
    }
    const bool last_underscore = c == '_' && i == url.size();
    if (in_angles && last_underscore && at > 0 && url[at - 1] == '\\') out += "\\\\";
    if (c == '\\' || c == '<' || c == '>' || c == '`' || space || last_underscore) out.push_back('\\');
    out.append(url.substr(at, i - at));
  }
  return out;
}

}  // namespace

void State::link(const ast::Inline::Link& l, Tokens& out) {
  const std::string u = l.target->url.str();
  if (u.empty() && l.target->title.empty() && std::none_of(l.content.begin(), l.content.end(), renders_visible))
    return;
  if (l.content.size() == 1 && l.content[0].kind() == K::Image &&
      !l.content[0].as<ast::Inline::Image>().target->url.empty()) {
    const auto& im = l.content[0].as<ast::Inline::Image>();
    image(*im.attr, im.content, *im.target, &u, out);
    return;
  }
  if (u.starts_with("mailto:") && ast::plain_text_is(l.content, std::string_view(u).substr(7))) {
    out.push_back(edge_word(u.substr(7), true, true));
    out.back().bare = true;
    return;
  }
  if (common::uri::label_matches_url(l.content, u) && is_standalone_uri(u)) {
    out.push_back(edge_word(u, true, true));
    out.back().bare = true;
    return;
  }
  // A link whose text is only other links (rst has no nested links) takes
  // their text as its own, so that its address is not lost: gathered in
  // one pass, however deep the links stand.
  const auto own_words = [](const ast::Inline& in) {
    return in.kind() != K::Link && in.kind() != K::Note && renders_visible(in);
  };
  if (std::any_of(l.content.begin(), l.content.end(), [](const ast::Inline& in) { return in.kind() == K::Link; }) &&
      std::none_of(l.content.begin(), l.content.end(), own_words)) {
    ast::Inlines text;
    unlinked_text(l.content, text);
    ast::Inline::Link flat{l.attr, std::move(text), l.target};
    link(flat, out);
    return;
  }
  // Nested links become references of their own and footnote references
  // stand outside the reference; the text around them keeps the URL.
  // Written in place: the links nested in its text would otherwise be
  // moved once more at every level.
  const std::size_t from = out.size();
  std::span<const ast::Inline> all(l.content);
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind() != K::Link && all[i].kind() != K::Note) continue;
    link_run(all.subspan(start, i - start), u, out);
    token(all[i], true, out);
    start = i + 1;
  }
  link_run(all.subspan(start), u, out);
  const auto mine = out.begin() + static_cast<std::ptrdiff_t>(from);
  if (std::none_of(mine, out.end(), [](const Token& t) { return !t.is_marker() && !t.note; })) {
    // A reference without words would show its source: the address is its
    // text.
    Tokens notes_in;
    for (auto t = mine; t != out.end(); ++t)
      if (t->note) notes_in.push_back(std::move(*t));
    out.resize(from);
    out.push_back(edge_word("`<" + embedded_uri(u) + ">`__", true, true));
    for (Token& t : notes_in) out.push_back(std::move(t));
  }
}

void State::unlinked_text(const ast::Inlines& content, ast::Inlines& text) {
  core::stack::ensure_writer_stack([&] {
    for (const ast::Inline& in : content) {
      if (in.kind() == K::Link) unlinked_text(in.as<ast::Inline::Link>().content, text);
      else text.push_back(in);
    }
  });
}

void State::link_run(std::span<const ast::Inline> run, std::string_view url, Tokens& out) {
  // Written in place: a link inside a style inside this run would
  // otherwise be moved once more at every level.
  const std::size_t from = out.size();
  const std::size_t before = notes.size();
  const bool was_in_reference = std::exchange(in_reference, true);
  tokens_of(run, true, out);
  in_reference = was_in_reference;
  auto ranges = unnoted(out, from, before);
  const bool whole = ranges.size() == 1 && ranges[0].first == from && ranges[0].second == out.size();
  const std::string close = " <" + embedded_uri(url) + ">`__";
  bool wrote = false;
  for (auto [a, b] : ranges) wrote |= wrap_range(out, a, b, "`", close, true);
  if (whole && !wrote) out.resize(from);
}

void State::image(const ast::Attr& attr, const ast::Inlines& description, const ast::Target& target,
                  const std::string* link_url, Tokens& out) {
  if (!link_url && target.url.empty() && target.title.empty() &&
      std::none_of(description.begin(), description.end(), renders_visible))
    return;
  // An image directive needs an address.
  if (common::picture_stand_in(description, target.url, !target.url.empty(),
                               [&](const ast::Inlines& d) { tokens_of(d, false, out); }, [](std::string_view) {}))
    return;
  bool has_link = std::any_of(description.begin(), description.end(),
                              [](const ast::Inline& in) { return in.kind() == K::Link; });
  if (has_link) {
    std::span<const ast::Inline> all(description);
    std::size_t start = 0;
    bool any = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].kind() != K::Link) continue;
      image_run(all.subspan(start, i - start), any, true, attr, target, link_url, out);
      token(all[i], false, out);
      any = true;
      start = i + 1;
    }
    image_run(all.subspan(start), any, false, attr, target, link_url, out);
    return;
  }
  std::string name = substitution_name(name_text(ast::to_plain_text(description)));
  register_image(attr, name, target.url, link_url, out);
}

void State::image_run(std::span<const ast::Inline> run, bool follows, bool precedes, const ast::Attr& attr,
                      const ast::Target& target, const std::string* link_url, Tokens& out) {
  auto s = split_run(run, follows, precedes);
  if (!s) {
    tokens_of(run, false, out);
    return;
  }
  tokens_of(run.subspan(0, s->core_begin), false, out);
  ast::Inlines core(run.begin() + static_cast<std::ptrdiff_t>(s->core_begin),
                    run.begin() + static_cast<std::ptrdiff_t>(s->core_end));
  std::string name = substitution_name(s->open_escape + name_text(ast::to_plain_text(core)) + s->close_escape);
  register_image(attr, name, target.url, link_url, out);
  tokens_of(run.subspan(s->core_end), false, out);
}

namespace {

// Whether docutils reads the name between bars whole: a bar inside it that
// follows a non-space and comes before the end of the markup (white space or
// punctuation, after an optional one or two underscores) closes the name
// early; a bar first is read as an empty name; a backslash hides a bar or is
// lost from the name.
bool fits_between_bars(std::string_view name) {
  if (name.empty() || name.front() == '|' || name.find('\\') != std::string_view::npos) return false;
  char32_t before = ' ';
  for (std::size_t i = 0; i + 1 < name.size();) {
    const char32_t c = unicode::decode_utf8(name, i);
    const bool closes = c == '|' && !unicode::is_white_space(before);
    before = c;
    if (!closes || i == name.size()) continue;
    std::size_t k = i;
    while (k < name.size() && k < i + 3 && name[k] == '_') ++k;
    if (k == name.size()) return false;
    std::size_t at = k;
    const char32_t next = unicode::decode_utf8(name, at);
    if (unicode::is_white_space(next) || unicode::is_punctuation(next)) return false;
  }
  return true;
}

}  // namespace

namespace {

// Each name the substitution definitions of a raw text give, white space
// folded as docutils compares them: ".. |logo| image:: a.png" gives "logo",
// ".. |a|b| replace:: x" gives "a|b" (the bar that ends the name is the one
// before white space).
template <class F>
void defined_substitutions(std::string_view text, F&& take) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::size_t k = 0;
    while (k < line.size() && blank(line[k])) ++k;
    if (line.substr(k, 2) != ".." || k + 2 >= line.size() || !blank(line[k + 2])) continue;
    k += 2;
    while (k < line.size() && blank(line[k])) ++k;
    if (k + 1 >= line.size() || line[k] != '|' || blank(line[k + 1])) continue;
    const std::size_t from = k + 1;
    for (std::size_t j = from + 1; j < line.size(); ++j) {
      if (line[j] == '|' && !blank(line[j - 1]) && (j + 1 == line.size() || blank(line[j + 1]))) {
        take(name_text(line.substr(from, j - from)));
        break;
      }
    }
  }
}

}  // namespace

void State::reserve_raw_substitution_names(const ast::Blocks& blocks) {
  // A generated image name must not define a substitution twice: raw text
  // the document carries may already define it.
  common::for_each_attr(
      blocks, [](const ast::Attr&) {},
      [&](std::string_view format, std::string_view text) {
        if (unicode::to_lower(format) == "rst")
          defined_substitutions(text, [&](std::string name) { image_name_set.insert(std::move(name)); });
      });
}

std::string State::substitution_name(std::string candidate) {
  if (!fits_between_bars(candidate) || image_name_set.contains(candidate)) {
    // A counted name an image's own text already took is passed over.
    do candidate = "image" + std::to_string(++image_counter);
    while (image_name_set.contains(candidate));
  }
  image_names.push_back(candidate);
  image_name_set.insert(candidate);
  return candidate;
}

void State::register_image(const ast::Attr& attr, const std::string& name, std::string_view url,
                           const std::string* link_url, Tokens& out) {
  std::string def = ".. |" + name + "| image:: " + std::string(url);
  for (const std::string& o : block::dimension_options(attr)) def += "\n   " + o;
  if (link_url) def += "\n   :target: " + embedded_uri(*link_url, false);
  substitutions.push_back(std::move(def));
  out.push_back(edge_word("|" + name + "|", true, true));
}

void State::note(const ast::Blocks& blocks, Tokens& out) {
  notes.emplace_back();
  std::size_t n = notes.size();
  std::string head = ".. [" + std::to_string(n) + "]";
  PrefixedOut body;
  body.set_allowance(nest.allowance);
  // The note's own paragraphs are no reference's text.
  const bool was_in_reference = std::exchange(in_reference, false);
  nested(body, head + "\n   ", "   ", blocks, core::saturating_sub(columns, 3), false);
  in_reference = was_in_reference;
  std::string text = body.take();
  notes[n - 1] = text.empty() ? head : std::move(text);
  // The reference ends in markup: a word right after it would hide it.
  Token ref = edge_word(" [" + std::to_string(n) + "]_", false, true);
  ref.note = true;
  out.push_back(std::move(ref));
}

std::vector<std::pair<std::size_t, std::size_t>> State::unnoted(const Tokens& ts, std::size_t start,
                                                                std::size_t notes_before) {
  // Only a stretch that made footnotes is searched for their references.
  const std::size_t n = ts.size();
  if (notes.size() == notes_before || hoist_budget < n - start) return {{start, n}};
  hoist_budget -= n - start;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t a = start;
  bool found = false;
  for (std::size_t i = start; i < n; ++i) {
    if (!ts[i].note) continue;
    found = true;
    if (a < i) ranges.emplace_back(a, i);
    a = i + 1;
  }
  if (!found) return {{start, n}};
  if (a < n) ranges.emplace_back(a, n);
  return ranges;
}

void State::role_tokens(Tokens& ts, std::size_t start, std::size_t notes_before, std::string_view open,
                        std::string_view close, Tokens& out) {
  // A role's text is one word to the filler; footnote references and the
  // spaces next to them stand outside it.
  auto ranges = unnoted(ts, start, notes_before);
  auto role = [&](std::size_t a, std::size_t b) {
    std::string text = flatten(std::span<const Token>(ts).subspan(a, b - a));
    out.push_back(edge_word(std::string(open) + text + std::string(close), true, true));
  };
  if (ranges.size() == 1 && ranges[0].first == start && ranges[0].second == ts.size()) {
    role(start, ts.size());
    return;
  }
  std::size_t pos = start;
  for (auto [a, b] : ranges) {
    for (; pos < a; ++pos) out.push_back(std::move(ts[pos]));
    std::size_t f = a, l = b;
    while (f < l && ts[f].is_marker()) out.push_back(std::move(ts[f++]));
    while (l > f && ts[l - 1].is_marker()) --l;
    if (f < l) role(f, l);
    for (std::size_t i = l; i < b; ++i) out.push_back(std::move(ts[i]));
    pos = b;
  }
  for (; pos < ts.size(); ++pos) out.push_back(std::move(ts[pos]));
}

}  // namespace velorin::writers::rst
