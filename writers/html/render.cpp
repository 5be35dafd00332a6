// Blocks, inlines and notes of the HTML renderer.
#include <optional>
#include <unordered_set>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/plain.hpp"
#include "ast/raw_format.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "highlight/highlighter.hpp"
#include "writers/common/attrs.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/highlight/code_lines.hpp"
#include "writers/html/html.hpp"
#include "writers/html/internal.hpp"

namespace velorin::writers::html {

using namespace std::string_view_literals;

using ast::Block;
using ast::Inline;

// ------------------------------------------------------------ helpers

void append_int(Out& out, std::int64_t v) {
  // The longest value, -9223372036854775808, takes twenty characters, so to_chars cannot run out
  // of room here and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_uint(Out& out, std::uint64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_escaped(Out& out, std::string_view text) { escape_into(out, text, true, true); }

namespace {

bool has_class(const ast::Attr& attr, std::string_view name) {
  return std::any_of(attr.classes.begin(), attr.classes.end(), [&](const ast::Text& c) { return c == name; });
}

// Removes every occurrence of the class and keeps the order of the others. The result is a copy,
// so a caller holds it in a variable of its own for as long as it keeps views of the classes.
ast::Attr without_class(const ast::Attr& attr, std::string_view name) {
  ast::Attr copy;
  copy.identifier = attr.identifier;
  for (const auto& c : attr.classes)
    if (c != name) copy.classes.push_back(c);
  copy.attributes = attr.attributes;
  return copy;
}

// A list item whose first block starts with a ballot box and a space.
const ast::Inlines* task_inlines(const ast::Blocks& item, bool* checked) {
  // The flag is written only on the way to a non-null result, so a caller may pass an
  // uninitialised one but must not read it after null. The returned inlines still begin with the
  // box and the space; list_items skips these two itself.
  if (item.empty()) return nullptr;
  const ast::Inlines* content = nullptr;
  if (auto* p = item.front().get_if<Block::Plain>()) content = &p->content;
  else if (auto* p = item.front().get_if<Block::Para>()) content = &p->content;
  if (!content || content->size() < 2) return nullptr;
  auto* s = (*content)[0].get_if<Inline::Str>();
  // Both ballot boxes take three bytes in UTF-8, so the length check turns away most words before
  // any comparison. A box with text joined to it, without a Space inline between them, is no task.
  if (!s || s->text.size() != 3 || !(*content)[1].is<Inline::Space>()) return nullptr;
  if (s->text == "\u2610") *checked = false;
  else if (s->text == "\u2612") *checked = true;
  else return nullptr;
  return content;
}

// True for a figure that holds one Plain with a single image, when its one-paragraph caption has
// the same plain text as the image's description. The block writer passes this on as the `hidden`
// argument of float_caption, so a screen reader does not read the same words twice.
bool is_implicit_figure(const Block::Figure& fig) {
  if (fig.content.size() != 1) return false;
  auto* plain = fig.content.front().get_if<Block::Plain>();
  if (!plain || plain->content.size() != 1) return false;
  auto* img = plain->content.front().get_if<Inline::Image>();
  if (!img) return false;
  const ast::Blocks& cap = fig.caption->long_caption;
  if (cap.size() != 1) return false;
  const ast::Inlines* text = nullptr;
  if (auto* p = cap.front().get_if<Block::Plain>()) text = &p->content;
  else if (auto* p = cap.front().get_if<Block::Para>()) text = &p->content;
  if (!text) return false;
  return ast::to_plain_text(*text) == ast::to_plain_text(img->content);
}

// The value for the type attribute of an ol element. An empty result means that the caller writes
// no attribute and leaves the numbering to the browser's default.
std::string_view list_type_html5(ast::ListNumberStyle s) {
  switch (s) {
    case ast::ListNumberStyle::Example:
    case ast::ListNumberStyle::Decimal: return "1";
    case ast::ListNumberStyle::LowerRoman: return "i";
    case ast::ListNumberStyle::UpperRoman: return "I";
    case ast::ListNumberStyle::LowerAlpha: return "a";
    case ast::ListNumberStyle::UpperAlpha: return "A";
    default: return {};
  }
}

// The same choice as list_type_html5 but in CSS keywords, because the HTML 4 family gets its
// numbering through a style attribute. A style added to one of the two switches needs its
// counterpart in the other.
std::string_view list_type_html4(ast::ListNumberStyle s) {
  switch (s) {
    case ast::ListNumberStyle::Example:
    case ast::ListNumberStyle::Decimal: return "decimal";
    case ast::ListNumberStyle::LowerRoman: return "lower-roman";
    case ast::ListNumberStyle::UpperRoman: return "upper-roman";
    case ast::ListNumberStyle::LowerAlpha: return "lower-alpha";
    case ast::ListNumberStyle::UpperAlpha: return "upper-alpha";
    default: return {};
  }
}

}  // namespace

// ------------------------------------------------------- attributes

bool is_html4_universal_attribute(std::string_view name) {
  // Besides the listed names, whatever begins with "on" passes, which takes in event handlers such
  // as onclick. The comparison is case-sensitive, so "Title" does not pass.
  if (name == "dir" || name == "lang" || name == "style" || name == "title" || name == "align") return true;
  return name.size() >= 2 && name.substr(0, 2) == "on";
}

// The marker byte stands where a plain space would separate the attributes; tag_has_attribute
// accepts either one before a name. An empty identifier writes nothing, so the caller needs no
// test.
void render_id_into(Out& out, std::string_view identifier) {
  if (identifier.empty()) return;
  out.push_back(MARK_SPACE);
  out.append("id=\""sv);
  append_escaped(out, identifier);
  out.push_back('"');
}

// The attribute is opened at the first class that is not empty and closed only if it was opened.
// Thus {"a", "", "b"} gives class="a b", while a list of empty strings leaves no attribute behind.
void render_class_into(Out& out, const std::vector<ast::Text>& classes) {
  bool first = true;
  for (const auto& c : classes) {
    if (c.empty()) continue;
    if (first) {
      out.push_back(MARK_SPACE);
      out.append("class=\""sv);
      first = false;
    } else {
      out.push_back(' ');
    }
    append_escaped(out, c);
  }
  if (!first) out.push_back('"');
}

namespace {

// Whether the start tag at the end of out (from its last "<"; attribute values
// are escaped, so that is the tag's own) has the attribute `name`.
// Whether the start tag being written may hold "align" in XHTML 1.1: only
// table parts may.
bool aligned_element(std::string_view out) {
  // Takes the run of lower-case letters and digits after the last "<" as the element name and
  // compares it whole: "<td class=" yields "td", and "table" does not match although it begins
  // like "tbody". Text without a "<" counts as no table part.
  std::size_t lt = out.rfind('<');
  if (lt == std::string_view::npos) return false;
  std::string_view tag = out.substr(lt + 1);
  std::size_t end = 0;
  while (end < tag.size() && ((tag[end] >= 'a' && tag[end] <= 'z') || (tag[end] >= '0' && tag[end] <= '9'))) ++end;
  tag = tag.substr(0, end);
  for (std::string_view t : {"td", "th", "tr", "thead", "tbody", "tfoot", "col", "colgroup"})
    if (tag == t) return true;
  return false;
}

// A hit counts only with a separator before it and =" right after it. Text inside a value cannot
// look like that, because quotes are escaped there. Without a "<" the whole of `out` is searched.
bool tag_has_attribute(std::string_view out, std::string_view name) {
  std::size_t lt = out.rfind('<');
  std::string_view tag = lt == std::string_view::npos ? out : out.substr(lt);
  // A failed candidate moves the search on by one byte instead of ending it. Looking for "id" in
  // <a data-id="x" id="y" first meets the tail of data-id, which has a hyphen before it, and then
  // finds the real attribute.
  for (std::size_t p = tag.find(name); p != std::string_view::npos; p = tag.find(name, p + 1)) {
    if (p > 0 && (tag[p - 1] == ' ' || tag[p - 1] == MARK_SPACE) && tag.compare(p + name.size(), 2, "=\"") == 0)
      return true;
  }
  return false;
}

}  // namespace

namespace {

// In the XML flavours a name with a prefix needs its namespace declared, and
// "xmlns" declares one: either makes namespace-aware parsers refuse the page.
// Only the prefixes every such page has declared may stand.
bool namespace_safe(std::string_view name, Flavor flavor) {
  // Html4 is not let through here, so it obeys the same namespace rules as the two EPUB flavours.
  if (flavor == Flavor::Html5 || flavor == Flavor::Slides) return true;
  if (name == "xmlns") return false;
  if (name.find(':') == std::string_view::npos) return true;
  return name == "xml:lang" || (flavor == Flavor::Epub3 && name == "epub:type");
}

}  // namespace

// Writes the pairs into a start tag that is still open, dropping those whose name is already in
// the tag, so the first writer of a name wins. `later` lists names the caller will write after
// this call; pairs with these names are dropped too, since the search cannot see what is not yet
// written. `tag_from` is an offset into out before which the search for the tag does not look.
void render_keyvals_into(Out& out, const std::vector<std::pair<ast::Text, ast::Text>>& pairs, Flavor flavor,
                         std::initializer_list<std::string_view> later, std::size_t tag_from) {
  if (pairs.empty()) return;
  // The tag as it stands before the pairs is searched; names the pairs write
  // are remembered (offsets into out, a set once there are many), so a tag of
  // many attributes is not searched once per attribute.
  std::size_t tag_start = tag_from;
  {
    // The offset found is relative to the part from tag_from on, so it is added to tag_from. When
    // that part has no "<", all of it is taken as the tag.
    std::size_t lt = out.view().substr(tag_from).rfind('<');
    if (lt != std::string_view::npos) tag_start += lt;
  }
  // Fixed before the loop so that the searched text does not grow with each pair written. Names
  // added from here on are found through `written` or `many` instead.
  const std::size_t tag_end = out.size();
  std::optional<bool> aligned;
  // Offset and length of each name, not views, since an append may move the buffer of out and
  // leave views dangling.
  std::vector<std::pair<std::size_t, std::size_t>> written;
  std::unordered_set<std::string> many;
  constexpr std::size_t kScanned = 16;
  // Once `many` has an entry it holds every name written by this call, so `written` need not be
  // looked at any more. The tag as it stood at the start is searched in either case.
  auto seen = [&](std::string_view name) {
    if (tag_has_attribute(out.view().substr(tag_start, tag_end - tag_start), name)) return true;
    if (!many.empty()) return many.count(std::string(name)) > 0;
    for (const auto& [at, n] : written)
      if (out.view().substr(at, n) == name) return true;
    return false;
  };
  std::string prefixed_name;
  for (const auto& [key, value] : pairs) {
    if (key.empty()) continue;
    // EPUB 2 keeps only the universal attributes and the two sizes. "align" passes this test as
    // universal and is then narrowed to table parts by the next one.
    if (flavor == Flavor::Epub2 && !is_html4_universal_attribute(key) && key != "width" && key != "height") continue;
    if (flavor == Flavor::Epub2 && key == "align") {
      // Worked out at the first "align" pair and kept, because the element is the same for all
      // pairs of one call.
      if (!aligned) aligned = aligned_element(out.view().substr(tag_start, tag_end - tag_start));
      if (!*aligned) continue;
    }
    // The helper gives a prefix to put before the key, and an empty one means that the key is
    // written as it is. The two older flavours never prefix.
    std::string_view prefix = flavor == Flavor::Html4 || flavor == Flavor::Epub2
                                  ? std::string_view{}
                                  : common::html_attr::html5_attribute_name(key.view(), value.view());
    // The name check is told whether a prefix will come first, so it must follow the prefix
    // lookup. A key that fails is dropped whole, since a name cannot be repaired by escaping as a
    // value can.
    if (!common::html_attr::is_attribute_name(key.view(), !prefix.empty())) continue;
    std::string_view name = key.view();
    // From here on `name` is the name as it will be written. Duplicates are judged by it, so a key
    // that gains a prefix also meets a pair that spells out the full name. The view points into
    // prefixed_name and is good only until the next pair.
    if (!prefix.empty()) {
      prefixed_name.assign(prefix).append(name);
      name = prefixed_name;
    }
    if (!namespace_safe(name, flavor)) continue;
    if (std::find(later.begin(), later.end(), name) != later.end() || seen(name)) continue;
    out.push_back(MARK_SPACE);
    if (many.empty() && written.size() < kScanned) {
      // The separator is already out and the name is not, so out.size() is exactly the offset at
      // which the name will begin. Moving this past the append would record the wrong text.
      written.emplace_back(out.size(), name.size());
    } else {
      // The seventeenth name finds sixteen in `written`; these are copied into the set together
      // with the new one, and later names go straight to the set. Short tags thus never pay for
      // hashing.
      if (many.empty())
        for (const auto& [at, n] : written) many.emplace(out.view().substr(at, n));
      many.emplace(name);
    }
    out.append(name);
    out.append("=\""sv);
    append_escaped(out, value);
    out.push_back('"');
  }
}

void render_attr_into(Out& out, const ast::Attr& attr, bool class_first, Flavor flavor,
                      std::initializer_list<std::string_view> later) {
  if (attr.identifier.empty() && attr.classes.empty() && attr.attributes.empty()) return;
  // With the identifier written last, the search of the tag cannot see it, so "id" is passed as a
  // later name in place of the caller's list. Without an identifier an "id" pair may stand.
  if (class_first) {
    render_class_into(out, attr.classes);
    // The identifier comes last here and still wins over an "id" pair
    // (class-first callers write nothing after it).
    if (attr.identifier.empty()) render_keyvals_into(out, attr.attributes, flavor, later);
    else render_keyvals_into(out, attr.attributes, flavor, {"id"});
    render_id_into(out, attr.identifier);
  } else {
    // The identifier and the classes are in the tag before the pairs are looked at, so an "id" or
    // "class" pair beside them is dropped as a duplicate. The order of these three calls is what
    // gives them precedence.
    render_id_into(out, attr.identifier);
    render_class_into(out, attr.classes);
    render_keyvals_into(out, attr.attributes, flavor, later);
  }
}

// Opens the container of a float, a div or a figure by flavour. float_close picks its end tag by
// the same test, so the flavour must not change between the two calls. A null attr is allowed and
// gives a bare container.
void State::float_open(Out& out, const ast::Attr* attr) {
  if (is_html4_family(flavor)) {
    // One class attribute: the float's own classes follow "float".
    out.append("<div class=\"float"sv);
    if (attr) {
      for (const auto& c : attr->classes) {
        if (c.empty()) continue;
        out.push_back(' ');
        append_escaped(out, c);
      }
    }
    out.push_back('"');
    if (attr) {
      // The class attribute is already closed at this point, so a "class" pair is dropped by
      // render_keyvals_into and cannot write a second one.
      render_id_into(out, attr->identifier);
      render_keyvals_into(out, attr->attributes, flavor);
    }
  } else {
    out.append("<figure"sv);
    if (attr) render_attr_into(out, *attr, false, flavor);
  }
  out.append(">\n"sv);
}

// `hidden` has an effect only outside the HTML 4 family, where the caption is a figcaption that
// can carry aria-hidden. The caption's blocks are rendered in full either way, so notes inside it
// still get their numbers.
void State::float_caption(Out& out, const ast::Blocks& caption, bool hidden) {
  const bool html4 = is_html4_family(flavor);
  out.append(html4    ? "<div class=\"figcaption\">"sv
             : hidden ? "<figcaption aria-hidden=\"true\">"sv
                      : "<figcaption>"sv);
  blocks(out, caption);
  out.append(html4 ? "</div>"sv : "</figcaption>"sv);
}

// The line break comes first because blocks ends its output without one.
void State::float_close(Out& out) { out.append(is_html4_family(flavor) ? "\n</div>"sv : "\n</figure>"sv); }

// Identifier and classes are kept whole; of the pairs only the universal ones remain. A heading in
// the HTML 4 family therefore loses, for instance, a "width" pair that other elements would go on
// to consider.
ast::Attr heading_attr_html4(const ast::Attr& attr) {
  ast::Attr a;
  a.identifier = attr.identifier;
  a.classes = attr.classes;
  for (const auto& kv : attr.attributes)
    if (is_html4_universal_attribute(kv.first)) a.attributes.push_back(kv);
  return a;
}

void emit_token(Out& out, const hl::Token& token) {
  if (token.kind == hl::TokenKind::Normal) {
    append_escaped(out, token.text);
    return;
  }
  out.append("<span class=\""sv);
  out.append(hl::token_css_class(token.kind));
  out.append("\">"sv);
  append_escaped(out, token.text);
  out.append("</span>"sv);
}

// ----------------------------------------------------------- blocks

template <class F>
void State::nested(F&& fn) {
  // The destructor undoes the increment below on each way out, an exception included, so depth_
  // counts only the levels still open.
  struct Level {
    std::uint32_t& depth;
    ~Level() { --depth; }
  } level{depth_};
  // The stack is looked after only when depth_ is a multiple of four, and the three levels after
  // that call fn directly. What ensure_writer_stack provides therefore has to last for four levels
  // of nesting, which matters when a block or inline writer gains large locals.
  if ((depth_++ & 3) == 0) core::stack::ensure_writer_stack(fn);
  else fn();
}

void State::blocks(Out& out, const ast::Blocks& bs) { blocks_span(out, bs); }

void State::blocks_span(Out& out, std::span<const Block> bs) {
  nested([&] {
    bool wrote = false;
    for (const Block& b : bs) {
      // The separator goes out before it is known whether the block writes anything. If it does
      // not, as with an empty paragraph or raw text of another format, the cursor returns to
      // `mark` and the separator is gone. Three paragraphs "a", empty and "b" give <p>a</p>, one
      // line break and <p>b</p>.
      const std::size_t mark = out.size();
      if (wrote) out.push_back('\n');
      const std::size_t before = out.size();
      block(out, b);
      if (out.size() == before) out.resize(mark);
      else wrote = true;
    }
  });
}

void State::block(Out& out, const Block& b) {
  switch (b.kind()) {
    case Block::Kind::Plain:
      inlines(out, b.as<Block::Plain>().content);
      break;
    case Block::Kind::Para: {
      const auto& c = b.as<Block::Para>().content;
      // Writing nothing at all, not even the tags, is what lets blocks_span take back the line
      // break before this block.
      if (c.empty()) break;
      out.append("<p>"sv);
      inlines(out, c);
      out.append("</p>"sv);
      break;
    }
    case Block::Kind::LineBlock: {
      out.append("<div class=\"line-block\">"sv);
      const auto& lines = b.as<Block::LineBlock>().lines;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.append("<br />\n"sv);
        inlines(out, lines[i]);
      }
      out.append("</div>"sv);
      break;
    }
    case Block::Kind::CodeBlock: {
      const auto& cb = b.as<Block::CodeBlock>();
      code_block(out, *cb.attr, cb.text);
      break;
    }
    case Block::Kind::RawBlock: {
      const auto& rb = b.as<Block::RawBlock>();
      // Raw text of another format leaves no output.
      if (ast::is_html_format(rb.format)) {
        watch_raw(rb.text);
        protect_into(out, rb.text);
      }
      break;
    }
    case Block::Kind::BlockQuote:
      out.append("<blockquote>\n"sv);
      blocks(out, b.as<Block::BlockQuote>().content);
      out.append("\n</blockquote>"sv);
      break;
    case Block::Kind::OrderedList: {
      const auto& ol = b.as<Block::OrderedList>();
      out.append("<ol"sv);
      // XHTML 1.1 has no start attribute: the list counter is reset to the
      // number before the first instead.
      const bool counter = flavor == Flavor::Epub2 && ol.attrs.start != 1;
      if (ol.attrs.start != 1 && !counter) {
        out.append(" start=\""sv);
        append_int(out, ol.attrs.start);
        out.push_back('"');
      }
      // Example lists are numbered like decimal ones, so the class is what tells them apart in the
      // page.
      if (ol.attrs.style == ast::ListNumberStyle::Example) out.append(" class=\"example\""sv);
      if (is_html4_family(flavor)) {
        auto t = list_type_html4(ol.attrs.style);
        if (!t.empty() || counter) {
          out.append(" style=\""sv);
          if (!t.empty()) {
            out.append("list-style-type: "sv);
            out.append(t);
          }
          // The counter steps before the first item shows it, hence one less than the start. A
          // decimal list from 5 in EPUB 2 gets "list-style-type: decimal; counter-reset: list-item
          // 4". Widening comes before the subtraction so that the lowest start of a narrower type
          // cannot overflow.
          if (counter) {
            if (!t.empty()) out.append("; "sv);
            out.append("counter-reset: list-item "sv);
            append_int(out, static_cast<std::int64_t>(ol.attrs.start) - 1);
          }
          out.push_back('"');
        }
      } else {
        auto t = list_type_html5(ol.attrs.style);
        if (!t.empty()) {
          out.append(" type=\""sv);
          out.append(t);
          out.push_back('"');
        }
      }
      out.append(">\n"sv);
      list_items(out, ol.items);
      out.append("\n</ol>"sv);
      break;
    }
    case Block::Kind::BulletList: {
      const auto& items = b.as<Block::BulletList>().items;
      // The list gets its class only when each item is a task, and all_of holds for an empty list,
      // hence the first test. In a mixed list the ul stays plain, but list_items looks at each
      // item by itself and still gives the task items their checkboxes.
      bool task = !items.empty() && std::all_of(items.begin(), items.end(), [](const ast::Blocks& item) {
        bool checked;
        return task_inlines(item, &checked) != nullptr;
      });
      out.append(task ? "<ul class=\"task-list\">\n"sv : "<ul>\n"sv);
      list_items(out, items);
      out.append("\n</ul>"sv);
      break;
    }
    case Block::Kind::DefinitionList: {
      out.append("<dl>"sv);
      for (const auto& item : b.as<Block::DefinitionList>().items) {
        out.append("\n<dt>"sv);
        inlines(out, item.term);
        out.append("</dt>"sv);
        for (const auto& def : item.definitions) {
          out.append("\n<dd>\n"sv);
          blocks(out, def);
          out.append("\n</dd>"sv);
        }
      }
      out.append("\n</dl>"sv);
      break;
    }
    case Block::Kind::Header: {
      const auto& h = b.as<Block::Header>();
      // Levels outside 1 to 6 are drawn to the nearest end, so 0 becomes h1 and 9 becomes h6. This
      // also keeps the tag name to one digit, which the end tag reuses.
      const char digit = static_cast<char>('0' + std::clamp<std::int32_t>(h.level, 1, 6));
      watch_attr(*h.attr);
      out.append("<h"sv);
      out.push_back(digit);
      if (is_html4_family(flavor)) render_attr_into(out, heading_attr_html4(*h.attr), true, flavor);
      else render_attr_into(out, *h.attr, true, flavor);
      out.push_back('>');
      inlines(out, h.content);
      out.append("</h"sv);
      out.push_back(digit);
      out.push_back('>');
      break;
    }
    case Block::Kind::HorizontalRule:
      out.append("<hr />"sv);
      break;
    case Block::Kind::Table:
      table(out, *b.as<Block::Table>().table);
      break;
    case Block::Kind::Figure: {
      const auto& fig = b.as<Block::Figure>();
      const ast::Blocks& cap = fig.caption->long_caption;
      watch_attr(*fig.attr);
      float_open(out, &*fig.attr);
      blocks(out, fig.content);
      // An empty caption leaves no caption element. The line break is written here because the
      // caption goes out after the content and not through the same blocks_span call.
      if (!cap.empty()) {
        out.push_back('\n');
        float_caption(out, cap, is_implicit_figure(fig));
      }
      float_close(out);
      break;
    }
    case Block::Kind::Div: {
      const auto& div = b.as<Block::Div>();
      watch_attr(*div.attr);
      // In EPUB 3 the element itself says "section", so the class is taken off. Other flavours
      // keep the div and the class.
      if (flavor == Flavor::Epub3 && has_class(*div.attr, "section")) {
        out.append("<section"sv);
        render_attr_into(out, without_class(*div.attr, "section"), false, flavor);
        out.append(">\n"sv);
        blocks(out, div.content);
        out.append("\n</section>"sv);
      } else {
        out.append("<div"sv);
        render_attr_into(out, *div.attr, false, flavor);
        out.append(">\n"sv);
        blocks(out, div.content);
        out.append("\n</div>"sv);
      }
      break;
    }
  }
}

void State::list_items(Out& out, const std::vector<ast::Blocks>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back('\n');
    out.append("<li>"sv);
    const ast::Blocks& item = items[i];
    bool checked = false;
    // EPUB 2 has no form controls: its items keep the ballot box as text.
    const ast::Inlines* task = flavor == Flavor::Epub2 ? nullptr : task_inlines(item, &checked);
    if (!task) {
      blocks(out, item);
    } else {
      // A task item always begins with a Plain or a Para, since task_inlines returns null for
      // anything else. The label goes inside the paragraph, and a Plain gets no paragraph tags.
      const bool para = item.front().is<Block::Para>();
      const std::string_view box =
          checked ? "<label><input type=\"checkbox\" checked=\"\" />"sv : "<label><input type=\"checkbox\" />"sv;
      if (para) out.append("<p>"sv);
      out.append(box);
      // Skips the ballot box and the space after it, which the input element replaces. A Para of
      // box, space and "done" becomes <li><p><label><input type="checkbox" checked=""
      // />done</label></p></li> when the box is crossed.
      inlines_span(out, std::span<const Inline>(*task).subspan(2));
      out.append(para ? "</label></p>"sv : "</label>"sv);
      // The first block was written by hand above, so the others follow one by one, each with its
      // own line break.
      for (std::size_t k = 1; k < item.size(); ++k) {
        out.push_back('\n');
        blocks_span(out, std::span<const Block>(item).subspan(k, 1));
      }
    }
    out.append("</li>"sv);
  }
}

