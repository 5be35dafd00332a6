#include "readers/commonmark/block.hpp"

#include <algorithm>

#include "core/limits.hpp"
#include "readers/commonmark/grid.hpp"
#include "readers/commonmark/table.hpp"
#include "readers/commonmark/texttable.hpp"

#include "readers/commonmark/html_block.hpp"
#include "readers/commonmark/html_element.hpp"
#include "readers/commonmark/inline.hpp"
#include "readers/commonmark/postprocess.hpp"

namespace velorin::readers::commonmark::block {

using cursor::is_blank;
using cursor::is_space_or_tab;
using cursor::remaining;

namespace {

// Containers deeper than this take no further block starts; the rest of
// such a line is text. Keeps every recursion over the tree shallow.
constexpr unsigned kMaxDepth = core::limits::kMarkdownBlockDepth;
static_assert(kMaxDepth + 4 < UINT16_MAX, "a node's depth fits its field");

// The arena and the line index of the thread's last parse are kept for its
// next one when they are small: a document read after another finds their
// pages mapped (and likely cached) instead of faulting in fresh ones. A
// large document's are freed, so that they do not stay resident beside the
// result of its call (or the next). Nested parses (table cells) take fresh
// vectors; the larger one is kept.
template <class V>
V& kept_vector() {
  thread_local V kept;
  return kept;
}

template <class V>
V take_kept() {
  V v;
  v.swap(kept_vector<V>());
  return v;
}

template <class V>
void give_back(V& v, std::size_t kept_bytes) {
  V& kept = kept_vector<V>();
  // Every page of a kept vector was touched by a use of at most kept_bytes.
  if (v.size() * sizeof(typename V::value_type) > kept_bytes || v.capacity() <= kept.capacity()) {
    V().swap(v);
    return;
  }
  v.clear();
  kept.swap(v);
  V().swap(v);
}

// Enough for documents of a megabyte or two.
constexpr std::size_t kKeptNodeBytes = std::size_t{2} << 20;
constexpr std::size_t kKeptLineBytes = std::size_t{1} << 20;

}  // namespace

Parser::Parser(const Extensions& extensions, bool greedy)
    : nodes_(take_kept<Arena>()), ext_(extensions), greedy_(greedy),
      lines_(take_kept<std::vector<std::string_view>>()) {
  Node root;
  root.kind = Kind::Document;
  root.parent = 0;
  nodes_.push_back(std::move(root));
}

Parser::~Parser() {
  release_nodes(nodes_.size());
  give_back(nodes_, kKeptNodeBytes);
  give_back(lines_, kKeptLineBytes);
}

// ------------------------------------------------------------ tree helpers

NodeId Parser::append_child(NodeId parent, Node&& n) {
  const NodeId id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back(std::move(n));
  link_last(parent, id);
  return id;
}

NodeId Parser::add_node(NodeId parent, Kind kind) {
  const NodeId id = static_cast<NodeId>(nodes_.size());
  nodes_.emplace_back().kind = kind;
  link_last(parent, id);
  return id;
}

void Parser::link_last(NodeId parent, NodeId id) {
  changed();
  Node& p = node(parent);
  Node& n = node(id);
  if (n.kind == Kind::TextTable) text_tables_ = true;
  if (n.kind == Kind::FootnoteDefinition) {
    footnotes_ = true;
    footnote_nodes_.push_back(id);
  }
  // The kinds that are or may become paragraphs (a table candidate or a
  // line block turns into one), so that the paragraphs are found later
  // without a walk over the whole arena.
  if (n.kind == Kind::Paragraph || n.kind == Kind::TextTable || n.kind == Kind::LineBlock)
    paragraph_nodes_.push_back(id);
  n.parent = parent;
  n.depth = p.depth + 1;
  n.open = true;
  n.prev = p.last;
  n.next = kNone;
  if (p.last == kNone)
    p.first = id;
  else
    node(p.last).next = id;
  p.last = id;
}

void Parser::drop_last_child(NodeId i) {
  changed();
  Node& p = node(i);
  const NodeId gone = p.last;
  if (gone == kNone) return;
  p.last = node(gone).prev;
  if (p.last == kNone)
    p.first = kNone;
  else
    node(p.last).next = kNone;
  node(gone).prev = kNone;
}

NodeId Parser::place(NodeId from, Kind kind) {
  NodeId cur = from;
  while (cur != 0) {
    Kind k = node(cur).kind;
    if (kind == Kind::ListItem ? k == Kind::List : accepts(k)) break;
    close_node(cur);
    cur = node(cur).parent;
  }
  return cur;
}

void Parser::close_node(NodeId i) {
  if (!valid(i) || !node(i).open) return;
  // A table candidate is settled whenever it closes, so that its lines are
  // never lost with a container that closes around it.
  if (node(i).kind == Kind::TextTable) {
    finalize_text_table(i);
    return;
  }
  Node& n = node(i);
  n.open = false;
  changed();
  // The reference definitions are read once every line is in; a paragraph
  // that cannot begin with one leaves that pass now, while its text is
  // still in cache, so that the pass never reads it again.
  if (n.kind == Kind::Paragraph && !paragraph_nodes_.empty() && paragraph_nodes_.back() == i &&
      !may_define(n.text, has(Extension::abbreviations)))
    paragraph_nodes_.pop_back();
}

namespace {

std::size_t dash_count(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '-')); }

}  // namespace

