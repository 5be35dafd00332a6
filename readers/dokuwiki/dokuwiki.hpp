// The "dokuwiki" input format.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "readers/common/uri_schemes.hpp"

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "core/interfaces.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/heading_ids.hpp"

namespace velorin::readers::dokuwiki {

class DokuwikiReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
  std::optional<core::Result<ast::MetaMap>> read_each(std::string_view input, const core::ReaderOptions& options,
                                                      core::BlockSink sink) const override;
};

using Chars = std::u32string_view;

// Settings handed down through every parse of one document.
struct Flags {
  bool smart = false;
  bool tex = false;
  budget::PaddingBudget* padding = nullptr;
};

namespace helpers {
std::size_t leading_spaces(std::string_view text);
// First index i >= start with i + needle length <= end where the needle
// occurs.
std::optional<std::size_t> find_subsequence(Chars chars, std::size_t end, std::size_t start, std::u32string_view needle);
bool is_ws(char32_t c);
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// The first hit of a forward search at or after a position, remembered so
// that searches from later positions that cannot find an earlier hit cost
// nothing: a text full of openers without closers is searched once.
class NextHit {
 public:
  template <class Test>
  std::optional<std::size_t> find(std::size_t from, std::size_t end, Test&& test) {
    if (known_ && from >= from_ && (hit_ == kNone || from <= hit_)) return hit_ == kNone ? std::nullopt : std::optional(hit_);
    known_ = true;
    from_ = from;
    hit_ = kNone;
    for (std::size_t i = from; i < end; ++i) {
      if (test(i)) {
        hit_ = i;
        break;
      }
    }
    return hit_ == kNone ? std::nullopt : std::optional(hit_);
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  bool known_ = false;
  std::size_t from_ = 0, hit_ = kNone;
};

// The spans the inline reader takes as they stand (''monospace'', %%text%%,
// <nowiki>): a code tag inside one is text, not a region. Over UTF-8 bytes
// or over code points.
template <class View>
class BasicVerbatimSpans {
 public:
  explicit BasicVerbatimSpans(View text) : t_(text) {}
  // The position after such a span opening at i, or i when none opens there.
  std::size_t skip(std::size_t i) {
    const std::size_t n = t_.size();
    auto ch = [](char c) { return static_cast<typename View::value_type>(c); };
    auto pair_at = [&](std::size_t k, char c) { return k + 1 < n && t_[k] == ch(c) && t_[k + 1] == ch(c); };
    // As the inline reader takes them: ''...'' opens wherever a mark
    // follows, on any line, and closes at the first mark outside the %%
    // and <nowiki> spans it holds, blanks or not ("''''" is empty);
    // %%...%% closes at the first "%%".
    if (pair_at(i, '\'')) {
      auto k = mono_close(i + 2);
      return k ? *k + 2 : i;
    }
    return plain_skip(i);
  }

  // The first "''" at or after `from` outside %% and <nowiki> spans. The
  // walk is remembered: a later start up to its hit lies on the same walk
  // (the callers step over the spans it passed), so the text is walked once.
  std::optional<std::size_t> mono_close(std::size_t from) {
    if (mono_known_ && from >= mono_from_ && (mono_hit_ == kNoHit || from <= mono_hit_))
      return mono_hit_ == kNoHit ? std::nullopt : std::optional(mono_hit_);
    mono_known_ = true;
    mono_from_ = from;
    mono_hit_ = kNoHit;
    const std::size_t n = t_.size();
    for (std::size_t k = from; k + 1 < n;) {
      if (t_[k] == '\'' && t_[k + 1] == '\'') {
        mono_hit_ = k;
        break;
      }
      const std::size_t after = plain_skip(k);
      k = after != k ? after : k + 1;
    }
    return mono_hit_ == kNoHit ? std::nullopt : std::optional(mono_hit_);
  }

  // True when the ASCII `word` occurs at i.
  bool opens(std::size_t i, std::string_view word) const {
    if (i > t_.size() || t_.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if (static_cast<char32_t>(t_[i + k]) != static_cast<unsigned char>(word[k])) return false;
    return true;
  }
  bool is_blank_at(std::size_t k) const {
    return is_ws(static_cast<char32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(t_[k])));
  }

