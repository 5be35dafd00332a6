// The inline parser's working state. Internal to the inline parser; the
// entry points are in readers/commonmark/inline.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/limits.hpp"
#include "readers/commonmark/inline.hpp"
#include "readers/commonmark/inline/attr_memo.hpp"
#include "readers/commonmark/inline/kept_tabs.hpp"
#include "readers/commonmark/inline/node.hpp"
#include "readers/commonmark/inline/text_index.hpp"

namespace velorin::readers::commonmark::inlines {

// Nested parses (inline notes, citation prefixes and suffixes) deeper than
// this are not started, so absurdly nested input cannot exhaust the stack.
inline constexpr int kMaxNesting = core::limits::kMarkdownInlineNesting;

// Nested parses re-read text that an enclosing parse has already read, and a
// citation group nested in another one's suffix is read again at every
// level. All nested parses of one top-level call share this many bytes per
// byte of the top-level text (plus a fixed allowance); once it is spent,
// inline notes and citation groups are no longer formed and stay text.
inline constexpr std::size_t kNestedBudgetFactor = core::limits::kMarkdownNestedBytesPerByte;
inline constexpr std::size_t kNestedBudgetBase = core::limits::kMarkdownNestedBytesBase;

ast::Inlines parse_nested(std::string_view text, const LinkRefs& link_refs, const InlineContext& context,
                          const core::Extensions& extensions, int depth, std::size_t& nested_budget);

class InlineParser {
 public:
  // `special` is the shared special-byte table of the extension set, when
  // there is one.
  InlineParser(std::string_view text, const LinkRefs& link_refs, const InlineContext& context,
               const core::Extensions& extensions, int depth, std::size_t& nested_budget, const bool* special);

  ~InlineParser();
  InlineParser(const InlineParser&) = delete;
  InlineParser& operator=(const InlineParser&) = delete;

  // Parses the text, whose first special byte is at `first` (or its end);
  // `may_link` tells whether the bytes before it mark a bare link.
  ast::Inlines run(std::size_t first, bool may_link);

 private:
  using Ext = core::Extension;
  bool has(Ext e) const { return extensions_.contains(e); }
  bool md() const { return context_.markdown_family; }

  // Text and node helpers.
  char peek(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }
  void push_str(std::string_view s);
  // The n bytes of the text at `at`: a view of the text, so that it extends
  // the text node before it instead of making that node copy its text.
  void push_here(std::size_t at, std::size_t n = 1) { push_str(text_.substr(at, n)); }
  void push_text(char c) { push_str(std::string_view(&c, 1)); }
  void push_inline(ast::Inline inl) { nodes_.emplace_back(std::move(inl)); }
  // Builds the inline in its node from its payload (no temporary inline).
  template <class Payload>
  void emit(Payload&& payload) {
    nodes_.emplace_back(std::in_place_index<0>, std::forward<Payload>(payload));
  }
  std::optional<char32_t> char_before(std::size_t p) const;
  std::optional<char32_t> char_after(std::size_t p) const;

  // Handlers: each returns false to decline (the character becomes text).
  void dispatch(char c);
  void handle_newline();
  void handle_backslash();
  bool handle_escape();
  void handle_code_span();
  void handle_delimiter_run(char c);
  void handle_tilde();
  void handle_caret();
  void handle_dashes();
  void handle_dots();
  bool handle_entity();
  bool handle_angle();
  bool handle_dollar();
  bool handle_emoji();
  bool handle_at();
  void open_bracket(bool image);

  // Links, notes, citations and spans.
  void close_bracket();
  bool try_footnote(std::size_t b, std::size_t close);
  // The characters a copy of the note under `label` adds to the tree.
  std::size_t note_size(std::string_view label, const ast::Blocks& body) const;
  // Charges the copy of a reference definition; false past the budget.
  bool take_link_copy(const LinkDef& def);
  // `needs_escape`, when known, spares checking the destination again.
  void finish_link(std::size_t b, bool image, ast::Target target, std::size_t end,
                   std::optional<bool> needs_escape = std::nullopt);
  void make_span(std::size_t b, ast::Attr attr, std::size_t end);
  bool try_citations(std::size_t b, std::size_t close);
  void literalize_bracket(std::size_t b);
  std::optional<std::pair<ast::Attr, std::size_t>> scan_attr_block(std::size_t at);
  bool attr_block_closes(std::size_t at);
  struct Destination {
    ast::Target target;  // unescaped
    std::size_t end;     // after ")"
    std::optional<bool> needs_escape;  // of the url, when the scan found out
  };
  std::optional<Destination> markdown_destination(std::size_t open_paren, std::size_t& reach) const;
  bool try_in_text_citation();
  bool try_inline_note();
  std::size_t bracket_index_top() const { return brackets_.back(); }
  bool bracket_active_top() const { return brackets_.size() - 1 >= inactive_below_; }
  void truncate_brackets(std::size_t size);
  ast::Inlines resolve_taken(Nodes&& taken);
  // Resolves the emphasis of nodes_[from..] and turns them into inlines;
  // the caller drops them from nodes_.
  ast::Inlines resolve_from(std::size_t from);
  bool step_citation_scan(std::size_t& i, std::size_t end, std::size_t& depth);
  std::size_t next_backtick_run(std::size_t from, std::size_t length);

