/*
 * Builds a tree of layout nodes from the bottom up and prints it under width limits. The builders
 * take the ids of finished nodes, so a node's flat width is a sum of known widths and is not
 * computed again. Printer then walks from the root: a node that fits is written flat, another is
 * broken and its children are tried in turn. Printing leaves the nodes as they are, so one id may
 * appear under several parents. show_double stands apart and formats numbers for callers.
 */
#include "writers/native/layout.hpp"

#include <charconv>
#include <cmath>

#include "ast/unicode.hpp"
#include "core/stack.hpp"

namespace velorin::writers::native {

// Returns an offset instead of a view, because strings_ may move when a later append grows it.
std::uint32_t Layout::store(std::string_view s) {
  auto at = static_cast<std::uint32_t>(strings_.size());
  strings_.append(s);
  return at;
}

DocId Layout::add(Node n) {
  nodes_.push_back(n);
  return static_cast<DocId>(nodes_.size() - 1);
}

DocId Layout::text(std::string_view s) {
  Node n{Kind::Text};
  n.a = store(s);
  n.b = static_cast<std::uint32_t>(s.size());
  n.width = s.size();  // every text here is ASCII
  return add(n);
}

DocId Layout::cons(std::string_view name, const std::vector<DocId>& args) {
  Node n{Kind::Cons};
  n.a = store(name);
  n.b = static_cast<std::uint32_t>(name.size());
  n.first = static_cast<std::uint32_t>(kids_.size());
  n.count = static_cast<std::uint32_t>(args.size());
  n.width = name.size();
  for (DocId d : args) {
    kids_.push_back(d);
    n.width += nodes_[d].width + 1;
  }
  return add(n);
}

DocId Layout::bracketed(char open, char close, const std::vector<DocId>& items) {
  Node n{Kind::Bracketed, open, close};
  n.first = static_cast<std::uint32_t>(kids_.size());
  n.count = static_cast<std::uint32_t>(items.size());
  if (items.empty()) {
    n.width = 2;
  } else {
    // Counts the two brackets, a space inside each and " , " between items: two items of width 1
    // make 3 * 2 + 1 + 2 = 9, as in [ a , b ].
    n.width = 3 * items.size() + 1;
    for (DocId d : items) {
      kids_.push_back(d);
      n.width += nodes_[d].width;
    }
  }
  return add(n);
}

DocId Layout::parens(DocId child) {
  Node n{Kind::Parens};
  n.a = child;
  n.width = nodes_[child].width + 2;
  return add(n);
}

DocId Layout::field(std::string_view name, DocId value) { return cons(std::string(name) + " =", {value}); }

DocId Layout::text_atom(std::string_view s) {
  static constexpr std::string_view kControl[32] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",  "b",   "t",   "n",   "v",   "f",  "r",  "SO", "SI",
      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
  std::string out = "\"";
  out.reserve(s.size() + 2);
  bool after_decimal = false, after_so = false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = unicode::decode_utf8(s, i);
    // The empty escape \& keeps an escape from swallowing the next character: U+00E9 followed by 1
    // gives \233\&1, and 0x0E followed by H gives \SO\&H, since \SOH would read as another control
    // character.
    if ((after_decimal && c >= '0' && c <= '9') || (after_so && c == 'H')) out += "\\&";
    after_decimal = after_so = false;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == 0x7F) {
      out += "\\DEL";
    } else if (c < 0x20) {
      out += '\\';
      out += kControl[c];
      after_so = c == 0x0E;
    } else if (c > 0x7F) {
      out += '\\';
      char buf[12];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c));
      out.append(buf, r.ptr);
      after_decimal = true;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return text(out);
}

DocId Layout::integer(std::int64_t v, bool bare) {
  std::string s = std::to_string(v);
  if (v < 0 && !bare) s = "(" + s + ")";
  return text(s);
}

std::string show_double(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  // signbit also sees the sign of negative zero, which x < 0 would miss.
  std::string sign = std::signbit(x) ? "-" : "";
  double m = std::fabs(x);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int e = 0;
  std::string_view es = sci.substr(e_at + 1);
  // from_chars accepts a minus but no plus.
  if (!es.empty() && es[0] == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), e);
  if (m == 0) {
    digits = "0";
    e = 0;
  }
  std::size_t k = digits.size();
  std::string out;
  if (e >= 0 && e <= 6) {
    auto whole = static_cast<std::size_t>(e) + 1;
    if (k > whole) out = digits.substr(0, whole) + "." + digits.substr(whole);
    else out = digits + std::string(whole - k, '0') + ".0";
  } else if (e == -1) {
    out = "0." + digits;
  } else {
    out = digits.substr(0, 1) + "." + (k > 1 ? digits.substr(1) : "0") + "e" + std::to_string(e);
  }
  return sign + out;
}

