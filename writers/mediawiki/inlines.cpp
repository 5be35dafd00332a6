// MediaWiki inlines: spacing, escaping, emphasis, links, images and notes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/common/uri.hpp"
#include "writers/mediawiki/internal.hpp"
#include "writers/mediawiki/mediawiki.hpp"
#include "writers/common/line_feeds.hpp"

namespace velorin::writers::mediawiki {

using ast::Inline;
using IKind = ast::Inline::Kind;
namespace html_attr = common::html_attr;
namespace dims = common::dimensions;

namespace {

bool is_dropped_control(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }

const char* entity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

// The first byte escape_text gives, if any.
std::optional<char> first_escaped_byte(std::string_view text) {
  for (char c : text) {
    if (is_dropped_control(static_cast<unsigned char>(c))) continue;
    return entity(c) ? '&' : c;
  }
  return std::nullopt;
}

void append_escaped_term(std::string& out, std::string_view text, bool label) {
  const std::size_t start = out.size();
  append_wiki_text(out, text, label);
  if (out.find(':', start) == std::string::npos) return;
  std::string tail = out.substr(start);
  out.resize(start);
  for (char c : tail) {
    if (c == ':') out += "<nowiki>:</nowiki>";
    else out += c;
  }
}

std::optional<std::uint64_t> pixels(const ast::Attr& attr, std::string_view key) {
  auto value = dims::attribute_value(attr, key);
  if (!value) return std::nullopt;
  auto d = dims::parse_dimension(*value);
  if (!d) return std::nullopt;
  if (const auto* px = std::get_if<dims::Pixels>(&*d)) return px->value;
  if (const auto* len = std::get_if<dims::Length>(&*d)) {
    const double v = std::floor(len->value * 96.0 * dims::unit_inches(len->unit));
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// Whether the apostrophe at `i` is one of two or more in a row: the wiki
// reads such a run as emphasis before it reads links.
bool in_apostrophe_run(std::string_view s, std::size_t i) {
  return s[i] == '\'' && ((i > 0 && s[i - 1] == '\'') || (i + 1 < s.size() && s[i + 1] == '\''));
}

// The address with the bytes that end an address in the wiki's link
// syntax (white space among them) and runs of apostrophes percent-encoded.
std::string link_safe_url(std::string_view url) {
  // End of the white-space character whose bytes are being encoded.
  std::size_t space_end = 0;
  return core::uri::percent_encode_if(url, [&](std::string_view t, std::size_t i) {
    if (i < space_end) return true;
    const auto c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80) {
      // Only at a sequence's first byte: the bytes after it decode to nothing.
      if ((c & 0xC0) == 0x80) return false;
      std::size_t end = i;
      if (!unicode::is_white_space(unicode::decode_utf8(t, end))) return false;
      space_end = end;
      return true;
    }
    return c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || in_apostrophe_run(t, i);
  });
}

// Whether a bare address would lose its last character: the wiki leaves
// trailing punctuation and a ")" without its "(" out of the link (and some
// readers more: "'", "*", "|", "~").
bool loses_its_end(std::string_view url) {
  if (url.empty()) return false;
  if (url.back() == ')') return std::count(url.begin(), url.end(), '(') < std::count(url.begin(), url.end(), ')');
  return std::string_view("!'*,.:;?|~").find(url.back()) != std::string_view::npos;
}

// An internal link's target with what would end it or read as markup (a
// bar, brackets, braces, tags, runs of apostrophes) percent-encoded, which
// the wiki decodes in page names and anchors. Character references would
// serve the wiki too, but their "#" splits the target for other readers.
std::string link_target(std::string_view target) {
  return core::uri::percent_encode_if(target, [](std::string_view t, std::size_t i) {
    const char c = t[i];
    return c == '|' || c == '[' || c == ']' || c == '{' || c == '}' || c == '<' || c == '>' ||
           in_apostrophe_run(t, i);
  });
}

}  // namespace

bool reads_as_heading(std::string_view line) {
  // The wiki does not, but some readers take a break that ends the line for
  // its end.
  if (line.ends_with("<br />")) line.remove_suffix(6);
  const std::size_t last = line.find_last_not_of(" \t");
  return line.starts_with('=') && last != std::string_view::npos && last > 0 && line[last] == '=';
}

void append_escaped_text(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && !entity(text[j]) && !is_dropped_control(static_cast<unsigned char>(text[j]))) ++j;
    out.append(text, i, j - i);
    if (j == text.size()) break;
    if (const char* e = entity(text[j])) out += e;
    i = j + 1;
  }
}

