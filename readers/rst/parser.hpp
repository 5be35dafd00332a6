// The state of one reStructuredText parse and the block pass over it. One
// Parser serves a document (an included file gets its own); the block pass
// re-enters it for every nested region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/limits.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/rst/definitions.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst {

// Nested regions (quotes, items, definitions, directive bodies together)
// deeper than this are not parsed further: their lines become paragraphs.
inline constexpr std::size_t kMaxNesting = core::limits::kRstNesting;

// What every read of one conversion shares: the main document and each file
// it includes draw on the same allowances.
struct ReadLimits {
  explicit ReadLimits(std::size_t input_bytes)
      : nested_bytes(kNestedBytesPerInputByte * input_bytes + kNestedBytesBase),
        padding(budget::PaddingBudget::for_input(input_bytes)) {}
  // Every nested region is a dedented copy of its lines, so deep nesting
  // copies the text once per level: the bytes (with each line's own cost)
  // that nested regions may hold over the whole read. Beyond them regions
  // are kept as plain paragraphs, in order.
  static constexpr std::size_t kNestedBytesPerInputByte = core::limits::kRstNestedBytesPerInputByte;
  static constexpr std::size_t kNestedBytesBase = core::limits::kRstNestedBytesBase;
  std::size_t nested_bytes;
  // Filler cells of table rows shorter than their table.
  budget::PaddingBudget padding;
  // Files read by include directives, and their bytes; at the limits later
  // include directives yield nothing.
  std::size_t included_files = 0;
  std::size_t included_bytes = 0;
  bool includes_exhausted = false;
};

class TableIndex;
struct SimpleColumn {
  std::size_t start = 0;
  std::size_t end = 0;
};

class Parser {
 public:
  Parser(const definitions::Definitions& defs, core::Extensions exts, ReadLimits& lim)
      : definitions(defs), extensions(exts), limits(lim) {}

  // Section-title styles in order of first appearance: (character, overline).
  std::vector<std::pair<char, bool>> header_styles;
  std::string default_role = "title-reference";
  // Normalised names of the substitutions being expanded, innermost last.
  std::vector<std::string> substitution_stack;
  const definitions::Definitions& definitions;
  core::Extensions extensions;
  heading_ids::IdRegistry ids;
  std::size_t auto_number_next = 0;
  std::size_t auto_symbol_next = 0;
  std::size_t anonymous_next = 0;
  std::map<std::string, definitions::RoleDef, std::less<>> roles;
  // What a role name comes to once its chain of custom roles is followed:
  // the built-in role reached (empty for none) and what the chain adds.
  struct ResolvedRole {
    std::string name;
    std::vector<std::string> classes;
    std::optional<std::string> format, language;
  };
  const ResolvedRole& resolve_role(std::string_view role);
  std::size_t include_depth = 0;
  // Normalised reference name to "#identifier", an escaped URL, or the text
  // of an indirect reference.
  std::map<std::string, std::string, std::less<>> targets;
  ReadLimits& limits;

  // The blocks of a region whose margin has been removed.
  ast::Blocks blocks(const Lines& lines);
  // A nested region: `blocks` below the nesting limit, plain paragraphs
  // beyond it.
  ast::Blocks nested_blocks(const Lines& lines);
  ast::Block header(std::string_view title, char adornment, bool overline);
  // Inline content of a text, leading and trailing spaces and breaks
  // removed.
  ast::Inlines inlines(std::string_view text);
  ast::Inlines inlines_no_trim(std::string_view text);

  // Interpreted text: the role's node for the raw text between the
  // backquotes.
  ast::Inline apply_role(std::string_view role, std::string_view text);
  // The role directive: "name" or "name(base)" with class, format and
  // language options.
  void register_role(std::string_view argument, const std::vector<std::pair<std::string, std::string>>& options);

  // The next anonymous target (empty once they are used up).
  std::string next_anonymous();
  // A substitution reference at the vertical bar `i`: its inlines and the
  // index after it.
  // The reference opened by the bar at i and closed by the one at close
  // (chars.size() when there is none).
  std::optional<std::pair<ast::Inlines, std::size_t>> substitution(std::u32string_view chars, std::size_t i,
                                                                   std::size_t close);
  // The blocks of a footnote reference's label, parsed anew; nothing when
  // no body is left or the footnote is being expanded already.
  std::optional<ast::Blocks> footnote(std::string_view label);
  // The citations of the document as one Div, when there are any.
  std::optional<ast::Block> citation_block();
  // Deferred references replaced by their targets' URLs.
  void resolve_deferred(ast::Blocks& blocks) const;
  void resolve_inlines(ast::Inlines& inlines) const;

