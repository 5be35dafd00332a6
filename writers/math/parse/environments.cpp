// Constructs that end with a matching keyword: \begin ... \end environments,
// the rows of \substack, and \left ... \middle ... \right.
#include <algorithm>
#include <iterator>

#include "writers/math/names.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/parse/parser.hpp"
#include "writers/math/fences.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::parse {

namespace {

using Kind = Token::Kind;

enum class EnvResult : std::uint8_t { Matrix, Table, Equation };
enum class EnvExtra : std::uint8_t { None, Columns, ColumnCount };

struct Environment {
  std::string_view name;
  EnvResult result;
  std::uint8_t kind;  // MatrixFence or TableKind
  EnvExtra extra;
  bool bracket;  // takes a bracketed text right after the name
};

constexpr auto M(MatrixFence f) { return static_cast<std::uint8_t>(f); }
constexpr auto T(TableKind k) { return static_cast<std::uint8_t>(k); }

constexpr Environment kEnvironments[] = {
    {"Bmatrix", EnvResult::Matrix, M(MatrixFence::Brace), EnvExtra::None, false},
    {"Bmatrix*", EnvResult::Matrix, M(MatrixFence::Brace), EnvExtra::None, true},
    {"Vmatrix", EnvResult::Matrix, M(MatrixFence::DoubleBar), EnvExtra::None, false},
    {"Vmatrix*", EnvResult::Matrix, M(MatrixFence::DoubleBar), EnvExtra::None, true},
    {"align", EnvResult::Table, T(TableKind::Align), EnvExtra::None, false},
    {"align*", EnvResult::Table, T(TableKind::Align), EnvExtra::None, false},
    {"alignat", EnvResult::Table, T(TableKind::Align), EnvExtra::ColumnCount, false},
    {"alignat*", EnvResult::Table, T(TableKind::Align), EnvExtra::ColumnCount, false},
    {"aligned", EnvResult::Table, T(TableKind::Align), EnvExtra::None, false},
    {"aligned*", EnvResult::Table, T(TableKind::Align), EnvExtra::None, false},
    {"alignedat", EnvResult::Table, T(TableKind::Align), EnvExtra::ColumnCount, false},
    {"alignedat*", EnvResult::Table, T(TableKind::Align), EnvExtra::ColumnCount, false},
    {"array", EnvResult::Table, T(TableKind::Array), EnvExtra::Columns, false},
    {"bmatrix", EnvResult::Matrix, M(MatrixFence::Bracket), EnvExtra::None, false},
    {"bmatrix*", EnvResult::Matrix, M(MatrixFence::Bracket), EnvExtra::None, true},
    {"cases", EnvResult::Table, T(TableKind::Cases), EnvExtra::None, false},
    {"cases*", EnvResult::Table, T(TableKind::Cases), EnvExtra::None, true},
    {"eqnarray", EnvResult::Table, T(TableKind::Eqnarray), EnvExtra::None, false},
    {"eqnarray*", EnvResult::Table, T(TableKind::Eqnarray), EnvExtra::None, false},
    {"equation", EnvResult::Equation, 0, EnvExtra::None, false},
    {"equation*", EnvResult::Equation, 0, EnvExtra::None, false},
    {"flalign", EnvResult::Table, T(TableKind::Flalign), EnvExtra::None, false},
    {"flalign*", EnvResult::Table, T(TableKind::Flalign), EnvExtra::None, false},
    {"flaligned", EnvResult::Table, T(TableKind::Flalign), EnvExtra::None, false},
    {"gather", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, false},
    {"gather*", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, false},
    {"gathered", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, false},
    {"matrix", EnvResult::Matrix, M(MatrixFence::Plain), EnvExtra::None, false},
    {"matrix*", EnvResult::Matrix, M(MatrixFence::Plain), EnvExtra::None, true},
    {"multline", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, false},
    {"multline*", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, false},
    {"multlined", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, false},
    {"pmatrix", EnvResult::Matrix, M(MatrixFence::Paren), EnvExtra::None, false},
    {"pmatrix*", EnvResult::Matrix, M(MatrixFence::Paren), EnvExtra::None, true},
    {"smallmatrix", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, false},
    {"smallmatrix*", EnvResult::Table, T(TableKind::Gather), EnvExtra::None, true},
    {"split", EnvResult::Table, T(TableKind::Align), EnvExtra::None, false},
    {"vmatrix", EnvResult::Matrix, M(MatrixFence::Bar), EnvExtra::None, false},
    {"vmatrix*", EnvResult::Matrix, M(MatrixFence::Bar), EnvExtra::None, true},
};

static_assert(names_ascending(kEnvironments));

// The delimiter form at pos (after Space tokens), consumed; null when the
// token is none.
const DelimForm* read_delim(const TokenList& list, std::size_t& pos, std::size_t end) {
  while (pos < end && list.tokens[pos].is(Kind::Space)) ++pos;
  if (pos >= end) return nullptr;
  const Token t = list.tokens[pos];
  for (const DelimForm& f : kFenceForms) {
    const bool match = f.command.empty() ? t.is_char(f.ch) : t.is(Kind::Command) && list.text(t) == f.command;
    if (match) {
      ++pos;
      return &f;
    }
  }
  return nullptr;
}

// A grid under construction.
struct Grid {
  Rows rows;
  Cells row;
  Atoms cell;

