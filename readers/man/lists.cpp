#include "readers/man/lists.hpp"

#include <algorithm>
#include <charconv>

#include "ast/unicode.hpp"
#include "readers/common/roman.hpp"

namespace velorin::readers::man::lists {

std::optional<std::pair<std::int32_t, ast::ListNumberStyle>> enumerator_body(std::string_view t) {
  if (t.empty()) return std::nullopt;
  bool digits = true;
  for (char c : t) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    std::int32_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return std::pair{v, ast::ListNumberStyle::Decimal};
  }
  if (auto v = roman::roman_value_loose_forward(t)) {
    bool upper = t[0] >= 'A' && t[0] <= 'Z';
    return std::pair{*v, upper ? ast::ListNumberStyle::UpperRoman : ast::ListNumberStyle::LowerRoman};
  }
  if (t.size() == 1) {
    char c = t[0];
    if (c >= 'a' && c <= 'z') return std::pair{std::int32_t(c - 'a' + 1), ast::ListNumberStyle::LowerAlpha};
    if (c >= 'A' && c <= 'Z') return std::pair{std::int32_t(c - 'A' + 1), ast::ListNumberStyle::UpperAlpha};
  }
  return std::nullopt;
}

Mark classify_mark(std::string_view m) {
  if (m.empty()) return MarkEmpty{};
  if (m == "*" || m == "+" || m == "-" || m == "\u00B7" || m == "\u2022") return MarkBullet{};
  auto ordered = [](std::string_view body, ast::ListNumberDelim delim) -> Mark {
    auto r = enumerator_body(body);
    if (!r) return MarkOther{};
    return MarkOrdered{ast::ListAttributes{r->first, r->second, delim}};
  };
  // Length in characters: "()" of a single non-ASCII character is no pair.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < m.size();) {
    unicode::decode_utf8(m, i);
    ++chars;
  }
  if (chars >= 2 && m.front() == '(' && m.back() == ')') {
    return ordered(m.substr(1, m.size() - 2), ast::ListNumberDelim::TwoParens);
  }
  if (m.back() == '.') return ordered(m.substr(0, m.size() - 1), ast::ListNumberDelim::Period);
  if (m.back() == ')') return ordered(m.substr(0, m.size() - 1), ast::ListNumberDelim::OneParen);
  // Without a delimiter only a number counts: a bare letter is the name of
  // an option or a command ("d", "m", "Q"), which a list would renumber.
  for (char c : m) {
    if (c < '0' || c > '9') return MarkOther{};
  }
  return ordered(m, ast::ListNumberDelim::DefaultDelim);
}

void Pending::open(Kind kind) {
  if (kind_ == kind) return;
  flush();
  if (kind != Kind::Ordered) previous_.reset();
  kind_ = kind;
}

void Pending::push_bullet(ast::Blocks body) {
  open(Kind::Bullet);
  items_.push_back(std::move(body));
}

namespace {

// The letter's place in the alphabet when a roman numeral is one letter
// ("c" is 100 as a numeral, 3 as a letter), or 0.
std::int32_t single_letter_place(std::int32_t roman_value) {
  static constexpr std::pair<std::int32_t, char> kLetters[] = {{1, 'i'},   {5, 'v'},   {10, 'x'},  {50, 'l'},
                                                               {100, 'c'}, {500, 'd'}, {1000, 'm'}};
  for (auto [value, letter] : kLetters) {
    if (value == roman_value) return letter - 'a' + 1;
  }
  return 0;
}

}  // namespace

void Pending::push_ordered(ast::ListAttributes attrs, ast::Blocks body) {
  // After "a)" and "b)" the mark "c)" is the third letter, not a numeral.
  std::optional<Numbering> before = previous_;
  if (kind_ == Kind::Ordered) before = Numbering{attrs_.style, attrs_.start + static_cast<std::int64_t>(items_.size())};
  bool lower = attrs.style == ast::ListNumberStyle::LowerRoman;
  if (before && (lower || attrs.style == ast::ListNumberStyle::UpperRoman) &&
      before->style == (lower ? ast::ListNumberStyle::LowerAlpha : ast::ListNumberStyle::UpperAlpha)) {
    std::int32_t place = single_letter_place(attrs.start);
    if (place != 0 && place == before->next) {
      attrs.style = before->style;
      attrs.start = place;
    }
  }
  // An item continues the list only when its number follows: a list
  // numbers its items itself, so "0" then "2" would print as 0 and 1.
  bool follows = kind_ == Kind::Ordered && attrs.style == attrs_.style && attrs.delim == attrs_.delim &&
                 static_cast<std::int64_t>(attrs.start) == static_cast<std::int64_t>(attrs_.start) +
                                                               static_cast<std::int64_t>(items_.size());
  if (!follows) {
    flush();
    open(Kind::Ordered);
    attrs_ = attrs;
  }
  items_.push_back(std::move(body));
}

void Pending::push_definition(ast::Inlines term, ast::Blocks body) {
  // An item without a tag (".IP \"\" 4") prints as a bare ".IP" does: it
  // closes the list but, like that one, not the lettering.
  bool blank = std::all_of(term.begin(), term.end(), [](const ast::Inline& in) { return in.kind() == ast::Inline::Kind::Space; });
  if (kind_ != Kind::Definition) flush();
  kind_ = Kind::Definition;
  if (!blank) previous_.reset();
  ast::DefinitionItem item;
  item.term = std::move(term);
  item.definitions.push_back(std::move(body));
  definitions_.push_back(std::move(item));
}

void Pending::flush() {
  switch (kind_) {
    case Kind::None: return;
    case Kind::Bullet: out_.push_back(ast::Block::bullet_list(std::move(items_))); break;
    case Kind::Ordered:
      previous_ = Numbering{attrs_.style, attrs_.start + static_cast<std::int64_t>(items_.size())};
      out_.push_back(ast::Block::ordered_list(attrs_, std::move(items_)));
      break;
    case Kind::Definition: out_.push_back(ast::Block::definition_list(std::move(definitions_))); break;
  }
  items_.clear();
  definitions_.clear();
  kind_ = Kind::None;
}

}  // namespace velorin::readers::man::lists
