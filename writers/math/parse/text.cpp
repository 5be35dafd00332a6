// Text arguments of math commands (\text and its family, \operatorname,
// environment names, array columns): text-mode conventions, accents, named
// letters, quotes and dashes, and math embedded with $...$, \(...\), \[...\].
#include <algorithm>
#include <map>

#include "ast/unicode.hpp"
#include "writers/math/parse/parser.hpp"

namespace velorin::writers::math::parse {

namespace {

using Kind = Token::Kind;

// Turns the tokens of a text argument or paragraph cell into text, space and math pieces, and
// gives no value when something in it cannot be read as text. read_text_pieces is the main loop:
// it gathers characters in a run, hands commands to read_text_command and `$...$` to
// embedded_math, and all of them add to the same run and piece list. A run becomes a piece through
// finish_text_run, which sets quotes and dashes, so it must be flushed before a piece of another
// kind is added. parse_verbatim_group wraps the loop for one braced group, read_text_cell for a
// cell.
struct AccentForm {
  char accent;  // the control symbol's character (c, u, v for the letter accents)
  char base;
  // Text rather than a single code point: O and o with a cedilla are stored as the letter followed
  // by the combining U+0327.
  std::string_view form;
};

// Each accent over the letters it composes with.
constexpr AccentForm kAccentForms[] = {
    {'"', 'A', "\u00C4"},
    {'"', 'E', "\u00CB"},
    {'"', 'I', "\u00CF"},
    {'"', 'O', "\u00D6"},
    {'"', 'U', "\u00DC"},
    {'"', 'a', "\u00E4"},
    {'"', 'e', "\u00EB"},
    {'"', 'i', "\u00EF"},
    {'"', 'o', "\u00F6"},
    {'"', 'u', "\u00FC"},
    {'\'', 'A', "\u00C1"},
    {'\'', 'C', "\u0106"},
    {'\'', 'E', "\u00C9"},
    {'\'', 'I', "\u00CD"},
    {'\'', 'L', "\u0139"},
    {'\'', 'N', "\u0143"},
    {'\'', 'O', "\u00D3"},
    {'\'', 'R', "\u0154"},
    {'\'', 'S', "\u015A"},
    {'\'', 'U', "\u00DA"},
    {'\'', 'Y', "\u00DD"},
    {'\'', 'Z', "\u0179"},
    {'\'', 'a', "\u00E1"},
    {'\'', 'c', "\u0107"},
    {'\'', 'e', "\u00E9"},
    {'\'', 'i', "\u00ED"},
    {'\'', 'l', "\u013A"},
    {'\'', 'n', "\u0144"},
    {'\'', 'o', "\u00F3"},
    {'\'', 'r', "\u0155"},
    {'\'', 's', "\u015B"},
    {'\'', 'u', "\u00FA"},
    {'\'', 'y', "\u00FD"},
    {'\'', 'z', "\u017A"},
    {'.', 'C', "\u010A"},
    {'.', 'E', "\u0116"},
    {'.', 'G', "\u0120"},
    {'.', 'I', "\u0130"},
    {'.', 'Z', "\u017B"},
    {'.', 'c', "\u010B"},
    {'.', 'e', "\u0117"},
    {'.', 'g', "\u0121"},
    {'.', 'z', "\u017C"},
    {'=', 'A', "\u0100"},
    {'=', 'E', "\u0112"},
    {'=', 'I', "\u012A"},
    {'=', 'O', "\u014C"},
    {'=', 'U', "\u016A"},
    {'=', 'a', "\u0101"},
    {'=', 'e', "\u0113"},
    {'=', 'i', "\u012B"},
    {'=', 'o', "\u014D"},
    {'=', 'u', "\u016B"},
    {'^', 'A', "\u00C2"},
    {'^', 'C', "\u0108"},
    {'^', 'E', "\u00CA"},
    {'^', 'G', "\u011C"},
    {'^', 'H', "\u0124"},
    {'^', 'I', "\u00CE"},
    {'^', 'J', "\u0134"},
    {'^', 'O', "\u00D4"},
    {'^', 'S', "\u015C"},
    {'^', 'U', "\u00DB"},
    {'^', 'W', "\u0174"},
    {'^', 'Y', "\u0176"},
    {'^', 'a', "\u00E2"},
    {'^', 'c', "\u0109"},
    {'^', 'e', "\u00EA"},
    {'^', 'g', "\u011D"},
    {'^', 'h', "\u0125"},
    {'^', 'i', "\u00EE"},
    {'^', 'j', "\u0135"},
    {'^', 'o', "\u00F4"},
    {'^', 's', "\u015D"},
    {'^', 'u', "\u00FB"},
    {'^', 'w', "\u0175"},
    {'^', 'y', "\u0177"},
    {'`', 'A', "\u00C0"},
    {'`', 'E', "\u00C8"},
    {'`', 'I', "\u00CC"},
    {'`', 'O', "\u00D2"},
    {'`', 'U', "\u00D9"},
    {'`', 'a', "\u00E0"},
    {'`', 'e', "\u00E8"},
    {'`', 'i', "\u00EC"},
    {'`', 'o', "\u00F2"},
    {'`', 'u', "\u00F9"},
    {'c', 'C', "\u00C7"},
    {'c', 'E', "\u0228"},
    {'c', 'H', "\u1E28"},
    {'c', 'O', "O\u0327"},
    {'c', 'S', "\u015E"},
    {'c', 'T', "\u0162"},
    {'c', 'c', "\u00E7"},
    {'c', 'e', "\u0229"},
    {'c', 'h', "\u1E29"},
    {'c', 'o', "o\u0327"},
    {'c', 's', "\u015F"},
    {'c', 't', "\u0163"},
    {'u', 'A', "\u0102"},
    {'u', 'E', "\u0114"},
    {'u', 'G', "\u011E"},
    {'u', 'I', "\u012C"},
    {'u', 'O', "\u014E"},
    {'u', 'U', "\u016C"},
    {'u', 'a', "\u0103"},
    {'u', 'e', "\u0115"},
    {'u', 'g', "\u011F"},
    {'u', 'i', "\u012D"},
    {'u', 'o', "\u014F"},
    {'u', 'u', "\u016D"},
    {'v', 'A', "\u01CD"},
    {'v', 'C', "\u010C"},
    {'v', 'D', "\u010E"},
    {'v', 'E', "\u011A"},
    {'v', 'G', "\u01E6"},
    {'v', 'H', "\u021E"},
    {'v', 'I', "\u01CF"},
    {'v', 'K', "\u01E8"},
    {'v', 'L', "\u013D"},
    {'v', 'N', "\u0147"},
    {'v', 'O', "\u01D1"},
    {'v', 'R', "\u0158"},
    {'v', 'S', "\u0160"},
    {'v', 'T', "\u0164"},
    {'v', 'U', "\u01D3"},
    {'v', 'Z', "\u017D"},
    {'v', 'a', "\u01CE"},
    {'v', 'c', "\u010D"},
    {'v', 'd', "\u010F"},
    {'v', 'e', "\u011B"},
    {'v', 'g', "\u01E7"},
    {'v', 'h', "\u021F"},
    {'v', 'i', "\u01D0"},
    {'v', 'j', "\u01F0"},
    {'v', 'k', "\u01E9"},
    {'v', 'l', "\u013E"},
    {'v', 'n', "\u0148"},
    {'v', 'o', "\u01D2"},
    {'v', 'r', "\u0159"},
    {'v', 's', "\u0161"},
    {'v', 't', "\u0165"},
    {'v', 'u', "\u01D4"},
    {'v', 'z', "\u017E"},
    {'~', 'A', "\u00C3"},
    {'~', 'I', "\u0128"},
    {'~', 'N', "\u00D1"},
    {'~', 'O', "\u00D5"},
    {'~', 'U', "\u0168"},
    {'~', 'a', "\u00E3"},
    {'~', 'i', "\u0129"},
    {'~', 'n', "\u00F1"},
    {'~', 'o', "\u00F5"},
    {'~', 'u', "\u0169"},
};

std::optional<std::string_view> accented(char accent, char32_t base) {
  // The table's letter is widened for the comparison instead of the input being narrowed: U+0161
  // cut to one byte would be 0x61 and pass for 'a'.
  for (const AccentForm& f : kAccentForms)
    if (f.accent == accent && static_cast<char32_t>(f.base) == base) return f.form;
  return std::nullopt;
}

// The ASCII letters an accent may be dropped from.
const std::map<char32_t, std::string>& bare_base() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid.
  static const std::map<char32_t, std::string> map = [] {
    std::map<char32_t, std::string> m;
    for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
      m.emplace(static_cast<char32_t>(c), std::string(1, c));
    return m;
  }();
  return map;
}

struct Named {
  std::string_view name;
  std::string_view text;
};

// Searched from the front by whole name, so the order of the rows does not matter. These are
// control words, and read_text_command drops a blank that follows one.
constexpr Named kNamed[] = {
    {"AA", "\u00C5"}, {"AE", "\u00C6"}, {"L", "\u0141"},  {"O", "\u00D8"},  {"OE", "\u0152"},
    {"aa", "\u00E5"}, {"ae", "\u00E6"}, {"l", "\u0142"},  {"o", "\u00F8"},  {"oe", "\u0153"},
    {"quad", "\u2000"}, {"ss", "\u00DF"}, {"textasciicircum", "^"}, {"textasciitilde", "~"},
    {"textbackslash", "\\"},
};

void append_repeated(std::string& out, std::size_t n, std::string_view s) {
  for (std::size_t i = 0; i < n; ++i) out += s;
}

}  // namespace

