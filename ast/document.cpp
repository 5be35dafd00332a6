// Copy, equality and destruction of tree nodes with bounded recursion: the
// first levels recurse (fastest), deeper levels go through work lists.
//
// The work lists rest on one idea: a node's payload can be handled "shallowly",
// treating its child nodes as opaque, while a thread-local flag makes the
// nested node operations trivial (a copied child becomes an empty
// placeholder, compared children only match by kind). The children are then
// processed from an explicit work list.
#include "ast/document.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

namespace velorin::ast {
namespace {

template <class T, class U>
constexpr bool same = std::is_same_v<std::remove_cv_t<T>, U>;

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsBox : std::false_type {};
template <class T> struct IsBox<Box<T>> : std::true_type {};

// Calls f on every direct child node (Block, Inline, MetaValue) found in x,
// without descending into those nodes. X may be const.
template <class X, class F>
void each(X& x, F& f) {
  using T = std::remove_cv_t<X>;
  if constexpr (same<T, Block> || same<T, Inline> || same<T, MetaValue>) {
    f(x);
  } else if constexpr (IsVector<T>::value) {
    for (auto& e : x) each(e, f);
  } else if constexpr (IsOptional<T>::value || IsBox<T>::value) {
    if (x) each(*x, f);
  } else if constexpr (same<T, Caption>) {
    each(x.short_caption, f);
    each(x.long_caption, f);
  } else if constexpr (same<T, Table>) {
    each(x.caption, f);
    each(x.head.rows, f);
    for (auto& b : x.bodies) {
      each(b.head, f);
      each(b.body, f);
    }
    each(x.foot.rows, f);
  } else if constexpr (same<T, Row>) {
    each(x.cells, f);
  } else if constexpr (same<T, Cell>) {
    each(x.content, f);
  } else if constexpr (same<T, DefinitionItem>) {
    each(x.term, f);
    each(x.definitions, f);
  } else if constexpr (same<T, Citation>) {
    each(x.prefix, f);
    each(x.suffix, f);
  } else if constexpr (same<T, MetaMap>) {
    for (auto& e : x) each(e.second, f);
  } else {
    static_assert(!sizeof(T*), "unhandled type in tree walk");
  }
}

// The payload of one node: every member that can hold nodes.
template <class P, class F>
void each_in_payload(P& p, F& f) {
  if constexpr (requires { p.content; }) each(p.content, f);
  if constexpr (requires { p.items; }) each(p.items, f);
  if constexpr (requires { p.lines; }) each(p.lines, f);
  if constexpr (requires { p.citations; }) each(p.citations, f);
  if constexpr (requires { p.caption; }) each(p.caption, f);
  if constexpr (requires { p.table; }) each(p.table, f);
  if constexpr (requires { p.map; }) each(p.map, f);
}

template <class N, class F>
void each_child(N& node, F f) {
  visit_stored(
      [&](auto& p) {
        // A boxed payload is null only in a moved-from node.
        if constexpr (IsBox<std::remove_cvref_t<decltype(p)>>::value) {
          if (p) each_in_payload(*p, f);
        } else {
          each_in_payload(p, f);
        }
      },
      node.v);
}

// Kinds that never hold child nodes; tested first, as most nodes are these.
inline bool is_leaf(const Inline& i) {
  switch (i.kind()) {
    case Inline::Kind::Str:
    case Inline::Kind::Code:
    case Inline::Kind::Space:
    case Inline::Kind::SoftBreak:
    case Inline::Kind::LineBreak:
    case Inline::Kind::Math:
    case Inline::Kind::RawInline:
      return true;
    default:
      return false;
  }
}
inline bool is_leaf(const Block& b) {
  switch (b.kind()) {
    case Block::Kind::CodeBlock:
    case Block::Kind::RawBlock:
    case Block::Kind::HorizontalRule:
      return true;
    default:
      return false;
  }
}
inline bool is_leaf(const MetaValue& m) {
  return m.kind() == MetaValue::Kind::MetaBool || m.kind() == MetaValue::Kind::MetaString;
}

template <class N>
bool has_children(const N& node) {
  if (is_leaf(node)) return false;
  bool any = false;
  each_child(node, [&](const auto&) { any = true; });
  return any;
}

template <class N>
bool has_grandchildren(const N& node) {
  bool any = false;
  each_child(node, [&](const auto& c) {
    if (!any && has_children(c)) any = true;
  });
  return any;
}

// The thread-local counters below are read by every node destructor: the
// initial-exec model reads them without a call (the module's few bytes of
// thread-local data fit the space reserved for loaded libraries).
//
// While set, node copy constructors build empty placeholders and node
// equality compares kinds only.
[[gnu::tls_model("initial-exec")]] thread_local int g_shallow = 0;

struct ShallowScope {
  ShallowScope() { ++g_shallow; }
  ~ShallowScope() { --g_shallow; }
};

// ---------------------------------------------------------------- drop

// A stack of nodes in small fixed chunks. It is filled from destructors,
// which must not throw: growing it never asks for one large block, and when
// even a chunk cannot be had the caller destroys the node where it stands.
template <class T>
class ChunkStack {
 public:
  ChunkStack() = default;
  ChunkStack(const ChunkStack&) = delete;
  ChunkStack& operator=(const ChunkStack&) = delete;
  ~ChunkStack() {
    while (top_) pop();
    ::operator delete(spare_);
  }
  bool empty() const noexcept { return top_ == nullptr; }
  // False when no memory could be had for a new chunk; v is then untouched.
  bool push(T& v) noexcept {
    if (!top_ || top_->n == kPer) {
      Chunk* c = spare_;
      spare_ = nullptr;
      if (!c) c = static_cast<Chunk*>(::operator new(sizeof(Chunk), std::nothrow));
      if (!c) return false;
      c->prev = top_;
      c->n = 0;
      top_ = c;
    }
    ::new (static_cast<void*>(top_->at(top_->n))) T(std::move(v));
    ++top_->n;
    return true;
  }
  T pop() noexcept {
    T* p = top_->at(--top_->n);
    T v(std::move(*p));
    p->~T();
    if (top_->n == 0) {
      Chunk* c = top_;
      top_ = c->prev;
      if (spare_) ::operator delete(c);
      else spare_ = c;
    }
    return v;
  }

