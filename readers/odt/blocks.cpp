// Block conversion: headings, paragraphs by style, lists and tables.
#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "ast/plain.hpp"
#include "core/limits.hpp"
#include "core/roman.hpp"
#include "core/walk.hpp"
#include "readers/common/code_lines.hpp"
#include "readers/common/formatting_runs.hpp"
#include "readers/common/white_space.hpp"
#include "readers/odt/converter.hpp"
#include "readers/odt/support.hpp"

namespace velorin::readers::odt {

namespace {

constexpr double kQuoteMargin = 0.2165;  // inches
constexpr int kStyleChain = core::limits::kOdtStyleChain;
constexpr std::int32_t kMaxColumns = core::limits::kOdtRepeatedColumns;


// Material that has no place in the converted text: indexes, forms, change
// tracking, and notes outside any paragraph.
bool skipped_block(std::string_view local) {
  static constexpr std::string_view kSkipped[] = {
      "note",           "forms",          "user-index",      "table-index",      "bibliography",
      "object-index",   "sequence-decls", "soft-page-break", "tracked-changes",  "table-of-content",
      "table-of-contents", "alphabetical-index", "illustration-index"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), local) != std::end(kSkipped);
}

bool draw_prefixed(std::string_view name) {
  auto colon = name.find(':');
  return colon != std::string_view::npos && name.substr(0, colon) == "draw";
}

void flush_code(ast::Blocks& out, code_lines::CodeLines& code) {
  for (ast::Block& b : code.take()) out.push_back(std::move(b));
}

void flush_quote(ast::Blocks& out, ast::Blocks& quote) {
  if (quote.empty()) return;
  out.push_back(ast::Block::block_quote(std::move(quote)));
  quote.clear();
}

// One paragraph alone in a block becomes plain text.
void plain_if_single_para(ast::Blocks& blocks) {
  if (blocks.size() != 1) return;
  if (auto* p = blocks[0].get_if<ast::Block::Para>()) blocks[0] = ast::Block::plain(std::move(p->content));
}

std::int32_t span_of(const Element& cell, std::string_view attr) {
  auto v = cell.attribute(attr);
  auto n = v ? support::parse_i32(*v) : std::nullopt;
  return n && *n > 0 ? *n : 1;
}

}  // namespace

ast::Blocks Converter::convert_blocks(const Element& container, std::int32_t level,
                                      std::optional<std::string> list_style, bool in_list) {
  ast::Blocks out;
  ast::Blocks quote;
  code_lines::CodeLines code;
  auto flush_both = [&] {
    flush_code(out, code);
    flush_quote(out, quote);
  };
  for (const auto& node : container.children) {
    const Element* e = node.element();
    if (!e) continue;
    made_ += kNodeBytes;
    auto local = e->local_name();
    if (draw_prefixed(e->name)) {
      // A text frame anchored to the page holds text of the document;
      // other shapes and pictures placed here have no place in the flow.
      if (local != "frame") continue;
      if (const Element* box = e->child("text-box")) {
        flush_both();
        ast::Blocks inner = text_box_blocks(*box);
        std::move(inner.begin(), inner.end(), std::back_inserter(out));
      }
      continue;
    }
    if (local == "h") {
      flush_both();
      convert_heading(*e, in_list, out);
    } else if (local == "p") {
      convert_paragraph(*e, in_list, out, quote, code);
    } else if (local == "list") {
      flush_both();
      convert_list(*e, level, list_style, in_list, out);
    } else if (local == "table") {
      flush_both();
      out.push_back(convert_table(*e));
    } else if (skipped_block(local)) {
      continue;
    } else {
      flush_both();
      ast::Blocks inner = convert_blocks(*e, 1, std::nullopt, false);
      if (local == "section") anchor_section(*e, inner);
      std::move(inner.begin(), inner.end(), std::back_inserter(out));
    }
  }
  flush_both();
  return out;
}

