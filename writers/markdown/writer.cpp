// The seven dialect writers, the entry points and the block list joining.
#include <algorithm>

#include "readers/commonmark/frontmatter.hpp"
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

std::string render_blocks(const ast::Blocks& blocks, const Dialect& dialect, std::size_t columns,
                          core::WrapMode wrap) {
  State st;
  st.extensions = dialect.extensions;
  st.commonmark = dialect.commonmark;
  return st.body(blocks, columns, wrap);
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
  std::string body = render_blocks(document.blocks, d, options.columns_or_default(), options.wrap);
  // "%" opening the text reads as a title block ("% \let-assignments..."
  // in an Org file's first paragraph).
  if (d.extensions.contains(verodu_title_block) && body.starts_with('%')) body.insert(0, "\\");
  // A first line "Key: value" reads as a MultiMarkdown metadata block, and
  // the paragraph is gone ("Note: ..."): its colon as a reference is text.
  if (key_value_title_) {
    const std::string_view first = std::string_view(body).substr(0, body.find('\n'));
    const auto key = readers::commonmark::frontmatter::meta_key_line(first);
    if (key && key->second.find_first_not_of(" \t") != std::string_view::npos)
      body.replace(first.find(':'), 1, "&#58;");
  }
  return body;
}

core::Result<std::optional<std::string>> DialectWriter::title_block(const ast::Document& document,
                                                                  const core::WriterOptions& options) const {
  if (!yaml_title_) return std::optional<std::string>();
  return yaml::yaml_metadata_block(*this, document.meta, options);
}

namespace {

// Characters that end a token of the braces, or the line they stand on.
bool ends_token(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == '{' || c == '}'; }

}  // namespace

bool writable_token(std::string_view token) {
  return !token.empty() && std::none_of(token.begin(), token.end(), ends_token);
}

bool writable_key(std::string_view key) {
  // A key that starts like an identifier or a class reads back as one.
  return writable_token(key) && key.find('=') == std::string_view::npos && key.front() != '#' &&
         key.front() != '.';
}

std::string attr_body(const ast::Attr& attr) {
  // What the braces cannot hold is left out: an identifier or a class with
  // white space or a brace, a key that would read back as something else.
  std::string out;
  auto sep = [&] {
    if (!out.empty()) out += ' ';
  };
  if (writable_token(attr.identifier)) {
    out += '#';
    out += attr.identifier.view();
  }
  for (const auto& c : attr.classes) {
    if (!writable_token(c)) continue;
    sep();
    out += '.';
    out += c.view();
  }
  for (const auto& [k, v] : attr.attributes) {
    if (!writable_key(k)) continue;
    sep();
    out += k.view();
    out += "=\"";
    for (char ch : v.view()) {
      // A line break would end a heading, a fence's line or a table row
      // around the braces: it is a space.
      if (ch == '\n' || ch == '\r') {
        out += ' ';
        continue;
      }
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out;
}

std::string attr_braces(const ast::Attr& attr, bool keep_empty) {
  std::string body = attr_body(attr);
  if (body.empty() && !keep_empty) return body;
  return "{" + body + "}";
}

std::string pieces_to_string(const Pieces& pieces) { return common::fill::join_pieces(pieces, '\n'); }

}  // namespace velorin::writers::markdown
