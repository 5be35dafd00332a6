// Routines of the code, math, admonition and line-block directives.
#include "ast/unicode.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst::directives {

// The language, if given, is the first class; the options follow in source order. "python" with
// number-lines "5" gives the classes python and numberLines and the attribute startFrom=5.
ast::Attr code_attr(std::string_view argument, const Options& options) {
  ast::Attr attr;
  std::string_view language = trim(argument);
  if (!language.empty()) attr.classes.emplace_back(language);
  for (const auto& [name, value] : options) {
    if (name == "number-lines") {
      attr.classes.emplace_back("numberLines");
      // A bare number-lines option turns numbering on without a start attribute.
      if (!value.empty()) attr.attributes.emplace_back("startFrom", value);
    } else if (name == "class") {
      for (std::string_view w : split_words(value)) attr.classes.emplace_back(w);
    } else if (name == "name") {
      attr.identifier = value;
    } else {
      attr.attributes.emplace_back(name, value);
    }
  }
  return attr;
}

// Decoding moves i past the first code point, so a multi-byte first letter is replaced whole and
// the rest is copied unchanged.
std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  std::size_t i = 0;
  char32_t c = unicode::decode_utf8(text, i);
  std::string out;
  unicode::append_upper(out, c);
  out.append(text.substr(i));
  return out;
}

// "a", "b", "", "c" gives two texts: "a", LF, "b" and then "c". Several blank lines in a row add
// no empty text, as flush emits only an open run.
std::vector<std::string> blank_separated(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::string run;
  bool open = false;
  auto flush = [&] {
    if (open) out.emplace_back(trim(run));
    run.clear();
    open = false;
  };
  for (const auto& line : lines) {
    if (is_blank(line)) {
      flush();
      continue;
    }
    if (open) run.push_back('\n');
    run.append(line);
    open = true;
  }
  // The last run may have no blank line after it to close it.
  flush();
  return out;
}

}  // namespace velorin::readers::rst::directives

namespace velorin::readers::rst {

// Blank lines at the end are dropped, but those between lines remain as empty lines of the block.
ast::Block Parser::line_block_directive(const std::vector<std::string>& content) {
  std::size_t n = content.size();
  while (n > 0 && is_blank(content[n - 1])) --n;
  std::vector<ast::Inlines> lines;
  lines.reserve(n);
  for (std::size_t k = 0; k < n; ++k) lines.push_back(inlines(trim(content[k])));
  return ast::Block::line_block(std::move(lines));
}

}  // namespace velorin::readers::rst
