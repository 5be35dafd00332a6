// The reader behind every markdown and CommonMark dialect. The dialect is
// nothing but the options: the extension set and the greedy-paragraphs flag
// (set for the names that begin with "markdown").
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "readers/commonmark/budgets.hpp"

namespace velorin::readers::commonmark {

class CommonmarkReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
  std::optional<core::Result<ast::MetaMap>> read_each(std::string_view input, const core::ReaderOptions& options,
                                                      core::BlockSink sink) const override;
};

// The reader's work with the budgets of a conversion that the caller owns: a
// reader that converts many markdown texts as one document (notebook cells,
// outline notes) shares one `Budgets` among them.
core::Result<ast::Document> read_markdown(std::string_view input, const core::ReaderOptions& options,
                                          Budgets& budgets);

// A metadata value that is itself a markdown document; its references,
// notes and examples stay its own.
ast::Blocks parse_meta_blocks(std::string_view text, const core::ReaderOptions& options, bool greedy,
                              Budgets& budgets);

// One grid-table cell read as a document; with `plain`, its top-level
// paragraphs become plain blocks.
ast::Blocks parse_table_cell(std::string_view text, bool plain, const core::ReaderOptions& options,
                             bool greedy, Budgets& budgets);

}  // namespace velorin::readers::commonmark
