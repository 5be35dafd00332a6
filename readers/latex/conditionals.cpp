// TeX's conditionals and the ifthen package's \ifthenelse, evaluated as the
// reader meets them: the branch not taken is passed over as characters,
// counting only the conditionals nested in it, so that broken markup inside
// an "\iffalse ... \fi" is never read.
#include <cmath>
#include <functional>
#include <unordered_map>

#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex {

namespace {

// The engine switches of the ifpdf, ifxetex, ifluatex and iftex packages, as
// pdflatex sets them.
std::optional<bool> engine_switch(std::string_view name) {
  if (support::one_of(name, "ifpdf", "ifpdftex", "ifPDFTeX")) return true;
  if (support::one_of(name, "ifxetex", "ifXeTeX", "ifluatex", "ifLuaTeX", "ifvtex", "ifVTeX")) return false;
  return std::nullopt;
}

}  // namespace

// What a control word is to the conditionals: every word the reader meets
// is asked, so one lookup answers for all the names they know.
Parser::Word Parser::word_kind(std::string_view name) {
  using Map = std::unordered_map<std::string_view, Word>;
  static const Map table = [] {
    Map t;
    auto add = [&t](std::initializer_list<std::string_view> names, Word kind) {
      for (std::string_view n : names) t.emplace(n, kind);
    };
    // TeX's conditional primitives, which skipped text counts, and the
    // engine switches.
    add({"if", "ifcat", "ifnum", "ifdim", "ifodd", "ifvmode", "ifhmode", "ifmmode", "ifinner", "ifvoid", "ifhbox",
         "ifvbox", "ifx", "ifeof", "iftrue", "iffalse", "ifcase", "ifdefined", "ifcsname", "iffontchar",
         "ifincsname", "ifpdfprimitive", "ifprimitive", "ifpdfabsnum", "ifabsnum", "ifpdfabsdim", "ifabsdim"},
        Word::Primitive);
    add({"ifpdf", "ifpdftex", "ifPDFTeX", "ifxetex", "ifXeTeX", "ifluatex", "ifLuaTeX", "ifvtex", "ifVTeX"},
        Word::EngineSwitch);
    add({"fi", "else", "or"}, Word::Close);
    add({"unless", "expandafter"}, Word::Prefix);
    add({"onecolumn", "twocolumn"}, Word::Columns);
    add({"frontmatter", "mainmatter", "backmatter"}, Word::Matter);
    add({"newif"}, Word::Newif);
    add({"newboolean", "provideboolean", "setboolean"}, Word::Boolean);
    add({"ifthenelse"}, Word::Ifthenelse);
    add({"newcounter", "setcounter", "addtocounter", "stepcounter", "refstepcounter", "appendix", "counterwithin",
         "counterwithout", "numberwithin", "@addtoreset", "newtheorem", "newenvironment", "renewenvironment",
         "whiledo", "loop", "@for", "foreach", "setsecnumdepth", "maxsecnumdepth", "NewDocumentEnvironment",
         "RenewDocumentEnvironment", "ProvideDocumentEnvironment", "DeclareDocumentEnvironment", "gdef", "edef", "xdef",
         "@namedef"},
        Word::Counter);
    add({"newlength", "setlength", "addtolength", "settowidth", "settoheight", "settodepth"}, Word::Length);
    return t;
  }();
  auto it = table.find(name);
  return it == table.end() ? Word::None : it->second;
}

namespace {

bool primitive_conditional(std::string_view name) { return Parser::word_kind(name) == Parser::Word::Primitive; }

// pdfTeX's registers and primitives that documents test for, with the
// number a register holds.
std::optional<std::int64_t> engine_number(std::string_view name) {
  if (name == "pdfoutput") return 1;
  if (name == "pdftexversion") return 140;
  if (name == "eTeXversion") return 2;
  return std::nullopt;
}

// The packages' tests named like conditionals that take arguments, and the
// logic symbol \iff.
bool argument_test(std::string_view name) {
  return support::one_of(name, "iff", "ifthenelse", "ifdef", "ifundef", "ifdefempty", "ifdefvoid", "ifdefmacro",
                         "ifdefparam", "ifdefprefix", "ifdefprotected", "ifdefltxprotected", "ifdefcounter",
                         "ifdeflength", "ifdefdimen", "ifdefstring", "ifdefstrequal", "ifdefequal", "ifcsdef",
                         "ifcsundef", "ifcsempty", "ifcsvoid", "ifcsmacro", "ifcsstring", "ifcsstrequal",
                         "ifcsequal", "ifcsprotected", "ifcsltxprotected", "ifstrequal", "ifstrempty", "ifblank",
                         "ifbool", "ifboolexpr", "ifboolexpe", "iftoggle", "ifnumcomp", "ifnumequal",
                         "ifnumgreater", "ifnumless", "ifnumodd", "ifdimcomp", "ifdimequal", "ifdimgreater",
                         "ifdimless", "ifinlist", "ifinlistcs", "ifrmnum", "ifpatchable");
}

bool engine_primitive(std::string_view name) {
  return engine_number(name) ||
         support::one_of(name, "pdfstrcmp", "pdfmatch", "pdfshellescape", "pdfprimitive", "pdfpagewidth",
                         "pdfpageheight", "pdftexrevision", "numexpr", "dimexpr", "detokenize", "unexpanded",
                         "protected", "csname", "endcsname", "expandafter", "noexpand", "relax");
}

// A unit's size in points as TeX's exact ratio; em and ex are known (a
// flag) but depend on the font, which the reader does not know.
struct Unit {
  std::int64_t num, denom;
  bool font = false;
};
std::optional<Unit> unit_ratio(std::u32string_view u) {
  static constexpr std::pair<std::u32string_view, Unit> kUnits[] = {
      {U"pt", {1, 1}},       {U"pc", {12, 1}},       {U"in", {7227, 100}},   {U"bp", {7227, 7200}},
      {U"cm", {7227, 254}},  {U"mm", {7227, 2540}},  {U"dd", {1238, 1157}},  {U"cc", {14856, 1157}},
      {U"sp", {1, 65536}},   {U"em", {0, 1, true}},  {U"ex", {0, 1, true}},
  };
  for (const auto& [name, unit] : kUnits)
    if (u == name) return unit;
  return std::nullopt;
}

// The decimal digits after a point as a fraction of 2^16, rounded as TeX
// rounds them (at most 17 digits count).
std::int64_t round_decimals(std::u32string_view digits) {
  std::int64_t a = 0;
  for (std::size_t k = std::min<std::size_t>(digits.size(), 17); k-- > 0;)
    a = (a + static_cast<std::int64_t>(digits[k] - '0') * (1 << 17)) / 10;
  return (a + 1) / 2;
}

// A length in scaled points from its integer part, its fraction of 2^16
// and a unit: each step truncates as TeX's does ("1cm" is 1864679sp).
std::int64_t scaled_points(std::int64_t whole, std::int64_t fraction, const Unit& u) {
  if (u.denom == 65536) return whole;  // sp: the fraction is dropped
  std::int64_t n = whole * u.num;
  std::int64_t v = n / u.denom, remainder = n % u.denom;
  std::int64_t f = (u.num * fraction + 65536 * remainder) / u.denom;
  return (v + f / 65536) * 65536 + f % 65536;
}

// What the tests read from: the parser's input, or the text of an
// \ifthenelse test.
struct InputCursor {
  Parser& p;
  char32_t peek(std::size_t k = 0) { return p.peek(k); }
  void bump() { p.bump(); }
  // A control word's name, consumed; nullopt (nothing consumed) elsewhere.
  std::optional<std::string> word() {
    if (!p.at_control_word_start()) return std::nullopt;
    return p.consume_control_word();
  }
  std::u32string group() { return p.read_group_raw().value_or(U""); }
};

struct TextCursor {
  std::u32string_view s;
  std::size_t i = 0;
  char32_t peek(std::size_t k = 0) const { return i + k < s.size() ? s[i + k] : kNone; }
  void bump() { i += i < s.size(); }
  std::optional<std::string> word() {
    if (peek() != '\\' || !support::is_name_letter(peek(1), true)) return std::nullopt;
    std::string name;
    for (bump(); support::is_name_letter(peek(), true); bump()) name.push_back(static_cast<char>(peek()));
    while (peek() == ' ' || peek() == '\t' || peek() == '\n') bump();
    return name;
  }
  std::u32string group() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n') bump();
    if (peek() != '{') return {};
    std::size_t depth = 0, start = i + 1;
    for (; i < s.size(); ++i) {
      if (s[i] == '\\') ++i;
      else if (s[i] == '{') ++depth;
      else if (s[i] == '}' && --depth == 0) break;
    }
    std::u32string out(s.substr(start, std::min(i, s.size()) - start));
    bump();
    return out;
  }
};

template <class Cursor>
void skip_blanks(Cursor& c) {
  while (c.peek() == ' ' || c.peek() == '\t' || c.peek() == '\n' || c.peek() == '\r') c.bump();
}

