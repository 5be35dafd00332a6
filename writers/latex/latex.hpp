// The LaTeX writer and the renderers the Beamer writer shares with it:
// blocks, headings and labels, inlines, escaping, lists and code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "writers/common/nesting.hpp"
#include "writers/common/nesting_state.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"

namespace velorin::highlight {
class Highlighter;
}

namespace velorin::writers::latex {

using common::fill::Piece;
using common::fill::Pieces;

// Which dialect is written. The values are compared with Latex (2) to tell
// plain LaTeX from the two Beamer forms.
enum class LatexFlavour : std::uint8_t { Beamer = 0, BeamerIncremental = 1, Latex = 2 };

inline bool is_beamer(LatexFlavour f) { return f != LatexFlavour::Latex; }

struct NoteQueue;
struct SoulNote;
struct SoulGroups;

// What every renderer receives and passes on.
struct RenderSettings {
  std::size_t columns = 72;
  std::size_t list_depth = 0;  // ordered-list nesting, for counter names
  LatexFlavour flavour = LatexFlavour::Latex;
  core::WrapMode wrap = core::WrapMode::Auto;
  bool smart = false;
  std::shared_ptr< ::velorin::highlight::Highlighter> highlighter;
  bool idiomatic = false;
  // The built-in document template is used, which loads fancyvrb: long
  // code lines and tabs may take "Verbatim". A body for another preamble
  // keeps "verbatim", which every preamble has.
  bool fancy_verbatim = false;
  // The block opens a list item or a quote, where a run-in heading needs a
  // paragraph started before it.
  bool opens_item = false;
  // The block ends a list item or a quote, where a run-in heading with no
  // paragraph after it would not be shown.
  bool closes_item = false;
  // Inside a box (a note, a table cell), where floats cannot go.
  bool in_box = false;
  common::NestingState nest;
  // Read as a command's argument (a note inside another command, a table
  // cell spanning rows or columns), where verbatim text cannot stand.
  bool in_argument = false;
  // In a table cell, whose notes the table reads as an argument.
  bool in_cell = false;
  // In a longtable's cell, and in a note there: the longtable sets its
  // cells' notes again at the end of every paragraph column, also those in
  // such a note, which never ends.
  bool in_longtable_cell = false;
  bool in_longtable_note = false;
  // Where a footnote set in place would be lost: in a note's text (TeX
  // cannot set a footnote inside another), a float, a longtable's caption
  // or head (boxes that keep no footnote). A note there leaves its mark and
  // goes into the queue, whose texts follow the note, float or table.
  NoteQueue* note_queue = nullptr;
  // In the repeat of a longtable's head on later pages: its notes' marks
  // and texts come with the first page's head.
  bool notes_left_out = false;
  // Itemize, enumerate and all list environments (quotes included) open
  // around the block: LaTeX refuses to nest them past its fixed depths.
  std::uint8_t open_itemize = 0;
  std::uint8_t open_enumerate = 0;
  std::uint8_t open_lists = 0;
  // The title of a section of a slide deck: it shows on no slide, and the
  // class reads it as an argument where a note's paragraphs stop it, so
  // its notes are left out.
  bool deck_section = false;
  // In a note inside a link's text. The link sets its text with \# \% \&
  // \_ meaning the bare characters, so a heading there would write them
  // bare into the table of contents, where they stop LaTeX.
  bool in_link_text = false;
  // The headings open in the PDF's outline, innermost last: their level
  // and their bookmark's, when the document's headings are counted for it.
  std::vector<std::pair<std::int32_t, std::int32_t>>* outline = nullptr;
};

// The two flags inline renderers carry besides the settings.
struct InlineFlags {
  bool in_heading = false;  // anchors use the hypertarget form
  bool in_ul_or_st = false;  // inside \ul or \st: dollar math, boxed links
  // Inside a command's argument, where a blank line stops LaTeX: notes
  // separate their paragraphs otherwise.
  bool in_argument = false;
  // Typeset in one line (a heading, a list label, a frame title, a table
  // cell), where display math cannot stand: it is written inline.
  bool one_line = false;
  // Inside a box of one line (superscript, subscript), where a line break
  // is an error as well: it is written as a space.
  bool in_hbox = false;
  // Inside a link's text.
  bool in_link = false;
  // Inside \ul or \st: where notes and anchors that cannot stand in their
  // boxes go.
  std::vector<SoulNote>* soul_notes = nullptr;
  // Inside \ul or \st: the groups open there, to close and reopen around
  // texts set between the underlined words.
  SoulGroups* soul_groups = nullptr;
  // Underline and strikeout as their text only: bookmarks and the table
  // of contents cannot take them apart.
  bool no_soul = false;
  // In a contents entry, where an anchor would name its target a second
  // time (and inside an internal link stops the entry being written).
  bool no_anchors = false;
  // Write \# \% \& \_ as \protect\#... (a heading in a link's text).
  bool protect_specials = false;
};

// ------------------------------------------------------------ blocks

// Blocks rendered one by one, empty results dropped, joined by a blank line.
std::string render_blocks(const ast::Blocks& blocks, const RenderSettings& settings);
std::string block_to_string(const ast::Block& block, const RenderSettings& settings);
// One paragraph of inlines filled to the width.
std::string inlines_to_string(const ast::Inlines& inlines, const RenderSettings& settings,
                              InlineFlags flags = InlineFlags{});
// Slide bodies: the blocks at 72 columns, without trailing line feeds.
std::string render_fragment(std::span<const ast::Block> blocks, LatexFlavour flavour, core::WrapMode wrap, bool smart,
                            std::shared_ptr< ::velorin::highlight::Highlighter> highlighter, bool idiomatic,
                            common::NestingAllowance* nesting = nullptr, bool fancy_verbatim = false);
// The opening line of a frame or block: prefix, title, "}", filled at 72.
std::string render_titled_open(std::string_view prefix, const ast::Inlines& title, LatexFlavour flavour,
                               core::WrapMode wrap, bool smart, std::shared_ptr< ::velorin::highlight::Highlighter> highlighter,
                               bool idiomatic);
// Tables; filled in by the table renderer.
std::string render_table(const ast::Table& table, const RenderSettings& settings);

// ----------------------------------------------------- headings, labels

std::string header(std::int32_t level, const ast::Attr& attr, const ast::Inlines& title,
                   const RenderSettings& settings);
// Letters, digits and + - . : ; = _ kept; every other character "ux" and
// its code point in lower-case hex.
std::string to_label(std::string_view identifier);
std::string header_anchor(std::string_view identifier);
std::string phantom_label(std::string_view identifier);
// Text as a command's optional argument, which ends at the first "]"
// outside braces (a link's label option holds one): braced when it has one.
std::string optional_argument(std::string_view text);
// The top-level inlines that are not fragile.
ast::Inlines short_title(const ast::Inlines& title);
bool contains_fragile(const ast::Inline& inline_node);

// ------------------------------------------------------------ inlines

void push_inlines(const ast::Inlines& inlines, Pieces& out, const RenderSettings& settings, InlineFlags flags);
void push_inline(const ast::Inline& inline_node, Pieces& out, const RenderSettings& settings, InlineFlags flags);
// Put before text that starts with a line break.
inline constexpr std::string_view kLeaveVmode = "\\leavevmode{}";
// Whether the first visible thing of the inlines is a line break, which
// TeX cannot end before a paragraph has started.
bool starts_with_line_break(const ast::Inlines& inlines);
// Whether the inlines are only spaces and raw text, which may print nothing.
bool shows_nothing(const ast::Inlines& inlines);
// Whether a line break stands anywhere in the inlines, markup included.
bool has_line_break(const ast::Inlines& inlines);
// The inlines cut at every line break, markup around a break closed before
// it and opened again after it.
std::vector<ast::Inlines> split_lines(const ast::Inlines& inlines);
// The levels of markup that splitting at the line breaks opens again,
// counted until past `budget`.
std::size_t reopened_markup(const ast::Inlines& inlines, std::size_t budget);
// Pieces joined into one text: spaces and soft breaks as one space, line
// breaks as a line feed.
std::string flatten_pieces(const Pieces& pieces);

// An image width or height.
struct Dimension {
  struct Absolute {
    std::string length;  // "5cm", "1.04167in"
    bool operator==(const Absolute&) const = default;
  };
  struct Percent {
    double value;
    bool operator==(const Percent&) const = default;
  };
  std::variant<Absolute, Percent> v;