void State::code_block(Out& out, const ast::Attr& attr, std::string_view text) {
  // Counted before any return, so plain blocks and blocks with an identifier of their own take a
  // number too. The number in a made-up "cb" identifier is thus the block's place among all code
  // blocks.
  ++code_block_count;
  watch_attr(attr);
  const bool numbered = has_class(attr, "numberLines") || has_class(attr, "number-lines");
  std::optional<std::string_view> lang;
  if (highlighter) {
    // The first class the highlighter knows is the language; known names after it are ordinary
    // classes.
    for (const auto& c : attr.classes) {
      if (highlighter->is_known(c)) {
        lang = c.view();
        break;
      }
    }
  }
  // Without a highlighter the numbering classes have no effect here either. With one, a block that
  // is numbered but has no known language still goes on, so that its lines can be given anchors.
  if (!highlighter || (!lang && !numbered)) {
    out.append("<pre"sv);
    render_attr_into(out, attr, false, flavor);
    out.append("><code>"sv);
    out.push_back(MARK_CHUNK_END);
    append_escaped(out, text);
    out.append("</code></pre>"sv);
    return;
  }

  std::vector<hl::TokenLine> lines;
  if (lang) {
    if (auto hl = highlighter->highlight(*lang, text)) lines = std::move(*hl);
  } else {
    lines = writers::highlight::plain_source_lines(text);
  }

  std::string id;
  // Escaped once here, because the identifier is appended as it stands to the div and to the id
  // and href of each line. Code added below must not escape it again.
  if (!attr.identifier.empty()) {
    id = escape_attr(attr.identifier);
  } else {
    id = "cb";
    id.append(std::to_string(code_block_count));
  }
  const std::int64_t start = numbered ? writers::highlight::start_line(attr) : 1;

  out.append("<div"sv);
  out.push_back(MARK_SPACE);
  out.append("class=\"sourceCode\""sv);
  out.push_back(MARK_SPACE);
  out.append("id=\""sv);
  out.append(id);
  out.push_back('"');
  // The div already has its class and id, so pairs with these names are dropped. The block's own
  // classes go on the pre element, and the code element gets just the language.
  render_keyvals_into(out, attr.attributes, flavor);
  out.push_back('>');

  out.append("<pre"sv);
  out.push_back(MARK_SPACE);
  out.append("class=\"sourceCode"sv);
  if (numbered) out.append(" numberSource"sv);
  for (const auto& c : attr.classes) {
    if (c.empty()) continue;
    out.push_back(' ');
    append_escaped(out, c);
  }
  out.append("\">"sv);

  out.append("<code class=\"sourceCode"sv);
  if (lang) {
    out.push_back(' ');
    append_escaped(out, *lang);
  }
  out.push_back('"');
  if (numbered && start != 1) {
    out.append(" style=\"counter-reset: source-line "sv);
    append_int(out, core::saturating_add(start, -1));
    out.append(";\""sv);
  }
  out.push_back('>');

  // In a numbered block the anchors stay reachable. Otherwise they are taken out of the tab order
  // and, outside the HTML 4 family, hidden from assistive technology, since an empty link has
  // nothing to tell.
  const std::string_view anchor = numbered ? ""sv
                                 : is_html4_family(flavor) ? " tabindex=\"-1\""sv
                                                           : " aria-hidden=\"true\" tabindex=\"-1\""sv;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    // With a start of 10 the third line has i = 2 and gets number 12, so its id is "cb1-12" in a
    // block named "cb1". The index is capped before the cast so it cannot turn negative, and the
    // sum stops at the largest value.
    const std::int64_t line_no =
        core::saturating_add(start, static_cast<std::int64_t>(std::min<std::size_t>(i, std::numeric_limits<std::int64_t>::max())));
    out.append("<span id=\""sv);
    out.append(id);
    out.push_back('-');
    append_int(out, line_no);
    out.append("\"><a href=\"#"sv);
    out.append(id);
    out.push_back('-');
    append_int(out, line_no);
    out.push_back('"');
    out.append(anchor);
    out.append("></a>"sv);
    for (const auto& tok : lines[i]) emit_token(out, tok);
    out.append("</span>"sv);
  }
  out.append("</code></pre></div>"sv);
}

