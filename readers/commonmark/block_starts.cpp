// Block starts: which line opens which node, tried in a fixed order.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "ast/unicode.hpp"
#include "readers/commonmark/attr.hpp"
#include "readers/commonmark/block.hpp"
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

// A trailing "*" is dropped first, so "align*" counts as "align". try_open opens no raw TeX block
// for these names and leaves the line to the later tests.
bool is_math_environment(std::string_view name) {
  if (!name.empty() && name.back() == '*') name.remove_suffix(1);
  static constexpr std::string_view kMath[] = {"math",     "align",   "dmath",    "gather",   "flalign",
                                               "alignat",  "equation", "multline", "eqnarray", "displaymath"};
  for (auto m : kMath)
    if (name == m) return true;
  return false;
}

// The opener takes the rest of the line. Nothing reads the column of a
// consumed line, and counting it would cost the rest of the line again for
// every piece a long line is cut into.
void to_end(Cursor& c) { c.position = c.line.size(); }

Node make(Kind k) {
  Node n;
  n.kind = k;
  return n;
}

}  // namespace

// Returns true and the node when the line opened one. Containers leave the cursor at their
// content, so the rest of the line can open more; blocks that own the line move it to the end. The
// order of the steps decides between readings, since one line may fit several of them.
std::pair<bool, NodeId> Parser::try_open(NodeId container, Cursor& c, Lines lookahead, bool from_input,
                                         std::size_t line_index) {
  // The caller has just measured the indentation, and refused the lines
  // that open nothing (may_open).
  const unsigned indent = c.indent;
  // The open paragraph may lie several levels below `container`, so `p` also covers a line that
  // would otherwise continue a nested paragraph.
  const NodeId tip = deepest_open(container);
  const bool p = node(tip).kind == Kind::Paragraph;
  bool para_rule = false, list_rule = false, quote_rule = false, heading_rule = false;
  // These rules keep a line from interrupting a paragraph. In CommonMark mode they all stay false,
  // and each step has only its own conditions.
  if (greedy_) {
    para_rule = p;
    NodeId lc = last_child(container);
    Kind ck = node(container).kind;
    // Without the extension a list needs a blank line before it, except inside an item, a footnote
    // or a definition, where a nested list may follow text directly.
    list_rule = !has(Extension::lists_without_preceding_blankline) && ck != Kind::ListItem &&
                ck != Kind::FootnoteDefinition && ck != Kind::Definition && lc != kNone &&
                node(lc).open && node(lc).kind == Kind::Paragraph;
    quote_rule = p && has(Extension::blank_before_blockquote);
    heading_rule = p && has(Extension::blank_before_header);
  }

  // 0. Indented code.
  if (indent >= 4) {
    // After an open paragraph, deep indentation is no code. Returning here also keeps the line
    // from every later step, so such a line opens nothing.
    if (p) return {false, kNone};
    unsigned start = c.column;
    while (!c.at_end() && is_space_or_tab(c.peek()) && c.column - start < 4) c.advance_white();
    Node n = make(Kind::IndentedCode);
    n.text = std::string(code_rest(c));
    n.text.push_back('\n');
    to_end(c);
    NodeId id = append_child(place(container, Kind::IndentedCode), std::move(n));
    return {true, id};
  }
  cursor::skip_white(c);
  const std::size_t start_pos = c.position;
  const unsigned start_col = c.column;
  // Some steps move the cursor before they fail. Going back to the first character after the
  // indent gives the next step the same line.
  auto reset = [&] {
    c.position = start_pos;
    c.column = start_col;
  };
  std::string_view rest = remaining(c);
  // Every start below needs a particular first character: the tests are
  // guarded by it, so that a line of text is refused at once.
  const char first = rest.empty() ? '\0' : rest[0];
  const auto first_byte = static_cast<unsigned char>(first);

  // 1. Raw TeX environment.
  if (first == '\\' && has(Extension::raw_tex)) {
    if (auto name = postprocess::raw_tex_env_name(rest, "begin"); name && !is_math_environment(*name)) {
      to_end(c);
      Node n = make(Kind::RawTex);
      n.more().name = *name;
      NodeId id = append_child(place(container, Kind::RawTex), std::move(n));
      // The opening line is fed like any other: its "\begin" sets the nesting to 1, and an "\end"
      // on the same line closes the node at once.
      feed_raw_tex(id, rest);
      return {true, id};
    }
  }

  // 2. Block quote.
  if (!quote_rule && c.peek() == '>') {
    c.advance_byte();
    if (c.peek() == ' ' || c.peek() == '\t') c.advance_white();
    NodeId id = add_node(place(container, Kind::BlockQuote), Kind::BlockQuote);
    return {true, id};
  }

  // 3. Footnote definition.
  if (has(Extension::footnotes) && rest.substr(0, 2) == "[^") {
    bool allowed = !para_rule;
    // A definition may directly follow the text of another: the climb from the open paragraph to
    // `container` looks for a footnote being left by this line.
    if (!allowed) {
      for (NodeId cur = tip; cur != container && cur != 0; cur = node(cur).parent)
        if (node(cur).kind == Kind::FootnoteDefinition) allowed = true;
    }
    if (allowed) {
      std::size_t close = rest.find(']', 2);
      // The label must hold at least one byte, and the colon must directly follow the bracket.
      if (close != std::string_view::npos && close > 2 && close + 1 < rest.size() && rest[close + 1] == ':') {
        std::string_view label = rest.substr(2, close - 2);
        if (label.find('[') == std::string_view::npos) {
          std::string_view consumed = rest.substr(0, close + 2);
          // The position counts bytes and the column characters: "[^é]:" is 6 bytes but 5 columns.
          c.position += consumed.size();
          c.column += static_cast<unsigned>(unicode::count_chars(consumed));
          Node n = make(Kind::FootnoteDefinition);
          n.more().name = scan::normalize_label(label);
          NodeId id = append_child(place(container, Kind::FootnoteDefinition), std::move(n));
          return {true, id};
        }
      }
    }
  }

  // 4. Fenced div.
  if (has(Extension::fenced_divs) && !para_rule && rest.substr(0, 3) == ":::") {
    std::size_t colons = 0;
    while (colons < rest.size() && rest[colons] == ':') ++colons;
    std::string_view opener = postprocess::trim(rest.substr(colons));
    // Colons with nothing after them open no div.
    if (!opener.empty()) {
      std::optional<ast::Attr> a;
      if (opener[0] == '{') {
        auto parsed = attr::parse_attributes_bytes_with(opener, 0, false);
        // An empty block ("{}", as the writers give a div without attributes)
        // is a div without attributes, not a class named "{}".
        if (parsed && postprocess::is_white(opener.substr(parsed->end)))
          a = std::move(parsed->attr);
      }
      // The other form is a single word, taken as a class: "::: warning" gives the class
      // "warning", while "::: two words" opens nothing.
      if (!a) {
        bool has_white = false;
        for (std::size_t i = 0; i < opener.size();)
          if (unicode::is_white_space(unicode::decode_utf8(opener, i))) has_white = true;
        if (!has_white) {
          a.emplace();
          a->classes.emplace_back(opener);
        }
      }
      if (a) {
        to_end(c);
        Node n = make(Kind::FencedDiv);
        n.more().attr = std::move(*a);
        n.fence_length = static_cast<unsigned>(colons);
        n.indent = indent;
        NodeId id = append_child(place(container, Kind::FencedDiv), std::move(n));
        return {true, id};
      }
    }
  }

  // 5. ATX heading.
  if (!heading_rule && c.peek() == '#' && (!greedy_ || indent == 0)) {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] == '#') ++n;
    // Only the markdown family allows more than six marks. A line of marks alone skips the next
    // test and makes an empty heading.
    bool ok = greedy_ || n <= 6;
    if (ok && n < rest.size()) {
      char after = rest[n];
      ok = is_space_or_tab(after) || (greedy_ && !has(Extension::space_in_atx_header));
    }
    if (ok) {
      std::string_view body = rest.substr(n);
      // Trim spaces and tabs at both ends.
      while (!body.empty() && is_space_or_tab(body.front())) body.remove_prefix(1);
      while (!body.empty() && is_space_or_tab(body.back())) body.remove_suffix(1);
      // `end` is where the closing run of "#" begins. "## a ##" has the body "a ##" and end 2; a
      // space stands before the run, so the text is "a". In "# a#" no space does, and where one is
      // required the "#" stays in the text. A body of marks only gives end 0 and an empty text.
      std::size_t end = body.size();
      while (end > 0 && body[end - 1] == '#') --end;
      std::string_view text = body;
      if (end < body.size()) {
        bool space_required = !greedy_ || has(Extension::space_in_atx_header);
        if (end > 0 && space_required && !is_space_or_tab(body[end - 1])) {
          text = body;
        } else {
          text = body.substr(0, end);
          while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
        }
      }
      to_end(c);
      Node h = make(Kind::Heading);
      h.number = static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX));
      h.text = std::string(text);
      NodeId id = append_child(place(container, Kind::Heading), std::move(h));
      // A heading is one line, so no later line may continue it.
      close_node(id);
      return {true, id};
    }
  }

  // 6. Fenced code.
  if (c.peek() == '`' || c.peek() == '~') {
    char ch = c.peek();
    std::size_t run = 0;
    while (run < rest.size() && rest[run] == ch) ++run;
    std::string_view raw_info = rest.substr(run);
    // An info string with a backtick rules out a backtick fence, since the line may be a code
    // span. In the markdown family a tilde fence cannot interrupt a paragraph.
    bool candidate = run >= 3 && !(ch == '`' && raw_info.find('`') != std::string_view::npos) &&
                     !(greedy_ && ch == '~' && p);
    if (candidate) {
      std::string info = scan::unescape_string(postprocess::trim(raw_info));
      unsigned length = static_cast<unsigned>(run);
      // The look-ahead comes last because it may have to read many lines. The opener test gets the
      // raw info string, as it unescapes it itself.
      if (fence_opener_accepted(ch, raw_info) &&
          fence_reaches_close(container, length, ch, lookahead, from_input, line_index)) {
        for (std::size_t k = 0; k < run; ++k) c.advance_byte();
        Node n = make(Kind::FencedCode);
        n.more().name = std::move(info);
        n.fence_length = length;
        n.indent = indent;
        n.ch = ch;
        NodeId id = append_child(place(container, Kind::FencedCode), std::move(n));
        to_end(c);
        return {true, id};
      }
      // Reached only in the markdown family, as both tests above pass in CommonMark mode. `info`
      // is still whole here: it is moved from only on the path that has returned.
      if (greedy_) pending_fence_ = PendingFence{std::move(info), length, indent, ch};
    }
    reset();
  }

  // 7. HTML.
  if (c.peek() == '<') {
    auto r = try_html_start(container, c, indent, p, lookahead, from_input, line_index);
    if (r.first) return r;
    reset();
  }

  // 8. Simple or multiline table opened by a line of dashes.
  // A dash line may begin with white space beyond spaces and tabs.
  const bool may_be_dashes = first == '-' || first_byte <= 0x20 || first_byte >= 0x7F;
  // Comes before the thematic break and the list item, which also begin with dashes, so a line
  // that can open a table does so.
  if (may_be_dashes && (has(Extension::multiline_tables) || has(Extension::simple_tables)) && !p &&
      may_be_dash_line(rest) && texttable::opens_dash_table(rest)) {
    Node n = make(Kind::TextTable);
    // The indent was skipped before `rest` was taken. It is put back so that the dashes keep their
    // columns relative to the lines below.
    n.text = std::string(indent, ' ');
    n.text.append(rest);
    n.text.push_back('\n');
    n.head_dash = true;
    n.tail_dash = true;
    to_end(c);
    NodeId id = append_child(place(container, Kind::TextTable), std::move(n));
    last_text_table_ = id;
    return {true, id};
  }

  // 9. Thematic break.
  if ((first == '*' || first == '-' || first == '_') && !para_rule && cursor::is_thematic_break(rest)) {
    to_end(c);
    NodeId id = add_node(place(container, Kind::ThematicBreak), Kind::ThematicBreak);
    close_node(id);
    return {true, id};
  }

  // 10. Line block.
  if (has(Extension::line_blocks) && indent == 0 && !p && (rest == "|" || rest.substr(0, 2) == "| ")) {
    Node n = make(Kind::LineBlock);
    n.text = std::string(rest);
    n.text.push_back('\n');
    to_end(c);
    NodeId id = append_child(place(container, Kind::LineBlock), std::move(n));
    return {true, id};
  }

  // 11. Definition.
  if ((first == ':' || first == '~') && has(Extension::definition_lists)) {
    auto r = open_definition(container, indent, c);
    if (r.first) return r;
  }

  // 12. List item.
  const bool may_be_marker = (first >= '0' && first <= '9') || (first >= 'a' && first <= 'z') ||
                             (first >= 'A' && first <= 'Z') || first == '*' || first == '+' || first == '-' ||
                             first == '#' || first == '(' || first == '@';
  if (may_be_marker && !list_rule) {
    auto r = list_marker(container, indent, c);
    if (r.first) return r;
  }

  // 13. In the markdown family a marker line may start a new paragraph.
  if ((may_be_marker || first == ':' || first == '~') && greedy_ &&
      has(Extension::lists_without_preceding_blankline) && p) {
    // Three marker tests in turn, and the first that holds is enough. The last wants text after
    // the marker and leaves out a decimal number with one closing parenthesis, so "1) x" does not
    // split the paragraph by it.
    bool split = cursor::definition_marker_at(c) != 2;
    if (!split) {
      auto ex = cursor::list_marker_at(c, true, true, false);
      split = ex && ex->style == cursor::kExample;
    }
    if (!split) {
      auto mk = cursor::list_marker_at(c, true, false, false);
      split = mk && !mk->blank_after && !(mk->style == cursor::kDecimal && mk->delimiter == cursor::kOneParen);
    }
    if (split) {
      // The old paragraph is closed first, or the line would go on in it. The cursor has not
      // moved, so the marker becomes part of the new paragraph's text.
      NodeId lc = last_child(container);
      if (lc != kNone && node(lc).open && node(lc).kind == Kind::Paragraph) close_node(lc);
      NodeId id = add_node(place(container, Kind::Paragraph), Kind::Paragraph);
      return {true, id};
    }
  }
  return {false, kNone};
}

