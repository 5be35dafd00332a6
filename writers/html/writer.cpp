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

namespace {

std::string render_state(State& state, const ast::Blocks& blocks, core::WrapMode wrap, std::uint64_t columns) {
  // The marked text is written into the page and filled where it stands:
  // the fill never lengthens it, so the page is never held twice.
  std::string page;
  {
    Out out(page);
    state.blocks(out, blocks);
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

core::Result<std::string> HtmlWriter::write(const ast::Document& document, const core::WriterOptions& options) const {
  return render_with_flavor(document.blocks, Flavor::Html5, options.wrap, options.columns_or_default(),
                            options.math.is_katex(), options.highlight.highlighter);
}

core::Result<std::string> Html4Writer::write(const ast::Document& document, const core::WriterOptions& options) const {
  // XHTML is XML: characters XML 1.0 cannot carry (control characters from
  // the input) would make the whole page ill-formed, so they are dropped.
  return strip_xml_invalid(render_with_flavor(document.blocks, Flavor::Html4, options.wrap,
                                              options.columns_or_default(), options.math.is_katex(),
                                              options.highlight.highlighter));
}

}  // namespace velorin::writers::html

namespace velorin::writers::html {

std::string SlideRenderer::section_open(const ast::Attr& attr, const std::vector<std::string>& extra_classes) const {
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

std::optional<std::string> SlideRenderer::footnote_section() const {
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
