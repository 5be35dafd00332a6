// Pages written with the BSD document macros (".Dd", ".Sh", ".Fl",
// ".Bl"...): what one macro line prints, as roff text the man reader's
// inline conversion reads, with the fonts and punctuation groff gives it.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "readers/man/requests.hpp"

namespace velorin::readers::man::mdoc {

// One argument of a macro line; a quoted one is never a macro name or a
// delimiter, and `tab` says a tab stood before it (a column separator).
using Word = requests::Arg;

inline std::vector<Word> split_words(std::string_view args) { return requests::split_marked_args(args); }

// Whether the word is the name of a macro that may stand among arguments.
bool is_callable(const Word& w);
// Whether `name` is one of the document macros this reader knows.
bool is_known(std::string_view name);

// A run of printed text; a link's label when `url` is given. `gap`: a
// space stands before it.
struct Piece {
  std::string text;
  std::optional<std::string> url;
  bool gap = false;
};

struct Line {
  std::vector<Piece> pieces;
  bool glue_before = false;  // opens with closing punctuation or a closer
  bool glue_after = false;   // ends in an opener or "Ns": the next text is glued
};

// What the page has set so far that later lines print.
struct Page {
  std::string name;  // the first ".Nm" argument
  bool synopsis = false;
  bool spacing = true;  // ".Sm off" runs the words together
  bool run_on = false;  // the last macro line began with spacing off
  bool in_function = false;
  bool after_type = false;  // the last macro line was ".Ft"
  std::size_t function_args = 0;
  bool library = false;  // in the LIBRARY section, each ".Lb" on a line of its own
  // Whether ".Sx" links to the section it names: off when headings get
  // no identifiers. A title no heading of the page takes stays text.
  bool link_sections = false;
  std::size_t section_links = 0;  // ".Sx" links made, to be pointed
};

// The target ".Sx" gives a link to a section until the section's
// identifier is known: a marker and the section's title.
inline constexpr std::string_view kSectionMarker = "\x1F" "section:";

// The line `.name words...` as printed text.
Line render(std::string_view name, const std::vector<Word>& words, std::size_t from, std::size_t to, Page& page);
inline Line render(std::string_view name, const std::vector<Word>& words, Page& page) {
  return render(name, words, 0, words.size(), page);
}

// A reference (".Rs" ... ".Re") from its "%X" lines, in groff's order.
struct Reference {
  std::vector<std::string> authors;
  std::vector<std::pair<char, std::string>> fields;
};
// The reference as roff text: authors, title, book or journal and the rest.
std::string reference_text(const Reference& ref);

// The strings the document macros define for pages to use (‹\*(Lt›,
// ‹\*q›...): name and value.
struct PredefinedString {
  std::string_view name, value;
};
const std::vector<PredefinedString>& predefined_strings();

// The volume a section's pages belong to, as the page header names it.
std::string_view volume_of(std::string_view section);

}  // namespace velorin::readers::man::mdoc
