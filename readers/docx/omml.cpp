// Office Math formulas rendered as TeX. Everything appends to one output
// text; where the emptiness of a part decides what surrounds it, the part is
// rendered in place and taken back when it turns out empty.
#include "readers/docx/omml.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "ast/unicode.hpp"
#include "readers/common/white_space.hpp"
#include "writers/math/to_tex.hpp"

namespace velorin::readers::docx::omml {

namespace {

using xml::Element;

struct CodeName {
  char32_t code;
  std::string_view name;
};

// Characters of run text that become TeX commands (with a trailing space so
// that a following letter does not join the command's name). Sorted.
constexpr auto kCharacters = [] {
  std::array<CodeName, 52> t{{
      {0x03B1, R"(\alpha )"},
      {0x03B2, R"(\beta )"},
      {0x03B3, R"(\gamma )"},
      {0x03B4, R"(\delta )"},
      {0x03B5, R"(\varepsilon )"},
      {0x03B6, R"(\zeta )"},
      {0x03B7, R"(\eta )"},
      {0x03B8, R"(\theta )"},
      {0x03BB, R"(\lambda )"},
      {0x03BC, R"(\mu )"},
      {0x03C0, R"(\pi )"},
      {0x03C1, R"(\rho )"},
      {0x03C3, R"(\sigma )"},
      {0x03C4, R"(\tau )"},
      {0x03C6, R"(\varphi )"},
      {0x03C7, R"(\chi )"},
      {0x03C8, R"(\psi )"},
      {0x03C9, R"(\omega )"},
      {0x0393, R"(\Gamma )"},
      {0x0394, R"(\Delta )"},
      {0x0398, R"(\Theta )"},
      {0x039B, R"(\Lambda )"},
      {0x03A0, R"(\Pi )"},
      {0x03A3, R"(\Sigma )"},
      {0x03A6, R"(\Phi )"},
      {0x03A8, R"(\Psi )"},
      {0x03A9, R"(\Omega )"},
      {0x00B1, R"(\pm )"},
      {0x2213, R"(\mp )"},
      {0x00D7, R"(\times )"},
      {0x00F7, R"(\div )"},
      {0x22C5, R"(\cdot )"},
      {0x2260, R"(\neq )"},
      {0x2261, R"(\equiv )"},
      {0x2264, R"(\leq )"},
      {0x2265, R"(\geq )"},
      {0x2248, R"(\approx )"},
      {0x2208, R"(\in )"},
      {0x2209, R"(\notin )"},
      {0x2282, R"(\subset )"},
      {0x2286, R"(\subseteq )"},
      {0x2229, R"(\cap )"},
      {0x222A, R"(\cup )"},
      {0x2205, R"(\emptyset )"},
      {0x2200, R"(\forall )"},
      {0x2203, R"(\exists )"},
      {0x2202, R"(\partial )"},
      {0x2207, R"(\nabla )"},
      {0x221E, R"(\infty )"},
      {0x2192, R"(\to )"},
      {0x21D2, R"(\Rightarrow )"},
      {0x21D4, R"(\Leftrightarrow )"},
  }};
  std::sort(t.begin(), t.end(), [](const CodeName& a, const CodeName& b) { return a.code < b.code; });
  return t;
}();

// Accent marks the shared accent table reads otherwise: Word's hat and
// tilde are wide ones, and its arrows, the overline character and the arrows
// below have commands of their own. Every other mark, combining or spacing,
// goes through the shared table.
constexpr CodeName kAccents[] = {
    {0x203E, R"(\bar)"},
    {0x20EE, R"(\underleftarrow)"},
    {0x20EF, R"(\underrightarrow)"},
    {0x2190, R"(\overleftarrow)"},
    {0x2192, R"(\vec)"},
    {0x2194, R"(\overleftrightarrow)"},
};

constexpr CodeName kOperators[] = {
      {0x2211, R"(\sum)"},
      {0x220F, R"(\prod)"},
      {0x2210, R"(\coprod)"},
      {0x222C, R"(\iint)"},
      {0x222D, R"(\iiint)"},
      {0x222E, R"(\oint)"},
      {0x22C0, R"(\bigwedge)"},
      {0x22C1, R"(\bigvee)"},
      {0x22C2, R"(\bigcap)"},
      {0x22C3, R"(\bigcup)"},
      {0x2A00, R"(\bigodot)"},
      {0x2A01, R"(\bigoplus)"},
      {0x2A02, R"(\bigotimes)"},
      {0x2A04, R"(\biguplus)"},
      {0x2A06, R"(\bigsqcup)"},
};

constexpr std::string_view kFunctions[] = {"sin", "cos", "tan", "cot", "sec", "csc", "sinh", "cosh", "tanh", "coth", "arcsin", "arccos", "arctan", "log", "ln", "lg", "exp", "lim", "max", "min", "det", "gcd", "deg", "dim", "hom", "ker", "arg", "sup", "inf", "liminf", "limsup"};

std::string_view lookup(const CodeName* begin, const CodeName* end, char32_t c, std::string_view fallback) {
  for (const CodeName* p = begin; p != end; ++p)
    if (p->code == c) return p->name;
  return fallback;
}

// The accent command of an accent mark; no mark, or one without a command,
// is Word's default, the wide hat.
std::string_view accent_command(std::optional<char32_t> mark) {
  if (!mark) return "\\widehat";
  std::string_view command = lookup(std::begin(kAccents), std::end(kAccents), *mark, "");
  if (!command.empty()) return command;
  command = writers::math::to_tex::accent(*mark).value_or("\\widehat");
  if (command == "\\hat") return "\\widehat";
  if (command == "\\tilde") return "\\widetilde";
  return command;
}

// The output text, and where white space is not written: a function name is
// read without the blanks around it, and leaving out its leading blanks as
// they come costs nothing, where cutting them later would move all that
// follows once for every function nested in a function name.
struct Out {
  std::string& text;
  std::size_t skip_white_at = std::string::npos;
  // Where the last script ended: a base that ends there, or with a prime,
  // would give TeX a double script.
  std::size_t script_end = std::string::npos;
  // Inside a row of an equation array, "&" is an alignment mark, not text.
  bool align_marks = false;

