// Font declarations, accents and the symbol commands.
#include <array>
#include <utility>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex::support {

std::optional<Switch> switch_kind(std::string_view name) {
  if (name == "bf" || name == "bfseries") return Switch::Bold;
  if (name == "it" || name == "em" || name == "sl" || name == "itshape" || name == "slshape") return Switch::Italic;
  if (name == "scshape") return Switch::SmallCaps;
  if (name == "tt") return Switch::Typewriter;
  return std::nullopt;
}

ast::Inline wrap_switch(Switch kind, ast::Inlines inls) {
  switch (kind) {
    case Switch::Bold: return ast::Inline::strong(std::move(inls));
    case Switch::Italic: return ast::Inline::emph(std::move(inls));
    case Switch::SmallCaps: return ast::Inline::small_caps(std::move(inls));
    case Switch::Typewriter: break;
  }
  return ast::Inline::code(ast::Attr{}, ast::to_plain_text(inls));
}

ast::Inlines switched(Switch kind, ast::Inlines inls) {
  bool empty = true;
  for (const auto& i : inls)
    empty = empty && (i.kind() == ast::Inline::Kind::Space || i.kind() == ast::Inline::Kind::SoftBreak);
  if (empty) return inls;
  if (kind == Switch::Typewriter) {
    ast::Inlines out;
    out.push_back(wrap_switch(kind, std::move(inls)));
    return out;
  }
  return extract_spaces(std::move(inls), [kind](ast::Inlines c) { return wrap_switch(kind, std::move(c)); });
}

std::optional<std::string_view> symbol_text(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
      {"i", "\u0131"}, {"j", "\u0237"}, {"L", "\u0141"}, {"l", "\u0142"}, {"O", "\u00D8"}, {"o", "\u00F8"},
      {"AA", "\u00C5"}, {"aa", "\u00E5"}, {"AE", "\u00C6"}, {"ae", "\u00E6"}, {"OE", "\u0152"},
      {"oe", "\u0153"}, {"ss", "\u00DF"}, {"P", "\u00B6"}, {"textparagraph", "\u00B6"}, {"S", "\u00A7"},
      {"textsection", "\u00A7"}, {"TeX", "TeX"}, {"LaTeX", "LaTeX"}, {"LaTeXe", "LaTeX2\u03B5"}, {"dots", "\u2026"}, {"ldots", "\u2026"},
      {"euro", "\u20AC"}, {"pounds", "\u00A3"}, {"textsterling", "\u00A3"}, {"textyen", "\u00A5"},
      {"copyright", "\u00A9"}, {"textcopyright", "\u00A9"}, {"textregistered", "\u00AE"},
      {"textdegree", "\u00B0"}, {"textbullet", "\u2022"}, {"textdagger", "\u2020"},
      {"guillemotleft", "\u00AB"}, {"guillemotright", "\u00BB"}, {"textquoteleft", "\u2018"},
      {"textquoteright", "\u2019"}, {"textquotedblleft", "\u201C"}, {"textquotedblright", "\u201D"},
      {"textquotedbl", "\""}, {"textquotesingle", "'"}, {"textless", "<"}, {"textgreater", ">"},
      {"textbackslash", "\\"}, {"textasciitilde", "~"}, {"textasciicircum", "^"}, {"slash", "/"},
      // The kernel's other text symbols: dropping them would glue or lose text.
      {"textendash", "\u2013"}, {"textemdash", "\u2014"}, {"textellipsis", "\u2026"},
      {"textunderscore", "_"}, {"textbar", "|"}, {"textbardbl", "\u2016"}, {"textbraceleft", "{"},
      {"textbraceright", "}"}, {"textperiodcentered", "\u00B7"}, {"textasteriskcentered", "*"},
      {"texttrademark", "\u2122"}, {"textexclamdown", "\u00A1"}, {"textquestiondown", "\u00BF"},
      {"textvisiblespace", "\u2423"}, {"textordfeminine", "\u00AA"}, {"textordmasculine", "\u00BA"},
      {"dag", "\u2020"}, {"ddag", "\u2021"}, {"textdaggerdbl", "\u2021"},
      {"quotedblbase", "\u201E"}, {"quotesinglbase", "\u201A"}, {"guilsinglleft", "\u2039"},
      {"guilsinglright", "\u203A"}, {"DH", "\u00D0"}, {"dh", "\u00F0"}, {"TH", "\u00DE"}, {"th", "\u00FE"},
      {"NG", "\u014A"}, {"ng", "\u014B"}, {"DJ", "\u0110"}, {"dj", "\u0111"},
      // The names of TeX's engines, formats and programs that logo packages
      // and document classes typeset: dropped, the sentence loses its subject.
      {"eTeX", "ε-TeX"}, {"pdfTeX", "pdfTeX"}, {"pdfLaTeX", "pdfLaTeX"}, {"XeTeX", "XeTeX"},
      {"XeLaTeX", "XeLaTeX"}, {"LuaTeX", "LuaTeX"}, {"LuaLaTeX", "LuaLaTeX"}, {"ConTeXt", "ConTeXt"},
      {"BibTeX", "BibTeX"}, {"AmSTeX", "AMS-TeX"}, {"AMSTeX", "AMS-TeX"}, {"AmSLaTeX", "AMS-LaTeX"},
      {"AMSLaTeX", "AMS-LaTeX"}, {"SliTeX", "SliTeX"}, {"PiCTeX", "PiCTeX"}, {"MF", "METAFONT"},
      {"MP", "METAPOST"}, {"KOMAScript", "KOMA-Script"},
      // Horizontal spaces: without them the words on either side would run together.
      {"quad", "\u2003"}, {"qquad", "\u2003\u2003"}, {"enspace", "\u2002"}, {"enskip", "\u2002"},
  };
  for (const auto& [n, text] : kSymbols)
    if (n == name) return text;
  return std::nullopt;
}

