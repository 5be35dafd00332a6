// Formulas as Typst math for the Typst writer: the label search, the walk
// over atom lists with Typst's spacing and script rules, one nucleus per
// atom kind, the structures (fractions, matrices, tables, \left...\right,
// braces, stacks, arrows, mod forms, negations), styles, accents and text.
// What Typst cannot be given makes the whole formula nothing, and the writer
// keeps the TeX.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/symbols.hpp"
#include "writers/math/typst/lookup.hpp"

namespace velorin::writers::math::typst {

namespace {

constexpr std::string_view kEmptyString = "\"\"";

// One rendering: a failure anywhere makes the whole formula nothing.
struct Ctx {
  bool display = false;
  bool failed = false;
  unsigned depth = 0;  // of nested atom lists; 1 is the formula's own
  std::string fail() {
    failed = true;
    return {};
  }
};

std::string lower_with(Ctx& ctx, const Atoms& atoms, bool inside_lr);
std::string nucleus_str(Ctx& ctx, const Body& body);

// --- predicates on produced text

bool tight_char(char c) {
  static constexpr std::string_view kTight = "#$(),/;[\\]_{|}";
  return kTight.find(c) != std::string_view::npos;
}

bool is_bare_tight(std::string_view t) { return t.size() == 2 && t[0] == '\\' && tight_char(t[1]); }

bool is_scripted_tight(std::string_view t) {
  return t.size() >= 3 && t[0] == '\\' && tight_char(t[1]) && (t[2] == '\'' || t[2] == '^' || t[2] == '_');
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_atomic_script(std::string_view t) {
  if (t.empty()) return false;
  std::size_t i = 0;
  while (i < t.size()) {
    const char32_t c = unicode::decode_utf8(t, i);
    if (is_white(c) || c == '^' || c == '_' || c == '\'' || c == '(' || c == '"') return false;
  }
  return true;
}

bool ascii_punct(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_lone_ascii_symbol(std::string_view t) {
  if (t.size() == 1) return ascii_punct(t[0]) && t[0] != '.';
  return t.size() == 2 && t[0] == '\\' && ascii_punct(t[1]) && t[1] != '.';
}

// A byte of a Typst name or number: ASCII letters and digits, and any
// byte of a non-ASCII letter.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_single_token(std::string_view t) { return !t.empty() && t.find(' ') == std::string_view::npos; }

bool digits_and_stops(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

std::string parenthesised(std::string_view t) {
  std::string out;
  out.reserve(t.size() + 2);
  out += '(';
  out += t;
  out += ')';
  return out;
}

std::string wrap_script(const Atoms& atoms, std::string text) {
  if ((atoms.size() <= 1 && is_atomic_script(text) && !is_lone_ascii_symbol(text)) || digits_and_stops(text))
    return text;
  return parenthesised(text);
}

// A function argument: Typst takes an empty last argument as a missing
// one, so an empty list is given as the empty string.
std::string arg(std::string t) { return t.empty() ? std::string(kEmptyString) : t; }

std::string quote_typst(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  out += '"';
  return out;
}

// --- characters

std::string char_str(char32_t ch) {
  switch (ch) {
    case '\'': return "'";
    case '(': case ')': case ',': case '/': case ';': case '[': case ']': case '|':
      return std::string{'\\', static_cast<char>(ch)};
    case '~': return "med";
    default: break;
  }
  if (auto name = lookup::glyph_name(ch)) return std::string(*name);
  return unicode::to_utf8(ch);
}

// --- structures

// A scripted fraction is always written whole: `a / b^2` would put the
// script on the denominator. So is one whose side holds a slash form of its
// own: `1 / 1 / x` reads as (1/1)/x.
std::string frac_str(Ctx& ctx, const Atoms& num, const Atoms& den, bool scripted = false) {
  std::string n = arg(lower_with(ctx, num, false));
  std::string d = arg(lower_with(ctx, den, false));
  const bool inner_slash = n.find(" / ") != std::string::npos || d.find(" / ") != std::string::npos;
  if (num.size() == 1 && den.size() == 1 && !scripted && !inner_slash) return n + " / " + d;
  return "frac(" + n + ", " + d + ")";
}

std::string matrix_cell_str(Ctx& ctx, const Atoms& cell, bool leading) {
  std::string t = lower_with(ctx, cell, false);
  if (leading && t.empty()) return "#none";
  return t;
}

// One matrix cell of a table row, from column j on; sets how many columns
// it took. A mat centres its cells, but an alignment point lines up the
// cells of a column at it: "&a" sets a left, "a&" sets it right, and the two
// halves of an align pair share one cell, with no gap between them.
std::string table_cell_str(Ctx& ctx, const Body::Table& t, const Cells& row, std::size_t j, std::size_t& taken) {
  taken = 1;
  if (t.kind == TableKind::Align) {
    std::string out = lower_with(ctx, row[j], false);
    out += '&';
    if (j + 1 < row.size()) {
      out += lower_with(ctx, row[j + 1], false);
      taken = 2;
    }
    return out;
  }
  switch (parse::column_align(t, j)) {
    case ColumnAlign::Left: return "&" + lower_with(ctx, row[j], false);
    case ColumnAlign::Right: return lower_with(ctx, row[j], false) + "&";
    case ColumnAlign::Center: break;
  }
  return matrix_cell_str(ctx, row[j], j == 0);
}

// A matrix between the delimiter (none when empty); a table keeps the
// alignment of its columns.
std::string delimited_matrix_str(Ctx& ctx, std::string_view delim, const Rows& rows,
                                 const Body::Table* table = nullptr) {
  bool column = delim == "(" && (!table || (parse::column_align(*table, 0) == ColumnAlign::Center && table->rules.empty()));
  std::size_t columns = 0;
  for (const Cells& row : rows) {
    column = column && row.size() == 1;
    columns = std::max(columns, row.size());
  }
  std::string out;
  if (column) {
    out = "vec(";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i) out += ", ";
      out += matrix_cell_str(ctx, rows[i][0], i == 0);
    }
    out += ')';
    return out;
  }
  // No delimiter is `#none`: a bare matrix keeps its grid and column gaps.
  if (delim.empty()) {
    out = "mat(delim: #none, ";
  } else {
    out = "mat(delim: \"";
    out += delim;
    out += "\", ";
  }
  // An array's rules are the matrix's vertical lines (a double rule draws
  // one); typst draws none past the last cell of the widest row.
  if (table) {
    std::string lines;
    for (std::size_t k = 0; k < table->rules.size() && k <= columns; ++k) {
      if (!table->rules[k]) continue;
      if (!lines.empty()) lines += ", ";
      lines += std::to_string(k);
    }
    if (!lines.empty()) {
      out += "augment: #(vline: (";
      out += lines;
      out += ",)), ";
    }
  }
  // Joined columns touch: the matrix has no gap of its own, and each cell
  // pads the sides where its columns keep theirs with half the usual gap.
  const std::vector<std::uint8_t>* joined = table && !table->joined.empty() ? &table->joined : nullptr;
  if (joined) out += "column-gap: #0em, ";
  constexpr std::string_view kHalfGap = "#h(0.25em)";
  auto gap_at = [&](std::size_t k) { return k > 0 && k < columns && (k >= joined->size() || !(*joined)[k]); };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += "; ";
    std::size_t taken = 1;
    for (std::size_t j = 0; j < rows[i].size(); j += taken) {
      if (j) out += ", ";
      std::string cell = table ? table_cell_str(ctx, *table, rows[i], j, taken) : matrix_cell_str(ctx, rows[i][j], j == 0);
      if (joined) {
        if (gap_at(j)) cell = std::string(kHalfGap) + " " + cell;
        if (gap_at(j + taken)) cell += " " + std::string(kHalfGap);
      }
      out += cell;
    }
  }
  out += ')';
  return out;
}

std::string rows_str(Ctx& ctx, const Rows& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += "\\\n";
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      if (j) out += " & ";
      out += lower_with(ctx, rows[i][j], false);
    }
  }
  return out;
}

