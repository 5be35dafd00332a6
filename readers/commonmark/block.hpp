// The markdown block parser: a line-by-line parser over an arena of nodes.
// Each line walks down the open containers it continues, then continues the
// open leaf, closes what it no longer continues, opens new blocks, or adds
// its text to a paragraph (lazily when it may). The finished arena is built
// into the intermediate tree of ir.hpp.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "readers/commonmark/cursor.hpp"
#include "readers/commonmark/ir.hpp"
#include "readers/commonmark/source_text.hpp"

namespace velorin::readers::commonmark::block {

using core::extensions::Extension;
using core::extensions::Extensions;
using cursor::Cursor;
using Lines = std::span<const std::string_view>;

enum class Kind : std::uint8_t {
  Document,
  BlockQuote,
  List,
  ListItem,
  FootnoteDefinition,
  FencedDiv,
  Paragraph,
  LineBlock,
  DefinitionList,
  DefinitionItem,
  Definition,
  Heading,
  IndentedCode,
  FencedCode,
  HtmlBlock,
  RawHtmlElement,
  HtmlElement,
  RawTex,
  ThematicBreak,
  TextTable,
};

constexpr std::uint32_t kind_bit(Kind k) { return std::uint32_t{1} << static_cast<unsigned>(k); }

// Containers: a line walks into them.
inline bool descends(Kind k) {
  constexpr std::uint32_t set = kind_bit(Kind::Document) | kind_bit(Kind::BlockQuote) | kind_bit(Kind::List) |
                                kind_bit(Kind::ListItem) | kind_bit(Kind::FootnoteDefinition) |
                                kind_bit(Kind::FencedDiv) | kind_bit(Kind::DefinitionList) |
                                kind_bit(Kind::DefinitionItem) | kind_bit(Kind::Definition) |
                                kind_bit(Kind::HtmlElement);
  return (set >> static_cast<unsigned>(k)) & 1;
}
// May take a new child of any kind.
inline bool accepts(Kind k) {
  constexpr std::uint32_t set = kind_bit(Kind::Document) | kind_bit(Kind::BlockQuote) | kind_bit(Kind::ListItem) |
                                kind_bit(Kind::FootnoteDefinition) | kind_bit(Kind::FencedDiv) |
                                kind_bit(Kind::Definition) | kind_bit(Kind::HtmlElement);
  return (set >> static_cast<unsigned>(k)) & 1;
}

using NodeId = std::uint32_t;
inline constexpr NodeId kNone = UINT32_MAX;

// Aligned so that each node is one cache line of the arena: the block phase
// writes it and the tree build reads it back once, cold.
struct alignas(64) Node {
  // The children, a list linked through the arena: no allocation per node.
  NodeId first = kNone;
  NodeId last = kNone;
  NodeId next = kNone;  // the next sibling
  NodeId prev = kNone;  // the previous sibling

