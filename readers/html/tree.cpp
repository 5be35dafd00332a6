#include "readers/html/tree.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "readers/common/depth.hpp"
#include "readers/common/white_space.hpp"
#include "readers/html/scanner.hpp"

namespace velorin::readers::html::tree {
namespace {


// What the tree builder needs to know of a tag name, learnt once per tag.
enum Flag : std::uint32_t {
  kClosesP = 1u << 0,   // a start tag that ends an open paragraph
  kVoid = 1u << 1,      // a void element
  kHead = 1u << 2,      // may stand in a head
  kList = 1u << 3,      // ul, ol, menu, dl: holds items of its own
  kTable = 1u << 4,
  kItem = 1u << 5,      // li
  kTerm = 1u << 6,      // dt, dd
  kCell = 1u << 7,      // td, th
  kRow = 1u << 8,       // tr
  kSection = 1u << 9,   // thead, tbody, tfoot
  kAnchor = 1u << 10,   // a
  kOption = 1u << 11,
  kPara = 1u << 12,     // p
  kHeading = 1u << 13,  // h1 to h6
  kFormat = 1u << 14,   // b, i, em, code...: a browser carries it on past a block that ends its paragraph
  // object, applet, marquee, template, foreignObject: a boundary that a
  // block inside does not look past for a paragraph or heading to end.
  kBoundary = 1u << 15,
  kButton = 1u << 16,   // the same for a paragraph only
  kForeign = 1u << 17,  // svg, math: a link inside nests in the link around it
  kTablePart = 1u << 18,  // caption, colgroup, col: a table's own, never put before it
  kHeadElement = 1u << 19,  // head: known by its flag where text and tags may end it
  kColumnGroup = 1u << 20,  // colgroup: holds columns only
  // xmp, iframe, noembed, noframes, plaintext: browsers show
  // their content as raw text, a NUL in it as the replacement character.
  kRawText = 1u << 21,
  // Never a tag's own: set on a noscript opened in the head, which a
  // browser reads as head matter only until text or a body tag comes.
  kHeadNoscript = 1u << 22,
};

// Looked up by length first, then by name: every tag of a page comes here,
// most of them settled by one or two comparisons.
std::uint32_t tag_flags(std::string_view n) {
  // Inlined, so that each comparison is with a name of known length.
  auto is = [&](std::string_view name) __attribute__((always_inline)) { return same_name(n, name); };
  switch (n.size()) {
    case 1:
      switch (n[0]) {
        case 'a': return kAnchor | kFormat;
        case 'p': return kClosesP | kPara;
        case 'b': case 'i': case 's': case 'u': return kFormat;
        default: return 0;
      }
    case 2:
      if (n[0] == 'h' && n[1] >= '1' && n[1] <= '6') return kClosesP | kHeading;
      switch (n[0]) {
        case 'b': return n[1] == 'r' ? std::uint32_t{kVoid} : 0;
        case 'e': return n[1] == 'm' ? std::uint32_t{kFormat} : 0;
        case 'd':
          if (n[1] == 'd' || n[1] == 't') return kTerm;
          return n[1] == 'l' ? std::uint32_t{kClosesP | kList} : 0;
        case 'h': return n[1] == 'r' ? std::uint32_t{kClosesP | kVoid} : 0;
        case 'l': return n[1] == 'i' ? std::uint32_t{kItem} : 0;
        case 'o': return n[1] == 'l' ? std::uint32_t{kClosesP | kList} : 0;
        case 't':
          if (n[1] == 'd' || n[1] == 'h') return kCell;
          if (n[1] == 't') return kFormat;
          return n[1] == 'r' ? std::uint32_t{kRow} : 0;
        case 'u': return n[1] == 'l' ? std::uint32_t{kClosesP | kList} : 0;
        default: return 0;
      }
    case 3:
      if (is("div") || is("nav") || is("pre")) return kClosesP;
      if (is("dir")) return kClosesP | kList;
      if (is("img") || is("wbr")) return kVoid;
      if (is("col")) return kVoid | kTablePart;
      if (is("big")) return kFormat;
      if (is("svg")) return kForeign;
      if (is("xmp")) return kRawText;
      return 0;
    case 4:
      if (is("form") || is("main")) return kClosesP;
      if (is("area")) return kVoid;
      if (is("base") || is("link") || is("meta")) return kVoid | kHead;
      if (is("menu")) return kClosesP | kList;
      if (is("code") || is("font") || is("nobr")) return kFormat;
      if (is("math")) return kForeign;
      if (is("head")) return kHeadElement;
      return 0;
    case 5:
      if (is("table")) return kClosesP | kTable;
      if (is("tbody") || is("thead") || is("tfoot")) return kSection;
      if (is("aside")) return kClosesP;
      if (is("embed") || is("input") || is("param") || is("track")) return kVoid;
      if (is("style") || is("title")) return kHead;
      if (is("small")) return kFormat;
      return 0;
    case 6:
      if (is("footer") || is("figure") || is("header") || is("center") || is("dialog") || is("hgroup"))
        return kClosesP;
      if (is("option")) return kOption;
      if (is("object") || is("applet")) return kBoundary;
      if (is("button")) return kButton;
      if (is("script")) return kHead;
      if (is("source")) return kVoid;
      if (is("strong") || is("strike")) return kFormat;
      if (is("iframe")) return kRawText;
      return 0;
    case 7:
      if (is("address") || is("article") || is("details") || is("section") || is("summary")) return kClosesP;
      if (is("marquee")) return kBoundary;
      if (is("caption")) return kTablePart;
      if (is("noembed")) return kRawText;
      return 0;
    case 8:
      if (is("fieldset")) return kClosesP;
      if (is("noscript")) return kHead;
      if (is("noframes")) return kRawText;
      if (is("template")) return kHead | kBoundary;
      if (is("colgroup")) return kTablePart | kColumnGroup;
      return 0;
    case 9:
      return is("plaintext") ? std::uint32_t{kRawText} : 0;
    case 10:
      if (is("blockquote") || is("figcaption")) return kClosesP;
      return 0;
    case 13:
      return is("foreignobject") ? std::uint32_t{kBoundary} : 0;
    default:
      return 0;
  }
}

// What encloses an element: a page, a drawing or a formula.
enum class Within : std::uint8_t { Page, Drawing, Formula };

// The flags of an element met in a drawing or formula, which are not those
// of the page's element of that name. A description, a title, a foreign
// object, a formula's text or its annotation holds content of its own, and
// end tags from outside do not reach into it, as in browsers. A drawing
// starts in an annotation only (`parent`); anywhere else in a formula, as a
// formula anywhere in a drawing, the name is the enclosing one's own
// element, as are an object or a marquee.
std::uint32_t foreign_flags(std::string_view n, Within within, std::string_view parent) {
  if (within == Within::Drawing)
    return n == "desc" || n == "title" || n == "foreignobject" ? std::uint32_t{kBoundary} : 0;
  if (n == "mi" || n == "mo" || n == "mn" || n == "ms" || n == "mtext" || n == "annotation-xml") return kBoundary;
  return n == "svg" && parent == "annotation-xml" ? std::uint32_t{kForeign} : 0;
}

// A tag of the page's own that a drawing or formula cannot hold: met in
// one, it ends what is open there, as browsers read it.
bool breaks_out(std::string_view n, std::span<const Attribute> attributes) {
  static constexpr std::string_view kNames[] = {
      "b",  "big", "blockquote", "body", "br",   "center", "code", "dd",  "div",    "dl",     "dt",     "em",
      "embed", "h1", "h2",  "h3",   "h4",     "h5",   "h6",  "head",   "hr",     "i",      "img",  "li",
      "listing", "menu", "meta", "nobr", "ol",   "p",      "pre",  "ruby", "s",     "small", "span",   "strong",
      "strike", "sub",  "sup",  "table", "tt",  "u",      "ul",   "var"};
  for (std::string_view k : kNames)
    if (n == k) return true;
  if (n != "font") return false;
  for (const auto& [k, v] : attributes)
    if (k == "color" || k == "face" || k == "size") return true;
  return false;
}

// Whether an attribute value, in any case, is `lower`.
bool value_is(std::string_view v, std::string_view lower) {
  return std::equal(v.begin(), v.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return tokenize::scan::ascii_lower(a) == b; });
}

// An annotation holds a page's markup only when its encoding says so;
// otherwise what it holds is still the formula's.
bool holds_page(std::string_view name, std::span<const Attribute> attributes) {
  if (name != "annotation-xml") return true;
  for (const auto& [k, v] : attributes)
    if (k == "encoding") return value_is(v, "text/html") || value_is(v, "application/xhtml+xml");
  return false;
}

// The flags of the open elements that a start tag with the flags `tag`
// ends. A list item or a term starts a block of its own, so it ends a
// paragraph left open before it, rather than nesting inside it; a heading
// left open ends where the next one starts. Learnt once per start tag, then
// tested against each open element by one mask.
std::uint32_t ends_open(std::uint32_t tag) {
  if (tag & kAnchor) return kAnchor;
  if (tag & kItem) return kItem | kPara;
  if (tag & kTerm) return kTerm | kPara;
  if (tag & kRow) return kCell | kRow;
  if (tag & kCell) return kCell;
  if (tag & kSection) return kCell | kRow | kSection;
  if (tag & kOption) return kOption;
  return (tag & kHeading) | (tag & kClosesP ? std::uint32_t{kPara} : 0);
}


// The elements that hold blocks as browsers see them: an end tag of
// formatting open around one of them leaves it standing, and an end tag of
// a plain inline element open around one is not for it. Asked only on
// misnested end tags.
bool is_special(std::string_view n, std::uint32_t f) {
  if (f & (kItem | kTerm | kCell | kRow | kSection | kTable | kTablePart | kBoundary | kButton | kHeading | kPara |
           kList | kHead | kHeadElement | kRawText))
    return true;
  if (f & kClosesP) return n != "dialog";
  if (f) return false;
  auto is = [&](std::string_view name) { return same_name(n, name); };
  switch (n.size()) {
    case 4: return is("body") || is("html");
    case 6: return is("search") || is("select");
    case 7: return is("listing");
    case 8: return is("frameset") || is("textarea");
    default: return false;
  }
}

// An attribute written twice counts by its first writing, as in browsers:
// the later ones are left out of the element's copy, so that every lookup
// and copy of its attributes agrees.
// A bit for an attribute name (by its length and ends): names of different
// bits differ, so a pass that finds no bit twice rules out repeats on nearly
// every element, and only names sharing a bit need comparing.
inline std::uint64_t name_bit(std::string_view n) {
  const unsigned h = n.empty() ? 0u
                               : static_cast<unsigned>(n.size()) * 7u + static_cast<unsigned char>(n.front()) * 3u +
                                     static_cast<unsigned char>(n.back());
  return std::uint64_t{1} << (h & 63u);
}

// The attributes but for repeats of a name, the first kept: called when two
// of the names have the same bit.
std::span<const Attribute> first_of_each(std::span<const Attribute> attrs, Arena& arena) {
  constexpr std::size_t kFew = 16;
  std::vector<Attribute> kept;
  if (attrs.size() <= kFew) {
    for (std::size_t i = 1; i < attrs.size(); ++i) {
      auto same = [&](const Attribute& x) { return x.name == attrs[i].name; };
      bool seen = kept.empty() ? std::any_of(attrs.begin(), attrs.begin() + i, same)
                               : std::any_of(kept.begin(), kept.end(), same);
      if (seen && kept.empty()) kept.assign(attrs.begin(), attrs.begin() + i);
      if (!seen && !kept.empty()) kept.push_back(attrs[i]);
    }
  } else {
    // Many attributes: by a set, so that a made-up tag with thousands of
    // them stays linear.
    std::unordered_set<std::string_view> seen;
    for (const Attribute& x : attrs)
      if (seen.insert(x.name).second) kept.push_back(x);
    if (kept.size() == attrs.size()) kept.clear();
  }
  if (kept.empty()) return arena.copy(attrs.data(), attrs.size());
  return arena.copy(kept.data(), kept.size());
}

// An "a" left open at the end that holds nothing but comments and blank text.
bool empty_anchor(const Element& e) {
  if (e.name != "a") return false;
  for (const Node& n : e.children) {
    if (n.comment()) continue;
    if (const Text* t = n.text(); t && white_space::is_white(t->text)) continue;
    return false;
  }
  return true;
}

// Where the nearest open list item, term or definition, cell, row and
// table section stand on the stack of open elements (0: none), not looking
// past the list or table that holds them. Kept per open element, so that a
// new item or cell finds the one it ends in constant time.
struct Scope {
  std::uint32_t item = 0, term = 0, cell = 0, row = 0, section = 0;
  // An open paragraph with only plain inline elements (span, label...)
  // open inside it, which a block, item or term starting there ends along
  // with them: they do not carry on past it.
  std::uint32_t para = 0;
  std::uint32_t heading = 0;  // the innermost open heading, not past a cell
  // An open link with only plain and formatting inline elements open
  // inside it, which a link starting there ends along with them: links do
  // not nest, and the formatting reopens around the new one.
  std::uint32_t anchor = 0;
  // The innermost open table: a row, cell or section outside any is a stray
  // tag that holds no block.
  std::uint32_t table = 0;
  // The outermost open element that stands before its table rather than in
  // it (met in a table outside its cells), or the open caption, with what
  // opens inside it: the table's next part ends them.
  std::uint32_t fostered = 0;
  // The innermost open table, cell, caption or object: end tags of what
  // opened outside it do not reach into it, as in browsers.
  std::uint32_t bound = 0;
  std::uint32_t flags = 0;  // the open element's own
  // Inside a drawing or a formula, outside any description or text of
  // theirs that holds a page's content again.
  Within foreign = Within::Page;
  bool raw_text = false;  // inside an element whose content is raw text (kRawText)
  // A browser reads the page here as a table's content: a select opened
  // here ends at the table's next part.
  bool table_mode = false;

