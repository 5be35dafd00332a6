// Backslash forms that are not escapes (TeX math, raw TeX commands and
// environments) and the short "x^2" / "H~2O" scripts.
#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/common/math_spans.hpp"
#include "readers/commonmark/inline/chars.hpp"
#include "readers/commonmark/inline/parser.hpp"

namespace velorin::readers::commonmark::inlines {

namespace {

using chars::ascii_digit;
using chars::ascii_letter;
bool is_ws_char(char32_t c) { return chars::white_space(c); }

// "\" + keyword + "{" + name + "}" exactly at `at`: the position after it.
std::optional<std::size_t> match_environment_marker(std::string_view text, std::size_t at, std::string_view keyword,
                                                    std::string_view name) {
  if (at >= text.size() || text[at] != '\\') return std::nullopt;
  std::size_t i = at + 1;
  if (text.substr(i, keyword.size()) != keyword) return std::nullopt;
  i += keyword.size();
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  if (text.substr(i, name.size()) != name) return std::nullopt;
  i += name.size();
  if (i >= text.size() || text[i] != '}') return std::nullopt;
  return i + 1;
}

}  // namespace

std::size_t InlineParser::next_backslash_closer(int n, char close, std::size_t from) {
  auto& list = lazy().backslash_closers_[(n - 1) * 2 + (close == ']')];
  if (!list) {
    // Positions of the closing "\)" / "\]" (n = 1) or "\\)" / "\\]"
    // (n = 2), where the first backslash starts the closer. With one
    // backslash, pairs of backslashes escape each other, so a closer is the
    // last backslash of an odd run; a scan never starts inside a run, as
    // its content begins after "(" or "[".
    list = std::make_unique<std::vector<std::size_t>>();
    for (std::size_t i = 0; i < text_.size();) {
      if (text_[i] != '\\') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text_.size() && text_[j] == '\\') ++j;
      if (j < text_.size() && text_[j] == close) {
        if (n == 1 && (j - i) % 2 == 1) list->push_back(j - 1);
        if (n == 2 && j - i >= 2) list->push_back(j - 2);
      }
      i = j;
    }
  }
  auto it = std::lower_bound(list->begin(), list->end(), from);
  return it == list->end() ? std::string_view::npos : *it;
}

bool InlineParser::scan_backslash_math(int n) {
  const std::size_t open = pos_ + static_cast<std::size_t>(n);
  const char o = peek(open);
  if (o != '(' && o != '[') return false;
  // Without a closer ahead there is nothing to scan for; with one, the scan
  // reads no further than it.
  const std::size_t closer = next_backslash_closer(n, o == '(' ? ')' : ']', open + 1);
  if (closer == std::string_view::npos) return false;
  auto m = inline_scan::scan_backslash_math_bytes(text_.substr(0, closer + n + 1), pos_, n);
  if (!m) return false;
  push_inline(ast::Inline::math(m->display ? ast::MathType::DisplayMath : ast::MathType::InlineMath,
                                ast::Text(m->content)));
  pos_ = m->end;
  return true;
}

std::optional<std::size_t> InlineParser::scan_balanced_group(char open, char close, std::size_t start) {
  std::size_t depth = 0;
  for (std::size_t i = start; i < text_.size(); ++i) {
    if (text_[i] == open) {
      ++depth;
    } else if (text_[i] == close) {
      if (--depth == 0) return i + 1;
    }
  }
  lower_budget(text_.size() - start);
  return std::nullopt;
}

bool InlineParser::try_raw_tex_command() {
  Lazy& z = lazy();
  const std::size_t name_start = pos_ + 1;
  std::size_t i = name_start + 1;
  bool has_digit = false;
  while (i < text_.size() && (ascii_letter(text_[i]) || ascii_digit(text_[i]))) {
    has_digit = has_digit || ascii_digit(text_[i]);
    ++i;
  }
  const std::string_view name = text_.substr(name_start, i - name_start);
  if (name == "end") return false;
  if (name == "begin") return try_raw_tex_environment(i);

  if (!z.last_close_brace_) {
    auto p = text_.rfind('}');
    z.last_close_brace_ = p == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(p);
  }
  if (!z.last_close_bracket_) {
    auto p = text_.rfind(']');
    z.last_close_bracket_ = p == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(p);
  }
  bool took_argument = false;
  for (;;) {
    const char c = peek(i);
    if (c == '[') {
      if (tex_budget_ == 0 || !*z.last_close_bracket_ || **z.last_close_bracket_ < i) break;
      auto end = scan_balanced_group('[', ']', i);
      if (!end) break;
      lower_budget(*end - i);
      i = *end;
      took_argument = true;
    } else if (c == '{') {
      if (tex_budget_ == 0 || !*z.last_close_brace_ || **z.last_close_brace_ < i) return false;
      auto end = scan_balanced_group('{', '}', i);
      if (!end) return false;
      lower_budget(*end - i);
      i = *end;
      took_argument = true;
    } else {
      break;
    }
  }
  if (!took_argument && !has_digit)
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
  push_inline(ast::Inline::raw_inline("tex", ast::Text(text_.substr(pos_, i - pos_))));
  pos_ = i;
  return true;
}