void append_wiki_text(std::string& out, std::string_view text, bool label) {
  // The first byte makes a pair with the last one written before it (two
  // pieces of text meeting where a piece between them wrote nothing).
  const char before = out.empty() ? '\0' : out.back();
  std::string escaped;
  append_escaped_text(escaped, text);
  auto opens_external = [&](std::size_t i) {
    if (escaped.compare(i, 2, "//") == 0) return true;
    // A scheme is short: the search for its colon stops there.
    const std::size_t colon = std::string_view(escaped).substr(i, 33).find(':');
    if (colon == std::string_view::npos) return false;
    return colon > 0 &&
           common::uri::is_uri_scheme(std::string_view(escaped).substr(i, colon)) &&
           common::uri::is_known_scheme(std::string_view(escaped).substr(i, colon));
  };
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    const char next = i + 1 < escaped.size() ? escaped[i + 1] : '\0';
    // Pairs that open links, templates, emphasis, signatures and magic
    // words, and a "[" before an address, start with a character
    // reference: the wiki reads references after its markup, in text and
    // in code alike.
    if (((next == c || (i == 0 && before == c)) && (c == '[' || c == '{' || c == '\'' || c == '~' || c == '_')) ||
        (c == '[' && opens_external(i + 1)) || (label && (c == '[' || c == ']'))) {
      out += "&#";
      out += std::to_string(static_cast<unsigned char>(c));
      out += ';';
    } else {
      out += c;
    }
  }
}

std::string escape_text(std::string_view text) {
  std::string out;
  append_escaped_text(out, text);
  return out;
}

bool is_external_uri(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = url.substr(0, colon);
  return common::uri::is_uri_scheme(scheme) && common::uri::is_known_scheme(scheme);
}

std::optional<char> first_rendered_byte(const State& state, const ast::Inlines& inlines) {
  // Leading spaces and soft breaks write nothing at top level; the first
  // piece that writes something gives the byte.
  std::optional<char> found;
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : inlines) {
      switch (x.kind()) {
        case IKind::Space:
        case IKind::SoftBreak:
          continue;
        case IKind::Str:
          found = first_escaped_byte(x.as<Inline::Str>().text);
          if (found == ':' && state.in_term) found = '<';  // written as <nowiki>:</nowiki>
          break;
        case IKind::RawInline: {
          const auto& r = x.as<Inline::RawInline>();
          std::string_view t = raw_passthrough(r.format, r.text);
          if (!t.empty()) found = t.front();
          break;
        }
        case IKind::SmallCaps:
          found = first_rendered_byte(state, x.as<Inline::SmallCaps>().content);
          break;
        case IKind::Cite:
          found = first_rendered_byte(state, x.as<Inline::Cite>().content);
          break;
        case IKind::Emph:
        case IKind::Strong: {
          // A mark already open is not written again: its text comes first.
          const std::string_view mark = x.kind() == IKind::Emph ? "''" : "'''";
          const auto& content = *x.children();
          const bool open = std::any_of(state.open_marks.begin(), state.open_marks.end(),
                                        [&](const State::OpenMark& m) { return m.mark == mark; });
          found = first_rendered_byte(state, content);
          if (found && !open) found = '\'';
          break;
        }
        case IKind::Quoted:
          found = '\xE2';
          break;
        case IKind::Link: {
          const auto& l = x.as<Inline::Link>();
          const std::string_view url = l.target->url;
          if (state.in_link) {
            found = '<';
          } else if (is_external_uri(url) && common::uri::is_percent_escaped_uri(url, false) &&
                     common::uri::label_matches_url(l.content, url)) {
            found = url.front();
          } else {
            found = '[';
          }
          break;
        }
        case IKind::Image:
          found = is_external_uri(x.as<Inline::Image>().target->url) ? '<' : '[';
          break;
        default:  // tags: <u>, <s>, <sup>, <sub>, <code>, <br />, <math>, <ref>, <span>
          found = '<';
          break;
      }
      if (found) break;
    }
  });
  return found;
}

