/*
 * Turns item numbers into list markers and answers questions about list and paragraph blocks. A
 * marker is made in steps: item_number finds the number, ordered_marker picks the numeral for the
 * style, and wrap_delim adds the punctuation. The block accessors rely on the caller having asked
 * the matching is_ function first.
 */
#include "writers/common/lists.hpp"

#include <algorithm>
#include <limits>

#include "ast/unicode.hpp"
#include "core/roman.hpp"
#include "writers/common/paragraph.hpp"

namespace velorin::writers::common::lists {

std::string roman(std::int32_t number, bool upper) {
  if (number < 1 || number > 3999) return std::to_string(number);
  return core::roman_numeral(number, upper);
}

std::string alpha(std::int32_t number, bool upper) {
  if (number < 1) return std::to_string(number);
  return core::letter_numeral(number, upper);
}

std::string wrap_delim(std::string_view label, ast::ListNumberDelim delim) {
  switch (delim) {
    case ast::ListNumberDelim::OneParen:
      return std::string(label) + ")";
    case ast::ListNumberDelim::TwoParens:
      return "(" + std::string(label) + ")";
    default:
      return std::string(label) + ".";
  }
}

// Number 3 in LowerRoman with TwoParens becomes "iii" and then "(iii)". Styles without a case of
// their own are written in decimal.
std::string ordered_marker(std::int32_t number, ast::ListNumberStyle style,
                           ast::ListNumberDelim delim) {
  std::string label;
  switch (style) {
    case ast::ListNumberStyle::LowerRoman: label = roman(number, false); break;
    case ast::ListNumberStyle::UpperRoman: label = roman(number, true); break;
    case ast::ListNumberStyle::LowerAlpha: label = alpha(number, false); break;
    case ast::ListNumberStyle::UpperAlpha: label = alpha(number, true); break;
    default: label = std::to_string(number); break;
  }
  return wrap_delim(label, delim);
}

std::string pad_marker(std::string_view marker, std::size_t width) {
  std::string out(marker);
  std::size_t len = unicode::count_chars(marker);
  if (len < width) out.append(width - len, ' ');
  return out;
}

bool is_text_block(const ast::Block& b) { return paragraph_inlines(b) != nullptr; }

// Dereferences the pointer unchecked, so is_text_block must hold for the block.
const ast::Inlines& text_block_inlines(const ast::Block& b) { return *paragraph_inlines(b); }

bool is_list_block(const ast::Block& b) {
  return b.kind() == ast::Block::Kind::OrderedList || b.kind() == ast::Block::Kind::BulletList;
}

// A block that is not an OrderedList is taken for a BulletList, so is_list_block must hold.
const std::vector<ast::Blocks>& list_block_items(const ast::Block& b) {
  return b.kind() == ast::Block::Kind::OrderedList ? b.as<ast::Block::OrderedList>().items
                                                   : b.as<ast::Block::BulletList>().items;
}

bool loose_items(const std::vector<ast::Blocks>& items) {
  for (const auto& item : items)
    if (!item.empty() && !item.front().is<ast::Block::Plain>()) return true;
  return false;
}

std::int32_t item_number(std::int32_t start, std::size_t index) {
  // The sum is made in 64 bits with the index capped first, so it cannot overflow. Start
  // 2147483647 with index 1 stays at 2147483647.
  const std::int64_t n = static_cast<std::int64_t>(start) +
                         static_cast<std::int64_t>(std::min<std::size_t>(index, std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

void LevelMarkers::append_to(std::string& out, NestingAllowance* nesting) const {
  // With no levels or just one there is nothing repeated to pay for, so the allowance is left
  // alone; this also keeps back() from running on an empty string.
  if (chars_.size() <= 1 || !nesting || nesting->take(chars_.size())) out += chars_;
  else out += chars_.back();
}

}  // namespace velorin::writers::common::lists
