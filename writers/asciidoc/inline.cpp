// AsciiDoc inlines: fill pieces for every inline kind, and text escaping.
#include <cctype>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <span>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/function_ref.hpp"
#include "core/stack.hpp"
#include "core/uri.hpp"
#include "writers/asciidoc/asciidoc.hpp"
#include "writers/common/attrs.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/render.hpp"
#include "writers/common/uri.hpp"

namespace velorin::writers::asciidoc {

using ast::Inline;
using K = Inline::Kind;

namespace {

bool anchor_only(const Inline& x);

Piece to_piece(Frag& f) {
  switch (f.kind) {
    case Frag::Kind::Space: return Piece::space();
    case Frag::Kind::SoftBreak: return Piece::soft_break();
    case Frag::Kind::LineBreak: return Piece::line_break();
    default: break;
  }
  if (f.openers.empty()) return Piece::text(std::move(f.text));
  std::string s;
  for (auto it = f.openers.rbegin(); it != f.openers.rend(); ++it) s.append(*it);
  s.append(f.text);
  return Piece::text(std::move(s));
}

// An address asciidoctor finds bare, after a blank or a bracket.
bool bare_address(std::string_view s) {
  for (std::string_view scheme : {"http://", "https://", "ftp://", "irc://", "file://"})
    if (s.starts_with(scheme)) return true;
  return false;
}

// The written text `s`, which opens with an address, as a link: macro to
// the address asciidoctor finds there bare: up to a blank or a bracket,
// without the closing punctuation it leaves outside, which stays text after
// the macro. A passthrough ("++[++") counts as one character of the
// address. A bracket of the writer's own (a link's text) makes it a macro
// already. An address of nothing but its scheme is left as it is.
std::string address_macro(std::string_view s) {
  struct Unit {
    std::size_t end;
    char c;  // the character; any other for a passthrough
  };
  std::vector<Unit> units;
  std::size_t i = s.find("://") + 3;
  while (i < s.size()) {
    const char c = s[i];
    // A "+" of the address passed through ("pass:[+]") is one unit.
    if (s.substr(i).starts_with("pass:[")) {
      if (const std::size_t close = s.find(']', i + 6); close != std::string_view::npos) {
        i = close + 1;
        units.push_back({i, 'x'});
        continue;
      }
    }
    if (c == '[') return "link:" + std::string(s);
    if (c == ' ' || c == '\t' || c == '\n' || c == ']' || c == '<') break;
    if (s.substr(i, 2) == "++") {
      if (const std::size_t close = s.find("++", i + 2); close != std::string_view::npos) {
        i = close + 2;
        units.push_back({i, 'x'});
        continue;
      }
    }
    units.push_back({++i, c});
  }
  auto last_is = [&](std::string_view set) { return !units.empty() && set.find(units.back().c) != set.npos; };
  while (last_is(",.")) units.pop_back();
  if (last_is(";:")) {
    units.pop_back();
    if (last_is(")")) units.pop_back();
  } else if (last_is("!?")) {
    units.pop_back();
  } else if (last_is(")")) {
    units.pop_back();
    if (last_is(".!?")) units.pop_back();
  }
  if (units.empty()) return std::string(s);
  const std::size_t end = units.back().end;
  std::string t = "link:";
  t.append(s.substr(0, end)).append("[]").append(s.substr(end));
  return t;
}

std::vector<Piece> to_pieces(Frags& frags, std::size_t from) {
  std::vector<Piece> out;
  out.reserve(frags.size() - from);
  for (std::size_t i = from; i < frags.size(); ++i) {
    if (frags[i].kind == Frag::Kind::Dead) continue;
    Piece p = to_piece(frags[i]);
    // Right after an anchor passed through (a span's own, a phrase part's,
    // one from a link's text) an address is found only as a link: macro.
    if (p.is_text() && !out.empty() && out.back().is_text() && out.back().str.ends_with("\\]\\]]") &&
        bare_address(p.str))
      p = Piece::text(address_macro(p.str));
    out.push_back(std::move(p));
  }
  return out;
}

std::string one_line(std::span<const Piece> pieces) {
  return common::render::fill(pieces, {.wrap = core::WrapMode::None});
}

// The last or first scalar value of a non-empty text.
char32_t last_char(std::string_view s) { return unicode::decode_utf8_before(s, s.size()); }
char32_t first_char(std::string_view s) {
  std::size_t i = 0;
  return unicode::decode_utf8(s, i);
}

bool closes_boundary(const Inline* sibling, bool at_end) {
  if (!sibling) return false;
  switch (sibling->kind()) {
    case K::Space:
    case K::SoftBreak:
    case K::LineBreak:
      return false;
    case K::Str: {
      std::string_view t = sibling->as<Inline::Str>().text;
      if (t.empty()) return false;
      return unicode::is_alphanumeric(at_end ? last_char(t) : first_char(t));
    }
    default:
      return true;
  }
}

// asciidoctor's bare URL: "://" after the scheme, and no closing
// punctuation it would leave outside the link.
bool bare_url_ends_well(std::string_view url) {
  std::size_t colon = url.find(':');
  if (url.substr(colon, 3) != "://" || url.size() <= colon + 3) return false;
  return std::string_view(".,;:!?)'\"<>").find(url.back()) == std::string_view::npos;
}

// A target asciidoctor would change by its replacements and quotes ("--"
// to a dash, "..." to an ellipsis, "*" pairs to bold) goes through a
// passthrough.
bool target_needs_pass(std::string_view url) {
  for (std::string_view r : {"--", "...", "->", "=>", "<-", "<=", "(C)", "(R)", "(TM)", "'", "`", "*", "^", "~", "{", "__", "##"})
    if (url.find(r) != std::string_view::npos) return true;
  // A "_" before a mark or at the end closes an emphasis the text opened
  // (nodejs's benchmark guide: a "..._variances_%28..." target in italics).
  for (std::size_t at = url.find('_'); at != std::string_view::npos; at = url.find('_', at + 1)) {
    const unsigned char after = at + 1 < url.size() ? static_cast<unsigned char>(url[at + 1]) : ' ';
    if (!std::isalnum(after) && after != '_' && after < 0x80) return true;
  }
  return false;
}

// A "_" after a mark or at the start of a target opens an emphasis that
// any later "_" of the paragraph closes (the ccache manual's "#_caveats",
// "/_static/").
bool underscore_opens_word(std::string_view url) {
  for (std::size_t at = url.find('_'); at != std::string_view::npos; at = url.find('_', at + 1)) {
    const unsigned char before = at > 0 ? static_cast<unsigned char>(url[at - 1]) : ' ';
    if (!std::isalnum(before) && before != '_' && before < 0x80) return true;
  }
  return false;
}

// A target in a passthrough, as asciidoctor gives it back: a run of "+"
// would close it, and so would a "+" at either end (with a later
// passthrough of the paragraph), so those go percent-encoded; a lone "+"
// inside stays as written, as "%2B" would change what a query says.
std::string passthrough_target(std::string_view url) {
  std::string t;
  for (std::size_t i = 0; i < url.size();) {
    if (url[i] != '+') {
      const char c = url[i++];
      if (c == '"' || c == '<' || c == '>') t.append(c == '"' ? "%22" : c == '<' ? "%3C" : "%3E");
      else t.push_back(c);
      continue;
    }
    std::size_t j = url.find_first_not_of('+', i);
    if (j == std::string_view::npos) j = url.size();
    const std::size_t n = j - i;
    const bool holds = i > 0 && j < url.size() && n == 1;
    for (std::size_t k = 0; k < n; ++k) t.append(holds ? "+" : "%2B");
    i = j;
  }
  return t;
}

// What stops asciidoctor's single backticks: a word character or one of
// its quote and punctuation marks beside them.
bool code_needs_double(const Inline* sibling, bool before) {
  if (closes_boundary(sibling, before)) return true;
  if (!sibling || !sibling->is<Inline::Str>() || sibling->as<Inline::Str>().text.empty()) return false;
  std::string_view t = sibling->as<Inline::Str>().text;
  const char c = before ? t.back() : t.front();
  return c == '_' || c == '"' || c == '\'' || c == '`' || (before && (c == ';' || c == ':' || c == '}'));
}

// Text right before a bare URL that keeps asciidoctor from seeing it: all
// but a blank, a parenthesis, a quote mark or ";". Brackets and ">" are
// written as passthroughs, and a URL right after one was left as text (the
// nodejs changelogs' "[[hash](url)]").
bool glued_before_url(const Inline* prev) {
  if (!prev || !prev->is<Inline::Str>() || prev->as<Inline::Str>().text.empty()) return false;
  const char c = prev->as<Inline::Str>().text.back();
  return std::string_view(" \t\n\r();\"'").find(c) == std::string_view::npos;
}

// Text right after a bare URL that asciidoctor would take into it (a
// quote mark, a letter): only its closing punctuation stays outside.
bool glued_to_url(const Inline* next) {
  if (!next || !next->is<Inline::Str>() || next->as<Inline::Str>().text.empty()) return false;
  return std::string_view(".,;:!?)").find(next->as<Inline::Str>().text.front()) == std::string_view::npos;
}

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (unicode::is_white_space(unicode::decode_utf8(s, i))) return true;
  return false;
}

// The leading digits, signs and full stops of a dimension value.
std::string_view numeric_prefix(std::string_view v) {
  std::size_t n = 0;
  while (n < v.size() && ((v[n] >= '0' && v[n] <= '9') || v[n] == '+' || v[n] == '-' || v[n] == '.')) ++n;
  return v.substr(0, n);
}

// A decimal number, with an optional sign, or an infinity or not-a-number
// word, filling the whole text.
std::optional<double> parse_float(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

// ------------------------------------------------------------ pieces

void State::pieces_into(std::span<const Inline> xs, Frags& out) {
  // In a link's text an anchor goes before the link, leaving nothing.
  auto blank = [&](const Inline& x) {
    return x.is<Inline::Space>() || x.is<Inline::SoftBreak>() || (link_anchors && anchor_only(x));
  };
  const std::size_t first = static_cast<std::size_t>(std::find_if_not(xs.begin(), xs.end(), blank) - xs.begin());
  std::size_t last = xs.size();
  while (last > 0 && blank(xs[last - 1])) --last;
  core::stack::ensure_writer_stack([&] {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const std::size_t slot = out.size();
      leads = i <= first;
      trails = i + 1 >= last;
      inline_(xs[i], neighbour(xs, i - 1, true), neighbour(xs, i + 1, false), out);
      // A mark right after a macro's "]" takes the macro's text as its
      // role ("link:u[a]``c``" is code of role "a", the link gone): an
      // empty reference parts them. The marks there are doubled already.
      if (!i || xs[i - 1].is<Inline::Str>() || xs[i].is<Inline::Str>() || slot == 0 || !out[slot - 1].is_text() ||
          !out[slot - 1].text.ends_with(']'))
        continue;
      std::size_t j = slot;
      while (j < out.size() && out[j].kind == Frag::Kind::Dead) ++j;
      if (j == out.size() || !out[j].is_text()) continue;
      const std::string_view first = out[j].openers.empty() ? std::string_view(out[j].text) : out[j].openers.back();
      if (!first.empty() && std::string_view("`*_#^~[").find(first.front()) != std::string_view::npos)
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(slot), Frag::word("{empty}"));
    }
  });
}

