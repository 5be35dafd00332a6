/*
 * Turns parsed documents into one line of text, so reader tests can compare a whole block tree
 * with a string. `md` is the full path: `dialect` builds the options from a spec, the reader
 * parses the text, and `show` prints the blocks. The printers call each other down the tree, with
 * block lists going to `show_block` and nested blocks coming back to `show`. They keep no state
 * between calls. Some detail is left out on purpose of brevity, so equal strings do not prove
 * equal trees.
 */
#include "md_show.hpp"

#include <stdexcept>

#include "readers/commonmark/reader.hpp"

namespace velorin::testing {

using core::extensions::Extension;
using core::extensions::Extensions;

namespace {

// The order is fixed as identifier, classes, attributes, for example {#a .b k=v}. An empty
// attribute prints nothing, so plain blocks carry no "{}".
std::string show_attr(const ast::Attr& a) {
  if (a.empty()) return "";
  std::string out = "{";
  // Empty until something has been written, so the first part gets no leading blank whichever part
  // it is: without an identifier the result starts as "{.b".
  std::string sep;
  if (!a.identifier.empty()) {
    out += "#" + a.identifier.str();
    sep = " ";
  }
  for (const auto& c : a.classes) {
    out += sep + "." + c.str();
    sep = " ";
  }
  for (const auto& [k, v] : a.attributes) {
    out += sep + k.str() + "=" + v.str();
    sep = " ";
  }
  return out + "}";
}

std::string show_block(const ast::Block& b);

// Each item is itself a list of blocks, so brackets nest: two items with one Plain each print as
// [[Plain "a"], [Plain "b"]].
std::string show_items(const std::vector<ast::Blocks>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += show(items[i]);
  }
  return out + "]";
}

// Text goes between quotes without escaping, so a quote inside the content looks the same as a
// closing one. The switch has no default, and the "?" after it answers for a kind that none of the
// cases handles.
std::string show_block(const ast::Block& b) {
  using B = ast::Block;
  switch (b.kind()) {
    case B::Kind::Plain: return "Plain \"" + show(b.as<B::Plain>().content) + "\"";
    case B::Kind::Para: return "Para \"" + show(b.as<B::Para>().content) + "\"";
    case B::Kind::LineBlock: {
      std::string out = "LineBlock [";
      const auto& lines = b.as<B::LineBlock>().lines;
      // The separator also carries the opening quote, so two lines print as "a", "b" and no lines
      // leave just the brackets.
      for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? ", \"" : "\"") + show(lines[i]) + "\"";
      return out + "]";
    }
    case B::Kind::CodeBlock: {
      const auto& c = b.as<B::CodeBlock>();
      return "CodeBlock" + show_attr(*c.attr) + " \"" + c.text.str() + "\"";
    }
    case B::Kind::RawBlock: {
      const auto& r = b.as<B::RawBlock>();
      return "RawBlock " + r.format.str() + " \"" + r.text.str() + "\"";
    }
    case B::Kind::BlockQuote: return "BlockQuote " + show(b.as<B::BlockQuote>().content);
    case B::Kind::OrderedList: {
      const auto& l = b.as<B::OrderedList>();
      // The three values in parentheses are start number, numbering style and delimiter, which
      // lets a test tell lists apart by their markers.
      return "OrderedList(" + std::to_string(l.attrs.start) + "," + std::string(ast::name(l.attrs.style)) + "," +
             std::string(ast::name(l.attrs.delim)) + ") " + show_items(l.items);
    }
    case B::Kind::BulletList: return "BulletList " + show_items(b.as<B::BulletList>().items);
    case B::Kind::DefinitionList: {
      std::string out = "DefinitionList [";
      const auto& items = b.as<B::DefinitionList>().items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        // A term can have several definitions, each a block list, hence the call to show_items.
        out += "\"" + show(items[i].term) + "\": " + show_items(items[i].definitions);
      }
      return out + "]";
    }
    case B::Kind::Header: {
      const auto& h = b.as<B::Header>();
      return "Header " + std::to_string(h.level) + show_attr(*h.attr) + " \"" + show(h.content) + "\"";
    }
    case B::Kind::HorizontalRule: return "HorizontalRule";
    // Only the kind is printed. A test can see that a table was recognised, but not its cells.
    case B::Kind::Table: return "Table";
    case B::Kind::Figure: {
      const auto& f = b.as<B::Figure>();
      // The long caption comes before the body, and both print as block lists.
      return "Figure" + show_attr(*f.attr) + " " + show(f.caption->long_caption) + " " + show(f.content);
    }
    case B::Kind::Div: {
      const auto& d = b.as<B::Div>();
      return "Div" + show_attr(*d.attr) + " " + show(d.content);
    }
  }
  return "?";
}

}  // namespace

// A soft break prints as a backslash and an "n", two characters, so the result stays on one line.
// Inlines with children print as <...> without their kind, so emphasis and strong emphasis look
// alike: "a", a space and an emphasised "b" give a <b>. Everything else becomes <?>.
std::string show(const ast::Inlines& inlines) {
  std::string out;
  for (const auto& i : inlines) {
    if (auto* s = i.get_if<ast::Inline::Str>())
      out += s->text.str();
    else if (i.is<ast::Inline::Space>())
      out += " ";
    else if (i.is<ast::Inline::SoftBreak>())
      out += "\\n";
    else if (const auto* kids = i.children())
      out += "<" + show(*kids) + ">";
    else
      out += "<?>";
  }
  return out;
}