bool InlineParser::try_raw_tex_environment(std::size_t p) {
  Lazy& z = lazy();
  if (!z.last_close_brace_) {
    auto q = text_.rfind('}');
    z.last_close_brace_ = q == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(q);
  }
  if (peek(p) != '{' || tex_budget_ == 0 || !*z.last_close_brace_ || **z.last_close_brace_ < p) return false;
  auto group = scan_balanced_group('{', '}', p);
  if (!group) return false;
  const std::size_t f = *group;
  const std::size_t budget_before = tex_budget_;
  lower_budget(f - p);
  if (f - p >= budget_before) return false;
  const std::string name(text_.substr(p + 1, f - p - 2));

  if (!z.env_ends_built_) {
    z.env_ends_built_ = true;
    std::size_t close = 0;
    for (std::size_t k = text_.find("\\end{"); k != std::string_view::npos; k = text_.find("\\end{", k + 1)) {
      // The next "}" is found again only once the scan has passed it, so
      // unclosed markers cost one read of the text in all.
      if (close < k + 5) close = text_.find('}', k + 5);
      if (close == std::string_view::npos) break;
      z.env_ends_.insert_or_assign(std::string(text_.substr(k + 5, close - k - 5)), k);
    }
  }
  std::optional<std::size_t> last_end;
  if (name.find('{') == std::string::npos) {
    if (auto it = z.env_ends_.find(name); it != z.env_ends_.end()) last_end = it->second;
  } else {
    // A name holding braces is not a key of the gathered names: searched
    // for, and the search charged to the budget.
    lower_budget(text_.size());
    auto q = text_.rfind("\\end{" + name + "}");
    if (q != std::string_view::npos) last_end = q;
  }
  if (!last_end || *last_end < f) return false;

  std::size_t depth = 1;
  std::size_t i = f;
  while (i < text_.size()) {
    if (text_[i] == '\\') {
      if (auto e = match_environment_marker(text_, i, "begin", name)) {
        ++depth;
        i = *e;
        continue;
      }
      if (auto e = match_environment_marker(text_, i, "end", name)) {
        i = *e;
        if (--depth == 0) {
          lower_budget(i - f);
          push_inline(ast::Inline::raw_inline("tex", ast::Text(text_.substr(pos_, i - pos_))));
          pos_ = i;
          return true;
        }
        continue;
      }
    }
    ++i;
  }
  lower_budget(i - f);
  return false;
}

bool InlineParser::try_short_script(char c) {
  // Keep a running count of "^" and "~" in the word that ends at pos_.
  if (script_scan_pos_ > pos_) script_scan_pos_ = 0, script_carets_ = 0, script_tildes_ = 0;
  while (script_scan_pos_ < pos_) {
    const char32_t ch = unicode::decode_utf8(text_, script_scan_pos_);
    if (is_ws_char(ch)) script_carets_ = script_tildes_ = 0;
    else if (ch == U'^') ++script_carets_;
    else if (ch == U'~') ++script_tildes_;
  }
  if ((c == '^' ? script_carets_ : script_tildes_) % 2 == 1) return false;

  // A later c in the same word makes this the ordinary delimiter form.
  for (std::size_t i = pos_ + 1; i < text_.size();) {
    if (text_[i] == c) return false;
    if (is_ws_char(unicode::decode_utf8(text_, i))) break;
  }

  std::size_t i = pos_ + 1;
  while (i < text_.size()) {
    std::size_t j = i;
    if (!is_alnum_char(unicode::decode_utf8(text_, j))) break;
    i = j;
  }
  if (i == pos_ + 1) return false;
  ast::Inlines content;
  content.push_back(ast::Inline::str(ast::Text(text_.substr(pos_ + 1, i - pos_ - 1))));
  push_inline(c == '^' ? ast::Inline::superscript(std::move(content)) : ast::Inline::subscript(std::move(content)));
  pos_ = i;
  return true;
}

}  // namespace velorin::readers::commonmark::inlines
