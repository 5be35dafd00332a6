/*
 * Stateless helpers that either read short strings or edit block lists in place. The readers
 * report a mismatch through an empty optional, false or a fallback value. On the editing side,
 * attach_table_captions handles nested lists first, then moves caption paragraphs into a
 * neighbouring table through set_table_caption, whose false result leaves the paragraph where it
 * was. Returned string views point into the argument, so they must not outlive it.
 */
#include "readers/commonmark/postprocess.hpp"

#include "ast/unicode.hpp"
#include "readers/commonmark/attr.hpp"

namespace velorin::readers::commonmark::postprocess {

using core::extensions::Extension;

ast::Attr fence_attr(std::string_view info, const Extensions& ext) {
  std::string_view t = trim(info);
  if (t.empty()) return {};
  if ((ext.contains(Extension::fenced_code_attributes) || ext.contains(Extension::attributes)) &&
      t[0] == '{') {
    // The braces count as attributes only when nothing but white space follows them; otherwise
    // control falls through and the first word, brace included, becomes the class.
    if (auto parsed = attr::parse_attributes_bytes_with(t, 0, true)) {
      if (is_white(t.substr(parsed->end))) return std::move(parsed->attr);
    }
  }
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t k = i;
    // The decoder advances k past the character, so i still marks the end of the word when white
    // space is met: "python x" gives the class "python".
    if (unicode::is_white_space(unicode::decode_utf8(t, k))) break;
    i = k;
  }
  ast::Attr a;
  a.classes.emplace_back(t.substr(0, i));
  return a;
}

std::optional<std::string> raw_block_format(std::string_view info) {
  std::string_view t = trim(info);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
  // Space may stand before "=" and before "}", but not between "=" and the name: "{ =html }" gives
  // "html", while "{= html}" fails the character check below.
  std::string_view inner = trim_start(t.substr(1, t.size() - 2));
  if (inner.empty() || inner[0] != '=') return std::nullopt;
  std::string_view name = trim_end(inner.substr(1));
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-';
    if (!ok) return std::nullopt;
  }
  return std::string(name);
}

// The keyword comes without its backslash. With "begin", "\begin {x}" gives "x"; the name runs to
// the first "}" and may be empty.
std::optional<std::string> raw_tex_env_name(std::string_view text, std::string_view keyword) {
  if (text.size() < 1 + keyword.size() || text[0] != '\\' || text.substr(1, keyword.size()) != keyword)
    return std::nullopt;
  std::size_t i = 1 + keyword.size();
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  std::size_t close = text.find('}', i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(i + 1, close - i - 1));
}

// Decides whether a marker may join a list of the given style. One letter can be read as
// alphabetic or Roman, so alphabetic lists take single letters of either style, and Roman lists
// take a single alphabetic letter only for the start values listed below. Case must match
// throughout.
bool continues_ordered(std::uint8_t list_style, const cursor::ListMarker& m) {
  using namespace cursor;
  const std::uint8_t a = m.style;
  const bool s = m.single_letter;
  const std::int32_t n = m.start;
  auto roman_letter = [&] {
    switch (n) {
      case 1: case 3: case 4: case 5: case 9: case 10: case 12: case 13: case 22: case 24: return true;
      default: return false;
    }
  };
  switch (list_style) {
    case kExample: return a == kExample;
    case kDecimal: return a == kDecimal;
    case kLowerAlpha: return (a == kLowerAlpha || a == kLowerRoman) && s;
    case kUpperAlpha: return (a == kUpperAlpha || a == kUpperRoman) && s;
    case kLowerRoman:
      if (!s) return a == kLowerRoman;
      return a == kLowerRoman || (a == kLowerAlpha && roman_letter());
    case kUpperRoman:
      if (!s) return a == kUpperRoman;
      return a == kUpperRoman || (a == kUpperAlpha && roman_letter());
    default: return false;
  }
}

