// Field instructions of word-processor documents (‹HYPERLINK "x" \l "y"›,
// ‹PAGEREF _Ref1 \h›, ‹MACROBUTTON name text›...), as Word packages and RTF
// both store them: their tokens, and what the fields that link somewhere or
// show text of their own make of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::readers::field_instructions {

// Quoted tokens ("..." with \" for a quote and \\ for a backslash; an
// unclosed one runs to the end) and plain ones, which end at white space or
// a quote. Switches such as \l are plain tokens.
std::vector<std::string> tokens(std::string_view instruction);

// The field's keyword (its first token, upper-cased in ASCII) and the
// tokens after it.
struct Instruction {
  std::string keyword;
  std::vector<std::string> rest;
};
Instruction parse(std::string_view instruction);

// Where the field links: HYPERLINK's target, with "#" and the anchor of its
// \l switch; "#" and the bookmark of a REF or PAGEREF that asks for a
// hyperlink (\h). Nothing for every other field, and for a HYPERLINK that
// names neither target nor anchor.
std::optional<std::string> link_target(std::string_view instruction);

// The text a MACROBUTTON field shows when it has no result: what follows
// the macro's name, as written, trimmed. Nothing for other fields or when
// no text follows the name.
std::optional<std::string> macro_button_text(std::string_view instruction);

}  // namespace velorin::readers::field_instructions
