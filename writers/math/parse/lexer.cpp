#include "writers/math/parse/lexer.hpp"

#include <algorithm>

#include <array>
#include <cstdint>
#include <vector>

#include "ast/unicode.hpp"

namespace velorin::writers::math::parse::lexer {

namespace {

using Kind = Token::Kind;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint32_t kUnmatched = UINT32_MAX;

// For every Open of the list, the index of its matching Close (kUnmatched
// when the group does not close); other entries are unused. One pass with a
// stack, so reading many unclosed groups costs nothing extra.
std::vector<std::uint32_t> match_groups(std::span<const Token> tokens) {
  std::vector<std::uint32_t> match(tokens.size(), kUnmatched);
  std::vector<std::uint32_t> open;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].is(Kind::Open)) {
      open.push_back(static_cast<std::uint32_t>(i));
    } else if (tokens[i].is(Kind::Close) && !open.empty()) {
      match[open.back()] = static_cast<std::uint32_t>(i);
      open.pop_back();
    }
  }
  return match;
}

// One piece of a macro body: a token copied as it is, or (param > 0) the
// tokens of that argument.
struct BodyPiece {
  Token token;
  std::uint8_t param = 0;
  bool is_use = false;  // the token is itself a use of a macro
};

struct Macro {
  std::vector<BodyPiece> body;
  std::uint8_t params = 0;
  std::size_t fixed = 0;                  // token pieces
  std::array<std::size_t, 10> uses{};     // pieces per parameter number
};

class Expander {
 public:
  explicit Expander(TokenList& list)
      : list_(list),
        limit_(std::min(kListLimit, list.tokens.size() * (kGrowthPerToken + 1) + kGrowthAllowance)),
        work_left_(kWorkFactor * limit_) {}

  // Collects the definitions; false when there is none.
  bool collect();
  void run_passes();

 private:
  bool is_use(Token t) const {
    return t.is(Kind::Command) && t.value < macro_of_.size() && macro_of_[t.value] >= 0;
  }
  std::size_t skip_spaces(const std::vector<Token>& ts, std::size_t i) const {
    while (i < ts.size() && ts[i].is(Kind::Space)) ++i;
    return i;
  }
  // Reads a definition whose defining command is at `at`; on success the
  // macro is stored and the index after the definition returned.
  std::optional<std::size_t> read_definition(const std::vector<Token>& ts, const std::vector<std::uint32_t>& match,
                                             std::size_t at);
  std::optional<std::uint8_t> param_count(Token t) const;
  bool pass(bool& capped);

  TokenList& list_;
  std::vector<Macro> macros_;
  std::vector<std::int32_t> macro_of_;  // by name index: index into macros_, or -1
  std::vector<std::uint32_t> uses_;     // positions of macro uses in the current list
  std::size_t budget_ = kExpansionBudget;
  std::size_t limit_;      // the list never grows past this many tokens
  std::size_t work_left_;  // tokens the remaining passes may still copy
};

std::optional<std::uint8_t> Expander::param_count(Token t) const {
  if (!t.is(Kind::Number)) return std::nullopt;
  std::string_view digits = list_.text(t);
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  digits.remove_prefix(i);
  if (digits.size() > 1) return std::nullopt;
  if (digits.empty()) return 0;
  if (!is_ascii_digit(digits[0])) return std::nullopt;  // a full stop
  return static_cast<std::uint8_t>(digits[0] - '0');
}

