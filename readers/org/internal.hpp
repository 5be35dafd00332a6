// The parts of the Org reader: the block parser over line slices, the
// inline parser over code points, links, entities and identifiers.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/interfaces.hpp"
#include "core/limits.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/common/white_space.hpp"

namespace velorin::readers::org {

// A "#+LINK" replacement and where the rest of a target goes in it: in
// place of its first "%s" (as written), else of its first "%h"
// (percent-encoded), else at its end. Found once, not for every link.
struct LinkReplacement {
  explicit LinkReplacement(std::string text);
  std::string text;
  std::size_t hole = 0;  // where the rest goes
  std::size_t tail = 0;  // where the text resumes after it
  bool encoded = false;
};
// Link abbreviation name to its replacement.
using LinkAbbreviations = std::map<std::string, LinkReplacement, std::less<>>;

// Footnote label to the footnote's blocks. Every reference gets its own
// copy of the blocks; the copies of one conversion share an allowance in
// proportion to the input, counted in the encoded size of what is copied,
// so that many references to a long footnote cannot make the document
// grow without bound. Once it
// is spent, further references get an empty note. The first reference
// always gets the note: that is the note the input holds, not a copy.
class FootnoteMap {
 public:
  explicit FootnoteMap(std::size_t input_bytes)
      : copies_(budget::scaled_allowance(input_bytes, kCopyFactor, kCopyMinimum)) {}

  // Replaces an earlier definition of the label.
  void define(std::string label, ast::Blocks blocks);
  // The blocks of the label, or none.
  ast::Blocks copy(std::string_view label) const;

  // In encoded bytes: 8 per input byte, at least 4 MB.
  static constexpr std::size_t kCopyFactor = core::limits::kOrgCopyBytesPerInputByte;
  static constexpr std::size_t kCopyMinimum = core::limits::kOrgCopyBytesMinimum;

 private:
  struct Entry {
    ast::Blocks blocks;
    std::size_t cost = 0;
    mutable bool shown = false;  // the first reference shows the note itself
  };
  std::map<std::string, Entry, std::less<>> notes_;
  mutable budget::Allowance copies_;
};

// The "#+LINK: name replacement" lines of a body, outside verbatim blocks,
// wherever they stand: an abbreviation serves the links before it too.
LinkAbbreviations link_abbreviations(std::span<const std::string_view> lines);

// The document's "#+LINK" abbreviations, consulted by every bracket link,
// and the allowance their expansions are charged to: one for the whole
// document, the body and the footnotes alike, so that one long replacement
// used by many links cannot make the document grow without bound.
class LinkExpander {
 public:
  LinkExpander(LinkAbbreviations links, std::size_t input_bytes)
      : links_(std::move(links)),
        expanded_(budget::scaled_allowance(input_bytes, FootnoteMap::kCopyFactor, FootnoteMap::kCopyMinimum)) {}

  // The bracket link's target with its abbreviation expanded, or nothing
  // when it names none or the allowance cannot pay for the expansion.
  std::optional<std::string> expand(std::string_view target) const;