  // Characters of footnote bodies and replacement texts that may still be
  // parsed in this document: expansions multiply text, so they are bounded.
  std::size_t expansion_budget = 0;
  // Substitutions expanded once already: a first use multiplies nothing,
  // so only later uses are charged to the budget.
  std::set<std::string> expanded_substitutions;

  // Steps of the block pass: each starts at line i, appends its blocks and
  // returns the index of the first line it did not use.
  std::size_t block_quote(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t bullet_list(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t enumerated_list(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t field_list(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t option_list(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t line_block(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t definition_list(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t paragraph(const Lines& lines, std::size_t i, ast::Blocks& out);
  std::size_t doctest_block(const Lines& lines, std::size_t i, ast::Blocks& out);
  // The item's lines (marker and margin removed) and the next index.
  std::pair<Lines, std::size_t> item_region(const Lines& lines, std::size_t index, std::size_t column);

  // Appends what the directive of lines [start, end) yields.
  void directive(std::string_view name, const Lines& lines, std::size_t start, std::size_t end, ast::Blocks& out);
  ast::Block line_block_directive(const std::vector<std::string>& content);
  // The blocks of the file an include directive names, read as a document
  // of its own; nothing when it cannot be read or the limits are reached.
  std::optional<ast::Blocks> included_blocks(std::string_view path);
  void image_directive(const directives::DirectiveParts& parts, ast::Blocks& out);
  void figure_directive(const directives::DirectiveParts& parts, ast::Blocks& out);

  // Tables. A grid or simple table at line i: the index after it, or nothing
  // (and no output) when the lines there draw no table.
  std::optional<std::size_t> grid_table(const Lines& lines, std::size_t i, TableIndex& index, ast::Blocks& out);
  std::optional<std::size_t> simple_table(const Lines& lines, std::size_t i, TableIndex& index, ast::Blocks& out);
  std::vector<ast::Row> simple_rows(const std::vector<std::u32string>& lines, const std::vector<SimpleColumn>& columns);
  // A cell of a grid or simple table: its text dedented and parsed.
  ast::Cell text_cell(std::string_view text, std::int64_t row_span, std::int64_t col_span);
  void csv_table(std::string_view title, const directives::Options& options,
                 const std::vector<std::string>& content, ast::Blocks& out);
  void list_table(std::string_view title, const directives::Options& options,
                  const std::vector<std::string>& content, ast::Blocks& out);
  void table_directive(std::string_view title, const std::vector<std::string>& content, ast::Blocks& out);
  ast::Block make_table(std::string_view title, const std::optional<std::vector<double>>& widths,
                        std::vector<std::vector<ast::Cell>> head, std::vector<std::vector<ast::Cell>> body,
                        std::size_t columns);
  // The caption of a table titled `title` (empty for a blank title).
  ast::Caption table_caption(std::string_view title);

 private:
  friend class InlineScanner;
  std::size_t depth_ = 0;
  // Nesting of inline parses (quotes, interpreted text, references,
  // substitutions); beyond the limit text is taken as words.
  std::size_t inline_depth_ = 0;
  // Inside link text bare URIs and addresses stay text.
  std::size_t link_depth_ = 0;
  // Labels of the footnotes whose bodies are being parsed.
  std::vector<std::string> expanding_footnotes_;
  std::map<std::string, ResolvedRole, std::less<>> resolved_roles_;
};

inline constexpr std::size_t kMaxInlineNesting = core::limits::kRstInlineNesting;

// The blocks of one document (the main text or an included file): its own
// definitions, a fresh parser at `include_depth`, its citations, resolved.
ast::Blocks read_blocks(std::string_view text, core::Extensions extensions, std::size_t include_depth,
                        ReadLimits& limits);

// The URL of a reference whose target is looked up after the whole document
// is read: NUL "ref" NUL and the normalised name.
std::string defer_reference(std::string_view name);
inline constexpr std::string_view kDeferredPrefix{"\0ref\0", 5};

// Whether a line, without leading white space, starts a line block.
bool starts_line_block(std::string_view line);

// Index after the last non-blank line from start + 1 on that comes before the
// first non-blank line for which `ends` holds (start + 1 when none).
template <class Pred>
std::size_t region_end(const Lines& lines, std::size_t start, Pred ends) {
  std::size_t last = start;
  for (std::size_t k = start + 1; k < lines.size(); ++k) {
    if (is_blank(lines[k])) continue;
    if (ends(lines[k])) break;
    last = k;
  }
  return last + 1;
}

}  // namespace velorin::readers::rst
