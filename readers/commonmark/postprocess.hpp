// Small text and block operations of the markdown block parser: code info
// strings, raw TeX environment names, ordered-list continuation, table
// captions and line helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "readers/commonmark/cursor.hpp"
#include "readers/commonmark/ir.hpp"
#include "readers/common/white_space.hpp"

namespace velorin::readers::commonmark::postprocess {

using core::extensions::Extensions;

ast::Attr fence_attr(std::string_view info, const Extensions& ext);
std::optional<std::string> raw_block_format(std::string_view info);
std::optional<std::string> raw_tex_env_name(std::string_view text, std::string_view keyword);
bool continues_ordered(std::uint8_t list_style, const cursor::ListMarker& marker);
void attach_table_captions(IrBlocks& blocks, const Extensions& ext);
bool set_table_caption(IrBlocks& blocks, std::size_t j, std::string caption, const Extensions& ext);
void tighten_last_block(IrBlocks& blocks);
std::string strip_one_trailing_newline(std::string_view text);
bool single_line(std::string_view text);
std::string_view last_nonempty_line(std::string_view text);

// Unicode white-space trimming, shared by the block parser.
using white_space::is_white;
using white_space::trim;
using white_space::trim_end;
using white_space::trim_start;

}  // namespace velorin::readers::commonmark::postprocess
