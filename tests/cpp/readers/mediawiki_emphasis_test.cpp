// Apostrophe emphasis against a model of the wiki's rules that writes tags
// into the line's text, as the wiki does, on random lines of runs of
// apostrophes, words and blanks: both must give the same emphasised spans
// (kind and text, blanks at their edges aside, empty ones dropped) and the
// same visible text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "readers/mediawiki/parser.hpp"

using namespace velorin;
using namespace velorin::readers::mediawiki;
using ast::Inline;
using ast::Inlines;

namespace {

using Spans = std::vector<std::pair<char, std::string>>;

// Drops blanks at both ends and shortens inner runs to one, so "  a  b " becomes "a b". Both sides
// of the comparison pass through it, which makes the placing of blanks around marks irrelevant.
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  // Runs are already down to one blank, so removing a single one is enough.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The wiki's tags for one line: `b`/`i` open, `B`/`I` close, kept apart
// from the text as (tag, 0) pairs.
std::vector<std::pair<char, std::string>> wiki_line(const std::string& line) {
  // Split into text and runs.
  std::vector<std::string> arr{""};
  // Even entries are text and odd ones are runs of two or more apostrophes; a single apostrophe
  // stays in the text. Each run is followed by a new text entry, so "a''b" gives "a", "''", "b",
  // and a run has a text entry on both sides even if it is empty.
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\'' && i + 1 < line.size() && line[i + 1] == '\'') {
      std::size_t j = i;
      while (j < line.size() && line[j] == '\'') ++j;
      arr.push_back(line.substr(i, j - i));
      arr.emplace_back();
      i = j;
    } else {
      arr.back() += line[i++];
    }
  }
  std::size_t bold = 0, italic = 0;
  for (std::size_t i = 1; i < arr.size(); i += 2) {
    const std::size_t n = arr[i].size();
    // Only runs of 2, 3 and 5 are marks. Surplus apostrophes move to the text before: 4 leaves one
    // and a bold mark, 7 leaves two and a mark of five.
    if (n == 4) {
      arr[i - 1] += '\'';
      arr[i] = "'''";
    } else if (n > 5) {
      arr[i - 1] += std::string(n - 5, '\'');
      arr[i] = "'''''";
    }
    // A run of five counts for both, since it is neither 3 nor 2 long.
    italic += arr[i].size() != 3;
    bold += arr[i].size() != 2;
  }
  // With both counts odd, one bold mark is read as an apostrophe and an italic mark. In "a'''b''c"
  // the first run changes, which gives "a'" and then an italic "b".
  if (bold % 2 == 1 && italic % 2 == 1) {
    long single = -1, multi = -1, space = -1;
    for (std::size_t i = 1; i < arr.size(); i += 2) {
      if (arr[i].size() != 3) continue;
      const std::string& t = arr[i - 1];
      const char x1 = t.empty() ? 0 : t.back();
      // The last character but one. For a text of one character it is that same character, and for
      // an empty text it is 0.
      const char x2 = t.size() >= 2 ? t[t.size() - 2] : t.empty() ? 0 : t[0];
      if (x1 == ' ') {
        if (space == -1) space = static_cast<long>(i);
      } else if (x2 == ' ') {
        single = static_cast<long>(i);
        break;
      } else if (multi == -1) {
        multi = static_cast<long>(i);
      }
    }
    // A mark after a one-letter word wins, then the first after a longer word, then the first
    // after a blank. With only runs of five there is no candidate, and nothing changes.
    const long at = single > -1 ? single : multi > -1 ? multi : space;
    if (at > -1) {
      arr[static_cast<std::size_t>(at)] = "''";
      arr[static_cast<std::size_t>(at) - 1] += '\'';
    }
  }
  std::vector<std::pair<char, std::string>> out, buf;
  // The open marks in the order they were opened: "bi" is italic inside bold. "both" means five
  // apostrophes whose nesting is not yet known, so text waits in `buf` until the next mark settles
  // it.
  std::string st;
  auto tags = [&](const char* t) {
    for (; *t; ++t) out.emplace_back(*t, "");
  };
  auto add = [&](const std::vector<std::pair<char, std::string>>& xs) { out.insert(out.end(), xs.begin(), xs.end()); };
  for (std::size_t i = 0; i < arr.size(); ++i) {
    if (i % 2 == 0) {
      (st == "both" ? buf : out).emplace_back(0, arr[i]);
      continue;
    }
    const std::size_t n = arr[i].size();
    if (n == 2) {
      if (st == "i") tags("I"), st = "";
      else if (st == "bi") tags("I"), st = "b";
      else if (st == "ib") tags("BIb"), st = "b";
      else if (st == "both") tags("bi"), add(buf), tags("I"), st = "b";
      else tags("i"), st += "i";
    } else if (n == 3) {
      if (st == "b") tags("B"), st = "";
      else if (st == "bi") tags("IBi"), st = "i";
      else if (st == "ib") tags("B"), st = "i";
      else if (st == "both") tags("ib"), add(buf), tags("B"), st = "i";
      else tags("b"), st += "b";
    } else {
      if (st == "b") tags("Bi"), st = "i";
      else if (st == "i") tags("Ib"), st = "b";
      else if (st == "bi") tags("IB"), st = "";
      else if (st == "ib") tags("BI"), st = "";
      else if (st == "both") tags("ib"), add(buf), tags("BI"), st = "";
      else buf.clear(), st = "both";
    }
  }
  if (st == "b" || st == "ib") tags("B");
  if (st == "i" || st == "bi" || st == "ib") tags("I");
  if (st == "bi") tags("B");
  if (st == "both" && !buf.empty()) tags("bi"), add(buf), tags("IB");
  return out;
}

