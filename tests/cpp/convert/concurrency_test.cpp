// Calls on several threads at once, as an interpreter without the global
// lock runs them, give the results of the same calls made one by one.
#include "convert/convert.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "highlight/highlighter.hpp"

namespace velorin::convert {
namespace {

// Owns its strings, so a thread can read one through a const reference for as long as the vector
// of calls lives.
struct Call {
    std::string from, to, input;
    core::ReaderOptions reader;
    core::WriterOptions writer;
};

std::vector<Call> make_calls() {
    // Calls i and i + 5 share a theme but differ in parity, so every theme meets both HTML and
    // JSON output.
    const char* themes[] = {"tango", "kate", "zenburn", "breezedark", "pygments"};
    std::vector<Call> calls;
    for (int i = 0; i < 10; ++i) {
        Call c;
        std::string src = "# Title " + std::to_string(i) + "\n\n";
        // Sizes run from 30 sections to 120, so the threads finish at different times and overlap
        // unevenly.
        for (int j = 0; j < 30 + i * 10; ++j)
            src += "Some *text* " + std::to_string(j) + " with [a link](http://x/" +
                   std::to_string(j) + ").\n\n```rust\nfn f() { let y = " + std::to_string(j) +
                   "; }\n```\n\n> quoted\n\n";
        c.input = std::move(src);
        c.from = i % 3 == 0 ? "markdown" : "gfm";
        c.to = i % 2 ? "html" : "json";
        c.writer.standalone = true;
        c.writer.toc = true;
        c.writer.number_sections = i % 2 == 1;
        if (auto theme = highlight::builtin_style(themes[i % 5])) {
            c.writer.highlight.theme =
                std::make_shared<const highlight::Theme>(std::get<highlight::Theme>(*theme));
            c.writer.highlight.highlighter = std::make_shared<highlight::Highlighter>();
        }
        calls.push_back(std::move(c));
    }
    return calls;
}

// Folds success and failure into one string, so results compare with a plain ==.
std::string run(const Call& c) {
    // A fresh highlighter per call, as the module makes one.
    core::WriterOptions w = c.writer;
    // Without this, repeated runs of a call would all use the highlighter stored in its options.
    if (w.highlight.highlighter) w.highlight.highlighter = std::make_shared<highlight::Highlighter>();
    auto out = convert(c.from, c.to, c.input, c.reader, w);
    return out.ok() ? out.value().data : "error: " + out.error().message();
}

TEST(Concurrency, ThreadsGiveTheSequentialResults) {
    std::vector<Call> calls = make_calls();
    std::vector<std::string> expected;
    for (const Call& c : calls) expected.push_back(run(c));
    // A failed baseline must stop the test here, since threads failing the same way would match
    // it. Searching backwards from position 0 tests the prefix alone.
    for (const std::string& e : expected) ASSERT_EQ(e.rfind("error: ", 0), std::string::npos) << e;
    ASSERT_NE(expected[1].find("class=\"kw\""), std::string::npos);  // code was highlighted

    // One counter per call, each written by a single thread, so no lock is needed; vector<bool>
    // would pack neighbours together and race.
    std::vector<int> mismatches(calls.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < calls.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 10; ++k)
                if (run(calls[i]) != expected[i]) ++mismatches[i];
        });
    // Joining makes the counts visible to this thread before they are read.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(mismatches[i], 0) << "call " << i;
}

}  // namespace
}  // namespace velorin::convert
