#include "writers/markdown/common.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/common/entities.hpp"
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
// doubled; "&" that begins a reference gets a backslash; so do the
// characters in `also`.
void push_literal(std::string& out, std::string_view text, std::string_view also) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 == text.size() || is_ascii_punctuation(text[i + 1])) out += '\\';
    } else if (c == '&') {
      if (begins_char_reference(text.substr(i))) out += '\\';
    } else if (also.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
}

}  // namespace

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
  std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && common::uri::is_known_scheme(url.substr(0, colon)) &&
      common::uri::is_percent_escaped_uri(url, true) && common::uri::label_matches_url(label, url)) {
    // The label as shown reads back as the same label and the same URL;
    // the URL would come back as the label.
    bool bare = !label.empty();
    for (unsigned char c : label)
      if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '\\' || c == '&') bare = false;
    return "<" + std::string(bare ? label : url) + ">";
  }
  if (url.starts_with("mailto:") && url.substr(7) == label) return "<" + std::string(label) + ">";
  return std::nullopt;
}

std::string code_span(std::string_view code) {
  const std::size_t longest = longest_run(code, '`');
  // Empty code needs a space: two backticks alone are text.
  if (code.empty()) return "` `";
  std::string fence(longest + 1, '`');
  std::string out;
  out.reserve(code.size() + 2 * fence.size() + 2);
  out += fence;
  if (longest > 0) out += ' ';
  out += code;
  if (longest > 0) out += ' ';
  out += fence;
  return out;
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

}  // namespace velorin::writers::markdown_common
