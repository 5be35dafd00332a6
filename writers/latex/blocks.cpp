// Blocks, headings and lists, and the entries of the LaTeX writer.
#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <unordered_set>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/extensions.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/width.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/latex/internal.hpp"
#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

using ast::Block;

// ------------------------------------------------------------ Out

void Out::put(std::string_view s) {
  if (indent.empty()) {
    if (s.empty()) return;
    buf_->append(s);
    line_start_ = s.back() == '\n';
    return;
  }
  while (!s.empty()) {
    if (line_start_ && s.front() != '\n') {
      put_indent();
      line_start_ = false;
    }
    std::size_t nl = s.find('\n');
    if (nl == std::string_view::npos) {
      buf_->append(s);
      line_start_ = false;
      return;
    }
    buf_->append(s.substr(0, nl + 1));
    line_start_ = true;
    s.remove_prefix(nl + 1);
  }
}

namespace {

// Characters of a code line that a page of the default layout holds, less
// a margin for lists: "verbatim" sets longer lines past the page's edge.
constexpr std::size_t kVerbatimLine = 60;

std::size_t longest_line(std::string_view text) {
  std::size_t most = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Counting characters needs no more than the bytes say is enough.
    if (line.size() > kVerbatimLine) most = std::max(most, common::width::display_width(line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return most;
}

}  // namespace

void Out::fill(const Pieces& pieces, const RenderSettings& settings) {
  // Every piece may end up on a line of its own, and a piece holding line
  // feeds (a note's text) on several: the indentation of that many lines
  // is paid up front, or the lines go without.
  static const std::string kNone;
  std::size_t lines = pieces.size() + 1;
  if (!indent.empty() && nesting_)
    for (const Piece& p : pieces) lines += static_cast<std::size_t>(std::count(p.str.begin(), p.str.end(), '\n'));
  const bool paid = indent.empty() || !nesting_ ||
                    nesting_->take(core::saturating_mul(indent.size(), lines));
  common::fill::LineSink sink(*buf_, paid ? indent : kNone);
  // The first segment takes the indent only when a line has just begun.
  sink.skip_prefix = !line_start_ || indent.empty();
  const std::size_t width = common::fill::wrap_width(settings.columns, settings.wrap);
  const bool preserve = settings.wrap == core::WrapMode::Preserve;
  const std::size_t before = buf_->size();
  common::fill::fill_pieces(sink, pieces, width, 0, preserve, false);
  if (buf_->size() != before) line_start_ = false;
}

// ------------------------------------------------------- labels

std::string to_label(std::string_view identifier) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(identifier.size());
  std::size_t i = 0;
  while (i < identifier.size()) {
    char32_t c = unicode::decode_utf8(identifier, i);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                c == '-' || c == '.' || c == ':' || c == ';' || c == '=' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
      continue;
    }
    out += "ux";
    char digits[8];
    int n = 0;
    do {
      digits[n++] = kHex[c & 15];
      c >>= 4;
    } while (c);
    while (n) out += digits[--n];
  }
  return out;
}

std::string header_anchor(std::string_view identifier) {
  return "\\protect\\hypertarget{" + to_label(identifier) + "}{}";
}

std::string optional_argument(std::string_view text) {
  if (text.find(']') == std::string_view::npos) return "[" + std::string(text) + "]";
  return "[{" + std::string(text) + "}]";
}

std::string phantom_label(std::string_view identifier) {
  return "\\protect\\phantomsection\\label{" + to_label(identifier) + "}";
}

bool contains_fragile(const ast::Inline& node) {
  using K = ast::Inline::Kind;
  auto any = [](const ast::Inlines& xs) {
    for (const auto& x : xs)
      if (contains_fragile(x)) return true;
    return false;
  };
  switch (node.kind()) {
    case K::Image:
    case K::Note: return true;
    case K::Span: {
      const auto& sp = node.as<ast::Inline::Span>();
      return !sp.attr->identifier.empty() || any(sp.content);
    }
    case K::Link: {
      // Its anchor would put a \label into the short title.
      const auto& l = node.as<ast::Inline::Link>();
      return !l.attr->identifier.empty() || any(l.content);
    }
    case K::Str:
    case K::Code:
    case K::Space:
    case K::SoftBreak:
    case K::LineBreak:
    case K::Math:
    case K::RawInline: return false;
    default: {
      const ast::Inlines* children = node.children();
      return children && core::stack::ensure_writer_stack([&] { return any(*children); });
    }
  }
}

bool contains_note(const ast::Inline& node) {
  if (node.kind() == ast::Inline::Kind::Note) return true;
  const ast::Inlines* children = node.children();
  return children && core::stack::ensure_writer_stack(
                         [&] { return std::any_of(children->begin(), children->end(), contains_note); });
}

