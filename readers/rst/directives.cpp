/*
 * Turns one reStructuredText directive into document blocks. Parser::directive cuts the marker off
 * the first line, splits the remaining body lines into argument, options and content, then picks a
 * branch by name that appends its blocks to the output list. The split records line counts as well
 * as text, so a directive that takes no argument can hand those lines back to its content; that
 * works only with the same body the parts were split from. The role branches change parser state
 * instead of emitting blocks, and a class directive without content leaves an empty marker Div
 * that pending_classes_of recognises.
 */
#include "readers/rst/directives.hpp"

#include <charconv>

#include "ast/unicode.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/markers.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst::directives {

namespace {

std::vector<ast::Text> to_texts(const std::vector<std::string>& v) {
  return std::vector<ast::Text>(v.begin(), v.end());
}

// A decimal number: sign, digits with an optional fraction, optional
// exponent. No "inf", "nan" or hexadecimal forms.
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and a lone
  // sign fail.
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    // An exponent letter must be followed by at least one digit: "1e" and "1e+" are refused.
    if (exp == 0) return false;
  }
  return i == s.size();
}

}  // namespace

// The second half of the field marker tells drop_chars how much to cut from the front; what
// remains, trimmed, is the value. An option with nothing after its marker is still an option, with
// an empty value.
std::optional<Option> option_line(std::string_view line) {
  auto marker = markers::field_marker(line);
  if (!marker) return std::nullopt;
  std::string_view rest = drop_chars(line, marker->second);
  return Option{std::move(marker->first), std::string(trim(rest))};
}

// A result equal to k is the callers' signal to stop, and an option moves the index on by at least
// one line.
std::size_t option_at(const std::vector<std::string>& body, std::size_t k, Option* out) {
  auto opt = option_line(body[k]);
  if (!opt) return k;
  // Indented lines after an option continue its value.
  std::size_t end = k + 1;
  // An empty line or a line starting in the first column ends the value, so ":alt: a" followed by
  // "  b" reads as "a", LF, "b".
  while (end < body.size() && !body[end].empty() && (body[end][0] == ' ' || body[end][0] == '\t')) {
    if (out) {
      opt->second += '\n';
      opt->second += trim(body[end]);
    }
    ++end;
  }
  if (out) *out = Option{std::move(opt->first), std::string(trim(opt->second))};
  return end;
}

// For the body "a.png", ":alt: x", "", "text" the argument is "a.png", argument_lines is 1,
// options_end is 2 and the content is "text". An empty body leaves every part empty.
DirectiveParts split_directive(const std::vector<std::string>& body, bool one_line_argument) {
  DirectiveParts parts;
  std::size_t k = 0;
  // The argument runs to the first empty line or option line: a long path
  // or title wraps onto the lines below the marker.
  while (k < body.size() && !body[k].empty() && !option_line(body[k])) {
    if (k > 0) parts.argument.push_back('\n');
    parts.argument += body[k];
    ++k;
    // Leaves after k has moved on, so argument_lines is 1 and the next line is tried as an option
    // first, then as content.
    if (one_line_argument) break;
  }
  parts.argument_lines = k;
  while (k < body.size()) {
    Option opt;
    std::size_t end = option_at(body, k, &opt);
    // The first line that is no option closes the option list; field-shaped lines further down
    // belong to the content.
    if (end == k) break;
    parts.options.push_back(std::move(opt));
    k = end;
  }
  // Recorded before the blank lines are skipped, because unargued_content decides for itself
  // whether those blank lines matter.
  parts.options_end = k;
  while (k < body.size() && body[k].empty()) ++k;
  parts.content.assign(body.begin() + static_cast<std::ptrdiff_t>(k), body.end());
  return parts;
}

