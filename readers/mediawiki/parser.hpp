// The working state of one MediaWiki read and the operations of its block
// parser, inline lexer and clean-up passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/limits.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/mediawiki/scan.hpp"

namespace velorin::readers::mediawiki {

// Nested block parses, and nested inline parses, beyond which text is
// taken as it is.
inline constexpr std::uint32_t kMaxDepth = core::limits::kMediaWikiNesting;

// A token of the inline lexer.
struct Apostrophes {
  std::size_t run;  // 2 or more
};
struct HtmlBlock {
  std::string source;  // a block-level tag as written
};
struct ParaBreak {};
using Tok = std::variant<ast::Inline, Apostrophes, HtmlBlock, ParaBreak, ast::Block>;

// One line of a list: its markers (#, *, : and ;) and the rest, trimmed;
// or colons and the table they indent.
struct ListItem {
  std::u32string markers;
  std::string text;
  std::optional<ast::Block> table = std::nullopt;
};

// What "[" starts: an inline to place (none for a category link) and the
// position after the construct.
struct BracketLink {
  std::optional<ast::Inline> inline_;
  std::size_t end = 0;
};

// The extent of the last run of scheme characters measured by `bare_url`,
// so that tries at later positions of the same run do not measure it again.
struct SchemeRun {
  std::size_t start = kNone;
  std::size_t end = 0;
};

// Memo of the heading scans of one block parse, keyed by line start.
struct HeaderScan {
  std::unordered_map<std::size_t, std::size_t> region_ends;
  std::unordered_map<std::size_t, bool> header_lines;
};

class Parser {
 public:
  Parser(core::Extensions ext, std::size_t input_bytes)
      : extensions(ext),
        padding(budget::PaddingBudget::for_input(input_bytes)),
        reparsed(budget::scaled_allowance(input_bytes, kReparseFactor, kReparseMinimum)) {}

  // Code points that nested blocks and inline elements may parse again, in
  // all: each level of nesting copies and indexes its contents, so deeply
  // nested notes would otherwise cost the input's size once per level.
  // Past it, nested content is kept as plain text.
  static constexpr std::size_t kReparseFactor = core::limits::kMediaWikiReparsePerInput;
  static constexpr std::size_t kReparseMinimum = core::limits::kMediaWikiReparseMinimum;

  std::vector<ast::Inline> categories;
  core::Extensions extensions;
  std::uint64_t link_number = 0;
  heading_ids::IdRegistry ids;
  std::uint32_t depth = 0;         // nested parse_blocks calls
  std::uint32_t inline_depth = 0;  // nested parse_inlines calls
  budget::PaddingBudget padding;   // filler cells of all tables
  budget::Allowance reparsed;      // nested content parsed again

  bool has(core::Extension e) const { return extensions.contains(e); }

  ast::Blocks parse_blocks(Chars chars);
  ast::Inlines parse_inlines(std::string_view text);
  // The blocks of the paragraph starting at `start`, and where the block
  // parser goes on.
  std::pair<ast::Blocks, std::size_t> parse_paragraph(TextIndex& index, std::size_t start, HeaderScan& scan);
  // The blocks of a paragraph's text: block tags in it stand between
  // paragraphs.
  ast::Blocks paragraph_blocks(Chars text);
  // The blocks of a list item's or definition's text.
  ast::Blocks item_blocks(std::string_view text);
  std::vector<Tok> lex(Chars chars, bool keep_whitespace, bool block_tags);
  ast::Blocks note_blocks(Chars chars);
  std::string heading_identifier(const ast::Inlines& inlines);

  // Links, images and categories at a "[".
  std::optional<BracketLink> link_at(TextIndex& index, std::size_t p);
  // `written` is the target as written, before its references were decoded:
  // a picture without a caption shows it.
  std::optional<ast::Inline> image_embed(std::string_view target, std::optional<std::string_view> options,
                                         std::string_view written);

  // Lists and block-level tags.
  ast::Blocks build_lists(const std::vector<ListItem>& items, std::size_t from, std::size_t to, std::size_t level);
  std::vector<ast::Blocks> build_simple(const std::vector<ListItem>& items, std::size_t from, std::size_t to,
                                        std::size_t level);
  std::optional<std::pair<ast::Block, std::size_t>> parse_block_tag(TextIndex& index, std::size_t p);
  std::pair<ast::Block, std::size_t> parse_html_list(TextIndex& index, const OpenTag& tag, bool ordered);