namespace {

void collect_inner_labels(const ast::Inlines& inlines, std::string_view own, std::unordered_set<std::string>& written,
                          std::string& out) {
  for (const auto& x : inlines) {
    const ast::Text* id = nullptr;
    if (const auto* sp = x.get_if<ast::Inline::Span>()) id = &sp->attr->identifier;
    if (const auto* l = x.get_if<ast::Inline::Link>()) id = &l->attr->identifier;
    if (id && !id->empty()) {
      if (std::string label = to_label(id->view()); label != own && written.insert(label).second)
        out += "%\n\\label{" + label + "}";
    }
    if (const ast::Inlines* children = x.children())
      core::stack::ensure_writer_stack([&] { collect_inner_labels(*children, own, written, out); });
  }
}

// Labels of the anchors inside a heading's title: there they are
// \hypertarget, which \hyperref does not reach, so each is also a \label
// after the heading, as the heading's own identifier is. Each label is
// written once (a second one is a multiply defined label), on a line of its
// own (the comment sign keeps out a space): a title of thousands of anchors
// would otherwise make one line longer than TeX reads.
void inner_labels(const ast::Inlines& inlines, std::string_view own, std::string& out) {
  // Most titles hold no anchor: the set stays empty and costs nothing.
  std::unordered_set<std::string> written;
  collect_inner_labels(inlines, own.empty() ? std::string() : to_label(own), written, out);
}

}  // namespace

ast::Inlines short_title(const ast::Inlines& title) {
  ast::Inlines out;
  for (const auto& x : title) {
    if (!contains_fragile(x)) {
      out.push_back(x);
      continue;
    }
    // An anchor keeps its text without its target ("<a name=x>Enum</a> x"
    // of HTML manuals), a link its text; pictures and notes go.
    ast::Attr plain;
    if (const auto* sp = x.get_if<ast::Inline::Span>()) {
      plain = *sp->attr;
      plain.identifier = ast::Text();
      ast::Inlines content = core::stack::ensure_writer_stack([&] { return short_title(sp->content); });
      if (!content.empty()) out.push_back(ast::Inline::span(std::move(plain), std::move(content)));
    } else if (const auto* l = x.get_if<ast::Inline::Link>()) {
      // Its text alone: the bookmark would show a reference's label.
      for (auto& y : core::stack::ensure_writer_stack([&] { return short_title(l->content); }))
        out.push_back(std::move(y));
    }
  }
  // What stood last may have gone: the space before it goes too.
  while (!out.empty() && (out.back().kind() == ast::Inline::Kind::Space ||
                          out.back().kind() == ast::Inline::Kind::SoftBreak))
    out.pop_back();
  return out;
}

// ---------------------------------------------------------- headings

std::string header(std::int32_t level, const ast::Attr& attr, const ast::Inlines& title,
                   const RenderSettings& settings) {
  static constexpr std::string_view kCommands[] = {"section", "subsection", "subsubsection", "paragraph",
                                                   "subparagraph"};
  if (level < 1 || level > 5) return inlines_to_string(title, settings);
  // In a slide a section title shows on no slide, as in the deck's own
  // sections: its notes are left out.
  if (is_beamer(settings.flavour) && level <= 3 && !settings.deck_section) {
    RenderSettings section = settings;
    section.deck_section = true;
    return header(level, attr, title, section);
  }
  std::string command(kCommands[level - 1]);
  bool unnumbered = false;
  for (const auto& c : attr.classes)
    if (c == "unnumbered") unnumbered = true;

  Pieces title_pieces;
  InlineFlags title_flags{true, false, true, true};
  title_flags.protect_specials = settings.in_link_text;
  push_inlines(title, title_pieces, settings, title_flags);

  Pieces pieces;
  pieces.push_back(Piece::text("\\" + command + (unnumbered ? "*" : "")));
  bool fragile_found = false;
  for (const auto& x : title)
    if (contains_fragile(x)) fragile_found = true;
  // The short title also goes to the table of contents of an unnumbered
  // heading; a note must never get there, where it cannot be expanded.
  std::optional<Pieces> short_pieces;
  bool note = false;
  if (fragile_found) {
    ast::Inlines short_inlines = short_title(title);
    note = std::any_of(title.begin(), title.end(), contains_note);
    if (note || (!short_inlines.empty() && short_inlines != title)) {
      short_pieces.emplace();
      InlineFlags line;
      line.one_line = line.no_soul = line.in_hbox = true;
      line.protect_specials = settings.in_link_text;
      push_inlines(short_inlines, *short_pieces, settings, line);
      // A starred command takes no short title: it goes to the contents
      // line below only.
      if (!unnumbered) pieces.push_back(Piece::text(optional_argument(flatten_pieces(*short_pieces))));
    }
  }
  pieces.push_back(Piece::text("{"));
  bool marked_up = false;
  for (const auto& x : title) {
    auto k = x.kind();
    if (k != ast::Inline::Kind::Str && k != ast::Inline::Kind::Space && k != ast::Inline::Kind::SoftBreak)
      marked_up = true;
  }
  if (marked_up) {
    // The bookmark of a title with markup is its plain text.
    pieces.push_back(Piece::text("\\texorpdfstring{"));
    pieces.insert(pieces.end(), title_pieces.begin(), title_pieces.end());
    pieces.push_back(Piece::text(
        "}{" + escape_smart(common::line_feeds::as_spaces(ast::to_plain_text(title)), false, settings.smart,
                            settings.in_link_text) + "}"));
  } else {
    pieces.insert(pieces.end(), title_pieces.begin(), title_pieces.end());
  }
  pieces.push_back(Piece::text("}"));
  if (!attr.identifier.empty()) pieces.push_back(Piece::text("\\label{" + to_label(attr.identifier) + "}"));
  if (std::string labels; inner_labels(title, attr.identifier.view(), labels), !labels.empty())
    pieces.push_back(Piece::text(std::move(labels)));
  std::string out = common::fill::fill_offset(pieces, settings.columns, 0, settings.wrap);
  if (unnumbered) {
    Pieces toc;
    toc.reserve(title_pieces.size() + 2);
    toc.push_back(Piece::text("\\addcontentsline{toc}{" + command + "}{"));
    Pieces entry;
    if (short_pieces && note) {
      entry = std::move(*short_pieces);
    } else {
      InlineFlags flags = title_flags;
      flags.no_soul = flags.in_hbox = flags.no_anchors = true;
      push_inlines(title, entry, settings, flags);
    }
    toc.insert(toc.end(), std::make_move_iterator(entry.begin()), std::make_move_iterator(entry.end()));
    toc.push_back(Piece::text("}"));
    out += '\n';
    out += common::fill::fill_offset(toc, settings.columns, 0, settings.wrap);
  }
  // hyperref's outline goes one level deeper at most: a heading that skips
  // levels ("\section" then "\subsubsection") is raised, and its later
  // siblings, one level down, then nest under it. A heading's bookmark is
  // one level below the heading it stands under, or at its own level when
  // it stands under none (the outline shows three levels: deeper headings
  // are left as they are).
  if (settings.outline && level <= 3) {
    auto& open = *settings.outline;
    while (!open.empty() && open.back().first >= level) open.pop_back();
    const std::int32_t mark = open.empty() ? level : open.back().second + 1;
    open.emplace_back(level, mark);
    if (mark != level) {
      const std::string set = "\\expandafter\\def\\csname toclevel@" + command + "\\endcsname{";
      out = set + std::to_string(mark) + "}\n" + out + "\n" + set + std::to_string(level) + "}";
    }
  }
  return out;
}

