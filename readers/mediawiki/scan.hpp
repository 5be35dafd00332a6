// Scanning MediaWiki text held as code points: the tag scanners, and the
// per-text tables that answer the forward searches of the reader (the end
// of a tag, the matching closing tag, the end of a template, the next
// bracket) without scanning the rest of the text once per question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::readers::mediawiki {

using Chars = std::u32string_view;
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_white_space(char32_t c);
bool is_ascii_alpha(char32_t c);
bool is_ascii_alnum(char32_t c);
// The code points [from, min(to, size)) as UTF-8; empty when from >= to.
std::string collect_range(Chars chars, std::size_t from, std::size_t to);
std::string trim_white_space(std::string_view text);

// Where the text holds ">" and "</": a tag is read at p only when a ">"
// follows, a closing tag searched from p only when a "</" follows.
struct TagHints {
  bool has_gt = false;
  std::size_t last_gt = 0;
  bool has_close = false;
  std::size_t last_close = 0;

  bool tag_possible(std::size_t p) const { return has_gt && last_gt >= p; }
  bool close_possible(std::size_t p) const { return has_close && last_close >= p; }
};

enum class TagRole : std::uint8_t { Inline, Block, ParagraphBreak, None };
TagRole html_tag_role(std::string_view name);

struct OpenTag {
  std::string name;  // ASCII letters and digits, lower-cased
  std::size_t start = 0;
  std::size_t end = 0;  // after ">"
  bool self_closing = false;
};

struct CloseTag {
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The tables of one text, each built on first use.
class TextIndex {
 public:
  explicit TextIndex(Chars chars);
  TextIndex(const TextIndex&) = delete;
  TextIndex& operator=(const TextIndex&) = delete;
  ~TextIndex();

  Chars chars() const { return chars_; }
  std::size_t size() const { return chars_.size(); }
  const TagHints& hints() const { return hints_; }

  // The first ">" at or after p.
  std::size_t next_gt(std::size_t p);
  // The first ">" at or after p that is not inside a run quoted with " or '
  // (a quote opens at p or later and closes at the same character).
  std::size_t tag_gt(std::size_t p);
  // The first "]" at or after p; the first line feed at or after p; the
  // first "]]" starting at or after p; the first "-->" starting at or after p.
  std::size_t next_bracket(std::size_t p);
  std::size_t next_line_feed(std::size_t p);
  std::size_t next_double_bracket(std::size_t p);
  std::size_t next_comment_close(std::size_t p);
  // The first "|" at or after p; the first white space at or after p.
  std::size_t next_pipe(std::size_t p);
  std::size_t next_white_space(std::size_t p);
  // The "<" of the closing tag that matches an element of `name` whose
  // content starts at s, and the position after its ">": tags of the same
  // name in between nest, except in pre, ref, gallery and poem, which the
  // first closing tag ends.
  std::optional<std::pair<std::size_t, std::size_t>> matching_close(std::size_t s, std::string_view name);
  // The position after the "}}" that closes the template whose "{{" is at
  // s, counting "{{" and "}}" pairs outside comments and verbatim regions
  // ("{{a|<nowiki>}}</nowiki>}}" is one template); kNone when the text
  // ends first.
  std::size_t template_end(std::size_t s);
  // The position after the "]]" that ends a link label starting at s (not
  // inside a run of brackets): each "[[" in it opens a level that a "]]"
  // closes; kNone when the text ends first.
  std::size_t label_end(std::size_t s);
  // The first "]" at or after p that no "[[" opening at or after p holds:
  // the end of an external link's label, where internal links nest.
  std::size_t free_bracket(std::size_t p);

 private:
  struct TagEvents;
  struct Braces;
  void build_tag_events();
  // The end of the pre, math, nowiki, source or syntaxhighlight region whose
  // opening tag is at p, when it is self-closed or closed: an unclosed tag
  // is text to a template around it.
  std::optional<std::size_t> closed_verbatim_end(std::size_t p);
  // `verbatim`: runs inside comments and closed pre, math, nowiki, source
  // and syntaxhighlight regions are not counted.
  std::unique_ptr<Braces> build_pairs(char32_t open, char32_t close, bool verbatim);

