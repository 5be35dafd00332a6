// The parser's readers, shared by the files of the front end: the list and
// atom readers with scripts and primes (parse.cpp), command arguments
// (commands.cpp), text arguments (text.cpp) and environments and delimiters
// (environments.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.hpp"
#include "writers/math/atom.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/token.hpp"

namespace velorin::writers::math::parse {

// Readers fail deeper than this level; environments one level earlier.
inline constexpr int kMaxDepth = core::limits::kMathParseDepth;
// Scripts chain at most this deep inside one list.
inline constexpr std::size_t kMaxPath = core::limits::kMathScriptChain;

// The state of one atom list while scripts attach to it.
struct ScriptCursor {
  std::optional<std::size_t> sibling;  // index into the last atom's siblings
  std::vector<ScriptKind> path;        // from the start atom, the scripts entered
  bool after_group = false;            // the last item was a group whose last atom had scripts
  std::optional<ScriptKind> last;      // kind of the latest script attached
};

// The result of reading a label argument.
struct LabelArg {
  enum class Kind : std::uint8_t { Absent, Failed, Text };
  Kind kind = Kind::Absent;
  std::string text;
};

// An infix fraction or binomial (`a \over b`) met in a list: the list so far
// is its top; the rest of the list, once the list ends, its bottom.
struct Infix {
  std::string_view name;
  Atoms top;
};
// The infixes pending in one list, and the style switch (`\displaystyle`
// and its kin) in force since a position of the list: it covers the rest of
// the list and is wrapped around it once the list ends or the next switch or
// infix comes.
struct StyleSwitch {
  std::size_t from;
  std::string_view name;
};
struct Infixes : std::vector<Infix> {
  std::optional<StyleSwitch> style;
};

class Parser {
 public:
  using Kind = Token::Kind;

  // With `style_switches` the switches become Styled atoms around what they
  // cover; without, they are skipped.
  explicit Parser(const TokenList& list, bool style_switches = false);

  // --- list and atom readers
  std::optional<Atoms> parse_atoms(std::size_t& pos, int depth, bool in_group);
  std::optional<Atom> parse_atom(std::size_t& pos, int depth, std::string& pending);
  bool parse_atom_into(std::size_t& pos, int depth, Atoms& list);
  std::optional<Atoms> parse_script(std::size_t& pos, int depth);
  LabelArg read_label_arg(std::size_t& pos);

  // --- command arguments
  std::optional<Atoms> parse_required_group(std::size_t& pos, int depth, std::string& pending);
  std::optional<Atoms> parse_optional_bracket(std::size_t& pos, int depth, bool& failed);
  std::optional<Atom> parse_genfrac(std::size_t& pos, int depth, std::string& pending);
  std::optional<Atom> parse_big_delim(std::uint16_t size, std::size_t& pos);
  std::optional<Atom> parse_extensible_arrow(bool right, std::size_t& pos, int depth, std::string& pending);

  // --- text arguments
  std::optional<std::vector<TextPiece>> parse_verbatim_group(std::size_t& pos, bool literal);
  // A literal argument flattened to text.
  std::optional<std::string> read_literal(std::size_t& pos);

  // --- environments and delimiters
  std::optional<Atoms> parse_environment(std::size_t& pos, int depth);
  std::optional<Atom> parse_delimited(std::size_t& pos, int depth);
  std::optional<Rows> parse_grid_rows_braced(std::size_t& pos, int depth);

  // Whether the work allowance is spent; every reader then fails.
  bool exhausted() const { return work_ > limit_; }

 private:
  bool at_end(std::size_t pos) const { return pos >= end_; }
  const Token& at(std::size_t pos) const { return tokens_[pos]; }
  std::string_view text(Token t) const { return list_.text(t); }
  // Counts one unit of work; false once the allowance is spent.
  bool charge() { return ++work_ <= limit_; }
  // Skips Space tokens.
  void skip_spaces(std::size_t& pos) {
    while (pos < end_ && tokens_[pos].is(Kind::Space)) {
      charge();
      ++pos;
    }
  }
  // The first Char ']' at or after pos, or nothing.
  std::optional<std::size_t> next_close_bracket(std::size_t pos);
  // Skips a braced group without reading it; false when absent or unclosed.
  bool skip_group(std::size_t& pos);

