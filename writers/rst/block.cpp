// Blocks: the separators between them, paragraphs, line blocks, headers,
// lists, quotes and the directives for code, raw text, math, figures and
// divs; the writer's entry points.
#include <algorithm>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/common/width.hpp"
#include "writers/rst/rst.hpp"

namespace velorin::writers::rst {
namespace {

using B = ast::Block::Kind;
using ast::Block;

bool is_rst(std::string_view format) {
  return format.size() == 3 && (format[0] | 0x20) == 'r' && (format[1] | 0x20) == 's' && (format[2] | 0x20) == 't';
}

bool has_language(const ast::Attr& a) {
  return std::any_of(a.classes.begin(), a.classes.end(), [](const ast::Text& c) { return c != "numberLines"; });
}

// Blocks after which an indented quote would join them.
bool guards_quote(const Block& p) {
  switch (p.kind()) {
    case B::CodeBlock: case B::BlockQuote: case B::OrderedList: case B::BulletList: case B::DefinitionList:
    case B::Table: case B::Figure: case B::Div: return true;
    case B::RawBlock: return !is_rst(p.as<Block::RawBlock>().format);
    default: return false;
  }
}

bool own_display_math(const ast::Inlines& ins) {
  return std::any_of(ins.begin(), ins.end(), [](const ast::Inline& in) {
    return in.kind() == ast::Inline::Kind::Math && in.as<ast::Inline::Math>().type == ast::MathType::DisplayMath;
  });
}

bool no_text(const ast::Inlines& ins) {
  using K = ast::Inline::Kind;
  return std::all_of(ins.begin(), ins.end(), [](const ast::Inline& in) {
    switch (in.kind()) {
      case K::Space: case K::SoftBreak: case K::LineBreak: return true;
      case K::Str: return trim(in.as<ast::Inline::Str>().text.view()).empty();
      case K::Span: return no_text(in.as<ast::Inline::Span>().content);
      default: return false;
    }
  });
}

// A quote, or a definition list whose first term is empty: its definitions
// stand indented with nothing before them, as a quote does.
bool opens_indented(const Block& b) {
  if (b.kind() == B::BlockQuote) return true;
  if (b.kind() != B::DefinitionList) return false;
  const auto& items = b.as<Block::DefinitionList>().items;
  return !items.empty() && no_text(items[0].term);
}

std::string_view block_separator(const Block& p, const Block& b) {
  if (opens_indented(b) && guards_quote(p)) return "\n\n..\n\n";
  // Two lists of one kind in a row would read as one list.
  if (p.kind() == b.kind() &&
      (b.kind() == B::BulletList || b.kind() == B::OrderedList || b.kind() == B::DefinitionList))
    return "\n\n..\n\n";
  if (p.kind() != B::Plain || b.kind() == B::Div) return "\n\n";
  switch (b.kind()) {
    // Only text may follow a paragraph line directly: an indented block or
    // a directive there would be an error or part of the paragraph.
    case B::Plain: return "\n";
    case B::Para: return own_display_math(b.as<Block::Para>().content) ? "\n\n" : "\n";
    case B::CodeBlock: return has_language(*b.as<Block::CodeBlock>().attr) ? "\n\n" : "\n";
    default: return "\n\n";
  }
}

bool blank(std::string_view text) { return trim(text).empty(); }


bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Whether the enumerator of a list item ("1.", "a)", "(iv)", "#.") starts
// the text; its length without the delimiter's trailing space.
std::size_t enumerator_length(std::string_view t) {
  std::size_t i = t.starts_with('(') ? 1 : 0;
  std::size_t b = i;
  if (i < t.size() && t[i] == '#') {
    ++i;
  } else if (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  } else {
    while (i < t.size() && is_ascii_alnum(t[i]) && !(t[i] >= '0' && t[i] <= '9')) ++i;
    // A single letter, or a run of roman numeral letters.
    if (i - b > 1 && t.substr(b, i - b).find_first_not_of("ivxlcdmIVXLCDM") != std::string_view::npos) return 0;
  }
  if (i == b || i >= t.size()) return 0;
  if (b == 1 ? t[i] != ')' : (t[i] != '.' && t[i] != ')')) return 0;
  ++i;
  return i == t.size() || t[i] == ' ' ? i : 0;
}

// A paragraph line that a reader would take as markup: the first line when
// it starts like a list item, a field, an option, a line block, explicit
// markup or a doctest; any line made of one repeated punctuation character
// (a section adornment or a transition). The answer is where to put a
// backslash, or npos.
std::size_t markup_at_line_start(std::string_view line, bool first) {
  if (line.empty()) return std::string_view::npos;
  const char c = line[0];
  // A reader strips the white space around a line (no-break spaces too)
  // before it looks for an adornment. (A line of backquotes is left alone.)
  std::size_t from = 0, end = 0;
  for (std::size_t i = 0; i < line.size();) {
    const bool white = unicode::is_white_space(unicode::decode_utf8(line, i));
    if (white && end == 0) from = i;
    if (!white) end = i;
  }
  const std::string_view core = line.substr(from, end - std::min(end, from));
  const char a = core.empty() ? ' ' : core[0];
  if (a > 0x20 && a < 0x7F && a != '`' && !is_ascii_alnum(a) && core.size() >= 2 &&
      core.find_first_not_of(a) == std::string_view::npos)
    return from;
  if (!first) return std::string_view::npos;
  auto marker_then_space = [&](std::size_t n) { return line.size() == n || line[n] == ' '; };
  if ((c == '-' || c == '*' || c == '+' || c == '|') && marker_then_space(1)) return 0;
  for (std::string_view bullet : {"\u2022", "\u2023", "\u2043"})
    if (line.starts_with(bullet) && marker_then_space(bullet.size())) return 0;
  if (line.starts_with("..") && marker_then_space(2)) return 0;
  if (line.starts_with(">>>") || line.starts_with("-") || line.starts_with("/")) return 0;
  // The top border of a simple table ("= =") or of a grid table ("+-+").
  const std::string_view t = line.substr(0, line.find_last_not_of(' ') + 1);
  if (c == '=' && t.find(' ') != std::string_view::npos && t.find_first_not_of("= ") == std::string_view::npos)
    return 0;
  if (c == '+' && t.size() >= 3 && t[1] == '-' && t.back() == '+' && t.find_first_not_of("+-") == std::string_view::npos)
    return 0;
  if (c == ':' && line.size() > 2 && line[1] != ':' && line[1] != ' ') {
    std::size_t close = line.find(':', 1);
    if (close != std::string_view::npos && marker_then_space(close + 1)) return 0;
  }
  if (std::size_t n = enumerator_length(line)) return line[0] == '(' ? 0 : n - 1;
  return std::string_view::npos;
}

// Paragraph text with a backslash before markup at its line starts.
// Columns a title's adornment must cover. docutils counts two columns for
// an East Asian wide or fullwidth character, none for a mark that combines
// with the one before (a nonzero combining class) and one for anything
// else: a variation selector, an enclosing keycap, a zero-width space. The
// marks known to combine are the diacritic blocks; any other mark counts one,
// as an adornment longer than the title is harmless and a shorter one is
// reported. The terminal measure is kept where it is wider.
std::size_t adornment_width(std::string_view title) {
  const auto combines = [](char32_t c) {
    return (c >= 0x300 && c <= 0x36F && c != 0x34F) || (c >= 0x1AB0 && c <= 0x1ABD) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20DC) || (c >= 0xFE20 && c <= 0xFE2F);
  };
  std::size_t columns = 0;
  for (std::size_t i = 0; i < title.size();) {
    const char32_t c = unicode::decode_utf8(title, i);
    const auto eaw = unicode::east_asian_width(c);
    if (eaw == unicode::EastAsianWidth::Wide || eaw == unicode::EastAsianWidth::Fullwidth) columns += 2;
    else if (!combines(c)) ++columns;
  }
  return std::max(columns, common::width::display_width(title));
}

std::string guard_lines(std::string text) {
  return common::line_feeds::rewrite_lines(std::move(text), [](std::string_view line, std::size_t i, std::string& out) {
    const std::size_t at = markup_at_line_start(line, i == 0);
    if (at == std::string_view::npos) return false;
    out.append(line.substr(0, at)).push_back('\\');
    out.append(line.substr(at));
    return true;
  });
}

// Paragraph text without the lines that are only white space (an em space
// laid out on a line of its own): a reader strips them to blank lines,
// which end the paragraph or leave a directive without content.
std::string drop_blank_lines(std::string text) {
  auto blank_line = [](std::string_view line) {
    for (std::size_t i = 0; i < line.size();)
      if (!unicode::is_white_space(unicode::decode_utf8(line, i))) return false;
    return true;
  };
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view line(text.data() + start, nl - start);
    if (!blank_line(line)) {
      if (!out.empty()) out.push_back('\n');
      out.append(line);
    }
    start = nl + 1;
  }
  return out;
}

