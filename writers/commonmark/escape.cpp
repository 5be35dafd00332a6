// Text escaping and HTML block collapsing of the CommonMark writer.
#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/commonmark/html_block.hpp"
#include "writers/commonmark/commonmark.hpp"
#include "writers/markdown/common.hpp"
#include "writers/markdown/markdown.hpp"

namespace velorin::writers::commonmark {

namespace mc = markdown_common;

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The character at byte i is white space (none there: false).
bool white_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  return unicode::is_white_space(unicode::decode_utf8(s, i));
}

bool ends_or_white(std::string_view s, std::size_t i) { return i >= s.size() || white_at(s, i); }

// The byte offsets (at most two) that a line start must escape.
void line_start_marks(std::string_view t, std::size_t& a, std::size_t& b) {
  if (t.empty()) return;
  const char f = t[0];
  if (f == '#') {
    a = 0;
  } else if (f == '+' || f == '-') {
    if (ends_or_white(t, 1)) a = 0;
  } else if (is_digit(f)) {
    std::size_t j = 0;
    while (j < t.size() && is_digit(t[j])) ++j;
    if (j <= 9 && j < t.size() && (t[j] == '.' || t[j] == ')') && ends_or_white(t, j + 1)) a = j;
  } else if (f == '(' && t.size() > 1 && is_digit(t[1])) {
    std::size_t j = 1;
    while (j < t.size() && is_digit(t[j])) ++j;
    if (j <= 9 && j < t.size() && t[j] == ')' && ends_or_white(t, j + 1)) {
      a = 0;
      b = j;
    }
  }
  // A tilde fence: "~" is not escaped elsewhere. (Runs of "-" and "="
  // are judged by the whole word: line_start_run.)
  if (a == kNone && t.starts_with("~~~")) a = 0;
}

char32_t char_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  return unicode::decode_utf8(s, i);
}

bool alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return unicode::is_alphanumeric(c);
}

}  // namespace

bool line_start_run(std::string_view line, bool under_line) {
  if (line.empty() || (line[0] != '-' && line[0] != '=')) return false;
  const char c = line[0];
  // Dashes with spaces or tabs between them are a rule.
  if (c == '-' && line.find_first_not_of("- \t") == kNone && std::count(line.begin(), line.end(), '-') >= 3)
    return true;
  const std::size_t end = line.find_first_not_of(c);
  return under_line && (end == kNone || line.find_first_not_of(" \t", end) == kNone);
}

std::string escape_str(std::string_view text, bool at_line_start) {
  std::size_t a = kNone, b = kNone;
  if (at_line_start) line_start_marks(text, a, b);
  std::string out;
  out.reserve(text.size() + 4);
  char32_t prev = 0;
  bool after_bang = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(text, i);
    bool esc = false;
    if (at == a || at == b) {
      esc = true;
    } else {
      switch (c) {
        case '*': case '<': case '>': case ']': case '`':
          esc = true;
          break;
        case '[':
          esc = !after_bang;
          break;
        case '!':
          esc = i < text.size() && text[i] == '[';
          break;
        case '#':
          esc = at == 0;
          break;
        case '&':
          esc = mc::begins_char_reference(text.substr(at));
          break;
        case '_':
          esc = mc::is_word_boundary(prev, char_at(text, i));
          break;
        case '\\':
          esc = !alnum(char_at(text, i));
          break;
        default:
          break;
      }
    }
    if (esc) out += '\\';
    out.append(text.substr(at, i - at));
    after_bang = c == '!' && esc;
    prev = c;
  }
  return out;
}

std::string title_attr(std::string_view title) { return markdown::inlines::title_attr(title); }

namespace {

// The line of `html` that starts at `start`, without its line feed.
std::string_view line_at(std::string_view html, std::size_t start) {
  std::size_t end = html.find('\n', start);
  return html.substr(start, end == kNone ? kNone : end - start);
}

// A textarea decodes character references, so "&#10;" is a line feed there,
// and readers of older CommonMark end a textarea block at a blank line: the
// reference is the form every reader keeps whole. Of the tags that open a
// marker-closed block, only textarea begins with a "t".
bool is_textarea(int kind, std::string_view line) {
  return kind == 1 && line.size() > 1 && (line[1] == 't' || line[1] == 'T');
}

// The length of the leading HTML blocks of `html` that only an end marker
// closes (script, pre, style, comments, processing instructions,
// declarations, CDATA), up to the end of the line holding the last one's
// marker; a block left open runs to the end of the text. A blank line does
// not end these blocks, and character references inside them are not
// decoded (a script would get "&#10;" in its code), so their blank lines
// stay as they are. A block of this kind on the line right after another's
// marker opens there too.
std::size_t marker_closed_prefix(std::string_view html) {
  namespace hb = readers::commonmark::html_block;
  std::size_t kept = 0;
  for (std::size_t start = 0;;) {
    std::string_view line = line_at(html, start);
    std::size_t indent = 0;
    while (indent < 3 && indent < line.size() && line[indent] == ' ') ++indent;
    const int kind = hb::marker_closed_kind(line.substr(indent));
    if (kind == 0 || is_textarea(kind, line.substr(indent))) return kept;
    while (!hb::closes(kind, line) && start + line.size() < html.size()) {
      start += line.size() + 1;
      line = line_at(html, start);
    }
    kept = start + line.size();
    if (kept == html.size()) return kept;
    start = kept + 1;
  }
}

}  // namespace

std::string collapse_html_block(std::string_view html) {
  std::string out;
  out.reserve(html.size() + 8);
  // The kept prefix ends before a line feed, so the pairs after it are the
  // ones a scan of the whole text would find.
  const std::size_t kept = marker_closed_prefix(html);
  out.append(html.substr(0, kept));
  for (std::size_t i = kept; i < html.size(); ++i) {
    if (html[i] == '\n' && i + 1 < html.size() && html[i + 1] == '\n') {
      out += "\n&#10;";
      ++i;
    } else {
      out += html[i];
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace velorin::writers::commonmark