// ------------------------------------------------------------- lists

namespace {

using ast::ListNumberDelim;
using ast::ListNumberStyle;

bool starts_tight(const ast::Blocks& blocks) { return blocks.empty() || blocks.front().is<Block::Plain>(); }

// The item's body two columns narrower, indented by two spaces as written.
void list_item(Out& out, const ast::Blocks& item, const RenderSettings& settings) {
  out.put("\n\\item");
  std::size_t indent_len = out.indent.size();
  out.indent += "  ";
  RenderSettings inner = settings;
  inner.columns = settings.columns >= 2 ? settings.columns - 2 : 0;
  inner.opens_item = true;
  inner.closes_item = true;
  out.put_joined("\n", true, [&] { render_blocks_into(out, item, inner); });
  out.indent.resize(indent_len);
}

// The opening line, then "\tightlist" for a tight list.
void open_list(Out& out, std::string_view environment, LatexFlavour flavour) {
  out.put("\\begin{");
  out.put(environment);
  out.put(flavour == LatexFlavour::BeamerIncremental ? "}[<+->]" : "}");
}

enum class ListKind { Itemize, Enumerate, Other };

// LaTeX stops on lists nested past four itemize or enumerate levels (three
// in Beamer) or six list environments of any kind.
bool too_deep(const RenderSettings& s, ListKind kind) {
  const unsigned kinds = is_beamer(s.flavour) ? 3 : 4;
  if (s.open_lists >= 6) return true;
  // Beamer counts an open enumerate as an itemize level too, and takes its
  // item templates from that count.
  if (is_beamer(s.flavour) && kind != ListKind::Other) return s.open_itemize + s.open_enumerate >= kinds;
  if (kind == ListKind::Itemize) return s.open_itemize >= kinds;
  if (kind == ListKind::Enumerate) return s.open_enumerate >= kinds;
  return false;
}

RenderSettings nested_in(const RenderSettings& s, ListKind kind) {
  RenderSettings inner = s;
  ++inner.open_lists;
  if (kind == ListKind::Itemize) ++inner.open_itemize;
  if (kind == ListKind::Enumerate) ++inner.open_enumerate;
  return inner;
}

// Past the depth LaTeX allows, a list is written as indented paragraphs,
// each item led by its label, so that nothing of it is lost. \endgraf
// ends the last one, since the list may stand in a command's argument.
template <class Label, class Body>
void flat_list(Out& out, std::size_t count, Label&& label, Body&& body) {
  out.put("{\\leftskip=\\dimexpr\\leftskip+1.5em\\relax");
  for (std::size_t i = 0; i < count; ++i) {
    out.put("\n\n\\noindent" + label(i));
    out.put_joined("\n", false, [&] { body(i); });
  }
  out.put("\n\\endgraf}");
}

template <class Items>
void tight_items(Out& out, const Items& items) {
  for (const ast::Blocks& item : items)
    if (!starts_tight(item)) return;
  out.put("\n\\tightlist");
}

void ordered_list(Out& out, const Block::OrderedList& list, const RenderSettings& settings) {
  // A list environment without an item stops LaTeX; there is nothing to show.
  if (list.items.empty()) return;
  const ast::ListAttributes& attrs = list.attrs;
  if (too_deep(settings, ListKind::Enumerate))
    return flat_list(
        out, list.items.size(),
        [&](std::size_t i) {
          return " " + common::lists::ordered_marker(common::lists::item_number(attrs.start, i), attrs.style, attrs.delim);
        },
        [&](std::size_t i) { render_blocks_into(out, list.items[i], settings); });
  static constexpr std::string_view kCounters[] = {"enumi", "enumii", "enumiii", "enumiv"};
  // Notes and table cells start counting again, but LaTeX does not: the
  // counter is the one of the enumerate level actually open.
  std::size_t depth = std::max<std::size_t>(settings.list_depth, settings.open_enumerate);
  std::string counter(kCounters[std::min<std::size_t>(depth, 3)]);
  const ast::ListAttributes& a = list.attrs;
  open_list(out, "enumerate", settings.flavour);
  if (settings.flavour == LatexFlavour::Latex) {
    // Letters run from 1 to 26 only; LaTeX stops on any other number, so
    // such a list is numbered with digits.
    const std::int64_t last = static_cast<std::int64_t>(a.start) + static_cast<std::int64_t>(list.items.size()) - 1;
    const bool letters_fail = a.start < 1 || last > 26;
    const bool default_letters = depth == 1 || depth == 3;
    const bool explicit_label = a.style != ListNumberStyle::DefaultStyle || a.delim != ListNumberDelim::DefaultDelim;
    if (explicit_label || (default_letters && letters_fail && !list.items.empty())) {
      std::string_view command = "arabic";
      switch (a.style) {
        case ListNumberStyle::LowerRoman: command = "roman"; break;
        case ListNumberStyle::UpperRoman: command = "Roman"; break;
        case ListNumberStyle::LowerAlpha: command = letters_fail ? "arabic" : "alph"; break;
        case ListNumberStyle::UpperAlpha: command = letters_fail ? "arabic" : "Alph"; break;
        default: break;
      }
      std::string number = "\\" + std::string(command) + "{" + counter + "}";
      out.put("\n\\def\\label" + counter + "{" + common::lists::wrap_delim(number, a.delim) + "}");
    }
  } else {
    std::optional<std::string> sample;
    switch (a.style) {
      case ListNumberStyle::DefaultStyle:
        if (a.delim != ListNumberDelim::DefaultDelim) sample = "1";
        break;
      case ListNumberStyle::Example: sample = "1"; break;
      case ListNumberStyle::Decimal:
        if (a.delim != ListNumberDelim::Period) sample = "1";
        break;
      case ListNumberStyle::LowerRoman: sample = "i"; break;
      case ListNumberStyle::UpperRoman: sample = "I"; break;
      case ListNumberStyle::LowerAlpha: sample = "a"; break;
      case ListNumberStyle::UpperAlpha: sample = "A"; break;
    }
    // Letters run from 1 to 26 only, and a second-level list is lettered
    // by default: other numbers are written with digits.
    const std::int64_t last = static_cast<std::int64_t>(a.start) + static_cast<std::int64_t>(list.items.size()) - 1;
    const bool letters_fail = !list.items.empty() && (a.start < 1 || last > 26);
    if (letters_fail && (sample == "a" || sample == "A" || (!sample && depth == 1))) sample = "1";
    if (sample) out.put("\n[" + common::lists::wrap_delim(*sample, a.delim) + "]");
  }
  if (a.start != 1) {
    std::int32_t n = a.start == std::numeric_limits<std::int32_t>::min() ? a.start : a.start - 1;
    out.put("\n\\setcounter{" + counter + "}{" + std::to_string(n) + "}");
  }
  tight_items(out, list.items);
  RenderSettings inner = nested_in(settings, ListKind::Enumerate);
  inner.list_depth = settings.list_depth + 1;
  for (const auto& item : list.items) list_item(out, item, inner);
  out.put("\n\\end{enumerate}");
}

void bullet_list(Out& out, const Block::BulletList& list, const RenderSettings& settings) {
  if (list.items.empty()) return;
  if (too_deep(settings, ListKind::Itemize))
    return flat_list(
        out, list.items.size(), [](std::size_t) { return std::string("\\textbullet{}"); },
        [&](std::size_t i) { render_blocks_into(out, list.items[i], settings); });
  open_list(out, "itemize", settings.flavour);
  tight_items(out, list.items);
  RenderSettings inner = nested_in(settings, ListKind::Itemize);
  for (const auto& item : list.items) list_item(out, item, inner);
  out.put("\n\\end{itemize}");
}

std::string definition_term(const ast::Inlines& term, const RenderSettings& settings) {
  InlineFlags argument;
  argument.in_argument = true;
  // The label is a box of one line.
  argument.one_line = argument.in_hbox = true;
  return inlines_to_string(term, settings, argument);
}

constexpr std::size_t kLongTerm = 60;

// A term set as a paragraph's bold opening, where it may take more than a
// line.
std::string paragraph_term(const ast::Inlines& term, const RenderSettings& settings) {
  InlineFlags flags;
  flags.in_argument = true;
  return "\\textbf{" + inlines_to_string(term, settings, flags) + "}";
}

void definition_list(Out& out, const Block::DefinitionList& list, const RenderSettings& settings) {
  if (list.items.empty()) return;
  if (too_deep(settings, ListKind::Other))
    return flat_list(
        out, list.items.size(),
        [&](std::size_t i) { return paragraph_term(list.items[i].term, settings); },
        [&](std::size_t i) {
          bool first = true;
          for (const auto& def : list.items[i].definitions)
            if (out.put_joined(first ? "" : "\n\n", false, [&] { render_blocks_into(out, def, settings); }))
              first = false;
        });
  open_list(out, "description", settings.flavour);
  std::vector<std::reference_wrapper<const ast::Blocks>> definitions;
  for (const auto& item : list.items) definitions.insert(definitions.end(), item.definitions.begin(), item.definitions.end());
  tight_items(out, definitions);
  for (const auto& item : list.items) {
    // A label is one line: a term longer than a line would run off the page,
    // so it opens the item as a paragraph of its own instead.
    if (std::string text = ast::to_plain_text(item.term); common::width::display_width(text) > kLongTerm) {
      // \par is refused in the argument of a command (a note in a link).
      out.put("\n\\item[{}] " + paragraph_term(item.term, settings) + (settings.in_argument ? "\\endgraf" : "\\par"));
    } else {
      // The label is a box, which keeps no footnote: its notes leave
      // marks, and their texts follow the \item. A cell's minipage keeps
      // its own footnotes, from boxes too.
      NoteQueue notes;
      notes.in_argument = true;
      RenderSettings marking = settings;
      if (settings.flavour == LatexFlavour::Latex && !settings.note_queue && !settings.in_cell)
        marking.note_queue = &notes;
      std::string term = definition_term(item.term, marking);
      // A "]" in the term would end the optional argument early.
      out.put("\n\\item" + optional_argument(term));
      if (!notes.roots.empty()) out.put(float_note_texts(notes, notes.roots.size()));
    }
    bool first = true;
    RenderSettings inner = nested_in(settings, ListKind::Other);
    inner.closes_item = true;
    for (const auto& def : item.definitions) {
      inner.opens_item = first;
      if (out.put_joined(first ? "\n" : "\n\n", false, [&] { render_blocks_into(out, def, inner); }))
        first = false;
    }
  }
  out.put("\n\\end{description}");
}

// ------------------------------------------------------- other blocks

std::string line_block(const std::vector<ast::Inlines>& lines, const RenderSettings& settings) {
  std::string out;
  bool wrote_text = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool last = i + 1 == lines.size();
    // A line that writes nothing (spaces, foreign raw text) is an empty
    // line: a line break with nothing before it stops LaTeX.
    std::string text = lines[i].empty() ? std::string() : inlines_to_string(lines[i], settings);
    if (text.find_first_not_of(' ') != std::string::npos) {
      // Raw TeX alone may print nothing, and the break after it would
      // then have no line to end (in ragged text, slides and table cells,
      // the break before it has ended the paragraph).
      if (!last && shows_nothing(lines[i])) {
        if (!wrote_text) out += kLeaveVmode;
        else if (is_beamer(settings.flavour) || settings.in_cell) out += "\\strut{}";
      }
      out += text;
      // A line that itself ends in a break leaves the next break nothing
      // to end.
      bool ends_in_break = text.size() >= 2 && text.compare(text.size() - 2, 2, "\\\\") == 0;
      if (!last) out += ends_in_break ? "\\strut\\\\\n" : "\\\\\n";
      wrote_text = true;
    } else if (last) {
      // nothing
    } else if (!wrote_text) {
      out += "\\hfill\\break\n";
    } else {
      out += "\\strut \\\\\n";
    }
  }
  return out;
}