  void close_cell() {
    row.push_back(std::move(cell));
    cell.clear();
  }
  void close_row() {
    close_cell();
    rows.push_back(std::move(row));
    row.clear();
  }
};

}  // namespace

// The argument of a column letter or of a column decoration: a braced
// group, else one token. False when it is missing.
bool Parser::skip_column_arg(std::size_t& pos) {
  skip_spaces(pos);
  if (at_end(pos) || at(pos).is(Kind::Close)) return false;
  if (at(pos).is(Kind::Open)) return skip_group(pos);
  ++pos;
  return true;
}

// The braced column preamble at pos, as columns, rules and
// decorations in order: l, c and r align their column; p, m and b (with
// their width) are left-aligned paragraph columns; | is a rule; > and <
// decorate the column after or before them, @ and ! stand between columns;
// *{n}{cols} repeats cols n times (count and body may each be one token).
// Everything else is ignored. Each item produced costs one unit of work, so
// a huge repeat count fails instead of growing.
bool Parser::read_columns(std::size_t& pos, int depth, std::vector<ColumnItem>& items) {
  using K = ColumnItem::Kind;
  if (depth >= kMaxDepth) return false;
  skip_spaces(pos);
  if (at_end(pos)) return false;
  // An unbraced body of a repeat is one column letter.
  const bool braced = at(pos).is(Kind::Open);
  const std::size_t stop = braced ? end_ : pos + 1;
  if (braced) ++pos;
  while (braced || pos < stop) {
    if (at_end(pos) || !charge()) return false;
    const Token t = at(pos);
    if (t.is(Kind::Close)) {
      if (!braced) return false;
      ++pos;
      return true;
    }
    if (t.is(Kind::Open)) {
      if (!skip_group(pos)) return false;
      continue;
    }
    ++pos;
    if (!t.is(Kind::Char)) continue;
    switch (t.ch()) {
      case 'l': items.push_back({K::Column, ColumnAlign::Left}); break;
      case 'c': items.push_back({K::Column, ColumnAlign::Center}); break;
      case 'r': items.push_back({K::Column, ColumnAlign::Right}); break;
      case 'p':
      case 'm':
      case 'b':
        items.push_back({K::Column, ColumnAlign::Left, true});
        if (!skip_column_arg(pos)) return false;
        break;
      case '|': items.push_back({K::Rule}); break;
      case '@':
      case '!':
      case '>':
      case '<': {
        skip_spaces(pos);
        // Unbraced material fails: the formula stays TeX.
        if (at_end(pos) || !at(pos).is(Kind::Open)) return false;
        const K kind = t.ch() == '>' ? K::Before : t.ch() == '<' ? K::After : K::Between;
        items.push_back({kind, ColumnAlign::Center, false, pos, t.ch() == '@'});
        if (!skip_group(pos)) return false;
        break;
      }
      case '*': {
        // The count: digits in braces, or one token.
        skip_spaces(pos);
        std::size_t count = 0;
        const bool braced_count = !at_end(pos) && at(pos).is(Kind::Open);
        if (braced_count) ++pos;
        while (!at_end(pos) && (at(pos).is(Kind::Number) || at(pos).is(Kind::Space))) {
          if (!charge()) return false;
          const bool digits = at(pos).is(Kind::Number);
          std::string_view n = digits ? text(at(pos)) : std::string_view();
          // Unbraced, the count is the first digit alone (`*3c`, `*{3}c`).
          if (!braced_count) n = n.substr(0, 1);
          for (char d : n) {
            if (d < '0' || d > '9') continue;
            count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(d - '0'), limit_);
          }
          if (!braced_count && digits) {
            // The rest of an unbraced number is the repeated body.
            if (text(at(pos)).size() > 1) return false;
            ++pos;
            break;
          }
          ++pos;
        }
        if (braced_count && (at_end(pos) || !at(pos).is(Kind::Close))) return false;
        if (braced_count) ++pos;
        std::vector<ColumnItem> body;
        if (!read_columns(pos, depth + 1, body)) return false;
        for (std::size_t k = 0; k < count && !body.empty(); ++k) {
          for (const ColumnItem& item : body) {
            if (!charge()) return false;
            items.push_back(item);
          }
        }
        break;
      }
      default: break;
    }
  }
  return true;
}

