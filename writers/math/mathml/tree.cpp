#include "writers/math/mathml/tree.hpp"

#include <algorithm>
#include <cstring>

#include "core/container/xml.hpp"

namespace velorin::writers::math::mathml {

namespace xml = core::container::xml;

namespace {

// Most text of a formula is a letter, a digit or an ASCII sign with nothing
// to escape: it is copied whole, and only the rest goes through the XML
// escaper (which also checks multibyte characters).
bool plain(std::string_view s, bool attribute) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || b == '&' || b == '<' || b == '>' || (attribute && b == '"')) return false;
  }
  return true;
}

// Writes into the string's spare room through a pointer: a formula is
// mostly short tag names and one-character texts, where appending each
// piece to the string would cost more than the bytes themselves.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) {
    const std::size_t used = out_.size();
    out_.resize(std::max(out_.capacity(), used + 64));
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }

  void put(char c) {
    need(1);
    *p_++ = c;
  }
  void put(std::string_view s) {
    const std::size_t n = s.size();
    need(n);
    copy(p_, s.data(), n);
    p_ += n;
  }
  // Escaped text through the shared escaper, by way of a scratch string.
  void escaped(std::string_view s, bool attribute) {
    scratch_.clear();
    if (attribute) {
      core::container::xml::escape_attribute(s, scratch_);
    } else {
      core::container::xml::escape_text(s, scratch_);
    }
    put(scratch_);
  }

 private:
  void need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
  }
  void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - out_.data());
    out_.resize(std::max(out_.size() * 2, used + n));
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  // Short copies with fixed-size moves, which compile to plain loads and
  // stores; only long ones call the library.
  static void copy(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      if (n > 16) {
        std::memcpy(to, from, n);
        return;
      }
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  std::string& out_;
  char* p_ = nullptr;
  char* end_ = nullptr;
  std::string scratch_;
};

void put_text(std::string_view s, Sink& out) {
  if (plain(s, false)) {
    out.put(s);
  } else {
    out.escaped(s, false);
  }
}

void render_into(const Element& e, Sink& out) {
  out.put('<');
  out.put(e.name);
  for (const auto& [key, value] : e.attributes) {
    out.put(' ');
    out.put(key);
    out.put("=\"");
    if (plain(value, true)) {
      out.put(value);
    } else {
      out.escaped(value, true);
    }
    out.put('"');
  }
  out.put('>');
  if (e.has_lead) put_text(e.lead, out);
  for (const Node& child : e.children) {
    if (const Element* c = child.element()) {
      render_into(*c, out);
    } else {
      put_text(*child.text(), out);
    }
  }
  out.put("</");
  out.put(e.name);
  out.put('>');
}

}  // namespace

Element& Element::attr(std::string_view key, std::string value) & {
  // Elements with attributes mostly have two: room for both at once.
  if (attributes.capacity() == 0) attributes.reserve(2);
  attributes.emplace_back(key, std::move(value));
  return *this;
}

Element& Element::text(std::string_view t) & {
  if (!has_lead && children.empty()) {
    lead = t;
    has_lead = true;
  } else {
    children.emplace_back(std::string(t));
  }
  return *this;
}

const std::string* Element::only_text() const {
  if (has_lead) return children.empty() ? &lead : nullptr;
  return children.size() == 1 ? children.front().text() : nullptr;
}

void Element::set_only_text(std::string t) {
  children.clear();
  lead = std::move(t);
  has_lead = true;
}

bool Element::has_attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes)
    if (k == key) return true;
  return false;
}

void Element::render(std::string& out) const {
  Sink sink(out);
  render_into(*this, sink);
}

}  // namespace velorin::writers::math::mathml