void Parser::finalize_text_table(NodeId t) {
  // The lines are copied: settling rewrites the node's text.
  const std::string text(node(t).text.view());
  settle_text_tables(t, cursor::split_lines(text));
}

// Settles the candidate `t` holding `lines`: a table of the leading lines,
// or a rule or one-line paragraph of the first line; the lines after that
// are read again in the candidate's container. When one of them opens a
// new candidate that takes every line after it, that candidate is settled
// in the same loop, so that long runs of candidates cost linear time.
void Parser::settle_text_tables(NodeId t, Lines lines) {
  const NodeId container = node(t).parent;
  const std::size_t n = lines.size();
  // For the shortcut: does a candidate whose first line is lines[s] take
  // every line after line k? A blank line is taken only while the
  // candidate starts with a dash line and its last non-empty line is not
  // one.
  std::vector<char> blank_after(n + 1, 0), dash_blank_after(n + 1, 0);
  {
    std::vector<char> prev_dash(n, 0);
    bool last_dash = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (postprocess::is_white(lines[k]))
        prev_dash[k] = last_dash;
      else
        last_dash = texttable::is_dash_line(lines[k]);
    }
    for (std::size_t k = n; k-- > 0;) {
      blank_after[k] = blank_after[k + 1] || (k + 1 < n && postprocess::is_white(lines[k + 1]));
      dash_blank_after[k] = dash_blank_after[k + 1] || (k + 1 < n && postprocess::is_white(lines[k + 1]) && prev_dash[k + 1]);
    }
  }
  std::size_t i = 0;
  while (true) {
    Lines rest = lines.subspan(i);
    if (auto parsed = texttable::parse(rest, ext_)) {
      Node& nd = node(t);
      nd.open = false;
      changed();
      nd.text.clear();
      for (std::size_t k = 0; k < parsed->consumed; ++k) {
        nd.text.append(rest[k]);
        nd.text.push_back('\n');
      }
      i += parsed->consumed;
    } else {
      Node& nd = node(t);
      nd.open = false;
      changed();
      if (!rest.empty() && texttable::is_dash_line(rest[0]) && dash_count(rest[0]) >= 3) {
        nd.kind = Kind::ThematicBreak;
        nd.text.clear();
      } else {
        nd.kind = Kind::Paragraph;
        nd.text = rest.empty() ? std::string() : std::string(rest[0]) + "\n";
      }
      // Two dash lines in a row never parse; the second opens the next
      // candidate at once.
      if (i + 1 < n && texttable::is_dash_line(lines[i]) && cursor::measure_indent(Cursor(lines[i + 1])) <= 3 &&
          texttable::opens_dash_table(lines[i + 1])) {
        Node next;
        next.kind = Kind::TextTable;
        next.head_dash = true;
        t = append_child(container, std::move(next));
        ++i;
        continue;
      }
      i += 1;
    }
    // Read the remaining lines again.
    bool handed = false;
    NodeId saved_root = feed_root_;
    feed_root_ = container;
    for (std::size_t k = i; k < n; ++k) {
      last_text_table_ = kNone;
      process_line(lines[k], lines.subspan(k + 1), false, 0);
      NodeId nt = last_text_table_;
      if (nt == kNone || !node(nt).open || html_elements_ > 0 || deepest_open(container) != nt) continue;
      // The candidate's lines must be the original lines from its start.
      const std::size_t held = static_cast<std::size_t>(std::count(node(nt).text.begin(), node(nt).text.end(), '\n'));
      if (held == 0 || k + 1 < held || k + 1 - held < i) continue;
      const std::size_t s = k + 1 - held;
      std::string expect;
      for (std::size_t j = s; j <= k; ++j) {
        expect.append(lines[j]);
        expect.push_back('\n');
      }
      if (expect != node(nt).text) continue;
      bool takes_rest = !blank_after[k] || (node(nt).head_dash && !dash_blank_after[k]);
      if (!takes_rest) continue;
      t = nt;
      i = s;
      handed = true;
      break;
    }
    feed_root_ = saved_root;
    if (!handed) return;
  }
}

