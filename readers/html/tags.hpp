// The tag names the tree builder and the converter tell apart, as small
// numbers: a tag's name is looked up once, when the tree is built, and
// every later test of an element's kind compares a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velorin::readers::html::tags {

#define VELORIN_HTML_TAGS(X)                                                                                      \
  X(a) X(abbr) X(address) X(area) X(article) X(aside) X(audio) X(b) X(base) X(bdo) X(blockquote) X(body) X(br)   \
  X(button) X(canvas) X(caption) X(center) X(code) X(col) X(colgroup) X(dd) X(del) X(details) X(dfn) X(dir)      \
  X(div) X(dl) X(dt) X(em) X(embed) X(fieldset) X(figcaption) X(figure) X(footer) X(form) X(h1) X(h2) X(h3)      \
  X(h4) X(h5) X(h6) X(head) X(header) X(hgroup) X(hr) X(html) X(i) X(iframe) X(img) X(input) X(ins) X(kbd)      \
  X(li) X(link) X(main) X(map) X(mark) X(math) X(menu) X(meta) X(nav) X(noscript) X(object) X(ol) X(option)     \
  X(output) X(p) X(param) X(pre) X(progress) X(q) X(s) X(samp) X(script) X(section) X(small) X(source) X(span)  \
  X(strike) X(strong) X(style) X(sub) X(summary) X(sup) X(svg) X(table) X(tbody) X(td) X(template_)             \
  X(textarea) X(tfoot) X(th) X(thead) X(title) X(tr) X(track) X(tt) X(u) X(ul) X(var) X(video) X(wbr)

// `other` is every name not listed; `template_` stands for "template".
enum class Tag : std::uint8_t {
  other,
#define VELORIN_HTML_TAG_ENUM(n) n,
  VELORIN_HTML_TAGS(VELORIN_HTML_TAG_ENUM)
#undef VELORIN_HTML_TAG_ENUM
      count
};

constexpr std::size_t kCount = static_cast<std::size_t>(Tag::count);

inline constexpr std::array<std::string_view, kCount> kNames = [] {
  std::array<std::string_view, kCount> names{};
  std::size_t i = 1;
#define VELORIN_HTML_TAG_NAME(n) names[i++] = std::string_view(#n).substr(0, std::string_view(#n).find('_'));
  VELORIN_HTML_TAGS(VELORIN_HTML_TAG_NAME)
#undef VELORIN_HTML_TAG_NAME
  return names;
}();

constexpr std::string_view name(Tag t) { return kNames[static_cast<std::size_t>(t)]; }

namespace detail {

// The bytes of a name of up to eight bytes, as one number.
constexpr std::uint64_t pack(std::string_view n) {
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < n.size(); ++i) k |= std::uint64_t{static_cast<unsigned char>(n[i])} << (8 * i);
  return k;
}

constexpr std::size_t kSlots = 512;
constexpr std::size_t slot(std::uint64_t key) { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 55); }

struct Entry {
  std::uint64_t key = 0;
  std::uint8_t size = 0;
  Tag tag = Tag::other;
};

// Open addressing over the names of up to eight bytes; the two longer
// names are told apart by their length.
inline constexpr std::array<Entry, kSlots> kTable = [] {
  std::array<Entry, kSlots> t{};
  for (std::size_t i = 1; i < kCount; ++i) {
    std::string_view n = kNames[i];
    if (n.size() > 8) continue;
    std::uint64_t k = pack(n);
    std::size_t s = slot(k);
    while (t[s].size != 0) s = (s + 1) % kSlots;
    t[s] = Entry{k, static_cast<std::uint8_t>(n.size()), static_cast<Tag>(i)};
  }
  return t;
}();

}  // namespace detail

// The tag of a lower-cased name.
constexpr Tag of(std::string_view n) {
  if (n.size() > 8) {
    if (n == "blockquote") return Tag::blockquote;
    if (n == "figcaption") return Tag::figcaption;
    return Tag::other;
  }
  if (n.empty()) return Tag::other;
  const std::uint64_t k = detail::pack(n);
  for (std::size_t s = detail::slot(k);; s = (s + 1) % detail::kSlots) {
    const detail::Entry& e = detail::kTable[s];
    if (e.size == 0) return Tag::other;
    if (e.key == k && e.size == n.size()) return e.tag;
  }
}

// Every listed name finds its own tag.
static_assert([] {
  for (std::size_t i = 1; i < kCount; ++i)
    if (of(kNames[i]) != static_cast<Tag>(i)) return false;
  return of("template") == Tag::template_ && of("x") == Tag::other && of("tables") == Tag::other;
}());

}  // namespace velorin::readers::html::tags