 private:
  // The end of a %%...%% or <nowiki> span opening at i, or i.
  std::size_t plain_skip(std::size_t i) {
    const std::size_t n = t_.size();
    if (i + 1 < n && t_[i] == '%' && t_[i + 1] == '%') {
      auto k = percent_.find(i + 2, n, [&](std::size_t m) { return m + 1 < n && t_[m] == '%' && t_[m + 1] == '%'; });
      return k ? *k + 2 : i;
    }
    if (opens(i, "<nowiki>")) {
      auto k = nowiki_.find(i + 8, n, [&](std::size_t m) { return opens(m, "</nowiki>"); });
      return k ? *k + 9 : i;
    }
    return i;
  }

  static constexpr std::size_t kNoHit = SIZE_MAX;
  View t_;
  NextHit percent_, nowiki_;
  bool mono_known_ = false;
  std::size_t mono_from_ = 0, mono_hit_ = kNoHit;
};
using VerbatimSpans = BasicVerbatimSpans<std::string_view>;

// Where a footnote opened before `from` ends: the first "))" outside the
// spans and regions the note's own reader takes whole (verbatim spans, code
// and file regions, inline HTML and PHP). A note holds tables, lists,
// quotes and indented code as the wiki reads them, so a "))" on a later
// line that starts one of those is that block's text, not the close. Such
// a block ends by taking the line break after it, so the line that follows
// starts no block unless it goes on with the same one.
// With `close` '*' or '_' and no regions or blocks, the same search finds
// where a strong or underline pair closes. Searches from later positions
// reuse the last answer, so a text full of openers is walked once.
template <class View>
class BasicNoteClose {
 public:
  explicit BasicNoteClose(View text, char close = ')', bool blocks = true)
      : t_(text), verbatim_(text), close_(static_cast<typename View::value_type>(close)), blocks_(blocks) {}
  std::optional<std::size_t> find(std::size_t from) {
    if (known_ && from >= from_ && (hit_ == kNone || from <= hit_)) {
      // A "))" passed over on a block line closes a note opened on that
      // same line.
      auto it = std::lower_bound(passed_.begin(), passed_.end(), std::pair(from, std::size_t{0}));
      if (it != passed_.end() && it->second <= from && (hit_ == kNone || it->first < hit_)) return it->first;
      return result();
    }
    known_ = true;
    from_ = from;
    hit_ = kNone;
    passed_.clear();
    const std::size_t n = t_.size();
    std::size_t block_line = kNone;  // start of the block line the walk is on
    Block kind = Block::none;        // the block that line belongs to
    for (std::size_t i = from; i + 1 < n;) {
      const auto c = t_[i];
      if (c == close_ && t_[i + 1] == close_) {
        if (block_line == kNone) {
          hit_ = i;
          break;
        }
        passed_.emplace_back(i, block_line);
        i += 2;
        continue;
      }
      if (c == '\n') {
        kind = blocks_ ? next_block(kind, i + 1) : Block::none;
        block_line = kind != Block::none ? i + 1 : kNone;
        ++i;
        continue;
      }
      if (c == '\'' || c == '%' || c == '<') {
        if (const std::size_t after = skip(i); after != i) {
          // A line begun inside a span starts no block.
          for (std::size_t k = i; k < after && block_line != kNone; ++k)
            if (t_[k] == '\n') block_line = kNone, kind = Block::none;
          i = after;
          continue;
        }
      }
      ++i;
    }
    return result();
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  std::optional<std::size_t> result() const { return hit_ == kNone ? std::nullopt : std::optional(hit_); }

  enum class Block { none, quote, table, list, code };

  // The block the line starting at j belongs to, given the block of the
  // line before: a table row, a list item, a quote line or an indented
  // code line, or none when the block before took its line break. Code
  // goes on over any indented line, list-like ones too.
  Block next_block(Block before, std::size_t j) const {
    const Block b = line_block(j);
    if (before == Block::code && b == Block::list) return Block::code;
    return before == Block::none || b == before ? b : Block::none;
  }

  Block line_block(std::size_t j) const {
    const std::size_t n = t_.size();
    if (j >= n) return Block::none;
    const auto c = t_[j];
    if (c == '>') return Block::quote;
    if (c == '|' || c == '^') return j + 1 < n && t_[j + 1] != '\n' ? Block::table : Block::none;
    if (!(c == '\t' || (c == ' ' && j + 1 < n && (t_[j + 1] == ' ' || t_[j + 1] == '\t')))) return Block::none;
    std::size_t k = j;
    while (k < n && t_[k] != '\n' && verbatim_.is_blank_at(k)) ++k;
    if (k >= n || t_[k] == '\n') return Block::none;
    return t_[k] == '*' || t_[k] == '-' ? Block::list : Block::code;
  }

  std::size_t skip(std::size_t i) {
    if (const std::size_t after = verbatim_.skip(i); after != i) return after;
    if (!blocks_) return i;
    auto region = [&](NextHit& memo, std::size_t body, std::string_view close) {
      auto k = memo.find(body, t_.size(), [&](std::size_t m) { return verbatim_.opens(m, close); });
      return k ? *k + close.size() : i;
    };
    auto tag = [&](std::string_view name) {
      return verbatim_.opens(i, name) && i + name.size() < t_.size() &&
             (t_[i + name.size()] == '>' || verbatim_.is_blank_at(i + name.size()));
    };
    if (tag("<code")) return region(code_, i + 5, "</code>");
    if (tag("<file")) return region(file_, i + 5, "</file>");
    if (verbatim_.opens(i, "<html>")) return region(html_, i + 6, "</html>");
    if (verbatim_.opens(i, "<php>")) return region(php_, i + 5, "</php>");
    return i;
  }

  View t_;
  BasicVerbatimSpans<View> verbatim_;
  typename View::value_type close_;
  bool blocks_;
  NextHit code_, file_, html_, php_;
  bool known_ = false;
  std::size_t from_ = 0, hit_ = kNone;
  // The closers the last walk passed over on block lines, with the start
  // of their line, in order.
  std::vector<std::pair<std::size_t, std::size_t>> passed_;
};

// The spans the inline reader takes whole, so that a mark inside one opens
// nothing: verbatim text, a footnote, a link or a media reference. The
// searches for their closers are remembered, so the text is searched once.
class WholeSpans {
 public:
  explicit WholeSpans(std::string_view text) : t_(text), verbatim_(text), note_close_(text) {}
  // The end of the span opening at byte `at` (past its closer), or `at`
  // when none opens there.
  std::size_t skip(std::size_t at);

