// Link reference definitions of the markdown reader: collected by the block
// parser, extended by the resolution (implicit header references) and read by
// the inline parser.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velorin::readers::commonmark {

// A destination and a title, already unescaped; no attributes.
struct LinkDef {
  std::string destination;
  std::string title;
};

// Hashes labels as views, so that lookups need no key string. (Not
// declared noexcept: the map then keeps each key's hash rather than
// hashing every key again when it grows.)
struct LabelHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Keyed by the normalised label; the first definition of a label wins.
// Only looked up, never walked in order.
using LinkRefs = std::unordered_map<std::string, LinkDef, LabelHash, std::equal_to<>>;

}  // namespace velorin::readers::commonmark
