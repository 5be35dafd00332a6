// Every attribute set of a tree (blocks, inlines, table rows and cells,
// notes' text), for writers that must know the identifiers a document
// uses before writing it.
#pragma once

#include "ast/document.hpp"
#include "core/function_ref.hpp"

namespace velorin::writers::common {

using AttrVisitor = core::FunctionRef<void(const ast::Attr&)>;

// Depth first, in document order; runs on fresh stack segments when the
// tree is deep.
void for_each_attr(const ast::Blocks& blocks, AttrVisitor visit);
void for_each_attr(const ast::Inlines& inlines, AttrVisitor visit);

// The same walk, also handing over each raw block and raw inline (format,
// text): identifiers written there count too.
using RawVisitor = core::FunctionRef<void(std::string_view format, std::string_view text)>;
void for_each_attr(const ast::Blocks& blocks, AttrVisitor visit, RawVisitor raw);
void for_each_attr(const ast::Inlines& inlines, AttrVisitor visit, RawVisitor raw);

}  // namespace velorin::writers::common
