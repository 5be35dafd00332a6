// Arguments of the math commands: required and optional arguments, the
// generalised fraction, big delimiters and extensible arrows, and the
// dispatch of commands that read arguments.
#include <algorithm>
#include <iterator>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "writers/math/fences.hpp"
#include "writers/math/names.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/parse/parser.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::parse {

namespace {

using Kind = Token::Kind;

// Groups commands by how their arguments are read, so many names share one value. The switch in
// command_atom turns the value into an atom, and where names in a group must stay apart, as with
// Accent and Style, the atom keeps the name itself.
enum class Cmd : std::uint8_t {
  Big, Accent, Text, Mod, Bmod, Pmod, Pod, Not, Frac, Dfrac, Tfrac, Binom, Genfrac, Sqrt, Surd, Left, Begin,
  Stackrel, Overset, Underset, Substack, Overbrace, Underbrace, XRightArrow, XLeftArrow, Style,
};

struct Command {
  std::string_view name;
  Cmd cmd;
  std::uint16_t size;  // of the big delimiters
};

// Rows stand in byte order, so capitals come before small letters and a prefix before its longer
// forms (Bigg, Biggl, Biggm). A name without a row is not an error: command_atom makes it a plain
// symbol that reads no arguments.
constexpr Command kCommands[] = {
    {"Big", Cmd::Big, 180},
    {"Bigg", Cmd::Big, 300},
    {"Biggl", Cmd::Big, 300},
    {"Biggm", Cmd::Big, 300},
    {"Biggr", Cmd::Big, 300},
    {"Bigl", Cmd::Big, 180},
    {"Bigm", Cmd::Big, 180},
    {"Bigr", Cmd::Big, 180},
    {"acute", Cmd::Accent, 0},
    {"bar", Cmd::Accent, 0},
    {"bcancel", Cmd::Style, 0},
    {"begin", Cmd::Begin, 0},
    {"big", Cmd::Big, 120},
    {"bigg", Cmd::Big, 240},
    {"biggl", Cmd::Big, 240},
    {"biggm", Cmd::Big, 240},
    {"biggr", Cmd::Big, 240},
    {"bigl", Cmd::Big, 120},
    {"bigm", Cmd::Big, 120},
    {"bigr", Cmd::Big, 120},
    {"binom", Cmd::Binom, 0},
    {"bm", Cmd::Style, 0},
    {"bmod", Cmd::Bmod, 0},
    {"boldsymbol", Cmd::Style, 0},
    {"boxed", Cmd::Style, 0},
    {"breve", Cmd::Accent, 0},
    {"cancel", Cmd::Style, 0},
    {"check", Cmd::Accent, 0},
    {"ddddot", Cmd::Accent, 0},
    {"dddot", Cmd::Accent, 0},
    {"ddot", Cmd::Accent, 0},
    {"dfrac", Cmd::Dfrac, 0},
    {"dot", Cmd::Accent, 0},
    {"emph", Cmd::Text, 0},
    {"frac", Cmd::Frac, 0},
    {"genfrac", Cmd::Genfrac, 0},
    {"grave", Cmd::Accent, 0},
    {"hat", Cmd::Accent, 0},
    {"left", Cmd::Left, 0},
    {"mathbb", Cmd::Style, 0},
    {"mathbf", Cmd::Style, 0},
    {"mathbfcal", Cmd::Style, 0},
    {"mathbffrak", Cmd::Style, 0},
    {"mathbfit", Cmd::Style, 0},
    {"mathbfscr", Cmd::Style, 0},
    {"mathbfsfit", Cmd::Style, 0},
    {"mathbfsfup", Cmd::Style, 0},
    {"mathbfup", Cmd::Style, 0},
    {"mathbin", Cmd::Style, 0},
    {"mathcal", Cmd::Style, 0},
    {"mathclose", Cmd::Style, 0},
    {"mathds", Cmd::Style, 0},
    {"mathfrak", Cmd::Style, 0},
    {"mathit", Cmd::Style, 0},
    {"mathop", Cmd::Style, 0},
    {"mathopen", Cmd::Style, 0},
    {"mathord", Cmd::Style, 0},
    {"mathpunct", Cmd::Style, 0},
    {"mathrel", Cmd::Style, 0},
    {"mathring", Cmd::Accent, 0},
    {"mathrm", Cmd::Style, 0},
    {"mathscr", Cmd::Style, 0},
    {"mathsf", Cmd::Style, 0},
    {"mathsfit", Cmd::Style, 0},
    {"mathsfup", Cmd::Style, 0},
    {"mathtt", Cmd::Style, 0},
    {"mathup", Cmd::Style, 0},
    {"mbox", Cmd::Text, 0},
    {"mod", Cmd::Mod, 0},
    {"not", Cmd::Not, 0},
    {"operatorname", Cmd::Text, 0},
    {"overbrace", Cmd::Overbrace, 0},
    {"overleftarrow", Cmd::Accent, 0},
    {"overleftrightarrow", Cmd::Accent, 0},
    {"overline", Cmd::Accent, 0},
    {"overparen", Cmd::Style, 0},
    {"overrightarrow", Cmd::Accent, 0},
    {"overset", Cmd::Overset, 0},
    {"phantom", Cmd::Style, 0},
    {"pmb", Cmd::Style, 0},
    {"pmod", Cmd::Pmod, 0},
    {"pod", Cmd::Pod, 0},
    {"sqrt", Cmd::Sqrt, 0},
    {"stackrel", Cmd::Stackrel, 0},
    {"substack", Cmd::Substack, 0},
    {"surd", Cmd::Surd, 0},
    {"symbf", Cmd::Style, 0},
    {"text", Cmd::Text, 0},
    {"textbf", Cmd::Text, 0},
    {"textit", Cmd::Text, 0},
    {"textmd", Cmd::Text, 0},
    {"textnormal", Cmd::Text, 0},
    {"textrm", Cmd::Text, 0},
    {"textsf", Cmd::Text, 0},
    {"textsl", Cmd::Text, 0},
    {"texttt", Cmd::Text, 0},
    {"textup", Cmd::Text, 0},
    {"tfrac", Cmd::Tfrac, 0},
    {"tilde", Cmd::Accent, 0},
    {"underbrace", Cmd::Underbrace, 0},
    {"underleftarrow", Cmd::Accent, 0},
    {"underline", Cmd::Accent, 0},
    {"underparen", Cmd::Style, 0},
    {"underrightarrow", Cmd::Accent, 0},
    {"underset", Cmd::Underset, 0},
    {"vec", Cmd::Accent, 0},
    {"widehat", Cmd::Accent, 0},
    {"widetilde", Cmd::Accent, 0},
    {"xcancel", Cmd::Style, 0},
    {"xleftarrow", Cmd::XLeftArrow, 0},
    {"xrightarrow", Cmd::XRightArrow, 0},
};

// Stops the build when a new row is out of order.
static_assert(names_ascending(kCommands));

// Built at compile time from kCommands, so a lookup must be given the same table.
constexpr FirstByteIndex kCommandIndex(kCommands);

const Command* find_command(std::string_view name) { return kCommandIndex.find(kCommands, name); }

// False for an unknown name too, as the lookup then gives null.
bool is_cmd(std::string_view name, Cmd cmd) {
  const Command* c = find_command(name);
  return c && c->cmd == cmd;
}

// The delimiter words a big-delimiter command takes: those of \left.
bool big_command(std::string_view name) {
  // Forms with an empty command are those written as a character, so they are passed over here;
  // kBigChars covers characters.
  return std::any_of(std::begin(kFenceForms), std::end(kFenceForms),
                     [&](const DelimForm& f) { return !f.command.empty() && f.command == name; });
}

// The delimiter characters a big-delimiter command takes.
constexpr std::u32string_view kBigChars = U"!()*+,-./:;<=>?@[]|~";

}  // namespace

