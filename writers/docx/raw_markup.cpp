// The blocks raw Office markup writes, read from its top-level elements: the
// writer keeps two tables apart and ends a cell with a paragraph around it.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/limits.hpp"
#include "readers/xml/xml.hpp"
#include "writers/docx/docx.hpp"
#include "writers/docx/namespaces.hpp"

namespace velorin::writers::docx::document {

namespace {

using readers::xml::Element;

constexpr RawBlocks kNothing{};
constexpr RawBlocks kParagraph{true, false, false};
constexpr RawBlocks kTable{true, true, true};

// What `a` then `b` write: a side that may write nothing lets the other
// give the first or last block.
constexpr RawBlocks then(RawBlocks a, RawBlocks b) {
  return {a.written || b.written, a.opens_table || (!a.written && b.opens_table),
          b.ends_table || (!b.written && a.ends_table)};
}

// What `a` or `b` writes, whichever shows.
constexpr RawBlocks either(RawBlocks a, RawBlocks b) {
  return {a.written && b.written, a.opens_table || b.opens_table, a.ends_table || b.ends_table};
}

// What an element's children are: blocks (the fragment itself, a content
// control's content, custom markup, an alternative), a content control's
// parts, or alternatives. Other elements' insides are not read.
enum class Role { Blocks, Control, Alternatives };

// A walk over the parsed fragment with the namespace declarations in scope;
// iterative, as the fragment may nest as deep as the parser allows.
class Walk {
 public:
  Walk() { bindings_["w"].push_back(ns::kW); }

  RawBlocks run(const Element& root) {
    open(root, Role::Blocks);
    while (true) {
      Frame& top = frames_.back();
      if (top.next == top.element->children.size()) {
        Frame done = frames_.back();
        frames_.pop_back();
        unbind(done.bound);
        // With no fallback, a reader taking no choice shows nothing.
        if (done.role == Role::Alternatives && !done.fallback) done.shown = either(done.shown, kNothing);
        if (frames_.empty()) return done.shown;
        add(done.shown);
        continue;
      }
      const Element* child = top.element->children[top.next++].element();
      if (child) visit(*child);
    }
  }

 private:
  struct Frame {
    const Element* element;
    Role role;
    std::size_t bound;  // bindings declared on the element
    std::size_t next = 0;
    // What the children read so far write: in turn, or for alternatives,
    // whichever shows.
    RawBlocks shown = role == Role::Alternatives ? kParagraph : kNothing;
    bool fallback = false;  // alternatives: one stands where none is taken
  };

  void add(RawBlocks blocks) {
    Frame& parent = frames_.back();
    parent.shown = parent.role == Role::Alternatives ? either(parent.shown, blocks) : then(parent.shown, blocks);
  }

  std::size_t bind(const Element& e) {
    std::size_t bound = 0;
    for (const auto& [attr, value] : e.attributes) {
      const std::string_view a = attr;
      std::string_view prefix;
      if (a == "xmlns") prefix = "";
      else if (a.starts_with("xmlns:")) prefix = a.substr(6);
      else continue;
      bindings_[prefix].push_back(value);
      declared_.push_back(prefix);
      ++bound;
    }
    return bound;
  }

  void unbind(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      bindings_[declared_.back()].pop_back();
      declared_.pop_back();
    }
  }

  void open(const Element& e, Role role) { frames_.push_back({&e, role, bind(e)}); }

  // The local name of an element of namespace `uri`; empty for others.
  std::string_view local_in(std::string_view name, std::string_view uri) const {
    const std::size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    const auto it = bindings_.find(prefix);
    if (it == bindings_.end() || it->second.empty() || it->second.back() != uri) return {};
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }

  void visit(const Element& e) {
    // Declarations on the element decide its own name.
    const std::size_t bound = bind(e);
    const std::string_view name = e.name;
    const std::string_view local = local_in(name, ns::kW);
    const Role parent = frames_.back().role;
    std::optional<Role> role;
    if (parent == Role::Blocks) {
      if (local == "p") add(kParagraph);
      else if (local == "tbl") add(kTable);
      else if (local == "sdt") role = Role::Control;
      else if (local == "customXml") role = Role::Blocks;
      else if (local_in(name, ns::kMc) == "AlternateContent") role = Role::Alternatives;
    } else if (parent == Role::Control) {
      if (local == "sdtContent") role = Role::Blocks;
    } else if (const std::string_view mc = local_in(name, ns::kMc); mc == "Choice" || mc == "Fallback") {
      // Readers differ in the choices they take: any may show.
      role = Role::Blocks;
      if (mc == "Fallback") frames_.back().fallback = true;
    }
    unbind(bound);
    if (!role) return;
    if (e.children.empty() && e.lead.empty()) {
      // An empty alternative shows nothing; other empty elements add nothing.
      if (parent == Role::Alternatives) add(kNothing);
      return;
    }
    open(e, *role);
  }

  std::vector<Frame> frames_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> bindings_;
  std::vector<std::string_view> declared_;
};

}  // namespace

RawBlocks raw_blocks(std::string_view markup) {
  // The fragment may hold many top-level elements: the parser reads them
  // inside one element of no namespace.
  std::string wrapped;
  wrapped.reserve(markup.size() + 7);
  wrapped.append("<r>").append(markup).append("</r>");
  const std::optional<Element> root = readers::xml::parse(wrapped, core::limits::kDocxRawMarkupDepth);
  if (!root) return kNothing;
  return Walk().run(*root);
}

}  // namespace velorin::writers::docx::document