// Typst takes one character as a matrix delimiter; only U+2016 of the
// double bars grows, U+2225 is the relation "parallel to".
const std::string_view kDoubleBar = inlines::delim_glyphs(Delim::DoubleBar).open;

std::string matrix_str(Ctx& ctx, MatrixFence fence, const Rows& rows) {
  switch (fence) {
    case MatrixFence::Plain: return delimited_matrix_str(ctx, "", rows);
    case MatrixFence::Paren: return delimited_matrix_str(ctx, "(", rows);
    case MatrixFence::Bracket: return delimited_matrix_str(ctx, "[", rows);
    case MatrixFence::Brace: return delimited_matrix_str(ctx, "{", rows);
    case MatrixFence::Bar: return delimited_matrix_str(ctx, "|", rows);
    case MatrixFence::DoubleBar: return delimited_matrix_str(ctx, kDoubleBar, rows);
  }
  return rows_str(ctx, rows);
}

// Cases are always a cases() call: bare lines after a brace would leave the
// brace one line high and centre the lines after the first.
std::string cases_str(Ctx& ctx, const Rows& rows) {
  std::string out = "cases(delim: \"{\", ";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ", ";
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      if (j) out += " & ";
      out += lower_with(ctx, rows[i][j], false);
    }
  }
  out += ')';
  return out;
}

// A table is bare lines only as the formula's own list or a script's
// stack of lines, which Typst sets tight; anywhere else, in a matrix cell, a
// function's arguments or between fences, the lines would split what holds
// them, so it is a matrix without fences, as nested matrices are.
// Bare lines set their columns right, left, right ... at each `&`: an
// array whose columns align otherwise is a matrix, which keeps them.
bool lines_keep_columns(const Body::Table& t) {
  if (t.kind != TableKind::Array) return true;
  std::size_t columns = 0;
  for (const Cells& row : t.rows) columns = std::max(columns, row.size());
  // One column is bare lines only when centred, as Typst sets them.
  if (columns < 2) return parse::column_align(t, 0) == ColumnAlign::Center;
  // Joined columns need the matrix's own gaps.
  if (!t.joined.empty()) return false;
  for (std::size_t j = 0; j < columns; ++j)
    if (parse::column_align(t, j) != (j % 2 == 0 ? ColumnAlign::Right : ColumnAlign::Left)) return false;
  return true;
}

std::string table_str(Ctx& ctx, const Body::Table& t) {
  if (t.kind == TableKind::Cases) return cases_str(ctx, t.rows);
  // Bare lines draw no rules: an array with rules is a matrix wherever it stands.
  if ((ctx.depth <= 1 && t.rules.empty() && lines_keep_columns(t)) || t.kind == TableKind::Substack)
    return rows_str(ctx, t.rows);
  return delimited_matrix_str(ctx, "", t.rows, &t);
}

bool bare(const Atom& a) { return !a.sub && !a.sup && a.siblings.empty(); }

// The matrix or table a \left...\right body is, alone or in one group.
struct LoneGrid {
  const Rows* rows = nullptr;
  const Body::Table* table = nullptr;  // or a matrix
};

LoneGrid lone_grid(const Atoms& body) {
  if (body.size() != 1 || !bare(body[0])) return {};
  const Atom* a = &body[0];
  if (const auto* g = a->body.get_if<Body::Group>()) {
    if (g->atoms.size() != 1 || !bare(g->atoms[0])) return {};
    a = &g->atoms[0];
  }
  if (const auto* m = a->body.get_if<Body::Matrix>()) return m->fence == MatrixFence::Plain ? LoneGrid{&m->rows} : LoneGrid{};
  if (const auto* t = a->body.get_if<Body::Table>())
    return t->kind != TableKind::Substack ? LoneGrid{&t->rows, t} : LoneGrid{};
  return {};
}

