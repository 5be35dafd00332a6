// Blocks: paragraphs, line blocks, code, raw blocks, quotes, lists,
// definition lists, headers, rules, tables, figures and divs.
#include <algorithm>
#include <utility>
#include <cstdint>
#include <limits>

#include "ast/plain.hpp"
#include "ast/raw_format.hpp"
#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "readers/common/smart_fold.hpp"
#include "readers/commonmark/attr.hpp"
#include "readers/commonmark/resolve.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/common/list_items.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/render.hpp"
#include "writers/common/tables.hpp"
#include "writers/html/html.hpp"
#include "writers/markdown/common.hpp"
#include "writers/markdown/div_fences.hpp"
#include "writers/markdown/markdown.hpp"

namespace velorin::writers::markdown {

namespace mc = markdown_common;
using common::paragraph_inlines;
using ast::Block;
using ast::Inline;
using BK = Block::Kind;
using enum core::extensions::Extension;

namespace {

// 0: not a task item, 1: unticked, 2: ticked.
int checkbox(const ast::Blocks& item) {
  if (item.empty()) return 0;
  const ast::Inlines* in = paragraph_inlines(item.front());
  if (!in || in->empty()) return 0;
  const auto* s = in->front().get_if<Inline::Str>();
  if (!s) return 0;
  if (s->text == "\u2610") return 1;
  if (s->text == "\u2612") return 2;
  return 0;
}

}  // namespace

namespace helpers {

std::optional<std::string> extended_code_info(const ast::Attr& attr) {
  if (attr.empty()) return std::nullopt;
  if (attr.identifier.empty() && attr.attributes.empty() && attr.classes.size() == 1 &&
      info_word(attr.classes[0], true))
    return " " + attr.classes[0].str();
  if (std::string braces = attr_braces(attr, false); !braces.empty()) return " " + braces;
  // Nothing the braces can hold: the first class keeps its first word as
  // the language, as the dialects without braces write it.
  if (!attr.classes.empty())
    if (std::string_view word = mc::fence_word(attr.classes[0]); info_word(word, true))
      return " " + std::string(word);
  return std::string();
}

bool info_word(std::string_view cls, bool braces_read) {
  // The first word after a fence is the class ("{note}" too); one that is
  // a whole attribute block would be read as attributes where the dialect
  // has them.
  if (cls.empty()) return false;
  if (braces_read && cls.front() == '{') {
    const auto parsed = readers::commonmark::attr::parse_attributes_bytes_with(cls, 0, true);
    if (parsed && parsed->end == cls.size()) return false;
  }
  for (std::size_t i = 0; i < cls.size();)
    if (unicode::is_white_space(unicode::decode_utf8(cls, i))) return false;
  return true;
}

std::string div_opener(const ast::Attr& attr, bool commonmark) {
  if (!commonmark && attr.identifier.empty() && attr.attributes.empty() && attr.classes.size() == 1 &&
      info_word(attr.classes[0], true))
    return " " + attr.classes[0].str();
  return " " + attr_braces(attr);
}

bool header_attr_implicit(const ast::Attr& attr, const ast::Inlines& inlines, bool automatic) {
  if (!attr.classes.empty() || !attr.attributes.empty()) return false;
  if (attr.identifier.empty()) return true;
  if (!automatic) return false;
  return attr.identifier == ast::slug(ast::to_plain_text(inlines));
}

bool delimiter_row_word(std::string_view w) {
  const std::size_t whole = w.size();
  if (w.starts_with('|')) w.remove_prefix(1);
  if (w.ends_with('|')) w.remove_suffix(1);
  if (w.starts_with(':')) w.remove_prefix(1);
  if (w.ends_with(':')) w.remove_suffix(1);
  return !w.empty() && w.size() != whole && w.find_first_not_of('-') == std::string_view::npos;
}

void escape_leading_markers(std::span<Piece> pieces, const LineStarts& rules) {
  if (pieces.empty() || !pieces[0].is_text()) return;
  // The first word: the Text pieces before the first break (or before a
  // space kept from breaking, or a hard break's mark).
  std::string word;
  std::size_t n = 0;
  while (n < pieces.size() && pieces[n].is_text() && pieces[n].str != " " &&
         !mc::hard_break_mark(pieces, n, rules.hard_break))
    word += pieces[n++].str;
  if (n == 0) return;
  auto all = [&](char c) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [c](char x) { return x == c; });
  };
  const bool spaced_rule = mc::spaced_rule_start(pieces, rules.hard_break);
  // Dashes written as hyphens would make a rule: under smart punctuation
  // they are written as the dashes themselves.
  if (rules.smart && n == 1 && word.size() >= 2 && all('-')) {
    pieces[0].str = readers::smart_fold::fold_dash_run_thirds(word.size());
    return;
  }
  // A lone list or definition marker, a rule, a fence, or a run of "="
  // or "-" that would underline a line above (after a hard break, or a
  // plain block after another). Where a backslash does not escape the
  // character, its reference stands for it.
  if (word == "+" || word == "-" || (word.size() >= 3 && all('-')) || spaced_rule ||
      (rules.underlines && (all('=') || all('-'))) ||
      (rules.definitions && (word == ":" || word == "~")) ||
      (rules.tilde_fences && word.starts_with("~~~")) || (rules.div_fences && word.starts_with(":::")) ||
      (rules.table_rows && delimiter_row_word(word))) {
    std::size_t at = 0;
    while (pieces[at].str.empty()) ++at;
    std::string& first = pieces[at].str;
    const char c = first[0];
    if (rules.limited && c != '+' && c != '-')
      first.replace(0, 1, "&#" + std::to_string(static_cast<unsigned char>(c)) + ";");
    else
      first.insert(first.begin(), '\\');
    return;
  }
  // "[label]:" opens a reference or note definition (after a note or
  // citation reference): the colon gets the backslash.
  if (word.size() > 2 && word[0] == '[') {
    std::size_t close = word.find(']');
    // (a "]" inside a code span there closes nothing)
    if (close != std::string::npos && close + 1 < word.size() && word[close + 1] == ':' &&
        word.find('`') > close) {
      std::size_t at = close + 1;
      for (std::size_t k = 0; k < n; ++k) {
        if (at < pieces[k].str.size()) {
          pieces[k].str.insert(pieces[k].str.begin() + static_cast<std::ptrdiff_t>(at), '\\');
          return;
        }
        at -= pieces[k].str.size();
      }
    }
  }
  // A number (or another enumerator) and its delimiter: the backslash goes
  // before the delimiter.
  if (word.size() >= 2 && (word.back() == '.' || word.back() == ')') &&
      (std::all_of(word.begin(), word.end() - 1, [](char x) { return x >= '0' && x <= '9'; }) ||
       (rules.enumerator && rules.enumerator(rules.state, word)))) {
    std::string& last = pieces[n - 1].str;
    last.insert(last.end() - 1, '\\');
  }
}

