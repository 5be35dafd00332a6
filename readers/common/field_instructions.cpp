/*
 * Splits a field instruction into tokens and derives from them a link target or a button's text.
 * link_target goes through parse, which separates the keyword from its arguments, and then picks
 * one of two helpers by that keyword. macro_button_text skips the tokeniser and works on
 * white-space words instead, because it returns part of the instruction as written.
 */
#include "readers/common/field_instructions.hpp"

#include "ast/unicode.hpp"
#include "readers/common/white_space.hpp"

namespace velorin::readers::field_instructions {

namespace {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool is_switch(const std::string& token) { return !token.empty() && token[0] == '\\'; }

// The first plain token is the target and later ones are ignored. The tokens a.htm, \l and s1 give
// "a.htm#s1"; \l and s1 alone give "#s1".
std::optional<std::string> hyperlink_target(const std::vector<std::string>& toks) {
  std::optional<std::string> target;
  std::optional<std::string> anchor;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const std::string& t = toks[i];
    if (!is_switch(t)) {
      if (!target) target = t;
    } else if (t == "\\l") {
      // A \l with nothing after it takes back the anchor.
      if (i + 1 < toks.size()) anchor = toks[++i];
      else anchor.reset();
    } else if (t == "\\o" || t == "\\t") {
      // A screen tip or a target frame, never the target itself.
      ++i;
    }
  }
  std::string result = target.value_or("");
  if (anchor) result += "#" + *anchor;
  if (result.empty()) return std::nullopt;
  return result;
}

// The \h may come before or after the bookmark, so the tokens are searched for it first. _Ref1 \h
// gives "#_Ref1".
std::optional<std::string> reference_target(const std::vector<std::string>& toks) {
  bool hyperlink = false;
  for (const std::string& t : toks)
    if (t.size() == 2 && t[0] == '\\' && (t[1] == 'h' || t[1] == 'H')) hyperlink = true;
  if (!hyperlink) return std::nullopt;
  for (const std::string& t : toks)
    if (!is_switch(t)) return "#" + t;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> tokens(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // Sets `len` to the byte length of the character even when it is not white; the loop over a
  // plain token relies on that to copy whole characters.
  auto white_at = [&](std::size_t at, std::size_t& len) {
    std::size_t j = at;
    char32_t c = unicode::decode_utf8(s, j);
    len = j - at;
    return unicode::is_white_space(c);
  };
  while (i < s.size()) {
    std::size_t len = 0;
    if (white_at(i, len)) {
      i += len;
      continue;
    }
    std::string tok;
    if (s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        // Only these two pairs are escapes; a backslash before another character is kept.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
          tok += s[i + 1];
          i += 2;
        } else {
          tok += s[i++];
        }
      }
      if (i < s.size()) ++i;  // the closing quote
    } else {
      while (i < s.size() && s[i] != '"' && !white_at(i, len)) {
        tok.append(s.substr(i, len));
        i += len;
      }
    }
    out.push_back(std::move(tok));
  }
  return out;
}

Instruction parse(std::string_view instruction) {
  Instruction out;
  out.rest = tokens(instruction);
  if (out.rest.empty()) return out;
  out.keyword = ascii_upper(out.rest.front());
  out.rest.erase(out.rest.begin());
  return out;
}

std::optional<std::string> link_target(std::string_view instruction) {
  Instruction field = parse(instruction);
  if (field.keyword == "HYPERLINK") return hyperlink_target(field.rest);
  if (field.keyword == "REF" || field.keyword == "PAGEREF") return reference_target(field.rest);
  return std::nullopt;
}

std::optional<std::string> macro_button_text(std::string_view instruction) {
  auto words = white_space::words(instruction);
  if (words.size() < 3 || ascii_upper(words[0]) != "MACROBUTTON") return std::nullopt;
  // The words are views into `instruction`, so pointer arithmetic gives the offset just past the
  // macro's name. In "MACROBUTTON Go Click  here" that is 14, and the text keeps its double space.
  const std::size_t from = static_cast<std::size_t>(words[1].data() + words[1].size() - instruction.data());
  return std::string(white_space::trim(instruction.substr(from)));
}

}  // namespace velorin::readers::field_instructions
