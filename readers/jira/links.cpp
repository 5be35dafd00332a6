// Bracketed links, embedded images and bare URLs.
#include "ast/unicode.hpp"
#include "readers/jira/jira.hpp"

namespace velorin::readers::jira::links {

using shared::is_space;
using shared::matches_at;

namespace {

// The first `c` from `from` before `end`, one budget step per character
// examined.
std::optional<std::size_t> scan_for(Chars chars, std::size_t from, std::size_t end, char32_t c, std::size_t& budget) {
  for (std::size_t i = from; i < end; ++i) {
    // An exhausted budget gives the same answer as a missing character, so the caller gives up the
    // construct. The count is the caller's own variable, shared by each search made with it, which
    // bounds the total work over text full of unclosed marks.
    if (budget == 0) return std::nullopt;
    --budget;
    if (chars[i] == c) return i;
  }
  return std::nullopt;
}

}  // namespace

// Finds the closing bracket, splits what lies before it at the bars into text, target and an
// optional third part, then picks class, URL and label from how the target starts. The returned
// index is one past the bracket; nullopt means these characters form no link.
std::optional<std::pair<ast::Inline, std::size_t>> parse_link(Chars chars, std::size_t pos, std::size_t end,
                                                              unsigned depth, std::size_t& budget) {
  end = std::min(end, chars.size());
  // An escaped "\]" in the link's text does not close it.
  auto close = scan_for(chars, pos + 1, end, U']', budget);
  while (close && chars[*close - 1] == '\\') close = scan_for(chars, *close + 1, end, U']', budget);
  if (!close) return std::nullopt;
  std::size_t a = pos + 1, b = *close;
  std::vector<std::size_t> bars;
  for (std::size_t i = a; i < b; ++i) {
    // A picture as the link's text keeps the bar of its properties.
    if (chars[i] == '!' && bars.empty()) {
      if (auto image = parse_image(chars, i, b, budget)) {
        i = image->second - 1;
        continue;
      }
    }
    if (chars[i] == '|') bars.push_back(i);
  }
  if (bars.size() > 2) return std::nullopt;
  std::optional<std::pair<std::size_t, std::size_t>> text;
  std::size_t ts = a, te = b;
  std::string extra_class, tip;
  if (bars.size() >= 1) {
    text = std::pair{a, bars[0]};
    ts = bars[0] + 1;
    te = bars.size() == 2 ? bars[1] : b;
  }
  if (bars.size() == 2) {
    std::string third = shared::slice_to_string(chars, bars[1] + 1, b);
    // The smart-link appearances (inline, card, embed) are a class, in any
    // letter case; any other third part is the link's tip, shown on hover:
    // the link and its words stay a link rather than falling apart into
    // bracketed text.
    std::string kind = third;
    for (char& ch : kind) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (kind == "smart-link" || kind == "smart-card" || kind == "smart-embed") extra_class = std::move(kind);
    else tip = std::move(third);
  }
  // Refusing an empty target here gives the target[0] tests below a character to look at.
  if (ts >= te) return std::nullopt;
  std::string target = shared::slice_to_string(chars, ts, te);
  std::string cls, url, label;
  if (target[0] == '~') {
    cls = "user-account";
    url = label = target;
  } else if (target[0] == '^') {
    // An attachment is labelled by its own name, so a bar before it refuses the link, even with
    // empty text.
    if (text) return std::nullopt;
    cls = "attachment";
    url = label = target.substr(1);
  } else if (target[0] == '#') {
    url = label = target;
  } else if (target.starts_with("mailto:")) {
    url = target;
    label = target.substr(7);
  } else {
    static constexpr std::string_view kSchemes[] = {"http://", "https://", "ftp://", "file://",
                                                    "news://", "nntp://", "irc://"};
    bool ok = false;
    for (std::string_view s : kSchemes) ok = ok || target.starts_with(s);
    if (!ok) return std::nullopt;
    url = label = target;
  }
  ast::Inlines content;
  if (text && text->first < text->second) {
    content = inline_::inlines_with(chars, text->first, text->second, false, depth + 1);
  } else {
    content.push_back(ast::Inline::str(ast::Text(label)));
  }
  ast::Attr attr;
  if (!cls.empty()) attr.classes.push_back(ast::Text(cls));
  if (!extra_class.empty()) attr.classes.push_back(ast::Text(extra_class));
  ast::Target t;
  t.url = ast::Text(url);
  t.title = ast::Text(tip);
  return std::pair{ast::Inline::link(std::move(attr), std::move(content), std::move(t)), b + 1};
}

std::optional<std::pair<ast::Inline, std::size_t>> parse_image(Chars chars, std::size_t pos, std::size_t end,
                                                               std::size_t& budget) {
  end = std::min(end, chars.size());
  std::size_t first = pos + 1;
  // An exclamation mark followed by a blank is ordinary punctuation, not the start of a picture.
  if (first >= end || is_space(chars[first])) return std::nullopt;
  auto close = scan_for(chars, first, end, U'!', budget);
  if (!close) return std::nullopt;
  std::size_t a = first, b = *close;
  std::size_t bar = a;
  while (bar < b && chars[bar] != '|') ++bar;
  ast::Attr attr;
  ast::Target target;
  if (bar == b) {
    if (a == b) return std::nullopt;
    target.url = ast::Text(shared::slice_to_string(chars, a, b));
  } else {
    if (bar == a) return std::nullopt;
    target.url = ast::Text(shared::slice_to_string(chars, a, bar));
    std::size_t ps = bar + 1;
    // With nothing after the bar, ps equals b; the empty properties then fail the "=" test below,
    // so "!a.png|!" is no image.
    if (ps < b && is_space(chars[ps])) return std::nullopt;
    std::string props = shared::slice_to_string(chars, ps, b);
    if (props == "thumbnail") {
      attr.classes.push_back("thumbnail");
    } else {
      // Pieces split at every ",", each after the first without leading
      // blanks, each "key=value" with a key free of blanks.
      std::size_t start = 0;
      bool first_piece = true;
      while (true) {
        // A comma cannot be part of a value: in "title=a,b" the piece "b" has no "=", and the
        // whole image is refused. A trailing comma fails the same way through its empty piece.
        std::size_t comma = props.find(',', start);
        std::string_view piece = std::string_view(props).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!first_piece) {
          while (!piece.empty() && (piece[0] == ' ' || piece[0] == '\t' || piece[0] == '\n')) piece.remove_prefix(1);
        }
        first_piece = false;
        // The first "=" splits, so "title=x=y" gives the title "x=y". A repeated title replaces
        // the earlier one, while other repeated keys are each kept.
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        std::string_view key = piece.substr(0, eq);
        if (key.find_first_of(" \t\n") != std::string_view::npos) return std::nullopt;
        std::string_view value = piece.substr(eq + 1);
        if (key == "title") target.title = ast::Text(value);
        else attr.attributes.emplace_back(ast::Text(key), ast::Text(value));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
  return std::pair{ast::Inline::image(std::move(attr), {}, std::move(target)), b + 1};
}

std::optional<std::size_t> match_bare_url(Chars chars, std::size_t start, std::size_t end) {
  static constexpr std::string_view kPrefixes[] = {"https://", "http://", "ftp://", "news://",
                                                   "nntp://",  "irc://",  "mailto:"};
  bool ok = false;
  for (std::string_view p : kPrefixes) ok = ok || matches_at(chars, start, p);
  if (!ok) return std::nullopt;
  // The walk can start at the prefix itself, since no prefix holds a stop character.
  std::size_t i = start;
  std::size_t limit = std::min(end, chars.size());
  while (i < limit) {
    char32_t c = chars[i];
    if (c == '\t' || c == '\n' || c == ' ' || c == '"' || c == '<' || c == '>' || c == '[' || c == ']' ||
        c == '`' || c == '{' || c == '|' || c == '}')
      break;
    ++i;
  }
  return i;
}

}  // namespace velorin::readers::jira::links
