// What the LaTeX renderers share among themselves: the output buffer that
// indents nested text once, as it is written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

// Notes whose texts cannot be set where they stand. A footnote inside
// another is lost, and so is one in a float or a caption: such a note
// leaves \footnotemark{} and its text, written once as it is met, follows
// later as a \footnotetext, numbered as its mark.
struct NoteQueue {
  struct Note {
    std::string text;
    bool ends_in_code = false;
    bool in_argument = false;
    // The notes marked in its text, in order.
    std::vector<std::size_t> children;
  };
  std::vector<Note> notes;
  // The notes marked outside any queued note's text, in order.
  std::vector<std::size_t> roots;
  // The texts are read as an argument (a \footnotetext in a minipage or
  // after a table), where verbatim text cannot stand.
  bool in_argument = false;
  // Without marks (Beamer's frame footnotes, table cells, where the
  // counter cannot be kept in step) the texts follow the outermost note's
  // text inside it.
  bool marks = true;
  // Writes a note's text, the notes in it queued as its children.
  void add(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument);

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t current_ = kNone;
};

// One growing text. After a line feed, the current indent is written in
// front of the next line once that line gets content, so empty lines stay
// empty; nested lists add to the indent instead of re-indenting finished
// text, which keeps deep nesting linear in the output.
class Out {
 public:
  // Indentation is paid from `nesting` when given; a line it cannot pay for
  // is written without.
  explicit Out(std::string& buf, common::NestingAllowance* nesting = nullptr) : buf_(&buf), nesting_(nesting) {}

  void put(std::string_view s);
  // Writes the indent now when a line has just begun: the first line of an
  // indented body carries its indent even when it stays empty.
  void force_indent() {
    if (line_start_) {
      put_indent();
      line_start_ = false;
    }
  }
  // A mark restores the text and the line state, to take back what a
  // renderer wrote when it turns out to be nothing.
  struct Mark {
    std::size_t size;
    bool line_start;
  };
  Mark mark() const { return {buf_->size(), line_start_}; }
  void reset(Mark m) {
    buf_->resize(m.size);
    line_start_ = m.line_start;
  }
  bool wrote_since(Mark m) const { return buf_->size() != m.size; }
  // Writes s where m was taken, in front of what followed.
  void insert(Mark m, std::string_view s) { buf_->insert(m.size, s); }
  // Writes the separator (and, when asked, the due indent), then what
  // render writes; takes all of it back when render writes nothing.
  // Returns whether anything stayed.
  template <class F>
  bool put_joined(std::string_view separator, bool indent_first_line, F&& render) {
    Mark before = mark();
    put(separator);
    if (indent_first_line) force_indent();
    Mark content = mark();
    render();
    if (wrote_since(content)) return true;
    reset(before);
    return false;
  }
  // Fills the pieces straight into the text (as inlines_to_string would,
  // without the intermediate copy), indenting lines after breaks.
  void fill(const Pieces& pieces, const RenderSettings& settings);

  std::string indent;

 private:
  void put_indent() {
    if (!indent.empty() && (!nesting_ || nesting_->take(indent.size()))) buf_->append(indent);
  }

  std::string* buf_;
  common::NestingAllowance* nesting_;
  bool line_start_ = false;
};

// Renders into out; returns nothing, the caller tells emptiness by marks.
void render_blocks_into(Out& out, std::span<const ast::Block> blocks, const RenderSettings& settings);
void block_into(Out& out, const ast::Block& block, const RenderSettings& settings);
// Code as typeset monospaced lines, for places where verbatim text
// cannot be read (command arguments).
std::string typeset_code_lines(std::string_view code);
// A note set in place: its \footnote command, and the texts of the notes
// inside it, which follow the command.
struct PlacedNote {
  NoteQueue queue;
  std::string in_place;
  // The texts after it, with nothing between.
  std::string following;
  // The numbers the \footnote command takes (its own and its marks'), and
  // those its notes take in all.
  std::size_t in_place_numbers = 1;
  std::size_t numbers = 1;
  // The texts after the command, when `later` numbers were taken between
  // the command and them: the marks in those texts number on from there.
  std::string rest(std::size_t later) const;
};
PlacedNote place_note(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument);
// The whole note: the command and the texts after it.
std::string render_note(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument);
// What \ul and \st cannot take apart, written after the underlined text:
// an anchor, a mark, a whole note, or the texts after a note whose command
// stays in the underlined text.
struct SoulNote {
  std::string text;
  // The numbers `text` takes.
  std::size_t numbers = 0;
  std::optional<PlacedNote> placed;
};
// The groups open inside \ul or \st, outermost (the command itself)
// first. Where a note set there holds notes, the texts of those must
// print before the notes after it: the groups are closed after it, the
// texts set, and the groups opened again. `split` is the piece that does
// so last, and `reopened` the length of its reopening.
struct SoulGroups {
  std::vector<std::string> open;
  const Pieces* pieces = nullptr;
  std::size_t split = static_cast<std::size_t>(-1);
  std::size_t reopened = 0;
  // Reopening deep groups at many places would grow the text faster
  // than the document: what it writes is bounded by the pieces written
  // since `first` (the opening); past that the texts and breaks are
  // written as they were before this rule.
  std::size_t first = 0;
  std::size_t spent = 0;
  bool affords(const Pieces& out) {
    std::size_t cost = 0;
    for (const std::string& o : open) cost += o.size();
    if (spent + cost > 1024 + 16 * (out.size() - first)) return false;
    spent += cost;
    return true;
  }
};
bool contains_note(const ast::Inline& node);
// The texts of the queued notes of a float or a table, whose marks stand
// in it: `stepped` of them moved the counter on.
std::string float_note_texts(const NoteQueue& queue, std::size_t stepped);
// Moves the footnote counter by `by`, and hyperref's count of marks with
// it, so that the next mark takes the number and the link its text needs.
std::string counter_moved(std::int64_t by);

}  // namespace velorin::writers::latex
