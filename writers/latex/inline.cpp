// Inline content as fill pieces: font commands, quotes, math, links,
// images, notes and spans; image sizes and number printing.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/common/uri.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/latex/internal.hpp"
#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

namespace {

void wrap_command(std::string_view opening, const ast::Inlines& content, Pieces& out, const RenderSettings& settings,
                  InlineFlags flags) {
  flags.in_argument = true;
  out.push_back(Piece::text(std::string(opening)));
  if (flags.soul_groups) flags.soul_groups->open.emplace_back(opening);
  push_inlines(content, out, settings, flags);
  if (flags.soul_groups) flags.soul_groups->open.pop_back();
  out.push_back(Piece::text("}"));
}

std::string anchor(std::string_view identifier, InlineFlags flags) {
  if (identifier.empty() || flags.no_anchors) return {};
  return flags.in_heading ? header_anchor(identifier) : phantom_label(identifier);
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_tex_format(std::string_view format) {
  return eq_ignore_ascii_case(format, "latex") || eq_ignore_ascii_case(format, "tex");
}

// An anchor in a box inside \ul or \st follows the underlined text.
void push_anchor(std::string text, Pieces& out, InlineFlags flags) {
  if (flags.soul_notes && flags.in_hbox)
    flags.soul_notes->push_back(SoulNote{std::move(text), 0, std::nullopt});
  else
    out.push_back(Piece::text(std::move(text)));
}

// An escaped address inside a heading in a link's text: its \% and \# must
// reach the table of contents as written. An address is only ever
// expanded, never typeset, so \noexpand keeps them and the link works.
std::string protect_url_specials(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 1 < escaped.size()) out += "\\noexpand";
    out += escaped[i];
  }
  return out;
}

std::string soul_notes_text(const std::vector<SoulNote>& notes);

// A note set in place, and the texts of the notes inside it after it.
void push_note(const ast::Blocks& content, Pieces& out, const RenderSettings& settings, InlineFlags flags) {
  PlacedNote placed = place_note(content, settings, flags.in_argument);
  out.push_back(Piece::text(std::move(placed.in_place)));
  if (!flags.soul_notes) {
    out.back().str += placed.following;
    return;
  }
  // \ul and \st take a \footnote apart, but not the counter moves and
  // texts of the notes inside it: those follow the underlined text, where
  // the notes after this one have taken their numbers.
  placed.in_place.clear();
  const bool holds_notes = placed.numbers > 1;
  flags.soul_notes->push_back(SoulNote{{}, 0, std::move(placed)});
  if (!holds_notes || !flags.soul_groups || flags.in_hbox || !flags.soul_groups->affords(out)) return;
  // The texts of its notes, and of those waiting before it, print before
  // the notes after it: the underlined text is closed here and reopened.
  SoulGroups& groups = *flags.soul_groups;
  std::string split(groups.open.size(), '}');
  split += soul_notes_text(*flags.soul_notes);
  flags.soul_notes->clear();
  const std::size_t closed = split.size();
  for (const std::string& o : groups.open) split += o;
  groups.pieces = &out;
  groups.split = out.size();
  groups.reopened = split.size() - closed;
  out.push_back(Piece::text(std::move(split)));
}

// The texts that waited for the end of underlined text, each numbered on
// from the notes before it: those whose commands stand in the underlined
// text, and those written after it.
std::string soul_notes_text(const std::vector<SoulNote>& notes) {
  std::size_t in_place = 0;
  for (const SoulNote& n : notes)
    if (n.placed) in_place += n.placed->in_place_numbers;
  std::string out;
  std::size_t after = 0;
  for (const SoulNote& n : notes) {
    if (!n.placed) {
      out += n.text;
      after += n.numbers;
      continue;
    }
    in_place -= n.placed->in_place_numbers;
    out += n.placed->rest(in_place + after);
    after += n.placed->numbers - n.placed->in_place_numbers;
  }
  return out;
}

void push_link(const ast::Inline::Link& link, Pieces& out, const RenderSettings& settings, InlineFlags flags) {
  flags.in_argument = true;
  flags.in_link = true;
  if (std::string a = anchor(link.attr->identifier, flags); !a.empty()) push_anchor(std::move(a), out, flags);
  std::string_view url = link.target->url.view();
  // \ul and \st cannot take a link apart: it is boxed whole, and what
  // cannot stand in a box of one line is written inline.
  std::string_view pre = flags.in_ul_or_st ? "\\mbox{" : "";
  std::string_view post = flags.in_ul_or_st ? "}" : "";
  if (flags.in_ul_or_st) flags.in_hbox = flags.one_line = true;
  if (!url.empty() && url.front() == '#') {
    out.push_back(Piece::text(std::string(pre) + "\\hyperref[" + cross_reference_label(url.substr(1)) + "]{"));
    for (const ast::Inline& in : link.content) push_inline(in, out, settings, flags);
    out.push_back(Piece::text("}" + std::string(post)));
    return;
  }
  std::string escaped = escape_url(url);
  if (flags.protect_specials) escaped = protect_url_specials(escaped);
  // \url and \nolinkurl would show the protected address as written: in a
  // heading in a link's text the address is shown as ordinary text.
  const ast::Inline::Str* only = link.content.size() == 1 && !flags.protect_specials
                                     ? link.content[0].get_if<ast::Inline::Str>()
                                     : nullptr;
  if (only && common::uri::label_matches_url(only->text.view(), url)) {
    out.push_back(Piece::text(std::string(pre) + "\\url{" + escaped + "}" + std::string(post)));
    return;
  }
  if (only && url.size() >= 7 && url.substr(0, 7) == "mailto:" && only->text.view() == url.substr(7)) {
    out.push_back(Piece::text(std::string(pre) + "\\href{" + escaped + "}{\\nolinkurl{" + escape_url(url.substr(7)) +
                              "}}" + std::string(post)));
    return;
  }
  out.push_back(Piece::text(std::string(pre) + "\\href{" + escaped + "}{"));
  push_inlines(link.content, out, settings, flags);
  out.push_back(Piece::text("}" + std::string(post)));
}

