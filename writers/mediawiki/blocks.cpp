// The MediaWiki document and its blocks: separators, paragraphs, code,
// headers, wiki and HTML lists, definition lists, figures and divs.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "ast/plain.hpp"
#include "core/stack.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/mediawiki/internal.hpp"
#include "writers/mediawiki/mediawiki.hpp"

namespace velorin::writers::mediawiki {

using ast::Block;
using Kind = ast::Block::Kind;
namespace html_attr = common::html_attr;

using common::lists::is_text_block;
using common::lists::list_block_items;
using common::lists::is_list_block;
using common::lists::text_block_inlines;

namespace {

// Languages the wiki's syntax highlighter knows, in byte order.
constexpr std::array<std::string_view, 176> kSyntaxNames = {
    "abc", "actionscript", "ada", "agda", "apache", "asn1", "asp", "ats", "awk", "bash", "bibtex",
    "boo", "c", "c#", "c++", "changelog", "clojure", "cmake", "coffee", "coldfusion", "comments",
    "commonlisp", "console", "cpp", "crystal", "cs", "css", "curry", "d", "dart", "debiancontrol",
    "default", "diff", "djangotemplate", "docker", "dockerfile", "dosbat", "dot", "doxygen",
    "doxygenlua", "dtd", "eiffel", "elixir", "elm", "email", "erlang", "fasm", "fortranfixed",
    "fortranfree", "fsharp", "gap", "gcc", "gdscript", "gleam", "glsl", "gnuassembler", "go", "gpr",
    "graphql", "groovy", "hamlet", "haskell", "haxe", "html", "idris", "ini", "isocpp", "j", "java",
    "javadoc", "javascript", "javascriptreact", "js", "json", "jsp", "julia", "kotlin", "latex", "lex",
    "lilypond", "literatecurry", "literatehaskell", "llvm", "lua", "m4", "make", "makefile", "mandoc",
    "markdown", "mathematica", "matlab", "maxima", "mediawiki", "metafont", "mips", "modelines",
    "modula2", "modula3", "monobasic", "mustache", "nasm", "nim", "nix", "noweb", "objective-c",
    "objectivec", "objectivecpp", "ocaml", "octave", "odin", "opencl", "orgmode", "pascal", "perl",
    "php", "pike", "pl", "postscript", "povray", "powershell", "prolog", "protobuf", "ps1", "pure",
    "purebasic", "purescript", "py", "python", "qml", "r", "racket", "raku", "rb", "relaxng",
    "relaxngcompact", "rest", "rhtml", "roff", "ruby", "rust", "sass", "scala", "scheme", "sci",
    "scss", "sed", "sgml", "shell", "sml", "spdxcomments", "sql", "sqlmysql", "sqlpostgresql", "stan",
    "stata", "swift", "systemverilog", "tcl", "tcsh", "terraform", "texinfo", "tlaplus", "toml", "ts",
    "typescript", "typst", "verilog", "vhdl", "xml", "xorg", "xslt", "xul", "yacc", "yaml", "zig",
    "zsh",
};

bool is_syntax_name(std::string_view name) {
  return std::binary_search(kSyntaxNames.begin(), kSyntaxNames.end(), name);
}

// Characters that open a list or an indented line at the start of a wiki line.
bool is_line_marker(char c) { return c == '*' || c == ':' || c == '#' || c == ';'; }

const char* separator(Kind prev, Kind cur, bool html_context) {
  if (!html_context) {
    const bool tight = prev == Kind::CodeBlock || prev == Kind::RawBlock || prev == Kind::BlockQuote;
    return tight && cur != Kind::HorizontalRule ? "\n" : "\n\n";
  }
  const bool loose = prev == Kind::OrderedList || prev == Kind::BulletList || prev == Kind::DefinitionList ||
                     prev == Kind::Header || prev == Kind::HorizontalRule || cur == Kind::HorizontalRule;
  return loose ? "\n\n" : "\n";
}

std::string_view style_name(ast::ListNumberStyle s) {
  switch (s) {
    case ast::ListNumberStyle::Example: return "example";
    case ast::ListNumberStyle::Decimal: return "decimal";
    case ast::ListNumberStyle::LowerRoman: return "lower-roman";
    case ast::ListNumberStyle::UpperRoman: return "upper-roman";
    case ast::ListNumberStyle::LowerAlpha: return "lower-alpha";
    case ast::ListNumberStyle::UpperAlpha: return "upper-alpha";
    default: return "";
  }
}

}  // namespace

std::string_view raw_passthrough(std::string_view format, std::string_view text) {
  if (format == "html" || format == "mediawiki") return text;
  return {};
}

bool is_simple_list(const Block& top) {
  // An explicit work list: nested lists can be arbitrarily deep.
  std::vector<const Block*> work{&top};
  while (!work.empty()) {
    const Block& b = *work.back();
    work.pop_back();
    if (b.kind() == Kind::OrderedList) {
      const auto& a = b.as<Block::OrderedList>().attrs;
      if (a.start != 1) return false;
      if (a.style != ast::ListNumberStyle::DefaultStyle && a.style != ast::ListNumberStyle::Decimal) return false;
    } else if (b.kind() != Kind::BulletList) {
      return false;
    }
    bool first = true;
    for (const ast::Blocks& item : list_block_items(b)) {
      const bool later = !std::exchange(first, false);
      if (item.empty()) continue;
      if (item.size() == 1) {
        if (is_text_block(item[0])) continue;
        // An item opening with a list is that list's first line, its
        // markers longer by one: after an item, the line would go on it.
        if (is_list_block(item[0]) && !later) {
          work.push_back(&item[0]);
          continue;
        }
        return false;
      }
      if (item.size() == 2 && is_text_block(item[0]) && is_list_block(item[1])) {
        work.push_back(&item[1]);
        continue;
      }
      return false;
    }
  }
  return true;
}

void State::trim_line_feeds(std::size_t floor) {
  while (out.size() > floor && out.back() == '\n') out.pop_back();
}

namespace {

// Whether the wiki reads the block only at a line's start.
bool starts_line(const Block& b, bool html_context) {
  switch (b.kind()) {
    case Kind::Table:
    case Kind::Header:
    case Kind::HorizontalRule:
    case Kind::DefinitionList:
      return true;
    case Kind::BulletList:
    case Kind::OrderedList:
      return !html_context && is_simple_list(b);
    default:
      return false;
  }
}

// Whether a "; "/": " line holds the block: text, code (its tags span
// lines), a table (the wiki indents one opening after ":"), a list in wiki
// syntax or a definition list (written as lines of their own), raw text on
// one line.
bool on_definition_line(const Block& b) {
  switch (b.kind()) {
    case Kind::Plain:
    case Kind::Para:
    case Kind::CodeBlock:
    case Kind::Table:
    case Kind::DefinitionList:
      return true;
    case Kind::BulletList:
    case Kind::OrderedList:
      return is_simple_list(b);
    case Kind::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      std::string_view text = raw_passthrough(r.format, r.text);
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      return text.find('\n') == std::string_view::npos;
    }
    default:
      return false;
  }
}

}  // namespace