// A name for an explicit target: quoted in backquotes when a leading "_"
// would make it anonymous or a colon, backquote or space would end it.
std::string target_name(std::string_view id) {
  if (!id.starts_with('_') && id.find_first_of(":`\\ \t") == std::string_view::npos) return std::string(id);
  std::string out = "`";
  for (char c : id) {
    if (c == '`' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('`');
  return out;
}

bool tight_item(const ast::Blocks& item) { return item.empty() || (item.size() == 1 && item[0].kind() == B::Plain); }

}  // namespace

std::string_view trim(std::string_view s) { return readers::white_space::trim(s); }

void State::restore(const Saved& s) {
  notes.resize(std::min(notes.size(), s.notes));
  substitutions.resize(std::min(substitutions.size(), s.substitutions));
  while (image_names.size() > s.image_names) {
    image_name_set.erase(image_names.back());
    image_names.pop_back();
  }
  image_counter = s.image_counter;
  while (names.size() > s.names) {
    name_set.erase(names.back());
    names.pop_back();
  }
  measuring_cells = s.measuring_cells;
}

bool State::claim_name(std::string_view id) {
  std::string key;
  for (char c : id) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (blank) {
      if (!key.empty() && key.back() != ' ') key.push_back(' ');
    } else {
      key.push_back(c);
    }
  }
  if (!key.empty() && key.back() == ' ') key.pop_back();
  // docutils folds case beyond ASCII too ("Über" and "über" are one name).
  key = unicode::to_lower(key);
  if (!name_set.insert(key).second) return false;
  names.push_back(std::move(key));
  return true;
}

