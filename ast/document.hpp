// The document tree: the one representation between every reader and every
// writer.
//
// Representation. `Block`, `Inline` and `MetaValue` each hold a std::variant
// over small payload structs nested in the class and named after the variant
// (`Block::Para`, `Inline::Str`, `MetaValue::MetaBool`, ...), in the variant
// order of the JSON form, so `kind()` (the variant index as an enum) can be
// switched over and `as<T>()` / `get_if<T>()` reach the payload:
//
//   switch (b.kind()) {
//     case Block::Kind::Para: render(b.as<Block::Para>().content); break;
//     ...
//   }
//
// Build nodes either from a payload (`Block(Block::Para{inlines})`) or with
// the lower-case factories (`Block::para(inlines)`, `Inline::str("x")`).
// A std::variant keeps the payloads type-checked without hand-written
// unions; its heavy special members (copy, compare, destroy) are defined
// once, in document.cpp, so including this header stays cheap.
//
// Attributes, targets, captions and whole tables are boxed (`Box<T>`, one
// owned heap object, deep-copied) so the frequent nodes stay small (the
// attributes of table cells and rows, links, images, spans and code in a
// `SparseBox`, null while empty; a link's or image's target inside its
// node, which is boxed already);
// an Inline and a Block also keep their payloads wider than a Text or a list
// in a box, which only `v` shows: go through kind(), as<T>(), get_if<T>() or
// ast::visit(), which hand out the payload itself (std::visit on `v` would
// see the boxes).
//
// Deep trees: copy, equality and destruction of nodes recurse for the first
// levels and continue below them with an explicit work list, so a tree
// nested hundreds of thousands of levels deep can be copied, compared and
// dropped on an ordinary stack. (Recursive passes elsewhere, such as the
// encoder, rely on the large stack the pipeline provides.)
//
// Note: a braced list copies its elements, so `Inline::emph({std::move(x)})`
// copies x; build deep structures with push_back/emplace_back.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/text.hpp"

