// AsciiDoc blocks: paragraphs, verse, listings, quotes, lists, headers,
// figures and admonitions, and the writer's entry point.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/asciidoc/asciidoc.hpp"
#include "writers/asciidoc/delimiters.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/render.hpp"

namespace velorin::writers::asciidoc {

using ast::Block;
using ast::Inline;
using BK = Block::Kind;

namespace {

using common::paragraph_inlines;

bool is_list(const Block& b) { return b.is<Block::OrderedList>() || b.is<Block::BulletList>(); }

// Whether the block writes a list at its own level: a list (with
// `definitions` a definition list too), or a div written as its content
// that holds one (divs nest: walked with a stack).
bool writes_list_of(const Block& block, bool definitions) {
  std::vector<const Block*> todo{&block};
  while (!todo.empty()) {
    const Block* b = todo.back();
    todo.pop_back();
    if (is_list(*b) || (definitions && b->is<Block::DefinitionList>())) return true;
    if (!b->is<Block::Div>()) continue;
    const auto& d = b->as<Block::Div>();
    if (helpers::admonition(*d.attr)) continue;
    for (const Block& c : d.content) todo.push_back(&c);
  }
  return false;
}

bool writes_list(const Block& block) { return writes_list_of(block, false); }
bool writes_any_list(const Block& block) { return writes_list_of(block, true); }

bool is_image_figure(const ast::Block::Figure& f);
bool holds_title(std::span<const Block> bs);

// Whether a paragraph of the caption has more than blanks: a title.
bool has_caption_text(const ast::Blocks& caption) {
  return std::any_of(caption.begin(), caption.end(), [](const Block& b) {
    const ast::Inlines* xs = paragraph_inlines(b);
    return xs && std::any_of(xs->begin(), xs->end(), [](const Inline& x) {
      return !x.is<Inline::Space>() && !x.is<Inline::SoftBreak>() && !x.is<Inline::LineBreak>();
    });
  });
}

// Whether a figure other than a picture writes its caption's paragraphs as
// the title of its content: content whose first block can hold one, and a
// caption with text.
bool caption_titles(const ast::Block::Figure& f) {
  return holds_title(f.content) && has_caption_text(f.caption->long_caption);
}

// The last of the caption's blocks other than paragraphs, which are
// written after what the caption titles.
const Block* last_caption_rest(const ast::Blocks& caption) {
  const auto it = std::find_if(caption.rbegin(), caption.rend(), [](const Block& b) { return !paragraph_inlines(b); });
  return it == caption.rend() ? nullptr : &*it;
}

// Whether the block's output starts (or ends) with a list: a list of any
// kind, or a div written as its content that does. A table or figure ends
// with the last block of its caption it writes after itself (or, for a
// figure, with its content), so a list there counts.
bool list_at_edge(const Block& block, bool at_end) {
  for (const Block* b = &block;;) {
    // An ordered list's style line ends a list before it.
    if (b->is<Block::OrderedList>())
      return at_end || b->as<Block::OrderedList>().attrs.style == ast::ListNumberStyle::Example;
    if (b->is<Block::BulletList>() || b->is<Block::DefinitionList>()) return true;
    if (at_end && b->is<Block::Table>()) {
      b = last_caption_rest(b->as<Block::Table>().table->caption.long_caption);
      if (!b) return false;
      continue;
    }
    if (at_end && b->is<Block::Figure>()) {
      // A picture's caption or a title takes the paragraphs; without a
      // title the whole caption follows the content.
      const auto& f = b->as<Block::Figure>();
      const ast::Blocks& cap = f.caption->long_caption;
      if (is_image_figure(f) || caption_titles(f)) {
        b = last_caption_rest(cap);
        if (!b && !is_image_figure(f) && !f.content.empty()) b = &f.content.back();
      } else {
        b = !cap.empty() ? &cap.back() : !f.content.empty() ? &f.content.back() : nullptr;
      }
      if (!b) return false;
      continue;
    }
    if (!b->is<Block::Div>()) return false;
    const auto& d = b->as<Block::Div>();
    if (helpers::admonition(*d.attr) || d.content.empty()) return false;
    b = at_end ? &d.content.back() : &d.content.front();
  }
}

// A figure of one image, written with the block image macro.
bool is_image_figure(const ast::Block::Figure& f) {
  const ast::Inlines* only = f.content.size() == 1 ? paragraph_inlines(f.content[0]) : nullptr;
  return only && only->size() == 1 && (*only)[0].is<Inline::Image>();
}

// Whether the block can be the text on a list item's marker line. A block
// with delimiters or block markup cannot: after a marker its first line
// would be read as text and its last one open a block that swallows the
// rest of the document. Divs and figures written as their content are
// looked through (in a loop: they may nest deeply).
bool principal_text(const Block& block) {
  for (const Block* b = &block;;) {
    const ast::Blocks* content = nullptr;
    switch (b->kind()) {
      case BK::Plain:
      case BK::Para:
      case BK::RawBlock:
        return true;
      case BK::Div: {
        const auto& d = b->as<Block::Div>();
        if (helpers::admonition(*d.attr)) return false;
        content = &d.content;
        break;
      }
      case BK::Figure: {
        const auto& f = b->as<Block::Figure>();
        if (is_image_figure(f)) return false;
        content = &f.content;
        break;
      }
      default:
        return false;
    }
    if (content->empty()) return true;
    b = &content->front();
  }
}

// Whether the first block the blocks write takes a title line above it and
// shows it. Divs written as their content are looked through, empty ones
// and raw blocks of other formats (written as nothing) skipped; walked with
// a stack, as divs nest deeply.
bool holds_title(std::span<const Block> bs) {
  std::vector<std::span<const Block>> todo{bs};
  while (!todo.empty()) {
    auto& top = todo.back();
    if (top.empty()) {
      todo.pop_back();
      continue;
    }
    const Block& b = top.front();
    top = top.subspan(1);
    switch (b.kind()) {
      case BK::Div: {
        const auto& d = b.as<Block::Div>();
        if (helpers::admonition(*d.attr)) return true;
        todo.emplace_back(d.content);
        break;
      }
      case BK::RawBlock: {
        const auto& r = b.as<Block::RawBlock>();
        if (common::raw_passthrough(r.format, r.text, "asciidoc", 1)) return false;
        break;
      }
      case BK::Plain:
      case BK::Para: {
        // A paragraph of nothing, or of raw text of other formats only,
        // writes nothing: the title goes to what follows.
        const auto& xs = *paragraph_inlines(b);
        const bool empty = std::all_of(xs.begin(), xs.end(), [](const Inline& x) {
          if (const auto* r = x.get_if<Inline::RawInline>())
            return !common::raw_passthrough(r->format, r->text, "asciidoc", 1);
          return x.is<Inline::Space>() || x.is<Inline::SoftBreak>();
        });
        if (!empty) return true;
        break;
      }
      case BK::BulletList:
        if (!b.as<Block::BulletList>().items.empty()) return true;
        break;
      case BK::OrderedList:
        if (!b.as<Block::OrderedList>().items.empty()) return true;
        break;
      case BK::Table:
      case BK::Figure:
      case BK::Header:
      case BK::HorizontalRule:
        return false;
      default:
        return true;
    }
  }
  // Nothing to title: the caption is written as text.
  return false;
}

bool is_display_math(const Inline& x) {
  const auto* m = x.get_if<Inline::Math>();
  return m && m->type == ast::MathType::DisplayMath;
}

bool is_blank(const Inline& x) { return x.is<Inline::Space>() || x.is<Inline::SoftBreak>(); }

// A paragraph that is written as text and formulas attached with "+".
bool has_display_math(const Block& b) {
  const ast::Inlines* xs = common::paragraph_inlines(b);
  return xs && std::any_of(xs->begin(), xs->end(), is_display_math);
}


bool ascii_word(char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); }

// The anchor line of a non-empty name (State::anchor_id).
void anchor(std::string& out, std::string_view name) {
  if (name.empty()) return;
  out.append("[[").append(name).append("]]\n");
}

void anchor(PrefixedOut& out, std::string_view name) {
  std::string line;
  anchor(line, name);
  out.append(line);
}

// Whether the line is one character repeated, as block delimiters and
// section underlines are.
bool repeated_line(std::string_view line, std::string_view chars) {
  return line.size() >= 2 && chars.find(line[0]) != std::string_view::npos &&
         line.find_first_not_of(line[0]) == std::string_view::npos;
}

// Where paragraph text would read as markup at a line start: any line that
// is a block delimiter or opens a comment, a second line that underlines
// the first; the first line when it starts like a list item, title,
// admonition, attribute entry, quote, break or description term. The answer is the byte range to pass through, or none.
std::optional<std::pair<std::size_t, std::size_t>> markup_at_line_start(std::string_view line, bool first,
                                                                        bool second) {
  if (line.empty()) return std::nullopt;
  if ((line.size() >= 4 && repeated_line(line, "-=.*_/")) || line == "--" || line.starts_with("//"))
    return std::pair{0, 1};
  if (second && repeated_line(line, "=-~^")) return std::pair{0, 1};
  if (!first) return std::nullopt;
  if (line.size() >= 3 && repeated_line(line, "'")) return std::pair{0, 1};
  auto then_space = [&](std::size_t n) { return line.size() == n || line[n] == ' '; };
  const char c = line[0];
  std::size_t run = line.find_first_not_of(c);
  if ((c == '-' || c == '=' || c == '.' || c == '>') && then_space(run == std::string_view::npos ? line.size() : run))
    return std::pair{0, 1};
  if (c == '.' && line.size() > 1 && line[1] != ' ' && line[1] != '.') return std::pair{0, 1};
  std::size_t d = 0;
  while (d < line.size() && std::isalnum(static_cast<unsigned char>(line[d]))) ++d;
  const std::string_view marker = line.substr(0, d);
  const bool digits = d > 0 && marker.find_first_not_of("0123456789") == std::string_view::npos;
  const bool roman = d > 0 && marker.find_first_not_of("ivxlcdmIVXLCDM") == std::string_view::npos;
  if (d < line.size() && then_space(d + 1) &&
      ((line[d] == '.' && (digits || d == 1)) || (line[d] == ')' && (digits || roman || d == 1))))
    return std::pair{d, d + 1};
  for (std::string_view a : {"NOTE: ", "TIP: ", "IMPORTANT: ", "WARNING: ", "CAUTION: "})
    if (line.starts_with(a)) return std::pair{a.size() - 2, a.size() - 1};
  if (c == ':') {
    std::size_t close = line.find(':', 1);
    if (close != std::string_view::npos && close > 1 && then_space(close + 1)) return std::pair{0, 1};
  }
  for (std::string_view term : {":::: ", "::: ", ":: ", ";; "}) {
    std::size_t at = line.find(term);
    if (at == std::string_view::npos && line.ends_with(term.substr(0, term.size() - 1))) at = line.size() - term.size() + 1;
    if (at != std::string_view::npos && at > 0) return std::pair{at, at + term.size() - 1};
  }
  return std::nullopt;
}

// Whether the line reads as a block attribute list: "[", a name, role,
// identifier, option, reference or quoted value, and "]" at its end; or as
// a block anchor, one "[[...]]" (an anchor on the last line of a paragraph
// would mark the block after it).
bool attribute_line(std::string_view line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  if (line.starts_with("[[")) return line.find("]]") == line.size() - 2;
  const unsigned char c = static_cast<unsigned char>(line[1]);
  return line.size() == 2 || c >= 0x80 || ascii_word(static_cast<char>(c)) ||
         std::string_view(".#%{,\"'").find(static_cast<char>(c)) != std::string_view::npos;
}

// Paragraph text with markup at its line starts passed through. In a list
// item's own text every line that starts like a list item (or a term) opens
// a new one, so there each line is checked as a first line is.
std::string guard_lines(std::string text, bool item_text = false) {
  return common::line_feeds::rewrite_lines(std::move(text), [item_text](std::string_view line, std::size_t i,
                                                                        std::string& out) {
    const auto r = markup_at_line_start(line, i == 0 || item_text, i == 1);
    if (!r) {
      // An anchor on the first line marks the paragraph itself (or, alone,
      // the block after it), which is where it stands.
      if (!attribute_line(line) || (i == 0 && line.starts_with("[["))) return false;
      // Any such line, even inside a paragraph, is taken as the attributes
      // of the next block and vanishes: a reference to nothing after its
      // closing bracket keeps it text.
      out.append(line).append("{empty}");
      return true;
    }
    out.append(line.substr(0, r->first)).append("++");
    out.append(line.substr(r->first, r->second - r->first)).append("++");
    out.append(line.substr(r->second));
    return true;
  });
}

// A description term is one line: a term filled over two would leave its
// first line as text and make the second the term; a line break in it is a
// space. A term that starts like a list item (a numbered heading such as
// "1. Background") would open one, so its start is passed through.
std::string term_line(std::string term) {
  std::string line;
  line.reserve(term.size());
  for (std::size_t i = 0; i < term.size(); ++i) {
    if (term[i] != '\n') {
      line.push_back(term[i]);
      continue;
    }
    if (line.ends_with(" +")) line.resize(line.size() - 2);
    if (!line.empty() && line.back() != ' ') line.push_back(' ');
  }
  return guard_lines(std::move(line));
}

// A paragraph of one empty phrase that only names a place: written as a
// lone anchor line, which marks the block after it.
bool lone_anchor(const Block& b) {
  const ast::Inlines* xs = paragraph_inlines(b);
  if (!xs || xs->size() != 1 || !xs->front().is<Inline::Span>()) return false;
  const auto& sp = xs->front().as<Inline::Span>();
  return sp.content.empty() && !sp.attr->identifier.empty() && sp.attr->classes.empty() &&
         sp.attr->attributes.empty();
}

// The blocks of one list, written by the engine's walk.
class BlockList final : public common::render::BlockHandlers {
 public:
  BlockList(State& st, std::size_t columns, std::string_view separator)
      : st_(st), columns_(columns), separator_(separator) {}
  bool in_place(const Block& b) override { return st_.in_place(b); }
  std::string leaf(const Block& b, const Block*) override {
    st_.closing_anchor = !list_.empty() && &b >= list_.data() && &b < list_.data() + list_.size() &&
                         st_.anchor_closes(list_.subspan(static_cast<std::size_t>(&b - list_.data()) + 1));
    std::string text = st_.leaf(b, columns_);
    // A lone anchor before a heading goes into its title.
    if (lone_anchor(b) && text.starts_with("[[") && text.find("]]") == text.size() - 2 && !list_.empty() &&
        &b >= list_.data() && &b < list_.data() + list_.size() &&
        st_.opens_with_heading(list_.subspan(static_cast<std::size_t>(&b - list_.data()) + 1))) {
      st_.hold_anchor(std::string_view(text).substr(2, text.size() - 4));
      return {};
    }
    return text;
  }
  // The list being walked, for looking past a block.
  void set_list(std::span<const Block> list) { list_ = list; }
  // Two lists parted only by an empty line read as one: the second joins
  // the first, or nests in its last item when its marker differs. A
  // comment line between them ends the first; in a table cell read as
  // AsciiDoc, whose comment lines the processor drops, an empty comment
  // block does. Other cells are read as text, where only the line vanishes.
  std::string_view separator(const Block& prev, const Block& b, const std::string*) override {
    if (separator_ != "\n\n" || !list_at_edge(prev, true) || !list_at_edge(b, false)) return separator_;
    return st_.in_asciidoc_cell ? "\n\n////\n////\n\n" : "\n\n//\n\n";
  }
  void enter(PrefixedOut& out, const Block& b) override { st_.enter(out, b, columns_); }

