#include "readers/man/tables.hpp"

#include <deque>

#include "readers/common/inline_text.hpp"
#include "readers/man/requests.hpp"

namespace velorin::readers::man::tables {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_end(s);
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  return s;
}

// The text a line of a text block adds to its cell: requests other than the
// font ones only shape the block, and the font ones become font escapes
// for the cell's inline reading.
std::string block_line_text(std::string_view line) {
  auto parts = requests::control_parts(line);
  if (!parts) return std::string(line);
  if (requests::is_comment_line(line)) return {};
  std::vector<std::string> args = requests::split_args(parts->args);
  auto font_of = [](inline_::Font f) {
    return f == inline_::Font::Bold ? "\\fB" : f == inline_::Font::Italic ? "\\fI" : "\\fR";
  };
  std::string out;
  const requests::Request* r = requests::find_request(parts->name);
  if (r && r->action == requests::Action::Font) {
    out = font_of(r->first);
    for (std::size_t k = 0; k < args.size(); ++k) out += (k ? " " : "") + args[k];
    out += "\\fR";
  } else if (r && r->action == requests::Action::Alternating) {
    for (std::size_t k = 0; k < args.size(); ++k) out += font_of(k % 2 ? r->second : r->first) + args[k];
    out += "\\fR";
  } else if (r && ((r->action == requests::Action::Paragraph && parts->name != "TQ") || parts->name == "IP")) {
    // A paragraph or an indented one inside the block sets the body font
    // again: a bold column's ".PP" / "Operator" is roman, while the mark
    // of ".IP" keeps the font before it. A tag (".TP", ".TQ") keeps it too.
    out = (parts->name == "IP" && !args.empty() ? args[0] : std::string()) + "\\fR";
  } else if (parts->name == "ft") {
    // The block's font from here on; the block's end restores the one
    // the table runs in.
    out = args.empty() ? "\\fP" : "\\f[" + args[0] + "]";
  }
  return out;
}

// Splits at every occurrence of `tab`.
std::vector<std::string_view> split_at(std::string_view s, std::string_view tab) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t k = s.find(tab, start);
    if (k == std::string_view::npos) break;
    pieces.push_back(s.substr(start, k - start));
    start = k + tab.size();
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

bool is_rule_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty()) return false;
  for (char c : t) {
    if (c != '_' && c != '=') return false;
  }
  return true;
}

// Calls `key` with every character of a format line that is not a width
// or font argument, capitals as small letters, and the font name after an
// "f" (empty for other characters).
template <class Key>
void scan_format(std::string_view line, Key&& key) {
  std::size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i++];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    switch (c) {
      case 'f': {
        // As tbl reads a font name: blanks before it are skipped; "(name)"
        // runs to ")" (or a blank); a digit is a mounting position; any
        // other name is one character, or two unless the second is a
        // blank or the "." that ends the format ("fCWl" is CW, then "l").
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::size_t from = i;
        if (line[i] == '[') {
          std::size_t close = line.find(']', i + 1);
          i = close == std::string_view::npos ? n : close + 1;
          key('f', line.substr(from + 1, (close == std::string_view::npos ? n : close) - from - 1));
          break;
        }
        if (line[i] == '(') {
          ++from;
          while (++i < n && line[i] != ')' && line[i] != ' ' && line[i] != '\t') {
          }
          key('f', line.substr(from, i - from));
          if (i < n && line[i] == ')') ++i;
          break;
        }
        ++i;
        if (!(line[from] >= '0' && line[from] <= '9') && i < n && line[i] != ' ' && line[i] != '\t' &&
            line[i] != '.')
          ++i;
        key('f', line.substr(from, i - from));
        break;
      }
      case 'm':
      case 'p':
      case 'v':
      case 'w':
        if (i < n && line[i] == '(') {
          std::size_t close = line.find(')', i + 1);
          i = close == std::string_view::npos ? n : close + 1;
        } else {
          while (i < n && line[i] >= '0' && line[i] <= '9') ++i;
        }
        break;
      default: key(c, {}); break;
    }
  }
}

std::optional<ast::Alignment> key_alignment(char c) {
  switch (c) {
    case 'a':
    case 'l': return ast::Alignment::AlignLeft;
    case 'c': return ast::Alignment::AlignCenter;
    case 'n':
    case 'r': return ast::Alignment::AlignRight;
    default: return std::nullopt;
  }
}

