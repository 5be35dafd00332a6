/*
 * Turns reStructuredText into a document tree in two passes: definitions are collected from the
 * whole text first, so a reference may come before what it names.
 */
#include "readers/rst/reader.hpp"

#include "core/limits.hpp"
#include "readers/rst/definitions.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst {

ast::Blocks read_blocks(std::string_view text, core::Extensions extensions, std::size_t include_depth,
                        ReadLimits& limits) {
  Lines lines = preprocess(text);
  definitions::Definitions defs = definitions::collect_definitions(lines, lines.size());
  Parser parser(defs, extensions, limits);
  parser.include_depth = include_depth;
  // At the default of 0, footnotes with any body line and repeated non-empty substitutions would
  // be refused.
  parser.expansion_budget =
      text.size() / core::limits::kRstSubstitutionBytesInputDivisor + core::limits::kRstSubstitutionBytesBase;
  ast::Blocks blocks = parser.blocks(lines);
  // Citation bodies are parsed only here and may hold deferred links, so they must join the blocks
  // before resolve_deferred walks them.
  if (auto citations = parser.citation_block()) blocks.push_back(std::move(*citations));
  parser.resolve_deferred(blocks);
  return blocks;
}

core::Result<ast::Document> RstReader::read(std::string_view input, const core::ReaderOptions& options) const {
  ReadLimits limits(input.size());
  ast::Document doc;
  doc.blocks = read_blocks(input, options.extensions, 0, limits);
  return doc;
}

}  // namespace velorin::readers::rst
