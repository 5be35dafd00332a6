// Tables as longtable environments: the column plan, the head, body and foot
// sections with booktabs rules, the caption, and the rows, whose spanning
// cells become \multicolumn and \multirow.
#include <algorithm>
#include <charconv>
#include <deque>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/plain.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/width.hpp"
#include "writers/grid/grid.hpp"
#include "writers/latex/internal.hpp"
#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

namespace {

using ast::Alignment;
using ast::Block;

bool has_explicit_width(const ast::ColSpec& spec) { return !spec.width.is_default && spec.width.value > 0; }

// A paragraph's text, or null for any other block.
const ast::Inlines* paragraph_text(const Block& b) {
  if (const auto* p = b.get_if<Block::Plain>()) return &p->content;
  if (const auto* p = b.get_if<Block::Para>()) return &p->content;
  return nullptr;
}

const ast::Inlines* single_text_block(const ast::Cell& cell) {
  return cell.content.size() == 1 ? paragraph_text(cell.content.front()) : nullptr;
}

bool needs_paragraph(const ast::Cell& cell) {
  if (cell.content.empty()) return false;
  const ast::Inlines* text = single_text_block(cell);
  return !text || has_line_break(*text);
}

std::string four_decimals(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
  if (ec != std::errc()) return "0.0000";
  return std::string(buf, end);
}

std::string_view align_command(Alignment a) {
  switch (a) {
    case Alignment::AlignCenter: return "\\centering";
    case Alignment::AlignRight: return "\\raggedleft";
    default: return "\\raggedright";
  }
}

char align_letter(Alignment a) {
  switch (a) {
    case Alignment::AlignCenter: return 'c';
    case Alignment::AlignRight: return 'r';
    default: return 'l';
  }
}

struct ColumnPlan {
  std::vector<Alignment> alignments;
  std::vector<double> widths;
  std::size_t count = 0;
  bool explicit_widths = false;
  bool paragraph_columns = false;

  explicit ColumnPlan(const ast::Table& table) {
    count = table.colspecs.size();
    alignments.reserve(count);
    for (const ast::ColSpec& c : table.colspecs) {
      alignments.push_back(c.alignment);
      explicit_widths = explicit_widths || has_explicit_width(c);
    }
    widths = explicit_widths ? common::tables::fitted_column_widths(table.colspecs)
                             : std::vector<double>(count, 1.0 / static_cast<double>(count));
    paragraph_columns = explicit_widths;
    if (!paragraph_columns)
      common::tables::each_row(table, [&](const ast::Row& r, std::size_t) {
        if (paragraph_columns) return;
        paragraph_columns = std::any_of(r.cells.begin(), r.cells.end(), needs_paragraph);
      });
    if (!paragraph_columns) share_by_text(table);
  }

  // The text a cell's line shows, a picture counted as what stands for it
  // when pdflatex cannot find it: its description, else its file's name
  // (which is as wide as a line of its own in a manual's navigation bar).
  // Long enough to fill a line is enough.
  static void shown_text(const ast::Inlines& xs, std::string& out) {
    constexpr std::size_t kEnough = 4096;
    std::vector<std::pair<const ast::Inlines*, std::size_t>> stack{{&xs, 0}};
    while (!stack.empty() && out.size() < kEnough) {
      auto& [list, next] = stack.back();
      if (next == list->size()) {
        stack.pop_back();
        continue;
      }
      const ast::Inline& x = (*list)[next++];
      if (const auto* str = x.get_if<ast::Inline::Str>()) out += str->text.view();
      else if (const auto* code = x.get_if<ast::Inline::Code>()) out += code->text.view();
      else if (const auto* math = x.get_if<ast::Inline::Math>()) out += math->text.view();
      else if (x.kind() == ast::Inline::Kind::Space || x.kind() == ast::Inline::Kind::SoftBreak ||
               x.kind() == ast::Inline::Kind::LineBreak)
        out += ' ';
      else if (const auto* image = x.get_if<ast::Inline::Image>(); image && image->content.empty())
        out += image->target->url.view();
      else if (x.kind() != ast::Inline::Kind::Note && x.children())
        stack.push_back({x.children(), 0});
    }
  }

