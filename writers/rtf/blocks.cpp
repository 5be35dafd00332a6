// Paragraph groups, blocks, lists and the writer's entry points.
#include <algorithm>
#include <charconv>
#include <limits>

#include "core/stack.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/raw.hpp"
#include "writers/math/math.hpp"
#include "writers/rtf/internal.hpp"
#include "writers/rtf/rtf.hpp"

namespace velorin::writers::rtf {

namespace {

// Turns a document's blocks into RTF by appending to one string, State's out. render_body builds a
// State, blocks and block hand each block to block_impl, and containers call back into blocks for
// their contents. Containers do not write their settings themselves: they change shared state
// (indent, alignment, a waiting list marker, waiting bookmarks) that the next open_paragraph
// reads. Space after lists is only noted by position while writing, and finish inserts it at the
// end, so a State serves one rendering and finish must come last.
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::string_view kParEnd = "\\par}";

// Takes 64 bits so that callers can do their sums first and saturate here, where 32-bit arithmetic
// would overflow.
std::int32_t clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, kMin32, kMax32)); }

// Indents grow by fixed steps and stop at the largest twip value.
std::int32_t add_indent(std::int32_t indent, std::int32_t step) { return clamp32(std::int64_t{indent} + step); }

}  // namespace

void append_number(std::string& out, std::int64_t value) {
  // The longest values, signed or unsigned, take 20 characters, so the conversion cannot run out
  // of room and its error code needs no look.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_unsigned(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Strips the closing of the last paragraph so that text appended next lands inside its group; the
// caller then has to close it again. Returns false and leaves the string alone when it ends in
// anything else.
bool open_last_paragraph(std::string& out) {
  constexpr std::string_view par = "\\par}\n";
  if (!out.ends_with(par)) return false;
  out.resize(out.size() - par.size());
  return true;
}

State::State(std::shared_ptr<const core::MediaBag> media_bag, MathToInlines math_fn)
    : media(std::move(media_bag)), math(math_fn) {}

void State::blocks(const ast::Blocks& blocks) {
  for (const ast::Block& b : blocks) block(b);
}

// Quotes, lists, Divs and figures come back through here for their contents, so the stack is
// checked at each level of nesting.
void State::block(const ast::Block& b) {
  core::stack::ensure_writer_stack([&] { block_impl(b); });
}

// Opens a group that close_paragraph must end. A horizontal rule at indent 0 outside lists and
// tables, for example, begins "{\pard \qc \f0 \sa180 \li0 \fi0 ". The waiting marker and bookmarks
// are used up here, so just one paragraph shows them.
void State::open_paragraph(std::int32_t space_after, std::string_view properties) {
  out += "{\\pard";
  if (table_depth > 0) out += "\\intbl";
  if (table_depth > 1) {
    out += "\\itap";
    append_unsigned(out, table_depth);
  }
  out += ' ';
  out += alignment;
  out += " \\f0 \\sa";
  append_number(out, space_after);
  out += " \\li";
  append_number(out, indent);
  out += " \\fi";
  if (has_marker) {
    append_number(out, marker_indent);
    out += ' ';
    out += marker;
    has_marker = false;
    marker.clear();
  } else {
    out += "0 ";
  }
  // Properties after a bookmark would be text's, not the paragraph's: a
  // heading's outline level there is lost.
  out += properties;
  out += marks;
  marks.clear();
}

// The first use of an id wins: an empty or repeated one writes nothing, as a bookmark name must be
// unique. Start and end stand side by side, marking a point and not a range. A Div passes marks,
// to wait for a paragraph; a heading passes out.
void State::bookmark(std::string& to, const ast::Text& id) {
  if (id.empty() || !bookmark_names.insert(id.str()).second) return;
  for (std::string_view mark : {"{\\*\\bkmkstart ", "{\\*\\bkmkend "}) {
    to += mark;
    rtf_escape_into(to, id.view());
    to += '}';
  }
}

void State::close_paragraph() {
  out += kParEnd;
  out += '\n';
  par_known_size = out.size();
  // Where "\par}" begins, before the line feed: with 106 bytes written, 106 - 5 - 1 = 100.
  par_known_pos = out.size() - kParEnd.size() - 1;
}

void State::paragraph(std::int32_t space_after, const ast::Inlines& content) {
  open_paragraph(space_after);
  inlines(content);
  close_paragraph();
}

void State::block_impl(const ast::Block& b) {
  using K = ast::Block::Kind;
  switch (b.kind()) {
    case K::Plain:
      // Plain differs from Para only in the space after it: 0 against 180 twips (9 points).
      paragraph(0, b.as<ast::Block::Plain>().content);
      break;
    case K::Para:
      paragraph(180, b.as<ast::Block::Para>().content);
      break;
    case K::LineBlock: {
      open_paragraph(180);
      bool first = true;
      for (const ast::Inlines& line : b.as<ast::Block::LineBlock>().lines) {
        if (!first) out += "\\line ";
        first = false;
        inlines(line);
      }
      close_paragraph();
      break;
    }
    case K::CodeBlock: {
      // CR LF, CR and LF each end a line, once.
      std::string_view code = b.as<ast::Block::CodeBlock>().text.view();
      // Line feed first, then carriage return, so a final CR LF goes as one line end. Only one is
      // dropped: "a\n\n" keeps a blank line.
      if (code.ends_with('\n')) code.remove_suffix(1);
      if (code.ends_with('\r')) code.remove_suffix(1);
      open_paragraph(180);
      out += "\\f1 ";
      for (std::size_t start = 0;;) {
        std::size_t end = code.find_first_of("\r\n", start);
        rtf_escape_into(out, code.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // Tested after the piece is written, so the last line is not lost and empty code still
        // gives a paragraph.
        if (end == std::string_view::npos) break;
        out += "\\line\n";
        start = end + (code.substr(end, 2) == "\r\n" ? 2 : 1);
      }
      close_paragraph();
      break;
    }
    case K::RawBlock: {
      const auto& raw = b.as<ast::Block::RawBlock>();
      if (auto text = common::raw_passthrough(raw.format.view(), raw.text.view(), "rtf", 2)) out += *text;
      break;
    }
    case K::BlockQuote: {
      std::int32_t saved = indent;
      // The old indent is kept and put back, not subtracted again: a step cut short by the clamp
      // would not subtract evenly.
      indent = add_indent(indent, 720);
      blocks(b.as<ast::Block::BlockQuote>().content);
      indent = saved;
      break;
    }
    case K::OrderedList:
      ordered_list(b.as<ast::Block::OrderedList>());
      break;
    case K::BulletList:
      bullet_list(b.as<ast::Block::BulletList>());
      break;
    case K::DefinitionList:
      definition_list(b.as<ast::Block::DefinitionList>());
      break;
    case K::Header:
      header(b.as<ast::Block::Header>());
      break;
    case K::HorizontalRule: {
      std::string_view saved = alignment;
      alignment = "\\qc";
      open_paragraph(180);
      out += "\\emdash\\emdash\\emdash\\emdash\\emdash";
      close_paragraph();
      alignment = saved;
      break;
    }
    case K::Table:
      table(*b.as<ast::Block::Table>().table);
      break;
    case K::Figure: {
      const auto& fig = b.as<ast::Block::Figure>();
      blocks(fig.content);
      blocks(fig.caption->long_caption);
      break;
    }
    case K::Div: {
      const auto& div = b.as<ast::Block::Div>();
      // Its first paragraph begins with the bookmark.
      bookmark(marks, div.attr->identifier);
      blocks(div.content);
      // None took it (the Div is empty or holds only raw blocks): an empty
      // paragraph keeps it in the Div, where links expect it.
      if (!marks.empty()) {
        open_paragraph(0);
        close_paragraph();
      }
      break;
    }
  }
}

void State::header(const ast::Block::Header& h) {
  // Saturating steps, as a level far outside 1 to 6 must still give a number.
  std::int32_t outline = clamp32(std::int64_t{h.level} - 1);
  // In half-points: level 1 gives 40 - 4 = 36 (18 points), level 6 gives 16.
  std::int32_t size = clamp32(40 - std::int64_t{clamp32(std::int64_t{h.level} * 4)});
  std::string properties = "\\outlinelevel";
  append_number(properties, outline);
  properties += " \\b \\fs";
  append_number(properties, size);
  properties += ' ';
  open_paragraph(180, properties);
  // Straight to the output, as the paragraph is already open; left in marks it would land in the
  // next one.
  bookmark(out, h.attr->identifier);
  inlines(h.content);
  close_paragraph();
}

void State::list_item(std::string_view marker_text, const ast::Blocks& item) {
  std::int32_t saved = indent;
  indent = add_indent(indent, 360);
  // A marker still waiting (this item opens the outer item) is extended in
  // place: both show in the first paragraph, outer first.
  if (!has_marker) marker.clear();
  marker += marker_text;
  marker += "\\tx360\\tab ";
  has_marker = true;
  // A hanging indent: in an outermost list, \li360 with \fi-360 starts the marker at 0 and the tab
  // brings the text to 360, where wrapped lines begin.
  marker_indent = -360;
  if (item.empty()) {
    open_paragraph(0);
    close_paragraph();
  } else {
    block(item.front());
    // A first block that opened no paragraph, such as a raw block, leaves the marker unused; it
    // must not turn up on the item's second block.
    has_marker = false;
    marker.clear();
    for (std::size_t i = 1; i < item.size(); ++i) block(item[i]);
  }
  indent = saved;
  has_marker = false;
  marker.clear();
}

namespace {

// Items of one list, one level deeper, then the space after the list.
template <class F>
void as_list(State& s, F&& render_items) {
  // Taken before the items, so that an empty list cannot put its space on a paragraph that
  // precedes it.
  std::size_t start = s.out.size();
  if (s.list_depth < std::numeric_limits<std::uint32_t>::max()) ++s.list_depth;
  render_items();
  if (s.list_depth > 0) --s.list_depth;
  s.append_list_spacing(start);
}

}  // namespace

void State::bullet_list(const ast::Block::BulletList& list) {
  as_list(*this, [&] {
    // as_list has already counted this list, so the outermost has depth 1 and gets the bullet.
    // Ordered and definition lists count as levels too.
    std::string_view mark = list_depth % 2 == 1 ? "\\bullet " : "\\endash ";
    for (const ast::Blocks& item : list.items) list_item(mark, item);
  });
}

void State::ordered_list(const ast::Block::OrderedList& list) {
  as_list(*this, [&] {
    std::int64_t number = list.attrs.start;
    for (const ast::Blocks& item : list.items) {
      list_item(common::lists::ordered_marker(clamp32(number), list.attrs.style, list.attrs.delim), item);
      // Counting stops at the largest 32-bit value; items after it repeat that number.
      if (number < kMax32) ++number;
    }
  });
}

void State::definition_list(const ast::Block::DefinitionList& list) {
  as_list(*this, [&] {
    for (const ast::DefinitionItem& item : list.items) {
      paragraph(0, item.term);
      std::int32_t saved = indent;
      indent = add_indent(indent, 360);
      for (const ast::Blocks& def : item.definitions) blocks(def);
      indent = saved;
    }
  });
}

// Notes that "\sa180" belongs before the last "\par}" written since start, where it overrides the
// paragraph's own \sa. Nothing is inserted yet, as that would shift the positions already noted.
void State::append_list_spacing(std::size_t start) {
  // Only the bytes written since the last known "\par}" need a look; one
  // that reaches back into them at most four bytes is still found.
  std::size_t from = std::max(start, par_known_size >= 4 ? par_known_size - 4 : 0);
  std::size_t found = std::string::npos;
  if (from < out.size()) {
    std::size_t hit = std::string_view(out).substr(from).rfind(kParEnd);
    if (hit != std::string_view::npos) found = from + hit;
  }
  // The usual case after close_paragraph: with "\par}" at 100 and 106 bytes known, the search
  // starts at 102 and misses it, but the remembered position still lies within the list.
  if (found == std::string::npos && par_known_pos != std::string::npos && par_known_pos >= start)
    found = par_known_pos;
  if (found == std::string::npos) {
    // The bytes count as searched only if the search began where the known part ends. When start
    // lies further on, those skipped may hold a paragraph end that an enclosing list needs.
    if (from <= (par_known_size >= 4 ? par_known_size - 4 : 0)) par_known_size = out.size();
    return;
  }
  par_known_size = out.size();
  par_known_pos = found;
  // Nested lists that end on the same paragraph share one entry and raise its count.
  if (!spacing.empty() && spacing.back().first == found)
    ++spacing.back().second;
  else
    spacing.emplace_back(found, 1);
}

std::string State::finish() && {
  std::string text;
  if (spacing.empty()) {
    text = std::move(out);
  } else {
    std::size_t extra = 0;
    // "\sa180" is 6 bytes long.
    for (const auto& [pos, count] : spacing) extra += count * 6;
    text.reserve(out.size() + extra);
    std::size_t copied = 0;
    for (const auto& [pos, count] : spacing) {
      // Copies the stretches between positions in one pass, which needs them in rising order.
      text.append(out, copied, pos - copied);
      for (std::size_t i = 0; i < count; ++i) text += "\\sa180";
      copied = pos;
    }
    text.append(out, copied, std::string::npos);
  }
  core::trim_trailing_line_feeds(text);
  return text;
}

std::string render_body(const ast::Document& document, const core::WriterOptions& options, MathToInlines math) {
  State state(options.media, math);
  state.blocks(document.blocks);
  return std::move(state).finish();
}

core::Result<std::string> RtfWriter::write(const ast::Document& document, const core::WriterOptions& options) const {
  return render_body(document, options, &math::to_inlines);
}

// Gives bare inlines with no paragraph group, as the template puts its own around title, author
// and date.
core::Result<std::string> RtfWriter::render_meta_inlines(const ast::Inlines& inlines,
                                                         const core::WriterOptions& options) const {
  State state(options.media, &math::to_inlines);
  state.inlines(inlines);
  return std::move(state).finish();
}

// The font numbers are shared with the code above: open_paragraph writes \f0 and code blocks \f1,
// so the font table must keep that order.
std::string_view rtf_template() {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 \\fswiss Helvetica;}{\\f1 \\fmodern Courier;}}\n"
         "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n"
         "\\widowctrl\\hyphauto\n"
         "\n"
         "$if(title)${\\pard \\qc \\f0 \\sa180 \\li0 \\fi0 \\b \\fs36 $title$\\par}$endif$\n"
         "$for(author)${\\pard \\qc \\f0 \\sa180 \\li0 \\fi0  $author$\\par}$endfor$\n"
         "$if(date)${\\pard \\qc \\f0 \\sa180 \\li0 \\fi0  $date$\\par}$endif$\n"
         "$if(title)${\\pard \\ql \\f0 \\sa180 \\li0 \\fi0 \\par}$endif$\n"
         "$if(toc)$$toc$$endif$\n"
         "$body$\n"
         "}\n";
}

}  // namespace velorin::writers::rtf
