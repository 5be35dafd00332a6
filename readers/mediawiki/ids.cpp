// Heading identifiers: the MediaWiki scheme (underscores) and the GitHub
// scheme (hyphens, emoji written as their names).
#include <unordered_map>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "readers/common/emoji.hpp"
#include "readers/common/transliterate.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

namespace {

// Entries of the emoji table by the first character of their emoji, in
// table order.
const std::unordered_map<char32_t, std::vector<std::size_t>>& emoji_by_first() {
  // The table is built on the first call and never freed, so the returned reference and the
  // indices in it stay valid until the process ends.
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, std::vector<std::size_t>>();
    for (std::size_t k = 0; k < emoji::EMOJI_TABLE.size(); ++k) {
      std::size_t i = 0;
      (*t)[unicode::decode_utf8(emoji::EMOJI_TABLE[k].emoji, i)].push_back(k);
    }
    return t;
  }();
  return *table;
}

bool is_letter(char32_t c) { return is_ascii_alpha(c) || (c >= 0x80 && unicode::is_alphabetic(c)); }

}  // namespace

// Example: "1. Big  Cat-Nap!" builds "1._big_cat_nap"; the first letter went in at offset 3, so
// the result is "big_cat_nap". Text without a letter gives an empty slug.
std::string mediawiki_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_space = false;
  std::size_t first_letter = std::string::npos;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = unicode::decode_utf8(text, i);
    if (is_white_space(c)) {
      if (!after_space) out += '_';
      // A dropped character leaves this flag alone, so "a & b" becomes "a_b", while a hyphen
      // clears it and "a - b" becomes "a___b".
      after_space = true;
    } else if (c == '-') {
      out += '_';
      after_space = false;
    } else if (is_ascii_alnum(c) || c == '_' || c == '.' ||
               (c >= 0xAA && unicode::is_alphabetic(c)) || (c >= 0xB2 && unicode::is_numeric(c))) {
      // The offset is taken in the output, before the letter is appended, because dropped
      // characters and lower-casing make input offsets differ from output offsets.
      if (first_letter == std::string::npos && is_letter(c)) first_letter = out.size();
      unicode::append_lower(out, c);
      after_space = false;
    }
  }
  if (first_letter == std::string::npos) return {};
  return out.substr(first_letter);
}

std::string emoji_to_aliases(std::string_view text) {
  const auto& by_first = emoji_by_first();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    const char32_t c = unicode::decode_utf8(text, next);
    const emoji::EmojiAlias* best = nullptr;
    if (auto it = by_first.find(c); it != by_first.end()) {
      for (std::size_t k : it->second) {
        const emoji::EmojiAlias& e = emoji::EMOJI_TABLE[k];
        // The longest emoji that matches here wins, so a sequence is not cut short by an entry
        // that is only its beginning; between equal lengths the later table entry wins.
        if (text.substr(i).starts_with(e.emoji) && (!best || e.emoji.size() >= best->emoji.size())) best = &e;
      }
    }
    if (best) {
      out += best->alias;
      i += best->emoji.size();
    } else {
      out.append(text, i, next - i);
      i = next;
    }
  }
  return out;
}

std::string Parser::heading_identifier(const ast::Inlines& inlines) {
  const bool ascii = has(core::Extension::ascii_identifiers);
  if (has(core::Extension::gfm_auto_identifiers)) {
    std::string s = ast::slug_gfm(emoji_to_aliases(ast::to_plain_text(inlines)));
    // Transliteration can bring in characters the slug rules would change or drop, so its result
    // goes through them again.
    if (ascii) s = ast::slug_gfm(transliterate::transliterate_ascii(s));
    return ids.assign_with_separator(s, '-');
  }
  // Reached only when the GitHub scheme is off: with both extensions on, that scheme wins. With
  // neither, the identifier is empty and nothing is registered in ids.
  if (has(core::Extension::auto_identifiers)) {
    std::string s = mediawiki_slug(ast::to_plain_text(inlines));
    if (ascii) s = mediawiki_slug(transliterate::transliterate_ascii(s));
    return ids.assign_with_separator(s, '_');
  }
  return {};
}

}  // namespace velorin::readers::mediawiki