std::string State::lay(const ast::Inlines& inlines, std::size_t width, bool lead) {
  inline_::Tokens tokens;
  tokens_of(inlines, false, tokens);
  common::fill::Pieces pieces = inline_::to_pieces(tokens);
  std::size_t w = std::max<std::size_t>(width, 1);
  std::size_t fill_width;
  bool leading;
  if (in_cell) {
    fill_width = wrap == core::WrapMode::None ? common::fill::kNoWrap : w;
    leading = false;
  } else {
    fill_width = wrap == core::WrapMode::Auto ? w : common::fill::kNoWrap;
    leading = lead;
  }
  std::string s;
  common::fill::LineSink sink(s);
  common::fill::fill_pieces(sink, pieces, fill_width, 0, wrap == core::WrapMode::Preserve, leading);
  // A list item's body is indented as far as its first line's text: a kept
  // leading space would push the item past the lines and blocks that follow
  // it (a reader drops it from the text anyway).
  if (leading) s.erase(0, s.find_first_not_of(' '));
  return s;
}

void State::blocks_laid(PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, bool top_level,
                        bool lead_space) {
  BlockList list(*this, width, top_level, lead_space);
  const Block* last = common::render::walk(out, blocks, list);
  // A transition may not end the document: an empty comment follows it.
  if (top_level && last && last->kind() == B::HorizontalRule) out.append("\n\n..");
}

std::string State::blocks_text(const ast::Blocks& blocks, std::size_t width) {
  PrefixedOut o;
  o.set_allowance(nest.allowance);
  blocks_laid(o, blocks, width, false, false);
  return o.take();
}

void State::nested(PrefixedOut& out, std::string_view first, std::string_view rest, const ast::Blocks& blocks,
                   std::size_t width, bool quote_guard) {
  auto m0 = out.mark();
  out.append(first);
  auto saved = out.push_prefix(rest);
  if (quote_guard && !blocks.empty() && opens_indented(blocks[0])) out.append("..\n\n");
  auto m1 = out.mark();
  blocks_laid(out, blocks, width, false, false);
  bool wrote = out.wrote_since(m1);
  out.pop_prefix(saved);
  if (!wrote) out.rollback(m0);
}

bool BlockList::in_place(const Block& b) {
  switch (b.kind()) {
    case B::Para: {
      const ast::Inlines& ins = b.as<Block::Para>().content;
      return std::any_of(ins.begin(), ins.end(),
                         [](const ast::Inline& in) { return in.kind() == ast::Inline::Kind::LineBreak; });
    }
    case B::LineBlock: case B::BlockQuote: case B::OrderedList: case B::BulletList: case B::DefinitionList:
    case B::Table: case B::Figure: case B::Div: return true;
    default: return false;
  }
}

std::string_view BlockList::separator(const Block& p, const Block& b, const std::string*) {
  // Below the top level a heading is a rubric or a target, whose directive
  // would take an indented quote after it as its content.
  if (!top_level_ && p.kind() == B::Header && b.kind() == B::BlockQuote) return "\n\n..\n\n";
  return block_separator(p, b);
}

