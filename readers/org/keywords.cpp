// Org keyword lines ("#+KEY: value") and greater blocks ("#+begin_NAME" up
// to "#+end_NAME"): source, example, quote, verse, export, comment and
// blocks of any other name.
#include <algorithm>
#include <array>
#include <utility>
#include <string>
#include <vector>

#include "ast/unicode.hpp"
#include "readers/org/internal.hpp"

namespace velorin::readers::org {

using ast::Block;
using ast::Inline;
using ast::MetaValue;

namespace {

// Key characters are ASCII, so a non-ASCII byte ends the key in both line scanners below.
bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Keys whose lines set something this reader does not keep.
constexpr std::array<std::string_view, 15> kIgnoredKeys = {
    "todo",    "tags",     "plot",     "macro",    "header",    "options",   "columns",   "drawers",
    "archive", "results",  "seq_todo", "typ_todo", "setupfile", "constants", "priorities"};

// Keys of lines that belong to the element below them.
constexpr std::array<std::string_view, 13> kAffiliatedKeys = {
    "caption", "data", "header", "headers", "label", "name", "plot", "resname", "result", "results", "source",
    "srcname", "tblname"};

// Keys of metadata fields, named as the fields are.
constexpr std::array<std::string_view, 6> kMetaKeys = {"title", "author", "date", "subtitle", "keywords",
                                                       "description"};

bool is_one_of(std::string_view key, std::span<const std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return equals_ci(key, n); });
}

// The position of the first white-space character of s, or npos.
std::size_t first_white_space(std::string_view s) {
  // decode_utf8 moves k past the character it reads, so the scan steps by whole characters and i
  // stays on the first byte of the one being tested.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t k = i;
    if (unicode::is_white_space(unicode::decode_utf8(s, k))) return i;
    i = k;
  }
  return std::string_view::npos;
}

// The first white-space-separated word of the text.
std::string_view first_word(std::string_view text) {
  text = trim_start(text);
  // Without white space the length is npos, so a one-word text comes back whole and an empty text
  // gives an empty word.
  return text.substr(0, first_white_space(text));
}

void append_header_include(ast::MetaMap& meta, std::string_view format, std::string_view value) {
  MetaValue* list = meta.find("header-includes");
  // An entry that is missing or is not a list gives way to an empty list, because the push_back
  // below needs a MetaList. Repeated header lines then gather there in the order they are read.
  if (!list || !list->is<MetaValue::MetaList>()) list = &meta.insert("header-includes", MetaValue::list({}));
  ast::Inlines raw;
  raw.push_back(Inline::raw_inline(ast::Text(format), ast::Text(value)));
  list->as<MetaValue::MetaList>().items.push_back(MetaValue::inlines(std::move(raw)));
}

}  // namespace

// The key keeps the case it was written in, so later comparisons must ignore case. The value loses
// its leading white space but keeps any at its end.
std::optional<Keyword> keyword_line(std::string_view line) {
  std::string_view rest = trim_start(line);
  if (!rest.starts_with("#+")) return std::nullopt;
  rest.remove_prefix(2);
  std::size_t colon = 0;
  while (colon < rest.size() && is_key_char(rest[colon])) ++colon;
  // The key must be non-empty and run right up to the colon. "#+: x" and "#+caption[short]: long"
  // both give nothing here, though affiliated_line accepts the second.
  if (colon == 0 || colon == rest.size() || rest[colon] != ':') return std::nullopt;
  std::string_view key = rest.substr(0, colon);
  // A line such as "#+begin_src: x" has the shape of a keyword with key "begin_src"; refusing it
  // here keeps block delimiters out of handle_keyword.
  if (strip_prefix_ci(key, "begin_") || strip_prefix_ci(key, "end_")) return std::nullopt;
  return Keyword{key, trim_start(rest.substr(colon + 1))};
}

