/*
 * Turns a document's blocks into deck source. write settles the shared settings and the slide
 * level, cuts the blocks into slides and joins what render_slide makes of each one: a sectioning
 * command or a frame. A frame's body is first searched for code, because the fragile option has to
 * stand in the opening line, and is then laid out by render_body. The search is a recursion in
 * which the impl functions look at one node and go back through the public functions for its
 * children, so deep trees keep passing the stack check.
 */
#include "writers/beamer/beamer.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/stack.hpp"
#include "core/interfaces.hpp"
#include "writers/common/slides.hpp"
#include "writers/latex/latex.hpp"

namespace velorin::writers::beamer {

namespace {

using ast::Block;
using ast::Inline;
using latex::LatexFlavour;

// What every frame is rendered with; the width is always 72 inside frames.
struct DeckSettings {
  core::WrapMode wrap;
  bool smart;
  std::shared_ptr< ::velorin::highlight::Highlighter> highlighter;
  bool idiomatic;
  // Points at a local of write, so these settings must not outlive that call; the fragments of all
  // frames work on the one object.
  common::NestingAllowance* nesting;
  // The built-in template's Verbatim breaks code lines at the frame's edge.
  bool fancy_verbatim;
};

bool any_inline(const ast::Inlines& inlines) {
  return std::any_of(inlines.begin(), inlines.end(), [](const Inline& i) { return inline_contains_code(i); });
}

bool any_block(std::span<const Block> blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return block_contains_code(b); });
}

// Leaves answer for themselves and containers for their children, stopping at the first hit.
// Strong around a Link around Code goes down two levels and comes back true.
bool inline_impl(const Inline& node) {
  using K = Inline::Kind;
  switch (node.kind()) {
    case K::Code: return true;
    case K::Str:
    case K::Space:
    case K::SoftBreak:
    case K::LineBreak:
    case K::Math:
    case K::RawInline: return false;
    case K::Emph: return any_inline(node.as<Inline::Emph>().content);
    case K::Underline: return any_inline(node.as<Inline::Underline>().content);
    case K::Strong: return any_inline(node.as<Inline::Strong>().content);
    case K::Strikeout: return any_inline(node.as<Inline::Strikeout>().content);
    case K::Superscript: return any_inline(node.as<Inline::Superscript>().content);
    case K::Subscript: return any_inline(node.as<Inline::Subscript>().content);
    case K::SmallCaps: return any_inline(node.as<Inline::SmallCaps>().content);
    case K::Quoted: return any_inline(node.as<Inline::Quoted>().content);
    case K::Span: return any_inline(node.as<Inline::Span>().content);
    case K::Cite: return any_inline(node.as<Inline::Cite>().content);
    case K::Link: return any_inline(node.as<Inline::Link>().content);
    case K::Image: return any_inline(node.as<Inline::Image>().content);
    case K::Note: return any_block(node.as<Inline::Note>().content);
  }
  return false;
}

bool block_impl(const Block& block) {
  using K = Block::Kind;
  switch (block.kind()) {
    case K::CodeBlock: return true;
    case K::RawBlock:
    case K::HorizontalRule: return false;
    case K::Plain: return any_inline(block.as<Block::Plain>().content);
    case K::Para: return any_inline(block.as<Block::Para>().content);
    case K::Header: return any_inline(block.as<Block::Header>().content);
    case K::LineBlock: {
      const auto& lines = block.as<Block::LineBlock>().lines;
      return std::any_of(lines.begin(), lines.end(), [](const ast::Inlines& l) { return any_inline(l); });
    }
    case K::BlockQuote: return any_block(block.as<Block::BlockQuote>().content);
    case K::Figure: return any_block(block.as<Block::Figure>().content);
    case K::Div: return any_block(block.as<Block::Div>().content);
    case K::OrderedList: {
      const auto& items = block.as<Block::OrderedList>().items;
      return std::any_of(items.begin(), items.end(), [](const ast::Blocks& b) { return any_block(b); });
    }
    case K::BulletList: {
      const auto& items = block.as<Block::BulletList>().items;
      return std::any_of(items.begin(), items.end(), [](const ast::Blocks& b) { return any_block(b); });
    }
    case K::DefinitionList:
      for (const ast::DefinitionItem& item : block.as<Block::DefinitionList>().items) {
        if (any_inline(item.term)) return true;
        for (const ast::Blocks& d : item.definitions)
          if (any_block(d)) return true;
      }
      return false;
    case K::Table: return table_contains_code(*block.as<Block::Table>().table);
  }
  return false;
}

