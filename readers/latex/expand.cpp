// User macros: definitions, expansion as pushed input frames, and the raw
// argument readers every part of the reader uses.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/roman.hpp"
#include "ast/unicode.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex {

using core::extensions::Extension;
using support::is_ascii_letter;

std::optional<std::u32string> Parser::read_group_raw(PieceBounds* bounds) {
  if (!argument_follows('{')) {
    skip_spaces_tabs();
    return std::nullopt;
  }
  bump();
  std::u32string out;
  std::size_t depth = 1;
  PieceTracker pieces{*this, bounds};
  while (true) {
    pieces.note(out.size());
    char32_t c = bump();
    if (c == kNone) break;
    if (c == '\\') {
      out.push_back(c);
      pieces.note(out.size());
      char32_t d = bump();
      if (d == kNone) break;
      out.push_back(d);
    } else if (c == '{') {
      out.push_back(c);
      ++depth;
    } else if (c == '}') {
      if (depth == 1) break;
      out.push_back(c);
      --depth;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// Whether the line feed at the frame's read position starts a blank line of
// one piece of its text: an argument's line end and the body's after it
// make none.
bool starts_blank_line(const Frame& f) {
  std::size_t k = f.pos + 1;
  while (k < f.chars.size() && (f.chars[k] == ' ' || f.chars[k] == '\t' || f.chars[k] == '\r')) ++k;
  return k < f.chars.size() && f.chars[k] == '\n' && f.piece_at(k) == f.piece_at(f.pos);
}

}  // namespace

std::optional<std::u32string> Parser::read_optional_raw(PieceBounds* bounds) {
  if (peek(0) != '[') return std::nullopt;
  bump();
  std::u32string out;
  std::size_t depth = 0;
  PieceTracker pieces{*this, bounds};
  while (true) {
    pieces.note(out.size());
    // An argument left open ends where the paragraph or the group around
    // it does: the text after it is still read.
    char32_t c = peek(0);
    if (c == kNone || (c == '}' && depth == 0) || (c == '\n' && starts_blank_line(reading_frame()))) break;
    bump();
    if (c == ']' && depth == 0) break;
    out.push_back(c);
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == '\\' && peek(0) != kNone && peek(0) != '\n') {
      // A control symbol ("\}", "\{", "\]") is text: it neither ends the
      // argument nor counts as a brace.
      pieces.note(out.size());
      out.push_back(bump());
    }
  }
  return out;
}

std::optional<std::string> Parser::take_defined_name() {
  skip_spaces_tabs();
  char32_t c = peek(0);
  if (c == '{') {
    auto raw = read_group_raw();
    if (!raw) return std::nullopt;
    // "{\\}" names the control symbol "\\" as the unbraced form does.
    std::u32string name = support::trim_ws(*raw);
    std::size_t i = !name.empty() && name[0] == '\\' ? 1 : 0;
    return support::utf8(std::u32string_view(name).substr(i));
  }
  if (c == '\\' && !at_control_word_start()) {
    // A control symbol (\renewcommand\"{\verb"}): its one character is the name.
    bump();
    std::string name;
    if (!at_end()) support::append(name, bump());
    return name;
  }
  if (c == '\\') {
    std::string word = consume_control_word();
    if (word != "csname") return word;
    // "\expandafter\def\csname name\endcsname": the name up to \endcsname
    // on its line, the document's macros in it expanded. One built by other
    // commands is not known: empty, so that nothing is defined.
    std::u32string written;
    while (!at_end() && peek(0) != '\n' && !at_control_word("endcsname")) written.push_back(bump());
    if (!at_control_word("endcsname")) return std::string();
    consume_control_word();
    return name_from_text(written);
  }
  return std::nullopt;
}

namespace {

// Where the brace group opened at or after `k` ends: the "}" matching the
// first "{", none when the text ends first. Control symbols ("\{") count
// for no brace.
std::optional<std::size_t> group_end(std::u32string_view text, std::size_t k) {
  std::size_t depth = 0;
  for (; k < text.size(); ++k) {
    char32_t c = text[k];
    if (c == '\\') ++k;
    else if (c == '{') ++depth;
    else if (c == '}' && depth > 0 && --depth == 0) return k;
  }
  return std::nullopt;
}

// The parameter count of a bracket argument: an unsigned decimal, optionally
// signed "+", white space around it allowed; anything else is 0.
std::uint32_t parse_count(std::u32string_view raw) {
  std::u32string t = support::trim_ws(raw);
  std::size_t i = 0;
  if (i < t.size() && t[i] == '+') ++i;
  if (i == t.size()) return 0;
  std::uint64_t n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    n = n * 10 + (t[i] - '0');
    if (n > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

// A body that changes how characters are read (category and case codes,
// re-reading text) works on the text after the macro, which the reader
// reads as it stands. The assignments themselves would show as stray
// characters and raw code, so they go; the rest of the body stays, with the
// delimiters it opens ("$$\begingroup\catcode`\{=12 ...") and the
// arguments it sets.
std::u32string without_category_tricks(std::u32string body) {
  std::u32string out;
  out.reserve(body.size());
  std::size_t i = 0, n = body.size(), plain_until = 0;
  auto at_word = [&](std::size_t k, std::string_view w) {
    if (k >= n || body[k] != '\\' || n - k - 1 < w.size()) return false;
    for (std::size_t j = 0; j < w.size(); ++j)
      if (body[k + 1 + j] != static_cast<unsigned char>(w[j])) return false;
    std::size_t after = k + 1 + w.size();
    return after >= n || !(support::is_ascii_letter(body[after]) || body[after] == '@');
  };
  auto skip_spaces = [&](std::size_t k) {
    while (k < n && (body[k] == ' ' || body[k] == '\t' || body[k] == '\n')) ++k;
    return k;
  };
  // One character's code: "`\x", "`x", a decimal or a "\"hex number.
  auto skip_code = [&](std::size_t k) {
    if (k < n && body[k] == '`') {
      ++k;
      // "`#1": the character an argument names.
      if (k + 1 < n && body[k] == '#' && body[k + 1] >= '1' && body[k + 1] <= '9') return k + 2;
      if (k < n && body[k] == '\\') ++k;
      return k < n ? k + 1 : k;
    }
    if (at_word(k, "active")) return k + 7;
    if (k < n && body[k] == '"') {
      ++k;
      while (k < n && ((body[k] >= '0' && body[k] <= '9') || (body[k] >= 'A' && body[k] <= 'F'))) ++k;
      return k;
    }
    while (k < n && body[k] >= '0' && body[k] <= '9') ++k;
    return k;
  };
  // A character after \@makeother: "\x" or "x".
  auto skip_char = [&](std::size_t k) {
    if (k < n && body[k] == '\\' && k + 1 < n && !support::is_ascii_letter(body[k + 1])) return k + 2;
    if (k < n && body[k] != '\\' && body[k] != '{' && body[k] != '}') return k + 1;
    return k;
  };
  while (i < n) {
    if (body[i] != '\\') {
      out.push_back(body[i++]);
      continue;
    }
    bool matched = false;
    for (std::string_view code : {"catcode", "lccode", "uccode"}) {
      if (!at_word(i, code)) continue;
      std::size_t k = skip_code(skip_spaces(i + 1 + code.size()));
      k = skip_spaces(k);
      if (k < n && body[k] == '=') k = skip_spaces(k + 1);
      k = skip_code(k);
      if (k < n && body[k] == ' ') ++k;
      i = k;
      matched = true;
      break;
    }
    if (matched) continue;
    // "\let\do\@makeother\dospecials", the usual way to make all the
    // special characters ordinary.
    if (at_word(i, "let")) {
      std::size_t k = skip_spaces(i + 4);
      if (at_word(k, "do")) {
        k = skip_spaces(k + 3);
        if (k < n && body[k] == '=') k = skip_spaces(k + 1);
        if (at_word(k, "@makeother")) {
          i = k + 11;
          continue;
        }
      }
    }
    // "\lowercase{\endgroup\def~{...}}" defines the character just made
    // active: a definition of nothing the reader reads.
    // (A group found without one holds none deeper in: it is scanned once.)
    if (i >= plain_until && (at_word(i, "lowercase") || at_word(i, "uppercase"))) {
      std::size_t k = skip_spaces(i + 10), e = group_end(body, k).value_or(n);
      if (k < n && body[k] == '{' && e < n) {
        std::u32string_view group(body.data() + k, e + 1 - k);
        if (support::has_command(group, "def") || support::has_command(group, "let")) {
          i = e + 1;
          continue;
        }
      }
      plain_until = e;
    }
    if (at_word(i, "@makeother")) {
      i = skip_char(skip_spaces(i + 11));
      continue;
    }
    if (at_word(i, "dospecials") || at_word(i, "scantokens")) {
      i += 11;
      continue;
    }
    // Any other control sequence is copied whole: "\\catcode" is not one.
    out.push_back(body[i++]);
    if (i < n) out.push_back(body[i++]);
  }
  return out;
}

}  // namespace

std::optional<ast::Blocks> Parser::parse_macro_definition(const std::string& command) {
  std::u32string source;
  bool keep_raw = !has(Extension::latex_macros);
  if (keep_raw) recorder_ = &source;
  consume_control_word();
  read_definition(command);
  recorder_ = nullptr;
  ast::Blocks out;
  if (keep_raw) out.push_back(ast::Block::raw_block("latex", support::utf8(source)));
  return out;
}

std::optional<std::u32string> Parser::define_in_text(const std::string& command) {
  std::u32string source = U"\\";
  for (char ch : command) source.push_back(static_cast<unsigned char>(ch));
  bool keep_raw = !has(Extension::latex_macros);
  if (keep_raw) recorder_ = &source;
  read_definition(command);
  recorder_ = nullptr;
  if (!keep_raw) return std::nullopt;
  return source;
}

void Parser::read_definition(const std::string& command) {
  // Whether the definition's command was the document's own text, not one
  // a macro's expansion gave.
  // (Reading pops an expansion only when the next character is taken.)
  bool own_text = frames_.size() == 1;
  // Where the definition's command ended: a \protected before it marks it.
  std::uint64_t definition_at = consumed_;
  if (peek(0) == '*') bump();
  if (support::one_of(command, "def", "gdef", "edef", "xdef", "@namedef")) {
    // "\@namedef{name}": the group is the name's text, macros in it
    // expanded, as between \csname and \endcsname.
    std::optional<std::string> name;
    skip_spaces_tabs();
    if (command == "@namedef" && peek(0) == '{') name = name_from_text(read_group_raw().value_or(U""));
    else name = take_defined_name();
    if (name) {
      std::uint32_t params = 0;
      std::u32string delimiter;
      // The text after each parameter, as written.
      std::vector<std::u32string> after;
      bool brace_delimited = false;
      skip_spaces_tabs();
      while (true) {
        char32_t c = peek(0);
        if (c == kNone || c == '{') break;
        bump();
        if (c == '#') {
          // "#{": the last parameter runs up to a brace, which stays to
          // open the text.
          if (peek(0) == '{') {
            brace_delimited = params > 0;
            continue;
          }
          bump();
          ++params;
          after.emplace_back();
        } else if (params == 0) {
          delimiter.push_back(c);
        } else {
          after.back().push_back(c);
        }
      }
      Macro m;
      m.delimiter = std::move(delimiter);
      m.brace_delimited = brace_delimited;
      bool at = at_is_letter();
      for (const std::u32string& a : after)
        if (!a.empty()) {
          m.delimiters.resize(after.size());
          break;
        }
      for (std::size_t i = 0; i < m.delimiters.size(); ++i) m.delimiters[i] = support::folded_delimiter(after[i], at);
      m.at_letter = at;
      m.body = without_category_tricks(read_group_raw().value_or(U""));
      if (command == "edef" || command == "xdef") {
        // Past its budget the text is stored as written, less the macro's
        // mentions of itself: a partial copy could still name the macro,
        // and a name that calls itself would loop.
        std::string_view self = control_symbol(*name) ? "" : *name;
        auto expanded = expand_when_defined(m.body, self, &m.flat);
        if (expanded) m.body = std::move(*expanded);
        else m.body = without_mentions_of(m.body, self);
      } else {
        m.flat = m.body.find(U'\\') == std::u32string::npos;
      }
      m.params = params;
      m.protected_def = protected_def_at_ == definition_at;
      // A control symbol keeps the reader's meaning: plain TeX's macro files
      // define them with primitives ("\accent") and delimited parameters
      // the reader does not follow.
      if (!name->empty() && !control_symbol(*name)) define_macro(std::move(*name), std::move(m));
    }
  } else if (command == "let") {
    auto name = take_defined_name();
    // "\let\a = \b": blanks may stand around the "=".
    if (peek(0) == '=') {
      bump();
      skip_spaces_tabs();
    }
    if (at_control_word_start()) {
      bool at = at_is_letter();
      std::string target = consume_control_word();
      // A "\let" inside a macro's text copies nothing: the loops of plain TeX
      // ("\let\next\dolist ... \next") would run over the rest of the
      // document, as the reader does not follow their tests.
      if (own_text && !expanded_text_ && name && !name->empty() && !control_symbol(*name))
        let_macro(std::move(*name), target, at);
    } else if (peek(0) == '\\' && peek(1) != kNone) {
      // A control symbol: the backslash and its one character.
      bump();
      bump();
    }
  } else if (command == "newenvironment" || command == "renewenvironment") {
    // Real files put the parts on lines of their own.
    skip_argument_gap();
    std::optional<std::u32string> name;
    if (peek(0) == '{') {
      name = read_group_raw();
    } else if (char32_t c = peek(0); c != kNone && c != '\\' && c != '}' && c != '%' && c != '[') {
      // Unbraced, the name is the one character after the command.
      name.emplace(1, bump());
    }
    Macro begin, end;
    skip_argument_gap();
    if (auto count = read_optional_raw()) {
      begin.params = parse_count(*count);
      skip_argument_gap();
    }
    begin.default_arg = read_optional_raw();
    begin.at_letter = end.at_letter = at_is_letter();
    skip_argument_gap();
    begin.body = without_category_tricks(read_group_raw().value_or(U""));
    skip_argument_gap();
    end.body = without_category_tricks(read_group_raw().value_or(U""));
    std::u32string trimmed = name ? support::trim_ws(*name) : U"";
    if (!trimmed.empty()) {
      define_macro(environment_key(trimmed, false), std::move(begin));
      define_macro(environment_key(trimmed, true), std::move(end));
    }
  } else if (auto name = take_defined_name()) {
    Macro m;
    if (auto count = read_optional_raw()) m.params = parse_count(*count);
    m.default_arg = read_optional_raw();
    m.at_letter = at_is_letter();
    m.body = without_category_tricks(read_group_raw().value_or(U""));
    // A provided command is defined only where the name means nothing yet:
    // "\providecommand*{\href}[2]{#2}", written for documents without
    // links, leaves the reader's own links alone, and a document's earlier
    // definition stands.
    bool provided = command == "providecommand" && !name->empty() && is_defined(*name);
    if (!name->empty() && !provided) define_macro(std::move(*name), std::move(m));
  }
}

namespace {

// A length as TeX's \the writes it: points with the fewest decimals that
// give back the same scaled value, at least one.
std::u32string points_written(double pt) {
  constexpr std::int64_t kUnity = 65536;
  std::int64_t sp = std::llround(pt * kUnity);
  std::string out;
  if (sp < 0) {
    out.push_back('-');
    sp = -sp;
  }
  out += std::to_string(sp / kUnity);
  out.push_back('.');
  std::int64_t rest = 10 * (sp % kUnity) + 5;
  std::int64_t delta = 10;
  do {
    if (delta > kUnity) rest += 0x8000 - 50000;
    out.push_back(static_cast<char>('0' + rest / kUnity));
    rest = 10 * (rest % kUnity);
    delta *= 10;
  } while (rest > delta);
  out += "pt";
  return support::utf32(out);
}

}  // namespace

std::optional<std::pair<std::u32string, std::size_t>> Parser::value_written(const std::u32string& text, std::size_t i,
                                                                           std::size_t e, std::size_t after) {
  bool at = at_is_letter();
  std::u32string_view word(text.data() + i + 1, e - i - 1);
  auto braced = [&](std::size_t j) -> std::optional<std::pair<std::string, std::size_t>> {
    while (j < text.size() && text[j] == ' ') ++j;
    if (j >= text.size() || text[j] != '{') return std::nullopt;
    // A counter's name is short: the look for its end stops soon, so that
    // many unclosed groups do not each scan the rest of the text.
    std::size_t close = j + 1, stop = std::min(text.size(), j + 258);
    while (close < stop && text[close] != '}') ++close;
    if (close >= stop) return std::nullopt;
    return std::pair(support::utf8(support::trim_ws(std::u32string_view(text).substr(j + 1, close - j - 1))), close + 1);
  };
  auto counter = [&](std::string_view name, bool printed, std::size_t end)
      -> std::optional<std::pair<std::u32string, std::size_t>> {
    auto v = counter_value(name, printed);
    if (!v) return std::nullopt;
    return std::pair(support::utf32(std::to_string(*v)), end);
  };
  std::string w = support::utf8(word);
  if (find_macro(w)) return std::nullopt;
  if (w == "arabic") {
    if (auto name = braced(after)) return counter(name->first, false, name->second);
    return std::nullopt;
  }
  if (w.size() > 3 && w.starts_with("the") && w != "the") return counter(std::string_view(w).substr(3), true, e);
  if (w != "the" && w != "number") return std::nullopt;
  // The register after it.
  std::size_t j = after;
  if (j >= text.size() || text[j] != '\\') return std::nullopt;
  std::size_t k = j + 1;
  while (k < text.size() && support::is_name_letter(text[k], at)) ++k;
  std::string reg = support::utf8(std::u32string_view(text).substr(j + 1, k - j - 1));
  std::size_t end = k;
  while (end < text.size() && text[end] == ' ') ++end;
  if (reg.empty() || find_macro(reg)) return std::nullopt;
  if (reg == "value") {
    if (auto name = braced(k)) return counter(name->first, false, name->second);
    return std::nullopt;
  }
  if (reg.starts_with("c@")) return counter(std::string_view(reg).substr(2), false, end);
  if (auto len = length_value(reg)) {
    if (w == "the") return std::pair(points_written(*len), end);
    return std::pair(support::utf32(std::to_string(std::llround(*len * 65536))), end);
  }
  return std::nullopt;
}

std::optional<std::pair<std::vector<std::u32string>, std::size_t>> Parser::arguments_written(
    const Macro& m, const std::u32string& text, std::size_t j) {
  std::vector<std::u32string> args;
  // Text a call must match stays as written too.
  if (m.patterned()) return std::nullopt;
  bool at = at_is_letter();
  for (std::uint32_t n = 0; n < m.params; ++n) {
    // Blanks and comments (with their line end) stand between arguments.
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '%')) {
      if (text[j] == '%')
        while (j < text.size() && text[j] != '\n') ++j;
      ++j;
    }
    // An argument past this text's end lies in the text around it, which
    // the copy does not reach: the call stays as written.
    if (j >= text.size()) return std::nullopt;
    if (text[j] == '{') {
      auto close = group_end(text, j);
      if (!close) return std::nullopt;
      args.emplace_back(text, j + 1, *close - j - 1);
      j = *close + 1;
    } else if (text[j] == '\\') {
      std::size_t k = j + 1;
      while (k < text.size() && support::is_name_letter(text[k], at)) ++k;
      if (k == j + 1) k = std::min(k + 1, text.size());
      args.emplace_back(text, j, k - j);
      j = k;
    } else if (text[j] == '#' && j + 1 < text.size()) {
      // A parameter of the macro being defined ("#1") or a doubled "#":
      // one token, filled in when that macro is called.
      args.emplace_back(text, j, 2);
      j += 2;
    } else {
      args.emplace_back(1, text[j++]);
    }
  }
  return std::pair(std::move(args), j);
}

// The text \edef and \xdef store: the document's macros without
// arguments replaced by their text as it stands now, at any depth
// ("\xdef\list{\list,item}" appends to the list), a "\let" copy of the
// reader's own command by that command, the token after \noexpand and the
// group after \unexpanded kept as written, and "\string\a" as the
// characters it prints. The macro being defined never names itself in its
// text: undefined or not expandable it is dropped, as TeX drops an
// undefined name after its error. Copies are charged to a budget of their
// own; past it nothing is returned.
std::optional<std::u32string> Parser::expand_when_defined(const std::u32string& body, std::string_view defined,
                                                          bool* flat) {
  std::u32string out;
  bool out_flat = true;
  // The old text of the macro being defined when it was taken over whole
  // (its place and length in `out`): other mentions copy it from there.
  std::optional<std::pair<std::size_t, std::size_t>> self_taken;
  // The texts still to copy, innermost last, each with its read position.
  std::vector<std::pair<std::u32string, std::size_t>> texts;
  texts.emplace_back(body, 0);
  bool at = at_is_letter();
  Budget& b = budget();
  // This definition's copies: a run-out is charged apart from the copies
  // stored, so one long text does not leave later definitions unexpanded.
  std::uint64_t spent = 0;
  std::uint64_t limit = b.pushed_cap - std::min(b.pushed_cap, std::max(b.copied_when_defined, b.wasted_when_defined));
  auto charge = [&](std::uint64_t n) { return (spent += n) <= limit; };
  auto run_out = [&]() -> std::optional<std::u32string> {
    b.wasted_when_defined += spent;
    return std::nullopt;
  };
  auto skip_delimiter = [](const Macro& m, const std::u32string& t, std::size_t j) {
    return !m.delimiter.empty() && t.compare(j, m.delimiter.size(), m.delimiter) == 0 ? j + m.delimiter.size() : j;
  };
  auto name_end = [&](const std::u32string& t, std::size_t i) {
    std::size_t e = i + 1;
    while (e < t.size() && support::is_name_letter(t[e], at)) ++e;
    // A control symbol is its one character.
    return e == i + 1 && e < t.size() ? e + 1 : e;
  };
  // The next token of the text: a control sequence or one character.
  auto token_end = [&](const std::u32string& t, std::size_t j) {
    return j < t.size() && t[j] == '\\' ? name_end(t, j) : std::min(j + 1, t.size());
  };
  auto skip_blanks = [](const std::u32string& t, std::size_t j) {
    while (j < t.size() && t[j] == ' ') ++j;
    return j;
  };
  auto append_written = [&](std::u32string_view piece) {
    if (piece.find(U'\\') != std::u32string_view::npos) out_flat = false;
    out.append(piece);
  };
  while (!texts.empty()) {
    auto& [text, i] = texts.back();
    if (i >= text.size()) {
      texts.pop_back();
      continue;
    }
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t e = name_end(text, i);
    std::u32string_view word(text.data() + i + 1, e - i - 1);
    // The blanks after a control word end it.
    std::size_t after = !word.empty() && support::is_name_letter(word.back(), at) ? skip_blanks(text, e) : e;
    auto is_defined_name = [&](std::u32string_view w) {
      return !defined.empty() && support::utf8(w) == defined;
    };
    if (word == U"noexpand" || word == U"string") {
      std::size_t j = skip_blanks(text, e);
      std::size_t k = token_end(text, j);
      std::u32string_view token(text.data() + j, k - j);
      i = k;
      if (word == U"string") {
        // The characters as text: a special one escaped, so that the stored
        // text prints it rather than opening a group or a comment.
        for (char32_t c : token) {
          if (c == '\\') append_written(U"\\textbackslash{}");
          else if (c == '~') append_written(U"\\textasciitilde{}");
          else if (c == '^') append_written(U"\\textasciicircum{}");
          else if (std::u32string_view(U"%{}&#$_").find(c) != std::u32string_view::npos) append_written(std::u32string{U'\\', c});
          else out.push_back(c);
        }
      } else if (!(token.size() > 1 && token[0] == '\\' && is_defined_name(token.substr(1)))) {
        append_written(token);
      }
      continue;
    }
    if (word == U"unexpanded" && after < text.size() && text[after] == '{') {
      std::size_t depth = 0, k = after;
      for (; k < text.size(); ++k) {
        if (text[k] == '\\') ++k;
        else if (text[k] == '{') ++depth;
        else if (text[k] == '}' && --depth == 0) break;
      }
      append_written(std::u32string_view(text).substr(after + 1, std::min(k, text.size()) - after - 1));
      i = std::min(k + 1, text.size());
      continue;
    }
    // A register's value as TeX writes it: "\the\value{c}", "\number\c@c",
    // "\the\len", "\arabic{c}", "\thec"; what the reader does not know
    // stays as written.
    if (auto value = value_written(text, i, e, after)) {
      append_written(value->first);
      i = value->second;
      continue;
    }
    // "\csname name\endcsname" stands for the command of that name; one
    // the reader cannot name, or that means nothing, is dropped (TeX makes
    // it \relax).
    std::string built;
    if (word == U"csname") {
      // The look for its end is charged, and names made inside names nest
      // a few levels only: a macro naming itself there would not end.
      std::size_t close = text.find(U"\\endcsname", after);
      if (!charge((close == std::u32string::npos ? text.size() : close) - after)) return run_out();
      if (close == std::u32string::npos || csname_depth_ >= kMaxCsnameDepth) {
        append_written(std::u32string_view(text).substr(i, e - i));
        i = e;
        continue;
      }
      // The name's copies count as this text's too.
      std::uint64_t before = b.copied_when_defined + b.wasted_when_defined;
      ++csname_depth_;
      built = name_from_text(text.substr(after, close - after));
      --csname_depth_;
      if (!charge(b.copied_when_defined + b.wasted_when_defined - before)) return run_out();
      e = close + 10;
      after = skip_blanks(text, e);
      if (built.empty() || (!find_macro(built) && !is_defined(built))) {
        i = e;
        continue;
      }
      std::u32string_view next = std::u32string_view(text).substr(e, 1);
      bool letters = std::all_of(built.begin(), built.end(), [&](char ch) { return support::is_name_letter(static_cast<unsigned char>(ch), at); });
      if (!find_macro(built)) {
        if (!letters) {
          i = e;
          continue;
        }
        // The reader's own command, written so that the text after it
        // does not run into its name.
        append_written(U"\\" + support::utf32(built) + (!next.empty() && support::is_name_letter(next[0], at) ? U" " : U""));
        i = e;
        continue;
      }
    }
    std::string looked = built.empty() ? support::utf8(word) : built;
    const Macro* m = looked.empty() ? nullptr : find_macro(looked);
    bool self = is_defined_name(word);
    if (m && m->protected_def && !self) {
      // A protected macro is stored as its name, to run when called.
      if (built.empty()) {
        append_written(std::u32string_view(text).substr(i, e - i));
      } else {
        std::u32string_view next = std::u32string_view(text).substr(e, 1);
        append_written(U"\\" + support::utf32(built) + (!next.empty() && support::is_name_letter(next[0], at) ? U" " : U""));
      }
      i = e;
      continue;
    }
    bool plain = m && !m->relax && !m->builtin && !m->condition && m->params == 0 && !m->default_arg;
    // A macro with arguments takes them from the text it stands in. One with
    // an optional argument looks ahead by assignments, which a copy does not
    // make: it stays as written.
    if (m && !m->relax && !m->builtin && !m->condition && !m->default_arg && !plain && !self && texts.size() <= 32) {
      auto call = arguments_written(*m, text, after);
      if (!call) {
        // What the look for arguments went over.
        if (!charge(text.size() - after)) return run_out();
      } else {
        std::u32string expansion = support::substitute_macro(m->body, call->first, nullptr);
        if (!charge(expansion.size() + m->body.size() + call->second - after)) return run_out();
        i = call->second;
        texts.emplace_back(std::move(expansion), 0);
        continue;
      }
    }
    if (self && self_taken) {
      if (!charge(self_taken->second)) return run_out();
      out.append(out, self_taken->first, self_taken->second);
      i = skip_delimiter(*m, text, after);
      continue;
    }
    if (plain && self && m->flat && texts.size() == 1) {
      // "\xdef\list{\list,item}", "\xdef\list{item,\list}": the old text,
      // holding nothing to expand, is taken over rather than copied, so
      // that growing a list stays linear. Putting text before it moves the
      // old text in one block, charged at a small fraction of a copy.
      if (auto it = scopes_.back()->find(defined); it != scopes_.back()->end() && &it->second == m) {
        std::u32string old = std::move(it->second.body);
        std::size_t old_size = old.size();
        if (!out.empty()) {
          if (!charge(out.size() + old_size / 64)) return run_out();
          old.insert(0, out);
        }
        self_taken.emplace(out.size(), old_size);
        out = std::move(old);
        i = skip_delimiter(*m, text, after);
        continue;
      }
    }
    // Deeper than 32 levels a name is copied as written.
    if (plain && texts.size() <= 32) {
      if (!charge(m->body.size())) return run_out();
      i = skip_delimiter(*m, text, after);
      texts.emplace_back(m->body, 0);
      continue;
    }
    if (m && m->builtin) {
      // The reader's own command the copy stands for, with the blanks after
      // it kept to end its name.
      std::u32string_view target = std::u32string_view(m->body).substr(1);
      if (!is_defined_name(target)) append_written(m->body);
      i = e;
      continue;
    }
    if (self) {
      i = after;
      continue;
    }
    append_written(std::u32string_view(text).substr(i, e - i));
    i = e;
  }
  if (flat) *flat = out_flat;
  b.copied_when_defined += spent;
  return out;
}

std::u32string Parser::without_mentions_of(const std::u32string& body, std::string_view defined) {
  if (defined.empty()) return body;
  bool at = at_is_letter();
  std::u32string out;
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] != '\\') {
      out.push_back(body[i++]);
      continue;
    }
    std::size_t e = i + 1;
    while (e < body.size() && support::is_name_letter(body[e], at)) ++e;
    if (e == i + 1) e = std::min(e + 1, body.size());
    if (support::utf8(std::u32string_view(body).substr(i + 1, e - i - 1)) == defined) {
      while (e < body.size() && body[e] == ' ') ++e;
    } else {
      out.append(body, i, e - i);
    }
    i = e;
  }
  return out;
}

