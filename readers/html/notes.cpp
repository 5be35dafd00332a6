/*
 * Gathers the notes and note references of a parsed HTML tree, narrows the notes to those a
 * reference reaches, and lists the endnote elements that reading skips. The steps build on each
 * other: collect_from_node fills a map of notes and a list of targets, referenced filters the
 * first by the second, and left_out takes that filtered map. The maps and the list hold pointers
 * into the tree, which therefore has to outlive them unmoved.
 */
#include "readers/html/notes.hpp"

#include <utility>
#include <vector>

#include "core/uri.hpp"

namespace velorin::readers::html::notes {

bool has_role(const tree::Element& e, std::string_view role) {
  auto v = tree::attr_value(e, "role");
  return v && *v == role;
}

std::optional<std::string> noteref_target(const tree::Element& e) {
  if (e.name != "a" || !has_role(e, "doc-noteref")) return std::nullopt;
  auto href = tree::attr_value(e, "href");
  if (!href || !href->starts_with("#")) return std::nullopt;
  // "#fn1" yields "fn1"; a bare "#" yields an empty string, which still counts as a reference.
  return std::string(href->substr(1));
}

std::string decoded_fragment(std::string_view fragment) { return core::uri::percent_decode(fragment); }

bool is_footnote(const tree::Element& e) {
  return marks_note(tree::attr_value(e, "role"), tree::attr_value(e, "epub:type"));
}

bool marks_note(std::optional<std::string_view> role, std::optional<std::string_view> type) {
  if (role && (*role == "doc-footnote" || *role == "doc-endnote")) return true;
  // EPUB marks its notes (often asides) with epub:type instead.
  if (!type) return false;
  // Words are compared whole, so "footnotes" does not match, while "chapter endnote" does.
  std::string_view rest = *type;
  while (!rest.empty()) {
    const std::size_t space = rest.find_first_of(" \t\n\r\f");
    const std::string_view word = rest.substr(0, space);
    if (word == "footnote" || word == "endnote" || word == "rearnote") return true;
    // Stopping here matters: npos + 1 wraps to 0, so the loop would remove nothing and run
    // forever.
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

void collect_from_node(const tree::Node& node, bool in_container,
                       std::map<std::string, const tree::Element*, std::less<>>& notes, std::vector<std::string>& targets) {
  // Depth first with an explicit stack, so deep trees cost no call stack.
  struct Step {
    const tree::Node* node;
    bool inside, in_pre;
  };
  std::vector<Step> stack{{&node, in_container, false}};
  while (!stack.empty()) {
    auto [n, flag, in_pre] = stack.back();
    stack.pop_back();
    const tree::Element* e = n->element();
    if (!e) continue;
    bool inside = flag || has_role(*e, "doc-endnotes");
    if ((inside && e->name == "li") || is_footnote(*e)) {
      // emplace keeps the entry already there, so a repeated identifier stays with the element met
      // first.
      if (auto id = tree::attr_value(*e, "id")) notes.emplace(std::string(*id), e);
    }
    // Preformatted text hides references only; a note inside it has been recorded just above.
    in_pre = in_pre || e->name == "pre";
    if (!in_pre)
      if (auto target = noteref_target(*e)) targets.push_back(std::move(*target));
    // Pushed last child first, so that nodes are popped in document order, on which "first of an
    // identifier" depends.
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back({&*it, inside, in_pre});
  }
}

std::map<std::string, const tree::Element*, std::less<>> referenced(const std::map<std::string, const tree::Element*, std::less<>>& notes,
                                                       const std::vector<std::string>& targets) {
  std::map<std::string, const tree::Element*, std::less<>> out;
  // The copied key is the note's own identifier, not the target's spelling: "n%31" brings in the
  // entry "n1". Two targets reaching one note insert it once.
  for (const std::string& target : targets)
    if (auto it = find_note(notes, target); it != notes.end()) out.insert(*it);
  return out;
}

void left_out(const tree::Node& node, const std::map<std::string, const tree::Element*, std::less<>>& used,
              std::vector<const tree::Attribute*>& out) {
  std::vector<std::pair<const tree::Node*, bool>> stack{{&node, false}};
  while (!stack.empty()) {
    auto [n, flag] = stack.back();
    stack.pop_back();
    const tree::Element* e = n->element();
    if (!e) continue;
    const bool inside = flag || has_role(*e, "doc-endnotes");
    if (inside) {
      // The pointer is compared too: a second element repeating a used identifier is not the note
      // that is read, so it is listed. For the note itself the whole subtree is skipped.
      if (auto id = tree::attr_value(*e, "id"); id && [&] {
            auto it = used.find(*id);
            return it != used.end() && it->second == e;
          }())
        continue;
      // The address of the attribute list serves as the element's identity; an element without
      // attributes has no identifier to lose.
      if (!e->attributes.empty()) out.push_back(e->attributes.data());
    }
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.emplace_back(&*it, inside);
  }
}

}  // namespace velorin::readers::html::notes
