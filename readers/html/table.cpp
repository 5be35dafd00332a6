#include "readers/html/table.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string>

#include "readers/common/white_space.hpp"
#include "readers/html/convert.hpp"
#include "readers/html/helpers.hpp"

namespace velorin::readers::html::table {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The text of a caption that is one line of text (a plain block or a
// paragraph), or null.
ast::Inlines* caption_line(ast::Blocks& caption) {
  if (caption.size() != 1) return nullptr;
  if (auto* plain = caption[0].get_if<ast::Block::Plain>()) return &plain->content;
  if (auto* para = caption[0].get_if<ast::Block::Para>()) return &para->content;
  return nullptr;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

bool is_cell(const tree::Element& e) { return e.name == "td" || e.name == "th"; }

// A decimal number with an optional sign, fraction and exponent; no
// infinities, no hexadecimal.
std::optional<double> parse_decimal(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  if (digits.empty() || !((digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.')) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "N%" as the fraction N / 100.
std::optional<double> percent(std::string_view value) {
  value = white_space::trim(value);
  if (value.empty() || value.back() != '%') return std::nullopt;
  auto v = parse_decimal(white_space::trim(value.substr(0, value.size() - 1)));
  if (!v) return std::nullopt;
  return *v / 100;
}

DeclaredWidth declared_width(const tree::Element& col) {
  if (auto width = tree::attr_value(col, "width")) {
    std::string_view w = white_space::trim(*width);
    if (w == "*") return {DeclaredWidth::Star};
    if (auto f = percent(w)) return {DeclaredWidth::Fraction, *f};
  }
  if (auto style = tree::attr_value(col, "style"))
    if (auto width = tree::style_property(*style, "width"))
      if (auto f = percent(*width)) return {DeclaredWidth::Fraction, *f};
  return {};
}

// Columns still covered by cells of earlier rows, as runs of columns that
// share what covers them: the rows they stay covered for and whether the
// covering cell is a header cell. Held in a treap ordered by column, so that
// passing over covered columns and covering new ones cost a logarithm
// however many columns a span makes or how long it lasts.
class Pending {
 public:
  // Passes over the covered columns from `pos`, counting each down by one
  // row; the header run stays open through header-covered columns.
  void walk(std::uint64_t& pos, bool& run, std::uint64_t& count) {
    if (root_ == kNone || pos >= total(root_)) return;
    auto [before, rest] = split(root_, pos);
    std::uint64_t k = first_uncovered(rest);
    if (k > 0) {
      auto [walked, after] = split(rest, k);
      if (run) {
        std::uint64_t lead = leading_headers(walked);
        count += std::min(lead, k);
        run = lead >= k;
      }
      add(walked, -1);
      rest = merge(walked, after);
      pos += k;
    }
    root_ = merge(before, rest);
  }

  // Columns [pos, pos + n) covered for `rows` more rows.
  void cover(std::uint64_t pos, std::uint64_t n, std::int32_t rows, bool header) {
    std::uint64_t have = total(root_);
    if (pos + n > have) root_ = merge(root_, make(pos + n - have, 0, false));
    auto [before, rest] = split(root_, pos);
    auto [replaced, after] = split(rest, n);
    (void)replaced;
    root_ = merge(before, merge(make(n, rows, header), after));
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  struct Node {
    std::size_t left = kNone, right = kNone;
    std::uint32_t priority = 0;
    std::uint64_t len = 0, sum = 0;  // columns of the run; of the subtree
    std::int32_t rows = 0, min_rows = 0, lazy = 0;
    bool header = false, all_headers = false;
  };

  std::uint64_t total(std::size_t t) const { return t == kNone ? 0 : nodes_[t].sum; }

  std::size_t make(std::uint64_t len, std::int32_t rows, bool header) {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    Node n;
    n.priority = seed_;
    n.len = n.sum = len;
    n.rows = n.min_rows = rows;
    n.header = n.all_headers = header;
    nodes_.push_back(n);
    return nodes_.size() - 1;
  }

  void add(std::size_t t, std::int32_t d) {
    if (t == kNone) return;
    nodes_[t].rows += d;
    nodes_[t].min_rows += d;
    nodes_[t].lazy += d;
  }

  void push(std::size_t t) {
    if (nodes_[t].lazy == 0) return;
    add(nodes_[t].left, nodes_[t].lazy);
    add(nodes_[t].right, nodes_[t].lazy);
    nodes_[t].lazy = 0;
  }

  void pull(std::size_t t) {
    Node& n = nodes_[t];
    n.sum = n.len;
    n.min_rows = n.rows;
    n.all_headers = n.header;
    for (std::size_t c : {n.left, n.right}) {
      if (c == kNone) continue;
      n.sum += nodes_[c].sum;
      n.min_rows = std::min(n.min_rows, nodes_[c].min_rows);
      n.all_headers = n.all_headers && nodes_[c].all_headers;
    }
  }

  std::size_t merge(std::size_t a, std::size_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (nodes_[a].priority > nodes_[b].priority) {
      push(a);
      std::size_t r = merge(nodes_[a].right, b);
      nodes_[a].right = r;
      pull(a);
      return a;
    }
    push(b);
    std::size_t l = merge(a, nodes_[b].left);
    nodes_[b].left = l;
    pull(b);
    return b;
  }

  // The first k columns, and the rest; a run is cut in two where k falls
  // inside it.
  std::pair<std::size_t, std::size_t> split(std::size_t t, std::uint64_t k) {
    if (t == kNone) return {kNone, kNone};
    push(t);
    std::uint64_t left = total(nodes_[t].left);
    if (k <= left) {
      auto [a, b] = split(nodes_[t].left, k);
      nodes_[t].left = b;
      pull(t);
      return {a, t};
    }
    std::uint64_t own = nodes_[t].len;
    if (k >= left + own) {
      auto [a, b] = split(nodes_[t].right, k - left - own);
      nodes_[t].right = a;
      pull(t);
      return {t, b};
    }
    std::uint64_t keep = k - left;
    std::size_t tail = make(own - keep, nodes_[t].rows, nodes_[t].header);
    nodes_[t].len = keep;
    std::size_t right = nodes_[t].right;
    nodes_[t].right = kNone;
    pull(t);
    return {t, merge(tail, right)};
  }

  // Columns before the first one that is no longer covered.
  std::uint64_t first_uncovered(std::size_t t) {
    std::uint64_t acc = 0;
    while (t != kNone) {
      push(t);
      const Node& n = nodes_[t];
      if (n.left != kNone && nodes_[n.left].min_rows <= 0) {
        t = n.left;
        continue;
      }
      if (n.rows <= 0) return acc + total(n.left);
      acc += total(n.left) + n.len;
      t = n.right;
    }
    return acc;
  }

  // Columns before the first one covered by a data cell.
  std::uint64_t leading_headers(std::size_t t) {
    std::uint64_t acc = 0;
    while (t != kNone) {
      const Node& n = nodes_[t];
      if (n.left != kNone && !nodes_[n.left].all_headers) {
        t = n.left;
        continue;
      }
      if (!n.header) return acc + total(n.left);
      acc += total(n.left) + n.len;
      t = n.right;
    }
    return acc;
  }

  std::vector<Node> nodes_;
  std::size_t root_ = kNone;
  std::uint32_t seed_ = 2463534242u;
};

bool is_row(const tree::Node& n) {
  const tree::Element* e = n.element();
  return e && e->name == "tr";
}

}  // namespace

bool holds_id(std::string_view name) {
  return name == "tr" || name == "td" || name == "th" || name == "thead" || name == "tbody" || name == "tfoot" ||
         name == "caption";
}

bool has_caption(const tree::Element& table) {
  for (const tree::Node& n : table.children) {
    const tree::Element* c = n.element();
    if (!c || c->name != "caption") continue;
    for (const tree::Node& k : c->children) {
      const tree::Text* t = k.text();
      if (k.element() || (t && !white_space::is_white(t->text))) return true;
    }
  }
  return false;
}

std::vector<const tree::Element*> row_elements(std::span<const tree::Node> nodes) {
  std::vector<const tree::Element*> out;
  for (const tree::Node& n : nodes)
    if (is_row(n)) out.push_back(n.element());
  return out;
}

std::size_t row_width(const ast::Row& row) {
  std::size_t w = 0;
  for (const ast::Cell& c : row.cells) w += static_cast<std::size_t>(std::max<std::int32_t>(1, c.col_span));
  return w;
}

std::vector<ast::ColWidth> column_widths(const tree::Element& colgroup, budget::PaddingBudget& padding) {
  std::vector<DeclaredWidth> declared;
  for (const tree::Node& n : colgroup.children) {
    const tree::Element* col = n.element();
    if (!col || col->name != "col") continue;
    DeclaredWidth w = declared_width(*col);
    std::size_t times = static_cast<std::size_t>(span_attr(*col, "span"));
    if (times > 1 && !padding.take(times - 1)) times = 1;
    declared.insert(declared.end(), times, w);
  }
  double fractions = 0;
  std::size_t stars = 0;
  for (const DeclaredWidth& w : declared) {
    if (w.kind == DeclaredWidth::Fraction) fractions += w.fraction;
    if (w.kind == DeclaredWidth::Star) ++stars;
  }
  double share = stars > 0 ? std::max(0.0, (1 - fractions) / static_cast<double>(stars)) : 0.0;
  std::vector<ast::ColWidth> out;
  out.reserve(declared.size());
  for (const DeclaredWidth& w : declared) {
    switch (w.kind) {
      case DeclaredWidth::Fraction: out.push_back(ast::ColWidth::fraction(w.fraction)); break;
      case DeclaredWidth::Star: out.push_back(ast::ColWidth::fraction(share)); break;
      case DeclaredWidth::Unset: out.push_back(ast::ColWidth::default_width()); break;
    }
  }
  return out;
}

std::optional<ast::Alignment> parse_alignment(std::string_view text) {
  text = white_space::trim(text);
  if (iequals(text, "left")) return ast::Alignment::AlignLeft;
  if (iequals(text, "right")) return ast::Alignment::AlignRight;
  if (iequals(text, "center")) return ast::Alignment::AlignCenter;
  return std::nullopt;
}

ast::Alignment cell_alignment(const tree::Element& cell) {
  if (auto align = tree::attr_value(cell, "align"))
    if (auto a = parse_alignment(*align)) return *a;
  if (auto style = tree::attr_value(cell, "style"))
    if (auto value = tree::style_property(*style, "text-align"))
      if (auto a = parse_alignment(*value)) return *a;
  return ast::Alignment::AlignDefault;
}

std::int32_t span_attr(const tree::Element& e, std::string_view name) {
  auto value = tree::attr_value(e, name);
  if (!value) return 1;
  std::string_view s = white_space::trim(*value);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return 1;
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v <= 0) return 1;
  return std::min(v, name == "rowspan" ? 65534 : 1000);
}

void normalize_cell_style(ast::Attr& attr) {
  auto it = std::find_if(attr.attributes.begin(), attr.attributes.end(),
                         [](const auto& kv) { return kv.first.view() == "style"; });
  if (it == attr.attributes.end()) return;
  std::string_view value = it->second.view();
  std::string out;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t semi = std::min(value.find(';', start), value.size());
    std::string_view decl = value.substr(start, semi - start);
    start = semi + 1;
    std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view property = white_space::trim(decl.substr(0, colon));
    if (property.empty() || iequals(property, "text-align")) continue;
    if (!out.empty()) out += "; ";
    out += property;
    out += ": ";
    out += white_space::trim(decl.substr(colon + 1));
  }
  if (out.empty()) attr.attributes.erase(it);
  else it->second = ast::Text(out);
}

std::int32_t row_head_columns(const std::vector<const tree::Element*>& rows) {
  Pending pending;
  std::optional<std::uint64_t> shared;
  for (const tree::Element* row : rows) {
    std::uint64_t pos = 0, count = 0;
    bool run = true;
    for (const tree::Node& child : row->children) {
      const tree::Element* cell = child.element();
      // Only cells move the position: covered columns after a row's last
      // cell are not counted down in that row.
      if (!cell || !is_cell(*cell)) continue;
      pending.walk(pos, run, count);
      bool header = cell->name == "th";
      auto n = static_cast<std::uint64_t>(span_attr(*cell, "colspan"));
      std::int32_t r = span_attr(*cell, "rowspan");
      if (run && header) count += n;
      else run = false;
      if (r > 1) pending.cover(pos, n, r - 1, header);
      pos += n;
    }
    if (shared && *shared != count) return 0;
    shared = count;
  }
  if (!shared) return 0;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(*shared, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace velorin::readers::html::table

namespace velorin::readers::html::convert {

std::vector<ast::Cell> Converter::row(std::span<const tree::Node> nodes) {
  std::vector<ast::Cell> cells;
  std::size_t count = 0;
  for (const tree::Node& n : nodes)
    if (const tree::Element* e = n.element(); e && table::is_cell(*e)) ++count;
  cells.reserve(count);
  for (const tree::Node& n : nodes) {
    const tree::Element* e = n.element();
    if (!e || !table::is_cell(*e)) continue;
    // Built in place: the conversion of the content recurses through
    // nested tables, and a cell held here would stay on the stack for it.
    ast::Cell& cell = cells.emplace_back();
    ast::Attr attr = helpers::extract_attr(*e, {"align", "rowspan", "colspan"});
    give_own(attr, *e, true);
    table::normalize_cell_style(attr);
    cell.attr = std::move(attr);
    cell.alignment = table::cell_alignment(*e);
    cell.row_span = table::span_attr(*e, "rowspan");
    cell.col_span = table::span_attr(*e, "colspan");
    cell.content = child_blocks(e->children, ParaRule::Off);
  }
  return cells;
}

std::vector<ast::Row> Converter::rows(std::span<const tree::Node> nodes) {
  std::vector<ast::Row> out;
  const auto elements = table::row_elements(nodes);
  out.reserve(elements.size());
  for (const tree::Element* tr : elements) out.push_back(table_row(*tr));
  return out;
}

// Links may reach a row, a part of the table or its caption by identifier;
// these keep it alone, as the table keeps no other attribute of theirs. As
// an anchor's, one that repeats an identifier given before is dropped, and
// a later element naming theirs loses it: a link goes to the first holder.
// Few formats write a row's or part's, though: one yields to a later
// holder that most formats write (an anchor, a heading), so the link lands
// a little later in a browser but lands in every format.
namespace {

ast::Text own_id(const tree::Element& e) {
  auto id = e.attribute("id");
  return id ? ast::Text(*id) : ast::Text();
}

}  // namespace

ast::Text Converter::given_own_id(const tree::Element& e, bool weak) {
  ast::Text id = own_id(e);
  if (!id.empty() && !give_held(id.view(), e, weak)) id = ast::Text();
  return id;
}

// A part's identifier, on the part unless an earlier part of the kind has
// one (several bodies make one), else on its first row when that names
// none itself. The one for the first row is returned. A part without rows
// is written nowhere and keeps none.
ast::Text Converter::part_id(ast::Attr& part, const tree::Element& e) {
  ast::Text id = own_id(e);
  if (id.empty()) return id;
  auto first_row = std::find_if(e.children.begin(), e.children.end(), table::is_row);
  if (first_row == e.children.end()) return ast::Text();
  const bool on_part = part.identifier.empty();
  if (!on_part && !own_id(*first_row->element()).empty()) return ast::Text();
  if (!give_held(id.view(), e, true)) return ast::Text();
  if (!on_part) return id;
  part.identifier = std::move(id);
  return ast::Text();
}

ast::Row Converter::table_row(const tree::Element& tr) {
  ast::Row r;
  if (ast::Text id = given_own_id(tr, true); !id.empty()) r.attr.mut().identifier = std::move(id);
  r.cells = row(tr.children);
  return r;
}

// The parts of a table read from its children, before they are assembled.
struct Converter::TableParts {
  std::vector<ast::Row> head, body, foot;
  std::vector<const tree::Element*> body_elements;
  std::vector<ast::ColWidth> widths;
  std::optional<ast::Blocks> caption;
  ast::Attr attr, head_attr, body_attr, foot_attr;
};

void Converter::emit_table(const tree::Element& e, ast::Blocks& out) {
  // Only the parts stay on the stack while the cells convert (and recurse
  // through nested tables); the table is assembled after.
  auto parts = std::make_unique<TableParts>();
  // The table's identifier is given before its rows' and parts': they
  // do not repeat it. Formats write it with a caption, seldom without.
  parts->attr = helpers::extract_attr(e);
  give_own(parts->attr, e, !table::has_caption(e));
  auto append_part = [&](std::vector<ast::Row>& to, ast::Attr& part, const tree::Element& c) {
    ast::Text id = part_id(part, c);
    const std::size_t first = to.size();
    for (ast::Row& r : rows(c.children)) to.push_back(std::move(r));
    if (!id.empty() && first < to.size()) to[first].attr.mut().identifier = std::move(id);
  };
  for (const tree::Node& n : e.children) {
    const tree::Element* c = n.element();
    if (!c) continue;
    if (c->name == "tr") {
      parts->body.push_back(table_row(*c));
      parts->body_elements.push_back(c);
    } else if (c->name == "thead") {
      append_part(parts->head, parts->head_attr, *c);
    } else if (c->name == "tbody") {
      append_part(parts->body, parts->body_attr, *c);
      for (const tree::Node& r : c->children)
        if (table::is_row(r)) parts->body_elements.push_back(r.element());
    } else if (c->name == "tfoot") {
      append_part(parts->foot, parts->foot_attr, *c);
    } else if (c->name == "caption") {
      // A browser shows every caption of a table: a later one adds to the
      // first rather than hiding its text. Captions of a line of text each
      // join into one line of text, the only caption most formats can
      // write.
      ast::Text caption_id = given_own_id(*c, false);
      ast::Blocks blocks = caption_blocks(*c);
      // The caption's identifier is an anchor opening its first line of
      // text at the top, so a format writing only a caption's text keeps it
      // and no line holds the anchor alone; a caption without such a line
      // gets it as a line of its own before, which every format keeps, where
      // one nested deeper would be lost with the blocks a format can't write
      // in a caption.
      if (!caption_id.empty()) {
        ast::Inline anchor = ast::Inline::span(ast::Attr{std::move(caption_id), {}, {}}, {});
        ast::Inlines* first = nullptr;
        for (ast::Block& b : blocks) {
          if (auto* plain = b.get_if<ast::Block::Plain>()) first = &plain->content;
          else if (auto* para = b.get_if<ast::Block::Para>()) first = &para->content;
          if (first) break;
        }
        if (first) {
          first->insert(first->begin(), std::move(anchor));
        } else {
          blocks.insert(blocks.begin(), ast::Block::plain(ast::Inlines{std::move(anchor)}));
        }
      }
      ast::Inlines* line = parts->caption ? table::caption_line(*parts->caption) : nullptr;
      ast::Inlines* more = table::caption_line(blocks);
      if (!parts->caption || parts->caption->empty()) {
        parts->caption = std::move(blocks);
      } else if (line && more) {
        line->push_back(ast::Inline::space());
        for (ast::Inline& i : *more) line->push_back(std::move(i));
      } else {
        for (ast::Block& b : blocks) parts->caption->push_back(std::move(b));
      }
    } else if (c->name == "colgroup") {
      parts->widths = table::column_widths(*c, padding_);
    }
  }
  assemble_table(e, *parts, out);
}

void Converter::assemble_table(const tree::Element& e, TableParts& parts, ast::Blocks& out) {
  ast::Table t;
  t.attr = std::move(parts.attr);
  if (parts.caption) t.caption = ast::Caption{std::nullopt, std::move(*parts.caption)};
  std::vector<ast::Row>& head = parts.head;
  std::vector<ast::Row>& body = parts.body;
  std::vector<ast::Row>& foot = parts.foot;
  std::vector<const tree::Element*>& body_elements = parts.body_elements;
  std::vector<ast::ColWidth>& widths = parts.widths;

  // Without a "thead", a first row of header cells only is the head.
  if (head.empty() && !body_elements.empty()) {
    bool td = false, th = false;
    for (const tree::Node& n : body_elements.front()->children) {
      if (const tree::Element* c = n.element()) {
        td = td || c->name == "td";
        th = th || c->name == "th";
      }
    }
    if (th && !td) {
      body_elements.erase(body_elements.begin());
      head.push_back(std::move(body.front()));
      body.erase(body.begin());
    }
  }
  std::int32_t row_heads = table::row_head_columns(body_elements);

  // Columns that spans make beyond the cells a row writes take from the
  // padding budget; once it is spent the table has as many columns as its
  // widest row has cells.
  std::size_t columns = widths.size(), written = widths.size();
  for (const auto* list : {&head, &body, &foot}) {
    for (const ast::Row& r : *list) {
      columns = std::max(columns, table::row_width(r));
      written = std::max(written, r.cells.size());
    }
  }
  if (columns > written && !padding_.take(columns - written)) columns = written;

  std::vector<ast::Alignment> aligns(columns, ast::Alignment::AlignDefault);
  const ast::Row* source = !body.empty() ? &body.front() : !head.empty() ? &head.front() : nullptr;
  if (source) {
    std::size_t col = 0;
    for (const ast::Cell& cell : source->cells) {
      if (col >= columns) break;
      std::size_t span = static_cast<std::size_t>(std::max<std::int32_t>(1, cell.col_span));
      std::size_t stop = std::min(columns, col + span);
      std::fill(aligns.begin() + static_cast<std::ptrdiff_t>(col), aligns.begin() + static_cast<std::ptrdiff_t>(stop),
                cell.alignment);
      col += span;
    }
  }
  t.colspecs.reserve(columns);
  for (std::size_t i = 0; i < columns; ++i)
    t.colspecs.push_back(ast::ColSpec{aligns[i], i < widths.size() ? widths[i] : ast::ColWidth::default_width()});
  t.head.attr = std::move(parts.head_attr);
  t.foot.attr = std::move(parts.foot_attr);
  t.head.rows = std::move(head);
  ast::TableBody tb;
  tb.attr = std::move(parts.body_attr);
  tb.row_head_columns = row_heads;
  tb.body = std::move(body);
  t.bodies.push_back(std::move(tb));
  t.foot.rows = std::move(foot);
  out.push_back(ast::Block::table(std::move(t)));
}

}  // namespace velorin::readers::html::convert
