// Character escaping for running text, URLs and cross-reference labels.
#include <array>

#include "ast/unicode.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;  // no next character

// The TeX ligatures of the typographic marks.
constexpr common::smart_punct::Spellings kLigatures{"--", "---", "`", "'", "``", "''", "\\ldots"};

// Bytes escape_smart may change; everything else is copied in runs.
constexpr auto kTextEscape = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("#$%&_{}- `[]^\\<>|'~")) t[c] = true;
  for (int b = 0x80; b < 256; ++b) t[b] = true;
  return t;
}();

bool needs_text_escape(unsigned char b) { return kTextEscape[b]; }

// What ends a command word such as \textless before the next character.
void terminator(std::string& out, char32_t next, bool code) {
  if (code || next == kNone) {
    out += "{}";
  } else if ((next < 0x80 && ((next | 0x20) >= 'a' && (next | 0x20) <= 'z')) || unicode::is_alphabetic(next)) {
    out += ' ';
  } else if (unicode::is_white_space(next)) {
    out += "{}";
  }
}

char32_t peek(std::string_view text, std::size_t i) {
  if (i >= text.size()) return kNone;
  return unicode::decode_utf8(text, i);
}

}  // namespace

void escape_smart_into(std::string& out, std::string_view text, bool code, bool smart, bool protect_specials) {
  const bool literal = code || !smart;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t clean = common::clean_prefix_len(text.substr(i), needs_text_escape);
    if (clean) {
      out.append(text, i, clean);
      i += clean;
      if (i >= n) break;
    }
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(text, i);
    char32_t next = peek(text, i);
    auto command = [&](std::string_view word) {
      out += word;
      terminator(out, next, code);
    };
    switch (c) {
      case '#': case '%': case '&': case '_':
        // A link's text is set where these four are bare characters, which
        // a heading there would write into the table of contents as such.
        if (protect_specials) out += "\\protect";
        [[fallthrough]];
      case '$': case '{': case '}':
        out += '\\';
        out += static_cast<char>(c);
        break;
      case '-':
        if (next == '-' || (!literal && (next == 0x2013 || next == 0x2014)))
          out += "-\\/";
        else
          out += '-';
        break;
      case ' ': out += code ? "\\ " : " "; break;
      case '`': out += code ? "\\textasciigrave{}" : "`"; break;
      case 0xA0: out += '~'; break;
      case '[': out += "{[}"; break;
      case ']': out += "{]}"; break;
      case '^': out += "\\^{}"; break;
      case '\\': command("\\textbackslash"); break;
      case '<': command("\\textless"); break;
      case '>': command("\\textgreater"); break;
      case '|': command("\\textbar"); break;
      case '\'': command("\\textquotesingle"); break;
      case '~': command("\\textasciitilde"); break;
      case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2026:
        if (literal) {
          out.append(text, start, i - start);
          break;
        }
        out += *common::smart_punct::spelling(c, kLigatures);
        if (c == 0x2026) {
          terminator(out, next, false);
        } else if (common::smart_punct::is_curly_quote(c) && (next == '`' || common::smart_punct::is_curly_quote(next))) {
          // Two quote marks in a row would merge into another ligature.
          out += "\\,";
        }
        break;
      default:
        out.append(text, start, i - start);
    }
  }
}

std::string escape_smart(std::string_view text, bool code, bool smart, bool protect_specials) {
  std::string out;
  escape_smart_into(out, text, code, smart, protect_specials);
  return out;
}

void percent_encode(char32_t c, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes = unicode::to_utf8(c);
  for (unsigned char b : bytes) {
    out += "\\%";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

std::string escape_url(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  std::size_t i = 0;
  while (i < url.size()) {
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(url, i);
    switch (c) {
      case '#': out += "\\#"; break;
      case '%': out += "\\%"; break;
      case '\\': out += '/'; break;
      case ' ': case '"': case '<': case '>': case '[': case ']': case '^': case '`': case '{': case '|': case '}':
        percent_encode(c, out);
        break;
      default:
        if (c < 0x20 || c >= 0x80)
          percent_encode(c, out);
        else
          out.append(url, start, i - start);
    }
  }
  return out;
}

// Headings, spans, Divs and code label their identifier with to_label, so
// a link to the identifier names the same label, whatever characters it
// holds.
std::string cross_reference_label(std::string_view target) { return to_label(target); }

}  // namespace velorin::writers::latex
