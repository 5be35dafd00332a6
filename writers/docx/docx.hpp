// The DOCX writer: a WordprocessingML package (document, footnotes,
// comments, numbering, styles, properties) built from one document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/document.hpp"
#include "core/container/xml.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::highlight {
class Highlighter;
struct Theme;
}  // namespace velorin::highlight

namespace velorin::writers::docx {

using core::container::xml::Element;
// Block-level markup is written as it is made: the body, table rows and
// cells, and notes take their children as open elements.
using core::container::xml::OpenElement;

class DocxWriter final : public core::BytesWriter {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
};

// ------------------------------------------------------------ numbering
namespace numbering {

struct Shape {
  enum class Kind : std::uint8_t { Bullet, Task, Ordered };
  Kind kind = Kind::Bullet;
  bool checked = false;          // Task
  ast::ListAttributes list;      // Ordered
};

// Every list met while the body is written, in order; instance p has the
// number 1001 + p.
struct ListPlan {
  struct Instance {
    std::uint32_t key;
    std::optional<std::int32_t> start;
  };
  std::vector<Instance> instances;
  std::vector<std::pair<std::uint32_t, Shape>> shapes;

  std::uint32_t ordered(const ast::ListAttributes& attrs);
  std::uint32_t bullet();
  std::uint32_t task(bool checked);

 private:
  std::uint32_t add(std::uint32_t key, const Shape& shape, std::optional<std::int32_t> start);
};

// Continuation instance: later paragraphs of an item, no marker.
inline constexpr std::uint32_t kContinuation = 1000;

std::string numbering_xml(const ListPlan& plan);

}  // namespace numbering

// ------------------------------------------------------------ styles
namespace styles {
std::string_view builtin();
std::string styles_with_highlighting(const highlight::Theme& theme);
// A style's id to the name it was given, both escaped for an attribute,
// where the two differ.
using StyleNames = std::map<std::string, std::string, std::less<>>;
// `sheet` with a definition for every paragraph and character style the
// parts name that it does not define: the title block's styles look as
// their names say, the others as body text; each under its given name.
std::string with_used_styles(std::string sheet, std::initializer_list<std::string_view> parts,
                             const StyleNames& names);
}  // namespace styles

// ------------------------------------------------------------ metadata
namespace metadata {
std::string plain(const ast::MetaValue& value);
std::string w3cdtf(std::int64_t seconds);
std::string core_xml(const ast::MetaMap& meta, std::int64_t timestamp);
std::string app_xml();
std::string custom_xml(const ast::MetaMap& meta);
}  // namespace metadata

// ------------------------------------------------------------ body
namespace document {

// One picture stored under word/media/. The bytes stay where they are (the
// media bag, or a decoded data URI held in `owned`) until the archive takes
// them.
struct ImageMedia {
  std::string name;
  std::string mime;
  std::string_view data;
  std::shared_ptr<const std::string> owned;
  std::uint32_t rel;
};

// A comment met in the text; its entry in word/comments.xml is written after
// the body. The inlines stay in the document tree.
struct Comment {
  std::string id;
  const ast::Inlines* content;
  std::optional<std::string> author;
  std::optional<std::string> date;
  std::optional<std::string> initials;
};

struct Bookmark {
  std::int32_t level;
  std::uint32_t id;
};

// A note waiting for its entry in word/footnotes.xml; the blocks stay in the
// document tree.
struct PendingNote {
  std::uint32_t id;
  const ast::Blocks* blocks;
};

// The seam to the Office Math renderer (replaced in unit tests).
using OmmlRenderer = std::optional<std::string> (*)(std::string_view tex, bool display);

struct Ctx {
  std::vector<Bookmark> bookmarks;
  // Names of the bookmarks written so far.
  std::unordered_set<std::string> bookmark_names;
  // The document's identifiers that a caption's bookmark name ("table1",
  // "ref_fig1") could repeat: the caption's name gives way to them. Read
  // from `blocks` when the first numbered caption asks.
  std::unordered_set<std::string> caption_like_ids;
  const ast::Blocks* blocks = nullptr;
  bool caption_like_ids_read = false;
  numbering::ListPlan list_plan;
  std::vector<PendingNote> footnotes;
  std::vector<Comment> comments;
  // Comments started in the body and not yet ended there, by id, and their
  // ids in the order they started: those still open at its end are ended
  // there, or their text would show nowhere.
  std::unordered_map<std::string, std::uint32_t> open_comments;
  std::vector<std::string> opened_comments;
  // Whether a note's own text is being written.
  bool in_note_text = false;
  std::vector<ImageMedia> images;
  std::shared_ptr<const core::media::MediaBag> media;
  std::map<std::string, std::uint32_t> hyperlinks;
  std::shared_ptr<highlight::Highlighter> highlighter;
  std::uint32_t next_bookmark_id = 1;
  std::uint32_t next_rel_id = 9;
  std::uint32_t next_insertion_id = 1;
  std::uint32_t next_deletion_id = 1;
  // Counts every use of a relationship (hyperlink or picture), so a caller can
  // tell whether some text needs the relationships of its part.
  std::uint64_t relationship_uses = 0;
  std::uint32_t figure_count = 0;
  std::uint32_t table_count = 0;
  bool empty_paragraphs = false;
  bool native_numbering = false;
  bool after_paragraph = false;
  // Where the last table closed: its flow (the body, a cell, a note), the
  // flow's node count then, moved on by bookmarks written after it, and how
  // many note ends were held back before it. Forgotten when that flow
  // closes: the next cell or note may be built at the same address.
  struct TableEnd {
    const OpenElement* flow;
    std::size_t size;
    std::size_t held_ends;
  };
  std::optional<TableEnd> table_end;
  // The first child of the last Div asked whether it opens with a table, and
  // the answer, which is the child's too (see keep_tables_apart).
  struct TableLead {
    const ast::Block* next = nullptr;
    bool table = false;
  };
  TableLead table_lead;
  // The last picture image_drawable looked up, and its bytes, for the
  // drawing written next.
  struct LookedUpImage {
    const ast::Inline::Image* image;
    std::optional<ImageMedia> media;
  };
  std::optional<LookedUpImage> looked_up;
  // The nodes written into the cell being written that are no block.
  struct FlowMarks {
    const OpenElement* flow = nullptr;
    std::size_t count = 0;
  };
  FlowMarks marks;
  OmmlRenderer omml;