class Layout::Printer {
 public:
  Printer(const Layout& l, common::NestingAllowance* nesting) : l_(l), nesting_(nesting) {}

  void render(DocId d, std::size_t depth) {
    core::stack::ensure_writer_stack([&] { render_here(d, depth); });
  }

  std::string out;

 private:
  void put(std::string_view s) {
    out += s;
    column_ += s.size();
  }
  void put(char c) {
    out += c;
    ++column_;
  }
  // The columns are set even when the allowance refuses the spaces, so the choice of line breaks
  // does not depend on it.
  void newline(std::size_t c) {
    out += '\n';
    if (!nesting_ || nesting_->take(c)) out.append(c, ' ');
    column_ = indent_ = c;
  }

  // depth counts the closing parentheses that will follow on the same line. At column 10 with
  // indentation 2 and depth 0, a width of 52 just fits: 62 of 72 columns and 60 of 60 content.
  bool fits(const Node& n, std::size_t depth) const {
    std::size_t content = column_ > indent_ ? column_ - indent_ : 0;
    return depth + n.width + column_ <= 72 && depth + n.width + content <= 60;
  }

  void write_flat(DocId d) {
    const Node& n = l_.nodes_[d];
    switch (n.kind) {
      case Kind::Text: put(l_.str(n)); break;
      case Kind::Parens:
        put('(');
        write_flat(n.a);
        put(')');
        break;
      case Kind::Bracketed:
        put(n.open);
        if (n.count) {
          put(' ');
          for (std::uint32_t k = 0; k < n.count; ++k) {
            if (k) put(" , ");
            write_flat(l_.kids_[n.first + k]);
          }
          put(' ');
        }
        put(n.close);
        break;
      case Kind::Cons:
        put(l_.str(n));
        for (std::uint32_t k = 0; k < n.count; ++k) {
          put(' ');
          write_flat(l_.kids_[n.first + k]);
        }
        break;
    }
  }

  void render_here(DocId d, std::size_t depth) {
    const Node& n = l_.nodes_[d];
    if (n.kind == Kind::Text || (n.kind == Kind::Cons && n.count == 0) ||
        (n.kind == Kind::Bracketed && n.count == 0) || fits(n, depth)) {
      // A flat node holds no more nesting than its width allows, so writing
      // it recursively is safe on any stack.
      write_flat(d);
      return;
    }
    switch (n.kind) {
      case Kind::Parens: {
        put('(');
        const Node& child = l_.nodes_[n.a];
        // No second fits test is needed: one column further, one deeper and two narrower than the
        // parentheses, the child would fail by the same sums.
        if (child.kind == Kind::Cons) cons_broken(n.a, depth + 1);
        else render(n.a, depth + 1);
        put(')');
        break;
      }
      case Kind::Bracketed: {
        // The commas and the closing bracket line up under this column. Items get depth 0, as what
        // closes them goes on a line of its own.
        std::size_t c = column_;
        put(n.open);
        put(' ');
        render(l_.kids_[n.first], 0);
        for (std::uint32_t k = 1; k < n.count; ++k) {
          newline(c);
          put(", ");
          render(l_.kids_[n.first + k], 0);
        }
        newline(c);
        put(n.close);
        break;
      }
      case Kind::Cons: cons_broken(d, depth); break;
      case Kind::Text: break;
    }
  }

  // The name gets its own line and the arguments go two columns further in, together on one line
  // if they fit, else one to a line.
  void cons_broken(DocId d, std::size_t depth) {
    core::stack::ensure_writer_stack([&] {
      const Node& n = l_.nodes_[d];
      std::size_t c = column_;
      put(l_.str(n));
      // Reached for a childless constructor inside parentheses, which comes here without passing
      // the test in render_here.
      if (n.count == 0) return;
      newline(c + 2);
      std::size_t e = depth + (n.count - 1);
      for (std::uint32_t k = 0; k < n.count; ++k) e += l_.nodes_[l_.kids_[n.first + k]].width;
      if (e <= 60 && e + c + 2 <= 72) {
        for (std::uint32_t k = 0; k < n.count; ++k) {
          if (k) put(' ');
          write_flat(l_.kids_[n.first + k]);
        }
        return;
      }
      for (std::uint32_t k = 0; k < n.count; ++k) {
        if (k) newline(c + 2);
        // Only the last argument shares its line with the enclosing closing parentheses, so only
        // it must leave room for them.
        render(l_.kids_[n.first + k], k + 1 == n.count ? depth : 0);
      }
    });
  }

  const Layout& l_;
  common::NestingAllowance* nesting_;
  std::size_t column_ = 0;
  std::size_t indent_ = 0;
};

std::string Layout::print(DocId root, common::NestingAllowance* nesting) const {
  Printer p(*this, nesting);
  p.render(root, 0);
  return std::move(p.out);
}

}  // namespace velorin::writers::native