  Scope enter(std::uint32_t f, std::uint32_t at) const {
    if (f & kTable) return Scope{.table = at, .bound = at, .flags = f, .table_mode = true};
    Scope s = *this;
    s.flags = f;
    // Which of the two, the start tag tells (`Builder::start`).
    if (f & kForeign) s.foreign = Within::Drawing;
    else if (f & kBoundary) s.foreign = Within::Page;
    s.raw_text = s.raw_text || (f & kRawText);
    // Plain and formatting elements (span, em, code...), most of a page's,
    // change no scope: a block still ends the paragraph around them, and a
    // link the link around them, the formatting carried on into what
    // follows.
    if (!(f & ~std::uint32_t{kFormat})) return s;
    if (f & kList) s.item = s.term = 0;
    if (f & kItem) s.item = at;
    if (f & kTerm) s.term = at;
    if (f & kCell) s.cell = at;
    // A cell or caption outside any table is a stray tag that bounds nothing.
    if (f & kBoundary || (s.table && (f & kCell || (f & kTablePart && !(f & (kColumnGroup | kVoid)))))) s.bound = at;
    if (f & kRow) s.row = at;
    if (f & kSection) s.section = at;
    if (f & kHeading) s.heading = at;
    else if (f & (kCell | kBoundary)) s.heading = 0;
    if (f & kPara) s.para = at;
    else if (f & (kClosesP | kItem | kTerm | kCell | kRow | kSection | kBoundary | kButton)) s.para = 0;
    if (f & kAnchor) s.anchor = at;
    else if (f & (kClosesP | kItem | kTerm | kCell | kRow | kSection | kBoundary | kForeign)) s.anchor = 0;
    return s;
  }

  // The open element that a start tag with the flags `f` ends, with
  // everything opened inside it: an item left open ends at the next item of
  // its list, a cell at the next cell or row, a row at the next row or
  // section.
  std::uint32_t ended_by(std::uint32_t f) const {
    auto lowest = [](std::uint32_t a, std::uint32_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); };
    if (f & kItem) return item;
    if (f & kTerm) return term;
    if (f & kCell) return cell;
    if (f & kRow) return lowest(row, cell);
    if (f & kSection) return lowest(section, lowest(row, cell));
    // A caption or columns in a cell end it: they are the table's own.
    if ((f & kTablePart) && table) return lowest(section, lowest(row, cell));
    return 0;
  }
};

}  // namespace

std::vector<const Element*> Element::element_children() const {
  std::vector<const Element*> out;
  for (const Node& n : children)
    if (const Element* e = n.element()) out.push_back(e);
  return out;
}

std::optional<std::string> Element::attribute(std::string_view n) const {
  if (auto v = attr_value(*this, n)) return std::string(*v);
  return std::nullopt;
}

std::string Element::inner_text() const { return collect_text(*this); }

std::vector<std::string_view> Element::direct_texts() const {
  std::vector<std::string_view> out;
  for (const Node& n : children)
    if (const Text* t = n.text()) out.push_back(t->text);
  return out;
}

bool is_block_tag(std::string_view name) { return (tag_flags(name) & (kClosesP | kItem | kTerm)) != 0; }

