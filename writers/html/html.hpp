// The HTML renderer and the HTML writers. One renderer serves five
// dialects (flavours): HTML5, XHTML 1.0 Transitional, reveal.js slides and
// the chapter bodies of EPUB 3 and EPUB 2. Renderers append marked text
// (see wrap.hpp) to one output; the entries reflow it once at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/tables.hpp"
#include "writers/html/out.hpp"
#include "writers/html/section_ids.hpp"
#include "writers/html/wrap.hpp"

namespace velorin::highlight {
class Highlighter;
struct Token;
}  // namespace velorin::highlight

namespace velorin::writers::html {

namespace hl = ::velorin::highlight;

enum class Flavor : std::uint8_t { Html5 = 0, Html4 = 1, Slides = 2, Epub3 = 3, Epub2 = 4 };

// XHTML 1.0 and EPUB 2 against the HTML5 family.
inline bool is_html4_family(Flavor f) { return f == Flavor::Html4 || f == Flavor::Epub2; }

// The rendering record shared by the block, table, inline and note
// renderers for one document or fragment.
// How a table element writes its caption: its blocks, its paragraphs as
// lines of text, or not at all (the caption goes before the table, both in
// the flavour's float).
enum class CaptionForm : std::uint8_t { Blocks, Lines, Before };

struct State {
  std::vector<std::string> notes;         // finished note entries
  std::uint64_t code_block_count = 0;     // for the identifiers cb1, cb2, ...
  std::shared_ptr<hl::Highlighter> highlighter;
  bool in_link = false;                   // rendering the text of a link
  bool katex = false;                     // math without TeX delimiters
  Flavor flavor = Flavor::Html5;
  // Text also escapes the double quotation mark: the page templates put
  // metadata (authors, date, keywords) into attribute values.
  bool quote_text = false;

  State() = default;
  State(Flavor f, std::shared_ptr<hl::Highlighter> h, bool katex_flag)
      : highlighter(std::move(h)), katex(katex_flag), flavor(f), section_ids_(f == Flavor::Epub3) {}
  // The raw HTML reader refers to a set beside it, which a copy or move
  // would leave behind.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Blocks separated by one line feed; blocks that write nothing leave no
  // trace. Continues on a fresh stack segment when the stack runs low.
  // The std::string forms write through an Out of their own.
  void blocks(Out& out, const ast::Blocks& blocks);
  void blocks_span(std::string& out, std::span<const ast::Block> blocks) {
    Out o(out);
    blocks_span(o, blocks);
  }
  void inlines(std::string& out, const ast::Inlines& inlines) {
    Out o(out);
    this->inlines(o, inlines);
  }
  void block(Out& out, const ast::Block& block);
  void blocks_span(Out& out, std::span<const ast::Block> blocks);
  // Inlines one after another, under the same stack guard.
  void inlines(Out& out, const ast::Inlines& inlines);
  void inline_(Out& out, const ast::Inline& inline_node);
  void inlines_span(Out& out, std::span<const ast::Inline> inlines);
  // The items of a bullet or ordered list.
  void list_items(Out& out, const std::vector<ast::Blocks>& items);
  // Rows of one table section with a fresh row-span grid.
  void rows(Out& out, const std::vector<ast::Row>& rows, const std::vector<ast::Alignment>& aligns,
            std::size_t column_count, bool is_header);
  void row(Out& out, const ast::Row& row, const std::vector<ast::Alignment>& aligns, std::size_t column_count,
           bool is_header, std::int32_t row_head_columns, common::tables::RowSpanGrid& grid);
  // The notes section after the body; nothing when no note was met. Its
  // identifier is "footnotes", or "footnotes-N" with the least N free when
  // the page (as read by read_ids) or a note already holds it.
  void push_footnote_section(Out& out);
  // Reads written text for identifiers the notes section must not repeat,
  // going on where the last reading ended; `marked` for the renderer's
  // marked text.
  void read_ids(std::string_view text, bool marked) {
    if (section_has_id()) section_ids_.read(text, marked);
  }
  // Whether the text written since the last call may hold such an
  // identifier: raw HTML, or an identifier of the tree beginning
  // "footnotes". Text without either, written while the reading stands
  // between tags, holds none and ends there too.
  bool take_ids_written() {
    const bool written = ids_written_;
    ids_written_ = false;
    return written;
  }
  bool ids_read_between_tags() const { return section_ids_.between_tags(); }
  // Reads a part of the page written apart from the body (its title block).
  void read_ids_apart(std::string_view text) {
    if (!section_has_id() || text.empty()) return;
    section_ids_.read(text, false);
    section_ids_.restart();
  }
  // Entries made elsewhere (the notes of a page's title block), numbered
  // before the body's; they are read for identifiers with the section.
  void adopt_notes(std::vector<std::string> entries) {
    notes = std::move(entries);
    if (!notes.empty()) ids_in_notes_ = true;
  }
  // Identifiers of the tree, its raw HTML included, that the note ids
  // ("fn1", "fnref1") would repeat: a note whose ids are taken gets "fn1-1",
  // "fnref1-1" (the least suffix free) so that every id of the page stays
  // unique. The list is read when the first note is met, so a document
  // without notes is not walked for them: it must outlive the notes.
  void reserve_note_ids(const ast::Blocks& blocks) { pending_.push_back({&blocks, nullptr}); }
  void reserve_note_ids(const ast::Inlines& inlines) { pending_.push_back({nullptr, &inlines}); }
  // The same at once, for a list that does not stay (a run of blocks
  // written as they come).
  void reserve_note_ids_now(const ast::Blocks& blocks);
  void reserve_note_ids_now(const ast::Inlines& inlines);
  // Whether identifiers reserved at once after notes were written may
  // repeat theirs: the notes were numbered too early.
  bool note_ids_reserved_late() const { return late_clash_; }
  // Notes an attribute set about to be written (its identifier, an "id"
  // pair) for take_ids_written.
  void watch_attr(const ast::Attr& attr);
  // The body of an EPUB 2 note: the back link in front of the text.
  void note_body_epub2(Out& out, const ast::Blocks& blocks, std::string_view back_link);
  // A note met outside the rendering of inlines: its reference (as in a
  // link's text when `inside_link`) to out, its entry to notes.
  void note_reference(Out& out, const ast::Blocks& blocks, bool inside_link) {
    const bool saved = in_link;
    in_link = inside_link;
    note(out, blocks);
    in_link = saved;
  }

