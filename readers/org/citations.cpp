// Org citations: the items of "[cite:...]" and "[cite/style:...]",
// separated by ";", each with at most one "@key" between its prefix and its
// suffix.
#include <string>
#include <vector>

#include "ast/unicode.hpp"
#include "readers/org/citation_key.hpp"
#include "readers/org/internal.hpp"

namespace velorin::readers::org {

using ast::Inline;

namespace {

ast::CitationMode mode_of(std::optional<std::string_view> style) {
  if (!style || style->empty()) return ast::CitationMode::NormalCitation;
  const std::string_view s = *style;
  if (s == "t" || s == "text" || s == "author") return ast::CitationMode::AuthorInText;
  if (s.size() >= 2 && s.starts_with("na")) return ast::CitationMode::SuppressAuthor;
  if (s.size() >= 8 && (s.starts_with("noauthor") || s.starts_with("suppress")))
    return ast::CitationMode::SuppressAuthor;
  return ast::CitationMode::NormalCitation;
}

}  // namespace

std::optional<std::vector<ast::Citation>> parse_citation_items(std::string_view items,
                                                               std::optional<std::string_view> style,
                                                               const core::Extensions& ext,
                                                               const References& refs, std::size_t depth) {
  // A citation's prefix and suffix hold no citations, as Org reads them:
  // nested ones would each carry the words of everything inside them, so a
  // chain of them grew with the square of its length.
  core::Extensions inner = ext;
  inner.remove(core::Extension::citations);
  auto inlines = [&](std::string_view text) { return parse_citation_part(text, inner, refs, depth); };
  std::vector<ast::Citation> cites;
  // Key-less items: the last one before the first key is a prefix, the
  // last one after it a suffix.
  std::string_view global_prefix, global_suffix;
  bool has_prefix = false, has_suffix = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = items.find(';', start);
    const std::string_view item =
        items.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    // The key follows the first "@" that a key character follows, as Org
    // finds it ("a@\u200Cb @k" cites k); a lone "@" is an empty key.
    std::size_t at = item.find('@');
    for (std::size_t a = at; a != std::string_view::npos; a = item.find('@', a + 1))
      if (starts_citation_key(item, a)) {
        at = a;
        break;
      }
    if (at == std::string_view::npos) {
      if (cites.empty()) {
        global_prefix = item;
        has_prefix = true;
      } else {
        global_suffix = item;
        has_suffix = true;
      }
    } else {
      std::size_t end = at + 1;
      while (end < item.size()) {
        std::size_t next = end;
        if (!is_citation_key_char(unicode::decode_utf8(item, next))) break;
        end = next;
      }
      ast::Citation c;
      c.id = item.substr(at + 1, end - at - 1);
      std::string prefix;
      if (has_prefix) {
        prefix.append(global_prefix);
        prefix.push_back(';');
        has_prefix = false;
      }
      prefix.append(item.substr(0, at));
      c.prefix = inlines(trim(prefix));
      c.suffix = inlines(trim_end(item.substr(end)));
      cites.push_back(std::move(c));
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  if (cites.empty()) return std::nullopt;
  if (has_suffix) {
    ast::Inlines& suffix = cites.back().suffix;
    if (!suffix.empty()) suffix.push_back(Inline::str(";"));
    for (Inline& x : inlines(trim(global_suffix))) suffix.push_back(std::move(x));
  }
  cites.front().mode = mode_of(style);
  return cites;
}

ast::Inlines plain_words(std::string_view text) {
  ast::Inlines out;
  std::size_t i = 0, word = std::string_view::npos;
  auto end_word = [&](std::size_t at) {
    if (word == std::string_view::npos) return;
    if (!out.empty()) out.push_back(Inline::space());
    out.push_back(Inline::str(ast::Text(text.substr(word, at - word))));
    word = std::string_view::npos;
  };
  while (i < text.size()) {
    std::size_t k = i;
    if (unicode::is_white_space(unicode::decode_utf8(text, k))) {
      end_word(i);
    } else if (word == std::string_view::npos) {
      word = i;
    }
    i = k;
  }
  end_word(text.size());
  return out;
}

}  // namespace velorin::readers::org