  // The positions where one kind of character (or sequence) occurs, in
  // order, and for each an answer; a search finds the first at or after a
  // position. Four or eight bytes per occurrence rather than per character.
  struct Occurrences {
    bool built = false;
    std::vector<std::uint32_t> at;
    std::vector<std::uint32_t> value;  // tag_gt only
    // The index of the first occurrence at or after p; at.size() when none.
    std::size_t first_from(std::size_t p) const;
    std::size_t next(std::size_t p) const;
  };
  template <class Pred>
  void build_occurrences(Occurrences& o, Pred here);

  Chars chars_;
  TagHints hints_;
  Occurrences next_gt_;
  Occurrences tag_gt_;
  Occurrences next_bracket_;
  Occurrences next_line_feed_;
  Occurrences next_double_open_;  // value: free_bracket from there, once known
  Occurrences next_double_bracket_;
  Occurrences next_comment_close_;
  Occurrences next_pipe_;
  Occurrences next_white_space_;
  std::unique_ptr<std::map<std::string, TagEvents, std::less<>>> tag_events_;
  std::unique_ptr<Braces> braces_;
  std::unique_ptr<Braces> all_braces_;  // verbatim regions counted too
  std::unique_ptr<Braces> brackets_;
};

// The code points from p spell the name (ASCII case ignored) and are
// followed by white space, ">" or "/".
bool tag_name_matches(Chars chars, std::size_t p, std::string_view name);
// "<" and one of pre, source, syntaxhighlight, blockquote, ul, ol.
bool starts_block_tag(Chars chars, std::size_t p);
std::optional<OpenTag> open_tag_bounded(TextIndex& index, std::size_t p);
std::optional<CloseTag> close_tag_parse(TextIndex& index, std::size_t p);
// pre, math, nowiki, source or syntaxhighlight: elements whose content is
// taken as written.
bool is_verbatim_tag(std::string_view name);
// The end of the pre, math, nowiki, source or syntaxhighlight region whose
// opening tag is at p: after its matching closing tag, after the tag itself
// when self-closed, or the end of the text when unclosed.
std::optional<std::size_t> verbatim_region_end(TextIndex& index, std::size_t p);
// The content of an element from s to its closing tag, and the position
// after that tag; the rest of the text when unclosed.
std::pair<std::string, std::size_t> enclosed(TextIndex& index, std::size_t s, std::string_view name);

// A block-level tag (its source) or a paragraph-breaking one (p, gallery)
// at p, opening or closing, and the position after it.
struct BlockTagToken {
  bool paragraph_break = false;
  std::string source;
  std::size_t end = 0;
};
std::optional<BlockTagToken> block_tag_token(TextIndex& index, std::size_t p);
// The value of the attribute `name` (lower case) in an opening tag's text.
std::optional<std::string> tag_attribute(std::u32string_view text, std::string_view name);
// The end of an HTML list item's content that starts at a, and where the
// scan goes on: items of nested lists are skipped whole.
std::pair<std::size_t, std::size_t> html_li_content_bounds(TextIndex& index, std::size_t a);

// The ref elements left open by a stretch of text that grows at its end:
// each call continues the scan where the last one stopped.
class RefScan {
 public:
  explicit RefScan(std::size_t start) : pos_(start) {}
  // Scans up to t; the number of refs open, and whether the innermost was
  // opened at the end of its line.
  void advance(TextIndex& index, std::size_t t);
  int depth() const { return static_cast<int>(stack_.size()); }
  bool innermost_block_bodied() const { return !stack_.empty() && stack_.back(); }

 private:
  std::size_t pos_;
  std::vector<bool> stack_;
};

}  // namespace velorin::readers::mediawiki