namespace {

// Declarations a decoration may hold that add no content: math styles, text
// fonts and paragraph alignments (which act in paragraph columns only, as
// math mode ignores them), and glue, kerns and rules with their arguments.
// Spacing the formula reader knows comes from its own spacing table.
struct Declaration {
  std::string_view name;
  enum class What : std::uint8_t { Style, Font, Align, Glue, Dimension, Group, Rule, Nothing } what;
  std::string_view value;
  ColumnAlign align = ColumnAlign::Left;
};

constexpr Declaration kDeclarations[] = {
    {"arraybackslash", Declaration::What::Nothing, ""},
    {"bfseries", Declaration::What::Font, "textbf"},
    {"centering", Declaration::What::Align, "", ColumnAlign::Center},
    {"displaystyle", Declaration::What::Style, "displaystyle"},
    {"extracolsep", Declaration::What::Group, ""},
    {"hfill", Declaration::What::Nothing, ""},
    {"hskip", Declaration::What::Glue, ""},
    {"hspace", Declaration::What::Group, ""},
    {"itshape", Declaration::What::Font, "textit"},
    {"kern", Declaration::What::Dimension, ""},
    {"mdseries", Declaration::What::Font, "textmd"},
    {"mkern", Declaration::What::Dimension, ""},
    {"normalfont", Declaration::What::Font, "textnormal"},
    {"raggedleft", Declaration::What::Align, "", ColumnAlign::Right},
    {"raggedright", Declaration::What::Align, "", ColumnAlign::Left},
    {"rmfamily", Declaration::What::Font, "textrm"},
    {"scriptscriptstyle", Declaration::What::Style, "scriptscriptstyle"},
    {"scriptstyle", Declaration::What::Style, "scriptstyle"},
    {"sffamily", Declaration::What::Font, "textsf"},
    {"slshape", Declaration::What::Font, "textsl"},
    {"textstyle", Declaration::What::Style, "textstyle"},
    {"ttfamily", Declaration::What::Font, "texttt"},
    {"upshape", Declaration::What::Font, "textup"},
    {"vline", Declaration::What::Rule, ""},
    {"vrule", Declaration::What::Rule, ""},
};

static_assert(names_ascending(kDeclarations));

}  // namespace

// The letters of a keyword or unit at p (`plus`, `em`, `fill`), consumed
// when they spell `word`.
bool Parser::take_word(std::size_t& p, std::string_view word) {
  skip_spaces(p);
  std::size_t q = p;
  for (char c : word) {
    if (at_end(q) || !at(q).is_char(static_cast<char32_t>(c))) return false;
    ++q;
  }
  p = q;
  return true;
}