struct DelimText {
  std::string_view opening, closing, esc_left, esc_right;
};

// A glyph that lr() grows at its ends only as an opening or closing glyph;
// spaces keep it apart from the letters of the body.
constexpr DelimText classed(std::string_view open, std::string_view close) { return {open, close, open, close}; }

DelimText delim_text(Delim d) {
  switch (d) {
    case Delim::Paren: return {"(", ")", "\\(", "\\)"};
    case Delim::Bracket: return {"[", "]", "\\[", "\\]"};
    // A lone brace is escaped: Typst would pair it with the parenthesis
    // that closes lr().
    case Delim::Brace: return {"{", "}", "\\{", "\\}"};
    case Delim::Bar: return {"\\|", "\\|", "\\|", "\\|"};
    // Only U+2016 grows in lr(); U+2225 is the relation "parallel to".
    case Delim::DoubleBar:
    case Delim::DoubleVert: return {kDoubleBar, kDoubleBar, kDoubleBar, kDoubleBar};
    // Unpaired, these too would take the parenthesis of lr() as their mate.
    case Delim::Angle: return {"\u27E8", "\u27E9", "\\\u27E8", "\\\u27E9"};
    case Delim::Floor: return {"\u230A", "\u230B", "\\\u230A", "\\\u230B"};
    case Delim::Ceil: return {"\u2308", "\u2309", "\\\u2308", "\\\u2309"};
    case Delim::UpperLeftCorner: return {"\u231C", "\u231C", "\\\u231C", "\\\u231C"};
    case Delim::UpperRightCorner: return {"\u231D", "\u231D", "\\\u231D", "\\\u231D"};
    // lr() grows these at its ends only as opening and closing glyphs (a
    // bare slash would be a fraction, a bare backslash a line break).
    case Delim::Slash: return classed("class(\"opening\", \\/) ", " class(\"closing\", \\/)");
    case Delim::Backslash: return classed("class(\"opening\", backslash) ", " class(\"closing\", backslash)");
    case Delim::UpArrow: return classed("class(\"opening\", arrow.t) ", " class(\"closing\", arrow.t)");
    case Delim::DownArrow: return classed("class(\"opening\", arrow.b) ", " class(\"closing\", arrow.b)");
    case Delim::UpDownArrow: return classed("class(\"opening\", arrow.t.b) ", " class(\"closing\", arrow.t.b)");
    case Delim::DoubleUpArrow:
      return classed("class(\"opening\", arrow.t.double) ", " class(\"closing\", arrow.t.double)");
    case Delim::DoubleDownArrow:
      return classed("class(\"opening\", arrow.b.double) ", " class(\"closing\", arrow.b.double)");
    case Delim::DoubleUpDownArrow:
      return classed("class(\"opening\", arrow.t.b.double) ", " class(\"closing\", arrow.t.b.double)");
  }
  return {};
}

bool grows_by_class(const std::optional<Delim>& d) { return d && *d >= Delim::Slash; }

bool simple_delim(Delim d) { return d == Delim::Paren || d == Delim::Bracket || d == Delim::Brace || d == Delim::Bar; }

char plain_char(Delim d, bool left) {
  switch (d) {
    case Delim::Paren: return left ? '(' : ')';
    case Delim::Bracket: return left ? '[' : ']';
    case Delim::Brace: return left ? '{' : '}';
    default: return '|';
  }
}

// How an end of a one-sided lr() body keeps its own size: lr() grows the
// first and last glyph when it is an opening, closing or fence character.
enum class LrEnd : std::uint8_t { Free, Invisible, Normal };

bool opening_or_closing_glyph(char32_t ch) {
  static const std::vector<char32_t> glyphs = [] {
    std::vector<char32_t> v;
    for (const auto& s : symbols::table::all()) {
      if (s.entry.cls != symbols::Class::Open && s.entry.cls != symbols::Class::Close) continue;
      std::size_t i = 0;
      const char32_t c = unicode::decode_utf8(s.entry.glyph, i);
      if (i == s.entry.glyph.size()) v.push_back(c);
    }
    std::sort(v.begin(), v.end());
    return v;
  }();
  return std::binary_search(glyphs.begin(), glyphs.end(), ch);
}

LrEnd lr_end(const Atom& end) {
  const Atom* a = &end;
  // A group of one glyph writes that glyph alone.
  while (bare(*a) && a->body.is<Body::Group>() && a->body.as<Body::Group>().atoms.size() == 1)
    a = &a->body.as<Body::Group>().atoms[0];
  if (!bare(*a)) return LrEnd::Free;  // a scripted glyph is no delimiter to lr()
  char32_t ch = 0;
  if (const auto* c = a->body.get_if<Body::Char>()) {
    ch = c->ch;
  } else if (const auto* s = a->body.get_if<Body::Symbol>()) {
    const auto e = symbols::table::symbol(s->name);
    if (!e) return LrEnd::Free;
    std::size_t i = 0;
    ch = unicode::decode_utf8(e->glyph, i);
  } else {
    return LrEnd::Free;
  }
  // An invisible neighbour would leave a bar the spacing of a fence.
  if (ch == '|' || ch == 0x2016) return LrEnd::Normal;
  return opening_or_closing_glyph(ch) ? LrEnd::Invisible : LrEnd::Free;
}

// The atom at one end of a list, past those that write nothing.
const Atom* end_atom(const Atoms& atoms, bool last) {
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const Atom& a = atoms[last ? atoms.size() - 1 - k : k];
    const bool empty = a.body.is<Body::Label>() || (bare(a) && a.body.is<Body::EmptyGroup>());
    if (!empty) return &a;
  }
  return nullptr;
}