ast::Blocks strip_checkbox(const ast::Blocks& blocks) {
  ast::Blocks out = blocks;
  if (out.empty()) return out;
  ast::Inlines* in = nullptr;
  if (auto* p = out.front().get_if<Block::Plain>()) in = &p->content;
  else if (auto* p = out.front().get_if<Block::Para>()) in = &p->content;
  if (!in || in->empty()) return out;
  const auto* s = in->front().get_if<Inline::Str>();
  if (!s || (s->text != "\u2610" && s->text != "\u2612")) return out;
  in->erase(in->begin());
  if (!in->empty() && in->front().is<Inline::Space>()) in->erase(in->begin());
  return out;
}

std::optional<ast::Inlines> caption_blocks_as_inlines(const ast::Blocks& blocks) {
  ast::Inlines out;
  bool first = true;
  for (const Block& b : blocks) {
    const ast::Inlines* in = paragraph_inlines(b);
    if (!in) return std::nullopt;
    if (!first) out.push_back(Inline::line_break());
    out.insert(out.end(), in->begin(), in->end());
    first = false;
  }
  return out;
}

}  // namespace helpers

std::string State::paragraph(const ast::Inlines& inlines, std::size_t width, bool) {
  // (read first: the blocks of a note in the text take the flag over)
  const bool under = under_line;
  Pieces pieces;
  extend_pieces(inlines, pieces);
  mc::drop_trailing_breaks(pieces, hard_break());
  escape_line_start(pieces, under);
  return common::render::fill(pieces, {.width = width, .wrap = wrap});
}

