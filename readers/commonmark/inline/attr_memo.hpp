// Whether an attribute block ("{#id .class key=value}") closes, answered for
// many blocks of one text in linear time overall.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velorin::readers::commonmark::inlines {

// Follows the entries of a block without building anything and remembers
// the outcome for every position where an entry begins, so that many
// unclosed blocks (whose quoted values can run over each other to the end
// of the text) are read once in all instead of once each. Agrees with
// attr::parse_attributes_bytes_with on whether a block parses.
class AttrBlockMemo {
 public:
  explicit AttrBlockMemo(std::string_view text) : text_(text), outcome_(text.size() + 1, kUnknown) {}

  bool closes(std::size_t at);

 private:
  enum Outcome : unsigned char { kUnknown, kCloses, kFails };
  std::string_view text_;
  std::vector<unsigned char> outcome_;  // per entry position
};

}  // namespace velorin::readers::commonmark::inlines
