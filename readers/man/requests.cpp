/*
 * Takes the lines of a man page apart and works out what they ask for: the request name and its
 * arguments, the strings and registers they refer to, the truth of a condition, and the action
 * that belongs to a name. A macro body passes through in stages: copy mode shortens its escapes
 * once, a call puts the arguments in, and interpolation then replaces string and register
 * references. Every stage steps over an escaped backslash as a pair, so what follows it is not
 * taken for an escape too early. The functions keep no state of their own; string table, registers
 * and expansion budget live in the `inline_::Strings` passed in, and interpolation changes the
 * last two.
 */
#include "readers/man/requests.hpp"

#include <algorithm>

#include "core/limits.hpp"
#include "readers/man/expressions.hpp"

namespace velorin::readers::man::requests {

// Both parts are views into `line` and live no longer than it does. For ".  SH  NAME" they are
// "SH" and "NAME"; for ".el\{" they are "el" and "\{". A lone "." gives an empty name, not
// nothing, so callers must allow for one. Blanks at the end stay in the arguments.
std::optional<ControlParts> control_parts(std::string_view line) {
  if (line.empty() || (line[0] != '.' && line[0] != '\'')) return std::nullopt;
  std::size_t i = 1;
  while (i < line.size() && is_blank(line[i])) ++i;
  std::size_t name_start = i;
  // An escape ends the name too, as in ".el\{".
  while (i < line.size() && !is_blank(line[i]) && line[i] != '\\') ++i;
  ControlParts parts;
  parts.name = line.substr(name_start, i - name_start);
  while (i < line.size() && is_blank(line[i])) ++i;
  parts.args = line.substr(i);
  return parts;
}

// A line that is a comment as a whole is left as it is, so that is_comment_line still knows it.
// Blanks at the end go only when a comment follows them: ‹.B foo \" note› becomes ‹.B foo›, while
// the blanks of a line without a comment stay.
void strip_request_comment(std::string& line) {
  if (line.empty() || (line[0] != '.' && line[0] != '\'') || is_comment_line(line)) return;
  std::size_t end = comment_start(line, 1);
  if (end == line.size()) return;
  while (end > 1 && is_blank(line[end - 1])) --end;
  line.resize(end);
}

// With no comment the result is the size of the line, so it can serve as the end of the text
// either way.
std::size_t comment_start(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i + 1 < line.size(); ++i) {
    if (line[i] != '\\') continue;
    if (line[i + 1] == '"') return i;
    ++i;  // an escape's character is never the start of a comment
  }
  return line.size();
}