void Parser::close_open_below(NodeId i) {
  // Deepest first, up the parent links: closing a table candidate may add
  // nodes, never moves one.
  for (NodeId c = deepest_open(i); c != i; c = node(c).parent) close_node(c);
}

void Parser::close_path(NodeId from, NodeId stop) {
  for (NodeId cur = from; cur != stop && cur != 0; cur = node(cur).parent) close_node(cur);
}

void Parser::append_line(NodeId i, const Cursor& c) { node(i).text.append_line(remaining(c), input_); }

void Parser::convert_paragraph_to_heading(NodeId i, int level) {
  Node& n = node(i);
  n.kind = Kind::Heading;
  n.number = level;
  n.text = std::string(postprocess::trim(n.text));
  n.open = false;
  changed();
}

void Parser::add_line(NodeId container, bool opened, bool blank, Cursor& c) {
  if (blank) {
    NodeId d = deepest_open(container);
    if (node(d).kind == Kind::Paragraph) close_node(d);
    return;
  }
  auto start_paragraph = [&](NodeId parent) {
    NodeId id = add_node(parent, Kind::Paragraph);
    node(id).first_line_indent = c.indent;
    append_paragraph_line(id, c);
  };
  auto append_to_paragraph = [&](NodeId p) {
    if (node(p).text.empty()) node(p).first_line_indent = c.indent;
    // CommonMark reads a paragraph without its continuation lines'
    // indentation (code spans, raw HTML and titles across lines included);
    // the markdown family keeps it.
    else if (!greedy_) cursor::skip_white(c);
    append_paragraph_line(p, c);
  };
  if (opened) {
    NodeId d = deepest_open(container);
    switch (node(d).kind) {
      case Kind::LineBlock: case Kind::Heading: case Kind::IndentedCode: case Kind::FencedCode:
      case Kind::HtmlBlock: case Kind::RawTex: case Kind::ThematicBreak: case Kind::TextTable:
        return;
      case Kind::Paragraph:
        if (node(d).text.empty() || !c.rest_blank()) append_to_paragraph(d);
        return;
      default:
        if (!c.rest_blank()) start_paragraph(d);
        return;
    }
  }
  NodeId d = deepest_open(feed_root_);
  if (node(d).kind == Kind::Paragraph) {
    append_to_paragraph(d);
    return;
  }
  NodeId target = place(container, Kind::Paragraph);
  start_paragraph(target);
}

// ------------------------------------------------------------- per line

void Parser::defer_line(std::string_view line) {
  if (deferred_) deferred_->emplace_back(line);
}

void Parser::process_line(std::string_view line, Lines lookahead, bool from_input, std::size_t line_index) {
  // Pieces of a line that are read as lines of their own (the text after a
  // raw environment or a tag) are queued and read after the line, so that
  // long runs of such pieces do not nest calls.
  // A vector read from the front: unlike a deque it allocates nothing for
  // the many lines that queue no piece. The pieces are views into this
  // line, which outlives them.
  std::vector<std::string_view> queue;
  auto* saved = deferred_;
  deferred_ = &queue;
  process_line_once(line, lookahead, from_input, line_index);
  for (std::size_t next = 0; next < queue.size(); ++next) {
    std::string_view piece = queue[next];
    process_line_once(piece, {}, false, line_index);
  }
  deferred_ = saved;
  // The cache may point into this line, which its caller may free.
  if (raw_close_.base) raw_close_ = RawCloseCache{};
}

NodeId Parser::nearest_open(Kind kind) const {
  for (NodeId cur = deepest_open(feed_root_);; cur = node(cur).parent) {
    if (node(cur).kind == kind && node(cur).open) return cur;
    if (cur == 0) return kNone;
  }
}

bool Parser::close_fenced_div(std::string_view line, const std::vector<std::pair<NodeId, std::size_t>>& divs_met) {
  NodeId nearest = nearest_open(Kind::FencedDiv);
  if (nearest == kNone || nearest != divs_met.back().first) return false;
  auto leading_spaces = [](std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
  };
  std::string_view copy = line.substr(divs_met.back().second);
  std::size_t sp = leading_spaces(copy);
  if (sp > 3) return false;
  std::size_t colons = 0;
  while (sp + colons < copy.size() && copy[sp + colons] == ':') ++colons;
  if (colons < 3 || !is_blank(copy.substr(sp + colons))) return false;
  for (auto it = divs_met.rbegin(); it != divs_met.rend(); ++it) {
    if (leading_spaces(line.substr(it->second)) > 3) return false;
    if (node(it->first).fence_length <= colons) {
      close_open_below(it->first);
      close_node(it->first);
      return true;
    }
  }
  return false;
}

