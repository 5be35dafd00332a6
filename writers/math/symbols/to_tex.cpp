// The character-to-TeX table, built once from the symbol tables on first use.
#include "writers/math/to_tex.hpp"

#include <array>
#include <unordered_map>
#include <vector>

#include "ast/unicode.hpp"
#include "writers/math/fences.hpp"
#include "writers/math/names.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::to_tex {

namespace {

struct Name {
  std::string_view name;
};

// Symbol names that the template's packages (amsmath, amssymb) do not
// define; their glyphs fall back to other names or to text.
constexpr std::array<Name, 112> kUndefined{{
    {"Aries"}, {"CheckedBox"}, {"Colon"}, {"Coloneq"}, {"Coloneqq"}, {"DD"}, {"Gemini"}, {"Leo"},
    {"Libra"}, {"Mapsfrom"}, {"Mapsto"}, {"Pluto"}, {"Scorpio"}, {"Square"}, {"Sun"}, {"Taurus"},
    {"XBox"}, {"anchor"}, {"approxident"}, {"astrosun"}, {"awint"}, {"backcong"}, {"bigcupdot"},
    {"bigsqcap"}, {"bigtimes"}, {"biohazard"}, {"blacksmiley"}, {"circledequal"}, {"circledparallel"},
    {"coloneq"}, {"coloneqq"}, {"dashcolon"}, {"dd"}, {"diameter"}, {"dotminus"}, {"earth"}, {"ee"},
    {"eighthnote"}, {"eqcolon"}, {"eqgtr"}, {"eqless"}, {"eqqcolon"}, {"euro"}, {"female"}, {"fint"},
    {"frownie"}, {"gescc"}, {"ii"}, {"jj"}, {"jupiter"}, {"lAngle"}, {"lBrace"}, {"leftmoon"},
    {"lescc"}, {"lightning"}, {"llbracket"}, {"llparenthesis"}, {"longmapsfrom"}, {"lparen"},
    {"male"}, {"mapsfrom"}, {"mercury"}, {"napprox"}, {"nasymp"}, {"neptune"}, {"nequiv"},
    {"ngtrless"}, {"ngtrsim"}, {"nin"}, {"nlessgtr"}, {"nlesssim"}, {"notni"}, {"npreccurlyeq"},
    {"nsime"}, {"nsimeq"}, {"nsubset"}, {"nsucccurlyeq"}, {"nsupset"}, {"obar"}, {"ogreaterthan"},
    {"oiiint"}, {"oiint"}, {"ointctrclockwise"}, {"olessthan"}, {"pencil"}, {"quarternote"},
    {"rAngle"}, {"rBrace"}, {"radiation"}, {"recycle"}, {"rightmoon"}, {"rparen"}, {"rrbracket"},
    {"rrparenthesis"}, {"saturn"}, {"simneqq"}, {"skull"}, {"smiley"}, {"sqint"}, {"strictfi"},
    {"strictif"}, {"sun"}, {"twonotes"}, {"uranus"}, {"varclubsuit"}, {"vardiamondsuit"},
    {"varheartsuit"}, {"varointclockwise"}, {"varprod"}, {"varspadesuit"}, {"wasylozenge"},
    {"yinyang"},
}};
// A new name goes in its sorted place, capitals before small letters as in byte order ("XBox"
// stands before "anchor"), and the array size goes up with it. A list out of order stops the build
// here.
static_assert(names_ascending(kUndefined));

// Where several names share a glyph, the one written.
constexpr std::array<Name, 38> kPreferred{{
    {"Leftarrow"}, {"Leftrightarrow"}, {"Rightarrow"}, {"bowtie"}, {"cdots"}, {"coprod"},
    {"dagger"}, {"ddagger"}, {"doteqdot"}, {"frown"}, {"geq"}, {"hbar"}, {"lbrace"}, {"ldots"},
    {"leftarrow"}, {"leftrightarrow"}, {"leq"}, {"mapsto"}, {"models"}, {"neg"}, {"neq"},
    {"ngeq"}, {"ni"}, {"nleq"}, {"parallel"}, {"preccurlyeq"}, {"propto"}, {"rightarrow"},
    {"smallsetminus"}, {"smile"}, {"subsetneq"}, {"succcurlyeq"}, {"triangle"}, {"triangleleft"},
    {"trianglelefteq"}, {"triangleright"}, {"trianglerighteq"}, {"upharpoonright"},
}};
// A name listed here is written even when kUndefined holds it too, because the preferred pass in
// Table does not test for that.
static_assert(names_ascending(kPreferred));

struct Fixed {
  char32_t c;
  std::string_view tex;
};

// Characters whose TeX is not a symbol command of the tables: specials,
// primes, spaces, invisible operators, Greek capitals that are Latin
// letters in TeX, and letter variants the tables give in another form.
constexpr Fixed kFixed[] = {
    {U'#', "\\#"},
    {U'$', "\\$"},
    {U'%', "\\%"},
    {U'&', "\\&"},
    {U'\\', "\\backslash"},
    {U'^', "\\text{\\textasciicircum}"},
    {U'_', "\\_"},
    {U'{', "\\{"},
    {U'}', "\\}"},
    {U'~', "\\sim"},
    {0x00A0, "~"},
    {0x00B7, "\\cdot"},
    {0x0131, "\\imath"},
    {0x0237, "\\jmath"},
    {0x0391, "\\mathrm{A}"},
    {0x0392, "\\mathrm{B}"},
    {0x0395, "\\mathrm{E}"},
    {0x0396, "\\mathrm{Z}"},
    {0x0397, "\\mathrm{H}"},
    {0x0399, "\\mathrm{I}"},
    {0x039A, "\\mathrm{K}"},
    {0x039C, "\\mathrm{M}"},
    {0x039D, "\\mathrm{N}"},
    {0x039F, "\\mathrm{O}"},
    {0x03A1, "\\mathrm{P}"},
    {0x03A4, "\\mathrm{T}"},
    {0x03A7, "\\mathrm{X}"},
    {0x03BF, "o"},
    {0x03C2, "\\varsigma"},
    {0x03D0, "\\beta"},
    {0x03F0, "\\varkappa"},
    {0x03F1, "\\varrho"},
    {0x03F4, "\\Theta"},
    {0x2000, "\\enspace"},
    {0x2001, "\\quad"},
    {0x2002, "\\enspace"},
    {0x2003, "\\quad"},
    {0x2004, "\\;"},
    {0x2005, "\\;"},
    {0x2006, "\\,"},
    {0x2007, "\\enspace"},
    {0x2008, "\\,"},
    {0x2009, "\\,"},
    {0x200A, "\\,"},
    {0x200B, ""},
    {0x2016, "\\|"},
    {0x2024, "."},
    {0x2032, "'"},
    {0x2033, "''"},
    {0x2034, "'''"},
    {0x2044, "/"},
    {0x2057, "''''"},
    {0x205F, "\\:"},
    {0x2060, ""},
    {0x2061, ""},
    {0x2062, ""},
    {0x2063, ""},
    {0x2064, ""},
    {0x210E, "h"},
    {0x2145, "\\mathrm{D}"},
    {0x2146, "\\mathrm{d}"},
    {0x2147, "\\mathrm{e}"},
    {0x2148, "\\mathrm{i}"},
    {0x2149, "\\mathrm{j}"},
    {0x2212, "-"},
    {0x2215, "/"},
    {0x2236, ":"},
    {0x23DC, "\\frown"},
    {0x23DD, "\\smile"},
    {0x2329, "\\langle"},
    {0x232A, "\\rangle"},
    {0x3008, "\\langle"},
    {0x3009, "\\rangle"},
    {0xFEFF, ""},
};

// Accent marks, combining and spacing, and their commands.
constexpr Fixed kAccents[] = {
    {U'^', "\\hat"},          {U'`', "\\grave"},       {U'~', "\\tilde"},
    {0x00A8, "\\ddot"},       {0x00AF, "\\bar"},        {0x00B4, "\\acute"},
    {0x02C6, "\\hat"},        {0x02C7, "\\check"},      {0x02D8, "\\breve"},
    {0x02CB, "\\grave"},      {0x02D9, "\\dot"},        {0x02DA, "\\mathring"},
    {0x02DC, "\\tilde"},
    {0x0300, "\\grave"},      {0x0301, "\\acute"},      {0x0302, "\\hat"},
    {0x0303, "\\tilde"},      {0x0304, "\\bar"},        {0x0305, "\\overline"},
    {0x0306, "\\breve"},      {0x0307, "\\dot"},        {0x0308, "\\ddot"},
    {0x030A, "\\mathring"},   {0x030C, "\\check"},      {0x0332, "\\underline"},
    {0x20D6, "\\overleftarrow"}, {0x20D7, "\\vec"},     {0x20DB, "\\dddot"},
    {0x20DC, "\\ddddot"},     {0x20E1, "\\overleftrightarrow"},
};

// Spacing marks such as "^" or U+00A8 also have rows in kAccents but lie outside these two ranges,
// so append treats them as characters of their own, not as marks on the one before.
bool is_combining(char32_t c) { return (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF); }

// The mathematical alphanumerics laid out letter by letter from a block
// start: 26 capitals then 26 small letters (or ten digits).
struct LatinBlock {
  char32_t start;
  std::string_view open;  // what comes before the base letter
  std::string_view close;
};
// The Table constructor picks rows 3, 5 and 6 of this array by position for script, Fraktur and
// double-struck letters, so a row inserted or moved before them changes those alphabets.
constexpr LatinBlock kLatinBlocks[] = {
    {0x1D400, "\\mathbf{", "}"},
    {0x1D434, "", ""},
    {0x1D468, "\\boldsymbol{", "}"},
    {0x1D49C, "\\mathcal{", "}"},
    {0x1D4D0, "\\boldsymbol{\\mathcal{", "}}"},
    {0x1D504, "\\mathfrak{", "}"},
    {0x1D538, "\\mathbb{", "}"},
    {0x1D56C, "\\boldsymbol{\\mathfrak{", "}}"},
    {0x1D5A0, "\\mathsf{", "}"},
    {0x1D5D4, "\\boldsymbol{\\mathsf{", "}}"},
    {0x1D608, "\\mathsf{", "}"},
    {0x1D63C, "\\boldsymbol{\\mathsf{", "}}"},
    {0x1D670, "\\mathtt{", "}"},
};
constexpr LatinBlock kDigitBlocks[] = {
    {0x1D7CE, "\\mathbf{", "}"},
    {0x1D7D8, "\\mathbb{", "}"},
    {0x1D7E2, "\\mathsf{", "}"},
    {0x1D7EC, "\\boldsymbol{\\mathsf{", "}}"},
    {0x1D7F6, "\\mathtt{", "}"},
};
// Greek blocks: 25 capitals (with the theta symbol where final sigma would
// be), nabla, 25 small letters, then partial and six variants.
constexpr LatinBlock kGreekBlocks[] = {
    {0x1D6A8, "\\boldsymbol{", "}"},
    {0x1D6E2, "", ""},
    {0x1D71C, "\\boldsymbol{", "}"},
    {0x1D756, "\\boldsymbol{", "}"},
    {0x1D790, "\\boldsymbol{", "}"},
};
constexpr char32_t kGreekTail[] = {0x2202, 0x03F5, 0x03D1, 0x03F0, 0x03D5, 0x03F1, 0x03D6};

// Filled whole by its constructor and only read afterwards. Every pass adds with emplace, which
// leaves an existing entry alone, so the order of the passes decides which TeX a character gets
// when several of them offer one.
class Table {
 public:
  Table() {
    for (const Fixed& f : kFixed) map_.emplace(f.c, std::string(f.tex));
    // Greek commands; the upright forms need a package the template lacks.
    for (const auto& g : symbols::greek_all()) {
      if (g.name.starts_with("up") && g.name != "upsilon") continue;
      if (auto c = single(g.glyph)) map_.emplace(*c, "\\" + std::string(g.name));
    }
    auto defined = [](std::string_view name) { return find_name(kUndefined, name) == nullptr; };
    for (const auto& s : symbols::table::all())
      if (find_name(kPreferred, s.name)) add_symbol(s.name, s.entry.glyph);
    for (const auto& s : symbols::table::all())
      if (defined(s.name)) add_symbol(s.name, s.entry.glyph);
    // Offset 27 of the first block is U+1D41B: 27 - 26 = 1 past "a", so it maps to "\mathbf{b}".
    for (const LatinBlock& b : kLatinBlocks)
      for (char32_t k = 0; k < 52; ++k)
        add_styled(b.start + k, b, static_cast<char32_t>(k < 26 ? U'A' + k : U'a' + (k - 26)));
    for (const LatinBlock& b : kDigitBlocks)
      for (char32_t k = 0; k < 10; ++k) add_styled(b.start + k, b, U'0' + k);
    // This loop reads its bases from map_, so it has to run after the passes that enter the Greek
    // letters and the symbols.
    for (const LatinBlock& b : kGreekBlocks) {
      for (char32_t k = 0; k < 58; ++k) {
        char32_t base;
        // Offset 17 would be U+03A2, which Unicode leaves unassigned, so the theta symbol U+03F4
        // takes that slot; offset 18 is back in step at U+03A3, capital sigma.
        if (k < 25) base = k == 17 ? 0x03F4 : 0x0391 + k;
        else if (k == 25) base = 0x2207;
        else if (k < 51) base = 0x03B1 + (k - 26);
        else base = kGreekTail[k - 51];
        auto it = map_.find(base);
        // A base without an entry leaves its styled characters without one too. U+0391 is held as
        // "\mathrm{A}", so U+1D6A8 becomes "\boldsymbol{A}", while U+1D6E2, whose block has no
        // command, keeps "\mathrm{A}".
        if (it == map_.end() || it->second.starts_with("\\mathrm")) {
          // Capitals that TeX sets as Latin letters.
          if (it != map_.end()) add_styled(b.start + k, b, it->second);
          continue;
        }
        add_styled(b.start + k, b, it->second);
      }
    }
    // Letters of the styled alphabets that live in the Letterlike block.
    for (auto style : {symbols::LetterStyle::DoubleStruck, symbols::LetterStyle::Script, symbols::LetterStyle::Fraktur}) {
      const LatinBlock& b = style == symbols::LetterStyle::DoubleStruck ? kLatinBlocks[6]
                            : style == symbols::LetterStyle::Script     ? kLatinBlocks[3]
                                                                        : kLatinBlocks[5];
      for (char32_t ch = U'A'; ch <= U'z'; ++ch) {
        if (ch > U'Z' && ch < U'a') continue;
        if (auto g = symbols::styled_letter(style, ch))
          if (auto c = single(*g); c && *c < 0x10000) add_styled(*c, b, ch);
      }
    }
  }

