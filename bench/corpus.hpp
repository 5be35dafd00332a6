// Reading a benchmark corpus: one document JSON per line, or one formula (a
// JSON string) per line.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ast/codec.hpp"

namespace bench {

// The documents of the file, or nothing (with a message) when one does not
// decode.
inline std::optional<std::vector<velorin::ast::Document>> load_corpus(const char* path) {
  std::ifstream in(path);
  std::vector<velorin::ast::Document> docs;
  for (std::string line; std::getline(in, line);) {
    auto d = velorin::ast::codec::from_json(line);
    if (!d.ok()) {
      std::fprintf(stderr, "bad document: %s\n", d.error.message.c_str());
      return std::nullopt;
    }
    docs.push_back(std::move(*d.document));
  }
  return docs;
}

// The formulas of a file of JSON strings, one a line (as
// bench/math_formulas.py writes them); the document decoder reads each as
// the text of a Str.
inline std::vector<std::string> read_formulas(const char* path) {
  std::ifstream in(path);
  std::string doc = velorin::ast::codec::to_json(velorin::ast::Document{});
  doc.resize(doc.size() - 3);
  doc += "[{\"t\":\"Plain\",\"c\":[";
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!first) doc += ',';
    first = false;
    doc += "{\"t\":\"Str\",\"c\":" + line + "}";
  }
  doc += "]}]}";
  auto decoded = velorin::ast::codec::from_json(doc);
  std::vector<std::string> out;
  if (!decoded.ok()) {
    std::fprintf(stderr, "%s\n", decoded.error.message.c_str());
    return out;
  }
  for (const auto& i : decoded.document->blocks.front().as<velorin::ast::Block::Plain>().content)
    out.emplace_back(std::string_view(i.as<velorin::ast::Inline::Str>().text));
  return out;
}

}  // namespace bench
