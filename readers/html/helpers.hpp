// Small operations the HTML converter shares: attributes, raw tags, inline
// lists in normal form, checkbox, small-caps and math-script tests, images
// and the percent-encoding of addresses.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "readers/html/tree.hpp"

namespace velorin::readers::html::convert::helpers {

ast::Attr extract_attr(const tree::Element& e, std::initializer_list<std::string_view> skip = {});
// The same, and the first value of each skipped name into `taken` (one per
// name, in order; empty where absent), in one pass over the attributes.
ast::Attr extract_attr(const tree::Element& e, std::initializer_list<std::string_view> skip,
                       std::optional<std::string_view>* taken);
void merge_attr(ast::Attr& target, ast::Attr other);
ast::ListAttributes list_attributes(const tree::Element& e);

std::string open_tag(const tree::Element& e);
std::string close_tag(std::string_view name);

void push_text(ast::Inlines& out, std::string_view text);
void push_str(ast::Inlines& out, std::string_view text);
void push_break(ast::Inlines& out, bool newline);
void absorb(ast::Inlines& out, ast::Inline inline_);
void merge_adjacent_formatting(ast::Inlines& out, ast::Inline inline_);
ast::Inlines trim_inlines(ast::Inlines list);
// The inlines of `from` (leading and trailing breaks left out with `trim`)
// in a list of their exact size, so that the node they go into keeps it as
// it is; `from` is left empty with its storage, to be filled again.
ast::Inlines take_exact(ast::Inlines& from, bool trim);
// The same for the inlines from `begin` to `end`.
ast::Inlines take_exact(ast::Inlines& from, std::size_t begin, std::size_t end);
void flush(ast::Inlines& pending, ast::Blocks& blocks);
// Appends `text` with each run of white space as one space.
void collapse_ws(std::string_view text, std::string& out);
// Turns CR LF and a lone CR into LF, in place; a text without CR is only
// searched.
void line_feeds(std::string& text);

bool is_checkbox(const tree::Element& e);
// A control or picture that a browser shows but whose content the reader
// keeps no text of: an input box (not a hidden one), a drawing, a frame.
bool shows_without_text(const tree::Element& e);
bool contains_checkbox(std::span<const tree::Node> nodes);
bool is_small_caps(const tree::Element& e);
std::optional<ast::MathType> math_script_type(const tree::Element& e);
ast::Inline image(const tree::Element& e);

// White space and the characters " < > [ ] ^ ` { | } as %XX per UTF-8 byte.
std::string escape_uri(std::string_view text);
// The same as document text, without an intermediate copy for plain addresses.
ast::Text uri_text(std::string_view text);

}  // namespace velorin::readers::html::convert::helpers
