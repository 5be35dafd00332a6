// Deep nesting and large tables through the MediaWiki and DokuWiki writers,
// and the quote handling of the DokuWiki output against the rule applied
// level by level.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "writers/dokuwiki/dokuwiki.hpp"
#include "writers/mediawiki/mediawiki.hpp"

using namespace velorin;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

constexpr int kDepth = 10000;

Block plain(std::string_view t) { return Block::plain({Inline::str(ast::Text(t))}); }

std::string write(const core::Writer& w, Blocks blocks, core::WrapMode wrap = core::WrapMode::Auto) {
  ast::Document doc;
  doc.blocks = std::move(blocks);
  core::WriterOptions opts;
  opts.wrap = wrap;
  auto r = w.write(doc, opts);
  EXPECT_TRUE(r.ok());
  return r ? *r : std::string();
}

Blocks one(Block b) {
  Blocks bs;
  bs.push_back(std::move(b));
  return bs;
}

Block nested_quotes(int depth) {
  Block cur = plain("x");
  for (int i = 0; i < depth; ++i) cur = Block::block_quote(one(std::move(cur)));
  return cur;
}

// Items of the form [text, nested list].
Block nested_lists(int depth) {
  Block cur = Block::bullet_list({one(plain("x"))});
  for (int i = 1; i < depth; ++i) {
    Blocks item;
    item.push_back(plain("x"));
    item.push_back(std::move(cur));
    std::vector<Blocks> items;
    items.push_back(std::move(item));
    cur = Block::bullet_list(std::move(items));
  }
  return cur;
}

// A list holding a quote holding a list ...
Block lists_and_quotes(int depth) {
  Block cur = plain("x");
  for (int i = 0; i < depth; ++i) {
    if (i % 2) {
      cur = Block::block_quote(one(std::move(cur)));
    } else {
      std::vector<Blocks> items;
      items.push_back(one(std::move(cur)));
      cur = Block::bullet_list(std::move(items));
    }
  }
  return cur;
}

}  // namespace

TEST(WikiWriters, MediawikiDeepNesting) {
  writers::mediawiki::MediawikiWriter w;
  const std::string quotes = write(w, one(nested_quotes(kDepth)));
  std::string open, close;
  for (int i = 0; i < kDepth; ++i) {
    open += "<blockquote>\n";
    close += "\n</blockquote>";
  }
  EXPECT_EQ(quotes, open + "x" + close);

  // Wiki syntax: line d holds d markers, until the nesting allowance
  // (1,000,000 characters here) is spent; deeper lines hold one.
  const std::string lists = write(w, one(nested_lists(kDepth)));
  EXPECT_LT(lists.size(), std::size_t(1'000'000) + 4 * kDepth);
  EXPECT_EQ(lists.substr(0, 12), "* x\n** x\n***");
  EXPECT_TRUE(lists.ends_with("\n* x"));

  auto count = [](const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string mixed = write(w, one(lists_and_quotes(kDepth)));
  EXPECT_EQ(count(mixed, "<blockquote>"), kDepth / 2);
  // Inside an HTML list item every list is HTML.
  EXPECT_EQ(count(mixed, "<ul>"), kDepth / 2);
  EXPECT_NE(mixed.find("<blockquote>\n<ul>\n<li>x</li></ul>\n</blockquote>"), std::string::npos);
}

TEST(WikiWriters, DokuwikiDeepNesting) {
  writers::dokuwiki::DokuwikiWriter w;
  EXPECT_EQ(write(w, one(nested_quotes(kDepth))), std::string(kDepth, '>') + " x");

  // Indentation two columns deeper per level until the nesting allowance
  // (1,000,000 characters here) is spent; deeper levels at the first's.
  const std::string lists = write(w, one(nested_lists(kDepth)));
  EXPECT_LT(lists.size(), std::size_t(1'000'000) + 8 * kDepth);
  EXPECT_EQ(lists.substr(0, 16), "  * x\n    * x\n  ");
  EXPECT_TRUE(lists.ends_with("\n  * x"));

  const std::string mixed = write(w, one(lists_and_quotes(kDepth)));
  // An item holds no quote: a quote's list nests in the item, with no
  // container and no marker per level, indented within the allowance.
  EXPECT_EQ(mixed.find("WRAP"), std::string::npos);
  EXPECT_EQ(mixed.find('>'), std::string::npos);
  EXPECT_EQ(mixed.substr(0, 4), "  * ");
  EXPECT_TRUE(mixed.ends_with("* x"));
  EXPECT_LT(mixed.size(), std::size_t(1'000'000) + 16 * kDepth);
}

TEST(WikiWriters, LargeTablesWithSpansAcrossSections) {
  constexpr int kRows = 100000;
  ast::Table t;
  t.colspecs.resize(2);
  auto cell = [](std::string_view text, std::int32_t rows) {
    ast::Cell c;
    c.row_span = rows;
    c.content.push_back(plain(text));
    return c;
  };
  ast::Row head;
  head.cells.push_back(cell("h", 3));
  head.cells.push_back(cell("g", 1));
  t.head.rows.push_back(head);
  for (int b = 0; b < 10; ++b) {
    ast::TableBody body;
    for (int r = 0; r < kRows / 10; ++r) {
      ast::Row row;
      // Every fifth row spans into the next five, across body boundaries.
      if (r % 5 == 0) row.cells.push_back(cell("a", 5));
      row.cells.push_back(cell("b", 1));
      body.body.push_back(std::move(row));
    }
    t.bodies.push_back(std::move(body));
  }
  Blocks blocks;
  blocks.push_back(Block(Block::Table{ast::Box<ast::Table>(std::move(t))}));

  // Every cell has a line of its own, whatever it spans.
  std::size_t cells = 2;
  for (int r = 0; r < kRows / 10; ++r) cells += 10 * (r % 5 == 0 ? 2 : 1);
  writers::mediawiki::MediawikiWriter mw;
  const std::string m = write(mw, blocks);
  EXPECT_EQ(static_cast<std::size_t>(std::count(m.begin(), m.end(), '\n')), kRows + 1 + cells + 1);
  EXPECT_EQ(m.substr(0, 69), "{| class=\"wikitable\"\n|-\n! rowspan=\"3\"| h\n! g\n|-\n| rowspan=\"5\"| a\n| b\n");
  // One line per row; row spans carry across body boundaries.
  writers::dokuwiki::DokuwikiWriter dw;
  const std::string d = write(dw, blocks);
  EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), kRows);
  EXPECT_EQ(d.substr(0, 27), "^h^g^\n| |a|b|\n| | |b|\n|b| |");
}

