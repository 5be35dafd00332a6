// Text escaping: a backslash only where the dialect's syntax could misread a
// character, so ordinary prose stays clean.
#include <string>
#include <string_view>

#include "ast/unicode.hpp"
#include "readers/common/smart_fold.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/markdown/common.hpp"
#include "writers/markdown/markdown.hpp"

namespace velorin::writers::markdown {

namespace mc = markdown_common;
using enum core::extensions::Extension;

namespace inlines {

bool starts_heading(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == '#') ++n;
  if (n < 1 || n > 6) return false;
  return n == text.size() || text[n] == ' ';
}

}  // namespace inlines

namespace {

bool bit(std::uint64_t low, core::Extension e) { return (low >> static_cast<unsigned>(e)) & 1; }

// The characters that may need a backslash.
constexpr bool special(unsigned char c) {
  switch (c) {
    case '!': case '#': case '$': case '&': case '*': case '<': case '>': case '@':
    case '[': case '\\': case ']': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

struct SpecialTable {
  bool v[256] = {};
  constexpr SpecialTable() {
    for (int i = 0; i < 256; ++i) v[i] = special(static_cast<unsigned char>(i));
  }
};
constexpr SpecialTable kSpecial;

// What a backslash escapes in the dialects without all_symbols_escapable.
bool backslash_escapable(unsigned char c) {
  return std::string_view("!#()*+-.>[\\]_`{}").find(static_cast<char>(c)) != std::string_view::npos;
}

// The scalar value ending just before byte i (0 at the start).
char32_t char_before(std::string_view s, std::size_t i) { return unicode::decode_utf8_before(s, i); }

// The scalar value starting at byte i (0 at the end).
char32_t char_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  return unicode::decode_utf8(s, i);
}

bool ends_with_ci(std::string_view text, std::size_t i, std::string_view word) {
  if (i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = text[i - word.size() + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

// The character at i would let a gfm reader link a bare URL that is text
// here: the ":" of "http://", "https://" or "ftp://", or the "." of "www.".
// Such a link takes its text raw up to white space, so a backslash after it
// or inside it would show; escaped here, the URL stays text.
bool triggers_bare_link(std::string_view text, std::size_t i) {
  if (text[i] == ':')
    return text.substr(i + 1).starts_with("//") &&
           (ends_with_ci(text, i, "http") || ends_with_ci(text, i, "https") || ends_with_ci(text, i, "ftp"));
  return text[i] == '.' && ends_with_ci(text, i, "www");
}

}  // namespace

namespace {

// Under smart punctuation the reader folds each run of hyphens into
// dashes, by the run's length alone; the dashes are written as such runs.
// So a hyphen beside another hyphen or a dash gets a backslash and stays a
// hyphen, and a run of dashes the reader would fold otherwise (an en dash
// before an em dash) is written as the dashes themselves.
constexpr std::string_view kEn = "\u2013", kEm = "\u2014";

std::size_t dash_at(std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i);
  return rest.starts_with(kEn) || rest.starts_with(kEm) ? 3 : 0;
}

// Three dots in a row read back as an ellipsis: each dot of such a run
// that no backslash escapes yet gets one.
std::string escape_dot_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 3);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] == '.') ++j;
    if (j - i >= 3) {
      for (; i < j; ++i) out += "\\.";
    } else if (j > i) {
      out.append(text.substr(i, j - i));
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string fold_smart(std::string_view input) {
  std::string dots;
  if (input.find("...") != std::string_view::npos) dots = escape_dot_runs(input);
  const std::string_view text = dots.empty() ? input : std::string_view(dots);
  if (text.find('-') == std::string_view::npos && text.find("\xE2\x80\x93") == std::string_view::npos)
    return common::smart_punct::fold(text, common::smart_punct::kAscii);
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t run = 0;  // start of the text not yet copied
  auto flush = [&](std::size_t to) {
    common::smart_punct::fold_into(out, text.substr(run, to - run), common::smart_punct::kAscii);
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '-') {
      const bool after = i > 0 && (text[i - 1] == '-' || (i >= 3 && dash_at(text, i - 3)));
      const bool before = i + 1 < text.size() && (text[i + 1] == '-' || dash_at(text, i + 1));
      if (after || before) {
        flush(i);
        out += "\\-";
        run = i + 1;
      }
      ++i;
      continue;
    }
    if (!dash_at(text, i)) {
      ++i;
      continue;
    }
    std::size_t j = i, hyphens = 0;
    for (; dash_at(text, j); j += 3) hyphens += text.substr(j).starts_with(kEm) ? 3 : 2;
    if (readers::smart_fold::fold_dash_run_thirds(hyphens) != text.substr(i, j - i)) {
      flush(i);
      out.append(text.substr(i, j - i));
      run = j;
    }
    i = j;
  }
  flush(text.size());
  return out;
}

}  // namespace