bool is_void(std::string_view n) {
  static constexpr std::string_view kNames[] = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                                "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

namespace {

// The children of the open elements, in chunks that stay put: a page whose
// body holds a hundred thousand nodes never moves them to grow, nor touches
// twice their memory in fresh pages as a doubling vector would.
class PendingNodes {
 public:
  PendingNodes() = default;
  PendingNodes(const PendingNodes&) = delete;
  PendingNodes& operator=(const PendingNodes&) = delete;

  std::size_t size() const { return size_; }

  // Made in place from whatever the node is made of: a node made first and
  // copied in would be stored and read back.
  template <class From>
  Node* push_back(const From& from) {
    if (next_ == end_) enter_chunk();
    Node* at = ::new (static_cast<void*>(next_++)) Node(from);
    ++size_;
    return at;
  }

  // Copies the nodes from `n` on into `arena` and drops them here; their
  // chunks are kept for the next ones.
  std::span<const Node> take(std::size_t n, Arena& arena) {
    std::size_t count = size_ - n;
    if (count == 0) return {};
    Node* out = static_cast<Node*>(arena.allocate(count * sizeof(Node), alignof(Node)));
    if (count == 1) {
      // Most elements hold one child (a run of text): a copy of known size
      // in place of a call.
      std::memcpy(static_cast<void*>(out), slot(n), sizeof(Node));
    } else {
      for (std::size_t i = n, done = 0; i < size_;) {
        std::size_t in_chunk = std::min(kChunk - i % kChunk, size_ - i);
        std::memcpy(static_cast<void*>(out + done), slot(i), in_chunk * sizeof(Node));
        i += in_chunk;
        done += in_chunk;
      }
    }
    truncate(n);
    return {out, count};
  }

  // Moves the nodes from `n` on to `out` and drops them here: the children
  // of elements that a misnested end tag moves elsewhere.
  void cut(std::size_t n, std::vector<Node>& out) {
    for (std::size_t i = n; i < size_; ++i) out.push_back(*slot(i));
    truncate(n);
  }

 private:
  [[gnu::always_inline]] void truncate(std::size_t n) {
    size_ = n;
    // The next node goes to slot n: within its chunk, or (at a chunk's
    // start) where push_back finds the chunk.
    if (n % kChunk == 0) {
      next_ = end_ = nullptr;
    } else {
      next_ = slot(n);
      end_ = next_ + (kChunk - n % kChunk);
    }
  }

  static constexpr std::size_t kChunk = 256;
  struct Chunk {
    alignas(Node) unsigned char bytes[kChunk * sizeof(Node)];
  };

  Node* slot(std::size_t i) const { return reinterpret_cast<Node*>(chunks_[i / kChunk]->bytes) + i % kChunk; }

  // The size is at a chunk's start: that chunk, made when new.
  [[gnu::noinline]] void enter_chunk() {
    if (size_ / kChunk == chunks_.size()) chunks_.push_back(std::unique_ptr<Chunk>(new Chunk));  // not zeroed
    next_ = slot(size_);
    end_ = next_ + kChunk;
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
  Node* next_ = nullptr;  // slot `size_`, while within its chunk
  Node* end_ = nullptr;
};

static_assert(std::is_trivially_copyable_v<Node> && std::is_trivially_destructible_v<Node>);

// Builds the tree from the tokens as they come; their strings are views of
// the input or of the arena already.
class Builder {
  // An open element with what its close needs, in one entry: one push and
  // one pop per element rather than one on each of four stacks.
  struct Open {
    Element el;
    Scope scope;
    std::size_t first_child = 0;  // its first child's place in `children_`
    // Its entry in `open_count_` (whose entries stay put), null for the
    // first kScanned.
    std::size_t* count = nullptr;
    // Its entry in `above_bound_`, null within the first kScanned above its
    // innermost bound (table, cell, caption or object).
    std::size_t* bound_count = nullptr;
    // Its entry in `formatting_` plus one (0: none).
    std::uint32_t fmt = 0;
    // It goes before its table when it ends (kFosteredRoot), or it is a
    // table with content to put before it (kHoldsFostered).
    std::uint8_t rare = 0;
    // A "pre" whose first "code" child has started: the block's code.
    bool holds_code = false;
    // A drawing's or formula's own element, its texts and annotations
    // included: its end tags are matched among such elements first.
    bool foreign = false;
  };
  static constexpr std::uint8_t kFosteredRoot = 1, kHoldsFostered = 2;
  // The open elements whose new children a browser puts before the table
  // when they are not the table's own (text, a paragraph...).
  static constexpr std::uint32_t kTableContext = kTable | kSection | kRow;

  // The formatting elements a browser carries on (b, em, code, a...), and
  // the cells and objects that bound them, in the order they opened.
  // One ended by anything but its own end tag stays here, unopened, and is
  // opened again where text or an inline element next comes, as browsers
  // do: "<p><b>a<p>b" makes both paragraphs bold.
  struct Formatting {
    std::string_view name;  // empty for a bound
    std::span<const Attribute> attributes;
    std::uint32_t open_at = 0;  // its element's place on the stack (0: not open)
  };
  // At most this many entries past the last bound: each one may be opened
  // again at every block, so a page of thousands of distinct unclosed
  // formatting elements does not reopen them all at each paragraph.
  static constexpr std::size_t kMaxFormatting = 12;
  // The open elements whose text a browser puts aside rather than into
  // reopened formatting: inside a table outside its cells (the text goes
  // before the table), in a column group, in a head element (title, style,
  // script).
  static constexpr std::uint32_t kNoReopenIn = kTable | kSection | kRow | kHead | kColumnGroup;
  // Start tags that open a block (or a table's part) of their own: they
  // reopen nothing; their text does.
  static constexpr std::uint32_t kNoReopen =
      kClosesP | kItem | kTerm | kHead | kTable | kRow | kCell | kSection | kTablePart;
 public:
  // The work of moving content for misnested end tags is bounded by the
  // input's size.
  explicit Builder(std::size_t input_size) : open_(1), adopt_budget_(2 * input_size + 4096) {}

  Arena& arena() { return arena_; }

  // The tokenizer's sink.
  void start_tag(std::string_view name, std::span<const Attribute> attributes, bool self_closing) {
    start(name, attributes, self_closing);
  }
  void end_tag(std::string_view name) {
    in_title_ = false;
    end(name);
  }
  // The name of the element open last (empty when none is), and its close
  // by an end tag of that name: the scanner's road for such end tags.
  std::string_view current_name() const { return open_.size() > 1 ? open_.back().el.name : std::string_view(); }
  // Inside a drawing or formula, where a title, style, script or textarea
  // holds markup, not raw text.
  bool in_foreign() const { return open_.back().scope.foreign != Within::Page; }
  // Inside a select, which takes in nothing but its options' text.
  bool in_select() const { return select_at_ != 0; }
  // Inside xmp, iframe... (kRawText), where a NUL in the text is shown.
  bool in_raw_text() const { return open_.back().scope.raw_text; }
  void close_current() {
    in_title_ = false;
    if (select_at_) [[unlikely]]
      end(open_.back().el.name);
    else
      pop(true);
  }
  void text(std::string_view t) {
    if (frameset_ok_) [[unlikely]]
      frameset_text(t);
    // In a head or a table outside its cells, text may go elsewhere: one
    // test of the current element's flags for both (the root has none).
    if (open_.back().scope.flags & (kHeadElement | kHeadNoscript | kTableContext | kColumnGroup)) [[unlikely]] {
      if (rare_text(t)) return;
    }
    // Blank text between blocks reopens nothing, so that the blocks after
    // it do not end up inside the formatting.
    if (to_reopen() && !white_space::is_white(t)) reopen();
    children_.push_back(Text{t});
    // A title's text comes right after its start tag, in one run.
    if (in_title_) [[unlikely]] {
      in_title_ = false;
      marks_.title = t;
    }
  }
  void comment(std::string_view t) { children_.push_back(Comment{t}); }

  Tree finish() && {
    while (open_.size() > 1) {
      take_children(open_.back());
      if (empty_anchor(open_.back().el)) {
        open_.pop_back();
        continue;
      }
      pop(false);
    }
    take_children(open_.front());
    std::span<const Node> top = open_.front().el.children;
    if (!empty_parts_.empty()) [[unlikely]] {
      for (Tree::Named& n : named_)
        if (n.place == Tree::Named::Place::Plain && !n.attributes.empty() && empty_parts_.count(n.attributes.data()))
          n.place = Tree::Named::Place::EmptyPart;
    }
    return Tree(std::move(arena_), top, marks_, std::move(named_));
  }

 private:
  // The children of the innermost open element, from the shared list into
  // the arena (once: the end of the input takes them before the last pops).
  void take_children(Open& o) {
    if (o.first_child < children_.size()) o.el.children = children_.take(o.first_child, arena_);
  }

  void pop(bool closed) {
    // Copied as it was opened and finished in its new place: finishing it
    // first (in the stack or in a local copy) and copying it whole would read
    // back the bytes just stored, which stalls the copy.
    const Open& top = open_.back();
    std::span<const Node> kids = top.el.children;  // taken already at the end of the input
    if (top.first_child < children_.size()) kids = children_.take(top.first_child, arena_);
    if (top.scope.flags & kSection) [[unlikely]]
      note_empty_part(top.el, kids);
    if (top.rare) [[unlikely]] {
      place_rare(kids, closed);
    } else {
      Element& done = *std::get_if<0>(&children_.push_back(top.el)->value);
      done.children = kids;
      done.closed = closed;
    }
    uncount(top);
    if (top.fmt) {
      // Closed in order, as most are: the last entry just goes.
      if (closed && top.fmt == formatting_.size()) formatting_.pop_back();
      else left_open(top.fmt - 1, closed);
    }
    open_.pop_back();
  }

  // A table part with an identifier and no row, told apart by its
  // attribute list (its named entry's too) once the page is read.
  [[gnu::noinline]] void note_empty_part(const Element& part, std::span<const Node> kids) {
    auto id = attr_value(part, "id");
    if (!id) return;
    for (const Node& n : kids)
      if (const Element* e = n.element(); e && same_name(e->name, "tr")) return;
    empty_parts_.insert(part.attributes.data());
  }

  // Where a named element starting now stands (`Tree::Named::Place`);
  // `block_code`: it is the first "code" child of a "pre".
  Tree::Named::Place place_of(bool block_code) const {
    using P = Tree::Named::Place;
    if (!is_open("pre")) return P::Plain;
    if (block_code) {
      auto id = attr_value(open_.back().el, "id");
      if (!id || id->empty()) return P::PreCode;
    }
    return P::InPre;
  }

  // Whether a "code" element starting now is the first child of its kind
  // of a "pre" (the one whose identifier the block keeps), noting it.
  bool first_code_of_pre(std::string_view name) {
    Open& parent = open_.back();
    if (!same_name(name, "code") || !same_name(parent.el.name, "pre") || parent.holds_code) return false;
    parent.holds_code = true;
    return true;
  }

  // Pages often leave the head open: body content, non-blank text or the
  // body itself ends it, so that the page's content is not taken for head
  // matter.
  void leave_head() {
    if (open_.back().scope.flags & kHeadElement) [[unlikely]]
      pop(false);
  }

  // A noscript in the head holds head matter alone: anything else ends it
  // (and the head with it, unless head matter again), and what ended it
  // goes on past the head, as a browser reads it. Its end tag, still to
  // come, matches nothing.
  [[gnu::noinline, gnu::cold]] void leave_head_noscript() {
    if (!(open_.back().scope.flags & kHeadNoscript)) return;
    ++ended_early_[open_.back().el.name];
    pop(false);
  }
  [[gnu::noinline, gnu::cold]] void head_noscript_start(std::string_view name) {
    static constexpr std::string_view kKept[] = {"link", "meta", "style", "noframes", "basefont", "bgsound"};
    for (std::string_view k : kKept)
      if (same_name(name, k)) return;
    leave_head_noscript();
  }

  void start(std::string_view name, std::span<const Attribute> attributes, bool self_closing) {
    std::uint32_t f = tag_flags(name);
    in_title_ = false;
    if (frameset_ok_) [[unlikely]]
      frameset_start(name, attributes);
    if (select_at_) [[unlikely]]
      select_start(name, f);
    if ((f & kHead) && !marks_.title_name && name == "title" && makes_title()) [[unlikely]] {
      marks_.title_name = name.data();
      in_title_ = true;
    }
    // A boundary inside a drawing or formula (an annotation holding markup,
    // a description, a title) keeps its own scope rather than the page's.
    bool keep_foreign = false;
    if (open_.back().scope.foreign != Within::Page) [[unlikely]] {
      if (breaks_out(name, attributes)) {
        // The page's own markup ends the drawing or formula it was left in.
        leave_foreign();
      } else {
        // The drawing's or formula's own element: a link or font there is
        // not carried on past it, and a link there nests in another.
        f = foreign_flags(name, open_.back().scope.foreign, open_.back().el.name);
        keep_foreign = (f & kBoundary) && !holds_page(name, attributes);
      }
    }
    const bool formula_text =
        open_.back().scope.foreign == Within::Formula && (name == "style" || name == "script");
    const bool foreign = open_.back().scope.foreign != Within::Page || ((f & kForeign) && !select_at_);
    if (open_.back().scope.flags & kHeadNoscript) [[unlikely]]
      head_noscript_start(name);
    const bool head_noscript = (open_.back().scope.flags & kHeadElement) && same_name(name, "noscript");
    if (!(f & kHead)) leave_head();
    if ((f & kTableParts) && open_.back().scope.fostered) [[unlikely]]
      end_fostered(f);
    if (f & kMayClose) close_before(f);
    bool foster =
        (open_.back().scope.flags & (kTableContext | kColumnGroup)) && table_place(name, f, attributes, self_closing);
    if (!formatting_.empty()) [[unlikely]] {
      if (f & kAnchor) forget_closed_link();
      if (!(f & kNoReopen) && to_reopen()) reopen();
    }
    // Put before the table, it goes inside the formatting reopened there.
    if (foster && !(f & kNoReopen) && reopen_fostered()) [[unlikely]]
      foster = false;
    // One pass over the attributes: the page's marks, whether the element
    // is named, and whether a name may repeat. Once a page may hold notes,
    // every link is looked at as a reference anyway: no more attributes are
    // read for either mark.
    const bool marking = !marks_.endnotes;
    const bool anchor = f & kAnchor;  // "a" alone
    bool named = false, shared = false, target = false;
    std::uint64_t bits = 0;
    for (const auto& [k, v] : attributes) {
      const std::uint64_t bit = name_bit(k);
      shared = shared || (bits & bit) != 0;
      bits |= bit;
      // The first holder of a name is kept, so any "id" names the element.
      named = named || k == "id" || (anchor && k == "name");
      target = target || (anchor && same_name(k, "href"));
      if (!marking) continue;
      if (k == "role") {
        if (v == "doc-noteref") marks_.noterefs = true;
        else if (v == "doc-endnotes" || v == "doc-footnote" || v == "doc-endnote") marks_.endnotes = true;
      } else if (k == "epub:type") {
        marks_.endnotes = true;
      }
    }
    if (f & kVoid) marks_.inputs = marks_.inputs || name == "input";
    Element el;
    el.name = name;
    el.formula_text = formula_text;
    el.page_title = in_title_;
    // Nearly every element's names all differ: copied without the call.
    el.attributes = shared ? first_of_each(attributes, arena_)
                           : arena_.copy(attributes.data(), attributes.size());
    // Noted for every one: a later one, named or not, is not the block's.
    const bool block_code = name.size() == 4 && !foster && first_code_of_pre(name);
    if (named) named_.push_back({name, el.attributes, place_of(block_code)});
    if (self_closing || (f & kVoid)) {
      el.void_element = !self_closing;
      el.closed = true;
      if (named && (f & kSection)) [[unlikely]]
        note_empty_part(el, {});
      if (foster) [[unlikely]]
        foster_node(open_.back().scope.table, el);
      else
        children_.push_back(el);
    } else if (too_deep(f)) {
      // Too deep to nest further: the element's content stays where it is.
      drop_open(el.name);
    } else {
      push_open(el, f);
      open_.back().foreign = foreign;
      if (head_noscript) [[unlikely]]
        open_.back().scope.flags |= kHeadNoscript;
      if (keep_foreign) [[unlikely]]
        open_.back().scope.foreign = Within::Formula;
      else if ((f & kForeign) && name[0] == 'm' && open_.back().scope.foreign == Within::Drawing) [[unlikely]]
        open_.back().scope.foreign = Within::Formula;
      if (foster) [[unlikely]]
        mark_fostered();
      if (f & (kFormat | kCell | kBoundary | kTablePart)) {
        // An anchor without a target shows nothing to carry on: opened
        // again, it would wrap each later paragraph in an empty span.
        if (f & kFormat) {
          if (formatting_.empty() && (!anchor || target)) {
            // The first: nothing to compare it with.
            formatting_.push_back({el.name, el.attributes, static_cast<std::uint32_t>(open_.size() - 1)});
            open_.back().fmt = 1;
          } else if (!anchor || target) {
            note_formatting(el);
          }
        }
        // A caption, like what stands before the table, ends at the
        // table's next part; the formatting left open in it ends there too,
        // not carried on into the cells.
        else if (f & kTablePart) {
          open_.back().scope.fostered = static_cast<std::uint32_t>(open_.size() - 1);
          if (same_name(name, "caption")) note_bound();
        }
        // A cell outside any table bounds nothing: it holds no block, and
        // the formatting around it ends there as anywhere else.
        else if (!(f & kCell) || open_.back().scope.table) note_bound();
      }
    }
  }

  // A table's parts (kTableParts) and what its rows and sections hold.
  static constexpr std::uint32_t kTableParts = kTable | kSection | kRow | kCell | kTablePart;

  // A start tag met in a table outside its cells (the current element is
  // the table, a section or a row). True when the new element goes before
  // the table, as browsers put it: text, paragraphs and formatting there
  // are shown, not dropped. A table there ends the one open (browsers do
  // not nest it outside a cell); a form stays, empty, in the table, which
  // goes on around it; a cell outside a row opens one.
  [[gnu::noinline, gnu::cold]] bool table_place(std::string_view name, std::uint32_t f,
                                                std::span<const Attribute> attributes, bool& self_closing) {
    if (open_.back().scope.flags & kColumnGroup) {
      if (same_name(name, "col")) return false;
      end_column_group();
      if (!(open_.back().scope.flags & kTableContext)) return false;
    }
    const std::uint32_t table = open_.back().scope.table;
    if (!table) return false;  // a row or section outside any table
    if (f & kTable) {
      while (open_.size() > table) pop(false);
      return false;
    }
    // A caption or columns belong to the table itself: a section or row
    // open there ends.
    if (f & kTablePart)
      while (open_.size() > table + 1) pop(false);
    if ((open_.back().scope.flags & kTable) && same_name(name, "col")) {
      // Columns straight in a table stand in a group of their own, as
      // browsers make one: their widths are read from it.
      Element group;
      group.name = "colgroup";
      push_open(group, kTablePart | kColumnGroup);
      return false;
    }
    if ((f & kCell) && !(open_.back().scope.flags & kRow)) {
      // A cell straight in a table or section stands in a row of its own,
      // as browsers make one: its content is shown, not dropped.
      Element row;
      row.name = "tr";
      push_open(row, kRow);
      return false;
    }
    // A title other than the page's goes before the table with its words,
    // as it would in the body.
    if ((f & kHead) && name.size() == 5 && same_name(name, "title") && marks_.title_name != name.data()) return true;
    // A noscript is shown where scripts do not run: its content goes before
    // the table like any other, where style, script and the page's head
    // tags stay in the table unseen.
    if ((f & kHead) && same_name(name, "noscript")) return true;
    if (f & (kTableParts | kHead)) return false;
    if (same_name(name, "form")) {
      self_closing = true;
      return false;
    }
    if (same_name(name, "input"))
      for (const auto& [k, v] : attributes)
        if (same_name(k, "type")) {
          constexpr std::string_view kHidden = "hidden";
          return !std::equal(v.begin(), v.end(), kHidden.begin(), kHidden.end(),
                             [](char a, char b) { return (a | 0x20) == b; });
        }
    return true;
  }

  // A column group holds columns only: anything else ends it, and goes
  // where it would go in the table.
  void end_column_group() {
    if (open_.back().scope.flags & kColumnGroup) pop(false);
  }

  // A table's part met inside what stands before the table or in a caption:
  // what is open there ends, and the part goes into the table.
  [[gnu::noinline, gnu::cold]] void end_fostered(std::uint32_t f) {
    const std::uint32_t root = open_.back().scope.fostered;
    // A table in a caption nests there, as browsers put it: only the
    // table's own parts end a caption. A caption in a caption nests too:
    // the table keeps one caption, and the first one's text would be lost.
    if ((f == kTablePart || (f & kTable)) && !(open_[root].rare & kFosteredRoot) &&
        same_name(open_[root].el.name, "caption"))
      return;
    while (open_.size() > root) pop(false);
  }

  // Text that is not blank ends an open head, and in a table outside its
  // cells goes before the table. True when it was placed there.
  [[gnu::noinline, gnu::cold]] bool rare_text(std::string_view t) {
    if (white_space::is_white(t)) return false;
    leave_head_noscript();
    leave_head();
    end_column_group();
    const std::uint32_t table = open_.back().scope.flags & kTableContext ? open_.back().scope.table : 0;
    if (!table) return false;
    // Within formatting carried on, reopened before the table.
    if (reopen_fostered()) return false;
    foster_node(table, Text{t});
    return true;
  }

  // Reopens the formatting waiting to be carried on, in a table outside
  // its cells: before the table, as browsers do. False when none waits.
  [[gnu::noinline, gnu::cold]] bool reopen_fostered() {
    if (formatting_.empty() || formatting_.back().open_at != 0) return false;
    const std::size_t first = open_.size();
    reopen();
    if (open_.size() == first) return false;
    open_[first].rare |= kFosteredRoot;
    for (std::size_t k = first; k < open_.size(); ++k) open_[k].scope.fostered = static_cast<std::uint32_t>(first);
    return true;
  }

  template <class From>
  void foster_node(std::uint32_t table, const From& from) {
    fostered_.emplace_back(table, Node(from));
    open_[table].rare |= kHoldsFostered;
  }

  // The element just opened goes before its table when it ends.
  void mark_fostered() {
    Open& o = open_.back();
    o.rare |= kFosteredRoot;
    o.scope.fostered = static_cast<std::uint32_t>(open_.size() - 1);
  }

  // `pop` for an element that goes before its table, or a table with
  // content to put before it.
  [[gnu::noinline, gnu::cold]] void place_rare(std::span<const Node> kids, bool closed) {
    const Open& top = open_.back();
    Element done = top.el;
    done.children = kids;
    done.closed = closed;
    if (top.rare & kHoldsFostered) {
      const auto at = static_cast<std::uint32_t>(open_.size() - 1);
      std::size_t from = fostered_.size();
      while (from > 0 && fostered_[from - 1].first == at) --from;
      for (std::size_t i = from; i < fostered_.size(); ++i) children_.push_back(fostered_[i].second);
      fostered_.erase(fostered_.begin() + static_cast<std::ptrdiff_t>(from), fostered_.end());
    }
    done.fostered = (top.rare & kFosteredRoot) != 0;
    if (done.fostered) foster_node(top.scope.table, done);
    else children_.push_back(done);
  }

  // A cell or object opening: formatting from outside does not reopen in
  // it, nor does its end tag end it there.
  [[gnu::noinline]] void note_bound() {
    formatting_.push_back({{}, {}, static_cast<std::uint32_t>(open_.size() - 1)});
    open_.back().fmt = static_cast<std::uint32_t>(formatting_.size());
  }

  // The flags of a start tag that may end open elements (`close_before`).
  static constexpr std::uint32_t kMayClose =
      kItem | kTerm | kCell | kRow | kSection | kAnchor | kOption | kHeading | kClosesP | kTablePart;

  // Ends what a start tag with the flags `f` ends: the item, cell or row
  // it follows, the link it would nest in, the paragraph or heading left
  // open. Apart from `start`, as most start tags end nothing.
  [[gnu::noinline]] void close_before(std::uint32_t f) {
    if (std::uint32_t at = open_.back().scope.ended_by(f))
      while (open_.size() > at) pop(false);
    if (f & kAnchor)
      if (std::uint32_t at = open_.back().scope.anchor) end_early(at, true);
    if (std::uint32_t ends = ends_open(f))
      while (open_.size() > 1 && (open_.back().scope.flags & ends)) pop(false);
    if (f & (kClosesP | kItem | kTerm))
      if (std::uint32_t at = open_.back().scope.para) end_early(at, false);
  }

  // The rare deep cases of `start`, counted by name.
  [[gnu::noinline]] void drop_open(std::string_view name) { ++dropped_[name]; }
  [[gnu::noinline]] std::size_t* count_open(std::string_view name) {
    std::size_t* count = &open_count_[name];
    ++*count;
    return count;
  }

  // Ends the open element at `at` and the inline elements open inside it.
  // Those are not open any more: their end tags (and with `own`, the
  // element's), still to come, match nothing and are ignored, as browsers
  // do.
  void end_early(std::uint32_t at, bool own) {
    while (open_.size() > at + 1) {
      Open& o = open_.back();
      // Formatting carried on is matched by its end tag where it reopens.
      if (!o.fmt) ++ended_early_[o.el.name];
      // One ended before it held anything ("<a>x<sup><a>") shows nothing
      // in a browser: left out, unless an attribute may be wanted.
      pop_unless_empty(false);
    }
    if (own) {
      // A link ended by the next one is not carried on.
      ++ended_early_[open_.back().el.name];
      if (std::uint32_t fmt = open_.back().fmt) {
        forget(fmt - 1);
        open_.back().fmt = 0;
      }
    }
    pop(false);
  }

  // Ends the current element, or drops it when it holds nothing and has no
  // attributes (or, with `copied`, when a copy of it carries them on).
  [[gnu::noinline]] void pop_unless_empty(bool closed, bool copied = false) {
    Open& o = open_.back();
    if (o.first_child != children_.size() || (o.rare & kHoldsFostered) || (!copied && !o.el.attributes.empty())) {
      pop(closed);
      return;
    }
    uncount(o);
    if (o.fmt) left_open(o.fmt - 1, false);
    open_.pop_back();
  }

  // The entry `i` of an element just ended: dropped when its own end tag
  // ended it or it bounds the formatting inside it (a cell, an object),
  // kept to reopen otherwise.
  [[gnu::noinline]] void left_open(std::size_t i, bool closed) {
    if (formatting_[i].name.empty()) {
      // Everything after it ended already and stays inside it.
      formatting_.resize(i);
    } else if (!closed) {
      formatting_[i].open_at = 0;
    } else if (i + 1 == formatting_.size()) {
      formatting_.pop_back();
    } else {
      // What its end tag ended early along with it (the "i" of
      // "<b><i>x</b>y") is carried on.
      forget(i);
    }
  }

  // Drops entry `i`; the open elements of the later ones learn their new place.
  void forget(std::size_t i) {
    if (formatting_[i].open_at) open_[formatting_[i].open_at].fmt = 0;
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t j = i; j < formatting_.size(); ++j)
      if (formatting_[j].open_at) open_[formatting_[j].open_at].fmt = static_cast<std::uint32_t>(j + 1);
  }

  // Where the entries past the last bound start.
  std::size_t last_bound() const {
    std::size_t i = formatting_.size();
    while (i > 0 && !formatting_[i - 1].name.empty()) --i;
    return i;
  }

  // Whether two elements' attributes (names unique) are the same in any
  // order. Past a few, a different order counts as different: the work
  // stays bounded on a page of elements with thousands of attributes.
  static bool same_attributes(std::span<const Attribute> a, std::span<const Attribute> b) {
    if (a.size() != b.size()) return false;
    constexpr std::size_t kAnyOrder = 8;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].name == b[i].name) {
        if (a[i].value != b[i].value) return false;
        continue;
      }
      if (a.size() > kAnyOrder) return false;
      bool found = false;
      for (const Attribute& y : b)
        if (y.name == a[i].name) {
          if (y.value != a[i].value) return false;
          found = true;
          break;
        }
      if (!found) return false;
    }
    return true;
  }

  // A new formatting element's entry, for the element about to open at the
  // top of the stack. Three alike (name and attributes) past the last bound
  // are enough: the earliest of them is dropped, and so is the earliest
  // entry past kMaxFormatting.
  [[gnu::noinline]] void note_formatting(const Element& el) {
    const std::size_t from = last_bound();
    std::size_t alike = 0, earliest = 0;
    for (std::size_t j = formatting_.size(); j > from; --j) {
      const Formatting& e = formatting_[j - 1];
      if (same_name(e.name, el.name) && same_attributes(e.attributes, el.attributes)) {
        ++alike;
        earliest = j - 1;
      }
    }
    if (alike >= 3) forget(earliest);
    if (formatting_.size() - from >= kMaxFormatting) forget(from);
    formatting_.push_back({el.name, el.attributes, static_cast<std::uint32_t>(open_.size() - 1)});
    open_.back().fmt = static_cast<std::uint32_t>(formatting_.size());
  }

  // Whether formatting ended early waits to reopen where the next text or
  // inline element goes.
  bool to_reopen() const {
    return !formatting_.empty() && formatting_.back().open_at == 0 && !(open_.back().scope.flags & kNoReopenIn);
  }

  // Opens again, innermost last, the formatting elements past the last
  // open one (or bound).
  [[gnu::noinline]] void reopen() {
    std::size_t i = formatting_.size();
    while (i > 0 && formatting_[i - 1].open_at == 0 && !formatting_[i - 1].name.empty()) --i;
    for (; i < formatting_.size(); ++i) {
      const std::uint32_t f = tag_flags(formatting_[i].name);
      if (too_deep(f)) {
        formatting_.resize(i);
        return;
      }
      Element el;
      el.name = formatting_[i].name;
      el.attributes = formatting_[i].attributes;
      push_open(el, f);
      formatting_[i].open_at = static_cast<std::uint32_t>(open_.size() - 1);
      open_.back().fmt = static_cast<std::uint32_t>(i + 1);
    }
  }

  // A link's entry not open any more past the last bound: a new link
  // replaces it rather than reopening it.
  void forget_closed_link() {
    const std::size_t j = last_formatting("a");
    if (j < formatting_.size() && formatting_[j].open_at == 0) forget(j);
  }

  // The last entry named `name` past the last bound (the list's size: none).
  std::size_t last_formatting(std::string_view name) const {
    for (std::size_t j = formatting_.size(); j > 0 && !formatting_[j - 1].name.empty(); --j)
      if (same_name(formatting_[j - 1].name, name)) return j - 1;
    return formatting_.size();
  }

  void push_open(const Element& el, std::uint32_t f) {
    std::size_t* count = open_.size() > kScanned ? count_open(el.name) : nullptr;
    const Scope& outer = open_.back().scope;
    Scope scope = outer.enter(f, static_cast<std::uint32_t>(open_.size()));
    if (select_at_) [[unlikely]] {
      // A browser takes nothing into a select but its options: a table,
      // drawing or formula opened in one is none to it, then or after the
      // select ends.
      scope.foreign = outer.foreign;
      scope.raw_text = outer.raw_text;
      scope.table_mode = outer.table_mode;
    }
    // A select inside one ends that one rather than opening; a drawing's or
    // formula's select is its own. The select moved by a misnested end tag
    // (opened again in a new place) is still the one.
    if (!f && el.name.size() == 6 && scope.foreign == Within::Page && same_name(el.name, "select")) [[unlikely]] {
      if (select_at_ && el.name.data() == select_name_) {
        select_at_ = static_cast<std::uint32_t>(open_.size());
      } else if (select_at_) {
        select_at_ = 0;
      } else {
        select_at_ = static_cast<std::uint32_t>(open_.size());
        select_name_ = el.name.data();
        select_in_table_ = outer.table_mode;
      }
    }
    // Made in its place: a temporary copied in would be stored and read back.
    open_.emplace_back(el, scope, children_.size(), count);
    if (scope.bound && open_.size() - 1 > scope.bound + kScanned) [[unlikely]]
      count_above_bound(open_.back());
  }

  // The rare deep case of `push_open`: counted by name with its bound.
  [[gnu::noinline]] void count_above_bound(Open& o) {
    o.bound_count = &above_bound_[BoundName{o.scope.bound, o.el.name}];
    ++*o.bound_count;
  }

  static void uncount(const Open& o) {
    if (o.count) --*o.count;
    if (o.bound_count) [[unlikely]]
      --*o.bound_count;
  }

  // Past the nesting bound elements open no further level, except links
  // and paragraphs (which keep their targets and cannot nest in themselves)
  // and the parts of a table up to its cell, whose text would be lost
  // outside one; those stop at twice the bound.
  bool too_deep(std::uint32_t f) const {
    if (open_.size() <= depth::kMaxNesting) return false;
    if (open_.size() > 2 * depth::kMaxNesting) return true;
    return !(f & (kAnchor | kPara)) && !(open_.back().scope.flags & (kTable | kSection | kRow));
  }

  void end(std::string_view name) {
    if (select_at_ && end_in_select(name)) [[unlikely]]
      return;
    // Most end tags close the current element: no lookup for those. (A void
    // element never stays open, so this never matches one.)
    if (open_.size() > 1 && same_name(open_.back().el.name, name)) [[likely]] {
      pop(true);
      return;
    }
    end_other(name);
  }

  // An end tag that does not close the current element: apart, so that the
  // common close saves and restores only the few registers it uses.
  [[gnu::noinline]] void end_other(std::string_view name) {
    const std::uint32_t f = tag_flags(name);
    if (f & kVoid) [[unlikely]] {
      // "</br>" breaks the line in browsers as "<br>" does; the other void
      // elements' end tags are ignored.
      if (same_name(name, "br")) start("br", {}, false);
      return;
    }
    if (!dropped_.empty()) {
      auto d = dropped_.find(name);
      if (d != dropped_.end()) {
        if (--d->second == 0) dropped_.erase(d);
        return;
      }
    }
    if (open_.back().foreign && end_foreign(name)) [[unlikely]]
      return;
    // In a table, a row's, cell's or section's end tag ends one of the
    // innermost table's own, or nothing: it does not reach past the table
    // (into a caption's row outside it, say).
    if ((f & (kRow | kCell | kSection)) && open_.back().scope.table) [[unlikely]] {
      const Scope& s = open_.back().scope;
      const std::uint32_t at = f & kRow ? s.row : f & kCell ? s.cell : s.section;
      if (at == 0 || !same_name(open_[at].el.name, name)) return;
    }
    const Adopted adopted = (f & kFormat) && !formatting_.empty() ? adopt(name) : Adopted::kLeft;
    if (adopted == Adopted::kDone) return;
    const std::uint32_t heading = f & kHeading ? open_.back().scope.heading : 0;
    if (!(f & (kTable | kRow | kCell | kSection)) && past_bound(name)) {
      // "<div><table><tr><td>a</div>b": the cell keeps "b", as a
      // paragraph's end tag there makes a break of its own; a heading's
      // ends the heading open inside.
      if (heading > open_.back().scope.bound) end_at(heading);
      else if (f & kPara) add_stray(name);
      return;
    }
    if (is_open(name)) {
      // Formatting and links that `adopt` left (a target without an
      // address), and plain inline elements. Past the budget the end tag
      // ends its element the plain way, block and all, rather than leave
      // the formatting open over the rest of the page.
      if (adopted == Adopted::kLeft && !(f & ~std::uint32_t{kFormat | kAnchor}) && !is_special(name, f) &&
          behind_block(name))
        return;
      while (!same_name(open_.back().el.name, name)) pop(false);
      pop(true);
    } else if (heading) {
      // Any heading's end tag ends the open heading ("<h5>...</h3>"), as
      // in browsers, rather than leaving it open over what follows.
      end_at(heading);
    } else if (auto e = ended_early_.find(name); e != ended_early_.end()) {
      if (--e->second == 0) ended_early_.erase(e);
    } else {
      add_stray(name);
    }
  }

  // An end tag met on a drawing's or formula's own element ends the
  // innermost open element of its name among those open around it up to
  // the page's markup, as a browser reads it ("<math><math><mi></math>"
  // ends the inner formula). False when none is named so: the page's
  // elements are looked at as for any end tag. The innermost kScanned are
  // looked at, so that many end tags under deep nesting stay cheap; one
  // deeper is ended as a page's element would be.
  [[gnu::noinline]] bool end_foreign(std::string_view name) {
    for (std::size_t i = open_.size() - 1, seen = 0; i > 0 && open_[i].foreign && seen < kScanned; --i, ++seen)
      if (same_name(open_[i].el.name, name)) {
        end_at(i);
        return true;
      }
    return false;
  }

  // Ends the drawings and formulas open last. Their elements' end tags, still
  // to come, match nothing and are ignored, as browsers do.
  [[gnu::noinline]] void leave_foreign() {
    while (open_.size() > 1 && open_.back().scope.foreign != Within::Page) {
      ++ended_early_[open_.back().el.name];
      pop(false);
    }
  }

  // Ends the open element at `at` by its end tag, and what opened inside it.
  void end_at(std::size_t at) {
    while (open_.size() > at + 1) pop(false);
    pop(true);
  }

  void add_stray(std::string_view name) {
    Element marker;
    marker.name = name;
    marker.closed = true;
    marker.stray_end = true;
    children_.push_back(marker);
  }

  // Whether the innermost open element named `name` stands outside the
  // innermost table, cell, caption or object (which is not itself named
  // so). The first few above the bound are looked at, the others counted
  // by name, so that many end tags under deep nesting stay cheap.
  bool past_bound(std::string_view name) const {
    const std::size_t bound = open_.back().scope.bound;
    if (bound == 0) return false;
    const std::size_t top = open_.size() - 1;
    for (std::size_t i = std::min(top, bound + kScanned); i > bound; --i)
      if (same_name(open_[i].el.name, name)) return false;
    if (top > bound + kScanned) {
      auto it = above_bound_.find(BoundName{static_cast<std::uint32_t>(bound), name});
      if (it != above_bound_.end() && it->second > 0) return false;
    }
    return !same_name(open_[bound].el.name, name) && is_open(name);
  }

  // Browsers read the end tag of a formatting element that holds an open
  // block ("<b><p>x</b>y</p>") by ending the formatting before the block and
  // opening it again inside, around what the block holds so far; the block
  // stays open with its content, so "y" stays in the paragraph. Up to eight
  // rounds, as they bound it: each moves the formatting into the next block
  // open inside it. False when the end tag is left to end the innermost
  // element of its name: no open formatting past the last bound has the
  // name, or no block is open inside it (kLeft), or moving the block would
  // cost more than the budget left (kOverBudget). A move too costly is
  // refused alone: cheaper ones later still take place.
  enum class Adopted { kDone, kLeft, kOverBudget };
  [[gnu::noinline]] Adopted adopt(std::string_view name) {
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
      const std::size_t entry = last_formatting(name);
      if (entry == formatting_.size()) return Adopted::kLeft;
      if (formatting_[entry].open_at == 0) {
        // Ended early and not reopened: the end tag drops it.
        forget(entry);
        return Adopted::kDone;
      }
      const std::size_t at = formatting_[entry].open_at;
      // A table open inside the formatting (its cells are bounds): the end
      // tag is not for formatting around the table, as browsers read it, and
      // is ignored. Known from the current element, so that many such end
      // tags under deep nesting stay cheap.
      if (open_.back().scope.table > at) return Adopted::kDone;
      // Once the budget is spent nothing moves any more: no scan either.
      if (adopt_budget_ == 0) return Adopted::kOverBudget;
      // The scan is paid for by the pops of the plain end when nothing moves.
      std::size_t block = at + 1;
      while (block < open_.size() && !holds_blocks(block)) ++block;
      if (block == open_.size()) return Adopted::kLeft;
      const std::size_t cost = children_.size() - open_[block].first_child + open_.size() - block;
      if (cost > adopt_budget_) return Adopted::kOverBudget;
      adopt_budget_ -= cost;
      adopt_once(entry, at, block);
    }
    return Adopted::kDone;
  }

  // Whether the open element at `k` holds blocks: a row, cell or section
  // outside any table is a stray tag, and holds none.
  bool holds_blocks(std::size_t k) const {
    const Scope& s = open_[k].scope;
    return is_special(open_[k].el.name, s.flags) && !((s.flags & (kCell | kRow | kSection)) && !s.table);
  }

  // One round of `adopt`: the formatting element at `at` (entry `entry`)
  // ends, holding what it held before the block at `block`; the formatting
  // open between them (the innermost three) opens again around the block,
  // the other elements there end; a copy of the formatting opens inside
  // the block and takes the block's content.
  [[gnu::noinline]] void adopt_once(std::size_t entry, std::size_t at, std::size_t block) {
    constexpr std::size_t kCopied = 3;
    std::vector<std::size_t> copied;  // stack places, outermost first
    for (std::size_t k = block - 1, n = 1; k > at; --k, ++n)
      if (open_[k].fmt && n <= kCopied) copied.insert(copied.begin(), k);
    // The new place of an open element at `old` past the formatting.
    const std::size_t moved_block = at + copied.size();
    auto new_place = [&](std::size_t old) -> std::uint32_t {
      if (old >= block) return static_cast<std::uint32_t>(old == block ? moved_block : moved_block + 1 + (old - block));
      auto c = std::find(copied.begin(), copied.end(), old);
      return c == copied.end() ? 0u : static_cast<std::uint32_t>(at + (c - copied.begin()));
    };
    const Formatting outer = formatting_[entry];
    const Formatting inside{outer.name, outer.attributes, static_cast<std::uint32_t>(moved_block + 1)};
    // The formatting list from the entry on: the copies take their
    // originals' entries, the one inside the block goes right after the
    // innermost copy (or in the old place), the ended ones go.
    std::vector<Formatting> rest;
    for (std::size_t j = entry; j < formatting_.size(); ++j) {
      Formatting e = formatting_[j];
      if (e.open_at == at) {
        if (copied.empty()) rest.push_back(inside);
        continue;
      }
      if (e.open_at > at && e.open_at < block) {
        const bool innermost = !copied.empty() && e.open_at == copied.back();
        if (!(e.open_at = new_place(e.open_at))) continue;
        rest.push_back(e);
        if (innermost) rest.push_back(inside);
        continue;
      }
      if (e.open_at) e.open_at = new_place(e.open_at);
      rest.push_back(e);
    }
    // The block and what it holds, set aside while the elements below it end.
    std::vector<Open> above(open_.begin() + static_cast<std::ptrdiff_t>(block), open_.end());
    std::vector<Node> held;
    children_.cut(above.front().first_child, held);
    open_.resize(block);
    for (std::size_t k = at; k < block; ++k) {
      // The end tags still to come of those that end here are spent.
      if (k > at && std::find(copied.begin(), copied.end(), k) == copied.end()) ++ended_early_[open_[k].el.name];
      open_[k].fmt = 0;
    }
    std::vector<Element> copies;
    for (std::size_t k : copied) copies.push_back(open_[k].el);
    while (open_.size() > at) {
      const std::size_t k = open_.size() - 1;
      pop_unless_empty(k == at, k == at || std::find(copied.begin(), copied.end(), k) != copied.end());
    }
    formatting_.resize(entry);
    formatting_.insert(formatting_.end(), rest.begin(), rest.end());
    // Open again: the copies, the block, the formatting inside it, and
    // what was open in the block, each with what it held.
    for (const Element& c : copies) reopen_element(c, nullptr);
    const std::size_t base = above.front().first_child;
    auto held_until = [&](std::size_t d) { return d < above.size() ? above[d].first_child - base : held.size(); };
    reopen_element(above.front().el, &above.front());
    Element copy;
    copy.name = outer.name;
    copy.attributes = outer.attributes;
    reopen_element(copy, nullptr);
    for (std::size_t d = 0; d < above.size(); ++d) {
      if (d > 0) reopen_element(above[d].el, &above[d]);
      for (std::size_t i = held_until(d), end = held_until(d + 1); i < end; ++i) children_.push_back(held[i]);
    }
    for (std::size_t j = entry; j < formatting_.size(); ++j)
      if (formatting_[j].open_at) open_[formatting_[j].open_at].fmt = static_cast<std::uint32_t>(j + 1);
  }

  // Whether a browser makes a "title" start tag here a title element: not
  // in a drawing or formula (whose titles are their own), in raw text, in
  // a select, nor in a page of frames.
  bool makes_title() const {
    const Scope& s = open_.back().scope;
    return s.foreign == Within::Page && !s.raw_text && !select_at_ && !frameset_;
  }

  // A table, its sections, rows, cells or caption, told by the tag's flags
  // (a caption is the one table part that is nothing else; columns do not
  // end a select).
  static bool table_part(std::uint32_t f) { return (f & (kTable | kSection | kRow | kCell)) || f == kTablePart; }

  // A start tag inside a select: those a browser ends the select with
  // (the select stays open here around what follows). Opened in a table,
  // the select ends at the table's own parts too.
  [[gnu::noinline]] void select_start(std::string_view name, std::uint32_t f) {
    if (same_name(name, "input") || same_name(name, "keygen") || same_name(name, "textarea") ||
        (select_in_table_ && table_part(f)))
      select_at_ = 0;
  }

  // An end tag inside a select. A browser ignores all but the select's
  // own and, in a table, those of the table's parts open around it; the
  // select's ends it through what opened in it here, whose own end tags,
  // still to come, match nothing. True when the tag is done with.
  [[gnu::noinline]] bool end_in_select(std::string_view name) {
    if (same_name(name, "select")) {
      const std::uint32_t at = select_at_;
      select_at_ = 0;
      // Ended here already (by an end tag a browser ignores): nothing left.
      if (open_.size() <= at || open_[at].el.name.data() != select_name_) return true;
      while (open_.size() > at + 1) {
        ++ended_early_[open_.back().el.name];
        pop(false);
      }
      pop(true);
      return true;
    }
    if (select_in_table_ && table_part(tag_flags(name)) && open_around_select(name)) select_at_ = 0;
    // Its title and style tags were passed over: their end tags close nothing.
    return same_name(name, "title") || same_name(name, "style");
  }

  // Whether an element named `name` is open around the select, in the
  // table that holds it (the innermost few looked at). A row straight in
  // the table stands in a body a browser makes for it.
  bool open_around_select(std::string_view name) const {
    std::size_t i = std::min<std::size_t>(select_at_, open_.size());
    for (std::size_t seen = 0; i > 1 && seen < kScanned; ++seen) {
      const Open& o = open_[--i];
      if (same_name(o.el.name, name)) return true;
      if (o.scope.flags & kTable)
        return same_name(name, "tbody") && i + 1 < open_.size() && (open_[i + 1].scope.flags & kRow);
    }
    return false;
  }

  // A page of frames replaces its body only while the body has shown
  // nothing: no text, no body tag, none of the elements below. Past that
  // point a "frameset" tag is ignored, as browsers do.
  [[gnu::noinline]] void frameset_start(std::string_view name, std::span<const Attribute> attributes) {
    // A drawing's or formula's own elements are not the page's.
    if (open_.back().scope.foreign != Within::Page && !breaks_out(name, attributes)) return;
    if (same_name(name, "frameset")) {
      frameset_ = true;
      frameset_ok_ = false;
      return;
    }
    static constexpr std::string_view kShown[] = {
        "body",  "pre",   "listing", "li",     "dd",      "dt",       "button", "applet", "marquee",
        "object", "table", "area",    "br",     "embed",   "img",      "keygen", "wbr",    "hr",
        "image", "textarea", "xmp",   "iframe", "select"};
    for (std::string_view n : kShown)
      if (same_name(name, n)) {
        frameset_ok_ = false;
        return;
      }
    if (same_name(name, "input")) {
      for (const auto& [k, v] : attributes)
        if (same_name(k, "type")) {
          if (!value_is(v, "hidden")) frameset_ok_ = false;
          return;
        }
      frameset_ok_ = false;
    }
  }

  // Text shows in the body unless it is blank, a head element's own or
  // the raw text of a noembed or noframes. Blank is what browsers skip
  // there: tab, line feed, form feed, carriage return and space only.
  [[gnu::noinline]] void frameset_text(std::string_view t) {
    const Open& o = open_.back();
    if ((o.scope.flags & kHead) || (o.scope.raw_text && !same_name(o.el.name, "plaintext"))) return;
    if (t.find_first_not_of(" \t\n\f\r") != std::string_view::npos) frameset_ok_ = false;
  }

  // Opens `el` again at the top of the stack (its place counted afresh).
  [[gnu::noinline]] void reopen_element(const Element& el, const Open* was) {
    if (was) uncount(*was);
    Element fresh = el;
    fresh.children = {};
    const std::uint32_t f = tag_flags(fresh.name);
    // Reopened in a table outside its cells, it stands before the table.
    const bool foster = (open_.back().scope.flags & kTableContext) && open_.back().scope.table && !(f & kTableParts);
    push_open(fresh, f);
    if (foster) mark_fostered();
  }

  // Whether a block stands open between the current element and the
  // innermost open element named `name`: a browser then ignores the end
  // tag. Looked for among the innermost few only, so that many end tags
  // under deep nesting stay cheap; deeper, the end tag ends the element.
  // A row, cell or section outside any table on the way does not hold the
  // block for it: left open, it would take in the rest of the page, so the
  // end tag ends it along with the element.
  [[gnu::noinline]] bool behind_block(std::string_view name) const {
    for (std::size_t i = open_.size() - 1, seen = 0; i > 0 && seen < kScanned; --i, ++seen) {
      if (same_name(open_[i].el.name, name)) return false;
      if (holds_blocks(i)) {
        while (--i > 0 && ++seen < kScanned && !same_name(open_[i].el.name, name))
          if (open_[i].scope.flags & (kCell | kRow | kSection) && !open_[i].scope.table) return false;
        return true;
      }
    }
    return false;
  }

  // Whether an element named `name` is open.
  bool is_open(std::string_view name) const {
    std::size_t scanned = std::min(open_.size() - 1, kScanned);
    for (std::size_t i = 1; i <= scanned; ++i)
      if (same_name(open_[i].el.name, name)) return true;
    if (open_.size() - 1 <= kScanned) return false;
    auto it = open_count_.find(name);
    return it != open_count_.end() && it->second > 0;
  }

  Tree::Marks marks_;
  bool in_title_ = false;  // the page's title just opened: its text is next
  // The place of the select a browser is in (0: none), which takes in no
  // other element; where the tree builder ends it early (by a paragraph's
  // end tag, say), a browser reads on in it all the same.
  std::uint32_t select_at_ = 0;
  const char* select_name_ = nullptr;  // its tag's name in the input: which element it is
  bool select_in_table_ = false;  // it opened in a table's content
  bool frameset_ok_ = true;  // a "frameset" tag would still replace the body
  bool frameset_ = false;    // it did: the page is one of frames
  std::vector<Tree::Named> named_;
  // The attribute lists of the table parts noted by `note_empty_part`.
  std::unordered_set<const Attribute*> empty_parts_;
  Arena arena_;
  std::vector<Open> open_;  // the root (no name) first
  // The children of all open elements, innermost last, from each one's
  // `first_child` on. Children gathered here move into the
  // arena once, when their element closes, instead of growing a list step
  // by step.
  PendingNodes children_;
  // The first open elements are few on real pages: an end tag that does
  // not close the current element looks for its name among them. Deeper
  // ones are counted by name (keys are views of the tree's names, which
  // stay put), so that however deep a page nests, an end tag learns whether
  // it matches without scanning the whole stack.
  static constexpr std::size_t kScanned = 64;
  std::unordered_map<std::string_view, std::size_t> open_count_;
  // The same for the open elements past the first kScanned above their
  // innermost bound, by the bound's place and name.
  struct BoundName {
    std::uint32_t bound;
    std::string_view name;
    bool operator==(const BoundName&) const = default;
  };
  struct BoundNameHash {
    std::size_t operator()(const BoundName& k) const {
      return std::hash<std::string_view>{}(k.name) ^ (std::size_t{k.bound} * 0x9e3779b97f4a7c15ull);
    }
  };
  std::unordered_map<BoundName, std::size_t, BoundNameHash> above_bound_;
  // Elements left unopened past the nesting bound, by name, whose end tags
  // are still to come.
  std::unordered_map<std::string_view, std::size_t> dropped_;
  // Inline elements that a block ended along with their paragraph (or a
  // link along with the link before it), by name, whose end tags are still
  // to come.
  std::unordered_map<std::string_view, std::size_t> ended_early_;
  std::vector<Formatting> formatting_;
  std::size_t adopt_budget_;
  // What goes before an open table, with the table's place on the stack;
  // an inner table's entries come after its outer one's.
  std::vector<std::pair<std::uint32_t, Node>> fostered_;
};

}  // namespace