std::string State::code_block(const ast::Attr& attr, std::string_view code, bool force_fence) {
  // In a table cell a tab would be expanded from the table's edge, not the
  // cell's, and move the cell's border: it is written as its spaces.
  std::string expanded;
  if (nest.table_depth > 0 && code.find('\t') != std::string_view::npos) {
    expanded = common::tables::code_for_cell(code, 4);
    code = expanded;
  }
  const bool fenced = has(fenced_code_blocks) || has(backtick_code_blocks);
  std::string info;
  // Empty code has no indented form, and blank lines at its edges are not
  // part of one; a fence keeps both.
  if (fenced && attr.empty() && !mc::indented_form_keeps(code)) force_fence = true;
  if (force_fence) {
    // Fenced without info: the only form that cannot join a paragraph above.
  } else if (!fenced) {
    return mc::indent_code(code);
  } else if (has(fenced_code_attributes)) {
    auto i = helpers::extended_code_info(attr);
    if (!i) return mc::indent_code(code);
    info = std::move(*i);
  } else if (const std::string_view word = attr.classes.empty() ? std::string_view() : mc::fence_word(attr.classes[0]);
             helpers::info_word(word, has(attributes)) &&
             // Outside CommonMark, where the info cannot hold attributes,
             // a brace in it keeps the line from opening a fence: such a
             // class is left out.
             (commonmark || has(attributes) || has(raw_attribute) ||
              word.find_first_of("{}") == std::string_view::npos)) {
    // Only the first word of the info is read back as the language.
    info = " " + std::string(word);
  } else if (attr.empty()) {
    return mc::indent_code(code);
  }
  info = mc::escape_literal(info);
  char ch = has(backtick_code_blocks) ? '`' : '~';
  // A backtick in the info text would end a backtick fence's info: tildes
  // where the dialect reads them, else the code keeps its fence and loses
  // the info.
  if (ch == '`' && info.find('`') != std::string::npos) {
    if (commonmark || has(fenced_code_blocks)) ch = '~';
    else info.clear();
  }
  return mc::fenced(ch, mc::FenceRuns::LineStart, info, code);
}

std::string State::list_item(const ast::Blocks& item, std::size_t width, std::string_view marker,
                             std::string_view prefix) {
  if (item.size() == 1) {
    if (const ast::Inlines* in = paragraph_inlines(item.front())) {
      Pieces pieces;
      extend_pieces(*in, pieces);
      mc::drop_trailing_breaks(pieces, hard_break());
      escape_line_start(pieces, false);
      return common::render::fill(pieces, {.width = width, .wrap = wrap}, std::string(marker), std::string(prefix));
    }
  }
  common::PrefixedOut out = output();
  item_into(out, item, width, marker, prefix, false);
  return out.take();
}

// An item of one paragraph is filled with the marker at its head.
void State::item_into(common::PrefixedOut& out, const ast::Blocks& item, std::size_t width, std::string_view marker,
                      std::string_view prefix, bool is_loose) {
  if (item.size() == 1 && paragraph_inlines(item.front())) {
    out.append(list_item(item, width, marker, prefix));
    return;
  }
  MarkdownState::item_into(out, item, width, marker, prefix, is_loose);
}

// A task item: its box in the marker, its first block without the box and
// the rest of its blocks as they are, so that nested items are not copied.
void State::task_item_into(common::PrefixedOut& out, const ast::Blocks& item, std::size_t width, bool is_loose) {
  out.append(checkbox(item) == 2 ? "- [x] " : "- [ ] ");
  common::render::Indent indent(out, "  ");
  ast::Blocks first = helpers::strip_checkbox(ast::Blocks(item.begin(), item.begin() + 1));
  markdown_common::BlockList handlers(*this, width, true, is_loose);
  const Block* prev = common::render::walk(out, first, handlers);
  common::render::walk(out, std::span<const Block>(item).subspan(1), handlers, prev);
}

std::string State::line_start_oneline(const ast::Inlines& inlines) {
  Pieces pieces;
  extend_pieces(inlines, pieces);
  escape_line_start(pieces, true);
  std::string line;
  for (const Piece& p : pieces) line += p.is_text() ? p.str : std::string(" ");
  return line;
}

std::string State::term_line(const ast::Inlines& term) {
  one_line = true;
  std::string line = line_start_oneline(term);
  one_line = false;
  return line;
}

void State::definition_group_into(common::PrefixedOut& out, const ast::Inlines& term,
                                  const std::vector<ast::Blocks>& defs, std::size_t width) {
  // An empty term would leave no line to hang the definitions on.
  const std::string line = term_line(term);
  out.append(line.find_first_not_of(" \t") == std::string::npos ? std::string_view("&nbsp;") : std::string_view(line));
  bool tight = true;
  for (const auto& d : defs)
    if (d.size() > 1 || (d.size() == 1 && !d.front().is<Block::Plain>())) tight = false;
  out.append(tight ? "\n" : "\n\n");
  for (std::size_t i = 0; i < defs.size(); ++i) {
    if (i) out.append(tight ? "\n" : "\n\n");
    common::render::hang(out, ": ", "  ", [&] { blocks_into(out, defs[i], core::saturating_sub(width, 2), {}); });
  }
}

