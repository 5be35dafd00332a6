// The fill engine: lays out a sequence of pieces (word fragments, breakable
// spaces, soft breaks, forced breaks) into lines no wider than a column
// width. Words are never split or hyphenated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::core {
enum class WrapMode : std::uint8_t;
}

namespace velorin::writers::common::fill {

// Width meaning "never wrap".
inline constexpr std::size_t kNoWrap = std::numeric_limits<std::size_t>::max();

// One unit of fillable text. Consecutive Text pieces with nothing between
// them form one unbreakable word; a Text fragment may hold line feeds.
struct Piece {
  enum class Kind : std::uint8_t { Text, Space, SoftBreak, LineBreak };

  // The three fit in the word before the string, as plain fields (bit
  // fields would cost a masked write at every piece made).
  Kind kind = Kind::Text;
  // A Text piece of generated markup, which a format's line-start rule
  // leaves alone.
  bool markup = false;
  // Non-zero: a markup piece whose text holds more, which the sink writes in
  // place (a note's blocks), so that it is never copied into the piece.
  // The sink measures that content and writes the whole piece; the piece is
  // weighed as a word of its own, or with Rules::held_lines as a part of
  // the word around it. Honoured when filling under Rules.
  std::uint32_t held = 0;
  static constexpr std::uint32_t kMaxHeld = UINT32_MAX;
  std::string str;  // the fragment of a Text piece, empty for the others

  static Piece text(std::string s) { return Piece{Kind::Text, false, 0, std::move(s)}; }
  static Piece markup_text(std::string s) { return Piece{Kind::Text, true, 0, std::move(s)}; }
  static Piece space() { return Piece{Kind::Space, false, 0, {}}; }
  static Piece soft_break() { return Piece{Kind::SoftBreak, false, 0, {}}; }
  static Piece line_break() { return Piece{Kind::LineBreak, false, 0, {}}; }

  bool is_text() const { return kind == Kind::Text; }
  friend bool operator==(const Piece&, const Piece&) = default;
};

using Pieces = std::vector<Piece>;

// Half-open range of piece indexes laid out as one unit.
using ProtectedRange = std::pair<std::size_t, std::size_t>;

struct WordMetrics {
  std::size_t first_width = 0;  // display width of the first line
  bool has_line_feed = false;
  std::size_t last_width = 0;  // display width of the last line
};

// Output side of the engine.
class Sink {
 public:
  virtual ~Sink() = default;
  // A text holding no line feed.
  virtual void write_segment(std::string_view segment) = 0;
  virtual void line_break() = 0;
  // Splits at line feeds: each segment after the first is preceded by one
  // line_break, so a trailing line feed leaves a break pending.
  void write(std::string_view text);
  // A held piece: the width of what it holds beyond its text, and the whole
  // piece written.
  virtual std::size_t held_width(const Piece&) { return 0; }
  virtual void write_held(const Piece& piece) { write(piece.str); }
  // A held piece as written, by its lines (Rules::held_lines); the
  // columns of a line's indentation are not counted.
  virtual WordMetrics held_metrics(const Piece& piece);
};

// Writes into one text. Breaks are counted and written only in front of
// further text, so the output never ends in a line feed of the engine's own.
// Lines after a break receive the prefix when they get content.
class LineSink final : public Sink {
 public:
  explicit LineSink(std::string& out, std::string prefix = {})
      : prefix(std::move(prefix)), out(&out) {}

  void write_segment(std::string_view segment) override;
  void line_break() override;

  std::string prefix;
  std::size_t pending_breaks = 0;
  std::string* out;
  bool at_line_start = true;
  bool skip_prefix = true;
};

// Writes into one text as it comes: every break a line feed, also at the
// end.
class TextSink final : public Sink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  void write_segment(std::string_view segment) override { out_.append(segment); }
  void line_break() override { out_.push_back('\n'); }

 private:
  std::string& out_;
};

// Collects whole lines.
class LineVecSink final : public Sink {
 public:
  void write_segment(std::string_view segment) override { current.append(segment); }
  void line_break() override;

  std::vector<std::string> lines;
  std::string current;
};

