// Typst blocks: the block loop, lists, headings, figures, divs and the
// default template.
#include <algorithm>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "writers/common/render.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/math/math.hpp"
#include "writers/typst/internal.hpp"

namespace velorin::writers::typst {
namespace {

using ast::Block;
using K = ast::Block::Kind;

std::size_t longest_backtick_run(std::string_view s) {
  std::size_t best = 0, run = 0;
  for (char c : s) {
    run = c == '`' ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// The marker, then the item's blocks with every later line indented by two
// spaces; a trailing line feed of the blocks is dropped.
void list_item(PrefixedOut& out, std::string_view marker, const ast::Blocks& item, const Params& p) {
  Params inner = p;
  inner.in_list = true;
  out.set_drop_cr_in_prefixed(true);
  common::render::hang(out, marker, "  ", [&] {
    const PrefixedOut::Mark start = out.mark();
    blocks(out, item, inner);
    const std::string& t = out.text();
    if (out.wrote_since(start) && t.back() == '\n') {
      std::size_t n = t.size() - 1;
      out.rollback({n, n > 0 && t[n - 1] == '\n'});
    }
  });
  out.set_drop_cr_in_prefixed(p.in_list);
}

void list_items(PrefixedOut& out, std::string_view marker, const std::vector<ast::Blocks>& items, const Params& p) {
  const bool tight = !common::lists::loose_items(items);
  for (std::size_t i = 0; i < items.size() && !halted(out, p); ++i) {
    if (i) out.append(tight ? "\n" : "\n\n");
    list_item(out, marker, items[i], p);
  }
}

std::string numbering_pattern(const ast::ListAttributes& a) {
  std::string_view symbol = "1";
  switch (a.style) {
    case ast::ListNumberStyle::LowerRoman: symbol = "i"; break;
    case ast::ListNumberStyle::UpperRoman: symbol = "I"; break;
    case ast::ListNumberStyle::LowerAlpha: symbol = "a"; break;
    case ast::ListNumberStyle::UpperAlpha: symbol = "A"; break;
    default: break;
  }
  return common::lists::wrap_delim(symbol, a.delim);
}

bool plain_numbering(const ast::ListAttributes& a) {
  return a.start == 1 &&
         (a.style == ast::ListNumberStyle::DefaultStyle || a.style == ast::ListNumberStyle::Decimal) &&
         (a.delim == ast::ListNumberDelim::DefaultDelim || a.delim == ast::ListNumberDelim::Period);
}

void ordered_list(PrefixedOut& out, const Block::OrderedList& list, const Params& p) {
  const ast::ListAttributes& a = list.attrs;
  bool plain = plain_numbering(a);
  if (plain && !p.enum_set) return list_items(out, "+ ", list.items, p);
  // A set rule holds for the lists nested in this one too: each numbered
  // list inside it sets its own numbering and start again.
  Params inner = p;
  inner.enum_set = !plain;
  const std::string pattern = numbering_pattern(a);
  out.append("#block[\n#set enum(numbering: ");
  const bool decimal = pattern.find('1') != std::string::npos;
  if (a.start > 0 || (a.start == 0 && decimal)) {
    out.append("\"" + pattern + "\", start: " + std::to_string(a.start));
  } else {
    // Typst numbers items from zero up, and shows no zero but in decimals:
    // the items up to the first positive one are numbered by hand, in
    // decimals with the delimiter.
    const std::size_t at = pattern.find_first_of("1iIaA");
    const std::string shift = std::to_string(1 - static_cast<std::int64_t>(a.start));
    out.append("n => if n > " + shift + " { numbering(\"" + pattern + "\", n - " + shift + ") } else { \"" +
               pattern.substr(0, at) + "\" + str(n - " + shift + ") + \"" + pattern.substr(at + 1) + "\" }, start: 1");
  }
  out.append(")\n");
  list_items(out, "+ ", list.items, inner);
  out.append("\n]");
}

void definition_list(PrefixedOut& out, const Block::DefinitionList& list, const Params& p) {
  for (std::size_t i = 0; i < list.items.size() && !halted(out, p); ++i) {
    const ast::DefinitionItem& item = list.items[i];
    if (i) out.append("\n");
    out.append("/ ");
    Params term = p;
    term.term_colons = true;
    out.append(kept_text(out, &item.term, p, [&] { return inline_::inline_run(item.term, term); }));
    out.append(": #block[\n");
    // The definitions read as one run of blocks, without copying them.
    blocks(out, item.definitions, p);
    out.append("\n]");
  }
}

bool has_class(const ast::Attr& a, std::string_view name) {
  return std::find(a.classes.begin(), a.classes.end(), name) != a.classes.end();
}

std::string header(const Block::Header& h, const Params& p) {
  std::string out;
  std::string text = inline_::inline_run(h.content, p);
  if (has_class(*h.attr, "unnumbered")) {
    // Typst has no level 0 or below: such a heading reads as level 1, as
    // the "=" form writes it.
    out = "#heading(level: " + std::to_string(std::max(h.level, 1)) + ", numbering: none)[" + text + "]";
  } else {
    out.assign(static_cast<std::size_t>(std::clamp(h.level, 1, 32)), '=');
    out += " " + text;
  }
  if (auto l = label(h.attr->identifier)) out += "\n" + *l;
  return out;
}

const ast::Inline* sole_image(const ast::Blocks& content) {
  const ast::Inlines* xs = content.size() == 1 ? common::paragraph_inlines(content[0]) : nullptr;
  if (!xs || xs->size() != 1 || !(*xs)[0].is<ast::Inline::Image>()) return nullptr;
  return &(*xs)[0];
}

void figure(PrefixedOut& out, const Block::Figure& f, const Params& p) {
  out.append("#figure(");
  const ast::Inline* img = sole_image(f.content);
  if (img && inline_::loadable_picture(img->as<ast::Inline::Image>().target->url)) {
    const auto& i = img->as<ast::Inline::Image>();
    out.append(inline_::image_call(*i.attr, i.content, *i.target));
  } else {
    out.append("[");
    blocks(out, f.content, p);
    out.append("]");
  }
  out.append(",\n  caption: [\n    ");
  PrefixedOut::Mark m = out.mark();
  blocks(out, f.caption->long_caption, p);
  out.trim_line_feeds(m);
  out.append("\n  ]\n)");
}

void div(PrefixedOut& out, const Block::Div& d, const Params& p) {
  out.append("#block[\n");
  blocks(out, d.content, p);
  out.append(!d.content.empty() && d.content.back().is<Block::Plain>() ? "\n]" : "\n\n]");
  // A section of HTML gives its identifier to its heading too: one label
  // of the name, on the heading, keeps links to it working (Typst refuses
  // a link to a label given twice).
  const auto* first = d.content.empty() ? nullptr : d.content.front().get_if<Block::Header>();
  if (first && first->attr->identifier == d.attr->identifier) return;
  if (auto l = label(d.attr->identifier)) {
    out.append(" ");
    out.append(*l);
  }
}

bool is_label_char(char32_t c);

// Whether Typst reads the whole of `lang` as the language after a fence:
// an identifier (a letter or "_", then letters, marks, digits, "_" or
// "-"; the few letters a label ends at start none, nor four that only
// continue one). Past its end the rest of the line is taken as code.
bool fence_language(std::string_view lang) {
  for (std::size_t i = 0; i < lang.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(lang, i);
    const bool ok = c != '.' && c != ':' && is_label_char(c) &&
                    (at > 0 || c == '_' ||
                     ((unicode::is_letter(c) || unicode::category(c) == unicode::Category::Nl) && c != 0x0E33 &&
                      c != 0x0EB3 && c != 0xFF9E && c != 0xFF9F));
    if (!ok) return false;
  }
  return true;
}

std::string code_block(const Block::CodeBlock& c) {
  const std::string_view lang = c.attr->classes.empty() ? std::string_view() : std::string_view(c.attr->classes.front());
  // A language Typst would cut short ("c++", "c#") leaves its tail in the
  // code: the call names it whole.
  if (!fence_language(lang)) {
    return "#raw(block: true, lang: \"" + escape::escape_string(lang) + "\", \"" +
           escape::escape_string(c.text) + "\")";
  }
  std::string fence(std::max<std::size_t>(3, longest_backtick_run(c.text) + 1), '`');
  std::string out = fence;
  out += lang;
  out += "\n";
  out += std::string_view(c.text);
  out += "\n";
  out += fence;
  return out;
}

// A paragraph is written in place, so that its notes are written once
// however deeply notes nest; one without notes may be kept while measuring.
void paragraph(PrefixedOut& out, const Block& b, const Params& p) {
  inline_::HeldNotes held;
  const inline_::Pieces ps = inline_::pieces(*common::paragraph_inlines(b), p, &held);
  if (!held.empty()) return inline_::fill_paragraph(out, ps, held, p);
  out.append(kept_text(out, &b, p, [&] { return inline_::filled(ps, p.width(), 0, 0, p.preserve(), 0); }));
}

// The blocks written whole: line blocks, code, raw Typst, headings and
// rules.
std::string leaf(const Block& b, const Params& p) {
  switch (b.kind()) {
    case K::LineBlock: {
      std::string out;
      const auto& lines = b.as<Block::LineBlock>().lines;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += " \\ ";
        out += inline_::inline_run(lines[i], p);
      }
      return out;
    }
    case K::CodeBlock: return code_block(b.as<Block::CodeBlock>());
    case K::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      if (r.format != "typst") return {};
      std::string_view t = r.text;
      while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
      return std::string(t);
    }
    case K::Header: return header(b.as<Block::Header>(), p);
    case K::HorizontalRule: return "#horizontalrule";
    default: return {};
  }
}

// Typst stops on nesting past its own depth, which each kind of container
// uses up at its own rate (10 term lists or tables, 16 quotes, 31 lists;
// less when they mix), with room to spare:
// deeper containers are written flat, their blocks in place, led by an
// item's marker or a term in bold.
std::size_t depth_cost(K kind) {
  switch (kind) {
    case K::DefinitionList:
    case K::Table:
    case K::Figure: return 6;
    case K::BlockQuote: return 4;
    default: return 2;
  }
}

void flat_items(PrefixedOut& out, const std::vector<ast::Blocks>& items, const Params& p,
                core::FunctionRef<std::string(std::size_t)> marker) {
  for (std::size_t i = 0; i < items.size() && !halted(out, p); ++i) {
    if (i) out.append("\n\n");
    out.append(marker(i));
    blocks(out, items[i], p);
  }
}

void flat_container(PrefixedOut& out, const Block& b, const Params& p) {
  switch (b.kind()) {
    case K::OrderedList: {
      const auto& l = b.as<Block::OrderedList>();
      return flat_items(out, l.items, p, [&](std::size_t i) {
        std::string m = common::lists::ordered_marker(common::lists::item_number(l.attrs.start, i), l.attrs.style,
                                                      l.attrs.delim);
        return inline_::escape_open_marker(escape::escape_text(m, true, true, false)) + " ";
      });
    }
    case K::BulletList:
      return flat_items(out, b.as<Block::BulletList>().items, p, [](std::size_t) { return std::string("• "); });
    case K::DefinitionList: {
      const auto& l = b.as<Block::DefinitionList>();
      for (std::size_t i = 0; i < l.items.size() && !halted(out, p); ++i) {
        if (i) out.append("\n\n");
        out.append("#strong[" + inline_::inline_run(l.items[i].term, p) + "]");
        if (!l.items[i].definitions.empty()) out.append("\n\n");
        blocks(out, l.items[i].definitions, p);
      }
      return;
    }
    case K::BlockQuote: return blocks(out, b.as<Block::BlockQuote>().content, p);
    case K::Div: return blocks(out, b.as<Block::Div>().content, p);
    case K::Table:
      return common::write_table_cells(out, *b.as<Block::Table>().table,
                                       [&](const ast::Blocks& bs) { blocks(out, bs, p); });
    case K::Figure: {
      // The figure's blocks, then its caption as text after them.
      const auto& f = b.as<Block::Figure>();
      blocks(out, f.content, p);
      if (!f.content.empty() && !f.caption->long_caption.empty()) out.append("\n\n");
      return blocks(out, f.caption->long_caption, p);
    }
    default: return;
  }
}

// The blocks that hold blocks, and paragraphs, written in place.
void container(PrefixedOut& out, const Block& b, const Params& outer) {
  if (b.kind() == K::Plain || b.kind() == K::Para) return paragraph(out, b, outer);
  std::size_t cost = depth_cost(b.kind());
  // A list that sets its own numbering is a block with a set rule, which
  // Typst nests about a third as deep as a plain list.
  if (b.kind() == K::OrderedList && (outer.enum_set || !plain_numbering(b.as<Block::OrderedList>().attrs))) cost = 4;
  if (outer.depth + cost > core::limits::kTypstNesting) return flat_container(out, b, outer);
  Params p = outer;
  p.depth += cost;
  switch (b.kind()) {
    case K::BlockQuote:
      out.append("#quote(block: true)[\n");
      blocks(out, b.as<Block::BlockQuote>().content, p);
      out.append("\n]");
      return;
    case K::OrderedList: return ordered_list(out, b.as<Block::OrderedList>(), p);
    case K::BulletList: return list_items(out, "- ", b.as<Block::BulletList>().items, p);
    case K::DefinitionList: return definition_list(out, b.as<Block::DefinitionList>(), p);
    case K::Table: {
      const ast::Table& t = *b.as<Block::Table>().table;
      if (p.nest.lays_out(t)) return tables::render_table(out, t, p);
      // A nested table past the nesting allowance: its cells' blocks.
      common::write_table_cells(out, t, [&](const ast::Blocks& bs) { blocks(out, bs, p); });
      return;
    }
    case K::Figure: return figure(out, b.as<Block::Figure>(), p);
    case K::Div: return div(out, b.as<Block::Div>(), p);
    default: return;
  }
}

// Blocks are separated by a blank line, except that a heading is followed
// on the next line.
class Handlers final : public common::render::BlockHandlers {
 public:
  Handlers(PrefixedOut& out, const Params& p) : out_(out), p_(p) {}
  bool in_place(const Block& b) override {
    return common::holds_nested_blocks(b) || b.is<Block::Table>() || b.is<Block::Figure>() ||
           common::paragraph_inlines(b) != nullptr;
  }
  std::string leaf(const Block& b, const Block*) override {
    if (halted(out_, p_)) return {};
    return kept_text(out_, &b, p_, [&] { return typst::leaf(b, p_); });
  }
  std::string_view separator(const Block& prev, const Block&, const std::string*) override {
    return prev.is<Block::Header>() ? "\n" : "\n\n";
  }
  void enter(PrefixedOut& out, const Block& b) override {
    if (!halted(out, p_)) container(out, b, p_);
  }

