#include "readers/commonmark/inline/node.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::readers::commonmark::inlines {

std::string delimiter_text(const Delim& d) {
  std::string out;
  if (d.image) out += '!';
  std::string_view unit;
  if (d.ch == '"') unit = "\u201C";
  else if (d.ch == '\'') unit = "\u2019";
  else unit = std::string_view(&d.ch, 1);
  out.reserve(out.size() + unit.size() * d.count);
  for (std::uint32_t k = 0; k < d.count; ++k) out += unit;
  return out;
}

namespace {

// The set bits of a 16-bit mask. Without a population count instruction
// in the target, __builtin_popcount is a library call.
inline std::size_t bits16(unsigned m) {
  m -= (m >> 1) & 0x5555u;
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return (m + (m >> 8)) & 0x1Fu;
}

// The spaces of the text, sixteen bytes a step.
std::size_t count_spaces(std::string_view text) {
  std::size_t count = 0, i = 0;
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    // Each match is -1 in its byte: up to 255 steps subtract them into
    // sixteen byte counters, summed once at the end (no mask to count per step).
    __m128i counts = zero;
    for (const std::size_t stop = std::min(n - 15, i + 255 * 16); i < stop; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, space));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  if (i < n && n >= 16) {
    // The rest from the last sixteen bytes, less those already counted.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) >> (i - (n - 16));
    return count + bits16(m);
  }
#endif
  for (; i < n; ++i) count += text[i] == ' ';
  return count;
}

// A bound on the inlines `push_text_inlines` makes of `text`: each run of
// spaces and each run of other characters makes one. With r runs of spaces
// there are r + 1 runs of words, less one for a space at either end, and r
// is at most the count of spaces: the bound is exact for text whose spaces
// are single. An exact bound matters: the tree trims a list with room to
// spare, which copies it.
std::size_t piece_bound(std::string_view text) {
  if (text.empty()) return 0;
  return 2 * count_spaces(text) + 1 - (text.front() == ' ') - (text.back() == ' ');
}

// The first space at or after `from`, or the end. Words are short: sixteen
// bytes compared at once, without a library call per word.
inline std::size_t word_end(std::string_view text, std::size_t from) {
  const std::size_t n = text.size();
  std::size_t j = from;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  for (; j + 16 <= n; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))))
      return j + static_cast<std::size_t>(__builtin_ctz(m));
  }
  // The last word of most texts ends in their last sixteen bytes: those
  // are read at once, overlapping the ones already seen.
  if (j < n && n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) >> (j - (n - 16));
    return m ? j + static_cast<std::size_t>(__builtin_ctz(m)) : n;
  }
#endif
  while (j < n && text[j] != ' ') ++j;
  return j;
}

}  // namespace

void push_text_inlines(ast::Inlines& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      while (i < text.size() && text[i] == ' ') ++i;
      out.emplace_back(ast::Inline::Space{});
      continue;
    }
    const std::size_t j = word_end(text, i + 1);
    const std::size_t n = j - i;
    if (n <= ast::Text::kInline) {
      // Written in place: a word made first and moved in would be stored
      // in pieces and read back whole, which stalls on each word.
      ast::Text& word = out.emplace_back().as<ast::Inline::Str>().text;
      if (text.size() - i >= ast::Text::kInline) word.set_short(text.data() + i, n);
      else word.set_short_exact(text.data() + i, n);
    } else {
      out.emplace_back(ast::Inline::Str{ast::Text(text.substr(i, n))});
    }
    i = j;
  }
}

ast::Inlines text_inlines(std::string_view text) {
  ast::Inlines out;
  out.reserve(piece_bound(text));
  push_text_inlines(out, text);
  return out;
}

std::size_t Collapser::bound(const Node& n) {
  if (const auto* t = std::get_if<TextNode>(&n)) return piece_bound(t->view());
  return std::holds_alternative<TakenNode>(n) ? 0 : 1;
}

[[gnu::always_inline]] inline void Collapser::flush() {
  if (!buffer_.empty()) {
    push_text_inlines(out_, buffer_);
    buffer_.clear();
  } else if (!pending_.empty()) {
    push_text_inlines(out_, pending_);
  }
  pending_ = {};
}

// Moves the pending text, if any, into the buffer and appends `t`.
[[gnu::always_inline]] inline void Collapser::join(std::string_view t) {
  if (!pending_.empty()) buffer_.assign(pending_);
  pending_ = {};
  buffer_ += t;
}

void Collapser::finish() { flush(); }

void Collapser::add(Node& n) { add_inline(n); }

[[gnu::always_inline]] inline void Collapser::add_inline(Node& n) {
  switch (n.index()) {
    case 0:  // finished inline
      flush();
      out_.push_back(std::move(*std::get_if<ast::Inline>(&n)));
      break;
    case 1: {
      const std::string_view t = std::get_if<TextNode>(&n)->view();
      if (buffer_.empty() && pending_.empty()) pending_ = t;
      else join(t);
      break;
    }
    case 2:
      flush();
      out_.emplace_back(ast::Inline::SoftBreak{});
      break;
    case 3:
      flush();
      out_.emplace_back(ast::Inline::LineBreak{});
      break;
    case 4:
      break;
    case 5:
      join(delimiter_text(*std::get_if<Delim>(&n)));
      break;
  }
}

ast::Inlines collapse_range(Nodes& nodes, std::size_t from, std::size_t to) {
  // Room for every inline up front: a bound on the pieces of each text node
  // apart (merging neighbours only joins pieces) spares the output the
  // moves of its regrowth.
  std::size_t bound = 0;
  for (std::size_t k = from; k < to; ++k) bound += Collapser::bound(nodes[k]);
  ast::Inlines out;
  out.reserve(bound);
  Collapser c(out);
  for (std::size_t k = from; k < to; ++k) c.add_inline(nodes[k]);
  c.finish();
  return out;
}

ast::Inlines collapse(Nodes&& nodes) { return collapse_range(nodes, 0, nodes.size()); }

}  // namespace velorin::readers::commonmark::inlines
