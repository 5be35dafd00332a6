// List items of a man page: the marks of "IP" items and the list that
// consecutive items of one kind build.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::man::lists {

struct MarkBullet {};
struct MarkOrdered {
  ast::ListAttributes attrs;
};
struct MarkEmpty {};
struct MarkOther {};
using Mark = std::variant<MarkBullet, MarkOrdered, MarkEmpty, MarkOther>;

Mark classify_mark(std::string_view mark);
// A number, roman numeral or single letter with its style.
std::optional<std::pair<std::int32_t, ast::ListNumberStyle>> enumerator_body(std::string_view text);

// The list being built by one list parse; at most one is open.
class Pending {
 public:
  explicit Pending(ast::Blocks& out) : out_(out) {}
  void push_bullet(ast::Blocks body);
  void push_ordered(ast::ListAttributes attrs, ast::Blocks body);
  void push_definition(ast::Inlines term, ast::Blocks body);
  void flush();
  // Whether the open list is a definition list.
  bool holds_definitions() const { return kind_ == Kind::Definition; }

 private:
  enum class Kind : std::uint8_t { None, Bullet, Ordered, Definition };
  void open(Kind kind);

  ast::Blocks& out_;
  Kind kind_ = Kind::None;
  ast::ListAttributes attrs_;
  // The style of the ordered list last closed and the number its next item
  // would carry, while no other kind of list followed it: indented
  // paragraphs between "(b)" and "(c)" close the list, not the lettering.
  struct Numbering {
    ast::ListNumberStyle style;
    std::int64_t next;
  };
  std::optional<Numbering> previous_;
  std::vector<ast::Blocks> items_;
  std::vector<ast::DefinitionItem> definitions_;
};

}  // namespace velorin::readers::man::lists
