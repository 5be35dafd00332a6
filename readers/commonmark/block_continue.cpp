// Continuation rules of each node kind, the closing-fence look-ahead,
// reference extraction and example numbering.
#include <algorithm>
#include <climits>

#include "ast/unicode.hpp"
#include "readers/commonmark/block.hpp"
#include "readers/commonmark/html_block.hpp"
#include "readers/commonmark/html_element.hpp"
#include "readers/commonmark/inline.hpp"
#include "readers/commonmark/postprocess.hpp"

namespace velorin::readers::commonmark::block {

using cursor::is_blank;
using cursor::is_space_or_tab;
using cursor::remaining;

namespace {

// Up to 3 spaces, ">", then one space or a tab (to the next stop).
bool continue_block_quote(Cursor& c) {
  // The copy serves the case where skip_white has run but no ">" follows: restoring it hands the
  // line on with its indent intact. A line indented by more than 3 is refused before anything
  // moves.
  Cursor save = c;
  if (cursor::measure_indent(c) > 3) return false;
  cursor::skip_white(c);
  if (c.peek() != '>') {
    c = save;
    return false;
  }
  c.advance_byte();
  if (c.peek() == ' ' || c.peek() == '\t') c.advance_white();
  return true;
}

// Needs `columns` columns of white space and consumes them. Measured
// first, so that a line that falls short leaves the cursor as it was.
bool continue_indented(Cursor& c, unsigned columns) {
  // Position and column are worked out in local copies and written back only on success.
  // try_continue and strip_container_path both pass on a refusal without restoring the cursor
  // themselves.
  const std::string_view line = c.line;
  const unsigned start = c.column;
  std::size_t pos = c.position;
  unsigned col = start;
  while (pos < line.size() && is_space_or_tab(line[pos])) {
    const unsigned next = cursor::next_column(col, line[pos]);
    // Stops before the character that would go past the target, so white space beyond `columns`
    // stays in the line as content. Say `columns` is 4 and two spaces are followed by a tab that
    // reaches 6 columns past `start`: the loop ends with col - start at 2, tab_covers is set, and
    // the tab is consumed too.
    if (next - start > columns) break;
    col = next;
    ++pos;
  }
  // A tab that would pass the needed column still covers it.
  const bool tab_covers = col - start != columns && pos < line.size() && line[pos] == '\t';
  if (col - start != columns && !tab_covers) return false;
  c.position = pos;
  c.column = col;
  if (tab_covers) c.advance_white();
  return true;
}

// The closing-fence run of a line: up to 3 columns of indent, a run of
// `ch`, then only spaces and tabs; 0 when the line is no closing fence.
unsigned closing_run(const Cursor& c, char ch) {
  // Four columns of indent make the line content of the code block, whatever it holds.
  if (cursor::measure_indent(c) >= 4) return 0;
  std::string_view rest = remaining(c);
  std::size_t i = 0;
  while (i < rest.size() && is_space_or_tab(rest[i])) ++i;
  std::size_t run = 0;
  while (i + run < rest.size() && rest[i + run] == ch) ++run;
  // Anything but white space after the run gives 0, so "``` x" closes nothing. A blank line also
  // gives 0, from an empty run.
  return is_blank(rest.substr(i + run)) ? static_cast<unsigned>(run) : 0;
}

// A closing fence: a closing-fence run of `ch` at least `length` long.
bool closes_fence(const Cursor& c, char ch, unsigned length) {
  const unsigned run = closing_run(c, ch);
  return run > 0 && run >= length;
}

}  // namespace

// Returns 0 when the line goes on inside the node, with the cursor past the node's own prefix; 1
// when the line is dealt with here, whether stored, taken as the closing line or partly deferred;
// 2 when the node does not match it. On 2 the cursor stands where it came in, so the line can
// still be tried elsewhere. Kinds without a case, paragraphs among them, get 2.
int Parser::try_continue(NodeId i, Cursor& c) {
  if (!valid(i)) return 2;
  Node& n = node(i);
  const bool blank = c.rest_blank();
  switch (n.kind) {
    case Kind::BlockQuote:
      return continue_block_quote(c) ? 0 : 2;
    case Kind::List: case Kind::DefinitionList: case Kind::DefinitionItem: case Kind::HtmlElement:
      return 0;
    // A blank line inside a container loses the container's indentation too:
    // a white-space line of code in a list item keeps only the columns past
    // the item's content, as on every other line of the code.
    case Kind::ListItem:
      // An item without a child ends at a blank line, so a bare marker followed by a blank line
      // does not take in the text below. With a child, the blank line stays in the item.
      if (blank) {
        if (n.first == kNone) return 2;
        cursor::consume_up_to(c, n.indent);
        return 0;
      }
      return continue_indented(c, n.indent) ? 0 : 2;
    case Kind::FootnoteDefinition:
      if (blank) {
        if (n.first == kNone) return 2;
        cursor::consume_up_to(c, 4);
        return 0;
      }
      return continue_indented(c, 4) ? 0 : 2;
    // A div does not refuse a line for lack of indent: it takes off at most the opener's indent
    // and lets the rest through.
    case Kind::FencedDiv:
      cursor::consume_up_to(c, n.indent);
      return 0;
    case Kind::Definition:
      if (blank) {
        cursor::consume_up_to(c, n.indent);
        return 0;
      }
      return continue_indented(c, n.indent) ? 0 : 2;
    case Kind::IndentedCode:
      // Blank lines are kept because more code may follow; those left at the end are dropped when
      // build_block makes the code block.
      if (blank) {
        cursor::consume_up_to(c, 4);
        append_code_line(i, c);
        return 1;
      }
      if (!continue_indented(c, 4)) return 2;
      append_code_line(i, c);
      return 1;
    case Kind::FencedCode:
      // Tested before the indent is taken off, and the closing line is not added to the text.
      // Closing the node also tells build_block to drop the final newline.
      if (closes_fence(c, n.ch, n.fence_length)) {
        close_node(i);
        return 1;
      }
      // Takes off at most the opener's own indent: with an opener indented by 2, a line with 5
      // spaces keeps 3 of them.
      cursor::consume_up_to(c, n.indent);
      append_code_line(i, c);
      return 1;
    case Kind::HtmlBlock:
      // Kinds 6 and 7 end at a blank line, which is left out of the text. The other kinds run on
      // through blank lines until html_block::closes finds their end.
      if ((n.number == 6 || n.number == 7) && blank) {
        close_node(i);
        return 1;
      }
      // Appended before the test, so the line that ends the block is part of it.
      append_code_line(i, c);
      if (html_block::closes(n.number, remaining(c))) close_node(i);
      return 1;
    case Kind::RawHtmlElement: {
      std::string_view rest = remaining(c);
      // The scan starts from the depth the earlier lines left, so a close tag of a nested element
      // of the same name does not end the node.
      auto scan = html_element::scan_depth(rest, n.name(), n.nesting);
      if (scan.closed) {
        n.text.append(kept_tabs(rest.substr(0, scan.end)));
        n.nesting = 0;
        close_node(i);
        // What follows the close tag is no longer raw: it is handed on as a line of its own,
        // unless it is only white space.
        std::string_view tail = rest.substr(scan.end);
        if (!postprocess::is_white(tail)) defer_line(tail);
      } else {
        append_code_line(i, c);
        n.nesting = scan.depth;
      }
      return 1;
    }
    default:
      return 2;
  }
}

// The path runs from the document (node 0) down to `i` itself. It is collected upwards and then
// reversed, because prefixes must be taken off a line from the outermost container inwards.
std::vector<NodeId> Parser::container_path(NodeId i) const {
  std::vector<NodeId> path;
  if (!valid(i)) return path;
  for (NodeId cur = i;; cur = node(cur).parent) {
    path.push_back(cur);
    if (cur == 0) break;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// Takes the prefixes of a whole path off one line without changing a node, for looking ahead.
// False means the line falls outside the path, or that the path holds a kind that is no container.
// Unlike try_continue, it lets a blank line through items, definitions and footnotes with nothing
// consumed and no check for children.
bool Parser::strip_container_path(const std::vector<NodeId>& path, Cursor& c) const {
  for (NodeId id : path) {
    const Node& n = node(id);
    const bool blank = c.rest_blank();
    switch (n.kind) {
      case Kind::Document: case Kind::List: case Kind::DefinitionList: case Kind::DefinitionItem:
      case Kind::HtmlElement:
        break;
      case Kind::BlockQuote:
        if (!continue_block_quote(c)) return false;
        break;
      case Kind::ListItem: case Kind::Definition:
        if (!blank && !continue_indented(c, n.indent)) return false;
        break;
      case Kind::FootnoteDefinition:
        if (!blank && !continue_indented(c, 4)) return false;
        break;
      case Kind::FencedDiv:
        cursor::consume_up_to(c, n.indent);
        break;
      default:
        return false;
    }
  }
  return true;
}

// CommonMark mode takes any info string. The markdown family needs the extension for the fence
// character and, without one of the attribute extensions, an info string of at most one word with
// no braces: "c++" passes, "{.cpp}" and "c numbered" do not.
bool Parser::fence_opener_accepted(char fence_char, std::string_view info) const {
  if (!greedy_) return true;
  if (fence_char == '`' && !has(Extension::backtick_code_blocks)) return false;
  if (fence_char == '~' && !has(Extension::fenced_code_blocks)) return false;
  if (has(Extension::fenced_code_attributes) || has(Extension::attributes) || has(Extension::raw_attribute))
    return true;
  std::string unescaped = scan::unescape_string(info);
  std::string_view t = postprocess::trim(unescaped);
  std::size_t i = 0;
  while (i < t.size()) {
    char32_t ch = unicode::decode_utf8(t, i);
    if (unicode::is_white_space(ch) || ch == U'{' || ch == U'}') return false;
  }
  return true;
}

// Lists, definition lists and items and HTML elements let every line
// through as it is, and a fenced div only takes up to its indent off: lines
// read below any of them read as below the ancestor, then less those
// indents. Sibling divs (a notebook's cells) so share one look-ahead.
NodeId Parser::stripping_ancestor(NodeId i, std::vector<unsigned>* div_indents) const {
  if (!valid(i)) return i;
  // In this switch `continue` moves on to the parent; a kind that takes a prefix of its own stops
  // the climb.
  for (NodeId cur = i; cur != 0; cur = node(cur).parent) {
    switch (node(cur).kind) {
      case Kind::List: case Kind::DefinitionList: case Kind::DefinitionItem: case Kind::HtmlElement:
        continue;
      case Kind::FencedDiv:
        // Without a list to record the indent in, such a div must itself be the answer, or its
        // indent would be lost. With one, the indent goes in front, since the climb runs outwards:
        // a div of indent 2 inside one of indent 1 gives {1, 2}, the order in which lookahead_memo
        // takes them off.
        if (node(cur).indent > 0) {
          if (!div_indents) return cur;
          div_indents->insert(div_indents->begin(), node(cur).indent);
        }
        continue;
      default:
        return cur;
    }
  }
  return 0;
}

// Reads the lines from `from` to the end of the container once and keeps what later questions
// need. With a fence character it lists the closing runs; with 0 it follows the nesting of
// `element`. Openers further down are then answered from the memo rather than by another pass.
Parser::LookaheadMemo& Parser::lookahead_memo(NodeId container, char fence_char, std::string_view element,
                                              std::size_t from) {
  // One memo serves every container that reads the lines the same way.
  std::vector<unsigned> indents;
  container = stripping_ancestor(container, &indents);
  auto key = std::make_tuple(container, indents, fence_char, std::string(element));
  auto it = memos_.find(key);
  // A memo that began at or before `from` covers it; one that began later lacks the lines between
  // and is built anew.
  if (it != memos_.end() && it->second.first <= from) return it->second;
  LookaheadMemo m;
  m.first = from;
  std::vector<NodeId> path = container_path(container);
  long level = 0;
  std::size_t j = from;
  for (; j < lines_.size(); ++j) {
    Cursor c(lines_[j]);
    if (!strip_container_path(path, c)) break;
    for (unsigned indent : indents) cursor::consume_up_to(c, indent);
    if (fence_char) {
      unsigned run = closing_run(c, fence_char);
      if (run >= 3) m.fences.emplace_back(j, run);
      continue;
    }
  // The level is the count of open tags less close tags since line `from`, taken before line j is
  // read. It may go negative, when a close tag belongs to an element opened earlier.
  m.level_at.push_back(level);
    // LONG_MAX marks a line without a close tag, so that it has no effect on the minimum taken
    // below.
    long lowest = LONG_MAX;
    std::string_view rest = remaining(c);
    std::size_t i = 0;
    while ((i = rest.find('<', i)) != std::string_view::npos) {
      // Open tags of other names are skipped whole too, so a "<" inside an attribute value is not
      // taken for a tag.
      if (auto tag = html_element::parse_open_tag(rest.substr(i))) {
        if (tag->name == element && !tag->self_closing) ++level;
        i += tag->end;
        continue;
      }
      auto [closed, end] = html_element::close_tag_at(rest, i, element);
      if (closed) {
        --level;
        lowest = std::min(lowest, level);
        i = end;
        continue;
      }
      ++i;
    }
    m.min_from.push_back(lowest);
  }
  m.end = j;
  // Filled from the back, each entry holds the longest run from that fence on: runs 3, 5, 4 give
  // 5, 5, 4. One comparison then tells whether a long enough fence follows.
  m.fence_max_from.assign(m.fences.size(), 0);
  for (std::size_t k = m.fences.size(); k-- > 0;)
    m.fence_max_from[k] = std::max(m.fences[k].second, k + 1 < m.fences.size() ? m.fence_max_from[k + 1] : 0u);
  // Likewise from the back: the lowest level reached after a close tag on this line or a later
  // one.
  for (std::size_t k = m.min_from.size(); k-- > 0;)
    if (k + 1 < m.min_from.size()) m.min_from[k] = std::min(m.min_from[k], m.min_from[k + 1]);
  return memos_[key] = std::move(m);
}

bool Parser::fence_reaches_close(NodeId container, unsigned length, char fence_char, Lines lookahead,
                                 bool from_input, std::size_t line_index) {
  // In CommonMark mode a fence without a close still opens a code block. In the markdown family it
  // opens one only if a close follows inside the container.
  if (!greedy_) return true;
  if (fence_char != '`' && fence_char != '~') return false;
  if (from_input && stripping_ancestor(container) == 0) {
    const auto& fc = fence_close_candidates_;
    const auto& list = fence_char == '`' ? fc.backtick : fc.tilde;
    const auto& max_from = fence_char == '`' ? fc.backtick_max_from : fc.tilde_max_from;
    auto it = std::upper_bound(list.begin(), list.end(), line_index,
                               [](std::size_t v, const auto& entry) { return v < entry.first; });
    if (it == list.end()) return false;
    return max_from[static_cast<std::size_t>(it - list.begin())] >= length;
  }
  if (from_input) {
    const LookaheadMemo& m = lookahead_memo(container, fence_char, {}, line_index + 1);
    auto it = std::lower_bound(m.fences.begin(), m.fences.end(), line_index + 1,
                               [](const auto& entry, std::size_t v) { return entry.first < v; });
    if (it == m.fences.end()) return false;
    return m.fence_max_from[static_cast<std::size_t>(it - m.fences.begin())] >= length;
  }
  std::vector<NodeId> path = container_path(container);
  for (std::string_view line : lookahead) {
    Cursor c(line);
    // A close past the end of the container does not count.
    if (!strip_container_path(path, c)) return false;
    if (closes_fence(c, fence_char, length)) return true;
  }
  return false;
}

// A cheap first test: true only means that parsing is worth trying. Up to 3 spaces may stand
// before "[", but "*[" must open the text.
bool may_define(std::string_view text, bool abbreviations) {
  std::size_t i = 0;
  while (i < 3 && i < text.size() && text[i] == ' ') ++i;
  return (i < text.size() && text[i] == '[') || (abbreviations && text.substr(0, 2) == "*[");
}

// Takes definitions off the front one after another and stops at the first text that is none. A
// paragraph made only of definitions is left empty, and build_paragraph then makes no block of it.
void Parser::extract_refs(SourceText& paragraph, bool allow_abbreviations) {
  std::string_view text = paragraph;
  while (true) {
    // Most paragraphs are passed over without a scan.
    if (may_define(text, false)) {
      if (auto def = scan::parse_link_reference_definition(text, greedy_)) {
        // try_emplace keeps the first definition of a label; later ones are still taken out of the
        // text.
        link_refs_.try_emplace(std::move(def->label), LinkDef{std::move(def->destination), std::move(def->title)});
        text = def->rest;
        continue;
      }
    }
    if (allow_abbreviations && has(Extension::abbreviations)) {
      if (auto rest = scan::parse_abbreviation_definition(text)) {
        text = *rest;
        continue;
      }
    }
    break;
  }
  // Most paragraphs hold no definition: leave them untouched.
  if (text.size() != paragraph.size()) paragraph.cut(text);
}

// Walks the tree in document order with one counter and one label table for all lists, so
// numbering runs on from list to list.
void Parser::number_examples_in(NodeId i, std::int32_t& counter, ExampleLabels& labels) {
  if (!valid(i)) return;
  if (node(i).kind == Kind::List && node(i).style == cursor::kExample) {
    std::optional<std::int32_t> first;
    for (NodeId item : children(i)) {
      if (node(item).kind != Kind::ListItem) continue;
      std::int32_t number;
      const std::optional<std::string>* label = node(item).extra ? &node(item).extra->label : nullptr;
      auto found = (label && *label) ? labels.find(**label) : labels.end();
      if (found != labels.end()) {
        // A label seen before gives its old number and leaves the counter alone. With the counter
        // at 4, the items "a" (new), unlabelled and "a" again get 5, 6 and 5.
        number = found->second;
      } else {
        number = ++counter;
        if (label && *label) labels.emplace(**label, number);
      }
      if (!first) first = number;
      for (NodeId child : children(item)) number_examples_in(child, counter, labels);
    }
    // Only the first item's number is stored, as the start of the list. The return keeps the
    // children, visited above, from being counted twice.
    if (first) node(i).number = *first;
    return;
  }
  for (NodeId child : children(i)) number_examples_in(child, counter, labels);
}

}  // namespace velorin::readers::commonmark::block
