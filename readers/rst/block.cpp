/*
 * Turns a list of source lines into document blocks in a single forward pass. blocks() skips blank
 * lines, records named targets, and tests other lines against the constructs in a fixed order; the
 * chosen handler appends to the output and gives the index where reading resumes. Classes and
 * target names that wait for a block are then applied to what the step appended. A quote's body
 * re-enters blocks() through nested_blocks(), which limits depth and copied bytes. Title styles,
 * targets and identifiers belong to the parser, so nested and outer lists share them.
 */
#include <algorithm>
#include <limits>

#include "ast/plain.hpp"
#include "readers/common/transliterate.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/markers.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/references.hpp"
#include "readers/rst/tables.hpp"

namespace velorin::readers::rst {

using core::extensions::Extension;

namespace {

// An adornment shorter than its title still makes a section title once it
// is this long, as docutils reads it (with a warning); a shorter one is text.
constexpr std::size_t kShortAdornment = 4;

// Pending work of one block list: internal target names and classes that
// wait for the next block.
struct Pending {
  std::vector<std::string> targets;
  std::optional<std::vector<std::string>> classes;
};

// Classes are applied before targets, so a waiting target name attaches to the div that the
// classes created. Blank lines and named targets bypass this call and leave the pending work
// untouched.
void after_step(ast::Blocks& out, std::size_t before, Pending& pending) {
  // A class directive without content leaves a marker; its classes go to
  // the next construct. Take it out first, so that pending classes or
  // targets never wrap the marker itself and carry it into the document.
  std::optional<std::vector<std::string>> marker;
  if (out.size() > before) {
    marker = directives::pending_classes_of(out.back());
    if (marker) out.pop_back();
  }
  auto take_new = [&] {
    ast::Blocks fresh(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(before)),
                      std::make_move_iterator(out.end()));
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    return fresh;
  };
  if (pending.classes) {
    if (out.size() > before) {
      ast::Block div = directives::class_div(*pending.classes, take_new());
      out.push_back(std::move(div));
    }
    // Classes last for one step even if it added no block, whereas targets wait until a block
    // appears.
    pending.classes.reset();
  }
  if (!pending.targets.empty() && out.size() > before) {
    for (auto& b : directives::attach_targets(take_new(), pending.targets)) out.push_back(std::move(b));
    pending.targets.clear();
  }
  // Stored after the reset above, so the marker's classes reach the next step and not this one.
  if (marker) pending.classes = std::move(*marker);
}

// Lines beyond the nesting limit: runs of non-blank lines as paragraphs.
ast::Blocks flat_paragraphs(Parser& p, const Lines& lines) {
  ast::Blocks out;
  std::string text;
  auto flush = [&] {
    if (!text.empty()) out.push_back(ast::Block::para(p.inlines(text)));
    text.clear();
  };
  for (const auto& l : lines) {
    if (is_blank(l)) {
      flush();
      continue;
    }
    if (!text.empty()) text.push_back('\n');
    text.append(trim(l));
  }
  flush();
  return out;
}

}  // namespace

// Each line is charged for its string object as well as its bytes, so a body of many empty lines
// also uses up the allowance. The charge is not given back on return, which bounds the total over
// all nested lists, while depth_ is restored. Comparing before subtracting keeps the allowance
// from going below zero.
ast::Blocks Parser::nested_blocks(const Lines& lines) {
  std::size_t cost = sizeof(Lines);
  for (const auto& l : lines) cost += sizeof(std::string) + l.size();
  if (depth_ >= kMaxNesting || cost > limits.nested_bytes) return flat_paragraphs(*this, lines);
  limits.nested_bytes -= cost;
  ++depth_;
  ast::Blocks out = blocks(lines);
  --depth_;
  return out;
}