// These three tests read the same table as the dispatch, so moving a name to another Cmd changes
// both together.
bool is_accent_command(std::string_view name) { return is_cmd(name, Cmd::Accent); }
bool is_styled_command(std::string_view name) { return is_cmd(name, Cmd::Style); }
bool is_text_command(std::string_view name) { return is_cmd(name, Cmd::Text); }

// Applies the space-separated words of command to base from left to right: "textbf textit" on an
// upright medium font gives bold italic. One word that is no font command, such as operatorname or
// an empty word, makes the whole result empty, and decorate_rows then leaves that text's command
// alone.
std::optional<TextFont> text_font(std::string_view command, TextFont base) {
  using F = TextFont::Family;
  TextFont font = base;
  std::size_t start = 0;
  do {
    std::size_t end = command.find(' ', start);
    if (end == std::string_view::npos) end = command.size();
    const std::string_view word = command.substr(start, end - start);
    // Must move on before the `continue` below, which jumps to the loop test. For "textbf textit"
    // (13 characters) start becomes 7, then 14, and 14 > 13 ends the loop.
    start = end + 1;
    if (word == "text" || word == "mbox") continue;
    // Drops the surrounding font as well, unlike text and mbox, which keep it.
    if (word == "textnormal") font = TextFont{};
    else if (word == "textrm") font.family = F::Roman;
    else if (word == "textsf") font.family = F::Sans;
    else if (word == "texttt") font.family = F::Mono;
    else if (word == "textbf") font.bold = true;
    else if (word == "textmd") font.bold = false;
    else if (word == "textit" || word == "textsl") font.italic = true;
    else if (word == "textup") font.italic = false;
    // Emphasis sets upright words in italic text.
    else if (word == "emph") font.italic = !font.italic;
    else return std::nullopt;
  } while (start <= command.size());
  return font;
}