std::string image_text(const ast::Inline::Image& image, const RenderSettings& settings) {
  std::string_view url = image.target->url.view();
  std::size_t slash = url.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::size_t dot = segment.rfind('.');
  bool svg = dot != std::string_view::npos && eq_ignore_ascii_case(segment.substr(dot + 1), "svg");
  std::string command = svg ? "includesvg" : "includegraphics";
  std::string alt;
  if (!svg && !image.content.empty())
    alt = ",alt={" + escape_smart(ast::to_plain_text(image.content), false, settings.smart) + "}";
  std::string escaped = escape_url(url);
  std::optional<Dimension> w, h;
  if (auto v = common::dimensions::attribute_value(*image.attr, "width")) w = Dimension::parse(*v);
  if (auto v = common::dimensions::attribute_value(*image.attr, "height")) h = Dimension::parse(*v);
  if (!w && !h) return "\\verodubounded{\\" + command + "[keepaspectratio" + alt + "]{" + escaped + "}}";
  std::string s = "\\" + command + "[width=" + (w ? w->render("\\linewidth") : std::string("\\linewidth")) +
                  ",height=" + (h ? h->render("\\textheight") : std::string("\\textheight"));
  if (!w || !h) s += ",keepaspectratio";
  return s + alt + "]{" + escaped + "}";
}

// Math source that cannot end early: a lone dollar sign would close the
// formula, and a comment on its last line would hide the closing delimiter;
// both are escaped. Other source is kept as written.
std::string closed_math(std::string_view tex) {
  std::size_t dollars = 0, last_line = tex.rfind('\n');
  last_line = last_line == std::string_view::npos ? 0 : last_line + 1;
  bool comment = false;
  for (std::size_t i = 0; i < tex.size(); ++i) {
    if (tex[i] == '\\') ++i;
    else if (tex[i] == '$') ++dollars;
    else if (tex[i] == '%' && i >= last_line) comment = true;
  }
  if (dollars % 2 == 0 && !comment) return std::string(tex);
  std::string out;
  out.reserve(tex.size() + 8);
  for (std::size_t i = 0; i < tex.size(); ++i) {
    char c = tex[i];
    if (c == '\\' && i + 1 < tex.size()) {
      out += c;
      out += tex[++i];
      continue;
    }
    if ((c == '$' && dollars % 2 == 1) || (c == '%' && i >= last_line)) out += '\\';
    out += c;
  }
  return out;
}

// Math that is one display environment from \\begin to its \\end.
bool is_display_environment(std::string_view tex) {
  static constexpr std::string_view kDisplays[] = {"equation", "align", "gather", "multline", "flalign",
                                                   "alignat", "eqnarray", "displaymath"};
  auto trim = [](std::string_view v) {
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return v;
  };
  tex = trim(tex);
  if (tex.substr(0, 7) != "\\begin{") return false;
  std::size_t close = tex.find('}');
  std::string_view name = tex.substr(7, close == std::string_view::npos ? 0 : close - 7);
  std::string_view base = !name.empty() && name.back() == '*' ? name.substr(0, name.size() - 1) : name;
  if (std::find(std::begin(kDisplays), std::end(kDisplays), base) == std::end(kDisplays)) return false;
  std::string end = "\\end{" + std::string(name) + "}";
  if (tex.size() < end.size() || tex.substr(tex.size() - end.size()) != end) return false;
  // The same environment must not close early and open again.
  return tex.find(end) == tex.size() - end.size();
}

// A picture pdflatex cannot read: true for an address on the network,
// false for data held in the address itself; nothing for a file.
std::optional<bool> fetched_picture(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    return url.size() >= prefix.size() && eq_ignore_ascii_case(url.substr(0, prefix.size()), prefix);
  };
  if (starts("http://") || starts("https://") || starts("ftp://") || starts("//")) return true;
  // No address names no file: the description alone can stand.
  if (url.empty() || starts("data:")) return false;
  return std::nullopt;
}

