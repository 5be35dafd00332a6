// Internals of the highlighter shared by its implementation and its tests:
// compiled patterns, keyword sets and the small matching helpers.
#pragma once

#include "highlight/grammar.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::highlight {

struct CompiledRegex;  // a compiled PCRE2 pattern with its match data

struct RegexKey {
  std::string pattern;
  bool insensitive = false;
  bool minimal = false;
  auto operator<=>(const RegexKey&) const = default;
};

// The compiled form of "\A(?:P)" with the key's flags, or null when the
// pattern does not compile.
std::shared_ptr<CompiledRegex> build_regex(const RegexKey& key);

struct KeywordSet {
  std::set<std::string, std::less<>> words;  // lower-cased unless case-sensitive
  bool case_sensitive = true;
  bool contains(std::string_view word) const;
};

namespace helpers {

bool is_word_char(char32_t c);
inline bool is_word_boundary(char32_t a, char32_t b) { return is_word_char(a) != is_word_char(b); }

// Lengths in bytes of a match at the start of text.
std::optional<std::size_t> match_decimal(std::string_view text);
std::optional<std::size_t> match_octal(std::string_view text);
std::optional<std::size_t> match_hex(std::string_view text);
std::optional<std::size_t> match_float(std::string_view text);
std::optional<std::size_t> match_c_string_char(std::string_view text);
std::optional<std::size_t> match_c_char(std::string_view text);

// Replaces %0..%9 by captures; escape_regex backslashes regex metacharacters.
std::string substitute(std::string_view pattern, const std::vector<std::string>& captures,
                       bool escape_regex);

}  // namespace helpers

}  // namespace velorin::highlight
