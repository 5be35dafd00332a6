// Org plain lists: bullet, ordered and description lists, check boxes, and
// the tight or loose form of the whole list. One pass collects the items as
// slices of the lines; each item's lines are then parsed as blocks again.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "readers/org/internal.hpp"

namespace velorin::readers::org {

using ast::Block;
using ast::Inline;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

using ItemLines = std::vector<std::string_view>;

// A check box at the start of an item's first line, under `task_lists`.
std::optional<std::string_view> check_box(std::string_view& first, const core::Extensions& ext) {
  if (!ext.contains(core::Extension::task_lists) || first.size() < 3) return std::nullopt;
  std::string_view box = first.substr(0, 3);
  std::string_view mark;
  if (box == "[ ]" || box == "[-]") {
    mark = "\u2610";
  } else if (box == "[X]") {
    mark = "\u2612";
  } else {
    return std::nullopt;
  }
  if (first.size() > 3 && first[3] != ' ') return std::nullopt;
  first.remove_prefix(first.size() > 3 ? 4 : 3);
  return mark;
}

// A counter cookie ("[@5]", "[@start:5]", "[@e]") opening an item's first
// line: it sets the item's number and is no text of it. Letters count
// from a = 1.
std::optional<std::int32_t> take_counter(std::string_view& first) {
  if (!first.starts_with("[@")) return std::nullopt;
  std::string_view rest = first.substr(2);
  if (rest.starts_with("start:")) rest.remove_prefix(6);
  std::size_t n = 0;
  std::int64_t value = 0;
  while (n < rest.size() && is_digit(rest[n])) {
    value = std::min<std::int64_t>(value * 10 + (rest[n] - '0'), std::numeric_limits<std::int32_t>::max());
    ++n;
  }
  if (n == 0 && !rest.empty() && (is_lower(rest[0]) || is_upper(rest[0]))) {
    value = (rest[0] | 0x20) - 'a' + 1;
    n = 1;
  }
  if (n == 0 || n >= rest.size() || rest[n] != ']') return std::nullopt;
  rest.remove_prefix(n + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  first = rest;
  return static_cast<std::int32_t>(value);
}

// Item lines are parsed with stars at their margin read as bullets.
Context item_context(const Context& ctx) {
  Context inner = ctx;
  inner.in_list_item = true;
  inner.after_marker = true;
  return inner;
}

// The line less its first n columns of indentation. Indentation with a tab
// is rewritten as spaces into `store`, so the columns of the rest stay as
// they were.
std::string_view cut_columns(std::string_view line, std::size_t n, std::deque<std::string>& store) {
  std::size_t spaces = 0;
  while (spaces < n && spaces < line.size() && line[spaces] == ' ') ++spaces;
  if (spaces == n) return line.substr(n);
  const std::size_t lead = indentation(line);
  if (line.substr(0, lead).find('\t') == std::string_view::npos) {
    std::size_t i = 0;
    for (std::size_t column = 0; column < n && i < lead; ++column) unicode::decode_utf8(line, i);
    return line.substr(i);
  }
  const std::size_t column = indent_column(line);
  std::string& out = store.emplace_back(column - std::min(column, n), ' ');
  out.append(line.substr(lead));
  return out;
}

ast::Blocks parse_list_item(ItemLines lines, const Context& ctx, std::size_t depth) {
  std::optional<std::string_view> box;
  if (!lines.empty()) box = check_box(lines.front(), *ctx.extensions);
  ast::Blocks blocks = parse_blocks(lines, item_context(ctx), depth + 1);
  if (!box) return blocks;
  ast::Inlines* first = nullptr;
  if (!blocks.empty()) {
    if (auto* p = blocks.front().get_if<Block::Plain>()) first = &p->content;
    if (auto* p = blocks.front().get_if<Block::Para>()) first = &p->content;
  }
  if (first) {
    first->insert(first->begin(), Inline::space());
    first->insert(first->begin(), Inline::str(*box));
  } else {
    ast::Inlines mark;
    mark.push_back(Inline::str(*box));
    blocks.insert(blocks.begin(), Block::plain(std::move(mark)));
  }
  return blocks;
}

}  // namespace

std::optional<ListMarker> list_marker(std::string_view line, bool star_at_margin, bool letters) {
  ListMarker m;
  m.indent = indent_column(line);
  const std::size_t lead = indentation(line);
  std::string_view rest = line.substr(lead);
  if (rest.empty()) return std::nullopt;
  // The text's column after a marker of `len` characters and its separator.
  auto text_column = [&](std::size_t len) {
    const std::size_t column = m.indent + len;
    return len < rest.size() && rest[len] == '\t' ? (column / 8 + 1) * 8 : column + 1;
  };
  const char c = rest[0];
  if (c == '-' || c == '+' || (c == '*' && (m.indent > 0 || star_at_margin))) {
    // A tab after the bullet separates as a space does ("-\tS\tWhy not?").
    if (rest.size() > 1 && rest[1] != ' ' && rest[1] != '\t') return std::nullopt;
    m.offset = text_column(1);
    m.text = lead + 2;
    return m;
  }
  // Org's default reads "a) x" as text: a single letter is a marker only
  // where lettered items are allowed.
  std::size_t len = 0;
  while (len < rest.size() && is_digit(rest[len])) ++len;
  if (len > 0) {
    m.style = ast::ListNumberStyle::Decimal;
  } else if (letters && (is_lower(c) || is_upper(c))) {
    len = 1;
    m.style = is_lower(c) ? ast::ListNumberStyle::LowerAlpha : ast::ListNumberStyle::UpperAlpha;
  } else {
    return std::nullopt;
  }
  if (len >= rest.size() || (rest[len] != '.' && rest[len] != ')')) return std::nullopt;
  if (len + 1 < rest.size() && rest[len + 1] != ' ' && rest[len + 1] != '\t') return std::nullopt;
  m.ordered = true;
  m.delim = rest[len] == '.' ? ast::ListNumberDelim::Period : ast::ListNumberDelim::OneParen;
  m.offset = text_column(len + 1);
  m.text = lead + len + 2;
  return m;
}

// Where an item's tag ends: the first " :: ", or a " ::" that ends the line
// ("- png ::" is a term with no description yet); npos without a tag.
std::size_t tag_separator(std::string_view first_line) {
  if (const std::size_t sep = first_line.find(" :: "); sep != std::string_view::npos) return sep;
  std::string_view line = first_line;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.size() > 3 && line.ends_with(" ::")) return line.size() - 3;
  return std::string_view::npos;
}