std::string Parser::name_from_text(const std::u32string& written) {
  auto name = expand_when_defined(written);
  return name && name->find('\\') == std::u32string::npos ? support::utf8(*name) : std::string();
}

// "\let\new\old" gives \new the meaning \old has now: a copy of the
// document's macro, or the reader's own command, which a later definition of
// \old does not change ("\let\oldsection\section" before "\renewcommand\section").
// To \relax it reads as nothing; to a name that means nothing it means
// nothing again.
void Parser::let_macro(std::string name, const std::string& target, bool at) {
  if (level_base == 0 && support::chapter_fallback(name, target)) return;
  if (target == "iftrue" || target == "iffalse") {
    set_condition(std::move(name), target == "iftrue");
  } else if (const Macro* m = find_macro(target)) {
    // A copy costs its body, charged as expansion's text is: many copies of
    // a long body must not cost more than the input allows.
    std::uint64_t size = m->body.size() + (m->default_arg ? m->default_arg->size() : 0);
    if (budget().pushed + size > budget().pushed_cap) return;
    budget().pushed += size;
    Macro copy = *m;
    define_macro(std::move(name), std::move(copy));
  } else if (target == "relax") {
    Macro m;
    m.relax = true;
    define_macro(std::move(name), std::move(m));
  } else if (is_defined(target)) {
    Macro m;
    m.body = U"\\" + support::utf32(target);
    m.at_letter = at;
    m.builtin = true;
    define_macro(std::move(name), std::move(m));
  } else {
    Macro m;
    m.undefined = true;
    define_macro(std::move(name), std::move(m));
  }
}

