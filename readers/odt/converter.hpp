// The state of one OpenDocument text conversion and its style tables.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/error.hpp"
#include "core/limits.hpp"
#include "core/media.hpp"
#include "readers/common/budget.hpp"
#include "readers/common/code_lines.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/xml/xml.hpp"

namespace velorin::readers::odt {

using xml::Element;

// Nesting limit of every part's XML.
inline constexpr std::size_t kXmlDepth = core::limits::kPackageXmlDepth;
// What one element or one made-up node (an expanded space) is charged when
// the converted content is copied, in bytes.
inline constexpr std::size_t kNodeBytes = 32;

struct ParaStyle {
  std::optional<double> margin_left;  // inches
  std::optional<double> text_indent;  // inches; negative for a hanging indent
  std::optional<std::string> parent;
  bool code = false;
  // A heading's own formatting (an automatic style) naming an empty list
  // style takes it out of the outline's numbering; a named style does not,
  // as the outline may claim it.
  bool automatic = false;
  bool unlisted = false;
};

enum class TextPosition : std::uint8_t { Normal, Super, Sub };

struct TextProps {
  bool bold = false;
  bool italic = false;  // also set by any underline
  bool strikeout = false;
  bool code = false;
  TextPosition position = TextPosition::Normal;
};

struct LevelStyle {
  bool numbered = false;
  ast::ListNumberStyle style = ast::ListNumberStyle::DefaultStyle;
  ast::ListNumberDelim delim = ast::ListNumberDelim::DefaultDelim;
  std::int32_t start = 0;
};

using ListStyle = std::map<std::int32_t, LevelStyle>;
using Entries = std::map<std::string, std::string>;
using AnchorMap = std::map<std::string, std::string, std::less<>>;

// The mark a numbered heading inside a table cell carries while the
// document is read: which outline numbers it (notes and frames nest their
// own), its level and restart, and how many inlines its label took.
inline constexpr std::string_view kOutlineMark = "\x01outline";
struct OutlineMark {
  std::int32_t depth = 0;
  std::int32_t level = 1;
  std::optional<std::int32_t> restart;
  std::size_t shown = 0;
  std::string text() const {
    return std::to_string(depth) + ':' + std::to_string(level) + ':' + (restart ? std::to_string(*restart) : "") +
           ':' + std::to_string(shown);
  }
  static std::optional<OutlineMark> parse(std::string_view s) {
    OutlineMark m;
    std::int64_t parts[4] = {0, 0, 0, 0};
    bool present[4] = {false, false, false, false};
    const char* p = s.data();
    const char* end = s.data() + s.size();
    for (int i = 0; i < 4; ++i) {
      auto [next, ec] = std::from_chars(p, end, parts[i]);
      present[i] = ec == std::errc();
      p = next;
      if (i < 3) {
        if (p == end || *p != ':') return std::nullopt;
        ++p;
      }
    }
    if (p != end || !present[0] || !present[1] || !present[3]) return std::nullopt;
    m.depth = static_cast<std::int32_t>(parts[0]);
    m.level = static_cast<std::int32_t>(parts[1]);
    if (present[2]) m.restart = static_cast<std::int32_t>(parts[2]);
    m.shown = static_cast<std::size_t>(parts[3]);
    return m;
  }
};

class Converter {
 public:
  Converter(const Entries& entries, core::media::MediaBag& media);

  core::Result<ast::Blocks> run();

  // Style index (both parts).
  void index_styles(const Element& root);
  void gather_targets(const Element& text);
  std::optional<std::string> link_target(std::string_view href);

  // Blocks.
  ast::Blocks convert_blocks(const Element& container, std::int32_t level, std::optional<std::string> list_style,
                             bool in_list);
  ast::Block convert_table(const Element& table);
  ast::Row convert_row(const Element& row);

  // Inlines.
  void convert_inline_element(const Element& e, ast::Inlines& out);
  ast::Inlines convert_inlines(const std::vector<xml::Node>& nodes, std::size_t from = 0);

  // Pictures.
  std::optional<ast::Inline> image_from_frame(const Element& frame, ast::Inlines alt, std::string title);
  std::optional<std::pair<const Element*, ast::Inlines>> figure_image(const Element& text_box);

