// The block parser: headings, rules, quote lines, tables, lists, block
// macros, colour blocks and paragraphs.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "readers/jira/jira.hpp"

namespace velorin::readers::jira::block {

using shared::is_space;
using shared::matches_at;

namespace {

constexpr unsigned kMaxDepth = core::limits::kJiraNesting;

bool is_blank_range(Chars c, std::size_t a, std::size_t b) {
  for (std::size_t i = a; i < b; ++i) {
    if (!is_space(c[i])) return false;
  }
  return true;
}

std::size_t line_end(Chars c, std::size_t p) {
  std::size_t e = c.find(U'\n', p);
  return e == Chars::npos ? c.size() : e;
}

// The line [p, end) without trailing white space is exactly "----".
bool is_rule_line(Chars c, std::size_t p, std::size_t e) {
  while (e > p && is_space(c[e - 1])) --e;
  return e - p == 4 && matches_at(c, p, "----");
}

bool is_heading_start(Chars c, std::size_t p) {
  return p + 2 < c.size() && c[p] == 'h' && c[p + 1] >= '1' && c[p + 1] <= '6' && c[p + 2] == '.';
}

// A list line: blanks, a run of "#", "*" and "-", one space, then something
// not white space before the line's end. Gives the run's bounds.
std::optional<std::pair<std::size_t, std::size_t>> list_marker(Chars c, std::size_t p, std::size_t e) {
  std::size_t i = p;
  while (i < e && (c[i] == ' ' || c[i] == '\t')) ++i;
  std::size_t m = i;
  while (i < e && (c[i] == '#' || c[i] == '*' || c[i] == '-')) ++i;
  if (i == m || i >= e || c[i] != ' ') return std::nullopt;
  if (is_blank_range(c, i + 1, e)) return std::nullopt;
  return std::pair{m, i};
}

enum class Macro { None, Code, Noformat, Quote, Panel };
// A block a table row opens and holds over its following lines.
enum class Body { None, Code, Noformat, Quote, Panel, Color };

Macro macro_here(Chars c, std::size_t p) {
  if (matches_at(c, p, "{code}") || matches_at(c, p, "{code:")) return Macro::Code;
  if (matches_at(c, p, "{noformat}") || matches_at(c, p, "{noformat:")) return Macro::Noformat;
  if (matches_at(c, p, "{quote}")) return Macro::Quote;
  if (matches_at(c, p, "{panel}") || matches_at(c, p, "{panel:")) return Macro::Panel;
  return Macro::None;
}

std::string to_utf8(Chars c, std::size_t a, std::size_t b) { return unicode::to_utf8(c.substr(a, b - a)); }

// A search for the first bare block macro from a position on, a backslash
// skipping the next character, that goes on where it stopped: a
// paragraph's lines are searched as they are taken. A "{" right after an
// unescaped "{" belongs to the "{{" of monospace, so "{{code}}" is the word
// in monospace and opens no block.
class MacroScan {
 public:
  MacroScan(Chars c, std::size_t from)
      : c_(c), i_(from), after_brace_(from > 0 && c[from - 1] == '{' && !(from > 1 && c[from - 2] == '\\')) {}

  // The first bare block macro before b.
  std::optional<std::size_t> before(std::size_t b) { return find(b, {}, false); }

  // Goes on past the "{" a search stopped at.
  void pass() {
    ++i_;
    after_brace_ = true;
  }

  // The first bare block macro before b, or the first `closing` tag, or
  // (with `lines`) the first line feed, which the search then goes on past.
  std::optional<std::size_t> find(std::size_t b, std::string_view closing, bool lines) {
    for (; i_ < b; ++i_) {
      const char32_t ch = c_[i_];
      if (ch == '\\') {
        // An escaped line feed still ends the line.
        if (i_ + 1 < c_.size() && c_[i_ + 1] != '\n') ++i_;
        after_brace_ = false;
        continue;
      }
      if (ch == '{' && ((!after_brace_ && shared::bare_block_macro_at(c_, i_)) ||
                        (!closing.empty() && matches_at(c_, i_, closing))))
        return i_;
      after_brace_ = ch == '{';
      if (ch == '\n' && lines) return i_++;
    }
    return std::nullopt;
  }

 private:
  Chars c_;
  std::size_t i_;
  bool after_brace_;
};

// The line [p, e) opens a block of its own: a paragraph going on to it ends
// before it.
bool line_starts_block(Chars c, std::size_t p, std::size_t e) {
  return macro_here(c, p) != Macro::None || matches_at(c, p, "{color:") || matches_at(c, p, "{color}") ||
         is_heading_start(c, p) || is_rule_line(c, p, e) || matches_at(c, p, "bq.") ||
         (p < c.size() && c[p] == '|' && !parse_table_row(c, p, e).empty()) || list_marker(c, p, e).has_value();
}

// A paragraph's lines go on up to a blank line or one that opens a block.
bool paragraph_ends_at(Chars c, std::size_t p, std::size_t e) {
  return is_blank_range(c, p, e) || line_starts_block(c, p, e);
}

class BlockParser {
 public:
  BlockParser(Chars chars, bool color, bool heading, unsigned depth, budget::PaddingBudget& padding)
      : c_(chars), color_(color), heading_(heading), depth_(depth), padding_(padding) {}

  ast::Blocks parse_blocks() {
    ast::Blocks out;
    while (true) {
      // Blank lines.
      while (pos_ < c_.size()) {
        std::size_t e = eol(pos_);
        if (!is_blank_range(c_, pos_, e)) break;
        pos_ = e < c_.size() ? e + 1 : e;
      }
      if (pos_ >= c_.size()) return out;
      if (macro_here(c_, pos_) != Macro::None && read_macro(out)) continue;
      if (color_ && color_block(out)) continue;
      if (heading_) {
        if (heading(out) || rule(out) || quote_line(out)) continue;
      }
      if (table_here(pos_)) {
        table(out);
        continue;
      }
      if (list_marker(c_, pos_, eol(pos_))) {
        list(out);
        continue;
      }
      out.push_back(parse_paragraph());
    }
  }

