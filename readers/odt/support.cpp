#include "readers/odt/support.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/walk.hpp"

namespace velorin::readers::odt::support {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
}  // namespace

std::optional<std::int32_t> parse_i32(std::string_view s) {
  const bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s[0] == '-') || s == "-") return std::nullopt;
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::int32_t first_number(std::string_view s) {
  std::int32_t n = parse_i32(s).value_or(1);
  return n < 0 ? 1 : n;
}

void push_text(ast::Inlines& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_space(text[i])) {
      std::size_t start = i;
      while (i < text.size() && !is_space(text[i])) ++i;
      out.push_back(ast::Inline::str(std::string(text.substr(start, i - start))));
      continue;
    }
    bool line_end = false;
    while (i < text.size() && is_space(text[i])) {
      line_end = line_end || text[i] == '\n' || text[i] == '\r';
      ++i;
    }
    out.push_back(line_end ? ast::Inline::soft_break() : ast::Inline::space());
  }
}

void coalesce_text(ast::Inlines& inlines) {
  std::size_t w = 0;
  for (std::size_t r = 0; r < inlines.size(); ++r) {
    if (w > 0) {
      auto* prev = inlines[w - 1].get_if<ast::Inline::Str>();
      auto* cur = inlines[r].get_if<ast::Inline::Str>();
      if (prev && cur) {
        prev->text += cur->text;
        continue;
      }
    }
    if (w != r) inlines[w] = std::move(inlines[r]);
    ++w;
  }
  inlines.erase(inlines.begin() + static_cast<std::ptrdiff_t>(w), inlines.end());
}

namespace {

// Appends the text of an inline that holds no inlines to be walked; false
// for one that does. A line of code shows its formulas as their source and
// leaves its pictures out.
bool leaf_plain(const ast::Inline& in, std::string& out, bool code_line = false) {
  using I = ast::Inline;
  if (auto* s = in.get_if<I::Str>()) {
    out += s->text;
  } else if (auto* c = in.get_if<I::Code>()) {
    out += c->text;
  } else if (auto* m = in.get_if<I::Math>(); m && code_line) {
    out += m->text;
  } else if (in.is<I::Image>() && code_line) {
    // Left out: the picture follows the code block.
  } else if (in.is<I::Space>()) {
    out += ' ';
  } else if (in.is<I::SoftBreak>() || in.is<I::LineBreak>()) {
    out += '\n';
  } else if (in.is<I::Quoted>() || in.is<I::Cite>() || in.is<I::Note>()) {
    // Left out: a reader of the plain text would not see them inline.
  } else {
    return in.children() == nullptr;
  }
  return true;
}

void push_code(std::string& text, ast::Inlines& out) {
  if (!text.empty()) out.push_back(ast::Inline::code({}, std::exchange(text, {})));
}

void gather_code(ast::Inlines& inlines, std::string& text, ast::Inlines& out) {
  using I = ast::Inline;
  for (I& in : inlines) {
    const I::Kind kind = in.kind();
    if (kind == I::Kind::Note || kind == I::Kind::Image || kind == I::Kind::Math) {
      push_code(text, out);
      out.push_back(std::move(in));
    } else if (ast::Inlines* content = kind == I::Kind::Link ? &in.get_if<I::Link>()->content
                                       : kind == I::Kind::Span && !in.get_if<I::Span>()->attr->identifier.empty()
                                           ? &in.get_if<I::Span>()->content
                                           : nullptr) {
      // A link, or an anchor a link goes to, stays around code of its own.
      push_code(text, out);
      ast::Inlines pieces;
      code_pieces(*content, pieces);
      *content = std::move(pieces);
      out.push_back(std::move(in));
    } else if (!leaf_plain(in, text)) {
      gather_code(*in.children(), text, out);
    }
  }
}

}  // namespace

void collect_plain(const ast::Inlines& inlines, std::string& out, bool code_line) {
  for (const auto& in : inlines)
    if (!leaf_plain(in, out, code_line)) collect_plain(*in.children(), out, code_line);
}

void code_pieces(ast::Inlines& inlines, ast::Inlines& out) {
  std::string text;
  gather_code(inlines, text, out);
  push_code(text, out);
}

std::string inlines_to_plain(const ast::Inlines& inlines) {
  std::string out;
  collect_plain(inlines, out);
  return out;
}

