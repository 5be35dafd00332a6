// The "man" output format: roff source for the man macros, with tbl tables
// and the footnotes gathered into a NOTES section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/interfaces.hpp"

namespace velorin::writers::man {

// Renders a formula as Unicode inlines, or gives nothing (the TeX is then
// written between dollar signs).
using MathToInlines = std::optional<ast::Inlines> (*)(std::string_view tex);

class ManWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override;
  bool meta_json_rendered_apart() const override { return true; }
  bool toc_link_anchors() const override { return true; }
};

// The body of the document with formulas converted by `math`.
std::string render_body(const ast::Document& document, const core::WriterOptions& options, MathToInlines math);

// Characters roff would interpret, and typographic characters, as escapes.
std::string escape_text(std::string_view text);
// "\&" before a leading "." or "'", which would make the line a request.
std::string escape_line_start(std::string_view text);
// The width of roff text as printed.
std::size_t visible_width(std::string_view text);

// One unit of inline output.
struct Fragment {
  enum class Kind : std::uint8_t { Text, Space, Line, Block };
  Kind kind = Kind::Text;
  std::string str;
  std::size_t width = 0;  // of a Text; of a Space, 1 where a line end stands in it
};
using Fragments = std::vector<Fragment>;

// The man line filler: words glued from Text fragments, broken at Space
// fragments to the width (unbounded unless wrapping is auto), a new line
// after each sentence when `sentences` is set, and request lines on lines
// of their own.
std::string fill(const Fragments& fragments, std::size_t columns, bool sentences, core::WrapMode wrap);

// The working state of one write call.
struct State {
  std::vector<std::string> notes;
  std::size_t columns = 72;
  core::WrapMode wrap = core::WrapMode::Auto;
  MathToInlines math = nullptr;
  // tbl reads no table inside a table's cell: such a table is written as
  // its cells' blocks.
  bool in_table = false;
  // A link's text is being written: groff's link macros do not nest, and an
  // inner one would take the place of the outer address.
  bool in_link = false;
  // What was last written ends in a list item or an indented paragraph,
  // which text written next would join.
  bool item_open = false;
  // Text is due after an open item: the next line written that is not a
  // request ending the item gets a ".PP" first. Decided before a block is
  // written, so that nothing is ever inserted behind written output.
  bool pp_pending = false;

  struct Font {
    bool bold = false;
    bool italic = false;
    // Bold is the request's (a heading's): strong text stays bold in it.
    bool title = false;
  };

  // Blocks joined by line feeds, empty renderings dropped.
  void blocks(std::string& out, std::span<const ast::Block> blocks);
  // The blocks of several runs, joined as one list.
  void blocks(std::string& out, std::span<const std::span<const ast::Block>> runs);
  void block(std::string& out, const ast::Block& block, bool compact);
  Fragments fragments(const ast::Inlines& inlines, Font font);
  void fragment(const ast::Inline& inline_, Font font, Fragments& out);
  // One line, no filling (headings, terms, line-block lines).
  // `one_line`: the text must stay on the request's line (headings, terms),
  // so links are written as text.
  // `font`: the font the request sets (bold for headings), which every
  // change of font inside returns to.
  std::string inline_run(const ast::Inlines& inlines, bool one_line, Font font);
  std::string inline_run(const ast::Inlines& inlines, bool one_line = false) {
    return inline_run(inlines, one_line, Font());
  }
  // Filled with the call's width and wrap mode, sentence ends kept.
  // `font`: the font running where the text stands, which changes of font
  // inside return to.
  std::string fill_inlines(const ast::Inlines& inlines, Font font);
  std::string fill_inlines(const ast::Inlines& inlines) { return fill_inlines(inlines, Font()); }

 private:
  static bool opens_with_request(const ast::Block& first);
  // Writes the pending ".PP" before a block's first text line.
  void end_open_item(std::string& out);
  bool opens_with_paragraph(const ast::Block& b, bool compact) const;
  void list_item(std::string& out, std::string_view marker, bool quoted, int indent, const ast::Blocks& blocks);
  void compact_then_rest(std::string& out, std::span<const ast::Block> blocks, std::string_view rest_open);
  void compact_then_rest(std::string& out, std::span<const std::span<const ast::Block>> runs,
                         std::string_view rest_open);
  void table(std::string& out, const ast::Table& table);
  void styled(Fragments& out, Font outer, Font inner, const ast::Inlines& inlines);
  void link(Fragments& out, Font font, const ast::Inlines& content, std::string_view url);
  void math_fragments(Fragments& out, Font font, const ast::Inline& m);
};

}  // namespace velorin::writers::man
