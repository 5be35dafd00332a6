// Outline documents through a small tolerant XML tokenizer of their own:
// malformed markup never fails, it degrades (any end tag closes the
// innermost element, unclosed elements end with the input).
#include <algorithm>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ast/unicode.hpp"
#include "core/extensions.hpp"
#include "core/tree_free.hpp"
#include "readers/commonmark/reader.hpp"
#include "readers/html/reader.hpp"
#include "readers/opml/opml.hpp"
#include "readers/xml/entities.hpp"

namespace velorin::readers::opml {
namespace {

constexpr std::string_view kTextKey = "__text";

struct Element {
  std::string name;
  std::map<std::string, std::string, std::less<>> attrs;  // byte order, last duplicate wins
  std::vector<Element> children;

  Element* element() { return this; }
  const std::string* attr(std::string_view key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? nullptr : &it->second;
  }
  const Element* child(std::string_view n) const {
    for (const Element& c : children) {
      if (c.name == n) return &c;
    }
    return nullptr;
  }
};

// Owns the top-level elements and frees any depth without recursion.
struct Forest {
  std::vector<Element> top;
  ~Forest() { core::free_children(top); }
};

bool is_ws(char32_t c) { return unicode::is_white_space(c); }

class Scanner {
 public:
  explicit Scanner(std::u32string cps) : s_(std::move(cps)) {}

  std::size_t end() const { return s_.size(); }
  char32_t at(std::size_t i) const { return s_[i]; }
  bool has(std::size_t i, char32_t c) const { return i < s_.size() && s_[i] == c; }

  // Just past the first occurrence of `pat` at or after `from`, or nullopt.
  std::optional<std::size_t> past(std::size_t from, std::u32string_view pat) const {
    auto k = std::u32string_view(s_).find(pat, from);
    if (k == std::u32string_view::npos) return std::nullopt;
    return k + pat.size();
  }
  std::size_t past_or_end(std::size_t from, std::u32string_view pat) const {
    return past(from, pat).value_or(s_.size());
  }

  std::string utf8(std::size_t b, std::size_t e) const {
    return unicode::to_utf8(std::u32string_view(s_).substr(b, e - b));
  }

  // A processing instruction, comment or other "<!" construct at i: the
  // position after its terminator, nullopt when it has none; a "<" that
  // starts none of them gives i itself.
  std::optional<std::size_t> skip_markup(std::size_t i) const {
    if (has(i + 1, U'?')) return past(i, U"?>");
    if (has(i + 1, U'!')) {
      if (has(i + 2, U'-') && has(i + 3, U'-')) return past(i, U"-->");
      if (is_cdata(i)) return past(i, U"]]>");
      return past(i, U">");
    }
    return i;
  }

  bool is_cdata(std::size_t i) const { return std::u32string_view(s_).substr(i).starts_with(U"<![CDATA["); }

  std::string read_name(std::size_t& p) const {
    std::size_t b = p;
    while (p < s_.size() && !is_ws(s_[p]) && s_[p] != U'/' && s_[p] != U'>') ++p;
    return utf8(b, p);
  }

  // The top level: elements between ignored text and markup.
  std::vector<Element> document() {
    std::vector<Element> top;
    std::size_t i = 0;
    while (i < s_.size()) {
      if (s_[i] != U'<') {
        ++i;
        continue;
      }
      if (has(i + 1, U'?') || has(i + 1, U'!')) {
        auto next = skip_markup(i);
        if (!next) break;
        i = *next;
        continue;
      }
      auto e = parse_element(i);
      if (!e) break;
      top.push_back(std::move(*e));
    }
    return top;
  }

 private:
  enum class Tag { None, Closed, Open };

  // The start tag at p (a "<"): name and attributes. Open means content follows.
  Tag start_tag(std::size_t& p, Element& e) const {
    ++p;
    e.name = read_name(p);
    if (e.name.empty()) {
      p = past_or_end(p, U">");
      return Tag::None;
    }
    for (;;) {
      while (p < s_.size() && is_ws(s_[p])) ++p;
      if (p >= s_.size()) return Tag::Closed;
      if (s_[p] == U'/') {
        p = past_or_end(p, U">");
        return Tag::Closed;
      }
      if (s_[p] == U'>') {
        ++p;
        return Tag::Open;
      }
      std::size_t b = p;
      while (p < s_.size() && !is_ws(s_[p]) && s_[p] != U'/' && s_[p] != U'=' && s_[p] != U'>') ++p;
      if (p == b) {  // a stray "="
        ++p;
        continue;
      }
      std::string name = utf8(b, p);
      std::size_t q = p;
      while (q < s_.size() && is_ws(s_[q])) ++q;
      if (q < s_.size() && s_[q] == U'=') {
        ++q;
        while (q < s_.size() && is_ws(s_[q])) ++q;
        if (q < s_.size() && (s_[q] == U'"' || s_[q] == U'\'')) {
          char32_t mark = s_[q];
          std::size_t vb = q + 1, ve = vb;
          while (ve < s_.size() && s_[ve] != mark) ++ve;
          e.attrs[std::move(name)] = xml_entities::decode_entities(utf8(vb, ve));
          p = ve < s_.size() ? ve + 1 : ve;
          continue;
        }
      }
      // No quoted value: the name stands alone and an unquoted value is
      // read on the next pass as further names.
      e.attrs[std::move(name)] = std::string();
      p = q;
    }
  }

