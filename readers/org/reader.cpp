// The Org reader's entry: line endings, footnote definitions taken out of
// the text before anything else is parsed, then the footnotes and the body.
#include <string>
#include <vector>

#include "ast/codec.hpp"
#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "core/uri.hpp"
#include "readers/common/transliterate.hpp"
#include "readers/org/internal.hpp"
#include "readers/org/org.hpp"

namespace velorin::readers::org {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

struct Definition {
  std::string_view label;
  std::string_view text;
};

// A "[fn:LABEL] text" line in the first column.
std::optional<Definition> footnote_definition(std::string_view line) {
  if (!line.starts_with("[fn:")) return std::nullopt;
  std::size_t close = line.find(']', 4);
  if (close == std::string_view::npos || close == 4) return std::nullopt;
  std::string_view label = line.substr(4, close - 4);
  for (char c : label)
    if (!is_label_char(c)) return std::nullopt;
  return Definition{label, trim_start(line.substr(close + 1))};
}

bool is_headline(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '*') ++n;
  return n > 0 && n < line.size() && line[n] == ' ';
}

}  // namespace

void FootnoteMap::define(std::string label, ast::Blocks blocks) {
  // A copy costs what it holds once read (citations and entities expanded),
  // measured as its encoded size, not the note's source.
  ast::Document doc;
  doc.blocks = std::move(blocks);
  const std::size_t cost = ast::codec::to_json(doc, [](void (*fn)(void*), void* arg) {
                             core::stack::ensure_writer_stack([&] { fn(arg); });
                           }).size();
  notes_.insert_or_assign(std::move(label), Entry{std::move(doc.blocks), cost});
}

namespace {

// Every byte but a letter, a digit and "-", "_", ".", "~" is written "%XX".
bool escaped_in_link(std::string_view text, std::size_t i) {
  const char c = text[i];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~');
}

}  // namespace

LinkReplacement::LinkReplacement(std::string replacement) : text(std::move(replacement)) {
  hole = text.find("%s");
  encoded = hole == std::string::npos && (hole = text.find("%h")) != std::string::npos;
  tail = hole == std::string::npos ? text.size() : hole + 2;
  if (hole == std::string::npos) hole = text.size();
}

std::optional<std::string> LinkExpander::expand(std::string_view target) const {
  if (links_.empty()) return std::nullopt;
  // "name:rest" or "name::rest"; a target without a colon is the name alone.
  const std::size_t colon = target.find(':');
  auto it = links_.find(target.substr(0, colon));
  if (it == links_.end()) return std::nullopt;
  std::string_view rest;
  if (colon != std::string_view::npos) {
    rest = target.substr(colon + 1);
    if (rest.starts_with(':')) rest.remove_prefix(1);
  }
  const LinkReplacement& r = it->second;
  // The allowance pays before anything is built: a spent allowance costs a
  // refused link no more than its own target.
  std::size_t size = r.hole + rest.size() + (r.text.size() - r.tail);
  if (r.encoded)
    for (std::size_t i = 0; i < rest.size(); ++i) size += escaped_in_link(rest, i) ? 2 : 0;
  if (!expanded_.take(size)) return std::nullopt;
  std::string out;
  out.reserve(size);
  out.append(r.text, 0, r.hole);
  if (r.encoded) out.append(core::uri::percent_encode_if(rest, escaped_in_link));
  else out.append(rest);
  out.append(r.text, r.tail);
  return out;
}

