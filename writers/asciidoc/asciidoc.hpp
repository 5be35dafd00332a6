// The AsciiDoc writer: blocks, lists, tables and inlines with constrained or
// unconstrained emphasis and passthrough escapes.
//
// Blocks are written in place by the text render engine's walk (definition
// bodies are indented by a line prefix, not re-indented per level); the
// delimiters of quotes and admonitions are sized once their bodies are
// written (delimiters.hpp). Inlines become fill pieces that are laid out per
// paragraph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/render.hpp"
#include "writers/common/tables.hpp"

namespace velorin::writers::asciidoc {

using common::PrefixedOut;
using common::fill::Piece;

// A fill piece while inlines are being rendered. Opening markers that land
// on a word behind leading spaces are kept apart (innermost first) and a
// marker slot that stayed unused is dead, so wrapping a run costs no copy
// of the run, however deep the nesting.
struct Frag {
  enum class Kind : std::uint8_t { Text, Space, SoftBreak, LineBreak, Dead };
  Kind kind = Kind::Text;
  bool line_feed = false;  // the text or an opener holds one
  std::string text;
  std::vector<std::string> openers;  // written before text, last one first
  std::size_t opened = 0;            // the openers' total length

  static Frag of(Kind kind) { return Frag{kind, false, {}, {}}; }
  static Frag word(std::string s) {
    const bool lf = s.find('\n') != std::string::npos;
    return Frag{Kind::Text, lf, std::move(s), {}};
  }
  bool is_text() const { return kind == Kind::Text; }
  std::size_t size() const { return opened + text.size(); }
  void open(std::string s) {
    opened += s.size();
    line_feed = line_feed || s.find('\n') != std::string::npos;
    openers.push_back(std::move(s));
  }
};
using Frags = std::vector<Frag>;

// Text joined into one word as it comes. Of the two sides of each join the
// smaller is copied and the larger moved, so a run nested in runs (a note
// in a note) is not copied again at every level.
class Line {
 public:
  void append(std::string_view s);
  void append(Frag&& word);
  // The fragments from `from` on as one unbounded line lays them out: words
  // joined by one space, a forced break as a line feed, spaces and breaks
  // at either end dropped. The fragments are consumed.
  void append_laid_out(Frags& frags, std::size_t from);
  std::size_t size() const { return word_.size(); }
  Frag take() { return std::move(word_); }