// ---------------------------------------------------------- inlines

void State::inlines(Out& out, const ast::Inlines& xs) { inlines_span(out, xs); }

namespace {

// The text of a Str. Most words are shorter than sixteen bytes and need no
// escape; when the storage of the text holds sixteen bytes, one load both
// checks and copies them.
[[gnu::always_inline]] inline void escape_word(Out& out, const ast::Text& t) {
#if defined(__SSE2__)
  const std::size_t n = t.size();
  // The load reads sixteen bytes whatever the length, so the test is on the capacity of the
  // storage. Bytes past n are leftovers that may hold anything.
  if (n < 16 && t.capacity() >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
    // Marker bytes (unsigned x <= 3), carriage returns and & < >.
    __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(3)), x);
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('<')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('>')));
    // Keeps only the verdicts on the word's own bytes: for n = 5 the mask is 31, the low five
    // bits, and leftovers cannot force the slow path. On success all sixteen bytes are stored but
    // the cursor moves by n, so the next append overwrites the rest.
    if ((static_cast<unsigned>(_mm_movemask_epi8(m)) & ((1u << n) - 1)) == 0) {
      out.append16(x, n);
      return;
    }
  }
#endif
  // Taken by long words, by texts with too little storage and by words with a byte to escape. The
  // test above must cover each byte that escape_into changes with both flags off; otherwise the
  // two paths would give different text.
  escape_into(out, t.view(), false, false);
}

}  // namespace