// The length test comes first: it protects name[0] from an empty name and keeps longer names such
// as \cup or \vec from being taken for \c or \v.
bool is_text_accent_command(std::string_view name) {
  return name.size() == 1 && std::string_view("\"'.=^`cuv~").find(name[0]) != std::string_view::npos;
}

// Works byte by byte on UTF-8. That cannot split a character, because the quote, the backtick and
// the hyphen are ASCII and no byte of a multi-byte sequence equals an ASCII one. With keep_raw the
// run comes back unchanged.
std::string finish_text_run(std::string_view run, bool keep_raw) {
  if (keep_raw) return std::string(run);
  std::string out;
  out.reserve(run.size());
  std::size_t i = 0;
  while (i < run.size()) {
    const char c = run[i];
    if (c != '\'' && c != '`' && c != '-') {
      out += c;
      ++i;
      continue;
    }
    // The whole stretch of equal marks is counted before anything is written, so that the longest
    // forms are taken first. A stretch never reaches across a flush, as each run is finished by
    // itself: `-{}-` stays two hyphens.
    std::size_t n = 0;
    while (i < run.size() && run[i] == c) {
      ++n;
      ++i;
    }
    // Pairs become double quotes and an odd one left over becomes a single quote, so three in a
    // row give U+201D and then U+2019.
    if (c == '\'') {
      append_repeated(out, n / 2, "\u201D");
      if (n % 2) out += "\u2019";
    } else if (c == '`') {
      append_repeated(out, n / 2, "\u201C");
      if (n % 2) out += "\u2018";
    } else {
      // Threes become em dashes and the rest an en dash or a hyphen. Five hyphens give 5 / 3 = 1
      // em dash and 5 % 3 = 2, one en dash; four give an em dash and a hyphen.
      append_repeated(out, n / 3, "\u2014");
      if (n % 3 == 2) out += "\u2013";
      if (n % 3 == 1) out += '-';
    }
  }
  return out;
}