  Out& operator+=(std::string_view s) {
    text += s;
    return *this;
  }
  Out& operator+=(char c) {
    text += c;
    return *this;
  }
  std::size_t size() const { return text.size(); }
  void resize(std::size_t n) { text.resize(n); }
};

void render(const Element& e, Out& out);
void render_element(const Element& e, Out& out);

void children(const Element* e, Out& out) {
  if (!e) return;
  for (const auto& node : e->children)
    if (const Element* c = node.element()) render(*c, out);
}

// "{", the children, "}"; an absent element gives "{}".
void push_group(const Element* e, Out& out) {
  out += '{';
  children(e, out);
  out += '}';
}

// `open`, the children of `e`, `close`; nothing at all when the children
// render empty.
void push_if_not_empty(const Element* e, std::string_view open, std::string_view close, Out& out) {
  const std::size_t mark = out.size();
  out += open;
  const std::size_t body = out.size();
  children(e, out);
  if (out.size() == body) out.resize(mark);
  else out += close;
}

std::optional<std::string_view> val_of(const Element* e) { return e ? e->attribute("val") : std::nullopt; }

// The first character of the `val` of `props`'s first `chr` child.
std::optional<char32_t> chr_of(const Element* props) {
  const Element* chr = props ? props->child("chr") : nullptr;
  auto v = val_of(chr);
  if (!v || v->empty()) return std::nullopt;
  std::size_t i = 0;
  return unicode::decode_utf8(*v, i);
}

bool is_combining(char32_t c) { return (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF); }

// Characters that would break the TeX around them or mean something else
// there. A run's caret, low line and tilde are characters Word shows as they
// are (its scripts are elements of their own), so they are escaped too.
bool is_special(char32_t c) {
  return c < 0x80 && std::string_view("#$%&\\^_{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

void run_text(const Element& e, Out& out) {
  std::string text;
  e.collect_text(text);
  std::string tex;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(text, i);
    if (out.size() == out.skip_white_at && unicode::is_white_space(c)) continue;
    // The character and the combining marks over it.
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t k = end;
      if (!is_combining(unicode::decode_utf8(text, k))) break;
      end = k;
    }
    if (end == i) {
      if (c == U'&' && out.align_marks) {
        out += '&';
        continue;
      }
      if (c < 0x80 && !is_special(c)) {
        out += static_cast<char>(c);
        continue;
      }
      auto it = std::lower_bound(kCharacters.begin(), kCharacters.end(), c,
                                 [](const CodeName& a, char32_t v) { return a.code < v; });
      if (it != kCharacters.end() && it->code == c) {
        out += it->name;
        continue;
      }
    }
    // A tilde is the character, not the similarity sign the shared table
    // gives a MathML operator.
    if (end == i && c == U'~') {
      out += "\\text{\\textasciitilde}";
      continue;
    }
    // Everything else through the shared table; a command keeps a space
    // after it, as the ones above do.
    tex.clear();
    writers::math::to_tex::append(std::string_view(text).substr(at, end - at), tex);
    out += tex;
    if (writers::math::to_tex::ends_in_control_word(tex)) out += ' ';
    i = end;
  }
}

// Marks where a control word ends whose next character is not known yet: a
// bare large operator, a closing fence. Texts of the parsed XML are valid
// UTF-8 and never hold this byte; the marks are resolved once the whole
// formula is rendered, when what follows each of them is known.
constexpr char kWordEnd = '\xFF';

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the token ends in a control word, which takes a following letter
// into its name.
bool ends_in_word(std::string_view token) {
  return token.size() > 1 && token[0] == '\\' && is_ascii_letter(token.back());
}

// `token`, and a mark after it when it is a control word.
void push_token(std::string_view token, Out& out) {
  out += token;
  if (ends_in_word(token)) out += kWordEnd;
}

// The TeX delimiter of a fence character, or the character itself.
std::string_view delimiter_token(std::string_view fence) {
  if (fence.empty()) return ".";
  if (fence == "[") return "\\lbrack";
  if (fence == "]") return "\\rbrack";
  return writers::math::to_tex::delimiter(fence).value_or(fence);
}

// Whether TeX takes the token after \left, \middle or \right.
bool is_tex_delimiter(std::string_view token) {
  if (token.size() == 1) return std::string_view("()[]/|.<>").find(token[0]) != std::string_view::npos;
  return token.starts_with("\\");
}

// `\left`/`\right` and the fence; a fence TeX has no delimiter for is kept
// as a symbol inside an empty one.
void push_fence(std::string_view side, std::string_view fence, bool opening, Out& out) {
  std::string_view token = delimiter_token(fence);
  if (is_tex_delimiter(token)) {
    out += side;
    push_token(token, out);
    return;
  }
  std::string tex;
  writers::math::to_tex::append(fence, tex);
  if (opening) {
    out += side;
    out += ". ";
    out += tex;
  } else {
    out += tex;
    out += ' ';
    out += side;
    out += '.';
  }
}

bool plain_fence(std::string_view f) { return f.size() == 1 && std::string_view("()[]{}|").find(f[0]) != std::string_view::npos; }

// The fraction drawn without a rule that is a body's only content, or null.
const Element* lone_bar_less_fraction(const Element* body) {
  const Element* only = nullptr;
  for (const auto& node : body->children) {
    const Element* c = node.element();
    if (!c || c->local_name() == "ctrlPr") continue;
    if (only) return nullptr;
    only = c;
  }
  if (!only || only->local_name() != "f") return nullptr;
  const Element* pr = only->child("fPr");
  auto type = val_of(pr ? pr->child("type") : nullptr);
  return type && *type == "noBar" ? only : nullptr;
}

void render_delimiter(const Element& d, Out& out) {
  std::string_view open = "(", close = ")";
  std::optional<std::string_view> sep;
  if (const Element* pr = d.child("dPr")) {
    if (auto v = val_of(pr->child("begChr"))) open = *v;
    if (auto v = val_of(pr->child("endChr"))) close = *v;
    sep = val_of(pr->child("sepChr"));
  }
  std::vector<const Element*> bodies;
  bool runs_only = true;
  for (const auto& node : d.children) {
    const Element* e = node.element();
    if (!e || e->local_name() != "e") continue;
    bodies.push_back(e);
    for (const auto& inner : e->children)
      if (const Element* c = inner.element(); c && c->local_name() != "r") runs_only = false;
  }
  // A bar-less fraction between fences is a binomial.
  if (const Element* f = bodies.size() == 1 ? lone_bar_less_fraction(bodies[0]) : nullptr) {
    if (open == "(" && close == ")") {
      out += "\\binom";
      push_group(f->child("num"), out);
      push_group(f->child("den"), out);
      return;
    }
    const char* infix = open == "[" && close == "]" ? " \\brack " : open == "{" && close == "}" ? " \\brace " : nullptr;
    if (infix) {
      out += '{';
      children(f->child("num"), out);
      out += infix;
      children(f->child("den"), out);
      out += '}';
      return;
    }
  }
  if (bodies.size() <= 1 && plain_fence(open) && plain_fence(close) && runs_only) {
    std::string_view token = delimiter_token(open);
    out += token;
    // The opening word always keeps a space after it ("\lbrack 1"); only
    // the closing one is marked.
    if (ends_in_word(token)) out += ' ';
    if (!bodies.empty()) render(*bodies[0], out);
    push_token(delimiter_token(close), out);
    return;
  }
  std::string separator = " \\middle| ";
  const auto sep_tex = sep ? writers::math::to_tex::delimiter(*sep) : std::nullopt;
  // Word grows a slash, backslash or arrow separator as TeX grows \middle.
  if (sep_tex && (*sep_tex == "/" || *sep_tex == "\\backslash" || sep_tex->ends_with("arrow"))) {
    separator = " \\middle";
    separator += *sep_tex;
    separator += ' ';
  } else if (sep && *sep != "|" && *sep != "\u2223") {
    // A separator is a symbol between the bodies, written as TeX; the
    // divides sign is a bar that Word grows with the fences, as "|".
    separator.clear();
    writers::math::to_tex::append(*sep, separator);
    if (writers::math::to_tex::ends_in_control_word(separator)) separator += ' ';
  }
  push_fence("\\left", open, true, out);
  out += ' ';
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    if (k) out += separator;
    render(*bodies[k], out);
  }
  out += ' ';
  push_fence("\\right", close, false, out);
}

void render_nary(const Element& nary, Out& out) {
  std::string_view op = "\\int";
  if (auto c = chr_of(nary.child("naryPr"))) op = lookup(std::begin(kOperators), std::end(kOperators), *c, op);
  out += op;
  const std::size_t after_op = out.size();
  push_if_not_empty(nary.child("sub"), "_{", "}", out);
  push_if_not_empty(nary.child("sup"), "^{", "}", out);
  if (out.size() == after_op) out += kWordEnd;
  if (const Element* e = nary.child("e")) render(*e, out);
}

// A control word followed by a letter would take the letter into its name
// ("\intx", "\right\ranglec"): such a mark becomes a space, every other
// mark goes.
void resolve_word_ends(std::string& out, std::size_t from) {
  std::size_t w = from;
  for (std::size_t r = from; r < out.size(); ++r) {
    if (out[r] != kWordEnd) {
      out[w++] = out[r];
    } else if (r + 1 < out.size() && is_ascii_letter(out[r + 1])) {
      out[w++] = ' ';
    }
  }
  out.resize(w);
}

void render_func(const Element& f, Out& out) {
  const std::size_t mark = out.size();
  const std::size_t outer_skip = out.skip_white_at;
  out.skip_white_at = mark;
  if (const Element* name = f.child("fName")) render(*name, out);
  out.skip_white_at = outer_skip;
  std::string_view trimmed = white_space::trim_end(std::string_view(out.text).substr(mark));
  if (std::find(std::begin(kFunctions), std::end(kFunctions), trimmed) != std::end(kFunctions)) {
    std::string name(trimmed);
    out.resize(mark);
    out += '\\';
    out += name;
  } else {
    out.resize(mark + trimmed.size());
  }
  // Still at the start of an enclosing function name: the space is one of
  // its leading blanks.
  if (out.size() != out.skip_white_at) out += ' ';
  if (const Element* e = f.child("e")) render(*e, out);
}

void render_rows(const Element& parent, std::string_view row_name, Out& out) {
  bool first = true;
  for (const auto& node : parent.children) {
    const Element* row = node.element();
    if (!row || row->local_name() != row_name) continue;
    if (!first) out += " \\\\\n";
    first = false;
    if (row_name == "e") {
      render(*row, out);
      continue;
    }
    bool first_cell = true;
    for (const auto& cnode : row->children) {
      const Element* cell = cnode.element();
      if (!cell || cell->local_name() != "e") continue;
      if (!first_cell) out += " & ";
      first_cell = false;
      render(*cell, out);
    }
  }
}

// Ends a base that already carries a script of the same kind, so that the
// next script gets a base of its own.
void close_base(Out& out) {
  if (out.size() == out.script_end || (out.size() > 0 && out.text.back() == '\'')) out += "{}";
}

// The columns of an equation array: its rows' "&" marks split them into
// pairs aligned at the mark (right, then left), as Word aligns them.
std::string array_columns(const Element& arr) {
  std::size_t most = 0;
  std::string text;
  for (const auto& node : arr.children) {
    const Element* row = node.element();
    if (!row || row->local_name() != "e") continue;
    std::size_t marks = 0;
    for (const auto& rn : row->children) {
      const Element* r = rn.element();
      if (!r || (r->local_name() != "r" && r->local_name() != "t")) continue;
      text.clear();
      r->collect_text(text);
      marks += static_cast<std::size_t>(std::count(text.begin(), text.end(), '&'));
    }
    most = std::max(most, marks);
  }
  if (most == 0) return "r";
  std::string cols;
  for (std::size_t k = 0; k <= most; ++k) {
    if (k) cols += k % 2 ? "@{}" : "@{\\quad}";
    cols += k % 2 ? 'l' : 'r';
  }
  return cols;
}

// The bracket of a limit that holds nothing but a horizontal bracket
// character: Word's form of a bracket over or under the base.
std::optional<char32_t> bracket_limit(const Element* lim) {
  if (!lim) return std::nullopt;
  const Element* only = nullptr;
  for (const auto& node : lim->children) {
    const Element* c = node.element();
    if (!c) continue;
    if (only) return std::nullopt;
    only = c;
  }
  if (!only || only->local_name() != "r") return std::nullopt;
  std::string text;
  only->collect_text(text);
  std::string_view t = white_space::trim_end(text);
  std::size_t i = 0;
  const char32_t c = t.empty() ? 0 : unicode::decode_utf8(t, i);
  if (i != t.size() || !(c == U'\u23DE' || c == U'\u23DF' || c == U'\u23B4' || c == U'\u23B5')) return std::nullopt;
  return c;
}

// A character drawn over (top) or under its base, where Word puts it. A
// curly bracket opening towards its base, an arrow and a bar have commands
// of their own; any other character, square brackets and a curly bracket
// turned away from its base among them, is stacked over or under the base.
void render_over_under(char32_t c, bool top, const Element* base, Out& out) {
  std::string_view command;
  if (c == U'\u23DF' && !top) command = "\\underbrace";
  else if (c == U'\u23DE' && top) command = "\\overbrace";
  else if (c == U'\u2192') command = top ? "\\overrightarrow" : "\\underrightarrow";
  else if (c == U'\u2190') command = top ? "\\overleftarrow" : "\\underleftarrow";
  else if (c == U'\u2194' && top) command = "\\overleftrightarrow";
  else if (c == U'\u203E' || c == U'\u00AF' || c == U'_' || c == U'\u0305' || c == U'\u0332')
    command = top ? "\\overline" : "\\underline";
  if (!command.empty()) {
    out += command;
  } else if ((c == U'\u23DE' && !top) || (c == U'\u23DF' && top)) {
    // A curly bracket turned away from its base: a brace over (or under)
    // a fixed space, stacked on the other side, as text has no such glyph
    // pdflatex sets.
    out += top ? "\\overset{\\underbrace{\\qquad}}" : "\\underset{\\overbrace{\\qquad}}";
  } else {
    std::string mark;
    unicode::append_utf8(mark, c);
    std::string tex;
    writers::math::to_tex::append(mark, tex);
    out += top ? "\\overset{" : "\\underset{";
    out += tex;
    out += '}';
  }
  push_group(base, out);
}

// A group character: Word's default is the bottom curly bracket, drawn
// under the base unless the position says top.
void render_group_char(const Element& e, Out& out) {
  const Element* pr = e.child("groupChrPr");
  const bool top = val_of(pr ? pr->child("pos") : nullptr) == "top";
  render_over_under(chr_of(pr).value_or(U'\u23DF'), top, e.child("e"), out);
}

void render(const Element& e, Out& out) {
  const std::string_view name = e.local_name();
  // Alignment marks belong to the rows of an equation array themselves.
  const bool marks = out.align_marks;
  if (marks && name != "r" && name != "t" && name != "e") {
    out.align_marks = false;
    render_element(e, out);
    out.align_marks = true;
    return;
  }
  render_element(e, out);
}

void render_element(const Element& e, Out& out) {
  const std::string_view name = e.local_name();
  if (name == "r" || name == "t") {
    run_text(e, out);
  } else if (name == "f") {
    out += "\\frac";
    push_group(e.child("num"), out);
    push_group(e.child("den"), out);
  } else if (name == "d") {
    render_delimiter(e, out);
  } else if (name == "m") {
    // The matrix environment stops at ten columns; a wider one is an array.
    std::size_t columns = 0;
    for (const auto& node : e.children)
      if (const Element* row = node.element(); row && row->local_name() == "mr") {
        std::size_t n = 0;
        for (const auto& c : row->children)
          if (const Element* cell = c.element(); cell && cell->local_name() == "e") ++n;
        columns = std::max(columns, n);
      }
    out += columns > 10 ? "\\begin{array}{" + std::string(columns, 'c') + "}\n" : std::string("\\begin{matrix}\n");
    render_rows(e, "mr", out);
    out += columns > 10 ? "\n\\end{array}" : "\n\\end{matrix}";
  } else if (name == "eqArr") {
    out += "\\begin{array}{";
    out += array_columns(e);
    out += "}\n";
    const bool outer = out.align_marks;
    out.align_marks = true;
    render_rows(e, "e", out);
    out.align_marks = outer;
    out += "\n\\end{array}";
  } else if (name == "rad") {
    out += "\\sqrt";
    const std::size_t mark = out.size();
    children(e.child("deg"), out);
    if (out.size() > mark) {
      // The index's own TeX decides its bracing, so it is written first and then wrapped.
      std::string index = out.text.substr(mark);
      out.resize(mark);
      out += writers::math::to_tex::root_index(index);
    }
    push_group(e.child("e"), out);
  } else if (name == "acc") {
    out += accent_command(chr_of(e.child("accPr")));
    push_group(e.child("e"), out);
  } else if (name == "bar") {
    const Element* pr = e.child("barPr");
    const Element* pos = pr ? pr->child("pos") : nullptr;
    out += val_of(pos) == "top" ? "\\overline" : "\\underline";
    push_group(e.child("e"), out);
  } else if (name == "sSup" || name == "sSub" || name == "sSubSup") {
    children(e.child("e"), out);
    close_base(out);
    if (name != "sSup") {
      out += "_{";
      children(e.child("sub"), out);
      out += '}';
    }
    if (name != "sSub") {
      out += "^{";
      children(e.child("sup"), out);
      out += '}';
    }
    out.script_end = out.size();
  } else if (name == "sPre") {
    out += "{}_";
    push_group(e.child("sub"), out);
    out += '^';
    push_group(e.child("sup"), out);
    children(e.child("e"), out);
  } else if (auto bracket = (name == "limLow" || name == "limUpp") ? bracket_limit(e.child("lim")) : std::nullopt) {
    render_over_under(*bracket, name == "limUpp", e.child("e"), out);
  } else if (name == "limLow" || name == "limUpp") {
    children(e.child("e"), out);
    close_base(out);
    out += name == "limLow" ? "_{" : "^{";
    children(e.child("lim"), out);
    out += '}';
    out.script_end = out.size();
  } else if (name == "nary") {
    render_nary(e, out);
  } else if (name == "func") {
    render_func(e, out);
  } else if (name == "groupChr") {
    render_group_char(e, out);
  } else {
    children(&e, out);
  }
}

}  // namespace

void render_math(const xml::Element& element, std::string& out) {
  const std::size_t from = out.size();
  Out sink{out};
  render(element, sink);
  resolve_word_ends(out, from);
}

}  // namespace velorin::readers::docx::omml