// The column alignments of one format line.
void read_format_keys(std::string_view line, std::vector<ast::Alignment>& keys) {
  scan_format(line, [&](char c, std::string_view) {
    if (auto a = key_alignment(c)) keys.push_back(*a);
  });
}

// One column entry of a format row: a cell, the cell to its left spanning
// into it ("s"), the cell above spanning down into it ("^"), or a rule
// drawn in place of the cell ("_", "-", "="); and the font its text
// starts in ("b", "i", "fB"...).
struct Entry {
  enum Kind : unsigned char { Text, Right, Down, Rule } kind = Text;
  ast::Alignment align = ast::Alignment::AlignLeft;
  inline_::Font font = inline_::Font::Roman;
  bool fonted = false;  // the format names a font for the cell
};
using FormatRow = std::vector<Entry>;

// Adds the format rows of one line to `rows`: a comma also ends a row.
void read_format_rows(std::string_view line, std::vector<FormatRow>& rows) {
  FormatRow row;
  auto end_row = [&] {
    if (!row.empty()) rows.push_back(std::move(row));
    row.clear();
  };
  // A font modifier follows the key it changes.
  auto set_font = [&](inline_::Font f) {
    if (row.empty()) return;
    row.back().font = f;
    row.back().fonted = true;
  };
  scan_format(line, [&](char c, std::string_view font) {
    if (auto a = key_alignment(c)) row.push_back(Entry{Entry::Text, *a});
    else if (c == 'b') set_font(inline_::Font::Bold);
    else if (c == 'i') set_font(inline_::Font::Italic);
    else if (c == 'f') set_font(inline_::select_font(font).value_or(inline_::Font::Roman));
    else if (c == 's') row.push_back(Entry{Entry::Right, {}});
    else if (c == '^') row.push_back(Entry{Entry::Down, {}});
    else if (c == '_' || c == '-' || c == '=') row.push_back(Entry{Entry::Rule, {}});
    else if (c == ',') end_row();
  });
  end_row();
}

bool all_rules(const FormatRow& row) {
  for (const Entry& e : row) {
    if (e.kind != Entry::Rule) return false;
  }
  return true;
}

bool has_spans(const std::vector<FormatRow>& rows) {
  for (const FormatRow& row : rows) {
    for (const Entry& e : row) {
      if (e.kind == Entry::Right || e.kind == Entry::Down) return true;
    }
  }
  return false;
}

// A data row before it is split into cells: its text, or the cells of a
// row with text blocks (so that a tab inside a block stays text), and the
// format section (".T&" starts a new one) that lays it out.
struct LogicalRow {
  std::string text;
  std::vector<std::string> cells;
  bool blocks = false;
  std::size_t section = 0;
  std::vector<bool> block_cells;  // which of `cells` came from a text block
};

ast::Cell cell_of(ast::Inlines words) {
  // A cell's own blanks around its text are not content.
  auto gap = [](const ast::Inline& in) { return in.kind() == ast::Inline::Kind::Space; };
  while (!words.empty() && gap(words.back())) words.pop_back();
  std::size_t lead = 0;
  while (lead < words.size() && gap(words[lead])) ++lead;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(lead));
  ast::Cell cell;
  if (!words.empty()) cell.content.push_back(ast::Block::plain(std::move(words)));
  return cell;
}

std::string_view font_escape(inline_::Font f) {
  switch (f) {
    case inline_::Font::Bold: return "\\fB";
    case inline_::Font::Italic: return "\\fI";
    case inline_::Font::BoldItalic: return "\\f(BI";
    case inline_::Font::Code: return "\\f(CW";
    case inline_::Font::CodeBold: return "\\f(CB";
    case inline_::Font::CodeItalic: return "\\f(CI";
    default: return "\\fR";
  }
}

// The words a font or alternating macro prints, as cell text in its fonts;
// nothing for any other request, which prints nothing among the rows.
std::optional<std::string> macro_words(std::string_view line) {
  auto parts = requests::control_parts(line);
  if (!parts) return std::nullopt;
  const requests::Request* r = requests::find_request(parts->name);
  if (!r) return std::nullopt;
  const bool alternating = r->action == requests::Action::Alternating;
  if (!alternating && r->action != requests::Action::Font && r->action != requests::Action::SmallType)
    return std::nullopt;
  std::vector<std::string> args = requests::split_args(parts->args);
  if (args.empty()) return std::nullopt;
  std::string out;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (k == 0 || alternating) out += font_escape(alternating && k % 2 ? r->second : r->first);
    if (k > 0 && !alternating) out += ' ';
    out += args[k];
  }
  // The macro leaves the font it found.
  out += alternating ? "\\fR" : "\\fP";
  return out;
}