  // Notes found inside other notes, numbered when the outer reference was
  // written: their reference marks stand after the outer mark, never inside
  // note text (where word processors refuse them).
  std::unordered_map<const ast::Inline*, std::uint32_t> nested_notes;
  // Depth of note text being rendered.
  std::uint32_t in_note = 0;
  // The note whose own blocks are being written, if any, the text it is
  // written into, and the bookmark ends waiting there for the paragraph
  // after a table (the text's size when each was closed, and its id).
  const OpenElement* note_flow = nullptr;
  std::string* note_text = nullptr;
  using NoteEnd = std::pair<std::size_t, std::uint32_t>;
  std::vector<NoteEnd> note_ends;
  styles::StyleNames style_names;

  Ctx();
  std::uint32_t hyperlink_rel(std::string_view url);
  // Keeps the name of a style the document gives, for the sheet.
  void name_style(std::string_view name);
  std::uint32_t take_rel_id();
};

struct FlowStyles {
  std::string paragraph;
  std::string plain;
  std::optional<std::string> list;
};

using Numbering = std::optional<std::pair<std::uint32_t, std::uint32_t>>;  // (numbering id, level)
using OptStyle = std::optional<std::string_view>;

Element paragraph_props(OptStyle style, Numbering num, OptStyle align);
Element paragraph(OptStyle style, const ast::Inlines& inlines, Ctx& ctx);
// `mark`: an identifier whose bookmark spans the paragraph's text.
Element styled_paragraph(OptStyle style, Numbering num, OptStyle align, const ast::Inlines& inlines, Ctx& ctx,
                         std::string_view mark = {});
bool styled_flow_with_display(std::string_view style, OptStyle align, const ast::Inlines& inlines, Ctx& ctx,
                              OpenElement& parent);
bool has_display_math(const ast::Inlines& inlines, Ctx& ctx);

void render_top_block(const ast::Block& block, OpenElement& parent, Ctx& ctx, OptStyle style);
void render_flow(const ast::Block& block, OpenElement& parent, Ctx& ctx, const FlowStyles& styles);
// A block list of a flow.
void render_flow_blocks(const ast::Blocks& blocks, OpenElement& parent, Ctx& ctx, const FlowStyles& styles);

// Bookmarks around blocks and around runs.
std::optional<std::uint32_t> open_bookmark(std::string_view name, OpenElement& parent, Ctx& ctx);
std::optional<std::uint32_t> open_bookmark(std::string_view name, Element& parent, Ctx& ctx);
void close_bookmark(std::optional<std::uint32_t> id, OpenElement& parent, Ctx& ctx);
void close_bookmark(std::optional<std::uint32_t> id, Element& parent, Ctx& ctx);
// Around every table written: keeps it apart from a table just before it.
void open_table(OpenElement& parent, Ctx& ctx);
// Before a block is written: one that opens with a table right after a
// table gets the paragraph keeping them apart before its bookmarks.
void keep_tables_apart(const ast::Block& block, OpenElement& parent, Ctx& ctx);
void close_table(OpenElement& parent, Ctx& ctx);
// The blocks (paragraphs and tables) raw markup writes, read from its
// top-level tags and the content of content controls, custom markup and
// alternatives in it; comments, bookmarks and other marks write none. Which
// alternative shows is the reader's choice, so a block counts as written
// when every alternative writes one, and a table as first or last when any
// alternative has it there.
struct RawBlocks {
  bool written = false;
  bool opens_table = false;
  bool ends_table = false;
};
RawBlocks raw_blocks(std::string_view markup);
// Counts a node written into `flow` that is no block (a bookmark, raw
// markup writing none).
void count_mark(const OpenElement& flow, Ctx& ctx);
// Whether the last block written into `flow` is a table (bookmarks aside).
bool after_table(const OpenElement& flow, const Ctx& ctx);
// Closes a flow element: the body, a cell or a note. One whose last block is
// a table first gets a closing paragraph after it.
void close_flow(OpenElement& flow, Ctx& ctx);
// An empty paragraph for the end of a flow: a note's keeps the note's style.
Element closing_paragraph(const OpenElement& flow, const Ctx& ctx);
// A paragraph of the note being written holding bookmark ends held back.
Element note_ends_paragraph(std::span<const Ctx::NoteEnd> ends, const Ctx& ctx);
// The text of a note with the bookmark ends that waited for a paragraph
// after a table put at the start of that paragraph.
std::string with_note_ends(std::string_view text, Ctx& ctx);
void close_bookmarks(OpenElement& parent, Ctx& ctx, std::int32_t level);
// A code block's paragraph inside the bookmark of its identifier.
void bookmarked_code(const ast::Block::CodeBlock& cb, Numbering num, OpenElement& parent, Ctx& ctx);
void bookmarked_code(const ast::Block::CodeBlock& cb, Numbering num, Element& parent, Ctx& ctx);

std::string clean_bookmark_name(std::string_view name);
// The image of a figure made of one paragraph holding only that image.
const ast::Inline::Image* lone_image(const ast::Blocks& blocks);
std::string style_id(std::string_view name);
std::string heading_style(std::int32_t level);

ast::Inlines meta_inlines(const ast::MetaValue& value);
std::string blocks_plain_text(const ast::Blocks& blocks);

// Tables, figures, pictures, comments and tracked changes; the two block
// renderers return whether they wrote anything.
bool render_table(const ast::Table& table, OpenElement& parent, Ctx& ctx, std::optional<std::uint32_t> list_level);
bool render_figure(const ast::Block::Figure& figure, OpenElement& parent, Ctx& ctx);
// Writes a cell's blocks with `write`, then gives a cell holding marks alone
// (bookmarks, raw markup writing no block) an empty paragraph.
void write_cell(OpenElement& tc, Ctx& ctx, const std::function<void()>& write);
// The drawing of a picture, or nothing when it cannot be placed.
std::optional<Element> image_drawing_for(const ast::Inline::Image& image, Ctx& ctx);
// Whether image_drawing_for can draw the picture (its data is at hand).
bool image_drawable(const ast::Inline::Image& image, Ctx& ctx);
namespace runs {
struct RunProps;
}
// What a span marks of a comment: a span of both classes starts one.
enum class CommentMark { None, Start, End };
CommentMark comment_mark(const ast::Attr& attr);
// The id a comment's marks carry ("0" when they give none).
std::string comment_id(const ast::Attr& attr);
// The entry in word/comments.xml of the comment a start mark opens.
Comment comment_entry(const ast::Attr& attr, const ast::Inlines& inlines);
// Comment marks in the body and in comments' text. Note text holds none:
// word processors refuse a comment's reference there, and drop a comment
// whose range lies in a note, so the comments marked in a note are written
// around the note's reference instead (see figures::note_reference).
void open_comment(const ast::Attr& attr, const ast::Inlines& inlines, Element& parent, Ctx& ctx);
void close_comment(const ast::Attr& attr, const runs::RunProps& props, Element& parent, Ctx& ctx);
// The end of comment `id` and its reference.
void end_comment(const std::string& id, const runs::RunProps& props, Element& parent);
// Takes one end of the open comment `id` (an end met in note text with no
// start before it in that note ends a comment of the body): false when
// none is open.
bool take_open(const std::string& id, Ctx& ctx);
// Ends the comments started in the body and still open: in its last
// paragraph (`text` holds what was written so far), or in one of their own.
void close_open_comments(std::string& text, OpenElement& flow, Ctx& ctx);
Element tracked_change(std::string_view name, std::uint32_t id, const ast::Attr& attr);
Element render_comment_entry(const Comment& comment, Ctx& ctx);

namespace runs {

struct RunProps {
  std::optional<std::string> style;
  const char* vert_align = nullptr;
  bool bold = false;
  bool italic = false;
  bool small_caps = false;
  bool strike = false;
  bool underline = false;
  bool east_asian = false;
  bool deleted = false;