// A TeX dimension at p (`1em`, `-2.5pt`, `5mu`, `\arraycolsep`,
// `0pt plus 1fill`), consumed; false when none is there.
bool Parser::skip_dimension(std::size_t& p, bool glue) {
  static constexpr std::string_view kUnits[] = {"filll", "fill", "fil", "pt", "pc", "in", "bp", "cm", "mm",
                                                "dd", "cc", "sp", "em", "ex", "mu", "px"};
  for (int part = 0; part < 3; ++part) {
    if (part == 1 && !take_word(p, "plus")) part = 2;
    if (part == 2 && !take_word(p, "minus")) break;
    skip_spaces(p);
    while (!at_end(p) && (at(p).is_char('-') || at(p).is_char('+'))) ++p;
    skip_spaces(p);
    if (at_end(p)) return false;
    if (at(p).is(Kind::Command)) {
      ++p;
    } else {
      if (!at(p).is(Kind::Number) && !at(p).is_char('.')) return false;
      while (!at_end(p) && (at(p).is(Kind::Number) || at(p).is_char('.'))) ++p;
      skip_spaces(p);
      if (!at_end(p) && at(p).is(Kind::Command)) {
        ++p;
      } else if (std::none_of(std::begin(kUnits), std::end(kUnits),
                              [&](std::string_view u) { return take_word(p, u); })) {
        return false;
      }
    }
    if (!glue) break;
  }
  return true;
}

// The material of a decoration, the braced group at `group`: when it holds
// declarations, spacing and rules only, the declarations go on the column
// and `rule` tells whether it draws a rule; else the group is read as math
// into `atoms` (when given; else the material is refused) and `content` is
// set.
bool Parser::read_material(std::size_t group, int depth, Column& column, Atoms* atoms, bool& content, bool* rule) {
  content = false;
  std::size_t p = group + 1;
  std::string_view style = column.style;
  std::optional<TextFont> font = column.font;
  ColumnAlign align = column.align;
  bool only_declarations = true, ruled = false;
  while (!at_end(p) && !at(p).is(Kind::Close)) {
    if (!charge()) return false;
    const Token t = at(p);
    if (t.is(Kind::Space) || t.is_char('~') || (t.is(Kind::Command) && symbols::spacing(text(t)))) {
      ++p;
      continue;
    }
    const Declaration* d = t.is(Kind::Command) ? find_name(kDeclarations, text(t)) : nullptr;
    if (!d) {
      only_declarations = false;
      break;
    }
    ++p;
    switch (d->what) {
      case Declaration::What::Group:
        if (!at_end(p) && at(p).is_char('*')) ++p;
        skip_spaces(p);
        if (at_end(p) || !at(p).is(Kind::Open) || !skip_group(p)) return false;
        break;
      case Declaration::What::Glue:
      case Declaration::What::Dimension:
        if (!skip_dimension(p, d->what == Declaration::What::Glue)) return false;
        break;
      case Declaration::What::Rule:
        ruled = true;
        // A rule's own size: `\vrule width 1pt`.
        for (bool more = true; more;) {
          more = false;
          for (std::string_view k : {"width", "height", "depth"}) {
            if (take_word(p, k)) {
              if (!skip_dimension(p, false)) return false;
              more = true;
            }
          }
        }
        break;
      case Declaration::What::Style: style = d->value; break;
      // Each declaration sets its own of family, series and shape, as the
      // text command of the same font does.
      case Declaration::What::Font: font = text_font(d->value, font.value_or(TextFont{})); break;
      // Paragraph alignments act in paragraph columns only.
      case Declaration::What::Align:
        if (column.text) align = d->align;
        break;
      case Declaration::What::Nothing: break;
    }
  }
  if (only_declarations) {
    column.style = style;
    column.font = font;
    column.align = align;
    if (rule) *rule = ruled;
    return true;
  }
  if (!atoms) return false;
  p = group + 1;
  const std::size_t before = work_;
  auto read = parse_atoms(p, depth + 1, true);
  if (!read) return false;
  content = true;
  column.cost += (work_ - before) + read->size();
  for (Atom& a : *read) atoms->push_back(std::move(a));
  return true;
}

