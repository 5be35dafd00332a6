// Inline content of a man page: roff escapes, fonts, glyph names and
// interpolated strings, turned into words grouped by font.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::man::inline_ {

enum class Font : std::uint8_t { Roman, Bold, Italic, BoldItalic, Code, CodeBold, CodeItalic };

// The interpolated strings of one page, and what is left of the page's
// allowance of interpolated text (4 MiB of characters). A string may refer to
// others up to eight levels deep, so a few short definitions could otherwise
// expand to exponentially much text; once the allowance is spent, further
// interpolations produce nothing.
struct Strings {
  std::map<std::string, std::string, std::less<>> table;
  std::uint64_t interpolation_left = 0;
  // Spaces horizontal motions may make beyond their first, an allowance
  // of their own: wide motions must not leave strings none to expand.
  std::uint64_t motion_left = 0;
  // Output character translations ("tr"): a character printed as another.
  std::map<char32_t, char32_t> translations;
  // Number registers ("nr"): a value and the step "\n+" and "\n-" apply.
  struct Register {
    std::int64_t value = 0;
    std::int64_t step = 0;
    // "\n+" (sign 1) or "\n-" (sign -1) as read once; a value grown past
    // 2^40 stays where it is.
    void step_by(int sign) {
      constexpr std::int64_t kBound = std::int64_t{1} << 40;
      if (value > -kBound && value < kBound) value += sign * step;
    }
  };
  std::map<std::string, Register, std::less<>> registers;
};

struct ScanItem {
  char32_t ch;
  bool blank;  // a word gap; `ch` is the space or tab itself
  Font font;
  bool motion = false;  // a space a horizontal motion made
};

// Scans `text`, appending to `items`; the two fonts are updated in place
// (a nested string scan shares them).
void scan_into(std::string_view text, Font& current, Font& previous, std::vector<ScanItem>& items,
               Strings& strings, unsigned depth);

// Words, spaces and font runs of one line, starting in `font`.
ast::Inlines tokenize(std::string_view text, Font font, Strings& strings);
// The same, starting in `current` (with `previous` for "\fP"), which are
// left as the line's end sets them: a font change lasts past the line.
ast::Inlines tokenize_carried(std::string_view text, Font& current, Font& previous, Strings& strings);
// The characters of the scan with fonts ignored, blanks kept as written.
std::string flatten(std::string_view text, Strings& strings);
// A link's address: escapes read as text ("\-", "\e", "\(aq"), the narrow
// spaces "\|" and "\^" left out, since they only space it out in print
// and would break it.
std::string address(std::string_view text, Strings& strings);
// Both of one scan, from roman: the text flattened and tokenized, so that
// register steps ("\n+x") count once. The flat text, an item's mark, leaves
// out the spaces of motions at its ends: they only move the mark
// (‹\h'1n'\(bu› is a bullet).
std::pair<std::string, ast::Inlines> flatten_and_tokenize(std::string_view text, Strings& strings);
// The same, with the fonts updated as in tokenize_carried. A line set as it
// stands (`line_end`) drops the spaces motions leave at its end, as a
// terminal does.
std::string flatten_carried(std::string_view text, Font& current, Font& previous, Strings& strings,
                            bool line_end = false);
// The tokenized text wrapped once in `font`; empty stays empty.
ast::Inlines font_macro(Font font, std::string_view text, Strings& strings);
// The arguments tokenized and wrapped in the two fonts by turns, unspaced.
ast::Inlines alternating(std::string_view text, Font first, Font second, Strings& strings);
// "[ -f file ]" of an option synopsis request.
ast::Inlines option_synopsis(std::string_view text, Strings& strings);

// A font the formatter has, by name ("B", "BI", "CW"...) or position; none
// for an unknown name, which leaves the running font as it was.
std::optional<Font> select_font(std::string_view name);

// The list in the markup of the font, even when empty.
ast::Inlines wrap_forced(Font font, ast::Inlines list);
ast::Inline code_inline(const ast::Inlines& list);
void collect_code_text(const ast::Inlines& list, std::string& out);

std::optional<char32_t> special_char(std::string_view name);
std::optional<char32_t> bracket_char(std::string_view name);

}  // namespace velorin::readers::man::inline_