void Converter::anchor_section(const Element& section, ast::Blocks& blocks) {
  auto name = section.attribute("name");
  if (!name || !linked_names_.contains(*name) || bookmark_names_.contains(*name)) return;
  // The section's anchor opens its first text, as a bookmark there would.
  ast::Inline anchor = support::empty_span(support::intern_anchor(section_ids_, ids_, *name, "anchor"));
  ast::Inlines* first = nullptr;
  if (!blocks.empty()) {
    if (auto* p = blocks[0].get_if<ast::Block::Para>()) first = &p->content;
    else if (auto* p = blocks[0].get_if<ast::Block::Plain>()) first = &p->content;
    else if (auto* h = blocks[0].get_if<ast::Block::Header>()) first = &h->content;
  }
  if (first) first->insert(first->begin(), std::move(anchor));
  else blocks.insert(blocks.begin(), ast::Block::para(ast::Inlines{std::move(anchor)}));
}

void Converter::convert_heading(const Element& h, bool in_list, ast::Blocks& out) {
  auto lv = h.attribute("outline-level");
  std::int32_t level = lv ? support::parse_i32(*lv).value_or(1) : 1;
  // A heading inside a note of a heading keeps the outer one's state.
  HeadingState state{&h, std::nullopt, {}};
  HeadingState* outer = heading_;
  heading_ = &state;
  ast::Blocks floated;
  ast::Blocks* outer_floats = std::exchange(floats_, &floated);
  const bool outer_code = std::exchange(code_line_, false);
  ast::Inlines inlines = convert_inlines(h.children);
  formatting_runs::join(inlines);
  code_line_ = outer_code;
  floats_ = outer_floats;
  heading_ = outer;
  ast::Attr attr;
  attr.identifier = ids_.assign_with_separator(ast::slug(support::inlines_to_plain(inlines)), '-');
  // Bookmarks that repeat the heading's slug name the heading itself.
  for (auto& name : state.bookmarks) bookmark_ids_.emplace(std::move(name), attr.identifier);
  // A heading shows its label, then a space: the one its place in the
  // outline gives, whatever label the file caches, as the outline may have
  // changed since; the identifier stays that of its text. In a list item
  // the list numbers it, and a list header shows no number. Levels below 1
  // are numbered as level 1.
  if (!in_list && h.attribute("is-list-header") != "true" && !heading_unlisted(h)) {
    const std::int32_t numbered = std::max(level, 1);
    std::optional<std::int32_t> restart;
    if (h.attribute("restart-numbering") == "true") {
      auto own = outline_.find(numbered);
      auto sv = h.attribute("start-value");
      restart = sv ? support::first_number(*sv) : own != outline_.end() ? own->second.start : 1;
    }
    const std::size_t shown = push_outline_label(inlines, numbered, restart);
    if (cell_depth_ > 0) {
      ++outline_marks_;
      attr.attributes.emplace_back(kOutlineMark, OutlineMark{outline_depth_, numbered, restart, shown}.text());
    }
  }
  out.push_back(ast::Block::header(level, std::move(attr), std::move(inlines)));
  std::move(floated.begin(), floated.end(), std::back_inserter(out));
}

namespace {

std::string format_number(std::int64_t n, char format) {
  // Past 3999 a Roman numeral repeats M.
  if ((format == 'i' || format == 'I') && n >= 1) return core::roman_numeral(n, format == 'I');
  if ((format == 'a' || format == 'A') && n >= 1) return core::letter_numeral(n, format == 'A');
  return std::to_string(n);
}

}  // namespace

bool Converter::heading_unlisted(const Element& h) const {
  auto name = h.attribute("style-name");
  if (!name) return false;
  auto it = para_styles_.find(*name);
  return it != para_styles_.end() && it->second.automatic && it->second.unlisted;
}

