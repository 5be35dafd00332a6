// Directive parts (argument, options, content), the option routines the
// directive handlers share, Div construction, and small utilities of the
// block and inline passes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::rst::directives {

// Options keep source order and repeated names.
using Option = std::pair<std::string, std::string>;
using Options = std::vector<Option>;

struct DirectiveParts {
  std::string argument;  // its lines joined by LF
  Options options;
  std::vector<std::string> content;
  std::size_t argument_lines = 0;  // body lines the argument took
  std::size_t options_end = 0;     // body index after the option lines
};

// The first class of the marker Div a content-less class directive leaves
// for the block pass.
inline constexpr std::string_view kPendingClass{"\0pending-class", 14};

// With `one_line_argument` only the first body line is argument and the
// lines after it are content.
DirectiveParts split_directive(const std::vector<std::string>& body, bool one_line_argument = false);
// A directive that takes no argument: what stands where an argument would
// go opens its content; of the option lines only those named `known` are
// options, the others stay content.
struct Unargued {
  Options options;
  std::vector<std::string> content;
};
Unargued unargued_content(const std::vector<std::string>& body, const DirectiveParts& parts,
                          std::initializer_list<std::string_view> known);
std::optional<Option> option_line(std::string_view line);
// The index after the option at body[k] and its continuation lines (k when
// body[k] is no option); the option, its lines joined, goes to *out.
std::size_t option_at(const std::vector<std::string>& body, std::size_t k, Option* out = nullptr);

struct CommonOptions {
  std::string identifier;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> attributes;
};
CommonOptions common_options(const Options& options);
ast::Attr common_attr(const Options& options, std::string_view first_class);

ast::Block options_div(std::string_view name, const Options& options, ast::Blocks blocks);
ast::Block class_div(const std::vector<std::string>& classes, ast::Blocks blocks);
std::vector<std::string> class_list(const Options& options, std::string_view key);
// The first option `key` as an unsigned decimal ("+" allowed); 0 when
// absent or unreadable.
std::uint64_t directive_count(const Options& options, std::string_view key);
// The `widths` option as fractions of their sum; nothing for "auto", an
// absent option or no positive sum.
std::optional<std::vector<double>> directive_widths(const Options& options);

ast::Inlines splice_lone_span(ast::Inlines inlines);
std::string normalize_inline_literal(std::string_view text);
ast::Block to_plain(ast::Block block);
// Internal target names given to the blocks they precede.
ast::Blocks attach_targets(ast::Blocks blocks, const std::vector<std::string>& identifiers);

// The pending-class marker: its classes after the first, or nothing when the
// block is no marker.
std::optional<std::vector<std::string>> pending_classes_of(const ast::Block& block);

// ---- images (images.cpp)

// What the image directive, the figure directive and image substitutions
// take from an argument and options.
struct ImageParts {
  ast::Attr attr;     // name, class words, width and height
  ast::Inlines alt;   // one Str when an alt option is given, else empty
  std::string url;    // the argument without its white space
  std::optional<std::string> target;  // the first target option: the image links there
};
ImageParts image_parts(std::string_view argument, const Options& options);
// The first align option as "align-<value>"; nothing when it is empty.
std::optional<std::string> alignment_class(const Options& options);
std::vector<std::string> aligned_classes(const std::vector<std::string>& base, const std::vector<std::string>& further,
                                         const std::optional<std::string>& alignment);
// Classes of a stand-alone image: class words and alignment, each once.
std::vector<std::string> image_classes(const Options& options);
ast::Attr figure_attr(const Options& options);
// A width or height value: pixels truncated (and scaled, ties to even),
// percentages and lengths scaled; unreadable values unchanged.
std::string size_value(std::string_view value, std::optional<double> scale);
// The shortest decimal that reads back as `x`, without exponent.
std::string shortest_decimal(double x);

// ---- other directives (handlers.cpp)

ast::Attr code_attr(std::string_view argument, const Options& options);
// The first character upper-cased.
std::string capitalize(std::string_view text);
// One text per run of non-blank lines, the run's lines joined and trimmed.
std::vector<std::string> blank_separated(const std::vector<std::string>& lines);

// ---- tables (tables.cpp)

using Record = std::vector<std::string>;
// CSV with "," between fields, LF between records and '"' as quote; records
// of one empty field are dropped.
std::vector<Record> parse_csv(std::string_view text);

}  // namespace velorin::readers::rst::directives