// Classes on a frame's heading that match an entry exactly are passed on as frame options; other
// classes do not reach the frame.
constexpr std::array<std::string_view, 15> kFrameOptions = {
    "allowdisplaybreaks", "allowframebreaks", "b",     "c",      "containsverbatim",
    "environment",        "fragile",          "label", "noframenumbering", "plain",
    "s",                  "shrink",           "squeeze", "standout", "t"};

std::string fragment(std::span<const Block> blocks, const DeckSettings& s) {
  return latex::render_fragment(blocks, LatexFlavour::Beamer, s.wrap, s.smart, s.highlighter, s.idiomatic, s.nesting,
                               s.fancy_verbatim);
}

// The prefix must already end in the opening brace of the title; callers add nothing to close it.
std::string titled_open(std::string_view prefix, const ast::Inlines& title, const DeckSettings& s) {
  return latex::render_titled_open(prefix, title, LatexFlavour::Beamer, s.wrap, s.smart, s.highlighter, s.idiomatic);
}

// A frame's headings head block environments, each running to the next
// heading of its level or a shallower one, so deeper headings nest inside
// it; the blocks between headings are rendered as they are. One walk with
// the open blocks on a stack: a long run of headings getting deeper or
// shallower costs no more than its length.
std::string render_body(std::span<const Block> blocks, const DeckSettings& s) {
  // Levels grow strictly from the bottom of the stack to the top, since a heading first closes
  // each open block of its own level or deeper.
  struct Open {
    std::int32_t level;
    bool filled;
  };
  std::vector<Open> open;
  bool frame_filled = false;
  std::string out;
  // Pieces in a block or frame are a blank line apart; a block's first
  // starts on the line after its title.
  auto put = [&](std::string_view piece) {
    // A piece that rendered to nothing must not mark its block as filled, or the next piece would
    // get a blank line too many.
    if (piece.empty()) return;
    bool& filled = open.empty() ? frame_filled : open.back().filled;
    out += filled ? "\n\n" : open.empty() ? "" : "\n";
    filled = true;
    out += piece;
  };
  std::size_t i = 0;
  while (i < blocks.size()) {
    if (const auto* h = blocks[i].get_if<Block::Header>()) {
      // With levels 3, 4, 3 the last heading pops the 4 and then the first 3, writing two end
      // lines before its own title.
      for (; !open.empty() && open.back().level >= h->level; open.pop_back()) out += "\n\\end{block}";
      std::string title = titled_open("\\begin{block}{", h->content, s);
      // The label is joined to the title as one piece, so it lands inside the block and the first
      // content still follows after a single newline.
      if (!h->attr->identifier.empty())
        title += "\n\\protect\\phantomsection\\label{" + latex::to_label(h->attr->identifier.view()) + "}";
      // The title goes in before the push: it counts as content of the enclosing block or frame,
      // while the new block starts out unfilled.
      put(title);
      open.push_back(Open{h->level, false});
      ++i;
      continue;
    }
    // Blocks up to the next heading are rendered in one call. The block at i is no heading here,
    // so end moves at least one step and the loop always advances.
    std::size_t end = i;
    while (end < blocks.size() && blocks[end].kind() != Block::Kind::Header) ++end;
    put(fragment(blocks.subspan(i, end - i), s));
    i = end;
  }
  for (; !open.empty(); open.pop_back()) out += "\n\\end{block}";
  return out;
}