bool is_block_cell(const LogicalRow& r, std::size_t k) { return k < r.block_cells.size() && r.block_cells[k]; }

// The font the formatter is left in from one cell to the next, across
// rows: "\fBa<tab>b" sets both cells bold. The first cell starts in the
// font running before the table. A cell whose format names a font starts
// in it and leaves roman behind; a text block starts in the running font
// and leaves the carried font as it found it.
class CellFonts {
 public:
  CellFonts(inline_::Strings& strings, inline_::Font running)
      : strings_(strings), running_(running), current_(running), previous_(running) {}

  ast::Cell cell(std::string_view text, const Entry& e, bool block) {
    if (block || e.fonted) {
      ast::Cell c = tbl_cell(text, strings_, e.fonted ? e.font : running_);
      if (!block) current_ = previous_ = inline_::Font::Roman;
      return c;
    }
    return cell_of(inline_::tokenize_carried(text, current_, previous_, strings_));
  }

 private:
  inline_::Strings& strings_;
  inline_::Font running_, current_, previous_;
};

std::vector<std::string_view> row_pieces(const LogicalRow& r, std::string_view tab) {
  if (r.blocks) return {r.cells.begin(), r.cells.end()};
  return split_at(r.text, tab);
}

// Builds the rows of a table whose format spans cells across columns or
// rows. Data entries fill the format entries other than "s", in order, as
// the formatter fills them; a cell spans down where the entry is "^" or the
// data entry is "\^".
class SpannedRows {
 public:
  SpannedRows(std::size_t columns, budget::PaddingBudget& padding, inline_::Strings& strings, inline_::Font running)
      : columns_(columns), padding_(padding), fonts_(strings, running) {}

  // Rows go to `rows` from now on; a span from above does not reach into
  // them (the head's cells stay in the head).
  void start(std::vector<ast::Row>* rows) {
    rows_ = rows;
    above_.clear();
  }

  void add(const LogicalRow& r, std::string_view tab, const FormatRow& format) {
    const std::vector<std::string_view> pieces = row_pieces(r, tab);
    std::vector<ast::Row>& rows = *rows_;
    const std::size_t here = rows.size();
    ast::Row row;
    std::vector<Slot> cur;  // what occupies each column of this row so far
    // Columns without a data entry of their own are made up, and so paid
    // from the filler allowance; when it is spent the row stops at the
    // columns its data fills.
    std::size_t width = columns_;
    if (pieces.size() < width && !padding_.take(width - pieces.size())) width = pieces.size();
    std::size_t next = 0;
    for (std::size_t c = 0; c < width; ++c) {
      Entry e = c < format.size() ? format[c] : Entry{};
      if (e.kind == Entry::Right && c > 0) {
        if (cur.size() > c) continue;
        Slot left = cur[c - 1];
        if (left.row == here) {
          ++row.cells[left.cell].col_span;
          cur.push_back(left);
        } else {
          // The cell to the left comes from above and cannot widen here.
          cur.push_back(Slot{here, row.cells.size(), c});
          row.cells.emplace_back();
        }
        continue;
      }
      const bool block = is_block_cell(r, next);
      std::string_view text = next < pieces.size() ? pieces[next] : std::string_view{};
      ++next;
      if (cur.size() > c) continue;
      const bool down_entry = trim(text) == "\\^";
      if (e.kind == Entry::Down || down_entry) {
        if (c < above_.size() && above_[c].start == c) {
          Slot o = above_[c];
          ast::Cell& cell = rows[o.row].cells[o.cell];
          ++cell.row_span;
          cur.insert(cur.end(), static_cast<std::size_t>(cell.col_span), o);
          continue;
        }
        // Nothing above to continue: an ordinary cell.
        if (down_entry) text = {};
      } else if (e.kind == Entry::Rule) {
        text = {};
      }
      cur.push_back(Slot{here, row.cells.size(), c});
      row.cells.push_back(fonts_.cell(text, e, block));
    }
    rows.push_back(std::move(row));
    above_ = std::move(cur);
  }

