// The CommonMark writer: blocks, inlines and notes.
#include <algorithm>

#include "ast/plain.hpp"
#include "ast/raw_format.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/render.hpp"
#include "writers/commonmark/commonmark.hpp"
#include "writers/html/html.hpp"
#include "writers/markdown/common.hpp"
#include "writers/math/math.hpp"

namespace velorin::writers::commonmark {

namespace mc = markdown_common;
namespace ha = common::html_attr;
using ast::Block;
using ast::Inline;
using BK = Block::Kind;
using IK = Inline::Kind;

namespace {

bool all_of_char(std::string_view t, char c) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [c](char x) { return x == c; });
}

// A word that must not begin a line of a paragraph: there it would open a
// list that may interrupt the paragraph, underline it, or open a fence.
bool keeps_off_line_start(std::string_view t) {
  return t == "1." || t == "1)" || t == "-" || t == "+" || all_of_char(t, '-') || all_of_char(t, '=') ||
         t.starts_with("~~~");
}

// A break before a word that must not begin a line becomes a kept space.
// The word is judged as written, up to the next break, so that words begun
// or ended inside a span count too. Each run of text follows at most one
// break, so the scan is linear.
void keep_markers_off_line_starts(Pieces& pieces, std::string_view hard_break) {
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece::Kind kind = pieces[k].kind;
    if (kind != Piece::Kind::Space && kind != Piece::Kind::SoftBreak) continue;
    std::size_t end = 0;
    if (keeps_off_line_start(mc::word_after_break(pieces, k, hard_break, std::string::npos, end))) mc::keep_break(pieces, k);
  }
}

// A run of "-" or "=" opening a line (the paragraph's first when
// `at_start`, and each after a hard break) gets a backslash where it would
// be a rule or an underline. The text is judged as written, across inlines,
// up to the first break (text pieces are never broken). A wrap may end the
// line at any break, so the first word is judged alone, and the line as it
// would read for a rule of spaced characters ("-- --", with a soft break
// between too). Each piece is read a bounded number of times.
void escape_line_start_runs(Pieces& pieces, bool at_start, bool under_line, std::string_view hard_break) {
  auto judge = [&](std::size_t j, bool under) {
    std::string word;  // the first word
    std::size_t first = std::string::npos;
    const std::size_t from = j;
    for (; j < pieces.size() && pieces[j].is_text(); ++j) {
      const std::string& t = pieces[j].str;
      if (!t.empty() && first == std::string::npos) first = j;
      if (pieces[j].held || (!t.empty() && t.find_first_not_of("-= \t") != std::string::npos)) {
        word += 'x';
        break;
      }
      word += t;
    }
    if (first == std::string::npos || word.empty()) return;
    if (line_start_run(word, under) ||
        (word[0] == '-' && mc::spaced_rule_start(std::span<const Piece>(pieces).subspan(from), hard_break)))
      pieces[first].str.insert(0, 1, '\\');
  };
  if (at_start) judge(0, under_line);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].kind != Piece::Kind::LineBreak) continue;
    std::size_t j = k + 1;
    while (j < pieces.size() && (pieces[j].kind == Piece::Kind::Space || pieces[j].kind == Piece::Kind::SoftBreak)) ++j;
    judge(j, true);
  }
}

// A fence longer than any run of its character in the code: backticks,
// or tildes when the info holds a backtick (which would end a backtick
// fence's info and leave the code a paragraph).
std::string fenced_code(std::string_view info, std::string_view code) {
  const char c = info.find('`') == std::string_view::npos ? '`' : '~';
  return mc::fenced(c, mc::FenceRuns::Anywhere, info.empty() ? std::string() : " " + std::string(info), code);
}

}  // namespace

core::Result<std::string> CommonmarkWriter::write(const ast::Document& document,
                                                  const core::WriterOptions& options) const {
  return State().body(document.blocks, options.columns_or_default(), options.wrap);
}

std::optional<std::string> State::code_after_plain(const Block::CodeBlock& c) { return fenced_code({}, c.text); }

bool State::needs_blank_after_plain(const Block& b) const {
  return b.is<Block::HorizontalRule>() || mc::list_cannot_interrupt(b);
}

State::Numbering State::numbering(const ast::ListAttributes& attrs) {
  return {attrs.start, ast::ListNumberStyle::Decimal, mc::decimal_delim(attrs.delim)};
}

void State::div_into(common::PrefixedOut& out, const Block& b, std::size_t width) {
  const auto& d = b.as<Block::Div>();
  Pieces tag;
  mc::push_html(tag, "<div" + ha::render_attr_tokens(*d.attr, ha::escape_attr) + ">", true);
  out.append(common::render::fill(tag, {.width = width, .wrap = wrap}));
  out.append("\n\n");
  const auto start = out.mark();
  blocks_into(out, d.content, width, {});
  if (out.wrote_since(start)) out.append("\n\n");
  out.append("</div>");
}

