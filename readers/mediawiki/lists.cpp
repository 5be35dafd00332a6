// Lists built from the markers of their lines, and the block-level tags:
// HTML lists, code tags and block quotes.
#include <charconv>
#include <string>

#include "ast/unicode.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

namespace {

// The colon and the semicolon share Definition, so lines starting with either one group into a
// single definition list; build_lists tells them apart again when it fills the entries.
enum class Kind { Bullet, Ordered, Definition };

// Expects one of the four list markers. Whatever is neither "*" nor "#" counts as Definition, so a
// new marker would need its own case here.
Kind kind_of(char32_t marker) {
  if (marker == '*') return Kind::Bullet;
  if (marker == '#') return Kind::Ordered;
  return Kind::Definition;
}

// The end of the run of items from `from` with more than `markers` markers.
std::size_t deeper_run(const std::vector<ListItem>& items, std::size_t from, std::size_t to, std::size_t markers) {
  // The scan stops at the first item with `markers` markers or fewer, so the result equals `from`
  // when the item there is no deeper. Callers use that to see that an item has no sub-items.
  std::size_t j = from;
  while (j < to && items[j].markers.size() > markers) ++j;
  return j;
}

// Takes `from` by value, so callers hand over a finished list with std::move and its blocks are
// moved, not copied.
void append(Blocks& to, Blocks from) {
  for (Block& b : from) to.push_back(std::move(b));
}

}  // namespace