// Quotes count only at the start of an argument: ‹a"b c"› gives ‹a"b› and ‹c"›. Inside them a
// doubled quote stands for one, a missing end quote takes the rest of the text, and ‹""› gives an
// empty argument. Text right after an end quote starts a new argument.
std::vector<Arg> split_marked_args(std::string_view text) {
  std::vector<Arg> args;
  std::size_t i = 0, n = text.size();
  bool tab = false;
  while (true) {
    for (; i < n && is_blank(text[i]); ++i) tab = tab || text[i] == '\t';
    if (i >= n) break;
    Arg arg;
    // The mark says whether the blanks before this argument held a tab; it is cleared here so that
    // it does not carry over to the next one.
    arg.tab = std::exchange(tab, false);
    if (text[i] == '"') {
      arg.quoted = true;
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            arg.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        arg.text += text[i++];
      }
    } else {
      while (i < n && !is_blank(text[i])) {
        if (text[i] == '\\' && i + 1 < n) {
          arg.text += text[i];
          arg.text += text[i + 1];
          i += 2;
          continue;
        }
        arg.text += text[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> args;
  for (Arg& a : split_marked_args(text)) args.push_back(std::move(a.text));
  return args;
}

namespace {

// The length of a string comparison ‹'a'b'› (or with double quotes) at the
// start of `text`, or 0 when there is none.
std::size_t comparison_length(std::string_view text) {
  if (text.empty() || (text.front() != '\'' && text.front() != '"')) return 0;
  std::size_t second = text.find(text.front(), 1);
  if (second == std::string_view::npos) return 0;
  std::size_t third = text.find(text.front(), second + 1);
  // For ‹'a'b'› the delimiters stand at 0, 2 and 4, so the length is 5.
  return third == std::string_view::npos ? 0 : third + 1;
}

}  // namespace

// The first view is the condition, with its "!" still on for condition_holds to read; the second
// is what the condition governs. One blank between them is dropped, and further ones stay in the
// second.
std::pair<std::string_view, std::string_view> split_condition(std::string_view text) {
  // A comparison may hold blanks between its delimiters.
  std::size_t negation = !text.empty() && text.front() == '!' ? 1 : 0;
  if (std::size_t n = comparison_length(text.substr(negation))) {
    std::size_t end = negation + n;
    if (end < text.size() && is_blank(text[end])) return {text.substr(0, end), text.substr(end + 1)};
    return {text.substr(0, end), text.substr(end)};
  }
  // So may an expression inside parentheses: ‹(1 + 1)›.
  std::size_t end = expressions::expression_length(text);
  if (end < text.size()) return {text.substr(0, end), text.substr(end + 1)};
  // The empty rest still points at the end of `text`, so it remains a slice of it.
  return {text, text.substr(text.size())};
}

namespace {

// The name of "\*" or "\n" at `i` ("(xy", "[name]" or one character), `i`
// moved past it.
std::string_view escape_name(std::string_view text, std::size_t& i) {
  std::size_t n = text.size();
  if (i >= n) return {};
  if (text[i] == '(') {
    std::size_t start = i + 1;
    // A name cut short by the end of the text is returned as far as it goes.
    i = std::min(n, start + 2);
    return text.substr(start, i - start);
  }
  if (text[i] == '[') {
    std::size_t close = text.find(']', i + 1);
    // Without a closing bracket the name runs to the end of the text.
    std::size_t end = close == std::string_view::npos ? n : close;
    std::string_view name = text.substr(i + 1, end - i - 1);
    i = std::min(n, end + 1);
    return name;
  }
  // One character, all of its bytes.
  std::size_t start = i++;
  while (i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return text.substr(start, i - start);
}

// Appends to `out`, and calls itself for the contents of a string, so references inside a string
// are resolved before the outer text goes on. An unknown string, or one nested too deep, gives
// nothing.
void interpolate_into(std::string_view text, inline_::Strings& strings, unsigned depth, std::string& out) {
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t at = text.find('\\', i);
    if (at == std::string_view::npos || at + 1 >= n) {
      out.append(text.substr(i));
      return;
    }
    out.append(text.substr(i, at - i));
    char e = text[at + 1];
    std::size_t j = at + 2;
    if (e == '*') {
      std::string_view name = escape_name(text, j);
      auto it = strings.table.find(name);
      if (depth < core::limits::kManStringDepth && it != strings.table.end()) {
        // Charged before it is read, as the inline scanner charges it.
        std::uint64_t cost = it->second.size() + 1;
        // A string that costs more than is left empties the budget. As each costs at least 1, even
        // an empty one, no later string is expanded either, however short.
        if (strings.interpolation_left < cost) {
          strings.interpolation_left = 0;
        } else {
          strings.interpolation_left -= cost;
          interpolate_into(it->second, strings, depth + 1, out);
        }
      }
    } else if (e == 'n' && j < n) {
      // "\n+x" steps the register here, once: the value is what the line
      // then holds, however often a string or a macro repeats it.
      int sign = text[j] == '+' ? 1 : text[j] == '-' ? -1 : 0;
      if (sign != 0) ++j;
      std::string_view name = escape_name(text, j);
      auto reg = strings.registers.find(name);
      if (sign != 0 && reg != strings.registers.end()) reg->second.step_by(sign);
      // Read after the step, so "\n+x" gives the new value. A name without a value leaves the
      // escape as it was written.
      if (auto v = expressions::register_value(name, strings)) out += std::to_string(*v);
      else out.append(text.substr(at, j - at));
    } else {
      // Any other escape, an escaped backslash included, is copied whole.
      out.append(text.substr(at, 2));
    }
    i = j;
  }
}

}  // namespace

// Nothing is returned when the text refers to no string or register, so the caller can keep its
// line without a copy.
std::optional<std::string> interpolate(std::string_view args, inline_::Strings& strings) {
  bool refers = false;
  // The search moves on by two, past the escaped character: in ‹\\*x› the second backslash starts
  // no reference.
  for (std::size_t at = args.find('\\'); at != std::string_view::npos && at + 1 < args.size();
       at = args.find('\\', at + 2)) {
    if (args[at + 1] == '*' || args[at + 1] == 'n') {
      refers = true;
      break;
    }
  }
  if (!refers) return std::nullopt;
  std::string out;
  out.reserve(args.size());
  interpolate_into(args, strings, 0, out);
  return out;
}

// Each call takes one level of escaping off, so a line must pass through once per storing: ‹\\$1›
// becomes ‹\$1›, and ‹\\n(.$› becomes ‹\n(.$›, ready for the call.
std::string reduce_copy_mode(std::string_view line) {
  if (line.find('\\') == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The argument count is read as the line is stored, where no macro
    // runs: only "\\n(.$" waits for the call.
    if (line[i] == '\\' && (line.substr(i + 1, 4) == "n(.$" || line.substr(i + 1, 5) == "n[.$]")) {
      out += '0';
      // One less than the escape's length of 5 or 6, since the loop adds the last step.
      i += line[i + 2] == '(' ? 4 : 5;
      continue;
    }
    out += line[i];
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') ++i;
  }
  return out;
}

// Inserted arguments are not scanned again, so a "\$1" inside one stays as text. Only one digit is
// read: "\$12" is the first argument followed by "2".
std::string substitute_macro_args(std::string_view text, const std::vector<std::string>& args) {
  if (text.find("\\$") == std::string_view::npos && text.find("\\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c != '\\' || i + 1 >= n) {
      out += c;
      ++i;
      continue;
    }
    char d = text[i + 1];
    if (d == '\\') {
      // Both backslashes are kept; dropping one here would turn the text after it into an escape
      // when the line is read.
      out += "\\\\";
      i += 2;
    } else if (d == 'n' && (text.substr(i + 2, 3) == "(.$" || text.substr(i + 2, 4) == "[.$]")) {
      // The number of arguments the call has.
      out += std::to_string(args.size());
      i += text[i + 2] == '(' ? 5 : 6;
    } else if (d == '$') {
      if (i + 2 >= n) {
        i += 2;
      } else if (text[i + 2] >= '1' && text[i + 2] <= '9') {
        std::size_t k = static_cast<std::size_t>(text[i + 2] - '1');
        // An argument the call did not give prints nothing.
        if (k < args.size()) out += args[k];
        i += 3;
      } else if (text[i + 2] == '0') {
        i += 3;
      } else {
        i += 2;  // the character after "\$" is scanned as usual
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The tests run from the most specific to the general: single letters, then string comparisons,
// then "r" with a name, and expressions last. A condition that cannot be reckoned is false with or
// without "!", because that branch returns before the negation is applied.
bool condition_holds(std::string_view cond, inline_::Strings& strings) {
  bool negated = !cond.empty() && cond.front() == '!';
  if (negated) cond.remove_prefix(1);
  bool holds;
  std::size_t compared = comparison_length(cond);
  // Terminal output: not the typesetter, and page one is odd.
  if (cond == "n" || cond == "o") holds = true;
  else if (cond == "t" || cond == "e" || cond == "v") holds = false;
  // Literal texts compare as written; escapes are the formatter's values,
  // which this reader does not know.
  else if (compared != 0 && compared == cond.size() && cond.find('\\') == std::string_view::npos) {
    std::size_t second = cond.find(cond.front(), 1);
    // For ‹'a'b'› `second` is 2, so the sides are one character from 1 and 5 - 2 - 2 = 1 character
    // from 3.
    holds = cond.substr(1, second - 1) == cond.substr(second + 1, cond.size() - second - 2);
  }
  else if (cond.size() > 1 && cond.front() == 'r') holds = expressions::register_defined(cond.substr(1), strings);
  else if (auto value = expressions::evaluate(cond, strings)) holds = *value > 0;
  else return false;  // what this reader cannot reckon
  return holds != negated;
}

// The escape must follow the control character directly; with a blank between them the line counts
// as a request with an empty name.
bool is_comment_line(std::string_view line) {
  return line.size() >= 3 && (line[0] == '.' || line[0] == '\'') && line[1] == '\\' &&
         (line[2] == '"' || line[2] == '#');
}

// The result points into a static table, so it stays valid and must not be freed; null means the
// name is no request known here, which may still be a macro.
const Request* find_request(std::string_view name) {
  using enum Action;
  using F = inline_::Font;
  // An alternating request lists its fonts in the order they take turns: "BR" sets its first
  // argument bold and its second roman.
  static constexpr Request kRequests[] = {
      {"B", Font, F::Bold},
      {"I", Font, F::Italic},
      {"SB", SmallType, F::Bold},
      {"SM", SmallType, F::Roman},
      {"BR", Alternating, F::Bold, F::Roman},
      {"RB", Alternating, F::Roman, F::Bold},
      {"BI", Alternating, F::Bold, F::Italic},
      {"IB", Alternating, F::Italic, F::Bold},
      {"RI", Alternating, F::Roman, F::Italic},
      {"IR", Alternating, F::Italic, F::Roman},
      {"P", Paragraph},
      {"PP", Paragraph},
      {"LP", Paragraph},
      {"HP", Paragraph},
      {"TQ", Paragraph},
      {"SH", Heading},
      {"SS", Heading},
      {"TP", Item},
      {"IP", Item},
      {"RS", Indent},
      {"RE", IndentEnd},
      {"nf", NoFill},
      {"EX", NoFill},
      {"fi", BlockEnd},
      {"EE", BlockEnd},
      {"UE", BlockEnd},
      {"ME", BlockEnd},
      {"sp", BlockEnd, F::Roman, F::Roman, true},
      {"TS", Table},
      {"br", Break, F::Roman, F::Roman, true},
      {"TH", Title},
      {"SY", Synopsis},
      {"YS", SynopsisEnd},
      {"OP", OptionSynopsis},
      {"UR", Link},
      {"MT", Link},
      {"de", Definition},
      {"de1", Definition},
      {"ig", Definition},
      {"ds", Definition},
      {"tr", Definition},
      {"als", Definition},
      {"mso", Definition},
      {"nr", Definition},
      {"cc", Definition},
      {"c2", Definition},
      {"if", Condition},
      {"ie", Condition},
      {"el", Condition},
      {"nop", InputLine},
      {"PD", Layout, F::Roman, F::Roman, true},
      {"ne", Layout, F::Roman, F::Roman, true},
      {"in", Layout, F::Roman, F::Roman, true},
      {"ti", Layout, F::Roman, F::Roman, true},
      {"ft", Layout, F::Roman, F::Roman, true},
      {"ps", Layout, F::Roman, F::Roman, true},
      {"vs", Layout, F::Roman, F::Roman, true},
      {"ad", Layout, F::Roman, F::Roman, true},
      {"na", Layout, F::Roman, F::Roman, true},
      {"hy", Layout, F::Roman, F::Roman, true},
      {"nh", Layout, F::Roman, F::Roman, true},
      {"ll", Layout, F::Roman, F::Roman, true},
      {"ns", Layout, F::Roman, F::Roman, true},
      {"rs", Layout, F::Roman, F::Roman, true},
      {"bp", Layout, F::Roman, F::Roman, true},
      {"ss", Layout, F::Roman, F::Roman, true},
      {"cs", Layout, F::Roman, F::Roman, true},
      {"ta", Layout, F::Roman, F::Roman, true},
  };
  // The longest names in the table have three characters; a longer entry would never be found
  // unless this bound grows with it.
  if (name.empty() || name.size() > 3) return nullptr;
  for (const Request& r : kRequests) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// An empty name passes too. The line ".." reaches this as the name ".", since control_parts takes
// the first dot off.
bool only_dots(std::string_view name) {
  for (char c : name) {
    if (c != '.' && c != '\'') return false;
  }
  return true;
}

// The list stands apart from the table above and also names requests that find_request does not
// know, such as "ce" and "rj".
bool breaks_line(std::string_view name) {
  static constexpr std::string_view kBreaking[] = {"bp", "br", "ce", "cf", "fi", "fl", "in", "nf", "rj", "sp", "ti", "trf"};
  return std::find(std::begin(kBreaking), std::end(kBreaking), name) != std::end(kBreaking);
}

}  // namespace velorin::readers::man::requests
