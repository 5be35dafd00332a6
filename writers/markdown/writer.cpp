// The seven dialect writers, the entry points and the block list joining.
#include "writers/markdown/markdown.hpp"
#include "writers/markdown/yaml.hpp"

namespace velorin::writers::markdown {

using ast::Block;
using enum core::extensions::Extension;

Dialect markdown_dialect() {
  return {core::Extensions{
              smart, strikeout, superscript, subscript, pipe_tables, footnotes, task_lists,
              tex_math_dollars, fenced_divs, bracketed_spans, raw_html, header_attributes,
              fenced_code_attributes, inline_code_attributes, link_attributes, definition_lists,
              grid_tables, multiline_tables, simple_tables, table_captions, line_blocks, fancy_lists,
              example_lists, startnum, yaml_metadata_block, verodu_title_block, auto_identifiers,
              implicit_header_references, implicit_figures, raw_attribute, inline_notes,
              native_divs, native_spans, markdown_in_html_blocks, raw_tex, citations,
              table_attributes, blank_before_blockquote, blank_before_header, fenced_code_blocks,
              backtick_code_blocks, escaped_line_breaks, intraword_underscores,
              all_symbols_escapable, space_in_atx_header},
          false};
}

Dialect gfm_dialect() {
  return {core::Extensions{strikeout, pipe_tables, footnotes, task_lists, autolink_bare_uris,
                           tex_math_dollars, raw_html, gfm_auto_identifiers, emoji, alerts,
                           backtick_code_blocks, tex_math_gfm},
          true};
}

Dialect commonmark_x_dialect() {
  return {core::Extensions{smart, strikeout, superscript, subscript, pipe_tables, footnotes,
                           task_lists, tex_math_dollars, fenced_divs, bracketed_spans, raw_html,
                           header_attributes, fenced_code_attributes, inline_code_attributes,
                           link_attributes, attributes, definition_lists, fancy_lists,
                           gfm_auto_identifiers, implicit_header_references, raw_attribute, emoji,
                           alerts, backtick_code_blocks},
          true};
}

Dialect markdown_github_dialect() {
  return {core::Extensions{strikeout, pipe_tables, footnotes, task_lists, autolink_bare_uris,
                           raw_html, auto_identifiers, gfm_auto_identifiers, emoji, alerts,
                           fenced_code_blocks, backtick_code_blocks, intraword_underscores},
          false};
}

Dialect markdown_phpextra_dialect() {
  return {core::Extensions{pipe_tables, footnotes, raw_html, header_attributes, link_attributes,
                           definition_lists, markdown_attribute, fenced_code_blocks,
                           intraword_underscores},
          false};
}

Dialect markdown_mmd_dialect() {
  return {core::Extensions{superscript, subscript, pipe_tables, footnotes, tex_math_dollars,
                           raw_html, definition_lists, auto_identifiers, mmd_header_identifiers,
                           implicit_header_references, implicit_figures, raw_attribute,
                           markdown_attribute, backtick_code_blocks, intraword_underscores},
          false};
}

Dialect markdown_strict_dialect() { return {core::Extensions{raw_html}, false}; }

namespace {

bool is_list(const Block& b) { return b.is<Block::BulletList>() || b.is<Block::OrderedList>(); }

// Blocks that cannot start right under a paragraph line: they would join
// it or turn it into something else.
bool needs_blank_after_plain(const State& st, const Block& b) {
  switch (b.kind()) {
    case Block::Kind::HorizontalRule:
    case Block::Kind::LineBlock:
    case Block::Kind::DefinitionList:
    case Block::Kind::Div:
      return true;
    case Block::Kind::BlockQuote:
      return st.has(blank_before_blockquote);
    case Block::Kind::Header:
      return st.has(blank_before_header);
    default:
      return false;
  }
}

bool is_bare_code(const Block& b) {
  const auto* c = b.get_if<Block::CodeBlock>();
  return c && c->attr->empty();
}

}  // namespace

std::string render_blocks(const ast::Blocks& blocks, const Dialect& dialect, std::size_t columns,
                          core::WrapMode wrap) {
  State st;
  st.extensions = dialect.extensions;
  st.commonmark = dialect.commonmark;
  st.columns = columns;
  st.wrap = wrap;
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(blocks);
  st.nesting = &nesting;
  std::string body = st.blocks_to_string(blocks, columns);
  return common::notes::append_notes(std::move(body), st.notes);
}

std::string render_dialect(const ast::Blocks& blocks, const core::WriterOptions& options,
                           core::Extensions default_set, bool commonmark) {
  Dialect d{options.extensions.is_empty() ? default_set : options.extensions, commonmark};
  return render_blocks(blocks, d, options.columns_or_default(), options.wrap);
}

std::optional<std::string_view> DialectWriter::default_template() const {
  return "$if(titleblock)$\n$titleblock$\n\n$endif$\n$if(toc)$\n$toc$\n\n$endif$\n$body$\n";
}

core::Result<std::string> DialectWriter::write(const ast::Document& document,
                                               const core::WriterOptions& options) const {
  Dialect d{options.extensions, dialect_.commonmark};
  return render_blocks(document.blocks, d, options.columns_or_default(), options.wrap);
}

core::Result<std::optional<std::string>> DialectWriter::title_block(const ast::Document& document,
                                                                  const core::WriterOptions& options) const {
  if (!yaml_title_) return std::optional<std::string>();
  return yaml::yaml_metadata_block(*this, document.meta, options);
}

std::string State::blocks_to_string(const ast::Blocks& blocks, std::size_t width) {
  common::PrefixedOut out = output();
  blocks_into(out, blocks, width);
  return out.take();
}

common::PrefixedOut State::output() {
  // Blank lines inside a quote keep its marker.
  return common::render::output(nesting, true);
}

BlockList::BlockList(State& st, std::size_t width)
    : st_(st), width_(width), fences_(st.has(fenced_code_blocks) || st.has(backtick_code_blocks)) {}

bool BlockList::in_place(const Block& b) { return common::holds_nested_blocks(b) || st_.flat_table(b); }

// After a Plain only a line feed follows, so a block that could join the
// Plain's last line (indented code, a rule read as a setext underline) is
// set apart or written in a form that cannot join.
std::string BlockList::leaf(const Block& b, const Block* prev) {
  const bool after_plain = prev && prev->is<Block::Plain>();
  blank_ = false;
  if (after_plain && is_bare_code(b)) {
    const auto& c = b.as<Block::CodeBlock>();
    if (fences_) return st_.code_block(*c.attr, c.text, true);
    blank_ = true;
    return st_.block(b, width_);
  }
  blank_ = after_plain && needs_blank_after_plain(st_, b);
  return st_.block(b, width_);
}

std::string_view BlockList::separator(const Block& prev, const Block& b, const std::string* text) {
  // A Plain after a blank line reads back as a paragraph (and loosens its
  // list); after a closed fence it can follow on the next line.
  if (text && b.is<Block::Plain>() && prev.is<Block::CodeBlock>() && prev_fenced_) return "\n";
  if (!text) blank_ = prev.is<Block::Plain>() && needs_blank_after_plain(st_, b);
  // Indented code right after indented code would continue it.
  const bool code_joins = prev.is<Block::CodeBlock>() && !prev_fenced_ && b.is<Block::CodeBlock>() && !fenced(b, text);
  if ((is_list(prev) && prev.kind() == b.kind()) || (is_list(prev) && is_bare_code(b)) || code_joins)
    return "\n\n<!-- -->\n\n";
  if (prev.is<Block::Plain>() && !blank_) return "\n";
  return "\n\n";
}

void BlockList::enter(common::PrefixedOut& out, const Block& b) { st_.container_into(out, b, width_); }

void BlockList::written(const Block& b, const std::string* text) { prev_fenced_ = fenced(b, text); }

bool BlockList::fenced(const Block& b, const std::string* text) {
  return text && b.is<Block::CodeBlock>() && (text->starts_with("```") || text->starts_with("~~~"));
}

void State::blocks_into(common::PrefixedOut& out, const ast::Blocks& blocks, std::size_t width) {
  BlockList handlers(*this, width);
  common::render::walk(out, blocks, handlers);
}

std::string attr_body(const ast::Attr& attr) {
  std::string out;
  auto sep = [&] {
    if (!out.empty()) out += ' ';
  };
  if (!attr.identifier.empty()) {
    out += '#';
    out += attr.identifier.view();
  }
  for (const auto& c : attr.classes) {
    if (c.empty()) continue;
    sep();
    out += '.';
    out += c.view();
  }
  for (const auto& [k, v] : attr.attributes) {
    sep();
    out += k.view();
    out += "=\"";
    for (char ch : v.view()) {
      if (ch == '"') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out;
}

std::string attr_braces(const ast::Attr& attr) { return "{" + attr_body(attr) + "}"; }

std::string pieces_to_string(const Pieces& pieces) { return common::fill::join_pieces(pieces, '\n'); }

}  // namespace velorin::writers::markdown
