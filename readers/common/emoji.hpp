// Emoji aliases: the names written between two colons, and their emoji.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velorin::readers::emoji {

struct EmojiAlias {
  std::string_view alias;
  std::string_view emoji;  // UTF-8: one character, possibly followed by U+FE0F
};

// Every (alias, emoji) pair, sorted by the bytes of the alias.
extern const std::span<const EmojiAlias> EMOJI_TABLE;

// Exact, case-sensitive lookup of an alias given without colons.
std::optional<std::string_view> lookup(std::string_view alias);

}  // namespace velorin::readers::emoji