// The table's columns from the items of its preamble, and the rules at
// each boundary between them.
bool Parser::build_columns(const std::vector<ColumnItem>& items, int depth, std::vector<Column>& columns,
                           std::vector<std::uint8_t>& rules, std::vector<std::uint8_t>& joined) {
  using K = ColumnItem::Kind;
  bool ruled = false;
  rules.assign(1, 0);
  joined.assign(1, 0);
  std::size_t sources = 0;
  std::vector<std::size_t> befores;
  std::optional<std::size_t> last;  // the latest source column
  for (const ColumnItem& item : items) {
    if (!charge()) return false;
    switch (item.kind) {
      case K::Rule:
        ruled = true;
        if (rules.back() < UINT8_MAX) ++rules.back();
        break;
      case K::Before: befores.push_back(item.group); break;
      case K::Column: {
        Column c;
        c.align = item.align;
        c.text = item.text;
        c.source = sources++;
        for (std::size_t group : befores) {
          bool content = false;
          if (!read_material(group, depth, c, c.text ? nullptr : &c.before, content)) return false;
        }
        befores.clear();
        columns.push_back(std::move(c));
        rules.push_back(0);
        joined.push_back(0);
        last = columns.size() - 1;
        break;
      }
      case K::After: {
        if (!last) break;
        Column& c = columns[*last];
        bool content = false;
        if (!read_material(item.group, depth, c, c.text ? nullptr : &c.after, content)) return false;
        break;
      }
      case K::Between: {
        Column c;
        c.material = true;
        c.source = sources;
        bool content = false, rule = false;
        if (!read_material(item.group, depth, c, &c.before, content, &rule)) return false;
        // A rule between columns is drawn as one; spacing and declarations
        // show nothing.
        if (rule) {
          ruled = true;
          if (rules.back() < UINT8_MAX) ++rules.back();
        }
        if (item.joins) joined.back() = 1;
        if (!content) break;
        columns.push_back(std::move(c));
        rules.push_back(0);
        joined.push_back(item.joins ? 1 : 0);
        break;
      }
    }
  }
  if (!ruled) rules.clear();
  // Only joins between columns change how the table is set.
  if (joined.size() < 3 || std::none_of(joined.begin() + 1, joined.end() - 1, [](std::uint8_t j) { return j != 0; }))
    joined.clear();
  return true;
}

// Puts the decorations' material into the cells and the columns of material
// between them. A row holds the material after each cell it reaches; a last
// row that is only the empty cell after a final `\\` stays as it is.
bool Parser::decorate_rows(const std::vector<Column>& columns, Rows& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Cells& row = rows[r];
    if (r + 1 == rows.size() && r > 0 && row.size() == 1 && row[0].empty()) break;
    const std::size_t reached = row.size();
    Cells out;
    for (const Column& c : columns) {
      if (!charge(c.cost + 1)) return false;
      if (c.material) {
        if (c.source > 0 && c.source > reached) break;
        out.push_back(c.before);
        continue;
      }
      if (c.source >= reached) break;
      Atoms cell = std::move(row[c.source]);
      // Text commands in the cell change the column's font as they change
      // the font around them: `\textit` in a bold column is bold italic.
      if (c.text && c.font) {
        for (Atom& a : cell) {
          auto* t = a.body.get_if<Body::Text>();
          if (!t) continue;
          if (auto f = text_font(t->command, *c.font)) t->command = text_font_command(*f);
        }
      }
      if (!c.before.empty()) cell.insert(cell.begin(), c.before.begin(), c.before.end());
      cell.insert(cell.end(), c.after.begin(), c.after.end());
      if (!c.style.empty() && style_switches_ && !cell.empty()) {
        Atoms body = std::move(cell);
        cell.clear();
        cell.push_back(Atom(Body::Styled{std::string(c.style), std::move(body)}));
      }
      out.push_back(std::move(cell));
    }
    // Cells past the preamble's columns stay as they are.
    std::size_t sources = 0;
    for (const Column& c : columns) sources += c.material ? 0 : 1;
    for (std::size_t k = sources; k < reached; ++k) out.push_back(std::move(row[k]));
    row = std::move(out);
  }
  return true;
}

