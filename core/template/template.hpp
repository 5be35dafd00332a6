// The template language of standalone output: "$...$" directives,
// conditionals, loops with separators, partials and pipes.
//
//   auto parsed = Template::parse(text);
//   if (!parsed) return fail(parsed.error().message);
//   auto out = parsed->render(context, loader);
//
// Parsing and rendering never throw for bad templates or data; every failure
// comes back as a TemplateError whose message is shown to the user after
// "template error: ".
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velorin::core::templates {

// The one failure of parsing and rendering: a message text.
struct TemplateError {
  std::string message;
  const std::string& what() const { return message; }
};

// A value or the TemplateError that prevented it.
template <class T>
class [[nodiscard]] TemplateResult {
 public:
  TemplateResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  TemplateResult(TemplateError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const TemplateError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, TemplateError> v_;
};

// A template variable: a text, a list, a map (keys kept in byte order) or a
// boolean.
class Value {
 public:
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value, std::less<>>;
  enum class Kind : std::uint8_t { String, List, Map, Bool };

  Value() : data_(std::in_place_index<0>) {}
  Value(std::string s) : data_(std::in_place_index<0>, std::move(s)) {}
  Value(std::string_view s) : data_(std::in_place_index<0>, s) {}
  Value(const char* s) : data_(std::in_place_index<0>, s) {}
  Value(List items) : data_(std::in_place_index<1>, std::move(items)) {}
  Value(Map entries) : data_(std::in_place_index<2>, std::move(entries)) {}
  // Only a real bool selects the boolean kind (no pointer or int decay).
  template <class B>
    requires std::same_as<B, bool>
  Value(B b) : data_(std::in_place_index<3>, b) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_list() const { return kind() == Kind::List; }
  bool is_map() const { return kind() == Kind::Map; }
  bool is_bool() const { return kind() == Kind::Bool; }

  // Accessors; the value must be of the named kind.
  const std::string& as_string() const { return std::get<0>(data_); }
  std::string& as_string() { return std::get<0>(data_); }
  const List& as_list() const { return std::get<1>(data_); }
  List& as_list() { return std::get<1>(data_); }
  const Map& as_map() const { return std::get<2>(data_); }
  Map& as_map() { return std::get<2>(data_); }
  bool as_bool() const { return std::get<3>(data_); }

  // The entry `key` of a map; null for a missing key or a value that is not
  // a map.
  const Value* find(std::string_view key) const;

  // A non-empty text, a list with a truthy item, any map, or true.
  bool is_truthy() const;

  // The text form: a text itself, a list's items concatenated, "true" for a
  // map, "true" or "false" for a boolean.
  std::string text() const;
  void append_text(std::string& out) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::string, List, Map, bool> data_;
};

enum class Align : std::uint8_t { Left, Right, Center };

// One transformation in an expression ("$x/uppercase$").
struct Pipe {
  enum class Kind : std::uint8_t {
    Uppercase, Lowercase, Length, Reverse, First, Last, Rest, AllButLast,
    Pairs, Alpha, Roman, Chomp, NoWrap,
    Block,  // left, right, center
  };
  Kind kind = Kind::NoWrap;
  // Block only.
  Align align = Align::Left;
  std::uint64_t width = 0;
  std::string left;
  std::string right;
};

// A variable path ("a.b") followed by pipes.
struct Expr {
  std::vector<std::string> path;
  std::vector<Pipe> pipes;
};

struct Node;
using Nodes = std::vector<Node>;

struct Node {
  struct Text {
    std::string text;
  };
  struct Var {
    Expr expr;
  };
  struct Branch {
    Expr cond;
    Nodes body;
  };
  struct If {
    std::vector<Branch> branches;  // at least one
    Nodes else_body;
  };
  struct For {
    Expr expr;
    std::optional<std::string> var;  // name the item is also bound to
    Nodes body;
    Nodes sep;
  };
  struct Partial {
    std::string name;
    std::optional<Expr> var;
    std::optional<std::string> sep;
  };

  std::variant<Text, Var, If, For, Partial> v;
};

// Supplies the text of a partial by its name as written in the template, or
// nothing when there is no such partial.
using PartialLoader = std::function<std::optional<std::string>(const std::string& name)>;

// A parsed template; owns its nodes outright.
class Template {
 public:
  Nodes nodes;

  static TemplateResult<Template> parse(std::string_view text);

  // Renders against `context` (normally a map). Partials come from `loader`,
  // each loaded and parsed at most once per call; an empty loader finds none.
  TemplateResult<std::string> render(const Value& context,
                                     const PartialLoader& loader = {}) const;
};

}  // namespace velorin::core::templates