  // Columns of natural width set a row on one line, and what passes the
  // page's edge is lost: a table with a row longer than a line takes
  // paragraph columns, each as wide as its longest text (up to a line).
  void share_by_text(const ast::Table& table) {
    constexpr std::size_t kLine = 80;
    if (count == 0) return;
    std::vector<std::size_t> longest(count, 0);
    bool too_long = false;
    std::string text;
    common::tables::each_row(table, [&](const ast::Row& r, std::size_t) {
      std::size_t total = 0, joined = 0;
      // Cells past the columns join the last one's line.
      for (std::size_t i = 0; i < r.cells.size(); ++i) {
        std::size_t n = 0;
        for (const ast::Block& b : r.cells[i].content) {
          const ast::Inlines* xs = paragraph_text(b);
          if (!xs) continue;
          text.clear();
          shown_text(*xs, text);
          n = std::max(n, common::width::display_width(text));
        }
        total += n + 2;
        const std::size_t column = std::min(i, count - 1);
        if (i >= count) n += joined + 1;
        if (i + 1 >= count) joined = n;
        longest[column] = std::max(longest[column], std::min(n, kLine));
      }
      too_long = too_long || total > kLine;
    });
    if (!too_long) return;
    paragraph_columns = true;
    double sum = 0;
    for (std::size_t& n : longest) sum += static_cast<double>(n = std::max<std::size_t>(n, 4));
    for (std::size_t i = 0; i < count; ++i) widths[i] = static_cast<double>(longest[i]) / sum;
  }

  // "(\linewidth - N\tabcolsep) * \real{" without the width.
  std::string linewidth_prefix() const {
    std::size_t n = count == 0 ? 0 : 2 * (count - 1);
    return "(\\linewidth - " + std::to_string(n) + "\\tabcolsep) * \\real{";
  }

  std::string colspec() const {
    std::string out = "@{}\n";
    std::string prefix = linewidth_prefix();
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += '\n';
      out.append("  >{").append(align_command(alignments[i])).append("\\arraybackslash}p{");
      out.append(prefix).append(four_decimals(widths[i])).append("}}");
    }
    out += "@{}";
    return out;
  }

  // The alignment a cell shows: its own, or its column's when it has none.
  Alignment effective(Alignment cell, std::size_t column) const {
    if (cell != Alignment::AlignDefault) return cell;
    return column < count ? alignments[column] : Alignment::AlignDefault;
  }
};

// How many lines a row's cells take at their columns' widths, roughly: a
// row is one box, which does not break across pages, and what a row taller
// than a page holds past the page's foot is lost. The count stops at a
// page's worth; a row of more nodes, or nested deeper, than a page could
// show counts as a page. So nested tables, each counting what they hold,
// stay linear.
class RowHeight {
 public:
  static constexpr std::size_t kPageLines = 45;
  // Characters of a line of the page's width.
  static constexpr double kLineChars = 72;

  // Whether some row of the table passes a page.
  bool tall(const ast::Table& table, const ColumnPlan& plan) {
    bool found = false;
    common::tables::each_row(table, [&](const ast::Row& r, std::size_t) {
      if (found) return;
      visited_ = 0;
      found = row_lines(r, plan.count, plan.widths, kLineChars) >= kPageLines;
    });
    return found;
  }

 private:
  static constexpr std::size_t kNodes = 4000;
  static constexpr std::size_t kDepth = 64;

  bool spent() const { return visited_ >= kNodes; }

  std::size_t row_lines(const ast::Row& r, std::size_t count, const std::vector<double>& widths, double chars) {
    std::size_t most = 0, column = 0;
    for (const ast::Cell& cell : r.cells) {
      if (spent()) return kPageLines;
      const std::size_t span = static_cast<std::size_t>(std::max(cell.col_span, 1));
      double share = 0;
      for (std::size_t c = column; c < column + span && c < count; ++c) share += widths[c];
      column += span;
      if (share <= 0) share = count ? 1.0 / static_cast<double>(count) : 1.0;
      most = std::max(most, blocks_lines(cell.content, std::max(8.0, share * chars)));
      if (most >= kPageLines) break;
    }
    return most;
  }

  std::size_t blocks_lines(const ast::Blocks& blocks, double chars) {
    if (depth_ >= kDepth) return kPageLines;
    ++depth_;
    std::size_t n = core::stack::ensure_writer_stack([&] {
      std::size_t lines = 0;
      for (const Block& b : blocks) {
        if (lines >= kPageLines || spent()) return kPageLines;
        lines += block_lines(b, chars);
      }
      return lines;
    });
    --depth_;
    return n;
  }

