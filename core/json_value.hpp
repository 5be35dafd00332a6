// JSON texts as value trees, for the formats that are JSON documents
// (notebooks). Objects are maps ordered by key bytes, a repeated key keeping
// its last value; whole literals are held exactly, other numbers as doubles
// with the text they were written as.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/limits.hpp"

namespace velorin::core::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

// A number written without fraction and exponent that fits: up to 2^64-1,
// or negative (not zero) down to -2^63.
struct Whole {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool operator==(const Whole&) const = default;
};

// Any other number: its value, and its text as written, so that a value
// written back keeps its form (2.0 stays a fraction, 1e2 an exponent) and
// every digit a double cannot hold.
struct Decimal {
  double value = 0;
  std::string text;
  bool operator==(const Decimal&) const = default;
};

class Value {
 public:
  using Variant = std::variant<std::monostate, bool, Whole, Decimal, std::string, Array, Object>;

  Value() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Value>)
  Value(T&& v) : v(std::forward<T>(v)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(v); }
  const bool* boolean() const { return std::get_if<bool>(&v); }
  const Whole* whole() const { return std::get_if<Whole>(&v); }
  const double* floating() const {
    const Decimal* d = std::get_if<Decimal>(&v);
    return d ? &d->value : nullptr;
  }
  // The text of a number that is not a whole literal, as written.
  const std::string* number_text() const {
    const Decimal* d = std::get_if<Decimal>(&v);
    return d ? &d->text : nullptr;
  }
  const std::string* string() const { return std::get_if<std::string>(&v); }
  const Array* array() const { return std::get_if<Array>(&v); }
  const Object* object() const { return std::get_if<Object>(&v); }

  // The member `key` of an object, or null.
  const Value* get(std::string_view key) const;
  // A whole literal that fits a signed 64-bit integer.
  std::optional<std::int64_t> integer() const;

  bool operator==(const Value&) const = default;

  Variant v;
};

// Arrays and objects nesting deeper than this many levels are refused.
inline constexpr unsigned kMaxDepth = limits::kNotebookJsonDepth;

// Parses one JSON text (white space around the value allowed). A fault is
// Error::json with its message, line and column.
Result<Value> parse(std::string_view text);

}  // namespace velorin::core::json