  // Payload, by kind:
  //   List: number (start), ch (marker), style, delim, bullet
  //   ListItem: extra->label (example label), indent (content indent)
  //   FootnoteDefinition: name (label)
  //   FencedDiv: extra->attr, fence_length, indent
  //   DefinitionItem: name (term), tight
  //   Definition: indent (content indent)
  //   Heading: number (level)
  //   FencedCode: name (info), fence_length, indent, ch (fence character)
  //   HtmlBlock: number (block kind 1 to 7)
  //   RawHtmlElement: name (element), nesting
  //   HtmlElement: name, extra (attr, open_tag, close_tag), native_div, ended_in_paragraph
  //   RawTex: name (environment), nesting
  NodeId parent = 0;
  // Three words that paragraphs use one way and the other kinds another. A
  // paragraph, a table candidate and a line block (the kinds that turn into
  // one another) use only the paragraph's names; a paragraph made a heading
  // starts using `number`. Every name reads 0 in a new node.
  union {
    std::int32_t number = 0;
    unsigned first_line_indent;  // Paragraph: the indent of its first line
  };
  union {
    unsigned indent = 0;
    // Paragraph (markdown family): where the scan for leading definitions
    // resumes (0, a rescan from the start, is always right).
    std::uint32_t defs_scan_from;
  };
  // Fences and raw elements are kinds apart: they share a word.
  union {
    unsigned fence_length = 0;
    unsigned nesting;
    // Paragraph: the length of its first line plus one once known (see
    // grid_head), 0 while it is not or when it does not fit.
    std::uint32_t first_line_end;
  };
  // Containers stop taking block starts a little past 127 levels.
  std::uint16_t depth = 0;
  char ch = 0;
  Kind kind = Kind::Paragraph;
  bool open = true;
  // The rarer flags and small numbers, a few bits each.
  bool bullet : 1 = false;
  bool tight : 1 = false;
  // List: an item before its last one ends in a blank line, or holds one
  // between its blocks (the list is loose).
  bool loose_items : 1 = false;
  bool native_div : 1 = false;
  bool ended_in_paragraph : 1 = false;
  // TextTable: its first line, and its last non-empty line, are dash lines.
  bool head_dash : 1 = false;
  bool tail_dash : 1 = false;
  // Paragraph: its first two lines are known not to open a pipe table.
  bool no_pipe_header : 1 = false;
  // Paragraph (markdown family): a setext underline can no longer apply.
  bool setext_blocked : 1 = false;
  bool html_interrupted : 1 = false;
  bool pipe_table : 1 = false;
  bool ends_blank : 1 = false;
  std::uint8_t style : 3 = 0;  // List: an ast::ListNumberStyle
  std::uint8_t delim : 2 = 0;  // List: an ast::ListNumberDelim
  // Paragraph: whether its first line is a grid-table top border (0 not
  // yet known, 1 yes, 2 no), and the length of that line once known. An
  // open paragraph only grows at its end, so both stay valid.
  std::uint8_t grid_head : 2 = 0;
  SourceText text;  // collected lines, each followed by "\n"
  // The rarely needed parts, the name among them (set through more()),
  // live apart so that the many paragraph nodes stay small.
  struct Extra {
    std::string name;
    std::optional<std::string> label;
    ast::Attr attr;
    std::string open_tag;
    std::string close_tag;
  };
  std::unique_ptr<Extra> extra;
  Extra& more() {
    if (!extra) extra = std::make_unique<Extra>();
    return *extra;
  }
  const std::string& name() const {
    static const std::string none;
    return extra ? extra->name : none;
  }
};
static_assert(sizeof(Node) == 64, "arena nodes stay one line: every block of the document has one");

struct FenceCloseCandidates {
  // (line index, run length), in line order; `max_from[i]` is the longest
  // run at or after entry i.
  std::vector<std::pair<std::size_t, unsigned>> backtick, tilde;
  std::vector<unsigned> backtick_max_from, tilde_max_from;
};

struct PendingFence {
  std::string info;
  unsigned fence_length = 0;
  unsigned indent = 0;
  char ch = 0;
};

// The arena's allocator leaves its nodes undestroyed: by the time a large
// arena goes, its nodes are cold, and a walk over them only to find them
// empty reads every one again. The parser releases what nodes hold itself
// (release_nodes), a top-level block's as soon as it is done with.
template <class T>
struct ArenaAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = ArenaAllocator<U>;
  };
  ArenaAllocator() = default;
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>&) noexcept {}
  template <class U>
  void destroy(U*) noexcept {}
};
using Arena = std::vector<Node, ArenaAllocator<Node>>;

// The children of a node, in order, for range loops.
class Children {
 public:
  class Iterator {
   public:
    Iterator(const Arena* nodes, NodeId id) : nodes_(nodes), id_(id) {}
    NodeId operator*() const { return id_; }
    Iterator& operator++() {
      id_ = (*nodes_)[id_].next;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return id_ != o.id_; }

   private:
    const Arena* nodes_;
    NodeId id_;
  };
  Children(const Arena* nodes, NodeId first) : nodes_(nodes), first_(first) {}
  Iterator begin() const { return {nodes_, first_}; }
  Iterator end() const { return {nodes_, kNone}; }

 private:
  const Arena* nodes_;
  NodeId first_;
};

class Parser {
 public:
  // What the lines after an opener hold inside one container, gathered once
  // so that many openers in the same container do not each rescan the rest
  // of it: closing fences with their run lengths, or the nesting level of
  // one HTML element at each line.
  struct LookaheadMemo {
    std::size_t first = 0;  // first input line covered
    std::size_t end = 0;    // the container ends before this line
    std::vector<std::pair<std::size_t, unsigned>> fences;
    std::vector<unsigned> fence_max_from;
    std::vector<long> level_at;  // element nesting level at each line's start
    std::vector<long> min_from;  // lowest level after a close tag, this line on
  };

  Parser(const Extensions& extensions, bool greedy);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // With `raw`, the text is normalised line by line as it is split (see
  // cursor::split_normalized_lines) rather than beforehand.
  // With `streamed`, the body is left to build_next().
  ParseOutput parse(std::string_view text, bool raw = false, bool streamed = false);
  // Builds the top-level blocks from `child` on until one gives an
  // intermediate block, into `out` (cleared first); `child` moves past them.
  bool build_next(NodeId& child, IrBlocks& out);