std::size_t Converter::push_outline_label(ast::Inlines& inlines, std::int32_t level,
                                          std::optional<std::int32_t> restart) {
  std::string label = outline_label(level, restart);
  if (label.empty()) return 0;
  made_ += label.size() + kNodeBytes;
  ast::Inlines shown;
  support::push_text(shown, label);
  shown.push_back(ast::Inline::space());
  inlines.insert(inlines.begin(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
  return shown.size();
}

namespace {

// Offers the content of each marked heading, in document order, to `seen`
// with its mark; `seen` may rewrite both.
template <class F>
struct MarkedHeadings : core::walk::ListVisitor {
  explicit MarkedHeadings(F& f) : seen(f) {}
  F& seen;
  ast::Text* pending = nullptr;
  void attr(ast::Attr& attr) {
    for (auto& [key, value] : attr.attributes)
      if (key.view() == kOutlineMark) pending = &value;
  }
  // A heading's content is the first list offered after its attributes.
  void inlines(ast::Inlines& list) {
    if (pending) seen(*std::exchange(pending, nullptr), list);
  }
};

template <class F>
void for_each_marked_heading(ast::Blocks& blocks, F&& seen) {
  MarkedHeadings<F> visitor(seen);
  core::walk::walk_lists(blocks, visitor);
}

}  // namespace

void Converter::renumber_copy(ast::Blocks& copy) {
  for_each_marked_heading(copy, [&](ast::Text& value, ast::Inlines& content) {
    auto mark = OutlineMark::parse(value.view());
    // Headings of notes and frames inside the cell keep their own count.
    if (!mark || mark->depth != outline_depth_) return;
    content.erase(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(std::min(mark->shown, content.size())));
    mark->shown = push_outline_label(content, mark->level, mark->restart);
    value = mark->text();
  });
}

void Converter::drop_outline_marks(ast::Blocks& blocks) {
  struct Dropper : core::walk::ListVisitor {
    void attr(ast::Attr& attr) {
      std::erase_if(attr.attributes, [](const auto& kv) { return kv.first.view() == kOutlineMark; });
    }
  } dropper;
  core::walk::walk_lists(blocks, dropper);
}

std::string Converter::outline_label(std::int32_t level, std::optional<std::int32_t> restart) {
  if (level < 1 || level > kOutlineLevels) return {};
  auto start = [&](std::int32_t k) {
    auto it = outline_.find(k);
    return it != outline_.end() ? it->second.start : 1;
  };
  // Levels above that no heading has numbered yet take their first number
  // now, so the next heading there gets the one after it.
  for (std::int32_t k = 1; k < level; ++k)
    if (!outline_counts_[static_cast<std::size_t>(k)]) outline_counts_[static_cast<std::size_t>(k)] = start(k);
  auto& count = outline_counts_[static_cast<std::size_t>(level)];
  count = restart ? *restart : count ? *count + 1 : start(level);
  for (auto k = static_cast<std::size_t>(level) + 1; k < outline_counts_.size(); ++k) outline_counts_[k].reset();
  auto own = outline_.find(level);
  if (own == outline_.end()) return {};
  const OutlineLevel& o = own->second;
  std::string numbers;
  for (std::int32_t k = level - o.display + 1; k <= level; ++k) {
    auto shown = outline_.find(k);
    if (shown == outline_.end()) continue;
    if (!numbers.empty()) numbers += '.';
    numbers += format_number(*outline_counts_[static_cast<std::size_t>(k)], shown->second.format);
  }
  if (!label_copies_.take(o.prefix.size() + o.suffix.size())) return numbers;
  return o.prefix + numbers + o.suffix;
}

void Converter::convert_paragraph(const Element& p, bool in_list, ast::Blocks& out, ast::Blocks& quote,
                                  code_lines::CodeLines& code) {
  auto flush_both = [&] {
    flush_code(out, code);
    flush_quote(out, quote);
  };
  // A paragraph holding only a text box with a captioned picture is a figure.
  if (!p.children.empty()) {
    const Element* only = nullptr;
    std::size_t elements = 0;
    bool blank = true;
    for (const auto& node : p.children) {
      if (const Element* c = node.element()) {
        ++elements;
        only = c;
      } else if (!white_space::is_white(*node.text())) {
        blank = false;
      }
    }
    if (blank && elements == 1 && only->local_name() == "frame") {
      if (const Element* box = only->child("text-box")) {
        if (auto found = figure_image(*box)) {
          if (auto image = image_from_frame(*found->first, found->second, std::string())) {
            flush_both();
            ast::Caption caption;
            caption.long_caption.push_back(ast::Block::plain(std::move(found->second)));
            ast::Blocks content;
            content.push_back(ast::Block::plain(ast::Inlines{std::move(*image)}));
            out.push_back(ast::Block::figure({}, std::move(caption), std::move(content)));
            return;
          }
        }
      }
    }
  }

  bool is_code = false;
  std::optional<double> margin;
  std::optional<double> indent;
  std::optional<std::string_view> name = p.attribute("style-name");
  for (int looked = 0; name && looked < kStyleChain; ++looked) {
    auto it = para_styles_.find(*name);
    if (it == para_styles_.end()) break;
    const ParaStyle& style = it->second;
    is_code = is_code || style.code;
    if (!margin) margin = style.margin_left;
    if (!indent) indent = style.text_indent;
    name = style.parent ? std::optional<std::string_view>(*style.parent) : std::nullopt;
  }
  ast::Blocks floated;
  ast::Blocks* outer_floats = std::exchange(floats_, &floated);
  const bool outer_code = std::exchange(code_line_, is_code);
  ast::Inlines inlines = convert_inlines(p.children);
  formatting_runs::join(inlines);
  code_line_ = outer_code;
  floats_ = outer_floats;
  // A hanging indent that brings the first line back to the edge (as in
  // footnotes and hand-made list items) does not make a quotation.
  const bool quotation = margin && *margin > kQuoteMargin && *margin + indent.value_or(0) > kQuoteMargin;
  // A paragraph that held nothing but text frames is replaced by their
  // blocks; otherwise they follow it.
  const bool frames_only = !floated.empty() && inlines.empty();
  // A code paragraph that shows pictures or notes and no code is an
  // ordinary paragraph; in a line of code they follow the code block.
  std::string line = is_code ? support::code_line_text(inlines) : std::string();
  if (is_code && line.empty() && code_lines::holds_pictures_or_notes(inlines)) is_code = false;
  ast::Inlines after;
  if (is_code && !frames_only) code_lines::take_pictures_and_notes(inlines, after);
  if (frames_only) {
    // Placed below with the frames.
  } else if (is_code) {
    flush_quote(out, quote);
    code.push(std::move(line), std::move(after), inlines);
  } else if (quotation && !in_list) {
    flush_code(out, code);
    quote.push_back(ast::Block::para(std::move(inlines)));
  } else {
    flush_both();
    out.push_back(ast::Block::para(std::move(inlines)));
  }
  if (!floated.empty()) {
    flush_both();
    std::move(floated.begin(), floated.end(), std::back_inserter(out));
  }
}

Converter::ListChain* Converter::open_chain(const Element& list, const std::optional<std::string>& style) {
  ListChain* chain = nullptr;
  if (auto target = list.attribute("continue-list")) {
    if (auto it = chain_ids_.find(*target); it != chain_ids_.end()) chain = it->second;
  } else if (list.attribute("continue-numbering") == "true" && style && style == last_chain_style_) {
    chain = last_chain_;
  }
  if (!chain) chain = &chains_.emplace_back();
  if (auto id = list.attribute("id")) chain_ids_.emplace(std::string(*id), chain);
  last_chain_ = chain;
  last_chain_style_ = style;
  return chain;
}

void Converter::convert_list(const Element& list, std::int32_t level, const std::optional<std::string>& inherited,
                             bool nested, ast::Blocks& out) {
  std::optional<std::string> style_name = inherited;
  if (auto own = list.attribute("style-name")) style_name = std::string(*own);
  const LevelStyle* record = nullptr;
  if (style_name) {
    auto it = list_styles_.find(*style_name);
    if (it != list_styles_.end() && !it->second.empty()) {
      const ListStyle& levels = it->second;
      auto at = levels.upper_bound(level);  // first above the level
      record = at == levels.begin() ? &levels.begin()->second : &std::prev(at)->second;
    }
  }
  // An outermost list opens a numbering chain or continues one; nested
  // lists count within their outermost list's chain.
  ListChain* outer_chain = chain_;
  if (!nested || !chain_) chain_ = open_chain(list, style_name);
  auto& last = chain_->last;
  const std::int32_t first = record && record->numbered ? record->start : 1;
  auto next_number = [&] {
    auto it = last.find(level);
    if (it == last.end()) return first;
    return it->second == std::numeric_limits<std::int32_t>::max() ? it->second : it->second + 1;
  };
  const std::int32_t opening = next_number();
  const bool numbered_list = !record || record->numbered;

  // Numbers go to items that open with a paragraph of their own. An item
  // that opens with a nested list, or is empty, shows no number: at the
  // head of a list it counts only when its level has no count yet, and
  // elsewhere its blocks join the item before it. A list header shows no
  // number either: its blocks stand before the list. A bullet list keeps
  // such entries as items, as only a bullet would differ.
  std::vector<ast::Blocks> items;
  std::vector<std::optional<std::int32_t>> numbers;
  bool hoisted = false;
  for (const Element* item : list.element_children()) {
    auto local = item->local_name();
    const bool header = local == "list-header";
    if (!header && local != "list-item") continue;
    bool own_paragraph = false;
    for (const Element* c : item->element_children()) {
      auto name = c->local_name();
      if (name == "soft-page-break" || name == "number") continue;
      own_paragraph = name != "list";
      break;
    }
    std::optional<std::int32_t> number;
    if (!header && own_paragraph) {
      auto value = item->attribute("start-value");
      auto given = value ? support::parse_i32(*value) : std::nullopt;
      number = given ? *given : next_number();
      last[level] = *number;
      last.erase(last.upper_bound(level), last.end());
    } else if (!header && items.empty() && !last.contains(level)) {
      number = first;
      last[level] = first;
    }
    ast::Blocks blocks = convert_blocks(*item, level + 1, style_name, true);
    if (header && items.empty() && numbered_list) {
      hoisted = true;
      std::move(blocks.begin(), blocks.end(), std::back_inserter(out));
    } else if (!number && !items.empty() && numbered_list) {
      std::move(blocks.begin(), blocks.end(), std::back_inserter(items.back()));
    } else {
      items.push_back(std::move(blocks));
      numbers.push_back(number);
    }
  }
  chain_ = outer_chain;
  for (auto& blocks : items) plain_if_single_para(blocks);
  if (hoisted && items.empty()) return;
  if (!numbered_list) {
    out.push_back(ast::Block::bullet_list(std::move(items)));
    return;
  }
  ast::ListAttributes attrs;
  if (record) attrs = ast::ListAttributes{opening, record->style, record->delim};
  else attrs.start = opening;
  // Items whose numbers do not follow on open a list of their own.
  std::vector<ast::Blocks> run;
  std::optional<std::int64_t> start;
  auto flush = [&] {
    if (run.empty()) return;
    ast::ListAttributes a = attrs;
    if (start) a.start = static_cast<std::int32_t>(*start);
    out.push_back(ast::Block::ordered_list(a, std::move(run)));
    run.clear();
    start.reset();
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (numbers[i]) {
      const std::int64_t n = *numbers[i];
      const auto at = static_cast<std::int64_t>(run.size());
      if (start && *start + at != n) flush();
      if (!start) {
        if (n - static_cast<std::int64_t>(run.size()) < std::numeric_limits<std::int32_t>::min()) flush();
        start = n - static_cast<std::int64_t>(run.size());
      }
    }
    run.push_back(std::move(items[i]));
  }
  if (items.empty()) out.push_back(ast::Block::ordered_list(attrs, {}));
  flush();
}

ast::Row Converter::convert_row(const Element& row) {
  ast::Row out;
  for (const Element* c : row.element_children()) {
    if (c->local_name() != "table-cell") continue;
    ast::Cell cell;
    cell.col_span = span_of(*c, "number-columns-spanned");
    cell.row_span = span_of(*c, "number-rows-spanned");
    const std::size_t made_before = made_;
    const std::size_t marks_before = outline_marks_;
    ++cell_depth_;
    cell.content = convert_blocks(*c, 1, std::nullopt, false);
    --cell_depth_;
    plain_if_single_para(cell.content);
    // A cell written once for several equal neighbours stands for each of
    // them. The copies come out of the filler allowance, each charged what
    // converting the cell made (spaces it expanded, copies of cells and
    // tables inside it included), and a row keeps no more columns than a
    // table may.
    const std::int32_t repeated = std::min(span_of(*c, "number-columns-repeated"), kMaxColumns);
    const auto copies = static_cast<std::size_t>(repeated - 1);
    const std::size_t bytes = made_ - made_before;
    const bool copied = copies > 0 && out.cells.size() + copies < static_cast<std::size_t>(kMaxColumns) &&
                        padding_.take(copies * (1 + bytes / budget::PaddingBudget::kCellBytes));
    out.cells.push_back(std::move(cell));
    if (copied) {
      // Anchors stay on the first copy, so that each identifier is given once.
      ast::Cell copy = out.cells.back();
      support::drop_identifiers(copy.content);
      if (outline_marks_ == marks_before) {
        out.cells.insert(out.cells.end(), copies, copy);
      } else {
        // A copy's new labels take the place of the labels in `bytes`:
        // each is charged once, with the copy below.
        const std::size_t made_copying = made_;
        for (std::size_t k = 0; k < copies; ++k) {
          out.cells.push_back(copy);
          renumber_copy(out.cells.back().content);
        }
        made_ = made_copying;
      }
      made_ += copies * (budget::PaddingBudget::kCellBytes + bytes);
    }
  }
  return out;
}

ast::Block Converter::convert_table(const Element& table) {
  ast::Table out;
  ast::TableBody body;
  auto rows_of = [&](const Element& group, std::vector<ast::Row>& into) {
    for (const Element* r : group.element_children())
      if (r->local_name() == "table-row") into.push_back(convert_row(*r));
  };
  for (const Element* e : table.element_children()) {
    auto local = e->local_name();
    if (local == "table-row") body.body.push_back(convert_row(*e));
    else if (local == "table-rows" || local == "table-row-group") rows_of(*e, body.body);
    else if (local == "table-header-rows") rows_of(*e, out.head.rows);
  }
  std::int64_t columns = 0;
  std::size_t written = 0;  // cells of the widest row as written
  for (const auto* rows : {&out.head.rows, &body.body}) {
    for (const auto& row : *rows) {
      std::int64_t width = 0;
      for (const auto& cell : row.cells)
        width = std::min<std::int64_t>(width + std::max(cell.col_span, 1), std::numeric_limits<std::int32_t>::max());
      columns = std::max(columns, width);
      written = std::max(written, row.cells.size());
    }
  }
  const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(columns, kMaxColumns));
  // Filler cells and column specifications beyond the written cells come
  // out of one allowance for the whole document; once it is spent a table
  // keeps its written cells only.
  auto head_pads = support::padding_plan(out.head.rows, count);
  auto body_pads = support::padding_plan(body.body, count);
  std::size_t needed = static_cast<std::size_t>(count) > written ? static_cast<std::size_t>(count) - written : 0;
  for (auto n : head_pads) needed += n;
  for (auto n : body_pads) needed += n;
  std::size_t specs = std::min(written, static_cast<std::size_t>(count));
  if (padding_.take(needed)) {
    made_ += needed * budget::PaddingBudget::kCellBytes;
    support::apply_padding(out.head.rows, head_pads);
    support::apply_padding(body.body, body_pads);
    specs = static_cast<std::size_t>(count);
  }
  out.colspecs.resize(specs);
  out.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(out));
}

}  // namespace velorin::readers::odt