std::string BlockList::leaf(const Block& b, const Block* prev) {
  switch (b.kind()) {
    case B::Plain: return drop_blank_lines(guard_lines(st_.lay(b.as<Block::Plain>().content, width_, lead_)));
    case B::Para: return st_.para(b.as<Block::Para>().content, width_, lead_);
    case B::CodeBlock: {
      const auto& c = b.as<Block::CodeBlock>();
      // A literal block or directive without content is an error.
      if (blank(c.text)) return {};
      const ast::Attr& a = *c.attr;
      std::string directive = "::";
      auto lang = std::find_if(a.classes.begin(), a.classes.end(), [](const ast::Text& s) { return s != "numberLines"; });
      if (lang != a.classes.end()) {
        directive = ".. code:: " + lang->str();
        if (std::find(a.classes.begin(), a.classes.end(), "numberLines") != a.classes.end()) {
          directive += "\n   :number-lines:";
          if (auto from = common::dimensions::attribute_value(a, "startFrom")) directive += " " + *from;
        }
      }
      // A tab would be expanded from the line's start, indentation and a
      // table's edge included, not from the code's: it is written as its
      // spaces (in a cell it would also move the cell's border).
      const std::string code = common::line_feeds::as_line_feeds(c.text);
      if (code.find('\t') != std::string::npos)
        return block::literal_directive(directive, common::tables::code_for_cell(code, 8));
      return block::literal_directive(directive, code);
    }
    case B::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      if (is_rst(r.format)) {
        std::string_view t = r.text;
        if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
        return std::string(t);
      }
      if (blank(r.text)) return {};
      return block::literal_directive(".. raw:: " + r.format.str(), r.text);
    }
    case B::Header: return st_.header(b.as<Block::Header>(), top_level_);
    case B::HorizontalRule: {
      // Transitions stand only between the blocks of a section; inside
      // other blocks the rule is written as text.
      if (!top_level_) return "\\--------------";
      // Nor may one open a section or follow another: an empty comment
      // stands in between.
      const bool after_rule = prev && prev->kind() == B::HorizontalRule;
      if (!prev || prev->kind() == B::Header || after_rule) return "..\n\n--------------";
      return "--------------";
    }
    default: return {};
  }
}

void BlockList::enter(PrefixedOut& out, const Block& b) {
  const std::size_t width = width_;
  switch (b.kind()) {
    case B::Para: st_.broken_para(out, b.as<Block::Para>().content, width); break;
    case B::LineBlock: {
      bool first = true;
      for (const ast::Inlines& line : b.as<Block::LineBlock>().lines) st_.line_block_line(out, line, width, first);
      break;
    }
    case B::BlockQuote:
      st_.nested(out, "   ", "   ", b.as<Block::BlockQuote>().content, core::saturating_sub(width, 3), false);
      break;
    case B::OrderedList: st_.ordered_list(out, b.as<Block::OrderedList>(), width); break;
    case B::BulletList: st_.bullet_list(out, b.as<Block::BulletList>(), width); break;
    case B::DefinitionList: st_.definition_list(out, b.as<Block::DefinitionList>(), width); break;
    case B::Table: {
      const ast::Table& t = *b.as<Block::Table>().table;
      if (st_.nest.lays_out(t)) st_.table(out, t);
      else st_.table_cells(out, t, width);
      break;
    }
    case B::Figure: st_.figure(out, b.as<Block::Figure>(), width); break;
    case B::Div: st_.div(out, b.as<Block::Div>(), width); break;
    default: break;
  }
}

void State::line_block_line(PrefixedOut& out, const ast::Inlines& line, std::size_t width, bool& first) {
  if (!first) out.append("\n");
  first = false;
  out.append("| ");
  auto saved = out.push_prefix("  ");
  out.append(lay(line, core::saturating_sub(width, 2), false));
  out.pop_prefix(saved);
}

void State::broken_para(PrefixedOut& out, const ast::Inlines& ins, std::size_t width) {
  ast::Inlines segment;
  bool first = true;
  for (const ast::Inline& in : ins) {
    if (in.kind() == ast::Inline::Kind::LineBreak) {
      line_block_line(out, segment, width, first);
      segment.clear();
    } else {
      segment.push_back(in);
    }
  }
  line_block_line(out, segment, width, first);
}

std::string State::para(const ast::Inlines& ins, std::size_t width, bool lead) {
  if (std::any_of(ins.begin(), ins.end(), block::contains_display_math)) return para_with_math(ins, width);
  return drop_blank_lines(guard_lines(lay(ins, width, lead)));
}

void State::item_body(PrefixedOut& out, const ast::Blocks& blocks, std::size_t width) {
  auto m0 = out.mark();
  if (!blocks.empty()) {
    const Block& f = blocks[0];
    switch (f.kind()) {
      case B::OrderedList: case B::BulletList: case B::DefinitionList: case B::HorizontalRule: case B::Table:
      case B::Div: out.append("\n\n"); break;
      case B::CodeBlock:
        if (has_language(*f.as<Block::CodeBlock>().attr)) out.append("\n\n");
        break;
      case B::RawBlock:
        if (!is_rst(f.as<Block::RawBlock>().format)) out.append("\n\n");
        break;
      case B::BlockQuote: out.append("..\n\n"); break;
      default: break;
    }
  }
  auto m1 = out.mark();
  blocks_laid(out, blocks, width, false, true);
  if (!out.wrote_since(m1)) out.rollback(m0);
}

