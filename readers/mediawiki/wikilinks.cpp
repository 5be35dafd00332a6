// What a "[" starts: internal links with their letter trail, category
// links (kept for the end of the page), embedded images and external links,
// numbered when they have no label.
#include <algorithm>
#include <string>

#include "ast/unicode.hpp"
#include "core/uri.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Inline;
using ast::Inlines;

namespace {

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

ast::Attr wikilink_attr() {
  ast::Attr a;
  a.classes.emplace_back("wikilink");
  return a;
}

Inline wikilink(std::string_view target, Inlines label) {
  std::string title = title_text(label);
  return Inline::link(wikilink_attr(), std::move(label),
                      ast::Target{ast::Text(wikilink_url(target)), ast::Text(title)});
}

// The wiki links nothing inside a link: a link's label keeps the text of
// the links in it (bare addresses above all), at any depth of styles.
Inlines without_links(Inlines label) {
  std::vector<Inlines*> work{&label};
  while (!work.empty()) {
    Inlines* list = work.back();
    work.pop_back();
    bool any = false;
    for (const Inline& x : *list) any = any || x.kind() == Inline::Kind::Link;
    if (any) {
      Inlines out;
      std::vector<std::pair<Inlines, std::size_t>> pending;
      pending.emplace_back(std::move(*list), 0);
      while (!pending.empty()) {
        auto& [xs, i] = pending.back();
        if (i == xs.size()) {
          pending.pop_back();
          continue;
        }
        Inline& x = xs[i++];
        if (x.kind() == Inline::Kind::Link) {
          Inlines inner = std::move(*x.children());
          pending.emplace_back(std::move(inner), 0);
        } else {
          out.push_back(std::move(x));
        }
      }
      *list = coalesce(std::move(out));
    }
    for (Inline& x : *list) {
      if (Inlines* c = x.children()) work.push_back(c);
    }
  }
  return label;
}

}  // namespace

std::optional<Inline> Parser::image_embed(std::string_view target, std::optional<std::string_view> options,
                                          std::string_view written) {
  const std::string url = wikilink_url(strip_namespace(target));
  std::vector<std::pair<ast::Text, ast::Text>> pairs;
  std::optional<std::string_view> caption;
  if (options) {
    std::string_view rest = *options;
    // The bars that separate options: one inside a link or template of
    // the caption ("See [[Foo|bar]]") is the caption's own. Only doubled
    // brackets and braces open one: a lone "{" or "[" is text.
    auto next_bar = [](std::string_view text) {
      std::size_t square = 0, curly = 0;
      for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const bool doubled = k + 1 < text.size() && text[k + 1] == c;
        if (doubled && (c == '[' || c == ']' || c == '{' || c == '}')) {
          if (c == '[') ++square;
          else if (c == ']' && square > 0) --square;
          else if (c == '{') ++curly;
          else if (c == '}' && curly > 0) --curly;
          ++k;
        } else if (c == '|' && square == 0 && curly == 0) {
          return k;
        }
      }
      return std::string_view::npos;
    };
    while (true) {
      const std::size_t bar = next_bar(rest);
      const std::string_view piece = rest.substr(0, bar);
      const std::string trimmed = trim_white_space(piece);
      if (image_param_declines(trimmed)) return std::nullopt;
      if (auto size = image_size(trimmed)) {
        std::erase_if(pairs, [](const auto& kv) { return kv.first == "width" || kv.first == "height"; });
        pairs.emplace_back("width", ast::Text(size->width));
        if (size->height) pairs.emplace_back("height", ast::Text(*size->height));
      } else if (!is_image_keyword(trimmed) && !is_recognized_image_attr(trimmed)) {
        caption = piece;
      }
      if (bar == std::string_view::npos) break;
      rest = rest.substr(bar + 1);
    }
  }
  Inlines inlines = parse_inlines(caption ? std::string(*caption) : wikilink_url(strip_namespace(written)));
  std::string title = title_text(inlines);
  ast::Attr attr;
  attr.attributes = std::move(pairs);
  return Inline::image(std::move(attr), std::move(inlines), ast::Target{ast::Text(url), ast::Text(title)});
}