  // Per-line processing (steps of one line through the open containers).
  void process_line(std::string_view line, Lines lookahead, bool from_input, std::size_t line_index);

  const Arena& nodes() const { return nodes_; }

 private:
  Node& node(NodeId i) { return nodes_[i]; }
  const Node& node(NodeId i) const { return nodes_[i]; }
  bool has(Extension e) const { return ext_.contains(e); }
  bool valid(NodeId i) const { return i < nodes_.size(); }

  // Tree helpers.
  Children children(NodeId i) const { return {&nodes_, nodes_[i].first}; }
  NodeId last_child(NodeId i) const { return i < nodes_.size() ? nodes_[i].last : kNone; }
  // Unlinks the last child (which stays in the arena, unreachable).
  void drop_last_child(NodeId i);
  NodeId last_open_child(NodeId i) const {
    NodeId c = last_child(i);
    return (c != kNone && nodes_[c].open) ? c : kNone;
  }
  // Asked several times for every line, mostly from one node while the
  // tree stays as it is: the last answer is kept until a node is added,
  // unlinked, opened or closed (see `changed`). `from` is always a node.
  NodeId deepest_open(NodeId from) const {
    if (from == tip_from_) return tip_;
    const Node* const arena = nodes_.data();
    NodeId cur = from;
    for (;;) {
      const NodeId c = arena[cur].last;
      if (c == kNone || !arena[c].open) break;
      cur = c;
    }
    tip_from_ = from;
    tip_ = cur;
    return cur;
  }
  void changed() { tip_from_ = kNone; }
  // The open node of `kind` nearest above the deepest open node of the
  // document (that node itself included), or kNone.
  NodeId nearest_open(Kind kind) const;
  NodeId append_child(NodeId parent, Node&& n);
  NodeId add_node(NodeId parent, Kind kind);  // a new node of `kind` with no payload
  void link_last(NodeId parent, NodeId id);
  NodeId place(NodeId from, Kind kind);
  void close_node(NodeId i);
  void close_open_below(NodeId i);  // every open node under i, deepest first
  void close_path(NodeId from, NodeId stop);  // from up to, not including, stop
  void append_line(NodeId i, const Cursor& c);
  // A piece of the line being read (a view of it) for literal text: code,
  // raw HTML and TeX keep the tabs that the line's indentation does not use
  // up (see cursor::unexpanded). The result lives until the next call.
  std::string_view kept_tabs(std::string_view piece);
  std::string_view code_rest(const Cursor& c) { return kept_tabs(remaining(c)); }
  void append_code_line(NodeId i, const Cursor& c) { node(i).text.append_line(code_rest(c), input_); }
  // A paragraph's line: its text with tabs kept is gathered beside it once
  // a line holds a tab (see with_tabs_).
  void append_paragraph_line(NodeId i, const Cursor& c) {
    if (tab_line_raw_.empty() && !tabbed(i)) append_line(i, c);
    else append_tabbed_paragraph_line(i, c);
  }
  // Whether a line of paragraph i held a tab (with_tabs_ holds its text).
  bool tabbed(NodeId i) const { return !with_tabs_.empty() && with_tabs_.contains(i); }
  void append_tabbed_paragraph_line(NodeId i, const Cursor& c);
  // The paragraph's text with tabs kept, trimmed as `trimmed` (its text,
  // trimmed) is; empty when no line held a tab or the text was rewritten.
  std::string take_with_tabs(NodeId i, std::string_view trimmed);
  void add_line(NodeId container, bool opened, bool blank, Cursor& c);
  void convert_paragraph_to_heading(NodeId i, int level);

  std::string_view paragraph_first_line(NodeId i);
  bool underline_may_apply(NodeId p);
  void finalize_text_table(NodeId i);
  void settle_text_tables(NodeId t, Lines lines);
  bool grid_and_pipe_steps(NodeId m, Cursor& c, bool blank);
  bool split_pipe_header(NodeId p, const Cursor& c);
  bool holds_pipe_table(NodeId p);
  void refuse_delimiter_row(NodeId p);
  bool text_table_step(NodeId m, Cursor& c, bool blank);

  void process_line_once(std::string_view line, Lines lookahead, bool from_input, std::size_t line_index);
  void defer_line(std::string_view line);
  bool close_html_element(Cursor& c, std::size_t line_index);
  bool close_fenced_div(std::string_view line, const std::vector<std::pair<NodeId, std::size_t>>& divs_met);