void State::inlines_span(Out& out, std::span<const Inline> xs) {
  nested([&] {
    for (const Inline& x : xs) {
      // Words and spaces, most of any text, without a call each.
      switch (x.kind()) {
        case Inline::Kind::Str:
          // escape_word does not look for quotes, so it cannot serve when quote_text is set.
          if (quote_text) escape_into(out, x.as<Inline::Str>().text, true, false);
          else escape_word(out, x.as<Inline::Str>().text);
          break;
        case Inline::Kind::Space: out.push_back(MARK_SPACE); break;
        default: inline_(out, x); break;
      }
    }
  });
}

namespace {

// The opening text need not be a whole tag. Callers that put a marker byte between the element
// name and the class write the first part themselves and pass the rest here.
void wrap_inlines(State& st, Out& out, std::string_view open, std::string_view close, const ast::Inlines& c) {
  out.append(open);
  st.inlines(out, c);
  out.append(close);
}

}  // namespace

void title_attr_into(Out& out, std::string_view title) {
  if (title.empty()) return;
  out.push_back(MARK_SPACE);
  out.append("title=\""sv);
  append_escaped(out, title);
  out.push_back('"');
}

void image_into(Out& out, const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target, Flavor flavor) {
  out.append("<img"sv);
  out.push_back(MARK_SPACE);
  out.append(flavor == Flavor::Slides ? "data-src=\""sv : "src=\""sv);
  append_escaped(out, target.url);
  out.push_back('"');
  title_attr_into(out, target.title);
  // The EPUB flavours get an alt attribute even when the description is empty; elsewhere an empty
  // one leaves it out. When alt will be written, "alt" is reserved so that a pair cannot write it
  // twice. When it will not, an empty name is reserved instead, which matches no pair, and an
  // "alt" pair may stand.
  bool with_alt = !alt.empty() || flavor == Flavor::Epub3 || flavor == Flavor::Epub2;
  render_attr_into(out, common::dimensions::normalize_image_attr(attr), false, flavor,
                   {with_alt ? std::string_view("alt") : std::string_view()});
  if (with_alt) {
    out.push_back(MARK_SPACE);
    out.append("alt=\""sv);
    append_escaped(out, ast::to_plain_text(alt));
    out.push_back('"');
  }
  out.append(" />"sv);
}

