/*
 * Turns raw input into the line list and supplies the text measures used on it. preprocess cuts
 * the input at line ends and passes each piece through push_line, so the lines hold neither tabs
 * nor trailing white space. The other functions keep no state; the loops that decode rely on
 * decode_utf8 moving the index past what it read.
 */
#include "readers/rst/text.hpp"

#include "ast/unicode.hpp"
#include "readers/common/tabs.hpp"

namespace velorin::readers::rst {

namespace {

void push_line(Lines& out, std::string_view piece) {
  std::string line = piece.find('\t') == std::string_view::npos ? std::string(piece)
                                                                : tabs::expand_tabs(piece, 8);
  // trim_end gives a view from the same start, so its size is the length to keep.
  line.resize(trim_end(line).size());
  out.push_back(std::move(line));
}

void percent_encode(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
}

}  // namespace

Lines preprocess(std::string_view text) {
  // A byte-order mark is no part of the text: left in place it would make
  // a title on the first line one character longer than its underline.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Lines lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\n' && c != '\r') continue;
    push_line(lines, text.substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise add an empty line.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The piece after the last line end is added even when empty: "a\n" gives "a" and "", and empty
  // input gives one empty line.
  push_line(lines, text.substr(start));
  return lines;
}

std::string normalize_name(std::string_view text) {
  std::string joined;
  for (std::string_view w : split_words(text)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(w);
  }
  return unicode::to_lower(joined);
}

std::string escape_uri(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(text, i);
    bool escape = false;
    switch (c) {
      case '"': case '<': case '>': case '[': case ']': case '^': case '`': case '{': case '|': case '}':
        escape = true;
        break;
      default:
        escape = unicode::is_white_space(c);
    }
    // The source bytes are written, not the decoded character: U+00A0 becomes "%C2%A0". A "%" is
    // not escaped, so "%20" stays as it is.
    if (escape) percent_encode(out, text.substr(start, i - start));
    else out.append(text.substr(start, i - start));
  }
  return out;
}

std::size_t indent_of(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::string_view dedent(std::string_view line, std::size_t n) {
  std::size_t k = indent_of(line);
  return line.substr(k < n ? k : n);
}

bool is_blank(std::string_view text) { return white_space::is_white(text); }

std::size_t byte_offset(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  // ASCII runs advance byte by byte; a lead byte starts a new character.
  while (chars > 0 && i < s.size()) {
    // Steps over the lead byte, then the loop below over its continuation bytes (10xxxxxx): one
    // character into "éa" is byte 2.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --chars;
  }
  return i;
}

std::size_t char_count(std::string_view s) { return unicode::count_chars(s); }

char32_t first_char(std::string_view s) {
  std::size_t i = 0;
  return unicode::decode_utf8(s, i);
}

// The pieces are views into s, whose bytes must outlive them.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t word = std::string_view::npos;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(s, i);
    if (unicode::is_white_space(c)) {
      // word holds the start of the open word and npos between words, so further white space adds
      // nothing.
      if (word != std::string_view::npos) out.push_back(s.substr(word, start - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = start;
    }
  }
  if (word != std::string_view::npos) out.push_back(s.substr(word));
  return out;
}

}  // namespace velorin::readers::rst