std::optional<Kind> State::block_seq(std::span<const Block> blocks, bool html_context) {
  std::optional<Kind> prev;
  core::stack::ensure_writer_stack([&] {
    for (const Block& b : blocks) {
      const std::size_t mark = out.size();
      const Kind cur = b.kind();
      if (prev) out += separator(*prev, cur, html_context);
      else if (html_context && cur == Kind::HorizontalRule) out += "\n\n";
      // Content that follows its container's opening on the same line
      // (a cell's "| ", <li>, <ref>) moves to a line of its own for a
      // block the wiki reads only there. A definition stays on its line.
      const bool own_line = !prev && !single_line && !out.empty() && out.back() != '\n' && starts_line(b, html_context);
      const bool spaced = own_line && out.back() == ' ';
      if (spaced) out.back() = '\n';
      else if (own_line) out += '\n';
      const std::size_t start = out.size();
      block(b, html_context);
      if (out.size() == start) {
        out.resize(mark);
        if (spaced) out.back() = ' ';
        continue;
      }
      prev = cur;
    }
  });
  return prev;
}

void State::block_seq_trimmed(std::span<const Block> blocks, bool html_context) {
  const std::size_t start = out.size();
  block_seq(blocks, html_context);
  trim_line_feeds(start);
}

void State::block(const Block& b, bool html_context) {
  switch (b.kind()) {
    case Kind::Plain: {
      const std::size_t lines = line_starts.size();
      inlines(b.as<Block::Plain>().content, false);
      guard_line_starts(lines);
      break;
    }
    case Kind::Para:
      para(b.as<Block::Para>().content, html_context);
      break;
    case Kind::LineBlock: {
      const auto& lines = b.as<Block::LineBlock>().lines;
      const std::size_t guarded = line_starts.size();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) {
          out += "<br />\n";
          line_starts.push_back(out.size());
        }
        inlines(lines[i], false);
      }
      guard_line_starts(guarded);
      break;
    }
    case Kind::CodeBlock: {
      const auto& c = b.as<Block::CodeBlock>();
      code_block(*c.attr, c.text);
      break;
    }
    case Kind::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      std::string_view text = raw_passthrough(r.format, r.text);
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      out += text;
      break;
    }
    case Kind::BlockQuote: {
      // The content starts a line: a list or table right after the tag is
      // text to the wiki.
      out += "<blockquote>\n";
      const std::size_t start = out.size();
      block_seq_trimmed(b.as<Block::BlockQuote>().content, html_context);
      if (out.size() == start) out.pop_back();
      out += "\n</blockquote>";
      break;
    }
    case Kind::OrderedList:
    case Kind::BulletList:
      if (!html_context && is_simple_list(b)) {
        common::lists::LevelMarkers markers;
        compact_list(b.kind() == Kind::OrderedList ? '#' : '*', list_block_items(b), markers);
      } else {
        html_list(b);
      }
      break;
    case Kind::DefinitionList:
      definition_list(b.as<Block::DefinitionList>());
      break;
    case Kind::Header: {
      const auto& h = b.as<Block::Header>();
      header(h.level, *h.attr, h.content);
      break;
    }
    case Kind::HorizontalRule:
      out += "-----";
      break;
    case Kind::Table:
      table(*b.as<Block::Table>().table);
      break;
    case Kind::Figure: {
      const auto& f = b.as<Block::Figure>();
      static const ast::Blocks kNone;
      figure(*f.attr, f.content, common::figure_caption_adds(f) ? f.caption->long_caption : kNone);
      break;
    }
    case Kind::Div: {
      const auto& d = b.as<Block::Div>();
      div(*d.attr, d.content);
      break;
    }
  }
}