 private:
  static constexpr std::size_t kPer = 64;
  struct Chunk {
    Chunk* prev;
    std::size_t n;
    alignas(T) unsigned char slots[kPer * sizeof(T)];
    T* at(std::size_t i) noexcept { return std::launder(reinterpret_cast<T*>(slots) + i); }
  };
  Chunk* top_ = nullptr;
  Chunk* spare_ = nullptr;
};

static_assert(std::is_nothrow_move_constructible_v<Block> && std::is_nothrow_move_constructible_v<Inline> &&
              std::is_nothrow_move_constructible_v<MetaValue>);

struct DropStack {
  ChunkStack<Block> blocks;
  ChunkStack<Inline> inlines;
  ChunkStack<MetaValue> metas;
};
[[gnu::tls_model("initial-exec")]] thread_local DropStack* g_drop = nullptr;

template <class N>
void steal_children(N& node, DropStack& st) {
  each_child(node, [&](auto& c) {
    using C = std::remove_cvref_t<decltype(c)>;
    bool kept;
    if constexpr (std::is_same_v<C, Block>) kept = st.blocks.push(c);
    else if constexpr (std::is_same_v<C, Inline>) kept = st.inlines.push(c);
    else kept = st.metas.push(c);
    // Out of memory: this child goes now, its own children to the list.
    if (!kept) C gone(std::move(c));
  });
}

// Called from the destructor of a node below the recursion bound, before its
// members go. Nodes whose
// children have children of their own hand those children to a work list;
// each node taken off the list does the same from its own destructor, so
// the stack never holds more than two node destructors.
template <class N>
[[gnu::noinline]] void drop_inner(N& node) {
  if (g_drop) {
    if (has_children(node)) steal_children(node, *g_drop);
    return;
  }
  if (!has_grandchildren(node)) return;
  DropStack st;
  g_drop = &st;
  steal_children(node, st);
  for (;;) {
    if (!st.blocks.empty()) {
      Block b = st.blocks.pop();
    } else if (!st.inlines.empty()) {
      Inline i = st.inlines.pop();
    } else if (!st.metas.empty()) {
      MetaValue m = st.metas.pop();
    } else {
      break;
    }
  }
  g_drop = nullptr;
}


// ------------------------------------------------------- copy, equality

enum class NodeType : std::uint8_t { Block, Inline, Meta };
template <class N> constexpr NodeType type_of() {
  if constexpr (std::is_same_v<N, Block>) return NodeType::Block;
  else if constexpr (std::is_same_v<N, Inline>) return NodeType::Inline;
  else return NodeType::Meta;
}

struct Pair {
  NodeType type;
  const void* a;  // copy: destination (written through a cast); equality: left
  const void* b;  // copy: source; equality: right
};

// Pushes one pair per direct child; both nodes have the same shape (the
// destination's child lists were sized from the source, or the shallow
// comparison already matched the list sizes).
template <class N>
void push_pairs(const N& a, const N& b, std::vector<Pair>& work) {
  std::size_t base = work.size();
  each_child(a, [&](const auto& c) {
    using C = std::remove_cvref_t<decltype(c)>;
    work.push_back(Pair{type_of<C>(), &c, nullptr});
  });
  std::size_t j = base;
  each_child(b, [&](const auto& c) { work[j++].b = &c; });
}

template <class N>
void shallow_copy(N& dst, const N& src) {
  ShallowScope s;
  dst.v = src.v;
}

template <class N>
bool shallow_equal(const N& a, const N& b) {
  ShallowScope s;
  return a.v == b.v;
}

template <class N>
void copy_step(const Pair& p, std::vector<Pair>& work) {
  N& d = *const_cast<N*>(static_cast<const N*>(p.a));
  const N& s = *static_cast<const N*>(p.b);
  shallow_copy(d, s);
  push_pairs(d, s, work);
}

template <class N>
void copy_tree(N& dst, const N& src) {
  shallow_copy(dst, src);
  if (!has_children(src)) return;
  std::vector<Pair> work;
  push_pairs(dst, src, work);
  while (!work.empty()) {
    Pair p = work.back();
    work.pop_back();
    switch (p.type) {
      case NodeType::Block: copy_step<Block>(p, work); break;
      case NodeType::Inline: copy_step<Inline>(p, work); break;
      case NodeType::Meta: copy_step<MetaValue>(p, work); break;
    }
  }
}

template <class N>
bool equal_step(const Pair& p, std::vector<Pair>& work) {
  const N& a = *static_cast<const N*>(p.a);
  const N& b = *static_cast<const N*>(p.b);
  if (!shallow_equal(a, b)) return false;
  push_pairs(a, b, work);
  return true;
}

template <class N>
bool equal_tree(const N& a, const N& b) {
  if (!shallow_equal(a, b)) return false;
  if (!has_children(a)) return true;
  std::vector<Pair> work;
  push_pairs(a, b, work);
  while (!work.empty()) {
    Pair p = work.back();
    work.pop_back();
    bool ok = true;
    switch (p.type) {
      case NodeType::Block: ok = equal_step<Block>(p, work); break;
      case NodeType::Inline: ok = equal_step<Inline>(p, work); break;
      case NodeType::Meta: ok = equal_step<MetaValue>(p, work); break;
    }
    if (!ok) return false;
  }
  return true;
}

// Recursion depth of node copies, comparisons and drops on this thread.
// Shallow trees (nearly all) go the plain recursive way, which is fastest;
// past kRecurse levels the explicit work lists take over.
constexpr int kRecurse = 128;
[[gnu::tls_model("initial-exec")]] thread_local int g_depth = 0;

struct DepthScope {
  DepthScope() { ++g_depth; }
  ~DepthScope() { --g_depth; }
};

template <class N>
typename N::Variant copy_payload(const N& o) {
  if (g_shallow) return typename N::Variant();
  if (g_depth < kRecurse) {
    DepthScope d;
    return o.v;
  }
  N tmp;
  copy_tree(tmp, o);
  return std::move(tmp.v);
}

template <class N>
void destroy(N& node) {
  if (is_leaf(node)) return;
  if (!g_drop && g_depth < kRecurse) {
    DepthScope d;
    // The payload goes here, within the depth count, without a move out
    // first; the member's own destructor then finds an empty leaf.
    std::destroy_at(&node.v);
    std::construct_at(&node.v);
    return;
  }
  drop_inner(node);
}

template <class N>
bool equal(const N& a, const N& b) {
  if (g_shallow) return a.v.index() == b.v.index();
  if (g_depth < kRecurse) {
    DepthScope d;
    return a.v == b.v;
  }
  return equal_tree(a, b);
}

}  // namespace

// ------------------------------------------------------ special members

#define VELORIN_NODE_MEMBERS(N)                          \
  N::N(const N& o) : v(copy_payload(o)) {}               \
  N& N::operator=(const N& o) {                          \
    if (this != &o) {                                    \
      N tmp(o);                                          \
      v = std::move(tmp.v);                              \
    }                                                    \
    return *this;                                        \
  }                                                      \
  N& N::operator=(N&& o) noexcept {                      \
    /* o may live inside this node: detach it first. */  \
    if (this != &o) {                                    \
      Variant tmp(std::move(o.v));                       \
      v = std::move(tmp);                                \
    }                                                    \
    return *this;                                        \
  }                                                      \
  bool operator==(const N& a, const N& b) { return equal(a, b); }

VELORIN_NODE_MEMBERS(Block)
VELORIN_NODE_MEMBERS(Inline)
VELORIN_NODE_MEMBERS(MetaValue)
#undef VELORIN_NODE_MEMBERS

Block::~Block() { destroy(*this); }
MetaValue::~MetaValue() { destroy(*this); }
void Inline::drop() noexcept { destroy(*this); }

const Inlines* Inline::children() const noexcept {
  return const_cast<Inline*>(this)->children();
}

Inlines* Inline::children() noexcept {
  return visit_stored(
      [](auto& s) -> Inlines* {
        if constexpr (IsBox<std::remove_cvref_t<decltype(s)>>::value) {
          if (!s) return nullptr;
          auto& p = *s;
          if constexpr (requires { p.content; }) {
            if constexpr (std::is_same_v<decltype(p.content), Inlines>) return &p.content;
          }
        } else {
          if constexpr (requires { s.content; }) {
            if constexpr (std::is_same_v<decltype(s.content), Inlines>) return &s.content;
          }
        }
        return nullptr;
      },
      v);
}

// -------------------------------------------------------------- MetaMap

MetaMap::MetaMap() = default;
MetaMap::MetaMap(const MetaMap&) = default;
MetaMap::MetaMap(MetaMap&&) noexcept = default;
MetaMap& MetaMap::operator=(const MetaMap&) = default;
MetaMap& MetaMap::operator=(MetaMap&&) noexcept = default;
MetaMap::~MetaMap() = default;

namespace {
bool key_less(const MetaMap::Entry& e, std::string_view k) { return e.first.view() < k; }
}  // namespace

MetaValue& MetaMap::insert(Text key, MetaValue value) {
  if (!unsorted_ && (entries_.empty() || entries_.back().first < key)) {
    entries_.emplace_back(std::move(key), std::move(value));
    return entries_.back().second;
  }
  // Small maps stay sorted in place; a large one takes the entry at its end
  // and is sorted when next read.
  constexpr std::size_t kSortedInPlace = 64;
  if (!unsorted_ && entries_.size() < kSortedInPlace) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key.view(), key_less);
    if (it != entries_.end() && it->first == key) {
      it->second = std::move(value);
      return it->second;
    }
    return entries_.emplace(it, std::move(key), std::move(value))->second;
  }
  unsorted_ = true;
  entries_.emplace_back(std::move(key), std::move(value));
  return entries_.back().second;
}

