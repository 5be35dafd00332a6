// The one XML element tree of the library: the package readers parse into
// it, the package writers and the MathML renderer build and write it (a
// long part a piece at a time, through OpenElement). Also the XML escaper
// that every XML and HTML writer shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::core::container::xml {

bool is_xml_char(char32_t c);

// What the escaper turns into references besides "&", "<" and ">".
struct Escapes {
  bool quote = false;     // '"' as &quot; (attribute values)
  bool controls = false;  // tab, line feed and carriage return as &#9; &#10; &#13; (attribute values)
  // Characters XML cannot hold (other control characters, U+FFFE/U+FFFF,
  // undecodable bytes) left out, so the output stays well-formed.
  bool drop_invalid = true;
};

void escape(std::string_view text, std::string& out, Escapes escapes);
// Text content: invalid characters left out.
void escape_text(std::string_view text, std::string& out);
// Attribute values: quotes and whitespace controls escaped too.
void escape_attribute(std::string_view text, std::string& out);

class Node;

// A string for the names and short texts of the tree: a string literal is
// kept as a pointer to it, so making and moving an element named by the
// builders copies no characters; other strings are copied, up to `InlineBytes`
// bytes inside the object and longer ones on the heap. Moves copy the object
// in fixed-size pieces. A constant character array is taken for a literal,
// so it must outlive the string; a writable buffer does not compile (pass a
// string_view to copy it).
template <std::size_t InlineBytes>
class SmallString {
 public:
  SmallString() : SmallString("") {}
  // Measured, not taken from N, in case of an array longer than its text;
  // for a literal the compiler folds the length.
  template <std::size_t N>
  SmallString(const char (&literal)[N])
      : kind_(Kind::Literal), size_(static_cast<std::uint32_t>(std::char_traits<char>::length(literal))) {
    point(literal);
  }
  // A writable buffer is no literal: its characters would change or go away.
  template <std::size_t N>
  SmallString(char (&buffer)[N]) = delete;
  explicit SmallString(std::string_view s) { copy(s); }
  SmallString(const SmallString& o) {
    if (o.kind_ == Kind::Heap) {
      copy(o.view());
    } else {
      bits(o);
    }
  }
  SmallString(SmallString&& o) noexcept {
    bits(o);
    o.point("");
    o.kind_ = Kind::Literal;
    o.size_ = 0;
  }
  SmallString& operator=(const SmallString& o) {
    if (this != &o) *this = SmallString(o);
    return *this;
  }
  SmallString& operator=(SmallString&& o) noexcept {
    if (this != &o) {
      free();
      new (this) SmallString(std::move(o));
    }
    return *this;
  }
  ~SmallString() { free(); }

  // Copies first: `s` may view this string's own characters, and a failed
  // copy must leave it as it was.
  void assign(std::string_view s) { *this = SmallString(s); }
  std::string_view view() const { return {kind_ == Kind::Inline ? buf_ : pointer(), size_}; }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  friend bool operator==(const SmallString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SmallString& a, const SmallString& b) { return a.view() == b.view(); }
  template <std::size_t N>
  friend bool operator==(const SmallString& a, const char (&b)[N]) {
    return a.view() == std::string_view(b);
  }

 private:
  enum class Kind : unsigned char { Literal, Inline, Heap };

 public:
  static constexpr std::size_t kMaxSize = UINT32_MAX;

 private:
  const char* pointer() const {
    const char* p;
    std::memcpy(&p, buf_, sizeof p);
    return p;
  }
  void point(const char* p) { std::memcpy(buf_, &p, sizeof p); }
  void copy(std::string_view s) {
    if (s.size() > kMaxSize) throw std::length_error("xml: a name of more than 4 GiB");
    size_ = static_cast<std::uint32_t>(s.size());
    if (s.size() <= InlineBytes) {
      kind_ = Kind::Inline;
      if (!s.empty()) std::memcpy(buf_, s.data(), s.size());
    } else {
      kind_ = Kind::Heap;
      char* heap = new char[s.size()];
      std::memcpy(heap, s.data(), s.size());
      point(heap);
    }
  }
  void bits(const SmallString& o) { std::memcpy(static_cast<void*>(this), &o, sizeof(SmallString)); }
  void free() {
    if (kind_ == Kind::Heap) delete[] pointer();
  }

  static_assert(InlineBytes >= sizeof(const char*));
  char buf_[InlineBytes];  // the characters, or the address of the literal or heap copy
  Kind kind_;
  std::uint32_t size_;
};

