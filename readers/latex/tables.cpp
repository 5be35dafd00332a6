#include "readers/latex/tables.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex::tables {

using ast::Alignment;
using support::is_ascii_letter;
using support::trim_view;
using support::trim_ws;

namespace {

// The pieces split_top_level gives, as views of the text: a table's body
// and cells are cut without copying them (a cell's text is copied once,
// into the parser that reads it, and nested tables would otherwise hold
// several copies of the rest of the body at every level).
std::vector<std::u32string_view> top_level_pieces(std::u32string_view text, char32_t sep, bool escapable) {
  return support::pieces_outside_braces(
      text, [&](std::size_t i) -> std::size_t { return text[i] == sep && !(escapable && i > 0 && text[i - 1] == '\\'); },
      [&](std::size_t i) -> std::size_t {
        auto verb = text[i] == '\\' ? support::verb_span(text, i) : std::nullopt;
        return verb ? verb->end : 0;
      });
}

}  // namespace

std::vector<std::u32string> split_top_level(std::u32string_view text, char32_t sep, bool escapable) {
  std::vector<std::u32string> out;
  for (std::u32string_view piece : top_level_pieces(text, sep, escapable)) out.emplace_back(piece);
  return out;
}

std::optional<BraceGroup> read_brace_group(std::u32string_view text, std::size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] == '{') ++depth;
    else if (text[j] == '}' && --depth == 0) return BraceGroup{text.substr(i + 1, j - i - 1), j + 1};
  }
  return std::nullopt;
}

std::optional<RuleCommand> rule_command_at(std::u32string_view text, std::size_t i) {
  if (i >= text.size() || text[i] != '\\') return std::nullopt;
  std::size_t j = i + 1;
  std::string name;
  while (j < text.size() && is_ascii_letter(text[j])) name.push_back(static_cast<char>(text[j++]));
  bool separating;
  if (name == "hline" || name == "cline" || name == "toprule" || name == "midrule" || name == "cmidrule" ||
      name == "bottomrule")
    separating = true;
  else if (name == "hdashline" || name == "specialrule")
    separating = false;
  else
    return std::nullopt;
  while (j < text.size()) {
    char32_t close;
    if (text[j] == '(') close = ')';
    else if (text[j] == '{') close = '}';
    else if (text[j] == '[') close = ']';
    else break;
    std::size_t k = j + 1;
    while (k < text.size() && text[k] != close) ++k;
    j = k < text.size() ? k + 1 : text.size();
  }
  return RuleCommand{j, separating};
}

namespace {

// Skips spaces and one brace group (nesting counted) after a column letter;
// false when the text ran out on the way.
bool skip_spec_group(std::u32string_view spec, std::size_t& i) {
  while (i < spec.size() && spec[i] == ' ') ++i;
  if (i >= spec.size()) return false;
  if (spec[i] != '{') return true;
  std::size_t depth = 0;
  for (; i < spec.size(); ++i) {
    if (spec[i] == '{') ++depth;
    else if (spec[i] == '}' && --depth == 0) {
      ++i;
      return true;
    }
  }
  return false;
}

// Comments leave the body before its lines are joined: an unescaped "%" up
// to its line feed, with the feed and the next line's leading blanks, as TeX
// reads them ("al%" then "pha" is one word). Then every line feed outside
// braces becomes a space. Done in place: nested tables each hold their body.
void join_lines(std::u32string& body) {
  std::size_t w = 0, backslashes = 0;
  bool in_name = false;  // the text kept ends in a control word's name
  for (std::size_t i = 0; i < body.size(); ++i) {
    char32_t c = body[i];
    if (c == '\\' && backslashes % 2 == 0) {
      if (auto verb = support::verb_span(body, i)) {
        while (i < verb->end) body[w++] = body[i++];
        --i;
        backslashes = 0;
        in_name = false;
        continue;
      }
    }
    if (c == '%' && backslashes % 2 == 0) {
      i = support::comment_end([&](std::size_t k) { return k < body.size() ? body[k] : kNone; }, i + 1) - 1;
      // A control word before the comment must not run into the next line.
      if (std::exchange(in_name, false)) body[w++] = ' ';
      backslashes = 0;
      continue;
    }
    in_name = is_ascii_letter(c) && (in_name || backslashes % 2 == 1);
    backslashes = c == '\\' ? backslashes + 1 : 0;
    body[w++] = c;
  }
  body.resize(w);
  std::size_t depth = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char32_t& c = body[i];
    if (c == '\\') {
      // One its line ends keeps that line feed: its text stops there. So
      // does a bare "\verb" before a line end, whose next line stays table
      // text (its first character is no delimiter).
      if (auto verb = support::verb_span(body, i)) i = verb->closed ? verb->end - 1 : verb->end;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      depth -= depth > 0;
    } else if (c == '\n' && depth == 0) {
      c = ' ';
    }
  }
}

