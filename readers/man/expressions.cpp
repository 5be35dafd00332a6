#include "readers/man/expressions.hpp"

#include <string>

#include "ast/unicode.hpp"

namespace velorin::readers::man::expressions {

namespace {

// Parentheses nest at most this deep; deeper text is not reckoned.
constexpr int kMaxNesting = 64;

struct Builtin {
  std::string_view name;
  std::int64_t value;
};

// The formatter's registers as a groff run for a terminal sets them: a
// groff-compatible formatter, its resolution, its version; ".$" (the
// arguments of the macro being expanded) is 0 outside every macro.
constexpr Builtin kBuiltins[] = {{".g", 1}, {".H", kCell}, {".V", 40}, {".x", 1}, {".y", 22}, {".$", 0}};

std::int64_t clamp(long double v) {
  if (v > static_cast<long double>(kBound)) return kBound;
  if (v < -static_cast<long double>(kBound)) return -kBound;
  return static_cast<std::int64_t>(v);
}

class Reader {
 public:
  Reader(std::string_view text, inline_::Strings& strings, char unit) : t_(text), strings_(strings), unit_(unit) {}

  bool at_end() const { return i_ >= t_.size(); }

  // Terms joined by operators, all of one precedence, read left to right
  // up to the end or a closing parenthesis.
  std::optional<std::int64_t> expression(int nesting) {
    auto value = term(nesting);
    if (!value) return std::nullopt;
    std::int64_t v = *value;
    while (true) {
      skip_blanks(nesting);
      if (at_end() || t_[i_] == ')') return v;
      std::string_view op = take_operator();
      if (op.empty()) return std::nullopt;
      auto rhs = term(nesting);
      if (!rhs) return std::nullopt;
      std::int64_t r = *rhs;
      if (op == "+") v = clamp(static_cast<long double>(v) + r);
      else if (op == "-") v = clamp(static_cast<long double>(v) - r);
      else if (op == "*") v = clamp(static_cast<long double>(v) * r);
      else if (op == "/" || op == "%") {
        if (r == 0) return std::nullopt;
        v = op == "/" ? v / r : v % r;
      }
      else if (op == "<") v = v < r;
      else if (op == ">") v = v > r;
      else if (op == "<=") v = v <= r;
      else if (op == ">=") v = v >= r;
      else if (op == "=" || op == "==") v = v == r;
      else if (op == "&") v = v > 0 && r > 0;
      else if (op == ":") v = v > 0 || r > 0;
      else if (op == "<?") v = std::min(v, r);
      else v = std::max(v, r);  // ">?"
    }
  }