std::pair<Spans, std::string> wiki_spans(const std::string& line) {
  Spans spans;
  std::vector<std::pair<char, std::string>> stack;
  std::string shown;
  for (const auto& [tag, text] : wiki_line(line)) {
    if (tag == 0) {
      shown += text;
      // Text belongs to every open span, so an outer span holds the words of the inner ones too.
      for (auto& s : stack) s.second += text;
    } else if (tag == 'b' || tag == 'i') {
      stack.emplace_back(tag, "");
    } else {
      const char kind = static_cast<char>(tag - 'A' + 'a');
      // Searches from the innermost span outwards for one of the same kind.
      for (std::size_t k = stack.size(); k-- > 0;) {
        if (stack[k].first == kind) {
          spans.push_back(stack[k]);
          stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(k));
          break;
        }
      }
    }
  }
  Spans kept;
  for (auto& [k, t] : spans)
    if (!squeeze(t).empty()) kept.emplace_back(k, squeeze(t));
  // Sorting makes the order in which the two sides find their spans irrelevant.
  std::sort(kept.begin(), kept.end());
  return {kept, squeeze(shown)};
}

// Returns the visible text and adds the spans on the way. The inner text is passed up unsqueezed,
// so that blanks at the edge of a span still separate words outside it.
std::string tree_text(const Inlines& xs, Spans& spans) {
  std::string out;
  for (const Inline& x : xs) {
    switch (x.kind()) {
      case Inline::Kind::Str: out += x.as<Inline::Str>().text.str(); break;
      case Inline::Kind::Space: out += ' '; break;
      case Inline::Kind::Emph:
      case Inline::Kind::Strong: {
        const std::string inner = tree_text(*x.children(), spans);
        if (!squeeze(inner).empty()) spans.emplace_back(x.kind() == Inline::Kind::Emph ? 'i' : 'b', squeeze(inner));
        out += inner;
        break;
      }
      // Any other inline kind here is an error in itself, because the tokens hold only words,
      // spaces and marks.
      default: ADD_FAILURE() << "unexpected inline"; break;
    }
  }
  return out;
}

}  // namespace

// Each trial builds the same line twice, as lexer tokens for resolve_emphasis and as plain text
// for the model, so the two must be extended together.
TEST(MediawikiEmphasis, FollowsTheWikisRules) {
  std::mt19937 rng(4242);
  const char* words[] = {"w", "ab", "x y"};
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<Tok> tokens;
    std::string line;
    // Every fifth trial may be longer, up to 40 pieces instead of 9.
    const int count = std::uniform_int_distribution<int>(1, trial % 5 == 0 ? 40 : 9)(rng);
    for (int i = 0; i < count; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 5)(rng);
      if (pick < 3) {
        // Lengths 2 to 7 cover the plain marks as well as the runs with surplus apostrophes.
        const std::size_t r = static_cast<std::size_t>(std::uniform_int_distribution<int>(2, 7)(rng));
        // Two runs side by side are one run to the lexer.
        if (!tokens.empty() && std::holds_alternative<Apostrophes>(tokens.back())) continue;
        tokens.emplace_back(Apostrophes{r});
        line += std::string(r, '\'');
      } else if (pick < 5) {
        const std::string w = words[std::uniform_int_distribution<int>(0, 2)(rng)];
        // Words and blanks are separate tokens, so "x y" becomes "x", a space and "y". The loop
        // ends once `a` passes the end of the word.
        for (std::size_t a = 0, b; a <= w.size(); a = b + 1) {
          b = std::min(w.find(' ', a), w.size());
          if (a > 0) tokens.emplace_back(Inline::space());
          tokens.emplace_back(Inline::str(w.substr(a, b - a)));
        }
        line += w;
      } else {
        tokens.emplace_back(Inline::space());
        line += ' ';
      }
    }
    Spans spans;
    const std::string shown = squeeze(tree_text(resolve_emphasis(std::move(tokens)), spans));
    std::sort(spans.begin(), spans.end());
    const auto want = wiki_spans(line);
    // Stops at the first line that differs and prints it.
    ASSERT_EQ(spans, want.first) << "line: " << line;
    ASSERT_EQ(shown, want.second) << "line: " << line;
  }
}

TEST(MediawikiEmphasis, FiveThenThreeNestsBoldInItalic) {
  // "'''''a'''b'''''": italic holding bold "a" and then "b"; the last mark
  // opens bold at the line's end, which shows nothing.
  std::vector<Tok> tokens;
  tokens.emplace_back(Apostrophes{5});
  tokens.emplace_back(Inline::str("a"));
  tokens.emplace_back(Apostrophes{3});
  tokens.emplace_back(Inline::str("b"));
  tokens.emplace_back(Apostrophes{5});
  // The exact tree is compared here because the random test sees only kinds and texts: bold in
  // italic and italic in bold around the same word would give it equal spans.
  Inlines want{Inline::emph({Inline::strong({Inline::str("a")}), Inline::str("b")})};
  EXPECT_EQ(resolve_emphasis(std::move(tokens)), want);
}
