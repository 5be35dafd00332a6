// Reading a benchmark corpus: one document JSON per line.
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

}  // namespace bench