 private:
  void skip_blanks(int nesting) {
    // Blanks are part of an expression only inside parentheses.
    while (nesting > 0 && !at_end() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }

  std::string_view take_operator() {
    static constexpr std::string_view kTwo[] = {"<=", ">=", "==", "<?", ">?"};
    for (std::string_view op : kTwo) {
      if (t_.substr(i_, 2) == op) {
        i_ += 2;
        return op;
      }
    }
    static constexpr std::string_view kOne = "+-*/%<>=&:";
    if (kOne.find(t_[i_]) == std::string_view::npos) return {};
    return t_.substr(i_++, 1);
  }

  std::optional<std::int64_t> term(int nesting) {
    skip_blanks(nesting);
    if (at_end()) return std::nullopt;
    // Signs stack: "--1" is 1. Each one is a character read, so the
    // recursion is bounded by the nesting bound too.
    if (t_[i_] == '-' || t_[i_] == '+') {
      bool minus = t_[i_++] == '-';
      if (++signs_ > kMaxNesting) return std::nullopt;
      auto v = term(nesting);
      --signs_;
      if (!v) return std::nullopt;
      return minus ? -*v : *v;
    }
    return primary(nesting);
  }

  std::optional<std::int64_t> primary(int nesting) {
    if (at_end()) return std::nullopt;
    char c = t_[i_];
    if (c == '(') {
      if (nesting >= kMaxNesting) return std::nullopt;
      ++i_;
      auto v = expression(nesting + 1);
      if (!v || at_end() || t_[i_] != ')') return std::nullopt;
      ++i_;
      return v;
    }
    if ((c >= '0' && c <= '9') || c == '.') return number();
    if (c == '\\' && i_ + 1 < t_.size()) {
      char e = t_[i_ + 1];
      i_ += 2;
      std::optional<std::int64_t> v;
      if (e == 'n') v = register_reference();
      else if (e == 'w') v = width();
      if (!v) return std::nullopt;
      return interpolated(*v);
    }
    return std::nullopt;
  }

  // An escape's value stands in the text as its digits, which the digits
  // and the unit after it continue: "\w'ab'u" is 48 basic units, "\nZ3"
  // with Z at 1 is 13.
  std::optional<std::int64_t> interpolated(std::int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::size_t from = i_;
    while (!at_end() && ((t_[i_] >= '0' && t_[i_] <= '9') || t_[i_] == '.')) ++i_;
    if (!at_end() && unit_scale(t_[i_])) ++i_;
    digits.append(t_.substr(from, i_ - from));
    std::size_t at = 0;
    auto n = scaled_number(digits, at, unit_);
    if (!n || at != digits.size()) return std::nullopt;
    return v < 0 ? -*n : *n;
  }

  std::optional<std::int64_t> number() { return scaled_number(t_, i_, unit_); }

  // The name of "\n" or "\*": "(xy", "[name]" or one character.
  std::optional<std::string_view> escape_name() {
    if (at_end()) return std::nullopt;
    if (t_[i_] == '(') {
      if (i_ + 3 > t_.size()) return std::nullopt;
      i_ += 3;
      return t_.substr(i_ - 2, 2);
    }
    if (t_[i_] == '[') {
      std::size_t close = t_.find(']', i_);
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view name = t_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
      return name;
    }
    return t_.substr(i_++, 1);
  }

  std::optional<std::int64_t> register_reference() {
    // "\n+x" and "\n-x" step the register as they read it: not reckoned.
    if (!at_end() && (t_[i_] == '+' || t_[i_] == '-')) return std::nullopt;
    auto name = escape_name();
    if (!name) return std::nullopt;
    return register_value(*name, strings_);
  }

  std::optional<std::int64_t> width() { return width_of(t_, i_, strings_); }

  std::string_view t_;
  inline_::Strings& strings_;
  char unit_;
  std::size_t i_ = 0;
  int signs_ = 0;
};

}  // namespace

std::optional<std::int64_t> width_of(std::string_view text, std::size_t& at, inline_::Strings& strings) {
  if (at >= text.size()) return std::nullopt;
  char delim = text[at];
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != delim) i += text[i] == '\\' ? 2 : 1;
  if (i >= text.size()) return std::nullopt;
  std::string shown = inline_::flatten(text.substr(at + 1, i - at - 1), strings);
  at = i + 1;
  auto cells = static_cast<std::int64_t>(unicode::display_width(shown));
  return std::min(cells, kBound / 10 / kCell) * kCell;
}

std::optional<long double> unit_scale(char unit) {
  switch (unit) {
    case 'i': return 240;
    case 'c': return 240.0L * 50 / 127;
    case 'p': return 240.0L / 72;
    case 'P': return 40;
    case 'm':
    case 'n': return kCell;
    case 'M': return kCell / 100.0L;
    case 'v': return 40;
    case 'u': return 1;
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> scaled_number(std::string_view t, std::size_t& at, char unit) {
  std::size_t i = at;
  long double v = 0;
  bool digits = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, digits = true) {
    v = v * 10 + (t[i] - '0');
    // A number past the bound overflows: the request is not run.
    if (v >= kBound) return std::nullopt;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    long double place = 1;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, digits = true) {
      place /= 10;
      v += place * (t[i] - '0');
    }
  }
  if (!digits) return std::nullopt;
  std::optional<long double> scale = i < t.size() ? unit_scale(t[i]) : std::nullopt;
  if (scale) {
    ++i;
    if (unit == kCount) scale = 1;
  } else {
    scale = unit_scale(unit).value_or(1);
  }
  at = i;
  return clamp(v * *scale);
}

std::pair<std::string_view, std::string_view> leading_expression(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::size_t n = expression_length(text);
  std::string_view expr = text.substr(0, n), rest = text.substr(n);
  if (expr.size() >= 2 && expr.front() == '"' && expr.back() == '"') expr = expr.substr(1, expr.size() - 2);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return {expr, rest};
}

std::size_t expression_length(std::string_view text) {
  std::size_t depth = 0, i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if ((c == ' ' || c == '\t') && depth == 0) return i;
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    if (c != '\\' || i + 1 >= n) {
      ++i;
      continue;
    }
    // An escape's own parentheses, brackets and delimited text are no
    // grouping, and its blanks end nothing.
    char e = text[i + 1];
    i += 2;
    if (i >= n) break;
    if (e == 'n' || e == '*' || e == 'f') {
      if (i < n && (text[i] == '+' || text[i] == '-') && e == 'n') ++i;
      if (i < n && text[i] == '(') i += 3;
      else if (i < n && text[i] == '[') {
        std::size_t close = text.find(']', i);
        i = close == std::string_view::npos ? n : close + 1;
      } else {
        ++i;
      }
    } else if (e == 'w' || e == 'C' || e == 'h' || e == 'v' || e == 'B') {
      char delim = text[i++];
      while (i < n && text[i] != delim) i += text[i] == '\\' ? 2 : 1;
      ++i;
    } else if (e == '(') {
      i += 2;
    } else if (e == '[') {
      std::size_t close = text.find(']', i);
      i = close == std::string_view::npos ? n : close + 1;
    }
  }
  return n;
}

std::optional<std::int64_t> evaluate(std::string_view text, inline_::Strings& strings, char unit) {
  Reader reader(text, strings, unit);
  auto v = reader.expression(0);
  if (!v || !reader.at_end()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> register_value(std::string_view name, const inline_::Strings& strings) {
  if (auto r = strings.registers.find(name); r != strings.registers.end()) return r->second.value;
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return b.value;
  }
  // The formatter's other registers hold values this reader does not know;
  // a register nobody set reads as 0.
  if (!name.empty() && name.front() == '.') return std::nullopt;
  return 0;
}

bool register_defined(std::string_view name, const inline_::Strings& strings) {
  if (strings.registers.count(name)) return true;
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return true;
  }
  return false;
}

}  // namespace velorin::readers::man::expressions
