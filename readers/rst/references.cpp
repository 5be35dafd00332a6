#include "readers/rst/references.hpp"

#include <set>
#include <variant>

#include "ast/unicode.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst {

std::optional<std::string> indirect_referent(std::string_view url) {
  if (url.empty() || url.back() != '_') return std::nullopt;
  if (url.size() >= 2 && url[url.size() - 2] == '_') return std::nullopt;
  std::string_view name = trim(url.substr(0, url.size() - 1));
  while (!name.empty() && name.front() == '`') name.remove_prefix(1);
  while (!name.empty() && name.back() == '`') name.remove_suffix(1);
  return std::string(trim(name));
}

namespace email {

bool is_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\0' ||
         (c < 0x80 && std::string_view("-_!~*'{|}/#?^`&=+$%").find(static_cast<char>(c)) != std::string_view::npos);
}

bool is_last(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c < 0x80 && std::string_view("_~*/=+").find(static_cast<char>(c)) != std::string_view::npos);
}

}  // namespace email

namespace {

bool email_char(char c) { return email::is_char(static_cast<unsigned char>(c)); }
bool email_last(char c) { return email::is_last(static_cast<unsigned char>(c)); }

// What may follow an address that the text goes on after: white space,
// punctuation that ends inline markup, an escape.
bool email_follow(char c) {
  return c == '\0' || std::string_view(" \t\n\r\f\v!\"'),-./:;>?\\]}").find(c) != std::string_view::npos;
}

// Whether the text begins with an e-mail address: a local part of
// dot-separated runs, "@", then a domain of at least two characters whose
// last is one an address may end in. With `whole` the address is the whole
// text, else white space or punctuation may follow it. `raw` text still has
// its escapes: an escaping backslash is a character of the address that may
// not end it, and an escaped "@" separates nothing.
bool starts_as_email(std::string_view text, bool whole, bool raw) {
  // Escapes marked: an escaping backslash becomes NUL, an escaped "@" a
  // character no address holds; a NUL of the text is never an escape.
  std::string m(text);
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '\0') {
      m[i] = '\x01';
    } else if (raw && m[i] == '\\' && i + 1 < m.size()) {
      m[i] = '\0';
      if (m[++i] == '@') m[i] = '\x01';
    }
  }
  std::size_t k = 0;
  while (true) {
    const std::size_t run = k;
    while (k < m.size() && email_char(m[k])) ++k;
    if (k == run) return false;
    if (k < m.size() && m[k] == '@') break;
    if (k >= m.size() || m[k] != '.') return false;
    ++k;
  }
  const std::size_t host = ++k;
  if (host >= m.size() || !email_char(m[host])) return false;
  std::size_t end = host;
  while (end < m.size() && (email_char(m[end]) || m[end] == '.')) ++end;
  if (whole) return end == m.size() && end - host >= 2 && email_last(m[end - 1]);
  for (std::size_t p = host + 1; p < end; ++p)
    if (email_last(m[p]) && (p + 1 == m.size() || email_follow(m[p + 1]))) return true;
  return false;
}

}  // namespace

bool is_email_address(std::string_view url) { return starts_as_email(url, true, false); }

std::optional<std::string> address_referent(std::string_view url) {
  // An e-mail address is one even when it ends in "_" ("a@b.c_"), or when
  // white space or punctuation follows it ("a@b.c:d_").
  if (starts_as_email(url, false, true)) return std::nullopt;
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":"
  // and no white space after it ("Note: name_" is a name).
  std::size_t k = 0;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!url.empty() && letter(url[0])) {
    ++k;
    while (k < url.size() && (letter(url[k]) || (url[k] >= '0' && url[k] <= '9') || url[k] == '+' || url[k] == '-' ||
                              url[k] == '.'))
      ++k;
    if (k + 1 < url.size() && url[k] == ':' && url[k + 1] != ' ' && url[k + 1] != '\n') return std::nullopt;
  }
  return indirect_referent(url);
}

