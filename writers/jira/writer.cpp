// Jira blocks and inlines, written into one output string.
#include <cctype>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "core/uri.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/nesting.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/jira/jira.hpp"
#include "writers/math/math.hpp"

namespace velorin::writers::jira {
namespace {

constexpr char32_t kNone = 0;

bool is_list(const ast::Block& b) {
  return common::lists::is_list_block(b) || b.kind() == ast::Block::Kind::DefinitionList;
}

// The language a code block's macro names. Only a plain name is one to
// the macro: braces, bars, colons or spaces would end or break it.
std::string code_language(const ast::Attr& attr) {
  std::string lang;
  if (attr.classes.empty()) return lang;
  for (char ch : attr.classes.front().view())
    if (std::isalnum(static_cast<unsigned char>(ch)) || std::string_view("+#_.-").find(ch) != std::string_view::npos)
      lang += ch;
  return lang;
}

// The block opens with a tag that is one only at a line's start: a code
// block naming its language.
bool starts_line(const ast::Block& b) {
  const auto* c = b.get_if<ast::Block::CodeBlock>();
  return c && c->attr->identifier.empty() && !code_language(*c->attr).empty();
}

bool self_terminated(const ast::Block& b) {
  using K = ast::Block::Kind;
  return b.kind() == K::CodeBlock || b.kind() == K::BlockQuote || b.kind() == K::Header ||
         b.kind() == K::HorizontalRule;
}

// The last character of out[from, end), or none.
char32_t last_char(const std::string& out, std::size_t from) {
  if (out.size() <= from) return kNone;
  std::size_t i = out.size() - 1;
  while (i > from && (static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) --i;
  std::size_t k = i;
  return unicode::decode_utf8(out, k);
}

char32_t first_char(std::string_view s) {
  if (s.empty()) return kNone;
  std::size_t k = 0;
  return unicode::decode_utf8(s, k);
}

bool simple_emphasis_before(char32_t p) {
  switch (p) {
    case kNone: case '\n': case ' ': case '!': case '&': case '(': case '*': case '+': case '-': case ':': case ';':
    case '?': case '[': case ']': case '^': case '_': case '{': case '|': case '}': case '~': return true;
    default: return false;
  }
}

using readers::white_space::is_white;

// The anchor macro; an empty identifier names nothing and writes none.
void anchor(std::string& out, std::string_view id) {
  if (id.empty()) return;
  out += "{anchor:";
  out += id;
  out += '}';
}

bool is_mark(ast::Inline::Kind k) {
  using K = ast::Inline::Kind;
  return k == K::Emph || k == K::Underline || k == K::Strong || k == K::SmallCaps || k == K::Strikeout ||
         k == K::Superscript || k == K::Subscript;
}

class State {
 public:
  explicit State(std::uint8_t wrap) : wrap_(wrap) {}

  std::vector<std::pair<std::string, bool>> notes;

  // A block that writes nothing keeps its separators (an empty raw block
  // between two paragraphs leaves two blank lines), which the shared block
  // walk would drop with it; nothing here is indented, so the walk's prefix
  // stack has nothing to carry either.
  void blocks(std::string& out, const ast::Blocks& bs) {
    for (std::size_t k = 0; k < bs.size(); ++k) {
      if (in_cell_) {
        cell_block(out, bs[k]);
        continue;
      }
      if (k) out += self_terminated(bs[k - 1]) ? "\n" : "\n\n";
      block(out, bs[k]);
    }
  }

  // A block of a table cell on a line of its own, after the cell's text so
  // far. A blank line would end the row: a block writing nothing leaves no
  // line, and the first block of a division after other text takes the
  // line the division opened. The first block of an inner table's cell
  // goes on the row's line, unless it opens with a tag read only at a
  // line's start.
  void cell_block(std::string& out, const ast::Block& b) {
    cell_block(out, b, [&] { block(out, b); });
  }
  template <typename Write>
  void cell_block(std::string& out, const ast::Block& b, Write&& write) {
    const std::size_t before = out.size();
    if (out.size() > cell_start_ && out.back() != '\n' && (out.size() != joined_at_ || starts_line(b))) out += '\n';
    const std::size_t at = out.size();
    write();
    if (out.size() == at) out.resize(before);
  }

  void inlines_bounded(std::string& out, std::span<const ast::Inline> list, char32_t before, char32_t after) {
    ++bounded_depth_;
    std::size_t start = out.size();
    // What follows an inline is what the next one writing something
    // writes: an emphasis of nothing writes no marks. Found once per run.
    std::size_t next_at = 0;
    char32_t next = after;
    // Blanks opening an item's or a cell's text are dropped when it is
    // read, so what follows them opens the text as at a line's start (a
    // "-" there would open a list). Read once, while only blanks come.
    bool blank = before == kNone;
    std::size_t blank_to = start;
    for (std::size_t k = 0; k < list.size(); ++k) {
      char32_t prev = k == 0 ? before : last_char(out, start);
      if (blank && k > 0) {
        for (blank_to = std::min(blank_to, out.size()); blank && blank_to < out.size(); ++blank_to)
          blank = out[blank_to] == ' ' || out[blank_to] == '\t';
        if (blank) prev = kNone;
      }
      if (next_at <= k) {
        next_at = k + 1;
        next = after;
        for (; next_at < list.size(); ++next_at) {
          if (char32_t c = lead(list[next_at]).c) {
            next = c;
            break;
          }
        }
      }
      inline_(out, list[k], prev, next);
      judge_line_mark(out, next);
    }
    // Entries name inlines by their memory: none outlives the text walked.
    if (--bounded_depth_ == 0) leads_.clear();
  }

 private:
  // What an inline writes first, none when it writes nothing, and whether
  // that is a break it opens with through the emphases, spans and
  // citations it opens with, which an emphasis writes before its marks.
  struct Lead {
    char32_t c = kNone;
    bool brk = false;
  };

  Lead lead_of(std::span<const ast::Inline> list) {
    for (const ast::Inline& in : list) {
      if (const Lead l = lead(in); l.c) return l;
    }
    return {};
  }

  // Found once per inline while a text is walked: each level of a nesting
  // would otherwise walk all the levels inside it again.
  Lead lead(const ast::Inline& in) {
    using K = ast::Inline::Kind;
    const bool nests = is_mark(in.kind()) || in.kind() == K::Span || in.kind() == K::Cite;
    if (nests && temporary_ == 0) {
      if (auto it = leads_.find(&in); it != leads_.end()) return it->second;
    }
    const Lead l = core::stack::ensure_writer_stack([&] { return lead_here(in); });
    if (nests && temporary_ == 0) leads_.emplace(&in, l);
    return l;
  }

  Lead lead_here(const ast::Inline& in) {
    using K = ast::Inline::Kind;
    const bool in_cell = in_cell_ > 0 || one_line_;
    switch (in.kind()) {
      case K::Str: return {first_char(normalize_whitespace(in.as<ast::Inline::Str>().text))};
      case K::Emph: return emphasis_lead('_', in);
      case K::Underline: return emphasis_lead('+', in);
      case K::Strikeout: return emphasis_lead('-', in);
      case K::Superscript: return emphasis_lead('^', in);
      case K::Subscript: return emphasis_lead('~', in);
      case K::Strong:
      case K::SmallCaps: return emphasis_lead('*', in);
      case K::Quoted: return {in.as<ast::Inline::Quoted>().type == ast::QuoteType::SingleQuote ? U'\'' : U'"'};
      case K::Cite: return lead_of(*in.children());
      case K::Span: {
        const Lead l = lead_of(*in.children());
        if (in.as<ast::Inline::Span>().attr->identifier.empty()) return l;
        return {U'{', l.brk};  // the anchor, also when held for a break
      }
      case K::Code: return {U'{'};
      case K::Space: return {U' '};
      case K::SoftBreak: return {U' ', true};
      // In a table cell a line break is the forced break "\\", which
      // keeps the row on its line.
      case K::LineBreak: return {in_cell ? U'\\' : U'\n', true};
      case K::Math: {
        const auto& m = in.as<ast::Inline::Math>();
        if (m.type == ast::MathType::DisplayMath) return {in_cell ? U'\\' : U'\n'};
        if (auto inl = math::to_inlines(m.text)) {
          // Made here and gone after: nothing of it is kept.
          ++temporary_;
          const Lead l = lead_of(*inl);
          --temporary_;
          return {l.c};
        }
        return {is_white(m.text) ? kNone : U'$'};
      }
      case K::RawInline: {
        const auto& r = in.as<ast::Inline::RawInline>();
        // Jira's own markup is written as it is; any other writes nothing.
        if (auto t = common::raw_passthrough(r.format, r.text, "jira", 0)) return {first_char(*t)};
        return {};
      }
      case K::Link:
      case K::Note: return {U'['};
      case K::Image: return {U'!'};
    }
    return {};
  }

  // An emphasis writes its mark first, or the break it opens with; one
  // holding nothing that writes writes nothing.
  Lead emphasis_lead(char d, const ast::Inline& in) {
    const Lead l = lead_of(*in.children());
    if (!l.c || l.brk) return l;
    return {static_cast<unsigned char>(d)};
  }

  void block(std::string& out, const ast::Block& b) {
    core::stack::ensure_writer_stack([&] { block_here(out, b); });
  }

  void block_here(std::string& out, const ast::Block& b) {
    using K = ast::Block::Kind;
    if (in_cell_ && (out.size() > cell_start_ || b.kind() == K::Table || b.kind() == K::Header ||
                     (lines_before_cell_ && is_list(b))) &&
        cell_line(out, b))
      return;
    switch (b.kind()) {
      case K::Plain:
      case K::Para: inlines_bounded(out, *common::paragraph_inlines(b), kNone, kNone); break;
      case K::LineBlock: {
        bool first = true;
        for (const ast::Inlines& line : b.as<ast::Block::LineBlock>().lines) {
          if (!first) out += '\n';
          first = false;
          inlines_bounded(out, line, kNone, kNone);
        }
        break;
      }
      case K::CodeBlock: {
        const auto& c = b.as<ast::Block::CodeBlock>();
        if (!c.attr->identifier.empty()) {
          anchor(out, c.attr->identifier.view());
          // A blank line in a list item would end the list, in a cell the row.
          out += in_item_ || in_cell_ ? "\n" : "\n\n";
        }
        if (!c.attr->classes.empty()) {
          const std::string lang = code_language(*c.attr);
          out += lang.empty() ? "{code" : "{code:";
          out += lang;
          out += "}\n";
          out += c.text.view();
          out += "\n{code}";
        } else {
          out += "{noformat}\n";
          out += c.text.view();
          out += "{noformat}";
        }
        break;
      }
      case K::RawBlock: {
        const auto& r = b.as<ast::Block::RawBlock>();
        if (auto t = common::raw_passthrough(r.format, r.text, "jira", 0)) out += *t;
        break;
      }
      case K::BlockQuote: quote(out, b.as<ast::Block::BlockQuote>().content); break;
      case K::OrderedList:
      case K::BulletList:
      case K::DefinitionList: block_list(out, b); break;
      case K::Header: {
        const auto& h = b.as<ast::Block::Header>();
        out += "h" + std::to_string(h.level) + ". ";
        anchor(out, h.attr->identifier.view());
        // A heading is one line: a line feed would end it and start a
        // paragraph with the rest of its words.
        const bool outer = std::exchange(one_line_, true);
        inlines_bounded(out, h.content, kNone, kNone);
        one_line_ = outer;
        break;
      }
      case K::HorizontalRule: out += "----"; break;
      case K::Table: {
        // The caption follows the rows, as a figure's does: Jira has no
        // caption of its own.
        const ast::Table& t = *b.as<ast::Block::Table>().table;
        const std::size_t at = out.size();
        table(out, t);
        const std::size_t rows_end = out.size();
        if (rows_end > at) out += "\n\n";
        const std::size_t caption = out.size();
        blocks(out, t.caption.long_caption);
        if (out.size() == caption) out.resize(rows_end);
        break;
      }
      case K::Figure: {
        // The caption follows the figure's blocks: Jira has no caption of
        // its own.
        const auto& f = b.as<ast::Block::Figure>();
        blocks(out, f.content);
        if (common::figure_caption_adds(f)) {
          // In a cell each block takes its own line: a blank line would
          // end the row.
          if (!f.content.empty() && !in_cell_) out += "\n\n";
          blocks(out, f.caption->long_caption);
        }
        break;
      }
      case K::Div: {
        const auto& d = b.as<ast::Block::Div>();
        anchor(out, d.attr->identifier.view());
        blocks(out, d.content);
        break;
      }
    }
  }

  // A block on a line of a table cell after its first: a row that goes on
  // over lines ends at a line opening a heading, a rule or a list (unless
  // its cell opened with one), or another row. A heading (which a cell
  // does not hold anywhere) is written as strong text, a rule as nothing,
  // a list's markers escaped and a table (anywhere in a cell) as lines of
  // text, its cells apart by bars, its caption's blocks after them. False
  // for the blocks written as everywhere.
  bool cell_line(std::string& out, const ast::Block& b) {
    using K = ast::Block::Kind;
    switch (b.kind()) {
      case K::Header: {
        const auto& h = b.as<ast::Block::Header>();
        // The anchor goes inside the strong text: a "*" after it could
        // close an earlier "*" of the cell.
        ast::Inlines content;
        if (!h.attr->identifier.empty()) content.push_back(ast::Inline::span(ast::Attr{h.attr->identifier, {}, {}}, {}));
        content.insert(content.end(), h.content.begin(), h.content.end());
        ++temporary_;
        inlines_bounded(out, ast::Inlines{ast::Inline::strong(std::move(content))}, kNone, kNone);
        --temporary_;
        return true;
      }
      case K::HorizontalRule: return true;
      case K::OrderedList:
      case K::BulletList:
      case K::DefinitionList: {
        const bool outer = std::exchange(escape_markers_, true);
        block_list(out, b);
        escape_markers_ = outer;
        return true;
      }
      case K::Table: {
        // Each inner cell's blocks start where the cell does, on the row's
        // line: a line feed there, after the one between rows, would leave
        // a blank line, which ends the outer row. A row writing nothing
        // leaves no line for the same reason.
        const ast::Table& t = *b.as<ast::Block::Table>().table;
        bool first = true;
        for (const ast::Row* r : common::text_tables::all_rows(t)) {
          const std::size_t line = out.size();
          if (!first) out += '\n';
          const std::size_t text = out.size();
          bool first_cell = true;
          for (const ast::Cell& c : r->cells) {
            if (!first_cell) out += " &#124; ";
            first_cell = false;
            joined_at_ = out.size();
            cell_blocks(out, c.content);
          }
          if (out.size() == text) out.resize(line);
          else first = false;
        }
        joined_at_ = std::string::npos;
        cell_blocks(out, t.caption.long_caption);
        return true;
      }
      default: return false;
    }
  }

  void block_list(std::string& out, const ast::Block& b) {
    bool first = true;
    auto outer = std::exchange(marker_, {});  // a list inside a quote starts afresh
    if (const auto* o = b.get_if<ast::Block::OrderedList>()) list_levels(out, '#', o->items, first);
    else if (const auto* u = b.get_if<ast::Block::BulletList>()) list_levels(out, '*', u->items, first);
    else definition_levels(out, b.as<ast::Block::DefinitionList>().items, first);
    marker_ = std::move(outer);
  }

  void quote(std::string& out, const ast::Blocks& content) {
    if (quote_open_) {
      quote_lines(out, content);
      return;
    }
    const ast::Inlines* only = content.size() == 1 ? common::paragraph_inlines(content[0]) : nullptr;
    // In a table cell a quote line would open a block only at the cell's start.
    if (only && !in_cell_) {
      std::string text;
      inlines_bounded(text, *only, kNone, kNone);
      if (text.find('\n') != std::string::npos) {
        out += "{quote}\n" + text + "\n{quote}";
      } else {
        out += "bq. " + text;
      }
      return;
    }
    out += "{quote}\n";
    const std::size_t outer = std::exchange(cell_start_, out.size());
    const std::size_t outer_cell = std::exchange(quote_cell_, in_cell_);
    quote_open_ = true;
    blocks(out, content);
    quote_open_ = false;
    quote_cell_ = outer_cell;
    cell_start_ = outer;
    if ((content.empty() || !self_terminated(content.back())) && !(in_cell_ && out.ends_with('\n'))) out += '\n';
    out += "{quote}";
  }

  // Jira's quote does not nest: the "{quote}" of a quote inside one would
  // close it. Such a quote is written a quote line per paragraph, its line
  // breaks kept on the line, and its other blocks stand in the outer quote.
  // A cell of a table inside the quote reads no quote line: there the
  // paragraph is written alone.
  void quote_lines(std::string& out, const ast::Blocks& content) {
    for (std::size_t k = 0; k < content.size(); ++k) {
      const ast::Block& b = content[k];
      const ast::Inlines* inl = common::paragraph_inlines(b);
      auto write = [&] {
        if (!inl) {
          block(out, b);
          return;
        }
        const std::size_t at = out.size();
        const bool line = !in_cell_ || quote_cell_ == in_cell_;
        if (line) out += "bq. ";
        const bool outer = std::exchange(one_line_, true);
        const std::size_t text = out.size();
        inlines_bounded(out, *inl, kNone, kNone);
        one_line_ = outer;
        if (out.size() == text) out.resize(at);
      };
      if (in_cell_) {
        cell_block(out, b, write);
        continue;
      }
      if (k) out += self_terminated(content[k - 1]) ? "\n" : "\n\n";
      write();
    }
  }

  // Each block of a cell, joined with line feeds.
  void cell_blocks(std::string& out, const ast::Blocks& bs) {
    for (const ast::Block& b : bs) cell_block(out, b);
  }

  // The marker of a nested item repeats the markers of the levels above
  // (marker_). It opens the item's first text line only: the lines under an
  // item carry no prefix.
  void list_levels(std::string& out, char marker_char, const std::vector<ast::Blocks>& items, bool& first_line) {
    core::stack::ensure_writer_stack([&] {
      marker_.push(marker_char);
      ++in_item_;
      for (const ast::Blocks& item : items) {
        bool used = false;
        const std::size_t at = out.size();
        item_blocks(out, item, used, first_line);
        if (out.size() == at) empty_item(out, first_line);
      }
      --in_item_;
      marker_.pop();
    });
  }

  // An item that writes nothing still holds its place, so that the items
  // after it keep their numbers: a marker alone opens no item, a forced
  // break after it does.
  void empty_item(std::string& out, bool& first_line) {
    marker_line(out, first_line);
    out += " \\\\";
  }

  // A new line opening with the item's marker.
  void marker_line(std::string& out, bool& first_line) {
    if (!first_line) out += '\n';
    first_line = false;
    if (escape_markers_) out += '\\';
    marker_.append_to(out, nesting_);
  }

  // The blocks of one item. The first line they write takes the item's
  // marker unless `used`: on a line of its own a block would go on the item
  // before, or end the list. Lists among them nest a level deeper; a
  // division's blocks are the item's own, so that a list in it nests too.
  // A block that writes nothing leaves no line: an empty line would end
  // the list.
  void item_blocks(std::string& out, const ast::Blocks& bs, bool& used, bool& first_line) {
    auto open_line = [&] {
      if (used) {
        if (!first_line) out += '\n';
        first_line = false;
      } else {
        marker_line(out, first_line);
        out += ' ';
        item_text_ = {&out, out.size()};
      }
    };
    // Writes one line's text with `write`; text that is empty leaves no line.
    auto line = [&](auto&& write) {
      const std::size_t at = out.size();
      const bool was_first = first_line;
      open_line();
      const std::size_t content = out.size();
      write();
      // The item's first line ends here: what is written after it, into
      // this text or another, is no longer at its start.
      item_text_ = {};
      // A line feed ending the text would leave an empty line, which ends
      // the list; blanks alone after the marker make no item.
      if (out.size() > content && out.back() == '\n') out.pop_back();
      if (is_blank(std::string_view(out).substr(content))) {
        out.resize(at);
        first_line = was_first;
      } else {
        used = true;
      }
    };
    for (const ast::Block& b : bs) {
      if (const ast::Inlines* inl = common::paragraph_inlines(b)) {
        line([&] { inlines_bounded(out, *inl, kNone, kNone); });
      } else if (const auto* o = b.get_if<ast::Block::OrderedList>()) {
        list_levels(out, '#', o->items, first_line);
        used = true;
      } else if (const auto* u = b.get_if<ast::Block::BulletList>()) {
        list_levels(out, '*', u->items, first_line);
        used = true;
      } else if (const auto* d = b.get_if<ast::Block::DefinitionList>()) {
        definition_levels(out, d->items, first_line);
        used = true;
      } else if (const auto* div = b.get_if<ast::Block::Div>()) {
        if (!div->attr->identifier.empty()) {
          open_line();
          anchor(out, div->attr->identifier.view());
          item_text_ = {};
          used = true;
        }
        core::stack::ensure_writer_stack([&] { item_blocks(out, div->content, used, first_line); });
      } else if (const auto* t = b.get_if<ast::Block::Table>(); t && !in_cell_) {
        // The caption's blocks follow the rows as the item's own: a blank
        // line before them would end the list. In a cell the table is
        // lines of text, as it is there anywhere.
        line([&] { table(out, *t->table); });
        core::stack::ensure_writer_stack([&] { item_blocks(out, t->table->caption.long_caption, used, first_line); });
      } else if (const auto* f = b.get_if<ast::Block::Figure>()) {
        // So do a figure's blocks and its caption's.
        core::stack::ensure_writer_stack([&] {
          item_blocks(out, f->content, used, first_line);
          if (common::figure_caption_adds(*f)) item_blocks(out, f->caption->long_caption, used, first_line);
        });
      } else {
        line([&] { block(out, b); });
      }
    }
  }

  // A definition list is a bullet list of its bold terms, the definitions'
  // blocks on the lines under each; lists among them nest a level deeper,
  // as they do in a list item.
  void definition_levels(std::string& out, const std::vector<ast::DefinitionItem>& items, bool& first_line) {
    core::stack::ensure_writer_stack([&] {
      marker_.push('*');
      ++in_item_;
      for (const ast::DefinitionItem& item : items) {
        marker_line(out, first_line);
        out += " *";
        inlines_bounded(out, item.term, kNone, kNone);
        out += '*';
        // The term's line holds the marker.
        bool used = true;
        for (const ast::Blocks& def : item.definitions) item_blocks(out, def, used, first_line);
      }
      --in_item_;
      marker_.pop();
    });
  }

  void table(std::string& out, const ast::Table& t) {
    common::tables::RowSpanGrid grid(t.colspecs.size());
    bool first = true;
    auto row = [&](const ast::Row& r, bool header) {
      if (!first) out += '\n';
      first = false;
      // Whether the row's text so far holds a line feed, read once.
      std::size_t scanned = out.size();
      bool row_lines = false;
      std::string_view sep = header ? "||" : "|";
      out += sep;
      for (const common::tables::GridSlot& slot : grid.place_slots(r.cells)) {
        if (slot.is_placed()) {
          out += ' ';
          ++in_cell_;
          const std::size_t outer = std::exchange(cell_start_, out.size());
          // A row goes on over list lines only for a list that opens the
          // cell its first line ends in.
          for (; !row_lines && scanned < out.size(); ++scanned) row_lines = out[scanned] == '\n';
          const bool outer_lines = std::exchange(lines_before_cell_, row_lines);
          cell_blocks(out, slot.cell->content);
          lines_before_cell_ = outer_lines;
          cell_start_ = outer;
          --in_cell_;
          out += ' ';
          out += sep;
        } else {
          out += "  ";
          out += sep;
        }
      }
    };
    const std::vector<const ast::Row*> rows = common::text_tables::all_rows(t);
    for (std::size_t i = 0; i < rows.size(); ++i) row(*rows[i], i < t.head.rows.size());
  }

  void inline_(std::string& out, const ast::Inline& in, char32_t p, char32_t x) {
    core::stack::ensure_writer_stack([&] { inline_here(out, in, p, x); });
  }

  void str(std::string& out, std::string_view text, char32_t p, char32_t x) {
    out += escape_text_with(unicode::to_utf32(normalize_whitespace(text)), p, x,
                            {link_depth_ > 0, in_cell_ > 0, in_image_value_});
  }

  // Whether the inline is written as a line break here: a line feed, or
  // a forced break where the text keeps to one line.
  bool writes_break(const ast::Inline& in) const {
    if (in_image_value_) return false;
    if (in.kind() == ast::Inline::Kind::LineBreak) return true;
    return in.kind() == ast::Inline::Kind::SoftBreak && wrap_ == 2 && !in_cell_ && !one_line_;
  }

  // Jira reads a mark right before a line break or a blank as text, so the breaks an
  // emphasis opens with, also those of the emphases it opens with, are
  // written before its marks. A span or a citation writes nothing of its
  // own but a span's anchor, so the walk goes on inside it. An anchor is
  // held until a break that writes something follows it, and then goes
  // before the marks too: right before a mark, its "}" would let that mark
  // close one earlier on the line. Returns whether nothing else is left in
  // `children`; each emphasis is walked once.
  bool hoist_breaks(std::string& out, std::span<const ast::Inline> children, char32_t& p) {
    using K = ast::Inline::Kind;
    // The anchors held on entry: any held after this one came from here.
    const ast::Inline* held = anchors_held_.empty() ? nullptr : anchors_held_.back();
    for (const ast::Inline& in : children) {
      // A soft break written as a blank goes before the marks as well: a
      // mark before a blank is text.
      if (!in_image_value_ && (in.kind() == K::SoftBreak || in.kind() == K::LineBreak)) {
        if (hoisted_.contains(&in)) continue;
        if (writes_break(in) && (in.kind() == K::LineBreak || line_feed_fits(out))) {
          for (const ast::Inline* s : anchors_held_) {
            anchor(out, s->as<ast::Inline::Span>().attr->identifier.view());
            hoist(s);
          }
          anchors_held_.clear();
        }
        inline_(out, in, p, '\n');
        hoist(&in);
        p = out.empty() ? kNone : static_cast<unsigned char>(out.back());
        continue;
      }
      const bool through = in.kind() == K::Span || in.kind() == K::Cite;
      if (!through && !is_mark(in.kind())) {
        // Raw text of another format writes nothing, as empty text does.
        if (!lead(in).c) continue;
        return false;
      }
      if (in.kind() == K::Span && !in.as<ast::Inline::Span>().attr->identifier.empty() && !hoisted_.contains(&in))
        anchors_held_.push_back(&in);
      const std::span<const ast::Inline> inner = *in.children();
      bool empty = false;
      core::stack::ensure_writer_stack([&] { empty = hoist_breaks(out, inner, p); });
      if (!through && walked_.emplace(inner.data(), empty).second) walked_log_.push_back(inner.data());
      if (!empty) return false;
    }
    // An anchor held from here is left to write.
    return anchors_held_.empty() || anchors_held_.back() == held;
  }

  // Marks an inline as written before the marks: a break, or a span's anchor.
  void hoist(const ast::Inline* in) {
    hoisted_.insert(in);
    hoisted_log_.push_back(in);
  }

  void emphasized(std::string& out, char d, std::span<const ast::Inline> children, char32_t p, char32_t x) {
    // Marks around nothing read as text.
    if (children.empty()) return;
    const auto w = walked_.find(children.data());
    if (w != walked_.end()) {
      const bool empty = w->second;
      walked_.erase(w);
      // Only line feeds: no marks around nothing.
      if (!empty) marked(out, d, children, p, x);
      return;
    }
    // The walk begun here is over once this emphasis is written. What it
    // leaves (what an emphasis writing nothing held) is forgotten then:
    // an entry naming an inline by its memory must not outlive it, as an
    // inline made later, a heading's copy in a cell, may take its place.
    const std::size_t breaks = hoisted_log_.size();
    const std::size_t walks = walked_log_.size();
    const bool empty = hoist_breaks(out, children, p);
    anchors_held_.clear();  // written in the marks
    if (!empty) marked(out, d, children, p, x);
    for (std::size_t k = breaks; k < hoisted_log_.size(); ++k) hoisted_.erase(hoisted_log_[k]);
    for (std::size_t k = walks; k < walked_log_.size(); ++k) walked_.erase(walked_log_[k]);
    hoisted_log_.resize(breaks);
    walked_log_.resize(walks);
  }

  // The emphasis in its marks, its leading breaks already written.
  void marked(std::string& out, char d, std::span<const ast::Inline> children, char32_t p, char32_t x) {
    // An image's entry is text, where braces would show: its marks stay bare.
    bool simple = in_image_value_ || (simple_emphasis_before(p) && (x == kNone || !alphanumeric(x)));
    // A "*" or "-" mark opening a line is a list marker when the text
    // after it goes on with markers and a space ("*# x*", "*#* x"):
    // braced, it is not. A mark right after such a mark opens the line as
    // well.
    const bool opens_line = simple && !in_image_value_ && (d == '*' || d == '-') &&
                            (p == kNone || p == '\n' || out.size() == line_mark_end_);
    const std::size_t mark = out.size();
    if (simple) out += d;
    else out += std::string("{") + d + "}";
    if (opens_line) line_mark_end_ = out.size();
    inlines_bounded(out, children, static_cast<char32_t>(d), static_cast<char32_t>(d));
    if (simple) out += d;
    else out += std::string("{") + d + "}";
    if (opens_line) {
      // The line's first mark is the one to brace; one inside it that was
      // waiting gives way.
      if (line_mark_.text != &out || line_mark_.open > mark) {
        // The markers already read after the inner one count, when only
        // markers come between: nested marks stay linear.
        std::size_t scanned = mark;
        if (line_mark_.text == &out) {
          std::size_t k = mark;
          while (k < line_mark_.open && list_marker_char(static_cast<unsigned char>(out[k]))) ++k;
          if (k == line_mark_.open) scanned = line_mark_.scanned;
        }
        line_mark_ = {&out, mark, out.size() - 1, scanned};
      }
      judge_line_mark(out, x);
    }
  }

  // A mark opening a line waits until the markers run on from it are
  // followed by something else: a space makes the line a list item, and
  // the mark is braced. `next` is what the text goes on with.
  void judge_line_mark(std::string& out, char32_t next) {
    if (line_mark_.text != &out) return;
    std::size_t k = line_mark_.scanned;
    while (k < out.size() && list_marker_char(static_cast<unsigned char>(out[k]))) ++k;
    line_mark_.scanned = k;
    if (k == out.size() && (next == ' ' || list_marker_char(next))) return;
    if (k < out.size() && out[k] == ' ') {
      const char d = out[line_mark_.open];
      out.replace(line_mark_.close, 1, {'{', d, '}'});
      out.replace(line_mark_.open, 1, {'{', d, '}'});
    }
    line_mark_ = {};
  }

  void inline_here(std::string& out, const ast::Inline& in, char32_t p, char32_t x) {
    using K = ast::Inline::Kind;
    switch (in.kind()) {
      case K::Str: str(out, in.as<ast::Inline::Str>().text, p, x); break;
      case K::Emph: emphasized(out, '_', *in.children(), p, x); break;
      case K::Underline: emphasized(out, '+', *in.children(), p, x); break;
      case K::Strong:
      case K::SmallCaps: emphasized(out, '*', *in.children(), p, x); break;
      case K::Strikeout: emphasized(out, '-', *in.children(), p, x); break;
      case K::Superscript: emphasized(out, '^', *in.children(), p, x); break;
      case K::Subscript: emphasized(out, '~', *in.children(), p, x); break;
      case K::Quoted: {
        char q = in.as<ast::Inline::Quoted>().type == ast::QuoteType::SingleQuote ? '\'' : '"';
        out += q;
        inlines_bounded(out, in.as<ast::Inline::Quoted>().content, static_cast<char32_t>(q), static_cast<char32_t>(q));
        out += q;
        break;
      }
      case K::Cite: inlines_bounded(out, in.as<ast::Inline::Cite>().content, p, x); break;
      case K::Code:
        out += "{{";
        str(out, in.as<ast::Inline::Code>().text, kNone, kNone);
        out += "}}";
        break;
      // Blanks at a line's start, the text's first too, are no text in Jira.
      case K::Space:
        if (!out.empty() && !out.ends_with('\n')) out += ' ';
        break;
      case K::SoftBreak:
        if (hoisted_.erase(&in)) break;
        if (wrap_ != 2 || in_cell_ || in_image_value_ || one_line_) {
          // One blank is enough: a soft break moved out of marks may follow one.
          if (!out.empty() && !out.ends_with('\n') && !out.ends_with(' ')) out += ' ';
        } else if (line_feed_fits(out)) {
          out += '\n';
        }
        break;
      case K::LineBreak:
        if (!hoisted_.erase(&in)) line_break(out);
        break;
      case K::Math: math(out, in.as<ast::Inline::Math>(), p, x); break;
      case K::RawInline: {
        const auto& r = in.as<ast::Inline::RawInline>();
        if (auto t = common::raw_passthrough(r.format, r.text, "jira", 0)) out += *t;
        break;
      }
      case K::Link: {
        const auto& l = in.as<ast::Inline::Link>();
        std::string_view url = l.target->url;
        // Decided as the text is walked: a copy of the text per link would
        // make links nested in link text quadratic.
        const bool same = ast::plain_text_is(l.content, url);
        if (same && !is_link_target(url)) {
          // "[address]" of any other address is text, brackets and all:
          // the text alone keeps what is shown.
          inlines_bounded(out, l.content, p, x);
          break;
        }
        out += '[';
        std::size_t text_start = out.size();
        ++link_depth_;
        inlines_bounded(out, l.content, kNone, kNone);
        --link_depth_;
        if (out.size() > text_start && !same) {
          out += '|';
        } else {
          out.resize(text_start);
        }
        // What ends the link in its address is percent-encoded.
        out += core::uri::percent_encode_if(url, [](std::string_view t, std::size_t i) {
          const auto c = static_cast<unsigned char>(t[i]);
          return c < 0x20 || c == 0x7F || c == '|' || c == '[' || c == ']' || c == '{' || c == '}';
        });
        out += ']';
        break;
      }
      case K::Image: {
        const auto& im = in.as<ast::Inline::Image>();
        // An image of no address shows nothing.
        if (common::picture_stand_in(im, [&](const ast::Inlines& d) { inlines_bounded(out, d, p, x); })) break;
        // An image in an image's text is its text: the entry holds no "!".
        if (in_image_value_) {
          inlines_bounded(out, im.content, p, x);
          break;
        }
        std::vector<std::string> entries;
        if (!im.target->title.empty()) entries.push_back("title=" + image_value(im.target->title.view()));
        std::string alt;
        in_image_value_ = true;
        inlines_bounded(alt, im.content, kNone, kNone);
        in_image_value_ = false;
        if (!alt.empty()) entries.push_back("alt=" + alt);
        for (const auto& [k, v] : im.attr->attributes) entries.push_back(k.str() + "=" + image_value(v.view()));
        out += '!';
        out += im.target->url.view();
        if (!entries.empty()) {
          out += '|';
          for (std::size_t k = 0; k < entries.size(); ++k) {
            if (k) out += ", ";
            out += entries[k];
          }
        }
        out += '!';
        break;
      }
      case K::Note: {
        const auto& n = in.as<ast::Inline::Note>();
        // The slot is taken first, so notes inside this one number after it.
        std::size_t slot = notes.size();
        notes.emplace_back();
        std::string body;
        // A note is written apart: a link around its mark does not hold it.
        const unsigned outer = std::exchange(link_depth_, 0);
        const unsigned outer_items = std::exchange(in_item_, 0);
        const unsigned outer_cells = std::exchange(in_cell_, 0);
        const bool outer_line = std::exchange(one_line_, false);
        // The marks waiting in the text around the note stay with it: the
        // note's text dies here, and nothing waiting in it may outlive it.
        const LineMark outer_mark = std::exchange(line_mark_, {});
        const ItemText outer_item = std::exchange(item_text_, {});
        blocks(body, n.content);
        line_mark_ = outer_mark;
        item_text_ = outer_item;
        link_depth_ = outer;
        in_item_ = outer_items;
        in_cell_ = outer_cells;
        one_line_ = outer_line;
        notes[slot] = {std::move(body), !n.content.empty() && self_terminated(n.content.back())};
        // In a link's text the mark is escaped: its "]" would end the link.
        const std::string mark = "[" + std::to_string(slot + 1) + "]";
        if (link_depth_ > 0) str(out, mark, p, x);
        else out += mark;
        break;
      }
      case K::Span: {
        const auto& s = in.as<ast::Inline::Span>();
        if (!hoisted_.erase(&in)) anchor(out, s.attr->identifier.view());
        inlines_bounded(out, s.content, p, x);
        break;
      }
    }
  }

  void math(std::string& out, const ast::Inline::Math& m, char32_t p, char32_t x) {
    bool display = m.type == ast::MathType::DisplayMath;
    if (display) {
      p = x = kNone;
      line_break(out);
    }
    if (auto inl = math::to_inlines(m.text)) {
      ++temporary_;
      inlines_bounded(out, *inl, p, x);
      --temporary_;
    } else if (!is_white(m.text)) {
      std::string delim = display ? "$$" : "$";
      str(out, delim + m.text.str() + delim, p, x);
    }
    if (display) line_break(out);
  }

  // A line feed, or in a table cell the forced break, which keeps the row
  // on one line; the space after it keeps a backslash that follows from
  // pairing with it. A line feed that would leave an empty line, which
  // ends the paragraph, is the forced break too.
  void line_break(std::string& out) {
    if (in_image_value_) out += ' ';
    else if (in_cell_ || one_line_) out += "\\\\ ";
    else if (line_feed_fits(out)) out += '\n';
    else {
      out += "\\\\\n";
      item_text_ = {};
    }
  }

  // Whether a line feed leaves text before it on its line: one after an
  // empty line ends the paragraph, and one after an item's marker alone
  // leaves no item. A soft break there is a blank, which a line's start
  // drops.
  bool line_feed_fits(const std::string& out) {
    return !out.empty() && !out.ends_with('\n') && !at_item_start(out);
  }

  // Whether `out` ends in an item's first line holding only its marker: an
  // item needs text on that line, or it reads as a paragraph.
  // Once the line has text it is forgotten; blanks are read once.
  bool at_item_start(const std::string& out) {
    if (item_text_.text != &out) return false;
    const bool blank = item_text_.at <= out.size() && is_blank(std::string_view(out).substr(item_text_.at));
    if (blank) item_text_.at = out.size();
    else item_text_ = {};
    return blank;
  }

  static bool is_blank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
  }

  // An image's entry value, its line feeds as spaces.
  static std::string image_value(std::string_view v) {
    std::string out;
    for (char c : v) {
      if (const std::string_view ref = image_value_reference(static_cast<unsigned char>(c)); !ref.empty()) out += ref;
      else out += c == '\n' ? ' ' : c;
    }
    return out;
  }

  // Addresses Jira links in brackets: anchors, users, mail and the
  // schemes it knows; any other reads as text.
  static bool is_link_target(std::string_view url) {
    if (url.starts_with('#') || url.starts_with('~') || url.starts_with("mailto:")) return true;
    static constexpr std::string_view kSchemes[] = {"http://", "https://", "ftp://", "file://",
                                                    "news://", "nntp://",  "irc://"};
    for (std::string_view s : kSchemes)
      if (url.starts_with(s)) return true;
    return false;
  }

  std::uint8_t wrap_;
  unsigned link_depth_ = 0;  // links being written, whose text ends at "]"
  unsigned in_item_ = 0;     // list items being written
  unsigned in_cell_ = 0;     // table cells being written
  std::size_t cell_start_ = 0;   // where the innermost cell's text starts
  // Where a cell of a table inside a cell starts: its first block goes on
  // the line there.
  std::size_t joined_at_ = std::string::npos;
  bool escape_markers_ = false;  // list markers written as text
  bool quote_open_ = false;                    // inside a "{quote}" body
  std::size_t quote_cell_ = std::string::npos;  // the cell depth that body stands at
  bool one_line_ = false;                      // line breaks kept on the line
  // Where the text after an emphasis mark that opens a line starts.
  std::size_t line_mark_end_ = std::string::npos;
  // The bare "*" or "-" opening a line whose markers may yet be followed
  // by a space: its text, where it and its closing mark stand, and how far
  // the markers after it are read.
  struct LineMark {
    const std::string* text = nullptr;
    std::size_t open = 0, close = 0, scanned = 0;
  };
  LineMark line_mark_;
  // Where the text of the item whose marker was written last starts.
  struct ItemText {
    const std::string* text = nullptr;
    std::size_t at = 0;
  };
  ItemText item_text_;
  bool lines_before_cell_ = false;  // the innermost cell's row has lines before it
  bool in_image_value_ = false;     // writing an image's text, an entry of it
  common::lists::LevelMarkers marker_;
  // Breaks already written before the marks of the emphasis holding
  // them, and the emphases (by their children) already walked for them,
  // with whether they hold nothing else; each kept while the walk that
  // found it is open, in the order found.
  std::unordered_set<const ast::Inline*> hoisted_;
  std::unordered_map<const ast::Inline*, bool> walked_;
  std::vector<const ast::Inline*> hoisted_log_;
  std::vector<const ast::Inline*> walked_log_;
  // Spans whose anchors wait, in the walk under way, for a break.
  std::vector<const ast::Inline*> anchors_held_;
  common::NestingAllowance* nesting_ = nullptr;
  // What inlines of the text under way write first, and how deep that walk
  // is; none is kept for an inline made for a moment (math's text).
  std::unordered_map<const ast::Inline*, Lead> leads_;
  unsigned bounded_depth_ = 0;
  unsigned temporary_ = 0;

 public:
  void set_nesting(common::NestingAllowance* a) { nesting_ = a; }
};

}  // namespace

core::Result<std::string> JiraWriter::write(const ast::Document& doc, const core::WriterOptions& options) const {
  State st(static_cast<std::uint8_t>(options.wrap));
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(doc.blocks);
  st.set_nesting(&nesting);
  std::string out;
  st.blocks(out, doc.blocks);
  for (std::size_t k = 0; k < st.notes.size(); ++k) {
    out += "\n\n\n\\[" + std::to_string(k + 1) + "] ";
    out += st.notes[k].first;
  }
  if (!st.notes.empty() && !st.notes.back().second) out += '\n';
  return out;
}

}  // namespace velorin::writers::jira