  // Paragraphs only, for the body of a colour block.
  ast::Blocks paragraphs() {
    ast::Blocks out;
    while (true) {
      while (pos_ < c_.size()) {
        std::size_t e = eol(pos_);
        if (!is_blank_range(c_, pos_, e)) break;
        pos_ = e < c_.size() ? e + 1 : e;
      }
      if (pos_ >= c_.size()) return out;
      out.push_back(parse_paragraph());
    }
  }

 private:
  std::size_t eol(std::size_t p) {
    if (p >= eol_from_ && p <= eol_at_) return eol_at_;
    eol_from_ = p;
    eol_at_ = line_end(c_, p);
    return eol_at_;
  }
  std::size_t next(std::size_t p) {
    std::size_t e = eol(p);
    return e < c_.size() ? e + 1 : e;
  }

  ast::Blocks nested(Chars text, bool color, bool heading) {
    return blocks_from_str(text, color, heading, depth_ + 1, padding_);
  }

  // Inlines of [a, line end) trimmed, trailing line breaks removed; nothing
  // when a bare block macro stands in the line.
  std::optional<ast::Inlines> line_inlines(std::size_t a) {
    std::size_t e = eol(a);
    if (MacroScan(c_, a).before(e)) return std::nullopt;
    std::size_t s = a;
    while (s < e && is_space(c_[s])) ++s;
    std::size_t t = e;
    while (t > s && is_space(c_[t - 1])) --t;
    ast::Inlines inl = inline_::inlines_with(c_, s, t, true, 0);
    while (!inl.empty() && inl.back().kind() == ast::Inline::Kind::LineBreak) inl.pop_back();
    return inl;
  }

  bool heading(ast::Blocks& out) {
    if (!is_heading_start(c_, pos_)) return false;
    auto inl = line_inlines(pos_ + 3);
    if (!inl) return false;
    out.push_back(ast::Block::header(static_cast<std::int32_t>(c_[pos_ + 1] - '0'), ast::Attr{}, std::move(*inl)));
    pos_ = next(pos_);
    return true;
  }

  bool rule(ast::Blocks& out) {
    if (!is_rule_line(c_, pos_, eol(pos_))) return false;
    out.push_back(ast::Block::horizontal_rule());
    pos_ = next(pos_);
    return true;
  }

  bool quote_line(ast::Blocks& out) {
    if (!matches_at(c_, pos_, "bq.")) return false;
    auto inl = line_inlines(pos_ + 3);
    if (!inl) return false;
    ast::Blocks q;
    q.push_back(ast::Block::para(std::move(*inl)));
    out.push_back(ast::Block::block_quote(std::move(q)));
    pos_ = next(pos_);
    return true;
  }

  bool table_here(std::size_t p) { return p < c_.size() && c_[p] == '|' && !parse_table_row(c_, p, eol(p)).empty(); }

  // A row whose line does not close with "|" goes on over the following
  // lines up to one that does, so a cell may hold several lines: plain
  // text, a list the cell opens, a block the cell opens (code, noformat,
  // quote, panel, colour). The body of such a block is opaque: its lines
  // join whatever they hold, and a bar in them neither splits a cell nor
  // closes the row; `bodies` gets where the bodies lie. Outside a body, a
  // blank line, the next row or a line that opens a block of its own (a
  // heading, a rule, a quote line, a macro, a list item when the cell holds
  // no list) ends the look, and the row is then its one line.
  //
  // The look is a walk over (line, body left open) states that always goes
  // the same way from a state, so the states of a look that failed are
  // remembered and a later look reaching one of them stops at once: each
  // state is walked at most once for the whole text.
  std::size_t row_end(std::size_t e, Spans& bodies) {
    bodies.clear();
    Body open = body_opener(pos_, e);
    if (open == Body::None && closes_row(pos_, e)) return e;
    const bool list_cell = cell_opens_list(e);
    std::size_t body = e + 1;
    std::size_t opened = e;   // end of the line whose tag opened the body
    std::size_t mark = 0;     // walked states before the body
    std::vector<std::uint64_t> walked;
    std::size_t q = e;
    while (true) {
      if (open == Body::Color) {
        // A colour's body is settled at once by where its closing tag
        // stands; open to a line that stops the look, its tag is the
        // cell's text and the row goes on over plain lines.
        const std::size_t close = color_body_close(q + 1);
        open = Body::None;
        if (close != Chars::npos) {
          const std::size_t b = eol(close);
          bodies.emplace_back(body, close);
          const std::size_t from = close + closing_tag(Body::Color).size();
          q = b;
          open = body_opener(from, b);
          body = b + 1;
          opened = b;
          mark = walked.size();
          if (open == Body::None && closes_row(from, b)) return b;
          continue;
        }
      }
      const std::size_t a = q + 1;
      const bool at_end = a >= c_.size();
      if (at_end && opaque(open)) break;
      const std::uint64_t state = (static_cast<std::uint64_t>(a) << 4) | (static_cast<std::uint64_t>(open) << 1) | list_cell;
      if (failed_looks_.count(state)) break;
      const std::size_t b = at_end ? a : eol(a);
      if (!opaque(open) &&
          (at_end || unclosed_.count(state) || is_blank_range(c_, a, b) || c_[a] == '|')) {
        // A quote, panel or colour left open up to a blank line, the next
        // row or the text's end holds nothing of the lines after it: its tag is the
        // cell's text and the row goes on over plain lines. The body's
        // states are remembered so another look through them stops at once.
        unclosed_.insert(state);
        unclosed_.insert(walked.begin() + static_cast<std::ptrdiff_t>(mark), walked.end());
        walked.resize(mark);
        open = Body::None;
        q = opened;
        continue;
      }
      walked.push_back(state);
      q = b;
      std::size_t from = a;  // where the line's row text starts
      if (open != Body::None) {
        const std::size_t close = body_closer(open, a, b);
        if (close == Chars::npos) continue;
        bodies.emplace_back(body, close);
        from = close + closing_tag(open).size();
      } else {
        if (is_blank_range(c_, a, b) || c_[a] == '|') break;
        if (list_marker(c_, a, b)) {
          if (!list_cell) break;
        } else if (body_opener(a, b) == Body::None && opens_block(a, b)) {
          break;
        }
      }
      open = body_opener(from, b);
      body = b + 1;
      opened = b;
      mark = walked.size();
      if (open == Body::None && closes_row(from, b)) return b;
    }
    failed_looks_.insert(walked.begin(), walked.end());
    bodies.clear();
    return e;
  }

