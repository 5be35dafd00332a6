#include "writers/markdown/common.hpp"

#include <algorithm>
#include <utility>

#include "ast/unicode.hpp"
#include "readers/commonmark/inline/scan.hpp"
#include "readers/common/entities.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/uri.hpp"

namespace velorin::writers::markdown_common {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A destination written bare must hold no white space or control, no angle
// bracket, and balanced parentheses.
bool fits_bare(std::string_view url) {
  long depth = 0;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') return false;
    if (c == '(') ++depth;
    else if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// Copies text where backslash escapes and character references are read:
// a backslash that would escape the next character, or end the text, is
// doubled; "&" that begins a reference gets a backslash, or every "&" is
// "&amp;" with `amp_as_reference`; the characters in `also` get a backslash.
void push_literal(std::string& out, std::string_view text, std::string_view also, bool amp_as_reference = false) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 == text.size() || is_ascii_punctuation(text[i + 1])) out += '\\';
    } else if (c == '&') {
      if (amp_as_reference) {
        out += "&amp;";
        continue;
      }
      if (begins_char_reference(text.substr(i))) out += '\\';
    } else if (also.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
}

}  // namespace

std::string escape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  push_literal(out, text, {}, true);
  return out;
}

std::string_view fence_word(std::string_view cls) {
  std::string_view first;
  readers::white_space::each_word(cls, [&](std::string_view w) {
    if (first.empty()) first = w;
  });
  return first;
}

std::string destination(const ast::Target& target) {
  std::string_view url = target.url;
  std::string out;
  out.reserve(url.size() + target.title.size() + 4);
  if (fits_bare(url)) {
    push_literal(out, url, {});
  } else {
    out += '<';
    push_literal(out, url, "<>");
    out += '>';
  }
  if (!target.title.empty()) {
    out += " \"";
    push_literal(out, target.title, "\"");
    out += '"';
  }
  return out;
}

bool indented_form_keeps(std::string_view code) {
  // Code text holds no line feed for its own last line: one at its end is
  // a blank line, which indented code drops.
  if (code.ends_with('\n')) return false;
  const auto blank = [](std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; };
  const std::size_t first_end = code.find('\n');
  const std::size_t last_start = code.rfind('\n');
  return !code.empty() && !blank(code.substr(0, first_end)) &&
         !blank(last_start == std::string_view::npos ? code : code.substr(last_start + 1));
}

