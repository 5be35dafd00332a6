// Internals of the highlighter shared by its implementation and its tests:
// compiled patterns, keyword sets and the small matching helpers.
#pragma once

#include "highlight/grammar.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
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

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct KeywordSet {
  // Lower-cased unless case-sensitive.
  std::unordered_set<std::string, StringHash, std::equal_to<>> words;
  bool case_sensitive = true;
  bool contains(std::string_view word) const;

  // Cheap rejection before hashing: word lengths and first bytes in the set.
  void index();
  std::size_t min_len = SIZE_MAX;
  std::size_t max_len = 0;
  FirstBytes first;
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