std::string code_line_text(const ast::Inlines& inlines) {
  std::string out;
  collect_plain(inlines, out, true);
  return out;
}

std::string_view beside_package(std::string_view href) {
  if (href.starts_with("../")) href.remove_prefix(3);
  return href;
}

ast::Inline empty_span(std::string identifier) {
  ast::Attr attr;
  attr.identifier = std::move(identifier);
  return ast::Inline::span(std::move(attr), {});
}

std::string intern_anchor(std::map<std::string, std::string, std::less<>>& anchors, heading_ids::IdRegistry& ids,
                          std::string_view name, std::string_view base) {
  auto it = anchors.find(name);
  if (it != anchors.end()) return it->second;
  std::string id = ids.assign_with_separator(base, '-');
  anchors.emplace(std::string(name), id);
  return id;
}

namespace {

// Clears every identifier the walk reaches; an anchor that held nothing
// else is gone.
struct IdentifierDropper : core::walk::ListVisitor {
  static bool bare_anchor(const ast::Inline& in) {
    const auto* span = in.get_if<ast::Inline::Span>();
    if (!span || !span->content.empty()) return false;
    const ast::Attr& attr = *span->attr;
    return !attr.identifier.empty() && attr.classes.empty() && attr.attributes.empty();
  }
  void inlines(ast::Inlines& list) { std::erase_if(list, bare_anchor); }
  void attr(ast::Attr& attr) { attr.identifier.clear(); }
};

}  // namespace

void drop_identifiers(ast::Blocks& blocks) {
  IdentifierDropper dropper;
  core::walk::walk_lists(blocks, dropper);
}

std::vector<std::size_t> padding_plan(const std::vector<ast::Row>& rows, std::int32_t columns) {
  std::vector<std::size_t> pads(rows.size(), 0);
  if (columns <= 0) return pads;
  const auto width = static_cast<std::size_t>(columns);
  // Each column remembers the first row it is free again in; rows count
  // from 1 so that 0 means never covered. Kept as absolute row numbers, the
  // coverage needs no per-row update; `expiring` counts the columns freed
  // at each row so the covered total follows in constant time.
  // Coverage past the last row never matters, so row numbers stop there.
  const auto last = static_cast<std::int64_t>(rows.size()) + 1;
  std::vector<std::int64_t> free_from;
  std::vector<std::size_t> expiring;
  std::size_t covered = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto row_no = static_cast<std::int64_t>(r) + 1;
    if (!expiring.empty()) covered -= expiring[static_cast<std::size_t>(row_no)];
    const std::size_t available = width - covered;
    std::size_t col = 0;
    std::uint64_t spans = 0;
    for (const auto& cell : rows[r].cells) {
      const std::size_t span = static_cast<std::size_t>(std::max(cell.col_span, 1));
      spans += span;
      if (cell.row_span >= 2 || covered > 0) {
        while (col < width && !free_from.empty() && free_from[col] > row_no) ++col;
      }
      if (cell.row_span >= 2 && col < width) {
        if (free_from.empty()) {
          free_from.assign(width, 0);
          expiring.assign(static_cast<std::size_t>(last) + 1, 0);
        }
        const std::int64_t until = std::min<std::int64_t>(row_no + cell.row_span, last);
        const std::size_t end = std::min(width, col + span);
        for (std::size_t c = col; c < end; ++c) {
          // Marks made in this row count from the next row on.
          if (free_from[c] > row_no) {
            --expiring[static_cast<std::size_t>(free_from[c])];
            --covered;
          }
          free_from[c] = until;
          ++expiring[static_cast<std::size_t>(until)];
          ++covered;
        }
      }
      col += span;
    }
    if (spans < available) pads[r] = available - static_cast<std::size_t>(spans);
  }
  return pads;
}

void apply_padding(std::vector<ast::Row>& rows, const std::vector<std::size_t>& pads) {
  for (std::size_t r = 0; r < rows.size() && r < pads.size(); ++r) {
    auto& cells = rows[r].cells;
    cells.resize(cells.size() + pads[r]);
  }
}

void square_rows(std::vector<ast::Row>& rows, std::int32_t columns) { apply_padding(rows, padding_plan(rows, columns)); }

}  // namespace velorin::readers::odt::support