bool Parser::close_html_element(Cursor& c, std::size_t line_index) {
  NodeId elem = nearest_open(Kind::HtmlElement);
  if (elem == kNone) return false;
  std::string_view rest = remaining(c);
  std::size_t sp = 0;
  while (sp < rest.size() && rest[sp] == ' ') ++sp;
  if (sp > 3 || sp >= rest.size()) return false;
  std::string_view text = rest.substr(sp);
  std::string name = node(elem).name();
  for (std::size_t p = text.find("</"); p != std::string_view::npos; p = text.find("</", p + 1)) {
    auto [found, end] = html_element::close_tag_at(text, p, name);
    if (!found) continue;
    std::string_view head = text.substr(0, p);
    std::string tag(text.substr(p, end - p));
    std::string_view tail = text.substr(end);
    bool head_has_content = !postprocess::is_white(head);
    if (head_has_content) process_line(head, {}, false, line_index);
    bool ended_in_paragraph;
    if (node(elem).native_div) {
      ended_in_paragraph = head_has_content;
    } else {
      NodeId inner = deepest_open(elem);
      ended_in_paragraph = inner != elem && node(inner).kind == Kind::Paragraph;
    }
    close_open_below(elem);
    node(elem).more().close_tag = std::move(tag);
    node(elem).ended_in_paragraph = ended_in_paragraph;
    close_node(elem);
    if (!postprocess::is_white(tail)) defer_line(tail);
    return true;
  }
  return false;
}