void MetaMap::sort() const {
  unsorted_ = false;
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.first < b.first; });
  // Of a repeated key, the last inserted wins.
  std::size_t out = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
    if (out != i) entries_[out] = std::move(entries_[i]);
    ++out;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(out), entries_.end());
}

const MetaValue* MetaMap::find(std::string_view key) const {
  const std::vector<Entry>& e = sorted();
  auto it = std::lower_bound(e.begin(), e.end(), key, key_less);
  if (it != e.end() && it->first == key) return &it->second;
  return nullptr;
}

MetaValue* MetaMap::find(std::string_view key) {
  return const_cast<MetaValue*>(static_cast<const MetaMap*>(this)->find(key));
}

bool MetaMap::erase(std::string_view key) {
  std::vector<Entry>& e = sorted();
  auto it = std::lower_bound(e.begin(), e.end(), key, key_less);
  if (it == e.end() || it->first != key) return false;
  e.erase(it);
  return true;
}

void MetaMap::clear() noexcept {
  entries_.clear();
  unsorted_ = false;
}

bool operator==(const MetaMap& a, const MetaMap& b) { return a.sorted() == b.sorted(); }

// --------------------------------------------------------------- names

namespace {
template <std::size_t N>
std::string_view pick(const std::string_view (&names)[N], std::size_t i) {
  return i < N ? names[i] : std::string_view();
}
}  // namespace