 private:
  Frag word_ = Frag::word({});
};

// The working state of one write call.
struct State {
  // The allowance every PrefixedOut of the conversion draws on, and the
  // table cells being written; its tables are `tables`.
  common::NestingState nest;
  // A footnote block as one line of inline text, appended to `line`.
  void note_block_text(const ast::Block& b, Line& line);
  std::size_t bullet_depth = 0;
  std::size_t ordered_depth = 0;
  // Inside a link's text, where a comma or "=" would make the processor
  // read the text as attributes.
  bool in_link_text = false;
  // The anchors met in the text of the outermost link being written: an
  // anchor's brackets there would end the text, so they go before the link.
  Frags* link_anchors = nullptr;
  // An inline anchor for the identifier (nothing when it is no name an
  // anchor takes), put before the link whose text it is in.
  void anchor_into(std::string_view id, Frags& out);
  // The document, whose identifiers a renamed one must not take.
  const ast::Blocks* document = nullptr;
  // The identifier under the name its anchor takes (helpers::anchor_name),
  // for the anchor and the links to it alike. A renamed identifier also
  // avoids the names of the document's other identifiers, which keep
  // theirs, with a number after it; one that is the name asciidoctor gives
  // a section left without an identifier is renamed too. Settled for all
  // of them at the first one, in one walk of the document.
  std::string anchor_id(std::string_view id);
  std::optional<std::unordered_map<std::string, std::string>> renamed_ids;
  // Inside an image's alternative text, plain text to the processor: an
  // image there is written as its own alternative text, else each level
  // would quote the macros of all the levels inside it once more.
  bool in_alt = false;
  // Writing a header value (title, author, keywords): the processor takes
  // the pass macro in none but the title.
  bool in_header = false;
  // Whether the processor links a bare address in the text being written:
  // not in a link's text, an image's alternative text or a header value.
  bool links_addresses() const { return !in_link_text && !in_alt && !in_header; }
  // Inside a block title, which the processor reads on one line: a break
  // there is a space.
  bool in_title = false;
  // The marks around the inlines being written: an emphasis's "_", a curly
  // quote's "`" (after the opening mark, before the closing one).
  bool after_underscore = false, before_underscore = false, after_backtick = false, before_backtick = false;
  // Inside an emphasis or strong text: one of its own kind in it adds
  // nothing and its marks would end it, so it is written as its content.
  bool in_emph = false, in_strong = false;
  // Whether the inline being written has only blanks before it, or after
  // it, in its list: blanks at a run's ends stay outside the marks around
  // it, so it stands right beside them.
  bool leads = false, trails = false;
  // Inside a superscript or subscript, whose spaces are written as "{sp}":
  // a "}" keeps single marks from opening, so marks there are doubled.
  bool in_script = false;
  // Inside a superscript, or a subscript: the processor pairs a script's
  // mark with the next one of its kind, so one inside another ended it
  // and left the other marks as text. It is written as its content.
  bool in_superscript = false, in_subscript = false;
  // The roles of the role-marked phrases around the one being written,
  // each "." and its name: a phrase in another is written beside it with
  // both roles, as one "#" phrase inside another ends it.
  std::string outer_roles;
  // The identifier of a phrase around, while its first part, the one that
  // carries it, is yet to be written; the part that writes it clears it.
  std::string outer_id;
  // Inlines that cannot hold a "#" phrase, outermost first: a link (the
  // phrase's "[role]" would be read from the link's own "["), a superscript
  // or subscript (its marks take no blank, and the phrase's markup has
  // one), and inside such places or another phrase an emphasis (doubled
  // marks inside it end the phrase around). Each writes a run of inlines
  // inside it, the next ones from the given level on; the phrases within
  // are written around it, each part with all of them inside.
  using Render = core::FunctionRef<void(std::span<const ast::Inline>, Frags&)>;
  using Carrier = core::FunctionRef<void(std::span<const ast::Inline>, Frags&, std::size_t)>;
  std::vector<Carrier> carriers;
  // Each part writes every carrier around it: past a few (scripts in
  // scripts, links in links) the phrases stay inside, as they are, so
  // that the output stays linear in the input.
  bool can_carry() const { return carriers.size() < 8; }
  void carried(std::span<const ast::Inline> inlines, Frags& out, std::size_t level);
  // The inlines written inside the carrier, the phrases among them around.
  void carry(std::span<const ast::Inline> inlines, Carrier carrier, Frags& out);
  // The same with `wrap` writing each part around its inside, which it
  // writes with the render it is given (the carriers further in).
  void carry_wrapped(std::span<const ast::Inline> inlines,
                     core::FunctionRef<void(std::span<const ast::Inline>, Frags&, const Render*)> wrap, Frags& out);
  // The inlines of a carrier inside one of its own kind, which adds no
  // marks: the phrases among them still go around their parts.
  void within_same(std::span<const ast::Inline> inlines, Frags& out);
  // The inlines as parts beside the phrases among them, each part with the
  // roles around (`outer_roles`) and inside the carriers.
  void walk(std::span<const ast::Inline> inlines, Frags& out);
  // Whether the inline is a role phrase or holds one through inlines that
  // can be carriers, found once per inline.
  std::unordered_map<const ast::Inline*, bool> role_holders;
  bool holds_role(const ast::Inline& x);
  bool in_phrase_parts() const { return !outer_roles.empty() || !outer_id.empty() || !carriers.empty(); }
  // A list marker: its character, repeated once per level of lists of its
  // kind.
  struct Marker {
    char c;
    std::size_t length;
  };
  std::string marker_text;
  void put_marker(PrefixedOut& out, Marker marker);
  core::WrapMode wrap_mode = core::WrapMode::Auto;
  // How many block quotes nest in a quote, itself included (each needs a
  // longer delimiter than the quotes inside it), found once per quote.
  std::unordered_map<const ast::Block*, std::size_t> quote_heights;
  std::size_t quote_height(const ast::Block& quote);
  std::size_t quote_height(std::span<const ast::Block> blocks);
  // Whether the block may write a line "--", which would end an open block
  // around it, found once per block that holds blocks.
  std::unordered_map<const ast::Block*, bool> dash_lines;
  bool may_write_dash_line(const ast::Block& block);
  // A block anchor line right before a heading that writes its own would
  // lose to it: such anchors wait here and open the heading's title, where
  // an inline anchor keeps its name. Whether a run of blocks opens with a
  // heading (through divs and lone anchors) is found once per block.
  std::string pending_anchors;
  // Set for a block with nothing after it in its list item, definition or
  // list of blocks, or before a block that names its own place (another
  // lone anchor, a div with an identifier) or a thematic break, empty divs
  // looked past: a lone anchor there is no block anchor line, which would
  // mark nothing or lose to the later name.
  bool closing_anchor = false;
  bool anchor_closes(std::span<const ast::Block> rest);
  bool anchor_closes_at(std::span<const ast::Block> rest);
  // Holds the name for the next heading's title.
  void hold_anchor(std::string_view name);
  // Holds the anchor of the first block when it is a lone anchor before a
  // heading (blocks attached one by one to a list item or definition).
  bool hold_lone_anchor(std::span<const ast::Block> blocks);
  std::unordered_map<const ast::Block*, bool> heading_firsts;
  // anchor_closes, remembered for each empty div it looked past.
  std::unordered_map<const ast::Block*, bool> anchor_closes_past;
  bool opens_with_heading(std::span<const ast::Block> blocks);
  // Inside the open block that wraps a nested list: no second one opens.
  bool in_list_wrapper = false;
  // Delimited blocks (quotes, admonitions) and captions written after
  // their table or figure around the block being written.
  std::size_t contained = 0;
  void open_block_body(PrefixedOut& out, std::span<const ast::Block> blocks, std::size_t columns);
  // Definition items the block being written is attached to one by one
  // (not through an open block), which a climb after a nested list reaches.
  std::size_t definition_depth = 0;
  // Definition lists open around the block being written, since the
  // innermost delimited block.
  std::size_t dlist_depth = 0;
  // In a table cell read as AsciiDoc (an "a" cell outside the header row,
  // whose cells are read as text whatever their style).
  bool in_asciidoc_cell = false;

