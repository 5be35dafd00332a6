// The HTML converter: element tree to document blocks and inlines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/html/classify.hpp"
#include "readers/html/page_ids.hpp"
#include "readers/html/smart.hpp"
#include "readers/html/tree.hpp"

namespace velorin::readers::html::convert {

// When the Plain blocks of a finished sequence become Para.
enum class ParaRule : std::uint8_t { Full, Item, Off };

using NodeRefs = std::vector<const tree::Node*>;

class Converter {
 public:
  // `input_bytes` sizes the padding budget of the conversion's tables.
  Converter(core::Extensions extensions, bool keep_raw, std::size_t input_bytes = 0)
      : extensions_(extensions),
        keep_raw_(keep_raw),
        plain_text_(!on(core::Extension::smart) && !on(core::Extension::tex_math_dollars) &&
                    !on(core::Extension::tex_math_single_backslash) &&
                    !on(core::Extension::tex_math_double_backslash)),
        padding_(budget::PaddingBudget::for_input(input_bytes)) {}

  // What the page's tree builder noticed: without "input" elements no
  // paragraph is searched for a checkbox, without note roles no element is
  // tested for an endnotes container nor link for a note reference. Unset,
  // everything is looked for.
  void set_marks(const tree::Tree::Marks& marks) { marks_ = marks; }

  ast::Blocks blocks(const NodeRefs& nodes, ParaRule rule);
  ast::Blocks child_blocks(std::span<const tree::Node> nodes, ParaRule rule);
  void append_inline(ast::Inlines& out, const tree::Node& node);
  // The inlines of `nodes` in a list of their exact size, with leading and
  // trailing breaks left out when `trim`.
  ast::Inlines build_inlines(std::span<const tree::Node> nodes, bool trim = false);

  // Converts the notes (identifier to note item, in identifier order)
  // before the body. Their content is read from the tree, back links left
  // out; `tree_nodes` sizes the budget that bounds note conversion and
  // copying.
  void index_notes(const std::map<std::string, const tree::Element*, std::less<>>& notes, std::size_t tree_nodes);

  // Takes every identifier the page keeps (the "id" of an element that
  // carries it on, the "name" of an anchor) out of those headings may be
  // given, so that a generated heading identifier never repeats one a link
  // of the page aims at. Called before any conversion; the elements are
  // looked at only when an identifier is asked about.
  void reserve_page_ids(std::span<const tree::Tree::Named> named);
  // The elements (by their attribute lists) that reading leaves out,
  // whose identifiers the page's index does not count.
  void leave_out(std::vector<const tree::Attribute*> elements) {
    left_out_ = std::move(elements);
    std::sort(left_out_.begin(), left_out_.end());
  }
  // Not copied nor moved: the registry reaches the page's identifiers
  // through a pointer.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

 private:
  bool raw() const;
  bool on(core::Extension e) const { return extensions_.contains(e); }
  bool charge(std::size_t n);

  // The blocks `fill` makes, pending inlines flushed and plains fixed by `rule`.
  template <class Fill>
  ast::Blocks finished_blocks(ParaRule rule, Fill fill);
  void process(const NodeRefs& nodes, ast::Blocks& blocks, ast::Inlines& pending);
  void process_children(std::span<const tree::Node> nodes, ast::Blocks& blocks, ast::Inlines& pending);
  void dispatch(const tree::Node& node, ast::Blocks& blocks, ast::Inlines& pending);
  // Runs fn one level of nesting deeper, on a new stack segment when little
  // stack is left.
  template <class F>
  void nested(F&& fn);
  void emit_block(classify::BlockKind kind, const tree::Element& e, ast::Blocks& blocks);
  // One per kind, out of line: a nested block keeps only its own kind's
  // frame on the stack.
  [[gnu::noinline]] void emit_para(const tree::Element& e, ast::Blocks& blocks);
  [[gnu::noinline]] void emit_header(classify::BlockKind kind, const tree::Element& e, ast::Blocks& blocks);
  [[gnu::noinline]] void emit_pre(const tree::Element& e, ast::Blocks& blocks);
  [[gnu::noinline]] void emit_div(classify::BlockKind kind, const tree::Element& e, ast::Blocks& blocks);
  [[gnu::noinline]] void emit_definition_list(const tree::Element& e, ast::Blocks& blocks);
  [[gnu::noinline]] void emit_figure(const tree::Element& e, ast::Blocks& blocks);
  struct TableParts;
  void emit_table(const tree::Element& e, ast::Blocks& blocks);
  [[gnu::noinline]] void assemble_table(const tree::Element& e, TableParts& parts, ast::Blocks& blocks);
  std::vector<ast::Row> rows(std::span<const tree::Node> nodes);
  ast::Row table_row(const tree::Element& tr);
  // The identifier of a caption or row (`weak`), unless given before;
  // given then.
  ast::Text given_own_id(const tree::Element& e, bool weak);
  // The same for a table part with rows (for its first row when the part
  // can hold none).
  ast::Text part_id(ast::Attr& part, const tree::Element& e);
  std::vector<ast::Cell> row(std::span<const tree::Node> nodes);
  void push_text_node(ast::Inlines& out, std::string_view text);
  // A text node with smart punctuation or TeX math to find in it.
  void push_marked_text(ast::Inlines& out, std::string_view text);
  smart::Items scan_items(std::string_view text) const;
  std::vector<ast::Blocks> list_items(std::span<const tree::Node> children);
  void emit_list(classify::BlockKind kind, const tree::Element& e, ast::Blocks& out);
  // One definition list being read: finished items, the item whose
  // definitions may continue, and content met outside terms and definitions.
  struct Definitions {
    std::vector<ast::DefinitionItem> items;
    std::optional<ast::DefinitionItem> pending;
    NodeRefs loose;
    bool emitted = false;  // blocks were already given for this list
  };
  void collect_definitions(std::span<const tree::Node> nodes, Definitions& run, ast::Blocks& out);
  ast::Inlines end_loose(Definitions& run, ast::Blocks& out, bool item_follows);
  void emit_raw_block(const tree::Element& e, ast::Blocks& blocks);
  void emit_block_anchor(const tree::Element& e, ast::Blocks& blocks, ast::Inlines& pending);
  void anchor(ast::Inlines& out, const tree::Element& e);
  // An "a" element's attributes, its identifier given as the element
  // starts, and its address and title.
  struct AnchorStart {
    ast::Attr attr;
    std::optional<std::string_view> href, title;
  };
  AnchorStart anchor_start(const tree::Element& e);
  static ast::Inline anchor_link(AnchorStart start, ast::Inlines content);
  void append_element(ast::Inlines& out, const tree::Element& e);
  // The same for an element whose kind is known.
  void append_kind(ast::Inlines& out, const tree::Element& e, classify::InlineKind kind);
  void push_spaced(ast::Inlines& out, const tree::Element& e, ast::Inline (*wrap)(ast::Inlines));
  void code_inline(ast::Inlines& out, const tree::Element& e, std::string_view cls);
  ast::Inlines header_inlines(const tree::Element& e);
  std::string header_id(const ast::Inlines& content);
  bool has_block_child(const tree::Element& e) const;

