// MathML to TeX math source (without delimiters). The converter is written
// once against the read-only tree interface MathTree and compiled for the
// XML tree and for the HTML element tree.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::core::container::xml {
struct Element;
}
namespace velorin::readers::xml {
using core::container::xml::Element;
}
namespace velorin::readers::html::tree {
struct Element;
}

namespace velorin::readers::mathml {

// What the converter reads of an element: its name for every test, its
// child elements, attribute values, and all text below it.
template <class T>
concept MathTree = requires(const T& e, std::string_view name) {
  { e.local_name() } -> std::convertible_to<std::string_view>;
  { e.element_children() } -> std::same_as<std::vector<const T*>>;
  { e.attribute(name) } -> std::convertible_to<std::optional<std::string_view>>;
  { e.inner_text() } -> std::same_as<std::string>;
  // The element's own text children: lets an accent test stop early.
  { e.direct_texts() } -> std::same_as<std::vector<std::string_view>>;
};

// A formula of the XML tree (normally a "math" element): its child elements
// rendered as one row.
std::string to_tex(const xml::Element& math);

// A sequence of sibling elements rendered as one row (the children of an
// HTML "math" element, for one).
std::string render_row(std::span<const xml::Element* const> children);
std::string render_row(std::span<const html::tree::Element* const> children);
// One element.
std::string render(const xml::Element& element);
std::string render(const html::tree::Element& element);

// Token-level functions and their tables.
std::string render_ident(std::string_view text);
std::string render_number(std::string_view text);
bool is_function(std::string_view text);
std::string render_operator(std::string_view text);
struct OperatorTex {
  std::string tex;
  bool spaced = false;
};
OperatorTex operator_tex(std::string_view text);
bool takes_limits(std::string_view base);
std::optional<std::string_view> accent_command(std::string_view over);
std::optional<std::string_view> under_accent_command(std::string_view under);
std::optional<std::string_view> enclose_command(std::string_view notation);
std::optional<std::int32_t> space_mu(std::string_view width);
std::string space_command(std::int32_t mu);
std::string escape_text(std::string_view text);
std::string join_tokens(std::span<const std::string> tokens);
std::string brace_base(std::string_view base);
// "\begin{env}", the body and "\end{env}"; past ten columns an array.
std::string matrix_environment(std::string_view env, std::size_t columns, std::string_view body);
std::string matrix_cell(std::string_view cell);

}  // namespace velorin::readers::mathml