// With "class" known, the body "Text", ":class: x", ":param: y", "", "more" gives one option and
// the content "Text", ":param: y", "", "more". Pass the body that produced the parts, since their
// indexes point into it.
Unargued unargued_content(const std::vector<std::string>& body, const DirectiveParts& parts,
                          std::initializer_list<std::string_view> known) {
  Unargued out;
  out.content.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(parts.argument_lines));
  // Only the options the directive has leave the text: other field-shaped
  // lines (a parameter list under a note's first line) stay content.
  for (std::size_t k = parts.argument_lines; k < parts.options_end;) {
    Option opt;
    // split_directive already accepted each entry in this range as an option, so end is greater
    // than k and the loop advances. With a different body it could stand still.
    std::size_t end = option_at(body, k, &opt);
    bool has = false;
    for (std::string_view name : known) has = has || opt.first == name;
    if (has) {
      out.options.push_back(std::move(opt));
    } else {
      // Copies the raw lines, continuation lines with their indentation included, so that the
      // block pass can read them as they were written.
      out.content.insert(out.content.end(), body.begin() + static_cast<std::ptrdiff_t>(k),
                         body.begin() + static_cast<std::ptrdiff_t>(end));
    }
    k = end;
  }
  // When text already stands in the content, the blank lines after the options are kept: they
  // separate that text from the next paragraph.
  std::size_t k = parts.options_end;
  // Blank lines that open the content are no part of it.
  if (out.content.empty())
    while (k < body.size() && body[k].empty()) ++k;
  out.content.insert(out.content.end(), body.begin() + static_cast<std::ptrdiff_t>(k), body.end());
  return out;
}

// Repeated class options add up, the last name option wins, and other options become attributes in
// source order, repeats included.
CommonOptions common_options(const Options& options) {
  CommonOptions c;
  for (const auto& [name, value] : options) {
    if (name == "class") {
      for (std::string_view w : split_words(value)) c.classes.emplace_back(w);
    } else if (name == "name") {
      c.identifier = value;
    } else {
      c.attributes.emplace_back(name, value);
    }
  }
  return c;
}

ast::Attr common_attr(const Options& options, std::string_view first_class) {
  CommonOptions c = common_options(options);
  ast::Attr attr;
  attr.identifier = c.identifier;
  // Goes in ahead of the classes from the options; an empty view adds nothing.
  if (!first_class.empty()) attr.classes.emplace_back(first_class);
  for (auto& cls : c.classes) attr.classes.emplace_back(cls);
  for (auto& [k, v] : c.attributes) attr.attributes.emplace_back(k, v);
  return attr;
}

// The directive's name is put in front of the option classes, so a topic with the class option "a
// b" gets "topic", "a", "b".
ast::Block options_div(std::string_view name, const Options& options, ast::Blocks blocks) {
  ast::Attr attr = common_attr(options, {});
  attr.classes.insert(attr.classes.begin(), ast::Text(name));
  return ast::Block::div(std::move(attr), std::move(blocks));
}

// Keeps the classes in the caller's order, which the pending-class marker depends on: its special
// class must stay first.
ast::Block class_div(const std::vector<std::string>& classes, ast::Blocks blocks) {
  ast::Attr attr;
  attr.classes = to_texts(classes);
  return ast::Block::div(std::move(attr), std::move(blocks));
}

// Gathers words from every option with this name, in order and with duplicates; callers that need
// each class once remove them afterwards.
std::vector<std::string> class_list(const Options& options, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& [name, value] : options)
    if (name == key)
      for (std::string_view w : split_words(value)) out.emplace_back(w);
  return out;
}

std::uint64_t directive_count(const Options& options, std::string_view key) {
  for (const auto& [name, value] : options) {
    if (name != key) continue;
    std::string_view v = trim(value);
    // std::from_chars accepts no leading plus sign, so one is removed here. A lone "+" then leaves
    // nothing and counts as 0.
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return 0;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be read: "3x", "-3" and a number too large for 64 bits all give 0, the
    // same result as a written 0.
    if (ec != std::errc() || end != v.data() + v.size()) return 0;
    return n;
  }
  return 0;
}

