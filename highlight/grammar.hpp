// A parsed syntax definition: contexts, rules, keyword lists and item data.
// Immutable after parsing apart from per-rule caches filled on first use.
#pragma once

#include "highlight/highlighter.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velorin::highlight {

// The set of bytes a match of a rule may begin with.
struct FirstBytes {
  std::array<std::uint64_t, 4> bits{};

  static FirstBytes full() {
    FirstBytes f;
    f.bits.fill(~std::uint64_t{0});
    return f;
  }
  bool contains(unsigned char b) const { return (bits[b >> 6] >> (b & 63)) & 1; }
  void insert(unsigned char b) { bits[b >> 6] |= std::uint64_t{1} << (b & 63); }
  void insert_range(unsigned lo, unsigned hi) {  // inclusive
    for (unsigned b = lo; b <= hi && b < 256; ++b) insert(static_cast<unsigned char>(b));
  }
  void add(const FirstBytes& o) {
    for (int i = 0; i < 4; ++i) bits[i] |= o.bits[i];
  }
  bool is_full() const {
    for (auto w : bits)
      if (w != ~std::uint64_t{0}) return false;
    return true;
  }
  bool is_empty() const { return !(bits[0] | bits[1] | bits[2] | bits[3]); }
  bool operator==(const FirstBytes&) const = default;
};

struct ContextTarget {
  bool foreign = false;
  std::string name;      // Local: the context name
  std::string language;  // Foreign: the language
  std::optional<std::string> context;  // Foreign: the context, if named

  static ContextTarget parse(std::string_view text);
};

struct ContextSwitch {
  std::uint32_t pops = 0;
  std::optional<ContextTarget> target;

  static ContextSwitch parse(std::string_view text);
  bool is_stay() const { return pops == 0 && !target; }
};

enum class RuleKind : std::uint8_t {
  DetectChar, Detect2Chars, AnyChar, StringDetect, WordDetect, RegExpr,
  Keyword, Int, Float, HlCOct, HlCHex, HlCStringChar, HlCChar, RangeDetect,
  DetectSpaces, DetectIdentifier, LineContinue, IncludeRules,
};

struct Grammar;
struct CompiledRegex;
struct KeywordSet;

// Where a context switch leads, remembered per highlighter (registry id).
struct ResolvedTarget {
  std::uint64_t owner = 0;  // registry serial; 0 = not resolved yet
  const Grammar* grammar = nullptr;
  int index = -1;           // -1: does not resolve
};

struct Rule {
  RuleKind kind = RuleKind::DetectChar;
  char32_t ch = 0;
  char32_t ch1 = 0;
  std::string text;  // string, pattern or list name
  bool insensitive = false;
  bool minimal = false;
  bool include_attrib = false;
  ContextTarget target;  // IncludeRules
  std::optional<std::string> attribute;
  ContextSwitch context;
  bool look_ahead = false;
  bool first_non_space = false;
  bool dynamic = false;
  std::optional<std::uint64_t> column;
  std::vector<Rule> children;

  // Derived at assembly: the kind of the rule's own attribute.
  TokenKind attribute_kind = TokenKind::Normal;

  // Caches, filled on first use.
  mutable bool first_bytes_ready = false;
  mutable FirstBytes first_bytes_cache;
  mutable bool regex_ready = false;
  mutable std::shared_ptr<CompiledRegex> regex_cache;
  mutable std::shared_ptr<const KeywordSet> keyword_set_cache;
  mutable ResolvedTarget switch_target;   // of `context`
  mutable ResolvedTarget include_target;  // of `target` (IncludeRules)
};

struct Context {
  std::string name;
  std::string attribute;
  std::vector<Rule> rules;
  ContextSwitch line_end_context;
  ContextSwitch line_begin_context;
  std::optional<ContextSwitch> line_empty_context;
  ContextSwitch fallthrough_context;
  bool fallthrough = false;
  bool dynamic = false;

  TokenKind attribute_kind = TokenKind::Normal;
  // Union of the first-byte sets of every rule reachable from this context
  // (through includes): a byte outside it matches no rule here.
  mutable std::uint64_t rule_bytes_owner = 0;
  mutable FirstBytes rule_bytes;
  // Per byte, a bit per rule (contexts of up to 64 rules) that may start there.
  mutable std::uint64_t rule_masks_owner = 0;
  mutable std::vector<std::uint64_t> rule_masks;
  mutable ResolvedTarget line_end_target;
  mutable ResolvedTarget line_begin_target;
  mutable ResolvedTarget line_empty_target;
  mutable ResolvedTarget fallthrough_target;
};

struct KeywordInclude {
  std::string list;
  std::string target_list;
  std::string target_language;
};

struct KeywordSettings {
  bool case_sensitive = true;
  std::string weak_deliminator;
  std::string additional_deliminator;

  bool is_delimiter(char32_t c) const {
    if (c < 128) {
      if (!ascii_ready_) build_ascii_table();
      return (ascii_delimiters_[c >> 6] >> (c & 63)) & 1;
    }
    return is_delimiter_slow(c);
  }

 private:
  void build_ascii_table() const;
  bool is_delimiter_slow(char32_t c) const;
  mutable bool ascii_ready_ = false;
  mutable std::uint64_t ascii_delimiters_[2] = {0, 0};
};

struct Grammar {
  std::string name;
  std::string section;
  std::vector<std::string> extensions;
  std::int64_t priority = 0;
  bool hidden = false;
  std::vector<Context> contexts;
  std::map<std::string, std::vector<std::string>> lists;
  std::vector<KeywordInclude> keyword_includes;
  KeywordSettings keywords;
  std::map<std::string, TokenKind> item_datas;

  // First context of each name, for switch targets.
  std::unordered_map<std::string, int> context_index;

  TokenKind kind_for(std::string_view attribute) const;
  int find_context(std::string_view name) const;
};

using GrammarPtr = std::shared_ptr<const Grammar>;

// The first-byte set of a rule's matcher.
FirstBytes first_bytes_of(const Rule& rule, const KeywordSettings& keywords);
// The first-byte set of a regular-expression pattern (full when unanalysable).
FirstBytes first_bytes_of_pattern(std::string_view pattern, bool insensitive);

}  // namespace velorin::highlight