 private:
  LinkAbbreviations links_;
  mutable budget::Allowance expanded_;
};

// What inline text refers to outside itself: footnotes by label and link
// abbreviations by name.
struct References {
  const FootnoteMap& notes;
  const LinkExpander& links;
};

// What every parse of one text shares.
struct Context {
  const core::Extensions* extensions = nullptr;
  const References* refs = nullptr;
  heading_ids::IdRegistry* ids = nullptr;
  ast::MetaMap* meta = nullptr;
  // Filler cells of every table of the conversion.
  budget::PaddingBudget* padding = nullptr;
  // Inside a list item no line is a headline: a star at the item's margin
  // was indented in the text, and is a bullet.
  bool in_list_item = false;
  // The first line follows an item's marker on its line: it is the item's
  // paragraph whatever it holds ("- - a" holds the text "- a", "- | a |"
  // no table, "- #+begin_quote" no block).
  bool after_marker = false;
  // The first line follows a footnote's label on its line: not at a line's
  // start, so it is no clock line.
  bool after_label = false;
};

// Caption and name given on "#+" lines, waiting for the element they
// belong to.
struct Affiliated {
  std::optional<ast::Inlines> caption;
  std::optional<std::string> name;
  bool empty() const { return !caption && !name; }
  void clear() {
    caption.reset();
    name.reset();
  }
};

// What a construct of several lines gives, and how many lines it took.
struct Parsed {
  std::optional<ast::Block> block;
  std::size_t consumed = 1;
};

// Nested block parses beyond this many read their lines as one paragraph.
inline constexpr std::size_t kMaxBlockDepth = core::limits::kOrgBlockDepth;
// Inline constructs whose content is parsed again are not recognised at
// this depth.
inline constexpr std::size_t kMaxInlineDepth = core::limits::kOrgInlineDepth;

class BlockClosers;
// A line list that is a run of a larger one whose greater blocks are already
// matched with their closing lines: a block of the run closes where it
// closes in the larger list, when that is inside the run, or not at all.
struct Within {
  BlockClosers* closers = nullptr;
  std::size_t offset = 0;  // the index of the run's first line in the larger list
};

ast::Blocks parse_blocks(std::span<const std::string_view> lines, const Context& ctx, std::size_t depth = 0,
                         Within within = {});
// parse_blocks() of a whole body, its blocks handed to `sink` as they are made.
void parse_blocks_each(std::span<const std::string_view> lines, const Context& ctx, core::BlockSink sink);
// `margin`: the character positions, in order, where Org's object parser
// stands at a line's start: unindented lines, and the start of a title, a
// cell, an item's or a note's text. `kAtStart` marks the start alone.
// `ends_line`: the text's end is a line's end (false for a title, a cell
// or a term, which end inside their line).
inline constexpr std::size_t kAtStart[] = {0};
ast::Inlines parse_inlines(std::string_view text, const core::Extensions& extensions, const References& refs,
                           std::size_t depth = 0, std::span<const std::size_t> margin = {}, bool ends_line = true);
// A citation's prefix or suffix: text with emphasis, code, entities, math
// and scripts, but no links, notes, targets, line breaks nor snippets.
ast::Inlines parse_citation_part(std::string_view text, const core::Extensions& extensions, const References& refs,
                                 std::size_t depth);

// The identifier of a headline from its plain text.
std::string assign_id(heading_ids::IdRegistry& ids, std::string_view text, const core::Extensions& extensions);
// The rest of the text after the prefix compared with ASCII letters folded
// to lower case, when the prefix ends on a character boundary.
std::optional<std::string_view> strip_prefix_ci(std::string_view text, std::string_view prefix);
bool equals_ci(std::string_view a, std::string_view b);

using white_space::trim;
using white_space::trim_end;
using white_space::trim_start;
// Empty or spaces and tabs only. Other white space is text to Org: a line
// holding a form feed goes on with the paragraph around it.
// A plain loop: the lookup in a set of two costs a search per character.
inline bool is_blank_line(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// Attaches a pending caption and name to the block: a paragraph of one
// image becomes a figure, a code block takes the name as its identifier.
// The record is empty afterwards, whether the block used it or not.
ast::Block apply_affiliated(ast::Block block, Affiliated& pending);

// The number of bytes of the line's leading white space.
std::size_t indentation(std::string_view line);
// The column the line's text starts at: a tab reaches the next multiple of
// 8, any other white space character takes one column.
std::size_t indent_column(std::string_view line);
// `n` bytes off the start of the line, or fewer when the n-th byte falls
// inside a character: the cut then moves back to that character's start.
std::string_view cut_start(std::string_view line, std::size_t n);

// The drawer name of a ":NAME:" line.
std::optional<std::string_view> drawer_open(std::string_view line);
bool is_drawer_end(std::string_view line);

// Keyword lines: "#+KEY: value".
struct Keyword {
  std::string_view key;
  std::string_view value;
};
std::optional<Keyword> keyword_line(std::string_view line);
// Whether the line is a keyword that belongs to the element below it
// ("#+caption:", "#+name:", "#+attr_html:" and the like).
bool affiliated_line(std::string_view line);
// Sets metadata, fills the pending record, or appends a raw Org block.
void handle_keyword(const Keyword& keyword, std::string_view line, const Context& ctx, Affiliated& pending,
                    ast::Blocks& out);

// Greater blocks: "#+begin_NAME parameters" up to "#+end_NAME".
// The name in the text after "#+begin_": up to the first white space.
std::string_view greater_block_open(std::string_view after_begin);
// The block name of a line that opens a greater block, when it is not empty.
std::optional<std::string_view> block_opening(std::string_view line);
// The name of a "#+end_NAME" line (everything after "#+end_").
std::optional<std::string_view> block_closing(std::string_view line);
// The greater blocks read by name; a block of any other name is a special
// block, whose content is read as Org.
enum class BlockKind { Src, Example, Quote, Verse, Export, Comment, Special };
BlockKind block_kind(std::string_view name);
// Whether the block's lines are its text (code, verse, raw output or a
// comment), never elements such as keywords or headlines of their own.
bool lines_are_text(BlockKind kind);
// The block opened at line `open` and closed at line `close` (the line count
// when it has no closing line).
// `content` places the content lines in the matched list.
Parsed parse_greater_block(std::span<const std::string_view> lines, std::size_t open, std::size_t close,
                           std::string_view name, const Context& ctx, std::size_t depth, Within content);
// The lines less their common indentation, each followed by a line feed.
std::string dedent_verbatim(std::span<const std::string_view> lines);
// Block content with the comma that protects "*" and "#+" lines taken off.
std::string unescape_commas(std::string_view text);

// Plain lists.
struct ListMarker {
  std::size_t indent = 0;  // the marker's column
  std::size_t offset = 0;  // the column the item's text starts at
  std::size_t text = 0;    // the byte the item's text starts at
  bool ordered = false;
  ast::ListNumberStyle style = ast::ListNumberStyle::Decimal;
  ast::ListNumberDelim delim = ast::ListNumberDelim::Period;
};
// `star_at_margin`: a "*" without indentation is a bullet too. `letters`:
// a single letter ("a.", "B)") numbers an item too.
std::optional<ListMarker> list_marker(std::string_view line, bool star_at_margin = false, bool letters = false);
Parsed parse_list(std::span<const std::string_view> lines, std::size_t first, const Context& ctx, std::size_t depth);
// Every top-level Para becomes a Plain.
ast::Blocks tighten(ast::Blocks blocks);

// Tables.
bool is_table_line(std::string_view line);
struct TableRow {
  bool rule = false;
  std::vector<std::string_view> cells;
};
std::vector<TableRow> collect_table(std::span<const std::string_view> lines, std::size_t first, std::size_t& consumed);
std::vector<std::string_view> parse_table_row(std::string_view inner);
ast::Block build_table(const std::vector<TableRow>& rows, const Context& ctx, Affiliated& pending);

// Citations: the items of "[cite/style:items]", or nothing when no item
// holds a key.
std::optional<std::vector<ast::Citation>> parse_citation_items(std::string_view items,
                                                               std::optional<std::string_view> style,
                                                               const core::Extensions& extensions,
                                                               const References& refs, std::size_t depth);
// The words of the text, one Str each, a Space between two.
ast::Inlines plain_words(std::string_view text);

// The text of an entity name, or nothing.
std::optional<std::string_view> entity(std::string_view name);

// Links.
bool is_uri(std::u32string_view text);
// Whether Org knows the scheme as a link type (case aside).
bool is_link_type(std::u32string_view type);
std::string process_target(std::string_view target);
bool is_image_target(std::string_view url);
ast::Inline link(std::string url, ast::Inlines inlines);
ast::Inline image(std::string url, ast::Inlines inlines);

}  // namespace velorin::readers::org