// Whether the last thing written is a line break: group braces and
// command openings after it write nothing.
bool follows_line_break(const Pieces& out) {
  auto last = std::find_if(out.rbegin(), out.rend(), [](const Piece& p) {
    if (p.kind == Piece::Kind::Space || p.kind == Piece::Kind::SoftBreak) return false;
    if (p.kind != Piece::Kind::Text) return true;
    const std::string& t = p.str;
    bool closers = !t.empty() && t.find_first_not_of('}') == std::string::npos;
    bool opening = !t.empty() && t.back() == '{' && t.find(' ') == std::string::npos;
    return !closers && !opening;
  });
  return last != out.rend() && last->kind == Piece::Kind::LineBreak;
}

void push_code(const ast::Inline::Code& code, Pieces& out, const RenderSettings& settings, InlineFlags flags) {
  if (auto s = highlighted_code_inline(*code.attr, code.text.view(), settings.highlighter.get())) {
    out.push_back(Piece::text(std::move(*s)));
  } else if (auto t = idiomatic_code_inline(*code.attr, code.text.view(), settings.idiomatic)) {
    out.push_back(Piece::text(std::move(*t)));
  } else {
    std::string s = "\\texttt{";
    escape_smart_into(s, code.text.view(), true, true, flags.protect_specials);
    s += '}';
    out.push_back(Piece::text(std::move(s)));
  }
}

// \ul and \st take their text apart token by token, which splits a UTF-8
// character or an accent command from its argument; a braced group stays
// whole.
void brace_for_soul(std::string& s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\\'; }))
    return;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (c == '\\' && i + 1 < s.size()) {
      len = 2;
      if (letter(s[i + 1]))
        while (i + len < s.size() && letter(s[i + len])) ++len;
      if (s.compare(i + len, 2, "{}") == 0) len += 2;
      // \protect belongs to the command after it.
      if (s.compare(i, len, "\\protect") == 0 && i + len + 1 < s.size() && s[i + len] == '\\') len += 2;
    } else if (c < 0x80) {
      out += s[i++];
      continue;
    } else {
      len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    }
    out += '{';
    out.append(s, i, len);
    out += '}';
    i += len;
  }
  s = std::move(out);
}

// A word past this many bytes (an address, a path, a dotted name written
// as text) may be longer than the line, and TeX breaks a word only at its
// hyphenation points: such a word gets a break point after each of its
// separators, so that it cannot run off the page. The words stay as they
// are.
constexpr std::size_t kLongWord = 20;

bool breaks_after(char c) {
  switch (c) {
    case '/': case '.': case ':': case '_': case '?': case '&': case '=': case ',': case ';': case '#': case '@':
    case '\\': case '|': case ')': case ']': case '}': case '>':
      return true;
    default:
      return false;
  }
}

void escape_long_word(std::string& out, std::string_view text, bool smart) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // After a run of separators, before the next character that is not one.
    if (!breaks_after(text[i]) || breaks_after(text[i + 1])) continue;
    // A separator's escape looks ahead only for how its command word
    // ends, which the break's braces end as well.
    escape_smart_into(out, text.substr(start, i + 1 - start), false, smart);
    out += "\\allowbreak{}";
    start = i + 1;
  }
  escape_smart_into(out, text.substr(start), false, smart);
}