const Inline* State::neighbour(std::span<const Inline> xs, std::size_t j, bool before) const {
  while (j < xs.size()) {
    const Inline& y = xs[j];
    if (!link_anchors || !anchor_only(y)) return &y;
    const ast::Inlines& c = y.as<Inline::Span>().content;
    if (!c.empty()) return before ? &c.back() : &c.front();
    j = before ? j - 1 : j + 1;  // past the front it wraps and ends
  }
  return nullptr;
}

std::vector<Piece> State::pieces(std::span<const Inline> xs) {
  Frags frags;
  pieces_into(xs, frags);
  return to_pieces(frags, 0);
}

std::string State::inline_string(std::span<const Inline> xs) { return one_line(pieces(xs)); }

std::string State::alt_text(const ast::Inline::Image& im) {
  const bool outer = in_alt;
  in_alt = true;
  std::string s = inline_string(im.content);
  in_alt = outer;
  return s;
}

std::string State::fill(std::span<const Inline> xs, std::size_t columns, std::size_t first_column) {
  return common::render::fill(pieces(xs), {.width = columns, .wrap = wrap_mode, .first_column = first_column});
}

bool State::wrapped(std::span<const Inline> xs, std::string open, std::string_view close, Frags& out,
                    const Render* render) {
  const std::size_t slot = out.size();
  out.push_back(Frag::of(Frag::Kind::Dead));
  const bool outer[] = {after_underscore, before_underscore, after_backtick, before_backtick};
  after_underscore = open.ends_with('_');
  before_underscore = close.starts_with('_');
  after_backtick = open.ends_with('`');
  before_backtick = close.starts_with('`');
  const std::size_t moved = link_anchors ? link_anchors->size() : 0;
  if (render) (*render)(xs, out);
  else pieces_into(xs, out);
  after_underscore = outer[0], before_underscore = outer[1], after_backtick = outer[2], before_backtick = outer[3];
  std::size_t first = slot + 1;
  while (first < out.size() && !out[first].is_text()) ++first;
  if (first == out.size()) {
    out.resize(slot);
    // What it held went before the link as anchors: bare marks would be
    // left in the link's text.
    if (link_anchors && link_anchors->size() > moved) return false;
    open.append(close);
    out.push_back(Frag::word(std::move(open)));
    return false;
  }
  if (first == slot + 1) {
    out[slot] = Frag::word(std::move(open));  // an adjacent word fragment
  } else {
    out[first].line_feed = out[first].line_feed || open.find('\n') != std::string::npos;
    out[first].open(std::move(open));
  }
  std::size_t last = out.size() - 1;
  while (!out[last].is_text()) --last;
  out[last].text.append(close);
  return true;
}

namespace {

// The whole text of a word fragment.
std::string word_text(const Frag& f) {
  std::string s;
  for (auto it = f.openers.rbegin(); it != f.openers.rend(); ++it) s.append(*it);
  s.append(f.text);
  return s;
}

// In a script a blank ends the script: its blanks from `from` on become
// references.
void blanks_as_references(Frags& frags, std::size_t from) {
  for (std::size_t i = from; i < frags.size(); ++i)
    if (frags[i].kind == Frag::Kind::Space || frags[i].kind == Frag::Kind::SoftBreak) frags[i] = Frag::word("{sp}");
}

}  // namespace

