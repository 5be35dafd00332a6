// The layout of the native text format: nodes with their flat widths, kept
// in one arena, and the printer that writes each node on one line when it
// fits (72 columns, 60 of content after the indentation) or spreads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/common/nesting.hpp"

namespace velorin::writers::native {

using DocId = std::uint32_t;

class Layout {
 public:
  enum class Kind : std::uint8_t { Text, Parens, Bracketed, Cons };

  // ---- builders; each returns the new node with its width computed
  DocId text(std::string_view s);
  DocId cons(std::string_view name, const std::vector<DocId>& args);
  DocId list(const std::vector<DocId>& items) { return bracketed('[', ']', items); }
  DocId tuple(const std::vector<DocId>& items) { return bracketed('(', ')', items); }
  DocId record(const std::vector<DocId>& fields) { return bracketed('{', '}', fields); }
  DocId parens(DocId child);
  DocId from_list(const std::vector<DocId>& items) { return cons("fromList", {list(items)}); }
  DocId field(std::string_view name, DocId value);
  // A string literal: quotes, escapes, decimal escapes beyond ASCII.
  DocId text_atom(std::string_view s);
  // A decimal integer; a negative one parenthesised unless `bare`.
  DocId integer(std::int64_t v, bool bare);

  std::size_t width(DocId d) const { return nodes_[d].width; }

  // The text of the node at column 0. The indentation of broken lines is
  // paid from `nesting` when given; a line it cannot pay starts at column
  // 0 (the text reads back the same).
  std::string print(DocId root, common::NestingAllowance* nesting = nullptr) const;

 private:
  struct Node {
    Kind kind;
    char open = 0, close = 0;
    std::size_t width = 0;
    std::uint32_t a = 0, b = 0;  // Text/Cons name: bytes [a, a+b) of strings_; Parens: child a
    std::uint32_t first = 0, count = 0;  // Bracketed/Cons children: kids_[first, first+count)
  };
  class Printer;

  DocId bracketed(char open, char close, const std::vector<DocId>& items);
  DocId add(Node n);
  std::uint32_t store(std::string_view s);
  std::string_view str(const Node& n) const { return std::string_view(strings_).substr(n.a, n.b); }

  std::vector<Node> nodes_;
  std::vector<DocId> kids_;
  std::string strings_;
};

// The shortest decimal form of a double with the native exponent rules
// ("0.5", "1.0", "1.0e7", "5.0e-2", "-0.0", "NaN", "Infinity").
std::string show_double(double x);

}  // namespace velorin::writers::native
