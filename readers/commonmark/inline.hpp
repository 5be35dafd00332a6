// The inline parser of the markdown reader: turns the raw text of one block
// (paragraph, heading, table cell, caption, term, metadata value) into
// document inlines. The resolution calls `parse_inlines` for every text of
// the intermediate tree; the block parser uses the link-syntax scanners
// declared in inline/scan.hpp (included here) for reference definitions.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "readers/commonmark/budgets.hpp"
#include "readers/commonmark/inline/scan.hpp"
#include "readers/commonmark/link_def.hpp"

namespace velorin::readers::commonmark {

// Normalised footnote labels (the keys of the footnote definitions).
using NoteLabels = std::set<std::string, std::less<>>;
// Footnote label to its resolved blocks.
using NoteBodies = std::map<std::string, ast::Blocks, std::less<>>;
// Example-list label to its example number.
using ExampleLabels = std::map<std::string, std::int32_t, std::less<>>;
// Footnote label to the characters a copy of its resolved blocks adds.
using NoteSizes = std::map<std::string, std::size_t, std::less<>>;

// What the resolution hands to every inline-parser call; copied by value,
// the references stay with the resolution.
struct InlineContext {
  const NoteLabels& note_labels;      // footnote references only when not empty
  const NoteBodies& notes;            // bodies of the notes made for references
  const ExampleLabels& example_labels;
  std::int32_t& citation_counter;     // shared by every nested parse of a pass
  bool in_note = false;               // footnote references yield an empty Str
  bool markdown_family = false;       // the greedy flag of the dialect
  // What note references and reference links may still copy; without it
  // (parses of texts that are not part of a conversion) nothing is counted.
  Budgets* budgets = nullptr;
  const NoteSizes* note_sizes = nullptr;  // sizes of `notes`, measured once
  // The text parsed as the input has it, tabs kept, when it held tabs: code
  // spans take their text from it.
  std::string_view with_tabs = {};
};

// Parses `text` into inlines. Never fails: incomplete constructs stay text.
ast::Inlines parse_inlines(std::string_view text, const LinkRefs& link_refs, const InlineContext& context,
                           const core::Extensions& extensions);

// `parse_inlines` with no references, notes or examples and a throwaway
// citation counter: for metadata texts.
ast::Inlines parse_meta_inlines(std::string_view text, const core::Extensions& extensions,
                                bool markdown_family);

}  // namespace velorin::readers::commonmark