  static std::optional<Dimension> parse(std::string_view value);
  // Percentages scale the reference length ("\linewidth", "\textheight").
  std::string render(std::string_view reference) const;
  bool operator==(const Dimension&) const = default;
};

// Five decimals, trailing zeros and point removed.
std::string trim_number(double value);

// ------------------------------------------------------------ escaping

// protect_specials: \# \% \& \_ as \protect\#..., for headings in a link's
// text (see RenderSettings::in_link_text).
std::string escape_smart(std::string_view text, bool code, bool smart, bool protect_specials = false);
void escape_smart_into(std::string& out, std::string_view text, bool code, bool smart, bool protect_specials = false);
std::string escape_url(std::string_view url);
void percent_encode(char32_t c, std::string& out);
// The label an internal link target refers to: the label its target carries.
std::string cross_reference_label(std::string_view target);

// ---------------------------------------------------------------- code

std::optional<std::string> highlighted_code_block(const ast::Attr& attr, std::string_view code,
                                                  const ::velorin::highlight::Highlighter* highlighter);
// `preferred` ("verbatim" or "Verbatim"), or the other one when the code
// holds the line that would end it.
std::string_view verbatim_environment(std::string_view code, std::string_view preferred);
std::string code_block_fallback(const ast::Attr& attr, std::string_view code, bool idiomatic,
                                std::string_view environment);
std::optional<std::string> highlighted_code_inline(const ast::Attr& attr, std::string_view code,
                                                   const ::velorin::highlight::Highlighter* highlighter);
std::optional<std::string> idiomatic_code_inline(const ast::Attr& attr, std::string_view code, bool idiomatic);
std::optional<std::string_view> listings_language(std::string_view class_name);

// --------------------------------------------------------------- writer

std::string_view latex_template();

class LatexWriter : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return latex_template(); }
  core::MetaVarStyle meta_var_style() const override { return core::MetaVarStyle::Latex; }
  bool renders_own_toc() const override { return true; }
  bool toc_link_anchors() const override { return true; }
  bool template_numbers_sections() const override { return true; }
};

// The settings LatexWriter::write renders with.
RenderSettings settings_from_options(const core::WriterOptions& options);

}  // namespace velorin::writers::latex