bool Parser::try_expand_macro() {
  std::optional<std::string> name = peek_control_word();
  // Conditionals decide what is read, macros or not.
  if (name && try_conditional(*name)) return true;
  if (!has(Extension::latex_macros) || expansion_depth >= kMaxExpansionDepth || budget().exhausted()) return false;
  // The command a "\let" copy of the reader's own names is not the document's.
  if (const Frame& f = read_frame(); f.builtin && f.pos == 0) return false;
  bool symbol = !name;
  if (symbol && peek(0) == '\\' && frame_run(0) > 1) {
    // A control symbol the document defined.
    name.emplace();
    support::append(*name, peek(1));
  }
  if (!name) return false;
  if (*name == "end" && run_environment_end()) return true;
  const Macro* found = find_macro(*name);
  if (!found) return !symbol && expand_kernel_command(*name);
  // Reading arguments defines nothing, so the macro stays where it is.
  const Macro& m = *found;
  // The arguments keep the reading of "@" of the text the call is in.
  bool caller_at = at_is_letter();
  if (symbol) {
    bump();
    bump();
  } else {
    consume_control_word();
  }
  // A call that does not match the text before the first parameter takes
  // its arguments as single tokens or groups: its delimiters would be
  // looked for in text that was never meant for them.
  bool matched = true;
  if (!m.delimiter.empty()) {
    matched = lookahead_starts_with(m.delimiter);
    if (matched)
      for (std::size_t i = 0; i < m.delimiter.size(); ++i) bump();
  }
  std::vector<PieceBounds> bounds;
  std::vector<std::u32string> args = read_call_arguments(m, &bounds, matched);
  return push_expansion(m, args, caller_at, &bounds);
}