  std::size_t text_lines(const ast::Inlines& xs, double chars) {
    // Only as much text as a page holds is measured.
    const std::size_t cap = static_cast<std::size_t>(chars * kPageLines);
    std::size_t width = 0;
    std::vector<const ast::Inlines*> stack{&xs};
    while (!stack.empty() && width < cap && !spent()) {
      const ast::Inlines* list = stack.back();
      stack.pop_back();
      for (const ast::Inline& x : *list) {
        ++visited_;
        if (const auto* str = x.get_if<ast::Inline::Str>()) width += str->text.size();
        else if (x.kind() == ast::Inline::Kind::Space || x.kind() == ast::Inline::Kind::SoftBreak) ++width;
        else if (x.kind() == ast::Inline::Kind::LineBreak) width += static_cast<std::size_t>(chars);
        else if (x.kind() != ast::Inline::Kind::Note && x.kind() != ast::Inline::Kind::Image && x.children())
          stack.push_back(x.children());
        if (width >= cap) break;
      }
    }
    return 1 + static_cast<std::size_t>(static_cast<double>(width) / chars);
  }

  std::size_t block_lines(const Block& b, double chars) {
    ++visited_;
    if (const auto* p = b.get_if<Block::Plain>()) return text_lines(p->content, chars);
    if (const auto* p = b.get_if<Block::Para>()) return text_lines(p->content, chars);
    if (const auto* h = b.get_if<Block::Header>()) return text_lines(h->content, chars);
    if (const auto* c = b.get_if<Block::CodeBlock>()) {
      std::string_view t = c->text.view();
      return 1 + static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    }
    if (const auto* l = b.get_if<Block::LineBlock>()) return l->lines.size();
    if (const auto* q = b.get_if<Block::BlockQuote>()) return blocks_lines(q->content, chars);
    if (const auto* d = b.get_if<Block::Div>()) return blocks_lines(d->content, chars);
    if (const auto* f = b.get_if<Block::Figure>()) return blocks_lines(f->content, chars);
    if (const auto* l = b.get_if<Block::BulletList>()) return items_lines(l->items, chars);
    if (const auto* l = b.get_if<Block::OrderedList>()) return items_lines(l->items, chars);
    if (const auto* l = b.get_if<Block::DefinitionList>()) {
      std::size_t n = 0;
      for (const auto& item : l->items) {
        if (n >= kPageLines || spent()) return kPageLines;
        n += text_lines(item.term, chars);
        for (const ast::Blocks& d : item.definitions) n += blocks_lines(d, chars);
      }
      return n;
    }
    if (const auto* tb = b.get_if<Block::Table>()) {
      // A nested table: its rows one under another, each as tall as its
      // tallest cell.
      const ast::Table& t = *tb->table;
      const bool given = std::any_of(t.colspecs.begin(), t.colspecs.end(), has_explicit_width);
      std::vector<double> widths =
          given ? common::tables::fitted_column_widths(t.colspecs)
                : std::vector<double>(t.colspecs.size(), 1.0 / static_cast<double>(t.colspecs.size()));
      // Its rules take a line.
      std::size_t n = 1;
      common::tables::each_row(t, [&](const ast::Row& r, std::size_t) {
        if (n < kPageLines && !spent())
          n += std::max<std::size_t>(1, core::stack::ensure_writer_stack(
                                            [&] { return row_lines(r, widths.size(), widths, chars); }));
      });
      return n;
    }
    return 1;
  }

  std::size_t items_lines(const std::vector<ast::Blocks>& items, double chars) {
    std::size_t n = 0;
    for (const ast::Blocks& item : items) {
      if (n >= kPageLines || spent()) return kPageLines;
      n += blocks_lines(item, chars);
    }
    return n;
  }

  std::size_t visited_ = 0;
  std::size_t depth_ = 0;
};

// A row laid into lines as its words come: forced breaks kept, spaces
// broken at the column width when wrapping automatically. Texts with no
// space between them are one word (a prefix or suffix glued to a cell's
// text); a word is written once the next word starts, since the row's end
// may still be glued to it. Texts are views into strings the row keeps
// until it is filled, so nested content is not copied word by word.
class RowFiller {
 public:
  RowFiller(const RenderSettings& settings, std::string& out)
      : out_(out), columns_(settings.columns), wrapping_(settings.wrap == core::WrapMode::Auto) {}

  void text(std::string_view t) {
    ++count_;
    ends_in_space_ = false;
    if (!word_.empty() && !space_) {
      word_.push_back(t);
      return;
    }
    flush();
    word_line_start_ = line_start_;
    word_space_ = space_;
    line_start_ = space_ = false;
    word_.push_back(t);
  }
  void space() {
    ++count_;
    space_ = ends_in_space_ = true;
  }
  void line_break() {
    ++count_;
    ends_in_space_ = false;
    flush();
    out_ += '\n';
    line_start_ = true;
    space_ = false;
    column_ = 0;
  }
  // The row's end: trailing spaces dropped, one kept where the last cell
  // ended in one.
  void finish(bool last_cell_ends_in_space) {
    space_ = last_cell_ends_in_space;
    text(" \\\\");
    flush();
    out_ += '\n';
  }
  std::size_t count() const { return count_; }
  bool ends_in_space() const { return ends_in_space_; }
  void reserve(std::size_t more) {
    if (out_.capacity() < out_.size() + more) out_.reserve(std::max(out_.size() + more, 2 * out_.capacity()));
  }