  // No body, or a code or noformat one: it runs to its closing tag whatever
  // lies between, and a look through it never falls back.
  static bool opaque(Body kind) { return kind == Body::None || kind == Body::Code || kind == Body::Noformat; }

  bool closes_row(std::size_t a, std::size_t b) const {
    while (b > a && is_space(c_[b - 1])) --b;
    return b > a && c_[b - 1] == '|';
  }

  // A line that opens a block of its own, judged without the bars that
  // would close the row. A line closing the row whose tags all pair up on
  // it opens nothing: "{color:red}FAILED{color}|" is the cell's text.
  bool opens_block(std::size_t a, std::size_t b) {
    std::size_t t = b;
    while (t > a && (is_space(c_[t - 1]) || c_[t - 1] == '|')) --t;
    if (is_rule_line(c_, a, t)) return true;
    if (!line_starts_block(c_, a, b)) return false;
    const bool tag_first = macro_here(c_, a) != Macro::None || matches_at(c_, a, "{color:");
    return !(tag_first && closes_row(a, b) && tags_pair_up(a, b));
  }

  // The last cell of the row's first line (ending at e) begins with a list line.
  bool cell_opens_list(std::size_t e) {
    auto cells = parse_table_row(c_, pos_, e);
    if (cells.empty()) return false;
    const std::u32string text = unicode::to_utf32(cells.back().second);
    return list_marker(text, 0, line_end(text, 0)).has_value();
  }

  static std::string_view closing_tag(Body kind) {
    switch (kind) {
      case Body::Code: return "{code}";
      case Body::Noformat: return "{noformat}";
      case Body::Quote: return "{quote}";
      case Body::Panel: return "{panel}";
      case Body::Color: return "{color}";
      case Body::None: break;
    }
    return "";
  }

  // The block whose opening tag starts at i and ends at the "}" at k (npos
  // when the tag does not end before the next "{" or the line's end); a
  // colour needs a colour it knows.
  Body opening_tag(std::size_t i, std::size_t k) const {
    Body kind = Body::None;
    switch (macro_here(c_, i)) {
      case Macro::Code: kind = Body::Code; break;
      case Macro::Noformat: kind = Body::Noformat; break;
      case Macro::Quote: kind = Body::Quote; break;
      case Macro::Panel: kind = Body::Panel; break;
      case Macro::None:
        if (matches_at(c_, i, "{color:")) kind = Body::Color;
        break;
    }
    if (kind == Body::None || k == Chars::npos) return Body::None;
    if (kind == Body::Color && !inline_::color_value(to_utf8(c_, i + 7, k))) return Body::None;
    return kind;
  }

  // The block tags of the line [a, b) paired left to right, a backslash
  // escaping the next character and a "{" right after a "{" belonging to
  // monospace: the kind left open and where its tag starts and ends.
  struct OpenTag {
    Body kind = Body::None;
    std::size_t at = 0, end = 0;
  };
  OpenTag pair_tags(std::size_t a, std::size_t b) const {
    OpenTag open;
    // The line's next "}" and next "{", found once and moved forward only,
    // so that a line of many openers is paired in one pass.
    std::size_t rbrace = a, lbrace = a;
    auto tag_end = [&](std::size_t i) {
      if (rbrace <= i) rbrace = i + 1;
      while (rbrace < b && c_[rbrace] != '}') ++rbrace;
      if (lbrace <= i) lbrace = i + 1;
      while (lbrace < b && c_[lbrace] != '{') ++lbrace;
      return rbrace < lbrace ? rbrace : Chars::npos;
    };
    bool after_brace = a > 0 && c_[a - 1] == '{' && !(a > 1 && c_[a - 2] == '\\');
    for (std::size_t i = a; i < b; ++i) {
      if (c_[i] == '\\') {
        ++i;
        after_brace = false;
        continue;
      }
      const bool brace = c_[i] == '{';
      if (brace && !after_brace) {
        if (open.kind == Body::None) {
          const std::size_t end = tag_end(i);
          const Body kind = opening_tag(i, end);
          if (kind != Body::None) {
            open = {kind, i, end};
            i = end;
            after_brace = false;
            continue;
          }
        } else if (matches_at(c_, i, closing_tag(open.kind))) {
          i += closing_tag(open.kind).size() - 1;
          open = {};
          after_brace = false;
          continue;
        }
      }
      after_brace = brace;
    }
    return open;
  }
  bool tags_pair_up(std::size_t a, std::size_t b) const { return pair_tags(a, b).kind == Body::None; }

  // The block whose opening tag ends the line [a, b) (but for blanks), with
  // no partner before it on the line, and whose body is the lines after it:
  // the tag stands at the start of the line or of a cell, or is bare. None
  // otherwise.
  Body body_opener(std::size_t a, std::size_t b) const {
    const OpenTag open = pair_tags(a, b);
    if (open.kind == Body::None || !is_blank_range(c_, open.end + 1, b)) return Body::None;
    std::size_t w = open.at;
    while (w > 0 && (c_[w - 1] == ' ' || c_[w - 1] == '\t')) --w;
    if (w == 0 || c_[w - 1] == '\n' || c_[w - 1] == '|' || shared::bare_block_macro_at(c_, open.at)) return open.kind;
    return Body::None;
  }