  // One element and its content, nested elements on an explicit stack.
  std::optional<Element> parse_element(std::size_t& p) const {
    struct Open {
      Element e;
      std::string text;
    };
    Element first;
    Tag t = start_tag(p, first);
    if (t == Tag::None) return std::nullopt;
    if (t == Tag::Closed) return first;
    std::vector<Open> stack;
    stack.push_back(Open{std::move(first), {}});
    for (;;) {
      Open& cur = stack.back();
      std::size_t b = p;
      while (p < s_.size() && s_[p] != U'<') ++p;
      if (p > b) cur.text += xml_entities::decode_entities(utf8(b, p));
      bool finish = false;
      if (p >= s_.size()) {
        finish = true;
      } else if (has(p + 1, U'/')) {
        p += 2;
        read_name(p);  // never compared: any end tag closes the innermost element
        p = past_or_end(p, U">");
        finish = true;
      } else if (is_cdata(p)) {
        // Character data written as a section is the element's text as it
        // stands: no entities, and a ">" inside does not end it.
        std::size_t b = p + 9, e = std::u32string_view(s_).find(U"]]>", b);
        if (e == std::u32string_view::npos) e = s_.size();
        cur.text += utf8(b, e);
        p = std::min(e + 3, s_.size());
      } else if (has(p + 1, U'?') || has(p + 1, U'!')) {
        p = skip_markup(p).value_or(s_.size());
      } else {
        Element child;
        Tag ct = start_tag(p, child);
        // A "<" that starts no element: reading resumes right after the
        // skipped tag, its following text kept.
        if (ct == Tag::Closed) cur.e.children.push_back(std::move(child));
        if (ct == Tag::Open) stack.push_back(Open{std::move(child), {}});
      }
      if (!finish) continue;
      Open done = std::move(stack.back());
      stack.pop_back();
      if (!done.text.empty()) done.e.attrs[std::string(kTextKey)] = std::move(done.text);
      if (stack.empty()) return std::move(done.e);
      stack.back().e.children.push_back(std::move(done.e));
      // At the end of the input every open element finishes in turn.
    }
  }

