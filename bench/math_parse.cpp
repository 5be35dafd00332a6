// Parses every formula of a file (one JSON string a line, as
// bench/math_formulas.py writes them) and prints the best of five runs, then
// the macro worst case: 65,536 tokens behind a self-referring macro, 4,096
// passes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ast/codec.hpp"
#include "timing.hpp"
#include "writers/math/parse/parse.hpp"

namespace {

// The document decoder reads each JSON string as the text of a Str.
std::vector<std::string> read_formulas(const char* path) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_math_parse FORMULAS.jsonl\n");
    return 2;
  }
  auto formulas = read_formulas(argv[1]);
  std::size_t bytes = 0;
  for (const auto& f : formulas) bytes += f.size();
  std::size_t parsed = 0;
  double t = bench::best_of(5, [&] {
    parsed = 0;
    for (const auto& f : formulas) parsed += velorin::writers::math::parse::parse(f).has_value();
  });
  std::printf("parse: %zu formulas (%zu bytes), %zu parse, %.1f ms, %.2f us per formula\n", formulas.size(), bytes,
              parsed, t * 1e3, t * 1e6 / static_cast<double>(formulas.size()));

  std::string worst = "\\newcommand\\a{\\a}" + std::string(65535, 'x') + "\\a";
  double tw = bench::best_of(3, [&] { velorin::writers::math::parse::parse(worst); });
  std::printf("macro worst case (65,536 tokens, 4,096 passes): %.1f ms\n", tw * 1e3);
  return 0;
}
