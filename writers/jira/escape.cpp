// Escaping of Jira text by its neighbours: emphasis markers, braces,
// emoticons, icons and backslashes.
#include <cctype>

#include "ast/unicode.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/jira/jira.hpp"

namespace velorin::writers::jira {
namespace {

constexpr char32_t kNone = 0;

bool is_neutral(char32_t c) {
  switch (c) {
    case '!': case '&': case '(': case '*': case '+': case '-': case ':': case ';': case '?': case '[':
    case '\\': case ']': case '^': case '_': case '{': case '|': case '}': case '~': return true;
    default: return false;
  }
}
bool is_content(char32_t c) { return c == kNone || (!unicode::is_white_space(c) && !is_neutral(c)); }
bool paren_boundary(char32_t c) { return c == kNone || c == ' ' || is_neutral(c); }
int backslash_category(char32_t c) {
  if (c == ' ') return 1;
  if (c == kNone || is_neutral(c)) return 2;
  return 0;
}

bool opens_emoticon(char32_t first, char32_t second, char32_t third, char32_t before) {
  if (second == kNone) return false;
  if (first == ';') {
    if (second == 'D' || second == 'P') return paren_boundary(before) && paren_boundary(third);
    if (second != ')') return false;
  } else if (first == ':') {
    if (second != '(' && second != ')' && second != 'D' && second != 'P') return false;
  } else {
    return false;
  }
  return third == kNone || !alphanumeric(third);
}

constexpr std::u32string_view kIcons[] = {U"x",  U"y",  U"i",  U"n",  U"/",  U"!",    U"?",      U"on", U"off",
                                          U"*",  U"*r", U"*g", U"*b", U"*y", U"+",    U"-",      U"flag", U"flagoff"};

// The length of the icon name after the "(" at `pos`, or 0.
std::size_t emoticon_icon(std::u32string_view c, std::size_t pos, char32_t after) {
  for (std::u32string_view name : kIcons) {
    std::size_t close = pos + 1 + name.size();
    if (close >= c.size() || c.substr(pos + 1, name.size()) != name || c[close] != ')') continue;
    char32_t following = close + 1 < c.size() ? c[close + 1] : after;
    if (following == kNone || !alphanumeric(following)) return name.size();
  }
  return 0;
}

char32_t at(std::u32string_view c, std::size_t i) { return i < c.size() ? c[i] : kNone; }

bool neutralized_before(std::u32string_view c, std::size_t i) {
  if (i == 0) return false;
  char32_t b = c[i - 1];
  if (b == ':' || b == ';') return opens_emoticon(b, at(c, i), at(c, i + 1), i >= 2 ? c[i - 2] : kNone);
  if (b == '(') {
    if (i >= 2 && c[i - 2] == ':' && !alphanumeric(at(c, i))) return true;
    return emoticon_icon(c, i - 1, kNone) > 0;
  }
  return false;
}

bool emphasis_mark(char32_t c) {
  return c == '*' || c == '_' || c == '+' || c == '^' || c == '~' || c == '-';
}

// Blanks that neither open nor close an emphasis beside a mark.
bool mark_blank(char32_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// An emphasis mark between these neighbours can neither open (it needs no
// letter or digit before it and no blank after it) nor close (no blank
// before it, no letter or digit after it).
bool inert_mark(char32_t prev, char32_t next) {
  return (alphanumeric(prev) && alphanumeric(next)) || (mark_blank(prev) && mark_blank(next));
}

// Characters a backslash before them escapes (and a second backslash).
bool escapable_by_backslash(char32_t c) {
  return c < 0x80 && c != kNone && std::string_view("!\"#%&'()*,-./:;?[]_{}@\\").find(static_cast<char>(c)) !=
                                       std::string_view::npos;
}

bool needs_escaping(char32_t ch) {
  switch (ch) {
    case '{': case '}': case '?': case '\\': case '(': case ':': case ';': case '*': case '_': case '+':
    case '-': case '^': case '~': case '!': case '|': case '[': case ']': case '&': return true;
    default: return false;
  }
}

// At a line's start, the first of the characters from i that would open
// a block there: a list marker ("*", "#" or "-" runs before a space), a
// heading ("h1." to "h6.", the dot) or a quote line ("bq.", the dot).
// A run ending the text is judged by what follows: the next text may go
// on with the run, and is then no longer at a line's start to be escaped.
std::size_t opens_block_at(std::u32string_view c, std::size_t i, char32_t x) {
  std::size_t k = i;
  while (k < c.size() && list_marker_char(c[k])) ++k;
  if (k > i && (k < c.size() ? c[k] == ' ' : (x == ' ' || x == kNone || list_marker_char(x)))) return i;
  if (i == 0 && c.size() >= 3 && c[2] == '.' &&
      ((c[0] == 'h' && c[1] >= '1' && c[1] <= '6') || (c[0] == 'b' && c[1] == 'q')))
    return 2;
  return std::u32string_view::npos;
}

// An "&" at i followed by letters or "#" and digits and a ";".
bool opens_reference(std::u32string_view c, std::size_t i) {
  std::size_t k = i + 1;
  if (k < c.size() && c[k] == '#') ++k;
  const std::size_t from = k;
  while (k < c.size() && c[k] < 0x80 && std::isalnum(static_cast<int>(c[k]))) ++k;
  return k > from && k < c.size() && c[k] == ';';
}

}  // namespace

bool list_marker_char(char32_t c) { return c == '*' || c == '#' || c == '-'; }

bool alphanumeric(char32_t c) {
  if (c == kNone) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return (c >= 0xAA && unicode::is_alphabetic(c)) || (c >= 0xB2 && unicode::is_numeric(c));
}

std::string normalize_whitespace(std::string_view raw) {
  // A line break would end the paragraph (or the list item) in Jira.
  std::string spaced = common::line_feeds::as_spaces(raw);
  std::string_view text = spaced;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string_view image_value_reference(char32_t c) { return c == '!' ? "&#33;" : c == ',' ? "&#44;" : ""; }

std::string escape_text_with(std::u32string_view c, char32_t p, char32_t x, Place place) {
  // After a line feed the text opens a line, as at a block's start.
  const bool line_start = p == kNone || p == '\n';
  if (p == '\n') p = kNone;
  std::size_t block_at = std::u32string_view::npos;
  if (line_start) {
    std::size_t k = 0;
    while (k < c.size() && c[k] == ' ') ++k;
    block_at = opens_block_at(c, k, x);
  }
  bool any = block_at != std::u32string_view::npos || place.in_image;
  for (char32_t ch : c) any = any || needs_escaping(ch);
  if (!any) return unicode::to_utf8(c);
  std::string out;
  out.reserve(c.size() + 8);
  std::size_t n = c.size();
  // Everything after a position is spaces when it is at or past this one.
  std::size_t last_non_space = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (c[k] != ' ') last_non_space = k;
  }
  std::size_t i = 0;
  while (i < n) {
    char32_t ch = c[i];
    if (i == block_at) {
      out += '\\';
      unicode::append_utf8(out, ch);
      ++i;
      continue;
    }
    if (const std::string_view ref = place.in_image ? image_value_reference(ch) : std::string_view(); !ref.empty()) {
      out += ref;
      ++i;
      continue;
    }
    if (place.in_cell && (ch == '|' || ch == '[' || ch == ']' || ch == '{' || ch == '}')) {
      // A reference: a backslash would leave the character for the row to
      // pair or split at.
      out += ch == '|' ? "&#124;" : ch == '[' ? "&#91;" : ch == ']' ? "&#93;" : ch == '{' ? "&#123;" : "&#125;";
      ++i;
      continue;
    }
    char32_t prev = i == 0 ? p : c[i - 1];
    char32_t next = i + 1 == n ? x : c[i + 1];
    auto left = [&] { return neutralized_before(c, i) ? U'a' : prev; };
    auto right = [&] {
      if (i + 1 < n) {
        if ((next == ':' || next == ';') && opens_emoticon(next, at(c, i + 2), at(c, i + 3), ch)) return U'a';
        if (next == '(' && emoticon_icon(c, i + 1, x) > 0) return U'a';
      }
      return next;
    };
    switch (ch) {
      case '!': case '&': case '*': case '+': case '-': case '[': case ']': case '^': case '_': case '|': case '~': {
        // An emphasis mark stays text only between two letters or digits,
        // or between two blanks: beside anything else (a quotation mark, a
        // "#", a non-breaking space) it may open or close an emphasis with
        // another mark of its kind further on.
        bool plain;
        if (emphasis_mark(ch)) {
          plain = inert_mark(prev, next);
        } else {
          char32_t l = left(), r = right();
          plain = l != kNone && r != kNone && is_content(l) == is_content(r) && !is_neutral(l) && !is_neutral(r);
          // "!" before a word opens an image up to the next "!", and "[" a
          // link, wherever they stand.
          if ((ch == '!' && r != kNone && !unicode::is_white_space(r)) || ch == '[') plain = false;
          if (place.in_link && (ch == ']' || ch == '|')) plain = false;
          // "&" before a name or number and ";" reads as that character.
          if (ch == '&' && opens_reference(c, i)) plain = false;
        }
        if (plain) {
          unicode::append_utf8(out, ch);
        } else if (ch == '+' || ch == '^' || ch == '~' || ch == '|') {
          // Jira has no backslash escape for these that readers agree on;
          // a character reference reads as the character everywhere.
          out += ch == '+' ? "&#43;" : ch == '^' ? "&#94;" : ch == '~' ? "&#126;" : "&#124;";
        } else {
          out += '\\';
          unicode::append_utf8(out, ch);
        }
        ++i;
        break;
      }
      case '?':
        if (next == '?') out += '\\';
        out += '?';
        ++i;
        break;
      case '{':
      case '}':
        out += '\\';
        unicode::append_utf8(out, ch);
        ++i;
        break;
      case '(': {
        if (std::size_t len = emoticon_icon(c, i, x)) {
          out += "\\(";
          out += unicode::to_utf8(c.substr(i + 1, len));
          out += ')';
          i += len + 2;
          break;
        }
        char32_t l = left();
        bool escape;
        if (next == ' ' && l == ' ') {
          escape = last_non_space <= i && x != ' ';
        } else if (!paren_boundary(l)) {
          char32_t a = at(c, i + 1), b = at(c, i + 2), d = at(c, i + 3);
          bool emoticon_inside = ((a == ':' && (b == '(' || b == ')' || b == 'D' || b == 'P')) || (a == ';' && b == ')')) &&
                                 (d == kNone || !alphanumeric(d));
          escape = !(emoticon_inside || !paren_boundary(next));
        } else {
          escape = true;
        }
        if (escape) out += '\\';
        out += '(';
        ++i;
        break;
      }
      case ':':
      case ';': {
        char32_t third = i + 2 < n ? c[i + 2] : x;
        if (opens_emoticon(ch, next, third, prev)) {
          out += '\\';
          unicode::append_utf8(out, ch);
          if (i + 1 < n) {
            unicode::append_utf8(out, c[i + 1]);
            i += 2;
          } else {
            ++i;
          }
        } else {
          unicode::append_utf8(out, ch);
          ++i;
        }
        break;
      }
      case '\\': {
        int lc = backslash_category(left());
        char32_t r = right();
        // Before a character it can escape (or another backslash: a line
        // break) a backslash would not show.
        if (lc == 2 || lc != backslash_category(r) || escapable_by_backslash(r)) out += "&bsol;";
        else out += '\\';
        ++i;
        break;
      }
      default:
        unicode::append_utf8(out, ch);
        ++i;
    }
  }
  return out;
}

}  // namespace velorin::writers::jira
