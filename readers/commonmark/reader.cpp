#include "readers/commonmark/reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "readers/commonmark/block.hpp"
#include "readers/commonmark/cursor.hpp"
#include "readers/commonmark/frontmatter.hpp"
#include "readers/commonmark/resolve.hpp"

namespace velorin::readers::commonmark {

namespace {

// The first tab or carriage return of `t`, or its size: one pass testing
// both bytes, where two memchr passes would read a large text twice.
std::size_t first_tab_or_cr(std::string_view t) {
  const char* p = t.data();
  const std::size_t n = t.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ht = _mm_set1_epi8('\t');
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const unsigned lo = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(a, ht))));
    const unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, ht))));
    if (const std::uint32_t mask = lo | hi << 16) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i)
    if (p[i] == '\t' || p[i] == '\r') return i;
  return n;
}

bool has_tab_or_cr(std::string_view text) { return first_tab_or_cr(text) < text.size(); }

// The normalised text: a view of the input when only a byte-order mark
// (or nothing) has to go, else the copy made in `storage`.
std::string_view normalized(std::string_view text, std::string& storage) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!has_tab_or_cr(text)) return text;
  storage = cursor::normalized_text(text);
  return storage;
}

// The lines of `source` that `part`, a final run of whole lines of
// `normalized` (normalized_text of `source`), was made from; none when
// `part` is not such a run.
std::optional<std::string_view> unnormalized_suffix(std::string_view source, std::string_view normalized,
                                                    std::string_view part) {
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  const auto lo = reinterpret_cast<std::uintptr_t>(normalized.data());
  if (at < lo || at - lo > normalized.size() || at - lo + part.size() != normalized.size()) return std::nullopt;
  const std::size_t offset = at - lo;
  if (offset > 0 && normalized[offset - 1] != '\n') return std::nullopt;
  std::size_t lines = static_cast<std::size_t>(std::count(normalized.begin(), normalized.begin() + offset, '\n'));
  std::size_t i = 0;
  for (; lines > 0 && i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
    if (source[i] == '\n' || source[i] == '\r') --lines;
  }
  if (lines > 0) return std::nullopt;
  return source.substr(i);
}

// Whether the metadata reader may look past the first line of `text`
// (decided before normalising, so a little more often than it does).
bool may_hold_front_matter(std::string_view text, const core::extensions::Extensions& ext) {
  using core::extensions::Extension;
  if (ext.contains(Extension::mmd_title_block)) return true;
  if (ext.contains(Extension::verodu_title_block) && !text.empty() && text[0] == '%') return true;
  return ext.contains(Extension::yaml_metadata_block) && text.substr(0, 3) == "---";
}

// With `raw`, the text still holds carriage returns or tabs, normalised as
// its lines are split.
ast::Blocks read_blocks(std::string_view text, const core::ReaderOptions& options, bool greedy, bool plain,
                        Budgets& budgets, const core::BlockSink* sink = nullptr, bool raw = false) {
  // Handed to a sink, the body is built a top-level block at a time as it
  // is resolved, unless something needs the whole body first: table
  // captions attach to a neighbour, header references gather every header.
  using core::extensions::Extension;
  const bool streamed = sink != nullptr && !plain && !options.extensions.contains(Extension::table_captions) &&
                        !options.extensions.contains(Extension::implicit_header_references);
  ParseOutput parsed = block::parse(text, options.extensions, greedy, raw, streamed);
  if (plain) {
    for (auto& b : parsed.body)
      if (auto* p = b.get_if<ir::Para>()) b.v = ir::Plain{std::move(p->text), std::move(p->with_tabs)};
  }
  return resolve::resolve_document(parsed.body, parsed.link_refs, parsed.footnotes, parsed.example_labels,
                                   options.extensions, greedy, budgets, sink,
                                   parsed.next_body ? &parsed.next_body : nullptr);
}

