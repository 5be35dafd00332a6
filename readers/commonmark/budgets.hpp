// What one markdown conversion may make up beyond what its input writes:
// filler cells of tables (the padding budget shared by every reader), copies
// of footnote bodies into their references, and copies of link reference
// definitions into the links that use them. A conversion creates one
// `Budgets` and hands it to every nested read (grid-table cells, metadata
// values), so a small input cannot make the tree grow with the product of
// two of its sizes.
#pragma once

#include <cstddef>

#include "ast/document.hpp"
#include "core/limits.hpp"
#include "readers/common/budget.hpp"

namespace velorin::readers::commonmark {

struct Budgets {
  // Per input byte, the characters that note and reference copies may take.
  static constexpr std::size_t kCopyFactor = core::limits::kMarkdownCopyCharsPerInputByte;
  static constexpr std::size_t kCopyMinimum = core::limits::kMarkdownCopyCharsMinimum;

  budget::PaddingBudget padding;
  // Characters of note text copied into note references; past it a
  // reference stays literal text.
  budget::Allowance note_copies;
  // Characters of destinations and titles copied into reference links and
  // images; past it a reference stays literal text.
  budget::Allowance link_copies;

  static Budgets for_input(std::size_t input_bytes) {
    const std::size_t copies = budget::scaled_allowance(input_bytes, kCopyFactor, kCopyMinimum);
    return Budgets{budget::PaddingBudget::for_input(input_bytes), budget::Allowance(copies),
                   budget::Allowance(copies)};
  }
};

// The characters a copy of `blocks` adds to the tree: every text it holds
// (words, code, URLs, attributes) plus one for each node.
std::size_t copy_size(const ast::Blocks& blocks);

}  // namespace velorin::readers::commonmark