 private:
  State& st_;
  std::size_t columns_;
  std::string_view separator_;
  std::span<const Block> list_;
};

}  // namespace

std::string_view asciidoc_template() {
  return "$if(title)$\n"
         "= $title$\n"
         "$if(author)$\n"
         "$for(author)$$author$$sep$; $endfor$\n"
         "$endif$\n"
         "$if(date)$\n"
         "$date$\n"
         "$endif$\n"
         "$if(keywords)$\n"
         ":keywords: $for(keywords)$$keywords$$sep$, $endfor$\n"
         "$endif$\n"
         "$if(lang)$\n"
         ":lang: $lang$\n"
         "$endif$\n"
         "$if(toc)$\n"
         ":toc:\n"
         "$endif$\n"
         "\n"
         "$endif$\n"
         "$if(abstract)$\n"
         "[abstract]\n"
         "== Abstract\n"
         "$abstract$\n"
         "\n"
         "$endif$\n"
         "$body$\n";
}

core::Result<std::string> AsciidocWriter::write(const ast::Document& doc, const core::WriterOptions& options) const {
  return write_blocks(doc.blocks, options, false);
}

core::Result<std::string> AsciidocWriter::render_meta_inlines(const ast::Inlines& inlines,
                                                              const core::WriterOptions& options) const {
  ast::Blocks blocks;
  blocks.push_back(Block::plain(inlines));
  return write_blocks(blocks, options, true);
}

