// The working list of the inline parser: finished inlines mixed with
// literal text, breaks, delimiter runs and brackets that are still to be
// resolved.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::inlines {

// An emphasis delimiter run, or a bracket ("[" or "![", ch '[').
struct Delim {
  std::size_t pos = 0;       // just past the run, or past "[" / "!["
  std::uint32_t count = 1;   // run length; 1 for a bracket
  std::int32_t note_snapshot = 0;  // citation counter when a bracket opened
  char ch = 0;
  bool can_open = false;
  bool can_close = false;
  bool image = false;        // opened by "!["
  bool active = false;       // a bracket that may still become a link
};

// Literal text: a text of its own, or, when it is one piece of the parsed
// text as written, a view of that piece, which spares copying most of the
// text before the inlines are made. 24 bytes either way, so that a node of
// the working list is 32: a view keeps a mark in the byte where a Text
// keeps its tag (ast::Text::kTagByte), with a value no Text holds there.
class TextNode {
 public:
  TextNode() noexcept { ::new (static_cast<void*>(&own_)) ast::Text(); }
  explicit TextNode(std::string_view owned) { ::new (static_cast<void*>(&own_)) ast::Text(owned); }
  // A view of s, a piece of the parsed text. Made in its node
  // (emplace_back(std::in_place_type<TextNode>, TextNode::kView, s)): a
  // node made on the stack and copied in would be stored in pieces and
  // read back whole, which stalls.
  struct View {};
  static constexpr View kView{};
  TextNode(View, std::string_view s) noexcept {
    ::new (static_cast<void*>(&slice_)) Slice{s.data(), s.size(), kSliceWord};
  }
  TextNode(const TextNode& o) {
    if (o.is_slice()) std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    else ::new (static_cast<void*>(&own_)) ast::Text(o.own_);
  }
  // Both forms move by their bytes; the source is left an empty text.
  TextNode(TextNode&& o) noexcept {
    std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    ::new (static_cast<void*>(&o.own_)) ast::Text();
  }
  TextNode& operator=(const TextNode& o) {
    if (this != &o) {
      TextNode tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  TextNode& operator=(TextNode&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(static_cast<void*>(this), &o, sizeof *this);
      ::new (static_cast<void*>(&o.own_)) ast::Text();
    }
    return *this;
  }
  ~TextNode() { release(); }

  bool is_slice() const noexcept { return mark() == kSliceMark; }
  std::string_view view() const noexcept { return is_slice() ? std::string_view(slice_.p, slice_.n) : own_.view(); }
  // Drops the last n bytes.
  void shorten(std::size_t n) {
    if (is_slice()) slice_.n -= n;
    else own_.resize(own_.size() - n);
  }
  // Extends a view by the n bytes that follow it in the parsed text.
  void extend(std::size_t n) noexcept { slice_.n += n; }
  // The end of a view, where a piece that extends it begins.
  const char* slice_end() const noexcept { return slice_.p + slice_.n; }
  // Appends s, making the text its own first.
  void append(std::string_view s) {
    if (is_slice()) {
      const std::string_view v(slice_.p, slice_.n);
      ::new (static_cast<void*>(&own_)) ast::Text(v);
    }
    own_.append(s);
  }

 private:
  static constexpr unsigned char kSliceMark = 0x40;
  static_assert(ast::Text::foreign_tag(kSliceMark), "a view's mark must be no tag of a Text");
  struct Slice {
    const char* p;
    std::size_t n;
    std::uint64_t mark;  // kSliceMark in the byte over the Text's tag, the others 0
  };
  static_assert(sizeof(Slice) == sizeof(ast::Text) && std::endian::native == std::endian::little);
  static_assert(offsetof(Slice, mark) <= ast::Text::kTagByte &&
                    ast::Text::kTagByte < offsetof(Slice, mark) + sizeof(std::uint64_t),
                "the mark word must cover the Text's tag byte");
  // The mark, written as one word.
  static constexpr std::uint64_t kSliceWord = std::uint64_t{kSliceMark}
                                              << (8 * (ast::Text::kTagByte - offsetof(Slice, mark)));
  unsigned char mark() const noexcept { return ast::Text::tag_of(&own_); }
  void release() noexcept {
    if (!is_slice()) own_.~Text();
  }
  union {
    ast::Text own_;
    Slice slice_;
  };
};
static_assert(sizeof(TextNode) == 24);

struct SoftBreakNode {};
struct LineBreakNode {};
// Left where emphasis resolution moved a node away or used up a run.
struct TakenNode {};

using Node = std::variant<ast::Inline, TextNode, SoftBreakNode, LineBreakNode, TakenNode, Delim>;
static_assert(sizeof(Node) == 32);
using Nodes = std::vector<Node>;

// Turns the nodes into inlines: text is merged and split at spaces, leftover
// delimiters become their literal characters, taken nodes vanish.
ast::Inlines collapse(Nodes&& nodes);

// `collapse` of nodes[from, to), which are left moved from.
ast::Inlines collapse_range(Nodes& nodes, std::size_t from, std::size_t to);

// The steps of `collapse`, for callers that choose the nodes themselves:
// `add` each node in order, then `finish`. Text nodes are read only at
// `finish`, so they must stay in place until then.
class Collapser {
 public:
  explicit Collapser(ast::Inlines& out) : out_(out) {}
  // A bound on the inlines `add(n)` contributes, for reserving.
  static std::size_t bound(const Node& n);
  void add(Node& n);
  void add_inline(Node& n);  // `add`, inlined into the loops of node.cpp
  void finish();

 private:
  void flush();
  void join(std::string_view t);

  ast::Inlines& out_;
  std::string buffer_;
  // A lone text node between other nodes is split where it lies; only
  // neighbouring texts are joined in the buffer first.
  std::string_view pending_;
};

// Appends `text` split at U+0020: each run of spaces one Space, each run of
// other characters one Str.
void push_text_inlines(ast::Inlines& out, std::string_view text);

// push_text_inlines into a new list sized for it.
ast::Inlines text_inlines(std::string_view text);

// The literal text a leftover delimiter stands for.
std::string delimiter_text(const Delim& d);

}  // namespace velorin::readers::commonmark::inlines