bool State::needs_blank_after_plain(const Block& b) const {
  if (commonmark && markdown_common::list_cannot_interrupt(b)) return true;
  switch (b.kind()) {
    case BK::HorizontalRule:
    case BK::LineBlock:
    case BK::DefinitionList:
    case BK::Div:
    case BK::Table:  // no table form interrupts a paragraph
      return true;
    case BK::BlockQuote:
      return has(blank_before_blockquote);
    case BK::Header:
      return has(blank_before_header);
    default:
      return false;
  }
}

std::optional<std::string> State::code_after_plain(const Block::CodeBlock& c) {
  if (!has(fenced_code_blocks) && !has(backtick_code_blocks)) return std::nullopt;
  return code_block(*c.attr, c.text, true);
}

// A list is loose when its paragraphs are: an item that opens with code or
// a nested list says nothing either way, and a blank line before it would
// loosen a tight list.
bool State::loose(const std::vector<ast::Blocks>& items) {
  bool paragraphs = false;
  for (const auto& item : items)
    for (const Block& b : item) {
      if (b.is<Block::Para>()) return true;
      paragraphs = paragraphs || b.is<Block::Plain>();
    }
  return !paragraphs && common::lists::loose_items(items);
}

State::Numbering State::numbering(const ast::ListAttributes& attrs) {
  Numbering n{has(startnum) || commonmark ? attrs.start : 1, attrs.style, attrs.delim};
  if (!has(fancy_lists)) {
    n.style = ast::ListNumberStyle::Decimal;
    n.delim = commonmark ? mc::decimal_delim(n.delim) : ast::ListNumberDelim::Period;
  }
  return n;
}

// Indented code right after a marker followed by more than one space would
// take the extra spaces as its own: one space only there.
void State::adjust_marker(common::render::HangingMarker& m, const ast::Blocks& item) {
  if (item.empty() || !item.front().is<Block::CodeBlock>()) return;
  const auto& c = item.front().as<Block::CodeBlock>();
  if (code_block(*c.attr, c.text, false).starts_with("    ")) m.columns = unicode::count_chars(m.marker) + 1;
}

void State::bullet_list_into(common::PrefixedOut& out, const std::vector<ast::Blocks>& items, std::size_t width) {
  const bool tasks = has(task_lists) &&
                     std::all_of(items.begin(), items.end(), [](const ast::Blocks& it) { return checkbox(it) != 0; });
  if (!tasks) {
    MarkdownState::bullet_list_into(out, items, width);
    return;
  }
  const bool is_loose = loose(items);
  common::render::write_items(out, items, is_loose, [&](std::size_t, const ast::Blocks& item) {
    task_item_into(out, item, core::saturating_sub(width, 2), is_loose);
  });
}

void State::definition_list_into(common::PrefixedOut& out, const Block::DefinitionList& list, std::size_t width) {
  if (!has(definition_lists)) return MarkdownState::definition_list_into(out, list, width);
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i) out.append("\n\n");
    definition_group_into(out, list.items[i].term, list.items[i].definitions, width);
  }
}

void State::div_into(common::PrefixedOut& out, const Block& b, std::size_t width) {
  const auto& d = b.as<Block::Div>();
  if (has(fenced_divs)) {
    // The fences are sized once the whole text is written.
    const std::size_t fence = out.open_delimited(':', size_div_fences);
    out.append(helpers::div_opener(*d.attr, commonmark));
    out.append("\n");
    const auto start = out.mark();
    blocks_into(out, d.content, width, {});
    if (out.wrote_since(start)) out.append("\n");
    out.close_delimited(fence);
    return;
  }
  if (has(native_divs) || has(markdown_in_html_blocks) || commonmark || has(markdown_attribute)) {
    std::string open = "<div" + common::html_attr::render_attr_tokens(*d.attr, common::html_attr::escape_attr);
    if (has(markdown_attribute)) open += " data-markdown=\"1\"";
    open += ">\n\n";
    out.append(open);
    blocks_into(out, d.content, width, {});
    out.append("\n\n</div>");
    return;
  }
  blocks_into(out, d.content, width, {});
}