std::string indent_code(std::string_view code) {
  while (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  std::string out;
  if (code.empty()) return out;
  out.reserve(code.size() + code.size() / 8 + 4);
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = code.find('\n', start);
    std::string_view line = code.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty()) {
      out += "    ";
      out += line;
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

namespace {
bool alnum(char32_t c) {
  if (c < 0x80) return c < 0x100 && is_ascii_alnum(static_cast<char>(c));
  if (c < 0xAA) return false;
  return unicode::is_alphanumeric(c);
}
}  // namespace

bool is_word_boundary(char32_t previous, char32_t next) {
  if (previous == 0 || next == 0) return true;
  return !(alnum(previous) && alnum(next));
}

namespace {

// A code point next to a delimiter run: nothing (a space, a line edge) or
// the character.
using Around = std::optional<char32_t>;

bool punctuation(char32_t c) {
  if (c < 0x80) return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                       (c >= 0x7B && c <= 0x7E);
  // Symbols count as punctuation for some readers and not for others: a
  // run is judged both ways by its callers.
  return unicode::is_punctuation(c) || unicode::is_symbol(c);
}

Around around(char32_t c) { return unicode::is_white_space(c) ? Around() : Around(c); }

// The first (or last) character the pieces [from, to) write past the
// characters `skip`: marks of the same character next to a run join it
// ("*a***b**" holds one run "***").
Around edge_char(const Pieces& pieces, std::size_t from, std::size_t to, bool first, char skip) {
  for (std::size_t k = 0; k < to - from; ++k) {
    const Piece& p = pieces[first ? from + k : to - 1 - k];
    if (!p.is_text()) return {};
    if (p.held) return U'*';  // held markup (a note) opens with punctuation
    std::string_view t = p.str;
    while (!t.empty() && (first ? t.front() : t.back()) == skip) first ? t.remove_prefix(1) : t.remove_suffix(1);
    if (t.empty()) continue;
    if (first) {
      std::size_t i = 0;
      return around(unicode::decode_utf8(t, i));
    }
    std::size_t i = t.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
    return around(unicode::decode_utf8(t, i));
  }
  return {};
}

// The first character an inline writes, as far as its kind tells: the
// text's own, nothing for spaces, and punctuation for markup ("*", "`",
// "[", "<", "!"...).
Around first_char_of(const ast::Inline* node) {
  if (!node) return {};
  if (const auto* s = node->get_if<ast::Inline::Str>()) {
    if (s->text.empty()) return {};
    std::size_t i = 0;
    return around(unicode::decode_utf8(s->text.view(), i));
  }
  if (node->is<ast::Inline::Space>() || node->is<ast::Inline::SoftBreak>() || node->is<ast::Inline::LineBreak>())
    return {};
  if (const auto* sp = node->get_if<ast::Inline::Span>(); sp && sp->attr->empty())
    return sp->content.empty() ? Around() : first_char_of(&sp->content.front());
  // Emphasis right after emphasis: its marks join the run, the text after
  // them is what counts.
  const ast::Inlines* inner = node->is<ast::Inline::Emph>()     ? &node->as<ast::Inline::Emph>().content
                              : node->is<ast::Inline::Strong>() ? &node->as<ast::Inline::Strong>().content
                                                                : nullptr;
  if (inner && !inner->empty()) return first_char_of(&inner->front());
  return U'*';
}

bool flanks(char c, Around before, Around first, Around last, Around after, bool symbols) {
  auto p = [&](Around x) { return x && (*x < 0x80 || symbols ? punctuation(*x) : unicode::is_punctuation(*x)); };
  // The opening run sits between `before` and `first`, the closing one
  // between `last` and `after`.
  const bool left_open = first && (!p(first) || !before || p(before));
  const bool right_open = before && (!p(before) || !first || p(first));
  const bool right_close = last && (!p(last) || !after || p(after));
  const bool left_close = after && (!p(after) || !last || p(last));
  if (c == '_') return left_open && (!right_open || p(before)) && right_close && (!left_close || p(after));
  return left_open && right_close;
}

}  // namespace

bool emphasis_flanks(const Pieces& pieces, std::size_t open, std::string_view delimiter, const ast::Inline* next) {
  const char c = delimiter.empty() ? 0 : delimiter[0];
  if (!(c == '*' || c == '_' || delimiter == "~~")) return true;
  const Around before = open ? edge_char(pieces, 0, open, false, c) : Around();
  const Around first = edge_char(pieces, open + 1, pieces.size(), true, c);
  const Around last = edge_char(pieces, open + 1, pieces.size(), false, c);
  const Around after = first_char_of(next);
  return flanks(c, before, first, last, after, true) && flanks(c, before, first, last, after, false);
}

std::string_view emphasis_tag(std::string_view delimiter) {
  if (delimiter.starts_with("~")) return "del";
  return delimiter.size() == 2 ? "strong" : "em";
}

bool begins_named_entity(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return false;
  char c = text[1];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  std::size_t i = 1;
  while (i < text.size() && is_ascii_alnum(text[i])) ++i;
  if (i >= text.size() || text[i] != ';') return false;
  return readers::entities::lookup_named(text.substr(1, i - 1)).has_value();
}

bool begins_char_reference(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return false;
  if (text[1] != '#') return begins_named_entity(text);
  std::size_t i = 2;
  bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  std::size_t digits = i;
  while (i < text.size() &&
         ((text[i] >= '0' && text[i] <= '9') ||
          (hex && ((text[i] >= 'a' && text[i] <= 'f') || (text[i] >= 'A' && text[i] <= 'F')))))
    ++i;
  return i > digits && i < text.size() && text[i] == ';';
}

std::optional<std::string> autolink(const ast::Inlines& content, const ast::Target& target) {
  // An autolink has no room for a title.
  if (content.size() != 1 || !target.title.empty()) return std::nullopt;
  const auto* s = content[0].get_if<ast::Inline::Str>();
  if (!s) return std::nullopt;
  std::string_view label = s->text;
  std::string_view url = target.url;
  // The brackets show the label as it stands, so it must read back as one
  // autolink with that very text: no white space, no "<" or ">", and an
  // address that a reader takes as one ("<me>" would be an HTML tag). A
  // character reference would be decoded by some readers.
  std::string shown = "<" + std::string(label) + ">";
  const auto read = readers::commonmark::scan::scan_autolink(shown, 0);
  if (!read || read->end != shown.size() || read->text != label) return std::nullopt;
  for (std::size_t i = label.find('&'); i != std::string_view::npos; i = label.find('&', i + 1))
    if (begins_char_reference(label.substr(i))) return std::nullopt;
  if (read->email) {
    if (read->url == url) return shown;
    return std::nullopt;
  }
  const std::size_t colon = url.find(':');
  // The URL may differ from the label by percent escapes only.
  if (colon != std::string_view::npos && common::uri::is_uri_scheme(url.substr(0, colon)) &&
      common::uri::is_percent_escaped_uri(url, true) && common::uri::label_matches_url(label, url))
    return shown;
  return std::nullopt;
}

std::string code_span(std::string_view code) {
  const std::size_t longest = longest_run(code, '`');
  // Empty code needs a space: two backticks alone are text.
  if (code.empty()) return "` `";
  std::string fence(longest + 1, '`');
  // A space inside each fence is taken off when both ends have one: code
  // with a space at both ends (" x ") gets one more there to keep its own.
  const bool spaced = code.size() > 1 && code.front() == ' ' && code.back() == ' ' &&
                      code.find_first_not_of(' ') != std::string_view::npos;
  const bool pad = longest > 0 || spaced;
  std::string out;
  out.reserve(code.size() + 2 * fence.size() + 2);
  out += fence;
  if (pad) out += ' ';
  out += code;
  if (pad) out += ' ';
  out += fence;
  return out;
}

std::size_t code_run(std::span<const ast::Inline> inlines, std::size_t i, std::string& text) {
  auto code = [&](std::size_t k) { return k < inlines.size() ? inlines[k].get_if<ast::Inline::Code>() : nullptr; };
  if (!code(i) || !code(i + 1)) return i;
  text.clear();
  std::size_t j = i;
  for (; code(j); ++j) text += code(j)->text.view();
  return j;
}

void drop_trailing_breaks(Pieces& pieces, std::string_view hard_break) {
  std::size_t end = pieces.size();
  bool hard = false;
  while (end > 0 && !pieces[end - 1].is_text()) {
    const bool line_break = pieces[end - 1].kind == Piece::Kind::LineBreak;
    --end;
    if (!line_break) continue;
    hard = true;
    if (end > 0 && !hard_break.empty() && pieces[end - 1].is_text() && pieces[end - 1].str == hard_break) --end;
  }
  if (hard) pieces.resize(end);
}

std::string line_block_line(const Pieces& pieces, std::string_view hard_break, bool bars) {
  std::string out;
  bool after_break = false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    if (p.kind == Piece::Kind::LineBreak && !bars) {
      out += '\n';
      after_break = true;
      continue;
    }
    // (spaces opening the next line would be dropped)
    if (!p.is_text()) {
      if (!after_break) out += ' ';
      continue;
    }
    after_break = false;
    const bool mark = hard_break_mark(pieces, k, hard_break);
    if (!(mark && bars)) out += p.str;
  }
  return out;
}

std::string word_after_break(const Pieces& pieces, std::size_t k, std::string_view hard_break, std::size_t limit,
                             std::size_t& end) {
  std::string word;
  std::size_t j = k + 1;
  for (; j < pieces.size() && pieces[j].is_text() && word.size() <= limit; ++j) {
    const Piece& p = pieces[j];
    if (p.held) {
      word += 'x';
      break;
    }
    if (hard_break_mark(pieces, j, hard_break)) continue;
    word += p.str;
  }
  end = j;
  word.erase(0, word.find_first_not_of(' '));
  return word;
}

bool spaced_rule_start(std::span<const Piece> pieces, std::string_view hard_break) {
  // A run of rule characters with spaces between ("-- --", "_ _ _") is a
  // rule. A wrap may end the line at any break: the words made of the
  // character alone, before the first other word, are counted together.
  // The count stops at three, and at 64 pieces (spaces kept apart, empty
  // texts), so judging every break of a long run stays linear.
  char c = 0;
  std::size_t count = 0, pending = 0;  // whole words, the word going on
  const std::size_t last = std::min<std::size_t>(pieces.size(), 64);
  for (std::size_t k = 0; k < last; ++k) {
    const Piece& p = pieces[k];
    if (p.kind == Piece::Kind::Space || p.kind == Piece::Kind::SoftBreak) continue;
    if (!p.is_text() || p.held || hard_break_mark(pieces, k, hard_break))
      return count + pending >= 3;  // the line ends with the word
    for (char x : p.str) {
      if (x == ' ' || x == '\t') continue;
      if (!c && (x == '-' || x == '*' || x == '_')) c = x;
      if (x != c) return false;
      ++pending;
    }
    // (a word goes on in the next text piece: it counts once whole)
    if (k + 1 < pieces.size() && pieces[k + 1].is_text() && !p.str.ends_with(' ')) continue;
    if ((count += std::exchange(pending, 0)) >= 3) return true;
  }
  // The paragraph ends with the word; past the pieces looked at, only the
  // whole words count.
  return count + (last == pieces.size() ? pending : 0) >= 3;
}

void keep_break(Pieces& pieces, std::size_t k) {
  for (std::size_t i = k + 1; i-- > 0;) {
    const Piece::Kind kind = pieces[i].kind;
    if (kind != Piece::Kind::Space && kind != Piece::Kind::SoftBreak) break;
    pieces[i] = Piece::text(" ");
  }
}

void push_html(Pieces& pieces, std::string_view html, bool split) {
  if (!split) {
    pieces.push_back(Piece::text(std::string(html)));
    return;
  }
  bool quoted = false;
  std::size_t start = 0;
  bool first = true;
  auto word = [&](std::size_t end) {
    if (!first) pieces.push_back(Piece::space());
    if (end > start) pieces.push_back(Piece::text(std::string(html.substr(start, end - start))));
    first = false;
  };
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '"') quoted = !quoted;
    else if (html[i] == ' ' && !quoted) {
      word(i);
      start = i + 1;
    }
  }
  word(html.size());
}