std::vector<std::u32string> Parser::read_call_arguments(const Macro& m, std::vector<PieceBounds>* bounds,
                                                        bool delimited) {
  std::vector<std::u32string> args;
  std::uint32_t remaining = m.params;
  auto next_bounds = [&]() -> PieceBounds* {
    if (!bounds) return nullptr;
    bounds->emplace_back();
    return &bounds->back();
  };
  if (m.default_arg) {
    PieceBounds* b = next_bounds();
    if (peek(0) == '[') args.push_back(read_optional_raw(b).value_or(U""));
    else args.push_back(*m.default_arg);
    remaining = remaining > 0 ? remaining - 1 : 0;
  }
  for (std::uint32_t i = 0; i < remaining; ++i) {
    std::size_t n = args.size();
    PieceBounds* b = next_bounds();
    std::u32string_view delimiter = n < m.delimiters.size() ? std::u32string_view(m.delimiters[n]) : U"";
    bool brace = m.brace_delimited && n + 1 == m.params;
    if (delimited && (!delimiter.empty() || brace)) {
      if (auto a = read_delimited_argument(delimiter, brace, b)) {
        args.push_back(std::move(*a));
        continue;
      }
    }
    args.push_back(read_macro_argument(b));
  }
  return args;
}

namespace {

// The text ahead of the read position over every frame, looked at without
// reading it.
class Ahead {
 public:
  Ahead(const std::vector<Frame>& frames, bool at) : at_(at) {
    for (std::size_t i = frames.size(); i-- > 0;) {
      const Frame& f = frames[i];
      if (f.pos >= f.chars.size()) continue;
      starts_.push_back(total_);
      parts_.push_back(std::u32string_view(f.chars).substr(f.pos));
      total_ += parts_.back().size();
    }
  }
  char32_t operator[](std::size_t k) const {
    if (k >= total_) return kNone;
    std::size_t i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), k) - starts_.begin()) - 1;
    return parts_[i][k - starts_[i]];
  }
  bool blank(std::size_t k) const { return (*this)[k] == ' ' || (*this)[k] == '\t'; }
  bool at_letter() const { return at_; }
  // Past the spaces and tabs at `k`. The scans try every position of a
  // run, so a long one is walked once per look and then jumped.
  std::size_t past_blanks(std::size_t k) const {
    if (!blank(k)) return k;
    if (!blank(k + 1)) return k + 1;
    return past_run(k);
  }
  [[gnu::noinline]] std::size_t past_run(std::size_t k) const {
    auto next = runs_.upper_bound(k);
    if (next != runs_.begin())
      if (auto at = std::prev(next); k < at->second) return at->second;
    std::size_t e = k;
    while (blank(e)) {
      if (next != runs_.end() && e == next->first) {
        e = next->second;
        next = runs_.erase(next);
        break;
      }
      ++e;
    }
    if (e - k >= kLongRun) {
      work_ += e - k;
      runs_.emplace_hint(next, k, e);
    }
    return e;
  }
  // Past comments (with their line end and the next line's indent).
  // `charged`: the comments are work of their own (a delimiter's try walks
  // again those another try walked). Before an empty line the comment's
  // line end is left: with that line it reads as the blank line it is to
  // TeX (a \par).
  std::size_t past_comments(std::size_t k, bool charged = false) const {
    auto at = [this](std::size_t j) { return (*this)[j]; };
    auto blanks = [this](std::size_t j) { return past_blanks(j); };
    auto blank_line = [this](std::size_t j) { return (*this)[past_blanks(j + 1)] == '\n'; };
    while ((*this)[k] == '%') {
      support::CommentReach reach = support::comment_reach(at, k + 1, blanks, blank_line);
      if (charged) work_ += reach.line_end - k;
      if (reach.end == reach.line_end) return reach.line_end;
      k = reach.end;
    }
    return k;
  }
  // Past the blanks TeX reads as one space: spaces and tabs, and a line end
  // with the next line's indent unless a blank line follows, which stays a
  // paragraph's end.
  std::size_t past_space(std::size_t k) const {
    k = past_blanks(k);
    if ((*this)[k] != '\n') return k;
    std::size_t j = past_blanks(k + 1);
    return (*this)[j] == '\n' ? k : j;
  }
  // The end of the blank line at `k` (with the blanks before it), if one is there.
  std::optional<std::size_t> paragraph_end(std::size_t k) const {
    if (char32_t c = (*this)[k]; c != ' ' && c != '\t' && c != '\n') return std::nullopt;
    return blank_line_end(k);
  }
  [[gnu::noinline]] std::optional<std::size_t> blank_line_end(std::size_t k) const {
    k = past_blanks(k);
    if ((*this)[k] != '\n') return std::nullopt;
    k = past_blanks(k + 1);
    if ((*this)[k] != '\n') return std::nullopt;
    std::size_t from = k;
    while ((*this)[k] == '\n' || blank(k)) ++k;
    work_ += k - from;
    return k;
  }
  // The end of the control word at `k` (its letters only); `k` + 1 for a
  // control symbol.
  std::size_t name_end(std::size_t k) const {
    std::size_t e = k + 1;
    while (support::is_name_letter((*this)[e], at_)) ++e;
    return e;
  }
  // Where `delimiter` (folded) ends when it starts at `k`. A try is
  // charged for the steps past its first and the comments between them:
  // many near misses of a long delimiter are real work.
  std::optional<std::size_t> match(std::size_t k, std::u32string_view delimiter) const {
    std::size_t d = 0;
    auto missed = [&]() -> std::optional<std::size_t> {
      if (d > 1) work_ += d - 1;
      return std::nullopt;
    };
    while (d < delimiter.size()) {
      k = past_comments(k, d > 0);
      char32_t c = delimiter[d];
      if (c == ' ') {
        if (!blank(k) && (*this)[k] != '\n') return missed();
        k = past_space(k);
        ++d;
        continue;
      }
      if (c == '\\' && d + 1 < delimiter.size()) {
        std::size_t e = d + 1;
        while (e < delimiter.size() && support::is_name_letter(delimiter[e], at_)) ++e;
        if (e == d + 1) {
          if ((*this)[k] != '\\' || (*this)[k + 1] != delimiter[d + 1]) return missed();
          k += 2;
          d += 2;
          continue;
        }
        std::u32string_view name = delimiter.substr(d + 1, e - d - 1);
        d = e;
        // A blank line is TeX's \par.
        if (name == U"par")
          if (auto end = paragraph_end(k)) {
            k = *end;
            continue;
          }
        if ((*this)[k] != '\\' || name_end(k) != k + 1 + name.size()) return missed();
        for (std::size_t i = 0; i < name.size(); ++i)
          if ((*this)[k + 1 + i] != name[i]) return missed();
        k = past_space(k + 1 + name.size());
        continue;
      }
      if ((*this)[k] != c) return missed();
      ++k;
      ++d;
    }
    if (d > 1) work_ += d - 1;
    return k;
  }
  std::size_t size() const { return total_; }
  // What the look did beyond the positions it went through: long blank
  // runs walked, near misses of a delimiter.
  std::uint64_t work() const { return work_; }

 private:
  static constexpr std::size_t kLongRun = 16;
  bool at_;
  // Long blank runs walked: start to end.
  mutable std::map<std::size_t, std::size_t> runs_;
  mutable std::uint64_t work_ = 0;
  std::vector<std::u32string_view> parts_;
  std::vector<std::size_t> starts_;
  std::size_t total_ = 0;
};

}  // namespace