// After a row break: an optional [...] directly after it, up to the first
// ']' (nothing when none follows).
void Parser::skip_row_option(std::size_t& pos) {
  if (at_end(pos) || !at(pos).is_char('[')) return;
  if (auto close = next_close_bracket(pos + 1)) pos = *close + 1;
}

std::optional<Atoms> Parser::parse_environment(std::size_t& pos, int depth) {
  if (depth >= kMaxDepth) return std::nullopt;
  auto name = read_literal(pos);
  if (!name) return std::nullopt;
  const Environment* env = find_name(kEnvironments, *name);
  if (!env) return std::nullopt;
  std::vector<ColumnAlign> aligns;
  std::vector<std::uint8_t> rules, joined;
  std::vector<Column> columns;
  // Whether each source column's cells are text.
  std::vector<bool> text_columns;
  if (env->extra == EnvExtra::Columns) {
    std::vector<ColumnItem> items;
    skip_spaces(pos);
    if (at_end(pos) || !at(pos).is(Kind::Open) || !read_columns(pos, depth, items)) return std::nullopt;
    if (!build_columns(items, depth, columns, rules, joined)) return std::nullopt;
    for (const Column& c : columns) {
      aligns.push_back(c.align);
      if (!c.material) text_columns.push_back(c.text);
    }
  } else if (env->extra == EnvExtra::ColumnCount) {
    if (!read_literal(pos)) return std::nullopt;
  }

  Atoms option;
  if (env->bracket && !at_end(pos) && at(pos).is_char('[')) {
    std::size_t p = pos;
    Atoms collected;
    bool closed = false;
    while (!at_end(p) && charge()) {
      const Token t = at(p);
      if (t.is(Kind::Char)) {
        collected.push_back(Atom(Body::Char{t.ch()}));
      } else if (t.is(Kind::Number)) {
        collected.push_back(Atom(Body::Number{std::string(text(t))}));
      } else if (t.is(Kind::Space)) {
        collected.push_back(Atom(Body::Char{' '}));
      } else {
        break;
      }
      ++p;
      if (t.is_char(']')) {
        closed = true;
        break;
      }
    }
    if (closed) {
      option = std::move(collected);
      pos = p;
    }
  }

  Grid grid;
  Infixes infixes;
  // A paragraph column's cell is read whole as text when it starts.
  bool cell_start = true;
  for (;;) {
    if (at_end(pos) || !charge()) return std::nullopt;
    const Token t = at(pos);
    if (t.is(Kind::Space)) {
      ++pos;
      continue;
    }
    if (cell_start) {
      cell_start = false;
      const std::size_t column = grid.row.size();
      const bool rule = t.is(Kind::Command) && (text(t) == "hline" || text(t) == "hdashline");
      if (rule) {
        ++pos;
        cell_start = true;
        continue;
      }
      // A cell holding what text cannot (`x^2` or `\alpha` outside `$`)
      // is read as math instead.
      if (column < text_columns.size() && text_columns[column]) {
        std::size_t p = pos;
        if (auto cell = read_text_cell(p)) {
          pos = p;
          for (Atom& a : *cell) grid.cell.push_back(std::move(a));
          continue;
        }
      }
    }
    if (t.is_char('&')) {
      cell_start = true;
      ++pos;
      close_infixes(grid.cell, infixes);
      grid.close_cell();
      continue;
    }
    if (t.is_char('\'')) {
      if (grid.cell.empty()) return std::nullopt;
      ++pos;
      push_prime(grid.cell.back());
      continue;
    }
    if (t.is(Kind::Sub) || t.is(Kind::Sup)) {
      if (grid.cell.empty()) return std::nullopt;
      ++pos;
      auto script = parse_script(pos, depth + 2);
      if (!script) return std::nullopt;
      auto& s = t.is(Kind::Sub) ? grid.cell.back().sub : grid.cell.back().sup;
      if (s) return std::nullopt;
      s = std::move(*script);
      continue;
    }
    if (t.is(Kind::Open)) {
      ++pos;
      auto group = parse_atoms(pos, depth + 2, true);
      if (!group) return std::nullopt;
      for (Atom& a : *group) grid.cell.push_back(std::move(a));
      continue;
    }
    if (t.is(Kind::Command)) {
      const std::string_view cmd = text(t);
      if (cmd == "\\") {
        ++pos;
        close_infixes(grid.cell, infixes);
        grid.close_row();
        skip_row_option(pos);
        cell_start = true;
        continue;
      }
      if (cmd == "end") {
        ++pos;
        close_infixes(grid.cell, infixes);
        grid.close_row();
        break;
      }
      if (take_infix(cmd, pos, depth + 1, grid.cell, infixes)) continue;
      if (cmd == "hline" || cmd == "hdashline" || cmd == "nonumber") {
        ++pos;
        continue;
      }
      if (cmd == "tag" || cmd == "label") {
        ++pos;
        LabelArg arg = read_label_arg(pos);
        if (arg.kind == LabelArg::Kind::Failed) return std::nullopt;
        if (cmd == "label" && arg.kind == LabelArg::Kind::Text)
          grid.cell.push_back(Atom(Body::Label{std::move(arg.text)}));
        continue;
      }
      if (cmd == "begin") {
        ++pos;
        auto nested = parse_environment(pos, depth + 1);
        if (!nested) return std::nullopt;
        for (Atom& a : *nested) grid.cell.push_back(std::move(a));
        continue;
      }
    }
    if (!parse_atom_into(pos, depth + 1, grid.cell)) return std::nullopt;
  }

  auto end_name = read_literal(pos);
  if (!end_name || *end_name != *name) return std::nullopt;
  if (!option.empty()) {
    Atoms& first = grid.rows.front().front();
    first.insert(first.begin(), std::make_move_iterator(option.begin()), std::make_move_iterator(option.end()));
  }
  if (!columns.empty() && !decorate_rows(columns, grid.rows)) return std::nullopt;
  Atoms out;
  switch (env->result) {
    case EnvResult::Equation:
      if (grid.rows.size() != 1 || grid.rows.front().size() != 1) return std::nullopt;
      return std::move(grid.rows.front().front());
    case EnvResult::Matrix:
      out.push_back(Atom(Body::Matrix{std::move(grid.rows), static_cast<MatrixFence>(env->kind)}));
      return out;
    case EnvResult::Table:
      out.push_back(Atom(Body::Table{std::move(aligns), std::move(grid.rows), static_cast<TableKind>(env->kind), std::move(rules), std::move(joined)}));
      return out;
  }
  return std::nullopt;
}

