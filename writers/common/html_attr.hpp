// HTML attribute escapes, the table of known attribute names and attribute
// tokens for raw-HTML output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::writers::common::html_attr {

// Number of names in the known-attribute table.
std::size_t known_attribute_count();

// & < > as entities; the double quote as &quot; only when escape_quotes.
std::string escape_xml(std::string_view text, bool escape_quotes);
// escape_xml with quotes escaped.
std::string escape_attr(std::string_view text);
// " & ' < > as entities (the apostrophe as &#39;).
std::string escape_html_attr(std::string_view text);
// data-* and aria-* names, xmlns, xml:lang, epub:type and the table's names;
// case-sensitive.
bool is_known_attribute(std::string_view name);
// Whether every token of a "role" value is a role ARIA defines (at least one).
bool is_aria_role(std::string_view value);
// The prefix an HTML5 page puts before the attribute: "data-" for a name
// HTML does not know and for a "role" that names no ARIA role (such as the
// name of a reStructuredText role), nothing otherwise.
std::string_view html5_attribute_name(std::string_view name, std::string_view value);
// Whether the text can be written as an attribute name in HTML and XML alike:
// an XML name (letters, digits and "-_.:" and the non-ASCII name characters).
// A name written after a prefix such as "data-" may start with any name
// character. Keys come from the document unchanged, so a pair whose key fails
// this is left out rather than breaking the markup.
bool is_attribute_name(std::string_view name, bool after_prefix = false);

using Escaper = std::string (*)(std::string_view);

// " id=\"..\"", " class=\"..\"" and one " key=\"value\"" per pair, keys
// prefixed as html5_attribute_name says; values pass through the
// escaper, keys do not (a key that is no attribute name is left out). An
// empty Attr gives the empty text.
std::string render_attr_tokens(const ast::Attr& attr, Escaper escape);

}  // namespace velorin::writers::common::html_attr