std::string text_pieces_to_string(const std::vector<TextPiece>& pieces) {
  std::string out;
  // Math pieces add nothing to the string. Literal reading makes none, since it refuses `$`, \(
  // and \[, so read_literal loses nothing here.
  for (const TextPiece& p : pieces) {
    if (const auto* t = p.get_if<TextPiece::Text>()) {
      out += t->text;
    } else if (const auto* s = p.get_if<TextPiece::Space>()) {
      // These characters match kChars in read_text_command, where literal reading writes them
      // straight into the run. Change both together, or the same command gives different spaces on
      // the two paths.
      switch (s->space) {
        case TextSpace::Thin: out += "\u2006"; break;
        case TextSpace::Medium: out += "\u2005"; break;
        case TextSpace::NoBreak: out += "\u00A0"; break;
        case TextSpace::Hair: out += "\u200A"; break;
      }
    }
  }
  return out;
}

// Literal mode leaves quotes and hyphens as typed, drops plain blanks and refuses nested braces,
// so the result is one flat string.
std::optional<std::string> Parser::read_literal(std::size_t& pos) {
  auto pieces = parse_verbatim_group(pos, true);
  if (!pieces) return std::nullopt;
  return text_pieces_to_string(*pieces);
}

// Math between the opener at pos and the closer at `close`, read as a
// formula of its own.
bool Parser::embedded_math(std::size_t& pos, std::size_t close, std::vector<TextPiece>& pieces, std::string& run,
                           bool literal) {
  // The text before the formula has to become a piece first, or it would end up after the math.
  if (!run.empty()) {
    pieces.push_back(TextPiece{TextPiece::Text{finish_text_run(run, literal)}});
    run.clear();
  }
  const std::size_t outer_end = end_;
  // Narrowing end_ makes the closer look like the end of input to parse_atoms. The old end is put
  // back before the result is tested, so a failed formula leaves the parser's range intact.
  end_ = close;
  std::size_t p = pos + 1;
  auto atoms = parse_atoms(p, 0, false);
  end_ = outer_end;
  // The formula must use up every token before the closer. For `$x$` with its opener at 4 and
  // closer at 6, parsing starts at 5 and has to stop at 6; pos then becomes 7.
  if (!atoms || p != close) return false;
  pieces.push_back(TextPiece{TextPiece::Math{std::move(*atoms)}});
  pos = close + 1;
  return true;
}