  bool attach_script(Atoms& list, ScriptCursor& cursor, ScriptKind kind, Atoms script);
  bool add_prime(Atoms& list, ScriptCursor& cursor);
  bool list_command(std::string_view name, std::size_t& pos, int depth, bool in_group, Atoms& list,
                    ScriptCursor& cursor, Infixes& infixes, bool& handled);
  // Takes an infix fraction or binomial command at pos into `infixes` (the
  // list so far becomes its top); false when it is none or nests too deep.
  bool take_infix(std::string_view name, std::size_t& pos, int depth, Atoms& list, Infixes& infixes);
  std::optional<Atom> command_atom(std::string_view name, std::size_t& pos, int depth, std::string& pending);
  bool read_text_command(std::string_view name, std::size_t& pos, bool literal, std::vector<TextPiece>& pieces,
                         std::string& run);
  bool embedded_math(std::size_t& pos, std::size_t close, std::vector<TextPiece>& pieces, std::string& run,
                     bool literal);
  void skip_row_option(std::size_t& pos);
  // An array's column preamble: the braced argument at pos, as its
  // items in order. `group` is the position of the braced material of a
  // decoration (>, <, @, !).
  struct ColumnItem {
    enum class Kind : std::uint8_t { Column, Rule, Before, After, Between };
    Kind kind;
    ColumnAlign align = ColumnAlign::Center;
    bool text = false;  // a paragraph column: its cells are text
    std::size_t group = 0;
    bool joins = false;  // `@` material: no gap on either side
  };
  // One column of the table built: a column of the source with the
  // material its decorations add to each cell, or the material of @ or !
  // as a column of its own (`source` then counts the source columns before it).
  struct Column {
    ColumnAlign align = ColumnAlign::Center;
    bool text = false;
    bool material = false;
    std::size_t source = 0;
    Atoms before, after;
    std::string_view style;  // a style switch over each cell
    std::optional<TextFont> font;  // the font its declarations set over a paragraph column's text
    std::size_t cost = 0;    // work units of copying the material into one cell
  };
  bool read_columns(std::size_t& pos, int depth, std::vector<ColumnItem>& items);
  bool skip_column_arg(std::size_t& pos);
  bool build_columns(const std::vector<ColumnItem>& items, int depth, std::vector<Column>& columns,
                     std::vector<std::uint8_t>& rules, std::vector<std::uint8_t>& joined);
  // Reads decoration material: declarations into `column`, content into `atoms`.
  bool read_material(std::size_t group, int depth, Column& column, Atoms* atoms, bool& content,
                     bool* rule = nullptr);
  bool take_word(std::size_t& p, std::string_view word);
  bool skip_dimension(std::size_t& p, bool glue);
  bool decorate_rows(const std::vector<Column>& columns, Rows& rows);
  // A paragraph column's cell, read as text up to the cell's end.
  std::optional<Atoms> read_text_cell(std::size_t& pos);
  std::optional<std::vector<TextPiece>> read_text_pieces(std::size_t& pos, bool literal, bool cell);
  bool charge(std::size_t units) {
    work_ += units;
    return work_ <= limit_;
  }

  const TokenList& list_;
  const std::vector<Token>& tokens_;
  std::size_t end_;
  std::size_t work_ = 0;
  std::size_t limit_;
  std::vector<std::uint32_t> next_bracket_;  // filled on first use
  bool style_switches_ = false;
  bool wrapped_ = false;  // the latest switch wrapped the atoms before it
};

// Shared helpers of the readers.
// Builds the pending infix fractions and binomials of a list that has ended:
// `a \over b \over c` is a over (b over c).
void close_infixes(Atoms& list, Infixes& infixes);
// Wraps what the pending style switch covers in its Styled atom; true when
// the list's last atom changed.
bool close_style(Atoms& list, Infixes& infixes);
void push_prime(Atom& atom);
std::vector<ScriptKind> empty_base_descent(const Atoms& script);
std::string finish_text_run(std::string_view run, bool keep_raw);
std::string text_pieces_to_string(const std::vector<TextPiece>& pieces);
void pair_double_bars(Atoms& list);
bool is_accent_command(std::string_view name);
bool is_styled_command(std::string_view name);
std::optional<BinomFence> binom_kind(std::string_view name);
bool is_text_command(std::string_view name);
bool is_text_accent_command(std::string_view name);

}  // namespace velorin::writers::math::parse