// Inside a definition item the marker adds a further definition to the same term. Elsewhere the
// paragraph just before it is taken out of the tree and becomes the term of a new item.
std::pair<bool, NodeId> Parser::open_definition(NodeId container, unsigned indent, Cursor& c) {
  char ch = c.peek();
  if (ch != ':' && ch != '~') return {false, kNone};
  std::string_view after = remaining(c).substr(1);
  if (!after.empty() && !is_space_or_tab(after[0])) return {false, kNone};
  const bool blank = is_blank(after);
  NodeId item;
  if (node(container).kind == Kind::DefinitionItem) {
    item = container;
  } else {
    NodeId para = last_child(container);
    if (para == kNone || node(para).kind != Kind::Paragraph || postprocess::is_white(node(para).text))
      return {false, kNone};
    // A paragraph that parses as a table is kept as one and cannot be a term.
    std::string_view body = postprocess::trim(node(para).text);
    if ((has(Extension::grid_tables) && grid::parse(body)) ||
        (has(Extension::pipe_tables) && table::try_parse(body, greedy_)))
      return {false, kNone};
    // Copied before the paragraph is dropped, since the name must outlive the node. A blank line
    // between term and marker makes the item loose, and build_block turns the paragraphs of tight
    // items into plain text.
    std::string term(postprocess::trim(node(para).text));
    bool tight = !node(para).ends_blank;
    drop_last_child(container);
    // With the paragraph gone, a definition list before it is the last child again. It is
    // reopened, so that successive terms share one list.
    NodeId list = last_child(container);
    if (list != kNone && node(list).kind == Kind::DefinitionList) {
      node(list).open = true;
      changed();
      NodeId prev = last_child(list);
      if (prev != kNone) close_node(prev);
    } else {
      list = add_node(container, Kind::DefinitionList);
    }
    Node it = make(Kind::DefinitionItem);
    it.more().name = std::move(term);
    it.tight = tight;
    item = append_child(list, std::move(it));
  }
  c.advance_byte();
  unsigned d = 0;
  if (!blank) {
    // Up to 4 columns after the marker belong to it; with 5 or more only one does, and the rest
    // indents code. ":   text" gives d = 3 and an indent of 4, which later lines must match. With
    // 6 spaces d is 1, and the 5 columns left open indented code.
    unsigned n = cursor::measure_indent(c);
    d = n < 5 ? n : 1;
    cursor::consume_up_to(c, d);
  }
  // The previous definition ends here with everything open in it, so no later line can continue
  // it.
  NodeId last_def = last_child(item);
  if (last_def != kNone) {
    close_open_below(last_def);
    close_node(last_def);
  }
  Node def = make(Kind::Definition);
  def.indent = indent + 1 + d;
  NodeId id = append_child(item, std::move(def));
  return {true, id};
}