void push_inline_impl(const ast::Inline& node, Pieces& out, const RenderSettings& settings, InlineFlags flags) {
  using K = ast::Inline::Kind;
  using I = ast::Inline;
  InlineFlags marked = flags;
  marked.in_ul_or_st = true;
  // Superscripts and subscripts are boxes of one line.
  InlineFlags boxed = flags;
  boxed.in_hbox = boxed.one_line = true;
  switch (node.kind()) {
    case K::Str: {
      // TeX ends a line at a carriage return too: line breaks in a word
      // are spaces, or two of them would end the paragraph.
      std::string spaced;
      std::string_view text = common::line_feeds::spaced(node.as<I::Str>().text.view(), spaced);
      out.emplace_back();
      if (!flags.in_ul_or_st && !flags.in_heading && !flags.in_hbox && !flags.protect_specials &&
          text.size() > kLongWord) {
        escape_long_word(out.back().str, text, settings.smart);
        return;
      }
      escape_smart_into(out.back().str, text, false, settings.smart, flags.protect_specials);
      if (flags.in_ul_or_st) brace_for_soul(out.back().str);
      return;
    }
    case K::Emph: return wrap_command("\\emph{", node.as<I::Emph>().content, out, settings, flags);
    case K::Underline:
    case K::Strikeout: {
      const bool ul = node.kind() == K::Underline;
      const ast::Inlines& content = ul ? node.as<I::Underline>().content : node.as<I::Strikeout>().content;
      // \ul and \st do not nest: the inner one keeps its text only.
      if (flags.in_ul_or_st || flags.no_soul) return push_inlines(content, out, settings, flags);
      // Notes inside the boxes that \ul and \st need (links) stop them;
      // they follow the closing brace instead.
      std::vector<SoulNote> notes;
      marked.soul_notes = &notes;
      SoulGroups groups;
      groups.first = out.size();
      marked.soul_groups = &groups;
      wrap_command(ul ? "\\ul{" : "\\st{", content, out, settings, marked);
      // Nothing after the last reopening: it is taken back with its
      // closing braces, since \ul and \st stop on an empty argument.
      if (groups.pieces == &out && groups.split < out.size()) {
        bool empty = true;
        for (std::size_t i = groups.split + 1; empty && i < out.size(); ++i)
          empty = out[i].is_text() && out[i].str == "}";
        if (empty) {
          // A reopening alone goes whole, so that a break is again the
          // last piece, as the next break looks for.
          std::string& split = out[groups.split].str;
          split.resize(split.size() - groups.reopened);
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(groups.split + (split.empty() ? 0 : 1)), out.end());
        }
      }
      if (std::string rest = soul_notes_text(notes); !rest.empty()) {
        if (out.back().is_text())
          out.back().str += rest;
        else
          out.push_back(Piece::text(std::move(rest)));
      }
      return;
    }
    case K::Strong: return wrap_command("\\textbf{", node.as<I::Strong>().content, out, settings, flags);
    case K::Superscript:
    case K::Subscript: {
      const bool sup = node.kind() == K::Superscript;
      const ast::Inlines& content = sup ? node.as<I::Superscript>().content : node.as<I::Subscript>().content;
      std::string open = sup ? "\\textsuperscript{" : "\\textsubscript{";
      if (!flags.in_ul_or_st) return wrap_command(open, content, out, settings, boxed);
      // \ul and \st read these apart, and stop on an empty argument,
      // which shows nothing anyway; a box keeps them whole.
      if (content.empty()) return;
      wrap_command("\\mbox{" + open, content, out, settings, boxed);
      out.back().str += '}';
      return;
    }
    case K::SmallCaps: return wrap_command("\\textsc{", node.as<I::SmallCaps>().content, out, settings, flags);
    case K::Quoted: {
      const auto& q = node.as<I::Quoted>();
      auto [open, close] = common::smart_punct::quote_marks(q.type, false);
      out.push_back(Piece::text(escape_smart(open, false, settings.smart)));
      push_inlines(q.content, out, settings, flags);
      out.push_back(Piece::text(escape_smart(close, false, settings.smart)));
      return;
    }
    case K::Cite: return push_inlines(node.as<I::Cite>().content, out, settings, flags);
    case K::Code:
      if (flags.in_ul_or_st) {
        Pieces code;
        push_code(node.as<I::Code>(), code, settings, flags);
        out.push_back(Piece::text("\\mbox{" + flatten_pieces(code) + "}"));
        return;
      }
      return push_code(node.as<I::Code>(), out, settings, flags);
    case K::Space: out.push_back(Piece::space()); return;
    case K::SoftBreak: out.push_back(Piece::soft_break()); return;
    case K::LineBreak: {
      // \ul and \st cannot take "\newline" apart, and "\\" would end a
      // link in ragged text.
      if (flags.in_hbox || (flags.in_ul_or_st && flags.in_link)) {
        out.push_back(Piece::space());
        return;
      }
      // A break straight after a break ends an empty line, which ragged
      // text (table cells) refuses; a strut gives the line something.
      bool after_break = follows_line_break(out);
      // Ragged text ends the paragraph at "\\", which a link cannot span.
      // In \ul and \st, the break's look-ahead for options reads into the
      // next word.
      const bool ragged = is_beamer(settings.flavour) || settings.in_cell;
      if (flags.in_ul_or_st && ragged && (!flags.soul_groups || !flags.soul_groups->affords(out))) {
        out.push_back(Piece::space());
        return;
      }
      if (flags.in_ul_or_st && ragged) {
        // There "\\" ends the paragraph, which \ul and \st cannot take
        // apart: they are closed before the break and opened again after.
        SoulGroups& groups = *flags.soul_groups;
        std::string closed(groups.open.size(), '}');
        closed += soul_notes_text(*flags.soul_notes);
        flags.soul_notes->clear();
        out.push_back(Piece::text(std::move(closed) + (after_break ? "\\strut\\\\" : "\\\\")));
        out.push_back(Piece::line_break());
        std::string reopened;
        for (const std::string& o : groups.open) reopened += o;
        groups.pieces = &out;
        groups.split = out.size();
        groups.reopened = reopened.size();
        out.push_back(Piece::text(std::move(reopened)));
        return;
      }
      std::string_view command = flags.in_link ? "\\newline" : flags.in_ul_or_st ? "\\\\{}" : "\\\\";
      out.push_back(Piece::text((after_break ? "\\strut" : "") + std::string(command)));
      out.push_back(Piece::line_break());
      return;
    }
    case K::Math: {
      const auto& m = node.as<I::Math>();
      const std::string tex = closed_math(m.text.view());
      bool display = m.type == ast::MathType::DisplayMath;
      if (display && (flags.one_line || flags.in_ul_or_st)) {
        std::string_view delim = flags.in_ul_or_st ? "$" : "";
        out.push_back(Piece::text(std::string(delim.empty() ? "\\(" : "$") + "\\displaystyle " + tex +
                                  std::string(delim.empty() ? "\\)" : "$")));
        return;
      }
      // A whole display environment is a display of its own: inside \\[ \\]
      // LaTeX refuses it.
      if (display && !flags.in_ul_or_st && is_display_environment(tex)) {
        out.push_back(Piece::text(tex));
        return;
      }
      std::string_view open = flags.in_ul_or_st ? (display ? "$$" : "$") : (display ? "\\[" : "\\(");
      std::string_view close = flags.in_ul_or_st ? (display ? "$$" : "$") : (display ? "\\]" : "\\)");
      std::string s;
      s.reserve(tex.size() + 4);
      s.append(open).append(tex);
      // A formula ending in a lone backslash would take the closing
      // delimiter as its command: a control space ends it instead.
      std::size_t slashes = 0;
      while (slashes < tex.size() && tex[tex.size() - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 1) s += ' ';
      s.append(close);
      out.push_back(Piece::text(std::move(s)));
      return;
    }
    case K::RawInline: {
      const auto& r = node.as<I::RawInline>();
      if (!is_tex_format(r.format.view())) return;
      // Ragged text (slides, table cells) ends its paragraph at a break;
      // raw TeX that prints nothing would leave a break after it no line
      // to end, and a strut is nothing to see.
      bool ragged = is_beamer(settings.flavour) || settings.in_cell;
      out.push_back(Piece::text((ragged && follows_line_break(out) ? "\\strut{}" : "") + r.text.str()));
      return;
    }
    case K::Link: return push_link(node.as<I::Link>(), out, settings, flags);
    case K::Image: {
      const auto& image = node.as<I::Image>();
      // pdflatex reads local files only: the picture's description stands
      // for it, or its address when it has none.
      const std::optional<bool> remote = fetched_picture(image.target->url.view());
      if (common::picture_stand_in(
              image, !remote, [&](const ast::Inlines& d) { push_inlines(d, out, settings, flags); },
              [&](std::string_view url) {
                if (!*remote) return;
                std::string text = "\\nolinkurl{" + escape_url(url) + "}";
                out.push_back(Piece::text(flags.in_ul_or_st ? "\\mbox{" + text + "}" : std::move(text)));
              }))
        return;
      std::string text = image_text(image, settings);
      // \ul and \st cannot take a picture apart.
      out.push_back(Piece::text(flags.in_ul_or_st ? "\\mbox{" + text + "}" : std::move(text)));
      return;
    }
    case K::Note:
      if (settings.deck_section) return;
      if (flags.in_link && !settings.in_link_text) {
        RenderSettings linked = settings;
        linked.in_link_text = true;
        return push_inline_impl(node, out, linked, flags);
      }
      if (settings.notes_left_out) return;
      if (settings.note_queue) {
        settings.note_queue->add(node.as<I::Note>().content, settings, flags.in_argument);
        if (!settings.note_queue->marks) return;
        std::string mark = "\\footnotemark{}";
        // \ul and \st take \footnote apart but not \footnotemark: a mark
        // follows the underlined text.
        if (flags.soul_notes)
          flags.soul_notes->push_back(SoulNote{std::move(mark), 1, std::nullopt});
        else
          out.push_back(Piece::text(std::move(mark)));
        return;
      }
      // Beamer's overlay-aware footnote cannot be read by \ul and \st at all.
      if (flags.soul_notes && (flags.in_hbox || settings.flavour != LatexFlavour::Latex)) {
        PlacedNote whole = place_note(node.as<I::Note>().content, settings, true);
        flags.soul_notes->push_back(SoulNote{whole.in_place + whole.following, whole.numbers, std::nullopt});
        return;
      }
      return push_note(node.as<I::Note>().content, out, settings, flags);
    case K::Span: {
      const auto& sp = node.as<I::Span>();
      std::string label = anchor(sp.attr->identifier, flags);
      if (flags.in_ul_or_st) {
        // A group with spaces in it stops \ul and \st.
        if (!label.empty()) push_anchor(std::move(label), out, flags);
        return push_inlines(sp.content, out, settings, flags);
      }
      wrap_command(label + "{", sp.content, out, settings, flags);
      return;
    }
  }
}

