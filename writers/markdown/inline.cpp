// Inlines as fill pieces: the markdown form of each kind, or HTML where the
// dialect lacks the syntax.
#include <algorithm>

#include "ast/plain.hpp"
#include "ast/raw_format.hpp"
#include "core/stack.hpp"
#include "readers/commonmark/cursor.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/markdown/common.hpp"
#include "writers/markdown/markdown.hpp"
#include "writers/math/math.hpp"

namespace velorin::writers::markdown {

namespace mc = markdown_common;
namespace ha = common::html_attr;
using ast::Inline;
using K = Inline::Kind;
using enum core::extensions::Extension;

namespace {

bool is_digits_delim(std::string_view t) {
  if (t.size() < 2) return false;
  char d = t.back();
  if (d != '.' && d != ')') return false;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

bool all_of_char(std::string_view t, char c) {
  if (t.empty()) return false;
  for (char x : t)
    if (x != c) return false;
  return true;
}

// A word that would start a block (list item, definition, setext underline,
// fence) when it began a line of a wrapped paragraph.
bool starts_block_on_new_line(std::string_view t) {
  return t == "-" || t == "+" || t == ":" || t == "~" || is_digits_delim(t) || all_of_char(t, '-') ||
         all_of_char(t, '=') || t.starts_with(":::") || t.starts_with("~~~");
}

std::string element(std::string_view name, bool close) {
  std::string s(close ? "</" : "<");
  s += name;
  s += '>';
  return s;
}

ast::Attr class_attr(std::string_view cls) {
  ast::Attr a;
  a.classes.emplace_back(cls);
  return a;
}

}  // namespace

namespace inlines {

std::string title_attr(std::string_view title) {
  if (title.empty()) return {};
  return " title=\"" + ha::escape_html_attr(title) + "\"";
}

std::string image_html(const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target) {
  std::string out = "<img src=\"" + ha::escape_html_attr(target.url) + "\"";
  out += title_attr(target.title);
  out += ha::render_attr_tokens(attr, ha::escape_html_attr);
  std::string plain = ast::to_plain_text(alt);
  if (!plain.empty()) out += " alt=\"" + ha::escape_html_attr(plain) + "\"";
  out += " />";
  return out;
}

}  // namespace inlines

bool State::image_renders_as_html(std::uint64_t low, const ast::Attr& attr) {
  return !((low >> static_cast<unsigned>(link_attributes)) & 1) && !attr.empty();
}

// A TeX command without arguments that keeps the spaces after it ("\\label
// "), as the reader takes it from running text: a code span would trim the
// spaces, the bare command reads back whole.
bool State::bare_tex_command(const Inline::RawInline& r) const {
  if (commonmark || !has(raw_tex) || (r.format != "tex" && r.format != "latex")) return false;
  std::string_view t = r.text;
  if (t.size() < 3 || t[0] != '\\' || (t.back() != ' ' && t.back() != '\t')) return false;
  std::size_t i = 1;
  while (i < t.size() && ((t[i] >= 'a' && t[i] <= 'z') || (t[i] >= 'A' && t[i] <= 'Z'))) ++i;
  if (i == 1 || t.substr(1, i - 1) == "begin" || t.substr(1, i - 1) == "end") return false;
  return t.find_first_not_of(" \t", i) == std::string_view::npos;
}

bool State::fancy_enumerator(std::string_view word) const {
  if (word.size() < 2 || word.size() > 64) return false;
  const char last = word.back();
  if (last != '.' && last != ')') return false;
  const bool fancy = has(fancy_lists);
  // CommonMark reads digits alone unless its fancy lists are on ("#." is
  // text there).
  if (commonmark && !fancy) return false;
  // "B." needs two spaces after it to start a list, but at the end of a
  // line it needs none: both are tried.
  for (std::string_view tail : {" x", ""}) {
    std::string line(word);
    line += tail;
    readers::commonmark::cursor::Cursor c(line);
    auto m = readers::commonmark::cursor::list_marker_at(c, fancy, has(example_lists), !fancy && !commonmark);
    if (m && !m->bullet && m->width == word.size()) return true;
  }
  return false;
}

bool State::splits_paragraph(std::string_view word) const {
  namespace cur = readers::commonmark::cursor;
  if (word.size() < 2 || word.size() > 64) return false;
  const char last = word.back();
  if (last != '.' && last != ')') return false;
  std::string line(word);
  line += " x";
  cur::Cursor c(line);
  if (commonmark) {
    // Only a list starting at one interrupts a paragraph: "(1)" under
    // fancy lists ("1." and "1)" are kept off line starts for all).
    if (!has(fancy_lists)) return false;
    auto m = cur::list_marker_at(c, true, has(example_lists), false);
    return m && !m->bullet && m->width == word.size() && m->style == cur::kDecimal && m->start == 1;
  }
  // The markdown family, read with lists that need no blank line before
  // them (notebooks, markdown_github), starts a new paragraph at any
  // enumerator line, whatever extensions the text was written with.
  if (auto ex = cur::list_marker_at(c, true, true, false); ex && ex->style == cur::kExample && ex->width == word.size())
    return true;
  auto m = cur::list_marker_at(c, true, false, false);
  return m && !m->bullet && m->width == word.size() &&
         !(m->style == cur::kDecimal && m->delimiter == cur::kOneParen);
}

void State::escape_line_start(std::span<Piece> pieces, bool under_line) const {
  helpers::LineStarts rules;
  rules.underlines = under_line;
  rules.hard_break = hard_break();
  rules.limited = !commonmark && !has(all_symbols_escapable);
  rules.definitions = has(definition_lists);
  rules.tilde_fences = commonmark || has(fenced_code_blocks);
  rules.div_fences = has(fenced_divs);
  rules.table_rows = has(pipe_tables);
  rules.smart = has(core::extensions::Extension::smart);
  rules.enumerator = [](const void* st, std::string_view w) {
    return static_cast<const State*>(st)->fancy_enumerator(w);
  };
  rules.state = this;
  helpers::escape_leading_markers(pieces, rules);
}

void State::extend_pieces(std::span<const ast::Inline> inlines, Pieces& out) {
  core::stack::ensure_writer_stack([&] {
    // After a hard break the next line may not begin with a block marker
    // either; the break itself must stay, so the marker is escaped.
    bool line_start = false;
    std::vector<std::size_t> breaks;
    // Where a line after a hard break starts: its first word is judged once
    // this level has written it whole ("=" then "x" is "=x").
    std::vector<std::size_t> starts;
    // The last node that wrote something: braces after an empty text still
    // follow the code or link before it.
    const Inline* last_written = nullptr;
    auto wrote = [&out](std::size_t from) {
      return std::any_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                         [](const Piece& p) { return !p.is_text() || !p.str.empty() || p.held; });
    };
    for (std::size_t i = 0; i < inlines.size(); ++i) {
      const Inline& node = inlines[i];
      const Inline* next = i + 1 < inlines.size() ? &inlines[i + 1] : nullptr;
      next_inline = next;
      std::string joined;
      if (const std::size_t end = mc::code_run(inlines, i, joined); end != i) {
        out.push_back(Piece::text(mc::code_span(joined)));
        last_written = &inlines[end - 1];
        i = end - 1;
        line_start = false;
        continue;
      }
      if (const bool sub = node.is<Inline::Subscript>(); (sub || node.is<Inline::Superscript>()) && next &&
                                                          next->kind() == node.kind()) {
        // Scripts side by side would share their marks ("~a~~b~" is no
        // two subscripts): one script of their contents.
        ast::Inlines joined;
        std::size_t j = i;
        for (; j < inlines.size() && inlines[j].kind() == node.kind(); ++j) {
          const ast::Inlines& c =
              sub ? inlines[j].as<Inline::Subscript>().content : inlines[j].as<Inline::Superscript>().content;
          joined.insert(joined.end(), c.begin(), c.end());
        }
        next_inline = j < inlines.size() ? &inlines[j] : nullptr;
        script(joined, sub, out);
        last_written = &node;
        i = j - 1;
        line_start = false;
        continue;
      }
      const std::size_t before = out.size();
      const bool after_break = line_start;
      const bool escape_start = line_start && node.is<Inline::Str>();
      // Spaces after a hard break leave the next word at the line start.
      line_start = node.is<Inline::LineBreak>() ||
                   (line_start && (node.is<Inline::Space>() || node.is<Inline::SoftBreak>()));
      switch (node.kind()) {
        case K::Str: {
          if (!bang_before_link(node, next, out, false)) inline_(node, out);
          if (escape_start) starts.push_back(before);
          // Braces right after a link, image, code or span would be read
          // as its attributes.
          if (last_written && attributes_follow(*last_written) && before < out.size() && out[before].is_text() &&
              out[before].str.starts_with('{'))
            out[before].str.insert(0, 1, '\\');
          if (wrote(before)) last_written = &node;
          continue;
        }
        case K::Space:
        case K::SoftBreak:
          breaks.push_back(out.size());
          break;
        default:
          break;
      }
      // Breaks at the end of the node's content whose word goes on after
      // it are judged here, where the word is whole.
      const Pieces* outer = loop_out;
      const std::size_t open = open_breaks.size();
      loop_out = &out;
      inline_(node, out);
      // A span may write its content alone, which then starts the line.
      if (after_break && node.is<Inline::Span>()) starts.push_back(before);
      if (wrote(before)) last_written = &node;
      loop_out = outer;
      breaks.insert(breaks.end(), open_breaks.begin() + static_cast<std::ptrdiff_t>(open), open_breaks.end());
      open_breaks.resize(open);
    }
    for (std::size_t at : starts) escape_line_start(std::span<Piece>(out).subspan(at), true);
    // A break would let the word after it start a line, where it reads as
    // a block marker: that space stays on its line. The word is judged as
    // written ("--" for a dash, "(@a)" of a text and a citation), up to the
    // next break; each level judges its own breaks, so the words are
    // scanned once. A word that runs to the end of content nested in a
    // level writing the same pieces is left to that level.
    const bool nested = loop_out == &out;
    for (std::size_t k : breaks) {
      if (k >= out.size() || out[k].is_text()) continue;
      std::size_t j = 0;
      const std::string word = mc::word_after_break(out, k, hard_break(), 64, j);
      if (nested && j == out.size() && word.size() <= 64) {
        open_breaks.push_back(k);
        continue;
      }
      // Spaces kept inside the word (by a level within) do not part the
      // line: its first word opens it as much as the whole does.
      const std::string_view first = std::string_view(word).substr(0, word.find(' '));
      auto opens = [&](std::string_view w) {
        return starts_block_on_new_line(w) || fancy_enumerator(w) || splits_paragraph(w) ||
               (has(pipe_tables) && helpers::delimiter_row_word(w));
      };
      if (opens(word) || (first.size() != word.size() && opens(first)) ||
          mc::spaced_rule_start(std::span<const Piece>(out).subspan(k + 1), hard_break()))
        mc::keep_break(out, k);
    }
  });
}

std::string State::inlines_oneline(const ast::Inlines& inlines) {
  Pieces pieces;
  extend_pieces(inlines, pieces);
  std::string out;
  for (const Piece& p : pieces) {
    if (p.is_text()) out += p.str;
    else out += ' ';
  }
  return out;
}

void State::wrap_markup(std::string_view delimiter, const ast::Inlines& inlines, Pieces& out) {
  const Inline* next = next_inline;
  const std::size_t open = out.size();
  out.push_back(Piece::text(std::string(delimiter)));
  extend_pieces(inlines, out);
  if (mc::emphasis_flanks(out, open, delimiter, next)) {
    out.push_back(Piece::text(std::string(delimiter)));
    return;
  }
  // Marks that cannot open or close there: HTML tags, or the bare text
  // where raw HTML is off.
  const std::string_view tag = mc::emphasis_tag(delimiter);
  if (!has(raw_html)) {
    out[open].str.clear();
    return;
  }
  out[open].str = "<" + std::string(tag) + ">";
  out.push_back(Piece::text("</" + std::string(tag) + ">"));
}

void State::wrap_span(const ast::Attr& attr, const ast::Inlines& inlines, Pieces& out) {
  std::string braces = attr_braces(attr, false);
  // Nothing of the attributes can be written: "[x]{}" would be text.
  if (braces.empty()) return extend_pieces(inlines, out);
  out.push_back(Piece::text("["));
  extend_pieces(inlines, out);
  out.push_back(Piece::text("]" + braces));
}

void State::text(std::string_view t, Pieces& out, bool) { out.push_back(Piece::text(escape(t))); }

// "***" is ambiguous: an emphasis around strong text at its edge takes
// underscores so the nesting reads back as it was (and strong the other
// way round).
void State::emph(const ast::Inlines& c, Pieces& out, bool) {
  const bool edge = !c.empty() && (c.front().is<Inline::Strong>() || c.back().is<Inline::Strong>());
  wrap_markup(edge ? "_" : "*", c, out);
}

void State::strong(const ast::Inlines& c, Pieces& out) {
  const bool edge = !c.empty() && (c.front().is<Inline::Emph>() || c.back().is<Inline::Emph>());
  wrap_markup(edge ? "__" : "**", c, out);
}

bool State::attributes_follow(const Inline& node) const {
  const bool any = has(attributes);
  switch (node.kind()) {
    case K::Link:
    case K::Image:
      return any || has(link_attributes);
    case K::Code:
      return any || has(inline_code_attributes);
    case K::Span:
      return spans();
    default:
      return false;
  }
}

bool State::spans() const { return has(bracketed_spans) || has(native_spans); }

void State::html_element(std::string_view name, const ast::Inlines& content, Pieces& out) {
  out.push_back(Piece::text(element(name, false)));
  extend_pieces(content, out);
  out.push_back(Piece::text(element(name, true)));
}

void State::underline(const ast::Inlines& content, Pieces& out) {
  if (spans()) wrap_span(class_attr("underline"), content, out);
  else html_element("u", content, out);
}

void State::strikeout(const ast::Inlines& content, Pieces& out) {
  if (has(core::extensions::Extension::strikeout)) wrap_markup("~~", content, out);
  else html_element("s", content, out);
}

void State::script(const ast::Inlines& content, bool sub, Pieces& out) {
  if (has(sub ? subscript : superscript)) wrap_markup(sub ? "~" : "^", content, out);
  else html_element(sub ? "sub" : "sup", content, out);
}

void State::small_caps(const ast::Inlines& content, Pieces& out) {
  if (spans()) return wrap_span(class_attr("smallcaps"), content, out);
  out.push_back(Piece::text("<span class=\"smallcaps\">"));
  extend_pieces(content, out);
  out.push_back(Piece::text("</span>"));
}

void State::cite(const Inline::Cite& c, Pieces& out) {
  if (has(citations)) out.push_back(Piece::text(render_citations(c.citations)));
  else extend_pieces(c.content, out);
}

void State::image(const Inline::Image& im, Pieces& out) { image(*im.attr, im.content, *im.target, out); }

void State::inline_code(const Inline::Code& c, Pieces& out) { out.push_back(Piece::text(mc::code_span(c.text))); }

void State::raw_inline(const Inline::RawInline& r, Pieces& out) {
  std::string_view f = r.format;
  const bool html = ast::is_html_format(f);
  // A fence right after a closing backtick would merge with it into one
  // run; HTML the dialect reads can stand bare there.
  const bool after_tick =
      !out.empty() && out.back().is_text() && !out.back().str.empty() && out.back().str.back() == '`';
  if (bare_tex_command(r)) {
    out.push_back(Piece::text(r.text.str()));
  } else if (has(raw_attribute) && !(after_tick && html && has(raw_html))) {
    std::string fence(mc::longest_run(r.text, '`') + 1, '`');
    out.push_back(Piece::text(fence + r.text.str() + fence + "{=" + std::string(f) + "}"));
  } else if (html) {
    out.push_back(Piece::text(r.text.str()));
  }
}

void State::span(const Inline::Span& s, Pieces& out) {
  if (s.attr->empty()) return extend_pieces(s.content, out);
  if (spans()) return wrap_span(*s.attr, s.content, out);
  out.push_back(Piece::text("<span" + ha::render_attr_tokens(*s.attr, ha::escape_attr) + ">"));
  extend_pieces(s.content, out);
  out.push_back(Piece::text("</span>"));
}

std::string_view State::hard_break() const {
  if (one_line) return {};
  return commonmark || has(escaped_line_breaks) ? "\\" : "  ";
}

void State::math(const Inline::Math& m, Pieces& out) {
  const bool display = m.type == ast::MathType::DisplayMath;
  std::string_view t = m.text;
  // Math sits inside a paragraph, where a fenced math block cannot open:
  // display math takes the dollar form.
  if (has(tex_math_gfm) && !display) {
    out.push_back(Piece::text("$" + mc::code_span(m.text.str()) + "$"));
  } else if (has(tex_math_dollars)) {
    out.push_back(Piece::text(display ? "$$" + m.text.str() + "$$" : "$" + m.text.str() + "$"));
  } else if (has(tex_math_single_backslash)) {
    out.push_back(Piece::text(display ? "\\[" + m.text.str() + "\\]" : "\\(" + m.text.str() + "\\)"));
  } else if (has(tex_math_double_backslash)) {
    out.push_back(Piece::text(display ? "\\\\[" + m.text.str() + "\\\\]" : "\\\\(" + m.text.str() + "\\\\)"));
  } else if (display) {
    Pieces fresh;
    math_fallback(true, t, fresh);
    if (!fresh.empty()) {
      out.push_back(Piece::line_break());
      out.insert(out.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
      out.push_back(Piece::line_break());
    }
  } else {
    math_fallback(false, t, out);
  }
}

void State::math_fallback(bool display, std::string_view tex, Pieces& out) {
  if (auto inl = math::to_inlines(tex)) {
    for (const Inline& i : *inl) inline_(i, out);
    return;
  }
  std::string_view trimmed = readers::white_space::trim(tex);
  if (trimmed.empty()) return;
  std::string s = display ? "$$" + std::string(tex) + "$$" : "$" + std::string(trimmed) + "$";
  inline_(Inline::str(s), out);
}

void State::link(const Inline::Link& l, Pieces& out) {
  const ast::Attr& attr = *l.attr;
  const ast::Target& target = *l.target;
  if (in_html_link) {
    mc::push_html(out, "<span" + ha::render_attr_tokens(attr, ha::escape_html_attr) + ">", true);
    extend_pieces(l.content, out);
    out.push_back(Piece::text("</span>"));
    return;
  }
  if (attr.identifier.empty() && attr.attributes.empty() &&
      (attr.classes.empty() ||
       (attr.classes.size() == 1 && (attr.classes[0] == "uri" || attr.classes[0] == "email")))) {
    if (auto a = mc::autolink(l.content, target)) {
      out.push_back(Piece::text(std::move(*a)));
      return;
    }
  }
  if (has(link_attributes) || attr.empty()) {
    out.push_back(Piece::text("["));
    extend_pieces(l.content, out);
    std::string tail = "](" + mc::destination(target) + ")";
    tail += attr_braces(attr, false);
    out.push_back(Piece::text(std::move(tail)));
    return;
  }
  std::string open = "<a href=\"" + ha::escape_html_attr(target.url) + "\"";
  open += ha::render_attr_tokens(attr, ha::escape_html_attr);
  open += inlines::title_attr(target.title);
  open += '>';
  mc::push_html(out, open, true);
  in_html_link = true;
  extend_pieces(l.content, out);
  in_html_link = false;
  out.push_back(Piece::text("</a>"));
}

void State::image(const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target, Pieces& out) {
  if (image_renders_as_html(extensions.lo, attr)) {
    out.push_back(Piece::text(inlines::image_html(attr, alt, target)));
    return;
  }
  out.push_back(Piece::text("!["));
  extend_pieces(alt, out);
  std::string tail = "](" + mc::destination(target) + ")";
  tail += attr_braces(attr, false);
  out.push_back(Piece::text(std::move(tail)));
}

}  // namespace velorin::writers::markdown