// Reads the marker, finds or makes the list it belongs to, then opens the item. All refusals come
// before the cursor moves and before any node is closed.
std::pair<bool, NodeId> Parser::list_marker(NodeId container, unsigned indent, Cursor& c) {
  const bool fancy = has(Extension::fancy_lists);
  auto marker = cursor::list_marker_at(c, fancy, has(Extension::example_lists), greedy_ && !fancy);
  if (!marker) return {false, kNone};
  // Without fancy_lists the markdown family accepts "1." but not "1)".
  if (greedy_ && !fancy && !marker->bullet && marker->delimiter != cursor::kDefaultDelim &&
      marker->delimiter != cursor::kPeriod)
    return {false, kNone};
  NodeId lc = last_child(container);
  if (lc != kNone && node(lc).open && node(lc).kind == Kind::Paragraph && node(container).kind != Kind::List) {
    // An empty item does not interrupt a paragraph. In CommonMark mode an ordered one must also
    // start at 1, so a wrapped line that begins "1986. " stays text.
    bool ok = !marker->blank_after &&
              (greedy_ || marker->bullet || (marker->style == cursor::kDecimal && marker->start == 1));
    if (!ok) return {false, kNone};
  }
  for (unsigned k = 0; k < marker->width; ++k) c.advance_byte();
  unsigned d;
  if (!marker->blank_after) {
    // The same split as for definitions: "10. x" has width 3 and d = 1, so without an indent its
    // content starts at 4. A marker with nothing after it counts one column that is not consumed.
    unsigned n = cursor::measure_indent(c);
    d = n < 5 ? n : 1;
    cursor::consume_up_to(c, d);
  } else {
    d = 1;
  }
  const unsigned content_indent = indent + marker->width + d;

  // Another bullet character starts a new list, so "* b" does not join "- a". A "#" marker joins
  // any ordered list; other markers must agree in delimiter and continue the list's style.
  auto compatible = [&](NodeId list) {
    const Node& l = node(list);
    if (l.bullet != marker->bullet) return false;
    if (marker->bullet) return l.ch == marker->marker_char;
    if (marker->hash) return true;
    return l.delim == marker->delimiter && postprocess::continues_ordered(l.style, *marker);
  };

  NodeId list = kNone;
  if (node(container).kind == Kind::List && compatible(container)) {
    list = container;
  } else {
    NodeId cur = container;
    // Climbs out of nodes that cannot hold a list, closing them on the way. The document, node 0,
    // ends the climb at the latest.
    while (cur != 0 && !accepts(node(cur).kind)) {
      close_node(cur);
      cur = node(cur).parent;
    }
    NodeId last = last_child(cur);
    if (last != kNone && node(last).open && node(last).kind == Kind::List) {
      if (compatible(last)) {
        list = last;
      } else {
        // Closed with everything in it, so that the new list stands beside the old one and not
        // inside it.
        close_open_below(last);
        close_node(last);
      }
    }
    if (list == kNone) {
      const bool after_list = last != kNone && node(last).kind == Kind::List;
      list = add_node(cur, Kind::List);
      Node& l = node(list);
      l.number = marker->start;
      l.ch = marker->marker_char;
      l.style = marker->style;
      l.delim = marker->delimiter;
      l.bullet = marker->bullet;
      // "i" is both Roman one and the ninth letter. Right after another list it is read as the
      // letter, so the new list has an alphabetic style and starts at 9.
      if (after_list && marker->start == 1 &&
          (marker->style == cursor::kLowerRoman || marker->style == cursor::kUpperRoman)) {
        l.style = marker->style == cursor::kLowerRoman ? cursor::kLowerAlpha : cursor::kUpperAlpha;
        l.number = 9;
      }
      if (l.style == cursor::kExample) example_lists_ = true;
    }
  }
  // The previous item and everything in it end here.
  NodeId prev = last_open_child(list);
  if (prev != kNone) {
    close_open_below(prev);
    close_node(prev);
  }
  // Must come before the new item is added, while `last` is still the previous one. Each item that
  // another follows is judged here once, until one makes the list loose; list_is_loose looks at
  // the final item when the list is built.
  const NodeId before = node(list).last;
  if (before != kNone && !node(list).loose_items && item_loosens(before)) node(list).loose_items = true;
  NodeId id = add_node(list, Kind::ListItem);
  if (marker->label) node(id).more().label = std::move(marker->label);
  // try_continue and strip_container_path ask this many columns of the item's later lines.
  node(id).indent = content_indent;
  return {true, id};
}

