// What XHTML chapters can hold: identifiers that are XML names (EPUB 2
// validates them against its DTD), and raw HTML only when it is
// well-formed XML, since reading systems refuse a chapter that is not.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/stack.hpp"
#include "core/walk.hpp"
#include "writers/epub/epub.hpp"

namespace velorin::writers::epub {

namespace {

using ast::Block;
using ast::Inline;

// ---------------------------------------------------------------- walking

// Calls on_attr for every attribute set of the tree, on_inlines for every
// inline list and on_blocks for every block list (before its blocks are
// visited), each once, depth first.
template <class A, class L, class B>
struct TreeWalk {
  A on_attr;
  L on_inlines;
  B on_blocks;

  void blocks(ast::Blocks& bs) {
    core::stack::ensure_writer_stack([&] {
      on_blocks(bs);
      for (Block& b : bs) block(b);
    });
  }

  void inlines(ast::Inlines& xs) {
    core::stack::ensure_writer_stack([&] {
      on_inlines(xs);
      for (Inline& x : xs) {
        if (auto* c = x.get_if<Inline::Code>()) on_attr(*c->attr);
        if (auto* l = x.get_if<Inline::Link>()) on_attr(*l->attr);
        if (auto* i = x.get_if<Inline::Image>()) on_attr(*i->attr);
        if (auto* s = x.get_if<Inline::Span>()) on_attr(*s->attr);
        if (auto* n = x.get_if<Inline::Note>()) blocks(n->content);
        if (ast::Inlines* children = x.children()) inlines(*children);
      }
    });
  }

  void rows(std::vector<ast::Row>& rs) {
    for (ast::Row& r : rs) {
      on_attr(r.attr);
      for (ast::Cell& c : r.cells) {
        on_attr(c.attr);
        blocks(c.content);
      }
    }
  }

