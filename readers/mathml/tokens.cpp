/*
 * Turns the text of MathML tokens and attributes into pieces of TeX math. Identifiers, operators,
 * accents and named spaces are looked up in fixed tables first, and text that no table covers goes
 * to the shared to_tex writer or is escaped character by character. The functions that return an
 * optional give nothing when they know no command, which leaves the choice of another form to the
 * caller. Rendered pieces can then be put together by join_tokens, brace_base, matrix_cell and
 * matrix_environment, while takes_limits inspects a piece that is already TeX. The only shared
 * state is the constant tables, so no call depends on an earlier one.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "ast/unicode.hpp"
#include "readers/mathml/mathml.hpp"
#include "writers/math/to_tex.hpp"

namespace velorin::readers::mathml {
namespace {

struct Greek {
  char32_t c;
  std::string_view tex;
};
// TeX draws \epsilon and \phi as the lunate and stroked forms (U+03F5,
// U+03D5, read through the shared table); the open forms are the variants.
constexpr Greek kGreek[] = {
    {0x0393, "\\Gamma"},   {0x0394, "\\Delta"},   {0x0398, "\\Theta"}, {0x039B, "\\Lambda"},
    {0x039E, "\\Xi"},      {0x03A0, "\\Pi"},      {0x03A3, "\\Sigma"}, {0x03A6, "\\Phi"},
    {0x03A8, "\\Psi"},     {0x03A9, "\\Omega"},   {0x03B1, "\\alpha"}, {0x03B2, "\\beta"},
    {0x03B3, "\\gamma"},   {0x03B4, "\\delta"},   {0x03B5, "\\varepsilon"}, {0x03B6, "\\zeta"},
    {0x03B7, "\\eta"},     {0x03B8, "\\theta"},   {0x03B9, "\\iota"},  {0x03BA, "\\kappa"},
    {0x03BB, "\\lambda"},  {0x03BC, "\\mu"},      {0x03BD, "\\nu"},    {0x03BE, "\\xi"},
    {0x03C0, "\\pi"},      {0x03C1, "\\rho"},     {0x03C3, "\\sigma"}, {0x03C4, "\\tau"},
    {0x03C5, "\\upsilon"}, {0x03C6, "\\varphi"},     {0x03C7, "\\chi"},   {0x03C8, "\\psi"},
    {0x03C9, "\\omega"},
};
// Pins the number of entries, so adding or dropping a row fails to compile until the count is
// updated as well. It checks neither duplicates nor code points.
static_assert(std::size(kGreek) == 33);

// Names as they appear in the source text, without a backslash. Callers of is_function add the
// backslash themselves.
constexpr std::string_view kFunctions[] = {
    "ln",  "lg",  "Pr",  "sin", "cos", "tan", "cot", "sec", "csc", "log", "exp",
    "lim", "max", "min", "sup", "inf", "det", "dim", "gcd", "hom", "ker", "arg",
    "deg", "sinh", "cosh", "tanh", "coth", "arcsin", "arccos", "arctan", "limsup", "liminf",
};
static_assert(std::size(kFunctions) == 32);

// Rendered TeX, with the backslash, because takes_limits is asked about output and not about
// source text.
constexpr std::string_view kLimits[] = {
    "\\Pr",     "\\sum",      "\\int",     "\\lim",     "\\max",      "\\min",     "\\sup",
    "\\inf",    "\\gcd",      "\\det",     "\\prod",    "\\oint",     "\\iint",    "\\iiint",
    "\\coprod", "\\bigcup",   "\\bigcap",  "\\bigvee",  "\\limsup",   "\\liminf",  "\\bigodot",
    "\\bigwedge", "\\bigsqcup", "\\biguplus", "\\bigoplus", "\\bigotimes",
};
static_assert(std::size(kLimits) == 26);

struct Operator {
  char32_t c;
  std::string_view tex;
  // Asks render_operator to put a space on both sides. The large operators that also stand in
  // kLimits have false here: with true, render_operator would give the sum sign as " \sum ", which
  // takes_limits does not match.
  bool spaced;
};
// Sorted by code point.
constexpr Operator kOperators[] = {
    {0x002B, "+", true},
    {0x002D, "-", true},
    {0x003C, "<", true},
    {0x003D, "=", true},
    {0x003E, ">", true},
    {0x00AC, "\\neg", false},
    {0x00B1, "\\pm", true},
    {0x00B7, "\\cdot", true},
    {0x00D7, "\\times", true},
    {0x00F7, "\\div", true},
    {0x2020, "\\dagger", true},
    {0x2021, "\\ddagger", true},
    {0x2032, "'", false},
    {0x2113, "\\ell", false},
    {0x2118, "\\wp", false},
    {0x2135, "\\aleph", false},
    {0x2190, "\\leftarrow", false},
    {0x2192, "\\rightarrow", false},
    {0x2194, "\\leftrightarrow", false},
    {0x21A6, "\\mapsto", false},
    {0x21D0, "\\Leftarrow", false},
    {0x21D2, "\\Rightarrow", false},
    {0x21D4, "\\Leftrightarrow", false},
    {0x2200, "\\forall", false},
    {0x2202, "\\partial", false},
    {0x2203, "\\exists", false},
    {0x2205, "\\varnothing", false},
    {0x2207, "\\nabla", false},
    {0x2208, "\\in", true},
    {0x2209, "\\notin", true},
    {0x220B, "\\ni", true},
    {0x220F, "\\prod", false},
    {0x2210, "\\coprod", false},
    {0x2211, "\\sum", false},
    {0x2212, "-", true},
    {0x2213, "\\mp", true},
    {0x2216, "\\smallsetminus", true},
    {0x2217, "\\ast", true},
    {0x2218, "\\circ", true},
    {0x2219, "\\bullet", true},
    {0x221A, "\\sqrt{}", false},
    {0x221D, "\\propto", true},
    {0x221E, "\\infty", false},
    {0x2220, "\\angle", false},
    {0x2223, "\\mid", true},
    {0x2224, "\\nmid", true},
    {0x2225, "\\parallel", true},
    {0x2226, "\\nparallel", true},
    {0x2227, "\\land", true},
    {0x2228, "\\vee", true},
    {0x2229, "\\cap", true},
    {0x222A, "\\cup", true},
    {0x222B, "\\int", false},
    {0x222C, "\\iint", false},
    {0x222D, "\\iiint", false},
    {0x222E, "\\oint", false},
    {0x2245, "\\cong", true},
    {0x2248, "\\approx", true},
    {0x224D, "\\asymp", true},
    {0x2250, "\\doteq", true},
    {0x2252, "\\fallingdotseq", true},
    {0x2253, "\\risingdotseq", true},
    {0x2260, "\\neq", true},
    {0x2261, "\\equiv", true},
    {0x2264, "\\leq", true},
    {0x2265, "\\geq", true},
    {0x226A, "\\ll", true},
    {0x226B, "\\gg", true},
    {0x226C, "\\between", true},
    {0x227A, "\\prec", true},
    {0x227B, "\\succ", true},
    {0x2282, "\\subset", true},
    {0x2283, "\\supset", true},
    {0x2286, "\\subseteq", true},
    {0x2287, "\\supseteq", true},
    {0x228A, "\\subsetneq", true},
    {0x228B, "\\supsetneq", true},
    {0x2295, "\\oplus", true},
    {0x2296, "\\ominus", true},
    {0x2297, "\\otimes", true},
    {0x2298, "\\oslash", true},
    {0x2299, "\\odot", true},
    {0x22A5, "\\bot", false},
    {0x22C0, "\\bigwedge", false},
    {0x22C1, "\\bigvee", false},
    {0x22C2, "\\bigcap", false},
    {0x22C3, "\\bigcup", false},
    {0x22C5, "\\cdot", true},
    {0x22C6, "\\star", true},
    {0x25A1, "\\square", false},
    {0x2660, "\\spadesuit", false},
    {0x2661, "\\heartsuit", false},
    {0x2662, "\\diamondsuit", false},
    {0x2663, "\\clubsuit", false},
    {0x2A00, "\\bigodot", false},
    {0x2A01, "\\bigoplus", false},
    {0x2A02, "\\bigotimes", false},
    {0x2A04, "\\biguplus", false},
    {0x2A06, "\\bigsqcup", false},
};
// Only the count is checked here, not the order. A row inserted out of code point order still
// compiles but can make the binary search in operator_tex miss entries.
static_assert(std::size(kOperators) == 99);

struct Accent {
  char32_t c;
  // Refers to a string literal, so the lookups below can hand out the view without copying and it
  // stays valid for the whole run.
  std::string_view command;
};
// Marks over a base whose MathML reading differs from the accent of the
// mark in TeX text, or that TeX text has no accent for: the combining hat
// and tilde and a stretchy mark are wide, a macron is the overline, an
// overline character the bar, arrows and braces span the base. The other
// marks read as the shared table of accents says.
constexpr Accent kAccents[] = {
    {0x00AF, "\\overline"},        {0x0302, "\\widehat"},          {0x0303, "\\widetilde"},
    {0x203E, "\\bar"},             {0x20D7, "\\overrightarrow"},   {0x2190, "\\overleftarrow"},
    {0x2192, "\\vec"},             {0x2194, "\\overleftrightarrow"}, {0x23B4, "\\overbrace"},
    {0x23DE, "\\overbrace"},
};

// Marks beneath a base that are accents of it.
constexpr Accent kUnderAccents[] = {
    {0x005F, "\\underline"}, {0x00AF, "\\underline"}, {0x0332, "\\underline"},
    {0x203E, "\\underline"}, {0x20EE, "\\underleftarrow"}, {0x20EF, "\\underrightarrow"},
    {0x2190, "\\underleftarrow"}, {0x2192, "\\underrightarrow"},
    {0x23B5, "\\underbrace"}, {0x23DF, "\\underbrace"},
};

struct NamedSpace {
  std::string_view name;
  // Width in math units, 18 to the em, negative for a space that pulls its neighbours together.
  std::int32_t mu;
};
constexpr NamedSpace kNamedSpaces[] = {
    {"veryverythinmathspace", 1},         {"verythinmathspace", 2},
    {"thinmathspace", 3},                 {"mediummathspace", 4},
    {"thickmathspace", 5},                {"verythickmathspace", 6},
    {"veryverythickmathspace", 7},        {"negativeveryverythinmathspace", -1},
    {"negativeverythinmathspace", -2},    {"negativethinmathspace", -3},
    {"negativemediummathspace", -4},      {"negativethickmathspace", -5},
    {"negativeverythickmathspace", -6},   {"negativeveryverythickmathspace", -7},
};
static_assert(std::size(kNamedSpaces) == 14);

// The one character of `s`, or none when s holds zero or several.
std::optional<char32_t> single_char(std::string_view s) {
  // An empty view has no byte to decode, so it must leave before decode_utf8 is called.
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  char32_t c = unicode::decode_utf8(s, i);
  // decode_utf8 moves i past the character it read, so any bytes left over mean a second one. The
  // count is in code points: a letter followed by a combining mark is two and gives none.
  if (i != s.size()) return std::nullopt;
  return c;
}

// Plain ranges, unlike std::isalpha, do not depend on the locale and are well defined for the
// negative char values that UTF-8 bytes may have.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

}  // namespace

// The match is exact and case-sensitive: sin is found, Sin and \sin are not.
bool is_function(std::string_view text) {
  return std::find(std::begin(kFunctions), std::end(kFunctions), text) != std::end(kFunctions);
}

// Expects the bare rendered command: \lim matches, while lim or a command with spaces around it
// does not.
bool takes_limits(std::string_view base) {
  return std::find(std::begin(kLimits), std::end(kLimits), base) != std::end(kLimits);
}

// Tries a single Greek letter, then a function name, then the shared writer. U+03C0 gives \pi and
// sin gives \sin; a single character outside kGreek, such as x, falls through to the writer.
std::string render_ident(std::string_view text) {
  if (text.empty()) return {};
  if (auto c = single_char(text)) {
    for (const Greek& g : kGreek)
      if (g.c == *c) return std::string(g.tex);
  }
  if (is_function(text)) return "\\" + std::string(text);
  std::string out;
  writers::math::to_tex::append(text, out);
  return out;
}

std::string render_number(std::string_view text) {
  std::string out;
  writers::math::to_tex::append(text, out);
  return out;
}

// Looks up a lone character in kOperators and otherwise builds the TeX from the whole text.
// Results built that way keep the default of the spaced flag, which only a table hit sets.
OperatorTex operator_tex(std::string_view text) {
  if (auto c = single_char(text)) {
    auto it = std::lower_bound(std::begin(kOperators), std::end(kOperators), *c,
                               [](const Operator& o, char32_t v) { return o.c < v; });
    // lower_bound yields the first entry not below the character, which need not be equal to it:
    // U+2A03 lands on the row of U+2A04. Without the equality test it would take that row's
    // command.
    if (it != std::end(kOperators) && it->c == *c) return {std::string(it->tex), it->spaced};
  }
  OperatorTex out;
  out.tex.reserve(text.size());
  // The cast matters where char is signed: the byte 0xCE would read as -50 and never reach 0x80.
  // One such byte sends the whole text to the shared writer, since the loop below goes byte by
  // byte and cannot tell which bytes form one character.
  if (std::any_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
    writers::math::to_tex::append(text, out.tex);
    return out;
  }
  for (char ch : text) {
    switch (ch) {
      case '\\':
        // The trailing space ends the control word; without it a following letter, as in \n, would
        // merge into \backslashn.
        out.tex += "\\backslash ";
        break;
      case '_': case '{': case '}': case '#': case '$': case '%': case '&':
        out.tex += '\\';
        out.tex += ch;
        break;
      case '^': case '~':
        // A circumflex or tilde sign, never a superscript or a tie.
        writers::math::to_tex::append(std::string_view(&ch, 1), out.tex);
        break;
      default:
        out.tex += ch;
    }
  }
  return out;
}

std::string render_operator(std::string_view text) {
  if (text.empty()) return {};
  // U+2061 to U+2064 are the invisible operators (function application, times, separator, plus).
  // They carry meaning but no ink, so they produce nothing.
  if (auto c = single_char(text); c && *c >= 0x2061 && *c <= 0x2064) return {};
  if (is_function(text)) return "\\" + std::string(text);
  OperatorTex op = operator_tex(text);
  if (op.spaced) return " " + op.tex + " ";
  // op.tex is a member and not a local variable of its own, so a plain return would copy the
  // string.
  return std::move(op.tex);
}

// kAccents is searched before the shared table, so its rows win wherever both know a mark.
std::optional<std::string_view> accent_command(std::string_view over) {
  if (auto c = single_char(over)) {
    for (const Accent& a : kAccents)
      if (a.c == *c) return a.command;
    // The shared table knows marks drawn beneath a letter too; over the
    // base a low line is a line over it (a stacked empty underline has no
    // width and would vanish), other such marks stay stacked.
    auto command = writers::math::to_tex::accent(*c);
    if (command == "\\underline") return "\\overline";
    if (command && command->starts_with("\\under")) return std::nullopt;
    return command;
  }
  return std::nullopt;
}

std::optional<std::string_view> under_accent_command(std::string_view under) {
  if (auto c = single_char(under)) {
    for (const Accent& a : kUnderAccents)
      if (a.c == *c) return a.command;
  }
  return std::nullopt;
}

// Reads the notation as a list of words separated by white space, in any order, and ignores words
// it does not know. The flags are only weighed after the whole list is read.
std::optional<std::string_view> enclose_command(std::string_view notation) {
  bool up = false, down = false, box = false;
  std::size_t i = 0;
  while (i < notation.size()) {
    std::size_t j = i;
    // Decodes into a copy of the index, so i moves only once the character is known to be white
    // space. Otherwise the word starts at i and includes this character.
    char32_t c = unicode::decode_utf8(notation, j);
    if (unicode::is_white_space(c)) {
      i = j;
      continue;
    }
    std::size_t start = i;
    while (i < notation.size()) {
      std::size_t k = i;
      // Stops before the white space without consuming it, so the word ends exactly at i.
      if (unicode::is_white_space(unicode::decode_utf8(notation, k))) break;
      i = k;
    }
    std::string_view word = notation.substr(start, i - start);
    if (word == "updiagonalstrike") up = true;
    else if (word == "downdiagonalstrike") down = true;
    else if (word == "box") box = true;
  }
  // Both diagonals must be tested before either one alone, or the pair would give a single stroke.
  // A box counts only when there is no diagonal.
  if (up && down) return "\\xcancel";
  if (down) return "\\bcancel";
  if (up) return "\\cancel";
  if (box) return "\\boxed";
  return std::nullopt;
}

// Accepts a named space or a number directly followed by em, and gives nothing for other units.
// For example 1em is 18, and -0.5em is -9.
std::optional<std::int32_t> space_mu(std::string_view width) {
  for (const NamedSpace& s : kNamedSpaces)
    if (s.name == width) return s.mu;
  if (!width.ends_with("em")) return std::nullopt;
  std::string_view num = width.substr(0, width.size() - 2);
  if (num.empty() || num[0] == '+') return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::general);
  // The pointer check rejects leftovers, as in 1xem, where parsing stops at the x. from_chars also
  // accepts inf and nan, which isfinite turns away before any arithmetic.
  if (ec != std::errc() || ptr != num.data() + num.size() || !std::isfinite(v)) return std::nullopt;
  // 0.25em is 4.5 and becomes 4, while 0.75em is 13.5 and becomes 14.
  double mu = std::nearbyint(v * 18.0);  // the default rounding mode: ties to even
  // Clamps before the cast, because converting a double outside the range of the integer type is
  // undefined behaviour.
  if (mu >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (mu <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(mu);
}

// Zero width yields an empty string. A width without a short command is spelled out, so 7 gives
// \mspace{7mu} and -2 gives \mspace{-2mu}.
std::string space_command(std::int32_t mu) {
  switch (mu) {
    case -3: return "\\!";
    case 0: return {};
    case 3: return "\\,";
    case 4: return "\\";
    case 5: return "\\;";
    case 18: return "\\quad";
    case 36: return "\\qquad";
    default: return "\\mspace{" + std::to_string(mu) + "mu}";
  }
}

// Escapes text for TeX text mode, unlike operator_tex, whose result is for math mode. ASCII is
// handled byte by byte and anything above it as whole characters.
std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_word_command = false;  // the text ends in one of the word commands below
  for (std::size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (static_cast<unsigned char>(ch) >= 0x80) {
      // A math sign or a Greek letter has no text form: set it as math.
      std::size_t next = i;
      const char32_t c = unicode::decode_utf8(text, next);
      auto tex = writers::math::to_tex::command(c);
      // Only a result that begins with a backslash is a command that needs math mode. Otherwise
      // the original bytes are copied unchanged.
      if (tex && !tex->empty() && (*tex)[0] == '\\') {
        out += "\\ensuremath{";
        out += *tex;
        out += '}';
      } else {
        out += text.substr(i, next - i);
      }
      after_word_command = false;
      i = next;
      continue;
    }
    ++i;
    const char* rep = nullptr;
    switch (ch) {
      case '#': rep = "\\#"; break;
      case '$': rep = "\\$"; break;
      case '%': rep = "\\%"; break;
      case '&': rep = "\\&"; break;
      case '_': rep = "\\_"; break;
      case '{': rep = "\\{"; break;
      case '}': rep = "\\}"; break;
      case '\\': rep = "\\textbackslash"; break;
      case '^': rep = "\\textasciicircum"; break;
      case '~': rep = "\\textasciitilde"; break;
      default: break;
    }
    if (rep) {
      out += rep;
      // The second character tells the two kinds of replacement apart: the \text... commands have
      // a t there, while the escaped signs such as \# end by themselves.
      after_word_command = rep[1] == 't';
      continue;
    }
    // Keeps a letter from extending the command: a backslash followed by n becomes \textbackslash
    // n. TeX swallows the space after a control word, so it does not show.
    if (after_word_command && is_ascii_alnum(ch)) out += ' ';
    out += ch;
    after_word_command = false;
  }
  return out;
}

// Concatenates tokens and adds a space only where a letter or digit follows a control word. The
// tokens \alpha, x, y give \alpha xy.
std::string join_tokens(std::span<const std::string> tokens) {
  std::string out;
  bool control_word = false;  // out ends with a backslash and one or more ASCII letters
  for (const std::string& t : tokens) {
    if (t.empty()) continue;
    if (control_word && is_ascii_alnum(t[0])) out += ' ';
    // Counts the letters at the end of the token; what stands just before them decides whether
    // they belong to a command. \alpha has five letters after a backslash, while \{ has none and
    // so needs no space after it.
    std::size_t k = 0;
    while (k < t.size() && is_ascii_letter(t[t.size() - 1 - k])) ++k;
    if (k < t.size()) {
      control_word = k > 0 && t[t.size() - 1 - k] == '\\';
    } else {
      // All letters: a control word when they follow a backslash directly (a
      // control word before them got a separating space above).
      control_word = !out.empty() && out.back() == '\\';
    }
    // Appended last, because the test for an all-letter token must see the end of the output as it
    // was before this token.
    out += t;
  }
  return out;
}

// The body is inserted as it is, so its rows and column separators must already be in place.
std::string matrix_environment(std::string_view env, std::size_t columns, std::string_view body) {
  std::string out;
  // The matrix environments stop at ten columns; a wider matrix is an
  // array between the same fences.
  std::string_view open, close;
  // Eleven columns in a pmatrix give an array with eleven c's between \left( and \right). A plain
  // matrix leaves both fences empty.
  if (columns > 10) {
    if (env == "pmatrix") open = "\\left(", close = "\\right)";
    else if (env == "bmatrix") open = "\\left[", close = "\\right]";
    else if (env == "Bmatrix") open = "\\left\\{", close = "\\right\\}";
    out += open;
    out += "\\begin{array}{";
    out.append(columns, 'c');
    out += "}\n";
    out += body;
    out += "\n\\end{array}";
    out += close;
    return out;
  }
  out += "\\begin{";
  out += env;
  out += "}\n";
  out += body;
  out += "\n\\end{";
  out += env;
  out += '}';
  return out;
}

std::string brace_base(std::string_view base) {
  // One character is already a single TeX argument and stays bare: x remains x, while \alpha
  // becomes {\alpha}. An empty base becomes {}, which still gives a script something to attach to.
  if (single_char(base)) return std::string(base);
  std::string out;
  out.reserve(base.size() + 2);
  out += '{';
  out += base;
  out += '}';
  return out;
}

std::string matrix_cell(std::string_view cell) {
  // Skips brace_base, which would turn an empty cell into {}.
  if (cell.empty()) return {};
  return brace_base(cell);
}

}  // namespace velorin::readers::mathml