void Line::append(std::string_view s) {
  word_.text.append(s);
  word_.line_feed = word_.line_feed || s.find('\n') != std::string_view::npos;
}

void Line::append(Frag&& word) {
  if (word.size() > word_.size()) {
    if (word_.size() != 0) word.open(word_text(word_));
    word.line_feed = word.line_feed || word_.line_feed;
    word_ = std::move(word);
  } else {
    word_.text.append(word_text(word));
    word_.line_feed = word_.line_feed || word.line_feed;
  }
}

void Line::append_laid_out(Frags& frags, std::size_t from) {
  // The layout of the fill engine without a width: a space is written
  // before a word that follows a word on the same line, a forced break
  // only after a word or an earlier break's line, and line feeds at the
  // end are never written.
  Line run;
  bool fresh = true;
  bool space = false;
  bool in_word = false;
  for (std::size_t i = from; i < frags.size(); ++i) {
    Frag& f = frags[i];
    switch (f.kind) {
      case Frag::Kind::Dead: break;
      case Frag::Kind::Text:
        if (!in_word && space && !fresh) run.append(" ");
        in_word = true;
        run.append(std::move(f));
        break;
      case Frag::Kind::Space:
      case Frag::Kind::SoftBreak:
        if (in_word) fresh = false;
        in_word = false;
        space = true;
        break;
      case Frag::Kind::LineBreak:
        if (in_word || !fresh) run.append("\n");
        fresh = true;
        in_word = false;
        space = false;
        break;
    }
  }
  auto trim = [](std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == '\n') --n;
    const std::size_t cut = s.size() - n;
    s.resize(n);
    return cut;
  };
  Frag& w = run.word_;
  trim(w.text);
  // With no text left, the openers written just before it end the line.
  if (w.text.empty()) {
    for (std::string& o : w.openers) {
      w.opened -= trim(o);
      if (!o.empty()) break;
    }
  }
  append(std::move(w));
}

void State::one_word(std::span<const Inline> xs, std::string_view open, std::string_view close, Frags& out,
                     bool spaced, const Render* render) {
  const std::size_t slot = out.size();
  auto write = [&] {
    if (render) (*render)(xs, out);
    else pieces_into(xs, out);
  };
  if (spaced) {
    const bool outer = in_script;
    in_script = true;
    write();
    in_script = outer;
    blanks_as_references(out, slot);
  } else {
    write();
  }
  // Only words (no breaks, no line feeds, which the layout would treat
  // apart) are joined as they are; anything else is laid out on one line.
  std::size_t longest = out.size();
  bool joinable = true;
  for (std::size_t i = slot; i < out.size() && joinable; ++i) {
    if (out[i].kind == Frag::Kind::Dead) continue;
    joinable = out[i].is_text() && !out[i].line_feed;
    if (joinable && (longest == out.size() || out[i].size() > out[longest].size())) longest = i;
  }
  if (!joinable || longest == out.size()) {
    Line line;
    line.append(open);
    line.append_laid_out(out, slot);
    line.append(close);
    out.resize(slot);
    out.push_back(line.take());
    return;
  }
  Frag word = std::move(out[longest]);
  for (std::size_t i = longest; i-- > slot;)
    if (out[i].is_text()) word.open(word_text(out[i]));
  word.open(std::string(open));
  for (std::size_t i = longest + 1; i < out.size(); ++i)
    if (out[i].is_text()) word.text.append(word_text(out[i]));
  word.text.append(close);
  out.resize(slot);
  out.push_back(std::move(word));
}

void State::bracketed(std::span<const Inline> xs, char marker, const Inline* prev, const Inline* next,
                      Frags& out) {
  bool& inside = marker == '_' ? in_emph : in_strong;
  if (inside) return within_same(xs, out);
  struct Mark {
    bool& flag;
    bool was;
    explicit Mark(bool& f) : flag(f), was(f) { flag = true; }
    ~Mark() { flag = was; }
  };
  if (in_phrase_parts() && can_carry() &&
      std::any_of(xs.begin(), xs.end(), [&](const Inline& x) { return holds_role(x); })) {
    // Written inside each part of the phrases in it, in doubled marks,
    // which hold whatever stands beside them.
    const std::string m(2, marker);
    const Mark mark(inside);
    carry_wrapped(
        xs,
        [&](std::span<const Inline> ys, Frags& o, const Render* inner) {
          const Mark again(inside);
          wrapped(ys, m, m, o, inner);
        },
        out);
    return;
  }
  // A curly quote's opening backtick keeps a single "_" from opening, and
  // an emphasis's "_" (a word character) a single "*" from opening or
  // closing beside it.
  const bool twice = in_script || helpers::closes_left_boundary(prev) || helpers::closes_right_boundary(next) ||
                     (marker == '_' && !prev && after_backtick) ||
                     (marker == '*' && ((leads && after_underscore) || (trails && before_underscore)));
  std::string m(twice ? 2 : 1, marker);
  const Mark mark(inside);
  wrapped(xs, m, m, out);
}

namespace {

bool anchor_only(const Inline& x);
bool shorthand_id(std::string_view id);

// Appends the text; in a script, where a blank ends the script, its blanks
// as references.
void append_script_text(std::string& out, std::string_view text, bool in_script) {
  for (char c : text) {
    if (c == ' ' && in_script) out.append("{sp}");
    else out.push_back(c);
  }
}

// Whether an inline is written as a "#" phrase with a role of its own.
bool has_phrase_role(const Inline& x) {
  switch (x.kind()) {
    case Inline::Kind::Underline:
    case Inline::Kind::Strikeout:
    case Inline::Kind::SmallCaps: return true;
    case Inline::Kind::Span: {
      const auto& sp = x.as<Inline::Span>();
      return !anchor_only(x) && !sp.content.empty() && helpers::span_role(*sp.attr).has_value();
    }
    default: return false;
  }
}

}  // namespace

void State::role_marked(std::span<const Inline> xs, std::string_view role, const Inline* prev, const Inline* next,
                        Frags& out) {
  const bool nested = std::any_of(xs.begin(), xs.end(), [&](const Inline& x) { return holds_role(x); });
  if (!nested && !in_phrase_parts()) {
    // Inside a word ("a[.underline]#b#c") single marks stay text.
    const bool twice = in_script || helpers::closes_left_boundary(prev) || helpers::closes_right_boundary(next);
    const std::string_view m = twice ? "##" : "#";
    std::string open = "[";
    open.append(role).append("]").append(m);
    const std::size_t slot = out.size();
    if (!wrapped(xs, std::move(open), m, out) && out.size() == slot && role.starts_with('#')) {
      // Its anchors went before the link it is in: its identifier too.
      anchor_into(role.substr(1, std::min(role.find('.'), role.size()) - 1), out);
    }
    return;
  }
  // A phrase inside another: the text around the inner phrases written as
  // phrases of its own, side by side with them, each with all the roles
  // around it. An identifier goes with the first part only, once: an inner
  // one where an outer one still waits for its part is written as an anchor.
  std::string own(role.starts_with('.') || role.starts_with('#') ? "" : ".");
  own.append(role);
  std::string own_id;
  if (own.starts_with('#')) {
    const std::size_t dot = std::min(own.find('.'), own.size());
    own_id = own.substr(1, dot - 1);
    own.erase(0, dot);
  }
  const std::string saved = outer_roles;
  // A role already around adds nothing; deep nests stop adding roles at a
  // bound, so that each part's roles stay short.
  std::string classes = saved;
  for (std::size_t at = 0; at < own.size();) {
    const std::size_t end = std::min(own.find('.', at + 1), own.size());
    const std::string_view one = std::string_view(own).substr(at, end - at);
    at = end;
    if (one.size() < 2 || (classes + ".").find(std::string(one) + ".") != std::string::npos) continue;
    if (classes.size() + one.size() > 256) break;
    classes.append(one);
  }
  if (!own_id.empty()) {
    if (outer_id.empty()) outer_id = own_id;
    else anchor_into(own_id, out);
  }
  outer_roles = classes;
  walk(xs, out);
  outer_roles = saved;
  // Only blanks: the identifier still marks the place.
  if (!outer_id.empty()) anchor_into(std::exchange(outer_id, std::string()), out);
}