// Writes a font as a chain of words that text_font can read: bold italic sans gives "textbf textit
// textsf". Roman, upright and medium have no word of their own, so a font with nothing else to say
// becomes "text" and the result is never empty.
std::string text_font_command(TextFont font) {
  std::string out;
  auto add = [&](std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
  };
  if (font.bold) add("textbf");
  if (font.italic) add("textit");
  if (font.family == TextFont::Family::Sans) add("textsf");
  if (font.family == TextFont::Family::Mono) add("texttt");
  if (out.empty()) out = "text";
  return out;
}

// These words stand between their two parts, as in `n \choose k`, so they have no row in
// kCommands.
std::optional<BinomFence> binom_kind(std::string_view name) {
  if (name == "choose") return BinomFence::Paren;
  if (name == "brace") return BinomFence::Brace;
  if (name == "brack") return BinomFence::Bracket;
  return std::nullopt;
}

// Reads one argument: a braced group, a single atom, or one digit of a number. In `\frac12` the
// number is one token, so the first argument takes 1 and leaves "2" in pending for the second.
// With `\frac123` the "3" is still in pending afterwards, and the caller must place it, because
// pos is already past the token. An empty result means the argument is missing.
std::optional<Atoms> Parser::parse_required_group(std::size_t& pos, int depth, std::string& pending) {
  // Leftover digits precede the token at pos in the source, so they must be used up first.
  if (!pending.empty()) {
    Atoms out;
    out.push_back(Atom(Body::Number{pending.substr(0, 1)}));
    pending.erase(0, 1);
    return out;
  }
  skip_spaces(pos);
  if (at_end(pos)) return std::nullopt;
  const Token t = at(pos);
  switch (t.kind) {
    case Kind::Command:
    case Kind::Char: {
      Atoms out;
      if (!parse_atom_into(pos, depth + 1, out)) return std::nullopt;
      return out;
    }
    case Kind::Number: {
      std::string_view digits = text(t);
      ++pos;
      Atoms out;
      out.push_back(Atom(Body::Number{std::string(digits.substr(0, 1))}));
      pending = std::string(digits.substr(1));
      return out;
    }
    case Kind::Open:
      ++pos;
      return parse_atoms(pos, depth + 1, true);
    default:
      // A script mark or a closing brace cannot begin an argument.
      return std::nullopt;
  }
}