  // Blocks joined by the separator, empty renderings dropped, written in
  // place by the engine's walk.
  void blocks(PrefixedOut& out, std::span<const ast::Block> blocks, std::size_t columns,
              std::string_view separator = "\n\n");
  // Two block lists written as one (a figure's content and its caption);
  // `then_rest`: of `then` only its blocks other than paragraphs (a
  // caption's rest), walked in place.
  void blocks_then(PrefixedOut& out, std::span<const ast::Block> first, std::span<const ast::Block> then,
                   std::size_t columns, bool then_rest = false);
  // The block being attached to a list item or definition with "+": what
  // it writes after itself (a caption's blocks) is attached the same way.
  const ast::Block* attaching = nullptr;
  std::string_view rest_separator(const ast::Block& b) const { return attaching == &b ? "\n+\n" : "\n\n"; }
  std::string_view then_separator = "\n\n";
  // The caption's blocks (`rest`: those other than paragraphs) after what
  // it titles (`lead`: which wrote something). Attached with "+", a list
  // among them would take the blocks attached after it into its last item:
  // they go into an open block attached to the item, where one can open
  // (`wraps_caption`: none around, and no line "--" of theirs to end it).
  void caption_after(PrefixedOut& out, const ast::Block& owner, const ast::Blocks& caption, std::size_t columns,
                     bool rest, bool lead = true);
  bool wraps_caption(const PrefixedOut& out, const ast::Block& owner, const ast::Blocks& caption, bool rest);
  // One block, written even when it writes nothing (a list item's blocks
  // keep their continuation lines).
  void block(PrefixedOut& out, const ast::Block& block, std::size_t columns);
  // The per-block handlers of the walk: quotes, lists, definition lists,
  // divs, figures and the tables written as their cells' blocks are written
  // in place; the other blocks are rendered whole.
  bool in_place(const ast::Block& block);
  void enter(PrefixedOut& out, const ast::Block& block, std::size_t columns);
  std::string leaf(const ast::Block& block, std::size_t columns);
  // A delimited block around the blocks, its delimiter sized when the
  // output is taken (an "a|" cell's blocks are an output of their own).
  void delimited(PrefixedOut& out, std::span<const ast::Block> blocks, char delimiter, bool open_block,
                 std::size_t columns);
  std::string paragraph(std::span<const ast::Inline> inlines, std::size_t columns);
  // Set while a list item's own text is written: the next paragraph guards
  // each of its lines against opening an item.
  bool item_text = false;
  // Set while a paragraph hangs straight off a list item or definition: its
  // display formulas are attached with "+", as an empty line would end the
  // list.
  bool attached = false;
  // One block attached to the list item or definition above it.
  void attach(PrefixedOut& out, const ast::Block& block, std::size_t columns);
  // The blocks of a div written as its content, attached so.
  void attached_div(PrefixedOut& out, std::span<const ast::Block> blocks, std::size_t columns);
  void climb_to(PrefixedOut& out, const ast::Block& block, std::size_t columns);
  std::string line_block(const std::vector<ast::Inlines>& lines, std::size_t columns);
  void list_items(PrefixedOut& out, const std::vector<ast::Blocks>& items, Marker marker,
                  std::string_view style_line, bool is_bullet, std::size_t columns);
  void list_item(PrefixedOut& out, const ast::Blocks& item, Marker marker, bool is_bullet,
                 std::size_t columns);
  void definition_list(PrefixedOut& out, const std::vector<ast::DefinitionItem>& items, std::size_t columns);
  std::string table(const ast::Table& table, std::size_t columns);
  // Tables in table cells: a table in a cell has its own separator, and
  // tables in its cells, or past what the nesting allowance lays out, are
  // written as their cells' blocks, in place.
  common::TableNesting tables;
  // One row; cells after an "a|" cell start on a new line. `padding` is
  // what is left of the shared bound on the empty cells that end short rows.
  void table_row(PrefixedOut& out, const ast::Row& row, common::tables::RowSpanGrid& grid, std::size_t columns,
                 char separator, bool header, std::uint64_t& padding);

