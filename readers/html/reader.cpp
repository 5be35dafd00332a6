#include "readers/html/reader.hpp"

#include <algorithm>
#include <map>

#include "readers/html/convert.hpp"
#include "readers/html/helpers.hpp"
#include "readers/html/notes.hpp"
#include "readers/html/tokenize.hpp"

namespace velorin::readers::html {
namespace {

std::size_t count_nodes(std::span<const tree::Node> top) {
  std::size_t n = 0;
  std::vector<std::span<const tree::Node>> stack{top};
  while (!stack.empty()) {
    std::span<const tree::Node> list = stack.back();
    stack.pop_back();
    n += list.size();
    for (const tree::Node& node : list)
      if (const tree::Element* e = node.element(); e && !e->children.empty()) stack.push_back(e->children);
  }
  return n;
}

// Whether a node outside the body is something a browser shows: it moves
// text and elements met before the body, after it or outside the "html"
// element into the body, and head elements into the head. White space
// joins the body as well once something shown stands before it, where it
// parts the words around it ("page one</html>\n<html>page two",
// "x<html>\n<body>a"); before anything shown it is dropped.
bool shown_outside_body(const tree::Node& n, bool after_shown) {
  if (const tree::Text* t = n.text())
    return after_shown ? !t->text.empty() : t->text.find_first_not_of(" \t\n\f\r") != std::string_view::npos;
  const tree::Element* e = n.element();
  if (!e || e->stray_end) return false;
  for (std::string_view head_only : {"head", "title", "script", "style", "meta", "link", "base", "template"})
    if (e->name == head_only) return false;
  return true;
}

}  // namespace

std::string_view normalize(std::string_view text, std::string& storage) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.find('\r') == std::string_view::npos) return text;
  storage.assign(text);
  convert::helpers::line_feeds(storage);
  return storage;
}

tree::Located tree::locate(const Tree& top) {
  std::span<const Node> list = top;
  // What stands beside each "html" element looked through, outermost first.
  std::vector<std::pair<std::span<const Node>, std::span<const Node>>> around;
  for (bool found = true; found;) {
    found = false;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (const Element* e = list[i].element(); e && !e->stray_end && e->name == "html") {
        around.emplace_back(list.first(i), list.subspan(i + 1));
        list = e->children;
        found = true;
        break;
      }
  }
  const Element* head = nullptr;
  const Element* body = nullptr;
  for (const Node& n : list) {
    const Element* e = n.element();
    // A stray </body> or </head> marks no element: taking it for the body
    // would drop the whole page before it.
    if (!e || e->stray_end) continue;
    if (!head && e->name == "head") head = e;
    if (!body && e->name == "body") body = e;
  }
  Located out;
  // The head's tags may stand without a head around them (the head's start
  // and end tags are optional): a title or meta outside the body is the
  // head's, as it is to a browser. (The page's title is its first "title",
  // wherever it stands: the metadata takes that one alone.) A meta key met after the
  // page's first shown content (the body's start, whether tagged or not)
  // only fills in what the page did not say before it, a head written there
  // included, and the first of them counts: a later key replaces an earlier
  // one, so they go first, last first. A stray end tag names no element.
  bool past_body = false;
  for (const auto& [before, after] : around)
    for (const Node& n : before) past_body = past_body || shown_outside_body(n, false);
  std::vector<const Node*> before_body;
  auto take = [&](const Node& n) {
    const Element* e = n.element();
    if (e && e->stray_end) return;
    (past_body ? out.head : before_body).push_back(&n);
  };
  for (const Node& n : list) {
    const Element* e = n.element();
    if (!e || e->stray_end) {
      past_body = past_body || shown_outside_body(n, false);
      continue;
    }
    if (e == head) {
      for (const Node& c : e->children) take(c);
    } else if (e->name == "title" || e->name == "meta") {
      take(n);
    } else {
      past_body = past_body || e == body || shown_outside_body(n, false);
    }
  }
  std::reverse(out.head.begin(), out.head.end());
  out.head.insert(out.head.end(), before_body.begin(), before_body.end());
  bool shown = false;  // something shown is in the body already
  auto outside = [&out, &shown](std::span<const Node> span, bool after_body) {
    for (const Node& n : span)
      if (shown_outside_body(n, after_body || shown)) {
        out.body.push_back(&n);
        shown = true;
      }
  };
  for (const auto& [before, after] : around) outside(before, false);
  // A head written after shown content stands inside the body to a
  // browser: its white space parts the words around it ("x<head>\n...a").
  auto head_spaces = [&out](const Element& e) {
    for (const Node& c : e.children)
      if (const Text* t = c.text(); t && !t->text.empty()) out.body.push_back(&c);
  };
  if (body) {
    // Text after "</body>" or between the head and the body is the body's
    // in a browser, and a second "body" element's content joins the first.
    past_body = false;
    for (const Node& n : list) {
      const Element* e = n.element();
      if (e && !e->stray_end && e->name == "body") {
        for (const Node& c : e->children) out.body.push_back(&c);
        past_body = true;
      } else if (shown_outside_body(n, past_body || shown)) {
        out.body.push_back(&n);
        shown = true;
      } else if (e && !e->stray_end && e->name == "head" && (past_body || shown)) {
        head_spaces(*e);
      }
    }
  } else {
    const char* page_title = top.marks().title_name;
    for (const Node& n : list) {
      const Element* e = n.element();
      // A title after shown content, or put before a table, stands in the
      // body to a browser; the page's title is the metadata's alone.
      const bool body_title = e && !e->stray_end && (shown || e->fostered) && e->name.data() != page_title;
      if (!e || (e->name != "head" && (e->name != "title" || body_title))) {
        out.body.push_back(&n);
        shown = shown || shown_outside_body(n, false);
      } else if (e->name == "head" && !e->stray_end && shown) {
        head_spaces(*e);
      }
    }
  }
  for (auto it = around.rbegin(); it != around.rend(); ++it) outside(it->second, true);
  return out;
}