namespace {

// Writes list items, each given as (tight, writer); an item writing nothing
// is dropped with its separator.
template <class Items, class Write>
void join_items(PrefixedOut& out, const Items& items, Write write) {
  bool have_prev = false, prev_tight = true;
  for (const auto& item : items) {
    auto m0 = out.mark();
    if (have_prev) out.append(prev_tight ? "\n" : "\n\n");
    auto m1 = out.mark();
    bool tight = write(item);
    if (!out.wrote_since(m1)) {
      out.rollback(m0);
      continue;
    }
    have_prev = true;
    prev_tight = tight;
  }
}

}  // namespace

void State::ordered_list(PrefixedOut& out, const Block::OrderedList& list, std::size_t width) {
  const ast::ListAttributes& a = list.attrs;
  bool auto_enum = a.style == ast::ListNumberStyle::DefaultStyle && a.delim == ast::ListNumberDelim::DefaultDelim &&
                   a.start == 1;
  std::vector<std::string> markers;
  markers.reserve(list.items.size());
  std::size_t m = 0;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    markers.push_back(auto_enum ? std::string("#.")
                                : common::lists::ordered_marker(common::lists::item_number(a.start, i), a.style,
                                                                a.delim));
    m = std::max(m, unicode::count_chars(markers.back()));
  }
  m += 1;
  std::string rest(m, ' ');
  std::size_t i = 0;
  join_items(out, list.items, [&](const ast::Blocks& item) {
    out.append(common::lists::pad_marker(markers[i++], m));
    auto saved = out.push_prefix(rest);
    item_body(out, item, core::saturating_sub(width, m));
    out.pop_prefix(saved);
    return tight_item(item);
  });
}

void State::bullet_list(PrefixedOut& out, const Block::BulletList& list, std::size_t width) {
  join_items(out, list.items, [&](const ast::Blocks& item) {
    out.append("- ");
    auto saved = out.push_prefix("  ");
    item_body(out, item, core::saturating_sub(width, 2));
    out.pop_prefix(saved);
    return tight_item(item);
  });
}

void State::definition_list(PrefixedOut& out, const Block::DefinitionList& list, std::size_t width) {
  // A term without a definition is no list item to a reader but a
  // paragraph, which needs blank lines around it.
  auto bare = [](const ast::DefinitionItem& item) {
    return std::all_of(item.definitions.begin(), item.definitions.end(),
                       [](const ast::Blocks& def) { return def.empty(); });
  };
  std::size_t next = 0;
  join_items(out, list.items, [&](const ast::DefinitionItem& item) {
    ++next;
    inline_::Tokens ts;
    tokens_of(item.term, false, ts);
    // A term is one line: a second would end it and read as its definition.
    // It starts a line like a paragraph: a list marker there is escaped.
    // Spaces around it (after empty index anchors) would indent it.
    std::string term = common::fill::join_pieces(inline_::to_pieces(ts), ' ');
    term.erase(0, std::min(term.size(), term.find_first_not_of(' ')));
    term.erase(term.find_last_not_of(' ') + 1);
    term = guard_lines(std::move(term));
    out.append(term);
    auto m0 = out.mark();
    if (!term.empty()) out.append("\n");
    auto m1 = out.mark();
    auto tight = [](const ast::Blocks& def) { return def.size() == 1 && def[0].kind() == B::Plain; };
    join_items(out, item.definitions, [&](const ast::Blocks& def) {
      nested(out, "   ", "   ", def, core::saturating_sub(width, 3), true);
      return tight(def);
    });
    if (!out.wrote_since(m1)) out.rollback(m0);
    if (bare(item) || (next < list.items.size() && bare(list.items[next]))) return false;
    return std::all_of(item.definitions.begin(), item.definitions.end(), tight);
  });
}

