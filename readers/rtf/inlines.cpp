#include "readers/rtf/inlines.hpp"

#include "readers/common/formatting_runs.hpp"

namespace velorin::readers::rtf::inlines {

using formatting_runs::is_anchor;
using formatting_runs::is_formatting;

void StyleFormat::apply_control(std::string_view name, bool has_param, std::int32_t param) {
  std::uint8_t t = has_param && param == 0 ? 0 : 1;
  if (name == "b") bold = t;
  else if (name == "i") italic = t;
  else if (name == "v") hidden = t;
  else if (name == "f") font = has_param ? std::optional<std::int32_t>(param) : std::nullopt;
  else if (name == "ul") underline = t;
  else if (name == "uld" || name == "ulw" || name == "uldb" || name == "ulth" || name == "ulthd" ||
           name == "uldash" || name == "ulwave" || name == "uldashd" || name == "ulhwave" || name == "uldashdd")
    underline = 1;
  else if (name == "ulnone") underline = 0;
  else if (name == "strike" || name == "striked") strike = t;
  else if (name == "super" || name == "superscript") superscript = t;
  else if (name == "sub" || name == "subscript") subscript = t;
  else if (name == "nosupersub") superscript = subscript = 0;
  else if (name == "scaps") small_caps = t;
  else if (name == "caps") caps = t;
  else if (name == "plain") bold = italic = underline = strike = superscript = subscript = small_caps = caps = hidden = 0;
}

namespace {

void append_piece(std::string& out, const Atom& a) {
  switch (a.kind) {
    case Atom::Kind::Text: out += a.text(); break;
    case Atom::Kind::Space: out += ' '; break;
    case Atom::Kind::Break: out += '\n'; break;
    case Atom::Kind::Node: break;
  }
}

// Runs of monospace text, spaces and breaks of one markup become Code,
// compacted in place: a paragraph's atoms are its largest scratch.
void collapse_mono(std::vector<Atom>& atoms) {
  std::size_t i = 0, w = 0;
  while (i < atoms.size()) {
    Atom& a = atoms[i];
    if (a.kind == Atom::Kind::Node || !a.format.mono) {
      if (w != i) atoms[w] = std::move(a);
      ++w;
      ++i;
      continue;
    }
    CharFormat first = a.format;
    std::string text;
    while (i < atoms.size() && atoms[i].kind != Atom::Kind::Node && atoms[i].format.mono &&
           atoms[i].format.same_markup(first)) {
      append_piece(text, atoms[i]);
      ++i;
    }
    first.mono = false;
    atoms[w++] = Atom{Atom::Kind::Node, first, ast::Inline::code(ast::Attr{}, ast::Text(text))};
  }
  atoms.resize(w);
}

enum class Wrap : std::uint8_t { Strong, Emph, Strikeout, Subscript, Superscript, SmallCaps, Underline };

int wrappers_of(const CharFormat& f, Wrap* w) {
  int n = 0;
  if (f.bold) w[n++] = Wrap::Strong;
  if (f.italic) w[n++] = Wrap::Emph;
  if (f.strike) w[n++] = Wrap::Strikeout;
  if (f.subscript) w[n++] = Wrap::Subscript;
  if (f.superscript) w[n++] = Wrap::Superscript;
  if (f.small_caps) w[n++] = Wrap::SmallCaps;
  if (f.underline) w[n++] = Wrap::Underline;
  return n;
}

ast::Inline make_wrapper(Wrap w, ast::Inlines content) {
  switch (w) {
    case Wrap::Strong: return ast::Inline::strong(std::move(content));
    case Wrap::Emph: return ast::Inline::emph(std::move(content));
    case Wrap::Strikeout: return ast::Inline::strikeout(std::move(content));
    case Wrap::Subscript: return ast::Inline::subscript(std::move(content));
    case Wrap::Superscript: return ast::Inline::superscript(std::move(content));
    case Wrap::SmallCaps: return ast::Inline::small_caps(std::move(content));
    case Wrap::Underline: return ast::Inline::underline(std::move(content));
  }
  return ast::Inline::strong(std::move(content));
}

// The nesting rule: an atom's wrappers (outermost first) that match the
// open ones stay open, the other open ones close (innermost first), the
// atom's others open, and the atom goes inside them. close(depth) is told the depth the closing wrapper
// sits at (0: the top level), open(wrap) each opening, leaf(atom, depth)
// each atom.
template <class Close, class OpenWrap, class Leaf>
void walk(std::vector<Atom>& atoms, Close&& close, OpenWrap&& open, Leaf&& leaf) {
  Wrap stack[7];
  std::size_t depth = 0;
  for (Atom& a : atoms) {
    Wrap w[7];
    const auto n = static_cast<std::size_t>(wrappers_of(a.format, w));
    std::size_t k = 0;
    while (k < depth && k < n && stack[k] == w[k]) ++k;
    while (depth > k) close(--depth);
    for (; depth < n; ++depth) {
      stack[depth] = w[depth];
      open(w[depth]);
    }
    leaf(a, depth);
  }
  while (depth > 0) close(--depth);
}

}  // namespace

ast::Inlines build_inlines(std::vector<Atom> atoms) {
  collapse_mono(atoms);
  // Each top-level inline holds at least one atom, so the atom count bounds
  // the list: reserving it spares the growth's copies, and the node's
  // trimming gives back the rest when wrappers took much.
  ast::Inlines out;
  out.reserve(atoms.size());
  struct Open {
    Wrap kind;
    ast::Inlines content;
  };
  std::vector<Open> stack;
  auto into = [&](std::size_t depth) -> ast::Inlines& { return depth == 0 ? out : stack[depth - 1].content; };
  walk(
      atoms,
      [&](std::size_t depth) {
        Open top = std::move(stack.back());
        stack.pop_back();
        into(depth).push_back(make_wrapper(top.kind, std::move(top.content)));
      },
      [&](Wrap w) { stack.push_back(Open{w, {}}); },
      [&](Atom& a, std::size_t depth) {
        switch (a.kind) {
          case Atom::Kind::Text:
          case Atom::Kind::Node: into(depth).push_back(std::move(a.node)); break;
          case Atom::Kind::Space: into(depth).push_back(ast::Inline::space()); break;
          case Atom::Kind::Break: into(depth).push_back(ast::Inline::line_break()); break;
        }
      });
  return out;
}

std::optional<CodeLine> mono_code_block(const std::vector<Atom>& atoms) {
  CodeLine line;
  for (const Atom& a : atoms) {
    // An anchor (a bookmark around nothing that a link names) is no text:
    // it does not make the line a paragraph, and the line keeps its name.
    if (a.kind == Atom::Kind::Node) {
      const auto* span = a.node.get_if<ast::Inline::Span>();
      if (!span || !span->content.empty()) return std::nullopt;
      line.anchors.push_back(span->attr->identifier);
      continue;
    }
    if (!a.format.mono || !a.format.plain_markup()) return std::nullopt;
    append_piece(line.text, a);
  }
  return line;
}

void trim_edge_blanks(std::vector<Atom>& atoms) {
  constexpr std::string_view kBlanks = " \t";
  auto blank_text = [](const Atom& a) { return a.kind == Atom::Kind::Text && a.format.mono; };
  // Outside inline mode a Space never starts a paragraph but after blank
  // monospace text.
  std::size_t b = 0;
  for (; b < atoms.size(); ++b) {
    Atom& a = atoms[b];
    if (a.kind == Atom::Kind::Space) continue;
    if (!blank_text(a)) break;
    std::string_view t = a.text();
    std::size_t k = t.find_first_not_of(kBlanks);
    if (k == std::string_view::npos) continue;
    if (k > 0) a = Atom::text(a.format, t.substr(k));
    break;
  }
  atoms.erase(atoms.begin(), atoms.begin() + static_cast<std::ptrdiff_t>(b));
  std::size_t e = atoms.size();
  bool dropped = false;
  while (e > 0) {
    Atom& a = atoms[e - 1];
    if (a.kind == Atom::Kind::Space && dropped) {
      --e;
      continue;
    }
    if (!blank_text(a)) break;
    std::string_view t = a.text();
    std::size_t k = t.find_last_not_of(kBlanks);
    if (k == std::string_view::npos) {
      --e;
      dropped = true;
      continue;
    }
    if (k + 1 < t.size()) a = Atom::text(a.format, t.substr(0, k + 1));
    break;
  }
  atoms.resize(e);
}

ast::Inlines strip_heading_emphasis(ast::Inlines inlines) {
  // A bookmark around the whole heading (a heading a link points at) holds
  // the heading's bold as any heading does: it goes inside the span too.
  // Anchors (empty bookmarks) beside or amid the text are not part of it,
  // even where they part its bold into pieces.
  ast::Inlines* at = &inlines;
  for (;;) {
    std::size_t others = 0;
    ast::Inline* first = nullptr;
    bool same = true;
    for (ast::Inline& in : *at) {
      if (is_anchor(in)) continue;
      if (first && in.kind() != first->kind()) same = false;
      if (!first) first = &in;
      ++others;
    }
    if (others == 0 || !same) break;
    ast::Inline::Kind kind = first->kind();
    if (kind == ast::Inline::Kind::Emph || kind == ast::Inline::Kind::Strong) {
      ast::Inlines flat;
      for (ast::Inline& in : *at) {
        if (is_anchor(in)) {
          flat.push_back(std::move(in));
          continue;
        }
        for (ast::Inline& c : *in.children()) flat.push_back(std::move(c));
      }
      *at = std::move(flat);
    } else if (kind == ast::Inline::Kind::Span && others == 1) {
      at = first->children();
    } else {
      break;
    }
  }
  return inlines;
}

namespace {

// The links pieces() below would make of `inlines`, and whether an anchor
// is among them.
void count_pieces(const ast::Inlines& inlines, std::size_t& links, bool& anchor) {
  bool run = false;
  for (const ast::Inline& in : inlines) {
    if (is_formatting(in.kind())) {
      links += run;
      run = false;
      count_pieces(*in.children(), links, anchor);
    } else if (is_anchor(in)) {
      anchor = true;
      links += run;
      run = false;
    } else {
      run = true;
    }
  }
  links += run;
}

// The link goes inside the formatting, so that an anchor in the result
// (a place, not linked text) stays outside it.
ast::Inlines pieces(const ast::Target& target, ast::Inlines inlines) {
  ast::Inlines out, run;
  auto flush_link = [&] {
    if (run.empty()) return;
    out.push_back(ast::Inline::link(ast::Attr{}, std::move(run), target));
    run.clear();
  };
  for (ast::Inline& in : inlines) {
    if (is_formatting(in.kind())) {
      flush_link();
      ast::Inlines* content = in.children();
      *content = pieces(target, std::move(*content));
      out.push_back(std::move(in));
    } else if (is_anchor(in)) {
      // An anchor in the field's result marks a place, not linked text.
      flush_link();
      out.push_back(std::move(in));
    } else {
      run.push_back(std::move(in));
    }
  }
  flush_link();
  return out;
}

// Whether each of `inlines` is a `k` or a formatting of such alone, looking
// at most `depth` formattings down (a run nests each formatting once).
bool carries(const ast::Inlines& inlines, ast::Inline::Kind k, int depth) {
  if (inlines.empty() || depth == 0) return false;
  for (const ast::Inline& in : inlines)
    if (in.kind() != k && !(is_formatting(in.kind()) && carries(*in.children(), k, depth - 1))) return false;
  return true;
}

// Takes the `k` that carries() found off each of `inlines`, keeping one
// of them, emptied, in `shell`.
void shed(ast::Inlines& inlines, ast::Inline::Kind k, std::optional<ast::Inline>& shell) {
  ast::Inlines out;
  for (ast::Inline& in : inlines) {
    if (in.kind() == k) {
      for (ast::Inline& c : *in.children()) out.push_back(std::move(c));
      in.children()->clear();
      if (!shell) shell = std::move(in);
    } else {
      shed(*in.children(), k, shell);
      out.push_back(std::move(in));
    }
  }
  inlines = std::move(out);
}

}  // namespace

ast::Inlines linkify(const ast::Target& target, ast::Inlines inlines) {
  std::size_t links = 0;
  bool anchor = false;
  count_pieces(inlines, links, anchor);
  // A result of several formattings is one link, as its field is.
  if (links > 1 && !anchor) {
    // A formatting all of it carries goes outside the link, to join the
    // same formatting around the field (an italic sentence stays one);
    // underline stays the link's own.
    using K = ast::Inline::Kind;
    std::vector<ast::Inline> outside;
    for (K k : {K::Emph, K::Strong, K::Strikeout, K::Superscript, K::Subscript, K::SmallCaps}) {
      if (!carries(inlines, k, 8)) continue;
      std::optional<ast::Inline> shell;
      shed(inlines, k, shell);
      outside.push_back(std::move(*shell));
    }
    ast::Inlines out;
    out.push_back(ast::Inline::link(ast::Attr{}, std::move(inlines), target));
    for (auto w = outside.rbegin(); w != outside.rend(); ++w) {
      w->children()->push_back(std::move(out.front()));
      out.front() = std::move(*w);
    }
    return out;
  }
  return pieces(target, std::move(inlines));
}

}  // namespace velorin::readers::rtf::inlines
