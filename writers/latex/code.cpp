// Code blocks and inline code: highlighted token macros, the listings
// package, and verbatim fallbacks.
#include <algorithm>
#include <charconv>

#include "ast/unicode.hpp"
#include "highlight/highlighter.hpp"
#include "writers/highlight/code_lines.hpp"
#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

namespace {

namespace hl = ::velorin::highlight;
using hl::Token;
using hl::TokenKind;
using hl::TokenLine;

// Takes off one line feed at most, so code ending in "\n\n" keeps its blank last line. The block
// builders write their own "\n" before the closing \end, and the code's own line feed would add an
// empty line there. The result is a view into the caller's text.
std::string_view drop_final_line_feed(std::string_view code) {
  if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  return code;
}

bool numbered(const ast::Attr& attr) {
  for (const auto& c : attr.classes)
    if (c == "numberLines" || c == "number-lines") return true;
  return false;
}

// The decoder moves `i` past each character, which is what ends the loop. Empty text counts as
// blank.
bool blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (!unicode::is_white_space(unicode::decode_utf8(text, i))) return false;
  return true;
}

// Works byte by byte: the cases are all ASCII, so the bytes of a longer UTF-8 character pass
// through unchanged. The escapes go into a string of their own first, because the token's kind
// decides whether a macro is put around them.
void push_highlight_token(std::string& out, const Token& token) {
  std::string escaped;
  for (char c : token.text) {
    switch (c) {
      case '#': escaped += "\\#"; break;
      case '%': escaped += "\\%"; break;
      case '&': escaped += "\\&"; break;
      case '\'': escaped += "\\textquotesingle{}"; break;
      // Braces keep neighbouring hyphens apart: "--" becomes "{-}{-}", which TeX cannot join into
      // a dash.
      case '-': escaped += "{-}"; break;
      case '<': escaped += "\\textless{}"; break;
      case '>': escaped += "\\textgreater{}"; break;
      case '\\': escaped += "\\textbackslash{}"; break;
      case '^': escaped += "\\^{}"; break;
      case '_': escaped += "\\_"; break;
      case '`': escaped += "\\textasciigrave{}"; break;
      case '{': escaped += "\\{"; break;
      case '}': escaped += "\\}"; break;
      case '~': escaped += "\\textasciitilde{}"; break;
      default: escaped += c;
    }
  }
  // Plain white space is written bare, as a macro around it would only add length. Blank text of
  // another kind still gets its macro.
  if (token.kind == TokenKind::Normal && blank(token.text)) {
    out += escaped;
    return;
  }
  out += '\\';
  out += hl::token_latex_macro(token.kind);
  out += '{';
  out += escaped;
  out += '}';
}

// Line feeds go between lines and not after the last one, so a caller that closes an environment
// must supply the final one. No lines give an empty string.
std::string token_lines(const std::vector<TokenLine>& lines) {
  std::string body;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) body += '\n';
    for (const Token& t : lines[i]) push_highlight_token(body, t);
  }
  return body;
}

// The first class the highlighter knows.
std::optional<std::string_view> known_class(const ast::Attr& attr, const ::velorin::highlight::Highlighter& h) {
  for (const auto& c : attr.classes)
    if (h.is_known(c.view())) return c.view();
  return std::nullopt;
}

// std::from_chars reads a leading "-" but no "+", so the plus is taken off here. "+5" gives 5,
// while "+-5" is refused before the rest could pass as -5. Trailing text such as "5x", an empty
// value and a number too large for 64 bits give nothing.
std::optional<std::int64_t> parse_signed(std::string_view v) {
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && v.front() == '-') return std::nullopt;
  }
  if (v.empty()) return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// An empty value is not alphanumeric, so code_block_fallback writes it as "{}" and not as a bare