  // Continuation.
  int try_continue(NodeId i, Cursor& c);
  std::vector<NodeId> container_path(NodeId i) const;
  // The nearest container at or above `i` whose continuation can end a
  // line's walk (or the document); fenced divs on the way only take their
  // indent off, recorded (outermost first) in div_indents when given.
  NodeId stripping_ancestor(NodeId i, std::vector<unsigned>* div_indents = nullptr) const;
  bool strip_container_path(const std::vector<NodeId>& path, Cursor& c) const;
  bool fence_opener_accepted(char fence_char, std::string_view info) const;
  bool fence_reaches_close(NodeId container, unsigned length, char fence_char, Lines lookahead,
                           bool from_input, std::size_t line_index);
  LookaheadMemo& lookahead_memo(NodeId container, char fence_char, std::string_view element, std::size_t from);
  void prescan_fences();
  // Takes the leading reference (and abbreviation) definitions off a
  // paragraph's text, recording them.
  void extract_refs(SourceText& paragraph, bool allow_abbreviations);
  void number_examples_in(NodeId i, std::int32_t& counter, ExampleLabels& labels);

  // Block starts.
  std::pair<bool, NodeId> try_open(NodeId container, Cursor& c, Lines lookahead, bool from_input,
                                   std::size_t line_index);
  std::pair<bool, NodeId> open_definition(NodeId container, unsigned indent, Cursor& c);
  std::pair<bool, NodeId> list_marker(NodeId container, unsigned indent, Cursor& c);
  std::pair<bool, NodeId> try_html_start(NodeId container, Cursor& c, unsigned indent, bool tip_is_paragraph,
                                         Lines lookahead, bool from_input, std::size_t line_index);
  NodeId emit_raw_html_leaf(NodeId container, std::string_view line, std::size_t split);
  bool raw_html_span_closes(NodeId container, unsigned depth, std::string_view name, Lines lookahead,
                            bool from_input, std::size_t line_index);
  void feed_raw_tex(NodeId i, std::string_view line);

  // Building into the intermediate tree. Every node is built at most once:
  // building hands each node's text on to the intermediate tree (moved,
  // not copied) and releases it, so that the two never both hold the whole
  // document. `plain`: paragraphs among the children are built as plain
  // blocks.
  IrBlocks build_children(NodeId i, std::size_t from = 0, bool plain = false);
  void build_child(NodeId child, IrBlocks& out, bool plain);
  std::optional<IrBlock> build_block(NodeId i);
  void build_paragraph(NodeId i, IrBlocks& out, bool plain = false);
  std::optional<IrBlock> build_alert(NodeId i);
  IrBlock build_list(NodeId i);
  std::size_t child_count(NodeId i) const;
  bool list_is_loose(NodeId i) const;
  bool ends_blank_within(NodeId i) const;
  bool item_loosens(NodeId item) const;

  // Releases the texts and extras of the nodes before `end` not released yet.
  void release_nodes(std::size_t end);
  // Called once the body's build begins: whether the arena's pages may be
  // handed back as its blocks are built.
  void begin_hand_back();
  // After a child of `parent` is built, with `next` the child after it:
  // the nodes between `parent` and `next` are that child's and its earlier
  // siblings' subtrees, done with, and the whole pages they fill are
  // handed back to the system (a document of one huge list would otherwise
  // hold its whole arena beside the intermediate tree).
  void hand_back(NodeId parent, NodeId next);
  // Before the top-level block `child` is built, `next` the one after it:
  // whether its nodes are handed back as it is built.
  void top_level(NodeId child, NodeId next);
  bool in_order(std::size_t from, std::size_t end) const;