std::optional<std::int32_t> parse_int32(std::u32string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  std::int64_t n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    n = n * 10 + (t[i] - '0');
    if (n > 2147483648LL) return std::nullopt;
  }
  if (negative) n = -n;
  if (n > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

ast::Cell make_cell(const Parser& p, std::u32string_view text) {
  ast::Cell cell;
  std::u32string_view t = trim_view(text);
  std::u32string_view content = t;
  static constexpr std::u32string_view kMulti = U"\\multicolumn";
  if (t.size() >= kMulti.size() && t.substr(0, kMulti.size()) == kMulti) {
    auto count = read_brace_group(t, kMulti.size());
    auto spec = count ? read_brace_group(t, count->end) : std::nullopt;
    auto inner = spec ? read_brace_group(t, spec->end) : std::nullopt;
    std::optional<std::int32_t> n;
    if (inner) n = parse_int32(trim_ws(count->content));
    if (n && *n >= 1) {
      cell.col_span = *n;
      auto aligns = parse_column_spec(spec->content);
      cell.alignment = aligns.empty() ? Alignment::AlignDefault : aligns.front();
      content = inner->content;
    }
  }
  // A cell's first paragraph is its plain text; a list or further
  // paragraphs (as a p{} column sets them) follow it as blocks.
  auto c = p.child(std::u32string(trim_view(content)), false);
  if (c) cell.content = c->parse_cell_blocks();
  return cell;
}

}  // namespace