std::string AsciidocWriter::write_blocks(const ast::Blocks& blocks, const core::WriterOptions& options,
                                         bool header) const {
  State st;
  st.wrap_mode = options.wrap;
  st.in_header = header;
  st.document = &blocks;
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(blocks);
  st.nest = {&nesting, 0, &st.tables};
  PrefixedOut out = common::render::output(&nesting, false);
  st.blocks(out, blocks, options.columns_or_default());
  std::string text = out.take();
  core::trim_trailing_line_feeds(text);
  return text;
}

void State::blocks(PrefixedOut& out, std::span<const Block> bs, std::size_t columns, std::string_view separator) {
  BlockList handlers(*this, columns, separator);
  handlers.set_list(bs);
  common::render::walk(out, bs, handlers);
}

void State::blocks_then(PrefixedOut& out, std::span<const Block> first, std::span<const Block> then,
                        std::size_t columns, bool then_rest) {
  BlockList handlers(*this, columns, std::exchange(then_separator, "\n\n"));
  handlers.set_list(first);
  const Block* last = common::render::walk(out, first, handlers);
  handlers.set_list(then);
  if (!then_rest) {
    common::render::walk(out, then, handlers, last);
    return;
  }
  // The runs between the paragraphs, in place: a copy at each level of
  // captions nested in captions would cost their depth squared.
  for (std::size_t i = 0; i < then.size();) {
    if (paragraph_inlines(then[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < then.size() && !paragraph_inlines(then[end])) ++end;
    last = common::render::walk(out, then.subspan(i, end - i), handlers, last);
    i = end;
  }
}

void State::block(PrefixedOut& out, const Block& b, std::size_t columns) {
  if (in_place(b)) enter(out, b, columns);
  else out.append(leaf(b, columns));
}

// The stand-ins of the delimiters are written in place and sized when the
// output is taken; the body goes between them with its trailing line feeds
// dropped.
void State::delimited(PrefixedOut& out, std::span<const Block> bs, char c, bool open_block, std::size_t columns) {
  const std::size_t block = out.open_delimited(c, size_delimiters, {.open_block = open_block});
  out.append("\n");
  const PrefixedOut::Mark body = out.mark();
  const std::size_t depth = std::exchange(dlist_depth, 0);
  ++contained;
  blocks(out, bs, columns);
  --contained;
  dlist_depth = depth;
  out.trim_line_feeds(body);
  out.append("\n");
  out.close_delimited(block);
}

// The processor reads an open block's body apart from what encloses it:
// no second open block can start in it, and its definition lists start
// again from the shortest delimiter.
void State::open_block_body(PrefixedOut& out, std::span<const Block> bs, std::size_t columns) {
  const bool outer = std::exchange(in_list_wrapper, true);
  const std::size_t depth = std::exchange(dlist_depth, 0);
  blocks(out, bs, columns);
  dlist_depth = depth;
  in_list_wrapper = outer;
}

void State::hold_anchor(std::string_view name) { pending_anchors.append(helpers::inline_anchor(name, true)); }

bool State::hold_lone_anchor(std::span<const Block> bs) {
  if (bs.empty() || !lone_anchor(bs.front()) || !opens_with_heading(bs.subspan(1))) return false;
  hold_anchor(anchor_id(paragraph_inlines(bs.front())->front().as<Inline::Span>().attr->identifier));
  return true;
}

bool State::opens_with_heading(std::span<const Block> bs) {
  // Followed without recursion and remembered for every block passed, so
  // that deep divs or long runs of anchors are looked through once.
  std::vector<const Block*> passed;
  bool result = false;
  while (!bs.empty()) {
    const Block& b = bs.front();
    if (auto it = heading_firsts.find(&b); it != heading_firsts.end()) {
      result = it->second;
      break;
    }
    passed.push_back(&b);
    if (b.is<Block::Header>()) {
      result = true;
      break;
    }
    if (const auto* d = b.get_if<Block::Div>(); d && !helpers::admonition(*d->attr)) bs = d->content;
    else if (lone_anchor(b)) bs = bs.subspan(1);
    else break;
  }
  for (const Block* p : passed) heading_firsts.emplace(p, result);
  return result;
}

bool State::anchor_closes(std::span<const Block> bs) {
  // An empty div writes nothing: the anchor would mark the block after it
  // (or nothing). Looked past once for each such div.
  auto empty_div = [](const Block& b) {
    const auto* d = b.get_if<Block::Div>();
    return d && d->content.empty() && d->attr->identifier.empty() && !helpers::admonition(*d->attr);
  };
  std::vector<const Block*> passed;
  std::optional<bool> known;
  for (; !bs.empty() && empty_div(bs.front()); bs = bs.subspan(1)) {
    if (auto it = anchor_closes_past.find(&bs.front()); it != anchor_closes_past.end()) {
      known = it->second;
      break;
    }
    passed.push_back(&bs.front());
  }
  const bool result = known ? *known : anchor_closes_at(bs);
  for (const Block* p : passed) anchor_closes_past.emplace(p, result);
  return result;
}

bool State::anchor_closes_at(std::span<const Block> bs) {
  if (bs.empty()) return true;
  if (opens_with_heading(bs)) return false;
  // The first block the rest writes, through divs written as their content
  // and figures without a title of their own: one naming itself (a lone
  // anchor, a div or figure with an identifier) takes the place.
  for (const Block* b = &bs.front();;) {
    // A thematic break shows no identifier.
    if (lone_anchor(*b) || b->is<Block::HorizontalRule>()) return true;
    const ast::Blocks* content = nullptr;
    if (const auto* d = b->get_if<Block::Div>()) {
      if (!d->attr->identifier.empty()) return true;
      if (helpers::admonition(*d->attr)) return false;
      content = &d->content;
    } else if (const auto* f = b->get_if<Block::Figure>()) {
      if (!f->attr->identifier.empty()) return true;
      if (is_image_figure(*f)) return false;
      content = &f->content;
    }
    if (!content || content->empty()) return false;
    b = &content->front();
  }
}

std::size_t State::quote_height(const Block& quote) {
  if (auto it = quote_heights.find(&quote); it != quote_heights.end()) return it->second;
  const std::size_t h = 1 + quote_height(quote.as<Block::BlockQuote>().content);
  quote_heights.emplace(&quote, h);
  return h;
}

std::size_t State::quote_height(std::span<const Block> bs) {
  return core::stack::ensure_writer_stack([&] {
    std::size_t h = 0;
    for (const Block& b : bs) {
      if (b.is<Block::BlockQuote>()) h = std::max(h, quote_height(b));
      else common::for_each_child_blocks(b, [&](const ast::Blocks& inner) { h = std::max(h, quote_height(inner)); });
    }
    return h;
  });
}

namespace {

// A formula's line "--" (trailing blanks are not read) would close an open
// block around the formula; a leading space keeps it a line of the formula
// and TeX skips it.
void append_formula(std::string& out, std::string_view tex) {
  for (std::size_t at = 0; at <= tex.size();) {
    std::size_t nl = tex.find('\n', at);
    if (nl == std::string_view::npos) nl = tex.size();
    const std::string_view line = tex.substr(at, nl - at);
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (last != std::string_view::npos && line.substr(0, last + 1) == "--") out.push_back(' ');
    out.append(line);
    if (nl < tex.size()) out.push_back('\n');
    at = nl + 1;
  }
}

}  // namespace

std::string State::paragraph(std::span<const Inline> xs, std::size_t columns) {
  const bool item = std::exchange(item_text, false);
  const bool joined = std::exchange(attached, false);
  if (std::none_of(xs.begin(), xs.end(), is_display_math)) return guard_lines(fill(xs, columns, 0), item);
  std::string result;
  std::size_t run = 0;
  auto flush = [&](std::size_t end) {
    std::size_t a = run, b = end;
    while (a < b && is_blank(xs[a])) ++a;
    while (b > a && is_blank(xs[b - 1])) --b;
    if (a < b) {
      std::string text = guard_lines(fill(xs.subspan(a, b - a), columns, 0), item && result.empty());
      if (!text.empty()) {
        if (!result.empty()) result.append(joined ? "\n+\n" : "\n");
        result.append(text);
      }
    }
  };
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (!is_display_math(xs[i])) continue;
    flush(i);
    run = i + 1;
    if (!result.empty()) result.append(joined ? "\n+\n" : "\n\n");
    result.append("[latexmath]\n++++\n");
    append_formula(result, xs[i].as<Inline::Math>().text);
    result.append("\n++++");
  }
  flush(xs.size());
  return result;
}

std::string State::line_block(const std::vector<ast::Inlines>& lines, std::size_t columns) {
  std::string out = "[verse]\n--\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.append("\n");
    // A line "--" (trailing blanks are not read) would end the verse.
    out.append(common::line_feeds::rewrite_lines(fill(lines[i], columns, 0),
                                                 [](std::string_view line, std::size_t, std::string& o) {
                                                   const std::size_t end = line.find_last_not_of(" \t");
                                                   if (end == std::string_view::npos || line.substr(0, end + 1) != "--")
                                                     return false;
                                                   o.append("++-++-");
                                                   return true;
                                                 }));
  }
  out.append("\n--");
  return out;
}