 private:
  void flush() {
    if (word_.empty()) return;
    if (wrapping_) {
      std::size_t w = 0;
      for (std::string_view t : word_) w += common::width::display_width(t);
      if (word_line_start_) {
        column_ = w;
      } else if (word_space_) {
        if (column_ + 1 + w <= columns_) {
          out_ += ' ';
          column_ += 1 + w;
        } else {
          out_ += '\n';
          column_ = w;
        }
      } else {
        column_ += w;
      }
    } else if (word_space_ && !word_line_start_) {
      out_ += ' ';
    }
    for (std::string_view t : word_) out_.append(t);
    word_.clear();
  }

  std::string& out_;
  std::size_t columns_;
  bool wrapping_;
  bool line_start_ = true, space_ = false;
  std::size_t column_ = 0;
  std::vector<std::string_view> word_;
  bool word_line_start_ = false, word_space_ = false;
  std::size_t count_ = 0;
  bool ends_in_space_ = false;
};

// Lines become words: a forced break between lines, a breakable space
// between words; the leading spaces of a line stay in front of its first
// word. Text fed in parts continues the current line.
class Tokenizer {
 public:
  explicit Tokenizer(RowFiller& out) : out_(out) {}

  void feed(std::string_view s) {
    std::size_t start = 0;
    while (true) {
      std::size_t nl = s.find('\n', start);
      line_part(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      out_.line_break();
      in_words_ = false;
      lead_.clear();
      start = nl + 1;
    }
  }

 private:
  void text(std::string_view t) { out_.text(t); }

  void line_part(std::string_view part) {
    if (!in_words_) {
      std::size_t lead = part.find_first_not_of(' ');
      if (lead == std::string_view::npos) {
        // Only spaces so far: they count only if a word follows.
        if (!part.empty()) lead_.push_back(part);
        return;
      }
      for (std::string_view l : lead_) text(l);
      lead_.clear();
      in_words_ = true;
      std::size_t sp = part.find(' ', lead);
      text(part.substr(0, sp));
      if (sp == std::string_view::npos) return;
      part = part.substr(sp);
    }
    std::size_t w = 0;
    bool first = true;
    while (true) {
      std::size_t sp = part.find(' ', w);
      std::string_view word = part.substr(w, sp == std::string_view::npos ? std::string_view::npos : sp - w);
      if (!first) out_.space();
      if (!word.empty()) text(word);
      first = false;
      if (sp == std::string_view::npos) break;
      w = sp + 1;
    }
  }

  RowFiller& out_;
  bool in_words_ = false;
  std::vector<std::string_view> lead_;
};

// Strings a row's tokens point into; a deque keeps them in place as it grows.
using Kept = std::deque<std::string>;

std::string_view keep(Kept& kept, std::string s) { return kept.emplace_back(std::move(s)); }

struct SectionContext {
  const RenderSettings& settings;
  const ColumnPlan& plan;
  bool is_head;
};

std::string render_inlines_flat(const ast::Inlines& inlines, const RenderSettings& settings) {
  Pieces pieces;
  pieces.reserve(2 * inlines.size() + 4);
  if (starts_with_line_break(inlines)) pieces.push_back(Piece::text(std::string(kLeaveVmode)));
  // A cell line is one box: display math is written inline.
  InlineFlags flags;
  flags.one_line = true;
  for (const ast::Inline& i : inlines) push_inline(i, pieces, settings, flags);
  return flatten_pieces(pieces);
}

// Whether a cell's lines are set one box each: text with line breaks in a
// column of natural width, unless its markup, opened again on every line,
// would outgrow the cell; that cell is set in a minipage, as in a column of
// given width.
bool boxed_lines(const ast::Inlines& text, const ColumnPlan& plan) {
  constexpr std::size_t kBudget = core::limits::kLatexCellReopenedMarkup;
  return plan.paragraph_columns && !plan.explicit_widths && has_line_break(text) &&
         reopened_markup(text, kBudget) <= kBudget;
}

std::string cell_content(const ast::Cell& cell, const SectionContext& ctx, bool spanning) {
  if (cell.content.empty()) return {};
  // \multicolumn and \multirow read a spanning cell as their argument.
  RenderSettings settings = ctx.settings;
  settings.in_argument = settings.in_argument || spanning;
  settings.in_cell = true;
  if (const ast::Inlines* text = single_text_block(cell)) {
    if (boxed_lines(*text, ctx.plan)) {
      // Lines of a cell in a column of natural width: one box per line. A
      // break inside markup cuts the markup too, since a line break inside a
      // group would end the table row.
      std::string out = "\\vtop{";
      for (const ast::Inlines& line : split_lines(*text)) {
        out += "\\hbox{\\strut ";
        out += render_inlines_flat(line, settings);
        out += '}';
      }
      out += '}';
      return out;
    }
    std::string s = render_inlines_flat(*text, settings);
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    return s;
  }
  RenderSettings inner = settings;
  inner.list_depth = 0;
  inner.in_box = true;
  ++inner.nest.table_depth;
  std::string out = render_blocks(cell.content, inner);
  // A verbatim environment's end line takes nothing after it.
  for (std::string_view end : {"\\end{verbatim}", "\\end{Verbatim}", "\\end{lstlisting}"})
    if (out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0) {
      out += '\n';
      break;
    }
  return out;
}

// The minipage's opening line and its closing text, around the content.
std::string minipage_open(const ast::Cell& cell, std::size_t pos, const SectionContext& ctx) {
  std::string out = "\\begin{minipage}[";
  out += ctx.is_head ? 'b' : 't';
  out += "]{\\linewidth}";
  out.append(align_command(ctx.plan.effective(cell.alignment, pos)));
  return out;
}

std::string_view minipage_close(std::string_view content) {
  // A closing line break needs a strut to keep the last line's depth.
  if (content.find("\\\\") != std::string_view::npos) return "\\strut\n\\end{minipage}";
  return "\n\\end{minipage}";
}

// The cell's words given to the row; returns whether they end in a space.
bool fill_cell(const ast::Cell& cell, grid::Placement place, const SectionContext& ctx, RowFiller& row, Kept& kept) {
  const ColumnPlan& plan = ctx.plan;
  std::string_view content = keep(kept, cell_content(cell, ctx, cell.row_span >= 2 || place.span > 1));
  // A line break in a paragraph column would end the table row; inside a
  // minipage it breaks the line, as it does for blocks.
  const ast::Inlines* text = single_text_block(cell);
  bool boxed = !cell.content.empty() && (!text || has_line_break(*text));
  // In a column span a line break would end the row as well, paragraph
  // column or not.
  // So does a break in blocks, where "\\\\" ends the row: a minipage gives
  // it back its meaning.
  bool has_break = plan.paragraph_columns && content.find("\\\\") != std::string_view::npos;
  // Lines too deep in markup to box one by one take a minipage as well.
  bool deep_lines = text && plan.paragraph_columns && !plan.explicit_widths && has_line_break(*text) &&
                    !boxed_lines(*text, plan);
  bool spanned_break = has_break && (place.span > 1 || !text || deep_lines);
  bool minipage = (plan.explicit_widths && (ctx.is_head || boxed)) || spanned_break;

  Alignment align = plan.effective(cell.alignment, place.start);
  row.reserve(content.size() + 64);
  if (place.span > 1) {
    std::string column_format = place.start == 0 ? "@{}" : "";
    if (plan.paragraph_columns) {
      double sum = 0;
      for (std::size_t c = place.start; c < place.start + place.span && c < plan.count; ++c) sum += plan.widths[c];
      column_format.append(">{").append(align_command(align)).append("\\arraybackslash}p{").append(plan.linewidth_prefix());
      column_format.append(four_decimals(sum)).append("} + ").append(std::to_string(2 * place.span - 2)).append("\\tabcolsep}");
    } else {
      column_format += align_letter(align);
    }
    if (place.start + place.span == plan.count) column_format += "@{}";
    row.text(keep(kept, "\\multicolumn{" + std::to_string(place.span) + "}{" + column_format + "}{%"));
    row.line_break();
  }
  if (cell.row_span >= 2) {
    // "*" sets the cell in one line, where paragraphs of a paragraph
    // column cannot go; "=" takes the column's width.
    std::string prefix = "\\multirow{" + std::to_string(cell.row_span) + "}{" + (plan.paragraph_columns ? "=" : "*") + "}{";
    // Right-aligned cells take the command their column format uses.
    if (align == Alignment::AlignCenter) prefix += "\\centering\\arraybackslash ";
    else if (align == Alignment::AlignRight) prefix += "\\raggedleft\\arraybackslash ";
    // Glued to the cell's first word, its space included.
    row.text(keep(kept, std::move(prefix)));
  }
  const std::size_t first = row.count();
  {
    Tokenizer lines(row);
    if (minipage) {
      lines.feed(keep(kept, minipage_open(cell, place.start, ctx)));
      if (!content.empty()) {
        lines.feed("\n");
        lines.feed(content);
      }
      lines.feed(minipage_close(content));
    } else {
      lines.feed(content);
    }
  }
  bool ends_in_space = row.count() > first && row.ends_in_space();
  if (cell.row_span >= 2) row.text("}");
  if (place.span > 1) row.text("}");
  return ends_in_space && cell.row_span < 2 && place.span <= 1;
}

// The row's last placed cell holding the words of the cells after it, which
// run past the table's columns and find no place of their own. In columns
// of natural width every cell is one line of text, and they join as words.
ast::Cell with_left_out(const ast::Row& row, std::size_t placed, bool paragraph_columns) {
  ast::Cell merged = row.cells[placed - 1];
  if (paragraph_columns) {
    for (std::size_t i = placed; i < row.cells.size(); ++i)
      merged.content.insert(merged.content.end(), row.cells[i].content.begin(), row.cells[i].content.end());
    return merged;
  }
  ast::Inlines words;
  for (std::size_t i = placed - 1; i < row.cells.size(); ++i) {
    const ast::Inlines* text = single_text_block(row.cells[i]);
    if (!text || text->empty()) continue;
    if (!words.empty()) words.push_back(ast::Inline::space());
    words.insert(words.end(), text->begin(), text->end());
  }
  merged.content.clear();
  if (!words.empty()) merged.content.push_back(Block::plain(std::move(words)));
  return merged;
}

// The row's line (or lines), ending in a line feed, appended to out.
void render_row(const ast::Row& row, const std::vector<grid::Placement>& places, const SectionContext& ctx,
                std::string& out) {
  std::size_t total = 0;
  for (const grid::Placement& p : places) total = std::max(total, p.start + std::max<std::size_t>(p.span, 1));
  if (total == 0) {
    out += " \\\\\n";
    return;
  }
  std::size_t cells = std::min(row.cells.size(), places.size());
  Kept kept;
  RowFiller filler(ctx.settings, out);
  std::size_t cursor = 0, pos = 0;
  bool last_cell_ends_in_space = false;
  while (pos < total) {
    if (pos > 0) {
      filler.space();
      filler.text("&");
      filler.space();
    }
    if (cursor < cells && places[cursor].start == pos) {
      const bool last = cursor + 1 == cells && row.cells.size() > cells;
      last_cell_ends_in_space =
          fill_cell(last ? with_left_out(row, cells, ctx.plan.paragraph_columns) : row.cells[cursor], places[cursor],
                    ctx, filler, kept);
      pos += std::max<std::size_t>(places[cursor].span, 1);
      ++cursor;
    } else {
      last_cell_ends_in_space = false;
      ++pos;
    }
  }
  filler.finish(last_cell_ends_in_space);
}

// The section's rows, each ending in a line feed.
std::string render_section(std::span<const ast::Row* const> rows, const ColumnPlan& plan, bool is_head,
                           const RenderSettings& settings) {
  grid::RowPlacements placed = grid::place_columns(rows, plan.count);
  SectionContext ctx{settings, plan, is_head};
  static const std::vector<grid::Placement> none;
  auto places = [&](std::size_t i) -> const std::vector<grid::Placement>& {
    return i < placed.size() ? placed[i] : none;
  };
  std::string out;
  for (std::size_t i = 0; i < rows.size();) {
    // A row covered whole by row spans from above has no place for its
    // cells: they join the last cell of the row above, and it keeps its
    // line, which the spans count.
    std::size_t covered = i + 1;
    while (!places(i).empty() && covered < rows.size() && places(covered).empty() && !rows[covered]->cells.empty())
      ++covered;
    if (covered == i + 1) {
      render_row(*rows[i], places(i), ctx, out);
    } else {
      ast::Row joined = *rows[i];
      for (std::size_t k = i + 1; k < covered; ++k)
        joined.cells.insert(joined.cells.end(), rows[k]->cells.begin(), rows[k]->cells.end());
      render_row(joined, places(i), ctx, out);
      for (std::size_t k = i + 1; k < covered; ++k) render_row(*rows[k], none, ctx, out);
    }
    i = covered;
  }
  return out;
}

void head_block(std::string& out, const std::string& head, std::string_view end_marker) {
  out += "\\toprule\\noalign{}\n";
  out += head;
  if (!head.empty()) out += "\\midrule\\noalign{}\n";
  out.append(end_marker);
  out += '\n';
}

// \caption reads its text as an argument, where a note's blank line is an
// error.
InlineFlags argument_flags() {
  InlineFlags flags;
  flags.in_argument = true;
  return flags;
}

// The long caption's paragraphs, one line each; other blocks are skipped.
void push_caption_lines(const ast::Caption& cap, Pieces& pieces, const RenderSettings& settings) {
  bool first = true;
  for (const Block& b : cap.long_caption) {
    const ast::Inlines* content = paragraph_text(b);
    if (!content) continue;
    // Set above a tabular, the caption may open a paragraph, where a break
    // first has no line to end. The paragraphs are joined by a break, which
    // gets a strut after a break that ends one (ragged text, centred text
    // and Beamer refuse an empty line).
    if (first && starts_with_line_break(*content)) pieces.push_back(Piece::text(std::string(kLeaveVmode)));
    if (!first) push_inline(ast::Inline(ast::Inline::LineBreak{}), pieces, settings, argument_flags());
    first = false;
    push_inlines(*content, pieces, settings, argument_flags());
  }
}

// The caption's paragraphs as the list of tables shows them, which cannot
// take a note: without their notes.
std::string listed_caption(const ast::Caption& cap, const RenderSettings& settings) {
  InlineFlags line;
  line.one_line = line.no_soul = line.in_hbox = true;
  if (cap.short_caption) return inlines_to_string(short_title(*cap.short_caption), settings, line);
  std::string out;
  for (const Block& b : cap.long_caption) {
    const ast::Inlines* content = paragraph_text(b);
    if (!content) continue;
    if (!out.empty()) out += ' ';
    out += inlines_to_string(short_title(*content), settings, line);
  }
  return out;
}

bool caption_has_note(const ast::Caption& cap) {
  auto any = [](const ast::Inlines& xs) { return std::any_of(xs.begin(), xs.end(), contains_note); };
  if (cap.short_caption && any(*cap.short_caption)) return true;
  for (const Block& b : cap.long_caption) {
    if (const ast::Inlines* text = paragraph_text(b); text && any(*text)) return true;
  }
  return false;
}

std::string caption_text(const ast::Table& table, const RenderSettings& settings) {
  const ast::Caption& cap = table.caption;
  std::string open = "\\caption";
  if (caption_has_note(cap)) {
    open += optional_argument(listed_caption(cap, settings));
  } else if (cap.short_caption) {
    Pieces short_pieces;
    push_inlines(*cap.short_caption, short_pieces, settings, argument_flags());
    open += optional_argument(flatten_pieces(short_pieces));
  }
  open += '{';
  Pieces pieces;
  pieces.push_back(Piece::text(std::move(open)));
  const std::size_t queued = settings.note_queue ? settings.note_queue->roots.size() : 0;
  push_caption_lines(cap, pieces, settings);
  // A caption longer than a line is set twice (once to measure it): its
  // marks put the counter back, and move it on once after it, for the
  // marks after it.
  const std::int64_t marks =
      settings.note_queue ? static_cast<std::int64_t>(settings.note_queue->roots.size() - queued) : 0;
  pieces.push_back(Piece::text(counter_moved(-marks)));
  std::string close = "}";
  if (!table.attr.identifier.empty()) close += "\\label{" + to_label(table.attr.identifier.view()) + "}";
  close += "\\tabularnewline";
  if (marks) close += "\n\\noalign{" + counter_moved(marks) + "}";
  pieces.push_back(Piece::text(std::move(close)));
  return common::fill::fill_offset(pieces, settings.columns, 0, settings.wrap);
}

// A table where a longtable cannot go (a note, a table cell): a tabular,
// its caption a line above it.
std::string boxed_caption(const ast::Table& table, const RenderSettings& settings) {
  Pieces pieces;
  push_caption_lines(table.caption, pieces, settings);
  return common::fill::fill_offset(pieces, settings.columns, 0, settings.wrap);
}

std::string boxed_table(const ast::Table& table, const std::string& caption, const std::string& column_format,
                        const std::string& head, std::string body, const std::string& foot) {
  std::string out;
  if (!table.attr.identifier.empty()) out += phantom_label(table.attr.identifier.view()) + "\n";
  if (!caption.empty()) out += caption + "\n\n";
  // Bottom-aligned, so that in a frame footnote the table rises into the
  // slide instead of hanging below its edge.
  out += "\\begin{tabular}[b]{" + column_format + "}\n\\toprule\\noalign{}\n";
  out += head;
  if (!head.empty()) out += "\\midrule\\noalign{}\n";
  // The body holds the nested tables: it is written in place, the opening
  // moved in front of it, rather than copied after the opening.
  body.insert(0, out);
  if (!foot.empty()) {
    body += "\\midrule\\noalign{}\n";
    body += foot;
  }
  body += "\\bottomrule\\noalign{}\n\\end{tabular}";
  return body;
}

// A table with a row taller than a page, as its cells' blocks one after
// another in reading order (the caption first): text that breaks across
// pages, where the row's box would be cut at the page's foot.
std::string unrolled_table(const ast::Table& table, const RenderSettings& settings) {
  std::string body;
  auto add = [&](std::string text) {
    if (text.empty()) return;
    if (!body.empty()) body += "\n\n";
    body += text;
  };
  Pieces pieces;
  push_caption_lines(table.caption, pieces, settings);
  add(common::fill::fill_offset(pieces, settings.columns, 0, settings.wrap));
  common::tables::each_row(table, [&](const ast::Row& r, std::size_t) {
    for (const ast::Cell& cell : r.cells) add(render_blocks(cell.content, settings));
  });
  if (table.attr.identifier.empty()) return body;
  return phantom_label(table.attr.identifier.view()) + "\n" + body;
}

}  // namespace