bool affiliated_line(std::string_view line) {
  std::string_view rest = trim_start(line);
  if (!rest.starts_with("#+")) return false;
  rest.remove_prefix(2);
  std::size_t end = 0;
  while (end < rest.size() && is_key_char(rest[end])) ++end;
  const std::string_view key = rest.substr(0, end);
  rest.remove_prefix(end);
  // A caption or results line may carry a short form: "#+caption[short]: long".
  if (rest.starts_with('[') && (equals_ci(key, "caption") || equals_ci(key, "results"))) {
    // The last "]:" is taken, so a short form may hold brackets itself, as in "#+caption[a [b]]:
    // c". Cutting up to its colon lets the test below serve both forms.
    const std::size_t close = rest.rfind("]:");
    if (close == std::string_view::npos) return false;
    rest.remove_prefix(close + 1);
  }
  if (!rest.starts_with(':')) return false;
  return strip_prefix_ci(key, "attr_").has_value() || is_one_of(key, kAffiliatedKeys);
}

// The first matching branch wins. Document metadata goes straight into ctx.meta, while a name or
// caption is left in `pending` for a following element; a second such line replaces the first.
void handle_keyword(const Keyword& kw, std::string_view line, const Context& ctx, Affiliated& pending,
                    ast::Blocks& out) {
  const std::string_view key = kw.key;
  auto inlines = [&](std::string_view text) { return parse_inlines(text, *ctx.extensions, *ctx.refs); };
  auto meta = std::find_if(kMetaKeys.begin(), kMetaKeys.end(), [&](std::string_view n) { return equals_ci(key, n); });
  if (meta != kMetaKeys.end()) {
    // The field is stored under the spelling in kMetaKeys, so "#+TITLE:" and "#+title:" both set
    // "title".
    ctx.meta->insert(ast::Text(*meta), MetaValue::inlines(inlines(kw.value)));
  } else if (equals_ci(key, "language")) {
    ctx.meta->insert("lang", MetaValue::string(ast::Text(kw.value)));
  } else if (equals_ci(key, "name") || equals_ci(key, "label")) {
    pending.name = std::string(kw.value);
  } else if (equals_ci(key, "caption")) {
    // The caption is parsed to inlines at once, so `pending` holds finished content and not source
    // text.
    pending.caption = inlines(kw.value);
  } else if (strip_prefix_ci(key, "latex_header")) {
    // This is a prefix test, so "latex_header_extra" lands here too; "html_head" below works the
    // same way.
    append_header_include(*ctx.meta, "latex", kw.value);
  } else if (strip_prefix_ci(key, "html_head")) {
    append_header_include(*ctx.meta, "html", kw.value);
  } else if (strip_prefix_ci(key, "attr_") || is_one_of(key, kIgnoredKeys)) {
    // Export settings and attributes this reader has no use for.
  } else {
    // An unknown key is kept as the whole source line, with its indentation, so nothing but
    // trailing white space is lost.
    out.push_back(Block::raw_block("org", ast::Text(trim_end(line))));
  }
}

// The name is not trimmed first: "src python" gives "src", but a leading space gives an empty
// name, which block_opening refuses. parse_greater_block relies on the name starting right after
// "#+begin_".
std::string_view greater_block_open(std::string_view after_begin) {
  return after_begin.substr(0, first_white_space(after_begin));
}

std::optional<std::string_view> block_opening(std::string_view line) {
  auto rest = strip_prefix_ci(trim_start(line), "#+begin_");
  if (!rest) return std::nullopt;
  std::string_view name = greater_block_open(*rest);
  if (name.empty()) return std::nullopt;
  return name;
}

// What follows "#+end_" is returned uncut, including trailing white space, unlike the name from
// block_opening. A bare "#+end_" closes nothing.
std::optional<std::string_view> block_closing(std::string_view line) {
  std::string_view rest = trim_start(line);
  if (rest.size() <= 6 || !equals_ci(rest.substr(0, 6), "#+end_")) return std::nullopt;
  return rest.substr(6);
}

BlockKind block_kind(std::string_view name) {
  static constexpr std::pair<std::string_view, BlockKind> kKinds[] = {
      {"src", BlockKind::Src},       {"example", BlockKind::Example}, {"quote", BlockKind::Quote},
      {"verse", BlockKind::Verse},   {"export", BlockKind::Export},   {"comment", BlockKind::Comment},
  };
  for (const auto& [known, kind] : kKinds)
    if (equals_ci(name, known)) return kind;
  return BlockKind::Special;
}

// Quote and Special are the kinds whose content goes back through parse_blocks; the two must stay
// in step with the switch in parse_greater_block.
bool lines_are_text(BlockKind kind) { return kind != BlockKind::Quote && kind != BlockKind::Special; }

