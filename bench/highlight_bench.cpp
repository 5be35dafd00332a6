// Tokenizer throughput: highlights a few MB of Rust and TypeScript (the test
// samples repeated) and prints MB/s.
//
// usage: bench_highlight [LANGUAGE FILE [MEGABYTES]]
#include "highlight/highlighter.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using velorin::highlight::Highlighter;

namespace {

// Repeats a source file up to a requested size, times one highlight call over the whole text and
// counts the tokens it returns. Each run uses two highlighters: one shows the cost of a first use,
// the other gets a tiny input before its clock starts, so that cost stays out of the throughput.
// With fewer than two arguments main runs both bundled samples.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only whole copies are appended, so the text may pass the request: a 1.5 MB file with 4 asked
// gives three copies, 4.5 MB. The file must not be empty, as the text grows only by its content.
void run(const std::string& language, const std::string& path, double megabytes) {
  std::string unit = read_file(path);
  std::string code;
  while (code.size() < megabytes * 1024 * 1024) code += unit;
  Highlighter warm;  // first load parses the definition; time it apart
  auto t0 = std::chrono::steady_clock::now();
  warm.highlight(language, unit);
  auto t1 = std::chrono::steady_clock::now();
  Highlighter hl;
  hl.highlight(language, "x");
  auto t2 = std::chrono::steady_clock::now();
  auto lines = hl.highlight(language, code);
  auto t3 = std::chrono::steady_clock::now();
  std::size_t tokens = 0;
  if (lines)
    for (const auto& l : *lines) tokens += l.size();
  double secs = std::chrono::duration<double>(t3 - t2).count();
  // Uses the size actually built, not the one asked for.
  double mb = code.size() / (1024.0 * 1024.0);
  std::printf("%-12s %6.2f MB  %8zu tokens  %7.3f s  %7.1f MB/s  (first use %.1f ms)\n", language.c_str(), mb,
              tokens, secs, mb / secs, std::chrono::duration<double, std::milli>(t1 - t0).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) {
    run(argv[1], argv[2], argc >= 4 ? std::atof(argv[3]) : 4.0);
    return 0;
  }
  std::string samples = VELORIN_SAMPLES_DIR;
  run("rust", samples + "/rust.rs", 4.0);
  run("typescript", samples + "/typescript.ts", 4.0);
  return 0;
}