std::optional<std::string> target_referent(std::string_view url) {
  auto name = indirect_referent(url);
  if (!name) return name;
  std::string_view t = trim(url);
  t.remove_suffix(1);
  if (t.size() >= 2 && t.front() == '`' && t.back() == '`') return inline_helpers::remove_escapes(*name);
  // Runs of letters and digits joined by single "-", ".", "_", "+" or ":".
  bool after_word = false;
  for (std::size_t i = 0; i < t.size();) {
    const char32_t c = unicode::decode_utf8(t, i);
    if (c != '_' && unicode::is_alphanumeric(c)) {
      after_word = true;
    } else if (after_word && i < t.size() && (c == '-' || c == '.' || c == '_' || c == '+' || c == ':')) {
      after_word = false;
    } else {
      return std::nullopt;
    }
  }
  if (!after_word) return std::nullopt;
  return inline_helpers::remove_escapes(*name);
}

std::string target_address(std::string_view link, bool named) {
  // A backslash keeps the character after it, white space included; the
  // spaces of a link written on one line stay too.
  std::string out;
  out.reserve(link.size());
  for (std::size_t i = 0; i < link.size(); ++i) {
    if (link[i] == '\\' && i + 1 < link.size()) ++i;
    out.push_back(link[i]);
  }
  if (named && is_email_address(out)) return "mailto:" + escape_uri(out);
  return escape_uri(out);
}

}  // namespace velorin::readers::rst

