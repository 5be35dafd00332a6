// The tag tables the HTML converter dispatches on.
#pragma once

#include <optional>
#include <string_view>

namespace velorin::readers::html::classify {

struct BlockKind {
  enum Kind {
    Para,
    Header,
    BulletList,
    OrderedList,
    BlockQuote,
    Pre,
    HorizontalRule,
    Div,
    DefinitionList,
    Table,
    Figure,
  } kind;
  int level = 0;              // Header: 1 to 6
  bool section_like = false;  // Div: "aside", "header", "section"
};

std::optional<BlockKind> block_kind(std::string_view name);

struct InlineKind {
  enum Kind {
    Emph,
    Strong,
    Strikeout,
    Underline,
    Superscript,
    Subscript,
    Quoted,
    LineBreak,
    Span,
    Directional,
    ClassedSpan,
    Code,
    Anchor,
    Image,
    Style,
    Script,
    Input,
    Other,
  } kind;
  std::string_view code_class;  // Code: "variable", "sample" or empty
};

InlineKind inline_kind(std::string_view name);

// Elements passed through as raw blocks.
bool is_raw_block_tag(std::string_view name);

}  // namespace velorin::readers::html::classify