 private:
  // Nesting of blocks and inlines being rendered. The stack is probed on
  // every fourth level only: the few frames between two probes stay far
  // inside the guard's red zone, and most inline lists then need no probe.
  std::uint32_t depth_ = 0;
  SectionIds section_ids_;
  bool ids_written_ = false;
  std::unordered_set<std::string> note_like_ids_;
  // Those of the list being reserved; raw HTML is read on across lists.
  std::unordered_set<std::string> found_ids_;
  SectionIds raw_note_ids_{found_ids_};
  // Whether a list reserved after notes were written holds an id they may
  // have taken.
  bool late_clash_ = false;
  // The lists to reserve when the first note is met.
  std::vector<std::pair<const ast::Blocks*, const ast::Inlines*>> pending_;
  // `after_notes`: the list may follow notes already written.
  template <class List>
  void reserve_note_ids_of(const List& list, bool after_notes);
  // The same for the text of the notes, which the section holds.
  bool ids_in_notes_ = false;
  // HTML 4 and EPUB 2 write their notes section without an identifier.
  bool section_has_id() const { return flavor != Flavor::Html4 && flavor != Flavor::Epub2; }
  void watch_raw(std::string_view text);
  template <class F>
  void nested(F&& fn);

  void table(Out& out, const ast::Table& table);
  void table_element(Out& out, const ast::Table& table, CaptionForm caption);
  // The flavour's float around a figure or a captioned table: "figure" and
  // "figcaption" in HTML 5, divisions of the classes "float" and
  // "figcaption" in XHTML 1. `attr` is the float's own, if any; the caller
  // writes the line breaks around the caption. `hidden`: the caption repeats
  // text a reader hears elsewhere.
  void float_open(Out& out, const ast::Attr* attr);
  void float_caption(Out& out, const ast::Blocks& caption, bool hidden);
  void float_close(Out& out);
  void code_block(Out& out, const ast::Attr& attr, std::string_view text);
  void code_inline(Out& out, const ast::Attr& attr, const ast::Text& text);
  void note(Out& out, const ast::Blocks& blocks);
  void span(Out& out, const ast::Attr& attr, const ast::Inlines& content);
};

// Attribute writers: each attribute is preceded by MARK_SPACE.
void render_id_into(Out& out, std::string_view identifier);
void render_class_into(Out& out, const std::vector<ast::Text>& classes);
// A pair is left out when the start tag being written (from the last "<" of
// out) already has an attribute of its written name, or when that name is one
// of `later`, the attributes the caller writes after the pairs: a repeated
// attribute is malformed in XHTML, and HTML keeps only the first anyway.
// The start tag is looked for from offset `tag_from` of out on; with no "<"
// there, all of that text counts as the tag.
void render_keyvals_into(Out& out, const std::vector<std::pair<ast::Text, ast::Text>>& pairs, Flavor flavor,
                         std::initializer_list<std::string_view> later = {}, std::size_t tag_from = 0);
// class_first: class, key-values, identifier; else identifier, class,
// key-values. `later` as for render_keyvals_into.
void render_attr_into(Out& out, const ast::Attr& attr, bool class_first, Flavor flavor,
                      std::initializer_list<std::string_view> later = {});
// The attribute set with only the HTML 4 universal key-value pairs.
ast::Attr heading_attr_html4(const ast::Attr& attr);
bool is_html4_universal_attribute(std::string_view name);
// A highlighted token: Normal as text, the others in a span of their class.
void emit_token(Out& out, const hl::Token& token);

// The img element of an image.
void image_into(Out& out, const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target, Flavor flavor);
// MARK_SPACE and the title attribute, or nothing for an empty title.
void title_attr_into(Out& out, std::string_view title);

// Column widths as a colgroup; nothing when no column has a width.
void colgroup_into(Out& out, const std::vector<ast::ColSpec>& specs, Flavor flavor);
// Cell attributes in the HTML5 family and in the HTML 4 family.
void cell_attr_into(Out& out, const ast::Attr& attr, std::string_view align_style, Flavor flavor);
void cell_attr_html4_into(Out& out, const ast::Attr& attr, ast::Alignment alignment, Flavor flavor);

// The finished HTML body of the blocks, without trailing line feeds.
std::string render_with_flavor(const ast::Blocks& blocks, Flavor flavor, core::WrapMode wrap, std::uint64_t columns,
                               bool katex, std::shared_ptr<hl::Highlighter> highlighter);

// Notes in the metadata a page shows above its body (title, subtitle,
// authors, institutes, date, abstract, when there is a title): they are
// numbered first, in page order, and listed in the body's notes section, so
// that the page has one numbering and one section. take_page_meta_notes
// replaces each such note in `meta` by its reference (raw HTML) and returns
// the notes' entries; adopt_page_meta_notes gives the same entries to
// `state`, leaving the metadata as it is, and has it read the title block
// for identifiers its notes section must not take. `flavor` is the body's.
// The notes' identifiers give way to those of `body` and of the title block.
std::vector<std::string> take_page_meta_notes(ast::MetaMap& meta, const ast::Blocks& body, Flavor flavor,
                                              const core::WriterOptions& options);
void adopt_page_meta_notes(State& state, const ast::MetaMap& meta, const ast::Blocks& body, Flavor flavor,
                           const core::WriterOptions& options);
// Whether a rendering is a whole page (metadata notes join the body's).
inline bool renders_page(const core::WriterOptions& options) {
  return options.standalone || options.template_text != nullptr;
}
// The same for a metadata value of a page (html, html4), with the text's
// quotation marks escaped.
std::string render_meta_with_flavor(const ast::Blocks& blocks, Flavor flavor, const core::WriterOptions& options);
// One line of HTML5 for an inline list; notes are dropped.
std::string render_inline_line(const ast::Inlines& inlines);
// XHTML for an inline list: version 1 gives EPUB 3 markup, 0 EPUB 2.
std::string render_epub_inlines(const ast::Inlines& inlines, std::uint8_t version);
// The text without the characters XML 1.0 does not allow.
std::string strip_xml_invalid(std::string text);

// Reflowed, restored and without trailing line feeds.
std::string fill_slides(std::string_view marked, core::WrapMode wrap, std::uint64_t columns);

// The rendering state of a reveal.js deck and the pieces of its slides.
struct SlideRenderer {
  State state;