void Parser::process_line_once(std::string_view line, Lines lookahead, bool from_input,
                               std::size_t line_index) {
  Cursor c(line);

  // 1. Container continuation.
  NodeId m = feed_root_;
  bool all_matched = true;
  // Fenced divs continued by this line, with the position of the line's
  // rest at each.
  std::vector<std::pair<NodeId, std::size_t>> divs_met;
  for (NodeId child = last_child(m); child != kNone; child = last_child(m)) {
    if (!node(child).open || !descends(node(child).kind)) break;
    const std::size_t at = c.position;
    // Lists, definition lists and items, and HTML elements let every line
    // through (see try_continue): no call for them.
    const Kind ck = node(child).kind;
    const int r = (ck == Kind::List || ck == Kind::DefinitionList || ck == Kind::DefinitionItem ||
                   ck == Kind::HtmlElement)
                      ? 0
                      : try_continue(child, c);
    if (r == 1) return;
    if (r == 2) {
      all_matched = false;
      break;
    }
    if (node(child).kind == Kind::FencedDiv) divs_met.emplace_back(child, at);
    m = child;
  }

  // 2. Closing fence of a div.
  if (has(Extension::fenced_divs) && !divs_met.empty() && close_fenced_div(line, divs_met)) return;

  // 3. Close tag of an HTML element read as markdown.
  if (html_elements_ > 0 && close_html_element(c, line_index))
    return;

  // 4. The open leaf.
  if (all_matched) {
    NodeId leaf = last_open_child(m);
    if (leaf != kNone) {
      switch (node(leaf).kind) {
        case Kind::RawTex:
          feed_raw_tex(leaf, remaining(c));
          return;
        case Kind::IndentedCode: case Kind::FencedCode: case Kind::HtmlBlock: case Kind::RawHtmlElement: {
          int r = try_continue(leaf, c);
          if (r != 2) return;
          close_node(leaf);
          break;
        }
        default:
          break;
      }
    }
  }

  // 5. Blank line.
  const bool blank = c.rest_blank();

  // 6. A rejected fence opener of the markdown family awaits its closing
  //    fence; until then the lines join the paragraph without block starts.
  if (pending_fence_) {
    NodeId tip = deepest_open(m);
    if (all_matched && !blank && node(tip).kind == Kind::Paragraph) {
      const PendingFence& pf = *pending_fence_;
      if (cursor::measure_indent(c) <= 3) {
        std::string_view rest = remaining(c);
        std::size_t i = 0;
        while (i < rest.size() && rest[i] == ' ') ++i;
        std::size_t run = 0;
        while (i + run < rest.size() && rest[i + run] == pf.ch) ++run;
        if (run >= pf.fence_length && is_blank(rest.substr(i + run))) pending_fence_.reset();
      }
      add_line(m, false, false, c);
      return;
    }
    pending_fence_.reset();
  }

  // 7. Setext underline.
  if (all_matched && !blank) {
    NodeId tip = deepest_open(m);
    if (node(tip).kind == Kind::Paragraph && cursor::update_indent(c) <= 3 && cursor::may_be_setext_underline(c) &&
        !holds_pipe_table(tip)) {
      // A table is no paragraph: a rule or a row of "=" after it underlines
      // nothing.
      if (auto level = cursor::setext_underline(c)) {
        if (!greedy_ || underline_may_apply(tip)) {
          extract_refs(node(tip).text, node(tip).first_line_indent == 0);
          if (!postprocess::is_white(node(tip).text)) {
            convert_paragraph_to_heading(tip, *level);
            return;
          }
          close_node(tip);
        }
      }
    }
  }

  // 8.-11. Table candidates and line blocks: they only continue a
  // paragraph, a line block or a table candidate.
  const Node& tip_node = node(deepest_open(m));
  const Kind tip_kind = tip_node.kind;
  bool table_steps = all_matched && (tip_kind == Kind::Paragraph || tip_kind == Kind::LineBlock ||
                                     tip_kind == Kind::TextTable);
  // A paragraph known to be no grid table, no pipe table and longer than
  // one line passes both steps untouched (what they would find; in
  // CommonMark mode a table may still start at its last line).
  if (table_steps && tip_kind == Kind::Paragraph &&
      (tip_node.grid_head == 2 || !has(Extension::grid_tables)) &&
      (blank || (tip_node.no_pipe_header && greedy_) || !has(Extension::pipe_tables)) &&
      tip_node.first_line_end != 0 && tip_node.first_line_end != tip_node.text.size())
    table_steps = false;
  if (table_steps && grid_and_pipe_steps(m, c, blank)) return;
  if (all_matched && has(Extension::line_blocks)) {
    NodeId tip = deepest_open(m);
    if (node(tip).kind == Kind::LineBlock) {
      std::string_view rest = remaining(c);
      if (rest == "|" || rest.substr(0, 2) == "| ") {
        append_line(tip, c);
        return;
      }
      if (!rest.empty() && rest[0] == ' ') {
        std::string_view last = postprocess::last_nonempty_line(node(tip).text);
        bool bare_bar = !last.empty() && last[0] == '|' && is_blank(last.substr(1));
        if (!bare_bar && !blank) {
          append_line(tip, c);
          return;
        }
      }
      close_node(tip);
    }
  }
  if (table_steps && text_table_step(m, c, blank)) return;

  // 12. Block starts, closing and lazy continuation.
  NodeId f = deepest_open(m);
  if (blank) {
    NodeId rec;
    if (all_matched) {
      rec = f;
      while (true) {
        NodeId lc = last_child(rec);
        if (lc == kNone) break;
        rec = lc;
        if (node(lc).kind != Kind::List && node(lc).kind != Kind::ListItem) break;
      }
    } else {
      NodeId lc = last_child(m);
      rec = lc == kNone ? m : lc;
    }
    if (!(node(rec).kind == Kind::FencedDiv && node(rec).open)) node(rec).ends_blank = true;
    if (!all_matched) close_path(f, m);
    add_line(m, false, true, c);
    return;
  }

  NodeId container = m;
  bool opened = false;
  if (node(container).depth > kMaxDepth) cursor::update_indent(c);
  while (node(container).depth <= kMaxDepth) {
    if (cursor::update_indent(c) < 4) {
      cursor::skip_white(c);
      if (!may_open(remaining(c))) break;
    }
    auto [ok, id] = try_open(container, c, lookahead, from_input, line_index);
    if (!ok) break;
    opened = true;
    container = id;
    if (!descends(node(id).kind) || c.rest_blank() || node(id).depth > kMaxDepth) break;
  }
  if (!all_matched) {
    if (opened || node(f).kind != Kind::Paragraph || holds_pipe_table(f)) close_path(f, m);
    else if (!greedy_) refuse_delimiter_row(f);
  } else if (!opened && c.indent > 3 && !greedy_ && node(f).kind == Kind::Paragraph) {
    refuse_delimiter_row(f);
  }
  add_line(container, opened, false, c);
}


// In the markdown family a setext underline applies only to a paragraph of
// one line after its leading reference definitions. A paragraph only grows
// at its end, and every definition but the last one found keeps its extent
// then, so the scan resumes at that last one. Once the text after the
// definitions cannot start another one and spans two lines, no later line
// changes the answer.
bool Parser::underline_may_apply(NodeId p) {
  Node& n = node(p);
  if (n.setext_blocked) return false;
  std::string_view text = n.text;
  std::string_view after_defs = text.substr(std::min<std::size_t>(n.defs_scan_from, text.size()));
  std::size_t last_start = n.defs_scan_from;
  while (auto def = scan::parse_link_reference_definition(after_defs, greedy_)) {
    last_start = text.size() - after_defs.size();
    after_defs = def->rest;
  }
  n.defs_scan_from = last_start < UINT32_MAX ? static_cast<std::uint32_t>(last_start) : 0;
  std::size_t i = 0;
  while (i < 3 && i < after_defs.size() && after_defs[i] == ' ') ++i;
  const bool settled = i >= after_defs.size() || after_defs[i] != '[';
  const bool single = postprocess::trim_end(after_defs).find('\n') == std::string_view::npos;
  if (settled && !single) n.setext_blocked = true;
  return single;
}