namespace {

// Whether the block's text ends in a paragraph attached with "+", which a
// list right after it would continue: a paragraph, or the last block of a
// div written as its content. On the marker line (`on_marker_line`, a
// div's first block there) the text is the item's own, unless a formula
// split it into attached parts.
bool ends_with_attached_text(const Block& block, bool on_marker_line) {
  const Block* b = &block;
  for (;;) {
    if (b->is<Block::Para>() || b->is<Block::Plain>()) return !on_marker_line || has_display_math(*b);
    const auto* d = b->get_if<Block::Div>();
    if (!d || helpers::admonition(*d->attr) || d->content.empty()) return false;
    on_marker_line = on_marker_line && d->content.size() == 1;
    b = &d->content.back();
  }
}

}  // namespace

void State::list_items(PrefixedOut& out, const std::vector<ast::Blocks>& items, Marker marker,
                       std::string_view style_line, bool is_bullet, std::size_t columns) {
  if (!style_line.empty()) {
    out.append(style_line);
    out.append("\n");
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append("\n");
    list_item(out, items[i], marker, is_bullet, columns);
  }
}

// A marker repeats its character once per level; past the nesting allowance
// it is written with one. Only written markers are paid for: an item that
// opens with a list writes none.
void State::put_marker(PrefixedOut& out, Marker marker) {
  std::size_t n = marker.length;
  if (n > 1 && nest.allowance && !nest.allowance->take(n)) n = 1;
  marker_text.assign(n, marker.c);
  out.append(marker_text);
}