void State::para(const ast::Inlines& content, bool html_context) {
  const std::size_t lines = line_starts.size();
  if (html_context) {
    out += "<p>";
    inlines(content, false);
    guard_line_starts(lines);
    out += "</p>";
    return;
  }
  // A paragraph must not read as a list, an indented line or a heading.
  if (auto first = first_rendered_byte(*this, content); first && is_line_marker(*first))
    out += "<nowiki></nowiki>";
  const std::size_t start = out.size();
  inlines(content, false);
  guard_line_starts(lines);
  // A line the wiki takes for a heading opens and ends with "=".
  if (start < out.size() && out[start] == '=') {
    std::string_view line = std::string_view(out).substr(start);
    if (reads_as_heading(line.substr(0, line.find('\n')))) out.insert(start, "<nowiki></nowiki>");
  }
}

void State::code_block(const ast::Attr& attr, std::string_view text) {
  if (attr.classes.empty()) {
    out += "<pre>";
    append_escaped_text(out, text);
    out += "</pre>";
    return;
  }
  const std::string_view lang = attr.classes.front();
  if (is_syntax_name(lang)) {
    out += "<syntaxhighlight lang=\"";
    out += lang;
    out += '"';
    for (const ast::Text& c : attr.classes) {
      if (c == "number-lines" || c == "numberLines" || c == "numberlines") {
        out += " line";
        if (auto from = common::dimensions::attribute_value(attr, "startFrom")) {
          out += " start=\"";
          out += html_attr::escape_xml(*from, true);
          out += '"';
        }
        break;
      }
    }
    out += '>';
    out += text;
    out += "</syntaxhighlight>";
    return;
  }
  std::string classes;
  for (std::size_t i = 0; i < attr.classes.size(); ++i) {
    if (i) classes += ' ';
    classes += attr.classes[i].view();
  }
  out += "<pre class=\"";
  out += html_attr::escape_xml(classes, true);
  out += "\">";
  append_escaped_text(out, text);
  out += "</pre>";
}

void State::header(std::int32_t level, const ast::Attr& attr, const ast::Inlines& content) {
  const std::string marks(static_cast<std::size_t>(std::clamp(level, 1, 6)), '=');
  if (!attr.identifier.empty()) {
    // The wiki derives the anchor from the text with spaces as underscores;
    // any other identifier needs an anchor of its own.
    std::string derived = ast::plain_text_prefix(content, attr.identifier.size());
    std::replace(derived.begin(), derived.end(), ' ', '_');
    if (derived != attr.identifier.view()) {
      out += "<span id=\"";
      out += html_attr::escape_xml(attr.identifier, true);
      out += "\"></span>\n";
    }
  }
  out += marks;
  out += ' ';
  const std::size_t start = out.size();
  const bool outer = std::exchange(single_line, true);
  inlines(content, false);
  single_line = outer;
  if (out.size() != start) out += ' ';
  out += marks;
}