std::string State::escape_str(std::string_view input, std::uint64_t low, bool commonmark) {
  // The marks are folded after escaping: their ASCII spellings need no
  // escape, and the rules below read the same neighbours either way.
  if (bit(low, smart)) return fold_smart(escape_str(input, low & ~(std::uint64_t{1} << static_cast<unsigned>(smart)), commonmark));
  std::string_view text = input;
  // The older dialects take a backslash only before a few characters;
  // others are written as character references there, which every dialect
  // reads as the bare character.
  const bool limited = !commonmark && !bit(low, all_symbols_escapable);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t run = 0;
  const bool bare_links = commonmark && bit(low, autolink_bare_uris);
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (bare_links && (c == ':' || c == '.') && triggers_bare_link(text, i)) {
      out.append(text.substr(run, i - run));
      out += '\\';
      out += static_cast<char>(c);
      run = i + 1;
      continue;
    }
    if (!kSpecial.v[c]) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    bool esc = false;
    switch (c) {
      case '*': case '<': case '>': case '[': case ']': case '`':
        esc = true;
        break;
      case '!':
        esc = i + 1 < text.size() && text[i + 1] == '[';
        break;
      case '#': {
        // Without space_in_atx_header any "#" that reaches a line start
        // opens a heading.
        char32_t prev = char_before(text, i);
        esc = (prev == 0 || unicode::is_white_space(prev)) && (limited || inlines::starts_heading(text.substr(i)));
        break;
      }
      case '$':
        esc = bit(low, tex_math_dollars);
        break;
      case '&':
        esc = mc::begins_char_reference(text.substr(i));
        break;
      case '@': {
        char32_t prev = char_before(text, i);
        esc = bit(low, citations) && (prev == 0 || unicode::is_white_space(prev));
        break;
      }
      case '\\':
        // Doubled where it would escape what follows: before ASCII
        // punctuation and at the end of the text (the next inline's first
        // character), or everywhere when TeX commands are read.
        esc = bit(low, raw_tex) || i + 1 == text.size() || mc::is_ascii_punctuation(text[i + 1]);
        break;
      case '^':
        esc = bit(low, superscript);
        break;
      case '_':
        esc = mc::is_word_boundary(char_before(text, i), char_at(text, i + 1)) ||
              (!bit(low, intraword_underscores) && !commonmark);
        break;
      case '|':
        esc = bit(low, pipe_tables);
        break;
      case '~':
        // The commonmark dialects strike out between single tildes too.
        esc = bit(low, subscript) ||
              (bit(low, core::extensions::Extension::strikeout) && (commonmark || (i + 1 < text.size() && text[i + 1] == '~')));
        break;
      default:
        break;
    }
    if (esc && limited && !backslash_escapable(c)) {
      out += c == '<' ? "&lt;" : c == '&' ? "&amp;" : "&#" + std::to_string(c) + ";";
      continue;
    }
    if (esc) out += '\\';
    out += static_cast<char>(c);
  }
  out.append(text.substr(run));
  return out;
}

}  // namespace velorin::writers::markdown
