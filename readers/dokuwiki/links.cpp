// Links, media, footnotes, angle-bracket tags, %% text and macros.
#include <algorithm>
#include <cctype>

#include "ast/unicode.hpp"
#include "readers/common/uri_schemes.hpp"
#include "readers/dokuwiki/dokuwiki.hpp"
#include "core/dokuwiki_mail.hpp"

namespace velorin::readers::dokuwiki::links {

using helpers::Finder;
using helpers::is_ws;

namespace mail = core::dokuwiki_mail;

// Finder memo keys of this file.
enum MemoKey { kPercentClose = 2, kLinkRunEnd = 3 };

namespace {

std::string text_of(Chars c, std::size_t a, std::size_t b) { return unicode::to_utf8(c.substr(a, b - a)); }

bool blank(Chars c) {
  for (char32_t ch : c) {
    if (!is_ws(ch)) return false;
  }
  return true;
}

std::u32string_view trim32(std::u32string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

struct Interwiki {
  std::string_view shortcut;
  std::string_view prefix;
};
constexpr Interwiki kInterwiki[] = {
    {"wp", "https://en.wikipedia.org/wiki/"},   {"wpfr", "https://fr.wikipedia.org/wiki/"},
    {"wpde", "https://de.wikipedia.org/wiki/"}, {"wpes", "https://es.wikipedia.org/wiki/"},
    {"wpjp", "https://ja.wikipedia.org/wiki/"}, {"wppl", "https://pl.wikipedia.org/wiki/"},
    {"doku", "https://www.dokuwiki.org/"},      {"phpfn", "https://www.php.net/"},
    {"callto", "callto://"},
};

ast::Inlines one_str(std::string s) {
  ast::Inlines out;
  out.push_back(ast::Inline::str(ast::Text(s)));
  return out;
}

std::optional<std::pair<std::u32string_view, std::size_t>> tag_region(Finder& f, std::size_t p,
                                                                      std::u32string_view open,
                                                                      std::u32string_view close) {
  Chars c = f.chars();
  std::size_t end = std::min(f.end(), c.size());
  if (p + open.size() > end || c.compare(p, open.size(), open) != 0) return std::nullopt;
  auto k = f.find(p + open.size(), close);
  if (!k) return std::nullopt;
  return std::pair{c.substr(p + open.size(), *k - p - open.size()), *k + close.size()};
}

}  // namespace

bool is_external(std::string_view t) {
  std::size_t k = t.find("://");
  if (k == std::string_view::npos || k == 0) return false;
  std::string scheme;
  for (char ch : t.substr(0, k)) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '+' ||
              ch == '-' || ch == '.';
    if (!ok) return false;
    scheme += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return url_schemes::is_scheme(scheme);
}

namespace {

// The identifier the wiki gives a section titled `title`, which is what an
// anchor names: lower case, anything but letters, digits, marks, "-" and
// "." as single "_", no ":" or ".", and no digit, "_" or "-" in front.
std::string section_id(std::string_view title) {
  auto sep = [](char c) { return c == ':' || c == '.' || c == '_' || c == '-'; };
  std::u32string t;
  for (char32_t c : unicode::to_utf32(unicode::to_lower(title))) {
    bool word;
    if (c < 0x80) word = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    else word = unicode::is_letter(c) || unicode::is_mark(c) || unicode::is_numeric(c);
    const char32_t mapped = word ? c : (c == ':' || c == ';') ? U':' : U'_';
    // "_" and ":" runs are one.
    if ((mapped == '_' || mapped == ':') && !t.empty() && t.back() == mapped) continue;
    t += mapped;
  }
  const std::string u = unicode::to_utf8(t);
  // No ":", ".", "_" or "-" at either end, and a run of them holding a ":"
  // folds into it.
  std::size_t from = 0, to = u.size();
  while (from < to && sep(u[from])) ++from;
  while (to > from && sep(u[to - 1])) --to;
  std::string folded;
  for (std::size_t i = from; i < to;) {
    if (!sep(u[i])) {
      folded += u[i++];
      continue;
    }
    std::size_t j = i;
    while (j < to && sep(u[j])) ++j;
    const std::string_view run(u.data() + i, j - i);
    folded += run.find(':') != std::string_view::npos ? std::string(":") : std::string(run);
    i = j;
  }
  std::string out, digits;
  for (char c : folded) {
    if (c >= '0' && c <= '9') digits += c;
    if (c == ':' || c == '.') continue;
    if (out.empty() && (c == '-' || c == '_' || (c >= '0' && c <= '9'))) continue;
    out += c;
  }
  return out.empty() ? "section" + digits : out;
}

}  // namespace

std::string resolve_id(std::string_view id) {
  // Only the page name is a path; an anchor ("#sec:intro", or after a page,
  // "ns:page#sec:intro") names the section whose identifier it makes.
  const std::size_t hash = id.find('#');
  const std::string_view page = id.substr(0, hash);
  std::string anchor;
  if (hash != std::string_view::npos && hash + 1 < id.size()) anchor = "#" + section_id(id.substr(hash + 1));
  if (page.find(':') == std::string_view::npos) return std::string(page) + anchor;
  auto colons = [](std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
      if (ch == ':') ch = '/';
    }
    return out;
  };
  std::string r;
  if (page[0] == '.') {
    std::size_t k = 0;
    while (k < page.size() && page[k] == '.') ++k;
    r = colons(page.substr(k));
  } else {
    r = colons(page);
    if (r.empty() || r[0] != '/') r = "/" + r;
  }
  return r.append(anchor);
}

std::string display_id(std::string_view id) {
  // The wiki shows a link's anchor alone, or the page's last name (a
  // namespace's own when the name ends in ":"), or, for no page at all,
  // the start page's name.
  const std::size_t hash = id.find('#');
  if (hash != std::string_view::npos && hash + 1 < id.size()) return std::string(id.substr(hash + 1));
  std::string_view page = id.substr(0, hash);
  while (!page.empty() && page.back() == ':') page.remove_suffix(1);
  const std::size_t k = page.rfind(':');
  page = k == std::string_view::npos ? page : page.substr(k + 1);
  return page.empty() ? "start" : std::string(page);
}

ast::Inlines tokenize_text(Chars text) {
  ast::Inlines out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    out.push_back(ast::Inline::str(ast::Text(word)));
    word.clear();
  };
  for (char32_t ch : text) {
    if (!is_ws(ch)) {
      unicode::append_utf8(word, ch);
      continue;
    }
    flush();
    if (!out.empty() && (out.back().kind() == ast::Inline::Kind::Space || out.back().kind() == ast::Inline::Kind::SoftBreak))
      continue;
    out.push_back(ch == '\n' ? ast::Inline::soft_break() : ast::Inline::space());
  }
  flush();
  return out;
}