  // Lists reused to gather inlines in, one per level of nesting: a finished
  // list is allocated once, at its exact size, instead of growing step by
  // step and being shrunk to size by the node it goes into.
  template <class List>
  struct Pool {
    // Each list in a place of its own, which stays put as the pool grows;
    // found by one index.
    std::vector<std::unique_ptr<List>> lists;
    std::size_t depth = 0;
  };
  template <class List>
  class Scratch;
  template <class List>
  Pool<List>& pool();
  Pool<ast::Inlines> inline_pool_;
  Pool<ast::Blocks> block_pool_;
  std::string text_;  // reused for gathered text

  core::Extensions extensions_;
  bool keep_raw_ = false;
  // Neither smart punctuation nor TeX math is on: text is words and spaces.
  bool plain_text_ = true;
  tree::Tree::Marks marks_{.endnotes = true, .inputs = true, .noterefs = true, .title_name = nullptr, .title = {}};
  bool in_list_item_ = false;
  bool in_code_ = false;
  bool in_caption_ = false;  // reading a table's or figure's caption
  // Controls and pictures met that show no text (an input box, a drawing):
  // a link around them alone still shows something to follow.
  std::size_t shown_without_text_ = 0;
  bool in_notes_ = false;  // converting note content: back links are left out
  heading_ids::IdRegistry ids_;
  // Identifiers already carried by an element of the result: a later
  // element naming one again could not be reached by a link (a browser's
  // goes to the first holder), and loses it rather than repeat it.
  // Those of the page's index are marked given there; the others (those of
  // a fragment, which has no index) are kept here.
  heading_ids::ViewTable given_ids_;
  // The page's identifiers, the registry's reserved ones when headings are
  // given identifiers.
  PageIds page_ids_;
  std::vector<const tree::Attribute*> left_out_;
  bool indexed_page_ = false;
  bool give_id(std::string_view identifier);
  // Whether `e`, holding `identifier`, keeps it: given first in the page's
  // order, a note's holders ranked where they stand though read before the
  // page; `weak` for a table, its rows, parts and cells, whose identifiers
  // few formats write, which yield to a later holder most formats write.
  bool give_held(std::string_view identifier, const tree::Element& e, bool weak = false);
  // The identifier of `attr`, held by `e`, kept when given, else dropped.
  // Called as an element starts, before its content: the outer of two
  // holders is the first.
  void give_own(ast::Attr& attr, const tree::Element& e, bool weak = false);
  // An empty anchor (or span) naming `identifier` that ends the last of
  // `out` gives way to the heading that follows it: the link lands in the
  // same place, and formats writing no target for an empty anchor keep it.
  // Whether one did.
  static bool take_from_empty_anchor(ast::Blocks& out, std::string_view identifier);
  // A caption's content, read as such.
  ast::Blocks caption_blocks(const tree::Element& caption);
  // How the element's "id" reaches the result: those of headings,
  // anchors, code, images, tables and their parts, and of divisions and
  // spans when they are kept as such; none of what preformatted text holds
  // but its code.
  PageIds::Hold holds_id(const tree::Tree::Named& e) const;
  struct Note {
    ast::Blocks blocks;
    std::size_t size = 0;  // tree nodes of the blocks, charged per copy
  };
  std::map<std::string, Note, std::less<>> notes_;
  bool budgeted_ = false;
  std::size_t budget_ = 0;
  budget::PaddingBudget padding_;
};

}  // namespace velorin::readers::html::convert