void State::list_item(PrefixedOut& out, const ast::Blocks& item, Marker marker, bool is_bullet,
                      std::size_t columns) {
  // A marker line without text is no list item: a lone marker joins the
  // item above as text, and a long one ("****", "....") opens a block.
  if (item.empty()) {
    put_marker(out, marker);
    out.append(" {empty}");
    return;
  }
  const Block& first = item[0];
  if (is_list(first)) {
    // The nested list under an empty marker line: without the marker it
    // would join the list above.
    put_marker(out, marker);
    out.append(" {empty}\n");
    block(out, first, columns);
  } else {
    put_marker(out, marker);
    out.append(" ");
    const PrefixedOut::Mark text = out.mark();
    auto task = is_bullet ? helpers::task_checkbox(first) : std::nullopt;
    if (task) {
      out.append(task->first);
      out.append(" ");
      item_text = true;
      out.append(paragraph(task->second, columns));
    } else if (principal_text(first)) {
      // A formula opening the text would be the marker line's text: the
      // line gets an empty text and the formula is attached below it.
      if (const ast::Inlines* xs = paragraph_inlines(first)) {
        const auto lead = std::find_if_not(xs->begin(), xs->end(), is_blank);
        if (lead != xs->end() && is_display_math(*lead)) out.append("{empty}\n+\n");
      }
      item_text = true;
      attach(out, first, columns);
      item_text = false;
    } else {
      // An empty text on the marker line, the block attached below it.
      out.append("{empty}\n+\n");
      attach(out, first, columns);
    }
    if (!out.wrote_since(text)) out.append("{empty}");
  }
  // After a nested list a continuation line attaches to the list's last
  // item; an empty line before it climbs to the item of the outermost
  // list, which is this one when no list (nor definition) encloses it. The
  // processor climbs back for one block only: a longer tail stays as it was.
  // Elsewhere the nested list goes into an open block attached to this
  // item, after which a continuation attaches to the item again; not when
  // a line of the list would end that block early, nor in an indented
  // definition, where the processor does not read the block's lines.
  const bool outermost = bullet_depth + ordered_depth == 1 && definition_depth == 0 && out.prefix_size() == 0;
  for (std::size_t i = 1; i < item.size(); ++i) {
    if (hold_lone_anchor(std::span<const Block>(item).subspan(i))) continue;
    const bool climb = outermost && i + 1 == item.size() && !is_list(item[i]) && is_list(item[i - 1]);
    // A definition list (or a div ending in a list) has no climb back: a
    // block attached after it would join its last definition.
    const bool wrap = is_list(item[i]) ? !(outermost && i + 2 == item.size() && !is_list(item[i + 1]))
                                       : list_at_edge(item[i], true);
    if (wrap && i + 1 < item.size() && !in_list_wrapper && out.prefix_size() == 0 && !may_write_dash_line(item[i])) {
      out.append("\n+\n--\n");
      open_block_body(out, std::span(&item[i], 1), columns);
      out.append("\n--");
      continue;
    }
    // A list right under a paragraph attached with "+" would continue that
    // paragraph's text: an empty line ends the paragraph first. So with the
    // item's own text when a formula split it into attached parts. A style
    // line ends the paragraph itself, and after an empty line it would end
    // the list around.
    if (is_list(item[i])) {
      const bool marker_first = list_at_edge(item[i], false);
      out.append(marker_first && ends_with_attached_text(item[i - 1], i == 1) ? "\n\n" : "\n");
    } else if (climb) {
      climb_to(out, item[i], columns);
      continue;
    } else {
      out.append("\n+\n");
    }
    closing_anchor = anchor_closes(std::span<const Block>(item).subspan(i + 1));
    attach(out, item[i], columns);
  }
}


void State::attach(PrefixedOut& out, const Block& b, std::size_t columns) {
  attached = paragraph_inlines(b) != nullptr;
  const Block* outer = std::exchange(attaching, &b);
  block(out, b, columns);
  attaching = outer;
  attached = false;
}

namespace {

// A block whose own text may hold a line "--": code, verse, raw text and
// tables (their cells' blocks) are not looked into. A paragraph split by
// formulas counts too: climbing back after a nested list it goes whole into
// an open block of its own, which cannot nest in another.
bool has_dash_line(std::string_view text) {
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (first != std::string_view::npos && line.substr(first, last + 1 - first) == "--") return true;
    at = nl + 1;
  }
  return false;
}

bool own_dash_line(const Block& b) {
  switch (b.kind()) {
    case BK::CodeBlock: return has_dash_line(b.as<Block::CodeBlock>().text);
    case BK::RawBlock: {
      // Raw text of another format is not written at all.
      const auto& r = b.as<Block::RawBlock>();
      const auto text = common::raw_passthrough(r.format, r.text, "asciidoc", 1);
      return text && has_dash_line(*text);
    }
    case BK::Plain: case BK::Para: return has_display_math(b);
    case BK::LineBlock: case BK::Table: return true;
    case BK::BlockQuote: {
      const auto& content = b.as<Block::BlockQuote>().content;
      // A quote holding quotes has its body in an open block.
      return std::any_of(content.begin(), content.end(), [](const Block& c) { return c.is<Block::BlockQuote>(); });
    }
    default: return false;
  }
}

}  // namespace

// The climb attaches one block: a paragraph split by formulas into parts
// joined with "+" would lose its later parts, so it goes whole into an open
// block. Nothing is left when the block writes nothing.
void State::climb_to(PrefixedOut& out, const Block& b, std::size_t columns) {
  const bool wrap = has_display_math(b);
  const auto before = out.mark();
  out.append(wrap ? "\n\n+\n--\n" : "\n\n+\n");
  const auto body = out.mark();
  if (wrap) block(out, b, columns);
  else attach(out, b, columns);
  if (!out.wrote_since(body)) out.rollback(before);
  else if (wrap) out.append("\n--");
}

