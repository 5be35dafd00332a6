// The XML parser on a large WordprocessingML-like part against Python's
// ElementTree in the same run, and the tree readers on deep and stray input
// at two sizes (the times should grow in proportion).
//   bench_xml_parse PYTHON [MB]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/timing.hpp"
#include "readers/html/tree.hpp"
#include "readers/mathml/mathml.hpp"
#include "readers/xml/xml.hpp"

namespace {

// Paragraphs are added until the text reaches `target` bytes, so the result runs over by part of a
// paragraph plus the closing tags. A target of 0 gives an empty body.
std::string word_part(std::size_t target) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
  // The list mixes plain ASCII, multi-byte UTF-8 and escaped entities. Each paragraph takes 4 * 8
  // = 32 words and 32 % 6 is 2, so the next one starts two words further on and the text repeats
  // only every third paragraph.
  const char* words[] = {"alpha", "beta", "gr\xC3\xBC\xC3\x9F", "delta &amp; co", "&lt;tag&gt;", "epsilon"};
  std::size_t k = 0;
  while (s.size() < target) {
    s += "<w:p w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00D4E5F6\"><w:pPr><w:pStyle w:val=\"Normal\"/>"
         "<w:spacing w:before=\"120\" w:after=\"120\"/></w:pPr>";
    for (int r = 0; r < 4; ++r) {
      s += "<w:r><w:rPr>";
      if (r % 2) s += "<w:b/><w:i w:val=\"1\"/>";
      s += "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">";
      for (int w = 0; w < 8; ++w) {
        s += words[k++ % 6];
        s += ' ';
      }
      s += "</w:t></w:r>";
    }
    s += "<w:hyperlink r:id=\"rId7\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>\n";
  }
  return s + "</w:body></w:document>";
}

std::string repeat(const char* piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// The input doubles between the two sizes, so linear work prints a ratio near 2 and quadratic work
// one near 4. `f` builds its own input, and that linear cost is part of both times.
template <class F>
void scaled(const char* what, F&& f) {
  double a = bench::best_of(3, [&] { f(50000); });
  double b = bench::best_of(3, [&] { f(100000); });
  std::printf("%-44s 50k %7.1f ms   100k %7.1f ms   ratio %.2f\n", what, a * 1e3, b * 1e3, b / a);
}

}  // namespace

int main(int argc, char** argv) {
  const char* python = argc > 1 ? argv[1] : "python3";
  std::size_t mb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  std::string doc = word_part(mb << 20);
  // The tree is destroyed inside the timed call, so freeing it counts too. A failed parse aborts,
  // since its time would say nothing about the parser's speed.
  double ours = bench::best_of(3, [&] {
    auto root = velorin::readers::xml::parse(doc, 3072);
    if (!root) std::abort();
  });
  const char* path = "/tmp/bench_xml_parse.xml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(path, std::ios::binary) << doc;
  // Python reads the file before its clock starts and prints the best of three parses, matching
  // `best_of` above.
  std::string cmd = std::string(python) +
                    " -c \"import sys,time,xml.etree.ElementTree as E;d=open(sys.argv[1],'rb').read();"
                    "b=min((lambda t:(E.fromstring(d),time.perf_counter()-t)[1])(time.perf_counter()) "
                    "for _ in range(3));print(b)\" " + path;
  FILE* p = popen(cmd.c_str(), "r");
  // Zero stands for "no figure": if Python cannot run or prints no number, the comparison line is
  // left out.
  double theirs = 0;
  if (!p || std::fscanf(p, "%lf", &theirs) != 1) theirs = 0;
  if (p) pclose(p);
  std::remove(path);
  // `mb` counts units of 2^20 bytes but this counts units of 10^6, so the default 50 prints as
  // about 52.4 MB.
  double size = static_cast<double>(doc.size()) / 1e6;
  std::printf("xml::parse            %.1f MB  %7.1f ms  %6.1f MB/s\n", size, ours * 1e3, size / ours);
  if (theirs > 0)
    std::printf("ElementTree.fromstring %.1f MB  %7.1f ms  %6.1f MB/s   ours %.2fx faster\n", size, theirs * 1e3,
                size / theirs, theirs / ours);

  namespace html = velorin::readers::html;
  // The trees view their input: each keeps its text alive while it is read.
  scaled("HTML: n nested <b>", [](std::size_t n) {
    const std::string text = repeat("<b>", n);
    html::tree::parse(text);
  });
  scaled("HTML: n stray </x> under n open <y>", [](std::size_t n) {
    const std::string text = repeat("<y>", n) + repeat("</x>", n);
    html::tree::parse(text);
  });
  scaled("XML: 10n nested elements, limit 3072", [](std::size_t n) {
    velorin::readers::xml::parse(repeat("<e>", 10 * n), 3072);
  });
  // The time covers building the tree as well as rendering it. The tags stay open, and `text` must
  // outlive `nodes`.
  scaled("MathML: n nested <mrow>", [](std::size_t n) {
    const std::string text = "<math>" + repeat("<mrow>", n) + "<mi>x</mi>";
    const auto nodes = html::tree::parse(text);
    velorin::readers::mathml::render_row(nodes[0].element()->element_children());
  });
  scaled("MathML: n nested <msqrt>", [](std::size_t n) {
    const std::string text = "<math>" + repeat("<msqrt>", n) + "<mi>x</mi>";
    const auto nodes = html::tree::parse(text);
    velorin::readers::mathml::render_row(nodes[0].element()->element_children());
  });
  return 0;
}
