// Plain text of inline lists and the two heading-identifier rules.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::ast {

// The characters of an inline list without formatting: text, code and TeX
// source as they are, one space per Space, SoftBreak and LineBreak, raw
// inlines and notes dropped. Nothing is trimmed or collapsed.
std::string to_plain_text(const Inlines& inlines);
void push_plain_text(const Inlines& inlines, std::string& out);
// to_plain_text cut short once the text holds more than `limit` bytes: enough
// to compare the plain text with a known text without walking all of it.
std::string plain_text_prefix(const Inlines& inlines, std::size_t limit);
// to_plain_text(inlines) == text, deciding as soon as the two differ. Past
// 64 + 8 * text.size() inlines inside the links and images of the list the
// answer is "different", so a check per level of a deep nest of links stays
// linear in all; the inlines outside them cost nothing.
bool plain_text_is(const Inlines& inlines, std::string_view text);

// The inline list stripped to Str and Quoted nodes (quotes keep their kind);
// adjacent Str nodes are not merged.
Inlines to_plain_inlines(const Inlines& inlines);
void push_plain_inlines(const Inlines& inlines, Inlines& out);

// The default identifier rule: lower-cased, only letters, numbers, "-", "."
// and "_" kept, whitespace runs joined by single "-", everything before the
// first letter dropped.
std::string slug(std::string_view text);
// The GitHub-style rule: lower-cased, alphanumerics, marks, "-" and "_"
// kept, each whitespace character becomes "-", nothing else kept.
std::string slug_gfm(std::string_view text);

}  // namespace velorin::ast
