#include "readers/commonmark/link_def.hpp"

#include <cstring>
#include <random>

namespace velorin::readers::commonmark {

namespace {

struct Key {
  std::uint64_t k0, k1;
};

const Key& process_key() {
  static const Key key = [] {
    Key k{0x736f6d6570736575ull, 0x646f72616e646f6dull};
    try {
      std::random_device rd;
      k.k0 ^= (static_cast<std::uint64_t>(rd()) << 32) | rd();
      k.k1 ^= (static_cast<std::uint64_t>(rd()) << 32) | rd();
    } catch (...) {
      // No source of randomness: the address of the key still varies from
      // run to run where addresses are randomised.
      k.k0 ^= reinterpret_cast<std::uintptr_t>(&k);
    }
    return k;
  }();
  return key;
}

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3: a keyed hash whose collisions cannot be found without the key.
std::uint64_t keyed_hash(std::string_view s) {
  const Key& key = process_key();
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull, v1 = key.k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull, v3 = key.k1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, p + i, 8);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i + k])) << (8 * k);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

LinkRefs::Slot* LinkRefs::probe(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto check = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.index == 0) return const_cast<Slot*>(&s);
    if (s.check == check && entries_[s.index - 1].first == key) return const_cast<Slot*>(&s);
  }
}

LinkRefs::const_iterator LinkRefs::find(std::string_view key) const {
  if (entries_.empty()) return nullptr;
  const Slot* s = probe(key, keyed_hash(key));
  return s->index ? &entries_[s->index - 1] : nullptr;
}

void LinkRefs::grow() {
  std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.index == 0) continue;
    const std::uint64_t hash = keyed_hash(entries_[s.index - 1].first);
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots_[i].index) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::pair<const LinkRefs::value_type*, bool> LinkRefs::try_emplace(std::string key, LinkDef def) {
  if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow();
  const std::uint64_t hash = keyed_hash(key);
  Slot* s = probe(key, hash);
  if (s->index) return {&entries_[s->index - 1], false};
  entries_.emplace_back(std::move(key), std::move(def));
  s->index = static_cast<std::uint32_t>(entries_.size());
  s->check = static_cast<std::uint32_t>(hash >> 32);
  return {&entries_.back(), true};
}

}  // namespace velorin::readers::commonmark
