// Typographic folding shared by the readers that support smart punctuation:
// hyphen runs to dashes, dot runs to ellipses, and the neighbour tests that
// decide whether a straight quote may open or close a quotation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::readers::smart_fold {

// Absent characters (outside the text) are std::nullopt.
bool is_punct_opt(std::optional<char32_t> c);  // neither alphanumeric nor white space
bool is_ws_opt(std::optional<char32_t> c);     // absent counts as white space

// May the quote at chars[i] open a quotation.
bool left_flanking(std::u32string_view chars, std::size_t i);
// May the quote at chars[i] close a quotation.
bool can_close_quote(std::u32string_view chars, std::size_t i, char32_t quote);

// n / 3 ellipses followed by n mod 3 full stops.
std::string fold_ellipsis_run(std::size_t n);
// Em dashes first, then a hyphen or an en dash for the remainder.
std::string fold_dash_run_greedy(std::size_t n);
// Em and en dashes only, never a hyphen (n at least 2).
std::string fold_dash_run_thirds(std::size_t n);

}  // namespace velorin::readers::smart_fold