  // Where the "{color}" closing a colour body that begins at a (the line
  // after its tag) stands, as the cell reads it: an escaped tag is text,
  // so is a tag in the body of a code or noformat block that opens inside
  // the colour's body (a block as the reader takes one in a cell:
  // macro_end), and the tags between pair up, over all the lines up to it.
  // npos when a blank line, the next row or the text's end comes first.
  //
  // A look reads from a, so a block opening before a (code the page reads
  // before a table, say) hides nothing from it. From a line's start, or
  // from right after a block's closing tag, the reading of a line is the
  // same whoever started it, so the tags and blocks are found once in one
  // pass; each block leads on to the first mark after its closing tag, and
  // each mark to the first tag a reading from it meets. The close each tag
  // reaches is then one step over those links: any number of looks stays
  // linear.
  std::size_t color_body_close(std::size_t a) {
    if (!colour_tags_built_) {
      colour_tags_built_ = true;
      // Marks: colour tags (sign +1 or -1) and blocks (sign 0, with where
      // reading goes on after them, npos when they do not close).
      std::vector<int> sign;
      std::vector<std::size_t> resume;
      bool after_brace = false;
      for (std::size_t i = 0; i < c_.size(); ++i) {
        const char32_t ch = c_[i];
        if (ch == '\\') {
          // An escaped line feed still ends the line.
          if (i + 1 < c_.size() && c_[i + 1] != '\n') ++i;
          after_brace = false;
          continue;
        }
        if (ch != '{') {
          after_brace = false;
          continue;
        }
        if (const int tag = shared::color_tag_at(c_, i)) {
          colour_tags_.push_back(i);
          sign.push_back(tag);
          resume.push_back(Chars::npos);
        } else if (const Macro m = macro_here(c_, i); !after_brace && (m == Macro::Code || m == Macro::Noformat)) {
          if (const auto span = macro_end(i, true)) {
            colour_tags_.push_back(i);
            sign.push_back(0);
            resume.push_back(span->closed ? span->resume : Chars::npos);
          }
        }
        after_brace = true;
      }
      const std::size_t n = colour_tags_.size();
      auto mark_from = [&](std::size_t p) {
        return static_cast<std::size_t>(std::lower_bound(colour_tags_.begin(), colour_tags_.end(), p) - colour_tags_.begin());
      };
      // first[k]: the first tag a reading from mark k meets (n for none);
      // colour_close_[k]: for a tag, the first closing tag from it on at
      // which the tags read sum to -1.
      colour_first_.assign(n + 1, n);
      colour_close_.assign(n + 1, Chars::npos);
      for (std::size_t k = n; k-- > 0;) {
        if (sign[k] != 0) {
          colour_first_[k] = k;
        } else {
          // A block left open hides nothing: the look reads on past its tag.
          colour_first_[k] = resume[k] != Chars::npos ? colour_first_[mark_from(resume[k])] : colour_first_[k + 1];
        }
        if (sign[k] < 0) {
          colour_close_[k] = k;
        } else if (sign[k] > 0) {
          const std::size_t inner = colour_close_[colour_first_[k + 1]];
          if (inner != Chars::npos) colour_close_[k] = colour_close_[colour_first_[inner + 1]];
        }
      }
      for (std::size_t p = 0; p < c_.size(); p = next(p)) {
        if (is_blank_range(c_, p, eol(p)) || c_[p] == '|') colour_stops_.push_back(p);
      }
      colour_stops_.push_back(c_.size());
    }
    const auto k = std::lower_bound(colour_tags_.begin(), colour_tags_.end(), a);
    const std::size_t first = colour_first_[static_cast<std::size_t>(k - colour_tags_.begin())];
    const std::size_t j = colour_close_[first];
    if (j == Chars::npos) return Chars::npos;
    const std::size_t stop = *std::lower_bound(colour_stops_.begin(), colour_stops_.end(), a);
    return colour_tags_[j] < stop ? colour_tags_[j] : Chars::npos;
  }

  // Where the tag closing a body stands in the line [a, b): for code a
  // "{code}" that only blanks separate from the line's end or a bar (the
  // cell's text then ends with it); for the others the first closing tag.
  std::size_t body_closer(Body kind, std::size_t a, std::size_t b) const {
    const std::string_view tag = closing_tag(kind);
    for (std::size_t i = a; i < b; ++i) {
      if (c_[i] != '{' || !matches_at(c_, i, tag) || i + tag.size() > b) continue;
      if (kind != Body::Code) return i;
      std::size_t k = i + tag.size();
      while (k < b && (c_[k] == ' ' || c_[k] == '\t')) ++k;
      if (k == b || c_[k] == '|') return i;
    }
    return Chars::npos;
  }

  void table(ast::Blocks& out) {
    std::vector<std::vector<std::pair<bool, std::string>>> rows;
    Spans bodies;
    while (pos_ < c_.size()) {
      std::size_t e = eol(pos_);
      if (is_blank_range(c_, pos_, e) || c_[pos_] != '|') break;
      e = row_end(e, bodies);
      auto cells = parse_table_row(c_, pos_, e, bodies);
      if (cells.empty()) break;
      rows.push_back(std::move(cells));
      pos_ = e < c_.size() ? e + 1 : e;
    }
    std::size_t columns = 0;
    for (const auto& r : rows) columns = std::max(columns, r.size());
    ast::Table t;
    t.colspecs.assign(columns, ast::ColSpec{});
    ast::TableBody body;
    bool in_head = true;
    for (auto& r : rows) {
      bool all_header = true;
      ast::Row row;
      for (auto& [header, text] : r) {
        all_header = all_header && header;
        ast::Cell cell;
        if (!text.empty()) {
          std::u32string u = unicode::to_utf32(text);
          // A cell over lines may hold a colour block as it holds a panel;
          // on one line there is no closing line, and none is read.
          cell.content = nested(u, true, false);
          for (ast::Block& b : cell.content) {
            if (auto* p = b.get_if<ast::Block::Para>()) {
              auto gap = [](const ast::Inline& in) {
                return in.kind() == ast::Inline::Kind::Space || in.kind() == ast::Inline::Kind::LineBreak;
              };
              auto& v = p->content;
              std::size_t s = 0, e2 = v.size();
              while (s < e2 && gap(v[s])) ++s;
              while (e2 > s && gap(v[e2 - 1])) --e2;
              v.erase(v.begin() + static_cast<std::ptrdiff_t>(e2), v.end());
              v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(s));
            }
          }
        }
        row.cells.push_back(std::move(cell));
      }
      padding_.pad_row(row.cells, columns);
      if (in_head && all_header) {
        t.head.rows.push_back(std::move(row));
      } else {
        in_head = false;
        body.body.push_back(std::move(row));
      }
    }
    t.bodies.push_back(std::move(body));
    out.push_back(ast::Block::table(std::move(t)));
  }