// Reads the first widths option only. "1, 3" has the sum 4 and yields 0.25 and 0.75.
std::optional<std::vector<double>> directive_widths(const Options& options) {
  for (const auto& [name, value] : options) {
    if (name != "widths") continue;
    std::string_view v = trim(value);
    if (v.empty() || v == "auto") return std::nullopt;
    std::vector<double> numbers;
    std::string spaced;
    // Commas turn into spaces, so "1,3", "1, 3" and "1 3" split alike.
    for (char c : v) spaced.push_back(c == ',' ? ' ' : c);
    for (std::string_view piece : split_words(spaced)) {
      // A piece that is no decimal is skipped without giving up the list: "10 x 30" still yields
      // 0.25 and 0.75. The result can therefore hold fewer entries than were written.
      if (!is_decimal(piece)) continue;
      if (piece[0] == '+') piece.remove_prefix(1);
      double x = 0;
      auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), x);
      if (ec != std::errc() || end != piece.data() + piece.size()) continue;
      numbers.push_back(x);
    }
    double sum = 0;
    for (double x : numbers) sum += x;
    // Stops a list such as "0 0" before the division by its sum.
    if (numbers.empty() || !(sum > 0)) return std::nullopt;
    for (double& x : numbers) x /= sum;
    return numbers;
  }
  return std::nullopt;
}

// Unwraps one level, and only when the span is the sole inline and has empty attributes;
// unwrapping any other span would lose its identifier, classes or attributes.
ast::Inlines splice_lone_span(ast::Inlines inlines) {
  if (inlines.size() == 1) {
    if (auto* span = inlines[0].get_if<ast::Inline::Span>(); span && span->attr->empty()) {
      // The content is moved into a local first because the span lives inside the list being
      // replaced.
      ast::Inlines content = std::move(span->content);
      return content;
    }
  }
  return inlines;
}

// Each LF becomes one space and runs are not collapsed: "a", LF, two spaces, "b" ends up with
// three spaces between the letters.
std::string normalize_inline_literal(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\n') c = ' ';
  return std::string(trim(s));
}

ast::Block to_plain(ast::Block block) {
  if (auto* p = block.get_if<ast::Block::Para>()) return ast::Block::plain(std::move(p->content));
  return block;
}

ast::Blocks attach_targets(ast::Blocks blocks, const std::vector<std::string>& identifiers) {
  if (identifiers.empty()) return blocks;
  if (blocks.size() == 1) {
    if (auto* h = blocks[0].get_if<ast::Block::Header>()) {
      // The last identifier becomes the header's own, replacing one it already had. A header is
      // not wrapped in Divs; the other names go into empty spans at the end of its content.
      h->attr->identifier = identifiers.back();
      // The decrement in the condition makes the first k size - 2, so for a, b, c the header takes
      // c and the spans follow as b, then a.
      for (std::size_t k = identifiers.size() - 1; k-- > 0;) {
        ast::Attr a;
        a.identifier = identifiers[k];
        h->content.push_back(ast::Inline::span(std::move(a), {}));
      }
      return blocks;
    }
  }
  // Wraps from the last identifier to the first, so a, b gives Div a around Div b around the
  // blocks.
  for (std::size_t k = identifiers.size(); k-- > 0;) {
    ast::Attr a;
    a.identifier = identifiers[k];
    ast::Blocks wrapped;
    wrapped.push_back(ast::Block::div(std::move(a), std::move(blocks)));
    blocks = std::move(wrapped);
  }
  return blocks;
}

std::optional<std::vector<std::string>> pending_classes_of(const ast::Block& block) {
  const auto* div = block.get_if<ast::Block::Div>();
  // A marker has no content, so a Div that holds blocks is never taken for one, whatever its
  // classes.
  if (!div || !div->content.empty() || div->attr->classes.empty()) return std::nullopt;
  // The special class begins with a NUL character, which keeps it apart from a plain
  // "pending-class" written in a document.
  if (div->attr->classes[0].view() != kPendingClass) return std::nullopt;
  // May stay empty when the class directive named no classes; that is still a marker, unlike the
  // nullopt results above.
  std::vector<std::string> rest;
  for (std::size_t k = 1; k < div->attr->classes.size(); ++k) rest.push_back(div->attr->classes[k].str());
  return rest;
}

}  // namespace velorin::readers::rst::directives

namespace velorin::readers::rst {

namespace {

bool is_admonition(std::string_view name) {
  static constexpr std::string_view kNames[] = {"note",    "tip",   "hint",      "warning",  "caution",
                                                "danger",  "error", "important", "attention"};
  for (auto n : kNames)
    if (n == name) return true;
  return false;
}

// Puts LF between lines but not after the last; blank lines inside the content survive.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out.push_back('\n');
    out.append(lines[k]);
  }
  return out;
}