bool set_table_caption(IrBlocks& blocks, std::size_t j, std::string caption, const Extensions& ext) {
  if (j >= blocks.size()) return false;
  ast::Attr* attr = nullptr;
  std::optional<std::string>* slot = nullptr;
  if (auto* t = blocks[j].get_if<ir::Table>()) {
    attr = &t->attr;
    slot = &t->caption;
  } else if (auto* g = blocks[j].get_if<ir::GridTable>()) {
    attr = &g->table->attr;
    slot = &g->table->caption;
  } else if (auto* x = blocks[j].get_if<ir::TextTable>()) {
    attr = &x->table->attr;
    slot = &x->table->caption;
  } else {
    return false;
  }
  // The first caption wins; a second one is refused and stays with the caller.
  if (slot->has_value()) return false;
  std::optional<ast::Attr> found;
  if (ext.contains(Extension::table_attributes)) {
    std::string_view trimmed = trim_end(caption);
    if (!trimmed.empty() && trimmed.back() == '}') {
      const auto ends = attr::blocks_ending_at_end(trimmed);
      for (std::size_t k = 0; k < ends.size(); ++k) {
        // The leftmost flagged start is taken: in "Sizes {#t}" that is 6, leaving the caption
        // "Sizes".
        if (!ends[k]) continue;
        found = std::move(attr::parse_attributes_bytes_with(trimmed, k, true)->attr);
        // The copy is complete before the assignment replaces the buffer that trimmed views;
        // trimmed is stale afterwards, hence the break.
        caption = std::string(trim_end(trimmed.substr(0, k)));
        break;
      }
    }
  }
  *slot = std::move(caption);
  // Attributes from the caption replace the table's own as a whole; they are not merged.
  if (found) *attr = std::move(*found);
  return true;
}

void attach_table_captions(IrBlocks& blocks, const Extensions& ext) {
  for (auto& b : blocks) {
    if (auto* d = b.get_if<ir::Div>()) {
      attach_table_captions(d->children, ext);
    } else if (auto* q = b.get_if<ir::BlockQuote>()) {
      attach_table_captions(q->children, ext);
    } else if (auto* dl = b.get_if<ir::DefinitionList>()) {
      for (auto& item : dl->items)
        for (auto& def : item.definitions) attach_table_captions(def, ext);
    } else if (auto* bl = b.get_if<ir::BulletList>()) {
      for (auto& item : bl->items) attach_table_captions(item, ext);
    } else if (auto* ol = b.get_if<ir::OrderedList>()) {
      for (auto& item : ol->items) attach_table_captions(item, ext);
    }
  }
  if (!ext.contains(Extension::table_captions)) return;
  // Caption paragraphs are dropped by compacting the list in one pass: the
  // block before a caption is the last one kept (w - 1), the one after it
  // the next one read (r + 1).
  std::size_t w = 0;
  for (std::size_t r = 0; r < blocks.size(); ++r) {
    if (auto* para = blocks[r].get_if<ir::Para>()) {
      std::string_view text = para->text;
      std::size_t nl = text.find('\n');
      std::string_view first = text.substr(0, nl);
      std::size_t prefix = 0;
      if (first.size() >= 6 && (first.substr(0, 6) == "Table:" || first.substr(0, 6) == "table:"))
        prefix = 6;
      else if (!first.empty() && first[0] == ':')
        prefix = 1;
      if (prefix != 0) {
        // Copied out of the paragraph, with only the first line's start trimmed: ": A\nB" gives
        // "A\nB".
        std::string caption(trim_start(first.substr(prefix)));
        if (nl != std::string_view::npos) {
          std::string_view more = text.substr(nl + 1);
          if (!more.empty()) {
            caption.push_back('\n');
            caption.append(more);
          }
        }
        // The table before is preferred, then the one after. The caption is passed by copy because
        // the second attempt needs it intact. For table, ": A", table, ": B", the second table has
        // moved to slot 1 when ": B" is read, so w - 1 finds it and two blocks remain.
        const bool taken = w == 0 ? set_table_caption(blocks, r + 1, caption, ext)
                                  : (set_table_caption(blocks, w - 1, caption, ext) ||
                                     set_table_caption(blocks, r + 1, caption, ext));
        if (taken) continue;
      }
    }
    // Skipping w == r avoids moving a block onto itself.
    if (w != r) blocks[w] = std::move(blocks[r]);
    ++w;
  }
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(w), blocks.end());
}

void tighten_last_block(IrBlocks& blocks) {
  if (blocks.empty()) return;
  // The Plain temporary takes over both strings before the assignment destroys the Para that p
  // points to.
  if (auto* p = blocks.back().get_if<ir::Para>()) blocks.back().v = ir::Plain{std::move(p->text), std::move(p->with_tabs)};
}

std::string strip_one_trailing_newline(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

// One final newline is tolerated: "a\n" is a single line, while "\n", "a\n\n" and the empty text
// are not.
bool single_line(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return !text.empty() && text.find('\n') == std::string_view::npos;
}

std::string_view last_nonempty_line(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  while (true) {
    std::size_t nl = text.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
    if (!is_white(line)) return line;
    if (nl == std::string_view::npos) return {};
    // Drops the blank line together with the newline before it, so each round works on a shorter
    // text: "a\n " becomes "a", which is returned next.
    text = text.substr(0, nl);
  }
}

}  // namespace velorin::readers::commonmark::postprocess
