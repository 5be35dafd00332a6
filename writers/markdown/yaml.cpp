/*
 * Writes document metadata as a YAML block between two "---" lines. The block function walks the
 * top-level map and hands each entry to a pair of functions, one for map entries and one for list
 * items, which call each other as values nest. Text leaves are first rendered by the dialect
 * writer, then written plain, quoted or as a literal block, so that they read back as the same
 * value. The output grows in one string passed down by reference; a failed rendering stops the
 * walk, and the caller gets the error instead of a partial block.
 */
#include "writers/markdown/yaml.hpp"

#include "core/stack.hpp"
#include "readers/commonmark/frontmatter.hpp"

namespace velorin::writers::markdown::yaml {

namespace {

using MK = ast::MetaValue::Kind;

// Callers ask this of a first character only. The colon is not in the set because both of them
// test for it by their own rules.
bool is_indicator(char c) {
  switch (c) {
    case '-': case '?': case ',': case '[': case ']': case '{': case '}': case '#': case '&':
    case '*': case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
      return true;
    default:
      return false;
  }
}

// In double quotes only the quote and the backslash need escaping here: a"b\c becomes "a\"b\\c".
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Keys are written as they are unless the reader would not find them whole.
std::string yaml_key(std::string_view key) {
  if (key.empty() || key.find(": ") != std::string_view::npos || key.find(" #") != std::string_view::npos ||
      key.back() == ':' || key.front() == ' ' || key.back() == ' ' || is_indicator(key.front()) ||
      key.find('\n') != std::string_view::npos)
    return quoted(key);
  return std::string(key);
}

// The header of a literal block: "|", "-" where the text must come back
// without its final line feed, and an indentation indicator where the first
// line with content starts with a space (it would be taken as indentation);
// it counts from the key, or from the hyphen of a sequence item.
std::string literal_header(std::string_view text, bool strip, std::size_t indentation) {
  std::string out = "|";
  // Leading line breaks are not content, so the look for a space goes past them: "\n a" at a key
  // gives "|2-" when stripped.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && text[i] == ' ') out += std::to_string(indentation);
  if (strip) out += '-';
  return out;
}

// Takes only strings, inlines and blocks: the default branch reads the value as blocks, so maps,
// lists and booleans must be handled before the call.
core::Result<std::string> render_leaf(const core::Writer& writer, const ast::MetaValue& v,
                                      const core::WriterOptions& options) {
  switch (v.kind()) {
    case MK::MetaString: {
      // A plain string goes through the writer as a single inline, so it gets the same treatment
      // as inline text.
      ast::Inlines one;
      one.push_back(ast::Inline::str(v.as<ast::MetaValue::MetaString>().text));
      return writer.render_meta_inlines(one, options);
    }
    case MK::MetaInlines: {
      const ast::Inlines& in = v.as<ast::MetaValue::MetaInlines>().content;
      auto r = writer.render_meta_inlines(in, options);
      // Empty inlines leave here, since front() and back() below need an element.
      if (!r || in.empty()) return r;
      // The rendering drops a space at either edge; the value is written
      // quoted with it, so that it reads back whole.
      auto blank = [](const ast::Inline& i) { return i.is<ast::Inline::Space>() || i.is<ast::Inline::SoftBreak>(); };
      // The front is mended before the back: a value of one space that renders to nothing becomes
      // " " here, and the next test then finds its space and adds no second one.
      if (blank(in.front()) && !r->starts_with(' ')) r->insert(r->begin(), ' ');
      if (blank(in.back()) && !r->ends_with(' ')) r->push_back(' ');
      return r;
    }
    default:
      return writer.render_meta_blocks(v.as<ast::MetaValue::MetaBlocks>().content, options);
  }
}

}  // namespace

std::string yaml_inline_scalar(std::string_view text) {
  // The empty test stands first because front() and back() need a character. Any colon brings
  // quotes, so "10:30" is quoted as well as "a: b".
  bool quote = text.empty() || text.front() == ' ' || text.back() == ' ' ||
               text.find(':') != std::string_view::npos || text.find(" #") != std::string_view::npos ||
               is_indicator(text.front());
  if (!quote) {
    // The words are compared without regard to ASCII case, so "No" and "TRUE" are quoted too; the
    // text itself is written with its case unchanged.
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    quote = lower == "yes" || lower == "no" || lower == "on" || lower == "off" || lower == "true" ||
            lower == "false" || lower == "null";
  }
  // Whatever the metadata reader would take for a null, a boolean or a
  // number ("y", "~", "1.10") would not come back as this text.
  if (!quote)
    quote = readers::commonmark::frontmatter::type_plain(text).kind !=
            readers::commonmark::frontmatter::PlainScalar::Kind::Text;
  return quote ? quoted(text) : std::string(text);
}

// Writes the lines under a literal header, two columns deeper than the indent given. Each line
// written ends in a line feed, even if the text does not; empty text writes nothing.
void push_yaml_literal(std::string& out, std::string_view indent, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return that belongs to a line break is dropped; one that ends the text
    // stays.
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    // Blank lines get no indentation: "a\n\nb" at an empty indent gives "  a", an empty line and "
    // b".
    if (!line.empty()) {
      out += indent;
      out += "  ";
      out += line;
    }
    out += '\n';
    if (nl == std::string_view::npos) break;
    // A final line feed moves the start to the end of the text and stops the loop, so "a\n" writes
    // one line, not a blank one after it.
    start = nl + 1;
  }
}