// A command inside a text argument, at pos.
bool Parser::read_text_command(std::string_view name, std::size_t& pos, bool literal,
                               std::vector<TextPiece>& pieces, std::string& run) {
  // Kept because embedded_math expects the position of the opener itself, while pos moves past the
  // command at once. On failure pos is not put back; read_text_pieces passes its own working
  // position, so its caller does not see this.
  const std::size_t at_command = pos;
  ++pos;
  // Drops at most one Space token.
  auto skip_blank = [&] {
    if (!at_end(pos) && at(pos).is(Kind::Space)) ++pos;
  };
  auto flush = [&] {
    if (!run.empty()) {
      pieces.push_back(TextPiece{TextPiece::Text{finish_text_run(run, literal)}});
      run.clear();
    }
  };
  if (name == "ldots") {
    run += "\u2026";
    skip_blank();
    return true;
  }
  // A control symbol keeps the space after it (`50\% off`).
  if (name.size() == 1 && std::string_view("#$%&_{}").find(name[0]) != std::string_view::npos) {
    run += name;
    return true;
  }
  if (name.size() == 1 && std::string_view(",;:!").find(name[0]) != std::string_view::npos) {
    // Both arrays follow the order of the characters in ",;:!", so `\;` has index 1 and gives
    // Medium, or U+2005 in literal mode. A new spacing command needs an entry at the same place in
    // all of them.
    static constexpr TextSpace kSpaces[] = {TextSpace::Thin, TextSpace::Medium, TextSpace::NoBreak, TextSpace::Hair};
    static constexpr std::string_view kChars[] = {"\u2006", "\u2005", "\u00A0", "\u200A"};
    const std::size_t i = std::string_view(",;:!").find(name[0]);
    if (literal) {
      run += kChars[i];
      skip_blank();
    } else {
      flush();
      pieces.push_back(TextPiece{TextPiece::Space{kSpaces[i]}});
    }
    return true;
  }
  if (name == " ") {
    // Literal reading discards ordinary blanks, so a control space is written as a no-break space
    // there.
    run += literal ? "\u00A0" : " ";
    skip_blank();
    return true;
  }
  // Literal text accepts nothing but the commands handled above. Math, accents and named letters
  // below this point make it fail.
  if (literal) return false;
  if (name == "(" || name == "[") {
    const std::string_view closer = name == "(" ? ")" : "]";
    // Takes the first matching closer, whatever braces lie between. Each token looked at is
    // charged, and a refused charge fails the command.
    for (std::size_t i = pos; i < end_; ++i) {
      if (!charge()) return false;
      if (at(i).is(Kind::Command) && text(at(i)) == closer) {
        pos = at_command;
        return embedded_math(pos, i, pieces, run, literal);
      }
    }
    return false;
  }
  if (is_text_accent_command(name)) {
    skip_blank();
    if (at_end(pos)) return false;
    const Token t = at(pos);
    if (t.is(Kind::Command) && (text(t) == "i" || text(t) == "j")) {
      run += '\\';
      run += text(t);
      ++pos;
      return true;
    }
    // The base is a bare character or a group holding exactly one, so `\'e` and `\'{e}` read
    // alike. An empty or longer group fails, and the check against end_ keeps the look ahead
    // inside the current range.
    char32_t base;
    if (t.is(Kind::Char)) {
      base = t.ch();
      ++pos;
    } else if (t.is(Kind::Open) && pos + 2 < end_ && at(pos + 1).is(Kind::Char) && at(pos + 2).is(Kind::Close)) {
      base = at(pos + 1).ch();
      pos += 3;
    } else {
      return false;
    }
    if (auto form = accented(name[0], base)) {
      run += *form;
      return true;
    }
    // With no composed form the accent is dropped if the base is an ASCII letter: `\"y` has no row
    // in kAccentForms and gives a plain y. With another base the command fails, so that no mark is
    // lost from a character the tables do not know.
    const auto& bare = bare_base();
    auto it = bare.find(base);
    if (it == bare.end()) return false;
    run += it->second;
    return true;
  }
  for (const Named& n : kNamed) {
    if (n.name == name) {
      run += n.text;
      skip_blank();
      return true;
    }
  }
  return false;
}