// Walked with a list of its own, deepest blocks settled first, each block
// that holds blocks remembered so that the lists nested in it ask nothing
// twice.
bool State::may_write_dash_line(const Block& top) {
  if (auto it = dash_lines.find(&top); it != dash_lines.end()) return it->second;
  struct Node {
    const Block* block;
    std::size_t parent;
    bool found;
    bool known;  // settled by an earlier walk
  };
  std::vector<Node> nodes{{&top, 0, own_dash_line(top), false}};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].found || nodes[i].known) continue;
    common::for_each_child_blocks(*nodes[i].block, [&](const ast::Blocks& inner) {
      for (const Block& c : inner) {
        auto it = dash_lines.find(&c);
        if (it != dash_lines.end()) nodes.push_back({&c, i, it->second, true});
        else nodes.push_back({&c, i, own_dash_line(c), false});
      }
    });
  }
  for (std::size_t i = nodes.size(); i-- > 1;) nodes[nodes[i].parent].found |= nodes[i].found;
  for (const Node& n : nodes) {
    if (!n.known && common::holds_nested_blocks(*n.block)) dash_lines.emplace(n.block, n.found);
  }
  return nodes[0].found;
}

void State::definition_list(PrefixedOut& out, const std::vector<ast::DefinitionItem>& items, std::size_t columns) {
  const std::size_t inner = core::saturating_sub(columns, 2);
  // After a nested list an empty line before "+" climbs back to this item
  // when no other list encloses it, for one block only.
  const bool outermost = bullet_depth + ordered_depth == 0 && definition_depth == 0 && out.prefix_size() == 0;
  // A list in a definition takes the next longer delimiter: attached block
  // by block, one with the same delimiter would add its terms to this list.
  // There are four; a delimited block around a list starts them again.
  static constexpr std::string_view delimiters[] = {"::", ":::", "::::", ";;"};
  const std::string_view delimiter = delimiters[std::min<std::size_t>(dlist_depth, std::size(delimiters) - 1)];
  dlist_depth = core::saturating_inc(dlist_depth);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append("\n");
    std::string term = term_line(inline_string(items[i].term));
    // A colon ending the term would lengthen the delimiter after it, which
    // then closes a term of a deeper list: an empty reference parts them.
    if (term.ends_with(':')) term.append("{empty}");
    out.append(term);
    out.append(delimiter);
    bool any = false;
    for (const ast::Blocks& def : items[i].definitions) {
      const bool last_definition = &def == &items[i].definitions.back();
      std::span<const Block> rest(def);
      // The first definition's first paragraph is the item's own text.
      if (!any && !rest.empty() && paragraph_inlines(rest.front())) {
        const ast::Inlines& xs = *paragraph_inlines(rest.front());
        if (std::any_of(xs.begin(), xs.end(), is_display_math)) {
          // Indented, a formula would be literal text: the text goes on the
          // term's line and the formulas are attached.
          const auto lead = std::find_if_not(xs.begin(), xs.end(), is_blank);
          out.append(is_display_math(*lead) ? " {empty}\n+\n" : " ");
          item_text = true;
          attach(out, rest.front(), columns);
          item_text = false;
          any = true;
          rest = rest.subspan(1);
          if (rest.empty()) continue;
        }
      }
      if (!any && !rest.empty() && paragraph_inlines(rest.front())) {
        const auto before = out.mark();
        out.append("\n");
        const auto start = out.mark();
        {
          common::render::Indent indent(out, "  ");
          item_text = true;
          block(out, rest.front(), inner);
          item_text = false;
        }
        if (!out.wrote_since(start)) out.rollback(before);
        else any = true;
        rest = rest.subspan(1);
      }
      if (rest.empty()) continue;
      // The other blocks are attached to the item: an indented "+" would be
      // text, an indented block a literal one, and a "+" after a list
      // attaches to its last item, so they go unindented into an open block
      // attached with "+". Not where a line of theirs would end that block
      // early, nor inside another: there each block is attached on its own.
      const auto before = out.mark();
      const bool wrap = !in_list_wrapper && std::none_of(rest.begin(), rest.end(), [&](const Block& b) {
        return may_write_dash_line(b);
      });
      out.append(wrap ? "\n+\n--\n" : "\n+\n");
      const auto start = out.mark();
      if (wrap) {
        open_block_body(out, rest, columns);
      } else {
        // Lists among the blocks free of such lines still go into an open
        // block, with the blocks next to them: attached one by one, a list
        // would join the list before it, and take the blocks after it into
        // its last item.
        bool grouped = false;
        std::size_t listless = 0;  // the run before it holds no list
        for (std::size_t k = 0; k < rest.size(); ++k) {
          std::size_t end = k;
          if (k >= listless)
            while (!in_list_wrapper && end < rest.size() && !may_write_dash_line(rest[end])) ++end;
          // After a list "+" attaches to its last item: the group climbs
          // back to this item with an empty line first, which reaches it
          // for the last block only; elsewhere its blocks go one by one.
          const bool after_list = k > 0 && list_at_edge(rest[k - 1], true);
          const bool may_climb = outermost && last_definition && end == rest.size();
          if (!std::any_of(rest.begin() + k, rest.begin() + end, writes_list) || (after_list && !may_climb)) {
            listless = std::max(listless, end);
          } else {
            const auto sep = out.mark();
            if (out.wrote_since(start)) out.append(after_list ? "\n\n+\n" : "\n+\n");
            out.append("--\n");
            const auto body = out.mark();
            open_block_body(out, rest.subspan(k, end - k), columns);
            if (!out.wrote_since(body)) out.rollback(sep);
            else out.append("\n--");
            grouped = true;
            k = end - 1;
            continue;
          }
          if (hold_lone_anchor(rest.subspan(k))) continue;
          const Block& b = rest[k];
          const bool climb = outermost && last_definition && k + 1 == rest.size() && k > 0 && !is_list(b) &&
                             is_list(rest[k - 1]) && !grouped;
          grouped = false;
          const auto sep = out.mark();
          const bool written = out.wrote_since(start);
          if (written && !climb) out.append("\n+\n");
          const auto body = out.mark();
          definition_depth = core::saturating_inc(definition_depth);
          closing_anchor = anchor_closes(rest.subspan(k + 1));
          if (written && climb) climb_to(out, b, columns);
          else attach(out, b, columns);
          definition_depth = core::saturating_sub(definition_depth, 1);
          if (!out.wrote_since(body)) out.rollback(sep);
        }
      }
      if (!out.wrote_since(start)) {
        out.rollback(before);
        continue;
      }
      if (wrap) out.append("\n--");
      any = true;
    }
  }
  dlist_depth = core::saturating_sub(dlist_depth, 1);
}

bool State::in_place(const Block& b) {
  switch (b.kind()) {
    case BK::Figure:
      return true;
    case BK::Table: {
      // A caption's blocks other than paragraphs follow the table, in place.
      const ast::Table& t = *b.as<Block::Table>().table;
      return nest.table_depth > 1 || !nest.lays_out(t) || has_caption_rest(t.caption.long_caption);
    }
    default:
      return common::holds_nested_blocks(b);
  }
}

