// What the LaTeX renderers share among themselves: the output buffer that
// indents nested text once, as it is written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

// Notes inside a note, kept aside while the note around them is built and
// spliced in once when the outermost note is done: copying every level's
// text into the level around it made nested notes quadratic. A held note
// stands in the text as a mark of five bytes, 0xFF (never in UTF-8) and its
// index.
class HeldNotes {
 public:
  // Whether one more note gets a mark of its own.
  bool has_room() const;
  // Keeps a note's whole text (held notes in it as marks); returns the
  // held piece that stands for it: its mark, written into the text around.
  Piece hold(std::string text);
  static bool holds_mark(std::string_view text);
  // Line feeds of the piece, those of the note it holds included.
  std::size_t line_feeds(const Piece& piece) const;
  // Whether the text, or a note held in it, has a blank line; with
  // own_lines false, only the held notes are looked at.
  bool holds_blank_line(std::string_view text, bool own_lines) const;
  // The prefix a paragraph's fill writes before each line of a held note
  // after its first.
  void set_prefix(const Piece& piece, const std::string& prefix);
  // The widths of a held note's first and last lines, as the fill weighs
  // it.
  common::fill::WordMetrics metrics(const Piece& piece) const;
  // The text with every held note in it spliced in.
  std::string spliced(std::string_view text) const;

 private:
  struct Note {
    std::string text;
    common::fill::WordMetrics lines;
    std::size_t line_feeds = 0;
    bool blank_line = false;
    std::string prefix;
  };
  static constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);
  // The index of the mark at `at`, or kNoMark.
  std::size_t mark_at(std::string_view text, std::size_t at) const;
  // The next line feed or mark from `from`, or the end.
  std::size_t next_stop(std::string_view text, std::size_t from) const;
  // The next mark from `from`, or the end.
  std::size_t next_mark(std::string_view text, std::size_t from) const;
  std::size_t line_feeds(std::string_view text) const;
  // The lines of a note's text, as the fill weighs them.
  common::fill::WordMetrics measure(std::string_view text) const;

  std::vector<Note> notes_;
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
  // Where a note's paragraphs hold the notes inside them (a note's text).
  HeldNotes* held_notes = nullptr;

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
// The text of a footnote (the whole \footnote{...} command).
std::string render_note(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument);
bool contains_note(const ast::Inline& node);
// The texts of notes whose marks a float or a table holds, each on a line of
// its own after it.
std::string float_note_texts(const std::vector<std::string>& notes);
// The same held in `held`, the notes inside it too: the piece standing for
// it.
Piece held_note(const ast::Blocks& blocks, const RenderSettings& settings, bool in_argument, HeldNotes& held);

}  // namespace velorin::writers::latex
