// Template engine throughput: parses and renders templates of growing line
// counts (loops, separators, conditionals, pipes, indented multi-line
// values, partials) and prints time and throughput for each size, so that
// linear scaling can be read off the per-line figures.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/template/template.hpp"
#include "timing.hpp"

using velorin::core::templates::PartialLoader;
using velorin::core::templates::Template;
using velorin::core::templates::Value;
using bench::seconds_since;

namespace {

// Ten template lines per block.
const char* const kBlock =
    "$-- a comment line\n"
    "<section id=\"$id$\">\n"
    "$for(author)$\n"
    "  <p>$author.name/uppercase$ ($author.rank/roman$)</p>\n"
    "$sep$\n"
    "$endfor$\n"
    "$if(toc)$  $toc$$else$no toc$endif$\n"
    "$for(tags/pairs)$$it.key/left 3 [ ]$=$it.value$$sep$, $endfor$\n"
    "    $body$\n"
    "$author:row()[; ]$ $$5 $title/length$</section>\n";

// Supplies the variables that kBlock names, so the keys here must match those in the template
// text. Ranks are multiples of 37, from 37 to 296, held as strings for the roman and alpha pipes.
// The body has several lines, one of them blank, because kBlock places it on an indented line.
Value make_context() {
  Value::List authors;
  for (int i = 1; i <= 8; ++i) {
    Value::Map a;
    a.emplace("name", Value("author \u00df" + std::to_string(i)));
    a.emplace("rank", Value(std::to_string(i * 37)));
    authors.emplace_back(std::move(a));
  }
  Value::List tags;
  for (int i = 0; i < 6; ++i) tags.emplace_back("tag" + std::to_string(i));
  Value::Map m;
  m.emplace("author", Value(std::move(authors)));
  m.emplace("tags", Value(std::move(tags)));
  m.emplace("toc", Value("<ul>\n<li>one</li>\n<li>two</li>\n</ul>"));
  m.emplace("body", Value("first line\nsecond line\n\nfourth line\n"));
  m.emplace("id", Value("sec"));
  m.emplace("title", Value("A t\u00eftle"));
  return Value(std::move(m));
}

}  // namespace

int main() {
  const Value context = make_context();
  // kBlock asks for the partial "row" for the authors; any other name yields nothing.
  const PartialLoader loader = [](const std::string& name) -> std::optional<std::string> {
    if (name == "row") return std::string("<$it.name/lowercase$|$it.rank/alpha$>\n");
    return std::nullopt;
  };
  std::printf("%10s %10s %12s %10s %12s %10s %12s\n", "lines", "in MiB", "parse ms", "ns/line",
              "render ms", "out MiB", "render MiB/s");
  // Four sizes, each double the last: 12,500, 25,000, 50,000 and 100,000 lines. Under linear
  // scaling the ns/line column stays about level.
  for (int lines = 12500; lines <= 100000; lines *= 2) {
    std::string text;
    // Ten lines a block, so 12,500 lines take 1,250 copies.
    for (int i = 0; i < lines / 10; ++i) text += kBlock;
    auto t0 = std::chrono::steady_clock::now();
    auto parsed = Template::parse(text);
    double parse_s = seconds_since(t0);
    // The result must be checked before the render below dereferences it.
    if (!parsed) {
      std::fprintf(stderr, "parse failed: %s\n", parsed.error().message.c_str());
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    auto out = parsed->render(context, loader);
    double render_s = seconds_since(t0);
    if (!out) {
      std::fprintf(stderr, "render failed: %s\n", out.error().message.c_str());
      return 1;
    }
    const double mib = 1024.0 * 1024.0;
    // The ns/line figure covers parsing and rendering together: 0.10 s plus 0.15 s over 100,000
    // lines gives 2,500. The last column divides output size by render time alone.
    std::printf("%10d %10.2f %12.1f %10.0f %12.1f %10.2f %12.1f\n", lines, text.size() / mib,
                parse_s * 1e3, (parse_s + render_s) * 1e9 / lines, render_s * 1e3,
                out->size() / mib, out->size() / mib / render_s);
  }
  return 0;
}