// Element and attribute names: 24 bytes, 16 characters inline.
using Name = SmallString<16>;
// The text an element keeps in itself (see Element::lead): 16 bytes, where a
// std::string takes 32, since every element carries one.
using ShortText = SmallString<11>;
static_assert(sizeof(Name) == 24 && sizeof(ShortText) == 16);

// Markup copied through as it stands when written.
struct Raw {
  std::string markup;
};

// How an element without children is written.
enum class Empty : unsigned char {
  SelfClosing,  // <x />
  EndTag,       // <x></x>: some formula consumers read the short form badly
};

struct Element {
  Name name;                                                    // qualified, as written
  std::vector<std::pair<Name, std::string>> attributes;  // source order, decoded
  // The content: `lead`, a text the builders keep in the element when it
  // comes first (a token such as <mi>x</mi> or <w:t>word</w:t> then needs no
  // child node), followed by `children`. Empty when there is no such text;
  // the parser leaves it empty and keeps every text as a child node.
  ShortText lead;
  std::vector<Node> children;

  Element() = default;
  explicit Element(Name n) : name(std::move(n)) {}
  template <std::size_t N>
  explicit Element(const char (&n)[N]) : name(n) {}
  template <std::size_t N>
  explicit Element(char (&n)[N]) = delete;
  explicit Element(std::string_view n) : name(n) {}
  // An element holding one text, as text(t) would leave it.
  Element(const Name& n, std::string_view t)
      : name(n), lead(in_lead(t) ? t : std::string_view()) {
    if (lead.empty()) children.emplace_back(std::in_place_type<std::string>, t);
  }
  Element(const Element&);
  Element(Element&&) noexcept = default;
  Element& operator=(const Element&);
  Element& operator=(Element&&) noexcept;
  // Frees the subtree without deep recursion, however deep. Inline for the
  // many elements left empty (moved from, or tokens of one text).
  ~Element() {
    if (!children.empty()) release_children();
  }

  // --- building
  Element& attr(Name key, std::string value) &;
  Element&& attr(Name key, std::string value) && { return std::move(attr(std::move(key), std::move(value))); }
  Element& text(std::string_view t) &;
  Element&& text(std::string_view t) && { return std::move(text(t)); }
  Element&& child(Element c) && {
    push(std::move(c));
    return std::move(*this);
  }
  Element& node(Node n) &;
  Element&& node(Node n) &&;
  void push(Element c);
  void push_raw(std::string_view markup);

  // --- reading
  bool is(std::string_view n) const { return name == n; }
  std::string_view local_name() const;
  bool empty() const { return lead.empty() && children.empty(); }
  bool has_attribute(std::string_view qualified) const;
  // Value of the first attribute of this local name, whatever its prefix.
  std::optional<std::string_view> attribute(std::string_view local) const;
  // The first attribute named exactly `qualified`, else the first of local
  // name `local`.
  std::optional<std::string_view> attribute(std::string_view qualified, std::string_view local) const;
  // First direct child element of this local name.
  const Element* child(std::string_view local) const;
  // First element below this one of this local name, depth-first in
  // document order; the element itself is not tested.
  const Element* descendant(std::string_view local) const;
  // The child elements in order.
  std::vector<const Element*> element_children() const;
  std::optional<std::string_view> last_child_element_name() const;
  // Every text below, in document order, without separators: appended to
  // `out`, or returned.
  void collect_text(std::string& out) const;
  std::string inner_text() const;
  // The element's own texts, without descending.
  std::vector<std::string_view> direct_texts() const;
  // The text when the content is exactly one text, else none.
  std::optional<std::string_view> only_text() const;
  void set_only_text(std::string t);

  // --- writing
  void render_into(std::string& out, Empty empty = Empty::SelfClosing) const;
  void render_pretty(std::string& out, std::size_t depth) const;
  void render_open_tag(std::string& out) const;
  std::string render_document() const;
  std::string render_document_pretty() const;

 private:
  // Whether a first text stays in the element. An empty one is a child node,
  // so that the element still has content and keeps its end tag.
  static bool in_lead(std::string_view t) { return !t.empty() && t.size() <= ShortText::kMaxSize; }
  void release_children();
};