namespace {

// The quote rule applied level by level, as a reference.
struct Node {
  enum Kind { Text, Quote, Note } kind;
  std::vector<std::string> chunks;  // Text: written in these pieces
  std::vector<Node> children;       // Quote, Note: blocks
};

std::string reference(const std::vector<Node>& blocks);

// Starts a note's lines after its first: the wiki reads a note to its
// closing parentheses, so those lines take no quote marker.
constexpr char kNoteLine = '\x01';

std::string quote_rule(const std::string& inner) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < inner.size()) {
    std::size_t lf = inner.find('\n', start);
    std::size_t end = lf == std::string::npos ? inner.size() : lf;
    std::string line = inner.substr(start, end - start);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    if (lines[i].empty()) continue;
    if (lines[i][0] != kNoteLine) out += lines[i][0] == '>' ? ">" : "> ";
    out += lines[i];
  }
  return out;
}

std::string reference_block(const Node& n) {
  switch (n.kind) {
    case Node::Text: {
      // A line break inside a word is one space of the paragraph; line
      // feeds reach the quotes from note and paragraph separators.
      std::string s;
      for (const auto& c : n.chunks) {
        bool in_break = false;
        for (char ch : c) {
          if (ch == '\n' || ch == '\r') {
            if (!in_break) s += ' ';
            in_break = true;
          } else {
            s += ch;
            in_break = false;
          }
        }
      }
      return s;
    }
    case Node::Quote: return quote_rule(reference(n.children));
    case Node::Note: {
      std::string marked;
      for (char c : "((" + reference(n.children) + "\n))") {
        marked += c;
        if (c == '\n') marked += kNoteLine;
      }
      return marked;
    }
  }
  return {};
}

std::string reference(const std::vector<Node>& blocks) {
  std::string out;
  bool any = false;
  for (const Node& b : blocks) {
    std::string r = reference_block(b);
    if (r.empty()) continue;
    if (any) out += "\n\n";
    out += r;
    any = true;
  }
  return out;
}

Blocks to_blocks(const std::vector<Node>& nodes) {
  Blocks out;
  for (const Node& n : nodes) {
    switch (n.kind) {
      case Node::Text: {
        ast::Inlines chunks;
        for (const auto& c : n.chunks) chunks.push_back(Inline::str(ast::Text(c)));
        out.push_back(Block::para(std::move(chunks)));
        break;
      }
      case Node::Quote: out.push_back(Block::block_quote(to_blocks(n.children))); break;
      case Node::Note: out.push_back(Block::para({Inline::note(to_blocks(n.children))})); break;
    }
  }
  return out;
}

Node random_node(std::mt19937& rng, int depth, bool with_cr) {
  static const char* pieces[] = {"a", ">", "\n", "\n\n", "b>", "\r", "\r\n"};
  std::uniform_int_distribution<int> pick(0, 9);
  int k = depth > 4 ? 0 : pick(rng);
  Node n;
  if (k < 6) {
    n.kind = Node::Text;
    int count = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int i = 0; i < count; ++i)
      n.chunks.push_back(pieces[std::uniform_int_distribution<int>(0, with_cr ? 6 : 4)(rng)]);
    return n;
  }
  n.kind = k < 9 ? Node::Quote : Node::Note;
  int count = std::uniform_int_distribution<int>(0, 3)(rng);
  for (int i = 0; i < count; ++i) n.children.push_back(random_node(rng, depth + 1, with_cr));
  return n;
}

std::string dump(const std::vector<Node>& blocks) {
  std::string out = "[";
  for (const Node& n : blocks) {
    if (n.kind == Node::Text) {
      out += "T(";
      for (const auto& c : n.chunks) {
        out += '"';
        for (char ch : c) out += ch == '\n' ? std::string("\\n") : ch == '\r' ? std::string("\\r") : std::string(1, ch);
        out += "\" ";
      }
      out += ")";
    } else {
      out += n.kind == Node::Quote ? "Q" : "N";
      out += dump(n.children);
    }
    out += ", ";
  }
  return out + "]";
}

}  // namespace

TEST(WikiWriters, DokuwikiQuotesMatchTheRuleAppliedPerLevel) {
  // Quotes written in one pass give what the rule gives applied to each
  // level's rendered content; carriage returns take the level-by-level way.
  writers::dokuwiki::DokuwikiWriter w;
  for (bool with_cr : {false, true}) {
    std::mt19937 rng(with_cr ? 777 : 12345);
    for (int trial = 0; trial < 10000; ++trial) {
      std::vector<Node> nodes;
      int count = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int i = 0; i < count; ++i) nodes.push_back(random_node(rng, 0, with_cr));
      std::string expected = reference(nodes);
      std::erase(expected, kNoteLine);
      ASSERT_EQ(write(w, to_blocks(nodes)), expected) << "trial " << trial << " " << dump(nodes);
    }
  }
}
