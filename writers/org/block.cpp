// Org blocks: separators, paragraphs, verse, example and src blocks, raw
// blocks, quotes, lists, headlines, figures, drawers and special blocks,
// and the writer's entry point.
#include <algorithm>

#include "core/extensions.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/nesting.hpp"
#include "writers/common/notes.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/render.hpp"
#include "writers/org/org.hpp"

namespace velorin::writers::org {

using ast::Block;
using ast::Inline;
using BK = Block::Kind;

namespace {

using common::paragraph_inlines;

bool is_named_drawer(const Block& b) {
  const auto* d = b.get_if<Block::Div>();
  if (!d) return false;
  const auto& cs = d->attr->classes;
  return std::find(cs.begin(), cs.end(), "drawer") != cs.end() &&
         std::any_of(cs.begin(), cs.end(), [](const ast::Text& c) { return c != "drawer"; });
}

bool is_raw(const Block& b, std::string_view format) {
  const auto* r = b.get_if<Block::RawBlock>();
  return r && ascii_lower(r->format) == format;
}

std::string_view separator(const Block& prev, const Block& cur) {
  if (prev.is<Block::Header>() && is_named_drawer(cur)) return "\n";
  if (prev.is<Block::Plain>() || prev.is<Block::Header>() || is_raw(prev, "org")) {
    switch (cur.kind()) {
      case BK::LineBlock:
      case BK::BlockQuote:
      case BK::HorizontalRule:
      case BK::Table:
      case BK::Div:
        return "\n\n";
      default:
        return is_raw(cur, "html") ? "\n\n" : "\n";
    }
  }
  return "\n\n";
}

std::string code_block(const Block::CodeBlock& c) {
  std::string body;
  std::string_view text = c.text;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (start) body.push_back('\n');
    body.append(escape_code(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  const ast::Attr& a = *c.attr;
  std::string out;
  if (!a.identifier.empty()) out.append("#+name: ").append(a.identifier).append("\n");
  std::string begin, end;
  if (a.classes.empty()) {
    begin = "#+begin_example";
    end = "#+end_example";
  } else {
    std::string_view lang = a.classes[0];
    if (lang == "commonlisp") lang = "lisp";
    else if (lang == "bash") lang = "sh";
    else if (lang == "c") lang = "C";
    else if (lang == "r") lang = "R";
    begin = "#+begin_src ";
    begin.append(lang);
    const bool numbered = std::any_of(a.classes.begin(), a.classes.end(), [](const ast::Text& k) {
      return k == "number-lines" || k == "numberLines" || k == "numberlines";
    });
    if (numbered) {
      begin.append(" -n");
      for (const auto& [key, value] : a.attributes) {
        if (key == "startFrom") {
          begin.append(" ").append(value);
          break;
        }
      }
    }
    end = "#+end_src";
  }
  out.append(begin).append("\n");
  if (!body.empty()) out.append(body).append("\n");
  out.append(end);
  return out;
}

// The blocks of one list: Org's separators, and the break before the first
// word that only a list item's first paragraph keeps.
class BlockList final : public common::render::BlockHandlers {
 public:
  BlockList(State& st, std::size_t width, bool item) : st_(st), width_(width), item_(item) {}

  // Tables too: their lines go straight to the output.
  bool in_place(const Block& b) override { return common::holds_nested_blocks(b) || b.is<Block::Table>(); }
  std::string leaf(const Block& b, const Block* prev) override {
    // A headline's properties drawer stands between it and the block below.
    const auto* h = prev ? prev->get_if<Block::Header>() : nullptr;
    return st_.leaf(b, width_, item_ && !prev, h && h->attr->empty());
  }
  std::string_view separator(const Block& prev, const Block& b, const std::string*) override {
    return org::separator(prev, b);
  }
  void enter(PrefixedOut& out, const Block& b) override { st_.container(out, b, width_); }

 private:
  State& st_;
  std::size_t width_;
  bool item_;
};

}  // namespace

std::string_view org_template() {
  return "$if(title)$\n"
         "#+title: $title$\n"
         "\n"
         "$endif$\n"
         "$if(author)$\n"
         "#+author: $for(author)$$author$$sep$; $endfor$\n"
         "$endif$\n"
         "$if(date)$\n"
         "#+date: $date$\n"
         "\n"
         "$endif$\n"
         "$if(options/pairs)$\n"
         "$for(options/pairs)$\n"
         "#+options: $it.key$:$it.value$\n"
         "$endfor$\n"
         "\n"
         "$endif$\n"
         "$for(header-includes)$\n"
         "$header-includes$\n"
         "\n"
         "$endfor$\n"
         "$if(abstract)$\n"
         "#+begin_abstract\n"
         "$abstract$\n"
         "#+end_abstract\n"
         "$endif$\n"
         "$for(include-before)$\n"
         "$include-before$\n"
         "\n"
         "$endfor$\n"
         "$body$\n"
         "$for(include-after)$\n"
         "\n"
         "$include-after$\n"
         "$endfor$\n";
}

core::Result<std::string> OrgWriter::write(const ast::Document& doc, const core::WriterOptions& options) const {
  State st;
  st.columns = options.columns_or_default();
  st.smart = options.extensions.contains(core::Extension::smart);
  st.task_lists = options.extensions.contains(core::Extension::task_lists);
  st.citations = options.extensions.contains(core::Extension::citations);
  st.wrap = options.wrap;
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(doc.blocks);
  st.nest = {&nesting, 0, &st.tables};
  st.collect_ids(doc.blocks);
  PrefixedOut out = common::render::output(&nesting, false);
  st.blocks(out, doc.blocks, st.columns, false);
  return common::notes::append_notes(out.take(), st.notes);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string escape_code(std::string_view line) {
  std::size_t indent = 0;
  while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
  std::string_view rest = line.substr(indent);
  // Lines already protected by commas take one more, since a reader takes
  // one comma off such a run.
  std::size_t commas = 0;
  while (commas < rest.size() && rest[commas] == ',') ++commas;
  std::string_view after = rest.substr(commas);
  if (!after.starts_with("*") && !after.starts_with("#+")) return std::string(line);
  std::string out(line.substr(0, indent));
  out.push_back(',');
  out.append(rest);
  return out;
}

void State::collect_ids(const ast::Blocks& bs) {
  core::stack::ensure_writer_stack([&] {
    for (const Block& b : bs) {
      const ast::Attr* a = nullptr;
      switch (b.kind()) {
        case BK::Header: heading_ids.insert(b.as<Block::Header>().attr->identifier.view()); break;
        case BK::CodeBlock: a = b.as<Block::CodeBlock>().attr.get(); break;
        case BK::Div: a = b.as<Block::Div>().attr.get(); break;
        case BK::Figure: a = b.as<Block::Figure>().attr.get(); break;
        default: break;
      }
      if (a && !a->identifier.empty()) named_ids.insert(a->identifier.view());
      common::for_each_child_blocks(b, [&](const ast::Blocks& inner) { collect_ids(inner); });
    }
  });
}

const Block* State::blocks(PrefixedOut& out, std::span<const Block> bs, std::size_t width, bool item,
                           const Block* prev) {
  BlockList handlers(*this, width, item);
  return common::render::walk(out, bs, handlers, prev);
}

bool State::tight_block(const Block& b) {
  if (b.is<Block::Plain>()) return true;
  const std::vector<ast::Blocks>* items = nullptr;
  if (const auto* l = b.get_if<Block::OrderedList>()) items = &l->items;
  if (const auto* l = b.get_if<Block::BulletList>()) items = &l->items;
  if (!items) return false;
  if (auto it = tight_memo.find(&b); it != tight_memo.end()) return it->second;
  bool tight = core::stack::ensure_writer_stack([&] {
    for (const ast::Blocks& item : *items)
      for (const Block& c : item)
        if (!tight_block(c)) return false;
    return true;
  });
  tight_memo.emplace(&b, tight);
  return tight;
}

namespace {

bool starts_with_ci(std::string_view w, std::string_view lower_prefix) {
  return w.size() >= lower_prefix.size() && ascii_lower(w.substr(0, lower_prefix.size())) == lower_prefix;
}

// A word that opens an element when it starts a line: a list item ("-",
// "+", "1." or "1)"), a headline, keyword, comment, table row, fixed-width
// line, footnote definition or rule; or, in any case, a clock record
// ("Clock:"), which Org's exports leave out.
bool opens_element(std::string_view w) {
  if (w.empty()) return false;
  if (starts_with_ci(w, "clock:")) return true;
  auto all = [&](char c) { return w.find_first_not_of(c) == std::string_view::npos; };
  if (w == "-" || w == "+" || w == ":" || all('*') || (w.size() >= 5 && all('-'))) return true;
  if (w[0] == '#' || w[0] == '|' || w.starts_with("[fn:")) return true;
  const char last = w.back();
  return w.size() >= 2 && (last == '.' || last == ')') &&
         w.substr(0, w.size() - 1).find_first_not_of("0123456789") == std::string_view::npos;
}

// A word that, in any case, opens a headline's dates ("Deadline:") on the
// line right under the headline; Org's exports leave them out.
bool opens_planning(std::string_view w) {
  return starts_with_ci(w, "scheduled:") || starts_with_ci(w, "deadline:") || starts_with_ci(w, "closed:");
}

std::string_view first_word(std::string_view text) { return text.substr(0, text.find(' ')); }

// The keyword of a task heading as the Org reader gives it: a span
// classed "todo" or "done" and the keyword, holding the keyword.
bool is_task_keyword(const Inline& x) {
  const auto* sp = x.get_if<Inline::Span>();
  if (!sp || sp->content.size() != 1 || sp->attr->classes.size() != 2) return false;
  const auto* str = sp->content[0].get_if<Inline::Str>();
  if (!str) return false;
  const auto& cs = sp->attr->classes;
  return (cs[0] == "todo" && cs[1] == "TODO" && str->text == "TODO") ||
         (cs[0] == "done" && cs[1] == "DONE" && str->text == "DONE");
}

// Whether Org reads the title's opening as a keyword ("TODO" alone or
// before a space), a priority cookie ("[#A]", one character, with or
// without a space after it) or COMMENT (any word it opens).
bool opens_like_heading_marks(std::string_view title) {
  for (std::string_view kw : {std::string_view("TODO"), std::string_view("DONE")})
    if (title.starts_with(kw) && (title.size() == kw.size() || title[kw.size()] == ' ' || title[kw.size()] == '\t'))
      return true;
  if (title.starts_with("COMMENT")) return true;
  if (!title.starts_with("[#") || title.size() < 4) return false;
  // One character, whatever its UTF-8 length.
  const unsigned char lead = static_cast<unsigned char>(title[2]);
  const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return title.size() > 2 + len && title[2 + len] == ']';
}

// Fills into a text, noting after how many bytes other than spaces and
// line feeds each line feed falls.
class BreakRecorder final : public common::fill::Sink {
 public:
  BreakRecorder(std::string& out, std::vector<std::size_t>& breaks) : lines_(out), breaks_(breaks) {}
  void write_segment(std::string_view segment) override {
    solid_ += segment.size() - std::count(segment.begin(), segment.end(), ' ');
    lines_.write_segment(segment);
  }
  void line_break() override {
    breaks_.push_back(solid_);
    lines_.line_break();
  }

 private:
  common::fill::LineSink lines_;
  std::vector<std::size_t>& breaks_;
  std::size_t solid_ = 0;
};

}  // namespace

std::string State::paragraph(const ast::Inlines& xs, std::size_t width, bool first, bool under_headline) {
  std::vector<Piece> ps;
  std::vector<std::size_t> texts, emphases;
  {
    std::vector<std::size_t>* outer = std::exchange(text_pieces, &texts);
    std::vector<std::size_t>* outer_emphases = std::exchange(emphasis_pieces, &emphases);
    for (const Inline& x : xs) piece(x, ps);
    text_pieces = outer;
    emphasis_pieces = outer_emphases;
  }
  // A break before such a word would start an element: the space stays.
  auto breakable = [&](std::size_t k) { return !ps[k].is_text() && ps[k].kind != Piece::Kind::LineBreak; };
  for (std::size_t k = 0; k + 1 < ps.size(); ++k) {
    if (!ps[k + 1].is_text() || ps[k + 1].markup || !opens_element(first_word(ps[k + 1].str))) continue;
    if (ps[k].kind == Piece::Kind::LineBreak) {
      // The line after a break starts there: the word is kept from it.
      ps[k + 1].str.insert(0, kTextGuard);
      continue;
    }
    if (!breakable(k)) continue;
    ps[k] = Piece::text(" ");
    for (std::size_t j = k; j-- > 0 && breakable(j);) ps[j] = Piece::text("");  // spaces before it are one
  }
  // Marks are judged against the lines as filled, since Org's emphasis
  // spans two lines at most. Escaping widens text and may move the breaks:
  // filled again until nothing more needs it, then (rarely) judged as one
  // line, which escapes every mark any filling could open.
  std::string text;
  std::vector<std::size_t> breaks;
  for (int round = 0;; ++round) {
    text.clear();
    breaks.clear();
    BreakRecorder sink(text, breaks);
    common::fill::fill_pieces(sink, ps, common::fill::wrap_width(width, wrap), 0,
                              wrap == core::WrapMode::Preserve, first, {});
    if (round == 3) break;
    if (!guard_text_marks(ps, texts, emphases, round < 2 ? &breaks : nullptr)) break;
  }
  // Only raw Org is meant to open an element; text and the markup the
  // writer makes around it (bold of a star: "***", a note: "[fn:1]") are not.
  const bool raw = !xs.empty() && xs[0].is<Inline::RawInline>();
  const std::string_view opening = first_word(std::string_view(text).substr(0, text.find('\n')));
  if (!first && !raw && (opens_element(opening) || (under_headline && opens_planning(opening)))) {
    // Keeps the line from reading as an element.
    text.insert(0, kTextGuard);
  }
  return text;
}

namespace {

// Div classes written as Org's special blocks.
constexpr std::string_view kDivKinds[] = {"tip", "note", "quote", "center", "warning", "caution", "important"};

bool is_div_kind(std::string_view c) {
  return std::find(std::begin(kDivKinds), std::end(kDivKinds), ascii_lower(c)) != std::end(kDivKinds);
}

// What a raw block writes: raw HTML goes in an export block, raw Org and
// LaTeX as they are, other formats nowhere (the empty text).
std::string raw_block(const Block::RawBlock& r) {
  const std::string f = ascii_lower(r.format);
  if (f == "html") {
    if (r.text.empty()) return "#+begin_html\n#+end_html";
    return "#+begin_html\n" + common::fill::indent_block(r.text, "  ", "  ") + "\n#+end_html";
  }
  if (f == "org" || f == "tex" || f == "latex") {
    std::string_view t = r.text;
    while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    return std::string(t);
  }
  return {};
}

bool writes_raw(const Block::RawBlock& r) { return !raw_block(r).empty(); }

// Whether the item's first block can follow its marker on its line. Org
// reads that line as the start of a paragraph, whatever it holds: a code block,
// quote, table, rule or list there was text showing its markup, the code's
// lines lost as code. Those open the line under the marker. Divs written as
// their content are looked through.
bool on_marker_line(std::span<const Block> item) {
  // Raw blocks of other formats write nothing: the next block leads.
  // Raw Org or LaTeX may open an environment or a block, which Org reads
  // only at a line's start.
  while (!item.empty() && item[0].is<Block::RawBlock>() && !writes_raw(item[0].as<Block::RawBlock>()))
    item = item.subspan(1);
  if (item.empty()) return true;
  if (item[0].is<Block::RawBlock>()) return false;
  const Block* b = &item[0];
  while (const auto* d = b->get_if<Block::Div>()) {
    const auto& cs = d->attr->classes;
    const bool drawer = cs.size() > 1 && std::find(cs.begin(), cs.end(), "drawer") != cs.end();
    if (drawer || std::any_of(cs.begin(), cs.end(), [](const ast::Text& c) { return is_div_kind(c); })) return false;
    // An anchor line opens the rest.
    if (!d->attr->identifier.empty() || d->content.empty()) return true;
    b = &d->content[0];
  }
  switch (b->kind()) {
    case BK::Plain:
    case BK::Para:
    case BK::Header:
      return true;
    default:
      return false;
  }
}

}  // namespace

void State::ordered_list(PrefixedOut& out, const Block::OrderedList& l, std::size_t width) {
  bool loose = false;
  for (const ast::Blocks& item : l.items)
    for (const Block& b : item) loose = loose || !tight_block(b);
  const char* delim = l.attrs.delim == ast::ListNumberDelim::OneParen || l.attrs.delim == ast::ListNumberDelim::TwoParens
                          ? ")"
                          : ".";
  for (std::size_t i = 0; i < l.items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    std::string marker = std::to_string(common::lists::item_number(l.attrs.start, i)) + delim;
    const std::size_t w = marker.size() + 1;
    marker.push_back(' ');
    if (i == 0 && l.attrs.start != 1) marker.append("[@").append(std::to_string(l.attrs.start)).append("] ");
    const bool below = !on_marker_line(l.items[i]);
    if (below) marker.pop_back();
    common::render::hang(out, marker, std::string(w, ' '), [&] {
      if (below) out.append("\n");
      blocks(out, l.items[i], core::saturating_sub(width, w), true);
    });
  }
}

void State::bullet_list(PrefixedOut& out, const Block& list, std::size_t width) {
  const auto& items = list.as<Block::BulletList>().items;
  const bool loose = !tight_block(list);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    const ast::Blocks& item = items[i];
    const bool below = !on_marker_line(item);
    common::render::hang(out, below ? "-" : "- ", "  ", [&] {
      if (below) out.append("\n");
      const std::size_t inner = core::saturating_sub(width, 2);
      const ast::Inlines* xs = task_lists && !item.empty() ? paragraph_inlines(item[0]) : nullptr;
      const auto* s = xs && !xs->empty() ? (*xs)[0].get_if<Inline::Str>() : nullptr;
      const std::string_view t = s ? std::string_view(s->text) : std::string_view();
      const char* box = t.starts_with("\u2610") ? "[ ]" : t.starts_with("\u2612") ? "[X]" : nullptr;
      if (!box) {
        blocks(out, item, inner, true);
        return;
      }
      // A task item: its first block written from a copy with the box.
      Block task = item[0];
      (*paragraph_inlines(task))[0] = Inline::str(std::string(box) + std::string(t.substr(3)));
      const Block* prev = blocks(out, std::span<const Block>(&task, 1), inner, true);
      blocks(out, std::span<const Block>(item).subspan(1), inner, true, prev);
    });
  }
}

void State::definition_list(PrefixedOut& out, const Block& list, std::size_t width) {
  const auto& items = list.as<Block::DefinitionList>().items;
  bool loose = false;
  for (const auto& item : items)
    for (const ast::Blocks& def : item.definitions) loose = loose || (!def.empty() && def[0].is<Block::Para>());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    const auto& item = items[i];
    // The blocks of all definitions, one list; the term leads the first.
    auto first_def = std::find_if(item.definitions.begin(), item.definitions.end(),
                                  [](const ast::Blocks& d) { return !d.empty(); });
    out.append("- ");
    // Org reads "TERM ::" on the item's first line only: a break in the term
    // (valgrind's contents, several entries in one term) left its lines
    // at the margin, out of the list, and the mark on a line of its own.
    in_term = true;
    std::string tag = flat(item.term);
    in_term = false;
    std::replace(tag.begin(), tag.end(), '\n', ' ');
    // An empty tag is none: "-  :: text" was a bullet item showing the mark
    // (gcloud man pages' untitled definitions).
    if (tag.find_first_not_of(' ') == std::string::npos) tag = kTextGuard;
    if (first_def == item.definitions.end()) {
      out.append(tag);
      out.append(" :: ");
      continue;
    }
    // The term and its mark are one word to the filler.
    ast::Inlines head{Inline::raw_inline(ast::Format("org"), ast::Text(tag + " ::"))};
    const Block& opening = first_def->front();
    const ast::Inlines* xs = paragraph_inlines(opening);
    if (xs) {
      head.push_back(Inline::space());
      head.insert(head.end(), xs->begin(), xs->end());
    }
    const Block lead = xs && opening.is<Block::Para>() ? Block(Block::Para{std::move(head)})
                                                       : Block(Block::Plain{std::move(head)});
    common::render::Indent indent(out, "  ");
    const std::size_t inner = core::saturating_sub(width, 2);
    const Block* prev = blocks(out, std::span<const Block>(&lead, 1), inner, true);
    for (auto d = first_def; d != item.definitions.end(); ++d) {
      std::span<const Block> rest(*d);
      if (xs && d == first_def) rest = rest.subspan(1);
      prev = blocks(out, rest, inner, true, prev);
    }
  }
}

void State::div(PrefixedOut& out, const Block::Div& d, std::size_t width) {
  const ast::Attr& a = *d.attr;
  const auto& cs = a.classes;
  if (std::find(cs.begin(), cs.end(), "drawer") != cs.end()) {
    auto name = std::find_if(cs.begin(), cs.end(), [](const ast::Text& c) { return c != "drawer"; });
    if (name != cs.end()) {
      out.append(":");
      out.append(*name);
      out.append(":\n\n");
      const auto start = out.mark();
      blocks(out, d.content, width, false);
      if (out.wrote_since(start)) out.append("\n\n");
      out.append(":END:");
      return;
    }
  }
  auto kind = std::find_if(cs.begin(), cs.end(), [](const ast::Text& c) { return is_div_kind(c); });
  if (kind != cs.end()) {
    if (!a.identifier.empty()) {
      out.append("#+name: ");
      out.append(a.identifier);
      out.append("\n");
    }
    if (cs.size() > 1 || !a.attributes.empty()) {
      std::string line = "#+attr_html:";
      if (cs.size() > 1) {
        line.append(" :class");
        for (auto it = cs.begin(); it != cs.end(); ++it)
          if (it != kind) line.append(" ").append(*it);
      }
      for (const auto& [key, value] : a.attributes) line.append(" :").append(key).append(" ").append(value);
      out.append(line);
      out.append("\n");
    }
    out.append("#+begin_");
    out.append(*kind);
    body_lines(out, "\n", d.content, width);
    out.append("\n#+end_");
    out.append(*kind);
    return;
  }
  if (!a.identifier.empty()) {
    out.append("<<");
    out.append(a.identifier);
    out.append(">>");
  }
  body_lines(out, a.identifier.empty() ? "" : "\n", d.content, width);
}

void State::body_lines(PrefixedOut& out, std::string_view feed, const ast::Blocks& bs, std::size_t width) {
  const auto before = out.mark();
  out.append(feed);
  const auto start = out.mark();
  blocks(out, bs, width, false);
  if (!out.wrote_since(start)) out.rollback(before);
}

std::string State::figure(const Block::Figure& f, std::size_t width) {
  // The body is rendered first so that its notes come before the
  // caption's.
  PrefixedOut body = common::render::output(nest.allowance, false);
  if (!f.attr->identifier.empty()) {
    body.append("<<");
    body.append(f.attr->identifier);
    body.append(">>\n");
  }
  blocks(body, f.content, width, false);
  const std::string caption = caption_line(f.caption->long_caption);
  if (caption.empty()) return body.take();
  return "#+caption: " + caption + "\n" + body.text();
}

void State::container(PrefixedOut& out, const Block& b, std::size_t width) {
  switch (b.kind()) {
    case BK::BlockQuote: {
      out.append("#+begin_quote");
      body_lines(out, "\n", b.as<Block::BlockQuote>().content, width);
      out.append("\n#+end_quote");
      return;
    }
    case BK::OrderedList:
      return ordered_list(out, b.as<Block::OrderedList>(), width);
    case BK::BulletList:
      return bullet_list(out, b, width);
    case BK::DefinitionList:
      return definition_list(out, b, width);
    case BK::Div:
      return div(out, b.as<Block::Div>(), width);
    case BK::Table: {
      const ast::Table& t = *b.as<Block::Table>().table;
      if (nest.lays_out(t)) return table(out, t);
      // A nested table past the nesting allowance: its cells' blocks.
      return common::write_table_cells(out, t, [&](const ast::Blocks& bs) { blocks(out, bs, width, false); });
    }
    default:
      return;
  }
}

std::string State::leaf(const Block& b, std::size_t width, bool first, bool under_headline) {
  switch (b.kind()) {
    case BK::Plain:
    case BK::Para:
      return paragraph(*paragraph_inlines(b), width, first, under_headline);
    case BK::LineBlock: {
      std::string body;
      const auto& lines = b.as<Block::LineBlock>().lines;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) body.push_back('\n');
        std::string line = flat(lines[i]);
        if (!line.empty()) body.append("  ").append(line);
      }
      if (body.empty()) return "#+begin_verse\n#+end_verse";
      return "#+begin_verse\n" + body + "\n#+end_verse";
    }
    case BK::CodeBlock:
      return code_block(b.as<Block::CodeBlock>());
    case BK::RawBlock:
      return raw_block(b.as<Block::RawBlock>());
    case BK::Header: {
      const auto& h = b.as<Block::Header>();
      const std::int32_t level = std::clamp<std::int32_t>(h.level, 1, 32);
      std::string out(static_cast<std::size_t>(level), '*');
      out.push_back(' ');
      std::string title = flat(h.content);
      // Org takes a title's opening as the heading's own: a keyword ("TODO
      // tests" became a task titled "tests"), COMMENT (the section left out
      // of every export) or a priority cookie. A heading read from Org with
      // its keyword is written as it was.
      if (!h.content.empty() && !is_task_keyword(h.content[0]) && opens_like_heading_marks(title))
        title.insert(0, kTextGuard);
      out.append(title);
      const ast::Attr& a = *h.attr;
      if (a.empty()) return out;
      out.append("\n:PROPERTIES:");
      if (!a.identifier.empty()) out.append("\n:CUSTOM_ID: ").append(a.identifier);
      if (!a.classes.empty()) {
        out.append("\n:CLASS:");
        for (const auto& c : a.classes) out.append(" ").append(c);
      }
      for (const auto& [key, value] : a.attributes) out.append("\n:").append(key).append(": ").append(value);
      out.append("\n:END:");
      return out;
    }
    case BK::HorizontalRule:
      return "--------------";
    case BK::Figure:
      return figure(b.as<Block::Figure>(), width);
    default:
      return {};
  }
}

}  // namespace velorin::writers::org