  // TeX forms and short scripts.
  bool scan_backslash_math(int n);
  std::size_t next_backslash_closer(int n, char close, std::size_t from);
  bool try_raw_tex_command();
  bool try_raw_tex_environment(std::size_t after_begin);
  std::optional<std::size_t> scan_balanced_group(char open, char close, std::size_t start);
  bool try_short_script(char c);
  void lower_budget(std::size_t n) { tex_budget_ = n >= tex_budget_ ? 0 : tex_budget_ - n; }

  std::string_view text_;
  const LinkRefs& link_refs_;
  const InlineContext& context_;
  const core::Extensions& extensions_;
  int depth_;
  std::size_t& nested_budget_;
  // Takes the cost of a nested parse of `bytes` from the shared budget.
  bool reserve_nested(std::size_t bytes);
  std::size_t pos_ = 0;
  // Whether an emphasis-like run has been pushed: without one there is no
  // emphasis to resolve.
  bool runs_pushed_ = false;
  Nodes nodes_;
  std::vector<std::size_t> brackets_;
  // Brackets at stack positions below this were open when a link was made
  // and can no longer become links.
  std::size_t inactive_below_ = 0;
  // By byte, whether it may start something other than text; no byte of a
  // multi-byte character is one. The table is shared by the parses of one
  // extension set (own_special_ serves when too many sets were met).
  const bool* special_ = nullptr;
  std::array<bool, 256> own_special_;

 public:
  static void fill_special(const core::Extensions& extensions, std::array<bool, 256>& special);
  // The first byte of `text` at or after `from` that `special` marks, or
  // the end. When `mark` is given and false, it is set if a byte passed
  // over marks a bare link.
  static std::size_t next_special(const bool* special, std::string_view text, std::size_t from, bool* mark);

 private:

  // State of the rarer constructs, made on first need: most parses meet
  // none of them and so neither make nor free it.
  struct Lazy {
    // Backtick runs as (length, start), ascending.
    std::vector<std::pair<std::size_t, std::size_t>> code_runs_;
    bool code_runs_built_ = false;
    // The text with its tabs, for code spans (a top-level parse only).
    std::optional<KeptTabs> kept_tabs_;
    std::unique_ptr<scan::TextIndex> index_;
    std::vector<std::size_t> at_prefix_;           // count of "@" before each position
    std::unique_ptr<AttrBlockMemo> attr_blocks_;
    // Closer positions of backslash math, by backslash count and bracket.
    std::array<std::unique_ptr<std::vector<std::size_t>>, 4> backslash_closers_;
    std::vector<std::size_t> note_close_;           // matching "]" of each "[" for inline notes
    bool note_close_built_ = false;
    std::optional<std::optional<std::size_t>> last_close_brace_;
    std::optional<std::optional<std::size_t>> last_close_bracket_;
    // The last "\\end{name}" of each name, gathered in one pass over the
    // text (a search per new name would read the text once per name).
    std::unordered_map<std::string, std::size_t> env_ends_;
    bool env_ends_built_ = false;
  };
  std::unique_ptr<Lazy> lazy_;
  Lazy& lazy() {
    if (!lazy_) lazy_ = std::make_unique<Lazy>();
    return *lazy_;
  }
  std::size_t tex_budget_;
  // Bytes that inline-link target scans may still examine; failing scans
  // after "](" can otherwise re-read the rest of the text again and again.
  std::size_t link_budget_;
  // Whether the text read so far, outside the stretches that never become
  // words (link targets, code, math, raw HTML, autolinks), holds a mark of
  // a bare link: without one the words need no search for links.
  bool link_mark_ = false;
  // Running count of "^" and "~" in the current word, for short scripts.
  std::size_t script_scan_pos_ = 0;
  std::size_t script_carets_ = 0;
  std::size_t script_tildes_ = 0;

  scan::TextIndex& index();
  std::size_t count_at_signs(std::size_t from, std::size_t to);
  std::size_t note_close_of(std::size_t open);

  friend ast::Inlines parse_nested(std::string_view, const LinkRefs&, const InlineContext&,
                                   const core::Extensions&, int, std::size_t&);
};

// Unicode-aware character classes of the inline parser.
bool is_punctuation(char32_t c);
bool is_flank_space(std::optional<char32_t> c);
bool is_alnum_char(char32_t c);
std::pair<bool, bool> flanking(char ch, std::optional<char32_t> before, std::optional<char32_t> after);
std::pair<bool, bool> quote_flanking(std::optional<char32_t> before, std::optional<char32_t> after);
// The text of a code span: line ends become spaces, and the content is
// trimmed (markdown family) or loses one space at each end.
ast::Text normalize_code(std::string_view content, bool markdown_family);

}  // namespace velorin::readers::commonmark::inlines
