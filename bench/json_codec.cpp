// Document JSON codec benchmark: encodes and decodes a generated document of
// tens of MB, prints MB/s, then times the same text through Python's json
// module (loads + dumps) and prints the ratio. With --pages it instead times
// the encoder alone on real documents: a file of records (8-byte
// little-endian source size, 8-byte JSON size, the document's JSON), each
// decoded once, then all encoded, best of the runs, in ms per MB of source.
//
//   json_codec [python-executable] [target-MB]
//   json_codec --pages FILE [runs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ast/codec.hpp"
#include "timing.hpp"

using namespace velorin::ast;
using bench::best_of;

namespace {

// Measures the document JSON codec in one of two modes. By default main grows a generated document
// until its JSON reaches the target size, times encoding and decoding in memory, then passes the
// same text through a temporary file to a Python process for comparison. With --pages, the records
// of a file are decoded and encoded one by one and only the encoding counts. Both modes check
// results as they go, and a mismatch or failed decode ends the run with status 1. Gen starts from
// a fixed seed, so a given build generates the same blocks each time.
class Gen {
 public:
  // Makes 5 to 24 words with a separator before each but the first, so n words give 2n - 1
  // inlines: 5 words make 9. One separator in ten, on average, is a soft break.
  Inlines sentence() {
    static const char* words[] = {"the", "document", "converter", "reads", "writes", "tree", "of",
                                  "blocks", "and", "inlines", "caf\xC3\xA9", "na\xC3\xAFve", "\"quoted\"",
                                  "path\\to", "r\xC3\xA9sum\xC3\xA9", "\xE6\x96\x87\xE6\x9B\xB8", "a", "is",
                                  "internationalization", "with"};
    Inlines out;
    int n = 5 + pick(20);
    for (int i = 0; i < n; ++i) {
      if (i) out.push_back(pick(10) ? Inline::space() : Inline::soft_break());
      Inline w = Inline::str(words[pick(20)]);
      // Five of the thirty values change the word, so about five in six stay plain strings. The
      // code and math cases replace the picked word with fixed text.
      switch (pick(30)) {
        case 0: w = Inline::emph(one(std::move(w))); break;
        case 1: w = Inline::strong(one(std::move(w))); break;
        case 2: w = Inline::code({}, "x = f(y);"); break;
        case 3: w = Inline::link({}, one(std::move(w)), {"https://example.org/page", ""}); break;
        case 4: w = Inline::math(MathType::InlineMath, "e^{i\\pi}+1=0"); break;
        default: break;
      }
      out.push_back(std::move(w));
    }
    return out;
  }
  // Values 5 to 11 reach the default, so about seven blocks in twelve are paragraphs.
  Block block() {
    switch (pick(12)) {
      case 0: return Block::header(1 + pick(3), Attr{"section-" + std::to_string(pick(1000)), {}, {}}, sentence());
      case 1: return Block::code_block(Attr{"", {"python"}, {}}, "def f(x):\n    return x * 2\n");
      case 2: {
        std::vector<Blocks> items;
        for (int i = 0; i < 3; ++i) items.push_back(one(Block::plain(sentence())));
        return Block::bullet_list(std::move(items));
      }
      case 3: return Block::block_quote(one(Block::para(sentence())));
      case 4: {
        Table t;
        t.colspecs = {ColSpec{Alignment::AlignLeft, ColWidth::fraction(0.25)},
                      ColSpec{Alignment::AlignRight, ColWidth::default_width()}};
        for (int r = 0; r < 3; ++r) {
          Row row;
          for (int c = 0; c < 2; ++c) row.cells.push_back(Cell{{}, Alignment::AlignDefault, 1, 1, one(Block::plain(sentence()))});
          // Row 0 becomes the head; rows 1 and 2 share one body, created when the first of them
          // arrives.
          if (r == 0) t.head.rows.push_back(std::move(row));
          else {
            if (t.bodies.empty()) t.bodies.emplace_back();
            t.bodies[0].body.push_back(std::move(row));
          }
        }
        return Block::table(std::move(t));
      }
      default: return Block::para(sentence());
    }
  }

 private:
  // Moves the value into a one-element vector; a braced initializer list would copy it. T is
  // deduced as a plain type only for rvalues, hence the std::move at calls that pass a variable.
  template <class T>
  static std::vector<T> one(T&& x) {
    std::vector<T> v;
    v.push_back(std::move(x));
    return v;
  }
  // Both bounds are inclusive, so the result is 0 to n - 1 and n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::mt19937 rng_{42};
};

}  // namespace