std::string State::header(const Block::Header& h, bool top_level) {
  std::string title(trim(flat(h.content)));
  // A name some target already has (a section div and its heading share
  // one) is written once; links go to the first.
  std::string id = h.attr->identifier.str();
  if (!id.empty() && !claim_name(id)) id.clear();
  if (!top_level) {
    // A rubric needs its title: an empty heading keeps only its name.
    if (title.empty()) return id.empty() ? std::string() : ".. _" + target_name(id) + ":";
    std::string out = ".. rubric:: " + title;
    if (!id.empty()) out += "\n   :name: " + id;
    return out;
  }
  if (title.empty()) return {};
  // Each level has a style of its own, one past the usual five for the
  // deepest: written as its title alone it would be a paragraph. A level
  // below one stays a line of spaces.
  static constexpr std::string_view kStyles = "=-~^'\"+*#:.`_<>!$%&,/;?@|";
  char adorn = h.level < 1 ? ' ' : kStyles[std::min<std::size_t>(h.level, 6) - 1];
  if (adorn != ' ') {
    // docutils nests a title by its style's order of first use, not by
    // its character: a skipped level would be an error that loses the
    // title, and a shallower first heading would make the later ones its
    // subsections. The style follows the depth the tree gives the heading.
    while (!open_levels.empty() && open_levels.back() >= h.level) open_levels.pop_back();
    std::size_t depth = open_levels.size();
    if (depth < title_styles.size()) {
      adorn = title_styles[depth];
    } else {
      if (title_styles.find(adorn) != std::string::npos) {
        const std::size_t free = kStyles.find_first_not_of(title_styles);
        // Past every style a title can have, the deepest nests no further.
        adorn = free == std::string_view::npos ? title_styles.back() : kStyles[free];
      }
      title_styles.push_back(adorn);
    }
    open_levels.push_back(h.level);
  }
  std::string out;
  if (!id.empty()) {
    std::string s = ast::slug(ast::to_plain_text(h.content));
    if (s.empty()) s = "section";
    if (id != s) out = ".. _" + target_name(id) + ":\n\n";
  }
  return out + title + "\n" + std::string(adornment_width(title), adorn);
}

// ------------------------------------------------------------- directives

namespace block {

std::string literal_directive(std::string_view h, std::string_view text) {
  const std::vector<std::string> lines = common::text_tables::split_lines(std::string(text));
  std::size_t j = 0;
  while (j < lines.size() && lines[lines.size() - 1 - j].empty()) ++j;
  std::string out(h);
  if (j == lines.size()) {
    out.append(core::saturating_sub(j, 1), '\n');
    return out;
  }
  out += "\n\n";
  for (std::size_t i = 0; i + j < lines.size(); ++i) {
    if (i > 0) out += '\n';
    if (!lines[i].empty()) {
      out += "   ";
      out += lines[i];
    }
  }
  out.append(core::saturating_sub(j, 2), '\n');
  return out;
}

std::string math_directive(std::string_view line) {
  std::string_view t = trim(line);
  return t.empty() ? std::string() : "   " + std::string(t);
}

ast::Inlines unwrap_transparent(const ast::Inlines& inlines) {
  ast::Inlines out;
  core::stack::ensure_writer_stack([&] {
    for (const ast::Inline& in : inlines) {
      if (in.kind() == ast::Inline::Kind::Cite || in.kind() == ast::Inline::Kind::Span) {
        for (ast::Inline& x : unwrap_transparent(*in.children())) out.push_back(std::move(x));
      } else {
        out.push_back(in);
      }
    }
  });
  return out;
}

bool contains_display_math(const ast::Inline& in) {
  switch (in.kind()) {
    case ast::Inline::Kind::Math: return in.as<ast::Inline::Math>().type == ast::MathType::DisplayMath;
    case ast::Inline::Kind::Cite: case ast::Inline::Kind::Span:
      return core::stack::ensure_writer_stack([&] {
        return std::any_of(in.children()->begin(), in.children()->end(), contains_display_math);
      });
    default: return false;
  }
}

std::vector<std::string> dimension_options(const ast::Attr& attr) {
  std::vector<std::string> out;
  for (std::string_view key : {"width", "height"}) {
    auto value = common::dimensions::attribute_value(attr, key);
    if (!value) continue;
    auto d = common::dimensions::parse_dimension(*value);
    if (!d) continue;
    std::string v;
    if (auto* px = std::get_if<common::dimensions::Pixels>(&*d)) {
      v = std::to_string(px->value) + "px";
    } else if (auto* pc = std::get_if<common::dimensions::Percent>(&*d)) {
      v = common::dimensions::format_shortest(pc->value) + "%";
    } else {
      const auto& len = std::get<common::dimensions::Length>(*d);
      v = common::dimensions::format_length_dimension(len.value, len.unit);
    }
    out.push_back(":" + std::string(key) + ": " + v);
  }
  return out;
}

}  // namespace block

