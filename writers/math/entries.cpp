#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"

namespace velorin::writers::math {

namespace {

// Parses the formula. No renderer is built in yet, so the entries give
// nothing and every caller writes the formula's TeX.
void read_formula(std::string_view source) { parse::parse(source); }

}  // namespace

std::optional<ast::Inlines> to_inlines(std::string_view source) {
  read_formula(source);
  return std::nullopt;
}

namespace mathml {
std::optional<std::string> to_mathml(std::string_view source, bool display) {
  read_formula(source);
  return std::nullopt;
}
}  // namespace mathml

namespace omml {
std::optional<std::string> to_omml(std::string_view source, bool display) {
  read_formula(source);
  return std::nullopt;
}
}  // namespace omml

std::optional<std::pair<std::string, std::optional<std::string>>> to_typst_labeled(std::string_view source,
                                                                                   bool display) {
  read_formula(source);
  return std::nullopt;
}

}  // namespace velorin::writers::math
