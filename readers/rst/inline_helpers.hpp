// Text to inline nodes, shared by the inline parser and the places that turn
// raw text into inlines directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast/document.hpp"

namespace velorin::readers::rst::inline_helpers {

// Appends the words of `text` as Str nodes: a space or TAB gives one Space
// (never after a Space or SoftBreak), a line feed always a SoftBreak; every
// other character, other white space included, belongs to a word.
void push_text(ast::Inlines& out, std::string_view text);

// Space and SoftBreak nodes removed from both ends.
void strip_breaks(ast::Inlines& inlines);

// Escapes removed: a backslash before white space goes with it, before any
// other character leaves that character; a final backslash stays.
std::string remove_escapes(std::string_view text);
// Text without markup: escapes removed, words, breaks trimmed at both ends.
ast::Inlines literal_text(std::string_view text);

// A role name between two colons at index i: (name, index after the second
// colon).
std::optional<std::pair<std::string, std::size_t>> parse_role(std::u32string_view chars, std::size_t i);

// "label <uri>": the label and the URI as written, both trimmed; without a
// final "<...>" the whole text is the label.
std::pair<std::string, std::optional<std::string>> split_embedded_uri(std::string_view text);

// An embedded address as its reader gives it: escapes undone, white space
// that is not escaped dropped.
std::string embedded_address(std::string_view raw);

// An embedded URI written over several lines: the white space of each line
// break is no part of it.
std::string join_broken_uri(std::string_view uri);

}  // namespace velorin::readers::rst::inline_helpers