std::optional<std::int64_t> literal_integer(std::u32string_view text) {
  std::u32string t = support::trim_ws(text);
  std::size_t i = t.size() > 0 && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size() || t.size() - i > 15) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
    n = n * 10 + (t[k] - '0');
  }
  return t[0] == '-' ? -n : n;
}

}  // namespace

// Reads numbers, dimensions and their comparisons for \ifnum, \ifdim,
// \ifcase and \ifthenelse. An operand it cannot know (a counter, a length)
// is consumed and gives nullopt.
class Parser::Numbers {
 public:
  explicit Numbers(Parser& p) : p_(p) {}

  template <class Cursor>
  std::optional<std::int64_t> integer(Cursor& c) {
    // \numexpr inside \numexpr: nesting is bounded.
    if (depth_ >= kMaxDepth) return std::nullopt;
    ++depth_;
    auto n = signed_integer(c);
    --depth_;
    return n;
  }

  template <class Cursor>
  std::optional<std::int64_t> signed_integer(Cursor& c) {
    bool negative = signs(c);
    std::optional<std::int64_t> n = unsigned_integer(c);
    if (n && negative) *n = -*n;
    return n;
  }

  template <class Cursor>
  std::optional<double> dimension(Cursor& c) {
    bool negative = signs(c);
    if (auto name = c.word()) {
      if (auto v = p_.length_value(*name)) return negative ? -*v : *v;
      skip_expression(c, *name);
      return std::nullopt;
    }
    std::u32string whole, decimals;
    bool point = false;
    while ((c.peek() >= '0' && c.peek() <= '9') || c.peek() == '.' || c.peek() == ',') {
      if (c.peek() == '.' || c.peek() == ',') point = true;
      else (point ? decimals : whole).push_back(c.peek());
      c.bump();
    }
    bool digits = !whole.empty() || !decimals.empty();
    if (!digits || whole.size() > 9) return std::nullopt;
    std::int64_t integer = whole.empty() ? 0 : std::stoll(support::utf8(whole));
    std::int64_t fraction = round_decimals(decimals);
    skip_blanks(c);
    // "true" scales by the magnification, which is 1 here.
    if (c.peek() == 't' && c.peek(1) == 'r' && c.peek(2) == 'u' && c.peek(3) == 'e')
      for (int i = 0; i < 4; ++i) c.bump();
    skip_blanks(c);
    std::int64_t sp = 0;
    if (c.peek() == '\\') {
      // A factor of a length register ("0.5\textwidth"), known for the
      // document's own lengths.
      auto name = c.word();
      auto v = name ? p_.length_value(*name) : std::nullopt;
      if (!v) return std::nullopt;
      auto reg = static_cast<std::int64_t>(std::llround(*v * 65536));
      sp = integer * reg + reg * fraction / 65536;
    } else {
      std::u32string unit{c.peek(), c.peek(1)};
      auto u = unit_ratio(unit);
      if (!u) return std::nullopt;
      c.bump();
      c.bump();
      if (c.peek() == ' ') c.bump();
      // The size of an em or an ex is the current font's.
      if (u->font) return std::nullopt;
      sp = scaled_points(integer, fraction, *u);
    }
    double value = static_cast<double>(sp) / 65536;
    return negative ? -value : value;
  }

  // The relation of a comparison: '<', '=' or '>', consumed; 0 for none.
  template <class Cursor>
  static char32_t relation(Cursor& c) {
    skip_blanks(c);
    char32_t r = c.peek();
    if (r != '<' && r != '=' && r != '>') return 0;
    c.bump();
    return r;
  }

  // "a < b" of numbers, or of dimensions compared in whole scaled points,
  // of their absolute values where asked; nullopt when a side is unknown or
  // the relation is missing.
  template <class Cursor>
  std::optional<bool> comparison(Cursor& c, bool dimensions, bool absolute = false) {
    auto operand = [&]() -> std::optional<double> {
      if (dimensions) {
        auto d = dimension(c);
        return d ? std::optional<double>(std::round(*d * 65536)) : std::nullopt;
      }
      auto n = integer(c);
      return n ? std::optional<double>(static_cast<double>(*n)) : std::nullopt;
    };
    auto a = operand();
    char32_t r = relation(c);
    if (!r) return std::nullopt;
    auto b = operand();
    if (!a || !b) return std::nullopt;
    if (absolute) a = std::fabs(*a), b = std::fabs(*b);
    return r == '<' ? *a < *b : r == '>' ? *a > *b : *a == *b;
  }

 private:
  // The signs and blanks before an operand: whether they make it negative.
  template <class Cursor>
  static bool signs(Cursor& c) {
    bool negative = false;
    while (true) {
      skip_blanks(c);
      if (c.peek() == '-') negative = !negative;
      else if (c.peek() != '+') return negative;
      c.bump();
    }
  }