// The encoder alone on the documents of a pages file, each encoded right
// after it is decoded (its tree as warm as a reader leaves it); only the
// encoding is timed: each document's best of the runs, summed.
int pages(const char* path, int runs) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> texts;
  double source = 0, json = 0;
  // n[0] is the source size and n[1] the JSON size. The bytes are read straight into the integers,
  // so the host must be little-endian too. The loop ends once a full 16-byte header cannot be
  // read.
  for (std::uint64_t n[2]; in.read(reinterpret_cast<char*>(n), sizeof n);) {
    std::string text(n[1], '\0');
    in.read(text.data(), static_cast<std::streamsize>(n[1]));
    source += static_cast<double>(n[0]) / 1e6;
    json += static_cast<double>(n[1]) / 1e6;
    texts.push_back(std::move(text));
  }
  std::vector<double> best(texts.size(), 1e300);
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      auto r = codec::from_json(texts[i]);
      if (!r.ok()) {
        std::fprintf(stderr, "record %zu: %s\n", i, r.error.message.c_str());
        return 1;
      }
      const auto t0 = std::chrono::steady_clock::now();
      std::string out = codec::to_json(*r.document);
      // The clock is read while the output and the tree are still alive, so freeing them is not
      // counted. Minimums are kept per document: times of 2 and 5 ms in one run and 4 and 3 ms in
      // the next sum to 5 ms, though each run took 7.
      best[i] = std::min(best[i], bench::seconds_since(t0));
      // The file must hold exactly the bytes the encoder writes, key order and spacing included;
      // one comparison per record is enough.
      if (run == 0 && out != texts[i]) {
        std::fprintf(stderr, "record %zu: encoding differs from its file\n", i);
        return 1;
      }
    }
  }
  double total = 0;
  for (double t : best) total += t;
  std::printf("%zu documents, %.1f MB source, %.1f MB JSON\n", texts.size(), source, json);
  std::printf("encode: %.1f ms  %.3f ms per MB of source  %.1f MB/s of JSON\n", total * 1e3, total * 1e3 / source,
              json / total);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--pages") == 0) return pages(argv[2], argc > 3 ? std::atoi(argv[3]) : 7);
  const char* python = argc > 1 ? argv[1] : "python3";
  const double target_mb = argc > 2 ? std::atof(argv[2]) : 40.0;

  Document doc;
  // A separate generator makes the title, so its draws do not shift the sequence of blocks from
  // gen.
  doc.meta.insert("title", MetaValue::inlines(Gen().sentence()));
  Gen gen;
  std::string json;
  while (true) {
    for (int i = 0; i < 2000; ++i) doc.blocks.push_back(gen.block());
    // The size is known only after encoding, so the whole document is encoded again after each
    // batch of 2000 blocks. The last text stays as the reference for the checks below.
    json = codec::to_json(doc);
    if (json.size() >= target_mb * 1e6) break;
  }
  const double mb = json.size() / 1e6;
  std::printf("document: %zu blocks, %.1f MB of JSON\n", doc.blocks.size(), mb);

  std::string out;
  const double enc = best_of(5, [&] { out = codec::to_json(doc); });
  if (out != json) {
    std::fprintf(stderr, "encoder is not stable\n");
    return 1;
  }
  bool ok = true;
  const double dec = best_of(5, [&] {
    auto r = codec::from_json(json);
    // The flag gathers over the runs, so a later success cannot hide an earlier failure. Only the
    // number of blocks is compared, not their content.
    ok = ok && r.ok() && r.document->blocks.size() == doc.blocks.size();
  });
  if (!ok) {
    std::fprintf(stderr, "decoding failed\n");
    return 1;
  }
  std::printf("encode: %7.1f ms  %7.1f MB/s\n", enc * 1e3, mb / enc);
  std::printf("decode: %7.1f ms  %7.1f MB/s\n", dec * 1e3, mb / dec);

  // Python's json on the same text: best of 5 loads, best of 5 dumps
  // (compact separators, UTF-8 kept, so the output matches ours).
  const char* path = "/tmp/velorin_json_codec_bench.json";
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(json.data(), 1, json.size(), f);
    // Closing flushes the buffered bytes, which must be in the file before Python opens it.
    std::fclose(f);
  } else {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  // Reading and UTF-8 decoding of the file happen before the script's clocks start. If its
  // assertion fails, the script prints no numbers, so the fscanf below does not get its two values
  // and the run is reported as failed.
  std::string cmd = std::string(python) +
                    " -c \"import json,time,sys\n"
                    "s=open(sys.argv[1],encoding='utf-8').read()\n"
                    "def best(f):\n"
                    "  b=1e30\n"
                    "  for _ in range(5):\n"
                    "    t=time.perf_counter();r=f();b=min(b,time.perf_counter()-t)\n"
                    "  return b,r\n"
                    "tl,v=best(lambda: json.loads(s))\n"
                    "td,o=best(lambda: json.dumps(v,separators=(',',':'),ensure_ascii=False))\n"
                    "assert o==s\n"
                    "print(tl,td)\" " + path;
  FILE* p = popen(cmd.c_str(), "r");
  double py_loads = 0, py_dumps = 0;
  if (!p || std::fscanf(p, "%lf %lf", &py_loads, &py_dumps) != 2) {
    std::fprintf(stderr, "python run failed\n");
    if (p) pclose(p);
    std::remove(path);
    return 1;
  }
  pclose(p);
  std::remove(path);
  std::printf("python json.loads: %7.1f ms  %7.1f MB/s\n", py_loads * 1e3, mb / py_loads);
  std::printf("python json.dumps: %7.1f ms  %7.1f MB/s\n", py_dumps * 1e3, mb / py_dumps);
  // The ratio compares sums: 300 + 200 ms in Python against 60 + 40 ms here prints 5.00x.
  std::printf("decode+encode %.1f ms vs python loads+dumps %.1f ms: %.2fx faster\n", (enc + dec) * 1e3,
              (py_loads + py_dumps) * 1e3, (py_loads + py_dumps) / (enc + dec));
  return 0;
}
