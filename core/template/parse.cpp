// Template text to node tree: lexing, removal of the line ends that belong
// to directives standing alone on their lines, and building.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.hpp"
#include "core/template/internal.hpp"
#include "core/template/template.hpp"

namespace velorin::core::templates {

namespace {

using detail::trim;
using detail::trim_start;

// The builder and renderer recurse once per level of `if` and `for`; deeper
// templates are refused so that neither can run out of stack.
constexpr std::size_t kMaxNesting = limits::kTemplateNesting;

// Being noreturn lets parse_pipe() and build_if() end on this call without a return value;
// Template::parse() catches what it throws.
[[noreturn]] void fail(std::string message) { throw TemplateError{std::move(message)}; }

// One lexed piece of the template. `kind` decides which fields carry data, as noted beside each;
// the others stay empty. Kind::Sep is the loop directive, while the `sep` field is a partial's
// bracketed separator.
struct Token {
  enum class Kind : std::uint8_t { Text, Var, Partial, If, ElseIf, Else, EndIf, For, Sep, EndFor };
  Kind kind;
  std::string text;                 // Text
  Expr expr;                        // Var, If, ElseIf, For
  std::string name;                 // Partial
  std::optional<Expr> var;          // Partial
  std::optional<std::string> sep;   // Partial
};

// Words of a pipe: separated by white space; a word opening with a double
// quote runs to the next double quote, quotes excluded.
std::vector<std::string> split_words(std::string_view s) {
  // For example, left 10 "| " " |" gives four words: left, 10, a bar with a space after it, and a
  // bar with a space before it. Quotes are what let a border contain spaces.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = detail::space_len(s, i)) {
      i += n;
      continue;
    }
    if (s[i] == '"') {
      std::size_t close = s.find('"', i + 1);
      // An unclosed quote takes the rest of the text, and `i` must then stop at the end, not one
      // past it. Two quotes in a row give an empty word.
      if (close == std::string_view::npos) close = s.size();
      words.emplace_back(s.substr(i + 1, close - i - 1));
      i = close == s.size() ? close : close + 1;
      continue;
    }
    std::size_t start = i;
    while (i < s.size() && detail::space_len(s, i) == 0) ++i;
    words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

// One leading plus is dropped because from_chars() does not accept it. An empty word, a lone plus,
// any other non-digit or a number beyond 64 bits gives nullopt, which parse_pipe() reports as a
// missing width.
std::optional<std::uint64_t> parse_width(std::string_view w) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  for (char c : w)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
  if (ec != std::errc() || ptr != w.data() + w.size()) return std::nullopt;
  return n;
}

// The first word selects the pipe. Simple pipes ignore further words; left, right and center all
// become Kind::Block and differ only in `align`.
Pipe parse_pipe(std::string_view text) {
  std::vector<std::string> words = split_words(trim(text));
  // Reached for "x/", where parse_expr() passes on the empty text after the slash.
  if (words.empty()) fail("unknown pipe: ");
  static constexpr struct {
    std::string_view name;
    Pipe::Kind kind;
  } kSimple[] = {
      {"uppercase", Pipe::Kind::Uppercase}, {"lowercase", Pipe::Kind::Lowercase},
      {"length", Pipe::Kind::Length},       {"reverse", Pipe::Kind::Reverse},
      {"first", Pipe::Kind::First},         {"last", Pipe::Kind::Last},
      {"rest", Pipe::Kind::Rest},           {"allbutlast", Pipe::Kind::AllButLast},
      {"pairs", Pipe::Kind::Pairs},         {"alpha", Pipe::Kind::Alpha},
      {"roman", Pipe::Kind::Roman},         {"chomp", Pipe::Kind::Chomp},
      {"nowrap", Pipe::Kind::NoWrap},
  };
  const std::string& name = words[0];
  Pipe p;
  for (const auto& [n, kind] : kSimple) {
    if (name == n) {
      p.kind = kind;
      return p;
    }
  }
  if (name == "left" || name == "right" || name == "center") {
    p.kind = Pipe::Kind::Block;
    p.align = name == "left" ? Align::Left : name == "right" ? Align::Right : Align::Center;
    std::optional<std::uint64_t> width;
    if (words.size() > 1) width = parse_width(words[1]);
    if (!width) fail("block pipe requires a width");
    p.width = *width;
    // The borders are optional and stay empty when absent. An empty right border also changes the
    // result: block() then drops trailing spaces.
    if (words.size() > 2) p.left = std::move(words[2]);
    if (words.size() > 3) p.right = std::move(words[3]);
    return p;
  }
  fail("unknown pipe: " + name);
}

// Cuts at slashes first, then cuts the part before the first slash at dots: "a.b/uppercase/length"
// gives the path a, b and two pipes, stored in the order the renderer applies them.
Expr parse_expr(std::string_view text) {
  Expr e;
  std::size_t slash = text.find('/');
  std::string_view path = trim(text.substr(0, slash));
  while (!path.empty()) {
    std::size_t dot = path.find('.');
    std::string_view seg = trim(path.substr(0, dot));
    // Empty segments are skipped, so "a..b" reads as "a.b". The path may end up empty; the
    // renderer treats such an expression as having no value.
    if (!seg.empty()) e.path.emplace_back(seg);
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  while (slash != std::string_view::npos) {
    std::size_t next = text.find('/', slash + 1);
    // The last pipe has no slash after it and takes the rest of the text; `next` is then npos,
    // which ends the loop.
    std::size_t len = next == std::string_view::npos ? std::string_view::npos : next - slash - 1;
    e.pipes.push_back(parse_pipe(text.substr(slash + 1, len)));
    slash = next;
  }
  return e;
}

// What the plain form of a partial and the form applied to a variable have in common. `sep` is
// absent when no brackets follow the parentheses.
struct PartialParts {
  std::string name;
  std::optional<std::string> sep;
};

// "row()[, ]" gives the name "row" and a separator of a comma and a space. Anything else after the
// parentheses is an error.
PartialParts partial_parts(std::string_view text) {
  text = trim(text);
  std::size_t parens = text.find("()");
  if (parens == std::string_view::npos) fail("malformed partial (expected `name()`)");
  PartialParts out;
  out.name = std::string(trim(text.substr(0, parens)));
  std::string_view rest = trim(text.substr(parens + 2));
  if (!rest.empty()) {
    if (rest.size() < 2 || rest.front() != '[' || rest.back() != ']')
      fail("malformed partial separator (expected `[\u2026]`)");
    // Kept untrimmed, since spaces in a separator are output as written; "[]" gives an empty
    // separator rather than none.
    out.sep = std::string(rest.substr(1, rest.size() - 2));
  }
  return out;
}

// The trimmed inner text of "(...)" after optional white space, if `rest`
// has that shape.
std::optional<std::string_view> paren_inner(std::string_view rest) {
  rest = trim_start(rest);
  // The size test comes first because front() and back() must not be called on an empty view.
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
  return trim(rest.substr(1, rest.size() - 2));
}

// Decides what a directive is from its trimmed inner text. The order of the tests matters: control
// words, then openers with parentheses, then partials, and whatever is left is a variable.
Token classify(std::string_view d) {
  using K = Token::Kind;
  Token t{};
  static constexpr struct {
    std::string_view word;
    K kind;
  } kBare[] = {{"else", K::Else}, {"endif", K::EndIf}, {"endfor", K::EndFor}, {"sep", K::Sep}};
  for (const auto& [word, kind] : kBare) {
    // The whole text must match, so "elseif(a)" is not taken for "else" and reaches the openers
    // below.
    if (d == word) {
      t.kind = kind;
      return t;
    }
  }
  static constexpr struct {
    std::string_view keyword;
    K kind;
  } kOpeners[] = {{"if", K::If}, {"elseif", K::ElseIf}, {"for", K::For}};
  for (const auto& [keyword, kind] : kOpeners) {
    if (d.starts_with(keyword)) {
      // A keyword counts only when a parenthesised rest follows. "format()" starts with "for", but
      // its rest "mat()" does not open with a parenthesis, so it goes on to become a partial.
      if (auto inner = paren_inner(d.substr(keyword.size()))) {
        t.kind = kind;
        t.expr = parse_expr(*inner);
        return t;
      }
    }
  }
  // Must precede the test for "()" alone, because "items:row()" contains both; here "items"
  // becomes the variable and "row" the partial.
  if (std::size_t colon = d.find(':'); colon != std::string_view::npos) {
    PartialParts parts = partial_parts(d.substr(colon + 1));
    t.kind = K::Partial;
    t.var = parse_expr(trim(d.substr(0, colon)));
    t.name = std::move(parts.name);
    t.sep = std::move(parts.sep);
    return t;
  }
  if (d.find("()") != std::string_view::npos) {
    PartialParts parts = partial_parts(d);
    t.kind = K::Partial;
    t.name = std::move(parts.name);
    t.sep = std::move(parts.sep);
    return t;
  }
  t.kind = K::Var;
  t.expr = parse_expr(d);
  return t;
}

// Gathers literal text in `buf` and flushes it only before a directive and at the end. Two Text
// tokens therefore never adjoin, which forward_blank() and blank_before() rely on when they look
// at a single neighbour.
std::vector<Token> lex(std::string_view s) {
  std::vector<Token> tokens;
  std::string buf;
  auto flush = [&] {
    if (buf.empty()) return;
    Token t{};
    t.kind = Token::Kind::Text;
    t.text = std::move(buf);
    tokens.push_back(std::move(t));
    // A moved-from string has no specified content, so it is cleared before more text is gathered.
    buf.clear();
  };
  bool line_start = true;
  const std::size_t n = s.size();
  std::size_t j = 0;
  while (j < n) {
    if (s[j] != '$') {
      std::size_t k = s.find('$', j);
      if (k == std::string_view::npos) k = n;
      buf.append(s.substr(j, k - j));
      // `k` is greater than `j` here, as s[j] is not a dollar sign, so k - 1 is a valid index.
      line_start = s[k - 1] == '\n';
      j = k;
      continue;
    }
    // A doubled dollar sign is a literal one and joins the surrounding text without a flush.
    if (j + 1 < n && s[j + 1] == '$') {
      buf += '$';
      line_start = false;
      j += 2;
      continue;
    }
    if (j + 2 < n && s[j + 1] == '-' && s[j + 2] == '-') {
      // A comment; at the start of a line its line end goes with it.
      std::size_t nl = s.find('\n', j + 3);
      if (nl == std::string_view::npos) break;
      // After other text on the line, the newline is left in place to end that line. At a line
      // start `line_start` stays true, so comments on successive lines all vanish completely.
      j = line_start ? nl + 1 : nl;
      continue;
    }
    flush();
    bool in_quote = false;
    bool in_bracket = false;
    std::size_t k = j + 1;
    // A dollar sign inside quotes or brackets does not close the directive, so borders and
    // separators may contain one. A newline stops the scan even there, which confines a missing
    // close to its own line.
    for (; k < n; ++k) {
      char c = s[k];
      if (c == '\n') break;
      if (c == '"' && !in_bracket)
        in_quote = !in_quote;
      else if (c == '[' && !in_quote)
        in_bracket = true;
      else if (c == ']' && !in_quote)
        in_bracket = false;
      else if (c == '$' && !in_quote && !in_bracket)
        break;
    }
    if (k >= n || s[k] != '$') fail("unterminated directive (missing closing `$`)");
    tokens.push_back(classify(trim(s.substr(j + 1, k - j - 1))));
    line_start = false;
    j = k + 1;
  }
  flush();
  return tokens;
}

// Carriage return counts as blank, so a directive before a CRLF line end still qualifies. An empty
// view is blank too.
bool is_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// Token i is followed on its line only by blanks.
bool forward_blank(const std::vector<Token>& tokens, std::size_t i) {
  if (i + 1 >= tokens.size()) return true;
  const Token& next = tokens[i + 1];
  if (next.kind != Token::Kind::Text) return false;
  std::size_t nl = next.text.find('\n');
  if (nl != std::string::npos) return is_blank(std::string_view(next.text).substr(0, nl));
  // Blank text without a newline reaches the end of the line only if no token follows it.
  return i + 2 == tokens.size() && is_blank(next.text);
}

// Token i is preceded on its line only by blanks.
bool blank_before(const std::vector<Token>& tokens, std::size_t i) {
  if (i == 0) return true;
  const Token& prev = tokens[i - 1];
  if (prev.kind != Token::Kind::Text) return false;
  std::size_t nl = prev.text.rfind('\n');
  if (nl != std::string::npos) return is_blank(std::string_view(prev.text).substr(nl + 1));
  // Likewise, without a newline the text starts its line only when it is the first token.
  return i - 1 == 0 && is_blank(prev.text);
}

// Works in two passes: all decisions are made on untouched text, then line ends are erased. In
// "$if(a)$\n$p()$\n", erasing the first newline at once would hide from blank_before() that the
// partial starts a line.
void trim_standalone(std::vector<Token>& tokens) {
  using K = Token::Kind;
  const std::size_t n = tokens.size();
  std::vector<bool> control(n, false);
  std::vector<bool> partial(n, false);
  // One entry per open `if` or `for`: whether its opener ended its line. Inner directives and the
  // closing one lose their line ends only if the opener did, so in "$if(a)$x$else$\n" the newline
  // stays.
  std::vector<bool> stack;
  for (std::size_t i = 0; i < n; ++i) {
    switch (tokens[i].kind) {
      case K::If:
      case K::For:
        control[i] = forward_blank(tokens, i);
        stack.push_back(control[i]);
        break;
      case K::ElseIf:
      case K::Else:
      case K::Sep:
        control[i] = !stack.empty() && stack.back() && forward_blank(tokens, i);
        break;
      case K::EndIf:
      case K::EndFor:
        // An unmatched end is passed over here; the builder reports it.
        if (!stack.empty()) {
          bool top = stack.back();
          stack.pop_back();
          control[i] = top && forward_blank(tokens, i);
        }
        break;
      case K::Partial:
        // Only a partial without a variable qualifies, and the newline must follow it directly,
        // with no blanks between.
        partial[i] = !tokens[i].var && blank_before(tokens, i) && i + 1 < n &&
                     tokens[i + 1].kind == K::Text && !tokens[i + 1].text.empty() &&
                     tokens[i + 1].text.front() == '\n';
        break;
      default:
        break;
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    Token& next = tokens[i + 1];
    if (next.kind != K::Text) continue;
    if (control[i]) {
      std::size_t nl = next.text.find('\n');
      // Blanks before the newline go with it. Without a newline the text is blank and last, so all
      // of it is erased.
      next.text.erase(0, nl == std::string::npos ? std::string::npos : nl + 1);
    } else if (partial[i]) {
      next.text.erase(0, 1);
    }
  }
}

// Recursive descent over the tokens. Contents are moved out of them, so a token list can be built
// from only once, and it must outlive the builder.
class Builder {
 public:
  explicit Builder(std::vector<Token>& tokens) : tokens_(tokens) {}

  bool at_end() const { return pos_ >= tokens_.size(); }

  // Reads nodes up to a token that does not start one, or the end.
  Nodes sequence(std::size_t depth = 0) {
    using K = Token::Kind;
    Nodes nodes;
    while (!at_end()) {
      Token& t = tokens_[pos_];
      switch (t.kind) {
        case K::Text:
          ++pos_;
          nodes.push_back(Node{Node::Text{std::move(t.text)}});
          break;
        case K::Var:
          ++pos_;
          nodes.push_back(Node{Node::Var{std::move(t.expr)}});
          break;
        case K::Partial:
          ++pos_;
          nodes.push_back(Node{Node::Partial{std::move(t.name), std::move(t.var), std::move(t.sep)}});
          break;
        case K::If:
          nodes.push_back(Node{build_if(depth + 1)});
          break;
        case K::For:
          nodes.push_back(Node{build_for(depth + 1)});
          break;
        default:
          // The token is left unread: the caller decides whether it closes or continues its block,
          // and at the top level parse() rejects it.
          return nodes;
      }
    }
    return nodes;
  }

 private:
  std::optional<Token::Kind> peek() const {
    if (at_end()) return std::nullopt;
    return tokens_[pos_].kind;
  }

  // Called before the recursion into a body, so the limit takes effect before the stack grows
  // further.
  static void check_depth(std::size_t depth) {
    if (depth > kMaxNesting)
      fail("`if` and `for` nested too deeply (more than " + std::to_string(kMaxNesting) +
           " levels)");
  }

  Node::If build_if(std::size_t depth) {
    using K = Token::Kind;
    check_depth(depth);
    Node::If node;
    Expr cond = std::move(tokens_[pos_++].expr);
    node.branches.push_back({std::move(cond), sequence(depth)});
    for (;;) {
      // At the end of input peek() is empty and equals no kind, so it falls through to the last
      // branch, as does a stray `sep` or `endfor`.
      auto k = peek();
      if (k == K::ElseIf) {
        Expr c = std::move(tokens_[pos_++].expr);
        node.branches.push_back({std::move(c), sequence(depth)});
      } else if (k == K::Else) {
        ++pos_;
        node.else_body = sequence(depth);
        // Nothing but `endif` may follow an else body, so a second `else` or a later `elseif` is
        // refused.
        if (peek() != K::EndIf) fail("expected `endif`");
        ++pos_;
        return node;
      } else if (k == K::EndIf) {
        ++pos_;
        return node;
      } else {
        fail("unterminated `if` (missing `endif`)");
      }
    }
  }

  Node::For build_for(std::size_t depth) {
    using K = Token::Kind;
    check_depth(depth);
    Node::For node;
    node.expr = std::move(tokens_[pos_++].expr);
    // With "for(item)" the body can name each item "item". A longer path such as "a.b" binds no
    // name, and items are reached as "it".
    if (node.expr.path.size() == 1) node.var = node.expr.path[0];
    node.body = sequence(depth);
    auto k = peek();
    if (k == K::Sep) {
      ++pos_;
      node.sep = sequence(depth);
      if (peek() != K::EndFor) fail("expected `endfor`");
      ++pos_;
    } else if (k == K::EndFor) {
      ++pos_;
    } else {
      fail("unterminated `for` (missing `endfor`)");
    }
    return node;
  }

  std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
};

}  // namespace

// Line ends are trimmed before building because the builder moves the texts into the nodes. Tokens
// left over after the top-level sequence mean a control directive with no open block.
TemplateResult<Template> Template::parse(std::string_view text) {
  try {
    std::vector<Token> tokens = lex(text);
    trim_standalone(tokens);
    Builder builder(tokens);
    Template t;
    t.nodes = builder.sequence();
    if (!builder.at_end()) fail("unexpected control directive");
    return t;
  } catch (TemplateError& e) {
    return std::move(e);
  }
}

}  // namespace velorin::core::templates