// --------------------------------------------------------------- HTML

std::pair<bool, NodeId> Parser::try_html_start(NodeId container, Cursor& c, unsigned indent,
                                               bool tip_is_paragraph, Lines lookahead, bool from_input,
                                               std::size_t line_index) {
  // Three readings in order: an element with markdown inside, a raw element up to its close tag,
  // and the numbered HTML block kinds. The first two depend on mode and extensions; what they
  // leave may still fit the third.
  std::string_view rest = remaining(c);
  const bool native_divs = has(Extension::native_divs);
  const bool md_in_html = has(Extension::markdown_in_html_blocks);
  const bool md_attribute = has(Extension::markdown_attribute);

  // An element whose content is read as markdown.
  if (native_divs || md_in_html) {
    if (auto tag = html_element::parse_open_tag(rest)) {
      bool is_div = tag->name == "div";
      if (is_div || md_in_html) {
        // The mark makes build_paragraph give plain text instead of a paragraph.
        if (md_in_html && tip_is_paragraph) node(deepest_open(container)).html_interrupted = true;
        std::string_view tag_text = rest.substr(0, tag->end);
        std::string_view remainder = rest.substr(tag->end);
        to_end(c);
        Node n = make(Kind::HtmlElement);
        n.more().name = tag->name;
        n.more().attr = std::move(tag->attributes);
        // Kept as written, indent included: an element that is no native div is built as its open
        // tag, its children and its close tag.
        n.more().open_tag = std::string(indent, ' ');
        n.more().open_tag.append(tag_text);
        n.native_div = is_div && native_divs;
        NodeId id = append_child(place(container, Kind::HtmlElement), std::move(n));
        ++html_elements_;
        // The text after the tag is read as a line of its own, now that the element is open to
        // receive it.
        if (!is_blank(remainder)) defer_line(remainder);
        return {true, id};
      }
    }
  }

  // Raw HTML of the markdown family, running to the matching close tag.
  if (greedy_ && !md_in_html && !native_divs && (!tip_is_paragraph || md_attribute) &&
      (indent == 0 || md_attribute)) {
    std::size_t end = 0;
    bool found = false;
    bool several_lines = false;
    std::string name;
    unsigned depth = 0;
    if (auto tag = html_element::parse_open_tag(rest)) {
      found = true;
      // `end` is how much of the line is raw. If no close tag turns up, it stays just after the
      // open tag, and the rest of the line is read on its own.
      end = tag->end;
      if (!tag->self_closing && !from_input && lookahead.empty()) {
        // A piece of a line: nothing follows it to close in.
        std::size_t close_end = 0;
        if (raw_close_in_piece(rest, tag->name, close_end)) end = close_end;
      } else if (!tag->self_closing) {
        // The scan starts at 1 for the tag just read. A depth still above 0 is what the following
        // lines have to close.
        auto scan = html_element::scan_depth(rest.substr(tag->end), tag->name, 1);
        if (scan.closed) {
          end = tag->end + scan.end;
        } else if (scan.depth > 0 && raw_html_span_closes(container, scan.depth, tag->name, lookahead,
                                                            from_input, line_index)) {
          several_lines = true;
          name = tag->name;
          depth = scan.depth;
        }
      }
    } else if (auto [closed, close_end] = html_element::parse_close_tag(rest); closed) {
      found = true;
      end = close_end;
    }
    if (found) {
      to_end(c);
      if (tip_is_paragraph) {
        NodeId tip = deepest_open(container);
        // Closed before the raw node is added, and marked so that it is built as plain text.
        close_node(tip);
        node(tip).html_interrupted = true;
      }
      if (several_lines) {
        Node n = make(Kind::RawHtmlElement);
        n.more().name = std::move(name);
        // try_continue goes on counting from this depth on the next line.
        n.nesting = depth;
        n.text = std::string(kept_tabs(rest));
        n.text.push_back('\n');
        NodeId id = append_child(place(container, Kind::RawHtmlElement), std::move(n));
        return {true, id};
      }
      return {true, emit_raw_html_leaf(container, rest, end)};
    }
  }

  // The seven HTML block kinds.
  if (rest.empty() || rest[0] != '<') return {false, kNone};
  int kind = html_block::marker_closed_kind(rest);
  if (kind == 0) {
    auto alpha = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
    std::size_t i = rest.size() > 1 && rest[1] == '/' ? 2 : 1;
    std::size_t j = i;
    while (j < rest.size() && (alpha(rest[j]) || (rest[j] >= '0' && rest[j] <= '9'))) ++j;
    if (j > i) {
      // The name must end at white space, ">", "/>" or the end of the line, so "<divider>" is not
      // taken for "<div".
      bool end_ok = j >= rest.size() || is_space_or_tab(rest[j]) || rest[j] == '>' ||
                    rest.substr(j, 2) == "/>";
      if (end_ok && html_block::is_block_tag_name(html_element::ascii_lower(rest.substr(i, j - i))))
        kind = 6;
    }
  }
  // Kind 7 is the weakest: a complete tag alone on its line, which cannot interrupt a paragraph.
  if (kind == 0 && !tip_is_paragraph) {
    auto [complete, end] = html_block::scan_complete_tag(rest);
    if (complete && is_blank(rest.substr(end))) kind = 7;
  }
  if (kind == 0) return {false, kNone};
  // Here the markdown family leaves kinds 6 and 7 unopened; its raw elements were dealt with
  // above.
  if (greedy_ && !md_in_html && !native_divs && (kind == 6 || kind == 7)) return {false, kNone};
  Node n = make(Kind::HtmlBlock);
  n.number = kind;
  n.text = std::string(indent, ' ');
  n.text.append(kept_tabs(rest));
  // An end marker on the first line closes the block at once, as in "<!-- x -->".
  bool closes_now = html_block::closes(kind, n.text);
  n.text.push_back('\n');
  NodeId id = append_child(place(container, Kind::HtmlBlock), std::move(n));
  if (closes_now) close_node(id);
  to_end(c);
  return {true, id};
}