void State::inlines(const ast::Inlines& xs, bool nested) {
  core::stack::ensure_writer_stack([&] {
    const std::size_t call_start = out.size();
    bool pending = false;
    bool emitted = false;
    for (const Inline& x : xs) {
      const IKind k = x.kind();
      if (k == IKind::SoftBreak && wrap == core::WrapMode::Preserve && !single_line && !in_link) {
        // Right after a line break the line has just begun: another line
        // feed would leave an empty line, which ends the paragraph.
        const bool line_start = !line_starts.empty() && line_starts.back() == out.size();
        if (out.size() > call_start && !line_start) line_end("\n");
        pending = false;
        continue;
      }
      if (k == IKind::SoftBreak || k == IKind::Space) {
        pending = true;
        continue;
      }
      // The owed space and the guard go out first and are taken back when
      // the piece writes nothing.
      const std::size_t mark = out.size();
      // A line that opens with a space is preformatted: the space owed
      // after a line feed is left out.
      const bool line_start = !line_starts.empty() && line_starts.back() == out.size();
      if (pending && (emitted || nested) && !line_start) out += ' ';
      if ((k == IKind::Link || k == IKind::Image) && out.size() > call_start && out.back() == '[')
        out += "<nowiki/>";
      const std::size_t start = out.size();
      piece(x);
      if (out.size() == start) {
        out.resize(mark);
        continue;
      }
      emitted = true;
      pending = false;
    }
    if (pending && nested && emitted) out += ' ';
  });
}