bool starts_with_quote_mark(const ast::Inline& node) {
  const auto* s = node.get_if<ast::Inline::Str>();
  if (!s || s->text.empty()) return false;
  std::string_view t = s->text.view();
  if (t.front() == '\'') return true;
  std::size_t i = 0;
  char32_t c = unicode::decode_utf8(t, i);
  return common::smart_punct::is_curly_quote(c);
}

}  // namespace

void push_inline(const ast::Inline& node, Pieces& out, const RenderSettings& settings, InlineFlags flags) {
  core::stack::ensure_writer_stack([&] { push_inline_impl(node, out, settings, flags); });
}

void push_inlines(const ast::Inlines& inlines, Pieces& out, const RenderSettings& settings, InlineFlags flags) {
  // One stack check for the list: nesting goes through lists.
  core::stack::ensure_writer_stack([&] {
    for (std::size_t i = 0; i < inlines.size(); ++i) {
      push_inline_impl(inlines[i], out, settings, flags);
      // A thin space keeps a closing quote from merging with the next mark.
      if (inlines[i].kind() == ast::Inline::Kind::Quoted && i + 1 < inlines.size() &&
          starts_with_quote_mark(inlines[i + 1]))
        out.push_back(Piece::text("\\,"));
    }
  });
}

namespace {

// Inlines that write nothing a reader sees before a line break.
bool invisible(const ast::Inline& node) {
  using K = ast::Inline::Kind;
  switch (node.kind()) {
    case K::Space:
    case K::SoftBreak: return true;
    case K::Str: return node.as<ast::Inline::Str>().text.empty();
    // Raw TeX may print nothing either; a \leavevmode before it does no harm.
    case K::RawInline: return true;
    // So may a note inside another, whose text then follows the outer one.
    case K::Note: return true;
    default: return false;
  }
}

// Markup whose content can be cut at a line break; an image's description
// is not typeset, so it stays whole.
const ast::Inlines* breakable_children(const ast::Inline& node) {
  return node.kind() == ast::Inline::Kind::Image ? nullptr : node.children();
}

// The markup of `node` around `content`; the identifier only on the first
// line, so that an anchor is written once.
ast::Inline shell(const ast::Inline& node, ast::Inlines content, bool first) {
  using I = ast::Inline;
  auto attr = [&](const ast::Attr& a) {
    ast::Attr out;
    if (first) out.identifier = a.identifier;
    return out;
  };
  switch (node.kind()) {
    case I::Kind::Emph: return I(I::Emph{std::move(content)});
    case I::Kind::Underline: return I(I::Underline{std::move(content)});
    case I::Kind::Strong: return I(I::Strong{std::move(content)});
    case I::Kind::Strikeout: return I(I::Strikeout{std::move(content)});
    case I::Kind::Superscript: return I(I::Superscript{std::move(content)});
    case I::Kind::Subscript: return I(I::Subscript{std::move(content)});
    case I::Kind::SmallCaps: return I(I::SmallCaps{std::move(content)});
    case I::Kind::Quoted: return I(I::Quoted{node.as<I::Quoted>().type, std::move(content)});
    case I::Kind::Link: {
      const auto& l = node.as<I::Link>();
      return I(I::Link{attr(*l.attr), std::move(content), l.target});
    }
    case I::Kind::Span: return I(I::Span{attr(*node.as<I::Span>().attr), std::move(content)});
    default: return I(I::Cite{{}, std::move(content)});
  }
}

void split_into(const ast::Inlines& inlines, std::vector<ast::Inlines>& lines) {
  core::stack::ensure_writer_stack([&] {
    for (const ast::Inline& node : inlines) {
      if (node.kind() == ast::Inline::Kind::LineBreak) {
        lines.emplace_back();
      } else if (const ast::Inlines* children = breakable_children(node)) {
        std::vector<ast::Inlines> parts(1);
        split_into(*children, parts);
        for (std::size_t k = 0; k < parts.size(); ++k) {
          if (k > 0) lines.emplace_back();
          lines.back().push_back(shell(node, std::move(parts[k]), k == 0));
        }
      } else {
        lines.back().push_back(node);
      }
    }
  });
}

}  // namespace

