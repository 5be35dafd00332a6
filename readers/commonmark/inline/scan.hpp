// Scanners for the pieces of markdown link syntax and the constructs that
// begin with "&" or "<": pure functions over UTF-8 source text and byte
// positions. A scan either does not match or yields newly built text and the
// position just past what it consumed. Destinations, titles and labels come
// back raw (escapes kept); `unescape_string` resolves them once afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/text.hpp"
#include "core/uri.hpp"

namespace velorin::readers::commonmark::scan {

class TextIndex;

// A scanned piece of text and the position after it.
struct Scanned {
  std::string text;
  std::size_t end;
};

// The same as a stretch of the scanned text, for callers that copy only
// what they keep.
struct ScannedView {
  std::string_view text;
  std::size_t end;
};

// The character at a byte position, or -1 at or beyond the end or off a
// character boundary.
std::int32_t char_at(std::string_view text, std::size_t pos);

// Percent-encodes the characters a link target may not hold raw.
using core::uri::escape_uri;

// The key of the link map: white-space runs collapsed to one space and
// trimmed, then full Unicode case folding.
std::string normalize_label(std::string_view text);

// Resolves backslash escapes of ASCII punctuation and character references.
std::string unescape_string(std::string_view text);

// `reach`, when given, receives the position just past the last byte the
// scan examined, matched or not, so callers can bound repeated scans.

// Link title at the opener ('"', '\'' or '(').
std::optional<Scanned> scan_title(std::string_view text, std::size_t pos, std::size_t* reach = nullptr);

// Link destination, angle ("<...>") or bare form, at its first character.
std::optional<Scanned> scan_destination(std::string_view text, std::size_t pos, std::size_t* reach = nullptr);

struct InlineTarget {
  ast::Text url;    // unescaped
  ast::Text title;  // unescaped; empty when none
  std::size_t end;    // after ")"
};
// The parenthesised target of an inline link; `pos` is at "(".
std::optional<InlineTarget> scan_inline_target(std::string_view text, std::size_t pos,
                                               std::size_t* reach = nullptr);

// A bracketed label at "[": the raw label and the position after "]".
std::optional<ScannedView> scan_following_label(std::string_view text, std::size_t pos);

// The title of a reference definition, just after its destination; the end
// is the line feed that ends the definition's line, or the end of the text.
std::optional<Scanned> scan_following_title(std::string_view text, std::size_t pos);

enum class TitleProbeKind { Found, Rejected, NotATitle, NoOpener };
struct TitleProbe {
  TitleProbeKind kind;
  std::string title;    // when found
  std::size_t end = 0;  // when found: the line feed after the title, or the end
};
TitleProbe try_reference_title(std::string_view text, std::size_t pos);

struct ReferenceDefinition {
  std::string label;        // normalised, never empty
  std::string destination;  // unescaped
  std::string title;        // unescaped; empty when none
  std::string_view rest;    // the text after the definition (a slice of the input)
};
// A link reference definition at the start of `text`. `markdown_family`
// selects the destination rule (spaces allowed in bare destinations).
std::optional<ReferenceDefinition> parse_link_reference_definition(std::string_view text,
                                                                   bool markdown_family);

// An abbreviation definition ("*[label]: text") at the start of `text`: the
// rest of the text after its line.
std::optional<std::string_view> parse_abbreviation_definition(std::string_view text);

// An HTML character reference at "&": the decoded text and the end.
std::optional<Scanned> scan_entity(std::string_view text, std::size_t pos);

// Appends `text` to `out` with its character references decoded.
void append_decoded(std::string& out, std::string_view text);

struct Autolink {
  std::string url;   // the content, or "mailto:" + content for an address
  std::string text;  // the content as written
  bool email;
  std::size_t end;   // after ">"
};
// An autolink in angle brackets at "<".
std::optional<Autolink> scan_autolink(std::string_view text, std::size_t pos);

// Raw inline HTML at "<": the end of the construct (the tag text is
// text.substr(pos, end - pos)). An index over the same text, when given,
// answers the searches for closers so that repeated scans stay cheap.
std::optional<std::size_t> scan_html_tag(std::string_view text, std::size_t pos,
                                         TextIndex* index = nullptr);

// An HTML tag name at its first character: the position after it.
std::optional<std::size_t> match_tag_name(std::string_view text, std::size_t pos);

}  // namespace velorin::readers::commonmark::scan