bool Parser::environment_ends_in_paragraph(std::u32string_view name, bool text_follows) {
  Budget& b = budget();
  if (b.looked_ahead >= b.pushed_cap) return false;
  std::uint64_t limit = b.pushed_cap - b.looked_ahead;
  Ahead ahead(frames_, at_is_letter());
  // "\\begin{name}" or "\\end{name}" at `k`.
  auto marker = [&](std::size_t k, std::u32string_view word) {
    if (ahead[k] != '\\' || ahead.name_end(k) != k + 1 + word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (ahead[k + 1 + i] != word[i]) return false;
    std::size_t j = k + 1 + word.size();
    if (ahead[j] != '{') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (ahead[j + 1 + i] != name[i]) return false;
    return ahead[j + 1 + name.size()] == '}';
  };
  // The control word from `k` to `e` ends the paragraph, or begins an
  // environment other than this one that TeX does not set within the line.
  auto ends_paragraph_at = [&](std::size_t k, std::size_t e) {
    std::string word;
    for (std::size_t i = k + 1; i < e; ++i) support::append(word, ahead[i]);
    if (support::ends_paragraph(word)) return true;
    if (word != "begin" || ahead[e] != '{') return false;
    std::u32string inner;
    for (std::size_t i = e + 1; ahead[i] != '}' && ahead[i] != kNone && inner.size() < 32; ++i) inner.push_back(ahead[i]);
    return inner != name && !support::begins_within_line(inner);
  };
  // Whether the text after the \end at `k` goes on in the paragraph: only
  // blanks, comments and a line end before the next text.
  auto text_after = [&](std::size_t k) {
    k = ahead.past_comments(ahead.past_space(k));
    std::size_t e = ahead[k] == '\\' ? ahead.name_end(k) : k;
    return ahead[k] != kNone && !ahead.paragraph_end(k) && !(e > k + 1 && e - k <= 16 && ends_paragraph_at(k, e)) &&
           !(e == k + 4 && ahead[k + 1] == 'e' && ahead[k + 2] == 'n' && ahead[k + 3] == 'd');
  };
  // Read from the source itself, a look answers for the environments of
  // the name it passed over as well: nested ones at the start of blocks
  // would each look through the same text again.
  const bool in_source = std::all_of(frames_.begin() + 1, frames_.end(), [](const Frame& f) { return f.exhausted(); });
  const std::size_t base = frames_.front().pos;
  EnvironmentEnds& seen = environment_ends_;
  const bool cached = in_source && seen.name == name && seen.at_letter == ahead.at_letter();
  if (cached) {
    if (auto it = seen.ends.find(base); it != seen.ends.end()) {
      if (it->second == kUnended) return false;
      if (!text_follows) return true;
      std::size_t k = it->second - base;
      bool follows = text_after(k);
      b.looked_ahead += ahead.work() + 1;
      return follows;
    }
  }
  if (in_source && !cached) seen = {std::u32string(name), ahead.at_letter(), {}};
  std::vector<std::size_t> open;
  std::size_t k = 0, depth = 0;
  bool ends = false;
  bool stopped = false;  // by the paragraph's end, not by the allowance
  while (k + ahead.work() <= limit) {
    k = ahead.past_comments(k);
    char32_t c = ahead[k];
    if (c == kNone || ahead.paragraph_end(k)) {
      stopped = true;
      break;
    }
    if (c != '\\') {
      ++k;
      continue;
    }
    if (marker(k, U"begin")) {
      ++depth;
      if (in_source) open.push_back(k);
    } else if (marker(k, U"end") && depth > 0) {
      if (in_source && !open.empty()) {
        seen.ends[base + open.back()] = base + k + name.size() + 6;
        open.pop_back();
      }
      if (--depth == 0) {
        ends = true;
        k += name.size() + 6;
        break;
      }
    }
    std::size_t e = ahead.name_end(k);
    if (e > k + 1 && e - k <= 16) {
      // What ends the paragraph before the \end: the environment's group
      // would then close at block level, where the reader does not close it.
      if (ends_paragraph_at(k, e)) {
        stopped = true;
        break;
      }
      // Verbatim text is no markup: an \end in it ends nothing.
      if (e == k + 5 && ahead[k + 1] == 'v' && ahead[k + 2] == 'e' && ahead[k + 3] == 'r' && ahead[k + 4] == 'b') {
        std::size_t j = ahead.past_blanks(e);
        if (ahead[j] == '*') ++j;
        char32_t delim = ahead[j];
        if (delim != kNone && delim != '\n') {
          for (++j; ahead[j] != delim && ahead[j] != '\n' && ahead[j] != kNone;) ++j;
          k = ahead[j] == delim ? j + 1 : j;
          continue;
        }
      }
    }
    k = e == k + 1 ? k + 2 : e;
  }
  // Those still open where the paragraph ends do not end in it.
  if (stopped)
    for (std::size_t at : open) seen.ends[base + at] = kUnended;
  if (ends && text_follows) ends = text_after(k);
  b.looked_ahead += k + ahead.work();
  return ends;
}

std::optional<std::u32string> Parser::read_delimited_argument(std::u32string_view delimiter, bool brace,
                                                             PieceBounds* bounds) {
  Budget& b = budget();
  if (b.looked_ahead >= b.pushed_cap) return std::nullopt;
  std::uint64_t limit = b.pushed_cap - b.looked_ahead;
  Ahead ahead(frames_, at_is_letter());
  // Where the argument ends and where its delimiter does.
  std::optional<std::pair<std::size_t, std::size_t>> found;
  bool plain_first = !delimiter.empty() && delimiter[0] != ' ' && delimiter[0] != '\\';
  std::size_t k = 0, depth = 0;
  while (k + ahead.work() <= limit) {
    k = ahead.past_comments(k);
    if (depth == 0) {
      if (brace && ahead[k] == '{') {
        found.emplace(k, k);
        break;
      }
      // Most positions differ from a delimiter's plain first character.
      if (!delimiter.empty() && (!plain_first || ahead[k] == delimiter[0]))
        if (auto end = ahead.match(k, delimiter)) {
          found.emplace(k, *end);
          break;
        }
    }
    char32_t c = ahead[k];
    // The argument of a macro not made \long ends with its paragraph,
    // and none runs out of the group the call stands in: the delimiter is
    // then missing.
    if (c == kNone || ahead.paragraph_end(k)) break;
    if (c == '{') {
      ++depth;
      ++k;
    } else if (c == '}') {
      if (depth == 0) break;
      --depth;
      ++k;
    } else if (c == '\\') {
      std::size_t e = ahead.name_end(k);
      if (e == k + 1) {
        k += 2;
      } else {
        bool par = e == k + 4 && ahead[k + 1] == 'p' && ahead[k + 2] == 'a' && ahead[k + 3] == 'r';
        if (par) break;
        k = ahead.past_space(e);
      }
    } else {
      ++k;
    }
  }
  if (!found) {
    // A missing delimiter leaves the text unread: the parameter takes one
    // token or group, as one without a delimiter does. The look is charged,
    // so that many calls missing theirs stay linear.
    b.looked_ahead += k + ahead.work();
    return std::nullopt;
  }
  // The text is read; the near misses on the way are charged.
  b.looked_ahead += ahead.work();
  std::u32string out;
  PieceTracker pieces{*this, bounds};
  const bool at = at_is_letter();
  // Where `out` ends: in a control word's name, in blanks after one, or
  // elsewhere (followed as it grows: comments may come one a line).
  enum class Tail { Other, Name, Blanks } tail = Tail::Other;
  for (std::size_t i = 0; i < found->first; ++i) {
    pieces.note(out.size());
    char32_t c = bump();
    // A comment goes with its line end and the next line's leading blanks,
    // as TeX reads it; after a control word it stays, read where the
    // argument is used as in running text: taken out, it would join the
    // word to the group of the next line ("\\unk%\n{b}").
    if (c == '%' && tail == Tail::Other) {
      // Within the argument only: what lies past it is no comment's.
      std::size_t left = found->first - i - 1;
      std::size_t n = support::comment_end([&](std::size_t k) { return k < left ? peek(k) : kNone; }, 0);
      for (i += n; n > 0; --n) bump();
      continue;
    }
    out.push_back(c);
    if (c == '\\' && i + 1 < found->first) {
      char32_t d = bump();
      out.push_back(d);
      ++i;
      tail = support::is_name_letter(d, at) ? Tail::Name : Tail::Other;
    } else if (support::is_name_letter(c, at)) {
      if (tail != Tail::Name) tail = Tail::Other;
    } else if (c == ' ' || c == '\t') {
      if (tail != Tail::Other) tail = Tail::Blanks;
    } else {
      tail = Tail::Other;
    }
  }
  pieces.note(out.size());
  for (std::size_t i = found->first; i < found->second; ++i) bump();
  // One pair of braces around the whole argument is TeX's grouping, not text.
  if (out.size() >= 2 && out.front() == '{' && out.back() == '}') {
    std::size_t level = 0;
    bool whole = true;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
      if (out[i] == '\\') {
        ++i;
      } else if (out[i] == '{') {
        ++level;
      } else if (out[i] == '}' && --level == 0) {
        whole = false;
        break;
      }
    }
    if (whole) out = out.substr(1, out.size() - 2);
  }
  return out;
}

