// URI tests and escapes: when a link may be printed as a bare URI or an
// autolink, and percent-escaping of link targets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/uri.hpp"

// Link texts only pass through here by reference: the tree itself is left
// to the files that walk it.
namespace velorin::ast {
class Inline;
using Inlines = std::vector<Inline>;
}  // namespace velorin::ast

namespace velorin::writers::common::uri {

// Number of names in the registered-scheme table.
std::size_t known_scheme_count();

// Tab, line feed, form feed, carriage return, space and " < > [ ] ^ ` { | }
// become %XX; the readers escape link targets the same way.
using core::uri::escape_uri;
// An ASCII letter followed by ASCII letters, digits, '+', '-' or '.'.
bool is_uri_scheme(std::string_view text);
// The ASCII-lower-cased scheme is a registered URI scheme name.
bool is_known_scheme(std::string_view scheme);
// The label equals the URL byte for byte, or equals the URL after
// percent-decoding (a malformed escape or invalid UTF-8 gives false).
bool label_matches_url(std::string_view label, std::string_view url);
// The same for a link's text as plain text, decided without building that
// text: the text of a link nests links of its own, and a copy of it per
// level would make the nesting quadratic.
bool label_matches_url(const ast::Inlines& label, std::string_view url);
// Every character is an unreserved or reserved URI character or a %XX
// escape; characters above U+007F pass only when allowed.
bool is_percent_escaped_uri(std::string_view text, bool allow_non_ascii);
// A known scheme before the first colon and a percent-escaped whole text.
bool is_uri(std::string_view text);
// The link target without the spaces and control characters around it,
// which URL parsers drop; office programs read a target that keeps them as
// a path, or leave the link out.
inline std::string_view trimmed_target(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  return url;
}

}  // namespace velorin::writers::common::uri