Found parse_link(Finder& f, std::size_t p) {
  Chars c = f.chars();
  auto close = f.find(p + 2, U"]]");
  if (!close) return std::nullopt;
  // The closing "]]" is the last two of its run of "]", so a label may end
  // with "]" ("[[page|see [1]]]"), as the wiki reads it.
  const std::size_t end = std::min(f.end(), c.size());
  const std::size_t run_end =
      f.custom(kLinkRunEnd).find(*close + 2, end, [&](std::size_t i) { return c[i] != U']'; }).value_or(end);
  close = run_end - 2;
  Chars inner = c.substr(p + 2, *close - p - 2);
  std::optional<Chars> label;
  Chars target_part = inner;
  // An empty target ("[[|label]]", "[[]]") is still a link, to the page
  // itself: the wiki links it, and a writer may make one of an empty address.
  if (std::size_t bar = inner.find(U'|'); bar != Chars::npos) {
    target_part = inner.substr(0, bar);
    label = inner.substr(bar + 1);
  }
  std::string target = unicode::to_utf8(trim32(target_part));
  std::string url, text;
  if (target.size() >= 2 && target[0] == '\\' && target[1] == '\\') {
    url = text = target;
  } else if (is_external(target)) {
    url = text = target;
  } else if (std::size_t gt = target.find('>'); gt != std::string::npos) {
    std::string_view shortcut = std::string_view(target).substr(0, gt);
    std::string page = target.substr(gt + 1);
    url = target;
    // The wiki knows its shortcuts in any case.
    const std::string lower = unicode::to_lower(shortcut);
    for (const Interwiki& w : kInterwiki) {
      if (lower == w.shortcut) url = std::string(w.prefix) + page;
    }
    text = page;
  } else if (mail::is_mail_address(target, false)) {
    // The wiki links a bracketed mail address as mail.
    url = target.starts_with("mailto:") ? target : "mailto:" + target;
    text = target;
  } else {
    url = resolve_id(target);
    text = display_id(target);
  }
  ast::Inlines content = label && !blank(*label) ? tokenize_text(trim32(*label)) : one_str(text);
  // A label that is exactly one picture ("{{...}}" with no "}" inside) is
  // the picture, linked.
  if (label && label->size() > 4 && label->starts_with(U"{{") && label->ends_with(U"}}") &&
      label->substr(2, label->size() - 4).find(U'}') == Chars::npos) {
    const std::size_t at = static_cast<std::size_t>(label->data() - c.data());
    auto media = parse_media(f, at);
    // A "linkonly" file is a link itself, which a link cannot hold.
    if (media && media->second == *close && media->first.size() == 1 &&
        media->first[0].kind() == ast::Inline::Kind::Image)
      content = std::move(media->first);
  }
  ast::Target t;
  t.url = ast::Text(url);
  ast::Inlines out;
  out.push_back(ast::Inline::link(ast::Attr{}, std::move(content), std::move(t)));
  return std::pair{std::move(out), *close + 2};
}