 private:
  // A cell by its row and place in the row, and its first column.
  struct Slot {
    std::size_t row, cell, start;
  };
  std::size_t columns_;
  budget::PaddingBudget& padding_;
  CellFonts fonts_;
  std::vector<ast::Row>* rows_ = nullptr;
  std::vector<Slot> above_;
};

}  // namespace

ast::Cell tbl_cell(std::string_view text, inline_::Strings& strings, inline_::Font font) {
  return cell_of(inline_::tokenize(text, font, strings));
}

std::optional<ast::Block> build_tbl(const std::vector<std::string>& region, budget::PaddingBudget& padding,
                                    inline_::Strings& strings, inline_::Font running) {
  std::string tab = "\t";
  std::size_t first = 0;
  if (!region.empty() && trim_end(region[0]).ends_with(";")) {
    std::string_view opts = region[0];
    // "tab(:)", also written "tab (:)".
    for (std::size_t k = opts.find("tab"); k != std::string_view::npos; k = opts.find("tab", k + 3)) {
      std::size_t open = k + 3;
      while (open < opts.size() && opts[open] == ' ') ++open;
      if (open >= opts.size() || opts[open] != '(') continue;
      std::size_t close = opts.find(')', open + 1);
      if (close != std::string_view::npos && close > open + 1) tab = std::string(opts.substr(open + 1, close - open - 1));
      break;
    }
    first = 1;
  }
  if (first >= region.size()) return std::nullopt;
  std::vector<ast::Alignment> keys;
  read_format_keys(region[first], keys);
  if (keys.empty()) return std::nullopt;
  std::size_t close = first;
  while (close < region.size() && !trim_end(region[close]).ends_with(".")) ++close;
  if (close >= region.size()) return std::nullopt;
  // The format rows of every section: the first, then one per ".T&".
  std::vector<std::vector<FormatRow>> formats(1);
  for (std::size_t i = first; i <= close; ++i) read_format_rows(region[i], formats[0]);

  // Logical rows, text blocks folded in.
  std::vector<LogicalRow> rows;
  for (std::size_t i = close + 1; i < region.size(); ++i) {
    // ".T&" brings a new format for the rows after it: its lines, up to
    // the one ending in ".", are no data.
    if (trim(region[i]) == ".T&") {
      formats.emplace_back();
      while (i + 1 < region.size()) {
        ++i;
        read_format_rows(region[i], formats.back());
        if (trim_end(region[i]).ends_with(".")) break;
      }
      continue;
    }
    // A request line among the data (".PP", ".sp") is for the formatter,
    // no row: its name printed as a cell would be text the page never shows.
    // A text macro (".B hello") prints its words, kept as a row of their own.
    if (std::string_view l = region[i];
        l.size() >= 2 && (l[0] == '.' || l[0] == '\'') &&
        ((l[1] >= 'a' && l[1] <= 'z') || (l[1] >= 'A' && l[1] <= 'Z') || l[1] == '\\')) {
      if (auto words = macro_words(l))
        rows.push_back(LogicalRow{{}, {std::move(*words)}, true, formats.size() - 1, {false}});
      continue;
    }
    const std::size_t section = formats.size() - 1;
    std::vector<std::string_view> pieces = split_at(region[i], tab);
    bool has_block = false;
    for (std::string_view p : pieces) has_block = has_block || trim(p) == "T{";
    if (!has_block) {
      rows.push_back(LogicalRow{region[i], {}, false, section, {}});
      continue;
    }
    // Pieces are walked in order; the pieces after a block's "T}" come
    // next, so "T}<tab>T{" opens the next block of the row.
    std::vector<std::string> cells;
    std::vector<bool> block_cells;
    std::deque<std::string_view> todo(pieces.begin(), pieces.end());
    while (!todo.empty()) {
      std::string_view p = todo.front();
      todo.pop_front();
      if (trim(p) != "T{") {
        cells.emplace_back(p);
        block_cells.push_back(false);
        continue;
      }
      std::string block;
      std::size_t j = i + 1;
      bool closed = false;
      for (; j < region.size(); ++j) {
        std::string_view l = region[j];
        std::size_t lead = 0;
        while (lead < l.size() && is_ws(l[lead])) ++lead;
        if (l.substr(lead).starts_with("T}")) {
          closed = true;
          break;
        }
        std::string text = block_line_text(l);
        if (text.empty() && !l.empty()) continue;
        if (!block.empty()) block += ' ';
        block += text;
      }
      cells.push_back(std::move(block));
      block_cells.push_back(true);
      if (closed) {
        std::vector<std::string_view> after = split_at(region[j], tab);
        for (std::size_t k = after.size(); k-- > 1;) todo.push_front(after[k]);
        i = j;
      } else {
        i = region.size() - 1;
      }
    }
    rows.push_back(LogicalRow{{}, std::move(cells), true, section, std::move(block_cells)});
  }

  auto is_rule = [](const LogicalRow& r) { return !r.blocks && is_rule_line(r.text); };
  const bool head = rows.size() >= 2 && is_rule(rows[1]);
  bool spans = false;
  for (const auto& f : formats) spans = spans || has_spans(f);
  for (std::size_t k = 0; k < rows.size() && !spans; ++k) {
    for (std::string_view p : row_pieces(rows[k], tab)) spans = spans || trim(p) == "\\^";
  }

  // Each data row takes the next format row of its section, the last one
  // repeating; rule rows of the format draw a line and take no data.
  std::vector<std::size_t> next(formats.size(), 0);
  const FormatRow none;
  auto format_for = [&](std::size_t section) -> const FormatRow& {
    const std::vector<FormatRow>& f = formats[section];
    if (f.empty()) return none;
    std::size_t& k = next[section];
    while (k + 1 < f.size() && all_rules(f[k])) ++k;
    const FormatRow& r = f[k];
    if (k + 1 < f.size()) ++k;
    return r;
  };

  ast::Table t;
  ast::TableBody body;
  if (!spans) {
    // Columns as the first format line gives them; other format rows do
    // not change the layout of a table without spans, only the fonts of
    // their row's cells.
    for (ast::Alignment a : keys) t.colspecs.push_back(ast::ColSpec{a, ast::ColWidth::default_width()});
    CellFonts fonts(strings, running);
    auto make_row = [&](const LogicalRow& r) {
      const FormatRow& format = format_for(r.section);
      const std::vector<std::string_view> pieces = row_pieces(r, tab);
      ast::Row row;
      for (std::size_t k = 0; k < pieces.size() && k < keys.size(); ++k)
        row.cells.push_back(fonts.cell(pieces[k], k < format.size() ? format[k] : Entry{}, is_block_cell(r, k)));
      padding.pad_row(row.cells, keys.size());
      return row;
    };
    if (head) t.head.rows.push_back(make_row(rows[0]));
    for (std::size_t k = head ? 2 : 0; k < rows.size(); ++k) {
      if (!is_rule(rows[k])) body.body.push_back(make_row(rows[k]));
    }
  } else {
    std::size_t columns = 0;
    for (const auto& f : formats) {
      for (const FormatRow& r : f) columns = std::max(columns, r.size());
    }
    // A column aligns as the last format row of the first section sets it
    // (that row lays out every further data row; earlier ones are often a
    // spanning title), else as the nearest row before it, else as a later
    // section.
    std::vector<std::optional<ast::Alignment>> aligns(columns);
    auto take_aligns = [&](const std::vector<FormatRow>& f) {
      for (std::size_t k = f.size(); k-- > 0;) {
        for (std::size_t c = 0; c < f[k].size(); ++c) {
          if (f[k][c].kind == Entry::Text && !aligns[c]) aligns[c] = f[k][c].align;
        }
      }
    };
    for (const auto& f : formats) take_aligns(f);
    for (const auto& a : aligns)
      t.colspecs.push_back(ast::ColSpec{a.value_or(ast::Alignment::AlignDefault), ast::ColWidth::default_width()});

    SpannedRows builder(columns, padding, strings, running);
    if (head) {
      builder.start(&t.head.rows);
      builder.add(rows[0], tab, format_for(rows[0].section));
    }
    builder.start(&body.body);
    for (std::size_t k = head ? 2 : 0; k < rows.size(); ++k) {
      if (!is_rule(rows[k])) builder.add(rows[k], tab, format_for(rows[k].section));
    }
  }
  t.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(t));
}

}  // namespace velorin::readers::man::tables