void State::piece(const Inline& x) {
  auto wrapped = [&](std::string_view open, const ast::Inlines& content, std::string_view close) {
    out += open;
    inlines(content, true);
    out += close;
  };
  switch (x.kind()) {
    case IKind::Str: {
      std::string spaced;
      std::string_view t = common::line_feeds::spaced(x.as<Inline::Str>().text, spaced);
      const bool label = in_link || image_depth > 0;
      const std::size_t from = out.size();
      if (in_term) append_escaped_term(out, t, label);
      else append_wiki_text(out, t, label);
      guard_pipes(from);
      if (!out.empty() && out.back() == '\'') text_apostrophe_end = out.size();
      break;
    }
    case IKind::Emph: emphasis("''", x.as<Inline::Emph>().content); break;
    case IKind::Underline: wrapped("<u>", x.as<Inline::Underline>().content, "</u>"); break;
    case IKind::Strong: emphasis("'''", x.as<Inline::Strong>().content); break;
    case IKind::Strikeout: wrapped("<s>", x.as<Inline::Strikeout>().content, "</s>"); break;
    case IKind::Superscript: wrapped("<sup>", x.as<Inline::Superscript>().content, "</sup>"); break;
    case IKind::Subscript: wrapped("<sub>", x.as<Inline::Subscript>().content, "</sub>"); break;
    case IKind::SmallCaps: inlines(x.as<Inline::SmallCaps>().content, false); break;
    case IKind::Quoted: {
      const auto& q = x.as<Inline::Quoted>();
      const auto [open, close] = common::smart_punct::quote_marks(q.type, false);
      wrapped(open, q.content, close);
      break;
    }
    case IKind::Cite: inlines(x.as<Inline::Cite>().content, false); break;
    case IKind::Code: {
      out += "<code>";
      const std::size_t from = out.size();
      append_wiki_text(out, x.as<Inline::Code>().text, in_link || image_depth > 0);
      guard_pipes(from);
      out += "</code>";
      break;
    }
    case IKind::Space:
    case IKind::SoftBreak:
      break;  // handled by inlines()
    case IKind::LineBreak:
      // A heading, list item, term or link ends at the line's end.
      if (single_line || in_link) out += "<br />";
      else line_end("<br />\n");
      break;
    case IKind::Math: {
      const auto& m = x.as<Inline::Math>();
      out += m.type == ast::MathType::DisplayMath ? "<math display=\"block\">" : "<math display=\"inline\">";
      out += m.text;
      out += "</math>";
      break;
    }
    case IKind::RawInline: {
      const auto& r = x.as<Inline::RawInline>();
      const std::string_view t = raw_passthrough(r.format, r.text);
      // The wiki drops comments before it reads apostrophes: one right after
      // an apostrophe would join it with those that follow the comment.
      if (t.starts_with("<!--") && !out.empty() && out.back() == '\'') out += "<nowiki/>";
      out += t;
      break;
    }
    case IKind::Link: link(x.as<Inline::Link>()); break;
    case IKind::Image: image(x.as<Inline::Image>()); break;
    case IKind::Note: note(x.as<Inline::Note>().content); break;
    case IKind::Span: {
      const auto& s = x.as<Inline::Span>();
      out += "<span";
      if (term_again) {
        ast::Attr attr = *s.attr;
        attr.identifier = ast::Text();
        out += html_attr::render_attr_tokens(attr, html_attr::escape_attr);
      } else {
        out += html_attr::render_attr_tokens(*s.attr, html_attr::escape_attr);
      }
      out += '>';
      inlines(s.content, true);
      out += "</span>";
      break;
    }
  }
}

std::size_t State::put_mark(std::string_view mark) {
  if (out.size() == text_apostrophe_end && !out.empty() && out.back() == '\'') {
    out.pop_back();
    out += "&#39;";
  }
  const std::size_t start = out.size();
  // Marks one after the other make one run, which the wiki reads by its
  // length: five is a mark of two and one of three, either way round; any
  // other sum (a strong emphasis closed and another opened: six) is read
  // as other marks, so the two are kept apart.
  const bool joined = out.size() == mark_end && !out.empty() && out.back() == '\'';
  if (joined && mark_run + mark.size() != 5) out += "<nowiki/>";
  mark_run = joined && mark_run + mark.size() == 5 ? 5 : mark.size();
  out += mark;
  mark_end = out.size();
  return start;
}

void State::emphasis(std::string_view mark, const ast::Inlines& content) {
  // The same mark inside would close the open one: the text is already in
  // that style.
  if (std::any_of(open_marks.begin(), open_marks.end(), [&](const OpenMark& m) { return m.mark == mark; })) {
    inlines(content, true);
    return;
  }
  const std::size_t run_end = mark_end, run = mark_run;
  const std::size_t start = put_mark(mark);
  const std::size_t after = out.size();
  open_marks.push_back({mark, after});
  inlines(content, true);
  // A mark with nothing after it (emphasis of no text, or reopened at the
  // end of a line) is taken back: four or five apostrophes in a row read
  // as other marks. Taken back where it was written, the run it joined is
  // as it was before it.
  if (out.size() == after) {
    out.resize(start);
    mark_end = run_end;
    mark_run = run;
  } else if (out.size() == open_marks.back().after) {
    out.resize(out.size() - mark.size());
  } else {
    put_mark(mark);
  }
  open_marks.pop_back();
}