  template <class Cursor>
  std::optional<std::int64_t> unsigned_integer(Cursor& c) {
    char32_t first = c.peek();
    if (first >= '0' && first <= '9') {
      std::int64_t n = 0;
      std::size_t count = 0;
      while (c.peek() >= '0' && c.peek() <= '9') {
        if (++count < 16) n = n * 10 + (c.peek() - '0');
        c.bump();
      }
      if (c.peek() == ' ') c.bump();
      return count < 16 ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    if (first == '\'' || first == '"') {
      int base = first == '\'' ? 8 : 16;
      c.bump();
      std::int64_t n = 0;
      std::size_t count = 0;
      while (true) {
        char32_t d = c.peek();
        int v = d >= '0' && d <= '9' ? static_cast<int>(d - '0') : d >= 'A' && d <= 'F' ? static_cast<int>(d - 'A' + 10) : 99;
        if (v >= base) break;
        if (++count < 14) n = n * base + v;
        c.bump();
      }
      if (c.peek() == ' ') c.bump();
      return count > 0 && count < 14 ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    if (first == '`') {
      c.bump();
      if (c.peek() == '\\') c.bump();
      char32_t ch = c.peek();
      if (ch == kNone) return std::nullopt;
      c.bump();
      if (c.peek() == ' ') c.bump();
      return static_cast<std::int64_t>(ch);
    }
    auto name = c.word();
    while (name && (*name == "the" || *name == "number")) name = c.word();
    if (!name) return std::nullopt;
    if (auto n = engine_number(*name)) return n;
    if (*name == "numexpr") return expression(c, 0);
    if ((*name == "value" || *name == "arabic") && !p_.find_macro(*name))
      return p_.counter_value(support::utf8(support::trim_ws(c.group())), false);
    // A counter's register, "\c@section" where "@" is a letter.
    if (name->starts_with("c@") && !p_.find_macro(*name)) return p_.counter_value(std::string_view(*name).substr(2), false);
    // A macro of the document's whose text is a number.
    if (const Macro* m = p_.find_macro(*name); m && m->params == 0 && !m->default_arg && m->body.size() < 64)
      return literal_integer(m->body);
    if (const Macro* m = p_.find_macro(*name)) {
      skip_expression(c, *name);
      return std::nullopt;
    }
    // "\thechapter", the counter as printed.
    if (name->starts_with("the") && name->size() > 3) return p_.counter_value(std::string_view(*name).substr(3), true);
    skip_expression(c, *name);
    return std::nullopt;
  }

  // \numexpr's sum of products, up to its \relax.
  template <class Cursor>
  std::optional<std::int64_t> expression(Cursor& c, int level) {
    auto factor = [&]() -> std::optional<std::int64_t> {
      skip_blanks(c);
      if (c.peek() == '(' && level < 32) {
        c.bump();
        auto v = expression(c, level + 1);
        skip_blanks(c);
        if (c.peek() == ')') c.bump();
        return v;
      }
      return integer(c);
    };
    auto term = [&]() -> std::optional<std::int64_t> {
      auto v = factor();
      while (true) {
        skip_blanks(c);
        char32_t op = c.peek();
        if (op != '*' && op != '/') return v;
        c.bump();
        auto w = factor();
        if (!v || !w || (op == '/' && *w == 0) || std::llabs(*v) > (1LL << 31) || std::llabs(*w) > (1LL << 31)) v.reset();
        else v = op == '*' ? *v * *w : *v / *w;
      }
    };
    auto v = term();
    while (true) {
      skip_blanks(c);
      char32_t op = c.peek();
      if (op != '+' && op != '-') break;
      c.bump();
      auto w = term();
      if (!v || !w || std::llabs(*v) > (1LL << 40) || std::llabs(*w) > (1LL << 40)) v.reset();
      else v = op == '+' ? *v + *w : *v - *w;
    }
    if (level == 0) {
      skip_blanks(c);
      if (auto name = c.word(); name && *name != "relax") return std::nullopt;
    }
    return v;
  }

  // The arguments of an operand the reader does not know: \value{c} of a
  // macro named so.
  template <class Cursor>
  void skip_expression(Cursor& c, const std::string& name) {
    if (name == "value" || name == "pdfstrcmp") {
      c.group();
      if (name == "pdfstrcmp") c.group();
    }
  }

  static constexpr int kMaxDepth = 32;
  Parser& p_;
  int depth_ = 0;
};

bool Parser::conditional_name(std::string_view name) const {
  Word kind = word_kind(name);
  if (kind == Word::Primitive || kind == Word::EngineSwitch) return true;
  if (!shared_->conditions_elsewhere && (name.size() <= 2 || name.substr(0, 2) != "if")) return false;
  const Macro* m = lookup_macro(name);
  return m && m->condition;
}

bool Parser::package_conditional(std::string_view name, std::u32string_view ahead, bool on_line) const {
  // A package's \newif switch the reader does not know ("\ifopeq" of a
  // package loaded): its branches are counted and its test undecided. The
  // packages' tests that take arguments ("\iftoggle{x}", "\ifdef\foo{A}{B}",
  // "\ifthenelse{...}") are macros, not conditionals, and so is the logic
  // symbol \iff.
  if (name.size() <= 2 || name.substr(0, 2) != "if" || lookup_macro(name) || is_defined(name) ||
      primitive_conditional(name) || argument_test(name))
    return false;
  std::size_t k = 0;
  if (on_line && ahead.size() > 1 && ahead[0] == '\\' && support::is_ascii_letter(ahead[1])) {
    // A name the reader does not know and then a brace group, on the test's
    // line: the arguments of a package's test. A switch is commonly
    // followed by a command of its branch ("\ifdraft\textbf{x}") or, on a
    // line of its own, by any markup.
    for (k = 1; k < ahead.size() && support::is_ascii_letter(ahead[k]); ++k) {
    }
    std::string word = support::utf8(ahead.substr(1, k - 1));
    while (k < ahead.size() && (ahead[k] == ' ' || ahead[k] == '\t')) ++k;
    if (is_defined(word)) k = 0;
  }
  return k >= ahead.size() || ahead[k] != '{';
}

void Parser::set_condition(std::string name, bool value) {
  Macro m;
  m.condition = value;
  define_macro(std::move(name), std::move(m));
}

bool Parser::known_unended(std::size_t pos, std::int64_t depth, bool stop_at_else) const {
  const UnendedScan& u = unended_;
  if (pos < u.start || u.start == static_cast<std::size_t>(-1)) return false;
  if (u.definitions != conditional_definitions_ || u.at_letter != at_letter) return false;
  // The depth that scan had at `pos`, and what it met after.
  std::size_t i = std::lower_bound(u.nest_pos.begin(), u.nest_pos.end(), pos) - u.nest_pos.begin();
  std::int64_t here = i == 0 ? u.start_depth : u.nest_depth[i - 1];
  // A \fi ends this scan where that one's depth falls below `here - depth`;
  // an \else or \or where it stands at that depth.
  if (i < u.nest_min.size() && u.nest_min[i] < here - depth) return false;
  std::size_t j = std::lower_bound(u.else_pos.begin(), u.else_pos.end(), pos) - u.else_pos.begin();
  return !(stop_at_else && j < u.else_min.size() && u.else_min[j] <= here - depth);
}

Parser::CondEnd Parser::skip_branch(bool stop_at_else) {
  // The end is looked for before anything is consumed: a branch that never
  // ends is a misreading (a test shown in code the reader takes for text,
  // "\|\ifdefined|"), as TeX would not have run such a document to its end;
  // the text after the test is then read on. The characters looked at are
  // charged as expansion's text.
  Budget& b = budget();
  std::int64_t depth = 0;
  std::size_t offset = 0;
  bool naming = false;
  UnendedScan seen;
  for (std::size_t f = frames_.size(); f-- > 0;) {
    const Frame& frame = frames_[f];
    std::u32string_view s(frame.chars);
    bool at = frame.at_letter_here(f == 0 ? at_letter : frame.at_letter);
    std::size_t i = std::min(frame.pos, s.size());
    if (f == 0) {
      if (known_unended(i, depth, stop_at_else)) return CondEnd::Unended;
      seen.start = i;
      seen.start_depth = depth;
      seen.definitions = conditional_definitions_;
      seen.at_letter = at_letter;
    }
    std::size_t from = i;
    // Only conditionals are counted; comments may hold any characters. A
    // \verb is not read in a skipped branch: its text's \fi counts.
    while (i < s.size()) {
      // Charged as it goes, so that a closed branch costs what it holds.
      if (((i - from) & 1023) == 0 && b.branch_scanned + (i - from) > b.pushed_cap) return CondEnd::Unended;
      char32_t c = s[i];
      if (c == '%') {
        while (i < s.size() && s[i] != '\n') ++i;
        continue;
      }
      std::size_t start = i++;
      if (c != '\\' || i == s.size()) continue;
      if (!support::is_name_letter(s[i], at)) {
        ++i;
        naming = false;
        continue;
      }
      std::string w;
      for (; i < s.size() && support::is_name_letter(s[i], at); ++i) w.push_back(static_cast<char>(s[i]));
      // "\if@tempswa" where "@" is no letter: a kernel name shown as code.
      if (i < s.size() && s[i] == '@') continue;
      // The name a \newif makes is no conditional yet.
      if (naming) {
        naming = false;
        continue;
      }
      CondEnd end = CondEnd::Unended;
      if (w == "newif") {
        naming = true;
      } else if (w == "fi") {
        if (depth == 0) end = CondEnd::Fi;
        else --depth;
        if (f == 0) seen.nest_pos.push_back(start), seen.nest_depth.push_back(depth);
      } else if (w == "else" || w == "or") {
        if (depth == 0 && stop_at_else) end = w == "else" ? CondEnd::Else : CondEnd::Or;
        if (f == 0) seen.else_pos.push_back(start), seen.else_min.push_back(depth);
      } else {
        std::size_t k = i;
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
        bool on_line = k >= s.size() || s[k] != '\n';
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n')) ++k;
        if (conditional_name(w) || package_conditional(w, s.substr(k), on_line)) {
          ++depth;
          if (f == 0) seen.nest_pos.push_back(start), seen.nest_depth.push_back(depth);
        }
      }
      if (end == CondEnd::Unended) continue;
      b.branch_scanned += i - from;
      for (std::size_t k = offset + (start - frame.pos); k > 0; --k) bump();
      consume_control_word();
      return end;
    }
    b.branch_scanned += i - from;
    if (b.branch_scanned > b.pushed_cap) return CondEnd::Unended;
    offset += s.size() - std::min(frame.pos, s.size());
  }
  // Kept for the scans to come, with the least depth from each event on.
  seen.nest_min = seen.nest_depth;
  for (std::size_t k = seen.nest_min.size(); k-- > 1;)
    seen.nest_min[k - 1] = std::min(seen.nest_min[k - 1], seen.nest_min[k]);
  for (std::size_t k = seen.else_min.size(); k-- > 1;)
    seen.else_min[k - 1] = std::min(seen.else_min[k - 1], seen.else_min[k]);
  if (seen.start != static_cast<std::size_t>(-1)) unended_ = std::move(seen);
  return CondEnd::Unended;
}

void Parser::enter_branch(bool value) {
  if (value) {
    open_conditions_.push_back(false);
    return;
  }
  // An \or belongs to \ifcase only: elsewhere it is passed over.
  CondEnd end;
  do end = skip_branch(true);
  while (end == CondEnd::Or);
  if (end == CondEnd::Else) open_conditions_.push_back(false);
}

void Parser::enter_case(std::optional<std::int64_t> n) {
  // A number the reader cannot know takes the first case.
  std::int64_t left = n.value_or(0);
  while (left != 0) {
    CondEnd end = skip_branch(true);
    if (end == CondEnd::Fi) return;
    if (end == CondEnd::Unended) break;
    if (end == CondEnd::Else) break;
    if (left > 0) --left;
    else left = -1;  // a negative case goes to \else
  }
  open_conditions_.push_back(true);
}

// One token as \ifx and \if see it: a character, or a control sequence's
// name after a backslash ("\\csname" names the one \csname...\endcsname makes).
struct Parser::Token {
  enum class Kind : std::uint8_t { None, Char, Control } kind = Kind::None;
  char32_t ch = 0;
  std::string name;
  bool from_csname = false;
};

std::pair<std::string, bool> Parser::read_csname() {
  // The name up to \endcsname, on its line.
  std::string name;
  while (peek(0) != kNone && peek(0) != '\n' && !at_control_word("endcsname")) {
    if (peek(0) == '\\') bump();
    support::append(name, bump());
  }
  bool ended = at_control_word("endcsname");
  if (ended) consume_control_word();
  return {std::move(name), ended};
}

Parser::Token Parser::read_token() {
  Token t;
  char32_t c = peek(0);
  if (c == kNone) return t;
  if (c != '\\') {
    bump();
    t.kind = Token::Kind::Char;
    t.ch = c;
    return t;
  }
  t.kind = Token::Kind::Control;
  if (at_control_word_start()) {
    t.name = consume_control_word();
    // A line end after a control word is a blank too.
    if (peek(0) == '\n' && !blank_line_follows()) {
      bump();
      skip_spaces_tabs();
    }
    if (t.name == "csname") {
      t.name = read_csname().first;
      t.from_csname = true;
    }
    return t;
  }
  bump();
  char32_t d = bump();
  if (d != kNone) support::append(t.name, d);
  return t;
}

bool Parser::same_meaning(const Token& a, const Token& b) {
  using Kind = Token::Kind;
  if (a.kind == Kind::None || b.kind == Kind::None) return a.kind == b.kind;
  if (a.kind == Kind::Char || b.kind == Kind::Char) return a.kind == b.kind && a.ch == b.ch;
  // What a control sequence means: 0 undefined, 1 \relax, 2 a conditional
  // that is true, 3 one that is false, 4 a macro, 5 another command.
  auto meaning = [this](const Token& t) -> std::pair<int, const Macro*> {
    if (const Macro* m = lookup_macro(t.name)) {
      if (m->undefined) return {0, nullptr};
      if (m->relax) return {1, nullptr};
      if (m->condition) return {*m->condition ? 2 : 3, nullptr};
      return {4, m};
    }
    if (t.name == "relax") return {1, nullptr};
    if (t.name == "iftrue") return {2, nullptr};
    if (t.name == "iffalse") return {3, nullptr};
    if (is_defined(t.name) || engine_primitive(t.name) || primitive_conditional(t.name)) return {5, nullptr};
    // \csname makes an undefined name \relax.
    return {t.from_csname ? 1 : 0, nullptr};
  };
  auto [ka, ma] = meaning(a);
  auto [kb, mb] = meaning(b);
  if (ka != kb) return false;
  if (ka == 4) {
    // Comparing long bodies is charged as expansion's text is.
    std::uint64_t size = std::min(ma->body.size(), mb->body.size());
    if (size > 64 && (budget_->pushed += size) > budget_->pushed_cap) return false;
    return ma->params == mb->params && ma->default_arg == mb->default_arg && ma->body == mb->body &&
           ma->builtin == mb->builtin && ma->delimiter == mb->delimiter && ma->delimiters == mb->delimiters &&
           ma->brace_delimited == mb->brace_delimited;
  }
  if (ka == 5) return a.name == b.name;
  return true;
}

bool Parser::name_defined(std::string_view name) const {
  if (const Macro* m = lookup_macro(name)) return !m->undefined;
  return is_defined(name) || engine_primitive(name) || primitive_conditional(name) || engine_switch(name) ||
         name == "iftrue" || name == "iffalse";
}

std::optional<bool> Parser::test_condition(const std::string& name) {
  Numbers numbers(*this);
  InputCursor input{*this};
  if (name == "iftrue") return true;
  if (name == "iffalse") return false;
  if (auto fixed = engine_switch(name); fixed && !lookup_macro(name)) return fixed;
  if (const Macro* m = lookup_macro(name); m && m->condition) return *m->condition;
  if (name == "ifx") {
    Token a = read_token();
    Token b = read_token();
    return same_meaning(a, b);
  }
  if (name == "if" || name == "ifcat") {
    // The two tokens after expansion: a control sequence that is no macro
    // compares equal to any other such.
    auto expanded = [this] {
      Token t = read_token();
      if (t.kind == Token::Kind::Control && (t.name == "detokenize" || t.name == "unexpanded")) {
        std::u32string g = read_group_raw().value_or(U"");
        if (!g.empty()) {
          t.kind = Token::Kind::Char;
          t.ch = g[0];
        } else {
          t = read_token();
        }
      }
      return t;
    };
    Token a = expanded();
    Token b = expanded();
    // A macro would expand first: its text decides, which is not followed;
    // a name the reader does not know is a package's macro.
    for (const Token* t : {&a, &b})
      if (t->kind == Token::Kind::Control && (find_macro(t->name) || !name_defined(t->name))) return std::nullopt;
    auto cls = [&](const Token& t) -> std::int64_t {
      if (t.kind != Token::Kind::Char) return -1;
      if (name == "if") return t.ch;
      return support::is_ascii_letter(t.ch) ? -2 : t.ch == ' ' ? -3 : -4;
    };
    return cls(a) == cls(b);
  }
  if (name == "ifdefined") {
    Token t = read_token();
    return t.kind == Token::Kind::Control && name_defined(t.name);
  }
  if (name == "ifcsname") {
    auto [cs, ended] = read_csname();
    if (!ended) return std::nullopt;
    return name_defined(cs);
  }
  if (name == "ifnum" || name == "ifpdfabsnum" || name == "ifabsnum")
    return numbers.comparison(input, false, name != "ifnum");
  if (name == "ifdim" || name == "ifpdfabsdim" || name == "ifabsdim")
    return numbers.comparison(input, true, name != "ifdim");
  if (name == "ifodd") {
    auto n = numbers.integer(input);
    if (!n) return std::nullopt;
    return *n % 2 != 0;
  }
  // The reader reads running text: never inside math, nor in an inner box.
  if (name == "ifmmode" || name == "ifinner" || name == "ifincsname") return false;
  // No box register is ever filled, and no file opened.
  if (name == "ifvoid" || name == "ifhbox" || name == "ifvbox" || name == "ifeof") {
    numbers.integer(input);
    return name == "ifvoid" || name == "ifeof";
  }
  if (name == "ifpdfprimitive" || name == "ifprimitive") {
    Token t = read_token();
    return t.kind == Token::Kind::Control && engine_primitive(t.name);
  }
  if (name == "iffontchar") {
    read_token();
    numbers.integer(input);
    return true;
  }
  // \ifvmode and \ifhmode depend on typesetting the reader does not do.
  return std::nullopt;
}

// ifthen's test language: \not, \and, \or, \( \), \equal, \boolean,
// \isundefined, \isodd, \lengthtest and comparisons of numbers. A test that
// cannot be decided is nullopt.
std::optional<bool> Parser::ifthen_test(std::u32string_view text) {
  TextCursor c{text};
  Numbers numbers(*this);
  auto simple_text = [this](std::u32string t) -> std::optional<std::u32string> {
    // A macro of the document's without arguments stands for its text.
    for (int round = 0; round < 8 && t.find('\\') != std::u32string::npos; ++round) {
      TextCursor w{t};
      auto name = w.word();
      const Macro* m = name ? find_macro(*name) : nullptr;
      if (!m || m->params != 0 || m->default_arg || w.i != t.size()) return std::nullopt;
      // Long texts are not compared: a test repeated by a macro must stay cheap.
      if (m->body.size() > 256) return std::nullopt;
      t = m->body;
    }
    if (t.find('\\') != std::u32string::npos) return std::nullopt;
    return t;
  };
  std::function<std::optional<bool>(int)> disjunction, atom;
  atom = [&](int level) -> std::optional<bool> {
    skip_blanks(c);
    if (c.peek() == '\\' && c.peek(1) == '(') {
      c.bump();
      c.bump();
      std::optional<bool> v = level < 32 ? disjunction(level + 1) : std::nullopt;
      skip_blanks(c);
      if (c.peek() == '\\' && c.peek(1) == ')') {
        c.bump();
        c.bump();
      }
      return v;
    }
    std::size_t at = c.i;
    if (auto w = c.word()) {
      if (*w == "not" || *w == "NOT") {
        auto v = level < 32 ? atom(level + 1) : std::nullopt;
        return v ? std::optional<bool>(!*v) : std::nullopt;
      }
      if (*w == "equal") {
        auto a = simple_text(c.group());
        auto b = simple_text(c.group());
        if (!a || !b) return std::nullopt;
        return *a == *b;
      }
      if (*w == "boolean") {
        std::string flag = "if" + support::utf8(support::trim_ws(c.group()));
        if (const Macro* m = lookup_macro(flag); m && m->condition) return *m->condition;
        if (flag == "iftrue" || flag == "iffalse") return flag == "iftrue";
        return engine_switch(flag);
      }
      if (*w == "isundefined") {
        std::u32string g = c.peek() == '{' ? c.group() : std::u32string();
        if (g.empty()) {
          if (auto n = c.word()) g = U"\\" + support::utf32(*n);
        }
        std::u32string t = support::trim_ws(g);
        std::size_t b = t.size() > 0 && t[0] == '\\' ? 1 : 0;
        return !name_defined(support::utf8(std::u32string_view(t).substr(b)));
      }
      if (*w == "isodd") {
        std::u32string g = c.group();
        TextCursor n{g};
        auto v = numbers.integer(n);
        if (!v) return std::nullopt;
        return *v % 2 != 0;
      }
      if (*w == "lengthtest") {
        std::u32string g = c.group();
        TextCursor d{g};
        return numbers.comparison(d, true);
      }
      c.i = at;  // a number's command ("\value{c}")
    }
    return numbers.comparison(c, false);
  };
  // Operands joined by a word ("and", "or"), `decisive` being the value
  // that decides the whole from either side. Both operands are read
  // whatever the first gives; an undecided side decides nothing unless the
  // other does.
  auto chain = [&](std::string_view word, std::string_view upper, bool decisive, auto&& operand) {
    std::optional<bool> v = operand();
    while (true) {
      skip_blanks(c);
      std::size_t at = c.i;
      auto w = c.word();
      if (!w || (*w != word && *w != upper)) {
        c.i = at;
        return v;
      }
      std::optional<bool> u = operand();
      if (v == decisive || u == decisive) v = decisive;
      else if (!v || !u) v.reset();
    }
  };
  disjunction = [&](int level) {
    return chain("or", "OR", true, [&] { return chain("and", "AND", false, [&] { return atom(level); }); });
  };
  std::optional<bool> v = disjunction(0);
  skip_blanks(c);
  return c.i == text.size() ? v : std::nullopt;
}

void Parser::set_class_switches(std::string_view cls, const std::vector<std::string>& options) {
  bool book = cls == "book", report = cls == "report", standard = book || report || cls == "article";
  // Other classes have defaults of their own (two-sided, two columns):
  // there only the options the document gives decide.
  std::optional<bool> twoside, twocolumn;
  if (standard) twoside = book, twocolumn = false;
  bool titlepage = book || report, openright = book;
  for (const std::string& o : options) {
    if (o == "twoside" || o == "oneside") twoside = o == "twoside";
    else if (o == "twocolumn" || o == "onecolumn") twocolumn = o == "twocolumn";
    else if (o == "titlepage" || o == "notitlepage") titlepage = o == "titlepage";
    else if (o == "openright" || o == "openany") openright = o == "openright";
  }
  // The kernel's switches are there whatever the class; the others are the
  // standard classes' own.
  if (twoside) {
    set_condition("if@twoside", *twoside);
    set_condition("if@mparswitch", *twoside);
  }
  if (twocolumn) set_condition("if@twocolumn", *twocolumn);
  set_condition("if@compatibility", false);
  set_condition("if@filesw", true);
  set_condition("if@tempswa", false);
  // scrbook, as book, numbers chapters in its main matter only.
  if (cls == "scrbook") set_condition("if@mainmatter", true);
  if (!standard) return;
  set_condition("if@titlepage", titlepage);
  set_condition("if@restonecol", false);
  if (book || report) set_condition("if@openright", openright);
  if (book) set_condition("if@mainmatter", true);
}

namespace {
constexpr std::size_t kMaxCounters = 256;

// The depth memoir gives a division's name; none for a name it refuses.
std::optional<std::int64_t> memoir_division_depth(std::string_view name) {
  static constexpr std::pair<std::string_view, std::int64_t> kDepths[] = {
      {"none", -10}, {"book", -2},      {"part", -1},     {"chapter", 0},       {"section", 1},
      {"subsection", 2}, {"subsubsection", 3}, {"paragraph", 4}, {"subparagraph", 5}, {"all", 50}};
  for (const auto& [division, depth] : kDepths)
    if (division == name) return depth;
  return std::nullopt;
}
}  // namespace

void Parser::define_section_counters(bool chapters, std::optional<std::int64_t> secnumdepth, std::string_view cls) {
  auto& counters = shared_->counters;
  // How deep headings are numbered: unknown where the class is not.
  counters["secnumdepth"].value = secnumdepth;
  // memoir's main matter numbers down to a depth of its own.
  if (cls == "memoir") counters["maxsecnumdepth"].value = secnumdepth;
  counters["part"].plain = false;  // \thepart is a Roman numeral
  std::string_view above = chapters ? "chapter" : "";
  if (chapters) counters["chapter"];
  for (std::string_view name : {"section", "subsection", "subsubsection", "paragraph", "subparagraph"}) {
    auto& c = counters[std::string(name)];
    if (!above.empty()) {
      // "1.2": \the<name> prints its parent's number first.
      c.plain = false;
      counters[std::string(above)].resets.push_back(&c);
    }
    above = name;
  }
  // amsbook prints a section's number alone.
  if (cls == "amsbook") counters["section"].plain = true;
}

void Parser::step_counter(std::string_view name, bool known) {
  auto it = shared_->counters.find(name);
  if (it == shared_->counters.end()) return;
  auto& v = it->second.value;
  if (!known) v.reset();
  else if (v) ++*v;
  // The counters within it restart, and theirs (or, where the step is not
  // known to happen, may have): each is reached once at most, so a loop of
  // "within" relations ends.
  std::uint64_t step = ++shared_->counter_steps;
  std::vector<Shared::Counter*> pending = it->second.resets;
  while (!pending.empty()) {
    Shared::Counter* r = pending.back();
    pending.pop_back();
    if (r->reset_in == step) continue;
    r->reset_in = step;
    if (known) r->value = 0;
    else if (r->value != 0) r->value.reset();
    pending.insert(pending.end(), r->resets.begin(), r->resets.end());
  }
}

void Parser::forget_counter(std::string_view name) {
  shared_->unfollowed.emplace(name);
  if (name == "secnumdepth") shared_->depth_set = true;
  step_counter(name, false);
}

void Parser::hold_within(Shared::Counter& c) {
  // Each counter is held once: a loop of "within" relations ends.
  std::vector<Shared::Counter*> pending{&c};
  while (!pending.empty()) {
    Shared::Counter* r = pending.back();
    pending.pop_back();
    if (r->held) continue;
    r->held = true;
    pending.insert(pending.end(), r->resets.begin(), r->resets.end());
  }
}

void Parser::number_heading(std::string_view name, std::int32_t intrinsic) {
  // The book class numbers no chapter before \mainmatter or after \backmatter.
  if (name == "chapter")
    if (const Macro* m = lookup_macro("if@mainmatter"); m && m->condition && !*m->condition) return;
  std::optional<std::int64_t> depth = counter_value("secnumdepth", false);
  // Every class numbers sections and subsections; deeper, it depends. A
  // depth the document set to what is not known may number none.
  if (!depth && intrinsic <= 2 && !shared_->depth_set && !held_counter("secnumdepth")) depth = 2;
  if (!depth) step_counter(name, false);
  else if (intrinsic <= *depth) step_counter(name);
}

void Parser::forget_counters_ahead(const std::string& w, std::size_t k) {
  // The text the command repeats or keeps for later: up to its \repeat,
  // or the groups of its arguments.
  // (xparse's environments have an argument list before their code.)
  std::size_t groups = w == "whiledo" || w == "foreach" ? 2 : w == "@for" ? 1 : w.ends_with("DocumentEnvironment") ? 4 : 3;
  bool after_do = w != "@for";
  constexpr std::size_t kLimit = 1 << 16;
  std::size_t depth = 0, end = k + kLimit;
  std::u32string text;
  bool ended = false;
  while (k < end && !ended) {
    char32_t c = peek(k);
    if (c == kNone || (c == '}' && depth == 0)) break;  // the input or the enclosing group ends first
    ++k;
    text.push_back(c);
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0 && after_do && w != "loop" && --groups == 0) ended = true;
    } else if (c == ';' && depth == 0 && w == "foreach" && groups < 2) {
      ended = true;
    } else if (c == '\\') {
      std::string name;
      for (; name.size() < 64 && support::is_name_letter(peek(k), true); ++k) {
        name.push_back(static_cast<char>(peek(k)));
        text.push_back(peek(k));
      }
      if (name.empty() && peek(k) != kNone) text.push_back(peek(k++));  // "\{" is no brace
      else if (w == "loop" && name == "repeat") ended = true;
      else if (name == "do" && depth == 0) after_do = true;
    }
  }
  ahead_covered_ = consumed_ + k;
  // Too long or unended, the reader cannot tell what the loop leaves.
  bool for_good = w.ends_with("nvironment");
  SetNames sets;
  if (ended) sets = sets_of(text, for_good);
  if (!ended || sets.all) {
    shared_->untracked = true;
    return;
  }
  forget_sets(sets, for_good);
  if (!for_good) loop_sets_ = std::make_shared<const SetNames>(std::move(sets));
}