  // The pointer stays good for the life of the table, as no entry is changed or removed after
  // construction. A non-null result may point to an empty string, for a character that writes
  // nothing.
  const std::string* find(char32_t c) const {
    auto it = map_.find(c);
    return it == map_.end() ? nullptr : &it->second;
  }

 private:
  static std::optional<char32_t> single(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    char32_t c = unicode::decode_utf8(s, i);
    if (i != s.size()) return std::nullopt;
    return c;
  }

  void add_symbol(std::string_view name, std::string_view glyph) {
    auto c = single(glyph);
    // ASCII glyphs are the specials above or stand for themselves.
    if (!c || *c < 0x80) return;
    std::string tex = "\\" + std::string(name);
    map_.emplace(*c, std::move(tex));
  }

  void add_styled(char32_t c, const LatinBlock& b, char32_t base) {
    add_styled(c, b, unicode::to_utf8(base));
  }
  // "\mathrm{" is 8 bytes long and the closing brace one more, so substr(8, size - 9) of
  // "\mathrm{A}", 10 bytes, leaves "A". The new string is finished before emplace, so `base` may
  // refer to an entry of map_ itself.
  void add_styled(char32_t c, const LatinBlock& b, const std::string& base) {
    std::string tex;
    tex += b.open;
    // \mathrm{A} inside another style: the letter alone takes that style.
    if (base.starts_with("\\mathrm{") && !b.open.empty()) tex += base.substr(8, base.size() - 9);
    else tex += base;
    tex += b.close;
    map_.emplace(c, std::move(tex));
  }