std::string resolve_accent_base(std::u32string_view text) {
  if (text.size() >= 2 && text[0] == '\\' && is_ascii_letter(text[1])) {
    std::string letters;
    for (std::size_t i = 1; i < text.size() && is_ascii_letter(text[i]); ++i) letters.push_back(static_cast<char>(text[i]));
    if (auto symbol = symbol_text(letters)) return std::string(*symbol);
    // A command that is no symbol's name is no text to accent.
    return {};
  }
  return utf8(text);
}

namespace {

struct AccentInfo {
  char32_t mark;
  std::string_view bases;  // the letters with a precomposed form
};

// Per accent, in the order of Accent: the combining mark and the base
// letters that compose with it. The composed letters themselves are
// computed once by canonical composition.
constexpr AccentInfo kAccents[] = {
    {0x301, "aeiouycnszrlAEIOUYCNSZ"}, {0x300, "aeiouAEIOU"}, {0x302, "aeiouAEIOU"}, {0x303, "aonAON"},
    {0x308, "aeiouyAEIOU"}, {0x304, "aeiouAEIOU"}, {0x307, "ezEZ"}, {0x327, "cstgCST"},
    {0x30C, "csznredtlCSZREN"}, {0x306, "aegiouAG"}, {0x30B, "ouOU"}, {0x30A, "auAU"}, {0x328, "aeiuAE"},
};

constexpr std::size_t precomposed_count() {
  std::size_t n = 0;
  for (const auto& a : kAccents) n += a.bases.size();
  return n;
}
static_assert(precomposed_count() == 117);

}  // namespace

std::string apply_accent(Accent accent, std::string_view base) {
  if (base.empty()) return {};
  const AccentInfo& info = kAccents[static_cast<int>(accent)];
  std::size_t i = 0;
  char32_t first = unicode::decode_utf8(base, i);
  std::string out;
  if (first < 0x80 && info.bases.find(static_cast<char>(first)) != std::string_view::npos) {
    std::string pair;
    append(pair, first);
    append(pair, info.mark);
    out = unicode::nfc(pair);
  } else {
    append(out, first);
    append(out, info.mark);
  }
  out.append(base.substr(i));
  return out;
}

}  // namespace velorin::readers::latex::support
