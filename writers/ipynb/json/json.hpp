// The notebook writer's own JSON value: objects keep their entries in the
// order they were built (repeated keys allowed) and numbers keep their text,
// so the printed notebook is exactly what the writer assembled. A small
// parser turns attribute values that are JSON texts into such values.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/text.hpp"

namespace velorin::writers::ipynb {

struct JsonEntry;

struct Json {
  enum class Kind : unsigned char { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;              // Number: its text; String: the value
  std::vector<Json> items;       // Array
  std::vector<JsonEntry> entries;  // Object, in output order

  Json() = default;
  Json(const Json&) = default;
  Json(Json&&) noexcept = default;
  Json& operator=(const Json&) = default;
  Json& operator=(Json&&) noexcept = default;
  // Iterative: parsed or converted values may nest deeply.
  ~Json();

  static Json null() { return {}; }
  static Json boolean_value(bool b);
  static Json number(std::string text);
  static Json string(std::string text);
  static Json array(std::vector<Json> items = {});
  static Json object();

  // Appends an entry to an object.
  Json& add(std::string key, Json value);

  // Prints the value at `depth`: one space of indentation per level, empty
  // containers as "[]" and "{}", nothing after the closing bracket.
  void write_to(std::string& out, std::size_t depth) const;
};

struct JsonEntry {
  std::string key;
  Json value;
};

// How a string literal writes backspace and form feed: as \u0008 and \u000c
// (the notebook's own form) or as \b and \f.
enum class ControlEscapes : unsigned char { Hex, Short };

// Appends the text as a JSON string literal (UTF-8 kept).
void escape_string(std::string_view text, std::string& out, ControlEscapes controls = ControlEscapes::Hex);

// Whether the text is one JSON number, nothing around it, within a double's
// range: one too large or too small for it would read back as infinity or
// zero, or not at all. Digits past a double's precision are no reason to
// refuse one: notebook readers keep whole numbers of any length, and ours
// keeps every number's text.
bool is_json_number(std::string_view text);

// An attribute value as JSON: the parsed value when the whole text is one
// JSON value, else the text itself as a string.
Json parse_metadata_value(std::string_view text);

// The attributes as metadata entries, keys in `leave_out` dropped, sorted by
// key bytes (stable: equal keys keep their attribute order).
std::vector<JsonEntry> attribute_metadata(const std::vector<std::pair<ast::Text, ast::Text>>& attributes,
                                          std::initializer_list<std::string_view> leave_out = {});

}  // namespace velorin::writers::ipynb
