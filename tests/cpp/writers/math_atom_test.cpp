/*
 * Checks that math atom trees own their children and can be copied, assigned and dropped at great
 * depth. deep_tree builds a chain of nested atoms from the inside out, and shape flattens a tree
 * into numbers so that two trees can be compared without recursion. The tests change a copy's
 * leaf, assign a child over its own parent, and run a very deep chain on a small thread stack. The
 * last test pins the defaults of a fresh atom and the numbering of body kinds.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "core/stack.hpp"
#include "writers/math/atom.hpp"

namespace {

using namespace velorin::writers::math;

// Kinds of every atom below and including `root`, in walk order, without
// recursion.
std::vector<int> shape(const Atom& root) {
  std::vector<int> out;
  std::vector<const Atom*> work{&root};
  while (!work.empty()) {
    const Atom* a = work.back();
    work.pop_back();
    // Multiplying the kind by 4 leaves the two low bits for the scripts: 1 for a subscript, 2 for
    // a superscript. Texts and characters are not recorded, so trees that differ only there have
    // equal shapes.
    out.push_back(static_cast<int>(a->body.kind()) * 4 + (a->sub ? 1 : 0) + (a->sup ? 2 : 0));
    for_each_child(*a, [&](const Atom& c) { work.push_back(&c); });
  }
  return out;
}

// A chain `levels` deep cycling through every kind of nesting.
Atom deep_tree(int levels) {
  Atom a(Body::Char{'x'});
  for (int i = 0; i < levels; ++i) {
    Atom outer;
    switch (i % 6) {
      case 0: {
        Body::Group g;
        g.atoms.push_back(std::move(a));
        outer = Atom(std::move(g));
        break;
      }
      case 1: {
        outer = Atom(Body::Symbol{"sum"});
        outer.sup.emplace();
        outer.sup->push_back(std::move(a));
        break;
      }
      case 2: {
        Body::BigDelim d{velorin::ast::Box<Atom>(std::move(a)), 120};
        outer = Atom(std::move(d));
        break;
      }
      case 3: {
        Body::Text t{"text", {}};
        t.pieces.push_back(TextPiece{TextPiece::Text{"ab"}});
        TextPiece::Math m;
        m.atoms.push_back(std::move(a));
        t.pieces.push_back(TextPiece{std::move(m)});
        outer = Atom(std::move(t));
        break;
      }
      case 4: {
        Body::Matrix m{{}, MatrixFence::Paren};
        m.rows.emplace_back();
        m.rows.back().emplace_back();
        m.rows.back().emplace_back();
        m.rows.back().back().push_back(std::move(a));
        outer = Atom(std::move(m));
        break;
      }
      default: {
        outer = Atom(Body::Number{"1"});
        outer.siblings.push_back(Sibling{{}, ScriptKind::Sub, true});
        outer.siblings.back().atoms.push_back(std::move(a));
        break;
      }
    }
    a = std::move(outer);
  }
  return a;
}

TEST(AtomTree, DeepCopyOwnsEverything) {
  Atom a = deep_tree(12);
  Atom b = a;
  EXPECT_EQ(shape(a), shape(b));
  // Change the copy's innermost character: the original keeps its own.
  Atom* leaf = &b;
  // Every node in this chain has at most one child, so following the child reported leads to the
  // leaf.
  for (;;) {
    Atom* next = nullptr;
    for_each_child(*leaf, [&](Atom& c) { next = &c; });
    if (!next) break;
    leaf = next;
  }
  ASSERT_TRUE(leaf->body.is<Body::Char>());
  leaf->body = Body::Char{'y'};
  const Atom* orig = &a;
  for (;;) {
    const Atom* next = nullptr;
    for_each_child(*orig, [&](const Atom& c) { next = &c; });
    if (!next) break;
    orig = next;
  }
  EXPECT_EQ(orig->body.as<Body::Char>().ch, U'x');
}

TEST(AtomTree, AssigningAChildToItsParent) {
  Atom a = deep_tree(3);
  Atom& child = a.body.as<Body::BigDelim>().delim.operator*();
  // The source lives inside the destination, so the child has to be taken out before the old body
  // is destroyed.
  a = std::move(child);
  EXPECT_EQ(a.body.kind(), Body::Kind::Symbol);
  Atom b = deep_tree(3);
  // The same overlap with a copy instead of a move; both must leave the same tree.
  b = b.body.as<Body::BigDelim>().delim.operator*();
  EXPECT_EQ(shape(a), shape(b));
}

TEST(AtomTree, DeepTreesCopyAndDropOnASmallStack) {
  // 200,000 levels on a 512 KiB stack: recursion all the way down would need
  // far more.
  struct Work {
    // The callback captures nothing, so its results come back through this struct by pointer.
    bool same = false;
    std::size_t nodes = 0;
  } work;
  std::exception_ptr failure;
  int err = velorin::core::stack::detail::run_on_thread(
      512 * 1024,
      [](void* p) {
        auto& w = *static_cast<Work*>(p);
        // The trees are locals of the callback, so their destruction also runs on the small stack.
        Atom tree = deep_tree(200000);
        Atom copy = tree;
        auto s1 = shape(tree);
        auto s2 = shape(copy);
        w.same = s1 == s2;
        w.nodes = s1.size();
        Atom assigned;
        assigned = copy;
      },
      &work, &failure);
  ASSERT_EQ(err, 0);
  ASSERT_FALSE(failure);
  EXPECT_TRUE(work.same);
  // One node for each level and one for the innermost character.
  EXPECT_EQ(work.nodes, 200001u);
}

TEST(AtomTree, FreshAtomAndVariantOrder) {
  Atom a;
  EXPECT_TRUE(a.siblings.empty());
  EXPECT_FALSE(a.sub);
  EXPECT_FALSE(a.sup);
  EXPECT_FALSE(a.limits);
  // These numbers follow the order of the body alternatives; inserting one earlier shifts them.
  EXPECT_EQ(static_cast<int>(Body(Body::Label{"x"}).kind()), 25);
  EXPECT_EQ(static_cast<int>(Body(Body::BigDelim{}).kind()), 20);
  EXPECT_EQ(static_cast<int>(Body(Body::Table{}).kind()), 23);
  Body::Delimited d{{}, std::nullopt, Delim::Paren};
  // The delimiter given third must not end up in `left`, which was set to nullopt.
  EXPECT_NE(d.left, std::optional<Delim>(Delim::Paren));
  EXPECT_FALSE(d.left);
}

}  // namespace