// The argument runs to the first `]` outside braces and is read as a list,
// so `[n^2]` and `[a \over b]` keep their structure. A bracket that never
// closes, or whose content cannot be read, sets `failed`.
std::optional<Atoms> Parser::parse_optional_bracket(std::size_t& pos, int depth, bool& failed) {
  // An empty result has two meanings: with `failed` unset there was no bracket, with it set the
  // bracket was bad. Callers must test `failed` first. Spaces are skipped even when no bracket
  // follows, so pos may have moved.
  skip_spaces(pos);
  if (at_end(pos) || !at(pos).is_char('[')) return std::nullopt;
  std::size_t close = pos + 1;
  for (int braces = 0;; ++close) {
    // Each token scanned costs work, which bounds the scan for a bracket that never closes.
    if (at_end(close) || !charge()) {
      failed = true;
      return std::nullopt;
    }
    const Token& t = at(close);
    if (t.is(Kind::Open)) {
      ++braces;
    } else if (t.is(Kind::Close)) {
      // This brace closes a group opened before the bracket, so the `]` cannot come any more.
      if (braces == 0) {
        failed = true;
        return std::nullopt;
      }
      --braces;
    } else if (braces == 0 && t.is_char(']')) {
      break;
    }
  }
  const std::size_t outer_end = end_;
  // Narrows the token range so that the nested read ends at the `]`. The old end is put back
  // before the result is tested, so that a failed read cannot leave the range cut short.
  end_ = close;
  std::size_t p = pos + 1;
  auto atoms = parse_atoms(p, depth + 1, false);
  end_ = outer_end;
  // Stopping short of the `]` means part of the content was not understood.
  if (!atoms || p != close) {
    failed = true;
    return std::nullopt;
  }
  pos = close + 1;
  return atoms;
}

// Takes six arguments and yields a binomial: `\genfrac{(}{)}{0pt}{}{n}{k}` gives n over k in
// parentheses. The left delimiter alone picks the fence; one other than ( [ or {, or an empty one,
// fails.
std::optional<Atom> Parser::parse_genfrac(std::size_t& pos, int depth, std::string& pending) {
  auto left = read_literal(pos);
  if (!left) return std::nullopt;
  // Decoded to code points so that the trimming below can test whole characters; fence is a view
  // into chars.
  std::u32string chars = unicode::to_utf32(*left);
  std::u32string_view fence = chars;
  while (!fence.empty() && unicode::is_white_space(fence.front())) fence.remove_prefix(1);
  while (!fence.empty() && unicode::is_white_space(fence.back())) fence.remove_suffix(1);
  BinomFence kind;
  if (fence == U"(") kind = BinomFence::Paren;
  else if (fence == U"[") kind = BinomFence::Bracket;
  else if (fence == U"{") kind = BinomFence::Brace;
  else return std::nullopt;
  // The three arguments between the left delimiter and the top part are read only to get past
  // them, yet each must be present and readable.
  for (int i = 0; i < 3; ++i)
    if (!parse_required_group(pos, depth, pending)) return std::nullopt;
  auto top = parse_required_group(pos, depth, pending);
  if (!top) return std::nullopt;
  auto bottom = parse_required_group(pos, depth, pending);
  if (!bottom) return std::nullopt;
  return Atom(Body::Binomial{std::move(*top), std::move(*bottom), kind});
}

// Reads the single delimiter after a command such as `\big`. The side is not known here;
// command_atom sets it from the command's name.
std::optional<Atom> Parser::parse_big_delim(std::uint16_t size, std::size_t& pos) {
  skip_spaces(pos);
  if (at_end(pos)) return std::nullopt;
  const Token t = at(pos);
  std::optional<Atom> inner;
  if (t.is(Kind::Command)) {
    std::string_view name = text(t);
    if (!big_command(name)) return std::nullopt;
    ++pos;
    inner = Atom(Body::Symbol{std::string(name)});
  } else if (t.is_char('\'')) {
    // A run of apostrophes becomes one delimiter, so `\big''` holds a single atom of two primes.
    std::size_t n = 0;
    while (!at_end(pos) && at(pos).is_char('\'')) {
      if (!charge()) return std::nullopt;
      ++n;
      ++pos;
    }
    // Tested before the count is narrowed to eight bits.
    if (n > core::limits::kMathPrimes) return std::nullopt;
    inner = Atom(Body::Primes{static_cast<std::uint8_t>(n)});
  } else if (t.is(Kind::Char) && kBigChars.find(t.ch()) != std::u32string_view::npos) {
    ++pos;
    // `:=` arrives as two characters but is one sign, so both are taken.
    if (t.is_char(':') && !at_end(pos) && at(pos).is_char('=')) {
      ++pos;
      inner = Atom(Body::ColonEquals{});
    } else {
      inner = Atom(Body::Char{t.ch()});
    }
  } else {
    return std::nullopt;
  }
  // Each branch above has either filled inner or returned.
  return Atom(Body::BigDelim{ast::Box<Atom>(std::move(*inner)), size});
}