namespace velorin::readers::rst {

std::string defer_reference(std::string_view name) {
  std::string url(kDeferredPrefix);
  url += normalize_name(name);
  return url;
}

std::string Parser::next_anonymous() {
  const auto& list = definitions.anonymous_targets;
  std::string url = anonymous_next < list.size() ? list[anonymous_next] : std::string();
  ++anonymous_next;
  return url;
}

std::optional<std::pair<ast::Inlines, std::size_t>> Parser::substitution(std::u32string_view chars, std::size_t i,
                                                                          std::size_t close) {
  const std::size_t n = chars.size();
  if (i + 1 < n && unicode::is_white_space(chars[i + 1])) return std::nullopt;
  if (close >= n) return std::nullopt;
  std::string raw = unicode::to_utf8(chars.substr(i + 1, close - i - 1));
  std::size_t next = close + 1;
  bool hyperlink = next < n && chars[next] == '_';
  bool anonymous = hyperlink && next + 1 < n && chars[next + 1] == '_';
  if (hyperlink) next += anonymous ? 2 : 1;
  std::string key = normalize_name(raw);
  auto undefined = [&] {
    ast::Inlines content;
    inline_helpers::push_text(content, "|" + raw + "|");
    ast::Inlines out;
    out.push_back(ast::Inline::link({}, std::move(content), ast::Target{"##SUBST##|" + raw + "|", {}}));
    return std::make_pair(std::move(out), next);
  };
  // A reference past the budget stays as written, plain text.
  auto as_written = [&] {
    ast::Inlines out;
    inline_helpers::push_text(out, unicode::to_utf8(chars.substr(i, next - i)));
    return std::make_pair(std::move(out), next);
  };
  // Charges a later use of the definition; false when the budget is spent.
  auto charge = [&](std::size_t size) {
    if (expanded_substitutions.insert(key).second) return true;
    if (size > expansion_budget) return false;
    expansion_budget -= size;
    return true;
  };
  auto it = definitions.substitutions.find(key);
  if (it == definitions.substitutions.end()) return undefined();
  for (const auto& k : substitution_stack)
    if (k == key) return undefined();
  ast::Inline result;
  if (const auto* t = std::get_if<definitions::SubstitutionText>(&it->second)) {
    // Each expansion is paid from the document's budget: nested
    // definitions could otherwise double the text at every level.
    if (!charge(t->text.size())) return as_written();
    substitution_stack.push_back(key);
    // A hyperlink substitution is link text: no links inside it.
    if (hyperlink) ++link_depth_;
    ast::Inlines parsed = inlines_no_trim(t->text);
    if (hyperlink) --link_depth_;
    substitution_stack.pop_back();
    inline_helpers::strip_breaks(parsed);
    if (parsed.size() == 1) result = std::move(parsed[0]);
    else result = ast::Inline::span({}, std::move(parsed));
  } else {
    const auto& img = std::get<definitions::SubstitutionImage>(it->second);
    // An image copies its URL and attributes at every reference: a long
    // URL referred to often would multiply the input as a text would.
    if (!charge(img.size)) return as_written();
    result = ast::Inline::image(img.attr, img.alt, ast::Target{img.url, {}});
    // A badge's target option makes it a link, as the image directive's
    // does; a reference written after the bars ("|name|_") decides instead.
    if (img.target && !hyperlink) {
      ast::Inlines content;
      content.push_back(std::move(result));
      result = ast::Inline::link({}, std::move(content), ast::Target{*img.target, {}});
    }
  }
  ast::Inlines out;
  if (hyperlink) {
    ast::Inlines content;
    content.push_back(std::move(result));
    std::string url = anonymous ? next_anonymous() : defer_reference(raw);
    out.push_back(ast::Inline::link({}, std::move(content), ast::Target{std::move(url), {}}));
  } else {
    out.push_back(std::move(result));
  }
  return std::make_pair(std::move(out), next);
}

std::optional<ast::Blocks> Parser::footnote(std::string_view label) {
  const definitions::Body* body = nullptr;
  std::size_t* counter = nullptr;
  if (label == "#" || label == "*") {
    const auto& list = label == "#" ? definitions.auto_numbered_footnotes : definitions.auto_symbol_footnotes;
    counter = label == "#" ? &auto_number_next : &auto_symbol_next;
    if (*counter >= list.size()) return std::nullopt;
    body = &list[*counter];
  } else {
    auto it = definitions.footnotes.find(label);
    if (it == definitions.footnotes.end()) return std::nullopt;
    // A footnote that refers to itself, directly or through others, stays
    // text at the inner reference.
    for (const auto& open : expanding_footnotes_)
      if (open == label) return std::nullopt;
    body = &it->second;
  }
  std::size_t size = 0;
  for (const auto& line : *body) size += line.size() + 1;
  if (size > expansion_budget) return std::nullopt;
  expansion_budget -= size;
  if (counter) ++*counter;
  expanding_footnotes_.emplace_back(label);
  ast::Blocks blocks = nested_blocks(*body);
  expanding_footnotes_.pop_back();
  return blocks;
}

std::optional<ast::Block> Parser::citation_block() {
  if (definitions.citations.empty()) return std::nullopt;
  std::vector<ast::DefinitionItem> items;
  for (const auto& [label, body] : definitions.citations) {
    ast::Attr attr;
    attr.identifier = label;
    attr.classes.emplace_back("citation-label");
    ast::Inlines label_text;
    label_text.push_back(ast::Inline::str(label));
    ast::Inlines term;
    term.push_back(ast::Inline::span(std::move(attr), std::move(label_text)));
    ast::DefinitionItem item{std::move(term), {}};
    item.definitions.push_back(nested_blocks(body));
    items.push_back(std::move(item));
  }
  ast::Attr attr;
  attr.identifier = "citations";
  ast::Blocks content;
  content.push_back(ast::Block::definition_list(std::move(items)));
  return ast::Block::div(std::move(attr), std::move(content));
}

namespace {

// Turns deferred references into URLs: indirect targets are followed, a
// cycle or an unknown name gives the empty text.
struct Resolver {
  const std::map<std::string, std::string, std::less<>>& targets;
  // Every name met on a chain resolves as the chain's first does, so each
  // is remembered and a chain is followed once however often it is used.
  // The URL is held as the target's own text (none: the empty URL), so a
  // long chain to a long URL is not copied once per name.
  mutable std::map<std::string, const std::string*, std::less<>> resolved{};

