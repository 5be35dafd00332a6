// The RTF writer alone: renders a corpus of document trees (one document
// JSON per line), then one large picture given as a data URI, and the
// picture's bytes through the hex encoder alone. Best of five runs each.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ast/codec.hpp"
#include "corpus.hpp"
#include "core/media.hpp"
#include "timing.hpp"
#include "writers/math/math.hpp"
#include "writers/rtf/rtf.hpp"

using namespace velorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus.jsonl [markdown-bytes] [picture-MB]\n", argv[0]);
    return 2;
  }
  auto loaded = bench::load_corpus(argv[1]);
  if (!loaded) return 1;
  const std::vector<ast::Document>& docs = *loaded;
  const double source_mb = argc > 2 ? std::stod(argv[2]) / 1e6 : 0.0;
  const std::size_t picture_bytes = static_cast<std::size_t>((argc > 3 ? std::stod(argv[3]) : 20.0) * 1e6);
  const core::WriterOptions options;

  std::size_t out_bytes = 0;
  double t = bench::best_of(5, [&] {
    out_bytes = 0;
    for (const auto& d : docs) out_bytes += writers::rtf::render_body(d, options, &writers::math::to_inlines).size();
  });
  std::printf("%zu documents: %.1f ms, %.1f MB of RTF (%.0f MB/s out", docs.size(), t * 1e3, out_bytes / 1e6,
              out_bytes / 1e6 / t);
  if (source_mb > 0) std::printf(", %.0f MB/s of markdown", source_mb / t);
  std::printf(")\n");

  // A PNG header followed by filler bytes: the writer measures the header
  // and copies every byte as hex.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x10\0\0\0\x08\0\x08\x02\0\0\0", 29);
  png.resize(picture_bytes);
  for (std::size_t i = 29; i < png.size(); ++i) png[i] = static_cast<char>(i * 131);
  ast::Document pic;
  pic.blocks.push_back(ast::Block::para({ast::Inline::image(
      {}, {}, ast::Target{"data:image/png;base64," + core::media::base64::encode(png), ""})}));
  std::size_t pic_out = 0;
  double tp = bench::best_of(5, [&] { pic_out = writers::rtf::render_body(pic, options, nullptr).size(); });
  std::string hex;
  double th = bench::best_of(5, [&] {
    hex.clear();
    hex.shrink_to_fit();
    writers::rtf::append_hex(hex, png);
  });
  std::printf("picture of %.1f MB as a data URI: %.1f ms, %.1f MB out (%.0f MB/s of picture)\n", png.size() / 1e6,
              tp * 1e3, pic_out / 1e6, png.size() / 1e6 / tp);
  std::printf("hex alone: %.1f ms (%.0f MB/s of picture, %.0f MB/s out)\n", th * 1e3, png.size() / 1e6 / th,
              hex.size() / 1e6 / th);
}