// Metrics of a word made of the fragments; word_width is the sum of their
// display widths, which the caller keeps as fragments arrive.
WordMetrics word_line_metrics(std::span<const std::string_view> fragments,
                              std::size_t word_width);
// Metrics of one text.
WordMetrics text_metrics(std::string_view text);
// The metrics of a word continued, with nothing between, by a part.
void extend(WordMetrics& word, const WordMetrics& part);

// A format's rules for filling, beyond the width. The defaults are those of
// the plain text formats.
struct Rules {
  // Written inside the line for a LineBreak, glued to the words on either
  // side, a space before it dropped; empty: a line feed.
  std::string_view inline_break;
  // Room kept free after the last word on its line, for what must follow it
  // there (a cell's closing bracket and the start of the next cell).
  std::size_t reserve = 0;
  // Where lines after a break start: an indentation the caller writes.
  std::size_t rest_column = 0;
  // A word that starts a line, rewritten so that it does not read as markup
  // there (markup pieces are left alone); null: written as it is. A word of
  // several fragments is given its first.
  std::string (*line_start)(std::string_view word) = nullptr;
  // Every Text piece is a word of its own, measured as one line: a break is
  // weighed only before a piece that follows a space, by that piece's width,
  // whatever the column (after an empty piece too); pieces with nothing
  // between them are never separated, and a piece holding line feeds counts
  // the width of all its lines.
  bool piece_words = false;
  // Held pieces are parts of the word around them, weighed by the widths of
  // their first and last lines (Sink::held_metrics): a held text that spans
  // lines breaks the line before it by its first line, and the words after
  // it continue from its last (with piece_words, a word of its own weighed
  // so). Otherwise a held piece is a word of its own, one line as wide as
  // its text and Sink::held_width together.
  bool held_lines = false;
};

// Greedy fill. width is the largest column a line may reach (kNoWrap: never
// break); first_column is where the first line starts; preserve_breaks turns
// SoftBreak into a line break; leading_space keeps a Space that precedes the
// first word at column 0. Protected ranges must be sorted and disjoint.
void fill_pieces(Sink& sink, std::span<const Piece> pieces, std::size_t width,
                 std::size_t first_column, bool preserve_breaks, bool leading_space,
                 std::span<const ProtectedRange> protected_ranges = {});
// The same under a format's rules.
void fill_pieces(Sink& sink, std::span<const Piece> pieces, std::size_t width,
                 std::size_t first_column, bool preserve_breaks, const Rules& rules);
void fill_pieces(TextSink& sink, std::span<const Piece> pieces, std::size_t width,
                 std::size_t first_column, bool preserve_breaks, const Rules& rules);

// The widest column a line may reach: max(columns, 1) under Auto, no limit
// under None and Preserve.
std::size_t wrap_width(std::size_t columns, core::WrapMode wrap);

// fill_pieces into a fresh text: width max(columns, 1) under Auto, no limit
// under None and Preserve; Preserve keeps soft breaks as line breaks.
std::string fill_offset(std::span<const Piece> pieces, std::size_t columns,
                        std::size_t first_column, core::WrapMode wrap);

// Fills the pieces to lines for table cells (width 0 is treated as 1).
// Always returns at least one line; trailing empty lines are dropped.
std::vector<std::string> fill_lines(std::span<const Piece> pieces, std::size_t width);

// The word placement step of fill_lines.
void place_word(LineVecSink& sink, std::size_t& column, bool& at_line_start,
                bool pending_space, std::span<const std::string_view> fragments,
                std::size_t word_width, std::size_t width);

// The pieces on one line: Text verbatim, Space and SoftBreak one space,
// LineBreak the given character.
std::string join_pieces(std::span<const Piece> pieces, char line_break);
std::string join_pieces(std::span<const Piece> pieces, std::string_view line_break);

// The first line receives first_prefix (even when empty); later lines
// receive rest_prefix only when they are not empty.
std::string indent_block(std::string_view text, std::string_view first_prefix,
                         std::string_view rest_prefix);

}  // namespace velorin::writers::common::fill
