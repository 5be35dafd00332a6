// Entries of the HTML renderer and the two HTML writers.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/container/xml.hpp"
#include "ast/unicode.hpp"
#include "writers/html/html.hpp"
#include "writers/html/internal.hpp"

namespace velorin::writers::html {

using namespace std::string_view_literals;
using ast::Block;
using ast::Inline;

namespace {

std::string render_state(State& state, const ast::Blocks& blocks, core::WrapMode wrap, std::uint64_t columns) {
  // The marked text is written into the page and filled where it stands:
  // the fill never lengthens it, so the page is never held twice.
  std::string page;
  {
    Out out(page);
    state.blocks(out, blocks);
    if (!state.notes.empty() && state.take_ids_written()) state.read_ids(out.view(), true);
    state.push_footnote_section(out);
  }
  fill(page, wrap, columns);
  core::trim_trailing_line_feeds(page);
  return page;
}

}  // namespace

std::string render_with_flavor(const ast::Blocks& blocks, Flavor flavor, core::WrapMode wrap, std::uint64_t columns,
                               bool katex, std::shared_ptr<hl::Highlighter> highlighter) {
  State state(flavor, std::move(highlighter), katex);
  state.reserve_note_ids(blocks);
  return render_state(state, blocks, wrap, columns);
}

std::string render_meta_with_flavor(const ast::Blocks& blocks, Flavor flavor, const core::WriterOptions& options) {
  State state(flavor, options.highlight.highlighter, options.math.is_katex());
  state.quote_text = true;
  std::string text = render_state(state, blocks, options.wrap, options.columns_or_default());
  return flavor == Flavor::Html4 ? strip_xml_invalid(std::move(text)) : text;
}

std::string render_inline_line(const ast::Inlines& inlines) {
  State state(Flavor::Html5, nullptr, false);
  std::string marked;
  state.inlines(marked, inlines);
  for (char& c : marked)
    if (c == MARK_SPACE || c == MARK_SOFT_BREAK) c = ' ';
  return restore(std::move(marked));
}

std::string render_epub_inlines(const ast::Inlines& inlines, std::uint8_t version) {
  State state(static_cast<Flavor>(4 - (version ? 1 : 0)), nullptr, false);
  std::string marked;
  state.inlines(marked, inlines);
  fill(marked, core::WrapMode::None, 72);
  return strip_xml_invalid(std::move(marked));
}

std::string strip_xml_invalid(std::string text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Fast scan: only control bytes and the encodings of U+FFFE/U+FFFF (and
  // malformed bytes) can fail.
  for (; i < n; ++i) {
#if defined(__SSE2__)
    // Sixteen bytes at a time past printable ASCII, tabs and line ends.
    while (i + 16 <= n) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      // As signed bytes, those below 0x20 include every byte from 0x80.
      const __m128i low = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
      const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')),
                                                      _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
      if (const int m = _mm_movemask_epi8(_mm_andnot_si128(space, low))) {
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
        break;
      }
      i += 16;
    }
    if (i == n) break;
#endif
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') break;
    if (b >= 0x80) {
      std::size_t j = i;
      char32_t c = unicode::decode_utf8(text, j);
      if (!core::container::xml::is_xml_char(c) || (c == unicode::kReplacement && text.compare(i, 3, "\xEF\xBF\xBD") != 0))
        break;
      i = j - 1;
    }
  }
  if (i == n) return text;
  std::string out;
  out.reserve(n);
  out.append(text, 0, i);
  while (i < n) {
    std::size_t start = i;
    char32_t c = unicode::decode_utf8(text, i);
    bool genuine = c != unicode::kReplacement || text.compare(start, 3, "\xEF\xBF\xBD") == 0;
    if (genuine && core::container::xml::is_xml_char(c)) out.append(text, start, i - start);
  }
  return out;
}

std::string fill_slides(std::string_view marked, core::WrapMode wrap, std::uint64_t columns) {
  std::string out(marked);
  fill(out, wrap, columns);
  core::trim_trailing_line_feeds(out);
  return out;
}

namespace {

// The body of a document; on a page its notes follow those of the title
// block.
std::string render_document(const ast::Document& document, Flavor flavor, const core::WriterOptions& options) {
  State state(flavor, options.highlight.highlighter, options.math.is_katex());
  state.reserve_note_ids(document.blocks);
  if (renders_page(options)) adopt_page_meta_notes(state, document.meta, document.blocks, flavor, options);
  return render_state(state, document.blocks, options.wrap, options.columns_or_default());
}

// A list still being walked for notes, from `next` on: inlines or blocks.
struct NoteFrame {
  ast::Inlines* inlines = nullptr;
  ast::Blocks* blocks = nullptr;
  std::size_t next = 0;
  bool in_link = false;
};

// Calls found(note, in_link) for every note of the lists on `stack`, in
// the order they are written, without recursion. A note's own text is not
// entered (the renderer numbers the notes inside it), nor an image's
// description (written as plain text, without notes).
template <class F>
void each_note(std::vector<NoteFrame>& stack, F&& found) {
  std::vector<NoteFrame> children;
  auto inl = [&](ast::Inlines& list, bool in_link) { children.push_back({&list, nullptr, 0, in_link}); };
  auto blk = [&](ast::Blocks& list, bool in_link) { children.push_back({nullptr, &list, 0, in_link}); };
  auto rows = [&](std::vector<ast::Row>& rs, bool in_link) {
    for (ast::Row& r : rs)
      for (ast::Cell& c : r.cells) blk(c.content, in_link);
  };
  while (!stack.empty()) {
    NoteFrame& top = stack.back();
    const bool in_link = top.in_link;
    children.clear();
    if (top.inlines) {
      if (top.next == top.inlines->size()) {
        stack.pop_back();
        continue;
      }
      ast::Inline& x = (*top.inlines)[top.next++];
      if (x.is<Inline::Note>()) {
        found(x, in_link);
        continue;
      }
      if (x.is<Inline::Image>()) continue;
      const bool link = x.is<Inline::Link>();
      ast::visit(
          [&](auto& payload) {
            if constexpr (requires { { payload.content } -> std::same_as<ast::Inlines&>; })
              inl(payload.content, in_link || link);
          },
          x);
    } else {
      if (top.next == top.blocks->size()) {
        stack.pop_back();
        continue;
      }
      ast::Block& b = (*top.blocks)[top.next++];
      ast::visit(
          [&]<class S>(S& payload) {
            if constexpr (std::is_same_v<S, Block::LineBlock>) {
              for (ast::Inlines& line : payload.lines) inl(line, in_link);
            } else if constexpr (std::is_same_v<S, Block::OrderedList> || std::is_same_v<S, Block::BulletList>) {
              for (ast::Blocks& item : payload.items) blk(item, in_link);
            } else if constexpr (std::is_same_v<S, Block::DefinitionList>) {
              for (ast::DefinitionItem& item : payload.items) {
                inl(item.term, in_link);
                for (ast::Blocks& d : item.definitions) blk(d, in_link);
              }
            } else if constexpr (std::is_same_v<S, Block::Table>) {
              ast::Table& t = *payload.table;
              blk(t.caption.long_caption, in_link);
              rows(t.head.rows, in_link);
              for (ast::TableBody& body : t.bodies) {
                rows(body.head, in_link);
                rows(body.body, in_link);
              }
              rows(t.foot.rows, in_link);
            } else if constexpr (std::is_same_v<S, Block::Figure>) {
              blk(payload.content, in_link);
              blk(payload.caption->long_caption, in_link);
            } else if constexpr (requires { { payload.content } -> std::same_as<ast::Inlines&>; }) {
              inl(payload.content, in_link);
            } else if constexpr (requires { { payload.content } -> std::same_as<ast::Blocks&>; }) {
              blk(payload.content, in_link);
            }
          },
          b);
    }
    // `top` may move as the children are pushed: the first child goes last,
    // to be walked first.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

// The metadata a page shows above its body, in the order it shows it.
constexpr std::string_view kPageKeys[] = {"title", "subtitle", "author", "date", "abstract"};
constexpr std::string_view kSlideKeys[] = {"title", "subtitle", "author", "institute", "date"};
std::span<const std::string_view> shown_keys(Flavor flavor) {
  return flavor == Flavor::Slides ? std::span(kSlideKeys) : std::span(kPageKeys);
}
// The metadata the head writes into attribute values.
constexpr std::string_view kAttributeKeys[] = {"keywords", "description"};

// Whether the page shows its title block: every page template writes it
// only when the title is not empty.
bool shows_title(const ast::MetaMap& meta) {
  const ast::MetaValue* t = meta.find("title");
  if (!t) return false;
  if (auto* s = t->get_if<ast::MetaValue::MetaString>()) return !s->text.empty();
  if (auto* i = t->get_if<ast::MetaValue::MetaInlines>()) return !i->content.empty();
  if (auto* b = t->get_if<ast::MetaValue::MetaBlocks>()) return !b->content.empty();
  if (auto* l = t->get_if<ast::MetaValue::MetaList>()) return !l->items.empty();
  if (auto* f = t->get_if<ast::MetaValue::MetaBool>()) return f->value;
  return true;
}

// The inline and block lists of a metadata value, in order, without
// recursion.
void meta_lists(ast::MetaValue& value, std::vector<NoteFrame>& out) {
  std::vector<ast::MetaValue*> pending{&value};
  while (!pending.empty()) {
    ast::MetaValue& v = *pending.back();
    pending.pop_back();
    if (auto* i = v.get_if<ast::MetaValue::MetaInlines>()) {
      out.push_back({&i->content, nullptr, 0, false});
    } else if (auto* b = v.get_if<ast::MetaValue::MetaBlocks>()) {
      out.push_back({nullptr, &b->content, 0, false});
    } else if (auto* l = v.get_if<ast::MetaValue::MetaList>()) {
      for (auto it = l->items.rbegin(); it != l->items.rend(); ++it) pending.push_back(&*it);
    } else if (auto* m = v.get_if<ast::MetaValue::MetaMap>()) {
      const std::size_t at = pending.size();
      for (auto& [key, item] : m->map) pending.push_back(&item);
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
    }
  }
}

// Calls found(note, in_link) for every note of the values of `keys`, in
// their order.
template <class F>
void each_meta_note(ast::MetaMap& meta, std::span<const std::string_view> keys, F&& found) {
  std::vector<NoteFrame> lists;
  for (std::string_view key : keys)
    if (ast::MetaValue* v = meta.find(key)) meta_lists(*v, lists);
  std::vector<NoteFrame> stack;
  for (const NoteFrame& list : lists) {
    stack.assign(1, list);
    each_note(stack, found);
  }
}

// The identifiers of the values the title block shows; `now` for values
// that do not outlive the notes.
void reserve_meta_note_ids(State& state, ast::MetaMap& meta, Flavor flavor, bool now) {
  std::vector<NoteFrame> lists;
  for (std::string_view key : shown_keys(flavor))
    if (ast::MetaValue* v = meta.find(key)) meta_lists(*v, lists);
  for (const NoteFrame& list : lists) {
    if (list.inlines) now ? state.reserve_note_ids_now(*list.inlines) : state.reserve_note_ids(*list.inlines);
    else now ? state.reserve_note_ids_now(*list.blocks) : state.reserve_note_ids(*list.blocks);
  }
}

}  // namespace

std::vector<std::string> take_page_meta_notes(ast::MetaMap& meta, const ast::Blocks& body, Flavor flavor,
                                              const core::WriterOptions& options) {
  // The page writes these into attribute values, where a note's markup
  // would end the attribute: they lose their notes, as the title element
  // and the author and date elements of the head do.
  each_meta_note(meta, kAttributeKeys, [](ast::Inline& note, bool) { note = Inline::str(ast::Text()); });
  if (!shows_title(meta)) return {};
  State state(flavor, options.highlight.highlighter, options.math.is_katex());
  state.reserve_note_ids(body);
  reserve_meta_note_ids(state, meta, flavor, false);
  each_meta_note(meta, shown_keys(flavor), [&](ast::Inline& note, bool in_link) {
    std::string ref;
    {
      Out out(ref);
      state.note_reference(out, note.as<Inline::Note>().content, in_link);
    }
    // The reference holds tags and its number only: its marked spaces are
    // its one kind of mark.
    std::replace(ref.begin(), ref.end(), MARK_SPACE, ' ');
    note = Inline::raw_inline(ast::Format("html"), ast::Text(ref));
  });
  return std::move(state.notes);
}

void adopt_page_meta_notes(State& state, const ast::MetaMap& meta, const ast::Blocks& body, Flavor flavor,
                           const core::WriterOptions& options) {
  if (!shows_title(meta)) return;
  // Only the values the title block shows are copied.
  ast::MetaMap shown;
  for (std::string_view key : shown_keys(flavor))
    if (const ast::MetaValue* v = meta.find(key)) shown.insert(ast::Text(key), *v);
  reserve_meta_note_ids(state, shown, flavor, true);
  state.adopt_notes(take_page_meta_notes(shown, body, flavor, options));
  // The title block's own text, its notes now references, as the page
  // shows it: raw HTML there may hold an identifier.
  std::vector<NoteFrame> lists;
  for (std::string_view key : shown_keys(flavor))
    if (ast::MetaValue* v = shown.find(key)) meta_lists(*v, lists);
  for (const NoteFrame& list : lists) {
    ast::Blocks blocks;
    if (list.inlines) blocks.push_back(ast::Block::plain(*list.inlines));
    state.read_ids_apart(render_meta_with_flavor(list.inlines ? blocks : *list.blocks, flavor, options));
  }
}

core::Result<std::string> HtmlWriter::write(const ast::Document& document, const core::WriterOptions& options) const {
  return render_document(document, Flavor::Html5, options);
}

core::Result<std::string> Html4Writer::write(const ast::Document& document, const core::WriterOptions& options) const {
  // XHTML is XML: characters XML 1.0 cannot carry (control characters from
  // the input) would make the whole page ill-formed, so they are dropped.
  return strip_xml_invalid(render_document(document, Flavor::Html4, options));
}

}  // namespace velorin::writers::html

namespace velorin::writers::html {

std::string SlideRenderer::section_open(const ast::Attr& attr, const std::vector<std::string>& extra_classes) {
  state.watch_attr(attr);
  std::vector<ast::Text> classes;
  classes.reserve(extra_classes.size() + attr.classes.size());
  for (const auto& c : extra_classes) classes.emplace_back(c);
  for (const auto& c : attr.classes) classes.push_back(c);
  std::string text = "<section";
  Out out(text);
  render_id_into(out, attr.identifier);
  render_class_into(out, classes);
  render_keyvals_into(out, attr.attributes, Flavor::Slides);
  out.push_back('>');
  return std::string(out.view());
}

std::string SlideRenderer::title(std::int32_t level, const ast::Attr& attr, const ast::Inlines& inlines) {
  const char digit = static_cast<char>('0' + std::clamp<std::int32_t>(level, 1, 6));
  state.watch_attr(attr);
  std::string text = "<h";
  Out out(text);
  out.push_back(digit);
  render_class_into(out, attr.classes);
  render_keyvals_into(out, attr.attributes, Flavor::Slides);
  out.push_back('>');
  state.inlines(out, inlines);
  out.append("</h"sv);
  out.push_back(digit);
  out.push_back('>');
  return std::string(out.view());
}

std::optional<std::string> SlideRenderer::footnote_section() {
  std::string out;
  {
    Out o(out);
    state.push_footnote_section(o);
  }
  std::size_t lead = out.find_first_not_of('\n');
  if (lead == std::string::npos) return std::nullopt;
  out.erase(0, lead);
  return out;
}

}  // namespace velorin::writers::html