std::optional<Rows> Parser::parse_grid_rows_braced(std::size_t& pos, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  Rows rows;
  Atoms row;
  Infixes infixes;
  for (;;) {
    if (at_end(pos) || !charge()) return std::nullopt;
    const Token t = at(pos);
    if (t.is(Kind::Space)) {
      ++pos;
      continue;
    }
    const bool close = t.is(Kind::Close);
    if (close || (t.is(Kind::Command) && text(t) == "\\")) {
      ++pos;
      close_infixes(row, infixes);
      rows.emplace_back();
      rows.back().push_back(std::move(row));
      row.clear();
      if (close) return rows;
      skip_row_option(pos);
      continue;
    }
    if (t.is(Kind::Command) && take_infix(text(t), pos, depth + 1, row, infixes)) continue;
    if (!parse_atom_into(pos, depth + 1, row)) return std::nullopt;
  }
}

std::optional<Atom> Parser::parse_delimited(std::size_t& pos, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const DelimForm* left = read_delim(list_, pos, end_);
  if (!left) return std::nullopt;
  // `seg` is the list since the last fence; each side of a middle fence is
  // a list of its own, so an infix fraction ends there.
  Atoms body;
  Atoms seg;
  Infixes infixes;
  auto close_seg = [&] {
    close_infixes(seg, infixes);
    for (Atom& a : seg) body.push_back(std::move(a));
    seg.clear();
  };
  for (;;) {
    if (at_end(pos) || !charge()) return std::nullopt;
    const Token t = at(pos);
    if (t.is(Kind::Space)) {
      ++pos;
      continue;
    }
    if (t.is(Kind::Close)) return std::nullopt;
    if (t.is(Kind::Command) && text(t) == "right") {
      ++pos;
      close_seg();
      const DelimForm* right = read_delim(list_, pos, end_);
      if (!right) return std::nullopt;
      const auto turned = [](const DelimForm* f, bool opening) {
        return f->delim && sided_bracket(*f->delim) && f->opening != opening;
      };
      return Atom(Body::Delimited{std::move(body), left->delim, right->delim, turned(left, true), turned(right, false)});
    }
    if (t.is(Kind::Command) && text(t) == "middle") {
      ++pos;
      close_seg();
      const DelimForm* mid = read_delim(list_, pos, end_);
      if (!mid) return std::nullopt;
      body.push_back(Atom(Body::MiddleDelim{mid->opening, mid->delim}));
      continue;
    }
    // A script or prime after a middle fence goes on the fence.
    Atoms& last = seg.empty() && infixes.empty() ? body : seg;
    if (t.is_char('\'')) {
      if (last.empty()) return std::nullopt;
      ++pos;
      push_prime(last.back());
      continue;
    }
    if (t.is(Kind::Sub) || t.is(Kind::Sup)) {
      if (last.empty()) return std::nullopt;
      ++pos;
      auto script = parse_script(pos, depth + 2);
      if (!script) return std::nullopt;
      auto& s = t.is(Kind::Sub) ? last.back().sub : last.back().sup;
      if (s) return std::nullopt;
      s = std::move(*script);
      continue;
    }
    if (t.is(Kind::Open)) {
      ++pos;
      auto group = parse_atoms(pos, depth + 2, true);
      if (!group) return std::nullopt;
      if (group->empty()) seg.push_back(Atom(Body::EmptyGroup{}));
      for (Atom& a : *group) seg.push_back(std::move(a));
      continue;
    }
    if (t.is(Kind::Command) && take_infix(text(t), pos, depth + 1, seg, infixes)) continue;
    if (!parse_atom_into(pos, depth + 1, seg)) return std::nullopt;
  }
}