void State::inline_(Out& out, const Inline& x) {
  switch (x.kind()) {
    // inlines_span handles Str and Space on its own and does not come here for them. These cases
    // serve a direct call, and both places have to write the same output.
    case Inline::Kind::Str:
      escape_into(out, x.as<Inline::Str>().text, quote_text, false);
      break;
    case Inline::Kind::Emph: wrap_inlines(*this, out, "<em>", "</em>", x.as<Inline::Emph>().content); break;
    case Inline::Kind::Underline:
      if (flavor == Flavor::Epub2) {
        // XHTML 1.1 has no u element; EPUB 2 readers reject the chapter.
        out.append("<span"sv);
        out.push_back(MARK_SPACE);
        wrap_inlines(*this, out, "class=\"underline\">", "</span>", x.as<Inline::Underline>().content);
      } else {
        wrap_inlines(*this, out, "<u>", "</u>", x.as<Inline::Underline>().content);
      }
      break;
    case Inline::Kind::Strong:
      wrap_inlines(*this, out, "<strong>", "</strong>", x.as<Inline::Strong>().content);
      break;
    case Inline::Kind::Strikeout:
      wrap_inlines(*this, out, "<del>", "</del>", x.as<Inline::Strikeout>().content);
      break;
    case Inline::Kind::Superscript:
      wrap_inlines(*this, out, "<sup>", "</sup>", x.as<Inline::Superscript>().content);
      break;
    case Inline::Kind::Subscript:
      wrap_inlines(*this, out, "<sub>", "</sub>", x.as<Inline::Subscript>().content);
      break;
    case Inline::Kind::SmallCaps:
      out.append("<span"sv);
      out.push_back(MARK_SPACE);
      wrap_inlines(*this, out, "class=\"smallcaps\">", "</span>", x.as<Inline::SmallCaps>().content);
      break;
    case Inline::Kind::Quoted: {
      const auto& q = x.as<Inline::Quoted>();
      const bool single = q.type == ast::QuoteType::SingleQuote;
      wrap_inlines(*this, out, single ? "\u2018" : "\u201C", single ? "\u2019" : "\u201D", q.content);
      break;
    }
    case Inline::Kind::Cite: {
      const auto& c = x.as<Inline::Cite>();
      if (is_html4_family(flavor)) {
        out.append("<span class=\"citation\">"sv);
      } else {
        out.append("<span class=\"citation\""sv);
        out.push_back(MARK_SPACE);
        out.append("data-cites=\""sv);
        // The identifiers of one citation group are joined with spaces, so two citations "a" and
        // "b" give data-cites="a b". The whole string is escaped in one go afterwards.
        std::string ids;
        for (std::size_t i = 0; i < c.citations.size(); ++i) {
          if (i) ids.push_back(' ');
          ids.append(c.citations[i].id.view());
        }
        append_escaped(out, ids);
        out.append("\">"sv);
      }
      inlines(out, c.content);
      out.append("</span>"sv);
      break;
    }
    case Inline::Kind::Code: {
      const auto& c = x.as<Inline::Code>();
      code_inline(out, *c.attr, c.text);
      break;
    }
    case Inline::Kind::Space: out.push_back(MARK_SPACE); break;
    case Inline::Kind::SoftBreak: out.push_back(MARK_SOFT_BREAK); break;
    case Inline::Kind::LineBreak: out.append("<br />\n"sv); break;
    case Inline::Kind::Math: {
      const auto& m = x.as<Inline::Math>();
      const bool display = m.type == ast::MathType::DisplayMath;
      out.append("<span"sv);
      out.push_back(MARK_SPACE);
      out.append(display ? "class=\"math display\">"sv : "class=\"math inline\">"sv);
      // The delimiters are for a script that finds formulas by scanning the text. With katex set,
      // the bare formula stands in the span.
      if (!katex) out.append(display ? "\\["sv : "\\("sv);
      std::string_view tex = m.text;
      std::size_t from = 0;
      // Each space of the formula becomes a marker byte and the pieces between are escaped, so "a
      // + b" goes out as three pieces and two markers. Two spaces in a row give an empty piece
      // between them and no space is lost.
      while (true) {
        std::size_t sp = tex.find(' ', from);
        append_escaped(out, tex.substr(from, sp == std::string_view::npos ? std::string_view::npos : sp - from));
        if (sp == std::string_view::npos) break;
        out.push_back(MARK_SPACE);
        from = sp + 1;
      }
      if (!katex) out.append(display ? "\\]"sv : "\\)"sv);
      out.append("</span>"sv);
      break;
    }
    case Inline::Kind::RawInline: {
      const auto& r = x.as<Inline::RawInline>();
      if (ast::is_html_format(r.format)) {
        watch_raw(r.text);
        protect_into(out, r.text);
      }
      break;
    }
    case Inline::Kind::Link: {
      const auto& l = x.as<Inline::Link>();
      watch_attr(*l.attr);
      // HTML does not allow an anchor inside an anchor, so an inner link becomes a span. It keeps
      // its attributes and text but loses its target and title.
      if (in_link) {
        out.append("<span"sv);
        render_attr_into(out, *l.attr, false, flavor);
        out.push_back('>');
        inlines(out, l.content);
        out.append("</span>"sv);
        break;
      }
      out.append("<a"sv);
      out.push_back(MARK_SPACE);
      out.append("href=\""sv);
      append_escaped(out, l.target->url);
      out.push_back('"');
      // The href is already in the tag, so an "href" pair is dropped. "title" is reserved only
      // when the target has one, because title_attr_into writes nothing for an empty title and a
      // "title" pair may then stand.
      render_attr_into(out, *l.attr, false, flavor,
                       {l.target->title.empty() ? std::string_view() : std::string_view("title")});
      title_attr_into(out, l.target->title);
      out.push_back('>');
      // This point is reached only with in_link false, so setting it back to false afterwards
      // restores the old value. A note inside the link text clears the flag for its own text and
      // puts it back.
      in_link = true;
      inlines(out, l.content);
      in_link = false;
      out.append("</a>"sv);
      break;
    }
    case Inline::Kind::Image: {
      const auto& img = x.as<Inline::Image>();
      watch_attr(*img.attr);
      image_into(out, *img.attr, img.content, *img.target, flavor);
      break;
    }
    case Inline::Kind::Note:
      note(out, x.as<Inline::Note>().content);
      break;
    case Inline::Kind::Span: {
      const auto& s = x.as<Inline::Span>();
      span(out, *s.attr, s.content);
      break;
    }
  }
}