  void block(Block& b) {
    if (auto* p = b.get_if<Block::Plain>()) return inlines(p->content);
    if (auto* p = b.get_if<Block::Para>()) return inlines(p->content);
    if (auto* l = b.get_if<Block::LineBlock>()) {
      for (ast::Inlines& line : l->lines) inlines(line);
      return;
    }
    if (auto* c = b.get_if<Block::CodeBlock>()) return on_attr(*c->attr);
    if (auto* q = b.get_if<Block::BlockQuote>()) return blocks(q->content);
    if (auto* o = b.get_if<Block::OrderedList>()) {
      for (ast::Blocks& item : o->items) blocks(item);
      return;
    }
    if (auto* u = b.get_if<Block::BulletList>()) {
      for (ast::Blocks& item : u->items) blocks(item);
      return;
    }
    if (auto* d = b.get_if<Block::DefinitionList>()) {
      for (auto& item : d->items) {
        inlines(item.term);
        for (ast::Blocks& def : item.definitions) blocks(def);
      }
      return;
    }
    if (auto* h = b.get_if<Block::Header>()) {
      on_attr(*h->attr);
      return inlines(h->content);
    }
    if (auto* t = b.get_if<Block::Table>()) {
      ast::Table& table = *t->table;
      on_attr(table.attr);
      if (table.caption.short_caption) inlines(*table.caption.short_caption);
      blocks(table.caption.long_caption);
      on_attr(table.head.attr);
      rows(table.head.rows);
      for (ast::TableBody& body : table.bodies) {
        on_attr(body.attr);
        rows(body.head);
        rows(body.body);
      }
      on_attr(table.foot.attr);
      return rows(table.foot.rows);
    }
    if (auto* f = b.get_if<Block::Figure>()) {
      on_attr(*f->attr);
      if (f->caption->short_caption) inlines(*f->caption->short_caption);
      blocks(f->caption->long_caption);
      return blocks(f->content);
    }
    if (auto* d = b.get_if<Block::Div>()) {
      on_attr(*d->attr);
      return blocks(d->content);
    }
  }
};

template <class A, class L, class B>
void walk_tree(ast::Blocks& blocks, A on_attr, L on_inlines, B on_blocks) {
  TreeWalk<A, L, B>{std::move(on_attr), std::move(on_inlines), std::move(on_blocks)}.blocks(blocks);
}

void no_attr(ast::Attr&) {}
void no_inlines(ast::Inlines&) {}
void no_blocks(ast::Blocks&) {}

// ------------------------------------------------------------ identifiers

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// XML names without colons, as far as ASCII goes; other characters are
// letters of some script here and pass.
bool name_start(unsigned char c) { return ascii_letter(c) || c == '_' || c >= 0x80; }
bool name_char(unsigned char c) {
  return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_xml_name(std::string_view id) {
  if (id.empty() || !name_start(static_cast<unsigned char>(id.front()))) return false;
  for (unsigned char c : id)
    if (!name_char(c)) return false;
  return true;
}

// "1-update" becomes "x1-update"; other characters a name cannot hold
// become "_".
std::string xml_name_for(std::string_view id) {
  std::string out;
  out.reserve(id.size() + 1);
  if (!name_start(static_cast<unsigned char>(id.front()))) out += 'x';
  for (unsigned char c : id) out += name_char(c) ? static_cast<char>(c) : '_';
  return out;
}

// ------------------------------------------------------------- raw HTML

bool is_raw_html(std::string_view format) { return format == "html" || format == "html5" || format == "html4"; }

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads an XML name at `i`; false when there is none.
bool read_name(std::string_view s, std::size_t& i, std::string_view* name) {
  std::size_t start = i;
  if (i >= s.size() || !(name_start(static_cast<unsigned char>(s[i])) || s[i] == ':')) return false;
  while (i < s.size() && (name_char(static_cast<unsigned char>(s[i])) || s[i] == ':')) ++i;
  if (name) *name = s.substr(start, i - start);
  return true;
}

// An entity or character reference at `i` (just after "&"): the five XML
// entities and numeric references only, since XHTML chapters declare no
// others.
bool read_reference(std::string_view s, std::size_t& i) {
  std::size_t semi = s.find(';', i);
  if (semi == std::string_view::npos || semi - i > 10) return false;
  std::string_view ref = s.substr(i, semi - i);
  i = semi + 1;
  if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") return true;
  if (ref.size() < 2 || ref[0] != '#') return false;
  std::uint32_t value = 0;
  bool hex = ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  for (char c : digits) {
    std::uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
    else return false;
    value = value * (hex ? 16 : 10) + d;
    if (value > 0x10FFFF) return false;
  }
  return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
         (value >= 0xE000 && value <= 0xFFFD) || value >= 0x10000;
}

// Whether the text is well-formed XML content: balanced tags, quoted and
// unique-enough attributes, known references, closed comments. One pass,
// the open tags on a stack.
bool well_formed_fragment(std::string_view s) {
  std::vector<std::string_view> open;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '&') {
      ++i;
      if (!read_reference(s, i)) return false;
      continue;
    }
    if (c != '<') {
      if (c == '>' && i >= 2 && s.substr(i - 2, 2) == "]]") return false;
      ++i;
      continue;
    }
    if (s.substr(i, 4) == "<!--") {
      std::size_t end = s.find("--", i + 4);
      if (end == std::string_view::npos || s.substr(end, 3) != "-->") return false;
      i = end + 3;
      continue;
    }
    if (s.substr(i, 9) == "<![CDATA[") {
      std::size_t end = s.find("]]>", i + 9);
      if (end == std::string_view::npos) return false;
      i = end + 3;
      continue;
    }
    if (s.substr(i, 2) == "</") {
      i += 2;
      std::string_view name;
      if (!read_name(s, i, &name)) return false;
      while (i < s.size() && xml_space(s[i])) ++i;
      if (i >= s.size() || s[i] != '>' || open.empty() || open.back() != name) return false;
      open.pop_back();
      ++i;
      continue;
    }
    ++i;
    std::string_view name;
    if (!read_name(s, i, &name)) return false;
    for (;;) {
      bool spaced = false;
      while (i < s.size() && xml_space(s[i])) {
        ++i;
        spaced = true;
      }
      if (i >= s.size()) return false;
      if (s[i] == '>') {
        open.push_back(name);
        ++i;
        break;
      }
      if (s.substr(i, 2) == "/>") {
        i += 2;
        break;
      }
      if (!spaced || !read_name(s, i, nullptr)) return false;
      while (i < s.size() && xml_space(s[i])) ++i;
      if (i >= s.size() || s[i] != '=') return false;
      ++i;
      while (i < s.size() && xml_space(s[i])) ++i;
      if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return false;
      char quote = s[i++];
      while (i < s.size() && s[i] != quote) {
        if (s[i] == '<') return false;
        if (s[i] == '&') {
          ++i;
          if (!read_reference(s, i)) return false;
        } else {
          ++i;
        }
      }
      if (i >= s.size()) return false;
      ++i;
    }
  }
  return open.empty();
}

// What raw HTML in a chapter may not hold: alignment (obsolete in EPUB 3,
// only on table parts in EPUB 2), and in EPUB 2 elements newer than
// XHTML 1.1, whose tags go and content stays.
bool table_part(std::string_view element) {
  for (std::string_view t : {"td", "th", "tr", "thead", "tbody", "tfoot", "col", "colgroup"})
    if (element == t) return true;
  return false;
}

bool outside_the_document(std::string_view u);

// A raw link to a file beside the document loses its target, as other
// such links do.
bool drop_attribute(std::string_view element, std::string_view attribute, std::string_view value,
                    Version version) {
  if (element == "a" && attribute == "href") return outside_the_document(value);
  if (attribute != "align" && attribute != "valign") return false;
  return version == kEpub3 || !table_part(element);
}

bool drop_element(std::string_view element, Version version) {
  if (version == kEpub3) return false;
  for (std::string_view t : {"details", "summary", "video", "audio", "source", "picture", "section", "article",
                             "aside", "nav", "header", "footer", "figure", "figcaption", "main", "mark", "time"})
    if (element == t) return true;
  return false;
}

// The well-formed fragment with those attributes and tags taken out;
// anything it cannot read is copied as it stands.
std::string fit_fragment(std::string_view s, Version version) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) lt = s.size();
    out.append(s.substr(i, lt - i));
    i = lt;
    if (i >= s.size()) break;
    for (std::string_view open : {"<!--", "<![CDATA[", "<?"}) {
      if (s.substr(i, open.size()) != open) continue;
      std::string_view close = open == "<!--" ? "-->" : open == "<?" ? "?>" : "]]>";
      std::size_t end = s.find(close, i);
      end = end == std::string_view::npos ? s.size() : end + close.size();
      out.append(s.substr(i, end - i));
      i = end;
      break;
    }
    if (i >= s.size() || s[i] != '<') continue;
    std::size_t j = i + 1;
    const bool closing = j < s.size() && s[j] == '/';
    if (closing) ++j;
    std::string_view name;
    if (!read_name(s, j, &name)) {
      out += '<';
      ++i;
      continue;
    }
    std::size_t gt = j;
    std::string tag = std::string(s.substr(i, j - i));
    // Attributes, each kept or dropped whole.
    bool ok = true;
    for (;;) {
      std::size_t space = gt;
      while (gt < s.size() && xml_space(s[gt])) ++gt;
      if (gt >= s.size()) {
        ok = false;
        break;
      }
      if (s[gt] == '>' || s.substr(gt, 2) == "/>") {
        tag.append(s.substr(space, gt - space));
        std::size_t end = s[gt] == '>' ? gt + 1 : gt + 2;
        tag.append(s.substr(gt, end - gt));
        gt = end;
        break;
      }
      std::string_view attribute;
      std::size_t k = gt;
      if (!read_name(s, k, &attribute)) {
        ok = false;
        break;
      }
      while (k < s.size() && xml_space(s[k])) ++k;
      std::string_view value;
      if (k < s.size() && s[k] == '=') {
        ++k;
        while (k < s.size() && xml_space(s[k])) ++k;
        if (k >= s.size() || (s[k] != '"' && s[k] != '\'')) {
          ok = false;
          break;
        }
        std::size_t q = s.find(s[k], k + 1);
        if (q == std::string_view::npos) {
          ok = false;
          break;
        }
        value = s.substr(k + 1, q - k - 1);
        k = q + 1;
      }
      if (!drop_attribute(name, attribute, value, version)) tag.append(s.substr(space, k - space));
      gt = k;
    }
    if (!ok) {
      out.append(s.substr(i));
      break;
    }
    if (!drop_element(name, version)) out += tag;
    i = gt;
  }
  return out;
}

