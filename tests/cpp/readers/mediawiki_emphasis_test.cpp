// Apostrophe emphasis resolved in linear time against the plain recursive
// walk with its attempt budget, on random runs of apostrophes and words.
#include <gtest/gtest.h>

#include <random>

#include "readers/mediawiki/parser.hpp"

using namespace velorin;
using namespace velorin::readers::mediawiki;
using ast::Inline;
using ast::Inlines;

namespace {

// The walk as written: every attempt re-walks what follows it.
struct Naive {
  std::vector<int> unit;  // -1 apostrophe, -2 the line end's closing mark, else index into words
  std::vector<Inline> words;
  std::vector<std::size_t> run;
  std::uint64_t budget = 0;

  struct Result {
    Inlines out;
    std::size_t end;
    bool closed;
  };

  // Space at an edge of emphasised text stays, outside it.
  static void wrap(Inlines inner, Inline (*make)(Inlines), Inlines& out) {
    auto space = [](const Inline& x) { return x.kind() == Inline::Kind::Space; };
    std::size_t b = 0, e = inner.size();
    while (b < e && space(inner[b])) ++b;
    while (e > b && space(inner[e - 1])) --e;
    out.insert(out.end(), inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(b));
    out.push_back(make(Inlines(inner.begin() + static_cast<std::ptrdiff_t>(b), inner.begin() + static_cast<std::ptrdiff_t>(e))));
    out.insert(out.end(), inner.begin() + static_cast<std::ptrdiff_t>(e), inner.end());
  }

  Result walk(std::size_t q, int ctx) {  // 0 top, 1 emphasis, 2 strong
    Inlines out;
    const std::size_t n = unit.size();
    while (q < n) {
      if (unit[q] >= 0) {
        out.push_back(words[static_cast<std::size_t>(unit[q])]);
        ++q;
        continue;
      }
      const std::size_t f = run[q];
      if (ctx == 1 && f == 5) return {std::move(out), q + 2, true};
      if (f >= 3) {
        if (ctx == 2) return {std::move(out), q + 3, true};
        if (budget > 0) {
          --budget;
          Result r = walk(q + 3, 2);
          if (r.closed && !r.out.empty()) {
            wrap(std::move(r.out), &Inline::strong, out);
            q = r.end;
            continue;
          }
        }
      }
      if (ctx == 1 && f >= 2) return {std::move(out), q + 2, true};
      if ((ctx == 0 && f >= 2) || (ctx == 2 && f == 2)) {
        if (budget > 0) {
          --budget;
          Result r = walk(q + 2, 1);
          if (r.closed && !r.out.empty()) {
            wrap(std::move(r.out), &Inline::emph, out);
            q = r.end;
            continue;
          }
        }
      }
      if (unit[q] == -1) out.push_back(Inline::str("'"));
      ++q;
    }
    return {std::move(out), n, ctx == 0};
  }
};

}  // namespace

TEST(MediawikiEmphasis, MatchesTheBudgetedWalk) {
  std::mt19937 rng(4242);
  int exhausted = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<Tok> tokens;
    Naive naive;
    const int count = std::uniform_int_distribution<int>(1, trial % 3 == 0 ? 90 : 24)(rng);
    // Every other trial alternates runs of two and three, mostly unclosed,
    // which makes the plain walk re-walk and spend its budget.
    const bool alternating = trial % 2 == 1;
    for (int i = 0; i < count; ++i) {
      if (alternating) {
        const std::size_t r = i % 2 ? 3 : 2 + (std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 3 : 0);
        naive.unit.insert(naive.unit.end(), r, -1);
        tokens.emplace_back(Apostrophes{r});
        naive.unit.push_back(static_cast<int>(naive.words.size()));
        naive.words.push_back(Inline::str("w"));
        tokens.emplace_back(Inline::str("w"));
        continue;
      }
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        Inline w = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? Inline::space() : Inline::str("w");
        naive.unit.push_back(static_cast<int>(naive.words.size()));
        naive.words.push_back(w);
        tokens.emplace_back(std::move(w));
      } else {
        const std::size_t r = static_cast<std::size_t>(std::uniform_int_distribution<int>(2, 5)(rng));
        tokens.emplace_back(Apostrophes{r});
        // A run of four is an apostrophe of text and a bold mark.
        if (r == 4) {
          naive.unit.push_back(static_cast<int>(naive.words.size()));
          naive.words.push_back(Inline::str("'"));
        }
        naive.unit.insert(naive.unit.end(), r == 4 ? 3 : r, -1);
      }
    }
    // A line with odd counts of both kinds of marks has one bold mark read
    // otherwise first; keep one count even so that the walk alone decides.
    std::size_t bold = 0, italic = 0;
    for (const Tok& t : tokens) {
      if (const auto* a = std::get_if<Apostrophes>(&t)) {
        bold += a->run >= 3;
        italic += a->run == 2 || a->run >= 5;
      }
    }
    if (bold % 2 == 1 && italic % 2 == 1) {
      naive.unit.insert(naive.unit.end(), 2, -1);
      tokens.emplace_back(Apostrophes{2});
    }
    // What is open at the line's end closes there, on marks that print nothing.
    naive.unit.insert(naive.unit.end(), 5, -2);
    const std::size_t n = naive.unit.size();
    naive.run.assign(n + 1, 0);
    for (std::size_t j = n; j-- > 0;) naive.run[j] = naive.unit[j] < 0 ? naive.run[j + 1] + 1 : 0;
    naive.budget = std::min<std::uint64_t>(8 * n, 199936) + 64;
    Inlines want = naive.walk(0, 0).out;
    exhausted += naive.budget == 0;
    ASSERT_EQ(resolve_emphasis(std::move(tokens)), want) << "trial " << trial;
  }
  // Some walks run out of budget, so the replay of that case is checked too.
  EXPECT_GT(exhausted, 0);
}