// Text with a line feed becomes a literal block, any other stays on the key's line. The 2 given to
// the header must match the two columns that the literal's lines are indented by.
void push_yaml_scalar(std::string& out, std::string_view indent, std::string_view key, std::string_view text) {
  if (text.find('\n') != std::string_view::npos) {
    // Stripped: with the final line feed kept it would read back as blocks.
    out += indent;
    out += yaml_key(key);
    out += ": " + literal_header(text, true, 2) + "\n";
    push_yaml_literal(out, indent, text);
    return;
  }
  out += indent;
  out += yaml_key(key);
  out += ": ";
  out += yaml_inline_scalar(text);
  out += '\n';
}

void push_yaml_scalar_item(std::string& out, std::string_view indent, std::string_view text) {
  if (text.find('\n') != std::string_view::npos) {
    out += indent;
    out += "- " + literal_header(text, true, 4) + "\n";
    // The deeper indent puts the text four columns past the hyphen, which is the 4 announced in
    // the header.
    push_yaml_literal(out, std::string(indent) + "  ", text);
    return;
  }
  out += indent;
  out += "- ";
  out += yaml_inline_scalar(text);
  out += '\n';
}

// Appends one "key: value" entry; a level is two columns. If a nested value fails, what was
// already appended stays in the output, so the caller must discard it.
core::Status yaml_field(std::string& out, const core::Writer& writer, std::string_view key,
                        const ast::MetaValue& value, std::size_t level, const core::WriterOptions& options) {
  return core::stack::ensure_writer_stack([&]() -> core::Status {
    const std::string indent(2 * level, ' ');
    switch (value.kind()) {
      case MK::MetaMap:
        out += indent + yaml_key(key) + ":\n";
        for (const auto& [k, v] : value.as<ast::MetaValue::MetaMap>().map)
          if (auto st = yaml_field(out, writer, k, v, level + 1, options); !st) return st;
        return {};
      case MK::MetaList:
        out += indent + yaml_key(key) + ":\n";
        // Items keep the level of their key, with the hyphen right under it, while the entries of
        // a map go one level deeper.
        for (const auto& item : value.as<ast::MetaValue::MetaList>().items)
          if (auto st = yaml_seq_item(out, writer, item, level, options); !st) return st;
        return {};
      case MK::MetaBool:
        out += indent + yaml_key(key) + ": " + (value.as<ast::MetaValue::MetaBool>().value ? "true" : "false") + "\n";
        return {};
      case MK::MetaString:
      case MK::MetaInlines: {
        auto r = render_leaf(writer, value, options);
        if (!r) return std::move(r).error();
        push_yaml_scalar(out, indent, key, *r);
        return {};
      }
      case MK::MetaBlocks: {
        auto r = render_leaf(writer, value, options);
        if (!r) return std::move(r).error();
        // Blocks take the literal form even for a single line, and are not stripped: the final
        // line feed that remains is what tells them from inline text on reading back.
        out += indent + yaml_key(key) + ": " + literal_header(*r, false, 2) + "\n";
        push_yaml_literal(out, indent, *r);
        return {};
      }
    }
    return {};
  });
}

// The counterpart for list items, with a hyphen in place of the key.
core::Status yaml_seq_item(std::string& out, const core::Writer& writer, const ast::MetaValue& value,
                           std::size_t level, const core::WriterOptions& options) {
  return core::stack::ensure_writer_stack([&]() -> core::Status {
    const std::string indent(2 * level, ' ');
    switch (value.kind()) {
      case MK::MetaMap:
        // The hyphen stands alone on its line and the entries follow one level deeper: at level 0
        // a map with a key "a" gives "-" and then "  a: ...".
        out += indent + "-\n";
        for (const auto& [k, v] : value.as<ast::MetaValue::MetaMap>().map)
          if (auto st = yaml_field(out, writer, k, v, level + 1, options); !st) return st;
        return {};
      case MK::MetaList:
        out += indent + "-\n";
        for (const auto& item : value.as<ast::MetaValue::MetaList>().items)
          if (auto st = yaml_seq_item(out, writer, item, level + 1, options); !st) return st;
        return {};
      case MK::MetaBool:
        out += indent + "- " + (value.as<ast::MetaValue::MetaBool>().value ? "true" : "false") + "\n";
        return {};
      case MK::MetaString:
      case MK::MetaInlines: {
        auto r = render_leaf(writer, value, options);
        if (!r) return std::move(r).error();
        push_yaml_scalar_item(out, indent, *r);
        return {};
      }
      case MK::MetaBlocks: {
        auto r = render_leaf(writer, value, options);
        if (!r) return std::move(r).error();
        out += indent + "- " + literal_header(*r, false, 4) + "\n";
        push_yaml_literal(out, indent + "  ", *r);
        return {};
      }
    }
    return {};
  });
}

core::Result<std::optional<std::string>> yaml_metadata_block(const core::Writer& writer, const ast::MetaMap& meta,
                                                             const core::WriterOptions& options) {
  // Without metadata there is no block at all, rather than two bare rules.
  if (meta.empty()) return std::optional<std::string>();
  std::string out = "---\n";
  for (const auto& [k, v] : meta)
    if (auto st = yaml_field(out, writer, k, v, 0, options); !st) return std::move(st).error();
  // The closing rule has no line feed after it; what follows the block is left to the caller.
  out += "---";
  return std::optional<std::string>(std::move(out));
}

}  // namespace velorin::writers::markdown::yaml
