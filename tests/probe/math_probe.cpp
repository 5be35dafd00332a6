// Reads one formula per line, each a JSON string, and writes per line a JSON
// object telling what the math engine makes of it: whether it parses, its
// Unicode inlines as document JSON (null when it has none), its MathML and
// Office Math inline and display, and its Typst math inline and display as
// [text, label] (each null when none). A line that is no JSON string gives
// {"error": "..."}.
#include <iostream>
#include <string>

#include "ast/codec.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"

namespace {

namespace codec = velorin::ast::codec;
using velorin::ast::Block;
using velorin::ast::Inline;

// The document decoder reads the JSON string: the line becomes the text of a
// Str inline of a one-paragraph document.
std::optional<std::string> decode_string(const std::string& line, std::string& error) {
  // An empty document ends in "[]}": put the paragraph into that list.
  std::string doc = codec::to_json(velorin::ast::Document{});
  doc.resize(doc.size() - 3);
  doc += R"([{"t":"Plain","c":[{"t":"Str","c":)";
  doc += line;
  doc += "}]}]}";
  auto decoded = codec::from_json(doc);
  if (!decoded.ok()) {
    error = "not a JSON string";
    return std::nullopt;
  }
  const auto& blocks = decoded.document->blocks;
  const auto* plain = blocks.size() == 1 ? blocks.front().get_if<Block::Plain>() : nullptr;
  const auto* str = plain && plain->content.size() == 1 ? plain->content.front().get_if<Inline::Str>() : nullptr;
  if (!str) {
    error = "not a JSON string";
    return std::nullopt;
  }
  return std::string(std::string_view(str->text));
}

// The document JSON of an inline list: the content of a one-Plain document.
std::string inlines_json(velorin::ast::Inlines inlines) {
  velorin::ast::Document doc;
  doc.blocks.push_back(Block::plain(std::move(inlines)));
  std::string json = codec::to_json(doc);
  const std::string_view open = R"({"t":"Plain","c":)";
  const std::size_t start = json.find(open) + open.size();
  return json.substr(start, json.size() - 3 - start);
}

void write_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    codec::ser::write_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string error;
    auto source = decode_string(line, error);
    if (!source) {
      std::string out = "{\"error\": ";
      codec::ser::write_string(out, error);
      std::cout << out << "}\n";
      continue;
    }
    namespace math = velorin::writers::math;
    const bool parses = math::parse::parse(*source).has_value();
    std::string out = "{\"parses\": ";
    out += parses ? "true" : "false";
    out += ", \"inlines\": ";
    auto inlines = math::to_inlines(*source);
    out += inlines ? inlines_json(std::move(*inlines)) : "null";
    out += ", \"mathml\": ";
    write_optional(out, math::to_mathml(*source, false));
    out += ", \"mathml_display\": ";
    write_optional(out, math::to_mathml(*source, true));
    out += ", \"omml\": ";
    write_optional(out, math::to_omml(*source, false));
    out += ", \"omml_display\": ";
    write_optional(out, math::to_omml(*source, true));
    for (const bool display : {false, true}) {
      out += display ? ", \"typst_display\": " : ", \"typst\": ";
      if (auto typst = math::to_typst_labeled(*source, display)) {
        out += "[";
        codec::ser::write_string(out, typst->first);
        out += ", ";
        write_optional(out, typst->second);
        out += "]";
      } else {
        out += "null";
      }
    }
    std::cout << out << "}\n";
  }
  return 0;
}
