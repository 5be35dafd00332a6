/*
 * Turns raw HTML span tags in a finished inline tree into Span inlines that hold what lay between
 * them. `pair_native_spans` gathers the tree's lists and hands those with raw inlines to
 * `pair_list`, which reads each tag through `classify_span_tag` and keeps open tags on a stack.
 * Tags pair only within one list, so an open tag inside emphasis is not matched by a close tag
 * outside it. A close tag with no open one stays as it was, while an open tag never closed is
 * written anew from its parsed attributes.
 */
#include "readers/commonmark/inline/native_span.hpp"

#include <vector>

#include "ast/unicode.hpp"
#include "readers/commonmark/inline/chars.hpp"
#include "readers/commonmark/inline/scan.hpp"
#include "readers/commonmark/inline/tree_lists.hpp"

namespace velorin::readers::commonmark::native_span {

namespace {

using Kind = ast::Inline::Kind;

using chars::ascii_digit;
using chars::ascii_letter;
bool tag_space(char c) { return c == '\t' || c == '\n' || c == ' '; }

// Setting bit 0x20 folds ASCII capitals, so "SPAN" matches too. `i` moves past the name only on a
// match.
bool matches_name(std::string_view t, std::size_t& i) {
  if (t.size() < i + 4) return false;
  static constexpr char kName[] = "span";
  for (int k = 0; k < 4; ++k)
    if ((t[i + k] | 0x20) != kName[k]) return false;
  i += 4;
  return true;
}

// Appends the text from `from` to `to` with character references decoded.
void append_decoded(std::string& out, std::string_view t, std::size_t from, std::size_t to) {
  scan::append_decoded(out, t.substr(from, to - from));
}

// Attribute values are written back into raw HTML: keep them inert.
void append_escaped(std::string& out, std::string_view v) {
  // Values were decoded when the tag was read, so a quote that came from a reference must be
  // encoded again or it would end the attribute early. Single quotes can stay, as values are
  // written between double quotes.
  for (char c : v) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// The result may differ from the source: the id comes first, then the classes joined by single
// spaces, then the rest in source order, whatever the order and quoting were.
std::string rebuild_open_tag(const ast::Attr& attr) {
  std::string out = "<span";
  if (!attr.identifier.empty()) {
    out += " id=\"";
    append_escaped(out, attr.identifier.view());
    out += '"';
  }
  if (!attr.classes.empty()) {
    out += " class=\"";
    for (std::size_t k = 0; k < attr.classes.size(); ++k) {
      if (k) out += ' ';
      append_escaped(out, attr.classes[k].view());
    }
    out += '"';
  }
  for (const auto& [key, value] : attr.attributes) {
    out += ' ';
    // Keys need no escaping: the scan in `classify_span_tag` lets only letters, digits and "-.:_"
    // into a name.
    out += key.view();
    out += "=\"";
    append_escaped(out, value.view());
    out += '"';
  }
  out += '>';
  return out;
}

std::optional<SpanTag> classify_html(const ast::Inline& inl) {
  auto* raw = inl.get_if<ast::Inline::RawInline>();
  if (!raw || raw->format.view() != "html") return std::nullopt;
  return classify_span_tag(raw->text.view());
}

void pair_list(ast::Inlines& list) {
  struct Frame {
    ast::Attr attr;
    ast::Inlines content;
  };
  ast::Inlines top;
  std::vector<Frame> open;
  // Looked up anew at each call, since the target changes with every push and pop of `open`.
  auto out = [&]() -> ast::Inlines& { return open.empty() ? top : open.back().content; };
  for (auto& inl : list) {
    if (auto tag = classify_html(inl)) {
      if (!tag->close) {
        open.push_back(Frame{std::move(tag->attr), {}});
        continue;
      }
      if (!open.empty()) {
        Frame f = std::move(open.back());
        // Popped before `out()` is called, so that the finished span lands in the enclosing frame,
        // or in `top` when none is left, and not in itself.
        open.pop_back();
        out().push_back(ast::Inline::span(std::move(f.attr), std::move(f.content)));
        continue;
      }
    }
    out().push_back(std::move(inl));
  }
  // Unclosed spans go back to raw HTML followed by their content. Each
  // frame's content would be appended to the frame below it, so the result
  // is every frame's tag and content in order after the top level.
  for (auto& f : open) {
    top.push_back(ast::Inline::raw_inline("html", ast::Text(rebuild_open_tag(f.attr))));
    for (auto& c : f.content) top.push_back(std::move(c));
  }
  list = std::move(top);
}

}  // namespace

std::optional<SpanTag> classify_span_tag(std::string_view t) {
  if (t.size() < 2 || t[0] != '<') return std::nullopt;
  const bool close = t[1] == '/';
  std::size_t i = close ? 2 : 1;
  if (!matches_name(t, i)) return std::nullopt;
  if (close) {
    while (i < t.size() && tag_space(t[i])) ++i;
    if (i + 1 == t.size() && t[i] == '>') return SpanTag{true, {}};
    return std::nullopt;
  }
  if (i < t.size() && (t[i] == '-' || ascii_digit(t[i]) || ascii_letter(t[i]))) return std::nullopt;
  SpanTag tag;
  bool have_class = false;
  for (;;) {
    const std::size_t ws_start = i;
    while (i < t.size() && tag_space(t[i])) ++i;
    // A slash here means a self-closing form, which is not taken as an open tag.
    if (i >= t.size() || t[i] == '/') return std::nullopt;
    if (t[i] == '>') {
      if (i + 1 == t.size()) return tag;
      return std::nullopt;
    }
    // Each attribute needs white space before it: a name right after a closing quote rejects the
    // whole tag.
    if (i == ws_start) return std::nullopt;
    const std::size_t name_start = i;
    while (i < t.size() && (ascii_letter(t[i]) || ascii_digit(t[i]) || t[i] == '-' || t[i] == '.' ||
                            t[i] == ':' || t[i] == '_'))
      ++i;
    if (i == name_start) return std::nullopt;
    const std::string_view name = t.substr(name_start, i - name_start);
    std::string value;
    // `j` looks ahead for "=" while `i` stays at the end of the name. Without a "=", the white
    // space is thus still there to separate the next attribute, and the value is empty.
    std::size_t j = i;
    while (j < t.size() && tag_space(t[j])) ++j;
    if (j < t.size() && t[j] == '=') {
      ++j;
      while (j < t.size() && tag_space(t[j])) ++j;
      if (j < t.size() && (t[j] == '"' || t[j] == '\'')) {
        const std::size_t close_quote = t.find(t[j], j + 1);
        if (close_quote == std::string_view::npos) return std::nullopt;
        append_decoded(value, t, j + 1, close_quote);
        i = close_quote + 1;
      } else {
        const std::size_t v = j;
        while (j < t.size() && !tag_space(t[j]) && t[j] != '"' && t[j] != '\'' && t[j] != '<' && t[j] != '=' &&
               t[j] != '>' && t[j] != '`')
          ++j;
        if (j == v) return std::nullopt;
        append_decoded(value, t, v, j);
        i = j;
      }
    }
    if (name == "id") {
      // The first id that is not empty wins, whereas for classes the first attribute counts even
      // when empty.
      if (tag.attr.identifier.empty()) tag.attr.identifier = ast::Text(value);
    } else if (name == "class") {
      if (!have_class) {
        have_class = true;
        std::size_t k = 0, word = 0;
        std::string_view v = value;
        while (k < v.size()) {
          std::size_t m = k;
          if (!unicode::is_white_space(unicode::decode_utf8(v, m))) {
            k = m;
            continue;
          }
          // `word` is where the current class starts and `k` the white space after it. For "a",
          // two spaces, "b", the first space yields "a" and sets both to 2; at the second, `k`
          // equals `word`, so no empty class is added.
          if (k > word) tag.attr.classes.emplace_back(v.substr(word, k - word));
          k = word = m;
        }
        if (word < v.size()) tag.attr.classes.emplace_back(v.substr(word));
      }
    } else {
      tag.attr.attributes.emplace_back(ast::Text(name), ast::Text(value));
    }
  }
}

ast::Inlines pair_native_spans(ast::Inlines inlines) {
  auto lists = inlines::collect_lists(inlines, [](const ast::Inline& inl) {
    switch (inl.kind()) {
      case Kind::Emph: case Kind::Underline: case Kind::Strong: case Kind::Strikeout:
      case Kind::Superscript: case Kind::Subscript: case Kind::SmallCaps: case Kind::Quoted:
      case Kind::Cite: case Kind::Link: case Kind::Image: case Kind::Span:
        return true;
      default:
        return false;
    }
  });
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    // Lists without a raw inline cannot hold a tag and are spared the rebuild.
    bool any = false;
    for (const auto& inl : **it)
      if (inl.kind() == Kind::RawInline) any = true;
    if (any) pair_list(**it);
  }
  return inlines;
}

}  // namespace velorin::readers::commonmark::native_span