  void list(ast::Blocks& out) {
    std::vector<ListItem> items;
    while (pos_ < c_.size()) {
      std::size_t e = eol(pos_);
      if (is_blank_range(c_, pos_, e) || is_rule_line(c_, pos_, e)) break;
      if (auto m = list_marker(c_, pos_, e)) {
        ListItem item;
        item.markers = std::u32string(c_.substr(m->first, m->second - m->first));
        // A block macro opening the item holds its lines, blank ones too.
        std::size_t first = m->second + 1;
        while (first < e && (c_[first] == ' ' || c_[first] == '\t')) ++first;
        if (macro_here(c_, first) == Macro::None) first = m->second + 1;
        const std::size_t to = macro_extent(first);
        item.content = std::u32string(c_.substr(first, to - first));
        items.push_back(std::move(item));
        e = to;
      } else if (!items.empty()) {
        const std::size_t to = macro_extent(pos_);
        items.back().content += U'\n';
        items.back().content.append(c_.substr(pos_, to - pos_));
        e = to;
      }
      pos_ = e < c_.size() ? e + 1 : e;
    }
    build_lists(items, 0, items.size(), 1, out, depth_, padding_);
  }

  // Where a block macro opening at p stands: its body [body, stop), and
  // `resume`, the position after it. None when no macro opens there.
  // The parameters are kept as where they stand, read only when the block
  // is built: a look at many tags copies none.
  struct MacroSpan {
    Macro kind;
    std::size_t params_at;  // after the tag's ":", npos when it has none
    std::size_t after;      // after the opening tag
    std::size_t body, stop, resume;
    bool closed;
  };
  std::optional<std::string> params_of(const MacroSpan& m) const {
    if (m.params_at == Chars::npos) return std::nullopt;
    return to_utf8(c_, m.params_at, m.after - 1);
  }
  // In a table's cell (`in_cell`) code also closes at a "{code}" that a bar
  // follows, as a row's look closes it.
  std::optional<MacroSpan> macro_end(std::size_t p, bool in_cell = false) {
    const Macro kind = macro_here(c_, p);
    if (kind == Macro::None) return std::nullopt;
    auto close = tag_close(p);
    if (!close) return std::nullopt;
    MacroSpan m{kind, Chars::npos, *close + 1, 0, 0, 0, false};
    for (std::size_t i = p + 1; i < *close; ++i) {
      if (c_[i] == ':') {
        m.params_at = i + 1;
        break;
      }
    }
    const bool rest_blank = is_blank_range(c_, m.after, eol(m.after));
    // With parameters, text after the tag makes it no macro.
    if (!rest_blank && m.params_at != Chars::npos && (kind == Macro::Code || kind == Macro::Panel)) return std::nullopt;
    // A code or noformat body starts on the next line, or right after the
    // tag when text follows it there.
    m.body = rest_blank && (kind == Macro::Code || kind == Macro::Noformat) ? next(m.after) : m.after;
    if (kind == Macro::Code) {
      // Code closes at a line ending in "{code}", and goes on after that line.
      if (in_cell) {
        // The closing tags are found once, so many openings cost one pass.
        const auto& closes = cell_code_closes();
        const auto close = std::lower_bound(closes.begin(), closes.end(), m.body);
        if (close == closes.end()) {
          m.stop = m.resume = c_.size();
        } else {
          m.stop = *close;
          m.resume = *close + 6;
          m.closed = true;
        }
        return m;
      }
      for (std::size_t q = m.body; q < c_.size(); q = next(q)) {
        std::size_t t = eol(q);
        while (t > q && is_space(c_[t - 1])) --t;
        if (t - q >= 6 && matches_at(c_, t - 6, "{code}")) {
          m.stop = t - 6;
          m.resume = next(q);
          m.closed = true;
          return m;
        }
      }
      m.stop = m.resume = c_.size();
      return m;
    }
    const std::string_view closing = kind == Macro::Noformat ? "{noformat}" : kind == Macro::Quote ? "{quote}" : "{panel}";
    std::optional<std::size_t> end;
    if (in_cell && kind == Macro::Noformat) {
      const auto& closes = noformat_tags();
      const auto close = std::lower_bound(closes.begin(), closes.end(), m.body);
      if (close != closes.end()) end = *close;
    } else {
      end = shared::find_token(c_, c_.size(), m.body, closing);
    }
    m.closed = end.has_value();
    m.stop = std::max(m.body, end ? *end : c_.size());
    m.resume = end ? *end + closing.size() : c_.size();
    return m;
  }

  // Every "{code}" that closes a code body in a cell (body_closer), in order.
  const std::vector<std::size_t>& cell_code_closes() {
    if (!cell_code_closes_built_) {
      cell_code_closes_built_ = true;
      for (std::size_t q = 0; q < c_.size(); q = next(q)) {
        const std::size_t e = eol(q);
        for (std::size_t i = body_closer(Body::Code, q, e); i != Chars::npos; i = body_closer(Body::Code, i + 1, e))
          cell_code_closes_.push_back(i);
      }
    }
    return cell_code_closes_;
  }
  // Every "{noformat}" of the text, in order.
  const std::vector<std::size_t>& noformat_tags() {
    if (!noformat_tags_built_) {
      noformat_tags_built_ = true;
      for (std::size_t i = 0; i < c_.size(); ++i) {
        if (c_[i] == '{' && matches_at(c_, i, "{noformat}")) noformat_tags_.push_back(i);
      }
    }
    return noformat_tags_;
  }