  explicit SlideRenderer(std::shared_ptr<hl::Highlighter> highlighter)
      : state(Flavor::Slides, std::move(highlighter), false) {}

  // "<section" with the identifier, the extra classes before the
  // attributes' own, the key-values, and ">".
  std::string section_open(const ast::Attr& attr, const std::vector<std::string>& extra_classes);
  // The heading element of a slide title (no identifier: it belongs to the
  // section).
  std::string title(std::int32_t level, const ast::Attr& attr, const ast::Inlines& inlines);
  // The notes section without its leading line feeds; nothing without
  // notes.
  std::optional<std::string> footnote_section();
};

// The page templates.
std::string_view html5_template();
std::string_view html4_template();

// A page writer whose metadata values are rendered in its flavour, with the
// text's quotation marks escaped.
template <Flavor F>
class PageWriter : public core::Writer {
 public:
  core::Result<std::string> render_meta_inlines(const ast::Inlines& inlines,
                                                const core::WriterOptions& options) const override {
    ast::Blocks blocks;
    blocks.push_back(ast::Block::plain(inlines));
    return render_meta_with_flavor(blocks, F, options);
  }
  core::Result<std::string> render_meta_blocks(const ast::Blocks& blocks,
                                               const core::WriterOptions& options) const override {
    return render_meta_with_flavor(blocks, F, options);
  }
};

class HtmlWriter : public PageWriter<Flavor::Html5> {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::unique_ptr<core::BodyStream> body_stream(const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return html5_template(); }
  core::MetaVarStyle meta_var_style() const override { return core::MetaVarStyle::Html; }
  bool toc_link_anchors() const override { return true; }
  bool numbers_sections_in_tree() const override { return true; }
};

class Html4Writer : public PageWriter<Flavor::Html4> {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::unique_ptr<core::BodyStream> body_stream(const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return html4_template(); }
  core::MetaVarStyle meta_var_style() const override { return core::MetaVarStyle::Html; }
  bool toc_link_anchors() const override { return true; }
  bool numbers_sections_in_tree() const override { return true; }
};

}  // namespace velorin::writers::html