std::string_view name(Alignment v) {
  static constexpr std::string_view n[] = {"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"};
  return pick(n, static_cast<std::size_t>(v));
}
std::string_view name(ListNumberStyle v) {
  static constexpr std::string_view n[] = {"DefaultStyle", "Example",    "Decimal",   "LowerRoman",
                                           "UpperRoman",   "LowerAlpha", "UpperAlpha"};
  return pick(n, static_cast<std::size_t>(v));
}
std::string_view name(ListNumberDelim v) {
  static constexpr std::string_view n[] = {"DefaultDelim", "Period", "OneParen", "TwoParens"};
  return pick(n, static_cast<std::size_t>(v));
}
std::string_view name(QuoteType v) {
  static constexpr std::string_view n[] = {"SingleQuote", "DoubleQuote"};
  return pick(n, static_cast<std::size_t>(v));
}
std::string_view name(MathType v) {
  static constexpr std::string_view n[] = {"InlineMath", "DisplayMath"};
  return pick(n, static_cast<std::size_t>(v));
}
std::string_view name(CitationMode v) {
  static constexpr std::string_view n[] = {"AuthorInText", "SuppressAuthor", "NormalCitation"};
  return pick(n, static_cast<std::size_t>(v));
}
std::string_view name(Block::Kind k) {
  static constexpr std::string_view n[] = {
      "Plain",      "Para",        "LineBlock",      "CodeBlock", "RawBlock",
      "BlockQuote", "OrderedList", "BulletList",     "DefinitionList",
      "Header",     "HorizontalRule", "Table",       "Figure",    "Div"};
  return pick(n, static_cast<std::size_t>(k));
}
std::string_view name(Inline::Kind k) {
  static constexpr std::string_view n[] = {
      "Str",       "Emph",  "Underline", "Strong",    "Strikeout", "Superscript", "Subscript",
      "SmallCaps", "Quoted", "Cite",     "Code",      "Space",     "SoftBreak",   "LineBreak",
      "Math",      "RawInline", "Link",  "Image",     "Note",      "Span"};
  return pick(n, static_cast<std::size_t>(k));
}
std::string_view name(MetaValue::Kind k) {
  static constexpr std::string_view n[] = {"MetaMap",    "MetaList",    "MetaBool",
                                           "MetaString", "MetaInlines", "MetaBlocks"};
  return pick(n, static_cast<std::size_t>(k));
}

}  // namespace velorin::ast