 private:
  std::string_view t_;
  VerbatimSpans verbatim_;
  BasicNoteClose<std::string_view> note_close_;
  NextHit link_close_, media_close_;
};

// Bare addresses, as the inline reader makes links of them: a known scheme
// and "://", or "www." and a host with a dot, up to the first blank or
// character no address holds, less the punctuation that ends a sentence.
// Over UTF-8 bytes or over code points.
template <class Ch>
bool is_scheme_char(Ch c) {
  return c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.');
}
inline std::size_t max_scheme_length() {
  static const std::size_t n = [] {
    std::size_t m = 0;
    for (std::string_view name : url_schemes::all()) m = std::max(m, name.size());
    return m;
  }();
  return n;
}
struct Address {
  std::size_t end;  // p when no address starts there
  bool www;
};
// The address starting at p (a letter after no letter or digit), given the
// end of the scheme characters from p and of the host they hold.
template <class View>
Address bare_address(View c_, std::size_t end_, std::size_t p, std::size_t run_end, std::size_t host_end) {
  const std::size_t i = run_end;
  auto lower = [&](std::size_t k) {
    char lc = static_cast<char>(c_[k]);
    return lc >= 'A' && lc <= 'Z' ? static_cast<char>(lc - 'A' + 'a') : lc;
  };
  bool www = false;
  if (host_end > p + 4 && lower(p) == 'w' && lower(p + 1) == 'w' && lower(p + 2) == 'w' && c_[p + 3] == '.') {
    std::size_t dot = p + 4;
    while (dot < host_end && c_[dot] != '.') ++dot;
    www = dot < host_end && dot > p + 4 && dot + 1 < host_end;
  }
  if (!www) {
    if (!(i + 2 < end_ && c_[i] == ':' && c_[i + 1] == '/' && c_[i + 2] == '/')) return {p, false};
    if (i - p > max_scheme_length()) return {p, false};
    std::string scheme;
    for (std::size_t k = p; k < i; ++k) scheme += lower(k);
    if (!url_schemes::is_scheme(scheme)) return {p, false};
  }
  std::size_t after = www ? p + 4 : i + 3;
  std::size_t e = p;
  int open = 0;
  while (e < end_) {
    const auto c = c_[e];
    // Nor does an address hold a character no address may ("\\" starts a
    // line break, ">" closes brackets around it).
    bool blank;
    if constexpr (sizeof(c) == 1) blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    else blank = is_ws(c);
    if (blank || c == '<' || c == '>' || c == '\\' || c == '"' || c == '{' || c == '}' || c == '|' || c == '^' || c == '`')
      break;
    if (c == '(') ++open;
    else if (c == ')') {
      if (open == 0) break;
      --open;
    } else if (c == ']' && open == 0) {
      break;
    }
    ++e;
  }
  while (e > after) {
    const auto last = c_[e - 1];
    if (last == '!' || last == '"' || last == '\'' || last == '*' || last == ',' || last == '.' || last == ':' ||
        last == '?' || last == '_' || last == '~') {
      --e;
      continue;
    }
    if (last == ';') {
      // "&name;" at the end goes with the ";": walk back over the
      // characters a reference may hold, to its "&".
      std::size_t k = e - 1;
      auto ref_char = [](auto d) {
        return d == '#' || (d < 0x80 && ((d >= '0' && d <= '9') || (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')));
      };
      while (k > after && ref_char(c_[k - 1])) --k;
      bool entity = k > after && c_[k - 1] == '&';
      e = entity ? k - 1 : e - 1;
      continue;
    }
    break;
  }
  return e <= after ? Address{p, false} : Address{e, www};
}

// Where a run of block text (a paragraph, a list item) ends when something
// opened in it closes on a later line: a code or file region, a footnote, a
// link, a media reference, a strong, emphasis or underline pair, or a
// subscript, superscript or deletion holds the lines up
// to its close whatever they start with, as the wiki reads them, and the
// run goes on to the end of the close's line. The searches are kept across
// the runs of one text, which are asked for in order, so each part of the
// text is searched once.
class Runs {
 public:
  struct End {
    std::size_t last;  // the line the run ends on
    std::size_t end;   // byte offset of that line's end
    bool code;         // holds a code or file region
  };
  // `region_end` gives, for a byte offset of the text, the end of a code or
  // file region opening there (after its closing tag), if one does.
  using RegionEnd = core::FunctionRef<std::optional<std::size_t>(std::size_t)>;
  // `tex` when "$" opens math.
  Runs(std::string_view text, const std::vector<std::string_view>& lines, const std::vector<std::size_t>& offsets,
       bool tex)
      : t_(text),
        tex_(tex),
        lines_(lines),
        offsets_(offsets),
        whole_(text),
        strong_close_(text, '*', false),
        underline_close_(text, '_', false) {}
  // The run that starts at byte `start` of line k.
  End extend(std::size_t k, std::size_t start, RegionEnd region_end);
  // Where a heading starts on line k after text (its offset in the line),
  // as the wiki reads one: at the first "==" outside the spans opened
  // before it, when none of those runs past the line. The lines asked
  // about come in order, as with `extend`, on a Runs of their own.
  std::optional<std::size_t> heading_start(std::size_t k, RegionEnd region_end);

 private:
  std::string_view t_;
  bool tex_;
  const std::vector<std::string_view>& lines_;
  const std::vector<std::size_t>& offsets_;
  // The end of the bare address whose scheme's "//" (after ":") or whose
  // "www." stands at `at`, or `at` when it stands in none.
  std::size_t address_from(std::size_t at) const;
  // The end of the bare address starting at p, or p when none does.
  std::size_t address_at(std::size_t p) const;
  // The end of the math opening with the "$" at `at` and closing before
  // `end`, when "$" opens math.
  std::optional<std::size_t> math_end(std::size_t at, std::size_t end);
  // The "//" closing an emphasis opened before `from`.
  std::optional<std::size_t> emphasis_close(std::size_t from);
  // The end of a subscript, superscript or deletion opening at `at`: its
  // first closing tag, when it holds more than blanks.
  std::optional<std::size_t> tagged_end(std::size_t at);

  WholeSpans whole_;
  BasicNoteClose<std::string_view> strong_close_, underline_close_;
  NextHit emphasis_close_;
  std::array<NextHit, 3> tagged_;  // closing tags of <sub>, <sup>, <del>
  NextHit html_close_, php_close_, math_close_, display_close_;
  // Whether a blank line stands after line k, at or before byte `pos`.
  bool past_blank(std::size_t k, std::size_t pos);
  NextHit blank_line_;  // over line numbers
};

// NextHit per needle, for one character array.
class Finder {
 public:
  explicit Finder(Chars chars, std::size_t end) : c_(chars), end_(end) {}
  // find_subsequence with a memo per needle.
  std::optional<std::size_t> find(std::size_t start, std::u32string_view needle);
  NextHit& custom(int key) { return custom_[key]; }
  BasicNoteClose<Chars>& note_close() {
    if (!note_close_) note_close_.emplace(c_.substr(0, end_));
    return *note_close_;
  }
  BasicVerbatimSpans<Chars>& verbatim() {
    if (!verbatim_) verbatim_.emplace(c_.substr(0, end_));
    return *verbatim_;
  }
  Chars chars() const { return c_; }
  std::size_t end() const { return end_; }

 private:
  Chars c_;
  std::size_t end_;
  std::map<std::u32string, NextHit, std::less<>> by_needle_;
  std::map<int, NextHit> custom_;
  std::optional<BasicNoteClose<Chars>> note_close_;
  std::optional<BasicVerbatimSpans<Chars>> verbatim_;
};

// The line (from `from` on) holding byte offset `pos`, given each line's
// starting offset.
std::size_t line_holding(const std::vector<std::size_t>& offsets, std::size_t from, std::size_t pos);
}  // namespace helpers

namespace inline_ {
ast::Inlines inline_content(std::string_view text, const Flags& flags, unsigned depth);
// The inlines of the whole array in the top mode with a fresh budget.
ast::Inlines scan_all(Chars chars, const Flags& flags, unsigned depth);
}  // namespace inline_

namespace links {
using Found = std::optional<std::pair<ast::Inlines, std::size_t>>;
Found parse_link(helpers::Finder& f, std::size_t p);
Found parse_media(helpers::Finder& f, std::size_t p);
Found parse_footnote(helpers::Finder& f, std::size_t p, const Flags& flags, unsigned depth);
Found parse_angle(helpers::Finder& f, std::size_t p, const Flags& flags, unsigned depth);
Found parse_nowiki_pct(helpers::Finder& f, std::size_t p);
std::optional<std::size_t> parse_macro(Chars chars, std::size_t end, std::size_t p);
bool is_external(std::string_view target);
std::string resolve_id(std::string_view id);
std::string display_id(std::string_view id);
ast::Inlines tokenize_text(Chars text);
}  // namespace links

namespace blocks {
// `headings` false reads "== x ==" lines as text (a footnote's body).
ast::Blocks parse_blocks_str(std::string_view text, const Flags& flags, unsigned depth, bool headings = true);
// The top-level blocks of the text, handed to `sink` as each step makes them.
void parse_blocks_each(std::string_view text, const Flags& flags, core::FunctionRef<void(ast::Blocks&)> sink);
void strip_wide_line_breaks(ast::Blocks& blocks);
// A list item's text holding code or file regions: the text around them
// as Plain blocks, each region its code block.
ast::Blocks item_blocks(std::string_view text, const Flags& flags, unsigned depth);
// Identifiers of the headings in `blocks`, unique across every call with
// the same registry.
void assign_heading_ids(ast::Blocks& blocks, bool gfm, bool ascii, heading_ids::IdRegistry& registry);
}  // namespace blocks

namespace lists {
// Parse a list or a table starting at lines[cursor]; the cursor advances
// past what they consume. The lines are views of `text`, starting at
// `offsets`; `runs` is the caller's, over the same text and lines.
ast::Block parse_list(std::string_view text, const std::vector<std::string_view>& lines,
                      const std::vector<std::size_t>& offsets, std::size_t& cursor, const Flags& flags,
                      unsigned depth, helpers::Runs::RegionEnd region_end, helpers::Runs& runs);
ast::Block parse_table(const std::vector<std::string_view>& lines, std::size_t& cursor, const Flags& flags,
                       unsigned depth);
std::vector<std::string> split_row(std::string_view line);
// Two leading spaces or more, or tabs, then "*" or "-".
bool starts_list(std::string_view line);
}  // namespace lists

}  // namespace velorin::readers::dokuwiki