// `open` must index a line that block_opening accepts and `name` must be the name it gave. `close`
// must lie after `open`; a value of lines.size() or more means no closing line, and the block runs
// to the end.
Parsed parse_greater_block(std::span<const std::string_view> lines, std::size_t open, std::size_t close,
                           std::string_view name, const Context& ctx, std::size_t depth, Within within) {
  const std::size_t n = lines.size();
  Parsed result;
  result.consumed = (close >= n ? n : close + 1) - open;
  const std::span<const std::string_view> content = lines.subspan(open + 1, std::min(close, n) - open - 1);

  // The parameters follow the name on the opening line.
  std::string_view after = *strip_prefix_ci(trim_start(lines[open]), "#+begin_");
  const std::string_view params = trim(after.substr(name.size()));

  switch (block_kind(name)) {
    case BlockKind::Src: {
      ast::Attr attr;
      // Parameters after the language are dropped, and a block without parameters gets no class.
      if (std::string_view lang = first_word(params); !lang.empty()) attr.classes.emplace_back(lang);
      result.block = Block::code_block(std::move(attr), unescape_commas(dedent_verbatim(content)));
      break;
    }
    case BlockKind::Example:
      result.block = Block::code_block(ast::Attr{}, unescape_commas(dedent_verbatim(content)));
      break;
    case BlockKind::Quote:
      result.block = Block::block_quote(parse_blocks(content, ctx, depth + 1, within));
      break;
    case BlockKind::Verse: {
      std::vector<ast::Inlines> verse;
      verse.reserve(content.size());
      // Parsing line by line keeps the verse's line breaks, and markup cannot span two lines.
      for (std::string_view l : content) verse.push_back(parse_inlines(trim(l), *ctx.extensions, *ctx.refs));
      result.block = Block::line_block(std::move(verse));
      break;
    }
    case BlockKind::Export: {
      std::string text;
      for (std::string_view l : content) {
        text.append(l);
        text.push_back('\n');
      }
      // Export text keeps its indentation, unlike source and example blocks.
      result.block = Block::raw_block(ast::Text(first_word(params)), unescape_commas(text));
      break;
    }
    // result.block stays unset, but consumed is already filled in, so the caller can still step
    // over the lines.
    case BlockKind::Comment:
      // Commented out: nothing, and a pending caption waits for what follows.
      break;
    case BlockKind::Special: {
      ast::Attr attr;
      // The class keeps the name's case as written, although block_kind ignores case.
      attr.classes.emplace_back(name);
      result.block = Block::div(std::move(attr), parse_blocks(content, ctx, depth + 1, within));
      break;
    }
  }
  return result;
}

std::string unescape_commas(std::string_view text) {
  // Writers protect block lines that would read as a headline or a "#+"
  // line, or as such a protected line, with one more comma: ",* a" is
  // "* a", ",,#+x" is ",#+x".
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The newline stays part of the line, so it is copied through and a last line without one
    // gains none.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] == ',') ++j;
    const std::string_view after = line.substr(j);
    // For "  ,,#+x", i is 2 and j is 4; the rest starts with "#+", so one comma goes and "  ,#+x"
    // remains. A line like ",a" is left alone.
    const bool escaped = j > i && (after.starts_with("*") || after.starts_with("#+"));
    if (escaped) {
      out.append(line.substr(0, i));
      out.append(line.substr(i + 1));
    } else {
      out.append(line);
    }
    start = end;
  }
  return out;
}

std::string dedent_verbatim(std::span<const std::string_view> lines) {
  // npos stands for "no line with text seen yet". Blank lines are skipped so that an empty line
  // inside indented code does not bring the common amount down to 0.
  std::size_t common = std::string_view::npos;
  for (std::string_view l : lines)
    if (!is_blank_line(l)) common = std::min(common, indentation(l));
  if (common == std::string_view::npos) common = 0;
  std::string out;
  for (std::string_view l : lines) {
    // Lines indented with white space of other byte lengths are cut at the
    // character boundary before the common amount.
    out.append(is_blank_line(l) ? l : cut_start(l, common));
    out.push_back('\n');
  }
  return out;
}

}  // namespace velorin::readers::org