bool starts_with_line_break(const ast::Inlines& inlines) {
  // Depth first along the leftmost visible path; an explicit stack keeps
  // deep markup off the call stack.
  std::vector<std::pair<const ast::Inlines*, std::size_t>> stack{{&inlines, 0}};
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i == list->size()) {
      stack.pop_back();
      continue;
    }
    const ast::Inline& node = (*list)[i++];
    if (node.kind() == ast::Inline::Kind::LineBreak) return true;
    if (invisible(node)) continue;
    const ast::Inlines* children = breakable_children(node);
    // Quotation marks and images are visible; other markup is looked into.
    if (!children || node.kind() == ast::Inline::Kind::Quoted) return false;
    stack.emplace_back(children, 0);
  }
  return false;
}

bool shows_nothing(const ast::Inlines& inlines) {
  return std::all_of(inlines.begin(), inlines.end(), invisible);
}

bool has_line_break(const ast::Inlines& inlines) {
  std::vector<const ast::Inlines*> stack{&inlines};
  while (!stack.empty()) {
    const ast::Inlines* list = stack.back();
    stack.pop_back();
    for (const ast::Inline& node : *list) {
      if (node.kind() == ast::Inline::Kind::LineBreak) return true;
      if (const ast::Inlines* children = breakable_children(node)) stack.push_back(children);
    }
  }
  return false;
}

std::size_t reopened_markup(const ast::Inlines& inlines, std::size_t budget) {
  // Each line break starts a line that opens every level around it again.
  std::size_t total = 0;
  std::vector<std::pair<const ast::Inlines*, std::size_t>> stack{{&inlines, 0}};
  while (!stack.empty() && total <= budget) {
    auto& [list, i] = stack.back();
    if (i == list->size()) {
      stack.pop_back();
      continue;
    }
    const ast::Inline& node = (*list)[i++];
    if (node.kind() == ast::Inline::Kind::LineBreak) total += stack.size() - 1;
    else if (const ast::Inlines* children = breakable_children(node)) stack.emplace_back(children, 0);
  }
  return total;
}

std::vector<ast::Inlines> split_lines(const ast::Inlines& inlines) {
  std::vector<ast::Inlines> lines(1);
  split_into(inlines, lines);
  return lines;
}

std::string flatten_pieces(const Pieces& pieces) {
  std::string s;
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::Text: s += p.str; break;
      case Piece::Kind::Space:
      case Piece::Kind::SoftBreak: s += ' '; break;
      case Piece::Kind::LineBreak: s += '\n'; break;
    }
  }
  return s;
}