void State::code_inline(Out& out, const ast::Attr& attr, const ast::Text& text) {
  watch_attr(attr);
  // An index equal to the number of classes means that no language was found.
  std::size_t lang_at = attr.classes.size();
  if (highlighter) {
    for (std::size_t i = 0; i < attr.classes.size(); ++i) {
      if (highlighter->is_known(attr.classes[i])) {
        lang_at = i;
        break;
      }
    }
  }
  if (lang_at == attr.classes.size()) {
    out.append("<code"sv);
    render_attr_into(out, attr, false, flavor);
    out.push_back('>');
    if (quote_text) escape_into(out, text, true, false);
    else escape_word(out, text);
    out.append("</code>"sv);
    return;
  }
  const std::string_view lang = attr.classes[lang_at];
  out.append("<code"sv);
  out.push_back(MARK_SPACE);
  // The language is put right after "sourceCode" and the other classes follow in their order:
  // {"x", "cpp"} with cpp known gives class="sourceCode cpp x".
  out.append("class=\"sourceCode "sv);
  append_escaped(out, lang);
  for (std::size_t i = 0; i < attr.classes.size(); ++i) {
    if (i == lang_at || attr.classes[i].empty()) continue;
    out.push_back(' ');
    append_escaped(out, attr.classes[i]);
  }
  out.push_back('"');
  render_id_into(out, attr.identifier);
  render_keyvals_into(out, attr.attributes, flavor);
  out.push_back('>');
  if (auto lines = highlighter->highlight(lang, text)) {
    for (std::size_t i = 0; i < lines->size(); ++i) {
      if (i) out.push_back('\n');
      for (const auto& tok : (*lines)[i]) emit_token(out, tok);
    }
  }
  out.append("</code>"sv);
}

void State::span(Out& out, const ast::Attr& attr, const ast::Inlines& content) {
  watch_attr(attr);
  // XHTML 1.1 (EPUB 2) has neither u nor mark: such spans stay spans there.
  const bool epub2 = flavor == Flavor::Epub2;
  const bool underlined = !epub2 && has_class(attr, "underline");
  ast::Attr stripped;
  // `stripped` lives in this function and not in the branch, because `working` and the class names
  // taken from it below refer into it.
  if (underlined) stripped = without_class(attr, "underline");
  const ast::Attr& working = underlined ? stripped : attr;

  auto write_content = [&] {
    if (underlined) out.append("<u>"sv);
    inlines(out, content);
    if (underlined) out.append("</u>"sv);
  };
  auto is_element = [epub2](std::string_view c) { return c == "kbd" || c == "dfn" || (c == "mark" && !epub2); };

  std::size_t first = working.classes.size();
  for (std::size_t i = 0; i < working.classes.size(); ++i) {
    if (is_element(working.classes[i])) {
      first = i;
      break;
    }
  }
  // Element names among the classes become nested elements, and the outermost carries the
  // attributes. The classes {"kbd", "dfn"} give <kbd><dfn>text</dfn></kbd>, and an underline goes
  // innermost.
  if (first < working.classes.size()) {
    std::vector<std::string_view> names;
    ast::Attr rest;
    rest.identifier = working.identifier;
    rest.attributes = working.attributes;
    for (std::size_t i = first; i < working.classes.size(); ++i) {
      if (is_element(working.classes[i])) names.push_back(working.classes[i]);
      else rest.classes.push_back(working.classes[i]);
    }
    std::reverse(rest.classes.begin(), rest.classes.end());
    out.push_back('<');
    out.append(names[0]);
    render_attr_into(out, rest, false, flavor);
    out.push_back('>');
    for (std::size_t i = 1; i < names.size(); ++i) {
      out.push_back('<');
      out.append(names[i]);
      out.push_back('>');
    }
    write_content();
    // Closes the elements in reverse order, innermost first. The decrement sits in the condition
    // because the index is unsigned and could not go below zero.
    for (std::size_t i = names.size(); i-- > 0;) {
      out.append("</"sv);
      out.append(names[i]);
      out.push_back('>');
    }
    return;
  }
  // With only the underline to express, the u element is enough and no span is put round it.
  if (underlined && working.empty()) {
    write_content();
    return;
  }
  out.append("<span"sv);
  render_attr_into(out, working, false, flavor);
  out.push_back('>');
  write_content();
  out.append("</span>"sv);
}