// Keeps the end atom of `t` (lowered from `atoms` inside lr()) at text size.
void guard_lr_end(Ctx& ctx, const Atoms& atoms, bool last, std::string& t) {
  const Atom* a = end_atom(atoms, last);
  const LrEnd how = a ? lr_end(*a) : LrEnd::Free;
  if (how == LrEnd::Invisible) {
    t = last ? t + " zws" : "zws " + t;
    return;
  }
  if (how != LrEnd::Normal) return;
  const std::string item = nucleus_str(ctx, a->body);
  const std::string_view done = "class(";
  if (ctx.failed || item.starts_with(done)) return;
  // The end item is that atom's own text: lists inside lr() keep items apart.
  const std::size_t first = t.find_first_not_of(' ');
  if (first == std::string::npos) return;
  const std::size_t end = t.find_last_not_of(' ') + 1;
  if (end - first < item.size()) return;
  const std::size_t at = last ? end - item.size() : first;
  if (t.compare(at, item.size(), item) != 0) return;
  t.replace(at, item.size(), "class(\"normal\", " + item + ")");
}

std::string delimited_str(Ctx& ctx, const Body::Delimited& d) {
  // A bracket facing away from its side is no pair Typst knows: both are
  // escaped glyphs that lr() grows.
  const bool turned = d.left_turned || d.right_turned;
  const bool same = d.left && d.right && *d.left == *d.right && !turned;
  if (same) {
    std::string_view delim;
    switch (*d.left) {
      case Delim::Paren: delim = "("; break;
      case Delim::Bracket: delim = "["; break;
      case Delim::Brace: delim = "{"; break;
      case Delim::Bar: delim = "|"; break;
      case Delim::DoubleBar:
      case Delim::DoubleVert: delim = kDoubleBar; break;
      default: break;
    }
    const LoneGrid g = lone_grid(d.body);
    if (!delim.empty() && g.rows && !(g.table && g.table->kind == TableKind::Cases))
      return delimited_matrix_str(ctx, delim, *g.rows, g.table);
  }
  // A table between fences that Typst does not pair is a matrix without
  // fences of its own: bare rows would split the formula into lines and
  // leave the fence one row high. Cases keep their own brace.
  const LoneGrid g = same ? LoneGrid{} : lone_grid(d.body);
  std::string t;
  if (g.table && g.table->kind == TableKind::Cases) t = cases_str(ctx, *g.rows);
  else if (g.rows) t = delimited_matrix_str(ctx, "", *g.rows, g.table);
  else t = lower_with(ctx, d.body, true);
  if (ctx.failed) return {};
  std::string_view left, right;
  if (same) {
    left = delim_text(*d.left).opening;
    right = delim_text(*d.right).closing;
  } else {
    if (d.left) left = d.left_turned ? delim_text(*d.left).esc_right : delim_text(*d.left).esc_left;
    if (d.right) right = d.right_turned ? delim_text(*d.right).esc_left : delim_text(*d.right).esc_right;
  }
  if (same && *d.left == Delim::Bar) return "lr(|" + t + "|)";
  if (same && *d.left == Delim::DoubleVert) return "lr(bar.v.double " + t + " bar.v.double)";
  // Typst sets a double bar outside lr() at its own height.
  if (same && *d.left == Delim::DoubleBar) return "lr(" + std::string(kDoubleBar) + t + std::string(kDoubleBar) + ")";
  // A bar after another opening glyph would open a group of its own that
  // nothing closes: such a pair is written escaped below.
  if (d.left && d.right && !same && !turned && simple_delim(*d.left) && simple_delim(*d.right) &&
      *d.right != Delim::Bar)
    return std::string("lr(") + plain_char(*d.left, true) + t + plain_char(*d.right, false) + ")";
  auto outer = [&](const std::optional<Delim>& x) {
    return x && (*x == Delim::Paren || *x == Delim::Bracket || *x == Delim::Brace);
  };
  // A fence on one side only, or two that Typst does not pair, grows only
  // inside lr().
  bool use_lr = (!same && (d.left || d.right)) || grows_by_class(d.left) || grows_by_class(d.right);
  if (!use_lr && (outer(d.left) || outer(d.right))) {
    for (const Atom& a : d.body) {
      const auto* m = a.body.get_if<Body::MiddleDelim>();
      if (m && m->delim && ((outer(d.left) && *m->delim == *d.left) || (outer(d.right) && *m->delim == *d.right)))
        use_lr = true;
    }
  }
  // lr() grows whatever delimiter comes first and last: where a side has no
  // fence, a brace or bar of the body is kept at text size.
  if (use_lr) {
    if (!d.left) guard_lr_end(ctx, d.body, false, t);
    if (!d.right) guard_lr_end(ctx, d.body, true, t);
    if (ctx.failed) return {};
  }
  std::string out;
  if (use_lr) out += "lr(";
  out += left;
  out += t;
  out += right;
  if (use_lr) out += ')';
  return out;
}

std::string brace_str(Ctx& ctx, const Body::Brace& b, const Atom& atom) {
  std::string t = arg(lower_with(ctx, b.body, false));
  const char* name = b.under ? "underbrace" : "overbrace";
  if (b.under && atom.sub && !atom.sup)
    return std::string(name) + "(" + t + ", " + lower_with(ctx, *atom.sub, false) + ")";
  if (!b.under && atom.sup && !atom.sub)
    return std::string(name) + "(" + t + ", " + lower_with(ctx, *atom.sup, false) + ")";
  std::string out = std::string(name) + "(" + t + ")";
  if (atom.sub) out += "_" + wrap_script(*atom.sub, lower_with(ctx, *atom.sub, false));
  if (atom.sup) out += "^" + wrap_script(*atom.sup, lower_with(ctx, *atom.sup, false));
  return out;
}

std::string stack_str(Ctx& ctx, const Body::Stack& s) {
  std::string b = arg(lower_with(ctx, s.base, false));
  std::string t = lower_with(ctx, s.script, false);
  if (!(s.script.size() == 1 && is_atomic_script(t) && !is_lone_ascii_symbol(t))) t = parenthesised(t);
  // Typst sets a script beside most bases; limits() puts it over or under
  // the whole base, as a stack is drawn.
  return "limits(" + b + ")" + (s.under ? "_" : "^") + t;
}

