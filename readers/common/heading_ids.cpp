/*
 * Makes heading identifiers unique by claiming each candidate in a hash table and adding a numeric
 * suffix until one is free. ViewTable uses open addressing: its slots hold a tagged pointer to key
 * text that TextArena keeps at a fixed address, so growth moves slots and never text. IdRegistry
 * builds on three such tables, for used identifiers, GitHub repetition counts and the next suffix
 * to try, and sends claims to an outside index instead when one is set.
 */
#include "readers/common/heading_ids.hpp"

#include "ast/plain.hpp"

#include <cstring>
#include <new>
#include <random>

namespace velorin::readers::heading_ids {

namespace {

constexpr std::size_t kChunk = 4096;

struct Key {
  std::uint64_t k0, k1;
};

// The key is made once, on first use, and then stays fixed. Slots store bits of earlier hashes, so
// a key that changed would make stored entries impossible to find.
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

}  // namespace

// SipHash-1-3: a keyed hash whose collisions cannot be found without the key.
std::uint64_t keyed_hash(std::string_view s) noexcept {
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
  // The last word holds the 0 to 7 leftover bytes with the length modulo 256 in its top byte. For
  // 11 bytes, one full word is mixed above, then three bytes fill bits 0 to 23 and the value 11
  // sits in bits 56 to 63.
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

namespace {

constexpr std::uint64_t kTagShift = 48;

}  // namespace

// Returns the slot holding `key`, or the empty slot where it would go. The loop ends only at a
// match or an empty slot, so the table must be non-empty and never full; find checks the first and
// get keeps a quarter of the slots free.
ViewTable::Slot* ViewTable::probe(std::string_view key, std::uint64_t hash) noexcept {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = hash >> kTagShift;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.key) return &s;
    if ((s.key >> kTagShift) == tag && s.size == key.size() && std::memcmp(s.data(), key.data(), key.size()) == 0)
      return &s;
  }
}

std::uint32_t* ViewTable::find(std::string_view key) noexcept {
  if (slots_.empty()) return nullptr;
  Slot* s = probe(key, keyed_hash(key));
  return s->key ? &s->value : nullptr;
}

const std::uint32_t* ViewTable::find(std::string_view key) const noexcept {
  return const_cast<ViewTable*>(this)->find(key);
}

const char* TextArena::keep(std::string_view key) {
  // Empty keys still need a non-null address: null marks an empty slot.
  const std::size_t need = key.size() ? key.size() : 1;
  if (need > room_left_) {
    // A key of 5000 bytes gets a chunk of just that size, and the free rest of the shared chunk
    // stays in use. A key of 100 bytes that does not fit starts a new shared chunk, giving up the
    // little room left in the old one.
    const std::size_t size = need > kChunk / 4 ? need : kChunk;
    // Left unset: every byte is written before it is read.
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    if (size == kChunk) {
      room_ = chunks_.back().get();
      room_left_ = size;
    } else {
      std::memcpy(chunks_.back().get(), key.data(), key.size());
      return chunks_.back().get();
    }
  }
  char* at = room_;
  std::memcpy(at, key.data(), key.size());
  room_ += need;
  room_left_ -= need;
  return at;
}

void ViewTable::grow() {
  std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.key) continue;
    // A slot keeps only 16 bits of the hash, too few to place it again, so the text is hashed
    // anew. The keys are known to differ, so finding an empty slot is enough.
    std::size_t i = keyed_hash(std::string_view(s.data(), s.size)) & mask;
    while (slots_[i].key) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

// The reference returned points into slots_ and is valid until a later call grows this table.
std::uint32_t& ViewTable::get(std::string_view key, bool* added) {
  // Growing comes before the probe, as it would invalidate the slot found. With 16 slots, twelve
  // keys fit and the next call doubles the table; an empty table gets its first 16 slots here.
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const std::uint64_t hash = keyed_hash(key);
  Slot* s = probe(key, hash);
  if (added) *added = !s->key;
  if (!s->key) {
    const auto at = reinterpret_cast<std::uintptr_t>(text_.keep(key));
    // Never seen on the supported targets; refuse rather than truncate.
    if (at & ~kAddress) throw std::bad_alloc();
    // The shifts clear the low 48 bits to make room for the address. A tag of 0xABCD and the
    // address 0x7F0000001000 make 0xABCD7F0000001000.
    s->key = at | (hash >> kTagShift << kTagShift);
    s->size = static_cast<std::uint32_t>(key.size());
    s->value = 0;
    ++count_;
  }
  return s->value;
}

void IdRegistry::reserve_native(std::string_view identifier) { claim(identifier); }

bool IdRegistry::reserve_new(std::string_view identifier) { return claim(identifier); }

bool IdRegistry::claim(std::string_view identifier) {
  // Once an outside index is set, used_ is no longer consulted, so set_taken belongs before the
  // first claim.
  if (taken_) return taken_->claim(identifier);
  bool added = false;
  used_.get(identifier, &added);
  return added;
}

// Three calls with "intro" and '-' give "intro", "intro-1" and "intro-2". Had the source already
// reserved "intro-1", the second call would move on to "intro-2".
std::string IdRegistry::assign_with_separator(std::string_view base_in, char separator) {
  const std::string_view base = base_in.empty() ? std::string_view("section") : base_in;
  if (claim(base)) return std::string(base);
  std::string key(base);
  key.push_back(separator);
  std::uint32_t& next = next_suffix_.get(key);
  // A stored 0 means this base has had no suffix yet, so counting starts at 1.
  std::uint32_t n = next ? next : 1;
  std::string candidate = key;
  while (true) {
    candidate.resize(key.size());
    candidate += std::to_string(n);
    if (claim(candidate)) break;
    ++n;
  }
  // `next` stays put while the loop claims (in used_ or the page's own
  // index): only the suffix found is remembered.
  next = n + 1;
  return candidate;
}

std::string IdRegistry::assign(bool github, std::string_view text) {
  if (!github) return assign_with_separator(ast::slug(text), '-');
  std::string out = ast::slug_gfm(text);
  std::uint32_t& k = github_counts_.get(out);
  // The count before this heading is the suffix: the slug "setup" gives "setup", then "setup-1",
  // then "setup-2".
  const std::uint32_t seen = k++;
  if (seen != 0) {
    out.push_back('-');
    out += std::to_string(seen);
  }
  return out;
}

}  // namespace velorin::readers::heading_ids