  // The end of the line where a block macro opening at p ends, or of p's
  // own line when none opens there: a list item holds those lines.
  std::size_t macro_extent(std::size_t p) {
    auto m = macro_end(p);
    if (!m) return eol(p);
    if (m->resume == c_.size()) return m->resume;
    return c_[m->resume - 1] == '\n' ? m->resume - 1 : eol(m->resume);
  }

  ast::Block parse_paragraph() {
    std::size_t start = pos_;
    std::size_t p = next(pos_);
    // A block macro inside the stretch ends the paragraph there (never at
    // its very start, where the macro was already tried). Each line is
    // searched as it is taken, so the lines after such a macro are not
    // read for a paragraph that ends before them.
    MacroScan scan(c_, start + 1);
    std::optional<std::size_t> macro = scan.before(p);
    while (!macro && p < c_.size()) {
      std::size_t e = eol(p);
      if (paragraph_ends_at(c_, p, e)) break;
      p = e < c_.size() ? e + 1 : e;
      macro = scan.before(p);
    }
    const std::size_t stop = macro ? *macro : p;
    pos_ = stop;
    std::size_t t = stop;
    while (t > start && is_space(c_[t - 1])) --t;
    ast::Inlines inl = inline_::inlines_with(c_, start, t, true, 0);
    while (!inl.empty() && inl.back().kind() == ast::Inline::Kind::LineBreak) inl.pop_back();
    return ast::Block::para(std::move(inl));
  }

  // The "}" ending the opening tag at or after p, remembered so that many
  // unclosed openings cost one scan.
  std::optional<std::size_t> tag_close(std::size_t p) {
    if (brace_known_ && brace_from_ <= p && (brace_at_ == SIZE_MAX || brace_at_ >= p)) {
      if (brace_at_ == SIZE_MAX) return std::nullopt;
      return brace_at_;
    }
    std::size_t k = c_.find(U'}', p);
    brace_known_ = true;
    brace_from_ = p;
    brace_at_ = k == Chars::npos ? SIZE_MAX : k;
    if (k == Chars::npos) return std::nullopt;
    return k;
  }

  bool read_macro(ast::Blocks& out) {
    auto m = macro_end(pos_);
    if (!m) return false;
    pos_ = m->resume;
    switch (m->kind) {
      case Macro::Code: code(out, *m); break;
      case Macro::Noformat: noformat(out, *m); break;
      case Macro::Quote:
      case Macro::Panel: enclosed(out, *m); break;
      case Macro::None: return false;
    }
    return true;
  }

  void code(ast::Blocks& out, const MacroSpan& m) {
    const std::optional<std::string> params = params_of(m);
    auto [classes, pairs] = verbatim_params(params ? std::optional<std::string_view>(*params) : std::nullopt, false);
    ast::Attr attr;
    for (auto& cls : classes) attr.classes.push_back(ast::Text(cls));
    for (auto& [k, v] : pairs) attr.attributes.emplace_back(ast::Text(k), ast::Text(v));
    // Unclosed, the body runs to the end, its last line ended.
    std::string text = to_utf8(c_, m.body, m.stop);
    if (!m.closed && !text.empty() && text.back() != '\n') text += '\n';
    out.push_back(ast::Block::code_block(std::move(attr), ast::Text(text)));
  }

  void noformat(ast::Blocks& out, const MacroSpan& m) {
    const std::optional<std::string> params = params_of(m);
    auto [classes, pairs] = verbatim_params(params ? std::optional<std::string_view>(*params) : std::nullopt, true);
    ast::Attr attr;
    for (auto& [k, v] : pairs) attr.attributes.emplace_back(ast::Text(k), ast::Text(v));
    out.push_back(ast::Block::code_block(std::move(attr), ast::Text(to_utf8(c_, m.body, m.stop))));
  }