ColumnAlign column_align(const Body::Table& t, std::size_t j) {
  switch (t.kind) {
    case TableKind::Array: return j < t.aligns.size() ? t.aligns[j] : ColumnAlign::Center;
    case TableKind::Align: return j % 2 == 0 ? ColumnAlign::Right : ColumnAlign::Left;
    case TableKind::Cases: return ColumnAlign::Left;
    case TableKind::Eqnarray: {
      static constexpr ColumnAlign kCycle[] = {ColumnAlign::Right, ColumnAlign::Center, ColumnAlign::Left};
      return kCycle[j % 3];
    }
    case TableKind::Flalign: return j % 2 == 0 ? ColumnAlign::Left : ColumnAlign::Right;
    case TableKind::Substack:
    case TableKind::Gather: break;
  }
  return ColumnAlign::Center;
}

std::size_t padded_width(const Rows& rows) {
  std::size_t longest = 0, cells = 0;
  for (const Cells& row : rows) {
    longest = std::max(longest, row.size());
    cells += row.size();
  }
  return longest * rows.size() <= 2 * (cells + rows.size()) ? longest : 0;
}

std::string_view align_name(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::Left: return "left";
    case ColumnAlign::Right: return "right";
    case ColumnAlign::Center: break;
  }
  return "center";
}

}  // namespace velorin::writers::math::parse