void State::carried(std::span<const Inline> xs, Frags& out, std::size_t level) {
  if (level < carriers.size()) {
    carriers[level](xs, out, level + 1);
    return;
  }
  // Inside all of them the run is written as anywhere else.
  std::vector<Carrier> held = std::exchange(carriers, {});
  std::string roles = std::exchange(outer_roles, {}), id = std::exchange(outer_id, {});
  pieces_into(xs, out);
  carriers = std::move(held);
  outer_roles = std::move(roles);
  outer_id = std::move(id);
}

void State::carry(std::span<const Inline> xs, Carrier carrier, Frags& out) {
  carriers.push_back(carrier);
  walk(xs, out);
  carriers.pop_back();
}

void State::carry_wrapped(std::span<const Inline> xs,
                          core::FunctionRef<void(std::span<const Inline>, Frags&, const Render*)> wrap, Frags& out) {
  const auto around = [&](std::span<const Inline> ys, Frags& o, std::size_t level) {
    const auto further = [&](std::span<const Inline> zs, Frags& p) { carried(zs, p, level); };
    const Render inner(further);
    wrap(ys, o, &inner);
  };
  carry(xs, around, out);
}

void State::within_same(std::span<const Inline> xs, Frags& out) {
  if (in_phrase_parts()) walk(xs, out);
  else pieces_into(xs, out);
}

namespace {

// A span written as its content alone, and citations.
const ast::Inlines* transparent(const Inline& x) {
  if (const auto* c = x.get_if<Inline::Cite>()) return &c->content;
  const auto* sp = x.get_if<Inline::Span>();
  if (!sp || anchor_only(x) || sp->content.empty() || helpers::span_role(*sp->attr)) return nullptr;
  return &sp->content;
}

}  // namespace

void State::walk(std::span<const Inline> xs, Frags& out) {
  core::stack::ensure_writer_stack([&] {
    for (std::size_t i = 0; i < xs.size();) {
      if (holds_role(xs[i])) {
        if (const ast::Inlines* inner = transparent(xs[i])) {
          if (const auto* sp = xs[i].get_if<Inline::Span>()) anchor_into(sp->attr->identifier, out);
          walk(*inner, out);
        } else {
          inline_(xs[i], i ? &xs[i - 1] : nullptr, i + 1 < xs.size() ? &xs[i + 1] : nullptr, out);
        }
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < xs.size() && !holds_role(xs[end])) ++end;
      const auto run = xs.subspan(i, end - i);
      i = end;
      // Blanks between the parts stay blanks.
      if (std::all_of(run.begin(), run.end(), [](const Inline& x) {
            return x.is<Inline::Space>() || x.is<Inline::SoftBreak>();
          })) {
        pieces_into(run, out);
        continue;
      }
      const std::string id = std::exchange(outer_id, std::string());
      if (id.empty() && outer_roles.empty()) {
        // No role left for it: plain text, never an empty "[]".
        carried(run, out, 0);
        continue;
      }
      std::string open = "[";
      if (!id.empty()) open.append("#").append(id);
      open.append(outer_roles).append("]##");
      const auto outermost = [&](std::span<const Inline> ys, Frags& o) { carried(ys, o, 0); };
      const Render inner(outermost);
      const std::size_t slot = out.size();
      if (!wrapped(run, std::move(open), "##", out, &inner)) {
        // Nothing to mark (its anchors went before a link): the identifier
        // still marks the place.
        out.resize(slot);
        anchor_into(id, out);
      }
    }
  });
}

bool State::holds_role(const Inline& x) {
  if (has_phrase_role(x)) return true;
  switch (x.kind()) {
    case K::Link:
    case K::Superscript:
    case K::Subscript:
    case K::Emph:
    case K::Strong:
    case K::Span:
    case K::Cite:
      break;
    default:
      return false;
  }
  if (x.is<Inline::Span>() && !transparent(x)) return false;
  if (auto it = role_holders.find(&x); it != role_holders.end()) return it->second;
  const bool holds = core::stack::ensure_writer_stack([&] {
    const ast::Inlines* xs = x.children();
    return xs && std::any_of(xs->begin(), xs->end(), [&](const Inline& c) { return holds_role(c); });
  });
  role_holders.emplace(&x, holds);
  return holds;
}

namespace {

// A span that marks a place and shows nothing: an identifier, no text.
bool anchor_only(const Inline& x) {
  const auto* sp = x.get_if<Inline::Span>();
  return sp && !sp->attr->identifier.empty() &&
         std::all_of(sp->content.begin(), sp->content.end(), [](const Inline& c) { return c.is<Inline::Space>(); });
}


// A name's character other than "_" that counts as a word character for
// marks (anchor_name left only word characters among the non-ASCII ones).
bool word_at(std::string_view name, std::size_t i) {
  if (i >= name.size()) return false;
  const auto c = static_cast<unsigned char>(name[i]);
  return std::isalnum(c) || c >= 0x80;
}

// Whether the name reads as itself in text read for marks and replacements
// ("[[name]]", "[#name]#...#"): every "_" between word characters (one
// after the "[" or another non-word character opens an emphasis, one
// before such a character or the end closes one), no ":" (it may end a
// macro's name, "link:", which would take what follows), and no dash pair
// or three dots, which are typeset.
bool reads_as_itself(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == '_' && !(word_at(name, i - 1) && word_at(name, i + 1))) return false;
  return name.find(':') == std::string_view::npos && name.find("--") == std::string_view::npos &&
         name.find("...") == std::string_view::npos;
}

// Whether the identifier can go in a phrase's "[#id.role]": a "." there
// starts a role, so only a name without one.
bool shorthand_id(std::string_view id) {
  return id.find('.') == std::string_view::npos && helpers::anchor_name(id) == id && reads_as_itself(id);
}