 private:
  void index_list_style(const Element& e);
  void index_outline_style(const Element& e);
  void index_style(const Element& e, bool automatic);
  void convert_heading(const Element& h, bool in_list, ast::Blocks& out);
  // The label of a heading at `level`, which counts from `restart` when
  // given.
  std::string outline_label(std::int32_t level, std::optional<std::int32_t> restart);
  // Runs `convert` with outline numbering of its own, as a note or a text
  // frame numbers its headings apart from the body's; a code span around
  // the note or frame does not reach into it.
  template <class F>
  auto with_own_outline(F&& convert) {
    auto body = std::exchange(outline_counts_, {});
    const bool code_span = std::exchange(in_code_span_, false);
    ++outline_depth_;
    auto result = convert();
    --outline_depth_;
    in_code_span_ = code_span;
    outline_counts_ = body;
    return result;
  }
  bool heading_unlisted(const Element& h) const;
  // Puts the heading's outline label and a space before its content;
  // returns how many inlines that took.
  std::size_t push_outline_label(ast::Inlines& inlines, std::int32_t level, std::optional<std::int32_t> restart);
  // Numbers the headings of a copy of a cell again, in order, as each copy
  // of a repeated cell is numbered as a cell of its own.
  void renumber_copy(ast::Blocks& copy);
  void drop_outline_marks(ast::Blocks& blocks);
  void anchor_section(const Element& section, ast::Blocks& blocks);
  void convert_paragraph(const Element& p, bool in_list, ast::Blocks& out, ast::Blocks& quote,
                         code_lines::CodeLines& code);
  // Numbering shared by a list, the lists nested in it and the lists that
  // continue it: the number last given at each level.
  struct ListChain {
    std::map<std::int32_t, std::int32_t> last;
  };
  ListChain* open_chain(const Element& list, const std::optional<std::string>& style);
  void convert_list(const Element& list, std::int32_t level, const std::optional<std::string>& inherited, bool nested,
                    ast::Blocks& out);
  void convert_span(const Element& e, ast::Inlines& out);
  void convert_frame(const Element& frame, ast::Inlines& out);
  ast::Blocks text_box_blocks(const Element& box);
  std::optional<std::string> formula_tex(const Element& object);
  void convert_bookmark(const Element& e, ast::Inlines& out);
  void push_spaces(const Element& e, ast::Inlines& out);

  const Entries& entries_;
  core::media::MediaBag& media_;

  // The heading being converted, and the slug of all its text once a
  // bookmark inside it asks for it (most headings hold no bookmark).
  struct HeadingState {
    const Element* element = nullptr;
    std::optional<std::string> slug;
    std::vector<std::string> bookmarks;
  };
  HeadingState* heading_ = nullptr;
  // The blocks of text frames met inside the paragraph or heading being
  // converted; they follow it, as a floating frame has no place in a line.
  ast::Blocks* floats_ = nullptr;
  // While a code paragraph is converted: its tabs stay tabs.
  bool code_line_ = false;
  // While the content of a code span is converted: the outermost code span
  // makes code of everything inside it at once.
  bool in_code_span_ = false;
  std::map<std::string, TextProps, std::less<>> text_styles_;
  std::map<std::string, ParaStyle, std::less<>> para_styles_;
  std::map<std::string, ListStyle, std::less<>> list_styles_;
  // How the outline style numbers a level: its label shows the numbers of
  // `display` levels, this one last, between prefix and suffix.
  struct OutlineLevel {
    char format = '1';  // 1, a, A, i or I
    std::string prefix;
    std::string suffix;
    std::int32_t display = 1;
    std::int32_t start = 1;
  };
  static constexpr std::int32_t kOutlineLevels = 10;
  // The levels that the outline style numbers, and the number each level
  // last gave (none since the last heading above it).
  std::map<std::int32_t, OutlineLevel> outline_;
  std::array<std::optional<std::int64_t>, kOutlineLevels + 1> outline_counts_{};
  // Bytes of prefix and suffix that labels may copy; past it a label is
  // its numbers alone.
  budget::Allowance label_copies_{0};
  // Notes and frames nest their own outlines; inside table cells each
  // numbered heading is marked with its outline, level, restart and label
  // length until the document is read, so that copies of a repeated cell
  // can be numbered again.
  std::int32_t outline_depth_ = 0;
  std::int32_t cell_depth_ = 0;
  std::size_t outline_marks_ = 0;
  std::deque<ListChain> chains_;
  std::map<std::string, ListChain*, std::less<>> chain_ids_;  // by the list's xml:id
  // The latest outermost list and its style: a list that continues the
  // numbering continues it when the styles agree.
  ListChain* last_chain_ = nullptr;
  std::optional<std::string> last_chain_style_;
  ListChain* chain_ = nullptr;  // the chain of the list being converted
  heading_ids::IdRegistry ids_;
  AnchorMap bookmark_ids_;
  // Names of the document's bookmarks and sections, and the names that its
  // links point to, so that a link reaches the identifier that its target
  // receives; a section gets one only when a link points to it.
  std::set<std::string, std::less<>> bookmark_names_;
  std::set<std::string, std::less<>> section_names_;
  std::set<std::string, std::less<>> linked_names_;
  AnchorMap section_ids_;
  AnchorMap reference_ids_;
  // Formula sub-documents by entry name, each parsed once.
  std::map<std::string, std::optional<std::string>, std::less<>> formulas_;
  // Spaces that text:s may still produce, and the table filler allowance;
  // both in proportion to content.xml.
  budget::Allowance spaces_{0};
  // Bytes of TeX that frames showing an already read formula may copy.
  budget::Allowance formula_copies_{0};
  budget::PaddingBudget padding_{0};
  // Bytes of tree made so far, at kNodeBytes a node plus the bytes of text
  // and TeX, copies and filler included: what a copy of a cell costs is
  // what its conversion added.
  std::size_t made_ = 0;
};

}  // namespace velorin::readers::odt
