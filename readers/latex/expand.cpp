// User macros: definitions, expansion as pushed input frames, and the raw
// argument readers every part of the reader uses.
#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex {

using core::extensions::Extension;
using support::is_ascii_letter;

std::optional<std::u32string> Parser::read_group_raw() {
  skip_spaces_tabs();
  if (peek(0) != '{') return std::nullopt;
  bump();
  std::u32string out;
  std::size_t depth = 1;
  while (true) {
    char32_t c = bump();
    if (c == kNone) break;
    if (c == '\\') {
      out.push_back(c);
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

std::optional<std::u32string> Parser::read_optional_raw() {
  if (peek(0) != '[') return std::nullopt;
  bump();
  std::u32string out;
  std::size_t depth = 0;
  while (true) {
    char32_t c = bump();
    if (c == kNone) break;
    if (c == ']' && depth == 0) break;
    if (c == '{') ++depth;
    else if (c == '}') depth -= depth > 0;
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> Parser::take_defined_name() {
  skip_spaces_tabs();
  char32_t c = peek(0);
  if (c == '{') {
    auto raw = read_group_raw();
    if (!raw) return std::nullopt;
    std::u32string name = support::trim_ws(*raw);
    std::size_t i = 0;
    while (i < name.size() && name[i] == '\\') ++i;
    return support::utf8(std::u32string_view(name).substr(i));
  }
  if (c == '\\' && !at_control_word_start()) {
    // A control symbol (\renewcommand\"{\verb"}): its one character is the name.
    bump();
    std::string name;
    if (!at_end()) support::append(name, bump());
    return name;
  }
  if (c == '\\') return consume_control_word();
  return std::nullopt;
}

namespace {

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
  if (peek(0) == '*') bump();
  if (command == "def") {
    if (auto name = take_defined_name()) {
      std::uint32_t params = 0;
      while (true) {
        char32_t c = peek(0);
        if (c == kNone || c == '{') break;
        bump();
        if (c == '#') {
          bump();
          ++params;
        }
      }
      Macro m;
      m.at_letter = at_is_letter();
      m.body = read_group_raw().value_or(U"");
      m.params = params;
      // A control symbol keeps the reader's meaning: plain TeX's macro files
      // define them with primitives ("\accent") and delimited parameters
      // the reader does not follow.
      if (!name->empty() && !control_symbol(*name)) define_macro(std::move(*name), std::move(m));
    }
  } else if (command == "let") {
    auto name = take_defined_name();
    if (peek(0) == '=') bump();
    if (at_control_word_start()) {
      bool at = at_is_letter();
      std::string target = consume_control_word();
      if (name && !name->empty() && !control_symbol(*name)) let_macro(std::move(*name), target, at);
    } else if (peek(0) == '\\' && peek(1) != kNone) {
      // A control symbol: the backslash and its one character.
      bump();
      bump();
    }
  } else if (auto name = take_defined_name()) {
    Macro m;
    if (auto count = read_optional_raw()) m.params = parse_count(*count);
    m.default_arg = read_optional_raw();
    m.at_letter = at_is_letter();
    m.body = read_group_raw().value_or(U"");
    // A provided command is defined only where the name means nothing yet:
    // "\providecommand*{\href}[2]{#2}", written for documents without
    // links, leaves the reader's own links alone, and a document's earlier
    // definition stands.
    bool provided = command == "providecommand" && !name->empty() && is_defined(*name);
    if (!name->empty() && !provided) define_macro(std::move(*name), std::move(m));
  }
}

// "\let\new\old" gives \new the meaning \old has now: a copy of the
// document's macro, or the reader's own command, which a later definition of
// \old does not change ("\let\oldsection\section" before "\renewcommand\section").
// A name that means nothing defines nothing.
void Parser::let_macro(std::string name, const std::string& target, bool at) {
  if (const Macro* m = find_macro(target)) {
    // A copy costs its body, charged as expansion's text is: many copies of
    // a long body must not cost more than the input allows.
    std::uint64_t size = m->body.size() + (m->default_arg ? m->default_arg->size() : 0);
    if (budget().pushed + size > budget().pushed_cap) return;
    budget().pushed += size;
    Macro copy = *m;
    define_macro(std::move(name), std::move(copy));
  } else if (is_defined(target)) {
    Macro m;
    m.body = U"\\" + support::utf32(target);
    m.at_letter = at;
    m.builtin = true;
    define_macro(std::move(name), std::move(m));
  }
}

bool Parser::try_expand_macro() {
  if (!has(Extension::latex_macros) || expansion_depth >= kMaxExpansionDepth || budget().exhausted()) return false;
  // The command a "\let" copy of the reader's own names is not the document's.
  if (const Frame& f = read_frame(); f.builtin && f.pos == 0) return false;
  std::optional<std::string> name = peek_control_word();
  bool symbol = !name;
  if (symbol && peek(0) == '\\' && frame_run(0) > 1) {
    // A control symbol the document defined.
    name.emplace();
    support::append(*name, peek(1));
  }
  if (!name) return false;
  const Macro* found = find_macro(*name);
  if (!found) return false;
  // Reading arguments defines nothing, so the macro stays where it is.
  const Macro& m = *found;
  if (symbol) {
    bump();
    bump();
  } else {
    consume_control_word();
  }
  std::vector<std::u32string> args;
  std::uint32_t remaining = m.params;
  if (m.default_arg) {
    if (peek(0) == '[') args.push_back(read_optional_raw().value_or(U""));
    else args.push_back(*m.default_arg);
    remaining = remaining > 0 ? remaining - 1 : 0;
  }
  for (std::uint32_t i = 0; i < remaining; ++i) {
    while (true) {
      char32_t c = peek(0);
      if (c != ' ' && c != '\t' && c != '\n') break;
      bump();
    }
    char32_t c = peek(0);
    if (c == '{') {
      args.push_back(read_group_raw().value_or(U""));
    } else if (c == '\\' && !at_control_word_start()) {
      // A control symbol is one token: "\cs\`" takes "\`", not "\" alone
      // with the backquote left to open a quotation.
      std::u32string a(1, bump());
      if (!at_end()) a.push_back(bump());
      args.push_back(std::move(a));
    } else if (c == '\\') {
      std::u32string a = U"\\";
      for (char ch : consume_control_word()) a.push_back(static_cast<unsigned char>(ch));
      args.push_back(std::move(a));
    } else if (c == kNone) {
      args.emplace_back();
    } else {
      args.push_back(std::u32string(1, bump()));
    }
  }
  ++budget().expansions;
  // The text an expansion may add is capped per read: measure before
  // building, so that a body repeating a large argument is never built.
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < m.body.size(); ++i) {
    if (m.body[i] == '#' && i + 1 < m.body.size() && m.body[i + 1] >= '1' && m.body[i + 1] <= '9') {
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
  std::u32string text = support::substitute_macro(m.body, args);
  if (!text.empty()) {
    frames_.emplace_back();
    frames_.back().chars = std::move(text);
    frames_.back().at_letter = m.at_letter;
    frames_.back().builtin = m.builtin;
    ++expansion_depth;
  }
  return true;
}

void Parser::skip_command_args(std::string_view name) {
  // "\hspace*{1cm}", "\newtheorem*{...}": the starred form takes the same
  // arguments, which must not stay behind as text.
  if (peek(0) == '*') bump();
  while (peek(0) == '[') read_optional_raw();
  unsigned n = support::command_arg_count(name);
  for (unsigned i = 0; i < n; ++i) {
    while (peek(0) == '[') read_optional_raw();
    if (!read_group_raw()) break;
  }
}

void Parser::skip_adjacent_arguments() {
  if (peek(0) == '*' && (peek(1) == '{' || peek(1) == '[')) bump();  // a starred form
  while (true) {
    char32_t c = peek(0);
    if (c == '[') read_optional_raw();
    else if (c == '{') read_group_raw();
    else break;
  }
}

}  // namespace velorin::readers::latex