// Calls `visit` for each heading without an identifier that asciidoctor
// names, in the order written: sections, and the discrete headings of
// lists, quotes, admonitions, figures and table cells, but not those of a
// table's header row, which it reads as text. A caption's blocks follow
// its figure or table; tables past the first level of nesting are written
// as their caption's and cells' blocks, header row and all. Walked with a
// stack.
void for_each_named_heading(const ast::Blocks& document, core::FunctionRef<void(const ast::Block::Header&)> visit) {
  using B = ast::Block;
  struct Frame {
    std::span<const B> blocks;
    std::size_t tables;  // the tables around them
  };
  std::vector<Frame> todo{{document, 0}};
  while (!todo.empty()) {
    Frame& top = todo.back();
    if (top.blocks.empty()) {
      todo.pop_back();
      continue;
    }
    const B& b = top.blocks.front();
    top.blocks = top.blocks.subspan(1);
    const std::size_t tables = top.tables;
    // Pushed last to first, so that the first is walked first.
    auto push = [&](const ast::Blocks& bs, std::size_t t = SIZE_MAX) {
      if (!bs.empty()) todo.push_back({bs, t == SIZE_MAX ? tables : t});
    };
    switch (b.kind()) {
      case B::Kind::Header:
        if (b.as<B::Header>().attr->identifier.empty()) visit(b.as<B::Header>());
        break;
      case B::Kind::Div: push(b.as<B::Div>().content); break;
      case B::Kind::BlockQuote: push(b.as<B::BlockQuote>().content); break;
      case B::Kind::BulletList:
      case B::Kind::OrderedList: {
        const auto& items = b.is<B::BulletList>() ? b.as<B::BulletList>().items : b.as<B::OrderedList>().items;
        for (auto it = items.rbegin(); it != items.rend(); ++it) push(*it);
        break;
      }
      case B::Kind::DefinitionList: {
        const auto& items = b.as<B::DefinitionList>().items;
        for (auto it = items.rbegin(); it != items.rend(); ++it)
          for (auto d = it->definitions.rbegin(); d != it->definitions.rend(); ++d) push(*d);
        break;
      }
      case B::Kind::Figure:
        push(b.as<B::Figure>().caption->long_caption);
        push(b.as<B::Figure>().content);
        break;
      case B::Kind::Table: {
        const ast::Table& t = *b.as<B::Table>().table;
        const bool flat = tables >= 2;
        if (!flat) push(t.caption.long_caption);
        const auto rows = common::text_tables::all_rows(t);
        const std::size_t first = !flat && !t.head.rows.empty() ? 1 : 0;
        for (std::size_t r = rows.size(); r-- > first;)
          for (auto c = rows[r]->cells.rbegin(); c != rows[r]->cells.rend(); ++c) push(c->content, tables + 1);
        if (flat) push(t.caption.long_caption);
        break;
      }
      default: break;
    }
  }
}

}  // namespace

void State::anchor_into(std::string_view id, Frags& out) {
  if (id.empty()) return;
  (link_anchors ? *link_anchors : out).push_back(Frag::word(helpers::inline_anchor(anchor_id(id))));
}

std::string State::anchor_id(std::string_view id) {
  std::string name = helpers::anchor_name(id);
  if (!document) return name;
  if (!renamed_ids) {
    // The names asciidoctor gives the headings left without an identifier
    // (sections and discrete headings alike, a second alike one with "_2"
    // after it, and so on) come first: it numbers them past the names
    // registered before each, which none of the others takes. Then the
    // names kept as they are, then the renamed ones in document order, each
    // past the names taken before it. A name's next number is kept, so many
    // headings or identifiers named alike do not probe the same numbers
    // again.
    renamed_ids.emplace();
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::uint64_t> next;
    auto take = [&](std::string base) {
      if (taken.insert(base).second) return base;
      std::uint64_t& n = next.try_emplace(base, 1).first->second;
      std::string candidate;
      do candidate = base + "_" + std::to_string(++n);
      while (!taken.insert(candidate).second);
      return candidate;
    };
    for_each_named_heading(*document, [&](const ast::Block::Header& h) {
      take(helpers::section_id(ast::to_plain_text(h.content)));
    });
    const std::unordered_set<std::string> sections = taken;
    std::vector<std::pair<std::string_view, std::string>> renamed;  // with the name each takes
    common::for_each_attr(*document, [&](const ast::Attr& a) {
      const std::string_view x = a.identifier;
      if (x.empty()) return;
      std::string base = helpers::anchor_name(x);
      if (base == x && !sections.contains(base)) taken.emplace(std::move(base));
      else renamed.emplace_back(x, std::move(base));
    });
    for (auto& [x, base] : renamed) {
      auto [it, fresh] = renamed_ids->try_emplace(std::string(x));
      if (fresh) it->second = take(std::move(base));
    }
  }
  // A link to an identifier the document lacks keeps the plain rename.
  const auto it = renamed_ids->find(std::string(id));
  return it != renamed_ids->end() ? it->second : name;
}

void State::link(const Inline::Link& l, Frags& out, const Inline* prev, const Inline* next) {
  // A link within the document goes to the name its anchor was given; the
  // target holds the identifier percent-encoded.
  const std::string local =
      l.target->url.size() > 1 && l.target->url[0] == '#'
          ? "#" + anchor_id(core::uri::percent_decode(std::string_view(l.target->url).substr(1)))
          : std::string();
  std::string_view url = local.empty() ? std::string_view(l.target->url) : std::string_view(local);
  std::optional<std::string_view> scheme;
  if (std::size_t colon = url.find(':'); colon != std::string_view::npos) {
    if (common::uri::is_uri_scheme(url.substr(0, colon))) scheme = url.substr(0, colon);
  }
  // Bare only where asciidoctor finds the link again: a relative target
  // or an unknown scheme would be left as text and the target lost.
  if (common::uri::label_matches_url(l.content, url) && !has_white_space(url) && scheme &&
      helpers::is_autolink_scheme(*scheme) && scheme != std::optional<std::string_view>("mailto") &&
      bare_url_ends_well(url) && !target_needs_pass(url) && url.find_first_of("\"<>") == std::string_view::npos &&
      !glued_before_url(prev) && !glued_to_url(next) && !(!next && before_backtick)) {
    out.push_back(Frag::word(std::string(url)));
    return;
  }
  // asciidoctor pairs a "_" opening a word in the target with any later
  // italics of the paragraph, before it reads the link: such a target goes
  // in a passthrough whatever the link's text.
  const bool pass = target_needs_pass(url) || underscore_opens_word(url);
  // asciidoctor puts a target's quote into its output unescaped: these
  // marks, never part of an address as such, go percent-encoded.
  const std::string target = pass ? passthrough_target(url) : [&] {
    std::string t;
    for (char c : url) t.append(c == '"' ? "%22" : c == '<' ? "%3C" : c == '>' ? "%3E" : std::string(1, c));
    return t;
  }();
  std::string opener;
  if (pass) {
    opener.append("link:++").append(target).append("++[");
    // Empty brackets show the target as it stands.
    if (common::uri::label_matches_url(l.content, url)) {
      out.push_back(Frag::word(opener + "]"));
      return;
    }
  } else if (scheme && helpers::is_autolink_scheme(*scheme) && (*scheme == "mailto" || !glued_before_url(prev))) {
    opener.append(target).push_back('[');
  } else {
    // Also a URL glued to the text before it, found only as a link: macro
    // (the mailto: macro needs nothing before it).
    opener.append("link:").append(target).push_back('[');
  }
  const bool outer = in_link_text;
  in_link_text = true;
  Frags anchors;
  Frags* const outer_anchors = link_anchors;
  if (!outer_anchors) link_anchors = &anchors;
  const std::size_t at = out.size();
  // A phrase of single marks in the text reads as it stands when a word
  // character before the link's "[" keeps the phrase's "[role]" from
  // starting there ("http://e.x/[" does not). Doubled marks, or marks
  // inside other marks, never do.
  const unsigned char before = opener.size() >= 2 ? static_cast<unsigned char>(opener[opener.size() - 2]) : ' ';
  bool split = !(std::isalnum(before) || before == '_' || before >= 0x80), holds = false;
  for (std::size_t i = 0; i < l.content.size(); ++i) {
    const Inline& x = l.content[i];
    if (!holds_role(x)) continue;
    holds = true;
    const ast::Inlines& xs = *x.children();
    split = split || !has_phrase_role(x) || in_script ||
            helpers::closes_left_boundary(neighbour(l.content, i - 1, true)) ||
            helpers::closes_right_boundary(neighbour(l.content, i + 1, false)) ||
            std::any_of(xs.begin(), xs.end(), [&](const Inline& c) { return holds_role(c); });
  }
  if (holds && (split || in_phrase_parts()) && can_carry()) {
    // The phrases in the text go around the link, the parts of the text
    // each a link of their own inside them.
    in_link_text = outer;
    const std::string macro = opener.starts_with("link:") ? opener : "link:" + opener;
    carry_wrapped(
        l.content,
        [&](std::span<const Inline> ys, Frags& o, const Render* inner) {
          const bool was = in_link_text;
          in_link_text = true;
          // A part right after another (or any text) is no bare address to
          // the processor: a "link:" macro.
          std::size_t back = o.size();
          while (back > 0 && o[back - 1].kind == Frag::Kind::Dead) --back;
          wrapped(ys, back > 0 && o[back - 1].is_text() ? macro : opener, "]", o, inner);
          in_link_text = was;
        },
        out);
  } else {
    wrapped(l.content, std::move(opener), "]", out);
  }
  link_anchors = outer_anchors;
  in_link_text = outer;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(anchors.begin()),
             std::make_move_iterator(anchors.end()));
}