bool is_tex_format(std::string_view format) {
  auto lower = [](std::string_view s) {
    std::string r(s);
    for (char& c : r)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
  };
  if (format.size() != 5 && format.size() != 3) return false;
  std::string f = lower(format);
  return f == "latex" || f == "tex";
}

// A figure where floats cannot go: centred in place, its caption a line
// below it.
void boxed_figure(Out& out, const Block::Figure& fig, const RenderSettings& settings) {
  const ast::Text& id = fig.attr->identifier;
  if (!id.empty()) out.put(phantom_label(id) + "\n");
  out.put("\\begin{center}\n");
  render_blocks_into(out, fig.content, settings);
  for (const Block& b : fig.caption->long_caption) {
    const ast::Inlines* inl = nullptr;
    if (const auto* p = b.get_if<Block::Plain>()) inl = &p->content;
    if (const auto* p = b.get_if<Block::Para>()) inl = &p->content;
    if (inl && !inl->empty()) out.put("\n\n" + inlines_to_string(*inl, settings));
  }
  out.put("\n\\end{center}");
}

void figure(Out& out, const Block::Figure& fig, const RenderSettings& settings) {
  if (settings.in_box) return boxed_figure(out, fig, settings);
  out.put("\\begin{figure}\n\\centering\n");
  // A float keeps no footnote: its notes leave marks, and their texts are
  // set at its foot, to go wherever it goes. Beamer's figures stay in
  // place and keep their frame footnotes.
  NoteQueue notes;
  notes.in_argument = true;
  RenderSettings marking = settings;
  if (settings.flavour == LatexFlavour::Latex) {
    marking.note_queue = &notes;
    // A float is a box: a figure or a longtable in it would be refused or
    // lose its foot, so they are set in place, and their notes join its.
    marking.in_box = true;
  }
  const Out::Mark body_start = out.mark();
  render_blocks_into(out, fig.content, marking);
  const std::size_t body_marks = notes.roots.size();
  std::string caption, listed;
  bool first = true, noted = false;
  // \caption reads its text as an argument, where a note's blank line is
  // an error.
  InlineFlags argument;
  argument.in_argument = true;
  for (const Block& b : fig.caption->long_caption) {
    const ast::Inlines* inl = nullptr;
    if (const auto* p = b.get_if<Block::Plain>()) inl = &p->content;
    if (const auto* p = b.get_if<Block::Para>()) inl = &p->content;
    if (!inl) continue;
    if (!first) caption += "\\\\\n";
    caption += inlines_to_string(*inl, marking, argument);
    // The list of figures cannot take a note: its entry goes without.
    InlineFlags line;
    line.one_line = line.no_soul = line.in_hbox = true;
    if (!first) listed += ' ';
    if (std::any_of(inl->begin(), inl->end(), contains_note)) {
      noted = true;
      listed += inlines_to_string(short_title(*inl), settings, line);
    } else {
      listed += inlines_to_string(*inl, settings, line);
    }
    first = false;
  }
  // A caption longer than a line is set twice (once to measure it): its
  // marks put the counter back, and their texts move it on once.
  caption += counter_moved(-static_cast<std::int64_t>(notes.roots.size() - body_marks));
  const ast::Text& id = fig.attr->identifier;
  if (!caption.empty() || !id.empty()) {
    out.put("\n\\caption" + (noted ? optional_argument(listed) : std::string()) + "{" + caption + "}");
    if (!id.empty()) out.put("\\label{" + to_label(id) + "}");
  }
  if (notes.roots.empty()) {
    out.put("\n\\end{figure}");
    return;
  }
  // The texts go to a minipage's foot, numbered and linked as footnotes,
  // when the float still fits on a page with them; else they go to the
  // foot of the page the figure is met on, as a float too tall loses what
  // does not fit. TeX measures: the body and caption are set in one box,
  // the texts in another, and the counters are put back when the second
  // is not used.
  out.insert(body_start, "\\setbox0\\vbox{");
  out.put("}%\n\\edef\\verodunotecounts{\\noexpand\\setcounter{footnote}{\\the\\value{footnote}}"
          "\\ifcsname c@Hfootnote\\endcsname\\noexpand\\setcounter{Hfootnote}{\\the\\value{Hfootnote}}\\fi}%\n"
          "\\setbox2\\vbox{\\begin{minipage}{\\linewidth}\\expandafter\\def\\csname @mpfn\\endcsname{footnote}"
          "\\def\\thempfn{\\thefootnote}%\n");
  out.put(float_note_texts(notes, body_marks));
  out.put("\n\\end{minipage}}%\n"
          "\\ifdim\\dimexpr\\ht0+\\dp0+\\ht2+\\dp2+\\baselineskip\\relax>\\textheight\n"
          "\\verodunotecounts\\gdef\\verodunotesafter{1}\\box0\n"
          "\\else\\gdef\\verodunotesafter{0}\\box0\\box2\\fi\n\\end{figure}\n"
          "\\if1\\verodunotesafter");
  out.put(float_note_texts(notes, body_marks));
  out.put("\\fi{}");
}