  std::string resolve_name(std::string name) const {
    std::vector<std::string> path;
    std::set<std::string, std::less<>> visited;
    const std::string* url = nullptr;
    while (true) {
      if (auto hit = resolved.find(name); hit != resolved.end()) {
        url = hit->second;
        break;
      }
      if (!visited.insert(name).second) break;
      auto it = targets.find(name);
      if (it == targets.end()) break;
      path.push_back(name);
      const std::string& value = it->second;
      auto referent = target_referent(value);
      std::string next;
      if (referent) next = normalize_name(*referent);
      if (!referent || !targets.count(next)) {
        url = &value;
        break;
      }
      name = std::move(next);
    }
    for (auto& n : path) resolved.insert_or_assign(std::move(n), url);
    return url ? *url : std::string();
  }

  void blocks(ast::Blocks& bs) const {
    for (auto& b : bs) block(b);
  }
  void rows(std::vector<ast::Row>& rs) const {
    for (auto& r : rs)
      for (auto& c : r.cells) blocks(c.content);
  }
  void block(ast::Block& b) const {
    using B = ast::Block;
    if (auto* x = b.get_if<B::Plain>()) inlines(x->content);
    else if (auto* x = b.get_if<B::Para>()) inlines(x->content);
    else if (auto* x = b.get_if<B::Header>()) inlines(x->content);
    else if (auto* x = b.get_if<B::LineBlock>()) for (auto& l : x->lines) inlines(l);
    else if (auto* x = b.get_if<B::BlockQuote>()) blocks(x->content);
    else if (auto* x = b.get_if<B::Div>()) blocks(x->content);
    else if (auto* x = b.get_if<B::Figure>()) {
      if (x->caption->short_caption) inlines(*x->caption->short_caption);
      blocks(x->caption->long_caption);
      blocks(x->content);
    } else if (auto* x = b.get_if<B::OrderedList>()) for (auto& it : x->items) blocks(it);
    else if (auto* x = b.get_if<B::BulletList>()) for (auto& it : x->items) blocks(it);
    else if (auto* x = b.get_if<B::DefinitionList>()) {
      for (auto& it : x->items) {
        inlines(it.term);
        for (auto& d : it.definitions) blocks(d);
      }
    } else if (auto* x = b.get_if<B::Table>()) {
      ast::Table& t = *x->table;
      if (t.caption.short_caption) inlines(*t.caption.short_caption);
      blocks(t.caption.long_caption);
      rows(t.head.rows);
      for (auto& body : t.bodies) {
        rows(body.head);
        rows(body.body);
      }
      rows(t.foot.rows);
    }
  }
  void inlines(ast::Inlines& is) const {
    for (auto& i : is) {
      ast::Target* target = nullptr;
      if (auto* l = i.get_if<ast::Inline::Link>()) target = l->target.get();
      else if (auto* m = i.get_if<ast::Inline::Image>()) target = m->target.get();
      if (target && target->url.view().substr(0, kDeferredPrefix.size()) == kDeferredPrefix)
        target->url = resolve_name(std::string(target->url.view().substr(kDeferredPrefix.size())));
      if (auto* note = i.get_if<ast::Inline::Note>()) blocks(note->content);
      else if (auto* cite = i.get_if<ast::Inline::Cite>()) inlines(cite->content);
      else if (auto* children = i.children()) inlines(*children);
    }
  }
};

}  // namespace

void Parser::resolve_deferred(ast::Blocks& blocks) const { Resolver{targets}.blocks(blocks); }
void Parser::resolve_inlines(ast::Inlines& inlines) const { Resolver{targets}.inlines(inlines); }

}  // namespace velorin::readers::rst