std::string State::para_with_math(const ast::Inlines& inlines, std::size_t width) {
  struct PieceM {
    bool math;
    std::string text;
  };
  std::vector<PieceM> pieces;
  ast::Inlines flat_ins = block::unwrap_transparent(inlines);
  ast::Inlines run;
  auto flush = [&] {
    std::string t = lay(run, width, false);
    if (!t.empty()) pieces.push_back({false, std::move(t)});
    run.clear();
  };
  for (const ast::Inline& in : flat_ins) {
    if (in.kind() == ast::Inline::Kind::Math && in.as<ast::Inline::Math>().type == ast::MathType::DisplayMath) {
      // A directive without content is an error to its reader: a blank
      // formula, which shows nothing, is left out.
      std::string tex = common::line_feeds::as_line_feeds(in.as<ast::Inline::Math>().text);
      if (inline_::docutils_blank(tex)) continue;
      flush();
      pieces.push_back({true, std::move(tex)});
    } else {
      run.push_back(in);
    }
  }
  flush();
  std::vector<std::string> elements;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    bool prev_math = i > 0 && pieces[i - 1].math;
    bool next_math = i + 1 < pieces.size() && pieces[i + 1].math;
    const PieceM& p = pieces[i];
    if (!p.math) {
      elements.push_back((prev_math ? "\\ " : "") + p.text + (next_math ? "\\ " : ""));
      continue;
    }
    if (prev_math) elements.push_back("\\ ");
    if (p.text.find('\n') != std::string::npos) {
      std::vector<std::string> lines;
      for (const std::string& l : common::text_tables::split_lines(p.text)) lines.push_back(block::math_directive(l));
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      std::string e = ".. math::\n\n";
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) e += '\n';
        e += lines[k];
      }
      elements.push_back(std::move(e));
    } else {
      elements.push_back(".. math:: " + std::string(trim(p.text)));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += elements[i];
  }
  return out;
}

void State::figure(PrefixedOut& out, const Block::Figure& fig, std::size_t width) {
  const ast::Inline::Image* img = nullptr;
  for (const Block& b : fig.content) {
    const ast::Inlines* ins = common::paragraph_inlines(b);
    if (!ins) continue;
    for (const ast::Inline& in : *ins) {
      if (in.kind() == ast::Inline::Kind::Image) {
        img = &in.as<ast::Inline::Image>();
        break;
      }
    }
    if (img) break;
  }
  // The directive holds one image and its caption: any other figure (no
  // image, no address, or more than the image) is a container of its
  // blocks and caption.
  const ast::Inlines* only = fig.content.size() == 1 ? common::paragraph_inlines(fig.content[0]) : nullptr;
  const bool image_alone =
      img && !img->target->url.empty() && only &&
      std::all_of(only->begin(), only->end(), [&](const ast::Inline& in) {
        return (in.kind() == ast::Inline::Kind::Image && &in.as<ast::Inline::Image>() == img) ||
               in.kind() == ast::Inline::Kind::Space ||
               in.kind() == ast::Inline::Kind::SoftBreak;
      });
  std::string id = fig.attr->identifier.str();
  if (!id.empty() && !claim_name(id)) id.clear();
  if (!image_alone) {
    std::string c = ".. container:: figure";
    if (!id.empty()) c += "\n   :name: " + id;
    auto m0 = out.mark();
    out.append(c);
    auto m1 = out.mark();
    nested(out, "\n\n   ", "   ", fig.content, core::saturating_sub(width, 3), true);
    nested(out, "\n\n   ", "   ", fig.caption->long_caption, core::saturating_sub(width, 3), false);
    if (!out.wrote_since(m1)) {
      out.rollback(m0);
      if (!id.empty()) out.append(".. _" + target_name(id) + ":");
    }
    return;
  }
  std::string d = ".. figure:: " + img->target->url.str();
  if (!id.empty()) d += "\n   :name: " + id;
  if (img) {
    std::string alt = ast::to_plain_text(img->content);
    if (alt.empty()) alt = img->target->title;
    if (!alt.empty()) d += "\n   :alt: " + alt;
    for (const std::string& o : block::dimension_options(*img->attr)) d += "\n   " + o;
  }
  out.append(d);
  // The directive's first block is its caption and must be a paragraph: a
  // caption opening with a list or table was refused. An empty comment
  // stands for the caption, and the blocks follow as the legend.
  const ast::Blocks& cap = fig.caption->long_caption;
  if (!cap.empty() && !common::paragraph_inlines(cap.front())) out.append("\n\n   ..");
  nested(out, "\n\n   ", "   ", cap, core::saturating_sub(width, 3), false);
}