bool has_class(const ast::Attr& attr, std::string_view name) {
  for (const auto& c : attr.classes)
    if (c == name) return true;
  return false;
}

// A decimal number with optional sign and point, nothing else.
std::optional<double> read_decimal(std::string_view s) {
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
  double x = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return x;
}

void beamer_column(Out& out, const Block::Div& div, const RenderSettings& settings) {
  double fraction = 0.48;
  if (auto w = common::dimensions::attribute_value(*div.attr, "width")) {
    std::string_view v = *w;
    if (!v.empty() && v.back() == '%')
      if (auto x = read_decimal(v.substr(0, v.size() - 1))) fraction = *x / 100.0;
  }
  if (!div.attr->identifier.empty()) out.put(phantom_label(div.attr->identifier) + "\n");
  out.put("\\begin{column}{" + trim_number(fraction) + "\\linewidth}");
  out.put_joined("\n", false, [&] { render_blocks_into(out, div.content, settings); });
  out.put("\n\\end{column}");
}

void beamer_columns(Out& out, const Block::Div& div, const RenderSettings& settings) {
  std::string align = "T";
  if (auto a = common::dimensions::attribute_value(*div.attr, "align")) {
    if (*a == "bottom") align = "b";
    else if (*a == "center") align = "c";
  }
  std::string width;
  if (auto t = common::dimensions::attribute_value(*div.attr, "totalwidth")) width = ",totalwidth=" + *t;
  if (!div.attr->identifier.empty()) out.put(phantom_label(div.attr->identifier) + "\n");
  out.put("\\begin{columns}[" + align + width + "]");
  bool first = true;
  for (const Block& b : div.content) {
    const auto* col = b.get_if<Block::Div>();
    if (!col || !has_class(*col->attr, "column")) continue;
    out.put(first ? "\n" : "\n\n");
    beamer_column(out, *col, settings);
    first = false;
  }
  out.put("\n\\end{columns}");
}