namespace {
// Characters and commands looked through in code not run, over a read: past
// it, nothing more is told apart.
constexpr std::uint64_t kLookThrough = std::uint64_t{1} << 20;

// A counter's name written out: nothing built or passed in.
std::optional<std::string> literal_name(std::u32string_view text) {
  std::u32string t = support::trim_ws(text);
  if (t.empty() || t.size() > 64) return std::nullopt;
  for (char32_t c : t)
    if (c == '\\' || c == '#' || c == '{' || c == '}' || c == ' ' || c >= 0x80) return std::nullopt;
  return support::utf8(t);
}
}  // namespace

void Parser::names_set(std::u32string_view text, SetNames& out) {
  TextCursor c{text};
  std::set<std::string, std::less<>> named;
  auto counter = [&](std::u32string_view arg) {
    if (auto n = literal_name(arg)) out.counters.insert(std::move(*n));
    else out.all = true;
  };
  while (c.i < text.size() && !out.all) {
    if (c.peek() != '\\') {
      c.bump();
      continue;
    }
    auto name = c.word();
    if (!name) {
      c.bump();
      c.bump();
      continue;
    }
    Word kind = word_kind(*name);
    if (*name == "csname") {
      out.all = true;
    } else if (kind == Word::Counter) {
      // A loop or definition within is read with this text.
      if (support::one_of(*name, "newenvironment", "renewenvironment", "whiledo", "loop", "@for", "foreach", "gdef", "edef",
                          "xdef", "@namedef") ||
          name->ends_with("DocumentEnvironment"))
        continue;
      if (*name == "setsecnumdepth" || *name == "maxsecnumdepth") {
        out.counters.insert({"secnumdepth", "maxsecnumdepth"});
        continue;
      }
      if (*name == "appendix") {
        for (const char* top : {"chapter", "section", "subsection"}) out.counters.insert(top);
        continue;
      }
      if (c.peek() == '*') c.bump();
      counter(c.group());
      // A theorem's counter may be another's: "\newtheorem{lem}[thm]{Lemma}".
      if (*name == "newtheorem" && c.peek() == '[') {
        std::size_t from = c.i + 1;
        while (c.i < text.size() && c.peek() != ']') c.bump();
        counter(text.substr(from, c.i - from));
      }
    } else if (kind == Word::Length) {
      skip_blanks(c);
      std::u32string target = c.peek() == '{' ? support::trim_ws(c.group()) : std::u32string();
      TextCursor t{target};
      auto length = c.peek() == '\\' && target.empty() ? c.word() : t.word();
      if (length && (target.empty() || t.i == target.size())) out.lengths.insert(std::move(*length));
      else out.all = true;
    } else if (name->starts_with("c@")) {
      out.counters.insert(name->substr(2));
    } else if (*name == "value") {
      // A counter read may be set as well ("\advance\value{x}").
      counter(c.group());
    } else if (shared_->lengths.contains(*name)) {
      out.lengths.insert(*name);
    } else if (support::section_intrinsic(*name)) {
      // A starred heading steps nothing.
      if (c.peek() != '*') out.counters.insert(*name);
    } else if ((find_macro(*name) || !is_defined(*name)) && named.insert(*name).second) {
      out.commands.push_back(std::move(*name));
    }
  }
  shared_->looked += text.size();
}