std::optional<std::size_t> Expander::read_definition(const std::vector<Token>& ts,
                                                     const std::vector<std::uint32_t>& match, std::size_t at) {
  const std::size_t n = ts.size();
  std::size_t i = skip_spaces(ts, at + 1);
  std::uint32_t name;
  if (i < n && ts[i].is(Kind::Command)) {
    name = ts[i].value;
    i += 1;
  } else if (i + 2 < n && ts[i].is(Kind::Open) && ts[i + 1].is(Kind::Command) && ts[i + 2].is(Kind::Close)) {
    name = ts[i + 1].value;
    i += 3;
  } else {
    return std::nullopt;
  }
  i = skip_spaces(ts, i);
  std::uint8_t params = 0;
  if (i < n && ts[i].is_char('[')) {
    auto count = i + 1 < n ? param_count(ts[i + 1]) : std::nullopt;
    if (!count || i + 2 >= n || !ts[i + 2].is_char(']')) return std::nullopt;
    params = *count;
    i = skip_spaces(ts, i + 3);
    // A default value makes an optional argument, which is not supported.
    if (i < n && ts[i].is_char('[')) return std::nullopt;
  }
  if (i >= n || !ts[i].is(Kind::Open) || match[i] == kUnmatched) return std::nullopt;
  const std::size_t close = match[i];

  Macro m;
  m.params = params;
  for (std::size_t k = i + 1; k < close; ++k) {
    Token t = ts[k];
    if (t.is_char('#') && k + 1 < close && ts[k + 1].is(Kind::Number)) {
      std::string_view digits = list_.text(ts[k + 1]);
      char d = digits[0];
      if (d >= '1' && d <= '0' + params) {
        auto p = static_cast<std::uint8_t>(d - '0');
        m.body.push_back(BodyPiece{Token{}, p});
        ++m.uses[p];
        if (digits.size() > 1) {
          m.body.push_back(BodyPiece{Token::number(list_.names.intern(digits.substr(1)))});
          ++m.fixed;
        }
        ++k;
        continue;
      }
    }
    m.body.push_back(BodyPiece{t});
    ++m.fixed;
  }
  if (macro_of_.size() <= name) macro_of_.resize(name + 1, -1);
  if (macro_of_[name] >= 0) {
    macros_[macro_of_[name]] = std::move(m);
  } else {
    macro_of_[name] = static_cast<std::int32_t>(macros_.size());
    macros_.push_back(std::move(m));
  }
  return close + 1;
}

bool Expander::collect() {
  auto newcommand = list_.names.find("newcommand");
  auto renewcommand = list_.names.find("renewcommand");
  if (!newcommand && !renewcommand) return false;
  const std::vector<Token>& ts = list_.tokens;
  const auto match = match_groups(ts);
  std::vector<Token> kept;
  kept.reserve(ts.size());
  std::size_t i = 0;
  while (i < ts.size()) {
    Token t = ts[i];
    if (t.is(Kind::Command) && (t.value == newcommand || t.value == renewcommand)) {
      if (auto next = read_definition(ts, match, i)) {
        i = *next;
        continue;
      }
    }
    kept.push_back(t);
    ++i;
  }
  if (macros_.empty()) return false;
  list_.tokens = std::move(kept);
  macro_of_.resize(list_.names.size(), -1);
  for (Macro& m : macros_)
    for (BodyPiece& p : m.body) p.is_use = p.param == 0 && is_use(p.token);
  for (std::size_t k = 0; k < list_.tokens.size(); ++k)
    if (is_use(list_.tokens[k])) uses_.push_back(static_cast<std::uint32_t>(k));
  return true;
}

// One pass over the list: every use met while the budget lasts is replaced;
// the runs between uses move in bulk. Returns whether anything changed.
bool Expander::pass(bool& capped) {
  const std::vector<Token>& cur = list_.tokens;
  const std::size_t n = cur.size();
  std::vector<Token> next;
  next.reserve(n + n / 4);
  std::vector<std::uint32_t> next_uses;
  std::vector<std::uint32_t> match;  // filled when an argument first needs it
  bool changed = false;
  std::size_t pos = 0;

  struct Arg {
    std::size_t start;
    std::size_t length;
  };
  std::array<Arg, 10> args{};

  for (std::uint32_t at : uses_) {
    if (at < pos) continue;  // taken as an argument of an earlier use
    next.insert(next.end(), cur.begin() + pos, cur.begin() + at);
    pos = at + 1;
    const Token use = cur[at];
    bool expand = budget_ > 0;
    const Macro& m = macros_[macro_of_[use.value]];
    std::size_t j = at + 1;
    for (std::uint8_t k = 1; expand && k <= m.params; ++k) {
      j = skip_spaces(cur, j);
      if (j >= n) {
        expand = false;
      } else if (cur[j].is(Kind::Open)) {
        if (match.empty()) match = match_groups(cur);
        if (match[j] == kUnmatched) {
          expand = false;
        } else {
          args[k] = Arg{j + 1, match[j] - (j + 1)};
          j = match[j] + 1;
        }
      } else {
        args[k] = Arg{j, 1};
        ++j;
      }
    }
    if (expand) {
      std::size_t size = m.fixed;
      for (std::uint8_t k = 1; k <= m.params; ++k) size += m.uses[k] * args[k].length;
      if (next.size() + size > limit_) {
        expand = false;
        capped = true;
      }
    }
    if (!expand) {
      next_uses.push_back(static_cast<std::uint32_t>(next.size()));
      next.push_back(use);
      continue;
    }
    for (const BodyPiece& p : m.body) {
      if (p.param == 0) {
        if (p.is_use) next_uses.push_back(static_cast<std::uint32_t>(next.size()));
        next.push_back(p.token);
        continue;
      }
      const Arg& a = args[p.param];
      for (std::size_t k = a.start; k < a.start + a.length; ++k) {
        if (is_use(cur[k])) next_uses.push_back(static_cast<std::uint32_t>(next.size()));
        next.push_back(cur[k]);
      }
    }
    --budget_;
    changed = true;
    pos = j;
  }
  next.insert(next.end(), cur.begin() + pos, cur.end());
  list_.tokens = std::move(next);
  uses_ = std::move(next_uses);
  return changed;
}