std::string State::leaf(const Block& b, std::size_t columns) {
  const bool closing = std::exchange(closing_anchor, false);
  switch (b.kind()) {
    case BK::Plain:
    case BK::Para:
      // A paragraph that only names a place is a block anchor line, which
      // is not read for marks (on a list item's line it is the item's text).
      if (lone_anchor(b) && !item_text) {
        // Last in its list (its item, the document) it would mark nothing:
        // a reference to nothing keeps it a paragraph holding the anchor.
        const std::string name = anchor_id(paragraph_inlines(b)->front().as<Inline::Span>().attr->identifier);
        return closing ? helpers::inline_anchor(name) + "{empty}" : "[[" + name + "]]";
      }
      return paragraph(*paragraph_inlines(b), columns);
    case BK::LineBlock:
      return line_block(b.as<Block::LineBlock>().lines, columns);
    case BK::CodeBlock: {
      const auto& c = b.as<Block::CodeBlock>();
      return helpers::code_block(*c.attr, c.text);
    }
    case BK::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      return common::raw_passthrough(r.format, r.text, "asciidoc", 1).value_or(std::string());
    }
    case BK::Header: {
      const auto& h = b.as<Block::Header>();
      std::string out;
      const std::string_view id = h.attr->identifier;
      // A section's always: asciidoctor's name for one without it is
      // another, and the links to it would reach nothing.
      const bool own = h.level > 0 || id != ast::slug(ast::to_plain_text(h.content));
      if (own) anchor(out, anchor_id(id));
      // Where the processor takes no section (a list, a delimited or open
      // block, a table) the heading's line would be text: a discrete one.
      if (bullet_depth || ordered_depth || dlist_depth || definition_depth || contained || in_list_wrapper ||
          nest.table_depth)
        out.append("[discrete]\n");
      // Six "=" is the deepest section the processor knows: seven were
      // read as text, marks and all.
      const int n = std::min(std::max<int>(h.level, 0), 5) + 1;
      out.append(static_cast<std::size_t>(n), '=');
      out.push_back(' ');
      out.append(std::exchange(pending_anchors, {}));
      out.append(inline_string(h.content));
      return out;
    }
    case BK::HorizontalRule:
      return std::string(5, '\'');
    case BK::Table: {
      ++nest.table_depth;
      std::string out = table(*b.as<Block::Table>().table, columns);
      --nest.table_depth;
      return out;
    }
    default:
      return {};
  }
}

void State::enter(PrefixedOut& out, const Block& b, std::size_t columns) {
  switch (b.kind()) {
    case BK::BlockQuote: {
      const auto& content = b.as<Block::BlockQuote>().content;
      // A quote's delimiter outgrows those of the quotes inside it: past the
      // nesting allowance the quote is written without delimiters, its
      // content in place.
      if (const std::size_t h = quote_height(b); h > 1 && nest.allowance) {
        const std::size_t cost = core::saturating_mul(core::saturating_add(h, std::size_t{3}), 2);
        if (!nest.allowance->take(cost)) {
          blocks(out, content, columns);
          break;
        }
      }
      const bool nested = std::any_of(content.begin(), content.end(),
                                      [](const Block& c) { return c.is<Block::BlockQuote>(); });
      delimited(out, content, '_', nested, columns);
      break;
    }
    case BK::OrderedList: {
      const auto& l = b.as<Block::OrderedList>();
      ordered_depth = core::saturating_inc(ordered_depth);
      std::string style;
      const char* name = nullptr;
      switch (l.attrs.style) {
        case ast::ListNumberStyle::DefaultStyle:
        case ast::ListNumberStyle::Decimal: name = "arabic"; break;
        case ast::ListNumberStyle::LowerRoman: name = "lowerroman"; break;
        case ast::ListNumberStyle::UpperRoman: name = "upperroman"; break;
        case ast::ListNumberStyle::LowerAlpha: name = "loweralpha"; break;
        case ast::ListNumberStyle::UpperAlpha: name = "upperalpha"; break;
        case ast::ListNumberStyle::Example: break;
      }
      if (name) {
        style.append("[").append(name);
        if (l.attrs.start != 1) style.append(", start=").append(std::to_string(l.attrs.start));
        style.append("]");
      }
      list_items(out, l.items, Marker{'.', ordered_depth}, style, false, columns);
      ordered_depth = core::saturating_sub(ordered_depth, 1);
      break;
    }
    case BK::BulletList:
      bullet_depth = core::saturating_inc(bullet_depth);
      list_items(out, b.as<Block::BulletList>().items, Marker{'*', bullet_depth}, {}, true, columns);
      bullet_depth = core::saturating_sub(bullet_depth, 1);
      break;
    case BK::DefinitionList:
      definition_list(out, b.as<Block::DefinitionList>().items, columns);
      break;
    case BK::Table: {
      const ast::Table& t = *b.as<Block::Table>().table;
      if (nest.table_depth > 1 || !nest.lays_out(t)) {
        // A nested table past the nesting allowance: its cells' blocks.
        common::write_table_cells(out, t, [&](const ast::Blocks& bs) { blocks(out, bs, columns); });
        break;
      }
      // The title line holds the caption's paragraphs; its other blocks
      // (a list, code) follow the table.
      out.append(leaf(b, columns));
      caption_after(out, b, t.caption.long_caption, columns, true);
      break;
    }
    case BK::Figure: {
      const auto& f = b.as<Block::Figure>();
      const std::string name = anchor_id(f.attr->identifier);
      if (!name.empty() && !is_image_figure(f) && opens_with_heading(f.content)) hold_anchor(name);
      else anchor(out, name);
      if (is_image_figure(f)) {
        const auto& im = paragraph_inlines(f.content[0])->front().as<Inline::Image>();
        std::string text;
        if (auto caption = render_caption(f.caption->long_caption, *this))
          text.append(".").append(*caption).append("\n");
        text.append("image::").append(im.target->url).push_back('[');
        text.append(helpers::image_args(*im.attr, *im.target, alt_text(im)));
        text.push_back(']');
        out.append(text);
        if (has_caption_rest(f.caption->long_caption)) caption_after(out, b, f.caption->long_caption, columns, true);
      } else {
        // Other content keeps its caption as the title of its first block.
        // A block that has a title of its own (a table, a figure) or that
        // shows none (a rule, a heading, raw AsciiDoc) cannot hold it, and
        // with nothing to title the caption would go to the block after:
        // then the caption follows as text. Decided before writing, so
        // that nested figures are written once each.
        const ast::Blocks& cap = f.caption->long_caption;
        const auto caption = caption_titles(f) ? render_caption(cap, *this) : std::nullopt;
        if (!caption) {
          if (!wraps_caption(out, b, cap, false)) {
            blocks_then(out, f.content, cap, columns);
          } else {
            const auto content = out.mark();
            blocks(out, f.content, columns, then_separator);
            caption_after(out, b, cap, columns, false, out.wrote_since(content));
          }
          break;
        }
        const auto before = out.mark();
        out.append("." + *caption + "\n");
        const auto after = out.mark();
        if (wraps_caption(out, b, cap, true)) {
          blocks(out, f.content, columns, then_separator);
          if (!out.wrote_since(after)) {
            out.rollback(before);
            caption_after(out, b, cap, columns, false, false);
          } else {
            caption_after(out, b, cap, columns, true);
          }
          break;
        }
        blocks_then(out, f.content, cap, columns, true);
        // The content wrote nothing: only the caption is left to write.
        if (!out.wrote_since(after)) {
          out.rollback(before);
          blocks(out, cap, columns);
        }
      }
      break;
    }
    case BK::Div: {
      const auto& d = b.as<Block::Div>();
      const auto kind = helpers::admonition(*d.attr);
      const std::string name = anchor_id(d.attr->identifier);
      if (!name.empty() && !kind && opens_with_heading(d.content)) hold_anchor(name);
      else anchor(out, name);
      if (kind) {
        out.append("[");
        out.append(*kind);
        out.append("]\n");
        delimited(out, d.content, '=', false, columns);
      } else if (attaching == &b && d.content.size() > 1) {
        attached_div(out, d.content, columns);
      } else {
        blocks(out, d.content, columns);
      }
      break;
    }
    default:
      out.append(leaf(b, columns));
      break;
  }
}

