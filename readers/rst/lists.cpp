#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/rst/block.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/markers.hpp"
#include "readers/rst/parser.hpp"

namespace velorin::readers::rst {

namespace {

// The loop the lists share: blank lines are passed over, an indented line
// or one without the list's marker ends the list. `item` reads the item at
// line k and returns the index after it, or nothing when the line carries
// no marker of the list.
template <class Item>
std::size_t each_item(const Lines& lines, std::size_t i, Item item) {
  std::size_t k = i;
  while (k < lines.size()) {
    if (is_blank(lines[k])) {
      ++k;
      continue;
    }
    if (indent_of(lines[k]) > 0) break;
    auto next = item(k);
    if (!next) break;
    k = *next;
  }
  return k;
}

// Items of one paragraph each are tight: their top-level paragraphs become
// plain blocks.
void apply_tight_rule(std::vector<ast::Blocks>& items) {
  for (const auto& item : items) {
    std::size_t paras = 0;
    for (const auto& b : item) paras += b.is<ast::Block::Para>();
    if (paras >= 2) return;
  }
  for (auto& item : items)
    for (auto& b : item) b = directives::to_plain(std::move(b));
}

// End of a field or option body: before the first non-blank line at the
// left margin.
std::size_t body_end(const Lines& lines, std::size_t k) {
  return region_end(lines, k, [](std::string_view l) { return indent_of(l) == 0; });
}

// Whether line k at the left margin starts a construct that the block pass
// tries before a definition list: explicit markup, a list or field item, a
// line block, a table border or an adornment line.
bool starts_other_construct(const Lines& lines, std::size_t k) {
  const std::string& l = lines[k];
  if (markers::classify_explicit(l) || markers::bullet_content_col(l) || markers::field_marker(l) ||
      markers::option_item(lines, k) || starts_line_block(l) || markers::adornment_char(l))
    return true;
  if (auto e = markers::enumerator(l); e && markers::item_well_formed(lines, k, *e))
    return true;
  return !l.empty() && l[0] == '+' && l.find_first_not_of("+-=") == std::string::npos;
}

}  // namespace

std::pair<Lines, std::size_t> Parser::item_region(const Lines& lines, std::size_t index, std::size_t column) {
  std::size_t end = region_end(lines, index, [column](std::string_view l) { return indent_of(l) < column; });
  Lines out;
  out.reserve(end - index);
  out.emplace_back(drop_chars(lines[index], column));
  for (std::size_t k = index + 1; k < end; ++k)
    out.emplace_back(is_blank(lines[k]) ? std::string_view() : dedent(lines[k], column));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return {std::move(out), end};
}

std::size_t Parser::bullet_list(const Lines& lines, std::size_t i, ast::Blocks& out) {
  std::vector<ast::Blocks> items;
  std::size_t next = each_item(lines, i, [&](std::size_t k) -> std::optional<std::size_t> {
    auto col = markers::bullet_content_col(lines[k]);
    if (!col) return std::nullopt;
    auto [item, after] = item_region(lines, k, *col);
    items.push_back(nested_blocks(item));
    return after;
  });
  apply_tight_rule(items);
  out.push_back(ast::Block::bullet_list(std::move(items)));
  return next;
}

std::size_t Parser::enumerated_list(const Lines& lines, std::size_t i, ast::Blocks& out) {
  auto first = markers::enumerator(lines[i]);
  ast::ListAttributes attrs{first->value, first->style, first->delimiter};
  // A list of "#" items counts in digits; once an item is "#", only "#"
  // items follow, and a numbered item must carry the next number: "1." then
  // "3." are two lists.
  auto style = first->automatic ? ast::ListNumberStyle::Decimal : first->style;
  bool automatic = false;
  std::int64_t last = 0;
  std::vector<ast::Blocks> items;
  std::size_t next = each_item(lines, i, [&](std::size_t k) -> std::optional<std::size_t> {
    auto e = k == i ? first : markers::enumerator_in(lines[k], style);
    if (!e || e->format != first->format) return std::nullopt;
    if (k != i && !e->automatic && (automatic || e->value != last + 1)) return std::nullopt;
    if (!markers::item_well_formed(lines, k, *e)) return std::nullopt;
    automatic = automatic || e->automatic;
    last = e->value;
    auto [item, after] = item_region(lines, k, e->content_column);
    items.push_back(nested_blocks(item));
    return after;
  });
  apply_tight_rule(items);
  out.push_back(ast::Block::ordered_list(attrs, std::move(items)));
  return next;
}

std::size_t Parser::field_list(const Lines& lines, std::size_t i, ast::Blocks& out) {
  std::vector<ast::Inlines> terms;
  std::vector<ast::Blocks> bodies;
  std::size_t next = each_item(lines, i, [&](std::size_t k) -> std::optional<std::size_t> {
    auto field = markers::field_marker(lines[k]);
    if (!field) return std::nullopt;
    std::size_t end = body_end(lines, k);
    terms.push_back(inlines(field->first));
    bodies.push_back(nested_blocks(markers::explicit_body(lines, k, end, field->second)));
    return end;
  });
  apply_tight_rule(bodies);
  std::vector<ast::DefinitionItem> items;
  items.reserve(terms.size());
  for (std::size_t k = 0; k < terms.size(); ++k)
    items.push_back(ast::DefinitionItem{std::move(terms[k]), {std::move(bodies[k])}});
  out.push_back(ast::Block::definition_list(std::move(items)));
  return next;
}

std::size_t Parser::option_list(const Lines& lines, std::size_t i, ast::Blocks& out) {
  std::vector<ast::DefinitionItem> items;
  std::size_t next = each_item(lines, i, [&](std::size_t k) -> std::optional<std::size_t> {
    auto option = markers::option_item(lines, k);
    if (!option) return std::nullopt;
    std::size_t end = body_end(lines, k);
    ast::Inlines term;
    term.push_back(ast::Inline::code({}, option->first));
    ast::DefinitionItem item{std::move(term), {}};
    item.definitions.push_back(nested_blocks(markers::explicit_body(lines, k, end, option->second)));
    items.push_back(std::move(item));
    return end;
  });
  out.push_back(ast::Block::definition_list(std::move(items)));
  return next;
}

std::size_t Parser::line_block(const Lines& lines, std::size_t i, ast::Blocks& out) {
  std::size_t base = indent_of(lines[i]);
  std::vector<std::string> texts;
  std::size_t k = i;
  for (; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (is_blank(line)) break;
    std::string_view t = trim_start(line);
    if (t[0] == '|') {
      if (t.size() == 1) {
        texts.emplace_back();
        continue;
      }
      if (t[1] != ' ') break;
      std::string_view rest = t.substr(2);
      std::size_t spaces = indent_of(rest);
      std::string text;
      text.reserve(rest.size() + spaces);
      for (std::size_t s = 0; s < spaces; ++s) text.append("\xC2\xA0");
      text.append(rest.substr(spaces));
      texts.push_back(std::move(text));
    } else if (!texts.empty() && indent_of(line) > base) {
      texts.back().push_back(' ');
      texts.back().append(t);
    } else {
      break;
    }
  }
  std::vector<ast::Inlines> block;
  block.reserve(texts.size());
  for (const auto& t : texts) block.push_back(inlines(t));
  out.push_back(ast::Block::line_block(std::move(block)));
  return k;
}

std::size_t Parser::definition_list(const Lines& lines, std::size_t i, ast::Blocks& out) {
  const std::size_t n = lines.size();
  std::vector<ast::DefinitionItem> items;
  std::size_t b = i;
  while (b < n) {
    if (is_blank(lines[b])) {
      ++b;
      continue;
    }
    if (indent_of(lines[b]) > 0) break;
    if (b + 1 >= n || is_blank(lines[b + 1]) || indent_of(lines[b + 1]) == 0) break;
    // Explicit markup, a list item or another construct of its own after a
    // blank line is not a further term.
    if (b > i && starts_other_construct(lines, b)) break;
    ast::DefinitionItem item{inlines(trim(lines[b])), {}};
    // The definition is every indented line up to the next line at the
    // margin, dedented by the least indentation among them: a first line
    // set deeper than the rest (a signature's continuation) keeps the rest
    // in the same definition rather than splitting the list.
    std::size_t after = body_end(lines, b);
    item.definitions.push_back(nested_blocks(markers::explicit_body(lines, b, after, char_count(lines[b]))));
    items.push_back(std::move(item));
    b = after;
  }
  out.push_back(ast::Block::definition_list(std::move(items)));
  return b;
}

std::size_t Parser::paragraph(const Lines& lines, std::size_t s, ast::Blocks& out) {
  const std::size_t n = lines.size();
  std::string text(trim(lines[s]));
  std::size_t prev_len = char_count(text);
  std::size_t stop = s + 1;
  for (; stop < n; ++stop) {
    const std::string& line = lines[stop];
    if (is_blank(line)) break;
    std::size_t len = trimmed_length(line);
    if (markers::adornment_char(line) && len >= prev_len) break;
    text.push_back('\n');
    text.append(trim(line));
    prev_len = len;
  }
  bool lines_follow = stop < n;
  std::string_view t = trim_end(text);
  if (lines_follow && t.size() >= 2 && t.substr(t.size() - 2) == "::") {
    std::size_t p = stop;
    while (p < n && is_blank(lines[p])) ++p;
    if (p < n) {
      std::size_t m = indent_of(lines[p]);
      std::string code;
      std::size_t next = 0;
      bool literal = false;
      if (m > 0) {
        // The block is every indented line, less indented ones too; their
        // common margin is removed.
        std::size_t end = region_end(lines, p, [](std::string_view l) { return indent_of(l) == 0; });
        for (std::size_t k = p + 1; k < end; ++k)
          if (!is_blank(lines[k])) m = std::min(m, indent_of(lines[k]));
        for (std::size_t k = p; k < end; ++k) {
          if (k > p) code.push_back('\n');
          if (!is_blank(lines[k])) code.append(dedent(lines[k], m));
        }
        next = end;
        literal = true;
      } else {
        char32_t q = first_char(lines[p]);
        if (q >= 0x21 && q <= 0x7E && !((q >= '0' && q <= '9') || (q >= 'a' && q <= 'z') || (q >= 'A' && q <= 'Z'))) {
          std::size_t k = p;
          while (k < n && !is_blank(lines[k]) && lines[k][0] == static_cast<char>(q)) {
            if (k > p) code.push_back('\n');
            code.append(lines[k]);
            ++k;
          }
          next = k;
          literal = true;
        }
      }
      if (literal) {
        std::string before = block::minimize_colons(text);
        if (!before.empty()) out.push_back(ast::Block::para(directives::splice_lone_span(inlines(before))));
        out.push_back(ast::Block::code_block({}, code));
        return next;
      }
    }
  }
  out.push_back(ast::Block::para(directives::splice_lone_span(inlines(text))));
  return stop;
}

namespace block {

std::string minimize_colons(std::string_view text) {
  std::string_view t = trim_end(text);
  if (t.size() >= 2 && t.substr(t.size() - 2) == "::") t.remove_suffix(2);
  if (trim(t).empty()) return {};
  std::string_view stripped = trim_end(t);
  if (stripped.size() < t.size()) return std::string(stripped);
  return std::string(t) + ":";
}

}  // namespace block

}  // namespace velorin::readers::rst
