// Whether an attribute block ("{#id .class key=value}") closes, answered for
// many blocks of one text in linear time overall.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velorin::readers::commonmark::inlines {

// Follows the entries of a block without building anything. The outcome is
// remembered for every position where an entry begins, and the ends of
// names, tokens and quoted values are looked up in tables built once, so
// that many unclosed blocks (whose entries can run over each other to the
// end of the text) are read once in all instead of once each. Agrees with
// attr::parse_attributes_bytes_with on whether a block parses.
class AttrBlockMemo {
 public:
  explicit AttrBlockMemo(std::string_view text);

  bool closes(std::size_t at);

 private:
  enum Outcome : unsigned char { kUnknown, kCloses, kFails };
  std::string_view text_;
  // First position at or after `from` in an ascending list, or the end.
  std::size_t next(const std::vector<std::uint32_t>& list, std::size_t from) const;

  std::vector<unsigned char> outcome_;        // per entry position
  std::vector<std::uint32_t> token_stops_;    // tab, LF, space and "}"
  std::vector<std::uint32_t> equals_;         // "="
  std::vector<std::uint32_t> double_quotes_;  // unescaped '"'
  std::vector<std::uint32_t> single_quotes_;  // unescaped "'"
};

}  // namespace velorin::readers::commonmark::inlines