void State::div(PrefixedOut& out, const Block::Div& dv, std::size_t width) {
  const ast::Attr& a = *dv.attr;
  if (a.identifier.empty() && a.attributes.empty() && a.classes.size() == 1 && a.classes[0] == "title") return;
  static constexpr std::string_view kAdmonitions[] = {"tip",     "hint",    "note",      "error",     "danger",
                                                      "caution", "warning", "attention", "important", "admonition"};
  std::string d;
  auto admonition = [&](const ast::Text& c) {
    return std::find(std::begin(kAdmonitions), std::end(kAdmonitions), c) != std::end(kAdmonitions);
  };
  // The general "admonition" needs a title, which a div does not have: a
  // specific kind among the other classes stands for it, else a container.
  auto kind = a.classes.end();
  if (!a.classes.empty() && admonition(a.classes[0])) {
    kind = a.classes.begin();
    if (*kind == "admonition")
      kind = std::find_if(a.classes.begin() + 1, a.classes.end(),
                          [&](const ast::Text& c) { return c != "admonition" && admonition(c); });
  }
  if (kind != a.classes.end()) {
    d = ".. " + kind->str() + "::";
  } else if (!a.classes.empty()) {
    d = ".. container::";
    for (const ast::Text& c : a.classes) d += " " + c.str();
  } else {
    d = ".. container::";
  }
  std::string id = a.identifier.str();
  if (!id.empty() && !claim_name(id)) id.clear();
  if (!id.empty()) d += "\n   :name: " + id;
  auto m0 = out.mark();
  out.append(d);
  auto m1 = out.mark();
  nested(out, "\n\n   ", "   ", dv.content, core::saturating_sub(width, 3), true);
  // These directives need content: an empty one keeps only its name.
  if (!out.wrote_since(m1)) {
    out.rollback(m0);
    if (!id.empty()) out.append(".. _" + target_name(id) + ":");
  }
}

// ------------------------------------------------------------ the writer

std::string_view rst_template() {
  return "$if(titleblock)$\n"
         "$titleblock$\n"
         "\n"
         "$for(author)$\n"
         ":Author: $author$\n"
         "$endfor$\n"
         "$if(date)$\n"
         ":Date: $date$\n"
         "$endif$\n"
         "$if(abstract)$\n"
         ":Abstract:\n"
         "   $abstract$\n"
         "$endif$\n"
         "\n"
         "$endif$\n"
         "$if(toc)$\n"
         ".. contents::\n"
         "   :depth: $toc-depth$\n"
         "..\n"
         "\n"
         "$endif$\n"
         "$if(numbersections)$\n"
         ".. section-numbering::\n"
         "\n"
         "$endif$\n"
         "$body$\n";
}

std::optional<std::string> title_line(const ast::MetaValue* value) {
  if (!value) return std::nullopt;
  ast::Inlines ins;
  using M = ast::MetaValue::Kind;
  switch (value->kind()) {
    case M::MetaString: ins.push_back(ast::Inline(ast::Inline::Str{value->as<ast::MetaValue::MetaString>().text})); break;
    case M::MetaInlines: ins = value->as<ast::MetaValue::MetaInlines>().content; break;
    case M::MetaBlocks: {
      const auto& bs = value->as<ast::MetaValue::MetaBlocks>().content;
      if (const ast::Inlines* only = bs.size() == 1 ? common::paragraph_inlines(bs[0]) : nullptr) ins = *only;
      break;
    }
    default: return std::nullopt;
  }
  State st;
  std::string t(trim(st.flat(ins)));
  if (t.empty()) return std::nullopt;
  return t;
}

core::Result<std::string> RstWriter::write(const ast::Document& doc, const core::WriterOptions& options) const {
  State st;
  st.columns = options.columns_or_default();
  st.smart = options.extensions.contains(core::Extension::smart);
  st.wrap = options.wrap;
  st.reserve_raw_substitution_names(doc.blocks);
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(doc.blocks);
  st.nest.allowance = &nesting;
  PrefixedOut out;
  out.set_allowance(&nesting);
  st.blocks_laid(out, doc.blocks, st.columns, true, false);
  std::vector<std::string> parts;
  if (st.uses_raw_latex) parts.emplace_back(".. role:: raw-latex(raw)\n   :format: latex");
  if (!out.text().empty()) parts.push_back(out.take());
  std::string notes;
  for (const std::string& n : st.notes) {
    if (n.empty()) continue;
    if (!notes.empty()) notes += "\n\n";
    notes += n;
  }
  if (!notes.empty()) parts.push_back(std::move(notes));
  std::string subs;
  for (std::size_t i = 0; i < st.substitutions.size(); ++i) {
    if (i > 0) subs += '\n';
    subs += st.substitutions[i];
  }
  if (!subs.empty()) parts.push_back(std::move(subs));
  if (parts.empty()) return std::string();
  // The body is most of the text: the rest is appended to it, not copied
  // after it.
  std::string result = std::move(parts[0]);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    result += "\n\n";
    result += parts[i];
  }
  return result;
}

core::Result<std::optional<std::string>> RstWriter::title_block(const ast::Document& doc,
                                                                const core::WriterOptions&) const {
  std::vector<std::string> parts;
  for (auto [key, ch] : {std::pair<std::string_view, char>{"title", '='}, {"subtitle", '-'}}) {
    if (auto t = title_line(doc.meta.find(key))) {
      std::string adorn(adornment_width(*t), ch);
      parts.push_back(adorn + "\n" + *t + "\n" + adorn);
    }
  }
  if (parts.empty()) return std::optional<std::string>();
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out += "\n" + parts[i];
  return std::optional<std::string>(std::move(out));
}

}  // namespace velorin::writers::rst
