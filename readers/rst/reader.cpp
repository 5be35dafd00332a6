#include "readers/rst/reader.hpp"

#include "readers/rst/definitions.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst {

core::Result<ast::Document> RstReader::read(std::string_view input, const core::ReaderOptions& options) const {
  Lines lines = preprocess(input);
  definitions::Definitions defs = definitions::collect_definitions(lines, lines.size());
  Parser parser(defs, options.extensions);
  parser.expansion_budget = 16 * input.size() + (std::size_t{1} << 20);
  ast::Document doc;
  doc.blocks = parser.blocks(lines);
  if (auto citations = parser.citation_block()) doc.blocks.push_back(std::move(*citations));
  parser.resolve_deferred(doc.blocks);
  return doc;
}

}  // namespace velorin::readers::rst