std::optional<std::vector<TextPiece>> Parser::parse_verbatim_group(std::size_t& pos, bool literal) {
  skip_spaces(pos);
  // An opening brace that is the last token in range cannot hold a group, so it is refused along
  // with a missing one.
  if (at_end(pos) || !at(pos).is(Kind::Open) || pos + 1 >= end_) return std::nullopt;
  // Reading goes on in a copy and pos moves past the closing brace only on success. After a
  // failure pos is no further than the opening brace.
  std::size_t p = pos + 1;
  auto pieces = read_text_pieces(p, literal, false);
  if (pieces) pos = p;
  return pieces;
}

// A paragraph cell, up to the `&`, `\\` or `\end` that ends it: text runs
// and the text commands among them (`\textbf{Case 1:} if`), each a text
// atom of its own.
std::optional<Atoms> Parser::read_text_cell(std::size_t& pos) {
  skip_spaces(pos);
  Atoms out;
  // Each round reads plain text and then at most one text command. `\textbf{Case 1:} if &` gives
  // no plain text at first, then the textbf atom, then a text atom \" if \", and stops at the `&`.
  for (;;) {
    auto pieces = read_text_pieces(pos, false, true);
    if (!pieces) return std::nullopt;
    if (!pieces->empty()) out.push_back(Atom(Body::Text{"text", std::move(*pieces)}));
    if (at_end(pos) || !at(pos).is(Kind::Command) || !is_text_command(text(at(pos))) ||
        text(at(pos)) == "operatorname")
      break;
    std::string command(text(at(pos)));
    ++pos;
    auto inner = parse_verbatim_group(pos, false);
    if (!inner) return std::nullopt;
    out.push_back(Atom(Body::Text{std::move(command), std::move(*inner)}));
  }
  // The cell's trailing space is dropped, as TeX drops it.
  while (!out.empty()) {
    // Every atom pushed above has a Body::Text, which is what makes this access valid.
    auto& pieces = out.back().body.as<Body::Text>().pieces;
    while (!pieces.empty()) {
      auto* t = pieces.back().get_if<TextPiece::Text>();
      // Trimming stops at a space command or a formula, since those were asked for. Text pieces
      // that were or become empty are removed, and the search goes on in the piece before.
      if (!t) break;
      while (!t->text.empty() && t->text.back() == ' ') t->text.pop_back();
      if (!t->text.empty()) break;
      pieces.pop_back();
    }
    if (!pieces.empty()) break;
    // An atom left without pieces goes too, and the one before it is trimmed in turn. A cell of
    // blanks alone therefore gives an empty list, not a failure.
    out.pop_back();
  }
  return out;
}

