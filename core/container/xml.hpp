// In-memory XML element trees for the package writers, rendered compact or
// indented, plus the escaping helpers that XML and HTML writers share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::core::container::xml {

bool is_xml_char(char32_t c);
void escape_text(std::string_view text, std::string& out);
void escape_attribute(std::string_view text, std::string& out);

class Element;

struct Node {
  enum class Kind { Element, Text, Raw };
  Kind kind;
  std::string text;                  // Text and Raw
  std::vector<Element> element;      // Element: exactly one entry
};

class Element {
 public:
  explicit Element(std::string name) : name_(std::move(name)) {}

  Element attr(std::string name, std::string value) &&;
  Element text(std::string_view text) &&;
  Element child(Element child) &&;
  Element& attr(std::string name, std::string value) &;
  void push(Element child);
  void push_text(std::string_view text);
  void push_raw(std::string_view markup);

  const std::string& name() const { return name_; }
  const std::vector<std::pair<std::string, std::string>>& attributes() const { return attrs_; }
  const std::vector<Node>& children() const { return children_; }
  std::optional<std::string> last_child_element_name() const;

  void render_into(std::string& out) const;
  void render_pretty(std::string& out, std::size_t depth) const;
  void render_open_tag(std::string& out) const;
  std::string render_document() const;
  std::string render_document_pretty() const;

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> attrs_;
  std::vector<Node> children_;
};

}  // namespace velorin::core::container::xml
