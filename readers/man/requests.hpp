// The roff request language as man pages use it: control lines, argument
// quoting, copy mode and macro argument references.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/man/inline.hpp"

namespace velorin::readers::man::requests {

// A control line's request name and argument text, both slices of the line.
struct ControlParts {
  std::string_view name;
  std::string_view args;
};

// Nothing when the line is empty or does not begin with "." or "'". The
// name ends at a blank or an escape.
std::optional<ControlParts> control_parts(std::string_view line);

// A \" comment ends a request line before anything is split, for every
// request: the lines are cut once, when they are read or expanded, with the
// blanks before the comment. Comment lines themselves stay whole.
void strip_request_comment(std::string& line);

// Arguments with roff quoting: "..." with "" for a quote, a backslash
// protecting the next character of an unquoted argument.
std::vector<std::string> split_args(std::string_view text);

// The same arguments, each saying whether it was quoted (never a macro
// name then) and whether a tab stood before it (a column separator).
struct Arg {
  std::string text;
  bool quoted = false;
  bool tab = false;
};
std::vector<Arg> split_marked_args(std::string_view text);

// The condition (up to the first blank) and what follows that one blank.
std::pair<std::string_view, std::string_view> split_condition(std::string_view text);

// Each pair of backslashes reduced to one, as a macro body is stored; the
// argument count read with one backslash is 0, as where no macro runs.
std::string reduce_copy_mode(std::string_view line);

// \$1 .. \$9 replaced by the call's arguments, \$0 removed, other \$x
// reduced to x, \n(.$ the number of arguments; an escaped backslash keeps
// what follows it.
std::string substitute_macro_args(std::string_view text, const std::vector<std::string>& args);

// Where a \" comment starts in `line` (searching from `from`, escapes
// skipped as pairs), or the line's size when there is none.
std::size_t comment_start(std::string_view line, std::size_t from = 0);

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The argument text of a control line with its strings (\*) and the
// registers it can reckon (\n) put in, as the formatter reads a request's
// line before splitting it: ‹.TH \*x› takes its arguments from the string.
// Values are read again for the references they hold, eight levels deep;
// each costs its size from the page's allowance, and once that is spent a
// reference gives nothing. A stepped register ("\n+x") steps once, here.
// Escaped backslashes and formatter registers it does not know stay as
// written. Nothing when the text refers to nothing.
std::optional<std::string> interpolate(std::string_view args, inline_::Strings& strings);

// Whether a condition of "if" or "ie" holds for terminal output: "n" and
// "o" hold, "t", "e" and "v" do not; a comparison of literal texts
// (‹'ps'ps'›) holds when they are equal; "r" and a name, when that register
// is set; an integer expression (‹\n(.$>2›), when it is above 0; "!"
// negates them. What cannot be reckoned (escapes compared, formatter
// registers this reader does not know) is false.
bool condition_holds(std::string_view cond, inline_::Strings& strings);

// What a request the reader runs does. The block loop dispatches on it, and
// whatever looks ahead for the next request ("B" alone, list terms) asks it.
enum class Action : std::uint8_t {
  Font,            // "B", "I": the arguments, or the next line, in one font
  SmallType,       // "SM", "SB": the same in small type
  Alternating,     // "BR" and its kin: the arguments in two fonts by turns
  Paragraph,       // "P", "PP", "LP", "HP", "TQ"
  Heading,         // "SH", "SS"
  Item,            // "TP", "IP"
  Indent,          // "RS"
  IndentEnd,       // "RE"
  NoFill,          // "nf", "EX"
  BlockEnd,        // "fi", "EE", "UE", "ME", "sp": outside their block, a paragraph end
  Table,           // "TS"
  Break,           // "br"
  Title,           // "TH"
  Synopsis,        // "SY"
  SynopsisEnd,     // "YS"
  OptionSynopsis,  // "OP"
  Link,            // "UR", "MT"
  Definition,      // "de", "de1", "ig", "ds", "tr", "als", "nr", "cc"...
  Condition,       // "if", "ie", "el"
  InputLine,       // "nop": the rest of the line is read as input
  Layout,          // "PD", "in", "ft"...: a page's macro of that name wins
  Unknown,         // no built-in request: a page's macro, or dropped
};

struct Request {
  std::string_view name;
  Action action;
  // The fonts of Font, SmallType and Alternating (the second for the last only).
  inline_::Font first = inline_::Font::Roman;
  inline_::Font second = inline_::Font::Roman;
  // Changes only spacing, filling or fonts and prints nothing of its
  // arguments ("PD", "sp", "br", "in", "ft"...).
  bool layout = false;
};

// The built-in request of that name, or null.
const Request* find_request(std::string_view name);
// Whether the formatter breaks the line at the request `name` when it is
// not run with the no-break control character: an indentation, centring,
// a new page. Any other request (".ft", ".ps", ".ad", ".nh", one the
// formatter does not know...) leaves the text filling on around it.
bool breaks_line(std::string_view name);

// Whether a request's name is dots alone, or nothing (".", "..", ".\}"):
// such a line prints nothing.
bool only_dots(std::string_view name);
// What the request `name` does; Unknown for a name that is no built-in one.
inline Action action_of(std::string_view name) {
  const Request* r = find_request(name);
  return r ? r->action : Action::Unknown;
}

// A control character, a backslash and a double quote or "#".
bool is_comment_line(std::string_view line);

}  // namespace velorin::readers::man::requests