void div_block(Out& out, const Block::Div& div, const RenderSettings& settings) {
  if (is_beamer(settings.flavour) && !div.attr->classes.empty()) {
    if (has_class(*div.attr, "columns")) return beamer_columns(out, div, settings);
    for (auto [name, flavour] : {std::pair{"incremental", LatexFlavour::BeamerIncremental},
                                 std::pair{"nonincremental", LatexFlavour::Beamer}}) {
      if (!has_class(*div.attr, name)) continue;
      RenderSettings inner = settings;
      inner.flavour = flavour;
      return render_blocks_into(out, div.content, inner);
    }
  }
  if (div.attr->identifier.empty()) return render_blocks_into(out, div.content, settings);
  out.put(phantom_label(div.attr->identifier) + "\n");
  render_blocks_into(out, div.content, settings);
}

void block_quote(Out& out, const Block::BlockQuote& quote, const RenderSettings& settings) {
  if (is_beamer(settings.flavour) && quote.content.size() == 1) {
    auto k = quote.content.front().kind();
    if (k == Block::Kind::OrderedList || k == Block::Kind::BulletList || k == Block::Kind::DefinitionList) {
      // A quoted list toggles incremental display instead.
      RenderSettings inner = settings;
      inner.flavour = settings.flavour == LatexFlavour::Beamer ? LatexFlavour::BeamerIncremental : LatexFlavour::Beamer;
      return block_into(out, quote.content.front(), inner);
    }
  }
  RenderSettings inner = nested_in(settings, ListKind::Other);
  if (is_beamer(settings.flavour)) inner.flavour = LatexFlavour::Beamer;
  if (too_deep(settings, ListKind::Other)) {
    // Past LaTeX's list depth: indented paragraphs instead.
    out.put("{\\leftskip=\\dimexpr\\leftskip+1.5em\\relax\n");
    render_blocks_into(out, quote.content, settings);
    out.put("\n\\endgraf}");
    return;
  }
  inner.opens_item = true;
  inner.closes_item = true;
  out.put("\\begin{quote}\n");
  render_blocks_into(out, quote.content, inner);
  out.put("\n\\end{quote}");
}