// "key=".
bool alphanumeric_ascii(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The "%" hides the line feed after the label, which TeX would otherwise read as a space, and
// \begin still starts a line of its own.
std::string labelled(const ast::Attr& attr, std::string block) {
  if (attr.identifier.empty()) return block;
  return phantom_label(attr.identifier) + "%\n" + block;
}

// Inline code that \passthrough would read before listings can change the
// category codes: a comment or parameter sign or braces that do not balance
// stop compilation, a backslash or tilde runs as a command, a doubled "^"
// turns into another character, and runs of spaces collapse to one.
bool unsafe_in_argument(std::string_view code) {
  long depth = 0;
  char prev = 0;
  for (char c : code) {
    if (c == '%' || c == '#' || c == '\\' || c == '~') return true;
    if ((c == '^' && prev == '^') || ((c == ' ' || c == '\t') && (prev == ' ' || prev == '\t'))) return true;
    if (c == '{') ++depth;
    // A closing brace with none open is refused at once: "}{" ends with a depth of 0 but would
    // close the argument at its first character.
    if (c == '}' && --depth < 0) return true;
    prev = c;
  }
  return depth != 0;
}

// `name` is written straight after "language=", so any braces it needs are part of it. Both views
// point at string literals, which lets listings_language return one without a copy.
struct LanguageName {
  std::string_view key;
  std::string_view name;
};

// Sorted by key for binary search.
constexpr LanguageName kListings[] = {
    {"abap", "ABAP"}, {"acsl", "ACSL"}, {"ada", "Ada"}, {"algol", "Algol"}, {"ant", "Ant"},
    {"assembler", "Assembler"}, {"awk", "Awk"}, {"bash", "bash"}, {"c", "C"}, {"c++", "{C++}"},
    {"cil", "CIL"}, {"clean", "Clean"}, {"cobol", "Cobol"}, {"comal80", "Comal80"},
    {"command.com", "{command.com}"}, {"commonlisp", "Lisp"}, {"comsol", "Comsol"}, {"cpp", "{C++}"},
    {"cs", "C"}, {"csh", "csh"}, {"delphi", "Delphi"}, {"eiffel", "Eiffel"}, {"elan", "Elan"},
    {"erlang", "erlang"}, {"euphoria", "Euphoria"}, {"fortran", "Fortran"}, {"gap", "GAP"}, {"gcl", "GCL"},
    {"gnuassembler", "Assembler"}, {"gnuplot", "Gnuplot"}, {"go", "Go"}, {"hansl", "hansl"},
    {"haskell", "Haskell"}, {"html", "HTML"}, {"idl", "IDL"}, {"inform", "inform"}, {"java", "Java"},
    {"jvmis", "JVMIS"}, {"ksh", "ksh"}, {"latex", "TeX"}, {"lingo", "Lingo"}, {"lisp", "Lisp"},
    {"llvm", "LLVM"}, {"logo", "Logo"}, {"lua", "Lua"}, {"make", "make"}, {"makefile", "make"},
    {"mathematica", "Mathematica"}, {"matlab", "Matlab"}, {"mercury", "Mercury"}, {"metapost", "MetaPost"},
    {"miranda", "Miranda"}, {"mizar", "Mizar"}, {"ml", "ML"}, {"modula2", "{Modula-2}"},
    {"monobasic", "Basic"}, {"mupad", "MuPAD"}, {"nastran", "NASTRAN"}, {"oberon2", "{Oberon-2}"},
    {"objective-c", "C"}, {"objectivec", "C"}, {"ocaml", "Caml"}, {"ocl", "OCL"}, {"octave", "Octave"},
    {"oz", "Oz"}, {"pascal", "Pascal"}, {"perl", "Perl"}, {"php", "PHP"}, {"plasm", "Plasm"},
    {"pli", "{PL/I}"}, {"postscript", "PostScript"}, {"pov", "POV"}, {"prolog", "Prolog"},
    {"promela", "Promela"}, {"pstricks", "PSTricks"}, {"purebasic", "Basic"}, {"python", "Python"},
    {"r", "R"}, {"reduce", "Reduce"}, {"rexx", "Rexx"}, {"rsl", "RSL"}, {"ruby", "Ruby"}, {"s", "S"},
    {"sas", "SAS"}, {"scala", "Scala"}, {"scilab", "Scilab"}, {"sh", "sh"}, {"shelxl", "SHELXL"},
    {"simula", "Simula"}, {"sparql", "SPARQL"}, {"sql", "SQL"}, {"swift", "Swift"}, {"tcl", "tcl"},
    {"tex", "TeX"}, {"vbscript", "VBScript"}, {"verilog", "Verilog"}, {"vhdl", "VHDL"}, {"vrml", "VRML"},
    {"xml", "XML"}, {"xslt", "XSLT"},
};
// Adding or removing an entry means changing this count too.
static_assert(std::size(kListings) == 100);
// The order is by byte value, so "c++" stands before "cil", and "objective-c" before "objectivec".
// An entry out of place stops the build; two equal keys would not, and the search would find the
// first.
static_assert(std::is_sorted(std::begin(kListings), std::end(kListings),
                             [](const LanguageName& a, const LanguageName& b) { return a.key < b.key; }));

}  // namespace

