// Endnotes marked with ARIA roles: a "doc-endnotes" container of list items
// with identifiers, or footnotes marked as such, referred to by
// "doc-noteref" links.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/html/tree.hpp"

namespace velorin::readers::html::notes {

// The element's first "role" attribute equals `role` exactly.
bool has_role(const tree::Element& e, std::string_view role);

// The fragment of a note reference ("a", role "doc-noteref", first "href"
// beginning with "#"), as written: find_note resolves it.
std::optional<std::string> noteref_target(const tree::Element& e);

std::string decoded_fragment(std::string_view fragment);

// The note a fragment names: the identifier as written first, then
// percent-decoded ("#note-%C3%BC"), as browsers resolve fragments.
template <class Map>
auto find_note(const Map& notes, std::string_view fragment) {
  auto it = notes.find(fragment);
  if (it != notes.end()) return it;
  std::string decoded = decoded_fragment(fragment);
  return decoded == fragment ? notes.end() : notes.find(decoded);
}

// A note in its own right: role "doc-footnote" or "doc-endnote", or an
// epub:type of "footnote", "endnote" or "rearnote" (as EPUB books mark them).
bool is_footnote(const tree::Element& e);
// The same test on the values of "role" and "epub:type".
bool marks_note(std::optional<std::string_view> role, std::optional<std::string_view> epub_type);

// Adds the note items of the subtree of `node` to `notes`: "li" elements
// with an "id" inside an endnotes container, and notes in their own right
// with an "id"; the first of an identifier wins. The fragments of the note
// references outside preformatted text (which shows none) go to `targets`.
void collect_from_node(const tree::Node& node, bool in_container,
                       std::map<std::string, const tree::Element*, std::less<>>& notes, std::vector<std::string>& targets);

// The notes of `notes` that one of `targets` reaches, as find_note does.
std::map<std::string, const tree::Element*, std::less<>> referenced(const std::map<std::string, const tree::Element*, std::less<>>& notes,
                                                       const std::vector<std::string>& targets);

// The attribute lists (which name an element) of the elements in the
// endnotes containers of the subtree of `node` that reading leaves out: all
// but the content of the notes of `used`.
void left_out(const tree::Node& node, const std::map<std::string, const tree::Element*, std::less<>>& used,
              std::vector<const tree::Attribute*>& out);

}  // namespace velorin::readers::html::notes