  // {quote} and {panel}: the blocks of the body up to the closing tag, or of
  // the rest of the text when it does not close.
  void enclosed(ast::Blocks& out, const MacroSpan& m) {
    ast::Blocks body = nested(c_.substr(m.body, m.stop - m.body), true, true);
    if (m.kind == Macro::Quote) {
      out.push_back(ast::Block::block_quote(std::move(body)));
      return;
    }
    const std::optional<std::string> params = params_of(m);
    ast::Attr attr;
    attr.classes.push_back("panel");
    std::optional<std::string> title;
    if (params && !params->empty()) {
      std::string_view ps = *params;
      std::size_t start = 0;
      while (true) {
        std::size_t bar = ps.find('|', start);
        std::string_view piece = white_space::trim(ps.substr(start, bar == std::string_view::npos ? bar : bar - start));
        std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
          std::string key(white_space::trim(piece.substr(0, eq)));
          std::string value(white_space::trim(piece.substr(eq + 1)));
          if (key == "title") title = value;
          else attr.attributes.emplace_back(ast::Text(key), ast::Text(value));
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
    }
    ast::Blocks blocks;
    if (title) {
      ast::Inlines words;
      std::size_t i = 0;
      const std::string& t = *title;
      while (i < t.size()) {
        if (t[i] == ' ' || t[i] == '\t' || t[i] == '\n') {
          while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
          if (!words.empty() && i < t.size()) words.push_back(ast::Inline::space());
          continue;
        }
        std::size_t j = i;
        while (j < t.size() && !(t[j] == ' ' || t[j] == '\t' || t[j] == '\n')) ++j;
        words.push_back(ast::Inline::str(ast::Text(std::string_view(t).substr(i, j - i))));
        i = j;
      }
      ast::Inlines strong;
      strong.push_back(ast::Inline::strong(std::move(words)));
      ast::Blocks header;
      header.push_back(ast::Block::plain(std::move(strong)));
      ast::Attr ha;
      ha.classes.push_back("panelheader");
      blocks.push_back(ast::Block::div(std::move(ha), std::move(header)));
    }
    for (ast::Block& b : body) blocks.push_back(std::move(b));
    out.push_back(ast::Block::div(std::move(attr), std::move(blocks)));
  }

  bool color_block(ast::Blocks& out) {
    if (!matches_at(c_, pos_, "{color:")) return false;
    std::size_t e = eol(pos_);
    std::size_t close = pos_ + 7;
    while (close < e && c_[close] != '}') ++close;
    if (close >= e) return false;
    auto value = inline_::color_value(to_utf8(c_, pos_ + 7, close));
    if (!value) return false;
    std::size_t p = next(pos_);
    std::size_t closing = SIZE_MAX;
    while (p < c_.size()) {
      std::size_t le = eol(p);
      if (matches_at(c_, p, "{color}")) {
        std::size_t q = p + 7;
        while (q < le && (c_[q] == ' ' || c_[q] == '\t')) ++q;
        if (q == le) {
          closing = p;
          break;
        }
      }
      if (!is_blank_range(c_, p, le) && line_starts_block(c_, p, le)) return false;
      p = le < c_.size() ? le + 1 : le;
    }
    if (closing == SIZE_MAX) return false;
    BlockParser inner(c_.substr(close + 1, closing - close - 1), true, true, depth_, padding_);
    ast::Blocks paras = inner.paragraphs();
    if (paras.empty() || paras.front().as<ast::Block::Para>().content.empty()) return false;
    ast::Attr attr;
    attr.attributes.emplace_back("color", ast::Text(*value));
    out.push_back(ast::Block::div(std::move(attr), std::move(paras)));
    pos_ = next(closing);
    return true;
  }

  Chars c_;
  std::size_t pos_ = 0;
  bool color_, heading_;
  unsigned depth_;
  budget::PaddingBudget& padding_;
  bool brace_known_ = false;
  std::size_t brace_from_ = 0, brace_at_ = 0;
  // The last line end found and where its search began: every position in
  // between has the same line end, so the many questions asked about one
  // long line cost one scan of it.
  std::size_t eol_from_ = 1, eol_at_ = 0;
  // Colour tags and code and noformat blocks of the text in order, the
  // first tag a reading from each meets, the closing tag each opening tag
  // reaches, and the line starts that stop a row's look.
  bool colour_tags_built_ = false;
  std::vector<std::size_t> colour_tags_, colour_first_, colour_close_, colour_stops_;
  bool cell_code_closes_built_ = false, noformat_tags_built_ = false;
  std::vector<std::size_t> cell_code_closes_, noformat_tags_;
  // The states of row looks that found no closing line.
  std::unordered_set<std::uint64_t> failed_looks_;
  // (line, body) states of quote, panel and colour bodies left open.
  std::unordered_set<std::uint64_t> unclosed_;
};

}  // namespace

namespace {

// A code, noformat or colour block opened and closed on one line of a row
// ("|{noformat}a|b{noformat}|"): its body is the cell's, bars and braces
// included. A colour may also close on a later line of a row that goes
// over lines ("|x|{color:red}a|b" then "c{color}|"): the cell keeps it
// whole, unless the cell's paragraph ends first, at a block macro or a
// line that opens a block ("{color:blue}c{color}|", a list line). Where the
// search for the closing tag of each kind last failed (the line's or the
// row's end, or such a macro or line), so that a row of unclosed tags is
// read once.
struct LineBodies {
  std::size_t failed[3] = {0, 0, 0};
  // Where the colours nested in one whose search failed end.
  std::unordered_map<std::size_t, std::size_t> nested_ends;