// Items of a list in wiki syntax; `markers` holds the markers of the
// enclosing lists, which a nested item repeats, and is restored on return.
void State::compact_list(char marker, const std::vector<ast::Blocks>& items, common::lists::LevelMarkers& markers) {
  core::stack::ensure_writer_stack([&] {
    markers.push(marker);
    bool first_line = true;
    auto line = [&] {
      if (!first_line) out += '\n';
      first_line = false;
    };
    for (const ast::Blocks& item : items) {
      line();
      if (item.empty()) {
        markers.append_to(out, nesting);
        continue;
      }
      const Block& head = item[0];
      if (is_list_block(head)) {
        compact_list(head.kind() == Kind::OrderedList ? '#' : '*', list_block_items(head), markers);
        continue;
      }
      markers.append_to(out, nesting);
      compact_item_text(head);
      if (item.size() == 2) {
        line();
        compact_list(item[1].kind() == Kind::OrderedList ? '#' : '*', list_block_items(item[1]), markers);
      }
    }
    markers.pop();
  });
}

// " " and the text of a Plain or Para item, kept on one line; nothing for
// an empty text.
void State::compact_item_text(const Block& b) {
  const std::size_t mark = out.size();
  out += ' ';
  single_line = true;
  if (b.kind() == Kind::Para) {
    if (auto first = first_rendered_byte(*this, text_block_inlines(b)); first && is_line_marker(*first))
      out += "<nowiki></nowiki>";
  }
  const std::size_t start = out.size();
  inlines(text_block_inlines(b), false);
  single_line = false;
  if (out.size() == start) out.resize(mark);
}

void State::html_list(const Block& list) {
  const char* close = "</ul>";
  if (list.kind() == Kind::OrderedList) {
    const auto& a = list.as<Block::OrderedList>().attrs;
    out += "<ol";
    if (a.start != 1) {
      out += " start=\"";
      out += std::to_string(a.start);
      out += '"';
    }
    if (a.style != ast::ListNumberStyle::DefaultStyle) {
      out += " style=\"list-style-type: ";
      out += style_name(a.style);
      out += ";\"";
    }
    out += '>';
    close = "</ol>";
  } else {
    out += "<ul>";
  }
  out += '\n';
  const auto& items = list_block_items(list);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += '\n';
    out += "<li>";
    block_seq_trimmed(items[i], true);
    out += "</li>";
  }
  out += close;
}

void State::definition_list(const Block::DefinitionList& list) {
  bool first_line = true;
  for (const ast::DefinitionItem& item : list.items) {
    if (!first_line) out += '\n';
    first_line = false;
    definition_term(item.term, false);
    // A definition is its lines: a line of the wiki ends it, so each block
    // after the first takes a line of its own, a list's lines led by ":"
    // (a list in the definition), any other block another ": " line. A
    // block such a line cannot hold (a heading, a division, an HTML list,
    // a quote of more than paragraphs of a line each) ends the list: it and the rest
    // of the definition follow as blocks of their own, outside any list,
    // and the term's later definitions take the term again. Each repeat
    // is paid from the nesting allowance (a long term over many such
    // definitions would grow with their product); once it is spent, later
    // definitions follow under their ":" lines alone.
    bool moved_out = false;
    std::size_t again_size = 0;
    bool again_refused = false;
    for (const ast::Blocks& def : item.definitions) {
      if (moved_out && !again_refused) {
        if (again_size == 0) {
          const Checkpoint before = checkpoint();
          out += '\n';
          definition_term(item.term, true);
          again_size = out.size() - before.size;
          if (nesting && !nesting->take(again_size)) {
            roll_back(before);
            again_refused = true;
          }
        } else if (!nesting || nesting->take(again_size)) {
          out += '\n';
          definition_term(item.term, true);
        } else {
          again_refused = true;
        }
      }
      moved_out = false;
      definition_markers.push(':');
      if (def.empty()) {
        out += '\n';
        definition_markers.append_to(out, nesting);
      }
      for (std::size_t i = 0; i < def.size(); ++i) {
        const Block& b = def[i];
        const std::size_t mark = out.size();
        if (one_line_quote(b)) continue;
        if (!on_definition_line(b)) {
          out += "\n\n";
          definition_markers.pop();
          common::lists::LevelMarkers outer = std::exchange(definition_markers, {});
          if (!block_seq(std::span(def).subspan(i), false)) out.resize(mark);
          definition_markers = std::move(outer);
          definition_markers.push(':');
          trim_line_feeds(mark);
          moved_out = out.size() != mark;
          break;
        }
        out += '\n';
        if (is_list_block(b) && is_simple_list(b)) {
          common::lists::LevelMarkers markers = definition_markers;
          compact_list(b.kind() == Kind::OrderedList ? '#' : '*', list_block_items(b), markers);
          continue;
        }
        if (const auto* inner = b.get_if<Block::DefinitionList>()) {
          core::stack::ensure_writer_stack([&] { definition_list(*inner); });
          continue;
        }
        definition_markers.append_to(out, nesting);
        out += ' ';
        const std::size_t start = out.size();
        single_line = true;
        block_seq_trimmed(std::span(&b, 1), false);
        single_line = false;
        // A block writing nothing leaves no line, but for the definition's only one.
        if (out.size() == start && def.size() > 1) out.resize(mark);
      }
      definition_markers.pop();
    }
  }
}