  // The table whose "{|" starts the line at p, and the position after it.
  std::pair<ast::Block, std::size_t> parse_table(TextIndex& index, std::size_t p);
};

// ---- block parser helpers
bool line_starts_block_scan(TextIndex& index, std::size_t p, HeaderScan& scan);
std::size_t header_region_end_scan(TextIndex& index, std::size_t p, HeaderScan& scan);
bool is_header_line(TextIndex& index, std::size_t p, HeaderScan& scan);
// A heading opened by the "=" run at line start p: its level (0 when the
// line is no heading), its text as [from, to) and where parsing goes on.
struct HeadingShape {
  std::size_t level = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t after = 0;
};
HeadingShape heading_shape(TextIndex& index, std::size_t p, HeaderScan& scan);
// The text holds a code element, or a closed quotation, HTML list, gallery
// or poem.
bool holds_block_element(TextIndex& index);
// Past the rest of the line when it is blank (at a line start), else p.
std::pair<std::size_t, bool> finish_inline_block(Chars chars, std::size_t p);
ast::Blocks degraded_blocks(Chars chars);
void flush_para_segment(std::vector<Tok>& tokens, ast::Blocks& blocks, bool smart, bool east_asian);
// A template, link or tag starting at pos: whether it closes, and the
// position after it.
std::pair<bool, std::size_t> skip_construct(TextIndex& index, std::size_t pos);

// ---- inline helpers
ast::Inlines plain_inlines(std::string_view text);
ast::Inline raw_html(std::string text);
// Character references decoded (hexadecimal allowed), nothing else.
std::string decode_references(Chars chars, std::size_t from, std::size_t to);

// ---- emphasis and clean-up passes
ast::Inlines resolve_emphasis(std::vector<Tok> tokens);
ast::Inlines coalesce(ast::Inlines inlines);
ast::Inlines strip_outer_whitespace(ast::Inlines inlines);
ast::Inlines drop_east_asian_breaks(ast::Inlines inlines);
ast::Inlines apply_smart_quotes(ast::Inlines inlines);
ast::Inlines preformat_transform(ast::Inlines inlines);
bool is_east_asian_wide(char32_t c);

// ---- links
bool is_scheme(std::string_view scheme);
bool is_url(std::string_view text);
std::string encode_url_target(std::string_view url);
std::optional<std::pair<ast::Inline, std::size_t>> bare_url(Chars chars, std::size_t p, SchemeRun* run = nullptr);
std::optional<std::string> namespace_of(std::string_view target);
std::string strip_namespace(std::string_view target);
std::string wikilink_url(std::string_view text);
struct ImageSize {
  std::string width;
  std::optional<std::string> height;
};
std::optional<ImageSize> image_size(std::string_view option);
bool is_image_keyword(std::string_view option);
bool is_recognized_image_attr(std::string_view option);
bool image_param_declines(std::string_view option);
void push_title_text(const ast::Inlines& inlines, std::string& out);
std::string title_text(const ast::Inlines& inlines);
std::optional<ast::Block> lone_image_figure(const ast::Inlines& inlines);
ast::Block para_or_figure(ast::Inlines inlines);
ast::Block plain_or_figure(ast::Inlines inlines);

// ---- lists, block tags and tables
std::pair<std::string, std::optional<std::string>> split_term(std::string_view line);
std::string trim_code(std::string_view text);
// A signed 32-bit decimal: an optional "+" or "-", then digits only.
std::optional<std::int32_t> parse_int32(std::string_view text);
std::size_t table_block_end(Chars chars, std::size_t start);

struct RawCell {
  ast::Attr attr;
  std::u32string text;
  std::int32_t col_span = 1;
  std::int32_t row_span = 1;
  bool header = false;
  ast::Alignment alignment = ast::Alignment::AlignDefault;
};
struct TableRegion {
  std::vector<std::vector<RawCell>> rows;
  std::optional<std::u32string> caption;
};
TableRegion scan_table_region(Chars text);
std::vector<RawCell> parse_cell_line(bool header, Chars text, std::u32string* continued = nullptr);
RawCell parse_cell_chunk(bool header, Chars chunk);
bool parse_cell_attrs(Chars text, RawCell& cell);
std::vector<ast::ColSpec> column_specs(const std::vector<std::vector<RawCell>>& rows, std::size_t count);

// ---- identifiers
std::string mediawiki_slug(std::string_view text);
std::string emoji_to_aliases(std::string_view text);

// ---- preprocessing
std::string expand_tabs(std::string_view text);
std::string strip_comments(std::string_view text);
std::pair<std::string, std::vector<std::string>> extract_behavior_switches(std::string_view text);

}  // namespace velorin::readers::mediawiki
