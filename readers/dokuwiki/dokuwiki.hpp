// The "dokuwiki" input format.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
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

// NextHit per needle, for one character array.
class Finder {
 public:
  explicit Finder(Chars chars, std::size_t end) : c_(chars), end_(end) {}
  // find_subsequence with a memo per needle.
  std::optional<std::size_t> find(std::size_t start, std::u32string_view needle);
  NextHit& custom(int key) { return custom_[key]; }
  Chars chars() const { return c_; }
  std::size_t end() const { return end_; }

 private:
  Chars c_;
  std::size_t end_;
  std::map<std::u32string, NextHit, std::less<>> by_needle_;
  std::map<int, NextHit> custom_;
};

// The spans the inline reader takes as they stand (''monospace'', %%text%%,
// <nowiki>): a code tag inside one is text, not a region.
class VerbatimSpans {
 public:
  explicit VerbatimSpans(std::string_view text) : t_(text) {}
  // The position after such a span opening at i, or i when none opens there.
  std::size_t skip(std::size_t i);

 private:
  std::string_view t_;
  NextHit mono_, percent_, nowiki_;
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
ast::Blocks parse_blocks_str(std::string_view text, const Flags& flags, unsigned depth);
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
// `offsets`; `region_end` gives, for a byte offset of that text, the end of
// a code or file region opening there (after its closing tag), if one does.
// `verbatim` and `note_close` are the caller's searches of `text`, kept
// across its lists so that each part of the text is searched once.
ast::Block parse_list(std::string_view text, const std::vector<std::string_view>& lines,
                      const std::vector<std::size_t>& offsets, std::size_t& cursor, const Flags& flags,
                      unsigned depth, core::FunctionRef<std::optional<std::size_t>(std::size_t)> region_end,
                      helpers::VerbatimSpans& verbatim, helpers::NextHit& note_close);
ast::Block parse_table(const std::vector<std::string_view>& lines, std::size_t& cursor, const Flags& flags,
                       unsigned depth);
std::vector<std::string> split_row(std::string_view line);
// Two leading spaces or more, or tabs, "*" or "-" and a space.
bool starts_list(std::string_view line);
}  // namespace lists

}  // namespace velorin::readers::dokuwiki
