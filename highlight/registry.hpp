// Which syntax definition highlights a language name: the built-in table,
// optional user definitions, and the caches behind every lookup.
#pragma once

#include "highlight/grammar.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::highlight {

struct BuiltinSyntax {
  std::string_view full_name;
  std::string_view short_name;
  std::vector<std::string_view> globs;
  std::int64_t priority;
  bool hidden;
};

// The 48 built-in rows, in ascending order of short name.
const std::vector<BuiltinSyntax>& builtin_syntaxes();
inline constexpr std::size_t kBuiltinSyntaxCount = 48;

// The header of a user definition, read without parsing the whole file.
struct Metadata {
  std::string name;
  std::vector<std::string> globs;
  std::int64_t priority = 0;
  bool hidden = false;
  bool operator==(const Metadata&) const = default;
};

// A light attribute scan of the first `<language` tag.
std::optional<Metadata> language_metadata(std::string_view text);
// Byte-wise glob match where '*' is the only wildcard.
bool match_glob(std::string_view pattern, std::string_view name);

class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // User definitions, in registration order (later ones win glob ties).
  void add_grammar(std::string name, std::shared_ptr<Grammar> grammar);
  void add_file(std::string name, std::string path);

  GrammarPtr resolve(std::string_view language);
  bool is_known(std::string_view language) { return resolve(language) != nullptr; }
  GrammarPtr resolve_reference(std::string_view language);
  GrammarPtr by_full_name(std::string_view lower);
  GrammarPtr by_short_name(std::string_view lower);
  GrammarPtr by_extension(std::string_view lower);
  GrammarPtr load(std::size_t index);
  void read_headers();

  // Distinguishes registries in caches kept inside shared grammars.
  std::uint64_t serial() const { return serial_; }
  // Number of entries in the resolve cache (for tests).
  std::size_t resolve_cache_size() const { return resolve_cache_.size(); }
  bool resolve_cache_has(std::string_view name) const {
    return resolve_cache_.count(std::string(name)) != 0;
  }

 private:
  struct User {
    std::string name;
    std::shared_ptr<Grammar> grammar;  // grammar source, or the filled slot
    std::string path;                  // file source when non-empty
    bool is_file = false;
    bool grammar_tried = false;
    std::optional<Metadata> header;
  };
  GrammarPtr user_grammar(User& u);
  std::string user_full_name(const User& u) const;

  std::vector<User> users_;
  bool headers_read_ = false;
  std::map<std::size_t, GrammarPtr> loaded_;
  std::map<std::string, GrammarPtr, std::less<>> resolve_cache_;
  std::map<std::string, GrammarPtr, std::less<>> reference_cache_;
  std::uint64_t serial_;
};

}  // namespace velorin::highlight