// The document's metadata, its blocks in doc.blocks or, with a sink, handed
// to the sink.
core::Status read_into(std::string_view input, const core::ReaderOptions& options, Budgets& budgets,
                       ast::Document& doc, const core::BlockSink* sink) {
  std::string storage;
  std::string_view text = input;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Tabs and carriage returns are normalised line by line by the block
  // parser as it splits the text, so that a few of them do not cost a copy
  // of the whole text, nor the text a pass of its own. A YAML block is read
  // from the raw text when it ends before the first of them (its lines are
  // then the same either way); other metadata, or a block that does not, is
  // read from a normalised copy as the body is.
  bool raw = true;
  const std::string_view source = text;
  std::optional<frontmatter::FrontMatter> front;
  if (may_hold_front_matter(text, options.extensions)) {
    bool read = false;
    if (!options.extensions.contains(core::extensions::Extension::mmd_title_block)) {
      // Most texts with a YAML block hold no tab or carriage return before
      // its end: only that stretch is scanned, not the whole input.
      Budgets trial = budgets;
      auto found = frontmatter::extract(text, options, trial);
      std::size_t body = text.size() + 1;
      if (found.ok() && found->has_value() && (*found)->body.data() != nullptr)
        body = static_cast<std::size_t>((*found)->body.data() - text.data());
      if ((body <= text.size() && first_tab_or_cr(text.substr(0, body)) == body) || !has_tab_or_cr(text)) {
        if (!found.ok()) return std::move(found).error();
        budgets = trial;
        front = std::move(*found);
        read = true;
      } else {
        raw = false;
      }
    } else {
      raw = !has_tab_or_cr(text);
    }
    if (!read) {
      if (!raw) {
        // The mark is gone already: a second one at the start is text.
        storage = cursor::normalized_text(text);
        text = storage;
      }
      auto found = frontmatter::extract(text, options, budgets);
      if (!found.ok()) return std::move(found).error();
      front = std::move(*found);
    }
  }
  if (front) {
    doc.meta = std::move(front->meta);
    text = front->body;
  }
  if (!raw) {
    // The metadata was read from a normalised copy; the body is read from
    // its own lines of the input, so that its code keeps its tabs.
    if (auto body = unnormalized_suffix(source, storage, text)) {
      text = *body;
      raw = true;
    }
  }
  doc.blocks = read_blocks(text, options, options.greedy_paragraphs, false, budgets, sink, raw);
  return {};
}

}  // namespace

core::Result<ast::Document> CommonmarkReader::read(std::string_view input,
                                                   const core::ReaderOptions& options) const {
  Budgets budgets = Budgets::for_input(input.size());
  return read_markdown(input, options, budgets);
}

std::optional<core::Result<ast::MetaMap>> CommonmarkReader::read_each(std::string_view input,
                                                                      const core::ReaderOptions& options,
                                                                      core::BlockSink sink) const {
  Budgets budgets = Budgets::for_input(input.size());
  ast::Document doc;
  if (auto s = read_into(input, options, budgets, doc, &sink); !s) return core::Result<ast::MetaMap>(std::move(s).error());
  return core::Result<ast::MetaMap>(std::move(doc.meta));
}

core::Result<ast::Document> read_markdown(std::string_view input, const core::ReaderOptions& options,
                                          Budgets& budgets) {
  ast::Document doc;
  if (auto s = read_into(input, options, budgets, doc, nullptr); !s) return std::move(s).error();
  return doc;
}

ast::Blocks parse_meta_blocks(std::string_view text, const core::ReaderOptions& options, bool greedy,
                              Budgets& budgets) {
  std::string storage;
  return read_blocks(normalized(text, storage), options, greedy, false, budgets);
}

ast::Blocks parse_table_cell(std::string_view text, bool plain, const core::ReaderOptions& options, bool greedy,
                             Budgets& budgets) {
  if (text.empty()) return {};
  std::string storage;
  return read_blocks(normalized(text, storage), options, greedy, plain, budgets);
}

}  // namespace velorin::readers::commonmark