void block_impl(Out& out, const Block& block, const RenderSettings& settings) {
  using K = Block::Kind;
  switch (block.kind()) {
    case K::Plain:
    case K::Para: {
      const ast::Inlines& content =
          block.is<Block::Plain>() ? block.as<Block::Plain>().content : block.as<Block::Para>().content;
      Pieces pieces;
      pieces.reserve(2 * content.size() + 8);
      if (starts_with_line_break(content)) pieces.push_back(Piece::text(std::string(kLeaveVmode)));
      push_inlines(content, pieces, settings, InlineFlags{});
      // Beamer ends a paragraph's last line itself: a break there would
      // leave it no line to end.
      if (is_beamer(settings.flavour)) {
        std::size_t end = pieces.size();
        while (end > 0 && (pieces[end - 1].kind == Piece::Kind::Space || pieces[end - 1].kind == Piece::Kind::SoftBreak))
          --end;
        if (end >= 2 && pieces[end - 1].kind == Piece::Kind::LineBreak && pieces[end - 2].kind == Piece::Kind::Text &&
            pieces[end - 2].str == "\\\\")
          pieces.resize(end - 2);
      }
      return out.fill(pieces, settings);
    }
    case K::LineBlock: return out.put(line_block(block.as<Block::LineBlock>().lines, settings));
    case K::CodeBlock: {
      const auto& cb = block.as<Block::CodeBlock>();
      if (settings.in_argument) {
        if (!cb.attr->identifier.empty()) out.put(phantom_label(cb.attr->identifier) + "\n");
        return out.put(typeset_code_lines(cb.text.view()));
      }
      if (auto h = highlighted_code_block(*cb.attr, cb.text.view(), settings.highlighter.get()))
        return out.put(*h);
      // A line longer than the page's goes past its edge in "verbatim",
      // and a tab is one space there; "Verbatim" breaks the line where the
      // built-in template can and keeps tab stops. Code holding the
      // environment's own end line takes the other one.
      std::string_view code = cb.text.view();
      std::string_view first = settings.fancy_verbatim &&
                                       (code.find('\t') != std::string_view::npos || longest_line(code) > kVerbatimLine)
                                   ? "Verbatim" : "verbatim";
      return out.put(code_block_fallback(*cb.attr, code, settings.idiomatic, verbatim_environment(code, first)));
    }
    case K::RawBlock: {
      const auto& r = block.as<Block::RawBlock>();
      if (!is_tex_format(r.format.view())) return;
      std::string_view t = r.text.view();
      if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
      return out.put(t);
    }
    case K::BlockQuote: return block_quote(out, block.as<Block::BlockQuote>(), settings);
    case K::OrderedList: return ordered_list(out, block.as<Block::OrderedList>(), settings);
    case K::BulletList: return bullet_list(out, block.as<Block::BulletList>(), settings);
    case K::DefinitionList: return definition_list(out, block.as<Block::DefinitionList>(), settings);
    case K::Header: {
      const auto& h = block.as<Block::Header>();
      if (settings.in_cell) {
        // Sectioning cannot start inside a table cell: a bold line instead.
        if (!h.attr->identifier.empty()) out.put(phantom_label(h.attr->identifier) + "\n");
        InlineFlags line;
        line.in_argument = line.one_line = true;
        return out.put("\\textbf{" + inlines_to_string(h.content, settings, line) + "}");
      }
      // A run-in heading straight after an item's label is refused by LaTeX,
      // and so is a displayed one in the first item of a list that directly
      // follows another heading: the label always gets its line first.
      bool run_in = h.level == 4 || h.level == 5;
      bool displayed = h.level >= 1 && h.level <= 3 && settings.flavour == LatexFlavour::Latex;
      if (settings.opens_item && (run_in || displayed)) out.put("\\leavevmode");
      out.put(header(h.level, *h.attr, h.content, settings));
      // A run-in title waits for a paragraph, which must start in the item.
      if (settings.closes_item && run_in) out.put("\\leavevmode");
      return;
    }
    case K::HorizontalRule: return out.put("\\begin{center}\\rule{0.5\\linewidth}{0.5pt}\\end{center}");
    case K::Table: {
      const ast::Table& t = *block.as<Block::Table>().table;
      // A table in a note in a longtable's cell would never end: its cells'
      // blocks stand for it.
      const bool endless = settings.in_longtable_note;
      if (!endless && settings.nest.lays_out(t)) return out.put(render_table(t, settings));
      // A nested table past the nesting allowance: its cells' blocks.
      bool first = true;
      common::TableNesting::for_each_part(t, [&](const ast::Blocks& bs) {
        if (out.put_joined(first ? "" : "\n\n", false, [&] { render_blocks_into(out, bs, settings); })) first = false;
      });
      return;
    }
    case K::Figure: return figure(out, block.as<Block::Figure>(), settings);
    case K::Div: return div_block(out, block.as<Block::Div>(), settings);
  }
}

}  // namespace

