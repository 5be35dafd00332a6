// The intermediate tree of the markdown reader: what the block parser
// produces and the resolution turns into document blocks. Texts are raw
// markdown, parsed into inlines by the resolution; paragraph and heading
// texts may be slices of the input, which outlives the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ast/document.hpp"
#include "readers/commonmark/grid.hpp"
#include "readers/commonmark/inline.hpp"
#include "readers/commonmark/link_def.hpp"
#include "readers/commonmark/source_text.hpp"
#include "readers/commonmark/texttable.hpp"

namespace velorin::readers::commonmark {

struct IrBlock;
using IrBlocks = std::vector<IrBlock>;

struct IrDefItem {
  std::string term;  // the raw term line(s)
  std::vector<IrBlocks> definitions;
};

namespace ir {
// with_tabs: the text with the tabs of its lines kept, when they held any.
struct Para { SourceText text; std::string with_tabs = {}; };
struct Plain { SourceText text; std::string with_tabs = {}; };
struct Heading { std::int32_t level = 1; SourceText text; };
struct CodeBlock { ast::Attr attr; std::string text; };
struct HtmlBlock { std::string text; };
struct RawBlock { std::string format; std::string text; };
struct HorizontalRule {};
struct Div { ast::Attr attr; IrBlocks children; };
struct BlockQuote { IrBlocks children; };
struct LineBlock { std::vector<std::string> lines; };
struct DefinitionList { std::vector<IrDefItem> items; };
struct BulletList { std::vector<IrBlocks> items; };
struct OrderedList { ast::ListAttributes attributes; std::vector<IrBlocks> items; };
// A pipe table.
struct Table {
  std::vector<ast::Alignment> alignments;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  ast::Attr attr;
  std::optional<std::string> caption;
};
struct GridTable { std::unique_ptr<grid::GridTable> table; };
struct TextTable { std::unique_ptr<texttable::TextTable> table; };
}  // namespace ir

namespace ir {
// The large, rarer kinds live on the heap, so that the paragraphs and
// headings a document is mostly made of take a few words each.
template <class T>
struct Boxed {
  std::unique_ptr<T> p;
  Boxed(T v) : p(std::make_unique<T>(std::move(v))) {}
};
template <class T> struct Unboxed { using type = T; };
template <class T> struct Unboxed<Boxed<T>> { using type = T; };
template <class T> const T& unbox(const T& v) { return v; }
template <class T> const T& unbox(const Boxed<T>& v) { return *v.p; }
template <class T> T& unbox(T& v) { return v; }
template <class T> T& unbox(Boxed<T>& v) { return *v.p; }
template <class T> constexpr bool kBoxed = std::is_same_v<T, Table> || std::is_same_v<T, CodeBlock> || std::is_same_v<T, Div>;
template <class T> using Stored = std::conditional_t<kBoxed<T>, Boxed<T>, T>;
}  // namespace ir

struct IrBlock {
  using Variant = std::variant<ir::Para, ir::Plain, ir::Heading, ir::Boxed<ir::CodeBlock>, ir::HtmlBlock,
                               ir::RawBlock, ir::HorizontalRule, ir::Boxed<ir::Div>, ir::BlockQuote,
                               ir::LineBlock, ir::DefinitionList, ir::BulletList,
                               ir::OrderedList, ir::Boxed<ir::Table>, ir::GridTable, ir::TextTable>;
  Variant v;

  template <class T> bool is() const { return std::holds_alternative<ir::Stored<T>>(v); }
  template <class T> T* get_if() {
    auto* s = std::get_if<ir::Stored<T>>(&v);
    if constexpr (ir::kBoxed<T>) return s ? s->p.get() : nullptr;
    else return s;
  }
  template <class T> const T* get_if() const { return const_cast<IrBlock*>(this)->get_if<T>(); }
};

using FootnoteMap = std::map<std::string, IrBlocks, std::less<>>;

struct ParseOutput {
  IrBlocks body;
  // When the body is built as it is read: each call builds the next
  // top-level block (or blocks) into its argument, false once none is left.
  std::function<bool(IrBlocks&)> next_body;
  LinkRefs link_refs;
  FootnoteMap footnotes;
  ExampleLabels example_labels;
};

}  // namespace velorin::readers::commonmark