// Directives whose argument (a path, a title, class names) may wrap onto
// the lines below the marker. A language or format is one word, so a line
// below it starts the content; so does one below the argument of a
// directive without a handler, whose content is read as blocks.
bool argument_wraps(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "image", "figure",     "admonition", "topic",    "sidebar",    "rubric",     "container",
      "class", "math",       "table",      "csv-table", "list-table", "role",      "default-role",
      "include", "epigraph", "highlights", "pull-quote", "compound",  "line-block"};
  for (auto n : kNames)
    if (n == name) return true;
  // Letting the text wrap here allows an option line below several lines of text to be seen as an
  // option; unargued_content later returns the wrapped lines to the content.
  return is_admonition(name);
}

// Take a topic whose body follows the title with no blank line: the first split takes title and
// body as the argument, and this list makes the caller split again with the first line alone as
// the title.
bool needs_content(std::string_view name) {
  static constexpr std::string_view kNames[] = {"admonition", "topic",      "sidebar",   "container",
                                                "table",      "csv-table",  "list-table"};
  for (auto n : kNames)
    if (n == name) return true;
  return false;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : split_words(text)) out.emplace_back(w);
  return out;
}

}  // namespace

// Expects lines[start] to be an explicit markup line with a two-character marker and a "::" after
// the name; the offsets below are computed from both.
void Parser::directive(std::string_view name, const Lines& lines, std::size_t start, std::size_t end,
                       ast::Blocks& out) {
  using namespace directives;
  // The argument is everything after the "::" that ends the name, whatever
  // case the name is written in.
  const std::string& marker = lines[start];
  std::string_view rest = trim_start(trim_start(marker).substr(2));
  // A byte offset just past the "::". For ".. note:: Hi" it is 12 - 9 + 4 + 2 = 9, the length of
  // ".. note::".
  std::size_t at = marker.size() - rest.size() + rest.find("::") + 2;
  // Converted from bytes to characters, as the two differ once the name or the space before it
  // holds non-ASCII text.
  std::size_t skip = char_count(std::string_view(marker).substr(0, at));
  std::vector<std::string> body = markers::explicit_body(lines, start, end, skip);
  DirectiveParts parts = split_directive(body, !argument_wraps(name));
  // A directive that needs content keeps it: when the wrapped argument took
  // every line, the argument is the marker line's text only.
  if (parts.content.empty() && parts.argument_lines > 1 && needs_content(name))
    parts = split_directive(body, true);
  // A view into parts.argument, so it is taken after the possible second split, and parts.argument
  // must not change while it is in use.
  std::string_view arg = trim(parts.argument);

  if (name == "raw") {
    out.push_back(ast::Block::raw_block(arg, joined(parts.content)));
  } else if (name == "code" || name == "code-block" || name == "sourcecode") {
    out.push_back(ast::Block::code_block(code_attr(parts.argument, parts.options), joined(parts.content)));
  } else if (name == "math") {
    ast::Inlines formulas;
    // The argument, even when wrapped over lines, is one formula; each run of non-blank content
    // lines adds another.
    if (!arg.empty()) formulas.push_back(ast::Inline::math(ast::MathType::DisplayMath, arg));
    for (auto& f : blank_separated(parts.content))
      formulas.push_back(ast::Inline::math(ast::MathType::DisplayMath, std::move(f)));
    ast::Attr attr = common_attr(parts.options, {});
    // Attributes need a span to carry them, so one is added around all the formulas only when
    // there is something to carry.
    if (!attr.empty()) {
      ast::Inlines span;
      span.push_back(ast::Inline::span(std::move(attr), std::move(formulas)));
      formulas = std::move(span);
    }
    out.push_back(ast::Block::para(std::move(formulas)));
  } else if (is_admonition(name)) {
    ast::Attr title_attr;
    title_attr.classes.emplace_back("title");
    ast::Inlines title;
    title.push_back(ast::Inline::str(capitalize(name)));
    ast::Blocks title_blocks;
    title_blocks.push_back(ast::Block::para(std::move(title)));
    ast::Blocks blocks;
    blocks.push_back(ast::Block::div(std::move(title_attr), std::move(title_blocks)));
    // Text on the marker line opens the body here, unlike in the generic "admonition" branch,
    // where the argument becomes a paragraph of its own.
    Unargued u = unargued_content(body, parts, {"class", "name"});
    for (auto& b : nested_blocks(u.content)) blocks.push_back(std::move(b));
    out.push_back(options_div(name, u.options, std::move(blocks)));
  } else if (name == "admonition") {
    ast::Blocks blocks;
    if (!arg.empty()) blocks.push_back(ast::Block::para(inlines(arg)));
    for (auto& b : nested_blocks(parts.content)) blocks.push_back(std::move(b));
    out.push_back(options_div(name, parts.options, std::move(blocks)));
  } else if (name == "topic" || name == "sidebar") {
    ast::Blocks blocks;
    if (!arg.empty()) {
      std::string title(arg);
      if (name == "sidebar") {
        for (const auto& [key, value] : parts.options) {
          if (key != "subtitle") continue;
          // Title "A" with subtitle "B" is parsed as the single text "A: B"; later subtitle
          // options are ignored.
          title += ": ";
          title += trim(value);
          break;
        }
      }
      ast::Inlines strong;
      strong.push_back(ast::Inline::strong(inlines(title)));
      blocks.push_back(ast::Block::para(std::move(strong)));
    }
    for (auto& b : nested_blocks(parts.content)) blocks.push_back(std::move(b));
    out.push_back(options_div(name, parts.options, std::move(blocks)));
  } else if (name == "rubric") {
    ast::Inlines strong;
    strong.push_back(ast::Inline::strong(inlines(arg)));
    out.push_back(ast::Block::para(std::move(strong)));
  } else if (name == "epigraph" || name == "highlights" || name == "pull-quote") {
    // With no known options, field-shaped lines all stay in the quoted text.
    out.push_back(ast::Block::block_quote(nested_blocks(unargued_content(body, parts, {}).content)));
  } else if (name == "compound") {
    // Without options the blocks stand alone; a class or name wraps them.
    Unargued u = unargued_content(body, parts, {"class", "name"});
    ast::Blocks blocks = nested_blocks(u.content);
    if (u.options.empty()) {
      for (auto& b : blocks) out.push_back(std::move(b));
    } else {
      out.push_back(options_div(name, u.options, std::move(blocks)));
    }
  } else if (name == "container") {
    std::vector<std::string> classes = words(parts.argument);
    classes.insert(classes.begin(), "container");
    out.push_back(class_div(classes, nested_blocks(parts.content)));
  } else if (name == "class") {
    std::vector<std::string> classes = words(parts.argument);
    if (parts.content.empty()) {
      // Without content the classes are meant for a block outside this directive, so they are left
      // in an empty Div behind the special class.
      classes.insert(classes.begin(), std::string(kPendingClass));
      out.push_back(class_div(classes, {}));
    } else {
      out.push_back(class_div(classes, nested_blocks(parts.content)));
    }
  } else if (name == "line-block") {
    out.push_back(line_block_directive(unargued_content(body, parts, {"class", "name"}).content));
  } else if (name == "default-role") {
    // Changes parser state and emits nothing; an empty argument puts "title-reference" back.
    default_role = arg.empty() ? std::string("title-reference") : std::string(arg);
  } else if (name == "role") {
    register_role(parts.argument, parts.options);
  } else if (name == "include") {
    // A wrapped path joins its lines, each trimmed, without white space.
    if (auto blocks = included_blocks(inline_helpers::join_broken_uri(trim(arg))))
      for (auto& b : *blocks) out.push_back(std::move(b));
  } else if (name == "image") {
    image_directive(parts, out);
  } else if (name == "figure") {
    figure_directive(parts, out);
  } else if (name == "table") {
    table_directive(parts.argument, parts.content, out);
  } else if (name == "csv-table") {
    csv_table(parts.argument, parts.options, parts.content, out);
  } else if (name == "list-table") {
    list_table(parts.argument, parts.options, parts.content, out);
  } else {
    // A directive without a handler keeps its name as a class, its options
    // as attributes, and its argument and content as blocks.
    ast::Blocks blocks;
    if (!arg.empty()) blocks.push_back(ast::Block::para(inlines(arg)));
    for (auto& b : nested_blocks(parts.content)) blocks.push_back(std::move(b));
    out.push_back(options_div(name, parts.options, std::move(blocks)));
  }
}

}  // namespace velorin::readers::rst