// An empty line would end the list item or definition the div is attached
// to: its blocks go into an open block attached to it, where one can open
// (none around, no line "--" of theirs to end it, not on the item's own
// line), else each is attached with "+" in turn.
void State::attached_div(PrefixedOut& out, std::span<const Block> bs, std::size_t columns) {
  if (!item_text && !in_list_wrapper && out.prefix_size() == 0 &&
      std::none_of(bs.begin(), bs.end(), [&](const Block& c) { return may_write_dash_line(c); })) {
    const auto before = out.mark();
    out.append("--\n");
    const auto body = out.mark();
    open_block_body(out, bs, columns);
    if (!out.wrote_since(body)) out.rollback(before);
    else out.append("\n--");
    return;
  }
  const auto start = out.mark();
  for (std::size_t k = 0; k < bs.size(); ++k) {
    if (hold_lone_anchor(bs.subspan(k))) continue;
    const auto sep = out.mark();
    if (out.wrote_since(start)) out.append("\n+\n");
    const auto body = out.mark();
    closing_anchor = anchor_closes(bs.subspan(k + 1));
    attach(out, bs[k], columns);
    if (!out.wrote_since(body)) out.rollback(sep);
  }
}

bool State::wraps_caption(const PrefixedOut& out, const Block& owner, const ast::Blocks& caption, bool rest) {
  auto counts = [rest](const Block& c) { return !rest || !paragraph_inlines(c); };
  return attaching == &owner && !in_list_wrapper && out.prefix_size() == 0 &&
         std::any_of(caption.begin(), caption.end(), [&](const Block& c) { return counts(c) && writes_any_list(c); }) &&
         std::none_of(caption.begin(), caption.end(), [&](const Block& c) { return counts(c) && may_write_dash_line(c); });
}

void State::caption_after(PrefixedOut& out, const Block& owner, const ast::Blocks& caption, std::size_t columns,
                          bool rest, bool lead) {
  // A caption's heading opens no section of the document.
  ++contained;
  struct Leave {
    std::size_t& n;
    ~Leave() { --n; }
  } leave{contained};
  if (!wraps_caption(out, owner, caption, rest)) {
    then_separator = rest_separator(owner);
    if (lead) out.append(then_separator);
    blocks_then(out, {}, caption, columns, rest);
    return;
  }
  const auto before = out.mark();
  out.append(lead ? "\n+\n--\n" : "--\n");
  const auto body = out.mark();
  const bool outer = std::exchange(in_list_wrapper, true);
  const std::size_t depth = std::exchange(dlist_depth, 0);
  then_separator = "\n\n";
  blocks_then(out, {}, caption, columns, rest);
  dlist_depth = depth;
  in_list_wrapper = outer;
  if (!out.wrote_since(body)) out.rollback(before);
  else out.append("\n--");
}

bool has_caption_rest(const ast::Blocks& caption) {
  return std::any_of(caption.begin(), caption.end(), [](const ast::Block& b) { return !paragraph_inlines(b); });
}

std::optional<std::string> render_caption(const ast::Blocks& caption, State& state) {
  // A block title is one line: a wrapped or broken caption left its later
  // lines a paragraph before the table or image, the title cut short (long
  // captions, HTML captions of several paragraphs, office captions with
  // breaks). Its blocks and breaks are spaces.
  std::string out;
  const bool outer = std::exchange(state.in_title, true);
  for (const ast::Block& b : caption) {
    const ast::Inlines* xs = paragraph_inlines(b);
    if (!xs) continue;
    std::string line = state.inline_string(*xs);
    if (line.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(line);
  }
  state.in_title = outer;
  if (out.empty()) return std::nullopt;
  // A formula's or code's own line feeds would end the title too.
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

namespace helpers {

std::string code_block(const ast::Attr& attr, std::string_view code) {
  if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  std::string out;
  if (attr.classes.empty()) {
    const std::string delim = code_delimiter(code, '.');
    out.append(delim).append("\n").append(code).append("\n").append(delim);
    return out;
  }
  out.append("[source");
  bool numbered = false;
  for (const auto& c : attr.classes) numbered = numbered || c == "numberLines";
  if (numbered) out.append("%linenums");
  for (const auto& c : attr.classes) {
    if (c == "numberLines") continue;
    out.append(",").append(c);
  }
  const std::string delim = code_delimiter(code, '-');
  out.append("]\n").append(delim).append("\n").append(code).append("\n").append(delim);
  return out;
}

std::optional<std::string_view> admonition(const ast::Attr& attr) {
  for (const auto& c : attr.classes) {
    std::string_view s = c;
    if (s == "tip") return "TIP";
    if (s == "note") return "NOTE";
    if (s == "warning") return "WARNING";
    if (s == "caution") return "CAUTION";
    if (s == "important") return "IMPORTANT";
  }
  return std::nullopt;
}

std::optional<std::pair<std::string_view, std::span<const Inline>>> task_checkbox(const Block& b) {
  const ast::Inlines* xs = paragraph_inlines(b);
  if (!xs || xs->size() < 2 || !(*xs)[1].is<Inline::Space>()) return std::nullopt;
  const auto* s = (*xs)[0].get_if<Inline::Str>();
  if (!s) return std::nullopt;
  std::string_view box;
  if (s->text == "\u2610") box = "[ ]";
  else if (s->text == "\u2612") box = "[x]";
  else return std::nullopt;
  return std::make_pair(box, std::span<const Inline>(*xs).subspan(2));
}

}  // namespace helpers

}  // namespace velorin::writers::asciidoc
