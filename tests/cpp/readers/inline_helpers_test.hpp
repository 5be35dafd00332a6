// Helpers for the inline-parser tests: a compact rendering of inlines and
// a parse call with a given extension set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "readers/commonmark/inline.hpp"

namespace inline_test {

using velorin::core::Extension;
using velorin::core::Extensions;
namespace ast = velorin::ast;

// Str as its text (adjacent Strs split by "‖"), Space "·", SoftBreak "↵",
// LineBreak "⏎"; containers as Name(children); attributes as {#id .c k=v}.
std::string render(const ast::Inlines& inlines);

struct Doc {
  velorin::readers::commonmark::LinkRefs refs;
  velorin::readers::commonmark::NoteLabels labels;
  velorin::readers::commonmark::NoteBodies notes;
  velorin::readers::commonmark::ExampleLabels examples;
  std::int32_t counter = 0;
  bool in_note = false;
};

ast::Inlines parse_with(std::string_view text, Extensions ext, bool markdown_family, Doc& doc);
std::string parse(std::string_view text, Extensions ext, bool markdown_family);
std::string parse(std::string_view text, Extensions ext, bool markdown_family, Doc& doc);

inline const Extensions kNone{};
inline constexpr bool CM = false;  // the CommonMark family
inline constexpr bool MD = true;   // the markdown family

struct ParseCase {
  const char* text;
  Extensions ext;
  bool md;
  const char* want;
};

// Expects parse(text, ext, md) to render as `want`, case by case.
void run_cases(const std::vector<ParseCase>& cases);

}  // namespace inline_test