  std::unordered_map<char32_t, std::string> map_;
};

// Both command and decomposed read the table through here. The constructor must not call back into
// either of them, since re-entering the initialisation of a static is undefined.
const Table& table() {
  static const Table t;
  return t;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

// The TeX of a precomposed character: its base and marks, when it
// decomposes into a letter or a symbol with a command and accent marks or the
// negating slash ("é" gives "\acute{e}", "⊄" gives "\not\subset").
std::optional<std::string> decomposed(char32_t c) {
  std::u32string d = unicode::canonical_decomposition(c);
  if (d.size() < 2) return std::nullopt;
  std::string tex;
  if (d[0] < 0x80 && is_ascii_letter(static_cast<char>(d[0]))) {
    tex.assign(1, static_cast<char>(d[0]));
    // Dotless forms keep an accent apart from the letter's own dot.
    if (tex == "i") tex = "\\imath";
    if (tex == "j") tex = "\\jmath";
  } else if (d[0] == U'=' || d[0] == U'<' || d[0] == U'>') {
    tex.assign(1, static_cast<char>(d[0]));
  } else if (const std::string* s = table().find(d[0]); s && s->starts_with("\\")) {
    tex = *s;
  } else {
    return std::nullopt;
  }
  // Marks wrap in order, the first innermost: U+1EA5 splits into "a", U+0302 and U+0301 and
  // becomes "\acute{\hat{a}}".
  for (std::size_t k = 1; k < d.size(); ++k) {
    if (d[k] == 0x0338) {
      // The slash is a prefix without braces. A command follows it directly, as in "\not\subset",
      // while a plain character gets a space, since "\not" run together with a letter would read
      // as another control word.
      tex = "\\not" + (tex[0] == '\\' ? tex : " " + tex);
      continue;
    }
    auto a = accent(d[k]);
    // One unknown mark refuses the whole character, so that no mark is lost: "ç" splits into "c"
    // and U+0327, which has no row in kAccents, and append goes on to set it as text.
    if (!a) return std::nullopt;
    tex = std::string(*a) + "{" + tex + "}";
  }
  return tex;
}

}  // namespace

// Nothing tells the caller to deal with the character itself, while an empty view means that it
// writes nothing, as for U+200B. The views point into the static table, so they outlive the call.
// ASCII other than the ten specials returns before the table is touched.
std::optional<std::string_view> command(char32_t c) {
  if (c < 0x80 && c != U'#' && c != U'$' && c != U'%' && c != U'&' && c != U'\\' && c != U'^' && c != U'_' &&
      c != U'{' && c != U'}' && c != U'~')
    return std::nullopt;
  if (const std::string* s = table().find(c)) return *s;
  return std::nullopt;
}

std::optional<std::string_view> accent(char32_t c) {
  for (const Fixed& a : kAccents)
    if (a.c == c) return a.tex;
  return std::nullopt;
}

bool ends_in_control_word(std::string_view text) {
  std::size_t k = text.size();
  while (k > 0 && is_ascii_letter(text[k - 1])) --k;
  return k < text.size() && k > 0 && text[k - 1] == '\\';
}

// Takes `text` one character at a time and tries, in this order, a run of marks, command, plain
// ASCII, decomposed and last "\text{". Since command comes before decomposed, a character with a
// symbol name keeps that name rather than a "\not" form.
void append(std::string_view text, std::string& out) {
  // Taken from what `out` already holds: appending "x" after "\alpha" has to give "\alpha x", not
  // "\alphax".
  bool control_word = ends_in_control_word(out);
  std::size_t last_start = std::string::npos;  // where the TeX of the last character begins
  bool text_open = false;                      // inside a "\text{" of characters without a math form
  auto put = [&](std::string_view tex) {
    if (text_open) {
      out += '}';
      text_open = false;
    }
    // An empty `tex` closes an open "\text{" but leaves last_start where it was, so a mark after a
    // zero-width space goes to the character before that space.
    if (tex.empty()) return;
    if (control_word && is_ascii_alnum(tex[0])) out += ' ';
    last_start = out.size();
    out += tex;
    control_word = ends_in_control_word(tex);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_utf8(text, i);
    // The slash U+0338 has no row in kAccents and is tested by itself. Other combining marks
    // without a row go on to the branches below.
    if (is_combining(c) && (c == 0x0338 || accent(c))) {
      // A run of marks belongs to the character before it: wrap that one
      // once, the first mark innermost.
      std::vector<std::string_view> opens;
      std::string open, close;
      std::size_t j = at;
      while (j < text.size()) {
        std::size_t n = j;
        const char32_t m = unicode::decode_utf8(text, n);
        if (m == 0x0338) {
          opens.push_back("\\not ");
        } else if (auto a = is_combining(m) ? accent(m) : std::nullopt) {
          opens.push_back(*a);
          opens.push_back("{");
          close += '}';
        } else {
          break;
        }
        j = n;
      }
      i = j;
      // Read backwards, so that the last mark ends up outermost. "a" with U+0302 and U+0301 leaves
      // "\hat", "{", "\acute", "{" in `opens`; `open` becomes "\acute{\hat{", `close` is "}}", and
      // the result is "\acute{\hat{a}}".
      for (std::size_t k = opens.size(); k > 0; --k) {
        // Each accent was pushed as its command and then its brace.
        if (opens[k - 1] == "{") {
          open += opens[k - 2];
          open += '{';
          --k;
        } else {
          open += opens[k - 1];
        }
      }
      // The group is closed first so that the marks enclose it whole: a letter set as "\text{ш"
      // and followed by U+0301 ends as "\acute{\text{ш}}".
      if (text_open) {
        out += '}';
        text_open = false;
      }
      // Marks with no character before them in this call get an empty base, so a lone U+0302 gives
      // "\hat{{}}"; text from earlier calls is not touched.
      if (last_start == std::string::npos) {
        put(open + "{}" + close);
      } else {
        out.insert(last_start, open);
        out += close;
        // After a closing brace no control word is pending. The slash alone adds no brace:
        // "\alpha" becomes "\not \alpha", which still ends in a control word, so the flag stays.
        if (!close.empty()) control_word = false;
      }
      continue;
    }
    if (auto tex = command(c)) {
      put(*tex);
      continue;
    }
    if (c < 0x80) {
      put(text.substr(at, i - at));
      continue;
    }
    if (auto d = decomposed(c)) {
      put(*d);
      continue;
    }
    if (!text_open) {
      put({});
      last_start = out.size();
      out += "\\text{";
      text_open = true;
      control_word = false;
    }
    out += text.substr(at, i - at);
  }
  if (text_open) out += '}';
}

namespace {

// A form without a command is matched by its single character, one with a command by a backslash
// and that name: "\langle" needs a form whose command is "langle". The result points into
// kFenceForms and is null when no form matches.
const DelimForm* tex_form(std::string_view tex) {
  for (const DelimForm& f : kFenceForms) {
    const bool match = f.command.empty()
                           ? tex.size() == 1 && static_cast<char32_t>(static_cast<unsigned char>(tex[0])) == f.ch
                           : tex.size() == f.command.size() + 1 && tex[0] == '\\' && tex.substr(1) == f.command;
    if (match) return &f;
  }
  return nullptr;
}

}  // namespace

bool fence_delimiter(std::string_view tex) { return tex_form(tex) != nullptr; }

std::optional<std::string_view> delimiter(std::string_view fence) {
  struct Delimiter {
    std::string_view fence, tex;
  };
  // The division slash and the set minus are what office programs draw for
  // a slash or backslash fence.
  static constexpr Delimiter kDelimiters[] = {
      {"(", "("},           {")", ")"},           {"[", "["},           {"]", "]"},
      {"{", "\\{"},         {"}", "\\}"},         {"|", "|"},           {"/", "/"},
      {"\u2215", "/"},      {"\\", "\\backslash"}, {"\u2216", "\\backslash"},
      {"\u2016", "\\|"},    {"\u2223", "|"},      {"\u2225", "\\|"},
      {"\u27E8", "\\langle"}, {"\u27E9", "\\rangle"}, {"\u2329", "\\langle"}, {"\u232A", "\\rangle"},
      {"\u3008", "\\langle"}, {"\u3009", "\\rangle"},
      {"\u2308", "\\lceil"},  {"\u2309", "\\rceil"},  {"\u230A", "\\lfloor"}, {"\u230B", "\\rfloor"},
      {"\u2191", "\\uparrow"}, {"\u2193", "\\downarrow"}, {"\u2195", "\\updownarrow"},
      {"\u21D1", "\\Uparrow"}, {"\u21D3", "\\Downarrow"}, {"\u21D5", "\\Updownarrow"},
  };
  for (const Delimiter& d : kDelimiters)
    if (d.fence == fence) return d.tex;
  return std::nullopt;
}

std::optional<std::string_view> bracket_delimiter(std::string_view glyph) {
  // Whatever office_operator_glyph accepts besides "&" and "_" is written as "\#" here, so a glyph
  // added to that function needs a case of its own on this line.
  if (office_operator_glyph(glyph)) return glyph == "&" ? "\\&" : glyph == "_" ? "\\_" : "\\#";
  const auto tex = delimiter(glyph);
  const DelimForm* f = tex ? tex_form(*tex) : nullptr;
  // A row in delimiter's table is not enough: the TeX must also match a form that carries a
  // delimiter, and office_plain_fence must not claim that delimiter.
  if (!f || !f->delim || office_plain_fence(*f->delim)) return std::nullopt;
  return tex;
}

namespace {

// Whether TeX has a `]` outside braces (a control symbol `\]` aside).
bool bare_close_bracket(std::string_view tex) {
  // Only a `]` outside every group would end the optional argument, so "{]}" gives false and "a]"
  // gives true. A stray `}` takes the depth below zero, which still counts as outside.
  int depth = 0;
  for (std::size_t i = 0; i < tex.size(); ++i) {
    // The byte after a backslash is skipped, so `\{` and `\}` do not change the depth.
    if (tex[i] == '\\') ++i;
    else if (tex[i] == '{') ++depth;
    else if (tex[i] == '}') --depth;
    else if (tex[i] == ']' && depth <= 0) return true;
  }
  return false;
}

}  // namespace

// "n" becomes "[n]", and "a]b" becomes "[{a]b}]"; the latter adds four bytes, the most that the
// reserve has to allow for.
std::string root_index(std::string_view index) {
  const bool brace = bare_close_bracket(index);
  std::string out;
  out.reserve(index.size() + 4);
  out += brace ? "[{" : "[";
  out += index;
  out += brace ? "}]" : "]";
  return out;
}

}  // namespace velorin::writers::math::to_tex