// An empty list prints as [].
std::string show(const ast::Blocks& blocks) {
  std::string out = "[";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) out += ", ";
    out += show_block(blocks[i]);
  }
  return out + "]";
}

// A spec is a base name followed by any number of switches, as in "gfm+smart-emoji". Base names
// use underscores, because the first plus or minus ends the name.
core::ReaderOptions dialect(std::string_view spec) {
  using E = Extension;
  const Extensions markdown = {
      E::smart, E::strikeout, E::superscript, E::subscript, E::pipe_tables, E::footnotes, E::task_lists,
      E::tex_math_dollars, E::fenced_divs, E::bracketed_spans, E::raw_html, E::header_attributes,
      E::fenced_code_attributes, E::inline_code_attributes, E::link_attributes, E::definition_lists,
      E::grid_tables, E::multiline_tables, E::simple_tables, E::table_captions, E::line_blocks,
      E::fancy_lists, E::example_lists, E::startnum, E::yaml_metadata_block, E::verodu_title_block,
      E::auto_identifiers, E::implicit_header_references, E::implicit_figures, E::raw_attribute,
      E::inline_notes, E::native_divs, E::native_spans, E::markdown_in_html_blocks, E::raw_tex, E::citations,
      E::table_attributes, E::blank_before_blockquote, E::blank_before_header, E::fenced_code_blocks,
      E::backtick_code_blocks, E::escaped_line_breaks, E::intraword_underscores, E::all_symbols_escapable,
      E::space_in_atx_header, E::latex_macros, E::shortcut_reference_links};
  const Extensions gfm = {E::strikeout, E::pipe_tables, E::footnotes, E::task_lists, E::autolink_bare_uris,
                          E::tex_math_dollars, E::raw_html, E::gfm_auto_identifiers, E::emoji, E::alerts,
                          E::backtick_code_blocks, E::tex_math_gfm, E::yaml_metadata_block};
  const Extensions commonmark_x = {
      E::smart, E::strikeout, E::superscript, E::subscript, E::pipe_tables, E::footnotes, E::task_lists,
      E::tex_math_dollars, E::fenced_divs, E::bracketed_spans, E::raw_html, E::header_attributes,
      E::fenced_code_attributes, E::inline_code_attributes, E::link_attributes, E::attributes,
      E::definition_lists, E::fancy_lists, E::gfm_auto_identifiers, E::implicit_header_references,
      E::raw_attribute, E::emoji, E::alerts, E::backtick_code_blocks, E::yaml_metadata_block};
  const Extensions strict = {E::raw_html, E::shortcut_reference_links, E::spaced_reference_links};
  const Extensions github = {E::strikeout, E::pipe_tables, E::footnotes, E::task_lists, E::autolink_bare_uris,
                             E::raw_html, E::auto_identifiers, E::gfm_auto_identifiers, E::emoji, E::alerts,
                             E::fenced_code_blocks, E::backtick_code_blocks, E::intraword_underscores,
                             E::lists_without_preceding_blankline, E::all_symbols_escapable,
                             E::shortcut_reference_links, E::space_in_atx_header};
  // Without a switch this is npos, so the base is the whole spec and the loop below does not run.
  std::size_t cut = spec.find_first_of("+-");
  std::string_view base = spec.substr(0, cut);
  core::ReaderOptions o;
  if (base == "markdown") o.extensions = markdown;
  else if (base == "gfm") o.extensions = gfm;
  else if (base == "commonmark") o.extensions = {E::raw_html};
  else if (base == "commonmark_x") o.extensions = commonmark_x;
  else if (base == "markdown_strict") o.extensions = strict;
  else if (base == "markdown_github") o.extensions = github;
  else throw std::invalid_argument("unknown dialect");
  // This holds for the three names that begin with "markdown". A shorter base such as "gfm" is
  // safe here, since substr stops at its end.
  o.greedy_paragraphs = base.substr(0, 8) == "markdown";
  // In "gfm+smart-emoji" cut is 3 and next is 9, so the name has 9 - 3 - 1 = 5 characters,
  // "smart". Then cut is 9, no sign follows, and the rest, "emoji", is the last name.
  while (cut != std::string_view::npos) {
    char sign = spec[cut];
    std::size_t next = spec.find_first_of("+-", cut + 1);
    std::string_view name = spec.substr(cut + 1, next == std::string_view::npos ? spec.npos : next - cut - 1);
    E e = core::extensions::from_name(name);
    // Switches apply from left to right, so for an extension named twice the last one decides.
    if (sign == '+') o.extensions.insert(e);
    else o.extensions.remove(e);
    cut = next;
  }
  return o;
}

// A failed read gives the string "error", while an unknown base name throws out of `dialect`. Only
// the blocks are shown, so metadata does not appear in the result.
std::string md(std::string_view spec, std::string_view text) {
  readers::commonmark::CommonmarkReader reader;
  auto result = reader.read(text, dialect(spec));
  if (!result) return "error";
  return show(result.value().blocks);
}

}  // namespace velorin::testing