Found parse_media(Finder& f, std::size_t p) {
  Chars c = f.chars();
  auto close = f.find(p + 2, U"}}");
  if (!close) return std::nullopt;
  Chars inner = c.substr(p + 2, *close - p - 2);
  // "{{rss>address options}}" lists a feed, which the wiki fetches: the
  // feed's address stands for it. Only "rss>" right after the braces says
  // so: padded, it names a picture.
  if (Chars feed = inner; feed.starts_with(U"rss>")) {
    feed.remove_prefix(4);
    std::size_t e = 0;
    while (e < feed.size() && !is_ws(feed[e])) ++e;
    std::string url = unicode::to_utf8(feed.substr(0, e));
    if (!url.empty()) {
      ast::Target t;
      t.url = ast::Text(url);
      ast::Inlines out;
      out.push_back(ast::Inline::link(ast::Attr{}, one_str(url), std::move(t)));
      return std::pair{std::move(out), *close + 2};
    }
  }
  bool leading = !inner.empty() && is_ws(inner.front());
  Chars target_part = inner;
  std::optional<Chars> caption;
  if (std::size_t bar = inner.find(U'|'); bar != Chars::npos) {
    target_part = inner.substr(0, bar);
    caption = inner.substr(bar + 1);
  }
  // "{{|caption}}" is a reference all the same, to no file, as the wiki
  // reads it; "{{}}" is text.
  if (inner.empty()) return std::nullopt;
  bool trailing = !target_part.empty() && is_ws(target_part.back());
  std::string cls;
  if (trailing && leading) cls = "align-center";
  else if (trailing) cls = "align-left";
  else if (leading) cls = "align-right";
  std::string path = unicode::to_utf8(trim32(target_part));
  std::optional<std::string> query;
  if (std::size_t q = path.find('?'); q != std::string::npos) {
    query = path.substr(q + 1);
    path.resize(q);
  }
  bool external = is_external(path);
  std::string url = external ? path : resolve_id(path);
  ast::Inlines content =
      caption && !blank(*caption) ? tokenize_text(trim32(*caption))
                                   : one_str(external || path.empty() ? path : display_id(path));
  ast::Attr attr;
  if (!cls.empty()) attr.classes.push_back(ast::Text(cls));
  ast::Target t;
  t.url = ast::Text(url);
  ast::Inlines out;
  if (query && query->find("linkonly") != std::string::npos) {
    out.push_back(ast::Inline::link(std::move(attr), std::move(content), std::move(t)));
  } else {
    if (query) {
      const std::string& q = *query;
      std::size_t i = 0;
      while (i < q.size() && q[i] >= '0' && q[i] <= '9') ++i;
      if (i > 0) {
        attr.attributes.emplace_back("width", ast::Text(q.substr(0, i)));
        if (i + 1 < q.size() && (q[i] == 'x' || q[i] == 'X')) {
          std::size_t j = i + 1;
          while (j < q.size() && q[j] >= '0' && q[j] <= '9') ++j;
          if (j > i + 1) attr.attributes.emplace_back("height", ast::Text(q.substr(i + 1, j - i - 1)));
        }
      }
      attr.attributes.emplace_back("query", ast::Text("?" + q));
    }
    out.push_back(ast::Inline::image(std::move(attr), std::move(content), std::move(t)));
  }
  return std::pair{std::move(out), *close + 2};
}