std::string ext_arrow_str(Ctx& ctx, const Body::ExtensibleArrow& a) {
  std::string out = a.arrow;
  if (a.below) out += "_" + wrap_script(*a.below, lower_with(ctx, *a.below, false));
  out += "^" + wrap_script(a.above, lower_with(ctx, a.above, false));
  return out;
}

std::string mod_str(Ctx& ctx, const Body::Modulo& m) {
  switch (m.kind) {
    case ModKind::Bmod: return "med mod med";
    case ModKind::Mod: return "#h(0em) mod med";
    case ModKind::Pmod:
      if (!m.argument) return ctx.fail();
      return "med\\(mod med " + lower_with(ctx, *m.argument, false) + "\\)";
    case ModKind::Pod:
      if (!m.argument) return ctx.fail();
      return "med\\(" + lower_with(ctx, *m.argument, false) + "\\)";
  }
  return ctx.fail();
}

std::string quoted_negation(std::string_view glyph) { return "\"" + std::string(glyph) + "\u0338\""; }

std::string negated_str(Ctx& ctx, std::string_view target) {
  if (symbols::is_unnegatable(target)) return ctx.fail();
  if (auto name = symbols::negated_relation_typst(target)) return std::string(*name);
  if (target.empty()) return ctx.fail();
  std::size_t i = 0;
  const char32_t c = unicode::decode_utf8(target, i);
  if (i == target.size()) {
    if (c >= '0' && c <= '9') return std::string(target) + "\u0338";
    if (inlines::is_letter(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == '|')
      return quoted_negation(target);
    if (c == ':' || c == '<' || c == '=' || c == '>') return std::string(target) + "\u0338";
    return ctx.fail();
  }
  if (auto g = symbols::greek(target)) return quoted_negation(*g);
  auto e = symbols::table::symbol(target);
  if (!e) return ctx.fail();
  if (e->cls == symbols::Class::Rel) return std::string(e->glyph) + "\u0338";
  if (e->letterlike) return quoted_negation(e->glyph);
  return ctx.fail();
}

// --- styles, accents and text

std::optional<std::string_view> accent_func(std::string_view command) {
  struct Entry {
    std::string_view command, func;
  };
  static constexpr Entry kFuncs[] = {
      {"bar", "macron"},     {"hat", "hat"},           {"widehat", "hat"},           {"vec", "arrow"},
      {"dot", "dot"},        {"ddot", "dot.double"},   {"tilde", "tilde"},           {"widetilde", "tilde"},
      {"check", "caron"},    {"breve", "breve"},       {"acute", "acute"},           {"grave", "grave"},
      {"mathring", "circle"}, {"overline", "overline"}, {"underline", "underline"},  {"overleftarrow", "arrow.l"},
      {"overrightarrow", "arrow"}, {"overleftrightarrow", "arrow.l.r"},
  };
  for (const Entry& e : kFuncs)
    if (e.command == command) return e.func;
  return std::nullopt;
}

std::optional<std::string_view> accent_mark(std::string_view command) {
  struct Entry {
    std::string_view command, mark;
  };
  static constexpr Entry kMarks[] = {
      {"bar", "\u203E"},          {"hat", "\u0302"},           {"widehat", "\u0302"},
      {"vec", "\u20D7"},          {"dot", "\u0307"},           {"ddot", "\u0308"},
      {"dddot", "\u20DB"},        {"ddddot", "\u20DC"},        {"tilde", "\u0303"},
      {"widetilde", "\u0303"},    {"check", "\u030C"},         {"breve", "\u0306"},
      {"acute", "\u0301"},        {"grave", "\u0300"},         {"mathring", "\u030A"},
      {"overleftarrow", "\u20D6"}, {"overrightarrow", "\u20D7"}, {"overleftrightarrow", "\u20E1"},
      {"underleftarrow", "\u20EE"}, {"underrightarrow", "\u20EF"},
  };
  for (const Entry& e : kMarks)
    if (e.command == command) return e.mark;
  return std::nullopt;
}

std::string accent_str(Ctx& ctx, const Body::Accent& a) {
  std::string t = lower_with(ctx, a.base, false);
  if (ctx.failed) return {};
  if (a.command == "overline" || a.command == "underline") return a.command + "(" + arg(t) + ")";
  if (is_single_token(t))
    if (auto f = accent_func(a.command)) return std::string(*f) + "(" + t + ")";
  if (auto m = accent_mark(a.command)) return "accent(" + t + ", " + std::string(*m) + ")";
  return ctx.fail();
}

// The letters of a \mathop body of two or more plain ASCII letters.
std::optional<std::string> operator_name(const Atoms& body) {
  if (body.size() < 2) return std::nullopt;
  std::string letters;
  for (const Atom& a : body) {
    const auto* c = a.body.get_if<Body::Char>();
    if (!c || !bare(a) || !((c->ch >= 'a' && c->ch <= 'z') || (c->ch >= 'A' && c->ch <= 'Z'))) return std::nullopt;
    letters += static_cast<char>(c->ch);
  }
  return letters;
}

// The Typst function that sets a style switch's style.
std::string_view style_function(const parse::StyleSwitchInfo& sw) {
  if (sw.display) return "display";
  static constexpr std::string_view kByLevel[] = {"inline", "script", "sscript"};
  return kByLevel[sw.level < 2 ? sw.level : 2];
}

std::string styled_str(Ctx& ctx, const Body::Styled& s) {
  if (auto sw = parse::style_switch(s.command)) {
    const bool outer = std::exchange(ctx.display, sw->display);
    std::string body = lower_with(ctx, s.body, false);
    ctx.display = outer;
    if (ctx.failed) return {};
    return std::string(style_function(*sw)) + "(" + (body.empty() ? std::string(kEmptyString) : body) + ")";
  }
  std::string t = lower_with(ctx, s.body, false);
  if (ctx.failed) return {};
  struct Entry {
    std::string_view command, before, after;
  };
  static constexpr Entry kStyles[] = {
      {"bm", "bold(", ")"},
      {"pmb", "bold(", ")"},
      {"symbf", "bold(", ")"},
      {"mathbfup", "bold(", ")"},
      {"boldsymbol", "bold(", ")"},
      {"mathbf", "upright(bold(", "))"},
      {"mathit", "italic(", ")"},
      {"mathrm", "upright(", ")"},
      {"mathup", "upright(", ")"},
      {"mathsf", "sans(", ")"},
      {"mathsfup", "sans(", ")"},
      {"mathtt", "mono(", ")"},
      {"mathbb", "bb(", ")"},
      {"mathds", "bb(", ")"},
      {"mathcal", "cal(", ")"},
      {"mathscr", "cal(", ")"},
      {"mathfrak", "frak(", ")"},
      {"mathbfit", "bold(italic(", "))"},
      {"mathsfit", "italic(sans(", "))"},
      {"mathbfsfup", "bold(sans(", "))"},
      {"mathbfsfit", "bold(italic(sans(", ")))"},
      {"mathbfcal", "bold(cal(", "))"},
      {"mathbfscr", "bold(cal(", "))"},
      {"mathbffrak", "bold(frak(", "))"},
      {"cancel", "cancel(", ")"},
      {"bcancel", "cancel(", ", inverted: #true)"},
      {"xcancel", "cancel(", ", cross: #true)"},
      // Content blocks are markup: the body goes back into math inside them.
      {"phantom", "#hide[$", "$]"},
      {"boxed", "#box(stroke: black, inset: 3pt, [$ ", " $])"},
      {"overparen", "", "^paren.t"},
      {"underparen", "", "_paren.b"},
      {"mathord", "", ""},
      {"mathrel", "", ""},
      {"mathbin", "", ""},
      {"mathopen", "", ""},
      {"mathclose", "", ""},
      {"mathpunct", "", ""},
  };
  for (const Entry& e : kStyles)
    if (e.command == s.command) {
      // An empty body is an argument or a script base: it must be there.
      if (t.empty() && (e.before.ends_with('(') || (e.before.empty() && !e.after.empty()))) t = kEmptyString;
      std::string out;
      out.reserve(e.before.size() + t.size() + e.after.size());
      out += e.before;
      out += t;
      out += e.after;
      return out;
    }
  if (s.command == "mathop") {
    auto letters = operator_name(s.body);
    if (!letters) return t;
    if (symbols::named_function(*letters)) return *letters;
    return "\"" + *letters + "\"";
  }
  return ctx.fail();
}

std::string text_str(Ctx& ctx, const Body::Text& t) {
  if (t.command == "operatorname" || t.command == "operatorname*") {
    std::string name;
    for (const TextPiece& piece : t.pieces) {
      if (const auto* p = piece.get_if<TextPiece::Text>()) name += p->text;
      else if (const auto* p = piece.get_if<TextPiece::Space>()) name += inlines::text_space(p->space);
    }
    if (symbols::named_function(name)) return name;
    return quote_typst(name);
  }
  const auto font = parse::text_font(t.command);
  if (!font) return ctx.fail();
  // A font of several settings nests their functions, each closed after
  // the text: bold(italic("a")).
  std::string style, close = ")";
  auto add = [&](std::string_view function) {
    if (!style.empty()) {
      style += '(';
      close += ')';
    }
    style += function;
  };
  if (font->bold) add("bold");
  if (font->italic) add("italic");
  if (font->family == parse::TextFont::Family::Sans) add("sans");
  if (font->family == parse::TextFont::Family::Mono) add("mono");
  if (style.empty()) add("upright");
  if (t.pieces.empty()) return std::string(style) + "(\"\"" + std::string(close);
  std::string out;
  for (std::size_t i = 0; i < t.pieces.size(); ++i) {
    if (i) out += ' ';
    const TextPiece& piece = t.pieces[i];
    if (const auto* p = piece.get_if<TextPiece::Text>()) {
      if (!p->text.empty()) {
        out += style;
        out += '(';
        out += quote_typst(p->text);
        out += close;
      }
    } else if (const auto* p = piece.get_if<TextPiece::Space>()) {
      // A hair space is a twelfth of an em or so; a negative em would pull
      // the next glyph back over the text. A zero-width medium space ran the
      // words around it together.
      static constexpr std::string_view kSpaces[] = {"thin", "med", "med", "#h(-0.167em)"};
      out += kSpaces[static_cast<std::size_t>(p->space)];
    } else {
      out += lower_with(ctx, piece.get_if<TextPiece::Math>()->atoms, false);
    }
  }
  return out;
}

std::string_view middle_name(const Body::MiddleDelim& m) {
  if (!m.delim) return {};
  switch (*m.delim) {
    case Delim::Paren: return m.opening ? "paren.l" : "paren.r";
    case Delim::Bracket: return m.opening ? "bracket.l" : "bracket.r";
    case Delim::Brace: return m.opening ? "brace.l" : "brace.r";
    case Delim::Bar: return "bar.v";
    case Delim::DoubleBar:
    case Delim::DoubleVert: return "bar.v.double";
    case Delim::Angle: return m.opening ? "chevron.l" : "chevron.r";
    case Delim::Floor: return m.opening ? "floor.l" : "floor.r";
    case Delim::Ceil: return m.opening ? "ceil.l" : "ceil.r";
    case Delim::UpperLeftCorner: return "corner.l.t";
    case Delim::UpperRightCorner: return "corner.r.t";
    case Delim::Slash: return "slash";
    case Delim::Backslash: return "backslash";
    case Delim::UpArrow: return "arrow.t";
    case Delim::DownArrow: return "arrow.b";
    case Delim::UpDownArrow: return "arrow.t.b";
    case Delim::DoubleUpArrow: return "arrow.t.double";
    case Delim::DoubleDownArrow: return "arrow.b.double";
    case Delim::DoubleUpDownArrow: return "arrow.t.b.double";
  }
  return {};
}

std::string big_delim_str(Ctx& ctx, const Body::BigDelim& b) {
  const std::string size = std::to_string(b.size);
  std::string head = "#scale(x: " + size + "%, y: " + size + "%)[$";
  // The box holds markup: the delimiter goes back into math inside it.
  if (const auto* p = b.delim->body.get_if<Body::Primes>(); p && p->count > 4)
    return head + "''''$]" + std::string(p->count - 4, '\'');
  std::string inner = nucleus_str(ctx, b.delim->body);
  return head + inner + "$]";
}

std::string nucleus_str(Ctx& ctx, const Body& body) {
  using K = Body::Kind;
  switch (body.kind()) {
    case K::Symbol: {
      auto s = lookup::command_str(body.as<Body::Symbol>().name);
      if (!s) return ctx.fail();
      return std::move(*s);
    }
    case K::Char: {
      const char32_t ch = body.as<Body::Char>().ch;
      if (ch == '#' || ch == '%' || ch == '&') return ctx.fail();
      return char_str(ch);
    }
    case K::ColonEquals: return ":=";
    case K::Number: return body.as<Body::Number>().digits;
    case K::Primes: return std::string(body.as<Body::Primes>().count, '\'');
    case K::Group: {
      const Atoms& atoms = body.as<Body::Group>().atoms;
      std::string t = lower_with(ctx, atoms, false);
      if (atoms.size() == 1 && bare(atoms[0]) &&
          (atoms[0].body.is<Body::Matrix>() || atoms[0].body.is<Body::Table>()))
        return t;
      if (t.empty() || t.find(' ') != std::string::npos) return parenthesised(t);
      return t;
    }
    case K::Accent: return accent_str(ctx, body.as<Body::Accent>());
    case K::Styled: return styled_str(ctx, body.as<Body::Styled>());
    case K::Fraction: {
      const auto& f = body.as<Body::Fraction>();
      return frac_str(ctx, f.numerator, f.denominator);
    }
    case K::Radical: {
      const auto& r = body.as<Body::Radical>();
      std::string radicand = arg(lower_with(ctx, r.radicand, false));
      if (!r.index) return "sqrt(" + radicand + ")";
      return "root(" + arg(lower_with(ctx, *r.index, false)) + ", " + radicand + ")";
    }
    case K::Text: return text_str(ctx, body.as<Body::Text>());
    case K::Binomial: {
      const auto& b = body.as<Body::Binomial>();
      std::string top = arg(lower_with(ctx, b.top, false));
      std::string bottom = arg(lower_with(ctx, b.bottom, false));
      switch (b.fence) {
        case BinomFence::Paren: return "binom(" + top + ", " + bottom + ")";
        // Stacked without a rule, as a column between the fences.
        case BinomFence::Brace: return "vec(" + top + ", " + bottom + ", delim: \"{\")";
        case BinomFence::Bracket: return "vec(" + top + ", " + bottom + ", delim: \"[\")";
      }
      return ctx.fail();
    }
    case K::Matrix: {
      const auto& m = body.as<Body::Matrix>();
      return matrix_str(ctx, m.fence, m.rows);
    }
    case K::Delimited: return delimited_str(ctx, body.as<Body::Delimited>());
    case K::MiddleDelim: {
      // \middle. draws nothing: mid() would want an argument.
      std::string_view name = middle_name(body.as<Body::MiddleDelim>());
      if (name.empty()) return {};
      return "mid(" + std::string(name) + ")";
    }
    case K::Modulo: return mod_str(ctx, body.as<Body::Modulo>());
    case K::Negated: return negated_str(ctx, body.as<Body::Negated>().target);
    case K::NegatedGroup: return "accent(" + lower_with(ctx, body.as<Body::NegatedGroup>().atoms, false) + ", \u0338)";
    case K::BigDelim: return big_delim_str(ctx, body.as<Body::BigDelim>());
    case K::Brace: {
      const auto& b = body.as<Body::Brace>();
      return std::string(b.under ? "underbrace(" : "overbrace(") + arg(lower_with(ctx, b.body, false)) + ")";
    }
    case K::Stack: return stack_str(ctx, body.as<Body::Stack>());
    case K::Table: return table_str(ctx, body.as<Body::Table>());
    case K::ExtensibleArrow: return ext_arrow_str(ctx, body.as<Body::ExtensibleArrow>());
    case K::Label: return {};
    case K::EmptyBase:
    case K::EmptyGroup: break;
  }
  return ctx.fail();
}

// --- lists

// The count of a script list that is one prime (or \prime) and nothing
// else; 0 for any other list.
unsigned prime_count(const Atoms& list) {
  if (list.size() != 1 || !bare(list[0]) || list[0].limits) return 0;
  if (const auto* p = list[0].body.get_if<Body::Primes>()) return p->count;
  if (const auto* s = list[0].body.get_if<Body::Symbol>(); s && s->name == "prime") return 1;
  return 0;
}

bool limit_nucleus(const Body& body) {
  if (const auto* c = body.get_if<Body::Char>()) {
    const char32_t ch = c->ch;
    return ch == 0x220F || ch == 0x2210 || ch == 0x2211 || (ch >= 0x22C0 && ch <= 0x22C3) || ch == 0x2A05 ||
           ch == 0x2A06;
  }
  if (const auto* s = body.get_if<Body::Symbol>()) {
    if (symbols::is_limit_operator(s->name)) return true;
    auto f = symbols::named_function(s->name);
    return f && f->takes_limits;
  }
  return false;
}

// Typst reads a radical sign as the start of a root and wants its radicand:
// one with nothing to take is written as a string.
bool lone_radical(const Atom& atom, bool last) {
  const auto* c = atom.body.get_if<Body::Char>();
  return c && c->ch == 0x221A && (last || atom.scripted());
}

std::string atom_text(Ctx& ctx, const Atom& atom, bool last) {
  if (const auto* b = atom.body.get_if<Body::Brace>()) return brace_str(ctx, *b, atom);
  std::string text;
  if (lone_radical(atom, last)) {
    text = "\"\u221A\"";
  } else switch (atom.body.kind()) {
    case Body::Kind::EmptyBase: text = kEmptyString; break;
    case Body::Kind::EmptyGroup:
      if (atom.scripted()) text = "zws";
      break;
    case Body::Kind::Fraction:
      if (atom.scripted()) {
        const auto& f = atom.body.as<Body::Fraction>();
        text = frac_str(ctx, f.numerator, f.denominator, true);
        break;
      }
      text = nucleus_str(ctx, atom.body);
      break;
    default: text = nucleus_str(ctx, atom.body); break;
  }
  if (ctx.failed) return {};
  // A stack's own script sits over or under its base; the atom's scripts
  // go beside the whole stack, as in TeX, so the stack becomes one base
  // that takes scripts.
  if (atom.body.kind() == Body::Kind::Stack && atom.scripted())
    text = "scripts(" + text + ")";
  const bool limits = ctx.display && limit_nucleus(atom.body);
  bool primes_written = false;
  if (!limits && atom.sup) {
    if (unsigned n = prime_count(*atom.sup)) {
      text.append(n, '\'');
      primes_written = true;
    }
  }
  if (!atom.sub && !atom.sup && atom.siblings.empty()) return text;
  for (const ScriptRun& run : atom.script_runs()) {
    if (run.new_base) {
      text += ' ';
      text += kEmptyString;
    }
    bool sub_written = false, sup_written = false;
    for (const auto& [list, kind] : run.scripts) {
      const bool sup = kind == ScriptKind::Sup;
      const unsigned n = sup ? prime_count(*list) : 0;
      // The atom's own primes went onto the nucleus already.
      if (primes_written && !run.new_base && sup && n) {
        sup_written = true;
        continue;
      }
      if (!limits && sup && n) {
        text.append(n, '\'');
        sup_written = true;
        continue;
      }
      bool& marker = sup ? sup_written : sub_written;
      if (marker) {
        text += ' ';
        text += kEmptyString;
        sub_written = sup_written = false;
      }
      text += sup ? '^' : '_';
      text += wrap_script(*list, lower_with(ctx, *list, false));
      if (ctx.failed) return {};
      (sup ? sup_written : sub_written) = true;
    }
  }
  return text;
}

std::string join_atoms(Ctx& ctx, const Atoms& atoms, bool inside_lr) {
  std::string out;
  bool prev_nonempty = false, prev_tight = false;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    std::string t = atom_text(ctx, atoms[i], i + 1 == atoms.size());
    if (ctx.failed) return {};
    const bool tight = is_bare_tight(t) || is_scripted_tight(t);
    if (i > 0) {
      bool glued = prev_nonempty && !t.empty() && (t[0] == '\'' || (!inside_lr && (prev_tight || tight)));
      // A bare script ("^k") glued to a letter or digit would make one
      // name or number of both ("ky").
      if (glued && t[0] != '\'' && word_char(out.back()) && word_char(t[0])) glued = false;
      if (!glued) out += ' ';
    }
    out += t;
    prev_nonempty = !t.empty();
    prev_tight = tight;
  }
  return out;
}

