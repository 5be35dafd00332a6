#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/parser.hpp"

namespace velorin::readers::rst {

ast::Inlines Parser::inlines(std::string_view text) {
  ast::Inlines out;
  inline_helpers::push_text(out, text);
  inline_helpers::strip_breaks(out);
  return out;
}

}  // namespace velorin::readers::rst