// Whether the element whose open tag begins `rest` closes on `rest`, and
// where (the index after its close tag). The pieces of one line all end
// where the line ends, and a line of many raw elements is cut into as many
// pieces; so the line's tags are listed once and each element's close is
// found by matching open and close tags like brackets, which is what the
// depth scan does from each open tag.
bool Parser::raw_close_in_piece(std::string_view rest, std::string_view name, std::size_t& end) {
  RawCloseCache& rc = raw_close_;
  const char* stop = rest.data() + rest.size();
  // The list holds for a piece that ends at the same address and starts no earlier than the cached
  // text. SIZE_MAX means no open tag is listed at its start, and the list is rebuilt from this
  // piece.
  auto find_tag = [&]() -> std::size_t {
    if (rc.end != stop || rest.data() < rc.base) return SIZE_MAX;
    const std::size_t pos = static_cast<std::size_t>(rest.data() - rc.base);
    auto it = std::lower_bound(rc.tags.begin(), rc.tags.end(), pos,
                               [](const RawCloseCache::Tag& t, std::size_t p) { return t.pos < p; });
    if (it == rc.tags.end() || it->pos != pos || it->name.empty()) return SIZE_MAX;
    return static_cast<std::size_t>(it - rc.tags.begin());
  };
  std::size_t index = find_tag();
  if (index == SIZE_MAX) {
    rc = RawCloseCache{};
    rc.base = rest.data();
    rc.end = stop;
    std::size_t i = 0;
    while ((i = rest.find('<', i)) != std::string_view::npos) {
      if (auto tag = html_element::parse_open_tag(rest.substr(i))) {
        rc.tags.push_back({i, i + tag->end, std::move(tag->name), tag->self_closing});
        i += tag->end;
      } else {
        // A "<" that begins no open tag is listed without a name; whether it is a close tag
        // depends on the name asked for, so that is tested later.
        rc.tags.push_back({i, i + 1, std::string(), false});
        ++i;
      }
    }
    index = find_tag();
    if (index == SIZE_MAX) {  // cannot happen: rest begins with an open tag
      auto scan = html_element::parse_open_tag(rest);
      auto d = html_element::scan_depth(rest.substr(scan->end), name, 1);
      end = scan->end + d.end;
      return d.closed;
    }
  }
  auto found = rc.close_end.find(name);
  if (found == rc.close_end.end()) {
    // Worked out once for each name. In "<b>x<b>y</b></b>" the open tags are at 0 and 4: the first
    // close tag pairs with the inner one and ends at 12, the second with the outer one and ends at
    // 16.
    std::vector<std::size_t> ends(rc.tags.size(), SIZE_MAX);
    std::vector<std::size_t> open;
    const std::string_view text(rc.base, static_cast<std::size_t>(rc.end - rc.base));
    for (std::size_t k = 0; k < rc.tags.size(); ++k) {
      const auto& t = rc.tags[k];
      if (!t.name.empty()) {
        if (t.name == name && !t.self_closing) open.push_back(k);
      } else if (!open.empty()) {
        auto [is_close, close_end] = html_element::close_tag_at(text, t.pos, name);
        if (is_close) {
          ends[open.back()] = close_end;
          open.pop_back();
        }
      }
    }
    found = rc.close_end.emplace(std::string(name), std::move(ends)).first;
  }
  const std::size_t close_end = found->second[index];
  if (close_end == SIZE_MAX) return false;
  // Turns an index in the cached text into one in `rest`: for the inner tag above, 12 - 4 = 8.
  // When there is no match, `end` is left as it was.
  end = close_end - rc.tags[index].pos;
  return true;
}