std::string lower_with(Ctx& ctx, const Atoms& atoms, bool inside_lr) {
  if (ctx.failed || atoms.empty()) return {};
  // No depth cut: trees thousands of levels deep continue on fresh stack.
  ++ctx.depth;
  std::string out = core::stack::ensure_writer_stack([&] { return join_atoms(ctx, atoms, inside_lr); });
  --ctx.depth;
  return out;
}

// The first label among the atoms and inside their matrix and table cells.
std::optional<std::string> first_label(const Atoms& atoms) {
  for (const Atom& a : atoms) {
    if (const auto* l = a.body.get_if<Body::Label>()) return l->name;
    // A style switch covers the rest of its list, labels included.
    if (const auto* st = a.body.get_if<Body::Styled>(); st && parse::is_switch_command(st->command))
      if (auto name = core::stack::ensure_writer_stack([&] { return first_label(st->body); })) return name;
    const Rows* rows = nullptr;
    if (const auto* m = a.body.get_if<Body::Matrix>()) rows = &m->rows;
    else if (const auto* t = a.body.get_if<Body::Table>()) rows = &t->rows;
    if (!rows) continue;
    for (const Cells& row : *rows)
      for (const Atoms& cell : row)
        if (auto name = core::stack::ensure_writer_stack([&] { return first_label(cell); })) return name;
  }
  return std::nullopt;
}

}  // namespace

}  // namespace velorin::writers::math::typst

namespace velorin::writers::math {

std::optional<std::pair<std::string, std::optional<std::string>>> to_typst_labeled(std::string_view source,
                                                                                   bool display) {
  auto atoms = parse::parse_with_styles(source);
  if (!atoms) return std::nullopt;
  if (atoms->size() == 1) {
    const Atom& a = atoms->front();
    const auto* m = a.body.get_if<Body::Modulo>();
    if (m && m->kind == ModKind::Bmod && !m->argument && !a.sub && !a.sup && a.siblings.empty() && !a.limits)
      return std::nullopt;
  }
  typst::Ctx ctx;
  ctx.display = display;
  std::string text = typst::lower_with(ctx, *atoms, false);
  if (ctx.failed) return std::nullopt;
  std::optional<std::string> label;
  if (auto name = typst::first_label(*atoms)) label = parse::format_label(*name);
  return std::pair{std::move(text), std::move(label)};
}

}  // namespace velorin::writers::math