// ------------------------------------------------------------------ links

// "scheme:" in front, the scheme a letter then letters, digits, "+", "-"
// or ".".
bool has_scheme(std::string_view u) {
  if (u.empty() || !ascii_letter(static_cast<unsigned char>(u.front()))) return false;
  for (std::size_t i = 1; i < u.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    if (c == ':') return true;
    if (!(ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

// A relative reference to a file beside the document ("INSTALL.md",
// "doc/x.html"): the book holds no such file.
bool outside_the_document(std::string_view u) {
  return !u.empty() && u.front() != '#' && !has_scheme(u) && u.substr(0, 2) != "//";
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool uri_char(unsigned char c) {
  if (ascii_letter(c) || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// The target as a URI: spaces, quotes, non-ASCII bytes, a stray "%" and
// any "#" after the first percent-encoded; a target that already is one
// comes back unchanged.
std::string as_uri(std::string_view u) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(u.size());
  bool fragment = false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    bool keep = uri_char(c) && !(c == '#' && fragment);
    if (c == '%') keep = i + 2 < u.size() && hex_digit(u[i + 1]) && hex_digit(u[i + 2]);
    if (c == '#') fragment = true;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

void fit_raw_html(ast::Blocks& blocks, Version version) {
  auto fit = [&](const ast::Format& format, ast::Text& text) {
    if (!is_raw_html(format.view())) return;
    std::string fitted = fit_fragment(text.view(), version);
    if (fitted != text.view()) text = ast::Text(std::move(fitted));
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        for (Inline& x : xs)
          if (auto* r = x.get_if<Inline::RawInline>()) fit(r->format, r->text);
      },
      [&](ast::Blocks& bs) {
        for (Block& b : bs)
          if (auto* r = b.get_if<Block::RawBlock>()) fit(r->format, r->text);
      });
}

bool shows_remote_resource(std::string_view page) {
  for (std::string_view attribute : {" src=\"http://", " src=\"https://", " poster=\"http://", " poster=\"https://",
                                     "\nsrc=\"http://", "\nsrc=\"https://"})
    if (page.find(attribute) != std::string_view::npos) return true;
  return false;
}

void settle_links(ast::Blocks& blocks) {
  // A link to an identifier the document does not have would point
  // nowhere in the book either.
  IdSet ids;
  walk_tree(
      blocks, [&](ast::Attr& a) { if (!a.identifier.empty()) ids.insert(a.identifier.str()); }, no_inlines,
      no_blocks);
  auto outside_the_book = [&](std::string_view u) {
    if (u.size() > 1 && u.front() == '#') return !ids.contains(std::string(u.substr(1)));
    return outside_the_document(u);
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        bool outside = false;
        for (Inline& x : xs)
          if (auto* l = x.get_if<Inline::Link>(); l && outside_the_book(l->target->url.view())) outside = true;
        // Each round unwraps one level of links; their content may hold
        // more.
        while (outside) {
          outside = false;
          ast::Inlines kept;
          kept.reserve(xs.size());
          for (Inline& x : xs) {
            auto* l = x.get_if<Inline::Link>();
            if (!l || !outside_the_book(l->target->url.view())) {
              kept.push_back(std::move(x));
              continue;
            }
            const ast::Attr& a = *l->attr;
            if (!a.identifier.empty() || !a.classes.empty() || !a.attributes.empty()) {
              kept.push_back(Inline::span(a, std::move(l->content)));
              continue;
            }
            for (Inline& y : l->content) {
              if (auto* inner = y.get_if<Inline::Link>(); inner && outside_the_book(inner->target->url.view()))
                outside = true;
              kept.push_back(std::move(y));
            }
          }
          xs = std::move(kept);
        }
        for (Inline& x : xs)
          if (auto* l = x.get_if<Inline::Link>()) l->target->url = ast::Text(as_uri(l->target->url.view()));
      },
      no_blocks);
}

void make_identifiers_xml_names(ast::Blocks& blocks) {
  IdSet used;
  walk_tree(
      blocks, [&](ast::Attr& a) { if (!a.identifier.empty()) used.insert(a.identifier.str()); }, no_inlines,
      no_blocks);
  std::unordered_map<std::string, std::string> renamed;
  walk_tree(
      blocks,
      [&](ast::Attr& a) {
        std::string_view id = a.identifier.view();
        if (id.empty() || is_xml_name(id)) return;
        auto [it, fresh] = renamed.try_emplace(std::string(id));
        if (fresh) {
          std::string candidate = xml_name_for(id);
          std::string name = candidate;
          for (std::uint64_t n = 1; !used.insert(name).second; ++n) name = candidate + "-" + std::to_string(n);
          it->second = std::move(name);
        }
        a.identifier = ast::Text(it->second);
      },
      no_inlines, no_blocks);
  if (renamed.empty()) return;
  core::walk::for_each_link_target(blocks, [&](ast::Target& t) {
    std::string_view u = t.url.view();
    if (u.size() < 2 || u.front() != '#') return;
    auto it = renamed.find(std::string(u.substr(1)));
    if (it != renamed.end()) t.url = ast::Text("#" + it->second);
  });
}

void drop_malformed_raw_html(ast::Blocks& blocks) {
  // The raw pieces of one list are taken together (a start tag in one, its
  // end tag in another), the content between them standing in as text.
  // When together they are not well-formed, only the pieces that are so
  // alone stay.
  auto settle = [](auto& list, auto raw_text) {
    std::string joined;
    bool any = false;
    for (const auto& x : list)
      if (const ast::Text* t = raw_text(x)) {
        joined += t->view();
        joined += 'x';
        any = true;
      }
    if (!any || well_formed_fragment(joined)) return;
    std::erase_if(list, [&](const auto& x) {
      const ast::Text* t = raw_text(x);
      return t && !well_formed_fragment(t->view());
    });
  };
  walk_tree(
      blocks, no_attr,
      [&](ast::Inlines& xs) {
        settle(xs, [](const Inline& x) -> const ast::Text* {
          const auto* r = x.get_if<Inline::RawInline>();
          return r && is_raw_html(r->format.view()) ? &r->text : nullptr;
        });
      },
      [&](ast::Blocks& bs) {
        settle(bs, [](const Block& b) -> const ast::Text* {
          const auto* r = b.get_if<Block::RawBlock>();
          return r && is_raw_html(r->format.view()) ? &r->text : nullptr;
        });
      });
}

}  // namespace velorin::writers::epub