  Arena nodes_;
  std::size_t released_ = 0;  // nodes before this one hold nothing
  bool may_hand_back_ = false;
  bool hand_back_ = false;
  std::size_t block_end_ = 0;  // the top-level block's stretch ends here
  const char* paged_ = nullptr;  // the arena's pages below this were handed back
  // The nodes of the pages handed back, in ranges in arena order, and the
  // first range release_nodes has not passed.
  std::vector<std::pair<std::size_t, std::size_t>> handed_;
  std::size_t handed_next_ = 0;
  FenceCloseCandidates fence_close_candidates_;
  std::optional<PendingFence> pending_fence_;
  LinkRefs link_refs_;
  Extensions ext_;
  bool greedy_;
  std::vector<std::string_view> lines_;
  std::string_view input_;  // the text parsed: block texts may be slices of it
  std::deque<std::string> expanded_lines_;  // raw text: its lines with tabs, expanded
  // Raw text: each expanded line's index and its text as the input has it;
  // the input line being read, in both forms, when it was expanded.
  std::vector<std::pair<std::size_t, std::string_view>> tab_lines_;
  std::string_view tab_line_expanded_, tab_line_raw_;
  std::string tab_buffer_;  // kept_tabs' result when it is no view
  // Paragraphs that read a line holding a tab (and no others): their text
  // with the tabs kept, for code spans, and the size of their text when it
  // was last added to (a text changed otherwise no longer matches it).
  struct WithTabs {
    std::string text;
    std::size_t size = 0;
  };
  std::unordered_map<NodeId, WithTabs> with_tabs_;
  // Pieces of the line being read, read after it as lines of their own;
  // they are views into that line, which outlives them.
  std::vector<std::string_view>* deferred_ = nullptr;
  // Where raw elements close on the rest of one line, for the pieces of
  // that line (see raw_close_in_piece).
  struct RawCloseCache {
    const char* base = nullptr;     // the text tokenized, from here ...
    const char* end = nullptr;      // ... to here
    struct Tag {
      std::size_t pos, end;         // relative to base
      std::string name;             // open tags of known elements; empty for another "<"
      bool self_closing = false;
    };
    std::vector<Tag> tags;
    std::map<std::string, std::vector<std::size_t>, std::less<>> close_end;  // per name, per tag
  };
  RawCloseCache raw_close_;
  bool raw_close_in_piece(std::string_view rest, std::string_view name, std::size_t& end);
  std::size_t html_elements_ = 0;  // HtmlElement nodes created so far
  // Per stripping ancestor, indents of the fenced divs below it, fence
  // character and element name.
  std::map<std::tuple<NodeId, std::vector<unsigned>, char, std::string>, LookaheadMemo> memos_;
  // Nodes created as paragraphs or as kinds that may turn into one, and
  // footnote definitions, in arena order.
  std::vector<NodeId> paragraph_nodes_;
  std::vector<NodeId> footnote_nodes_;
  NodeId last_text_table_ = kNone;  // the table candidate opened by the latest line
  NodeId feed_root_ = 0;           // where lines start their walk (re-fed lines: their container)
  bool example_lists_ = false;  // an example list was opened: examples need numbers
  bool tables_built_ = false;   // a table was built: captions may attach
  bool text_tables_ = false;    // a table candidate was opened
  bool footnotes_ = false;      // a footnote definition was opened
  mutable NodeId tip_from_ = kNone;  // the last deepest_open question and answer
  mutable NodeId tip_ = kNone;
};

// False when `line` cannot be a line of dashes (texttable::is_dash_line):
// an ASCII byte other than "-" or white space refuses it without decoding.
inline bool may_be_dash_line(std::string_view line) {
  for (char ch : line) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '-' || b == ' ' || (b >= '\t' && b <= '\r')) continue;
    return b >= 0x80;
  }
  return true;
}

// Whether a line whose text (after its indentation) is `rest` may open a
// block at all: every start needs a particular first character, and a
// word or a number opens a list only when "." or ")" follows it. Most
// lines of text are refused here at once.
// Whether a paragraph's text may begin with a reference definition (a "["
// after at most three spaces) or, with `abbreviations`, an abbreviation
// definition ("*[").
bool may_define(std::string_view text, bool abbreviations);

inline bool may_open(std::string_view rest) {
  auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto ascii_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (rest.empty()) return true;
  const char f = rest[0];
  if (ascii_letter(f) || ascii_digit(f)) {
    // A run of digits or of letters of one case, then the delimiter.
    std::size_t run = 1;
    if (ascii_digit(f))
      while (run < rest.size() && ascii_digit(rest[run])) ++run;
    else if (f >= 'a')
      while (run < rest.size() && rest[run] >= 'a' && rest[run] <= 'z') ++run;
    else
      while (run < rest.size() && rest[run] >= 'A' && rest[run] <= 'Z') ++run;
    return run < rest.size() && (rest[run] == '.' || rest[run] == ')');
  }
  if (f == '[') return rest.size() > 1 && rest[1] == '^';
  const auto b = static_cast<unsigned char>(f);
  // Bytes beyond printable ASCII may begin white space a dash line trims.
  if (b <= 0x20 || b >= 0x7F) return true;
  return std::string_view("\\>:#`~<-*_|+(@").find(f) != std::string_view::npos;
}

// Parses markdown text into the intermediate tree: normalised text, or with
// `raw`, text whose carriage returns and tabs are normalised line by line.
// With `streamed`, the body's top-level blocks are built as
// ParseOutput::next_body is called, so that the whole body's intermediate
// tree never exists at once (table captions, which attach to the blocks
// beside them, must then be off).
ParseOutput parse(std::string_view text, const Extensions& extensions, bool greedy, bool raw = false,
                  bool streamed = false);

}  // namespace velorin::readers::commonmark::block