ast::MetaMap convert::extract_meta(std::span<const tree::Node* const> head, const tree::Tree::Marks& marks) {
  ast::MetaMap meta;
  auto title = [&meta, &marks] {
    ast::Inlines content;
    helpers::push_text(content, marks.title);
    meta.insert("title", ast::MetaValue::inlines(helpers::trim_inlines(std::move(content))));
  };
  auto is_title = [&marks](const tree::Node* n) {
    const tree::Element* e = n->element();
    return e && e->name.data() == marks.title_name && e->name == "title";
  };
  // A title standing in the body (before any other) still names the page;
  // a meta named "title" may say otherwise after it.
  if (marks.title_name && std::none_of(head.begin(), head.end(), is_title)) title();
  for (const tree::Node* n : head) {
    const tree::Element* e = n->element();
    if (!e || e->stray_end) continue;
    if (e->name == "title") {
      if (is_title(n)) title();
    } else if (e->name == "meta") {
      auto name = tree::attr_value(*e, "name");
      auto content = tree::attr_value(*e, "content");
      if (!name || name->empty() || !content) continue;
      ast::Inlines value;
      helpers::push_text(value, *content);
      meta.insert(ast::Text(*name), ast::MetaValue::inlines(std::move(value)));
    }
  }
  return meta;
}

ast::Inlines convert::inlines_from_nodes(std::span<const tree::Node> nodes) {
  Converter conv(core::Extensions{}, true);
  ast::Inlines out;
  for (const tree::Node& n : nodes) conv.append_inline(out, n);
  return helpers::trim_inlines(std::move(out));
}

ast::Inlines parse_inline_fragment(std::string_view text) {
  std::string storage;
  std::string_view norm = normalize(text, storage);
  tree::Tree nodes = tree::parse(norm);
  return convert::inlines_from_nodes(nodes);
}

core::Result<ast::Document> HtmlReader::read(std::string_view input, const core::ReaderOptions& options) const {
  std::string storage;
  std::string_view norm = normalize(input, storage);
  tree::Tree top = tree::parse(norm);
  auto [head, body] = tree::locate(top);

  convert::Converter conv(options.extensions, false, input.size());
  conv.set_marks(top.marks());
  conv.reserve_page_ids(top.named());
  // Most pages have no endnotes: their tree is not walked for them.
  std::map<std::string, const tree::Element*, std::less<>> note_items;
  if (top.marks().endnotes) {
    std::vector<std::string> targets;
    for (const tree::Node* n : body) notes::collect_from_node(*n, false, note_items, targets);
    // Only a note a reference reaches is read ahead: the identifiers in
    // one read for nothing would be lost to the page.
    auto used = notes::referenced(note_items, targets);
    // What the endnotes leave out holds no identifier.
    std::vector<const tree::Attribute*> left_out;
    for (const tree::Node* n : body) notes::left_out(*n, used, left_out);
    conv.leave_out(std::move(left_out));
    conv.index_notes(used, count_nodes(top));
  }

  ast::Document doc;
  doc.meta = convert::extract_meta(head, top.marks());
  doc.blocks = conv.blocks(body, convert::ParaRule::Full);
  return doc;
}

}  // namespace velorin::readers::html