namespace {

// An interactive Python session pasted into the text: ">>>" then a space or
// the end of the line. Its lines run to the next blank line and keep their
// breaks, as a session is code and its output.
bool starts_doctest(std::string_view line) {
  return line.substr(0, 3) == ">>>" && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

}  // namespace

std::size_t Parser::doctest_block(const Lines& lines, std::size_t i, ast::Blocks& out) {
  std::size_t end = i;
  std::string code;
  for (; end < lines.size() && !is_blank(lines[end]); ++end) {
    if (end > i) code.push_back('\n');
    code.append(trim_end(lines[end]));
  }
  ast::Attr attr;
  attr.classes.emplace_back("pycon");
  out.push_back(ast::Block::code_block(std::move(attr), std::move(code)));
  return end;
}

bool starts_line_block(std::string_view line) {
  std::string_view t = trim_start(line);
  // A bar needs a space or nothing after it, so a paragraph that opens with a reference such as
  // |name| is not taken for a line block.
  return t == "|" || t.substr(0, 2) == "| ";
}

ast::Blocks Parser::blocks(const Lines& lines) {
  ast::Blocks out;
  Pending pending;
  const std::size_t n = lines.size();
  std::size_t i = 0;
  // Reads past the end as an empty line, so the two-line lookahead needs no bounds checks.
  auto line_at = [&](std::size_t k) -> std::string_view { return k < n ? std::string_view(lines[k]) : ""; };
  std::optional<TableIndex> tables;
  auto table_index = [&]() -> TableIndex& {
    if (!tables) tables.emplace(lines);
    return *tables;
  };
  while (i < n) {
    const std::string& line = lines[i];
    if (is_blank(line)) {
      ++i;
      continue;
    }
    auto expl = markers::classify_explicit(line);
    if (expl && expl->kind == markers::Explicit::Kind::Target) {
      std::size_t j = indent_of(line);
      std::size_t end = region_end(lines, i, [j](std::string_view l) { return indent_of(l) <= j; });
      if (auto t = definitions::parse_target(trim_start(line), lines, n, i, end, j)) {
        std::string name(trim(t->name));
        // A target without a link marks a place: ".. _Intro:" maps the normalised name to "#Intro"
        // and queues "Intro" for the next block.
        if (trim(t->link).empty()) {
          targets[normalize_name(name)] = "#" + name;
          pending.targets.push_back(std::move(name));
        } else {
          targets[normalize_name(name)] = target_referent(t->link) ? t->link : target_address(t->link, true);
        }
        // Skipping after_step() lets several targets in a row pile up for the same block.
        i = end;
        continue;
      }
    }
    const std::size_t before = out.size();
    std::size_t next = i + 1;
    // Past this test the line is neither blank nor indented, so line[0] below is its first visible
    // character.
    if (indent_of(line) > 0) {
      next = block_quote(lines, i, out);
    } else {
      auto c = markers::adornment_char(line);
      std::size_t len = c ? trimmed_length(line) : 0;
      std::string_view l1 = line_at(i + 1);
      std::string_view l2 = line_at(i + 2);
      bool done = false;
      if (starts_doctest(line)) {
        next = doctest_block(lines, i, out);
        done = true;
      } else if (c && !is_blank(l1) && !markers::adornment_char(l1) && markers::adornment_char(l2) == c &&
          trimmed_length(l2) == len && (trimmed_length(l1) <= len || len >= kShortAdornment)) {
        // Both adornments must match in character and length. A title longer than they are passes
        // only from four characters up: "====" may enclose "Chapter", "===" may not.
        out.push_back(header(trim(l1), *c, true));
        next = i + 3;
        done = true;
      } else if (c && len >= 4 && is_blank(l1)) {
        out.push_back(ast::Block::horizontal_rule());
        next = i + 1;
        done = true;
      } else if (i + 1 < n) {
        // A simple table's border over a short adornment stays the table's.
        if (auto u = markers::adornment_char(l1);
            u && (trimmed_length(l1) >= trimmed_length(line) ||
                  (trimmed_length(l1) >= kShortAdornment && !(line[0] == '=' && is_simple_border(line))))) {
          // Under "Title", "===" is too short (3 < 5 and 3 < 4) and makes no title, while "===="
          // passes through the second condition.
          out.push_back(header(trim(line), *u, false));
          next = i + 2;
          done = true;
        }
      }
      // A grid that cannot be read leaves done false, and the line goes on to the list and
      // paragraph tests.
      if (!done && line[0] == '+') {
        if (auto after = grid_table(lines, i, table_index(), out)) {
          next = *after;
          done = true;
        }
      }
      if (!done && line[0] == '=' && is_simple_border(line)) {
        if (auto after = simple_table(lines, i, table_index(), out)) {
          next = *after;
          done = true;
        }
      }
      if (!done) {
        if (markers::bullet_content_col(line)) {
          next = bullet_list(lines, i, out);
        } else if (auto e = markers::enumerator(line);
                   e && markers::item_well_formed(lines, i, *e)) {
          next = enumerated_list(lines, i, out);
        } else if (markers::field_marker(line)) {
          next = field_list(lines, i, out);
        } else if (expl) {
          next = region_end(lines, i, [](std::string_view l) { return indent_of(l) == 0; });
          // Only directives yield output here; other explicit markup is passed over, since
          // collect_definitions() gathers footnotes, citations and substitutions.
          if (expl->kind == markers::Explicit::Kind::Directive) directive(expl->text, lines, i, next, out);
        } else if (starts_line_block(line)) {
          next = line_block(lines, i, out);
        } else if (markers::option_item(lines, i)) {
          next = option_list(lines, i, out);
        } else if (i + 1 < n && !is_blank(l1) && indent_of(l1) > 0) {
          next = definition_list(lines, i, out);
        } else {
          next = paragraph(lines, i, out);
        }
      }
    }
    after_step(out, before, pending);
    // Guarantees progress even if a handler returns its own start index.
    i = std::max(next, i + 1);
  }
  return out;
}

std::size_t Parser::block_quote(const Lines& lines, std::size_t i, ast::Blocks& out) {
  // The quote is every indented line up to the margin, dedented by the
  // least indentation: a less indented line closes the deeper quotes
  // within it, not this one.
  std::size_t end = region_end(lines, i, [](std::string_view l) { return indent_of(l) == 0; });
  // Indents of 4, 2 and 6 give q = 2, leaving 2, 0 and 4; the first line then opens a quote inside
  // this one.
  std::size_t q = indent_of(lines[i]);
  for (std::size_t k = i + 1; k < end; ++k)
    if (!is_blank(lines[k])) q = std::min(q, indent_of(lines[k]));
  Lines region;
  region.reserve(end - i);
  for (std::size_t k = i; k < end; ++k)
    region.emplace_back(is_blank(lines[k]) ? std::string_view() : dedent(lines[k], q));
  out.push_back(ast::Block::block_quote(nested_blocks(region)));
  return end;
}

ast::Block Parser::header(std::string_view title, char adornment, bool overline) {
  std::pair<char, bool> style{adornment, overline};
  // The level is the position at which a style was first seen. If titles use "=" underlined, then
  // "-" underlined, then "=" with an overline, they get levels 1, 2 and 3, because the overline is
  // part of the style.
  auto it = std::find(header_styles.begin(), header_styles.end(), style);
  std::size_t pos = static_cast<std::size_t>(it - header_styles.begin());
  if (it == header_styles.end()) header_styles.push_back(style);
  std::int32_t level = pos + 1 > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                           ? std::numeric_limits<std::int32_t>::max()
                           : static_cast<std::int32_t>(pos + 1);
  ast::Inlines content = inlines(title);
  std::string plain = ast::to_plain_text(content);
  std::string identifier;
  bool gfm = extensions.contains(Extension::gfm_auto_identifiers);
  if (gfm || extensions.contains(Extension::auto_identifiers)) {
    std::string text = extensions.contains(Extension::ascii_identifiers) ? transliterate::rst_asciify(plain) : plain;
    if (gfm && ast::slug_gfm(text).empty()) text = "section";
    identifier = ids.assign(gfm, text);
  }
  // A title is also a link target under its own text. The key comes from the plain title, not from
  // the asciified text used for the identifier.
  if (!trim(plain).empty()) targets[normalize_name(plain)] = "#" + identifier;
  ast::Attr attr;
  attr.identifier = identifier;
  return ast::Block::header(level, std::move(attr), std::move(content));
}

}  // namespace velorin::readers::rst