Found parse_footnote(Finder& f, std::size_t p, const Flags& flags, unsigned depth) {
  Chars c = f.chars();
  auto close = f.note_close().find(p + 2);
  if (!close) return std::nullopt;
  Chars content = c.substr(p + 2, *close - p - 2);
  if (blank(content)) return std::nullopt;
  ast::Inlines out;
  out.push_back(ast::Inline::note(blocks::parse_blocks_str(unicode::to_utf8(content), flags, depth + 1, false)));
  return std::pair{std::move(out), *close + 2};
}

Found parse_angle(Finder& f, std::size_t p, const Flags& flags, unsigned depth) {
  struct Wrap {
    std::u32string_view open, close;
    ast::Inline (*make)(ast::Inlines);
  };
  static constexpr Wrap kWraps[] = {
      {U"<sub>", U"</sub>", ast::Inline::subscript},
      {U"<sup>", U"</sup>", ast::Inline::superscript},
      {U"<del>", U"</del>", ast::Inline::strikeout},
  };
  for (const Wrap& w : kWraps) {
    if (auto r = tag_region(f, p, w.open, w.close); r && !blank(r->first)) {
      ast::Inlines out;
      out.push_back(w.make(inline_::scan_all(r->first, flags, depth + 1)));
      return std::pair{std::move(out), r->second};
    }
  }
  if (auto r = tag_region(f, p, U"<nowiki>", U"</nowiki>")) return std::pair{tokenize_text(r->first), r->second};
  if (auto r = tag_region(f, p, U"<html>", U"</html>")) {
    ast::Inlines out;
    out.push_back(ast::Inline::raw_inline("html", ast::Text(unicode::to_utf8(r->first))));
    return std::pair{std::move(out), r->second};
  }
  if (auto r = tag_region(f, p, U"<php>", U"</php>")) {
    ast::Inlines out;
    out.push_back(ast::Inline::raw_inline("html", ast::Text("<?php " + unicode::to_utf8(r->first) + " ?>")));
    return std::pair{std::move(out), r->second};
  }
  // An address in angle brackets.
  Chars c = f.chars();
  std::size_t end = std::min(f.end(), c.size());
  std::size_t i = p + 1;
  while (i < end && c[i] != '>') {
    if (is_ws(c[i]) || c[i] == '<') return std::nullopt;
    ++i;
  }
  if (i >= end) return std::nullopt;
  std::string addr = text_of(c, p + 1, i);
  if (!mail::is_mail_address(addr, true)) return std::nullopt;
  ast::Target t;
  t.url = ast::Text("mailto:" + addr);
  ast::Inlines out;
  out.push_back(ast::Inline::link(ast::Attr{}, one_str(addr), std::move(t)));
  return std::pair{std::move(out), i + 1};
}

Found parse_nowiki_pct(Finder& f, std::size_t p) {
  Chars c = f.chars();
  std::size_t end = std::min(f.end(), c.size());
  const std::size_t s = p + 2;
  // The first "%%" after the opening one closes, whatever stands around
  // them: the wiki reads "%%, %%" as ", " and "%%%%" as nothing.
  auto k = f.custom(kPercentClose).find(s, end > 0 ? end - 1 : 0,
                                        [&](std::size_t i) { return c[i] == '%' && c[i + 1] == '%'; });
  if (!k) return std::nullopt;
  return std::pair{tokenize_text(c.substr(s, *k - s)), *k + 2};
}

std::optional<std::size_t> parse_macro(Chars c, std::size_t end, std::size_t p) {
  for (std::u32string_view m : {std::u32string_view(U"~~NOTOC~~"), std::u32string_view(U"~~NOCACHE~~")}) {
    if (p + m.size() <= std::min(end, c.size()) && c.compare(p, m.size(), m) == 0) return p + m.size();
  }
  return std::nullopt;
}

}  // namespace velorin::readers::dokuwiki::links