// Checks the form by hand before converting, because from_chars stops quietly at the first
// character it can't use. The plus sign is dropped first since from_chars accepts only a minus.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
  // Starts after a leading minus, which the check above has shown to be followed by something.
  for (std::size_t k = text.front() == '-' ? 1 : 0; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  std::int32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value outside 32 bits ends here: "2147483648" gives no result, while "2147483647" is
  // returned.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Looks for the first colon that is plain text of the line, stepping over whatever may hold a
// colon of its own. "cat : animal" gives "cat" and "animal"; "cat:" gives "cat" and an empty
// definition, which differs from having none.
std::pair<std::string, std::optional<std::string>> split_term(std::string_view line) {
  const std::u32string chars = unicode::to_utf32(line);
  TextIndex index(chars);
  const std::size_t n = chars.size();
  SchemeRun run;
  std::size_t i = 0;
  // Elements open at i: a colon inside one (<code>-x:</code>) is the
  // element's text, not the end of the term.
  std::size_t open = 0;
  while (i < n) {
    if (chars[i] == '<') {
      // Verbatim text (<nowiki>:</nowiki>, the usual escape) is skipped whole.
      if (auto e = verbatim_region_end(index, i); e && *e > i) {
        i = *e;
        continue;
      }
      if (auto close = close_tag_parse(index, i)) {
        // A closing tag without an opening one leaves the count at zero; the unsigned value would
        // otherwise wrap and hide every later colon.
        if (open > 0) --open;
        i = close->end;
        continue;
      }
      if (auto tag = open_tag_bounded(index, i)) {
        const std::string& name = tag->name;
        // These elements have no closing tag, so counting them would keep `open` above zero for
        // the rest of the line.
        if (!tag->self_closing && name != "br" && name != "hr" && name != "img" && name != "wbr") ++open;
        i = tag->end;
        continue;
      }
    }
    // Templates and links are passed over whole when they close. The test e > i makes sure that
    // the loop moves on.
    if (auto [closed, e] = skip_construct(index, i); closed && e > i) {
      i = e;
      continue;
    }
    // The colon after a URL's scheme must not split the term. `run` is kept across the calls, so a
    // long run of scheme characters is measured once.
    if (auto url = bare_url(chars, i, &run); url && url->second > i) {
      // A URL that reaches the end of the line leaves no room for a colon, so the whole line is
      // the term.
      if (url->second >= n) break;
      i = url->second;
      continue;
    }
    if (chars[i] == ':' && open == 0)
      return {trim_white_space(collect_range(chars, 0, i)), trim_white_space(collect_range(chars, i + 1, n))};
    ++i;
  }
  return {trim_white_space(line), std::nullopt};
}

// Removes at most one line break at each end, so blank lines that belong to the code survive:
// "\n\nx\n" becomes "\nx".
std::string trim_code(std::string_view text) {
  if (text.starts_with("\r\n")) text.remove_prefix(2);
  else if (text.starts_with("\n")) text.remove_prefix(1);
  if (text.ends_with("\r\n")) text.remove_suffix(2);
  else if (text.ends_with("\n")) text.remove_suffix(1);
  return std::string(text);
}

// Text without "<" can't hold a block element, so the common case skips building an index. The
// result has at least one block on each path.
Blocks Parser::item_blocks(std::string_view text) {
  const std::u32string chars = unicode::to_utf32(text);
  if (chars.find(U'<') == std::u32string::npos) return {plain_or_figure(parse_inlines(text))};
  TextIndex index(chars);
  if (!holds_block_element(index)) return {plain_or_figure(parse_inlines(text))};
  // A code block, quotation or HTML list in the item stands as a block of
  // its own between the item's texts.
  Blocks blocks = paragraph_blocks(chars);
  // Paragraphs become plain blocks, so an item with a code block in it has the same kind of text
  // as a simple item.
  for (Block& b : blocks)
    if (b.kind() == Block::Kind::Para) b = Block::plain(std::move(b.as<Block::Para>().content));
  if (blocks.empty()) blocks.push_back(Block::plain({}));
  return blocks;
}

// Handles items [from, to) by their marker at position `level`: neighbours of the same kind there
// form one list, and longer marker strings recurse with level + 1. For "*", "**", "#" at level 0,
// the first two lines make a bullet list, the second nested in the first, and the third starts an
// ordered list.
Blocks Parser::build_lists(const std::vector<ListItem>& items, std::size_t from, std::size_t to, std::size_t level) {
  Blocks out;
  // Each nested list costs a recursive call, so this bounds the stack for lines with very many
  // markers.
  if (level >= kMaxDepth) {
    // Deeper than lists nest: each line is plain text.
    for (std::size_t k = from; k < to; ++k) {
      if (items[k].table) {
        out.push_back(*items[k].table);
        continue;
      }
      Inlines xs = parse_inlines(items[k].text);
      if (!xs.empty()) out.push_back(Block::plain(std::move(xs)));
    }
    return out;
  }
  std::size_t i = from;
  while (i < to) {
    // Such an item has no marker at `level`, so reading markers[level] below would run past its
    // end.
    if (items[i].markers.size() <= level) {
      ++i;
      continue;
    }
    const Kind kind = kind_of(items[i].markers[level]);
    // The item at i passes the loop's test, so j ends beyond i and the outer loop always advances.
    std::size_t j = i;
    while (j < to && items[j].markers.size() > level && kind_of(items[j].markers[level]) == kind) ++j;
    if (kind == Kind::Bullet) {
      out.push_back(Block::bullet_list(build_simple(items, i, j, level)));
    } else if (kind == Kind::Ordered) {
      out.push_back(Block::ordered_list(ast::ListAttributes{}, build_simple(items, i, j, level)));
    } else {
      std::vector<ast::DefinitionItem> entries;
      std::size_t k = i;
      while (k < j) {
        // Every item of the run has at least level + 1 markers. One with exactly that many is an
        // entry at this level and takes the deeper items after it as its own.
        if (items[k].markers.size() == level + 1) {
          const ListItem& item = items[k];
          const std::size_t sub_end = deeper_run(items, k + 1, j, level + 1);
          Blocks sub;
          if (sub_end > k + 1) sub = build_lists(items, k + 1, sub_end, level + 1);
          k = sub_end;
          if (item.markers[level] == ';') {
            auto [term, definition] = split_term(item.text);
            Inlines term_inlines = parse_inlines(term);
            std::vector<Blocks> defs;
            if (definition) defs.push_back(item_blocks(*definition));
            // A nested list joins the definition on the term's own line, or becomes the first
            // definition when that line has none.
            if (!sub.empty()) {
              if (defs.empty()) defs.push_back(std::move(sub));
              else append(defs.back(), std::move(sub));
            }
            // For "; a", "; b", ": c" the second line finds an entry without definitions, so the
            // result is one entry with the term a, line break, b and the definition c.
            if (!entries.empty() && entries.back().definitions.empty()) {
              // A term without definitions is continued by the next term.
              ast::DefinitionItem& last = entries.back();
              last.term.push_back(Inline::line_break());
              for (Inline& x : term_inlines) last.term.push_back(std::move(x));
              last.definitions = std::move(defs);
            } else {
              entries.push_back(ast::DefinitionItem{std::move(term_inlines), std::move(defs)});
            }
          } else {
            Blocks d = item.table ? Blocks{*item.table} : item_blocks(item.text);
            append(d, std::move(sub));
            // A definition with no term before it gets an entry with an empty term; otherwise it
            // is one more definition of the latest term.
            if (entries.empty()) entries.push_back(ast::DefinitionItem{{}, {std::move(d)}});
            else entries.back().definitions.push_back(std::move(d));
          }
        } else {
          // Here the item at k has more than level + 1 markers, so e is past k and the loop
          // advances.
          const std::size_t e = deeper_run(items, k, j, level + 1);
          Blocks nested = build_lists(items, k, e, level + 1);
          k = e;
          if (entries.empty()) entries.push_back(ast::DefinitionItem{{}, {std::move(nested)}});
          else if (entries.back().definitions.empty()) entries.back().definitions.push_back(std::move(nested));
          else append(entries.back().definitions.back(), std::move(nested));
        }
      }
      out.push_back(Block::definition_list(std::move(entries)));
    }
    i = j;
  }
  return out;
}

// Makes the items of one bullet or ordered list, with one entry of the result per list item.
// Expects each item in [from, to) to have more than `level` markers, as build_lists ensures by its
// choice of the run.
std::vector<Blocks> Parser::build_simple(const std::vector<ListItem>& items, std::size_t from, std::size_t to,
                                         std::size_t level) {
  std::vector<Blocks> out;
  std::size_t i = from;
  while (i < to) {
    if (items[i].markers.size() == level + 1) {
      Blocks item = item_blocks(items[i].text);
      const std::size_t e = deeper_run(items, i + 1, to, level + 1);
      // The deeper items that follow are placed after the item's own blocks, inside the same list
      // item.
      if (e > i + 1) append(item, build_lists(items, i + 1, e, level + 1));
      out.push_back(std::move(item));
      i = e;
    } else {
      // A deeper item without a parent of this level gets an item of its own.
      const std::size_t e = deeper_run(items, i, to, level + 1);
      out.push_back(build_lists(items, i, e, level + 1));
      i = e;
    }
  }
  return out;
}

// Returns the block and the position after it, or nothing when the tag is unfinished or is not one
// of the names handled here, which leaves the text to the caller.
std::optional<std::pair<Block, std::size_t>> Parser::parse_block_tag(TextIndex& index, std::size_t p) {
  auto tag = open_tag_bounded(index, p);
  if (!tag) return std::nullopt;
  const Chars chars = index.chars();
  const std::string& name = tag->name;
  // The content up to the matching closing tag and the position after it;
  // the rest of the text when there is none.
  auto content = [&]() -> std::pair<Chars, std::size_t> {
    if (auto close = index.matching_close(tag->end, name))
      return {chars.substr(tag->end, close->first - tag->end), close->second};
    return {chars.substr(tag->end), chars.size()};
  };
  if (name == "ul" || name == "ol") return parse_html_list(index, *tag, name == "ol");
  if (name == "pre" || name == "source" || name == "syntaxhighlight") {
    ast::Attr attr;
    if (name != "pre") {
      const auto lang = tag_attribute(chars.substr(tag->start, tag->end - tag->start), "lang");
      // An empty lang value adds no class, as if the attribute were absent.
      if (lang && !lang->empty()) attr.classes.emplace_back(*lang);
    }
    if (tag->self_closing) return std::make_pair(Block::code_block(std::move(attr), ast::Text("")), tag->end);
    auto [body, end] = content();
    // The wiki shows character references in <pre> as the characters they
    // name (as in <nowiki>); highlighted source keeps them as written.
    std::string code = name == "pre" ? decode_references(body, 0, body.size()) : unicode::to_utf8(body);
    return std::make_pair(Block::code_block(std::move(attr), ast::Text(trim_code(code))), end);
  }
  if (name == "blockquote") {
    if (tag->self_closing) return std::make_pair(Block::block_quote({}), tag->end);
    auto [body, end] = content();
    // The quotation's content goes through the whole block parser, so lists and further quotations
    // inside it are recognised.
    return std::make_pair(Block::block_quote(parse_blocks(body)), end);
  }
  return std::nullopt;
}

// Reads <li> elements one after another from the end of the opening tag. The list ends at the
// first thing that is neither white space nor an <li>, and the returned position is where that
// stands.
std::pair<Block, std::size_t> Parser::parse_html_list(TextIndex& index, const OpenTag& tag, bool ordered) {
  const Chars chars = index.chars();
  const std::size_t n = chars.size();
  std::vector<Blocks> items;
  std::size_t p = tag.end;
  const std::string_view own = ordered ? "ol" : "ul";
  while (!tag.self_closing && p < n) {
    const char32_t c = chars[p];
    if (is_white_space(c)) {
      ++p;
      continue;
    }
    if (c != '<') break;
    if (p + 1 < n && chars[p + 1] == '/') {
      // Only the list's own closing tag is consumed. Another closing tag stays in place, so an
      // enclosing element can still find it.
      if (tag_name_matches(chars, p + 2, own))
        if (auto close = close_tag_parse(index, p)) p = close->end;
      break;
    }
    if (!tag_name_matches(chars, p + 1, "li")) break;
    auto li = open_tag_bounded(index, p);
    if (!li) break;
    auto [content_end, next] = html_li_content_bounds(index, li->end);
    Blocks blocks = parse_blocks(chars.substr(li->end, content_end - li->end));
    // Only the first paragraph turns into plain text; later ones stay paragraphs, which keeps them
    // apart.
    if (!blocks.empty() && blocks.front().kind() == Block::Kind::Para)
      blocks.front() = Block::plain(std::move(blocks.front().as<Block::Para>().content));
    items.push_back(std::move(blocks));
    p = next;
  }
  if (!ordered) return {Block::bullet_list(std::move(items)), p};
  ast::ListAttributes attrs;
  // Without the attribute the default start stays. A value that is no 32-bit number, such as
  // "abc", gives 1.
  if (auto start = tag_attribute(chars.substr(tag.start, tag.end - tag.start), "start"))
    attrs.start = parse_int32(trim_white_space(*start)).value_or(1);
  return {Block::ordered_list(attrs, std::move(items)), p};
}

}  // namespace velorin::readers::mediawiki