void State::note_block_text(const ast::Block& b, Line& out) {
  using BK = ast::Block::Kind;
  // In a script a blank ends the script: the blanks of the plain text are
  // written as references as they are written (formulas, code and targets
  // keep theirs).
  const std::string_view blank = in_script ? "{sp}" : " ";
  auto join = [&](const ast::Blocks& bs) {
    for (const ast::Block& c : bs) {
      Line t;
      note_block_text(c, t);
      if (t.size() == 0) continue;
      if (out.size() != 0) out.append(blank);
      out.append(t.take());
    }
  };
  auto run = [&](std::span<const Inline> xs) {
    Frags frags;
    pieces_into(xs, frags);
    if (in_script) blanks_as_references(frags, 0);
    out.append_laid_out(frags, 0);
  };
  core::stack::ensure_writer_stack([&] {
    switch (b.kind()) {
      case BK::Plain:
      case BK::Para: run(*common::paragraph_inlines(b)); break;
      case BK::Header: run(b.as<ast::Block::Header>().content); break;
      case BK::LineBlock:
        for (const auto& line : b.as<ast::Block::LineBlock>().lines) {
          if (out.size() != 0) out.append(blank);
          run(line);
        }
        break;
      case BK::CodeBlock: {
        std::string code = common::line_feeds::as_spaces(b.as<ast::Block::CodeBlock>().text);
        if (code.empty()) break;
        // After a "{sp}" single marks do not open: doubled in a script.
        const std::string_view m = in_script ? "``" : "`";
        std::string s(m);
        append_script_text(s, helpers::escape_text(code), in_script);
        out.append(s.append(m));
        break;
      }
      case BK::BlockQuote: join(b.as<ast::Block::BlockQuote>().content); break;
      case BK::Div: join(b.as<ast::Block::Div>().content); break;
      case BK::Figure: join(b.as<ast::Block::Figure>().content); break;
      case BK::BulletList:
        for (const auto& item : b.as<ast::Block::BulletList>().items) join(item);
        break;
      case BK::OrderedList:
        for (const auto& item : b.as<ast::Block::OrderedList>().items) join(item);
        break;
      case BK::DefinitionList:
        for (const auto& item : b.as<ast::Block::DefinitionList>().items) {
          if (out.size() != 0) out.append(blank);
          run(item.term);
          for (const auto& d : item.definitions) join(d);
        }
        break;
      case BK::Table: {
        const ast::Table& t = *b.as<ast::Block::Table>().table;
        for (const ast::Row* r : common::text_tables::all_rows(t))
          for (const ast::Cell& c : r->cells) join(c.content);
        break;
      }
      default: break;
    }
  });
}