std::string render_table(const ast::Table& table, const RenderSettings& given) {
  RenderSettings settings = given;
  settings.list_depth = 0;
  ColumnPlan plan(table);
  if (RowHeight().tall(table, plan)) return unrolled_table(table, given);

  std::vector<const ast::Row*> head_rows, body_rows, foot_rows;
  for (const ast::Row& r : table.head.rows) head_rows.push_back(&r);
  for (const ast::TableBody& b : table.bodies) {
    for (const ast::Row& r : b.head) body_rows.push_back(&r);
    for (const ast::Row& r : b.body) body_rows.push_back(&r);
  }
  for (const ast::Row& r : table.foot.rows) foot_rows.push_back(&r);
  const bool boxed = settings.in_box || settings.in_argument;
  if (!boxed) settings.in_longtable_cell = true;
  bool captioned = !table.caption.long_caption.empty();
  // The caption and the head are boxes that keep no footnote: their notes
  // leave marks, and their texts follow the table. The head is set again
  // on later pages, without them.
  NoteQueue notes;
  notes.in_argument = true;
  RenderSettings marking = settings;
  if (!boxed && settings.flavour == LatexFlavour::Latex) marking.note_queue = &notes;
  // Rendered in the order they are set, which is the order of their marks.
  std::string caption = !captioned ? std::string()
                        : boxed    ? boxed_caption(table, settings)
                                   : caption_text(table, marking);
  std::string head = render_section(head_rows, plan, true, marking);
  std::string repeated_head;
  if (captioned && !notes.roots.empty()) {
    RenderSettings plain = settings;
    plain.notes_left_out = true;
    repeated_head = render_section(head_rows, plan, true, plain);
  }
  // A longtable's foot is set before its body, and is a box as well.
  const bool foot_first = !boxed && settings.flavour == LatexFlavour::Latex;
  std::string foot, body;
  if (foot_first) foot = render_section(foot_rows, plan, false, marking);
  // The texts after the table are numbered back from the counter, so the
  // body's notes then leave marks too.
  body = render_section(body_rows, plan, false, notes.roots.empty() ? settings : marking);
  if (!foot_first) foot = render_section(foot_rows, plan, false, settings);

  std::string column_format;
  if (plan.paragraph_columns) {
    column_format = plan.colspec();
  } else if (plan.count == 0) {
    column_format = "@{}l@{}";
  } else {
    column_format = "@{}";
    for (Alignment a : plan.alignments) column_format += align_letter(a);
    column_format += "@{}";
  }

  if (boxed) return boxed_table(table, caption, column_format, head, std::move(body), foot);
  std::string out;
  if (!captioned) out += "{\\def\\LTcaptype{none} % do not increment counter\n";
  out += "\\begin{longtable}[]{" + column_format + "}\n";
  if (captioned) {
    out += caption;
    out += '\n';
    head_block(out, head, "\\endfirsthead");
  }
  head_block(out, repeated_head.empty() ? head : repeated_head, "\\endhead");
  if (foot_first) {
    if (!foot.empty()) {
      out += "\\midrule\\noalign{}\n";
      out += foot;
    }
    out += "\\bottomrule\\noalign{}\n\\endlastfoot\n";
    out += body;
  } else {
    out += body;
    if (!foot.empty()) {
      out += "\\midrule\\noalign{}\n";
      out += foot;
    }
    out += "\\bottomrule\\noalign{}\n";
  }
  out += "\\end{longtable}";
  if (!captioned) out += "\n}";
  if (!notes.roots.empty()) out += "\n" + float_note_texts(notes, notes.roots.size());
  return out;
}

}  // namespace velorin::writers::latex
