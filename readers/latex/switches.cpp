// Font declarations, accents and the symbol commands.
#include <array>
#include <utility>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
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

namespace {

ast::Inlines* switch_content(ast::Inline& i) {
  if (auto* e = i.get_if<ast::Inline::Emph>()) return &e->content;
  if (auto* b = i.get_if<ast::Inline::Strong>()) return &b->content;
  if (auto* c = i.get_if<ast::Inline::SmallCaps>()) return &c->content;
  return nullptr;
}

}  // namespace

void join_switch_seam(ast::Inlines& out, std::size_t seam, int levels) {
  if (levels == 0 || seam == 0 || seam >= out.size()) return;
  std::size_t next = seam + (out[seam].kind() == ast::Inline::Kind::Space);
  if (next >= out.size() || out[seam - 1].kind() != out[next].kind()) return;
  ast::Inlines* before = switch_content(out[seam - 1]);
  ast::Inlines* after = switch_content(out[next]);
  if (!before || !after) return;
  std::size_t inner = before->size();
  if (next > seam) before->push_back(std::move(out[seam]));
  for (auto& x : *after) before->push_back(std::move(x));
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(seam), out.begin() + static_cast<std::ptrdiff_t>(next + 1));
  join_switch_seam(*before, inner, levels - 1);
}

std::uint8_t cancelled_switches(std::string_view name) {
  constexpr std::uint8_t kAll = 0xF;
  auto bit = [](Switch k) { return static_cast<std::uint8_t>(1u << static_cast<int>(k)); };
  if (name == "mdseries") return bit(Switch::Bold);
  if (name == "upshape") return bit(Switch::Italic) | bit(Switch::SmallCaps);
  if (name == "rmfamily" || name == "sffamily") return bit(Switch::Typewriter);
  // The old two-letter family switches restore the normal font first.
  if (name == "normalfont" || name == "rm" || name == "sf") return kAll;
  return 0;
}

bool italic_after(bool italic, std::optional<Switch> sets, std::uint8_t cancels, bool toggles) {
  if (sets == Switch::Italic) return toggles ? !italic : true;
  if (sets == Switch::SmallCaps) return false;
  if (cancels & (1u << static_cast<int>(Switch::Italic))) return false;
  return italic;
}

namespace {

// The mark's class: no document's class starts with a control character.
constexpr std::string_view kCancelClass = "\x1f" "cancel";

// The kinds a cancel mark stands for; 0 for any other node.
std::uint8_t mark_kinds(const ast::Inline& x) {
  const auto* span = x.get_if<ast::Inline::Span>();
  if (!span || span->attr->classes.size() != 1 || span->attr->classes.front() != kCancelClass) return 0;
  const auto& id = span->attr->identifier;
  return id.size() == 1 ? static_cast<std::uint8_t>(id[0] - '0') : 0;
}

ast::Inlines* inline_content(ast::Inline& x) {
  ast::Inlines* content = nullptr;
  ast::visit(
      [&](auto& p) {
        if constexpr (requires { p.content; }) {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p.content)>, ast::Inlines>) content = &p.content;
        }
      },
      x);
  return content;
}

// Runs of nodes, each either still set by the switch or taken out of it.
struct Runs {
  std::vector<std::pair<bool, ast::Inlines>> list;
  void add(bool set, ast::Inline x) {
    if (list.empty() || list.back().first != set) list.emplace_back(set, ast::Inlines{});
    list.back().second.push_back(std::move(x));
  }
};

// The node a switch of the kind `bit` sets its text in. Every such node
// was made by a switch or a wrapping command of that kind, which took out
// the marks of its kind inside it or moved them out of it: there is
// nothing to look for in it, however deep it goes (switches nested n deep
// would otherwise each look through all the levels inside them).
bool set_by(const ast::Inline& x, std::uint8_t bit) {
  switch (x.kind()) {
    case ast::Inline::Kind::Strong: return bit == 1u << static_cast<int>(Switch::Bold);
    case ast::Inline::Kind::Emph: return bit == 1u << static_cast<int>(Switch::Italic);
    case ast::Inline::Kind::SmallCaps: return bit == 1u << static_cast<int>(Switch::SmallCaps);
    default: return false;
  }
}

void split_marks(ast::Inlines inls, std::uint8_t bit, bool keep, Runs& runs) {
  for (auto& x : inls) {
    if (set_by(x, bit)) {
      runs.add(true, std::move(x));
      continue;
    }
    if (std::uint8_t kinds = mark_kinds(x); kinds & bit) {
      if (keep) {
        runs.add(false, std::move(x));
        continue;
      }
      // A mark holds no mark of its own kinds: inside it they are off.
      ast::Inlines taken = std::move(*inline_content(x));
      if (std::uint8_t rest = kinds & ~bit) {
        runs.add(false, cancel_mark(rest, std::move(taken)));
      } else {
        for (auto& t : taken) runs.add(false, std::move(t));
      }
      continue;
    }
    ast::Inlines* content = inline_content(x);
    if (!content) {
      runs.add(true, std::move(x));
      continue;
    }
    Runs inner;
    core::stack::ensure_writer_stack([&] { split_marks(std::move(*content), bit, keep, inner); });
    // A node with nothing in it (an anchor) stays whole, in the switch.
    if (inner.list.empty() || (inner.list.size() == 1 && inner.list.front().first)) {
      if (!inner.list.empty()) *content = std::move(inner.list.front().second);
      runs.add(true, std::move(x));
      continue;
    }
    // The node is cut where the switch stops and starts again: a copy of
    // it (without its content) around each run, the spaces at the cut
    // outside it.
    content->clear();
    for (auto& [set, part] : inner.list) {
      ast::Inlines pieces = extract_spaces(std::move(part), [&](ast::Inlines c) {
        ast::Inline piece = x;
        *inline_content(piece) = std::move(c);
        return piece;
      });
      for (auto& p : pieces) runs.add(set, std::move(p));
    }
  }
}

}  // namespace

ast::Inline cancel_mark(std::uint8_t kinds, ast::Inlines inls) {
  ast::Attr attr;
  attr.identifier = std::string(1, static_cast<char>('0' + kinds));
  attr.classes.emplace_back(kCancelClass);
  return ast::Inline::span(std::move(attr), std::move(inls));
}

ast::Inlines switched_apart(Switch kind, ast::Inlines inls, bool keep_marks) {
  Runs runs;
  split_marks(std::move(inls), static_cast<std::uint8_t>(1u << static_cast<int>(kind)), keep_marks, runs);
  ast::Inlines out;
  for (auto& [set, part] : runs.list) {
    if (set) part = switched(kind, std::move(part));
    for (auto& x : part) out.push_back(std::move(x));
  }
  return out;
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
      {"thinspace", "\u2009"}, {"nobreakspace", "\u00a0"},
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