// The term's line. Written `again` after blocks that left the list, it
// holds no notes and no identifiers: the page has them once.
void State::definition_term(const ast::Inlines& term, bool again) {
  definition_markers.push(';');
  definition_markers.append_to(out, nesting);
  definition_markers.pop();
  out += ' ';
  const std::size_t start = out.size();
  in_term = true;
  single_line = true;
  term_again = again;
  inlines(term, false);
  term_again = false;
  in_term = false;
  single_line = false;
  if (out.size() == start) out.pop_back();
}

// A quote of paragraphs each on one line of text, written on a ": " line
// of the definition (several as paragraph elements, which the line holds):
// false, writing nothing, for any other block. The quotes in a note of the
// text tried take their usual form: a failed try writes the text again,
// and tries inside tries would do so at every depth of notes.
bool State::one_line_quote(const Block& b) {
  const auto* q = b.get_if<Block::BlockQuote>();
  if (!q || q->content.empty() || trying_one_line) return false;
  for (const Block& x : q->content)
    if (x.kind() != Kind::Para && x.kind() != Kind::Plain) return false;
  const bool several = q->content.size() > 1;
  const Checkpoint before = checkpoint();
  out += '\n';
  definition_markers.append_to(out, nesting);
  out += " <blockquote>";
  const std::size_t start = out.size();
  // Its text is a paragraph to the wiki: guarded as one.
  single_line = true;
  trying_one_line = true;
  for (const Block& x : q->content) {
    if (several) out += "<p>";
    para(text_block_inlines(x), false);
    if (several) out += "</p>";
  }
  trying_one_line = false;
  single_line = false;
  if (out.find('\n', start) != std::string::npos) {
    roll_back(before);
    return false;
  }
  out += "</blockquote>";
  return true;
}

void State::figure(const ast::Attr& attr, const ast::Blocks& blocks, const ast::Blocks& caption) {
  ast::Attr a = attr;
  a.classes.insert(a.classes.begin(), ast::Text("figure"));
  out += "<div";
  out += html_attr::render_attr_tokens(a, html_attr::escape_attr);
  out += ">\n";
  // The caption follows the figure's blocks, a paragraph of its own.
  if (block_seq(blocks, false) && !caption.empty()) out += "\n\n";
  block_seq(caption, false);
  out += "\n</div>";
}

void State::div(const ast::Attr& attr, const ast::Blocks& blocks) {
  out += "<div";
  out += html_attr::render_attr_tokens(attr, html_attr::escape_attr);
  out += ">\n";
  const std::optional<Kind> last = block_seq(blocks, false);
  if (!last) {
    out += "</div>";
    return;
  }
  switch (*last) {
    case Kind::Div:
    case Kind::Para:
    case Kind::OrderedList:
    case Kind::BulletList:
    case Kind::DefinitionList:
    case Kind::Header:
    case Kind::HorizontalRule:
      out += "\n\n</div>";
      break;
    default:
      out += "\n</div>";
      break;
  }
}

core::Result<std::string> MediawikiWriter::write(const ast::Document& document,
                                                 const core::WriterOptions& options) const {
  State st;
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(document.blocks);
  st.nesting = &nesting;
  st.wrap = options.wrap;
  st.block_seq(document.blocks, false);
  if (st.notes_seen) {
    st.trim_line_feeds(0);
    st.out += "\n\n<references />";
  }
  st.trim_line_feeds(0);
  return std::move(st.out);
}

}  // namespace velorin::writers::mediawiki