std::u32string Parser::read_macro_argument(PieceBounds* bounds) {
  // Blanks and comments ("{a}%" at a line's end) stand between arguments.
  while (true) {
    char32_t c = peek(0);
    if (c == '%') {
      while (peek(0) != kNone && peek(0) != '\n') bump();
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\n') break;
    bump();
  }
  char32_t c = peek(0);
  if (c == '{') return read_group_raw(bounds).value_or(U"");
  if (c == '\\' && !at_control_word_start()) {
    // A control symbol is one token: "\cs\`" takes "\`", not "\" alone
    // with the backquote left to open a quotation.
    std::u32string a(1, bump());
    if (!at_end()) a.push_back(bump());
    return a;
  }
  if (c == '\\') {
    std::u32string a = U"\\";
    for (char ch : consume_control_word()) a.push_back(static_cast<unsigned char>(ch));
    return a;
  }
  if (c == kNone) return {};
  return std::u32string(1, bump());
}

bool Parser::push_expansion(const Macro& m, const std::vector<std::u32string>& args, bool caller_at,
                            const std::vector<PieceBounds>* bounds) {
  ++budget().expansions;
  // The text an expansion may add is capped per read: measure before
  // building, so that a body repeating a large argument is never built.
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < m.body.size(); ++i) {
    if (m.body[i] == '\\' && i + 1 < m.body.size()) {
      size += 2;
      ++i;
    } else if (m.body[i] == '#' && i + 1 < m.body.size() && m.body[i + 1] >= '1' && m.body[i + 1] <= '9') {
      std::size_t n = m.body[i + 1] - '1';
      if (n < args.size()) size += args[n].size() + 1;  // a space may part it from a command
      ++i;
    } else {
      ++size;
    }
  }
  // A body is charged at least its own length, so that bodies that expand
  // to little cannot be scanned without limit either.
  std::uint64_t charge = std::max<std::uint64_t>(size, m.body.size());
  if (budget().pushed + charge > budget().pushed_cap) {
    budget().pushed = budget().pushed_cap + 1;
    return true;
  }
  budget().pushed += charge;
  std::vector<support::ArgumentSpan> spans;
  std::u32string text = support::substitute_macro(m.body, args, &spans);
  if (!text.empty()) {
    frames_.emplace_back();
    frames_.back().chars = std::move(text);
    frames_.back().at_letter = m.at_letter;
    std::vector<std::size_t>& pieces = frames_.back().pieces;
    for (const support::ArgumentSpan& s : spans) {
      // An argument made of pieces (a macro's body and its own argument,
      // passed on) keeps them apart here too.
      pieces.push_back(s.from);
      if (bounds && s.arg < bounds->size())
        for (std::size_t b : (*bounds)[s.arg])
          if (b > 0 && b < s.to - s.from) pieces.push_back(s.from + b);
      pieces.push_back(s.to);
      if (caller_at != m.at_letter && s.from != s.to) frames_.back().flipped.emplace_back(s.from, s.to);
    }
    frames_.back().builtin = m.builtin;
    frames_.back().serial = ++frame_serial_;
    ++expansion_depth;
  }
  return true;
}

