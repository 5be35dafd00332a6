// DokuWiki inlines: emphasis, code, math, links, images, notes and the
// escaping of text.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ast/plain.hpp"
#include "core/stack.hpp"
#include "core/dokuwiki_mail.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/common/uri.hpp"
#include "writers/dokuwiki/dokuwiki.hpp"

namespace velorin::writers::dokuwiki {

using ast::Inline;
using IKind = ast::Inline::Kind;

namespace {

// The first characters of the pairs and tags escape() guards.
constexpr std::string_view kMarkupStarts = "*/_[]{}()<'\\%";

bool is_markup_pair(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  const char c = text[i];
  // Emphasis pairs, and the brackets of links, media and footnotes, which
  // the parser reads as markup wherever they stand.
  // Monospace ("''") and line-break ("\\\\") pairs too: a lone "''" opened
  // monospace that ran on over the headings after it.
  return (c == '/' || c == '*' || c == '_' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')' ||
          c == '\'' || c == '\\' || c == '%') &&
         text[i + 1] == c;
}

// "<" that could open a tag (code, file, nowiki, html, del...).
bool opens_tag(std::string_view text, std::size_t i) {
  if (text[i] != '<' || i + 1 >= text.size()) return false;
  const unsigned char n = static_cast<unsigned char>(text[i + 1]);
  return n == '/' || (n < 0x80 && std::isalpha(n));
}

bool is_plain_word(const Inline& x) {
  return x.kind() == IKind::Str || x.kind() == IKind::Space || x.kind() == IKind::SoftBreak;
}

// A URL DokuWiki links where it stands: one of its schemes, "://", its URL
// characters, and no closing punctuation it would leave outside. Anything
// else (a page name, mailto:) keeps its target only in brackets.
bool is_bare_link(std::string_view url) {
  static constexpr std::string_view schemes[] = {"http", "https", "telnet", "gopher", "wais",
                                                 "ftp",  "ed2k",  "irc",    "ldap"};
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep + 3 >= url.size()) return false;
  std::string scheme(url.substr(0, sep));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (std::find(std::begin(schemes), std::end(schemes), scheme) == std::end(schemes)) return false;
  for (char c : url.substr(sep + 3))
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("_/#~:.?+=&%@!-[];,").find(c) == std::string_view::npos)
      return false;
  return std::string_view(".:?-;,").find(url.back()) == std::string_view::npos;
}

// Characters that would carry a bare URL on: the parser's URL characters
// (ASCII only, as its word characters are).
bool continues_url(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_/#~:.?+=&%@!-[]").find(c) != std::string_view::npos;
}

// Whether the inlines from `xs`, then text for which `tail_clear` holds,
// leave a bare URL before them as it is. Closing punctuation is left out of
// a URL unless a URL character follows it.
bool clear_after(std::span<const Inline> xs, bool tail_clear) {
  for (const Inline& x : xs) {
    switch (x.kind()) {
      case IKind::Str:
        for (char c : x.as<Inline::Str>().text) {
          if (std::string_view(".:?;,-").find(c) != std::string_view::npos) continue;
          return !continues_url(c);
        }
        break;
      case IKind::Space:
      case IKind::SoftBreak:
      case IKind::LineBreak:
      case IKind::Strong:
      case IKind::Code:
      case IKind::Note:
      case IKind::Math:
      case IKind::Strikeout:
      case IKind::Superscript:
      case IKind::Subscript: return true;
      default: return false;  // "//", "__", "[[", or text not looked into
    }
  }
  return tail_clear;
}