std::string State::line_block(const Block::LineBlock& lb) {
  const bool under = under_line;
  std::string out;
  const bool bars = has(line_blocks);
  std::string_view joint = bars ? "\n" : (commonmark || has(escaped_line_breaks) ? "\\\n" : "  \n");
  for (std::size_t i = 0; i < lb.lines.size(); ++i) {
    if (i) out += joint;
    const ast::Inlines& line = lb.lines[i];
    if (bars) {
      // A hard break in the line parts it into bar lines: a bar line holds
      // no break.
      for (std::size_t from = 0, to = 0; to <= line.size(); ++to) {
        if (to < line.size() && !line[to].is<Inline::LineBreak>()) continue;
        if (from) out += joint;
        Pieces pieces;
        extend_pieces(std::span<const Inline>(line).subspan(from, to - from), pieces);
        out += "| ";
        out += mc::line_block_line(pieces, hard_break(), true);
        // (spaces after the break would indent the next line)
        for (from = to + 1; from < line.size() && (line[from].is<Inline::Space>() || line[from].is<Inline::SoftBreak>());)
          ++from;
        to = from - 1;
      }
      continue;
    }
    Pieces pieces;
    extend_pieces(line, pieces);
    if (i + 1 == lb.lines.size()) mc::drop_trailing_breaks(pieces, hard_break());
    // Lines parted by hard breaks: each starts a line of one paragraph.
    escape_line_start(pieces, i > 0 || under);
    out += mc::line_block_line(pieces, hard_break(), false);
  }
  return out;
}

std::string State::raw(const Block::RawBlock& r) {
  std::string_view f = r.format;
  std::string_view text = mc::strip_one_line_feed(r.text);
  if ((ast::is_html_format(f) && has(raw_html)) ||
      ((f == "latex" || f == "tex") && has(raw_tex)))
    return std::string(text);
  if (!has(raw_attribute)) return {};
  return mc::fenced('`', mc::FenceRuns::LineStart, "{=" + std::string(f) + "}", text);
}

// Text ending in "{...}" after white space would be read as the heading's
// attributes when none follow it: its brace gets a backslash (again for a
// block the escape lets end the text in turn).
static void escape_trailing_attributes(std::string& text) {
  const core::Extensions reads{header_attributes};
  while (true) {
    auto split = readers::commonmark::resolve::split_header_attr(text, reads);
    if (split.second.empty()) return;
    const std::size_t brace = text.find('{', split.first.size());
    if (brace == std::string::npos) return;
    text.insert(brace, 1, '\\');
  }
}

std::string State::header(const Block::Header& h) {
  std::string out(static_cast<std::size_t>(std::clamp(h.level, 1, 6)), '#');
  one_line = true;
  std::string text = inlines_oneline(h.content);
  one_line = false;
  const bool implicit =
      helpers::header_attr_implicit(*h.attr, h.content, has(auto_identifiers) || has(gfm_auto_identifiers));
  std::string suffix;
  if (has(mmd_header_identifiers)) {
    if (!implicit) suffix = " [" + h.attr->identifier.str() + "]";
  } else if (has(header_attributes) && !implicit) {
    // Braces with nothing in them would be read as text of the heading.
    if (std::string braces = attr_braces(*h.attr, false); !braces.empty()) suffix = " " + braces;
  }
  if (suffix.empty() && (has(header_attributes) || has(attributes))) escape_trailing_attributes(text);
  if (!text.empty()) {
    out += ' ';
    out += text;
    out += suffix;
  } else {
    out += suffix;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n')) out.pop_back();
  }
  return out;
}

std::string State::figure(const Block& b, std::size_t) {
  const auto& f = b.as<Block::Figure>();
  if (has(implicit_figures) && f.attr->empty() && f.content.size() == 1 && f.content[0].is<Block::Plain>()) {
    const auto& in = f.content[0].as<Block::Plain>().content;
    if (in.size() == 1 && in[0].is<Inline::Image>()) {
      const auto& im = in[0].as<Inline::Image>();
      if (im.attr->identifier.empty() && im.attr->classes.empty()) {
        if (auto caption = helpers::caption_blocks_as_inlines(f.caption->long_caption)) {
          std::string alt = ast::to_plain_text(im.content);
          ast::Attr attr = *im.attr;
          if (!alt.empty() && alt != ast::to_plain_text(*caption))
            attr.attributes.insert(attr.attributes.begin(), {ast::Text("alt"), ast::Text(alt)});
          if (!image_renders_as_html(extensions.lo, attr)) {
            Pieces pieces;
            image(attr, *caption, *im.target, pieces);
            return pieces_to_string(pieces);
          }
        }
      }
    }
  }
  ast::Blocks one;
  one.push_back(b);
  return html::render_with_flavor(one, html::Flavor::Html5, wrap, 72, false, nullptr);
}

}  // namespace velorin::writers::markdown
