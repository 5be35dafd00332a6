// The block lists of the markdown dialects and CommonMark: what separates
// two blocks (a blank line, one line feed, or a comment between blocks that
// would merge) and code that must not join a paragraph line above it; and
// definition lists where the format has no syntax for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast/document.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/render.hpp"

namespace velorin::writers::markdown_common {

// A writer of markdown syntax on the shared block handlers: its block lists
// follow the rules below, and it says which blocks a paragraph line may not
// run into.
class MarkdownState : public common::render::TextState {
 public:
  using TextState::TextState;

  void blocks_into(common::PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, Place place) override;
  // The inline after the one being written (null at the end of its list):
  // emphasis reads it to tell whether its closing marks close.
  const ast::Inline* next_inline = nullptr;
  // A heading (or a term) is one line: a hard break in it is a space, its
  // mark would show as text.
  bool one_line = false;
  // The paragraph being written starts right under a line of text that it
  // would continue (a plain block's last line, a term ending in a hard
  // break): a run of "=" or "-" opening it would underline that line. After
  // a blank line or a marker there is no such line.
  bool under_line = false;
  // Blocks that cannot start right under a paragraph line: they would join
  // it or turn it into something else.
  virtual bool needs_blank_after_plain(const ast::Block& block) const = 0;
  // Whether a list right under a paragraph line would join it (outside a
  // tight item, where it is that item's sublist).
  virtual bool list_needs_blank_after_plain() const { return false; }
  // Bare code right under a paragraph line, in a form that cannot join it;
  // nothing when the format has none, and a blank line parts them.
  virtual std::optional<std::string> code_after_plain(const ast::Block::CodeBlock& code) = 0;

  // Without a definition syntax each term ends in a hard break and its
  // definitions follow it, blank lines between them and between items. A
  // definition that writes nothing leaves no blank line either: before the
  // first one written it would part the term from it.
  void definition_list_into(common::PrefixedOut& out, const ast::Block::DefinitionList& list,
                            std::size_t width) override;
  // The term on one line.
  virtual std::string term_line(const ast::Inlines& term) = 0;
};

// The handlers of one block list. After a Plain only a line feed follows,
// so a block that could join the Plain's last line (indented code, a rule
// read as a setext underline) is set apart or written in a form that
// cannot join.
class BlockList final : public common::render::BlockHandlers {
 public:
  // The list takes over `st.under_line`: its first block stands under the
  // line it says, unless it follows a marker.
  BlockList(MarkdownState& st, std::size_t width, bool at_start, bool loose)
      : st_(st), width_(width), at_start_(at_start), loose_(loose),
        under_line_(std::exchange(st.under_line, false) && !at_start) {}

  bool in_place(const ast::Block& b) override { return st_.in_place(b); }
  std::string leaf(const ast::Block& b, const ast::Block* prev) override;
  std::string_view separator(const ast::Block& prev, const ast::Block& b, const std::string* text) override;
  void enter(common::PrefixedOut& out, const ast::Block& b) override { st_.container_into(out, b, width_); }
  void written(const ast::Block& b, const std::string* text) override { prev_fenced_ = fenced(b, text); }

 private:
  static bool fenced(const ast::Block& b, const std::string* text);
  // The block needs a blank line after a Plain.
  bool needs_blank(const ast::Block& b) const;

  MarkdownState& st_;
  std::size_t width_;
  bool at_start_;
  bool loose_;  // false in a tight list item, where a blank line would loosen the list
  bool under_line_;  // the first block stands right under a line of text
  bool blank_ = false;  // the block needs a blank line after a Plain
  bool prev_fenced_ = false;
};

}  // namespace velorin::writers::markdown_common
