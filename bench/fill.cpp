// Fills one 10 MB paragraph of mixed ASCII and CJK words at 72 columns and
// prints the throughput. Filling must stay linear in the paragraph length.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "timing.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/width.hpp"

using namespace velorin::writers::common;

// Builds one list of word and space pieces up to the target size, then fills that same list in two
// ways: fill_pieces writes into a single string through a LineSink, and fill_lines returns the
// lines as a vector. The first figure is the best of five runs, the second a single run.
int main(int argc, char** argv) {
  std::size_t target = 10u << 20;
  // The argument counts units of 2^20 bytes: 3 gives 3,145,728.
  if (argc > 1) target = std::strtoull(argv[1], nullptr, 10) << 20;

  // Deterministic words: three in four ASCII, one in four CJK ideographs.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  // Shifts and xors map zero to zero, so the seed must not be zero.
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  fill::Pieces pieces;
  std::size_t bytes = 0;
  while (bytes < target) {
    std::string word;
    if (next() % 4 == 0) {
      std::size_t n = 1 + next() % 4;
      for (std::size_t i = 0; i < n; ++i) {
        // The range is 0x4E00 to 0x9DFF, so three UTF-8 bytes always fit: 0x4E00 becomes E4 B8 80.
        char32_t c = 0x4E00 + static_cast<char32_t>(next() % 0x5000);
        word += static_cast<char>(0xE0 | (c >> 12));
        word += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        word += static_cast<char>(0x80 | (c & 0x3F));
      }
    } else {
      std::size_t n = 1 + next() % 10;
      for (std::size_t i = 0; i < n; ++i) word += static_cast<char>('a' + next() % 26);
    }
    // The extra one counts the space piece pushed after the word.
    bytes += word.size() + 1;
    pieces.push_back(fill::Piece::text(std::move(word)));
    pieces.push_back(fill::Piece::space());
  }

  std::size_t out_size = 0;
  const double best = bench::best_of(5, [&] {
    std::string out;
    fill::LineSink sink(out);
    fill::fill_pieces(sink, pieces, 72, 0, false, false);
    out_size = out.size();
  });
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> lines = fill::fill_lines(pieces, 72);
  double lines_time = bench::seconds_since(t0);

  double mb = static_cast<double>(bytes) / (1 << 20);
  std::printf("paragraph: %.1f MB, %zu pieces, %zu bytes out, %zu lines\n", mb, pieces.size(),
              out_size, lines.size());
  std::printf("fill_pieces: %.3f s, %.1f MB/s\n", best, mb / best);
  std::printf("fill_lines:  %.3f s, %.1f MB/s\n", lines_time, mb / lines_time);
  return 0;
}