Pieces State::collect(const ast::Inlines& inlines, bool at_start, std::vector<ProtectedRange>* ranges,
                      bool under_line) {
  // Ranges index the piece list they were collected for: every paragraph
  // and one-line rendering keeps its own.
  auto saved = std::move(protected_ranges);
  protected_ranges.clear();
  Pieces pieces;
  extend_pieces(inlines, pieces, at_start);
  escape_line_start_runs(pieces, at_start, under_line, hard_break());
  keep_markers_off_line_starts(pieces, hard_break());
  if (ranges) *ranges = std::move(protected_ranges);
  protected_ranges = std::move(saved);
  return pieces;
}

std::string State::fill_paragraph(const ast::Inlines& inlines, std::size_t width, std::size_t first_column,
                                  bool leading, bool under_line) {
  std::vector<ProtectedRange> ranges;
  Pieces pieces = collect(inlines, true, &ranges, under_line);
  mc::drop_trailing_breaks(pieces, hard_break());
  return common::render::fill(
      pieces, {.width = width, .wrap = wrap, .first_column = first_column, .leading = leading, .ranges = ranges});
}

std::string State::paragraph(const ast::Inlines& inlines, std::size_t width, bool first) {
  return fill_paragraph(inlines, width, 0, first, under_line);
}

std::string State::render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                           std::size_t first_column) {
  // (after a note's marker)
  return fill_paragraph(inlines, width, first_column, false, false);
}

std::string State::code(const Block::CodeBlock& c) {
  // Empty code and code with a blank line at an edge have no indented
  // form: a fence keeps them.
  if (c.attr->empty() && mc::indented_form_keeps(c.text)) return mc::indent_code(c.text);
  // The info's first word is the language: the class's first word, so
  // that what is written is what reads back.
  std::string info;
  if (!c.attr->classes.empty()) info = mc::escape_literal(mc::fence_word(c.attr->classes[0]));
  return fenced_code(info, c.text);
}

std::string State::raw(const Block::RawBlock& r) {
  if (!ast::is_html_format(r.format)) return {};
  return collapse_html_block(r.text);
}

std::string State::header(const Block::Header& h) {
  std::string out(static_cast<std::size_t>(std::clamp(h.level, 1, 6)), '#');
  out += ' ';
  one_line = true;
  out += inlines_oneline(h.content, false);
  one_line = false;
  return out;
}

std::string State::html_block(const Block& b) {
  ast::Blocks one;
  one.push_back(b);
  return collapse_html_block(html::render_with_flavor(one, html::Flavor::Html5, wrap, 72, false, nullptr));
}

std::string State::line_block(const Block::LineBlock& lb) {
  const bool under = under_line;
  std::string out;
  for (std::size_t i = 0; i < lb.lines.size(); ++i) {
    if (i) out += "\\\n";
    Pieces pieces = collect(lb.lines[i], true, nullptr, i > 0 || under);
    if (i + 1 == lb.lines.size()) mc::drop_trailing_breaks(pieces, hard_break());
    out += mc::line_block_line(pieces, hard_break(), false);
  }
  return out;
}

void State::extend_pieces(const ast::Inlines& inlines, Pieces& out, bool at_start) {
  core::stack::ensure_writer_stack([&] {
    bool after_break = false;
    for (std::size_t i = 0; i < inlines.size(); ++i) {
      const Inline& node = inlines[i];
      const Inline* next = i + 1 < inlines.size() ? &inlines[i + 1] : nullptr;
      next_inline = next;
      std::string joined;
      if (const std::size_t end = mc::code_run(inlines, i, joined); end != i) {
        out.push_back(Piece::text(mc::code_span(joined)));
        i = end - 1;
        after_break = false;
        continue;
      }
      // The word after a hard break starts a line as well, spaces between
      // them or not: up to three spaces still let a line open a block.
      const bool first = (i == 0 && at_start) || after_break;
      const bool blank = node.is<Inline::Space>() || node.is<Inline::SoftBreak>();
      after_break = node.is<Inline::LineBreak>() || (after_break && blank);
      if (bang_before_link(node, next, out, first)) continue;
      // A span without attributes writes only its content, which then
      // starts the line itself.
      if (const auto* s = node.get_if<Inline::Span>(); first && s && s->attr->empty()) {
        extend_pieces(s->content, out, true);
        continue;
      }
      inline_(node, out, first);
    }
  });
}

std::string State::inlines_oneline(const ast::Inlines& inlines, bool at_start) {
  return common::fill::join_pieces(collect(inlines, at_start, nullptr), ' ');
}

std::string State::term_line(const ast::Inlines& inlines) {
  return common::fill::join_pieces(collect(inlines, true, nullptr), '\n');
}

void State::wrap_markup(std::string_view delimiter, const ast::Inlines& inlines, Pieces& out) {
  if (inlines.empty()) return;
  const Inline* next = next_inline;
  const std::size_t open = out.size();
  out.push_back(Piece::text(std::string(delimiter)));
  extend_pieces(inlines, out, false);
  if (mc::emphasis_flanks(out, open, delimiter, next)) {
    out.push_back(Piece::text(std::string(delimiter)));
    return;
  }
  // Marks that cannot open or close there are HTML tags.
  const std::string tag(mc::emphasis_tag(delimiter));
  out[open].str = "<" + tag + ">";
  out.push_back(Piece::text("</" + tag + ">"));
}