void State::line_end(std::string_view text) {
  // Closing and reopening grows with the depth of the marks times the
  // breaks inside them: past the nesting allowance a line feed is written
  // as it is.
  std::size_t cost = 0;
  for (const OpenMark& m : open_marks) cost += 2 * m.mark.size();
  if (cost == 0 || (nesting && !nesting->take(cost))) {
    out += text;
    if (text.ends_with('\n')) line_starts.push_back(out.size());
    return;
  }
  for (auto it = open_marks.rbegin(); it != open_marks.rend(); ++it) {
    if (out.size() == it->after) out.resize(out.size() - it->mark.size());
    else put_mark(it->mark);
  }
  out += text;
  if (text.ends_with('\n')) line_starts.push_back(out.size());
  for (OpenMark& m : open_marks) {
    out += m.mark;
    m.after = out.size();
  }
}

void State::guard_pipes(std::size_t from, bool bars) {
  // In an image's options a "|" of the text would start the next option.
  bars = bars && (in_table_text || image_depth > 0);
  const bool bangs = in_table_text && in_header_cell;
  if (!bars && !bangs) return;
  // In a header cell "!!" opens the next cell as well: a "!" just after
  // one already written is the reference.
  auto guarded = [&](std::size_t i) {
    return (bars && out[i] == '|') || (bangs && out[i] == '!' && i > 0 && out[i - 1] == '!');
  };
  std::size_t first = from;
  while (first < out.size() && !guarded(first)) ++first;
  if (first == out.size()) return;
  std::string tail = out.substr(first);
  out.resize(first);
  for (char c : tail) {
    if (c == '|' && bars) out += "&#124;";
    else if (c == '!' && bangs && !out.empty() && out.back() == '!') out += "&#33;";
    else out += c;
  }
}

void State::guard_line_starts(std::size_t from) {
  // The guards go in by one rebuild of the text: an insert per guard would
  // shift the rest of the paragraph each time.
  std::vector<std::size_t> guards;
  for (std::size_t k = from; k < line_starts.size(); ++k) {
    const std::size_t p = line_starts[k];
    if (p >= out.size()) continue;
    std::string_view line = std::string_view(out).substr(p);
    line = line.substr(0, line.find('\n'));
    // A line break just before a soft one leaves an empty line.
    if (line.empty()) continue;
    const char c = line.front();
    bool marker = c == '*' || c == '#' || c == ':' || c == ';' || c == ' ' || c == '|' || c == '!' ||
                  line.starts_with("----") || line.starts_with("{|");
    if (c == '=') marker = reads_as_heading(line);
    if (marker) guards.push_back(p);
  }
  line_starts.resize(from);
  if (guards.empty()) return;
  std::sort(guards.begin(), guards.end());
  guards.erase(std::unique(guards.begin(), guards.end()), guards.end());
  static constexpr std::string_view kGuard = "<nowiki></nowiki>";
  std::string text;
  text.reserve(out.size() + guards.size() * kGuard.size());
  std::size_t copied = 0;
  for (const std::size_t p : guards) {
    text.append(out, copied, p - copied);
    text += kGuard;
    copied = p;
  }
  text.append(out, copied, std::string::npos);
  out = std::move(text);
}

