#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"

namespace velorin::writers::math {

namespace {

// Parses the formula. The Office Math and Typst renderers are not built in
// yet, so their entries give nothing and every caller writes the TeX.
void read_formula(std::string_view source) { parse::parse(source); }

}  // namespace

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