  // The end of the closing tag of the block whose opening tag is at i, or
  // npos. `e`: the row's end; a colour's close is looked for up to `stop`
  // (a body the row holds begins there).
  std::size_t end_at(Chars c, std::size_t i, std::size_t e, std::size_t stop) {
    int kind = -1;
    std::string_view closing;
    std::size_t open_end = Chars::npos;
    auto tag_end = [&](std::size_t from) {
      for (std::size_t k = from; k < e && c[k] != '\n'; ++k) {
        if (c[k] == '}') return k;
        if (c[k] == '{') break;
      }
      return Chars::npos;
    };
    switch (macro_here(c, i)) {
      // Code with parameters and text after its tag is no block.
      case Macro::Code:
        if (c[i + 5] == ':') return Chars::npos;
        kind = 0, closing = "{code}";
        break;
      case Macro::Noformat: kind = 1, closing = "{noformat}"; break;
      case Macro::None:
        if (!matches_at(c, i, "{color:")) return Chars::npos;
        open_end = tag_end(i + 7);
        if (open_end == Chars::npos || !inline_::color_value(to_utf8(c, i + 7, open_end))) return Chars::npos;
        kind = 2, closing = "{color}";
        break;
      default:
        return Chars::npos;
    }
    if (open_end == Chars::npos) open_end = tag_end(i + 1);
    if (open_end == Chars::npos) return Chars::npos;
    if (open_end + 1 < failed[kind]) {
      if (kind != 2) return Chars::npos;
      auto known = nested_ends.find(i);
      return known != nested_ends.end() ? known->second : Chars::npos;
    }
    std::size_t k = open_end + 1;
    if (kind == 2) {
      // The cell reads a colour as one only when one paragraph holds it:
      // a bare block macro or a line that ends the paragraph comes first.
      // The colours nested in it that close are kept: the cell goes on
      // through them when this one stays open.
      const std::size_t limit = std::min(stop, e);
      MacroScan scan(c, k);
      k = limit;
      std::vector<std::size_t> opened;
      while (auto at = scan.find(limit, "{color", true)) {
        if (c[*at] == '\n') {
          if (!paragraph_ends_at(c, *at + 1, line_end(c, *at + 1))) continue;
        } else if (matches_at(c, *at, "{color")) {
          const int tag = shared::color_tag_at(c, *at);
          if (tag < 0 && opened.empty()) return *at + closing.size();
          if (tag > 0) opened.push_back(*at);
          if (tag < 0) {
            nested_ends.emplace(opened.back(), *at + closing.size());
            opened.pop_back();
          }
          scan.pass();
          continue;
        }
        k = *at;
        break;
      }
    } else {
      for (; k < e && c[k] != '\n'; ++k) {
        if (c[k] != '{' || !matches_at(c, k, closing)) continue;
        const std::size_t after = k + closing.size();
        if (kind == 1) return after;
        // Code closes only before the cell's bar or the line's end.
        std::size_t w = after;
        while (w < e && (c[w] == ' ' || c[w] == '\t')) ++w;
        if (w >= e || c[w] == '|' || c[w] == '\n') return after;
      }
    }
    failed[kind] = k;
    return Chars::npos;
  }
};

}  // namespace

std::vector<std::pair<bool, std::string>> parse_table_row(Chars c, std::size_t start, std::size_t end,
                                                          const Spans& opaque) {
  std::vector<std::pair<bool, std::string>> cells;
  std::size_t e = std::min(end, c.size());
  std::size_t p = start;
  std::size_t k = 0;  // the next opaque stretch
  LineBodies line_bodies;
  while (p < e && is_space(c[p])) ++p;
  while (p < e && c[p] == '|') {
    std::size_t run = 0;
    while (p + run < e && c[p + run] == '|') ++run;
    bool header = run > 1;
    std::size_t a = p + run, i = a;
    long level = 0;
    bool closed = false;
    while (i < e) {
      if (k < opaque.size() && i >= opaque[k].first) {
        i = std::max(i, opaque[k++].second);
        continue;
      }
      char32_t ch = c[i];
      if (ch == '{' && level == 0) {
        const std::size_t stop = k < opaque.size() ? opaque[k].first : e;
        if (const std::size_t body_end = line_bodies.end_at(c, i, e, stop); body_end != Chars::npos) {
          i = body_end;
          continue;
        }
      }
      if (ch == '[' || ch == '{') {
        ++level;
      } else if (ch == ']' || ch == '}') {
        --level;
      } else if (ch == '|' && level == 0) {
        closed = true;
        break;
      } else if (ch == '!' && level == 0) {
        std::size_t budget = core::limits::scan_steps(end - i);
        if (auto img = links::parse_image(c, i, end, budget)) {
          i = img->second;
          continue;
        }
      }
      ++i;
    }
    std::size_t s = a, t = i;
    while (s < t && is_space(c[s])) ++s;
    while (t > s && is_space(c[t - 1])) --t;
    if (!closed && s == t) break;
    cells.emplace_back(header, unicode::to_utf8(c.substr(s, t - s)));
    p = i;
    if (!closed) break;
  }
  return cells;
}

std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>> verbatim_params(
    std::optional<std::string_view> params, bool noformat) {
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string language = "java";
  if (params) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
      std::size_t bar = params->find('|', start);
      std::string_view piece = white_space::trim(params->substr(start, bar == std::string_view::npos ? bar : bar - start));
      std::size_t eq = piece.find('=');
      if (eq != std::string_view::npos) {
        pairs.emplace_back(std::string(white_space::trim(piece.substr(0, eq))),
                           std::string(white_space::trim(piece.substr(eq + 1))));
      } else if (first && !noformat && !piece.empty()) {
        language = std::string(piece);
      }
      first = false;
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
  }
  if (!noformat) classes.push_back(language);
  return {classes, pairs};
}

ast::Blocks blocks_from_str(Chars text, bool color, bool heading, unsigned depth, budget::PaddingBudget& padding) {
  std::u32string filtered;
  if (text.find(U'\r') != Chars::npos) {
    for (char32_t ch : text) {
      if (ch != '\r') filtered += ch;
    }
    text = filtered;
  }
  if (depth >= kMaxDepth) {
    ast::Blocks out;
    std::size_t s = 0, e = text.size();
    while (s < e && is_space(text[s])) ++s;
    while (e > s && is_space(text[e - 1])) --e;
    if (s < e) {
      ast::Inlines one;
      one.push_back(ast::Inline::str(ast::Text(unicode::to_utf8(text.substr(s, e - s)))));
      out.push_back(ast::Block::para(std::move(one)));
    }
    return out;
  }
  return core::stack::ensure_writer_stack(
      [&] { return BlockParser(text, color, heading, depth, padding).parse_blocks(); });
}

void build_lists(const std::vector<ListItem>& items, std::size_t begin, std::size_t end, unsigned level,
                 ast::Blocks& out, unsigned depth, budget::PaddingBudget& padding) {
  if (level > kMaxDepth) {
    // Too deep to nest further: the items' content in order.
    for (std::size_t i = begin; i < end; ++i) {
      for (ast::Block& b : blocks_from_str(items[i].content, false, true, depth + 1, padding)) out.push_back(std::move(b));
    }
    return;
  }
  std::size_t k = level - 1;
  std::size_t i = begin;
  while (i < end) {
    if (items[i].markers.size() <= k) {
      ++i;
      continue;
    }
    char32_t ch = items[i].markers[k];
    std::vector<ast::Blocks> list_items;
    while (i < end && items[i].markers.size() > k && items[i].markers[k] == ch) {
      ast::Blocks blocks;
      if (items[i].markers.size() == level) {
        blocks = blocks_from_str(items[i].content, false, true, depth + 1, padding);
        ++i;
      }
      std::size_t j = i;
      while (j < end && items[j].markers.size() > level && items[j].markers[k] == ch) ++j;
      if (j > i) build_lists(items, i, j, level + 1, blocks, depth, padding);
      list_items.push_back(std::move(blocks));
      i = j;
    }
    if (ch == '#') out.push_back(ast::Block::ordered_list(ast::ListAttributes{}, std::move(list_items)));
    else out.push_back(ast::Block::bullet_list(std::move(list_items)));
  }
}

}  // namespace velorin::readers::jira::block

namespace velorin::readers::jira {

core::Result<ast::Document> JiraReader::read(std::string_view input, const core::ReaderOptions&) const {
  std::u32string chars = unicode::to_utf32(input);
  budget::PaddingBudget padding = budget::PaddingBudget::for_input(input.size());
  ast::Document doc;
  doc.blocks = block::blocks_from_str(chars, true, true, 0, padding);
  return doc;
}

}  // namespace velorin::readers::jira
