// Constructs that end with a matching keyword: \begin ... \end environments,
// the rows of \substack, and \left ... \middle ... \right.
#include <algorithm>
#include <iterator>

#include "writers/math/names.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/parse/parser.hpp"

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

struct DelimForm {
  std::string_view command;  // empty for a character form
  char32_t ch;
  std::optional<Delim> delim;
  bool opening;    // after \middle
  bool middle_only;
};

constexpr DelimForm kDelims[] = {
    {"", '(', Delim::Paren, true, false},
    {"", ')', Delim::Paren, false, false},
    {"", '[', Delim::Bracket, true, false},
    {"", ']', Delim::Bracket, false, false},
    {"{", 0, Delim::Brace, true, false},
    {"}", 0, Delim::Brace, false, false},
    {"lbrace", 0, Delim::Brace, true, false},
    {"rbrace", 0, Delim::Brace, false, false},
    {"", '|', Delim::Bar, true, false},
    {"lvert", 0, Delim::Bar, true, false},
    {"rvert", 0, Delim::Bar, false, false},
    {"vert", 0, Delim::Bar, true, true},
    {"|", 0, Delim::DoubleBar, true, false},
    {"lVert", 0, Delim::DoubleBar, true, false},
    {"rVert", 0, Delim::DoubleBar, false, false},
    {"Vert", 0, Delim::DoubleVert, true, false},
    {"", '<', Delim::Angle, true, false},
    {"", '>', Delim::Angle, false, false},
    {"langle", 0, Delim::Angle, true, false},
    {"rangle", 0, Delim::Angle, false, false},
    {"lfloor", 0, Delim::Floor, true, false},
    {"rfloor", 0, Delim::Floor, false, false},
    {"lceil", 0, Delim::Ceil, true, false},
    {"rceil", 0, Delim::Ceil, false, false},
    {"ulcorner", 0, Delim::UpperLeftCorner, true, false},
    {"urcorner", 0, Delim::UpperRightCorner, false, false},
    {"", '/', Delim::Slash, true, true},
    {"", '.', std::nullopt, true, false},
};

// The delimiter form at pos (after Space tokens), consumed; null when the
// token is none.
const DelimForm* read_delim(const TokenList& list, std::size_t& pos, std::size_t end, bool middle) {
  while (pos < end && list.tokens[pos].is(Kind::Space)) ++pos;
  if (pos >= end) return nullptr;
  const Token t = list.tokens[pos];
  for (const DelimForm& f : kDelims) {
    if (f.middle_only && !middle) continue;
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
// group, else one token.
void Parser::skip_column_arg(std::size_t& pos) {
  skip_spaces(pos);
  if (at_end(pos)) return;
  if (at(pos).is(Kind::Open)) {
    skip_group(pos);
  } else if (!at(pos).is(Kind::Close)) {
    ++pos;
  }
}

// The braced column specification at pos, as columns and rules in order:
// l, c and r align their column; p, m and b (with their width) are
// left-aligned paragraph columns; | is a rule; the text and material of
// @, !, > and < stand between columns and are dropped; *{n}{cols} repeats
// cols n times. Everything else is ignored. Each item produced costs one
// unit of work, so a huge repeat count fails instead of growing.
bool Parser::read_columns(std::size_t& pos, int depth, std::vector<ColumnItem>& items) {
  if (depth >= kMaxDepth) return false;
  skip_spaces(pos);
  if (at_end(pos) || !at(pos).is(Kind::Open)) return false;
  ++pos;
  for (;;) {
    if (at_end(pos) || !charge()) return false;
    const Token t = at(pos);
    if (t.is(Kind::Close)) {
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
      case 'l': items.push_back({false, ColumnAlign::Left}); break;
      case 'c': items.push_back({false, ColumnAlign::Center}); break;
      case 'r': items.push_back({false, ColumnAlign::Right}); break;
      case 'p':
      case 'm':
      case 'b':
        items.push_back({false, ColumnAlign::Left});
        skip_column_arg(pos);
        break;
      case '|': items.push_back({true, ColumnAlign::Center}); break;
      case '@':
      case '!':
      case '>':
      case '<': skip_column_arg(pos); break;
      case '*': {
        // The count: digits in braces (or one digit token).
        skip_spaces(pos);
        std::size_t count = 0;
        const bool braced = !at_end(pos) && at(pos).is(Kind::Open);
        if (braced) ++pos;
        while (!at_end(pos) && (at(pos).is(Kind::Number) || at(pos).is(Kind::Space))) {
          if (!charge()) return false;
          for (char d : at(pos).is(Kind::Number) ? text(at(pos)) : std::string_view()) {
            if (d < '0' || d > '9') continue;
            count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(d - '0'), limit_);
          }
          ++pos;
          if (!braced) break;
        }
        if (braced && (at_end(pos) || !at(pos).is(Kind::Close))) return false;
        if (braced) ++pos;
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
  std::vector<std::uint8_t> rules;
  if (env->extra == EnvExtra::Columns) {
    std::vector<ColumnItem> columns;
    if (!read_columns(pos, depth, columns)) return std::nullopt;
    bool ruled = false;
    rules.push_back(0);
    for (const ColumnItem& item : columns) {
      if (item.rule) {
        ruled = true;
        if (rules.back() < UINT8_MAX) ++rules.back();
      } else {
        aligns.push_back(item.align);
        rules.push_back(0);
      }
    }
    if (!ruled) rules.clear();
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
  for (;;) {
    if (at_end(pos) || !charge()) return std::nullopt;
    const Token t = at(pos);
    if (t.is(Kind::Space)) {
      ++pos;
      continue;
    }
    if (t.is_char('&')) {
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
  Atoms out;
  switch (env->result) {
    case EnvResult::Equation:
      if (grid.rows.size() != 1 || grid.rows.front().size() != 1) return std::nullopt;
      return std::move(grid.rows.front().front());
    case EnvResult::Matrix:
      out.push_back(Atom(Body::Matrix{std::move(grid.rows), static_cast<MatrixFence>(env->kind)}));
      return out;
    case EnvResult::Table:
      out.push_back(Atom(Body::Table{std::move(aligns), std::move(grid.rows), static_cast<TableKind>(env->kind), std::move(rules)}));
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
  const DelimForm* left = read_delim(list_, pos, end_, false);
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
      const DelimForm* right = read_delim(list_, pos, end_, false);
      if (!right) return std::nullopt;
      return Atom(Body::Delimited{std::move(body), left->delim, right->delim});
    }
    if (t.is(Kind::Command) && text(t) == "middle") {
      ++pos;
      close_seg();
      const DelimForm* mid = read_delim(list_, pos, end_, true);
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

std::string_view align_name(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::Left: return "left";
    case ColumnAlign::Right: return "right";
    case ColumnAlign::Center: break;
  }
  return "center";
}

}  // namespace velorin::writers::math::parse
