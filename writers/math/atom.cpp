#include "writers/math/atom.hpp"

namespace velorin::writers::math {

namespace {

// Copies and drops recurse this many levels deep; below that an explicit
// work list takes over, so the stack holds a bounded number of frames.
constexpr int kRecurse = 96;
thread_local int t_depth = 0;
// While set, dropped atoms hand their children to this list.
thread_local std::vector<Atom>* t_pending = nullptr;
// While set, atom copies are empty placeholders filled in by the work list.
thread_local bool t_shallow = false;

struct DepthScope {
  DepthScope() { ++t_depth; }
  ~DepthScope() { --t_depth; }
};

struct ShallowScope {
  ShallowScope() { t_shallow = true; }
  ~ShallowScope() { t_shallow = false; }
};

bool is_leaf(const Atom& a) {
  if (!a.siblings.empty() || (a.sub && !a.sub->empty()) || (a.sup && !a.sup->empty())) return false;
  switch (a.body.kind()) {
    case Body::Kind::Symbol:
    case Body::Kind::Char:
    case Body::Kind::ColonEquals:
    case Body::Kind::Number:
    case Body::Kind::EmptyBase:
    case Body::Kind::Primes:
    case Body::Kind::EmptyGroup:
    case Body::Kind::MiddleDelim:
    case Body::Kind::Negated:
    case Body::Kind::Label:
      return true;
    default:
      return false;
  }
}

void copy_fields(Atom& d, const Atom& s) {
  d.siblings = s.siblings;
  d.sub = s.sub;
  d.sup = s.sup;
  d.body = s.body;
  d.limits = s.limits;
}

using CopyWork = std::vector<std::pair<Atom*, const Atom*>>;

// d mirrors s with placeholder children: pair them up.
void push_children(Atom& d, const Atom& s, CopyWork& work) {
  const std::size_t base = work.size();
  for_each_child(d, [&](Atom& c) { work.emplace_back(&c, nullptr); });
  std::size_t j = base;
  for_each_child(s, [&](const Atom& c) { work[j++].second = &c; });
}

void copy_deep(Atom& d, const Atom& s) {
  CopyWork work;
  work.emplace_back(&d, &s);
  while (!work.empty()) {
    auto [dst, src] = work.back();
    work.pop_back();
    {
      ShallowScope shallow;
      copy_fields(*dst, *src);
    }
    push_children(*dst, *src, work);
  }
}

}  // namespace

Atom::Atom(const Atom& o) {
  if (t_shallow) return;
  if (t_depth < kRecurse) {
    DepthScope d;
    copy_fields(*this, o);
    return;
  }
  copy_deep(*this, o);
}

// Out of line: inlined, the move of the optional script lists draws
// false maybe-uninitialized warnings from g++ 12.
Atom::Atom(Atom&& o) noexcept = default;

Atom& Atom::operator=(const Atom& o) {
  if (this != &o) {
    Atom tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

Atom& Atom::operator=(Atom&& o) noexcept {
  if (this != &o) {
    // o may live below this atom: take it out before the old content goes.
    Atom tmp(std::move(o));
    std::swap(siblings, tmp.siblings);
    std::swap(sub, tmp.sub);
    std::swap(sup, tmp.sup);
    std::swap(body, tmp.body);
    std::swap(limits, tmp.limits);
  }
  return *this;
}

Atom::~Atom() {
  if (is_leaf(*this)) return;
  if (t_pending) {
    std::vector<Atom>& pending = *t_pending;
    for_each_child(*this, [&](Atom& c) { pending.push_back(std::move(c)); });
    return;
  }
  if (t_depth < kRecurse) {
    DepthScope d;
    auto gone_siblings = std::move(siblings);
    auto gone_sub = std::move(sub);
    auto gone_sup = std::move(sup);
    Body gone_body = std::move(body);
    return;
  }
  std::vector<Atom> pending;
  t_pending = &pending;
  for_each_child(*this, [&](Atom& c) { pending.push_back(std::move(c)); });
  while (!pending.empty()) {
    // Its destructor hands its own children to the list.
    Atom next = std::move(pending.back());
    pending.pop_back();
  }
  t_pending = nullptr;
}

}  // namespace velorin::writers::math