// Only ASCII capitals are lowered: "CPP" is looked up as "cpp" and gives "{C++}".
std::optional<std::string_view> listings_language(std::string_view class_name) {
  if (class_name.empty()) return std::nullopt;
  std::string key(class_name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  auto it = std::lower_bound(std::begin(kListings), std::end(kListings), key,
                             [](const LanguageName& e, const std::string& k) { return e.key < k; });
  // The search gives the first key not below the one asked for, which may be another key: "c#"
  // lands on "c++". Hence the test for equality.
  if (it == std::end(kListings) || it->key != key) return std::nullopt;
  return it->name;
}

namespace {

// Columns of one code line that TeX can measure: a line set as one box
// wider than TeX's largest dimension (about 3,000 characters of typewriter
// type at 10pt, fewer at larger sizes) stops the run, where the line would
// be broken on the page anyway.
constexpr std::size_t kMeasurableCodeLine = 1000;
// The template's tab stops in code.
constexpr std::size_t kTabSize = 8;

// The columns of a code line as it is set, a character at a time: a tab
// reaches the next stop.
class CodeColumns {
 public:
  // Counts the character that byte `b` starts (continuation bytes count
  // nothing); true when it must begin a new line, counted from there.
  bool breaks_before(unsigned char b) {
    if (b == '\n') {
      column_ = 0;
      return false;
    }
    if ((b & 0xC0) == 0x80) return false;
    // A line may fill all 1000 columns; the 1001st character of width one starts the next. The
    // test for column 0 keeps a cut from leaving an empty line behind.
    const bool cut = column_ > 0 && column_ + width(b) > kMeasurableCodeLine;
    if (cut) column_ = 0;
    // The width is asked for again after the reset, because a tab's width depends on the column it
    // starts in.
    column_ += width(b);
    return cut;
  }

 private:
  // A tab at column 3 is 5 wide and reaches column 8; one at column 8 is 8 wide.
  std::size_t width(unsigned char b) const { return b == '\t' ? kTabSize - column_ % kTabSize : 1; }
  std::size_t column_ = 0;
};

// `code` with every line wider than kMeasurableCodeLine columns cut into
// lines that fit, at character boundaries.
std::string measurable_lines(std::string_view code) {
  std::string out;
  out.reserve(code.size() + code.size() / kMeasurableCodeLine);
  // One counter serves the whole text and starts over at each line feed it meets. A line of 2500
  // ASCII letters comes out as 1000, 1000 and 500.
  CodeColumns columns;
  for (char c : code) {
    // The answer is about the byte not yet written, so the break goes in before it. The added line
    // feed is not passed to the counter, which has already started its new line.
    if (columns.breaks_before(static_cast<unsigned char>(c))) out.push_back('\n');
    out.push_back(c);
  }
  return out;
}

// The highlighted lines cut the same way, a token split where its line is.
std::vector<TokenLine> measurable_token_lines(std::vector<TokenLine> lines) {
  std::vector<TokenLine> out;
  out.reserve(lines.size());
  for (TokenLine& line : lines) {
    // Each source line starts at column 0, but the count runs on through its tokens, as the limit
    // is for the line and not for a token.
    CodeColumns columns;
    TokenLine cut;
    for (Token& t : line) {
      std::size_t from = 0;
      for (std::size_t i = 0; i < t.text.size(); ++i) {
        if (!columns.breaks_before(static_cast<unsigned char>(t.text[i]))) continue;
        // A cut at the very start of a token has nothing before it to keep, and an empty token is
        // not pushed.
        if (i > from) cut.push_back(Token{t.text.substr(from, i - from), t.kind});
        out.push_back(std::move(cut));
        cut.clear();
        from = i;
      }
      // `from` is still 0 when the token was not cut, or was cut only before its first byte;
      // either way it moves over whole.
      if (from == 0) cut.push_back(std::move(t));
      else cut.push_back(Token{t.text.substr(from), t.kind});
    }
    // Pushed even when empty, so that blank source lines survive.
    out.push_back(std::move(cut));
  }
  return out;
}

}  // namespace

std::optional<std::string> highlighted_code_block(const ast::Attr& attr, std::string_view code,
                                                  const ::velorin::highlight::Highlighter* highlighter) {
  // Nothing returned tells the caller to write the block another way, as note_text does with
  // code_block_fallback. Classes that the highlighter does not know still give a shaded block, of
  // plain lines.
  if (!highlighter || attr.classes.empty()) return std::nullopt;
  std::string_view trimmed = drop_final_line_feed(code);
  std::vector<TokenLine> lines;
  if (auto lang = known_class(attr, *highlighter)) {
    if (auto h = highlighter->highlight(*lang, trimmed)) lines = std::move(*h);
  } else {
    lines = writers::highlight::plain_source_lines(trimmed);
  }
  std::string options;
  if (numbered(attr)) {
    options = "numbers=left,";
    std::int64_t start = writers::highlight::start_line(attr);
    if (start != 1) options += ",firstnumber=" + std::to_string(start);
    options += ',';
  }
  // Lines are cut before the macros are written, so columns count source characters: "<" takes
  // one, not the length of "\textless{}".
  std::string block = "\\begin{Shaded}\n\\begin{Highlighting}[" + options + "]\n" + token_lines(measurable_token_lines(std::move(lines))) +
                      "\n\\end{Highlighting}\n\\end{Shaded}";
  return labelled(attr, std::move(block));
}

// The code would close its environment early if it held that environment's \end line, so the other
// spelling is chosen then. The result may be `preferred` itself and lives only as long as the text
// behind it.
std::string_view verbatim_environment(std::string_view code, std::string_view preferred) {
  const std::string_view other = preferred == "verbatim" ? "Verbatim" : "verbatim";
  const std::string end = "\\end{" + std::string(preferred) + "}";
  return code.find(end) == std::string_view::npos ? preferred : other;
}

// The identifier is carried in two ways: the verbatim form puts a label in front through labelled,
// while lstlisting takes it as an option.
std::string code_block_fallback(const ast::Attr& attr, std::string_view code, bool idiomatic,
                                std::string_view environment) {
  std::string_view trimmed = drop_final_line_feed(code);
  if (!idiomatic) {
    std::string env(environment);
    std::string lines = env == "Verbatim" ? measurable_lines(trimmed) : std::string(trimmed);
    std::string block = "\\begin{" + env + "}\n" + lines + "\n\\end{" + env + "}";
    return labelled(attr, std::move(block));
  }
  std::vector<std::string> options;
  for (const auto& c : attr.classes) {
    if (auto name = listings_language(c.view())) {
      options.push_back("language=" + std::string(*name));
      // The first class that listings knows wins, so the language is given once.
      break;
    }
  }
  if (numbered(attr)) options.push_back("numbers=left");
  for (const auto& [key, value] : attr.attributes) {
    if (key != "startFrom") continue;
    // A value that is not a whole number is dropped, and numbering keeps its default start. Only
    // the first startFrom counts.
    if (auto n = parse_signed(value.view())) options.push_back("firstnumber=" + std::to_string(*n));
    break;
  }
  for (const auto& [key, value] : attr.attributes) {
    if (key == "startFrom") continue;
    // Braces keep a comma or bracket in a value from ending the option: "a,b" is written "{a,b}",
    // while "left" stays bare.
    std::string v = alphanumeric_ascii(value.view()) ? value.str() : "{" + escape_smart(value.view(), false, true) + "}";
    options.push_back(key.str() + "=" + v);
  }
  // The label every other anchor of the identifier carries; as written, a
  // "%" would comment out the rest of the line.
  if (!attr.identifier.empty()) options.push_back("label=" + to_label(attr.identifier));
  std::string out = "\\begin{lstlisting}";
  if (!options.empty()) {
    out += '[';
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (i) out += ", ";
      out += options[i];
    }
    out += ']';
  }
  out += '\n';
  out.append(measurable_lines(trimmed));
  out += "\n\\end{lstlisting}";
  return out;
}

