// Times the math engine over a file of formulas (one JSON string a line, as
// bench/math_formulas.py writes them): parsing alone, then each renderer
// with its own parse, best of five runs each; per formula and in total.
#include <cstdio>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "timing.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"

namespace {

namespace math = velorin::writers::math;

template <class F>
void row(const char* name, const std::vector<std::string>& formulas, F&& render) {
  std::size_t given = 0;
  std::size_t bytes = 0;
  double t = bench::best_of(5, [&] {
    given = 0;
    bytes = 0;
    for (const auto& f : formulas) render(f, given, bytes);
  });
  std::printf("%-22s %9.1f ms %7.2f us per formula  %zu of %zu given, %zu out\n", name, t * 1e3,
              t * 1e6 / static_cast<double>(formulas.size()), given, formulas.size(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_math_render FORMULAS.jsonl\n");
    return 2;
  }
  const auto formulas = bench::read_formulas(argv[1]);
  std::size_t bytes = 0;
  for (const auto& f : formulas) bytes += f.size();
  std::printf("%zu formulas, %zu bytes of TeX\n", formulas.size(), bytes);
  row("parse", formulas, [](const std::string& f, std::size_t& given, std::size_t&) {
    given += math::parse::parse(f).has_value();
  });
  row("to_inlines", formulas, [](const std::string& f, std::size_t& given, std::size_t& out) {
    if (auto r = math::to_inlines(f)) {
      ++given;
      out += r->size();  // inlines, or bytes of output
    }
  });
  row("to_mathml (inline)", formulas, [](const std::string& f, std::size_t& given, std::size_t& out) {
    if (auto r = math::to_mathml(f, false)) {
      ++given;
      out += r->size();  // inlines, or bytes of output
    }
  });
  row("to_mathml (display)", formulas, [](const std::string& f, std::size_t& given, std::size_t& out) {
    if (auto r = math::to_mathml(f, true)) {
      ++given;
      out += r->size();  // inlines, or bytes of output
    }
  });
  row("to_omml (inline)", formulas, [](const std::string& f, std::size_t& given, std::size_t& out) {
    if (auto r = math::to_omml(f, false)) {
      ++given;
      out += r->size();
    }
  });
  row("to_omml (display)", formulas, [](const std::string& f, std::size_t& given, std::size_t& out) {
    if (auto r = math::to_omml(f, true)) {
      ++given;
      out += r->size();
    }
  });
  row("to_typst_labeled", formulas, [](const std::string& f, std::size_t& given, std::size_t& out) {
    if (auto r = math::to_typst_labeled(f, true)) {
      ++given;
      out += r->first.size();
    }
  });
  return 0;
}
