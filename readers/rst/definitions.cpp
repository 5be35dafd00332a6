/*
 * Gathers in one pass the definitions that references may need before the text reaches them.
 * collect_definitions() classifies each line, finds the indented region that belongs to it and
 * stores the result in one Definitions value. Footnote and citation bodies stay as raw lines,
 * while substitutions are evaluated at once into text or an image. Lists keep source order; in the
 * maps a later definition of the same name replaces the earlier one.
 */
#include "readers/rst/definitions.hpp"

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "readers/common/numeric.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/markers.hpp"
#include "readers/rst/parser.hpp"
#include "readers/rst/references.hpp"

namespace velorin::readers::rst::definitions {

namespace {

// Characters up to and including the first `c` of the line.
std::size_t char_index_after(std::string_view line, char c) {
  // The result counts characters, not bytes, as the column given to explicit_body() must.
  std::size_t p = line.find(c);
  return char_count(line.substr(0, p)) + 1;
}

// The caller passes only lines classified as substitution definitions, as the first character
// after the dots is dropped as the opening bar. For ".. |logo| image:: a.png" the name is "logo",
// the kind "image", and the column 0 + 23 - 5 = 18, where the argument starts.
void substitution_definition(Definitions& defs, const Lines& lines, std::size_t i, std::size_t end,
                             std::size_t indent) {
  std::string_view t = trim_start(lines[i]);
  if (t.substr(0, 2) == "..") t = trim_start(t.substr(2));
  std::string_view after_bar = t.substr(1);
  std::size_t close = after_bar.find('|');
  if (close == std::string_view::npos) return;
  std::string name(after_bar.substr(0, close));
  std::string_view rest = trim_start(after_bar.substr(close + 1));
  std::size_t colons = rest.find("::");
  if (colons == std::string_view::npos) return;
  std::string kind = unicode::to_lower(trim(rest.substr(0, colons)));
  std::string_view argument = trim_start(rest.substr(colons + 2));
  std::size_t column = indent + char_count(trim_start(lines[i])) - char_count(argument);
  directives::DirectiveParts parts = directives::split_directive(markers::explicit_body(lines, i, end, column));
  // A directive of any other kind keeps this default, so its name still counts as defined.
  Substitution value = SubstitutionText{};
  if (kind == "date") {
    // The clock is read here, once per definition, so all references to the name show the same
    // date.
    value = SubstitutionText{format_date(trim(parts.argument))};
  } else if (kind == "unicode") {
    value = SubstitutionText{unicode_chars(parts.argument)};
  } else if (kind == "replace") {
    // Real files continue replacement texts on further lines.
    std::string text = parts.argument;
    for (const auto& line : parts.content) {
      if (!text.empty()) text.push_back('\n');
      text += line;
    }
    value = SubstitutionText{std::move(text)};
  } else if (kind == "image") {
    directives::ImageParts parts_of = directives::image_parts(parts.argument, parts.options);
    SubstitutionImage img{std::move(parts_of.url), std::move(parts_of.attr), std::move(parts_of.alt),
                          std::move(parts_of.target)};
    std::vector<std::string> classes = directives::image_classes(parts.options);
    img.attr.classes.assign(classes.begin(), classes.end());
    // The fallback must come before the size is added up, since the alt text is part of it:
    // "a.png" with alt text "logo" and nothing else counts 9.
    if (img.alt.empty()) inline_helpers::push_text(img.alt, name);
    img.size = img.url.size() + img.attr.identifier.size() + ast::to_plain_text(img.alt).size();
    if (img.target) img.size += img.target->size();
    for (const auto& c : img.attr.classes) img.size += c.size();
    for (const auto& [k, v] : img.attr.attributes) img.size += k.size() + v.size();
    value = std::move(img);
  }
  defs.substitutions.insert_or_assign(normalize_name(name), std::move(value));
}

}  // namespace

Definitions collect_definitions(const Lines& lines, std::size_t count) {
  using K = markers::Explicit::Kind;
  Definitions defs;
  std::size_t i = 0;
  const std::size_t n = count < lines.size() ? count : lines.size();
  while (i < n) {
    const std::string& line = lines[i];
    if (is_blank(line)) {
      ++i;
      continue;
    }
    std::size_t indent = indent_of(line);
    auto kind = markers::classify_explicit(line);
    if (!kind) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    for (std::size_t k = i + 1; k < n; ++k) {
      if (is_blank(lines[k])) continue;
      if (indent_of(lines[k]) <= indent) break;
      // Moves only past non-blank lines, so blank lines inside the region are kept and trailing
      // ones left out. With an indented line at i + 1, a blank one and then an unindented one, end
      // is i + 2.
      end = k + 1;
    }
    switch (kind->kind) {
      case K::AnonymousTarget: {
        std::string_view t = trim_start(line);
        if (t.substr(0, 2) == "..") t = trim_start(t.substr(2));
        while (!t.empty() && t[0] == '_') t.remove_prefix(1);
        while (!t.empty() && t[0] == ':') t.remove_prefix(1);
        // Continuation lines are joined without a space, so a link split as "docs/" and "a.html"
        // becomes "docs/a.html" again.
        std::string link(trim(t));
        for (std::size_t k = i + 1; k < end; ++k)
          if (!is_blank(lines[k]) && indent_of(lines[k]) > indent) link.append(trim(lines[k]));
        // An indirect target is followed as a named reference is, once the
        // whole document has been read.
        if (auto name = target_referent(link))
          defs.anonymous_targets.push_back(defer_reference(*name));
        else
          defs.anonymous_targets.push_back(target_address(link));
        break;
      }
      case K::Footnote:
      case K::Citation: {
        // In ".. [1] Text" the bracket is the sixth character, so the body starts from column 6.
        std::size_t skip = char_index_after(line, ']');
        Body body = markers::explicit_body(lines, i, end, skip);
        // Only the bare labels "#" and "*" go to the lists of automatic footnotes; any other
        // footnote label becomes a key in the map.
        if (kind->kind == K::Citation) defs.citations.emplace_back(kind->text, std::move(body));
        else if (kind->text == "#") defs.auto_numbered_footnotes.push_back(std::move(body));
        else if (kind->text == "*") defs.auto_symbol_footnotes.push_back(std::move(body));
        else defs.footnotes.insert_or_assign(kind->text, std::move(body));
        break;
      }
      case K::SubstitutionDefinition:
        substitution_definition(defs, lines, i, end, indent);
        break;
      default:
        break;
    }
    // Jumping over the whole region keeps markup within a body from being collected as if it stood
    // outside.
    i = end;
  }
  return defs;
}

std::optional<char32_t> code_point(std::string_view hex) { return numeric::hex_scalar(hex); }

std::string unicode_chars(std::string_view text) {
  std::string out;
  for (std::string_view token : split_words(text)) {
    if (token == "..") break;
    if (!out.empty()) out.push_back(' ');
    // Three characters in front and one behind are cut off: "&#x41;" has 6, leaving the 2 digits
    // "41", which give "A".
    if (token.size() >= 4 && token.substr(0, 3) == "&#x" && token.back() == ';') {
      if (auto c = code_point(token.substr(3, token.size() - 4))) {
        unicode::append_utf8(out, *c);
        continue;
      }
    }
    std::string_view prefix = token.substr(0, 2);
    std::optional<std::string_view> hex;
    if (token.size() >= 2 && (prefix == "U+" || prefix == "0x" || prefix == "\\u" || prefix == "\\x"))
      hex = token.substr(2);
    else if (token[0] == 'u' || token[0] == 'x')
      hex = token.substr(1);
    // A prefix alone does not make a code point. "use" is tried as "se", which is not hexadecimal,
    // and so stays a word.
    if (hex) {
      if (auto c = code_point(*hex)) {
        unicode::append_utf8(out, *c);
        continue;
      }
    }
    out.append(token);
  }
  return out;
}

}  // namespace velorin::readers::rst::definitions