// Without a known class this gives nothing, and push_code goes on to idiomatic_code_inline and
// then to \texttt.
std::optional<std::string> highlighted_code_inline(const ast::Attr& attr, std::string_view code,
                                                   const ::velorin::highlight::Highlighter* highlighter) {
  if (!highlighter) return std::nullopt;
  auto lang = known_class(attr, *highlighter);
  if (!lang) return std::nullopt;
  std::string text;
  if (auto h = highlighter->highlight(*lang, code)) text = token_lines(*h);
  std::string out = "\\VERB|";
  // The bar delimits \VERB, and push_highlight_token lets bars through, so they are replaced here
  // in the finished token text.
  for (char c : text) {
    if (c == '|')
      out += "\\VerbBar{}";
    else
      out += c;
  }
  out += '|';
  return out;
}

std::optional<std::string> idiomatic_code_inline(const ast::Attr& attr, std::string_view code, bool idiomatic) {
  if (!idiomatic || unsafe_in_argument(code)) return std::nullopt;
  std::string options;
  for (const auto& c : attr.classes) {
    if (auto name = listings_language(c.view())) {
      options = "[language=" + std::string(*name) + "]";
      break;
    }
  }
  static constexpr std::string_view kDelimiters = "!\"'()*+,-./:;<=>?@";
  char delimiter = '!';
  // The first mark absent from the code becomes the delimiter: "a+b" gets "!", and "a!b" gets the
  // double quote. None of the candidates is a character that unsafe_in_argument refuses, since the
  // delimiter is read inside \passthrough as well.
  for (char d : kDelimiters) {
    if (code.find(d) == std::string_view::npos) {
      delimiter = d;
      break;
    }
  }
  std::string out = "\\passthrough{\\lstinline" + options;
  out += delimiter;
  out.append(code);
  out += delimiter;
  out += '}';
  return out;
}

}  // namespace velorin::writers::latex
