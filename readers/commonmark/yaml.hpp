// The YAML subset that document metadata blocks use: block mappings and
// sequences by indentation, one-line flow collections, plain, quoted and
// block scalars, comments. The tree is untyped; the front matter decides
// what is a number, a boolean or text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::readers::commonmark::yaml {

struct Yaml {
  enum class Kind : std::uint8_t { Plain, Quoted, Block, Mapping, Sequence };
  Kind kind = Kind::Plain;
  std::string text;                                   // Plain, Quoted, Block
  std::vector<std::pair<std::string, Yaml>> entries;  // Mapping, in source order
  std::vector<Yaml> items;                            // Sequence

  static Yaml plain(std::string t) { return {Kind::Plain, std::move(t), {}, {}}; }
  static Yaml quoted(std::string t) { return {Kind::Quoted, std::move(t), {}, {}}; }
  static Yaml block(std::string t) { return {Kind::Block, std::move(t), {}, {}}; }
  bool operator==(const Yaml&) const = default;
};

using Mapping = std::vector<std::pair<std::string, Yaml>>;

struct ParseResult {
  enum class Status { Mapping, NoMapping, Failure };
  Status status = Status::Failure;
  Mapping entries;
};

ParseResult parse(std::string_view text);

// Canonical text of the decimal 0.<int_digits><frac_digits> shifted so the
// point follows the integer digits, times 10^exponent.
std::string render_decimal(bool negative, std::string_view int_digits, std::string_view frac_digits,
                           std::int64_t exponent);

}  // namespace velorin::readers::commonmark::yaml