Parser::SetNames Parser::sets_of(std::u32string_view text, bool later) {
  SetNames out;
  names_set(text, out);
  auto& shared = *shared_;
  if (shared.cached_at != shared.definitions) {
    shared.sets_cache.clear();
    shared.cached_at = shared.definitions;
  }
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> pending = out.commands;
  while (!pending.empty() && !out.all) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(name).second) continue;
    if (later) shared.named_by_kept_code.insert(name);
    const Macro* m = find_macro(name);
    if (!m || m->condition) continue;
    auto [it, fresh] = shared.sets_cache.try_emplace(m);
    if (fresh) names_set(m->body, it->second);
    const SetNames& d = it->second;
    out.all = out.all || d.all;
    out.counters.insert(d.counters.begin(), d.counters.end());
    out.lengths.insert(d.lengths.begin(), d.lengths.end());
    pending.insert(pending.end(), d.commands.begin(), d.commands.end());
    shared.looked += 1 + d.counters.size() + d.lengths.size() + d.commands.size();
    if (shared.looked > kLookThrough) out.all = true;
  }
  if (later)
    for (std::string& name : pending) shared.named_by_kept_code.insert(std::move(name));
  return out;
}

void Parser::forget_sets(const SetNames& sets, bool for_good) {
  for (const std::string& name : sets.counters) forget_counter(name);
  for (const std::string& name : sets.lengths)
    if (auto it = shared_->lengths.find(name); it != shared_->lengths.end()) assign_length(it, std::nullopt);
  if (!for_good) return;
  for (const std::string& name : sets.counters)
    if (auto it = shared_->counters.find(name); it != shared_->counters.end()) hold_within(it->second);
  shared_->held_counters.insert(sets.counters.begin(), sets.counters.end());
  shared_->held_lengths.insert(sets.lengths.begin(), sets.lengths.end());
}