// The node is closed at once, so later lines cannot join it, and a tail that is more than white
// space goes on as a line of its own.
NodeId Parser::emit_raw_html_leaf(NodeId container, std::string_view line, std::size_t split) {
  std::string_view head = line.substr(0, split);
  std::string_view tail = line.substr(split);
  Node n = make(Kind::RawHtmlElement);
  n.text = std::string(kept_tabs(head));
  NodeId id = append_child(place(container, Kind::RawHtmlElement), std::move(n));
  close_node(id);
  if (!postprocess::is_white(tail)) defer_line(tail);
  return id;
}

bool Parser::raw_html_span_closes(NodeId container, unsigned depth, std::string_view name, Lines lookahead,
                                  bool from_input, std::size_t line_index) {
  if (from_input) {
    const LookaheadMemo& m = lookahead_memo(container, 0, name, line_index + 1);
    // The memo may begin above the next line, so `k` counts from its first line. An index past its
    // end means the container has no further lines.
    std::size_t k = line_index + 1 - m.first;
    if (k >= m.min_from.size()) return false;
    // The element closes if the level falls by at least `depth` from where the next line starts.
    // With depth 2, a level of 3 there and a lowest later level of 1, 1 - 3 = -2 is enough.
    // LONG_MAX means no close tag follows.
    return m.min_from[k] != LONG_MAX && m.min_from[k] - m.level_at[k] <= -static_cast<long>(depth);
  }
  std::vector<NodeId> path = container_path(container);
  for (std::string_view line : lookahead) {
    Cursor c(line);
    if (!strip_container_path(path, c)) return false;
    // The depth left by one line is the start for the next. Running out of lines, or out of the
    // container, means the element does not close.
    auto scan = html_element::scan_depth(remaining(c), name, depth);
    if (scan.closed) return true;
    depth = scan.depth;
  }
  return false;
}