// ------------------------------------------------------------ notes

namespace {

// A template because notes are put together both in strings and in an Out. The markers are passed
// among the parts like any other text.
template <class O>
void append_marked(O& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) out.append(p);
}

// Collects the identifiers beginning "fn": only those can meet a note's.
void note_like_id(const ast::Attr& attr, std::unordered_set<std::string>& ids) {
  // The identifier and an "id" pair are both collected, without working out which of them will be
  // written. Setting bit 0x20 folds the case, so "ID" and "Id" count as well.
  if (attr.identifier.view().starts_with("fn"sv)) ids.insert(attr.identifier.str());
  for (const auto& [key, value] : attr.attributes)
    if (key.size() == 2 && (key[0] | 0x20) == 'i' && (key[1] | 0x20) == 'd' && value.view().starts_with("fn"sv))
      ids.insert(value.str());
}

}  // namespace

// Whether `id` may be one a note numbered up to `written` has taken:
// "fn" or "fnref", a number from 1 to `written`, and perhaps a hyphen and a
// suffix.
bool may_be_written_note_id(std::string_view id, std::size_t written) {
  // The id must begin with "fn", since two bytes are removed unchecked. The longer prefix is tried
  // first because "fnref" begins with "fn" too.
  id.remove_prefix(id.starts_with("fnref"sv) ? 5 : 2);
  // Note numbers are written without leading zeros, so "fn0" and "fn01" cannot be theirs.
  if (id.empty() || id[0] < '1' || id[0] > '9') return false;
  std::size_t number = 0, k = 0;
  for (; k < id.size() && id[k] >= '0' && id[k] <= '9'; ++k) {
    // Leaving as soon as the number is past `written` keeps a long run of digits from overflowing.
    // With 12 notes written, "fn12" and "fnref3-2" are possible, while "fn13", "fn3-" and "fn3x"
    // are not.
    if (number > written) return false;
    number = number * 10 + static_cast<std::size_t>(id[k] - '0');
  }
  if (number > written) return false;
  if (k == id.size()) return true;
  if (id[k] != '-' || k + 1 == id.size()) return false;
  for (++k; k < id.size(); ++k)
    if (id[k] < '0' || id[k] > '9') return false;
  return true;
}

template <class List>
void State::reserve_note_ids_of(const List& list, bool after_notes) {
  common::for_each_attr(
      list, [&](const ast::Attr& attr) { note_like_id(attr, found_ids_); },
      [&](std::string_view format, std::string_view text) {
        // Read on from the last piece: a tag may be parted across them.
        if (ast::is_html_format(format)) raw_note_ids_.read(text, false);
      });
  // The iterator is advanced before its node is taken out, because extraction invalidates
  // iterators to that element. The clash test reads the string and so has to come before the move.
  for (auto it = found_ids_.begin(); it != found_ids_.end();) {
    if (after_notes && !notes.empty() && may_be_written_note_id(*it, notes.size())) late_clash_ = true;
    note_like_ids_.insert(std::move(found_ids_.extract(it++).value()));
  }
}

void State::reserve_note_ids_now(const ast::Blocks& blocks) { reserve_note_ids_of(blocks, true); }
void State::reserve_note_ids_now(const ast::Inlines& inlines) { reserve_note_ids_of(inlines, true); }

void State::note(Out& out, const ast::Blocks& blocks_) {
  // The lists reserved for later are read before any of their notes is
  // numbered; notes numbered already (a page's title block) chose their
  // ids against them on their own.
  if (!pending_.empty()) {
    // The list is taken over and emptied first, so later notes do not read it again. Its entries
    // are pointers, one of the two set in each, and the trees behind them must still exist when
    // the first note is rendered.
    const auto lists = std::move(pending_);
    pending_.clear();
    for (const auto& [bs, inl] : lists) {
      if (bs) reserve_note_ids_of(*bs, false);
      else reserve_note_ids_of(*inl, false);
    }
  }
  // The number is reserved before the text is rendered, so a note inside
  // this note's text takes the next number and its entry follows this one.
  const std::size_t slot = notes.size();
  notes.emplace_back();
  std::string n;
  n = std::to_string(slot + 1);
  // The ids of the note ("fn" + key) and of its reference ("fnref" + key).
  std::string key = n;
  // Both identifiers are tested for each key, so the note and its reference end up with the same
  // one. If the document has an id "fn2", the second note gets "2-1", hence "fn2-1" and
  // "fnref2-1". Notes cannot clash with each other, as each key begins with the note's own number.
  auto taken = [&](const std::string& k) {
    return note_like_ids_.contains("fn" + k) || note_like_ids_.contains("fnref" + k);
  };
  if (!note_like_ids_.empty() && taken(key))
    for (std::uint64_t k = 1;; ++k)
      if (std::string c = n + "-" + std::to_string(k); !taken(c)) {
        key = std::move(c);
        break;
      }
  const std::string_view p = flavor == Flavor::Slides ? "#/" : "#";
  const std::string_view sp(&MARK_SPACE, 1);
  // Links in the note's text are links of their own, even when the note
  // stands inside the text of a link. The reference itself is then no
  // anchor: HTML parsers split an anchor nested in another one apart. It
  // keeps its number and the identifier the note's back link points to.
  const bool saved_in_link = in_link;
  in_link = false;
  // The note's text stands in the notes section, not where the note does.
  const bool saved_ids_written = ids_written_;
  ids_written_ = false;

  std::string entry;
  if (flavor == Flavor::Epub3) {
    std::string body;
    {
      // The Out trims the string only when it closes, so the inner scope must end before `body` is
      // read.
      Out b(body);
      blocks(b, blocks_);
    }
    append_marked(entry, {"<aside", sp, "epub:type=\"footnote\"", sp, "role=\"doc-footnote\"", sp, "id=\"fn", key,
                          "\">\n", body, "\n</aside>"});
    if (saved_in_link)
      append_marked(out, {"<span", sp, "class=\"footnote-ref\"", sp, "id=\"fnref", key, "\">", n, "</span>"});
    else
      append_marked(out, {"<a", sp, "href=\"", p, "fn", key, "\"", sp, "class=\"footnote-ref\"", sp, "id=\"fnref", key,
                          "\"", sp, "epub:type=\"noteref\"", sp, "role=\"doc-noteref\">", n, "</a>"});
  } else if (flavor == Flavor::Epub2) {
    // Here the back link carries the note's number and a full stop and is put at the front, since
    // the entries are plain divs and not items of a numbered list.
    std::string back;
    append_marked(back, {"<a", sp, "href=\"", p, "fnref", key, "\"", sp, "class=\"footnote-back\">", n, "</a>. "});
    std::string body;
    {
      Out b(body);
      note_body_epub2(b, blocks_, back);
    }
    append_marked(entry, {"<div", sp, "id=\"fn", key, "\">\n", body, "\n</div>"});
    if (saved_in_link)
      append_marked(out, {"<span", sp, "class=\"footnote-ref\"", sp, "id=\"fnref", key, "\">", n, "</span>"});
    else
      append_marked(out, {"<a", sp, "href=\"", p, "fn", key, "\"", sp, "class=\"footnote-ref\"", sp, "id=\"fnref", key,
                          "\">", n, "</a>"});
  } else {
    const bool roles = flavor != Flavor::Html4;
    std::string back;
    append_marked(back, {"<a", sp, "href=\"", p, "fnref", key, "\"", sp, "class=\"footnote-back\""});
    if (roles) append_marked(back, {sp, "role=\"doc-backlink\""});
    // The second character is a variation selector that asks for the arrow as text and not as an
    // emoji.
    back.append(">\u21A9\uFE0E</a>"sv);

    std::string body_text;
    Out body(body_text);
    // The back link goes inside a closing Plain or Para so that it stands at the end of the last
    // line. After any other block, such as a list, it gets a line to itself.
    const Block* last = blocks_.empty() ? nullptr : &blocks_.back();
    const bool last_plain = last && last->is<Block::Plain>();
    const bool last_para = last && last->is<Block::Para>();
    if (last_plain || last_para) {
      blocks_span(body, std::span<const Block>(blocks_).first(blocks_.size() - 1));
      // The last paragraph is written outside blocks_span, so its separator is added by hand, and
      // only if the earlier blocks wrote something.
      if (!body.empty()) body.push_back('\n');
      if (last_para) {
        body.append("<p>"sv);
        inlines(body, last->as<Block::Para>().content);
        body.append(back);
        body.append("</p>"sv);
      } else {
        inlines(body, last->as<Block::Plain>().content);
        body.append(back);
      }
    } else {
      blocks(body, blocks_);
      if (!body.empty()) body.push_back('\n');
      body.append(back);
    }
    // The body's Out is still open here, so the text is read through view() and not from
    // body_text, whose length is not yet trimmed.
    append_marked(entry, {"<li", sp, "id=\"fn", key, "\">", body.view(), "</li>"});
    if (saved_in_link) {
      append_marked(out, {"<sup", sp, "class=\"footnote-ref\"", sp, "id=\"fnref", key, "\">", n, "</sup>"});
    } else {
      append_marked(out, {"<a", sp, "href=\"", p, "fn", key, "\"", sp, "class=\"footnote-ref\"", sp, "id=\"fnref", key,
                          "\""});
      if (roles) append_marked(out, {sp, "role=\"doc-noteref\""});
      append_marked(out, {"><sup>", n, "</sup></a>"});
    }
  }
  in_link = saved_in_link;
  // At this point ids_written_ speaks only of this note's text. It is folded into ids_in_notes_
  // and the surrounding value is put back, which also works for a note inside a note.
  ids_in_notes_ = ids_in_notes_ || ids_written_;
  ids_written_ = saved_ids_written;
  // Stored by index, because notes inside this text may have grown the vector and a reference from
  // before would dangle. Until now the slot held an empty string.
  notes[slot] = std::move(entry);
}