namespace velorin::ast {

class Block;
class Inline;
class MetaValue;

using Inlines = std::vector<Inline>;
using Blocks = std::vector<Block>;
// Names the format of raw content ("html", "latex", ...).
using Format = Text;

// An owned, never-null (except when moved from) heap value with deep copy.
template <class T>
class Box {
 public:
  Box() : p_(new T()) {}
  Box(T v) : p_(new T(std::move(v))) {}
  Box(const Box& o) : p_(o.p_ ? new T(*o.p_) : nullptr) {}
  Box(Box&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~Box() { delete p_; }
  Box& operator=(const Box& o) {
    if (this != &o) {
      T* n = o.p_ ? new T(*o.p_) : nullptr;
      delete p_;
      p_ = n;
    }
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      delete p_;
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  T* p_;
};

// An owned heap value that stays null while empty, for members that are
// nearly always empty (the attributes of table cells and rows): the holder
// pays six bytes instead of the whole value. Reading an empty one gives a
// shared empty T; mut() creates the value on demand; assigning an empty T
// frees it. Empty and null compare equal.
//
// The pointer is kept in six bytes of byte alignment (user-space addresses
// have 48 bits on the 64-bit targets), so that a one-byte member may follow
// it: a table cell is 40 bytes instead of 48.
template <class T>
class SparseBox {
 public:
  SparseBox() noexcept = default;
  SparseBox(const T& v) { if (!v.empty()) set(new T(v)); }
  SparseBox(T&& v) { if (!v.empty()) set(new T(std::move(v))); }
  SparseBox(const SparseBox& o) { if (!o.empty()) set(new T(*o.get())); }
  SparseBox(SparseBox&& o) noexcept : p_(o.p_) { o.p_ = {}; }
  ~SparseBox() { delete get(); }
  SparseBox& operator=(const SparseBox& o) {
    if (this != &o) *this = *o;
    return *this;
  }
  SparseBox& operator=(SparseBox&& o) noexcept {
    if (this != &o) {
      delete get();
      p_ = o.p_;
      o.p_ = {};
    }
    return *this;
  }
  SparseBox& operator=(T v) {
    if (v.empty()) reset();
    else if (T* p = get()) *p = std::move(v);
    else set(new T(std::move(v)));
    return *this;
  }
  const T& operator*() const noexcept { return get() ? *get() : empty_value(); }
  const T* operator->() const noexcept { return &**this; }
  operator const T&() const noexcept { return **this; }
  bool empty() const noexcept { return !get() || get()->empty(); }
  // The value to change in place, created when absent.
  T& mut() {
    if (!get()) set(new T());
    return *get();
  }
  void reset() noexcept {
    delete get();
    p_ = {};
  }
  friend bool operator==(const SparseBox& a, const SparseBox& b) { return *a == *b; }

 private:
  static constexpr int kBytes = 6;
  static_assert(sizeof(void*) == 8 && std::endian::native == std::endian::little);
  static const T& empty_value() noexcept {
    static const T v{};
    return v;
  }
  T* get() const noexcept {
    std::uintptr_t a = 0;
    std::memcpy(&a, p_.data(), kBytes);
    return reinterpret_cast<T*>(a);
  }
  void set(T* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    if (a >> (8 * kBytes)) {
      // Never seen on the supported targets; refuse rather than truncate.
      delete p;
      throw std::bad_alloc();
    }
    std::memcpy(p_.data(), &a, kBytes);
  }
  std::array<unsigned char, kBytes> p_{};
};

// A value kept inside its holder, reached like a Box (`*`, `->`, get()):
// for a part of a node that is itself boxed, such as a link's target, so
// that it costs no allocation of its own while its users keep the Box's
// spelling.
template <class T>
class InPlace {
 public:
  InPlace() = default;
  InPlace(T v) : v_(std::move(v)) {}
  T& operator*() noexcept { return v_; }
  const T& operator*() const noexcept { return v_; }
  T* operator->() noexcept { return &v_; }
  const T* operator->() const noexcept { return &v_; }
  T* get() noexcept { return &v_; }
  const T* get() const noexcept { return &v_; }
  explicit operator bool() const noexcept { return true; }
  friend bool operator==(const InPlace& a, const InPlace& b) { return a.v_ == b.v_; }

 private:
  T v_{};
};

// A variant in 24 bytes for a node whose first alternative is a Text and
// whose others are a box or an empty struct: the tag rides in the last byte,
// where a Text keeps its length (0 to 23) or its heap flag (0x80), so the
// other alternatives are marked 0x41 and up there. std::variant would add a
// word for its index to every word of a document.
template <class First, class... Rest>
class TextVariant {
 public:
  static constexpr std::size_t kCount = 1 + sizeof...(Rest);
  template <std::size_t I> using At = std::tuple_element_t<I, std::tuple<First, Rest...>>;
  template <class S> static constexpr std::size_t index_of() {
    constexpr bool match[] = {std::is_same_v<S, First>, std::is_same_v<S, Rest>...};
    for (std::size_t i = 0; i < kCount; ++i)
      if (match[i]) return i;
    return kCount;
  }
  template <class S> static constexpr bool holds_type = index_of<S>() < kCount;

  TextVariant() noexcept { ::new (static_cast<void*>(buf_)) First(); }
  template <class S, class... Args>
  explicit TextVariant(std::in_place_type_t<S>, Args&&... args) {
    construct<S>(std::forward<Args>(args)...);
  }
  TextVariant(const TextVariant& o) {
    o.visit([&]<class S>(const S& s) { construct<S>(s); });
  }
  TextVariant(TextVariant&& o) noexcept { take(o); }
  TextVariant& operator=(const TextVariant& o) {
    if (this != &o) {
      TextVariant tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  TextVariant& operator=(TextVariant&& o) noexcept {
    if (this != &o) {
      // o may live inside what this holds: detach it first.
      TextVariant tmp(std::move(o));
      destroy();
      take(tmp);
    }
    return *this;
  }
  // Words and markers, most of every document, are checked here and freed
  // without a call.
  ~TextVariant() {
    if (!frees_nothing()) [[unlikely]] destroy();
  }

  // Whether destroying the value frees nothing: the first alternative in
  // its short form (a Text's last byte below 0x40 is its length), or an
  // alternative whose destructor is trivial.
  bool frees_nothing() const noexcept {
    const unsigned char t = buf_[kTagByte];
    if (t < kTagBase) return true;
    return t < 0x80 && ((kTrivial >> (t - kTagBase)) & 1);
  }

  std::size_t index() const noexcept {
    const unsigned char t = buf_[kTagByte];
    return (t & 0xC0) == kTagBase ? t - kTagBase : 0;
  }
  template <class S> S* get_if() noexcept {
    return index() == index_of<S>() ? std::launder(reinterpret_cast<S*>(buf_)) : nullptr;
  }
  template <class S> const S* get_if() const noexcept {
    return index() == index_of<S>() ? std::launder(reinterpret_cast<const S*>(buf_)) : nullptr;
  }

  // f(alternative); every call must give the same type, as with std::visit.
  template <class F> decltype(auto) visit(F&& f) { return dispatch(*this, f); }
  template <class F> decltype(auto) visit(F&& f) const { return dispatch(*this, f); }

  friend bool operator==(const TextVariant& a, const TextVariant& b) {
    if (a.index() != b.index()) return false;
    return a.visit([&]<class S>(const S& s) { return s == *b.template get_if<S>(); });
  }

 private:
  static constexpr std::size_t kTagByte = 23;
  static constexpr unsigned char kTagBase = 0x40;
  static_assert(sizeof(First) == 24 && kCount <= 0x3F);
  static_assert(((sizeof(Rest) <= kTagByte && alignof(Rest) <= 8) && ...));

  template <class S, class... Args>
  void construct(Args&&... args) {
    constexpr std::size_t i = index_of<S>();
    static_assert(i < kCount);
    ::new (static_cast<void*>(buf_)) S(std::forward<Args>(args)...);
    if constexpr (i != 0) buf_[kTagByte] = static_cast<unsigned char>(kTagBase + i);
  }
  // Every alternative moves by its bytes (a Text, a box, an empty struct):
  // take o's, and leave o the empty first alternative.
  void take(TextVariant& o) noexcept {
    std::memcpy(buf_, o.buf_, sizeof buf_);
    ::new (static_cast<void*>(o.buf_)) First();
  }
  [[gnu::noinline]] void destroy() noexcept {
    const unsigned char t = buf_[kTagByte];
    if ((t & 0xC0) != kTagBase) {
      std::launder(reinterpret_cast<First*>(buf_))->~First();
      return;
    }
    if ((kTrivial >> (t - kTagBase)) & 1) return;
    visit([]<class S>(S& s) { s.~S(); });
  }
  static constexpr std::uint64_t trivial_mask() {
    constexpr bool trivial[] = {std::is_trivially_destructible_v<First>, std::is_trivially_destructible_v<Rest>...};
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < kCount; ++i)
      if (trivial[i]) m |= std::uint64_t{1} << i;
    return m;
  }
  static constexpr std::uint64_t kTrivial = trivial_mask();

  template <std::size_t I, class Self, class F>
  static decltype(auto) call(Self& self, F& f) {
    using S = std::conditional_t<std::is_const_v<Self>, const At<I>, At<I>>;
    return f(*std::launder(reinterpret_cast<S*>(self.buf_)));
  }
  template <class Self, class F>
  static decltype(auto) dispatch(Self& self, F& f) {
    // A switch the compiler turns into a jump table; cases past the last
    // alternative are never taken.
#define VELORIN_TV_CASE(I) \
  case I:                  \
    if constexpr (I < kCount) return call<I>(self, f);
    switch (self.index()) {
      VELORIN_TV_CASE(1) VELORIN_TV_CASE(2) VELORIN_TV_CASE(3) VELORIN_TV_CASE(4) VELORIN_TV_CASE(5)
      VELORIN_TV_CASE(6) VELORIN_TV_CASE(7) VELORIN_TV_CASE(8) VELORIN_TV_CASE(9) VELORIN_TV_CASE(10)
      VELORIN_TV_CASE(11) VELORIN_TV_CASE(12) VELORIN_TV_CASE(13) VELORIN_TV_CASE(14) VELORIN_TV_CASE(15)
      VELORIN_TV_CASE(16) VELORIN_TV_CASE(17) VELORIN_TV_CASE(18) VELORIN_TV_CASE(19) VELORIN_TV_CASE(20)
      VELORIN_TV_CASE(21) VELORIN_TV_CASE(22) VELORIN_TV_CASE(23)
      default: break;
    }
#undef VELORIN_TV_CASE
    static_assert(kCount <= 24, "add cases");
    return call<0>(self, f);
  }

  alignas(8) unsigned char buf_[24];
};

// The payload a node's variant stores as S, or null (std::variant or
// TextVariant alike).
template <class S, class... A>
S* stored_get_if(std::variant<A...>& v) noexcept { return std::get_if<S>(&v); }
template <class S, class... A>
const S* stored_get_if(const std::variant<A...>& v) noexcept { return std::get_if<S>(&v); }
template <class S, class... A>
S* stored_get_if(TextVariant<A...>& v) noexcept { return v.template get_if<S>(); }
template <class S, class... A>
const S* stored_get_if(const TextVariant<A...>& v) noexcept { return v.template get_if<S>(); }
template <class F, class... A>
decltype(auto) visit_stored(F&& f, std::variant<A...>& v) { return std::visit(std::forward<F>(f), v); }
template <class F, class... A>
decltype(auto) visit_stored(F&& f, const std::variant<A...>& v) { return std::visit(std::forward<F>(f), v); }
template <class F, class... A>
decltype(auto) visit_stored(F&& f, TextVariant<A...>& v) { return v.visit(std::forward<F>(f)); }
template <class F, class... A>
decltype(auto) visit_stored(F&& f, const TextVariant<A...>& v) { return v.visit(std::forward<F>(f)); }

template <class T> struct IsBoxed : std::false_type {};
template <class T, class V> struct HoldsType : std::false_type {};
template <class T, class... A>
struct HoldsType<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
template <class T, class... A>
struct HoldsType<T, TextVariant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
template <class T> struct IsBoxed<Box<T>> : std::true_type {};

// Payload access shared by Block, Inline and MetaValue (each holds its
// variant in the member `v` and names its variants in `Kind`). A node type
// may keep its rare, large payloads boxed (`Node::Stored<T>` is then
// `Box<T>`) so that the variant, and with it every node, stays small; the
// accessors hide the box, and a payload is always reached as a T.
template <class Node, class T> using StoredIn = typename Node::template Stored<T>;

template <class Node>
class NodeAccess {
 public:
  // The variant, as the enum of the node type.
  auto kind() const noexcept { return static_cast<typename Node::Kind>(self().v.index()); }
  template <class T> bool is() const noexcept { return stored_get_if<StoredIn<Node, T>>(self().v) != nullptr; }
  // The payload; the node must hold a T.
  template <class T> T& as() { return *get_if<T>(); }
  template <class T> const T& as() const { return *get_if<T>(); }
  // The payload, or null when the node holds another variant.
  template <class T> T* get_if() noexcept {
    auto* p = stored_get_if<StoredIn<Node, T>>(self().v);
    if constexpr (IsBoxed<StoredIn<Node, T>>::value) return p ? p->get() : nullptr;
    else return p;
  }
  template <class T> const T* get_if() const noexcept {
    auto* p = stored_get_if<StoredIn<Node, T>>(self().v);
    if constexpr (IsBoxed<StoredIn<Node, T>>::value) return p ? p->get() : nullptr;
    else return p;
  }

 private:
  Node& self() noexcept { return static_cast<Node&>(*this); }
  const Node& self() const noexcept { return static_cast<const Node&>(*this); }
};

// Calls f with the payload a node holds (unboxed), like std::visit on `v`.
template <class Node, class F>
decltype(auto) visit(F&& f, Node& node) {
  return visit_stored(
      [&](auto& p) -> decltype(auto) {
        if constexpr (IsBoxed<std::remove_cvref_t<decltype(p)>>::value) return f(*p);
        else return f(p);
      },
      node.v);
}

// A node keeps its child lists at their size: readers grow them by
// appending, which leaves up to half of each list unused, and a finished
// node is not appended to again (as a rule; one that is simply grows). A
// list past a kilobyte lives in malloc's heap, where each shrinking copy
// leaves a hole: it is trimmed only when a quarter of it is unused.
template <class V>
void trim_list(V& v) {
  const std::size_t cap = v.capacity(), slack = cap - v.size();
  if (slack && (cap * sizeof(typename V::value_type) <= 1024 || slack * 4 > cap)) v.shrink_to_fit();
}
template <class P>
void trim_lists(P& p) {
  if constexpr (requires { p.content.shrink_to_fit(); }) trim_list(p.content);
  if constexpr (requires { p.items.shrink_to_fit(); }) trim_list(p.items);
  if constexpr (requires { p.lines.shrink_to_fit(); }) trim_list(p.lines);
}

// ---------------------------------------------------------------- enums

enum class Alignment : std::uint8_t { AlignLeft, AlignRight, AlignCenter, AlignDefault };
enum class ListNumberStyle : std::uint8_t {
  DefaultStyle, Example, Decimal, LowerRoman, UpperRoman, LowerAlpha, UpperAlpha
};
enum class ListNumberDelim : std::uint8_t { DefaultDelim, Period, OneParen, TwoParens };
enum class QuoteType : std::uint8_t { SingleQuote, DoubleQuote };
enum class MathType : std::uint8_t { InlineMath, DisplayMath };
enum class CitationMode : std::uint8_t { AuthorInText, SuppressAuthor, NormalCitation };

// The variant names, exactly as the JSON and native forms spell them.
std::string_view name(Alignment v);
std::string_view name(ListNumberStyle v);
std::string_view name(ListNumberDelim v);
std::string_view name(QuoteType v);
std::string_view name(MathType v);
std::string_view name(CitationMode v);

// Column width: a fraction of the text width (`ColWidth`) or
// `ColWidthDefault`.
struct ColWidth {
  bool is_default = true;
  double value = 0.0;  // meaningful only when !is_default

  static ColWidth fraction(double v) { return ColWidth{false, v}; }
  static ColWidth default_width() { return ColWidth{}; }
  bool operator==(const ColWidth& o) const {
    if (is_default || o.is_default) return is_default == o.is_default;
    return value == o.value || (value != value && o.value != o.value);
  }
};

// ------------------------------------------------------- compound parts

struct Attr {
  Text identifier;
  std::vector<Text> classes;
  std::vector<std::pair<Text, Text>> attributes;  // insertion order, duplicates kept
  bool empty() const { return identifier.empty() && classes.empty() && attributes.empty(); }
  bool operator==(const Attr&) const = default;
};

struct Target {
  Text url;
  Text title;
  bool operator==(const Target&) const = default;
};

struct Caption {
  std::optional<Inlines> short_caption;  // absent differs from present-but-empty
  Blocks long_caption;
  bool operator==(const Caption&) const = default;
};

struct ListAttributes {
  std::int32_t start = 1;
  ListNumberStyle style = ListNumberStyle::DefaultStyle;
  ListNumberDelim delim = ListNumberDelim::DefaultDelim;
  bool operator==(const ListAttributes&) const = default;
};

struct Citation {
  Text id;
  Inlines prefix;
  Inlines suffix;
  CitationMode mode = CitationMode::NormalCitation;
  std::int32_t note_num = 0;
  std::int32_t hash = 0;
  bool operator==(const Citation&) const = default;
};

struct Cell {
  SparseBox<Attr> attr;
  Alignment alignment = Alignment::AlignDefault;
  std::int32_t row_span = 1;
  std::int32_t col_span = 1;
  Blocks content;
  bool operator==(const Cell&) const = default;
};

struct Row {
  SparseBox<Attr> attr;
  std::vector<Cell> cells;
  bool operator==(const Row&) const = default;
};

// Tables of many short cells are common (CSV above all): a cell is its
// spans, alignment, content list and one packed pointer.
static_assert(sizeof(Cell) <= 40);

struct ColSpec {
  Alignment alignment = Alignment::AlignDefault;
  ColWidth width;
  bool operator==(const ColSpec&) const = default;
};

struct TableHead {
  Attr attr;
  std::vector<Row> rows;
  bool operator==(const TableHead&) const = default;
};

struct TableBody {
  Attr attr;
  std::int32_t row_head_columns = 0;
  std::vector<Row> head;  // intermediate head rows
  std::vector<Row> body;
  bool operator==(const TableBody&) const = default;
};

struct TableFoot {
  Attr attr;
  std::vector<Row> rows;
  bool operator==(const TableFoot&) const = default;
};

struct Table {
  Attr attr;
  Caption caption;
  std::vector<ColSpec> colspecs;
  TableHead head;
  std::vector<TableBody> bodies;
  TableFoot foot;
  bool operator==(const Table&) const = default;
};

struct DefinitionItem {
  Inlines term;
  std::vector<Blocks> definitions;
  bool operator==(const DefinitionItem&) const = default;
};

// ------------------------------------------------------------- Inline

class Inline : public NodeAccess<Inline> {
 public:
  enum class Kind : std::uint8_t {
    Str, Emph, Underline, Strong, Strikeout, Superscript, Subscript, SmallCaps,
    Quoted, Cite, Code, Space, SoftBreak, LineBreak, Math, RawInline, Link,
    Image, Note, Span,
  };
  static constexpr int kKinds = 20;

  struct Str { Text text; bool operator==(const Str&) const = default; };
  struct Emph { Inlines content; bool operator==(const Emph&) const = default; };
  struct Underline { Inlines content; bool operator==(const Underline&) const = default; };
  struct Strong { Inlines content; bool operator==(const Strong&) const = default; };
  struct Strikeout { Inlines content; bool operator==(const Strikeout&) const = default; };
  struct Superscript { Inlines content; bool operator==(const Superscript&) const = default; };
  struct Subscript { Inlines content; bool operator==(const Subscript&) const = default; };
  struct SmallCaps { Inlines content; bool operator==(const SmallCaps&) const = default; };
  struct Quoted {
    QuoteType type = QuoteType::DoubleQuote;
    Inlines content;
    bool operator==(const Quoted&) const = default;
  };
  struct Cite {
    std::vector<Citation> citations;
    Inlines content;  // the citation as written
    bool operator==(const Cite&) const = default;
  };
  struct Code { SparseBox<Attr> attr; Text text; bool operator==(const Code&) const = default; };
  struct Space { bool operator==(const Space&) const = default; };
  struct SoftBreak { bool operator==(const SoftBreak&) const = default; };
  struct LineBreak { bool operator==(const LineBreak&) const = default; };
  struct Math {
    MathType type = MathType::InlineMath;
    Text text;  // TeX source
    bool operator==(const Math&) const = default;
  };
  struct RawInline { Format format; Text text; bool operator==(const RawInline&) const = default; };
  struct Link {
    SparseBox<Attr> attr;
    Inlines content;
    InPlace<Target> target;
    bool operator==(const Link&) const = default;
  };
  struct Image {
    SparseBox<Attr> attr;
    Inlines content;  // alternative text
    InPlace<Target> target;
    bool operator==(const Image&) const = default;
  };
  struct Note { Blocks content; bool operator==(const Note&) const = default; };
  struct Span { SparseBox<Attr> attr; Inlines content; bool operator==(const Span&) const = default; };

  // Every payload but a Str and the empty ones is boxed, so an Inline is a
  // Text with its tag in the Text's last byte: words and spaces, the bulk of
  // every document, cost 24 bytes each.
  template <class T>
  using Stored = std::conditional_t<std::is_same_v<T, Str> || std::is_empty_v<T>, T, Box<T>>;

  using Variant = TextVariant<Stored<Str>, Stored<Emph>, Stored<Underline>, Stored<Strong>,
                               Stored<Strikeout>, Stored<Superscript>, Stored<Subscript>,
                               Stored<SmallCaps>, Stored<Quoted>, Stored<Cite>, Stored<Code>,
                               Stored<Space>, Stored<SoftBreak>, Stored<LineBreak>, Stored<Math>,
                               Stored<RawInline>, Stored<Link>, Stored<Image>, Stored<Note>,
                               Stored<Span>>;
  template <class T> static constexpr bool kPayload = HoldsType<Stored<T>, Variant>::value;

  Inline() = default;  // an empty Str
  template <class T>
    requires kPayload<std::remove_cvref_t<T>>
  Inline(T&& payload) : v(std::in_place_type<Stored<std::remove_cvref_t<T>>>, std::forward<T>(payload)) {
    trim_lists(*get_if<std::remove_cvref_t<T>>());
  }
  Inline(const Inline& o);
  Inline(Inline&& o) noexcept = default;
  Inline& operator=(const Inline& o);
  Inline& operator=(Inline&& o) noexcept;
  // Short words, spaces and breaks, most of every document, cost one test
  // of their tag byte; child nodes go through drop() (deep trees without
  // deep recursion), and the variant frees the rest.
  ~Inline() {
    if (!v.frees_nothing() && !((kLeaves >> v.index()) & 1)) [[unlikely]] drop();
  }


  // The child inline list of the variants that have one (the seven
  // wrappers, Quoted, Cite, Link, Image, Span); null otherwise.
  const Inlines* children() const noexcept;
  Inlines* children() noexcept;

  static Inline str(Text t) { return Inline(Str{std::move(t)}); }
  static Inline emph(Inlines c) { return Inline(Emph{std::move(c)}); }
  static Inline underline(Inlines c) { return Inline(Underline{std::move(c)}); }
  static Inline strong(Inlines c) { return Inline(Strong{std::move(c)}); }
  static Inline strikeout(Inlines c) { return Inline(Strikeout{std::move(c)}); }
  static Inline superscript(Inlines c) { return Inline(Superscript{std::move(c)}); }
  static Inline subscript(Inlines c) { return Inline(Subscript{std::move(c)}); }
  static Inline small_caps(Inlines c) { return Inline(SmallCaps{std::move(c)}); }
  static Inline quoted(QuoteType q, Inlines c) { return Inline(Quoted{q, std::move(c)}); }
  static Inline cite(std::vector<Citation> cs, Inlines c) { return Inline(Cite{std::move(cs), std::move(c)}); }
  static Inline code(Attr a, Text t) { return Inline(Code{std::move(a), std::move(t)}); }
  static Inline space() { return Inline(Space{}); }
  static Inline soft_break() { return Inline(SoftBreak{}); }
  static Inline line_break() { return Inline(LineBreak{}); }
  static Inline math(MathType m, Text t) { return Inline(Math{m, std::move(t)}); }
  static Inline raw_inline(Format f, Text t) { return Inline(RawInline{std::move(f), std::move(t)}); }
  static Inline link(Attr a, Inlines c, Target t) {
    return Inline(Link{std::move(a), std::move(c), std::move(t)});
  }
  static Inline image(Attr a, Inlines c, Target t) {
    return Inline(Image{std::move(a), std::move(c), std::move(t)});
  }
  static Inline note(Blocks b) { return Inline(Note{std::move(b)}); }
  static Inline span(Attr a, Inlines c) { return Inline(Span{std::move(a), std::move(c)}); }

  friend bool operator==(const Inline& a, const Inline& b);

  Variant v;

 private:
  static constexpr std::uint32_t kLeaves =
      1u << static_cast<int>(Kind::Str) | 1u << static_cast<int>(Kind::Code) | 1u << static_cast<int>(Kind::Space) |
      1u << static_cast<int>(Kind::SoftBreak) | 1u << static_cast<int>(Kind::LineBreak) |
      1u << static_cast<int>(Kind::Math) | 1u << static_cast<int>(Kind::RawInline);
  // Frees the child nodes (deep trees without deep recursion); the payload
  // left behind holds none.
  void drop() noexcept;
};

static_assert(sizeof(Inline) == 24);

// A one-argument constructor of a wrapper inline (emph, strong, ...), for
// routines that wrap a run of inlines in a variant chosen at run time.
using InlineWrapper = Inline (*)(Inlines);

// -------------------------------------------------------------- Block

class Block : public NodeAccess<Block> {
 public:
  enum class Kind : std::uint8_t {
    Plain, Para, LineBlock, CodeBlock, RawBlock, BlockQuote, OrderedList,
    BulletList, DefinitionList, Header, HorizontalRule, Table, Figure, Div,
  };
  static constexpr int kKinds = 14;

  struct Plain { Inlines content; bool operator==(const Plain&) const = default; };
  struct Para { Inlines content; bool operator==(const Para&) const = default; };
  struct LineBlock { std::vector<Inlines> lines; bool operator==(const LineBlock&) const = default; };
  struct CodeBlock { Box<Attr> attr; Text text; bool operator==(const CodeBlock&) const = default; };
  struct RawBlock { Format format; Text text; bool operator==(const RawBlock&) const = default; };
  struct BlockQuote { Blocks content; bool operator==(const BlockQuote&) const = default; };
  struct OrderedList {
    ListAttributes attrs;
    std::vector<Blocks> items;
    bool operator==(const OrderedList&) const = default;
  };
  struct BulletList { std::vector<Blocks> items; bool operator==(const BulletList&) const = default; };
  struct DefinitionList {
    std::vector<DefinitionItem> items;
    bool operator==(const DefinitionList&) const = default;
  };
  struct Header {
    std::int32_t level = 1;
    Box<Attr> attr;
    Inlines content;
    bool operator==(const Header&) const = default;
  };
  struct HorizontalRule { bool operator==(const HorizontalRule&) const = default; };
  struct Table { Box<velorin::ast::Table> table; bool operator==(const Table&) const = default; };
  struct Figure {
    Box<Attr> attr;
    Box<Caption> caption;
    Blocks content;
    bool operator==(const Figure&) const = default;
  };
  struct Div { Box<Attr> attr; Blocks content; bool operator==(const Div&) const = default; };

  // Payloads wider than a list are boxed, as an Inline's are: a block is
  // 32 bytes, and lists of paragraphs, items and table cells (one Plain
  // each) cost that per block.
  template <class T>
  using Stored = std::conditional_t<(sizeof(T) > sizeof(Inlines)), Box<T>, T>;
  using Variant = std::variant<Stored<Plain>, Stored<Para>, Stored<LineBlock>, Stored<CodeBlock>,
                               Stored<RawBlock>, Stored<BlockQuote>, Stored<OrderedList>,
                               Stored<BulletList>, Stored<DefinitionList>, Stored<Header>,
                               Stored<HorizontalRule>, Stored<Table>, Stored<Figure>, Stored<Div>>;
  template <class T> static constexpr bool kPayload = HoldsType<Stored<T>, Variant>::value;

  Block() = default;  // an empty Plain
  template <class T>
    requires kPayload<std::remove_cvref_t<T>>
  Block(T&& payload) : v(std::in_place_type<Stored<std::remove_cvref_t<T>>>, std::forward<T>(payload)) {
    trim_lists(*get_if<std::remove_cvref_t<T>>());
  }
  Block(const Block& o);
  Block(Block&& o) noexcept = default;
  Block& operator=(const Block& o);
  Block& operator=(Block&& o) noexcept;
  ~Block();


  static Block plain(Inlines c) { return Block(Plain{std::move(c)}); }
  static Block para(Inlines c) { return Block(Para{std::move(c)}); }
  static Block line_block(std::vector<Inlines> lines) { return Block(LineBlock{std::move(lines)}); }
  static Block code_block(Attr a, Text t) { return Block(CodeBlock{Box<Attr>(std::move(a)), std::move(t)}); }
  static Block raw_block(Format f, Text t) { return Block(RawBlock{std::move(f), std::move(t)}); }
  static Block block_quote(Blocks b) { return Block(BlockQuote{std::move(b)}); }
  static Block ordered_list(ListAttributes la, std::vector<Blocks> items) {
    return Block(OrderedList{la, std::move(items)});
  }
  static Block bullet_list(std::vector<Blocks> items) { return Block(BulletList{std::move(items)}); }
  static Block definition_list(std::vector<DefinitionItem> items) {
    return Block(DefinitionList{std::move(items)});
  }
  static Block header(std::int32_t level, Attr a, Inlines c) {
    return Block(Header{level, Box<Attr>(std::move(a)), std::move(c)});
  }
  static Block horizontal_rule() { return Block(HorizontalRule{}); }
  static Block table(velorin::ast::Table t) { return Block(Table{Box<velorin::ast::Table>(std::move(t))}); }
  static Block figure(Attr a, Caption c, Blocks b) {
    return Block(Figure{Box<Attr>(std::move(a)), Box<Caption>(std::move(c)), std::move(b)});
  }
  static Block div(Attr a, Blocks b) { return Block(Div{Box<Attr>(std::move(a)), std::move(b)}); }

  friend bool operator==(const Block& a, const Block& b);

  Variant v;
};

static_assert(sizeof(Block) == 32);

// ---------------------------------------------------------- metadata

// Metadata map: keys unique, iterated in ascending byte order; inserting an
// existing key replaces its value. A sorted vector: maps are small, and
// input in key order (the usual case) appends at the end. Keys out of order
// in a large map are appended and the map sorted once when next read, so
// keys in descending order cost no move of the whole vector each.
class MetaMap {
 public:
  using Entry = std::pair<Text, MetaValue>;
  using const_iterator = std::vector<Entry>::const_iterator;
  using iterator = std::vector<Entry>::iterator;

  MetaMap();
  MetaMap(const MetaMap&);
  MetaMap(MetaMap&&) noexcept;
  MetaMap& operator=(const MetaMap&);
  MetaMap& operator=(MetaMap&&) noexcept;
  ~MetaMap();

  // Inserts or replaces; returns the stored value.
  MetaValue& insert(Text key, MetaValue value);
  const MetaValue* find(std::string_view key) const;
  MetaValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  bool erase(std::string_view key);

  std::size_t size() const { return sorted().size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void clear() noexcept;
  const_iterator begin() const { return sorted().begin(); }
  const_iterator end() const { return sorted().end(); }
  iterator begin() { return sorted().begin(); }
  iterator end() { return sorted().end(); }

  friend bool operator==(const MetaMap& a, const MetaMap& b);

 private:
  // The entries in key order, the last of a repeated key kept.
  std::vector<Entry>& sorted() const {
    if (unsorted_) sort();
    return entries_;
  }
  void sort() const;

  mutable std::vector<Entry> entries_;
  mutable bool unsorted_ = false;
};

class MetaValue : public NodeAccess<MetaValue> {
 public:
  enum class Kind : std::uint8_t { MetaMap, MetaList, MetaBool, MetaString, MetaInlines, MetaBlocks };

  struct MetaMap { velorin::ast::MetaMap map; bool operator==(const MetaMap&) const = default; };
  struct MetaList { std::vector<MetaValue> items; bool operator==(const MetaList&) const = default; };
  struct MetaBool { bool value = false; bool operator==(const MetaBool&) const = default; };
  struct MetaString { Text text; bool operator==(const MetaString&) const = default; };
  struct MetaInlines { Inlines content; bool operator==(const MetaInlines&) const = default; };
  struct MetaBlocks { Blocks content; bool operator==(const MetaBlocks&) const = default; };

  template <class T> using Stored = T;
  using Variant = std::variant<MetaMap, MetaList, MetaBool, MetaString, MetaInlines, MetaBlocks>;

  MetaValue() : v(MetaString{}) {}  // an empty MetaString
  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, MetaValue>)
  MetaValue(T&& payload) : v(std::forward<T>(payload)) {}
  MetaValue(const MetaValue& o);
  MetaValue(MetaValue&& o) noexcept = default;
  MetaValue& operator=(const MetaValue& o);
  MetaValue& operator=(MetaValue&& o) noexcept;
  ~MetaValue();


  static MetaValue map(velorin::ast::MetaMap m);
  static MetaValue list(std::vector<MetaValue> items);
  static MetaValue boolean(bool b);
  static MetaValue string(Text t);
  static MetaValue inlines(Inlines c);
  static MetaValue blocks(Blocks c);

  friend bool operator==(const MetaValue& a, const MetaValue& b);

  Variant v;
};

inline MetaValue MetaValue::map(velorin::ast::MetaMap m) { return MetaValue(MetaMap{std::move(m)}); }
inline MetaValue MetaValue::list(std::vector<MetaValue> items) { return MetaValue(MetaList{std::move(items)}); }
inline MetaValue MetaValue::boolean(bool b) { return MetaValue(MetaBool{b}); }
inline MetaValue MetaValue::string(Text t) { return MetaValue(MetaString{std::move(t)}); }
inline MetaValue MetaValue::inlines(Inlines c) { return MetaValue(MetaInlines{std::move(c)}); }
inline MetaValue MetaValue::blocks(Blocks c) { return MetaValue(MetaBlocks{std::move(c)}); }

// ----------------------------------------------------------- Document

struct ApiVersion {
  std::vector<std::uint32_t> numbers{1, 23, 1, 2};
  bool operator==(const ApiVersion&) const = default;
};

struct Document {
  ApiVersion api_version;
  MetaMap meta;
  Blocks blocks;
  bool operator==(const Document&) const = default;
};

// The variant names, exactly as the JSON and native forms spell them.
std::string_view name(Block::Kind k);
std::string_view name(Inline::Kind k);
std::string_view name(MetaValue::Kind k);

}  // namespace velorin::ast