// ------------------------------------------------------------- tables

namespace {

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The first two lines of a text, when it has two.
std::optional<std::pair<std::string_view, std::string_view>> first_two_lines(std::string_view text) {
  std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos || nl + 1 >= text.size()) return std::nullopt;
  std::string_view second = text.substr(nl + 1);
  second = second.substr(0, second.find('\n'));
  std::string_view first = text.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (!second.empty() && second.back() == '\r') second.remove_suffix(1);
  return std::make_pair(first, second);
}

}  // namespace

// CommonMark mode: a pipe table's delimiter row is neither a lazy line nor
// indented four columns; either, as a paragraph's second line, keeps the
// paragraph a paragraph. Called before the line joins `p`. (Looked for from
// the end: only the line last added is read.)
void Parser::refuse_delimiter_row(NodeId p) {
  Node& n = node(p);
  if (n.no_pipe_header || n.text.size() < 2) return;
  if (n.text.view().rfind('\n', n.text.size() - 2) == std::string_view::npos) n.no_pipe_header = true;
}

bool Parser::holds_pipe_table(NodeId p) {
  // CommonMark mode: a table is no paragraph and takes no lazy lines.
  if (greedy_ || !has(Extension::pipe_tables)) return false;
  if (node(p).pipe_table) return true;
  if (node(p).no_pipe_header) return false;
  const std::string_view text = node(p).text.view();
  auto two = first_two_lines(text);
  if (!two) return false;
  if (two->first.size() + two->second.size() + 2 >= text.size() &&
      table::opens_table(postprocess::trim_end(two->first), two->second, greedy_))
    return true;
  // The first two lines never change, and a longer paragraph whose first
  // two lines open a table is one already: remember the refusal, so that
  // lazy lines do not read the first line again.
  node(p).no_pipe_header = true;
  return false;
}

std::string_view Parser::paragraph_first_line(NodeId i) {
  Node& n = node(i);
  if (n.first_line_end == 0) {
    std::size_t nl = n.text.find('\n');
    if (nl == std::string::npos) return n.text;
    // A first line too long to keep is found again when asked.
    if (nl >= UINT32_MAX) return std::string_view(n.text).substr(0, nl);
    n.first_line_end = static_cast<std::uint32_t>(nl + 1);
  }
  return std::string_view(n.text).substr(0, n.first_line_end - 1);
}

bool Parser::grid_and_pipe_steps(NodeId m, Cursor& c, bool blank) {
  NodeId tip = deepest_open(m);
  if (has(Extension::grid_tables) && node(tip).kind == Kind::Paragraph && node(tip).grid_head == 0)
    node(tip).grid_head = grid::is_top_border(paragraph_first_line(tip)) ? 1 : 2;
  if (has(Extension::grid_tables) && node(tip).kind == Kind::Paragraph && node(tip).grid_head == 1) {
    std::string_view rest = remaining(c);
    if (!blank && grid::is_grid_line(rest)) {
      std::size_t sp = 0;
      while (sp < rest.size() && rest[sp] == ' ') ++sp;
      node(tip).text.append(rest.substr(sp));
      node(tip).text.push_back('\n');
      return true;
    }
    if (grid::parse(postprocess::trim(node(tip).text))) {
      close_node(tip);
      tip = deepest_open(m);
    } else {
      // This line is no grid line: it joins the paragraph or the paragraph
      // leaves the open path, so no later line can make it a grid table.
      // Not parsing it again keeps long paragraphs linear.
      node(tip).grid_head = 2;
    }
  }
  if (!has(Extension::pipe_tables) || blank) return false;
  std::string_view rest = remaining(c);
  if (node(tip).kind == Kind::LineBlock) {
    std::string_view text = node(tip).text;
    if (postprocess::single_line(text) &&
        table::opens_table(postprocess::trim_end(first_line(text)), rest, greedy_)) {
      node(tip).kind = Kind::Paragraph;
      node(tip).pipe_table = true;
      append_line(tip, c);
      return true;
    }
    return false;
  }
  if (node(tip).kind != Kind::Paragraph) return false;
  // CommonMark mode: a line indented four columns neither opens a pipe
  // table nor continues one (it may be indented code).
  if (!greedy_ && !node(tip).pipe_table && table::may_be_delimiter(rest) && cursor::measure_indent(c) <= 3 &&
      split_pipe_header(tip, c))
    return true;
  if (node(tip).no_pipe_header) return false;
  int r = 2;
  if (node(tip).pipe_table) {
    r = table::classify_continuation({}, rest, greedy_, true);
  } else if (auto two = first_two_lines(node(tip).text); two && !table::may_be_delimiter(two->second)) {
    // The first two lines never change: remember a refusal.
    node(tip).no_pipe_header = true;
  } else if (two) {
    std::string header(two->first);
    header.push_back('\n');
    header.append(two->second);
    r = table::classify_continuation(header, rest, greedy_, false);
    // The first two lines never change: remember a refusal.
    if (r == 2) node(tip).no_pipe_header = true;
  }
  if (r == 0 && !greedy_ && cursor::measure_indent(c) > 3) r = 1;
  if (r == 0) {
    node(tip).pipe_table = true;
    append_line(tip, c);
    return true;
  }
  if (r == 1) close_node(tip);
  return false;
}

