// The reader entry: tabs, comments and behaviour switches handled over the
// whole page, then the block parser, the category paragraph and the
// switches as metadata.
#include <algorithm>
#include <array>

#include "ast/unicode.hpp"
#include "readers/mediawiki/mediawiki.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

namespace {

// The behaviour switches, written __WORD__ in a page.
constexpr std::array<std::string_view, 20> kSwitches = {
    "ARCHIVEDTALK", "DISAMBIG", "EXPECTUNUSEDCATEGORY", "EXPECTUNUSEDTEMPLATE", "FORCETOC",
    "HIDDENCAT", "INDEX", "NEWSECTIONLINK", "NOCC", "NOCONTENTCONVERT",
    "NOEDITSECTION", "NOGALLERY", "NOGLOBAL", "NOINDEX", "NONEWSECTIONLINK",
    "NOTC", "NOTITLECONVERT", "NOTOC", "STATICREDIRECT", "TOC"};

// Copies a verbatim region starting at i unchanged and moves i past it.
bool copy_verbatim(TextIndex& index, std::size_t& i, std::string& out) {
  const Chars chars = index.chars();
  if (chars[i] != '<' || !index.hints().tag_possible(i)) return false;
  auto end = verbatim_region_end(index, i);
  if (!end) return false;
  for (; i < *end && i < chars.size(); ++i) unicode::append_utf8(out, chars[i]);
  return true;
}

}  // namespace

// Tabs outside verbatim regions become spaces to the next stop of four;
// <pre>, highlighted source, <nowiki> and <math> keep theirs, as the wiki
// passes them on (a formula's source keeps the characters it was given).
std::string expand_tabs(std::string_view text) {
  if (text.find('\t') == std::string_view::npos) return std::string(text);
  const std::u32string chars = unicode::to_utf32(text);
  TextIndex index(chars);
  std::string out;
  out.reserve(text.size() + 16);
  unsigned column = 0;
  for (std::size_t i = 0; i < chars.size();) {
    const std::size_t from = i;
    if (copy_verbatim(index, i, out)) {
      for (std::size_t k = from; k < i; ++k) column = chars[k] == '\n' ? 0 : column + 1;
      continue;
    }
    const char32_t c = chars[i++];
    if (c == '\t') {
      const unsigned spaces = 4 - column % 4;
      out.append(spaces, ' ');
      column += spaces;
    } else {
      unicode::append_utf8(out, c);
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return out;
}

std::string strip_comments(std::string_view text) {
  if (text.find("<!--") == std::string_view::npos) return std::string(text);
  const std::u32string chars = unicode::to_utf32(text);
  TextIndex index(chars);
  const std::size_t n = chars.size();
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < n) {
    if (copy_verbatim(index, i, out)) continue;
    if (chars[i] == '<' && i + 3 < n && chars[i + 1] == '!' && chars[i + 2] == '-' && chars[i + 3] == '-') {
      // The first "-->" from i + 4 on closes it, so "<!-->" does not.
      const std::size_t j = index.next_comment_close(i + 4);
      if (j == kNone) {
        out += '<';
        ++i;
        continue;
      }
      const bool line_start = i == 0 || chars[i - 1] == '\n';
      const std::size_t a = j + 3;
      if (a == n) break;
      const bool lf_after = chars[a] == '\n';
      if (line_start && lf_after) {
        i = a + 1;  // a line holding only the comment disappears
      } else if (line_start || lf_after) {
        i = a;
      } else {
        out += ' ';
        i = a;
      }
      continue;
    }
    unicode::append_utf8(out, chars[i]);
    ++i;
  }
  return out;
}

std::pair<std::string, std::vector<std::string>> extract_behavior_switches(std::string_view text) {
  std::vector<std::string> switches;
  if (text.find("__") == std::string_view::npos) return {std::string(text), switches};
  const std::u32string chars = unicode::to_utf32(text);
  TextIndex index(chars);
  const std::size_t n = chars.size();
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < n) {
    if (copy_verbatim(index, i, out)) continue;
    if (chars[i] == '_' && i + 2 < n && chars[i + 1] == '_') {
      std::size_t w = i + 2;
      std::string word;
      while (w < n && chars[w] >= 'A' && chars[w] <= 'Z') word.push_back(static_cast<char>(chars[w++]));
      if (!word.empty() && w + 1 < n && chars[w] == '_' && chars[w + 1] == '_' &&
          std::find(kSwitches.begin(), kSwitches.end(), word) != kSwitches.end()) {
        std::string name = word;
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(c - 'A' + 'a'); });
        if (std::find(switches.begin(), switches.end(), name) == switches.end()) switches.push_back(name);
        i = w + 2;
        if (out.empty() || out.back() == '\n')
          while (i < n && (chars[i] == ' ' || chars[i] == '\t')) ++i;
        continue;
      }
    }
    unicode::append_utf8(out, chars[i]);
    ++i;
  }
  return {std::move(out), std::move(switches)};
}

core::Result<ast::Document> MediawikiReader::read(std::string_view input, const core::ReaderOptions& options) const {
  // Each stage's text goes once the next is made: only the code points stay
  // for the parse.
  std::u32string chars;
  std::vector<std::string> switches;
  {
    std::string text = expand_tabs(input);
    text = strip_comments(text);
    auto extracted = extract_behavior_switches(text);
    std::string().swap(text);
    switches = std::move(extracted.second);
    chars = unicode::to_utf32(extracted.first);
  }

  Parser parser(options.extensions, input.size());
  ast::Document doc;
  doc.blocks = parser.parse_blocks(chars);
  if (!parser.categories.empty()) {
    ast::Inlines line;
    for (std::size_t k = 0; k < parser.categories.size(); ++k) {
      if (k) line.push_back(ast::Inline::space());
      line.push_back(std::move(parser.categories[k]));
    }
    doc.blocks.push_back(ast::Block::para(std::move(line)));
  }
  for (const std::string& name : switches) doc.meta.insert(ast::Text(name), ast::MetaValue::boolean(true));
  return doc;
}

}  // namespace velorin::readers::mediawiki