// An element, a text (escaped when written) or raw markup. A tagged union
// rather than a variant: moving and freeing nodes is most of the cost of
// building a formula, and the branches here inline where a variant's visit
// would not.
class Node {
 public:
  // By reference: a by-value parameter would move every element twice.
  Node(Element&& e) : kind_(Kind::Element) { new (&element_) Element(std::move(e)); }
  Node(const Element& e) : kind_(Kind::Element) { new (&element_) Element(e); }
  // An element made in place, where moving a finished one would cost more.
  Node(std::in_place_type_t<Element>, Name name) : kind_(Kind::Element) { new (&element_) Element(std::move(name)); }
  Node(std::in_place_type_t<Element>, const Name& name, std::string_view text) : kind_(Kind::Element) {
    new (&element_) Element(name, text);
  }
  Node(std::string t) : kind_(Kind::Text) { new (&text_) std::string(std::move(t)); }
  // A text made in place from its characters, without an intermediate string.
  Node(std::in_place_type_t<std::string>, std::string_view t) : kind_(Kind::Text) { new (&text_) std::string(t); }
  Node(Raw r) : kind_(Kind::Raw) { new (&text_) std::string(std::move(r.markup)); }

  Node(Node&& o) noexcept : kind_(o.kind_) { take(std::move(o)); }
  Node(const Node& o);
  Node& operator=(Node&& o) noexcept;
  Node& operator=(const Node& o);
  ~Node() { destroy(); }

  const Element* element() const { return kind_ == Kind::Element ? &element_ : nullptr; }
  Element* element() { return kind_ == Kind::Element ? &element_ : nullptr; }
  const std::string* text() const { return kind_ == Kind::Text ? &text_ : nullptr; }
  // The markup of a raw node.
  const std::string* raw() const { return kind_ == Kind::Raw ? &text_ : nullptr; }

 private:
  enum class Kind : unsigned char { Element, Text, Raw };

  void take(Node&& o) noexcept {
    if (o.kind_ == Kind::Element) {
      new (&element_) Element(std::move(o.element_));
    } else {
      new (&text_) std::string(std::move(o.text_));
    }
  }
  void destroy() noexcept {
    if (kind_ == Kind::Element) {
      element_.~Element();
    } else {
      text_.~basic_string();
    }
  }

  Kind kind_;
  union {
    Element element_;
    std::string text_;  // a text, or raw markup
  };
};

using Nodes = std::vector<Node>;

inline Element& Element::node(Node n) & {
  children.push_back(std::move(n));
  return *this;
}

inline Element&& Element::node(Node n) && { return std::move(node(std::move(n))); }

// The part of a qualified name after its last ":".
std::string_view local_name(std::string_view qualified);

// What render_document writes before the root element.
inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// An element written as it is built: its open tag at once, each child as
// soon as it is finished, its end tag at close(). The children are not
// kept, so a long part (a document body) is never held whole as a tree;
// the text is what render_into writes for the element holding the same
// children. A child may be open in turn (made from its parent); it must be
// closed before its parent takes another child or closes.
class OpenElement {
 public:
  // Writes the open tag of `element`, and its content if it has some, to
  // the end of `out`.
  OpenElement(std::string& out, const Element& element, Empty empty = Empty::SelfClosing);
  // A child of `parent`, written where the parent stands.
  OpenElement(OpenElement& parent, const Element& element);
  OpenElement(const OpenElement&) = delete;
  OpenElement& operator=(const OpenElement&) = delete;

  void push(const Element& child);
  void push_raw(std::string_view markup);
  void text(std::string_view t);
  // Writes the end tag, or closes the open tag when nothing was written
  // into the element (as an element without children is written).
  void close();

  // Nodes written into the element so far (elements, texts and markup), and
  // the name of the last element among them, as Element::children.size()
  // and Element::last_child_element_name() would tell.
  std::size_t size() const { return count_; }
  std::optional<std::string_view> last_child_element_name() const {
    return has_last_ ? std::optional<std::string_view>(last_.view()) : std::nullopt;
  }

 private:
  OpenElement(std::string& out, OpenElement* parent, const Element& element, Empty empty);
  // Ends the open tag if need be and counts a node.
  std::string& take();

  std::string& out_;
  OpenElement* parent_;
  Name name_;
  Name last_;
  std::size_t count_ = 0;
  Empty empty_;
  bool has_last_ = false;
  bool tag_open_ = true;  // "<name attributes" written, its ">" not yet
  bool child_open_ = false;
  bool closed_ = false;
};

}  // namespace velorin::core::container::xml