bool Parser::split_pipe_header(NodeId p, const Cursor& c) {
  // CommonMark mode: a header row and its delimiter row end the paragraph
  // above them, which keeps its other lines.
  const std::string_view text = node(p).text.view();
  if (text.size() < 2) return false;
  const std::size_t before = text.rfind('\n', text.size() - 2);
  if (before == std::string_view::npos) return false;  // one line: the table's own paragraph
  const std::string_view header = text.substr(before + 1, text.size() - before - 2);
  if (!table::opens_table(postprocess::trim_end(header), remaining(c), greedy_)) return false;
  // Owned text keeps its storage through add_node, so `header` stays valid
  // until the cut below.
  const NodeId t = add_node(node(p).parent, Kind::Paragraph);
  node(t).text.append_line(header, input_);
  node(t).pipe_table = true;
  node(p).text.cut(text.substr(0, before + 1));
  close_node(p);
  append_line(t, c);
  return true;
}

bool Parser::text_table_step(NodeId m, Cursor& c, bool blank) {
  if (!has(Extension::multiline_tables) && !has(Extension::simple_tables)) return false;
  NodeId tip = deepest_open(m);
  if (node(tip).kind == Kind::TextTable) {
    if (!blank) {
      append_line(tip, c);
      node(tip).tail_dash = texttable::is_dash_line(remaining(c));
      return true;
    }
    if (node(tip).head_dash && !node(tip).tail_dash) {
      node(tip).text.push_back('\n');
      return true;
    }
    finalize_text_table(tip);
    return false;
  }
  if (node(tip).kind == Kind::Paragraph && !blank && !node(tip).text.empty() &&
      paragraph_first_line(tip).size() + 1 == node(tip).text.size() &&
      may_be_dash_line(remaining(c)) && texttable::is_dash_line(remaining(c))) {
    Node& n = node(tip);
    std::string text(n.first_line_indent, ' ');
    text += n.text;
    text.append(remaining(c));
    text.push_back('\n');
    n.text = std::move(text);
    n.kind = Kind::TextTable;
    text_tables_ = true;
    n.head_dash = texttable::is_dash_line(first_line(n.text));
    n.tail_dash = true;
    last_text_table_ = tip;
    return true;
  }
  return false;
}

// ------------------------------------------------------------- parse

void Parser::prescan_fences() {
  auto& fc = fence_close_candidates_;
  for (std::size_t li = 0; li < lines_.size(); ++li) {
    std::string_view l = lines_[li];
    std::size_t i = 0;
    while (i < l.size() && l[i] == ' ') ++i;
    if (i > 3 || i >= l.size() || (l[i] != '`' && l[i] != '~')) continue;
    char ch = l[i];
    std::size_t run = 0;
    while (i + run < l.size() && l[i + run] == ch) ++run;
    if (run < 3 || !is_blank(l.substr(i + run))) continue;
    (ch == '`' ? fc.backtick : fc.tilde).emplace_back(li, static_cast<unsigned>(run));
  }
  auto suffix_max = [](const auto& list, std::vector<unsigned>& out) {
    out.assign(list.size(), 0);
    unsigned best = 0;
    for (std::size_t k = list.size(); k-- > 0;) {
      best = std::max(best, list[k].second);
      out[k] = best;
    }
  };
  suffix_max(fc.backtick, fc.backtick_max_from);
  suffix_max(fc.tilde, fc.tilde_max_from);
}