// A definition the reader does not make ("\\gdef", "\\@namedef{...}",
// "\\expandafter\\def\\csname...\\endcsname") of a name an environment's
// kept code uses: what its text sets is not known after. k is where the
// name stands, written as a control word, in braces ('{') or by \\csname ('c').
void Parser::note_hidden_definition(std::size_t k, char32_t name_form) {
  if (shared_->untracked || shared_->named_by_kept_code.empty()) return;
  bool at = at_is_letter();
  while (peek(k) == ' ' || peek(k) == '\t' || peek(k) == '\n') ++k;
  std::optional<std::string> name;
  if (name_form == '\\') {
    if (peek(k) != '\\') return;
    std::string word;
    for (++k; word.size() < 64 && support::is_name_letter(peek(k), at); ++k) word.push_back(static_cast<char>(peek(k)));
    if (word == "csname") name_form = 'c';
    else name = std::move(word);
  }
  if (name_form == '{') {
    if (auto arg = peek_argument(k, '{', '}')) name = literal_name(*arg);
  } else if (name_form == 'c') {
    std::u32string written;
    while (written.size() < 64 && peek(k) != kNone && peek(k) != '\\') written.push_back(peek(k++));
    static constexpr std::u32string_view kEnd = U"\\endcsname";
    bool ended = true;
    for (std::size_t i = 0; i < kEnd.size(); ++i) ended = ended && peek(k + i) == kEnd[i];
    if (ended) {
      name = literal_name(written);
      k += kEnd.size();
    }
  }
  // A name built by the document's code may be any of them.
  if (!name || name->empty()) {
    shared_->untracked = true;
    return;
  }
  if (!shared_->named_by_kept_code.contains(*name)) return;
  // The parameter text, then the body: a group too long to look through
  // leaves nothing known.
  constexpr std::size_t kLimit = 1 << 16;
  for (std::size_t i = 0; peek(k) != '{'; ++k, ++i)
    if (peek(k) == kNone || i > 256) {
      shared_->untracked = true;
      return;
    }
  Macro m;
  std::size_t depth = 0;
  for (std::size_t end = k + kLimit; k < end; ++k) {
    char32_t c = peek(k);
    if (c == kNone) break;
    if (c == '\\' && peek(k + 1) != kNone) {
      m.body.push_back(c);
      c = peek(++k);
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      break;
    }
    m.body.push_back(c);
  }
  if (depth != 0) {
    shared_->untracked = true;
    return;
  }
  m.body.erase(0, 1);
  kept_code_defines(m);
}

void Parser::rehold_counters() {
  // Every counter and link is looked at: charged as code looked through,
  // past which what is held stays so.
  auto& counters = shared_->counters;
  shared_->looked += counters.size();
  for (const auto& [name, c] : counters) shared_->looked += c.resets.size();
  if (shared_->looked > kLookThrough) return;
  std::vector<Shared::Counter*> was_held;
  for (auto& [name, c] : counters)
    if (c.held) {
      was_held.push_back(&c);
      c.held = false;
    }
  for (auto& [name, c] : counters)
    if (shared_->held_counters.contains(name)) hold_within(c);
  // One no longer held may have restarted unseen before: unknown until set.
  for (Shared::Counter* c : was_held)
    if (!c->held) c->value.reset();
}

void Parser::kept_code_defines(const Macro& m) {
  if (shared_->untracked) return;
  SetNames sets = sets_of(m.body, true);
  if (sets.all) shared_->untracked = true;
  else forget_sets(sets, true);
}

bool Parser::held_counter(std::string_view name) const {
  if (auto it = shared_->counters.find(name); it != shared_->counters.end() && it->second.held) return true;
  return shared_->held_counters.contains(name) || (consumed_ < ahead_covered_ && loop_sets_ && loop_sets_->counters.contains(name));
}

bool Parser::held_length(std::string_view name) const {
  return shared_->held_lengths.contains(name) || (consumed_ < ahead_covered_ && loop_sets_ && loop_sets_->lengths.contains(name));
}

void Parser::assign_length(std::map<std::string, std::optional<double>, std::less<>>::iterator it,
                           std::optional<double> value, bool global) {
  std::uint64_t at = ++shared_->length_settings;
  // A value not known is not known after the group either: it may have
  // been set \global.
  if (global || !value) shared_->global_length_set.insert_or_assign(it->first, at);
  else if (shared_->open_groups > 0) shared_->length_log.push_back({it->first, it->second, at});
  it->second = value;
}

std::optional<std::int64_t> Parser::counter_value(std::string_view name, bool printed) const {
  auto it = shared_->counters.find(name);
  if (shared_->untracked || it == shared_->counters.end() || (printed && !it->second.plain) || held_counter(name))
    return std::nullopt;
  return it->second.value;
}

std::optional<std::u32string> Parser::peek_argument(std::size_t& k, char32_t open, char32_t close) {
  // A long one is no counter's or length's name or value.
  while (peek(k) == ' ' || peek(k) == '\t' || peek(k) == '\n') ++k;
  if (peek(k) != open) return std::nullopt;
  std::u32string text;
  std::size_t depth = 0;
  for (++k; text.size() < 256; ++k) {
    char32_t c = peek(k);
    if (c == kNone) return std::nullopt;
    if (c == close && depth == 0) {
      ++k;
      return text;
    }
    if (c == '{') ++depth;
    else if (c == '}' && depth > 0) --depth;
    text.push_back(c);
  }
  return std::nullopt;
}

