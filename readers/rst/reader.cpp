#include "readers/rst/reader.hpp"

#include "readers/rst/definitions.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst {

core::Result<ast::Document> RstReader::read(std::string_view input, const core::ReaderOptions& options) const {
  Lines lines = preprocess(input);
  definitions::Definitions defs;
  Parser parser(defs, options.extensions);
  ast::Document doc;
  doc.blocks = parser.blocks(lines);
  return doc;
}

}  // namespace velorin::readers::rst