ast::Blocks tighten(ast::Blocks blocks) {
  for (Block& b : blocks)
    if (auto* p = b.get_if<Block::Para>()) b = Block::plain(std::move(p->content));
  return blocks;
}

Parsed parse_list(std::span<const std::string_view> lines, std::size_t first, const Context& ctx, std::size_t depth) {
  const bool stars = ctx.in_list_item;
  const bool letters = ctx.extensions->contains(core::Extension::fancy_lists);
  const auto head = list_marker(lines[first], stars, letters);
  if (!head) return {};
  std::vector<ItemLines> items;
  // Item lines whose indentation holds a tab, rewritten with spaces.
  std::deque<std::string> expanded;
  bool loose = false, blank = false;
  std::int32_t start = 1;
  std::size_t j = first;
  while (j < lines.size()) {
    std::string_view line = lines[j];
    if (is_blank_line(line)) {
      blank = true;
      ++j;
      continue;
    }
    const auto m = list_marker(line, stars, letters);
    if (!m || m->ordered != head->ordered || m->indent != head->indent) break;
    if (blank && !items.empty()) loose = true;
    blank = false;
    ItemLines& item = items.emplace_back();
    std::string_view text = m->text < line.size() ? line.substr(m->text) : std::string_view();
    if (const auto counter = take_counter(text); counter && items.size() == 1) start = *counter;
    item.push_back(text);
    for (++j; j < lines.size(); ++j) {
      std::string_view l = lines[j];
      if (is_blank_line(l)) {
        item.emplace_back();
        blank = true;
        continue;
      }
      const std::size_t indent = indent_column(l);
      if (indent <= head->indent) break;
      if (blank) loose = true;
      blank = false;
      item.push_back(cut_columns(l, std::min(indent, m->offset), expanded));
    }
    while (!item.empty() && item.back().empty()) item.pop_back();
  }

  Parsed result;
  result.consumed = j - first;
  auto finish = [&](ast::Blocks blocks) { return loose ? std::move(blocks) : tighten(std::move(blocks)); };

  std::string_view opening = items.front().empty() ? std::string_view() : items.front().front();
  // A description list: a bulleted first item with a tag; numbered items are
  // never descriptions.
  if (!head->ordered && tag_separator(opening) != std::string_view::npos) {
    std::vector<ast::DefinitionItem> defs;
    defs.reserve(items.size());
    for (ItemLines& item : items) {
      std::string_view term = item.empty() ? std::string_view() : item.front();
      std::string_view definition = term;
      if (const std::size_t sep = tag_separator(term); sep != std::string_view::npos) {
        definition = term.substr(std::min(term.size(), sep + 4));
        term = term.substr(0, sep);
      } else {
        // An item without a tag is a plain item of the list: no term, its
        // text all in the definition.
        term = std::string_view();
      }
      ast::DefinitionItem d;
      d.term = parse_inlines(trim(term), *ctx.extensions, *ctx.refs, 0, kAtStart, false);
      if (item.empty()) item.emplace_back();
      item.front() = definition;
      d.definitions.push_back(finish(parse_blocks(item, item_context(ctx), depth + 1)));
      defs.push_back(std::move(d));
    }
    result.block = Block::definition_list(std::move(defs));
    return result;
  }

  std::vector<ast::Blocks> parsed;
  parsed.reserve(items.size());
  for (ItemLines& item : items) parsed.push_back(finish(parse_list_item(std::move(item), ctx, depth)));
  if (!head->ordered) {
    result.block = Block::bullet_list(std::move(parsed));
  } else {
    ast::ListAttributes attrs;
    attrs.start = start;
    if (ctx.extensions->contains(core::Extension::fancy_lists)) {
      attrs.style = head->style;
      attrs.delim = head->delim;
    }
    result.block = Block::ordered_list(attrs, std::move(parsed));
  }
  return result;
}

}  // namespace velorin::readers::org