namespace {

std::u32string roman(std::uint64_t n, bool upper) {
  std::u32string out;
  // LaTeX writes thousands as as many m's; a huge number would be a huge text.
  if (n > 100000) return out;
  for (char d : core::roman_numeral(static_cast<std::int64_t>(n)))
    out.push_back(static_cast<char32_t>(upper ? d - 'a' + 'A' : d));
  return out;
}

}  // namespace

// The kernel's commands that choose between their arguments, name the
// title's parts, write a number or start a heading, when the document uses
// them in its own definitions under \makeatletter.
bool Parser::expand_kernel_command(const std::string& name) {
  // Every control word the document does not define comes here: most are
  // no kernel name.
  if (name.empty() || (name.front() != '@' && name != "expandafter")) return false;
  enum class Kind : std::uint8_t { NextChar, Star, Undefined, Meta, Number, StartSection };
  Kind kind;
  if (name == "@ifnextchar") kind = Kind::NextChar;
  else if (name == "@ifstar") kind = Kind::Star;
  else if (name == "@ifundefined") kind = Kind::Undefined;
  else if (support::one_of(name, "@title", "@author", "@date")) kind = Kind::Meta;
  else if (support::one_of(name, "@arabic", "@roman", "@Roman", "@alph", "@Alph")) kind = Kind::Number;
  else if (name == "@startsection") kind = Kind::StartSection;
  else if (name == "expandafter") return gobble_string_name();
  else return false;
  bool caller_at = at_is_letter();
  consume_control_word();
  Macro chosen;
  chosen.at_letter = caller_at;
  switch (kind) {
    case Kind::NextChar: {
      std::u32string token = read_macro_argument();
      std::u32string yes = read_macro_argument();
      std::u32string no = read_macro_argument();
      skip_argument_gap();
      // One token is compared: a character, or a control sequence whole
      // ("\bar" is not "\barbaz"); \bgroup stands for a brace.
      if (token == U"\\bgroup") token = U"{";
      else if (token == U"\\egroup") token = U"}";
      std::size_t length = token.empty() ? 0 : token[0] == '\\' ? token.size() : 1;
      bool match = length > 0;
      for (std::size_t i = 0; match && i < length; ++i) match = peek(i) == token[i];
      if (match && length > 2 && support::is_name_letter(peek(length), at_is_letter())) match = false;
      chosen.body = std::move(match ? yes : no);
      break;
    }
    case Kind::Star: {
      std::u32string yes = read_macro_argument();
      std::u32string no = read_macro_argument();
      skip_argument_gap();
      bool star = peek(0) == '*';
      if (star) bump();
      chosen.body = std::move(star ? yes : no);
      break;
    }
    case Kind::Undefined: {
      std::u32string tested = support::trim_ws(read_macro_argument());
      std::u32string yes = read_macro_argument();
      std::u32string no = read_macro_argument();
      std::size_t b = 0;
      while (b < tested.size() && tested[b] == '\\') ++b;
      chosen.body = std::move(is_defined(support::utf8(std::u32string_view(tested).substr(b))) ? no : yes);
      break;
    }
    case Kind::Meta: {
      auto it = shared_->meta_source.find(name.substr(1));
      if (it != shared_->meta_source.end()) chosen.body = it->second;
      break;
    }
    case Kind::Number: {
      std::u32string digits = support::trim_ws(read_macro_argument());
      std::uint64_t n = 0;
      bool valid = !digits.empty() && digits.size() < 10;
      for (char32_t d : digits) {
        if (d < '0' || d > '9') valid = false;
        else n = n * 10 + (d - '0');
      }
      if (!valid) break;
      if (name == "@arabic") {
        chosen.body = support::utf32(std::to_string(n));
      } else if (name == "@roman" || name == "@Roman") {
        chosen.body = roman(n, name == "@Roman");
      } else if (n >= 1 && n <= 26) {
        chosen.body = std::u32string(1, static_cast<char32_t>((name == "@Alph" ? 'A' : 'a') + n - 1));
      }
      break;
    }
    case Kind::StartSection: {
      // \@startsection{name}{level}{indent}{before}{after}{style}, the
      // heading's own arguments following: the reader's heading of that
      // name, or of the level given.
      std::u32string heading = support::trim_ws(read_macro_argument());
      std::u32string level = support::trim_ws(read_macro_argument());
      for (int i = 0; i < 4; ++i) read_macro_argument();
      std::string section = support::utf8(heading);
      if (!support::section_intrinsic(section)) {
        static constexpr std::string_view kByLevel[] = {"chapter", "section", "subsection", "subsubsection",
                                                        "paragraph", "subparagraph"};
        std::size_t n = level.size() == 1 && level[0] >= '0' && level[0] <= '5' ? level[0] - '0' : 1;
        section = std::string(kByLevel[n]);
      }
      chosen.body = U"\\" + support::utf32(section);
      chosen.builtin = true;
      break;
    }
  }
  return push_expansion(chosen, {}, caller_at);
}