void block_into(Out& out, const Block& block, const RenderSettings& settings) {
  core::stack::ensure_writer_stack([&] { block_impl(out, block, settings); });
}

void render_blocks_into(Out& out, std::span<const Block> blocks, const RenderSettings& settings) {
  bool first = true;
  if (!settings.opens_item && !settings.closes_item) {
    for (const Block& b : blocks)
      if (out.put_joined(first ? "" : "\n\n", false, [&] { block_into(out, b, settings); })) first = false;
    return;
  }
  // Only the first written block opens the item and only the last closes
  // it; only a heading or a Div around one needs to know.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    RenderSettings s = settings;
    bool heading = b.is<Block::Header>() || b.is<Block::Div>();
    s.opens_item = settings.opens_item && first && heading;
    s.closes_item = settings.closes_item && i + 1 == blocks.size() && heading;
    if (out.put_joined(first ? "" : "\n\n", false, [&] { block_into(out, b, s); })) first = false;
  }
}

// ------------------------------------------------------------ entries

std::string render_blocks(const ast::Blocks& blocks, const RenderSettings& settings) {
  std::string s;
  Out out(s, settings.nest.allowance);
  render_blocks_into(out, blocks, settings);
  return s;
}

std::string block_to_string(const Block& block, const RenderSettings& settings) {
  std::string s;
  Out out(s, settings.nest.allowance);
  block_into(out, block, settings);
  return s;
}

std::string inlines_to_string(const ast::Inlines& inlines, const RenderSettings& settings, InlineFlags flags) {
  Pieces pieces;
  pieces.reserve(2 * inlines.size() + 8);
  if (starts_with_line_break(inlines)) pieces.push_back(Piece::text(std::string(kLeaveVmode)));
  push_inlines(inlines, pieces, settings, flags);
  return common::fill::fill_offset(pieces, settings.columns, 0, settings.wrap);
}

std::string render_fragment(std::span<const Block> blocks, LatexFlavour flavour, core::WrapMode wrap, bool smart,
                            std::shared_ptr< ::velorin::highlight::Highlighter> highlighter, bool idiomatic,
                            common::NestingAllowance* nesting, bool fancy_verbatim) {
  RenderSettings s{72, 0, flavour, wrap, smart, std::move(highlighter), idiomatic};
  s.fancy_verbatim = fancy_verbatim;
  common::TableNesting tables;
  s.nest = {nesting, 0, &tables};
  std::string out;
  Out o(out, nesting);
  render_blocks_into(o, blocks, s);
  core::trim_trailing_line_feeds(out);
  return out;
}

std::string render_titled_open(std::string_view prefix, const ast::Inlines& title, LatexFlavour flavour,
                               core::WrapMode wrap, bool smart, std::shared_ptr< ::velorin::highlight::Highlighter> highlighter,
                               bool idiomatic) {
  RenderSettings s{72, 0, flavour, wrap, smart, std::move(highlighter), idiomatic};
  Pieces pieces;
  pieces.push_back(Piece::text(std::string(prefix)));
  push_inlines(title, pieces, s, InlineFlags{false, false, true, true});
  pieces.push_back(Piece::text("}"));
  return common::fill::fill_offset(pieces, 72, 0, wrap);
}

RenderSettings settings_from_options(const core::WriterOptions& options) {
  RenderSettings s;
  s.columns = static_cast<std::size_t>(options.columns_or_default());
  s.list_depth = 0;
  s.flavour = LatexFlavour::Latex;
  s.wrap = options.wrap;
  s.smart = options.extensions.contains(core::Extension::smart);
  s.highlighter = options.highlight.highlighter;
  s.idiomatic = options.highlight.idiomatic;
  s.fancy_verbatim = options.standalone && !options.template_text;
  return s;
}

core::Result<std::string> LatexWriter::write(const ast::Document& document,
                                             const core::WriterOptions& options) const {
  RenderSettings settings = settings_from_options(options);
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(document.blocks);
  common::TableNesting tables;
  settings.nest = {&nesting, 0, &tables};
  std::vector<std::pair<std::int32_t, std::int32_t>> outline;
  settings.outline = &outline;
  std::string out = render_blocks(document.blocks, settings);
  core::trim_trailing_line_feeds(out);
  return out;
}

}  // namespace velorin::writers::latex