// Text from pos up to the closing brace of the group (consumed), or, for a
// cell, up to the `&`, `\\`, `\end` or text command that ends it (not
// consumed).
std::optional<std::vector<TextPiece>> Parser::read_text_pieces(std::size_t& pos, bool literal, bool cell) {
  // All reading moves p; pos is written only where pieces are returned, so a failed read leaves
  // the caller's position alone.
  std::size_t p = pos;
  std::vector<TextPiece> pieces;
  std::string run;
  // Piece counts where the open nested groups began: nesting is followed
  // with this list, not with recursion.
  std::vector<std::size_t> opens;
  auto flush = [&] {
    if (!run.empty()) {
      pieces.push_back(TextPiece{TextPiece::Text{finish_text_run(run, literal)}});
      run.clear();
    }
  };
  for (;;) {
    // Running out of tokens is a failure in both modes: a group needs its closing brace and a cell
    // needs something that ends it.
    if (at_end(p) || !charge()) return std::nullopt;
    const Token t = at(p);
    // Inside nested braces these tokens do not end the cell. \operatorname is left out on purpose
    // of the test: it goes on to read_text_command, which does not know it, and the cell fails as
    // text.
    if (cell && opens.empty() &&
        (t.is_char('&') || (t.is(Kind::Command) && (text(t) == "\\" || text(t) == "end" ||
                                                     (is_text_command(text(t)) && text(t) != "operatorname"))))) {
      flush();
      pos = p;
      return pieces;
    }
    switch (t.kind) {
      case Kind::Close:
        // A closing brace with no opener in this cell is not part of the cell's text.
        if (cell && opens.empty()) return std::nullopt;
        flush();
        ++p;
        if (opens.empty()) {
          pos = p;
          return pieces;
        }
        // A group that added nothing still leaves an empty text piece. In `a{}b` the count is 1 at
        // both braces, so the result is a, an empty piece and b.
        if (pieces.size() == opens.back()) pieces.push_back(TextPiece{TextPiece::Text{}});
        opens.pop_back();
        continue;
      case Kind::Space:
        if (!literal) run += ' ';
        ++p;
        continue;
      case Kind::Number:
        run += text(t);
        ++p;
        continue;
      case Kind::Sub:
      case Kind::Sup:
        // Scripts belong to math: a cell with them is read as math.
        if (cell) return std::nullopt;
        run += t.is(Kind::Sub) ? '_' : '^';
        ++p;
        continue;
      case Kind::Open:
        if (literal) return std::nullopt;
        flush();
        opens.push_back(pieces.size());
        ++p;
        continue;
      case Kind::Command:
        if (!read_text_command(text(t), p, literal, pieces, run)) return std::nullopt;
        continue;
      case Kind::Char:
        break;
    }
    const char32_t ch = t.ch();
    if (ch == '~') {
      run += "\u00A0";
      ++p;
      continue;
    }
    // Literal text refuses these three, while an apostrophe or hyphen passes. Otherwise the double
    // quote and backtick fall through and join the run as ordinary characters.
    if (ch == '$' || ch == '"' || ch == '`') {
      if (literal) return std::nullopt;
      if (ch == '$') {
        // The next `$` character closes the formula, even inside braces. An escaped `\$` is a
        // command token and does not count.
        std::size_t close = p + 1;
        while (close < end_ && !at(close).is_char('$')) {
          if (!charge()) return std::nullopt;
          ++close;
        }
        if (close >= end_ || !embedded_math(p, close, pieces, run, literal)) return std::nullopt;
        continue;
      }
    }
    unicode::append_utf8(run, ch);
    ++p;
  }
}

}  // namespace velorin::writers::math::parse