  RunProps with_style(std::string_view s) const {
    RunProps p = *this;
    p.style = std::string(s);
    return p;
  }
};

bool is_east_asian(std::string_view text);
Element run_with_props(const RunProps& props);
Element text_run(const RunProps& props, std::string_view text);
void render_runs(const ast::Inlines& inlines, const RunProps& props, Ctx& ctx, Element& parent);
// The runs of `prefix` (as if it were a Str before them) and the inlines.
void render_runs_after(std::string_view prefix, const ast::Inlines& inlines, const RunProps& props, Ctx& ctx,
                       Element& parent);
void render_run_span(std::span<const ast::Inline> inlines, const RunProps& props, Ctx& ctx, Element& parent);
Element code_paragraph(const ast::Attr& attr, std::string_view code, Numbering num,
                       const std::shared_ptr<highlight::Highlighter>& highlighter);
Element line_block_paragraph(std::string_view style, const std::vector<ast::Inlines>& lines, Ctx& ctx);
Element horizontal_rule();

}  // namespace runs

namespace lists {
void render_bullet_list(const std::vector<ast::Blocks>& items, OpenElement& parent, Ctx& ctx, std::uint32_t level,
                        OptStyle style);
void render_ordered_items(const ast::Block::OrderedList& list, OpenElement& parent, Ctx& ctx, std::uint32_t level,
                          OptStyle style);
// `skip` leading inlines of a Plain or Para block are left out (the box of a
// task item).
void render_item_block(const ast::Block& block, std::size_t skip, std::uint32_t num_id, std::uint32_t level,
                       bool& first_done, OpenElement& parent, Ctx& ctx, OptStyle style);
void render_definition_list(const ast::Block::DefinitionList& list, OpenElement& parent, Ctx& ctx);
std::optional<bool> checkbox_state(const ast::Blocks& blocks);
}  // namespace lists

namespace figures {
void render_styled_block(const ast::Block& block, OpenElement& parent, Ctx& ctx, std::string_view style);
// Caption paragraphs, numbered with a sequence field under native numbering.
void render_caption(const ast::Blocks& blocks, OpenElement& parent, Ctx& ctx, std::string_view style, bool table);
// The note's entry, written into the footnotes root.
void render_footnote_entry(std::uint32_t id, const ast::Blocks& blocks, Ctx& ctx, OpenElement& notes);
Element footnote_marker_run();
Element footnote_reference_run(std::uint32_t id, const runs::RunProps& props);
// The reference of a Note inline met by render_runs.
void note_reference(const ast::Inline& note, const runs::RunProps& props, Ctx& ctx, Element& parent);
// Numbers the notes of text that is written elsewhere (comment text) and
// writes their reference marks here; rendered with `in_note` set, that text
// then holds no marks of its own.
void place_note_marks(const ast::Inlines& text, const runs::RunProps& props, Ctx& ctx, Element& parent);
}  // namespace figures

}  // namespace document

// ------------------------------------------------------------ package
namespace package {
std::string content_types(const std::vector<document::ImageMedia>& images);
std::string root_rels();
std::string document_rels(const std::vector<document::ImageMedia>& images,
                          const std::map<std::string, std::uint32_t>& hyperlinks);
// The relationships of the footnotes and comments parts: every picture and
// every hyperlink, wherever it occurs.
std::string part_rels(const std::vector<document::ImageMedia>& images,
                      const std::map<std::string, std::uint32_t>& hyperlinks);
}  // namespace package

Element wml_root(std::string name);

}  // namespace velorin::writers::docx
