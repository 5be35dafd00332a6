// Small interpreters of Word markup: integers, toggles, list levels, style
// names, package paths, note index and indentation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "readers/docx/blocks.hpp"
#include "readers/docx/converter.hpp"

namespace velorin::readers::docx::helpers {

// A signed 32-bit decimal with an optional sign, blanks around it allowed.
std::optional<std::int32_t> parse_int(std::string_view text);
ToggleSet read_toggles(const Element& rpr);
// The level `level` of a definition or an override, as written in `lvl`.
LevelDef read_level(const Element& lvl, std::int32_t level);
// Whether `level` is one a list paragraph can be at: Word's 0 to 8, and the
// tenth that LibreOffice keeps.
inline bool numbering_level(std::int32_t level) { return level >= 0 && level < blocks::kNumberingLevels; }
// A level as a definition or an override writes it: a negative one is level
// 0, as LibreOffice reads it.
inline std::int32_t written_level(std::int32_t level) { return level < 0 ? 0 : level; }
// A list paragraph's level: one outside the levels is level 0, as
// LibreOffice reads it (-1, 10, 2147483647).
inline std::int32_t item_level(std::int32_t level) { return numbering_level(level) ? level : 0; }
// The `val` of the first child called `name`, if any.
std::optional<std::string_view> child_val(const Element& e, std::string_view name);
// Reads into `levels` the levels an instance writes out in place of its
// definition's (when `take_levels`; the tenth only when `tenth`, the
// definition writing one too), and returns the starts it restarts levels
// at, by level.
std::map<std::int32_t, std::int32_t> apply_level_overrides(const Element& num, LevelMap& levels, bool take_levels,
                                                            bool tenth);
// Level 1 to 9 of a trimmed, lower-cased "heading N" name.
std::optional<std::int32_t> heading_level(std::string_view plain_name);
bool is_builtin_style(std::string_view plain_name);
// Trimmed and lower-cased, the form every style-name test compares.
std::string plain_style_name(std::string_view name);
std::string style_class(std::string_view name);
ast::Attr custom_style_attr(std::string_view name);
std::string normalize_part(std::string_view target, std::string_view base);
void index_notes(const Element& root, std::string_view element_name,
                 std::map<std::string, const Element*, std::less<>>& notes);
std::int32_t net_left_indent(const Element* ppr);
// The branch of alternative content to read: the fallback, the form every
// reader understands, else the first choice.
const Element* alternate_content(const Element& alternatives);
// Whether a table look marks the first row as a header: bit 0x0020 of a
// hexadecimal `val`, else the `firstRow` switch.
bool table_look_first_row(const Element& look);
// The size attributes of a picture: width and height from its extent.
ast::Attr image_attr(const Element& picture);
// A positive EMU count as inches: "1.0in", "0.5in".
std::string emu_to_inches(std::int64_t emu);
// A picture's relationship target as a path below "word/".
std::string normalize_target(std::string_view target);
std::string mime_for(std::string_view path);
// A hexadecimal character code: optional "+", digits, a scalar value.
std::optional<char32_t> parse_char_code(std::string_view text);

}  // namespace velorin::readers::docx::helpers
