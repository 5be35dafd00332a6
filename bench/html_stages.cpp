// The HTML reader's stages alone, in C++ on the pages that
// `html_reader.py --dump` writes (each page as an 8-byte little-endian
// length and its UTF-8 bytes): the element tree, the whole reader (the
// document freed after each page) and the reader with the JSON encoding,
// in ms per MB of input, best of the runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ast/codec.hpp"
#include "readers/html/reader.hpp"
#include "readers/html/tree.hpp"
#include "timing.hpp"

using namespace velorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s pages.bin [runs]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::string> pages;
  std::size_t total = 0;
  for (std::uint64_t n; in.read(reinterpret_cast<char*>(&n), sizeof n);) {
    std::string page(n, '\0');
    in.read(page.data(), static_cast<std::streamsize>(n));
    total += n;
    pages.push_back(std::move(page));
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const double mb = static_cast<double>(total) / 1e6;
  readers::html::HtmlReader reader;
  core::ReaderOptions options;
  // The extensions `convert` reads html with: the heading identifiers and
  // the page's own identifiers they step around are part of the work.
  using E = core::Extension;
  options.extensions = core::Extensions{E::line_blocks, E::auto_identifiers, E::native_divs, E::native_spans};
  std::size_t kept = 0;  // so that no stage is optimised away
  auto stage = [&](const char* name, auto&& one) {
    const double best = bench::best_of(runs, [&] {
      for (const std::string& p : pages) one(p);
    });
    std::printf("%-16s %6.2f ms/MB  %7.1f MB/s\n", name, best * 1000 / mb, mb / best);
  };
  stage("tree", [&](const std::string& p) { kept += readers::html::tree::parse(p).size(); });
  stage("reader", [&](const std::string& p) { kept += reader.read(p, options)->blocks.size(); });
  stage("reader and JSON", [&](const std::string& p) { kept += ast::codec::to_json(*reader.read(p, options)).size(); });
  std::printf("%zu pages, %.1f MB (%zu)\n", pages.size(), mb, kept % 2);
}