std::string render_slide(const slides::Slide& slide, const DeckSettings& s) {
  if (const auto* section = std::get_if<slides::Section>(&slide)) {
    const slides::Header& h = *section->header;
    // Sections stand outside the frames, so they are rendered with the plain LaTeX flavour and
    // without the nesting allowance.
    latex::RenderSettings rs{72, 0, LatexFlavour::Latex, s.wrap, s.smart, s.highlighter, s.idiomatic};
    rs.deck_section = true;
    return latex::header(h.level, *h.attr, h.content, rs);
  }
  const auto& content = std::get<slides::Content>(slide);
  bool code = any_block(content.body);
  std::vector<std::string> options;
  if (content.title) {
    const ast::Attr& attr = *content.title->attr;
    // Options keep the order of the classes, then the label, then an added fragile. Classes t and
    // wide with label=x on a frame holding code give [t,label=x,fragile].
    for (const auto& c : attr.classes)
      if (std::find(kFrameOptions.begin(), kFrameOptions.end(), c.view()) != kFrameOptions.end())
        options.push_back(c.str());
    for (const auto& [key, value] : attr.attributes)
      if (key.view() == "label") {
        options.push_back("label=" + value.str());
        break;
      }
  }
  // Beamer reads the body of an ordinary frame as a macro argument, where verbatim text cannot
  // work, so code needs fragile. A fragile class given in the document is already in the list and
  // is not repeated.
  if (code && std::find(options.begin(), options.end(), "fragile") == options.end()) options.push_back("fragile");
  std::string option_text;
  if (!options.empty()) {
    option_text = "[";
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (i > 0) option_text += ',';
      option_text += options[i];
    }
    option_text += ']';
  }
  std::string out;
  // True when a label line separates the title from the body, which then cannot be misread as an
  // argument, so the guard below is not needed.
  bool label = false;
  if (content.title) {
    out = titled_open("\\begin{frame}" + option_text + "{", content.title->content, s);
    label = !content.title->attr->identifier.empty();
    if (label)
      out += "\n\\protect\\phantomsection\\label{" + latex::to_label(content.title->attr->identifier.view()) + "}";
  } else {
    out = "\\begin{frame}" + option_text;
  }
  std::string body = render_body(content.body, s);
  // The frame would read a body opening with a brace, bracket or angle
  // bracket as its title or options.
  if (!label && !body.empty() && (body.front() == '{' || body.front() == '[' || body.front() == '<'))
    body.insert(0, "\\relax\n");
  if (!body.empty()) out += "\n" + body;
  out += "\n\\end{frame}";
  return out;
}

}  // namespace

bool inline_contains_code(const Inline& node) {
  return core::stack::ensure_writer_stack([&] { return inline_impl(node); });
}

bool block_contains_code(const Block& block) {
  return core::stack::ensure_writer_stack([&] { return block_impl(block); });
}

bool table_contains_code(const ast::Table& table) {
  auto row_has = [](const ast::Row& r) {
    return std::any_of(r.cells.begin(), r.cells.end(), [](const ast::Cell& c) { return any_block(c.content); });
  };
  auto rows_have = [&](const std::vector<ast::Row>& rows) { return std::any_of(rows.begin(), rows.end(), row_has); };
  if (rows_have(table.head.rows) || rows_have(table.foot.rows)) return true;
  for (const ast::TableBody& b : table.bodies)
    if (rows_have(b.head) || rows_have(b.body)) return true;
  if (any_block(table.caption.long_caption)) return true;
  return table.caption.short_caption && any_inline(*table.caption.short_caption);
}

core::Result<std::string> BeamerWriter::write(const ast::Document& document,
                                              const core::WriterOptions& options) const {
  // An empty document has no slides to walk, yet still yields one empty frame.
  if (document.blocks.empty()) return std::string("\\begin{frame}\n\\end{frame}");
  // Measured over the whole document and kept alive here until the last slide is rendered, because
  // the settings hold only its address.
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(document.blocks);
  DeckSettings s{options.wrap, options.extensions.contains(core::Extension::smart), options.highlight.highlighter,
                 options.highlight.idiomatic, &nesting, options.standalone && !options.template_text};
  std::int32_t level = slides::slide_level(document.blocks);
  std::string out;
  bool first = true;
  for (const slides::Slide& slide : slides::segment(document.blocks, level)) {
    if (!first) out += "\n\n";
    first = false;
    out += render_slide(slide, s);
  }
  return out;
}

}  // namespace velorin::writers::beamer
