// List markers and the kinds of list and paragraph blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "writers/common/nesting.hpp"

namespace velorin::writers::common::lists {

// Roman numeral for 1..3999, the signed decimal number otherwise.
std::string roman(std::int32_t number, bool upper);
// Bijective base-26 letters (1 a, 26 z, 27 aa) for numbers >= 1, the signed
// decimal number otherwise.
std::string alpha(std::int32_t number, bool upper);
// "{}." for DefaultDelim and Period, "{})" for OneParen, "({})" for TwoParens.
std::string wrap_delim(std::string_view label, ast::ListNumberDelim delim);
// The number of item `index` (from 0) of a list starting at `start`,
// saturating at the largest 32-bit value.
std::int32_t item_number(std::int32_t start, std::size_t index);
std::string ordered_marker(std::int32_t number, ast::ListNumberStyle style,
                           ast::ListNumberDelim delim);
// Pads with spaces to the width counted in characters (not columns).
std::string pad_marker(std::string_view marker, std::size_t width);
// A list is loose when some item is non-empty and does not open with a Plain.
bool loose_items(const std::vector<ast::Blocks>& items);

// A Plain or a Para, and its inlines.
bool is_text_block(const ast::Block& block);
const ast::Inlines& text_block_inlines(const ast::Block& block);
// An OrderedList or a BulletList, and its items.
bool is_list_block(const ast::Block& block);
const std::vector<ast::Blocks>& list_block_items(const ast::Block& block);

// The markers of nested list levels where an item's line repeats the
// character of every enclosing level ("*#*" is a bullet item in an ordered
// item in a bullet item): one character a level. The allowance pays for the
// repeated characters; past it an item shows its own level's alone.
class LevelMarkers {
 public:
  void push(char marker) { chars_.push_back(marker); }
  void pop() { chars_.pop_back(); }
  // The marker of an item of the innermost level.
  void append_to(std::string& out, NestingAllowance* nesting) const;

 private:
  std::string chars_;
};

}  // namespace velorin::writers::common::lists