void State::wrap_tag(std::string_view name, const ast::Inlines& inlines, Pieces& out) {
  if (inlines.empty()) return;
  out.push_back(Piece::text("<" + std::string(name) + ">"));
  extend_pieces(inlines, out, false);
  out.push_back(Piece::text("</" + std::string(name) + ">"));
}

void State::math_content(bool display, std::string_view tex, Pieces& out) {
  if (auto inl = math::to_inlines(tex)) {
    for (const Inline& i : *inl) inline_(i, out, false);
    return;
  }
  std::string_view trimmed = readers::white_space::trim(tex);
  if (trimmed.empty()) return;
  std::string text = display ? "$$" + std::string(tex) + "$$" : "$" + std::string(trimmed) + "$";
  out.push_back(Piece::text(escape_str(text, false)));
}

void State::text(std::string_view t, Pieces& out, bool first) { out.push_back(Piece::text(escape_str(t, first))); }

void State::emph(const ast::Inlines& c, Pieces& out, bool first) {
  // "**" would read as strong: the inner emphasis is dropped instead.
  if (c.size() == 1 && c[0].is<Inline::Emph>()) extend_pieces(c[0].as<Inline::Emph>().content, out, first);
  else wrap_markup("*", c, out);
}

void State::small_caps(const ast::Inlines& c, Pieces& out) {
  mc::push_html(out, "<span class=\"smallcaps\">", in_html_link);
  extend_pieces(c, out, false);
  out.push_back(Piece::text("</span>"));
}

void State::inline_code(const Inline::Code& c, Pieces& out) { out.push_back(Piece::text(mc::code_span(c.text))); }

void State::math(const Inline::Math& m, Pieces& out) {
  if (m.type != ast::MathType::DisplayMath) return math_content(false, m.text, out);
  out.push_back(Piece::line_break());
  math_content(true, m.text, out);
  out.push_back(Piece::line_break());
}

void State::raw_inline(const Inline::RawInline& r, Pieces& out) {
  if (ast::is_html_format(r.format)) mc::push_html(out, r.text, in_html_link);
}

void State::span(const Inline::Span& s, Pieces& out) {
  if (s.attr->empty()) return extend_pieces(s.content, out, false);
  mc::push_html(out, "<span" + ha::render_attr_tokens(*s.attr, ha::escape_attr) + ">", in_html_link);
  extend_pieces(s.content, out, false);
  out.push_back(Piece::text("</span>"));
}

void State::link(const Inline::Link& l, Pieces& out) {
  const ast::Attr& attr = *l.attr;
  const ast::Target& target = *l.target;
  if (in_html_link) {
    mc::push_html(out, "<span" + ha::render_attr_tokens(attr, ha::escape_html_attr) + ">", true);
    extend_pieces(l.content, out, false);
    out.push_back(Piece::text("</span>"));
    return;
  }
  if (attr.empty() || (attr.identifier.empty() && attr.attributes.empty() && attr.classes.size() == 1 &&
                       (attr.classes[0] == "uri" || attr.classes[0] == "email"))) {
    if (auto a = mc::autolink(l.content, target)) {
      out.push_back(Piece::text(std::move(*a)));
      return;
    }
  }
  if (!attr.empty()) {
    const std::size_t start = out.size();
    mc::push_html(out,
                  "<a href=\"" + ha::escape_html_attr(target.url) + "\"" +
                      ha::render_attr_tokens(attr, ha::escape_html_attr) + title_attr(target.title) + ">",
                  true);
    in_html_link = true;
    extend_pieces(l.content, out, false);
    in_html_link = false;
    out.push_back(Piece::text("</a>"));
    protected_ranges.emplace_back(start, out.size());
    return;
  }
  out.push_back(Piece::text("["));
  extend_pieces(l.content, out, false);
  out.push_back(Piece::text("](" + mc::destination(target) + ")"));
}

void State::image(const Inline::Image& im, Pieces& out) {
  const ast::Attr& attr = *im.attr;
  const ast::Target& target = *im.target;
  if (attr.empty()) {
    out.push_back(Piece::text("!["));
    extend_pieces(im.content, out, false);
    out.push_back(Piece::text("](" + mc::destination(target) + ")"));
    return;
  }
  std::string alt;
  if (!im.content.empty()) alt = " alt=\"" + ha::escape_html_attr(ast::to_plain_text(im.content)) + "\"";
  const std::size_t start = out.size();
  mc::push_html(out,
                "<img src=\"" + ha::escape_html_attr(target.url) + "\"" + title_attr(target.title) +
                    ha::render_attr_tokens(common::dimensions::normalize_image_attr(attr), ha::escape_html_attr) +
                    alt + " />",
                true);
  if (!in_html_link) protected_ranges.emplace_back(start, out.size());
}

}  // namespace velorin::writers::commonmark
