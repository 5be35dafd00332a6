// The working list of the inline parser: finished inlines mixed with
// literal text, breaks, delimiter runs and brackets that are still to be
// resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::inlines {

// An emphasis delimiter run, or a bracket ("[" or "![", ch '[').
struct Delim {
  std::uint32_t count = 1;   // run length; 1 for a bracket
  std::size_t pos = 0;       // just past the run, or past "[" / "!["
  std::int32_t note_snapshot = 0;  // citation counter when a bracket opened
  char ch = 0;
  bool can_open = false;
  bool can_close = false;
  bool image = false;        // opened by "!["
  bool active = false;       // a bracket that may still become a link
};

// Literal text: its own `text`, or, when it is one piece of the parsed
// text as written, a view of that piece (`slice`, never null then), which
// spares copying most of the text before the inlines are made.
struct TextNode {
  TextNode() = default;
  explicit TextNode(std::string t) : text(std::move(t)) {}
  static TextNode slice_of(std::string_view s) {
    TextNode n;
    n.slice = s;
    return n;
  }

  std::string text;
  std::string_view slice;
  bool is_slice() const { return slice.data() != nullptr; }
  std::string_view view() const { return is_slice() ? slice : std::string_view(text); }
  // Drops the last n bytes.
  void shorten(std::size_t n) {
    if (is_slice()) slice.remove_suffix(n);
    else text.resize(text.size() - n);
  }
};
struct SoftBreakNode {};
struct LineBreakNode {};
// Left where emphasis resolution moved a node away or used up a run.
struct TakenNode {};

using Node = std::variant<ast::Inline, TextNode, SoftBreakNode, LineBreakNode, TakenNode, Delim>;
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