void State::inline_(const Inline& x, const Inline* prev, const Inline* next, Frags& out) {
  switch (x.kind()) {
    case K::Str: {
      std::string_view t = x.as<Inline::Str>().text;
      auto word = [&](std::string_view w) { out.push_back(Frag::word(helpers::escape_text(w, in_link_text, links_addresses()))); };
      // A passthrough right after a macro's "]" would take the macro's
      // text as its role: an empty reference parts them.
      const bool after_macro = prev && (prev->is<Inline::Link>() || prev->is<Inline::Image>()) && !out.empty() &&
                               out.back().is_text() && out.back().text.ends_with(']');
      if (after_macro && helpers::escape_text(t.substr(0, 1)).starts_with("++")) out.push_back(Frag::word("{empty}"));
      if (!common::line_feeds::has_break(t)) word(t);
      else common::line_feeds::split(t, word, [&] { out.push_back(Frag::of(Frag::Kind::Space)); });
      break;
    }
    case K::Emph:
      bracketed(x.as<Inline::Emph>().content, '_', prev, next, out);
      break;
    case K::Underline:
      role_marked(x.as<Inline::Underline>().content, ".underline", prev, next, out);
      break;
    case K::Strong:
      bracketed(x.as<Inline::Strong>().content, '*', prev, next, out);
      break;
    case K::Strikeout:
      role_marked(x.as<Inline::Strikeout>().content, "line-through", prev, next, out);
      break;
    case K::Superscript:
    case K::Subscript: {
      const std::string_view m = x.kind() == K::Superscript ? "^" : "~";
      const ast::Inlines& xs = *x.children();
      bool& inside = x.kind() == K::Superscript ? in_superscript : in_subscript;
      if (inside) {
        within_same(xs, out);
        break;
      }
      inside = true;
      if (can_carry() && std::any_of(xs.begin(), xs.end(), [&](const Inline& c) { return holds_role(c); })) {
        carry_wrapped(
            xs, [&](std::span<const Inline> ys, Frags& o, const Render* inner) { one_word(ys, m, m, o, true, inner); },
            out);
      } else {
        one_word(xs, m, m, out, true);
      }
      inside = false;
      break;
    }
    case K::SmallCaps:
      role_marked(x.as<Inline::SmallCaps>().content, "smallcaps", prev, next, out);
      break;
    case K::Quoted: {
      const auto& q = x.as<Inline::Quoted>();
      if (q.type == ast::QuoteType::SingleQuote) {
        wrapped(q.content, "'`", "`'", out);
      } else {
        wrapped(q.content, "\"`", "`\"", out);
      }
      break;
    }
    case K::Cite:
      pieces_into(x.as<Inline::Cite>().content, out);
      break;
    case K::Code: {
      // Beside a letter ("`Buffer`s") or a quote ("`undici`'s") single
      // marks do not close: doubled.
      // So are marks opening or closing an emphasis's "_" content, or
      // opening a curly quote's.
      const bool opens_quote = !prev && after_backtick;
      const bool twice = in_script || code_needs_double(prev, true) || code_needs_double(next, false) ||
                         (leads && after_underscore) || (trails && before_underscore) || opens_quote;
      // The quote's opening backtick would be read as one of them, and a
      // quote mark before them would open curly quotes: "{empty}" parts
      // them.
      const std::string_view before = prev && prev->is<Inline::Str>() ? std::string_view(prev->as<Inline::Str>().text) : "";
      std::string s(opens_quote || before.ends_with('"') || before.ends_with('\'') ? "{empty}" : "");
      s.append(twice ? 2 : 1, '`');
      std::string code = helpers::escape_text(x.as<Inline::Code>().text, in_link_text, links_addresses());
      append_script_text(s, code, in_script);
      s.append(twice ? 2 : 1, '`');
      out.push_back(Frag::word(std::move(s)));
      break;
    }
    case K::Space:
      out.push_back(Frag::of(Frag::Kind::Space));
      break;
    case K::SoftBreak:
      out.push_back(Frag::of(Frag::Kind::SoftBreak));
      break;
    case K::LineBreak:
      if (in_title) {
        out.push_back(Frag::of(Frag::Kind::Space));
        break;
      }
      // A break opening the text or following another would start a line
      // with a blank, and a paragraph so begun is a literal block.
      out.push_back(Frag::word(!prev || prev->is<Inline::LineBreak>() ? "{empty} +" : " +"));
      out.push_back(Frag::of(Frag::Kind::LineBreak));
      break;
    case K::Math: {
      // A "]" would end the macro early; the macro reads "\]" as "]".
      std::string s = "latexmath:[";
      for (char c : std::string_view(x.as<Inline::Math>().text)) {
        if (c == ']') s.push_back('\\');
        s.push_back(c);
      }
      s.push_back(']');
      out.push_back(Frag::word(std::move(s)));
      break;
    }
    case K::RawInline: {
      const auto& r = x.as<Inline::RawInline>();
      if (auto t = common::raw_passthrough(r.format, r.text, "asciidoc", 1)) out.push_back(Frag::word(std::move(*t)));
      break;
    }
    case K::Link:
      // The link's own identifier, which links elsewhere name, marks its
      // place as an anchor before it.
      anchor_into(x.as<Inline::Link>().attr->identifier, out);
      link(x.as<Inline::Link>(), out, prev, next);
      break;
    case K::Image: {
      const auto& im = x.as<Inline::Image>();
      // A macro without a target shows nothing.
      if (common::picture_stand_in(im, [&](const ast::Inlines& d) { pieces_into(d, out); })) break;
      if (in_alt) {
        pieces_into(im.content, out);
        break;
      }
      std::string s = "image:";
      // The same "_" as in a link's target pairs with later italics.
      if (std::string_view u = im.target->url; underscore_opens_word(u) || target_needs_pass(u))
        s.append("++").append(passthrough_target(u)).append("++[");
      else
        s.append(u).push_back('[');
      // In a script a blank ends the script: the attributes' blanks are
      // written as references.
      append_script_text(s, helpers::image_args(*im.attr, *im.target, alt_text(im)), in_script);
      s.push_back(']');
      out.push_back(Frag::word(std::move(s)));
      break;
    }
    case K::Note: {
      const auto& bs = x.as<Inline::Note>().content;
      if (const ast::Inlines* xs = bs.size() == 1 ? common::paragraph_inlines(bs[0]) : nullptr) {
        one_word(*xs, "footnote:[", "]", out, in_script);
      } else {
        // A footnote holds inline text only: its blocks are written as
        // their text, one after the other.
        Line line;
        line.append("footnote:[");
        bool first = true;
        for (const ast::Block& b : bs) {
          Line t;
          note_block_text(b, t);
          if (t.size() == 0) continue;
          if (!first) line.append(in_script ? "{sp}" : " ");
          first = false;
          line.append(t.take());
        }
        line.append("]");
        out.push_back(line.take());
      }
      break;
    }
    case K::Span: {
      const auto& sp = x.as<Inline::Span>();
      if (anchor_only(x)) {
        anchor_into(sp.attr->identifier, out);
        pieces_into(sp.content, out);
      } else if (sp.content.empty()) {
        // "[.role]##" is no phrase: it stood as text, and in a link's text
        // its "]" ended the link (nodejs pages' "picker-arrow" spans). An
        // empty span keeps only its anchor.
        anchor_into(sp.attr->identifier, out);
      } else if (bool took_id = false; auto role = helpers::span_role(*sp.attr, &took_id)) {
        // An identifier the role cannot carry goes before as an anchor.
        if (!took_id) anchor_into(sp.attr->identifier, out);
        role_marked(sp.content, *role, prev, next, out);
      } else {
        anchor_into(sp.attr->identifier, out);
        pieces_into(sp.content, out);
      }
      break;
    }
  }
}

// ----------------------------------------------------------- helpers