void Parser::feed_raw_tex(NodeId i, std::string_view line) {
  if (!valid(i) || node(i).kind != Kind::RawTex) return;
  const std::string env = node(i).name();
  // The first "}" at or after a position; it only moves forward, so a line
  // is searched once however many backslashes it holds.
  std::size_t close = std::string_view::npos;
  bool searched = false;
  auto next_close = [&](std::size_t from) {
    // Searches again only when the brace found lies behind `from`. Once none is left the answer
    // stays npos.
    if (!searched || (close != std::string_view::npos && close < from)) {
      close = line.find('}', from);
      searched = true;
    }
    return close;
  };
  // "\<keyword>", spaces, "{" + env + "}" at k; the index after "}".
  auto names_env = [&](std::size_t k, std::string_view keyword) -> std::size_t {
    // 0 stands for no match; a match gives an index past a "}", so it cannot be 0.
    if (line.substr(k + 1, keyword.size()) != keyword) return 0;
    std::size_t j = k + 1 + keyword.size();
    while (j < line.size() && line[j] == ' ') ++j;
    if (j >= line.size() || line[j] != '{') return 0;
    std::size_t c = next_close(j + 1);
    if (c == std::string_view::npos || c - (j + 1) != env.size() || line.compare(j + 1, env.size(), env) != 0)
      return 0;
    return c + 1;
  };
  std::size_t k = 0;
  std::optional<std::size_t> end;
  while (k < line.size()) {
    if (line[k] != '\\') {
      ++k;
      continue;
    }
    // A doubled backslash is a line break in TeX. Both are skipped, or the second could be read as
    // the start of a command.
    if (k + 1 < line.size() && line[k + 1] == '\\') {
      k += 2;
      continue;
    }
    if (names_env(k, "begin")) {
      ++node(i).nesting;
    } else if (std::size_t after = names_env(k, "end")) {
      // Only the "\end" that brings the nesting back to the first "\begin" ends the block; inner
      // pairs of the same name just count up and down. Environments of other names are not
      // counted.
      if (node(i).nesting > 1) {
        --node(i).nesting;
      } else {
        end = after;
        break;
      }
    }
    ++k;
  }
  if (!end) {
    node(i).text.append(kept_tabs(line));
    node(i).text.push_back('\n');
    return;
  }
  node(i).text.append(kept_tabs(line.substr(0, *end)));
  node(i).nesting = 0;
  // Closing matters for the result: build_block makes a raw block of a closed node, but a
  // paragraph of one still open at the end.
  close_node(i);
  std::string_view tail = line.substr(*end);
  if (!tail.empty()) defer_line(tail);
}

}  // namespace velorin::readers::commonmark::block