namespace {

// A repeated column group may ask for any number of columns; past this many
// a specification gives no more.
constexpr std::size_t kMaxSpecColumns = core::limits::kLatexSpecColumns;
constexpr unsigned kMaxSpecNesting = core::limits::kLatexSpecNesting;

// The content of the brace group at i (i moved past it), or nothing when
// the characters run out; a character other than a brace is a group of
// its own, as TeX reads an argument.
std::optional<std::u32string_view> spec_group(std::u32string_view spec, std::size_t& i) {
  while (i < spec.size() && spec[i] == ' ') ++i;
  if (i >= spec.size()) return std::nullopt;
  std::size_t start = i;
  if (spec[i] != '{') return spec.substr(i++, 1);
  if (!skip_spec_group(spec, i)) return std::nullopt;
  return spec.substr(start + 1, i - start - 2);
}

bool read_column_spec(std::u32string_view spec, std::vector<Alignment>& out, unsigned nesting) {
  std::size_t i = 0;
  while (i < spec.size() && out.size() < kMaxSpecColumns) {
    char32_t c = spec[i++];
    switch (c) {
      case 'l': out.push_back(Alignment::AlignLeft); break;
      case 'c': out.push_back(Alignment::AlignCenter); break;
      case 'r': out.push_back(Alignment::AlignRight); break;
      case 'p': case 'm': case 'b': case 'X':
        out.push_back(Alignment::AlignLeft);
        if (!skip_spec_group(spec, i)) return false;
        break;
      case '!': case '<': case '>': case '@':
        if (!skip_spec_group(spec, i)) return false;
        break;
      case '*': {
        // "*{3}{c}" is three centred columns; a count that is no number
        // (a macro) gives the group once.
        auto count = spec_group(spec, i);
        if (!count) return false;
        auto group = spec_group(spec, i);
        if (!group) return false;
        if (nesting >= kMaxSpecNesting) break;
        std::vector<Alignment> once;
        if (!read_column_spec(*group, once, nesting + 1)) return false;
        std::u32string digits = support::trim_ws(*count);
        std::size_t times = 1;
        if (!digits.empty() && digits.size() <= 6 &&
            std::all_of(digits.begin(), digits.end(), [](char32_t d) { return d >= '0' && d <= '9'; })) {
          times = 0;
          for (char32_t d : digits) times = times * 10 + static_cast<std::size_t>(d - '0');
        }
        for (std::size_t k = 0; k < times && !once.empty() && out.size() < kMaxSpecColumns; ++k)
          for (Alignment a : once) {
            if (out.size() >= kMaxSpecColumns) break;
            out.push_back(a);
          }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::vector<Alignment> parse_column_spec(std::u32string_view spec) {
  std::vector<Alignment> out;
  read_column_spec(spec, out, 0);
  return out;
}

std::vector<std::pair<ast::Text, ast::Text>> parse_key_values(std::u32string_view text) {
  std::vector<std::pair<ast::Text, ast::Text>> out;
  for (const auto& piece : split_top_level(text, ',')) {
    std::u32string t = trim_ws(piece);
    if (t.empty()) continue;
    std::size_t eq = t.find(U'=');
    if (eq == std::u32string::npos) {
      out.emplace_back(support::utf8(t), "");
    } else {
      out.emplace_back(support::utf8(trim_ws(std::u32string_view(t).substr(0, eq))),
                       support::utf8(trim_ws(std::u32string_view(t).substr(eq + 1))));
    }
  }
  return out;
}

namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "0.5\textwidth" and the like as a percentage; nullopt when the factor is
// not a plain decimal.
std::optional<std::string> as_percentage(std::string_view value) {
  std::string_view factor;
  bool found = false;
  for (std::string_view unit : {"\\textwidth", "\\linewidth", "\\textheight"}) {
    if (value.size() >= unit.size() && value.substr(value.size() - unit.size()) == unit) {
      factor = value.substr(0, value.size() - unit.size());
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  while (!factor.empty() && (factor.front() == ' ' || factor.front() == '\t' || factor.front() == '\n')) factor.remove_prefix(1);
  while (!factor.empty() && (factor.back() == ' ' || factor.back() == '\t' || factor.back() == '\n')) factor.remove_suffix(1);
  if (factor.empty() || factor[0] < '0' || factor[0] > '9') return std::nullopt;
  std::size_t dot = factor.find('.');
  std::string_view int_part = factor.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : factor.substr(dot + 1);
  if (int_part.empty() || !all_digits(int_part) || !all_digits(frac)) return std::nullopt;
  std::string digits = std::string(int_part) + std::string(frac);
  std::size_t point = int_part.size() + 2;
  if (digits.size() < point) digits.append(point - digits.size(), '0');
  std::string new_int = digits.substr(0, point);
  std::string new_frac = digits.substr(point);
  std::size_t z = 0;
  while (z < new_int.size() && new_int[z] == '0') ++z;
  new_int = z == new_int.size() ? "0" : new_int.substr(z);
  while (!new_frac.empty() && new_frac.back() == '0') new_frac.pop_back();
  return new_frac.empty() ? new_int + "%" : new_int + "." + new_frac + "%";
}

}  // namespace

std::vector<std::pair<ast::Text, ast::Text>> image_attributes(std::u32string_view options) {
  std::vector<std::pair<ast::Text, ast::Text>> out;
  for (auto& [key, value] : parse_key_values(options)) {
    if (key != "width" && key != "height") continue;
    std::u32string v = trim_ws(support::utf32(value));
    std::string text = support::utf8(v);
    if (auto pct = as_percentage(text)) text = *pct;
    out.emplace_back(std::move(key), std::move(text));
  }
  return out;
}

ast::Inlines parse_cell_inlines(const Parser& p, std::u32string_view text) {
  auto c = p.child(trim_ws(text), false);
  if (!c) return {};
  return support::trim_inlines(c->parse_inlines(InlineStop::Paragraph));
}

namespace {

// The parts of a long table its head and foot markers close: the head on
// the first page, the head and foot repeated at page breaks, the foot at
// the table's end.
enum class Part : std::uint8_t { Body, FirstHead, Head, Foot, LastFoot };

// The row separator at `i` ("\\\\", or a head or foot marker, which ends its
// row too): where it ends and the part it closes (Body for "\\\\").
std::optional<std::pair<std::size_t, Part>> row_end_at(std::u32string_view text, std::size_t i) {
  if (text[i] != '\\' || i + 1 >= text.size()) return std::nullopt;
  if (text[i + 1] == '\\') {
    // Its star and spacing argument are the separator's, not the next row's.
    std::size_t e = i + 2;
    if (e < text.size() && text[e] == '*') ++e;
    std::size_t k = e;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
    if (k < text.size() && text[k] == '[') {
      if (auto end = support::line_break_argument_end(text, k, true)) e = *end;
    }
    return std::pair{e, Part::Body};
  }
  std::size_t e = i + 1;
  while (e < text.size() && is_ascii_letter(text[e])) ++e;
  std::u32string_view name = text.substr(i + 1, e - i - 1);
  Part part;
  if (name == U"endfirsthead") part = Part::FirstHead;
  else if (name == U"endhead") part = Part::Head;
  else if (name == U"endfoot") part = Part::Foot;
  else if (name == U"endlastfoot") part = Part::LastFoot;
  else return std::nullopt;
  return std::pair{e, part};
}

// A long table's row holding only "\\caption[short]{text}" (and a label) is
// the table's caption, not a row.
struct RowCaption {
  ast::Inlines text;
  std::optional<std::string> label;
  Part part = Part::Body;
};

std::optional<RowCaption> row_caption(const Parser& p, std::u32string_view text) {
  static constexpr std::u32string_view kCaption = U"\\caption";
  if (text.substr(0, kCaption.size()) != kCaption) return std::nullopt;
  if (text.size() > kCaption.size() && is_ascii_letter(text[kCaption.size()])) return std::nullopt;
  auto c = p.child(std::u32string(text), false);
  if (!c) return std::nullopt;
  RowCaption caption;
  caption.text = support::trim_inlines(c->read_caption(caption.label));
  c->skip_block_ws();
  if (c->at_control_word("label")) {
    c->consume_control_word();
    if (auto raw = c->read_group_raw()) caption.label = c->label_identifier(support::utf8(*raw));
    c->skip_block_ws();
  }
  if (!c->at_end()) return std::nullopt;
  return caption;
}

}  // namespace

ast::Block build_table(Parser& p, const std::vector<Alignment>& aligns, std::u32string joined, bool long_table) {
  join_lines(joined);
  // Each chunk with the part its separator closes.
  std::vector<std::pair<std::u32string_view, Part>> chunks;
  bool marked = false;
  {
    std::u32string_view rest(joined);
    std::size_t i = 0;
    while (true) {
      i = rest.find(U'\\', i);
      if (i == std::u32string_view::npos) {
        chunks.emplace_back(rest, Part::Body);
        break;
      }
      auto end = row_end_at(rest, i);
      if (!end) {
        auto verb = support::verb_span(rest, i);
        i = verb ? verb->end : i + 1;
        continue;
      }
      marked |= end->second != Part::Body;
      chunks.emplace_back(rest.substr(0, i), end->second);
      rest.remove_prefix(end->first);
      i = 0;
    }
  }
  std::vector<ast::Row> rows;
  std::vector<std::size_t> row_spans;
  // Per row, the part of the table it is in; the rows since the last
  // marker are in the part the next one closes.
  std::vector<Part> parts;
  std::size_t part_start = 0;
  std::vector<RowCaption> captions;
  std::size_t caption_start = 0;
  auto close_part = [&](Part closes) {
    parts.resize(rows.size(), Part::Body);
    if (closes == Part::Body) return;
    for (std::size_t r = part_start; r < rows.size(); ++r) parts[r] = closes;
    part_start = rows.size();
    for (std::size_t k = caption_start; k < captions.size(); ++k) captions[k].part = closes;
    caption_start = captions.size();
  };
  Part last = Part::Body;
  bool head = false, pending = false;
  // A first head or last foot marker counts even when it closes no row: an
  // empty one still puts the repeated head or foot off the first and last page.
  bool first_head = false, last_foot = false;
  for (auto [chunk, closes] : chunks) {
    first_head |= closes == Part::FirstHead;
    last_foot |= closes == Part::LastFoot;
    // The chunk before closed its part once its row was in.
    close_part(std::exchange(last, closes));
    bool flag = false;
    std::size_t i = 0;
    while (i < chunk.size()) {
      if (unicode::is_white_space(chunk[i])) {
        ++i;
      } else if (auto rule = rule_command_at(chunk, i)) {
        flag |= rule->separating;
        i = rule->end;
      } else {
        break;
      }
    }
    std::u32string_view text = trim_view(chunk.substr(i));
    if (text.empty()) {
      pending |= flag;
      continue;
    }
    if (long_table) {
      if (auto caption = row_caption(p, text)) {
        captions.push_back(std::move(*caption));
        pending |= flag;
        continue;
      }
    }
    // Rules inside the row are taken out; a row without one is read as it stands.
    std::u32string without_rules;
    std::u32string_view cleaned = text;
    for (std::size_t j = 0; j < text.size(); ++j) {
      if (text[j] != '\\' || !rule_command_at(text, j)) continue;
      without_rules.assign(text.substr(0, j));
      while (j < text.size()) {
        if (auto rule = rule_command_at(text, j)) j = rule->end;
        else without_rules.push_back(text[j++]);
      }
      cleaned = without_rules;
      break;
    }
    ast::Row row;
    std::size_t spans = 0;
    for (std::u32string_view cell_text : top_level_pieces(cleaned, '&', true)) {
      row.cells.push_back(make_cell(p, cell_text));
      spans += static_cast<std::size_t>(row.cells.back().col_span);
    }
    rows.push_back(std::move(row));
    row_spans.push_back(spans);
    if (rows.size() == 2 && (flag || pending)) head = true;
    pending = false;
  }
  close_part(last);
  if (rows.size() == 1 && pending) head = true;
  // Column specs beyond the widest row (padded or not) stand for filler
  // cells: they are charged to the same budget, and once it is spent a
  // table keeps no more specs than its widest row (a repeated "*{999999}{l}"
  // would otherwise give every table thousands of them).
  // A row with more cells than the column argument gives (LaTeX stops
  // with "Extra alignment tab") widens the table: writers set every row in
  // the table's columns and would lose the cells past them. The added
  // columns are charged as filler cells are; once that budget is spent
  // the rows stay as they are.
  std::size_t columns = aligns.size();
  for (std::size_t spans : row_spans) columns = std::max(columns, spans);
  if (columns > aligns.size() && !p.budget().padding.take(columns - aligns.size())) columns = aligns.size();
  // From expansion they are made as its nodes are.
  if (columns > aligns.size() && p.cells_expanded()) p.charge(Parser::kNodeBytes * (columns - aligns.size()));
  columns = std::min<std::size_t>(columns, 2147483647);
  std::size_t widest = 1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    bool full = row_spans[r] >= columns ||
                p.budget().padding.pad_row(rows[r].cells, rows[r].cells.size() + (columns - row_spans[r]));
    widest = std::max(widest, full ? columns : row_spans[r]);
  }
  std::size_t kept = columns;
  if (kept > widest && !p.budget().padding.take(kept - widest)) kept = widest;

  ast::Table table;
  for (std::size_t i = 0; i < kept; ++i)
    table.colspecs.push_back(
        ast::ColSpec{i < aligns.size() ? aligns[i] : Alignment::AlignDefault, ast::ColWidth::default_width()});
  // The head and foot the first page and the last show.
  const Part page_head = first_head ? Part::FirstHead : Part::Head;
  const Part page_foot = last_foot ? Part::LastFoot : Part::Foot;
  ast::TableBody body;
  if (marked) {
    // As the first page and the last show the table: the first head (or
    // the head, where none is given apart), the body, and the last foot (or
    // the foot); the head and foot repeated at page breaks would only
    // repeat those.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Part part = parts[i];
      if (part == page_head) table.head.rows.push_back(std::move(rows[i]));
      else if (part == page_foot) table.foot.rows.push_back(std::move(rows[i]));
      else if (part == Part::Body) body.body.push_back(std::move(rows[i]));
    }
  } else {
    std::size_t first = 0;
    if (head && !rows.empty()) {
      table.head.rows.push_back(std::move(rows[0]));
      first = 1;
    }
    for (std::size_t i = first; i < rows.size(); ++i) body.body.push_back(std::move(rows[i]));
  }
  // The first caption on a page the table is read as: the "continued" one
  // of the repeated head is left out with that head.
  for (auto& caption : captions) {
    Part part = caption.part;
    if (marked && part != Part::Body && part != page_head && part != page_foot) continue;
    ast::Blocks text;
    text.push_back(ast::Block::plain(std::move(caption.text)));
    table.caption = ast::Caption{std::nullopt, std::move(text)};
    if (caption.label) table.attr.identifier = *caption.label;
    break;
  }
  table.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(table));
}

}  // namespace velorin::readers::latex::tables