namespace helpers {

bool closes_left_boundary(const Inline* prev) { return closes_boundary(prev, true); }
bool closes_right_boundary(const Inline* next) { return closes_boundary(next, false); }

bool is_autolink_scheme(std::string_view scheme) {
  std::string s(scheme);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s == "irc" || s == "ftp" || s == "http" || s == "https" || s == "mailto";
}

std::string escape_text(std::string_view text, bool link_text, bool linked) {
  auto special = [link_text](unsigned char c) {
    switch (c) {
      case '#': case '*': case '+': case '<': case '>': case '[':
      case '\\': case ']': case '_': case '`': case '{': case '|':
        return true;
      case ',': case '=':
        return link_text;
      default:
        return false;
    }
  };
  std::string out;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    out.append("++").append(run).append("++");
    run.clear();
  };
  // In a link's text a bracket inside a passthrough ("++[,++ c++]++") can
  // pair with the next link's passthrough as its attribute list, which tore
  // both links apart: brackets there are character references, kept apart
  // from the escaping of the text's own references below.
  std::vector<std::size_t> own_refs;
  // The addresses asciidoctor finds bare in the text: "{plus}" is "&#43;"
  // there, whose ";" an address ending in it leaves outside the link. A "+"
  // there passes through instead. (A link's text links nothing.)
  std::vector<std::pair<std::size_t, std::size_t>> addresses;
  if (!link_text && linked) {
    std::size_t from = 0;
    for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", from)) {
      std::size_t start = at;
      while (start > from && std::isalpha(static_cast<unsigned char>(text[start - 1]))) --start;
      // Brackets and "<" are passed through here, which the address takes
      // in: it runs to a blank.
      std::size_t end = text.find_first_of(" \t\n", at);
      if (end == std::string_view::npos) end = text.size();
      if (bare_address(text.substr(start))) addresses.emplace_back(start, end);
      from = std::max(end, at + 3);
    }
  }
  std::size_t address = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = common::clean_prefix_len(text.substr(i), special);
    if (n > 0) {
      flush();
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    while (address < addresses.size() && addresses[address].second <= i) ++address;
    if (text[i] == '+' && address < addresses.size() && addresses[address].first <= i) {
      flush();
      const std::size_t end = std::min(text.find_first_not_of('+', i), text.size());
      out.append("pass:[").append(text.substr(i, end - i)).append("]");
      i = end;
      continue;
    }
    if (text[i] == '+') {
      flush();
      out.append("{plus}");
    } else if (link_text && (text[i] == '[' || text[i] == ']')) {
      flush();
      own_refs.push_back(out.size());
      out.append(text[i] == '[' ? "&#91;" : "&#93;");
    } else {
      run.push_back(text[i]);
    }
    ++i;
  }
  flush();
  // "&name;" and "&#nn;" are character references to the processor: the
  // backslash keeps them text. Backslashes go in at once afterwards, so a
  // text of many references is not shifted once per reference.
  std::vector<std::size_t> refs;
  std::size_t own = 0;
  for (std::size_t at = out.find('&'); at != std::string::npos; at = out.find('&', at + 1)) {
    if (own < own_refs.size() && own_refs[own] == at) {
      ++own;
      continue;
    }
    std::size_t j = at + 1;
    auto is = [&](auto pred) {
      const std::size_t from = j;
      while (j < out.size() && pred(static_cast<unsigned char>(out[j]))) ++j;
      return j > from;
    };
    bool ref = false;
    if (j < out.size() && out[j] == '#') {
      ++j;
      if (j < out.size() && (out[j] == 'x' || out[j] == 'X')) {
        ++j;
        ref = is([](unsigned char c) { return std::isxdigit(c) != 0; });
      } else {
        ref = is([](unsigned char c) { return std::isdigit(c) != 0; });
      }
    } else if (j < out.size() && std::isalpha(static_cast<unsigned char>(out[j]))) {
      ref = is([](unsigned char c) { return std::isalnum(c) != 0; });
    }
    if (ref && j < out.size() && out[j] == ';') refs.push_back(at);
  }
  if (!refs.empty()) {
    std::string marked;
    marked.reserve(out.size() + refs.size());
    std::size_t from = 0;
    for (std::size_t at : refs) {
      marked.append(out, from, at - from);
      marked.push_back('\\');
      from = at;
    }
    marked.append(out, from, std::string::npos);
    out = std::move(marked);
  }
  // Typographic replacements would turn these into symbols.
  for (std::string_view mark : {"(C)", "(R)", "(TM)"}) {
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 5))
      out.replace(at, 1, "++(++");
  }
  return out;
}

std::string format_scaled(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, ec == std::errc() ? p : buf);
  if (s.find('.') == std::string::npos) s.append(".0");
  return s;
}

std::string image_args(const ast::Attr& attr, const ast::Target& target, std::string_view alt) {
  std::string out;
  // A value with a comma, "=" or quote is one attribute only in quotes.
  auto quoted = [](std::string_view v) {
    std::string q = "\"";
    for (char c : v) {
      if (c == '"') q.push_back('\\');
      q.push_back(c);
    }
    q.push_back('"');
    return q;
  };
  if (!alt.empty()) {
    if (alt.find_first_of(",=\"") != std::string_view::npos) out.append(quoted(alt));
    else out.append(alt);
  } else {
    std::string_view url = target.url;
    std::size_t slash = url.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    out.append(dot == std::string_view::npos ? name : name.substr(0, dot));
  }
  if (!target.title.empty()) out.append(",title=").append(quoted(target.title));
  if (auto w = common::dimensions::attribute_value(attr, "width")) {
    std::string_view v = *w;
    std::optional<double> pct;
    if (!v.empty() && v.back() == '%') pct = parse_float(v.substr(0, v.size() - 1));
    if (pct) {
      out.append(",scaledwidth=").append(format_scaled(*pct)).push_back('%');
    } else {
      out.append(",width=").append(numeric_prefix(v));
    }
  } else if (auto h = common::dimensions::attribute_value(attr, "height")) {
    out.append(",height=").append(numeric_prefix(*h));
  }
  return out;
}

// The characters asciidoctor keeps in a section's name and takes in an
// anchor's: alphabetic ones (circled letters, Roman numerals too), marks,
// decimal digits and connectors; other numbers, "²" or "½", and joiners go.
namespace {
bool section_id_char(char32_t c) {
  if (unicode::is_alphabetic(c) || unicode::is_mark(c)) return true;
  const unicode::Category k = unicode::category(c);
  return k == unicode::Category::Nd || k == unicode::Category::Pc;
}
}  // namespace

std::string anchor_name(std::string_view id) {
  std::string out;
  for (std::size_t i = 0; i < id.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(id, i);
    if (at == 0 && c != '_' && c != ':' && !unicode::is_alphabetic(c)) out.push_back('_');
    if (c == ':' || c == '.' || c == '-' || section_id_char(c)) out.append(id, at, i - at);
    else out.push_back('_');
  }
  return out;
}

std::string inline_anchor(std::string_view name, bool title_start) {
  if (!title_start && reads_as_itself(name)) return "[[" + std::string(name) + "]]";
  // After the macro's ":" an "_" opens no emphasis; one after another
  // character other than a word one does, and one before such a character
  // or the end closes one (harmless at a title's start, where nothing
  // before it opens one).
  bool macro = name.find(':') == std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '_') continue;
    macro = macro && (i == 0 || word_at(name, i - 1)) && (title_start || word_at(name, i + 1));
  }
  if (!macro) return "pass:m[[[" + std::string(name) + "\\]\\]]";
  // A dash pair between word characters and three dots are escaped.
  auto word = [&](std::size_t k) { return word_at(name, k) || (k < name.size() && name[k] == '_'); };
  std::string out = "anchor:";
  for (std::size_t i = 0; i < name.size();) {
    const std::string_view rest = name.substr(i);
    std::size_t n = rest.starts_with("...") ? 3 : 0;
    if (rest.starts_with("--") && i > 0 && word(i - 1) && word(i + 2)) n = 2;
    if (n == 0) {
      out.push_back(name[i++]);
      continue;
    }
    out.push_back('\\');
    out.append(rest.substr(0, n));
    i += n;
  }
  out.append("[]");
  return out;
}

std::string section_id(std::string_view title) {
  std::string out = "_";
  const std::string lower = unicode::to_lower(title);
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    const char32_t c = unicode::decode_utf8(lower, i);
    if (c == ' ' || c == '_' || c == '.' || c == '-') {
      if (out.back() != '_') out.push_back('_');
    } else if (section_id_char(c)) {
      out.append(lower, start, i - start);
    }
  }
  if (out.size() > 1 && out.back() == '_') out.pop_back();
  return out;
}

std::optional<std::string> span_role(const ast::Attr& attr, bool* took_id) {
  std::string role;
  const bool shorthand = !attr.identifier.empty() && shorthand_id(attr.identifier);
  if (took_id) *took_id = shorthand;
  if (shorthand) role.append("#").append(attr.identifier);
  // One shorthand, no spaces: a space would end up in the identifier.
  for (const auto& c : attr.classes) role.append(".").append(c);
  if (role.empty()) return std::nullopt;
  return role;
}

}  // namespace helpers

}  // namespace velorin::writers::asciidoc