void Expander::run_passes() {
  bool capped = false;
  while (pass(capped)) {
    work_left_ -= std::min(work_left_, list_.tokens.size());
    if (budget_ == 0 || capped || work_left_ == 0 || list_.tokens.size() > kPassCeiling) break;
  }
}

}  // namespace

TokenList tokenize(std::string_view s) {
  TokenList out;
  std::vector<Token>& ts = out.tokens;
  ts.reserve(s.size() / 2 + 1);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char b = s[i];
    if (b == '\\') {
      if (i + 1 == n) {
        ts.push_back(Token::character('\\'));
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      if (s[j] == '\t' || s[j] == '\n' || s[j] == '\r') {
        // A backslash before a tab or a line end is the control space, as
        // TeX reads it; a CR LF line end is one.
        j += s[j] == '\r' && j + 1 < n && s[j + 1] == '\n' ? 2 : 1;
        ts.push_back(Token::command(out.names.intern(" ")));
        i = j;
        continue;
      }
      if (is_ascii_letter(s[j])) {
        while (j < n && is_ascii_letter(s[j])) ++j;
      } else {
        char32_t c = unicode::decode_utf8(s, j);
        if (c == unicode::kReplacement && j == i + 2 && static_cast<unsigned char>(s[i + 1]) >= 0x80) {
          // A stray byte: name the symbol by the replacement character.
          ts.push_back(Token::command(out.names.intern("\uFFFD")));
          i = j;
          continue;
        }
      }
      ts.push_back(Token::command(out.names.intern(s.substr(i + 1, j - i - 1))));
      i = j;
      continue;
    }
    switch (b) {
      case '^': ts.push_back(Token::of(Kind::Sup)); ++i; continue;
      case '_': ts.push_back(Token::of(Kind::Sub)); ++i; continue;
      case '{': ts.push_back(Token::of(Kind::Open)); ++i; continue;
      case '}': ts.push_back(Token::of(Kind::Close)); ++i; continue;
      default: break;
    }
    const bool dot_number = b == '.' && i + 1 < n && is_ascii_digit(s[i + 1]);
    if (is_ascii_digit(b) || dot_number) {
      std::size_t j = i + 1;
      bool dot = dot_number;
      while (j < n) {
        if (is_ascii_digit(s[j])) {
          ++j;
        } else if (s[j] == '.' && !dot && j + 1 < n && is_ascii_digit(s[j + 1])) {
          dot = true;
          ++j;
        } else {
          break;
        }
      }
      ts.push_back(Token::number(out.names.intern(s.substr(i, j - i))));
      i = j;
      continue;
    }
    std::size_t j = i;
    char32_t c = unicode::decode_utf8(s, j);
    if (unicode::is_white_space(c)) {
      i = j;
      while (i < n) {
        std::size_t k = i;
        if (!unicode::is_white_space(unicode::decode_utf8(s, k))) break;
        i = k;
      }
      ts.push_back(Token::of(Kind::Space));
      continue;
    }
    ts.push_back(Token::character(c));
    i = j;
  }
  return out;
}

TokenList expand_macros(TokenList list) {
  Expander e(list);
  if (e.collect()) e.run_passes();
  return list;
}

std::optional<std::span<const Token>> read_group(std::span<const Token> tokens, std::size_t& pos) {
  if (pos >= tokens.size() || !tokens[pos].is(Kind::Open)) return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t i = pos; i < tokens.size(); ++i) {
    if (tokens[i].is(Kind::Open)) {
      ++depth;
    } else if (tokens[i].is(Kind::Close) && --depth == 0) {
      auto inner = tokens.subspan(pos + 1, i - pos - 1);
      pos = i + 1;
      return inner;
    }
  }
  return std::nullopt;
}

}  // namespace velorin::writers::math::parse::lexer