std::optional<BracketLink> Parser::link_at(TextIndex& index, std::size_t p) {
  const Chars chars = index.chars();
  const std::size_t n = chars.size();
  if (p + 1 < n && chars[p + 1] == '[') {
    // An internal link: the target runs to the first "]]" or "|".
    if (p + 2 >= n) return std::nullopt;
    const std::size_t close = index.next_double_bracket(p + 2);
    const std::size_t bar = index.next_pipe(p + 2);
    if (close == kNone && bar == kNone) return std::nullopt;
    std::optional<std::string> label;
    std::size_t end = 0;
    std::size_t target_end = 0;
    if (bar == kNone || (close != kNone && close < bar)) {
      target_end = close;
      end = close + 2;
    } else {
      // The label runs to the "]]" that matches, nested "[[" included.
      end = index.label_end(bar + 1);
      if (end == kNone) return std::nullopt;
      target_end = bar;
      label = collect_range(chars, bar + 1, end - 2);
    }
    // The wiki decodes character references in a page's name ("A&amp;B"
    // names "A&B"); a label made of the target decodes them itself.
    const std::string written = trim_white_space(collect_range(chars, p + 2, target_end));
    std::string target = trim_white_space(decode_references(chars, p + 2, target_end));
    // So does it percent escapes, where they give text a name may hold.
    if (target.find('%') != std::string::npos) {
      std::string name = core::uri::percent_decode(target);
      const bool fits = unicode::is_valid_utf8(name) && std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '<' || c == '>';
      });
      if (fits) target = std::move(name);
    }
    const std::optional<std::string> ns = namespace_of(target);
    if (ns && (*ns == "image" || *ns == "file") && !strip_namespace(target).empty()) {
      if (auto image = image_embed(target, label ? std::optional<std::string_view>(*label) : std::nullopt, written))
        return BracketLink{std::move(image), end};
    }
    if (ns && *ns == "category") {
      const std::string& source = label && !is_blank(*label) ? *label : written;
      categories.push_back(wikilink(target, parse_inlines(source)));
      return BracketLink{std::nullopt, end};
    }
    std::size_t after = end;
    while (after < n && is_ascii_alpha(chars[after])) ++after;
    Inlines inlines;
    if (!label) {
      inlines = parse_inlines(written);
    } else if (!is_blank(*label)) {
      inlines = parse_inlines(*label);
    } else if (const std::size_t colon = written.find(':'); colon != std::string::npos) {
      inlines = parse_inlines(std::string_view(written).substr(colon + 1));
    }
    inlines = without_links(std::move(inlines));
    std::string title = title_text(inlines);
    if (after > end) {
      inlines.push_back(Inline::str(ast::Text(collect_range(chars, end, after))));
      inlines = coalesce(std::move(inlines));
    }
    return BracketLink{Inline::link(wikilink_attr(), std::move(inlines),
                                    ast::Target{ast::Text(wikilink_url(target)), ast::Text(title)}),
                       after};
  }

  // An external link: the URL runs to the first white space, the label from
  // there to the first "]" outside the internal links it holds.
  std::size_t close = index.next_bracket(p + 1);
  if (close == kNone) return std::nullopt;
  const std::size_t ws = index.next_white_space(p + 1);
  const std::size_t url_end = ws == kNone || ws > close ? close : ws;
  // Only a known scheme before a ":" makes a URL; it is checked before the
  // URL is copied, so that failing tries cost the scheme's length.
  std::size_t s = p + 1;
  while (s < url_end && (is_ascii_alnum(chars[s]) || chars[s] == '+' || chars[s] == '-' || chars[s] == '.')) ++s;
  // "[//host label]" is a link relative to the page's protocol.
  const bool protocol_relative = url_end > p + 3 && chars[p + 1] == '/' && chars[p + 2] == '/' && chars[p + 3] != '/';
  if (!protocol_relative &&
      (s == p + 1 || s >= url_end || chars[s] != ':' || !is_scheme(collect_range(chars, p + 1, s))))
    return std::nullopt;
  std::size_t label_from = url_end < close ? url_end + 1 : close;
  while (label_from < close && is_white_space(chars[label_from])) ++label_from;
  // The wiki reads internal links first: a label runs on past the "]]" of
  // each one it holds (a picture, mostly).
  if (label_from < close) {
    close = index.free_bracket(label_from);
    if (close == kNone) return std::nullopt;
  }
  // An external link ends on its line.
  if (const std::size_t lf = index.next_line_feed(p + 1); lf != kNone && lf < close) return std::nullopt;
  // The wiki ends the address before "&lt;" or "&gt;"; the rest of it
  // opens the label.
  std::size_t cut = url_end;
  for (std::size_t k = p + 1; k + 3 < url_end && cut == url_end; ++k) {
    if (chars[k] == '&' && (chars.substr(k, 4) == U"&lt;" || chars.substr(k, 4) == U"&gt;")) cut = k;
  }
  Inlines label;
  if (cut < url_end) {
    std::string text = collect_range(chars, cut, url_end);
    if (label_from < close) text += ' ' + collect_range(chars, label_from, close);
    label = without_links(parse_inlines(text));
  } else if (label_from < close) {
    label = without_links(parse_inlines(collect_range(chars, label_from, close)));
  } else {
    if (close + 1 < n && (is_ascii_alnum(chars[close + 1]) || unicode::is_alphanumeric(chars[close + 1])))
      return std::nullopt;
    ++link_number;
    label.push_back(Inline::str(ast::Text(std::to_string(link_number))));
  }
  return BracketLink{Inline::link(ast::Attr{}, std::move(label),
                                  ast::Target{ast::Text(encode_url_target(decode_references(chars, p + 1, cut))), {}}),
                     close + 1};
}

}  // namespace velorin::readers::mediawiki