ast::Blocks FootnoteMap::copy(std::string_view label) const {
  auto it = notes_.find(label);
  if (it == notes_.end()) return {};
  if (!it->second.shown) {
    it->second.shown = true;
    return it->second.blocks;
  }
  if (!copies_.take(it->second.cost)) return {};
  return it->second.blocks;
}

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string_view> strip_prefix_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return std::nullopt;
  if (text.size() > prefix.size() && (static_cast<unsigned char>(text[prefix.size()]) & 0xC0) == 0x80)
    return std::nullopt;
  if (!equals_ci(text.substr(0, prefix.size()), prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

std::string assign_id(heading_ids::IdRegistry& ids, std::string_view text, const core::Extensions& ext) {
  if (!ext.contains(core::Extension::auto_identifiers)) return {};
  std::string folded;
  if (ext.contains(core::Extension::ascii_identifiers)) {
    folded = transliterate::fold_to_ascii(text);
    text = folded;
  }
  const std::string base =
      ext.contains(core::Extension::gfm_auto_identifiers) ? ast::slug_gfm(text) : ast::slug(text);
  return ids.assign_with_separator(base, '-');
}

namespace {

// Reads the input into `meta` and the body's blocks: into `blocks`, or to
// `sink` as they are made when one is given.
void read_org(std::string_view input, const core::ReaderOptions& options, ast::MetaMap& meta, ast::Blocks* blocks,
              const core::BlockSink* sink) {
  std::string normalised;
  if (input.find('\r') != std::string_view::npos) {
    normalised.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '\r') {
        normalised.push_back('\n');
        if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
      } else {
        normalised.push_back(input[i]);
      }
    }
    input = normalised;
  }
  // Footnote definitions leave the body before it is parsed: the body's
  // lines are kept in place of the whole text's (a line is only moved back
  // over lines already read).
  std::vector<std::string_view> body = split_lines(input);
  // Abbreviations serve the whole document: a "#+LINK" line inside a
  // footnote's text defines one for the body too.
  const LinkExpander links(link_abbreviations(body), input.size());
  std::vector<std::pair<std::string_view, std::string>> definitions;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < body.size();) {
    auto def = footnote_definition(body[i]);
    if (!def) {
      body[kept++] = body[i];
      ++i;
      continue;
    }
    std::string text(def->text);
    std::size_t j = i + 1;
    for (; j < body.size(); ++j) {
      std::string_view l = body[j];
      if (footnote_definition(l) || is_headline(l)) break;
      if (is_blank_line(l) && (j + 1 == body.size() || is_blank_line(body[j + 1]))) break;
      text.push_back('\n');
      text.append(l);
    }
    definitions.emplace_back(def->label, std::move(text));
    i = j;
  }
  body.resize(kept);

  FootnoteMap footnotes(input.size());
  const FootnoteMap no_footnotes(0);
  const References note_refs{no_footnotes, links};
  budget::PaddingBudget padding = budget::PaddingBudget::for_input(input.size());
  for (const auto& [label, text] : definitions) {
    heading_ids::IdRegistry ids;
    ids.reserve_native("section");
    ast::MetaMap note_meta;
    Context ctx{&options.extensions, &note_refs, &ids, &note_meta, &padding};
    ctx.after_label = true;
    const std::vector<std::string_view> note_lines = split_lines(text);
    footnotes.define(std::string(label), parse_blocks(note_lines, ctx));
  }
  // The notes hold what they read; their texts are not needed again.
  std::vector<std::pair<std::string_view, std::string>>().swap(definitions);

  heading_ids::IdRegistry ids;
  ids.reserve_native("section");
  const References body_refs{footnotes, links};
  Context ctx{&options.extensions, &body_refs, &ids, &meta, &padding};
  if (sink) parse_blocks_each(body, ctx, *sink);
  else *blocks = parse_blocks(body, ctx);
}

}  // namespace

core::Result<ast::Document> OrgReader::read(std::string_view input, const core::ReaderOptions& options) const {
  ast::Document doc;
  read_org(input, options, doc.meta, &doc.blocks, nullptr);
  return doc;
}

std::optional<core::Result<ast::MetaMap>> OrgReader::read_each(std::string_view input,
                                                              const core::ReaderOptions& options,
                                                              core::BlockSink sink) const {
  ast::MetaMap meta;
  read_org(input, options, meta, nullptr, &sink);
  return core::Result<ast::MetaMap>(std::move(meta));
}

}  // namespace velorin::readers::org