// The text with each line end, of any kind, written as `mark`.
std::string line_ends_as(std::string_view text, std::string_view mark) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = common::line_feeds::line_end_at(text, i)) {
      out += mark;
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string escape(std::string_view raw) {
  // A line break inside a word would end a paragraph or a list item.
  std::string spaced;
  std::string_view text = raw;
  if (common::line_feeds::has_break(raw)) {
    spaced = common::line_feeds::as_spaces(raw);
    text = spaced;
  }
  if (text.find_first_of(kMarkupStarts) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_markup_pair(text, i) && (text[i] == '[' || text[i] == ']' || text[i] == '{' || text[i] == '}' ||
                                    text[i] == '(' || text[i] == ')')) {
      // An empty nowiki between the brackets: the pair is never in the
      // text, so it cannot end a link around it either.
      out += text[i];
      out += "%%%%";
      out += text[i + 1];
      ++i;
    } else if (is_markup_pair(text, i) && text[i] == '%') {
      out += "<nowiki>%%</nowiki>";  // nowiki's own mark
      ++i;
    } else if (is_markup_pair(text, i)) {
      out += "%%";
      out.append(text, i, 2);
      out += "%%";
      ++i;
    } else if (opens_tag(text, i)) {
      out += "%%<%%";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string monospace(std::string_view code) {
  // Nowiki cannot hold "%%": such code is a nowiki element. A "]]" would end
  // a link around the code: the nowiki is split between the brackets.
  std::string out = "''";
  const bool tag = code.find("%%") != std::string_view::npos;
  out += tag ? "<nowiki>" : "%%";
  for (std::size_t i = 0; i < code.size(); ++i) {
    out += code[i];
    if (code[i] == ']' && i + 1 < code.size() && code[i + 1] == ']') out += tag ? "</nowiki><nowiki>" : "%%%%";
  }
  out += tag ? "</nowiki>''" : "%%''";
  return out;
}

std::optional<std::uint64_t> attr_dimension(const std::vector<std::pair<ast::Text, ast::Text>>& pairs,
                                            std::string_view key) {
  const std::pair<ast::Text, ast::Text>* found = nullptr;
  for (const auto& kv : pairs) {
    if (kv.first == key) {
      found = &kv;
      break;
    }
  }
  if (!found) return std::nullopt;
  std::string_view v = found->second;
  while (!v.empty() && is_ascii_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_ascii_space(v.back())) v.remove_suffix(1);
  std::size_t n = 0;
  while (n < v.size() && ((v[n] >= '0' && v[n] <= '9') || v[n] == '+' || v[n] == '-' || v[n] == '.')) ++n;
  std::string_view number = v.substr(0, n);
  const std::string_view unit = v.substr(n);
  // A single leading plus sign is allowed, as in most number syntaxes.
  if (number.starts_with('+')) {
    number.remove_prefix(1);
    if (number.starts_with('+') || number.starts_with('-')) return std::nullopt;
  }
  if (number.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  if (unit.empty() || unit == "px") {
  } else if (unit == "in") {
    value *= 96;
  } else if (unit == "cm") {
    value *= 96 / 2.54;
  } else if (unit == "mm") {
    value *= 96 / 25.4;
  } else if (unit == "pt") {
    value *= 96.0 / 72.0;
  } else if (unit == "pc") {
    value *= 16;
  } else if (unit == "em") {
    value *= 16.5;
  } else {
    return std::nullopt;
  }
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

void Ctx::inlines(const ast::Inlines& xs) {
  core::stack::ensure_writer_stack([&] {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      next_clear = clear_after(std::span<const Inline>(xs).subspan(i + 1), tail_clear);
      inline_(xs[i]);
    }
  });
}

void Ctx::keep_apart(char c) {
  if ((c == '*' || c == '/' || c == '_') && out.last() == c) out.put("%%%%");
}

void Ctx::wrapped(std::string_view open, const ast::Inlines& content, std::string_view close) {
  const bool outer_tail = tail_clear;
  tail_clear = close.empty() ? next_clear : !continues_url(close.front());
  out.put(open);
  inlines(content);
  if (!close.empty()) {
    if (text_last) keep_apart(close.front());
    text_last = false;
  }
  out.put(close);
  tail_clear = outer_tail;
}

void Ctx::paired(bool& open, std::string_view mark, const ast::Inlines& content, bool after_text) {
  if (open) return wrapped({}, content, {});
  if (after_text) keep_apart(mark.front());
  open = true;
  wrapped(mark, content, mark);
  open = false;
}

void Ctx::inline_(const Inline& x) {
  const bool after_text = text_last;
  text_last = false;
  auto paired = [&](bool& open, std::string_view mark, const ast::Inlines& content) {
    Ctx::paired(open, mark, content, after_text);
  };
  switch (x.kind()) {
    case IKind::Str: {
      const std::string_view t = x.as<Inline::Str>().text;
      std::string escaped;
      std::string_view w = t;
      if (t.find_first_of(kMarkupStarts) != std::string_view::npos || t.find_first_of("\n\r") != std::string_view::npos)
        w = escaped = escape(t);
      // In a table cell both end the cell; at a line's start they open a
      // table.
      const bool line_start = !w.empty() && (w.front() == '|' || w.front() == '^') && out.last() == '\n';
      if ((nest.table_depth > 0 && w.find_first_of("|^") != std::string_view::npos) || line_start) {
        std::string kept;
        for (std::size_t i = 0; i < w.size(); ++i) {
          const char c = w[i];
          if ((c == '|' || c == '^') && (nest.table_depth > 0 || i == 0)) kept += std::string("%%") + c + "%%";
          else kept += c;
        }
        w = escaped = std::move(kept);
      }
      if (!w.empty()) keep_apart(w.front());
      out.put(w);
      text_last = true;
      break;
    }
    case IKind::Emph: paired(open_emph, "//", x.as<Inline::Emph>().content); break;
    case IKind::Underline: paired(open_underline, "__", x.as<Inline::Underline>().content); break;
    case IKind::Strong: paired(open_strong, "**", x.as<Inline::Strong>().content); break;
    case IKind::Strikeout: wrapped("<del>", x.as<Inline::Strikeout>().content, "</del>"); break;
    case IKind::Superscript: wrapped("<sup>", x.as<Inline::Superscript>().content, "</sup>"); break;
    case IKind::Subscript: wrapped("<sub>", x.as<Inline::Subscript>().content, "</sub>"); break;
    case IKind::SmallCaps: wrapped({}, x.as<Inline::SmallCaps>().content, {}); break;
    case IKind::Quoted: {
      const auto& q = x.as<Inline::Quoted>();
      const auto [open, close] = common::smart_punct::quote_marks(q.type, false);
      wrapped(open, q.content, close);
      break;
    }
    case IKind::Cite: wrapped({}, x.as<Inline::Cite>().content, {}); break;
    case IKind::Code: {
      // The wiki reads code's line feeds as its text, also on an item's
      // line: they are kept where the item's others become forced breaks.
      const std::string code = monospace(x.as<Inline::Code>().text);
      out.put(on_item_line ? line_ends_as(code, std::string_view(&kNoteLineMark, 1)) : code);
      break;
    }
    case IKind::Space: out.put(' '); break;
    case IKind::SoftBreak:
      out.put(wrap == core::WrapMode::Preserve && !soft_breaks_as_spaces ? kSoftBreakMark : ' ');
      break;
    case IKind::LineBreak: out.put(soft_breaks_as_spaces ? "\\\\ " : forced_break()); break;
    case IKind::Math: {
      const auto& m = x.as<Inline::Math>();
      const std::string_view delim = m.type == ast::MathType::DisplayMath ? "$$" : "$";
      out.put(delim);
      // A line feed would end the item or the row the text stands on:
      // there each line end is a forced break, as the line's own are.
      if (soft_breaks_as_spaces || nest.table_depth > 0) out.put(line_ends_as(m.text, "\\\\ "));
      else out.put(m.text);
      out.put(delim);
      break;
    }
    case IKind::RawInline: {
      const auto& r = x.as<Inline::RawInline>();
      if (auto text = common::raw_passthrough(r.format, r.text, "dokuwiki", 2)) raw(*text);
      break;
    }
    case IKind::Link: link(x.as<Inline::Link>()); break;
    case IKind::Image: image(x.as<Inline::Image>()); break;
    case IKind::Note: {
      // The note's text stands apart from the pairs open around it.
      const bool emph = open_emph, strong = open_strong, underline = open_underline, tail = tail_clear;
      open_emph = open_strong = open_underline = false;
      tail_clear = true;
      // A quote in the note is looked at afresh, even when the note
      // stands in a quote of text.
      const bool checked = quote_checked;
      quote_checked = false;
      // The note's lines are its own: the wiki reads them to the closing
      // parentheses, also inside a quote, where markers before them would
      // be read as a quote of the note (and its lists as text).
      Sink sink;
      Ctx sub{sink, wrap, per_level_quotes};
      sub.share(*this, sink);
      // On an item's line the note's line feeds stay as they are.
      if (on_item_line) sub.marks_own_breaks = false;
      sub.blocks(x.as<Inline::Note>().content);
      std::string note = "((" + sink.take() + "\n))";
      if (per_level_quotes) note = mark_verbatim_lines(note);
      if (on_item_line) std::replace(note.begin(), note.end(), '\n', kNoteLineMark);
      out.put_verbatim(note);
      quote_checked = checked;
      open_emph = emph, open_strong = strong, open_underline = underline, tail_clear = tail;
      break;
    }
    case IKind::Span: wrapped({}, x.as<Inline::Span>().content, {}); break;
  }
}

namespace {

// The target with what ends a link ("|", brackets), braces and controls
// percent-encoded.
std::string link_target(std::string_view target) {
  return core::uri::percent_encode_if(target, [](std::string_view t, std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    return c < 0x20 || c == 0x7F || c == '|' || c == '[' || c == ']' || c == '{' || c == '}';
  });
}

}  // namespace

void Ctx::link(const Inline::Link& l) {
  const std::string_view url = l.target->url;
  // A bare URL is linked only where no word character comes before it, and
  // runs on over the URL characters after it.
  const char before = out.last();
  const bool apart = !std::isalnum(static_cast<unsigned char>(before)) && before != '_';
  if (apart && next_clear && is_bare_link(url) && common::uri::label_matches_url(l.content, url)) {
    out.put(url);
    return;
  }
  // DokuWiki knows a mail address by its form and puts "mailto:" in front
  // itself: an address it takes goes without it ("mailto:mailto:"
  // otherwise), in angle brackets when it is the text too, unless a "<"
  // comes before: "<<" is a guillemet there, and the address would be text.
  // One it does not take ("a@localhost") keeps its "mailto:". A link's
  // target need only hold an address; angle brackets must hold one alone.
  namespace mail_rule = core::dokuwiki_mail;
  const bool mail = url.starts_with("mailto:") && mail_rule::is_mail_address(url.substr(7), false);
  const std::string_view target = mail ? url.substr(7) : url.starts_with('/') ? url.substr(1) : url;
  if (mail && mail_rule::is_mail_address(target, true) && before != '<' && !l.content.empty() && std::all_of(l.content.begin(), l.content.end(), is_plain_word) &&
      (ast::plain_text_is(l.content, target) || ast::plain_text_is(l.content, url))) {
    out.put('<');
    out.put(target);
    out.put('>');
    return;
  }
  out.put("[[");
  out.put(link_target(target));
  out.put('|');
  // DokuWiki shows a link's title as it stands, formatting and escapes
  // included: only a picture is read there.
  const bool outer = in_link_title;
  in_link_title = true;
  for (std::size_t i = 0; i < l.content.size(); ++i) {
    if (l.content[i].kind() == IKind::Image) image(l.content[i].as<Inline::Image>());
    else bare_inlines(std::span<const Inline>(l.content).subspan(i, 1));
  }
  in_link_title = outer;
  out.put("]]");
}

void Ctx::image(const Inline::Image& img) {
  // Media of no name shows nothing.
  if (common::picture_stand_in(img, [&](const ast::Inlines& d) { inlines(d); })) return;
  const auto w = attr_dimension(img.attr->attributes, "width");
  const auto h = attr_dimension(img.attr->attributes, "height");
  out.put("{{");
  out.put(img.target->url);
  if (w || h) {
    out.put('?');
    out.put(w ? std::to_string(*w) : std::string("0"));
    if (h) {
      out.put('x');
      out.put(std::to_string(*h));
    }
  }
  // The wiki shows a media's title as it stands: its text is written bare,
  // a "}}" in it parted so that it does not end the media.
  const bool outer = std::exchange(in_media_title, true);
  const std::string_view title = img.target->title;
  if (!title.empty()) {
    out.put('|');
    const ast::Inline text = ast::Inline::str(ast::Text(title));
    bare_inlines(std::span<const Inline>(&text, 1));
  } else {
    out.expect("|");
    bare_inlines(img.content);
    out.settle();
  }
  in_media_title = outer;
  out.put("}}");
}

void Ctx::bare_inlines(std::span<const Inline> xs) {
  // "}}" would end an image's title and "]]" a link's, for an image in a
  // link's text both: a space parts each pair. A link's text is an image
  // only when no "}" stands inside its braces, so there the image's title
  // loses its "}" for the image to stay one.
  auto shown = [&](std::string_view t) {
    std::string text = common::line_feeds::as_spaces(t);
    auto closes = [&](std::size_t i) {
      return i + 1 < text.size() && text[i] == text[i + 1] &&
             ((in_media_title && text[i] == '}') || (in_link_title && text[i] == ']'));
    };
    const bool no_braces = in_media_title && in_link_title;
    std::string parted;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (no_braces && text[i] == '}') continue;
      parted += text[i];
      if (closes(i)) parted += ' ';
    }
    out.put(parted);
  };
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : xs) {
      switch (x.kind()) {
        // A header's text is shown as written: nothing in it is markup, so
        // nothing is escaped (only line breaks become spaces).
        case IKind::Str: shown(x.as<Inline::Str>().text); break;
        case IKind::Math: shown(x.as<Inline::Math>().text); break;
        case IKind::Code: shown(x.as<Inline::Code>().text); break;
        case IKind::Quoted: {
          const auto& q = x.as<Inline::Quoted>();
          const auto [open, close] = common::smart_punct::quote_marks(q.type, false);
          out.put(open);
          bare_inlines(q.content);
          out.put(close);
          break;
        }
        case IKind::Space:
        case IKind::SoftBreak:
        case IKind::LineBreak: out.put(' '); break;
        case IKind::RawInline:
        case IKind::Note: break;
        default:
          if (const ast::Inlines* c = x.children()) bare_inlines(*c);
          break;
      }
    }
  });
}

}  // namespace velorin::writers::dokuwiki