// "\expandafter\@gobble\string\cs", the kernel's way of writing a command's
// name without its backslash: the name as text. Any other \expandafter is
// left to the caller.
bool Parser::gobble_string_name() {
  bool at = at_is_letter();
  std::size_t k = 0;
  auto word = [&](std::string_view w) {
    if (peek(k) != '\\') return false;
    for (std::size_t i = 0; i < w.size(); ++i)
      if (peek(k + 1 + i) != static_cast<unsigned char>(w[i])) return false;
    if (support::is_name_letter(peek(k + 1 + w.size()), at)) return false;
    k += 1 + w.size();
    while (peek(k) == ' ') ++k;
    return true;
  };
  if (!at || !word("expandafter") || !word("@gobble") || !word("string")) return false;
  for (std::size_t i = 0; i < k; ++i) bump();
  Macro named;
  named.at_letter = at;
  if (at_control_word_start()) {
    named.body = support::utf32(consume_control_word());
  } else if (peek(0) == '\\' && peek(1) != kNone) {
    bump();
    named.body.push_back(bump());
  } else if (!at_end()) {
    bump();
  }
  return push_expansion(named, {}, at);
}

void Parser::skip_command_args(std::string_view name) {
  // "\hspace*{1cm}", "\newtheorem*{...}": the starred form takes the same
  // arguments, which must not stay behind as text.
  if (peek(0) == '*') bump();
  while (peek(0) == '[') read_optional_raw();
  unsigned n = support::command_arg_count(name);
  // A length's register may stand unbraced ("\setlength\gap{1pt}"): it
  // is the first argument, and the group after it the second.
  if (n > 0 && support::one_of(name, "setlength", "addtolength", "settowidth", "settoheight", "settodepth", "newlength")) {
    skip_spaces_tabs();
    if (at_control_word_start()) {
      if (consume_control_word() == register_named_) register_named_.clear();
      --n;
    }
  }
  for (unsigned i = 0; i < n; ++i) {
    while (peek(0) == '[') read_optional_raw();
    auto raw = read_group_raw();
    if (!raw) {
      // An argument may stand unbraced ("\setcounter{page}3"): one control
      // sequence or one character. \hskip and \vskip take glue, and
      // \input a file name ended by a space, not that.
      if (name == "hskip" || name == "vskip" || name == "input") break;
      std::size_t k = 0;
      while (peek(k) == ' ' || peek(k) == '\t') ++k;
      if (peek(k) == '\n') ++k;
      while (peek(k) == ' ' || peek(k) == '\t') ++k;
      char32_t c = peek(k);
      if (c == kNone || c == '}' || c == '\n' || c == '%' || c == '[') break;
      while (k-- > 0) bump();
      if (at_control_word_start()) consume_control_word();
      else if (c == '\\' && peek(1) != kNone) bump(), bump();
      else bump();
      continue;
    }
    if (name == "usepackage" || name == "RequirePackage")
      for (const auto& package : support::split_outside_braces(*raw, [&](std::size_t k) { return (*raw)[k] == ',' ? 1 : 0; }))
      {
        std::string named = support::utf8(support::trim_ws(package));
        // soulutf8 is soul for UTF-8 input: the same commands.
        if (named == "soulutf8") named = "soul";
        if (!named.empty()) shared_->packages.insert(std::move(named));
      }
  }
  // "\newcounter{x}[section]": the counter it is numbered within comes last.
  if (name == "newcounter") {
    // Spaces and one line end may stand before it; a blank line ends the command.
    std::size_t k = 0, lines = 0;
    while (peek(k) == ' ' || peek(k) == '\t' || (peek(k) == '\n' && ++lines == 1)) ++k;
    if (peek(k) != '[') return;
    while (k-- > 0) bump();
    read_optional_raw();
  }
}

void Parser::skip_adjacent_arguments() {
  // The arguments of a command met in a macro's text lie in that text: the
  // document's text after the expansion is not theirs to take.
  auto frame_ended = [this] { return frames_.size() > 1 && frames_.back().exhausted(); };
  if (frame_ended()) return;
  if (peek(0) == '*' && (peek(1) == '{' || peek(1) == '[')) bump();  // a starred form
  while (true) {
    char32_t c = peek(0);
    if (c == '[') read_optional_raw();
    else if (c == '{') read_group_raw();
    else break;
    if (frame_ended()) break;
  }
}

}  // namespace velorin::readers::latex