std::string trim_number(double value) {
  // The largest double takes 309 digits before the point.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.5f", value);
  std::string s(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::optional<Dimension> Dimension::parse(std::string_view value) {
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!value.empty() && is_ws(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_ws(value.back())) value.remove_suffix(1);
  std::size_t k = 0;
  while (k < value.size() && ((value[k] >= '0' && value[k] <= '9') || value[k] == '.')) ++k;
  std::string_view number = value.substr(0, k);
  std::string_view unit = value.substr(k);
  double x = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), x);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  std::string lower;
  for (char c : unit) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (lower.empty() || lower == "px") return Dimension{Absolute{trim_number(x / 96.0) + "in"}};
  if (lower == "%") return Dimension{Percent{x}};
  if (lower == "in" || lower == "cm" || lower == "mm" || lower == "pt" || lower == "pc" || lower == "em")
    return Dimension{Absolute{trim_number(x) + std::string(unit)}};
  return std::nullopt;
}

std::string Dimension::render(std::string_view reference) const {
  if (const auto* a = std::get_if<Absolute>(&v)) return a->length;
  return trim_number(std::get<Percent>(v).value / 100.0) + std::string(reference);
}

// Beamer reads a frame footnote as a macro argument too.
std::string typeset_code_lines(std::string_view code) {
  if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  std::string out = "\\noindent";
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t nl = code.find('\n', start);
    std::string_view line = code.substr(start, nl == std::string_view::npos ? code.size() - start : nl - start);
    out += first ? "\n" : "\\\\\n";
    out += "\\strut\\texttt{";
    escape_smart_into(out, line, true, true);
    out += '}';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

namespace {

// The enclosing command reads a note as part of its argument, where a blank
// line is an error; \endgraf ends the paragraph all the same.
void end_blank_lines(std::string& body) {
  std::size_t blank = body.find("\n\n");
  if (blank == std::string::npos) return;
  std::string joined;
  joined.reserve(body.size());
  std::size_t from = 0;
  for (; blank != std::string::npos; blank = body.find("\n\n", from)) {
    joined.append(body, from, blank - from);
    joined += "\n\\endgraf\n";
    from = body.find_first_not_of('\n', blank);
    if (from == std::string::npos) from = body.size();
  }
  joined.append(body, from, std::string::npos);
  body = std::move(joined);
}

struct NoteBody {
  std::string text;
  bool ends_in_code = false;
  bool in_argument = false;
};

// The note's text, without the command around it; the notes inside it go
// into `queue`.
NoteBody note_text(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument, NoteQueue& queue) {
  in_argument = in_argument || settings.in_argument || settings.in_cell;
  RenderSettings inner = settings;
  inner.columns = settings.columns >= 2 ? settings.columns - 2 : 0;
  inner.list_depth = 0;
  inner.in_box = true;
  inner.in_argument = in_argument || settings.flavour != LatexFlavour::Latex;
  inner.in_longtable_note = settings.in_longtable_note || settings.in_longtable_cell;
  inner.note_queue = &queue;
  std::string body;
  Out out(body, settings.nest.allowance);
  out.indent = "  ";
  bool any = false;
  bool last_was_code = false;
  for (const ast::Block& b : blocks) {
    if (const auto* cb = b.get_if<ast::Block::CodeBlock>()) {
      if (any) out.put("\n\n");
      // Verbatim lines are taken as they are, never indented.
      std::string text;
      if (settings.flavour != LatexFlavour::Latex || in_argument)
        text = typeset_code_lines(cb->text.view());
      else if (auto h = highlighted_code_block(*cb->attr, cb->text.view(), settings.highlighter.get()))
        text = std::move(*h);
      else
        text = code_block_fallback(*cb->attr, cb->text.view(), settings.idiomatic,
                                   verbatim_environment(cb->text.view(), "Verbatim"));
      std::string saved = std::move(out.indent);
      out.indent.clear();
      out.put(text);
      out.indent = std::move(saved);
      any = true;
      last_was_code = true;
      continue;
    }
    // A run-in heading ending the note waits for a paragraph that never
    // comes, and would vanish: it closes the note as it closes an item.
    RenderSettings last = inner;
    last.closes_item = &b == &blocks.back() && (b.is<ast::Block::Header>() || b.is<ast::Block::Div>());
    if (out.put_joined(any ? "\n\n" : "", any, [&] { block_into(out, b, last); })) {
      any = true;
      last_was_code = false;
    }
  }
  if (in_argument) end_blank_lines(body);
  // A verbatim environment's end line takes nothing after it.
  auto ends_with = [&](std::string_view end) {
    return body.size() >= end.size() && body.compare(body.size() - end.size(), end.size(), end) == 0;
  };
  last_was_code = last_was_code || ends_with("\\end{Verbatim}") || ends_with("\\end{verbatim}") ||
                  ends_with("\\end{lstlisting}") || ends_with("\\end{Shaded}");
  return {std::move(body), last_was_code, in_argument};
}


// The queued notes' texts, in the order of their marks: the roots', then
// breadth first, as each text sets the marks of the notes it holds. Notes
// are numbered from the counter before the first root's mark: the k-th
// text takes k, and the marks in it the numbers of its children, so before
// each text the counter is moved to its number, and inside it to its first
// mark's. `stepped` is where the counter stands. A text is reached through
// a mark set in a discarded box, which gives hyperref its own mark's link.
// With `first_in_place` the first root is the note set in place, a
// \footnote, written to `in_place` when given; `later` numbers are taken
// between it and the texts after it (notes after it in underlined text),
// and the marks in those texts number on after them.
std::string queued_texts(const NoteQueue& queue, std::size_t stepped, bool first_in_place,
                         std::string* in_place = nullptr, std::size_t later = 0) {
  std::vector<std::size_t> order(queue.roots);
  std::string out;
  if (!queue.marks) {
    // Every text inside the first: the counter cannot follow them here.
    bool in_argument = false, ends_in_code = false;
    for (std::size_t p = 0; p < order.size(); ++p) {
      const NoteQueue::Note& n = queue.notes[order[p]];
      order.insert(order.end(), n.children.begin(), n.children.end());
      if (p == 0) {
        in_argument = n.in_argument;
        out = n.text;
      } else if (!n.text.empty()) {
        if (!out.empty()) out += "\n\n  ";
        out += n.text;
      } else {
        continue;
      }
      ends_in_code = n.ends_in_code;
    }
    if (in_argument) end_blank_lines(out);
    return out + (ends_in_code ? "\n}" : "}");
  }
  // The numbers the command in place takes come before the later ones.
  const std::size_t placed =
      first_in_place && !order.empty() ? 1 + queue.notes[order.front()].children.size() : 0;
  auto number_of = [&](std::size_t p) {
    return static_cast<std::int64_t>(p + 1 + (p >= placed ? later : 0));
  };
  std::int64_t cur = static_cast<std::int64_t>(stepped);
  for (std::size_t p = 0; p < order.size(); ++p) {
    const NoteQueue::Note& n = queue.notes[order[p]];
    const std::int64_t number = number_of(p);
    const std::size_t first_mark = order.size();
    const std::size_t marks = n.children.size();
    order.insert(order.end(), n.children.begin(), n.children.end());
    const std::string inner = marks ? counter_moved(number_of(first_mark) - 1 - number) : std::string();
    const std::string close = n.ends_in_code ? "\n}" : "}";
    if (p == 0 && first_in_place) {
      if (in_place) *in_place = "\\footnote{" + inner + n.text + close;
      cur = static_cast<std::int64_t>(placed + later);
      continue;
    }
    out += counter_moved(number - 1 - cur) + "\\sbox0{\\footnotemark}\\footnotetext{" + inner + n.text + close;
    cur = marks ? number_of(first_mark + marks - 1) : number;
  }
  return out + counter_moved(static_cast<std::int64_t>(order.size() + later) - cur);
}

}  // namespace

void NoteQueue::add(const ast::Blocks& blocks, const RenderSettings& settings, bool argument) {
  const std::size_t index = notes.size();
  notes.emplace_back();
  (current_ == kNone ? roots : notes[current_].children).push_back(index);
  const std::size_t parent = current_;
  current_ = index;
  NoteBody body = note_text(blocks, settings, argument || in_argument, *this);
  current_ = parent;
  Note& n = notes[index];
  n.text = std::move(body.text);
  n.ends_in_code = body.ends_in_code;
  n.in_argument = body.in_argument;
}

PlacedNote place_note(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument) {
  PlacedNote placed;
  NoteQueue& queue = placed.queue;
  // A cell's notes wait for the table's end (longtable) or the cell's
  // (minipage), and Beamer sets frame footnotes its own way: the counter
  // cannot be kept in step with their texts there.
  queue.marks = settings.flavour == LatexFlavour::Latex && !settings.in_cell && !settings.in_longtable_cell;
  queue.add(blocks, settings, in_argument);
  if (!queue.marks) {
    placed.in_place = settings.flavour == LatexFlavour::Latex ? "\\footnote{" : "\\footnote<\\value{beamerpauses}->[frame]{";
    placed.in_place += queued_texts(queue, 0, true);
    return placed;
  }
  placed.in_place_numbers = 1 + queue.notes[queue.roots.front()].children.size();
  placed.numbers = queue.notes.size();
  placed.following = queued_texts(queue, 0, true, &placed.in_place);
  return placed;
}

std::string PlacedNote::rest(std::size_t later) const {
  return later == 0 || !queue.marks ? following : queued_texts(queue, 0, true, nullptr, later);
}

std::string render_note(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument) {
  PlacedNote placed = place_note(blocks, settings, in_argument);
  return placed.in_place + placed.following;
}

std::string float_note_texts(const NoteQueue& queue, std::size_t stepped) {
  if (queue.roots.empty()) return {};
  return queued_texts(queue, stepped, false);
}

std::string counter_moved(std::int64_t by) {
  if (by == 0) return {};
  const std::string n = std::to_string(by);
  return "\\addtocounter{footnote}{" + n + "}\\ifcsname c@Hfootnote\\endcsname\\addtocounter{Hfootnote}{" + n +
         "}\\fi{}";
}

}  // namespace velorin::writers::latex