  // Inlines.
  void inline_(const ast::Inline& node, const ast::Inline* prev, const ast::Inline* next, Frags& out);
  void pieces_into(std::span<const ast::Inline> inlines, Frags& out);
  // The sibling at `j` for the marks of the one beside it; in a link's
  // text an anchor goes before the link and leaves its blanks, so the
  // sibling is what stands there then (`before`: searching backwards).
  const ast::Inline* neighbour(std::span<const ast::Inline> inlines, std::size_t j, bool before) const;
  std::vector<Piece> pieces(std::span<const ast::Inline> inlines);
  // On one unbounded line; only forced breaks break it.
  std::string inline_string(std::span<const ast::Inline> inlines);
  // The image's alternative text, as its macro's first attribute.
  std::string alt_text(const ast::Inline::Image& image);
  // The fill rule of the writer, starting at first_column.
  std::string fill(std::span<const ast::Inline> inlines, std::size_t columns, std::size_t first_column);
  // The inlines on one unbounded line, between `open` and `close`, as one
  // word. A run of words without spaces or line feeds is joined onto its
  // longest word, so nested runs (a note in a note, a superscript in a
  // superscript) are not copied again at every level.
  // With `spaced`, spaces become "{sp}" words: the processor takes no
  // white space between a superscript's or subscript's marks.
  // `render` writes the inlines in place of `pieces_into`.
  void one_word(std::span<const ast::Inline> inlines, std::string_view open, std::string_view close, Frags& out,
                bool spaced = false, const Render* render = nullptr);
  // Opening and closing text glued to the first and last word of the run;
  // false when the run writes no word.
  bool wrapped(std::span<const ast::Inline> inlines, std::string open, std::string_view close, Frags& out,
               const Render* render = nullptr);
  void bracketed(std::span<const ast::Inline> inlines, char marker, const ast::Inline* prev,
                 const ast::Inline* next, Frags& out);
  // "[role]#text#", with "##" where single marks would not close.
  void role_marked(std::span<const ast::Inline> inlines, std::string_view role, const ast::Inline* prev,
                   const ast::Inline* next, Frags& out);
  void link(const ast::Inline::Link& link, Frags& out, const ast::Inline* prev = nullptr,
            const ast::Inline* next = nullptr);
};

// The caption on one line, its paragraphs apart by spaces; nothing without
// text.
std::optional<std::string> render_caption(const ast::Blocks& caption, State& state);
// Whether the caption has blocks other than paragraphs, which a one-line
// title cannot hold: written after what the caption titles.
bool has_caption_rest(const ast::Blocks& caption);

namespace helpers {

std::string code_block(const ast::Attr& attr, std::string_view code);
std::optional<std::string_view> admonition(const ast::Attr& attr);
// The checkbox of a task item and the inlines after the box and its space.
std::optional<std::pair<std::string_view, std::span<const ast::Inline>>> task_checkbox(const ast::Block& block);
// `link_text`: commas and "=" are passed through too, as in a link's text.
std::string escape_text(std::string_view text, bool link_text = false, bool linked = true);
bool closes_left_boundary(const ast::Inline* prev);
bool closes_right_boundary(const ast::Inline* next);
bool is_autolink_scheme(std::string_view scheme);
std::string image_args(const ast::Attr& attr, const ast::Target& target, std::string_view alt);
// The "#id.role" shorthand of a span; `took_id` tells whether it holds the
// identifier (one it cannot carry goes elsewhere, as an anchor).
std::optional<std::string> span_role(const ast::Attr& attr, bool* took_id = nullptr);
// The identifier as a name an anchor takes: one that starts with a letter,
// "_" or ":" and holds word characters (letters, marks, decimal digits,
// connectors: no "²"), ":", "." and "-". Others get a "_" in front and "_"
// for the rest (a "," would end the name), and the links to them the same
// name, so they still reach them.
std::string anchor_name(std::string_view id);
// The anchor of a name (anchor_name's) among text the processor reads for
// marks and replacements: "[[name]]" where nothing in the name is read so,
// else the macro form where its underscores cannot pair with marks, else
// the anchor passed through. At a title's start (`title_start`) the macro
// form is used wherever it can be.
std::string inline_anchor(std::string_view name, bool title_start = false);
// The identifier asciidoctor gives a section title (its plain text) that
// has none: "_", then the text lower-cased, word characters kept, others
// dropped, and each run of spaces, "_", "." and "-" one "_", none at the end.
std::string section_id(std::string_view title);
std::string table_options_line(const ast::Table& table, bool has_head, bool has_foot);
std::string cell_span(const ast::Cell& cell);
// A width percentage as written after "scaledwidth=".
std::string format_scaled(double value);

}  // namespace helpers

std::string_view asciidoc_template();

class AsciidocWriter : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  core::Result<std::string> render_meta_inlines(const ast::Inlines& inlines,
                                                const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return asciidoc_template(); }
  bool body_ends_with_newline() const override { return true; }
  bool renders_own_toc() const override { return true; }

 private:
  std::string write_blocks(const ast::Blocks& blocks, const core::WriterOptions& options,
                           bool header) const;
};

}  // namespace velorin::writers::asciidoc