void State::link(const Inline::Link& l) {
  if (in_link) {
    // Wiki links do not nest: an inner link keeps only its text.
    out += "<span";
    out += html_attr::render_attr_tokens(*l.attr, html_attr::escape_attr);
    out += '>';
    inlines(l.content, true);
    out += "</span>";
    return;
  }
  const std::string_view url = l.target->url;
  in_link = true;
  if (is_external_uri(url)) {
    // The bare address stands for a link whose text is the address.
    const bool bare = common::uri::is_percent_escaped_uri(url, false) && common::uri::label_matches_url(l.content, url);
    if (const std::string safe = link_safe_url(url); safe != url) {
      // The wiki ends an address at these bytes: they are escaped in it,
      // and the text keeps them.
      out += '[';
      const std::size_t at = out.size();
      out += safe;
      guard_pipes(at, false);
      out += ' ';
      inlines(l.content, false);
      out += ']';
    } else if (bare && !loses_its_end(url)) {
      // The text is rendered (its notes count) but the address stands for it.
      const std::size_t mark = out.size();
      inlines(l.content, false);
      out.resize(mark);
      out += url;
      guard_pipes(mark, false);
    } else if (!bare && ast::plain_text_is(l.content, url)) {
      out += "[[";
      const std::size_t at = out.size();
      out += url;
      guard_pipes(at, false);
      const std::size_t bar = out.size();
      out += '|';
      const std::size_t text = out.size();
      inlines(l.content, false);
      if (std::string_view(out).substr(text) == url) out.resize(bar);
      out += "]]";
    } else {
      out += '[';
      const std::size_t at = out.size();
      out += url;
      guard_pipes(at, false);
      out += ' ';
      inlines(l.content, false);
      out += ']';
    }
  } else {
    const std::string_view target = url.starts_with('/') ? url.substr(1) : url;
    const std::string written = link_target(target);
    out += "[[";
    const std::size_t at = out.size();
    out += written;
    guard_pipes(at, false);
    const std::size_t bar = out.size();
    out += '|';
    inlines(l.content, false);
    // An escaped target would show its escapes as the link's text.
    if (written == target && ast::plain_text_is(l.content, url)) out.resize(bar);
    // An empty label asks the wiki to make one from the target (and it
    // cannot for a section): the link keeps no text.
    else if (out.size() == bar + 1) out += "<nowiki/>";
    out += "]]";
  }
  in_link = false;
}

void State::image(const Inline::Image& img) {
  const std::string_view url = img.target->url;
  // A file of no name is an error on the page.
  if (common::picture_stand_in(img, [&](const ast::Inlines& d) { inlines(d, true); })) return;
  if (is_external_uri(url)) {
    out += "<nowiki></nowiki>";
    const std::size_t at = out.size();
    out += link_safe_url(url);
    guard_pipes(at, false);
    out += "<nowiki></nowiki>";
    return;
  }
  const std::string_view title = img.target->title;
  const bool figure = title == "fig:";
  out += "[[File:";
  const std::size_t at = out.size();
  out += url;
  guard_pipes(at, false);
  // From here on the text is the image's options and description.
  ++image_depth;
  if (figure) {
    out += "|thumb|none";
  } else {
    const auto w = pixels(*img.attr, "width");
    const auto h = pixels(*img.attr, "height");
    if (w || h) {
      out += '|';
      if (w) out += std::to_string(*w);
      if (h) {
        out += 'x';
        out += std::to_string(*h);
      }
      out += "px";
    }
  }
  if (!img.attr->classes.empty()) {
    out += "|class=";
    const std::size_t names = out.size();
    for (std::size_t i = 0; i < img.attr->classes.size(); ++i) {
      if (i) out += ' ';
      out += img.attr->classes[i].view();
    }
    guard_pipes(names);
  }
  const std::size_t mark = out.size();
  // A figure image gives its description twice, as alternative text and
  // as caption; inside another image's description it gives it once, so
  // that nested figure images do not double the output at every level.
  const bool twice = figure && image_depth == 1;
  out += twice ? "|alt=" : "|";
  const std::size_t desc = out.size();
  inlines(img.content, false);
  if (out.size() == desc) {
    out.resize(mark);
    if (!figure && !title.empty()) {
      // The title stands in as caption: it is text of the page.
      out += '|';
      const std::size_t at = out.size();
      append_wiki_text(out, title, true);
      guard_pipes(at);
    }
  } else if (twice) {
    const std::size_t len = out.size() - desc;
    out.reserve(out.size() + len + 1);
    out += '|';
    out.append(out.data() + desc, len);
  }
  --image_depth;
  out += "]]";
}

void State::note(const ast::Blocks& blocks) {
  if (term_again) return;
  notes_seen = true;
  out += "<ref>";
  // A note is read apart from the text around it: the emphasis open there
  // does not reach into it.
  std::vector<OpenMark> outer;
  outer.swap(open_marks);
  block_seq_trimmed(blocks, false);
  open_marks.swap(outer);
  out += "</ref>";
}

}  // namespace velorin::writers::mediawiki