std::u32string Parser::peek_token(std::size_t& k) {
  std::u32string token;
  char32_t c = peek(k);
  if (c == kNone || c == '}') return token;
  token.push_back(c);
  ++k;
  if (c != '\\' || peek(k) == kNone) return token;
  bool at = at_is_letter();
  if (!support::is_name_letter(peek(k), at)) {
    token.push_back(peek(k++));
    return token;
  }
  while (token.size() < 256 && support::is_name_letter(peek(k), at)) token.push_back(peek(k++));
  return token;
}

std::optional<double> Parser::length_value(std::string_view name) const {
  if (shared_->untracked || held_length(name)) return std::nullopt;
  auto it = shared_->lengths.find(name);
  return it == shared_->lengths.end() ? std::nullopt : it->second;
}

void Parser::note_length_command(const std::string& w) {
  auto& lengths = shared_->lengths;
  std::size_t k = 1 + w.size();
  // The register, "{\gap}" or "\gap".
  std::u32string target;
  bool unbraced = false;
  if (auto braced = peek_argument(k, '{', '}')) {
    target = support::trim_ws(*braced);
  } else {
    while (peek(k) == ' ' || peek(k) == '\t') ++k;
    if (peek(k) != '\\') return;
    unbraced = true;
    target.push_back(peek(k++));
    while (target.size() < 256 && support::is_name_letter(peek(k), at_is_letter())) target.push_back(peek(k++));
  }
  if (target.size() < 2 || target[0] != '\\') return;
  std::string name = support::utf8(std::u32string_view(target).substr(1));
  register_named_ = unbraced ? name : std::string();
  if (w == "newlength") {
    // LaTeX's own lengths (\parindent, \linewidth) are never the document's.
    if (!lengths.contains(name) && !is_defined(name)) lengths.emplace(std::move(name), 0.0);
    return;
  }
  auto it = lengths.find(name);
  if (it == lengths.end()) return;
  bool global = global_length_at_ == consumed_ + 1;
  // The size of typeset text is not known, nor a value code not run may set.
  if (w.starts_with("setto") || held_length(name)) {
    assign_length(it, std::nullopt, global);
    return;
  }
  std::optional<double> d;
  if (auto value = peek_argument(k, '{', '}')) {
    TextCursor text{*value};
    d = Numbers(*this).dimension(text);
    skip_blanks(text);
    // Glue's stretch and shrink do not count in a comparison.
    std::size_t rest = text.i;
    if (rest != value->size() && std::u32string_view(*value).substr(rest).starts_with(U"plus")) rest = value->size();
    if (std::u32string_view(*value).substr(rest).starts_with(U"minus")) rest = value->size();
    if (rest != value->size()) d.reset();
  }
  std::optional<double> v = it->second;
  if (!d || (w == "addtolength" && !v)) v.reset();
  else v = w == "setlength" ? *d : *v + *d;
  // Past what TeX's dimensions hold (16,383pt) no value is kept.
  if (v && std::fabs(*v) >= 16384) v.reset();
  assign_length(it, v, global);
}

void Parser::note_counter_command(const std::string& w) {
  // Nothing is followed any more: not a value, nor a loop's text.
  if (shared_->untracked) return;
  auto& counters = shared_->counters;
  std::size_t k = 1 + w.size();
  auto argument = [&](char32_t open, char32_t close) { return peek_argument(k, open, close); };
  if (w == "appendix") {
    // The top two sectioning counters restart, without restarting those
    // within them, and the top one prints letters from here.
    bool chapters = counters.contains("chapter");
    for (std::string_view top : chapters ? std::array<std::string_view, 2>{"chapter", "section"}
                                          : std::array<std::string_view, 2>{"section", "subsection"})
      if (auto it = counters.find(top); it != counters.end()) it->second.value = 0;
    if (auto it = counters.find(chapters ? "chapter" : "section"); it != counters.end()) it->second.plain = false;
    return;
  }
  if (support::one_of(w, "gdef", "edef", "xdef", "@namedef")) {
    note_hidden_definition(k, w == "@namedef" ? U'{' : U'\\');
    return;
  }
  if (support::one_of(w, "newenvironment", "renewenvironment", "whiledo", "loop", "@for", "foreach") ||
      w.ends_with("DocumentEnvironment")) {
    // Code the reader does not run here (a loop's, an environment's kept
    // for its uses): what it sets is not known after.
    if (consumed_ >= ahead_covered_) forget_counters_ahead(w, k);
    return;
  }
  if (w == "setsecnumdepth" || w == "maxsecnumdepth") {
    // memoir's: a division's name gives the depth; \setsecnumdepth in the
    // body leaves the main matter's depth as it was.
    auto max = counters.find("maxsecnumdepth");
    auto division = argument('{', '}');
    if (max == counters.end() || !division) return;
    std::optional<std::int64_t> depth = memoir_division_depth(support::utf8(support::trim_ws(*division)));
    if (!depth) return;
    if (held_counter("secnumdepth")) depth.reset();
    counters["secnumdepth"].value = depth;
    if (w == "maxsecnumdepth" || !shared_->in_body) max->second.value = depth;
    return;
  }
  if (peek(k) == '*') {
    if (w == "newtheorem") return;  // an unnumbered theorem has no counter
    ++k;
  }
  auto braced = argument('{', '}');
  if (!braced) return;
  std::string name = support::utf8(support::trim_ws(*braced));
  if (w == "newtheorem") {
    // Each theorem steps its counter: the one it shares ("{thm}[x]") or its own.
    auto shared = argument('[', ']');
    forget_counter(shared ? support::utf8(support::trim_ws(*shared)) : name);
    return;
  }
  if (w == "counterwithin" || w == "counterwithout" || w == "numberwithin" || w == "@addtoreset") {
    auto parent_name = argument('{', '}');
    auto it = counters.find(name);
    if (!parent_name || it == counters.end()) return;
    auto p = counters.find(support::utf8(support::trim_ws(*parent_name)));
    // Within a counter the reader does not follow, its restarts are unseen.
    if (p == counters.end()) {
      if (w != "counterwithout") forget_counter(name);
      return;
    }
    auto& resets = p->second.resets;
    std::erase(resets, &it->second);
    if (w == "counterwithout" && it->second.held && !shared_->held_counters.contains(name)) rehold_counters();
    if (w != "counterwithout") {
      resets.push_back(&it->second);
      if (held_counter(p->first)) hold_within(it->second);
    }
    // "\thex" prints the parent's number first, unless starred.
    if (w != "@addtoreset" && peek(1 + w.size()) != '*') it->second.plain = w == "counterwithout";
    return;
  }
  if (w == "newcounter") {
    // An existing counter stays as it is, as LaTeX refuses the definition;
    // past a few hundred, a step's restarts would cost too much to follow.
    if (counters.contains(name) || counters.size() >= kMaxCounters) return;
    Shared::Counter c;
    // Code kept for later sets it.
    if (shared_->unfollowed.contains(name)) c.value.reset();
    if (auto within = argument('[', ']')) {
      std::string parent = support::utf8(support::trim_ws(*within));
      auto p = counters.find(parent);
      // Within a counter the reader does not follow, it is not followed:
      // that one's steps would reset it unseen.
      if (p == counters.end()) return;
      c.held = shared_->held_counters.contains(name) || held_counter(p->first);
      Shared::Counter& made = counters.emplace(std::move(name), std::move(c)).first->second;
      p->second.resets.push_back(&made);
      return;
    }
    counters.emplace(std::move(name), std::move(c));
    return;
  }
  auto it = counters.find(name);
  if (it == counters.end()) return;
  if (name == "secnumdepth") shared_->depth_set = true;
  if (w == "stepcounter" || w == "refstepcounter") {
    step_counter(name, !held_counter(name));
    return;
  }
  if (held_counter(name)) {
    it->second.value.reset();
    return;
  }
  // \setcounter and \addtocounter: a number the reader cannot know leaves
  // the counter unknown from here.
  std::optional<std::int64_t> n;
  std::optional<std::u32string> value = argument('{', '}');
  // "\setcounter{x}3": one character or control sequence.
  if (!value) value = peek_token(k);
  if (value && !value->empty()) {
    TextCursor text{*value};
    Numbers numbers(*this);
    n = numbers.integer(text);
    skip_blanks(text);
    if (text.i != value->size()) n.reset();
  }
  auto& v = it->second.value;
  if (!n || (w == "addtocounter" && !v)) v.reset();
  else v = w == "setcounter" ? *n : *v + *n;
  // Sums past what TeX's registers hold are no count TeX would keep.
  if (v && std::llabs(*v) >= (1LL << 31)) v.reset();
}