void State::note_body_epub2(Out& body, const ast::Blocks& bs, std::string_view back_link) {
  // The back link ends in a space that parts it from the text. Where it stands alone in a
  // paragraph there is nothing to part, so a trimmed view is used.
  std::string_view trimmed = back_link;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\n'))
    trimmed.remove_suffix(1);
  auto rest = [&] {
    if (bs.size() > 1) {
      body.push_back('\n');
      blocks_span(body, std::span<const Block>(bs).subspan(1));
    }
  };
  // A note without blocks still gets a paragraph with its link. One that begins with, say, a code
  // block gets the link in a paragraph of its own before all its blocks.
  if (bs.empty()) {
    append_marked(body, {"<p>", trimmed, "</p>\n"});
  } else if (auto* plain = bs.front().get_if<Block::Plain>()) {
    body.append(back_link);
    inlines(body, plain->content);
    rest();
  } else if (auto* para = bs.front().get_if<Block::Para>()) {
    body.append("<p>"sv);
    body.append(back_link);
    inlines(body, para->content);
    body.append("</p>"sv);
    rest();
  } else {
    append_marked(body, {"<p>", trimmed, "</p>\n"});
    blocks(body, bs);
  }
}

void State::watch_attr(const ast::Attr& attr) {
  if (!section_has_id()) return;
  constexpr std::string_view stem = "footnotes"sv;
  // Compared by prefix because names such as "footnotes-2" matter too: push_footnote_section may
  // need a numbered name. A new case that writes an Attr has to call this function, or an id
  // inside a note can be missed when the section's id is chosen.
  if (attr.identifier.view().starts_with(stem)) ids_written_ = true;
  for (const auto& [key, value] : attr.attributes)
    if (key.size() == 2 && (key[0] | 0x20) == 'i' && (key[1] | 0x20) == 'd' && value.view().starts_with(stem))
      ids_written_ = true;
}

// Any "<" counts as a possible id, without looking into the tag. A false alarm costs only a
// reading of the notes, while a miss could let the section repeat an id.
void State::watch_raw(std::string_view text) {
  // Raw HTML without a tag can only go on with one begun before it, and
  // the reading then stands inside that tag.
  if (section_has_id() && std::memchr(text.data(), '<', text.size())) ids_written_ = true;
}

void State::push_footnote_section(Out& out) {
  // To be called after the content has been rendered, since rendering fills `notes`. Without notes
  // nothing is written, not even an empty section.
  if (notes.empty()) return;
  const std::string_view sp(&MARK_SPACE, 1);
  std::string id = "footnotes";
  if (section_has_id()) {
    // The notes themselves stand in the section, read from its start.
    if (ids_in_notes_) {
      section_ids_.restart();
      // The entries are read as the section will hold them, each followed by a line break, which
      // is either the separator or the start of the closing text.
      for (const std::string& entry : notes) {
        section_ids_.read(entry, true);
        section_ids_.read("\n"sv, true);
      }
    }
    // Zero means that plain "footnotes" is free. Any other number is appended, so 2 gives
    // "footnotes-2".
    if (const std::uint64_t free = section_ids_.least_free()) {
      id.push_back('-');
      id.append(std::to_string(free));
    }
  }
  // Set in the same case as the opening tags, so the two must be changed together. The entries of
  // Html5, Slides and Html4 are li elements and need the ol; those of the EPUB flavours are not
  // and stand directly in the container.
  std::string_view close;
  switch (flavor) {
    case Flavor::Html5:
    case Flavor::Slides:
      append_marked(out, {"\n<section", sp, "id=\"", id, "\"", sp, "class=\"footnotes footnotes-end-of-document\"", sp,
                          "role=\"doc-endnotes\">\n<hr />\n<ol>\n"});
      close = "\n</ol>\n</section>";
      break;
    case Flavor::Html4:
      append_marked(out, {"\n<div", sp, "class=\"footnotes footnotes-end-of-document\">\n<hr />\n<ol>\n"});
      close = "\n</ol>\n</div>";
      break;
    case Flavor::Epub3:
      append_marked(out, {"\n<section", sp, "id=\"", id, "\"", sp, "class=\"footnotes footnotes-end-of-document\"", sp,
                          "epub:type=\"footnotes\">\n<hr />\n"});
      close = "\n</section>";
      break;
    case Flavor::Epub2:
      append_marked(out, {"\n<div", sp, "class=\"footnotes footnotes-end-of-document\">\n<hr />\n"});
      close = "\n</div>";
      break;
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(notes[i]);
  }
  out.append(close);
}

}  // namespace velorin::writers::html