ParseOutput Parser::parse(std::string_view text, bool raw, bool streamed) {
  // Lines: a final line feed does not start another line.
  input_ = text;
  // A line adds at most a node or two (a list item and its paragraph) in
  // the usual case: room for that spares the arena its moves. Reserved
  // pages are not touched until used, but the reservation itself is capped:
  // a hundred million blank lines must not ask for tens of gigabytes.
  auto reserve_nodes = [&](std::size_t lines) {
    nodes_.reserve(std::min<std::size_t>(2 * lines + 8, std::size_t{1} << 20));
  };
  if (greedy_) {
    // The markdown family looks ahead (fences and raw HTML that must find
    // their close): the lines are indexed first.
    if (raw) cursor::split_normalized_lines(text, lines_, expanded_lines_, tab_lines_);
    else cursor::split_lines(text, lines_);
    reserve_nodes(lines_.size());
    prescan_fences();
    std::size_t next_tab_line = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Lines lookahead(lines_.data() + i + 1, lines_.size() - i - 1);
      if (next_tab_line < tab_lines_.size() && tab_lines_[next_tab_line].first == i) {
        tab_line_expanded_ = lines_[i];
        tab_line_raw_ = tab_lines_[next_tab_line++].second;
      } else {
        tab_line_raw_ = {};
      }
      process_line(lines_[i], lookahead, true, i);
    }
  } else {
    // The others never look ahead: each line is read as it is split, while
    // its bytes are still in cache, and no index of the lines is made.
    reserve_nodes(text.size() / 32 + 16);
    std::size_t i = 0;
    if (raw) {
      cursor::for_each_normalized_line(text, expanded_lines_, [&](std::string_view line, std::string_view raw_line) {
        tab_line_expanded_ = line;
        tab_line_raw_ = raw_line;
        process_line(line, {}, true, i++);
      });
    } else {
      cursor::for_each_line(text, [&](std::string_view line) { process_line(line, {}, true, i++); });
    }
  }
  tab_line_raw_ = {};
  // Candidates still open at the end are settled in arena order.
  if (text_tables_)
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].kind == Kind::TextTable && nodes_[i].open) finalize_text_table(static_cast<NodeId>(i));
  // The lines are all read: free their index before the intermediate tree
  // is built.
  give_back(lines_, kKeptLineBytes);
  std::deque<std::string>().swap(expanded_lines_);
  std::vector<std::pair<std::size_t, std::string_view>>().swap(tab_lines_);

  // Leading reference definitions of every paragraph, in arena order.
  for (const NodeId i : paragraph_nodes_) {
    if (nodes_[i].kind != Kind::Paragraph) continue;
    bool abbreviations = nodes_[i].first_line_indent == 0;
    extract_refs(nodes_[i].text, abbreviations);
  }
  std::vector<NodeId>().swap(paragraph_nodes_);

  ParseOutput out;
  for (const NodeId i : footnote_nodes_) {
    if (out.footnotes.count(nodes_[i].name())) continue;
    out.footnotes.emplace(nodes_[i].name(), build_children(i));
  }
  // Captions attach only to tables.
  if (tables_built_)
    for (auto& [label, blocks] : out.footnotes) postprocess::attach_table_captions(blocks, ext_);

  std::int32_t counter = 0;
  if (example_lists_) number_examples_in(0, counter, out.example_labels);

  begin_hand_back();
  if (!streamed) {
    out.body = build_children(0);
    if (tables_built_) postprocess::attach_table_captions(out.body, ext_);
  }
  out.link_refs = std::move(link_refs_);
  return out;
}

void Parser::release_nodes(std::size_t end) {
  while (released_ < end) {
    std::size_t stop = end;
    if (handed_next_ < handed_.size()) {
      // The nodes of pages handed back hold nothing, and reading them would
      // fault each page in again.
      const auto [lo, hi] = handed_[handed_next_];
      if (lo <= released_) {
        released_ = std::max(released_, std::min(hi, end));
        if (hi <= end) ++handed_next_;
        continue;
      }
      stop = std::min(stop, lo);
    }
    for (; released_ < stop; ++released_) {
      // Read-only for most nodes: a slice of the input holds nothing, and
      // the node is not read again.
      Node& n = nodes_[released_];
      if (n.text.owns_storage()) n.text.release();
      if (n.extra) n.extra.reset();
    }
  }
}

bool Parser::build_next(NodeId& child, IrBlocks& out) {
  out.clear();
  while (child != kNone && out.empty()) {
    const NodeId c = child;
    child = node(c).next;
    top_level(c, child);
    build_child(c, out, false);
  }
  // The intermediate blocks own what they took from their nodes: those
  // nodes, and every node made before the next block opened, are done with
  // now, while the build has just read them (once the run is resolved and
  // written they would be read again cold).
  release_nodes(child == kNone ? nodes_.size() : child);
  return !out.empty();
}

ParseOutput parse(std::string_view text, const Extensions& extensions, bool greedy, bool raw, bool streamed) {
  if (!streamed) {
    Parser p(extensions, greedy);
    return p.parse(text, raw);
  }
  // The parser, and its arena, live as long as the body is being built.
  auto p = std::make_shared<Parser>(extensions, greedy);
  ParseOutput out = p->parse(text, raw, true);
  out.next_body = [p, child = p->nodes().empty() ? kNone : p->nodes()[0].first](IrBlocks& into) mutable {
    return p->build_next(child, into);
  };
  return out;
}

}  // namespace velorin::readers::commonmark::block