// The bracket comes first in the source, as in `\xrightarrow[below]{above}`, so it is read first
// although the atom lists the upper part first.
std::optional<Atom> Parser::parse_extensible_arrow(bool right, std::size_t& pos, int depth, std::string& pending) {
  bool failed = false;
  auto below = parse_optional_bracket(pos, depth, failed);
  if (failed) return std::nullopt;
  auto above = parse_required_group(pos, depth, pending);
  if (!above) return std::nullopt;
  return Atom(Body::ExtensibleArrow{std::move(*above), std::move(below), right ? "arrow.r" : "arrow.l"});
}

// The atom of a command, after the command token.
std::optional<Atom> Parser::command_atom(std::string_view name, std::size_t& pos, int depth, std::string& pending) {
  const Command* c = find_command(name);
  if (!c) return Atom(Body::Symbol{std::string(name)});
  // Shares pos and pending between calls, which lets successive arguments split one number.
  auto required = [&]() { return parse_required_group(pos, depth, pending); };
  auto two = [&]() -> std::optional<std::pair<Atoms, Atoms>> {
    auto first = required();
    if (!first) return std::nullopt;
    auto second = required();
    if (!second) return std::nullopt;
    return std::pair{std::move(*first), std::move(*second)};
  };
  switch (c->cmd) {
    case Cmd::Big: {
      auto big = parse_big_delim(c->size, pos);
      if (big) {
        // The last letter tells the side: Biggl opens, Biggr closes, Biggm is a middle one. Names
        // without a suffix end in g and stay Unsaid.
        const char last = name.back();
        big->body.as<Body::BigDelim>().side = last == 'l'   ? BigSide::Open
                                              : last == 'r' ? BigSide::Close
                                              : last == 'm' ? BigSide::Middle
                                                            : BigSide::Unsaid;
      }
      return big;
    }
    case Cmd::Accent: {
      auto arg = required();
      if (!arg) return std::nullopt;
      return Atom(Body::Accent{std::string(name), std::move(*arg)});
    }
    case Cmd::Text: {
      std::string command(name);
      const bool literal = name == "operatorname";
      // The star is a token of its own and counts only directly after the name, so no spaces are
      // skipped before it.
      if (literal && !at_end(pos) && at(pos).is_char('*')) {
        ++pos;
        command = "operatorname*";
      }
      auto pieces = parse_verbatim_group(pos, literal);
      if (!pieces) return std::nullopt;
      return Atom(Body::Text{std::move(command), std::move(*pieces)});
    }
    case Cmd::Mod: {
      // Nothing is taken as an argument; the command only needs something to follow, and a script
      // or closing brace does not count.
      skip_spaces(pos);
      if (at_end(pos)) return std::nullopt;
      const Token& next = at(pos);
      if (next.is(Kind::Sub) || next.is(Kind::Sup) || next.is(Kind::Close)) return std::nullopt;
      return Atom(Body::Modulo{std::nullopt, ModKind::Mod});
    }
    case Cmd::Bmod: {
      // Looks ahead on a copy, so the spaces stay unread.
      std::size_t p = pos;
      skip_spaces(p);
      if (at_end(p) || at(p).is(Kind::Close)) return std::nullopt;
      return Atom(Body::Modulo{std::nullopt, ModKind::Bmod});
    }
    case Cmd::Pmod:
    case Cmd::Pod: {
      auto arg = required();
      if (!arg) return std::nullopt;
      return Atom(Body::Modulo{std::move(*arg), c->cmd == Cmd::Pmod ? ModKind::Pmod : ModKind::Pod});
    }
    case Cmd::Not: {
      skip_spaces(pos);
      if (at_end(pos)) return std::nullopt;
      const Token t = at(pos);
      if (t.is(Kind::Char)) {
        ++pos;
        std::string target;
        unicode::append_utf8(target, t.ch());
        return Atom(Body::Negated{std::move(target)});
      }
      // A command is accepted only if it has a negated form; another one fails the whole atom.
      if (t.is(Kind::Command) && symbols::command_negatable(text(t))) {
        ++pos;
        return Atom(Body::Negated{std::string(text(t))});
      }
      if (t.is(Kind::Open)) {
        ++pos;
        auto atoms = parse_atoms(pos, depth + 1, true);
        if (!atoms) return std::nullopt;
        return Atom(Body::NegatedGroup{std::move(*atoms)});
      }
      return std::nullopt;
    }
    case Cmd::Frac:
    case Cmd::Dfrac:
    case Cmd::Tfrac: {
      auto args = two();
      if (!args) return std::nullopt;
      // Only tfrac sets the flag; frac and dfrac give the same atom.
      return Atom(Body::Fraction{std::move(args->first), std::move(args->second), c->cmd == Cmd::Tfrac});
    }
    case Cmd::Binom: {
      auto args = two();
      if (!args) return std::nullopt;
      return Atom(Body::Binomial{std::move(args->first), std::move(args->second), BinomFence::Paren});
    }
    case Cmd::Genfrac:
      return parse_genfrac(pos, depth, pending);
    case Cmd::Sqrt: {
      // Kept because looking for the index and the radicand may skip spaces.
      const std::size_t after = pos;
      bool failed = false;
      auto index = parse_optional_bracket(pos, depth, failed);
      if (failed) return std::nullopt;
      auto radicand = required();
      if (radicand) return Atom(Body::Radical{std::move(*radicand), std::move(index)});
      // An index with no radicand cannot be shown as a bare sign, so it fails.
      if (index) return std::nullopt;
      // A bare radical sign; reading goes on right after the command.
      pos = after;
      return Atom(Body::Char{0x221A});
    }
    case Cmd::Surd: {
      auto arg = required();
      if (!arg) return std::nullopt;
      return Atom(Body::Radical{std::move(*arg), std::nullopt});
    }
    case Cmd::Left:
      return parse_delimited(pos, depth);
    case Cmd::Begin: {
      auto atoms = parse_environment(pos, depth);
      if (!atoms) return std::nullopt;
      // An environment yields a list, while this function returns one atom, hence the group.
      return Atom(Body::Group{std::move(*atoms)});
    }
    case Cmd::Stackrel:
    case Cmd::Overset:
    case Cmd::Underset: {
      auto args = two();
      if (!args) return std::nullopt;
      // The first argument is the small one set above or below the second; only underset puts it
      // below.
      return Atom(Body::Stack{std::move(args->first), std::move(args->second), c->cmd == Cmd::Underset});
    }
    case Cmd::Substack: {
      // Unlike other arguments, the rows need braces. The opening one is consumed here because
      // parse_grid_rows_braced reads from inside the group to its closing brace.
      skip_spaces(pos);
      if (at_end(pos) || !at(pos).is(Kind::Open)) return std::nullopt;
      ++pos;
      auto rows = parse_grid_rows_braced(pos, depth);
      if (!rows) return std::nullopt;
      return Atom(Body::Table{{}, std::move(*rows), TableKind::Substack});
    }
    case Cmd::Overbrace:
    case Cmd::Underbrace: {
      auto arg = required();
      if (!arg) return std::nullopt;
      return Atom(Body::Brace{std::move(*arg), c->cmd == Cmd::Underbrace});
    }
    case Cmd::XRightArrow:
    case Cmd::XLeftArrow:
      return parse_extensible_arrow(c->cmd == Cmd::XRightArrow, pos, depth, pending);
    case Cmd::Style: {
      auto arg = required();
      if (!arg) return std::nullopt;
      return Atom(Body::Styled{std::string(name), std::move(*arg)});
    }
  }
  // Each case above returns, so only a Cmd value added without a case would get here, and its
  // command would fail.
  return std::nullopt;
}

}  // namespace velorin::writers::math::parse
