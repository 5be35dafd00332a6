// The Typst names of the TeX symbols (520 pairs) and Greek letters (78
// pairs), in their fixed order: maps built from them insert in this order
// and keep the first value of a key, and the inline renderer's glyph classes
// follow the symbol order too.
#pragma once

#include <span>
#include <string_view>

namespace velorin::writers::math::typst::lookup {

struct NamePair {
  std::string_view tex;    // control word without backslash
  std::string_view typst;  // Typst name, escaped character or the character itself
};

std::span<const NamePair> greek_pairs();
std::span<const NamePair> symbol_pairs();

}  // namespace velorin::writers::math::typst::lookup