  std::u32string s_;
};

// Words and white space of a metadata field, nothing else applied.
ast::Inlines tokenize_meta(std::string_view text) {
  ast::Inlines out;
  std::u32string cps = unicode::to_utf32(text);
  std::size_t i = 0;
  while (i < cps.size()) {
    std::size_t b = i;
    if (is_ws(cps[i])) {
      bool line = false;
      while (i < cps.size() && is_ws(cps[i])) line |= cps[i] == U'\n' || cps[i] == U'\r', ++i;
      out.push_back(line ? ast::Inline::soft_break() : ast::Inline::space());
    } else {
      while (i < cps.size() && !is_ws(cps[i])) ++i;
      out.push_back(ast::Inline::str(ast::Text(unicode::to_utf8(std::u32string_view(cps).substr(b, i - b)))));
    }
  }
  return out;
}

std::string_view text_of(const Element* e) {
  if (!e) return {};
  const std::string* t = e->attr(kTextKey);
  return t ? std::string_view(*t) : std::string_view();
}

const std::string kNoUrl;

bool is_link_type(std::string_view v) { return is_outline_type(v, "link"); }

// The heading's HTML: the outline's text, or its title when the text is
// missing or empty (feed lists often name a feed by its title alone).
const std::string* heading_text(const Element& e) {
  const std::string* text = e.attr("text");
  if (text && !text->empty()) return text;
  if (const std::string* title = e.attr("title")) return title;
  return text;
}

// A feed outline keeps its addresses and descriptions as the heading's
// attributes, so that they reach the formats that show attributes and come
// back when the outline is written again.
// The value the feed outline keeps under `key`, if any: a title that the
// heading already shows is not repeated.
const std::string* feed_value(const Element& e, const FeedKey& key) {
  const std::string* value = e.attr(key.opml);
  if (value && key.opml == "title" && *value == *heading_text(e)) return nullptr;
  return value;
}

bool has_feed_detail(const Element& e) {
  return std::any_of(std::begin(kFeedKeys), std::end(kFeedKeys),
                     [&](const FeedKey& key) { return feed_value(e, key) != nullptr; });
}

ast::Attr feed_attr(const Element& e, const std::string& type) {
  ast::Attr attr;
  attr.attributes.emplace_back(ast::Text(kFeedTypeKey), ast::Text(type));
  for (const FeedKey& key : kFeedKeys)
    if (const std::string* value = feed_value(e, key))
      attr.attributes.emplace_back(ast::Text(key.carried), ast::Text(*value));
  // The type is kept even alone: the heading stays a feed when written again.
  return attr;
}

// The outline's note, read as markdown, appended to `out`.
core::Result<void> read_note(const Element& e, const core::ReaderOptions& options, commonmark::Budgets& budgets,
                             ast::Blocks& out) {
  const std::string* note = e.attr("_note");
  if (!note) return {};
  auto doc = commonmark::read_markdown(*note, options, budgets);
  if (!doc) return doc.error();
  for (ast::Block& b : doc->blocks) out.push_back(std::move(b));
  return {};
}

// The first outline holding only a note under an empty text is what comes
// before the first heading (the writer puts it there); it reads as its note
// alone, without an empty heading in front.
bool is_leading_note(const Element& e) {
  const std::string* text = e.attr("text");
  const std::string* type = e.attr("type");
  const std::string* note = e.attr("_note");
  // Our writer never writes a blank note there, so a blank one stays a heading.
  const bool blank = !note || note->find_first_not_of(" \t\r\n") == std::string::npos;
  const std::string* title = e.attr("title");
  // Links and feeds that say more than their type stay headings: their
  // address is more than a note.
  const bool addressed =
      type && (is_link_type(*type) || (is_outline_type(*type, "rss") && has_feed_detail(e)));
  return text && text->empty() && (!title || title->empty()) && !blank && e.children.empty() && !addressed;
}

// Every outline below the body as a heading of its depth, its note's blocks
// after it, then its children; other elements end their branch.
core::Result<ast::Blocks> emit_outlines(const std::vector<Element>& outlines, std::size_t input_bytes) {
  core::ReaderOptions note_options;
  note_options.extensions = core::extensions::kMarkdownDefaults;
  note_options.greedy_paragraphs = true;
  // The notes are one conversion: they share the copy and padding budgets.
  auto budgets = commonmark::Budgets::for_input(input_bytes);

  ast::Blocks out;
  struct Frame {
    const Element* e;
    std::int32_t level;
  };
  std::vector<Frame> todo;
  for (auto it = outlines.rbegin(); it != outlines.rend(); ++it) todo.push_back({&*it, 1});
  while (!todo.empty()) {
    Frame f = todo.back();
    todo.pop_back();
    const Element& e = *f.e;
    if (e.name != "outline") continue;
    if (f.e == &outlines.front() && is_leading_note(e)) {
      if (auto note = read_note(e, note_options, budgets, out); !note) return note.error();
      continue;
    }
    ast::Inlines content;
    if (const std::string* text = heading_text(e)) content = smart_inlines(html::parse_inline_fragment(*text));
    ast::Attr attr;
    const std::string* type = e.attr("type");
    const std::string* url = nullptr;
    if (type && is_link_type(*type)) {
      url = e.attr("url");
      if (!url) url = &kNoUrl;
    } else if (type && is_outline_type(*type, "rss")) {
      // The feed's address is where its heading leads, as a link's url is.
      attr = feed_attr(e, *type);
      url = e.attr("xmlUrl");
    }
    if (url) {
      ast::Inline link =
          ast::Inline::link(ast::Attr{}, std::move(content), ast::Target{ast::Text(*url), ast::Text()});
      content.clear();
      content.push_back(std::move(link));
    }
    out.push_back(ast::Block::header(f.level, std::move(attr), std::move(content)));
    if (auto note = read_note(e, note_options, budgets, out); !note) return note.error();
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) todo.push_back({&*it, f.level + 1});
  }
  return out;
}

const Element* find_top(const std::vector<Element>& top, std::string_view name) {
  for (const Element& e : top) {
    if (e.name == name) return &e;
    if (const Element* c = e.child(name)) return c;
  }
  return nullptr;
}

}  // namespace

bool is_outline_type(std::string_view value, std::string_view lower) {
  if (value.size() != lower.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

core::Result<ast::Document> OpmlReader::read(std::string_view input, const core::ReaderOptions&) const {
  Forest forest;
  forest.top = Scanner(unicode::to_utf32(input)).document();
  const Element* head = find_top(forest.top, "head");
  const Element* body = find_top(forest.top, "body");

  ast::Document doc;
  // Outlines without a body around them (the writer's output when it is not
  // standalone) are read where they stand rather than dropped.
  const std::vector<Element>* outlines = &forest.top;
  if (body) outlines = &body->children;
  else if (const Element* root = find_top(forest.top, "opml")) outlines = &root->children;
  auto blocks = emit_outlines(*outlines, input.size());
  if (!blocks) return blocks.error();
  doc.blocks = std::move(*blocks);
  const Element* title = head ? head->child("title") : nullptr;
  const Element* owner = head ? head->child("ownerName") : nullptr;
  const Element* date = head ? head->child("dateModified") : nullptr;
  doc.meta.insert("title", ast::MetaValue::inlines(tokenize_meta(text_of(title))));
  std::vector<ast::MetaValue> authors;
  if (owner) authors.push_back(ast::MetaValue::inlines(tokenize_meta(text_of(owner))));
  doc.meta.insert("author", ast::MetaValue::list(std::move(authors)));
  doc.meta.insert("date", ast::MetaValue::inlines(tokenize_meta(text_of(date))));
  return doc;
}

}  // namespace velorin::readers::opml