bool Parser::try_conditional(const std::string& w) {
  // "\if@tempswa" where "@" is no letter is a kernel name shown as code
  // (in an environment the reader does not know as verbatim), not a test.
  if (peek(1 + w.size()) == '@') return false;
  if (w.size() == 9 && w == "protected") {
    // "\protected\long\def\f": the definition it marks, past the
    // other prefixes.
    std::size_t k = 1 + w.size();
    for (int prefixes = 0; prefixes < 4; ++prefixes) {
      while (peek(k) == ' ' || peek(k) == '\t' || peek(k) == '\n') ++k;
      std::string next;
      for (std::size_t j = k + 1; next.size() < 8 && support::is_ascii_letter(peek(j)); ++j)
        next.push_back(static_cast<char>(peek(j)));
      if (peek(k) != '\\') break;
      if (support::one_of(next, "long", "global", "outer")) {
        k += 1 + next.size();
        continue;
      }
      if (support::one_of(next, "def", "gdef", "edef", "xdef")) protected_def_at_ = consumed_ + k + 1 + next.size();
      break;
    }
  }
  Word kind = word_kind(w);
  switch (kind) {
    case Word::Close: {
      consume_control_word();
      // Without an open conditional they close nothing and are dropped.
      if (open_conditions_.empty()) return true;
      if (w == "fi") {
        open_conditions_.pop_back();
      } else if (w == "else" || open_conditions_.back()) {
        open_conditions_.pop_back();
        skip_branch(false);
      }
      return true;
    }
    case Word::Prefix: {
      // "\expandafter\ifx\csname name\endcsname\relax": the \csname is read by \ifx.
      std::size_t k = 1 + w.size();
      while (peek(k) == ' ' || peek(k) == '\t') ++k;
      if (peek(k) != '\\') return false;
      std::string next;
      std::size_t j = k + 1;
      for (; support::is_ascii_letter(peek(j)); ++j) next.push_back(static_cast<char>(peek(j)));
      if (w == "expandafter" && support::one_of(next, "def", "gdef", "edef", "xdef") && noted_at_ != consumed_ + 1) {
        noted_at_ = consumed_ + 1;
        note_hidden_definition(j, U'\\');
        return false;
      }
      if (!conditional_name(next) || next == "ifcase" || peek(j) == '@') return false;
      consume_control_word();
      if (w == "expandafter") return true;
      consume_control_word();
      enter_branch(!test_condition(next).value_or(false));
      return true;
    }
    case Word::Columns:
      // \onecolumn and \twocolumn set the kernel's switch where it is known,
      // and are read on as themselves.
      if (find_macro(w)) break;
      if (const Macro* m = lookup_macro("if@twocolumn"); m && m->condition)
        set_condition("if@twocolumn", w == "twocolumn");
      return false;
    case Word::Matter:
      // The book class's \mainmatter sets its switch, and is read on as itself.
      if (find_macro(w)) break;
      if (const Macro* m = lookup_macro("if@mainmatter"); m && m->condition)
        set_condition("if@mainmatter", w == "mainmatter");
      // memoir numbers nothing outside its main matter.
      if (auto max = shared_->counters.find("maxsecnumdepth"); max != shared_->counters.end()) {
        auto& depth = shared_->counters["secnumdepth"].value;
        if (held_counter("secnumdepth") || held_counter("maxsecnumdepth")) depth.reset();
        else depth = w == "mainmatter" ? max->second.value : std::optional<std::int64_t>(-10);
        // Its \frontmatter* and \mainmatter* leave the page numbering alone:
        // the star is theirs, not the text's.
        std::size_t k = 1 + w.size();
        for (bool line = false; peek(k) == ' ' || peek(k) == '\t' || (peek(k) == '\n' && !line); ++k) line = line || peek(k) == '\n';
        if (w != "backmatter" && peek(k) == '*') {
          bool at = at_is_letter();
          while (k-- > 0) bump();
          bump();
          Macro plain;
          plain.body = U"\\" + support::utf32(w);
          plain.at_letter = at;
          push_expansion(plain, {}, at);
          return true;
        }
      }
      return false;
    case Word::Newif: {
      consume_control_word();
      skip_spaces_tabs();
      if (!at_control_word_start()) return true;
      std::string name = consume_control_word();
      if (name.size() > 2 && name.compare(0, 2, "if") == 0) set_condition(std::move(name), false);
      return true;
    }
    case Word::Boolean: {
      if (find_macro(w)) break;
      consume_control_word();
      std::string name = "if" + support::utf8(support::trim_ws(read_group_raw().value_or(U"")));
      if (w == "provideboolean" && lookup_macro(name)) return true;
      bool value = false;
      if (w == "setboolean") {
        std::u32string v = support::trim_ws(read_group_raw().value_or(U""));
        for (char32_t& ch : v) ch = ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
        value = v == U"true";
      }
      set_condition(std::move(name), value);
      return true;
    }
    case Word::Counter:
    case Word::Length:
      if (find_macro(w)) break;
      // The block reader and the text reader both look at a command before
      // one of them consumes it: it counts once.
      if (noted_at_ != consumed_ + 1) {
        noted_at_ = consumed_ + 1;
        if (kind == Word::Counter) note_counter_command(w);
        else note_length_command(w);
      }
      return false;
    case Word::Ifthenelse: {
      if (find_macro(w)) break;
      bool caller_at = at_is_letter();
      consume_control_word();
      std::u32string test = read_macro_argument();
      std::u32string yes = read_macro_argument();
      std::u32string no = read_macro_argument();
      Macro chosen;
      chosen.at_letter = caller_at;
      // An undecided test takes the first branch.
      chosen.body = std::move(ifthen_test(test).value_or(true) ? yes : no);
      return push_expansion(chosen, {}, caller_at);
    }
    default:
      break;
  }
  // A register met in running text is being set ("\gap=\other",
  // "\c@page=3", "\advance\gap by 1pt") in a way not followed: its value
  // is unknown from here.
  if (kind == Word::None && w == register_named_) {
    // The name a \newlength or \setlength just before gave as its target.
    register_named_.clear();
  } else if (kind == Word::None && w.size() == 6 && w == "global") {
    // "\global\setlength": the value outlives the groups around it.
    std::size_t k = 1 + w.size();
    while (peek(k) == ' ' || peek(k) == '\t' || peek(k) == '\n') ++k;
    std::string next;
    for (std::size_t j = k + 1; support::is_ascii_letter(peek(j)); ++j) next.push_back(static_cast<char>(peek(j)));
    const bool unseen = next == "expandafter" || next == "csname";
    if (peek(k) == '\\' && word_kind(next) == Word::Length) {
      global_length_at_ = consumed_ + k + 1;
    } else if (peek(k) == '\\' && !shared_->untracked && (unseen || find_macro(next))) {
      // "\global\mycommand": what the command sets may be set \global, so
      // the lengths it names are not known, past its groups too; every
      // length where the command cannot be told. Counters are global
      // anyway and stay followed.
      SetNames sets;
      if (unseen) sets.all = true;
      else sets = sets_of(U"\\" + support::utf32(next), false);
      if (sets.all) {
        shared_->looked += shared_->lengths.size();
        if (shared_->looked > kLookThrough) shared_->untracked = true;
        else
          for (auto it = shared_->lengths.begin(); it != shared_->lengths.end(); ++it) assign_length(it, std::nullopt);
      } else {
        for (const std::string& name : sets.lengths)
          if (auto it = shared_->lengths.find(name); it != shared_->lengths.end()) assign_length(it, std::nullopt);
      }
    }
  } else if (kind == Word::None) {
    if (w.starts_with("c@"))
      if (auto c = shared_->counters.find(std::string_view(w).substr(2)); c != shared_->counters.end()) {
        c->second.value.reset();
        if (c->first == "secnumdepth") shared_->depth_set = true;
      }
    if (!shared_->lengths.empty())
      if (auto l = shared_->lengths.find(w); l != shared_->lengths.end()) assign_length(l, std::nullopt);
  }
  // "\drafttrue" and "\draftfalse" set what "\newif\ifdraft" made.
  for (std::string_view suffix : {std::string_view("true"), std::string_view("false")}) {
    if (w.size() <= suffix.size() || w.compare(w.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string flag = "if" + w.substr(0, w.size() - suffix.size());
    const Macro* m = lookup_macro(flag);
    if (!m || !m->condition || find_macro(w)) continue;
    consume_control_word();
    set_condition(std::move(flag), suffix == "true");
    return true;
  }
  bool if_word = w.size() > 2 && w.compare(0, 2, "if") == 0;
  // Most words are none of these: only an \if... name, or a name the
  // document made a conditional with \let, needs more than the table.
  if (kind != Word::Primitive && kind != Word::EngineSwitch && !if_word && !shared_->conditions_elsewhere) return false;
  if (!conditional_name(w)) {
    // Only an "\if..." name may be a package's switch: other words are not
    // looked ahead of.
    if (!if_word) return false;
    std::size_t k = 1 + w.size();
    while (peek(k) == ' ' || peek(k) == '\t') ++k;
    bool on_line = peek(k) != '\n';
    while (peek(k) == ' ' || peek(k) == '\t' || peek(k) == '\n') ++k;
    std::u32string ahead;
    for (std::size_t n = 0; n < 64 && peek(k + n) != kNone; ++n) ahead.push_back(peek(k + n));
    if (!package_conditional(w, ahead, on_line)) return false;
    consume_control_word();
    enter_branch(true);
    return true;
  }
  consume_control_word();
  if (w == "ifcase") {
    InputCursor input{*this};
    enter_case(Numbers(*this).integer(input));
    return true;
  }
  // An undecided test takes the true branch.
  enter_branch(test_condition(w).value_or(true));
  return true;
}

}  // namespace velorin::readers::latex
