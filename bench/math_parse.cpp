// Parses every formula of a file (one JSON string a line, as
// bench/math_formulas.py writes them) and prints the best of five runs, then
// the macro worst case: 65,536 tokens behind a self-referring macro, 4,096
// passes.
#include <cstdio>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "timing.hpp"
#include "writers/math/parse/parse.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_math_parse FORMULAS.jsonl\n");
    return 2;
  }
  auto formulas = bench::read_formulas(argv[1]);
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
