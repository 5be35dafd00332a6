// The "typst" output format: markup for the Typst typesetter, with its own
// escaping, line rules, tables, figures, labels and math.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/interfaces.hpp"

namespace velorin::writers::typst {

// Converts one TeX formula to Typst math and its label, or gives nothing
// (the TeX is then written as escaped literal text).
using MathToTypst = std::optional<std::pair<std::string, std::optional<std::string>>> (*)(std::string_view tex,
                                                                                         bool display);

class TypstWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override;
  bool body_ends_with_newline() const override { return true; }
  bool renders_own_toc() const override { return true; }
  bool toc_link_anchors() const override { return true; }
  bool template_numbers_sections() const override { return true; }
};

// The body of the document with formulas converted by `math`.
std::string render_body(const ast::Document& document, const core::WriterOptions& options, MathToTypst math);

// The Typst label of an identifier: "<id>" when Typst reads it as one,
// else a #label call with the white space runs joined by single spaces.
std::optional<std::string> label(std::string_view identifier);

namespace escape {
// Text written right after other text, with nothing visible between (an
// empty span, a span without markup), joins it in Typst's reading: `glued`
// carries the end of what was written before across, so that pairs
// spelled over the two ("/" "/", "-" "-", "-" "?") are escaped as within
// one text, and is left holding this text's end.
struct Glued {
  char32_t last = 0;       // 0: no text right before
  bool bare = false;       // a hyphen written as itself, unescaped
  bool escape_last = false;  // set: the text before must escape its last character
  // Right after a call ("#emph[...]", "#raw(...)"), which a parenthesis,
  // a semicolon or a full stop and a name would continue.
  bool after_call = false;
  // A full stop written bare right after a call: a name next would make it
  // a field of the call.
  bool call_dot = false;
};
// Document text escaped for Typst markup; `after_space` and `first` tell
// where the text stands in its inline list. With `colons`, a colon is
// escaped too: in a term's text it would end the term.
std::string escape_text(std::string_view text, bool after_space, bool first, bool smart, Glued* glued = nullptr,
                        bool colons = false);
// Backslashes and double quotes escaped, for string literals; line feeds
// and carriage returns too, so that the string stays on one line and the
// indentation of a list item or cell adds nothing to it.
std::string escape_string(std::string_view text);
// Trailing zeros, then trailing full stops, dropped from a decimal number.
std::string trim_decimals(std::string text);
// An image width or height: pixels become inches, percentages gain a
// decimal, anything else passes unchanged.
std::string dimension(std::string_view value);
}  // namespace escape

}  // namespace velorin::writers::typst
