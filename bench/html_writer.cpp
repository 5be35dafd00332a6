// The HTML writer alone: renders a corpus of document trees (one document
// JSON per line) in the HTML5 and XHTML flavours and, for scale, encodes the
// same trees as document JSON. Prints the best of five runs of each.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ast/codec.hpp"
#include "corpus.hpp"
#include "timing.hpp"
#include "writers/html/html.hpp"

using namespace velorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus.jsonl [markdown-bytes]\n", argv[0]);
    return 2;
  }
  auto loaded = bench::load_corpus(argv[1]);
  if (!loaded) return 1;
  const std::vector<ast::Document>& docs = *loaded;
  const double source_mb = argc > 2 ? std::stod(argv[2]) / 1e6 : 0.0;
  auto best_of = [&](auto&& work) {
    std::size_t bytes = 0;
    const double best = bench::best_of(5, [&] { bytes = work(); });
    return std::make_pair(best, bytes);
  };
  auto html = [&](writers::html::Flavor f) {
    return best_of([&] {
      std::size_t n = 0;
      for (const auto& d : docs)
        n += writers::html::render_with_flavor(d.blocks, f, core::WrapMode::Auto, 72, false, nullptr).size();
      return n;
    });
  };
  auto report = [&](const char* name, std::pair<double, std::size_t> r) {
    std::printf("%-22s %8.1f ms  %8.1f MB out", name, r.first * 1e3, r.second / 1e6);
    if (source_mb > 0) std::printf("  %7.1f MB/s of markdown", source_mb / r.first);
    std::printf("\n");
  };
  std::printf("%zu documents\n", docs.size());
  report("html5 (wrap 72)", html(writers::html::Flavor::Html5));
  report("xhtml (wrap 72)", html(writers::html::Flavor::Html4));
  report("document JSON", best_of([&] {
           std::size_t n = 0;
           for (const auto& d : docs) n += ast::codec::to_json(d).size();
           return n;
         }));
}