std::size_t longest_run(std::string_view text, char c) {
  std::size_t longest = 0, run = 0;
  for (char x : text) {
    run = x == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

namespace {

std::size_t longest_line_run(std::string_view text, char c) {
  std::size_t longest = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::size_t i = start, blanks = 0;
    while (i < end && (text[i] == ' ' || text[i] == '\t') && blanks < 3) ++i, ++blanks;
    std::size_t run = 0;
    while (i < end && text[i] == c) ++i, ++run;
    longest = std::max(longest, run);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return longest;
}

}  // namespace

std::size_t fence_length(std::string_view text, char c, FenceRuns runs) {
  const std::size_t longest = runs == FenceRuns::LineStart ? longest_line_run(text, c) : longest_run(text, c);
  return std::max<std::size_t>(longest + 1, 3);
}

std::string fenced(char c, FenceRuns runs, std::string_view info, std::string_view text) {
  const std::size_t length = fence_length(text, c, runs);
  std::string out;
  out.reserve(2 * length + info.size() + text.size() + 2);
  out.append(length, c);
  out += info;
  out += '\n';
  if (!text.empty()) {
    out += text;
    out += '\n';
  }
  out.append(length, c);
  return out;
}

bool list_cannot_interrupt(const ast::Block& b) {
  using ast::Block;
  const std::vector<ast::Blocks>* items = nullptr;
  if (const auto* o = b.get_if<Block::OrderedList>()) {
    if (o->attrs.start != 1) return true;
    items = &o->items;
  } else if (const auto* u = b.get_if<Block::BulletList>()) {
    items = &u->items;
  }
  if (!items || items->empty()) return false;
  return std::all_of(items->front().begin(), items->front().end(), [](const Block& x) {
    const auto* plain = x.get_if<Block::Plain>();
    const auto* para = x.get_if<Block::Para>();
    return (plain && plain->content.empty()) || (para && para->content.empty());
  });
}

}  // namespace velorin::writers::markdown_common