Tree parse(std::string_view text) {
  Builder b(text.size());
  tokenize::tokenize(text, b, b.arena());
  return std::move(b).finish();
}

std::optional<std::string_view> attr_value(const Element& e, std::string_view name) {
  for (const auto& [k, v] : e.attributes)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

bool is_tex_script(const Element& e) {
  // Only a script carries TeX; a style of that type is still a style.
  if (!same_name(e.name, "script")) return false;
  auto t = attr_value(e, "type");
  constexpr std::string_view kTex = "math/tex";
  return t && t->size() >= kTex.size() &&
         std::equal(kTex.begin(), kTex.end(), t->begin(),
                    [](char a, char b) { return a == tokenize::scan::ascii_lower(b); });
}

bool shows_no_text(const Element& e) {
  if (e.formula_text) return false;
  return same_name(e.name, "style") || (same_name(e.name, "script") && !is_tex_script(e));
}

void gather_text(std::span<const Node> nodes, std::string& out, bool shown) {
  // Document order with an explicit stack of the lists left to finish: no
  // recursion. The list being read stays in locals; the first levels saved
  // stand in place, as most texts gathered are shallow.
  struct Frame {
    const Node* at;
    const Node* end;
  };
  constexpr std::size_t kLocal = 16;
  Frame local[kLocal];
  std::vector<Frame> deeper;
  std::size_t depth = 0;
  const Node* at = nodes.data();
  const Node* end = at + nodes.size();
  while (true) {
    if (at == end) {
      if (depth == 0) break;
      --depth;
      const Frame f = depth < kLocal ? local[depth] : deeper.back();
      if (depth >= kLocal) deeper.pop_back();
      at = f.at;
      end = f.end;
      continue;
    }
    const Node& n = *at++;
    if (const Text* t = n.text()) {
      out += t->text;
    } else if (const Element* e = n.element()) {
      if (e->page_title) continue;
      if (shown && e->name == "br") out += '\n';
      if (shown && shows_no_text(*e)) [[unlikely]]
        continue;
      if (!e->children.empty()) {
        if (depth < kLocal) local[depth] = Frame{at, end};
        else deeper.push_back(Frame{at, end});
        ++depth;
        at = e->children.data();
        end = at + e->children.size();
      }
    }
  }
}

std::string collect_text(const Element& e) {
  std::string out;
  gather_text(e.children, out);
  return out;
}

std::optional<std::string> style_property(std::string_view decl, std::string_view property) {
  auto trim = [](std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
  };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::size_t start = 0;
  while (true) {
    std::size_t semi = decl.find(';', start);
    std::string_view piece = decl.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    std::size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = trim(piece.substr(0, colon));
      if (name.size() == property.size() &&
          std::equal(name.begin(), name.end(), property.begin(),
                     [&](char a, char b) { return lower(a) == lower(b); }))
        return std::string(trim(piece.substr(colon + 1)));
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return std::nullopt;
}

void escape_attribute(std::string& out, std::string_view v) {
  for (char c : v) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

std::string serialize_element(const Element& e) {
  std::string out = "<";
  out += e.name;
  for (const auto& [k, v] : e.attributes) {
    out += ' ';
    out += k;
    out += "=\"";
    escape_attribute(out, v);
    out += '"';
  }
  out += '>';
  gather_text(e.children, out);
  out += "</";
  out += e.name;
  out += '>';
  return out;
}

}  // namespace velorin::readers::html::tree