 private:
  PrefixedOut& out_;
  const Params& p_;
};

// Typst reads in a bare label the characters that continue an identifier
// (letters, combining marks, decimal digits, letter numbers, connectors and
// the few kept for compatibility), less those whose compatibility form is
// no identifier (the iota subscript, the kana voicing marks, the Arabic
// forms that begin with a space), and "-", "." and ":". Other numbers
// (the Ethiopic ten) and enclosing marks end the label.
bool is_label_char(char32_t c) {
  if (c < 0x80) return c == '_' || c == '-' || c == '.' || c == ':' || std::isalnum(static_cast<int>(c)) != 0;
  switch (c) {
    case 0x00B7: case 0x0387: case 0x1885: case 0x1886: case 0x19DA: case 0x200C: case 0x200D: case 0x2118:
    case 0x212E: case 0x30FB: case 0xFF65:
      return true;
    case 0x037A: case 0x2E2F: case 0x309B: case 0x309C: case 0xFDFA: case 0xFDFB:
      return false;
    default: break;
  }
  if (c >= 0x1369 && c <= 0x1371) return true;
  if ((c >= 0xFC5E && c <= 0xFC63) || (c >= 0xFE70 && c <= 0xFE7E && c % 2 == 0)) return false;
  using C = unicode::Category;
  switch (unicode::category(c)) {
    case C::Lu: case C::Ll: case C::Lt: case C::Lm: case C::Lo: case C::Mn: case C::Mc: case C::Nd: case C::Nl:
    case C::Pc:
      return true;
    default: return false;
  }
}

}  // namespace

bool halted(const PrefixedOut& out, const Params& p) {
  if (!p.measure || p.measure->out != &out) return false;
  Measure& m = *p.measure;
  if (m.done) return true;
  // Only a line feed followed by text ends the first line for good: a
  // trailing one may still be taken back (a separator before a block that
  // writes nothing, a list item's last line feed).
  const std::string& t = out.text();
  const std::size_t at = t.find('\n', std::min(m.scanned, t.size()));
  if (at == std::string::npos) {
    m.scanned = t.size();
    return false;
  }
  if (t.find_first_not_of('\n', at) != std::string::npos) return m.done = true;
  m.scanned = at;
  return false;
}

std::string kept_text(const PrefixedOut& out, const void* node, const Params& p,
                      core::FunctionRef<std::string()> render) {
  if (!p.kept) return render();
  if (p.measure && p.measure->out == &out) {
    std::string text = render();
    (*p.kept)[node] = text;
    return text;
  }
  if (p.kept->empty()) return render();
  auto it = p.kept->find(node);
  if (it == p.kept->end()) return render();
  std::string text = std::move(it->second);
  p.kept->erase(it);
  return text;
}

void blocks(PrefixedOut& out, const ast::Blocks& bs, const Params& p) {
  blocks(out, std::span<const ast::Blocks>(&bs, 1), p);
}

void blocks(PrefixedOut& out, std::span<const ast::Blocks> runs, const Params& p) {
  Handlers handlers(out, p);
  const Block* prev = nullptr;
  for (const ast::Blocks& bs : runs) prev = common::render::walk(out, bs, handlers, prev);
}

std::string blocks_text(const ast::Blocks& bs, const Params& p) {
  PrefixedOut out = common::render::output(p.nest.allowance, false);
  // List items end their lines with bare line feeds.
  out.set_drop_cr_in_prefixed(p.in_list);
  blocks(out, bs, p);
  return out.take();
}

std::optional<std::string> label(std::string_view id) {
  if (id.empty()) return std::nullopt;
  bool simple = true, spaced = false;
  for (std::size_t i = 0; i < id.size();) {
    char32_t c = unicode::decode_utf8(id, i);
    if (unicode::is_white_space(c)) spaced = true;
    if (!is_label_char(c)) simple = false;
  }
  if (simple) return "<" + std::string(id) + ">";
  if (!spaced) return "#label(\"" + escape::escape_string(id) + "\")";
  std::string joined;
  for (std::size_t i = 0; i < id.size();) {
    std::size_t at = i;
    char32_t c = unicode::decode_utf8(id, i);
    if (unicode::is_white_space(c)) {
      if (!joined.empty() && joined.back() != ' ') joined.push_back(' ');
    } else {
      joined.append(id.substr(at, i - at));
    }
  }
  if (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return "#label(\"" + escape::escape_string(joined) + "\")";
}

std::string render_body(const ast::Document& document, const core::WriterOptions& options, MathToTypst math) {
  Params p;
  p.columns = options.columns_or_default();
  p.wrap = options.wrap;
  p.smart = options.extensions.contains(core::Extension::smart);
  p.math = math;
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(document.blocks);
  common::TableNesting tables;
  p.nest = {&nesting, 0, &tables};
  Kept kept;
  p.kept = &kept;
  NoteExtents extents;
  p.extents = &extents;
  std::string text = blocks_text(document.blocks, p);
  core::trim_trailing_line_feeds(text);
  return text;
}

core::Result<std::string> TypstWriter::write(const ast::Document& document,
                                             const core::WriterOptions& options) const {
  return render_body(document, options, &math::to_typst_labeled);
}

std::optional<std::string_view> TypstWriter::default_template() const {
  // horizontalrule is defined before the body: the writer emits it for
  // every rule. Document authors must be strings, so the written author
  // markup is reduced to its text. A figure does not break across pages, so
  // a table taller than a page would run past its foot unless its figure
  // may break.
  static constexpr std::string_view kTemplate =
      "$if(title)$\n"
      "$if(author)$\n"
      "#let plain-text(it) = if type(it) == str { it } else if it.func() == [ ].func() { \" \" } "
      "else if it.has(\"text\") { plain-text(it.text) } "
      "else if it.has(\"children\") { it.children.map(plain-text).fold(\"\", (a, b) => a + b) } "
      "else if it.has(\"body\") { plain-text(it.body) } else { \"\" }\n"
      "$endif$\n"
      "#set document(title: [$title$]$if(author)$, author: ($for(author)$plain-text([$if(author.name)$$author.name$$else$"
      "$author$$endif$])$sep$, $endfor$)$endif$$if(keywords)$, keywords: ($for(keywords)$\"$keywords$\"$sep$, "
      "$endfor$)$endif$)\n"
      "$endif$\n"
      "#set page(numbering: \"1\", number-align: center)\n"
      "#set text(font: (\"Linux Libertine\",), lang: \"$if(lang)$$lang$$else$en$endif$\")\n"
      "#set par(justify: true)\n"
      "#set heading(numbering: $if(numbersections)$\"1.1.1.1.1\"$else$none$endif$)\n"
      "#let horizontalrule = line(length: 100%)\n"
      "#show figure.where(kind: table): set block(breakable: true)\n"
      "\n"
      "$for(header-includes)$\n"
      "$header-includes$\n"
      "$endfor$\n"
      "$if(title)$\n"
      "#align(center)[#block[\n"
      "#text(weight: \"bold\", size: 1.75em)[$title$$if(thanks)$#footnote[$thanks$]$endif$]\n"
      "$if(subtitle)$\n"
      "#parbreak()\n"
      "#text(size: 1.25em)[$subtitle$]\n"
      "$endif$\n"
      "]]\n"
      "$endif$\n"
      "$for(author)$\n"
      "#align(center)[$if(author.name)$$author.name$$else$$author$$endif$]\n"
      "$endfor$\n"
      "$if(date)$\n"
      "#align(center)[$date$]\n"
      "$endif$\n"
      "$if(abstract)$\n"
      "#block(inset: 2em)[\n"
      "*Abstract* #parbreak()\n"
      "$abstract$\n"
      "]\n"
      "$endif$\n"
      "$if(toc)$\n"
      "#outline(title: auto, depth: $if(toc-depth)$$toc-depth$$else$3$endif$)\n"
      "$endif$\n"
      "$body$\n"
      "$for(include-after)$\n"
      "$include-after$\n"
      "$endfor$\n";
  return kTemplate;
}

}  // namespace velorin::writers::typst
