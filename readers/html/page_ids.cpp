/*
 * Decides which identifiers of a page may be written to the result, using an open-addressing hash
 * table built at the first question. Claiming and giving both go through slot(), which finds or
 * adds the value, and then set flags on that slot. Entries with the same value form a chain of
 * holders, which known() examines through the callback only when an answer depends on them.
 * Growing or rehashing replaces the slot array, so a slot reference must not be kept across a
 * later lookup.
 */
#include "readers/html/page_ids.hpp"

#include <algorithm>
#include <cstring>

namespace velorin::readers::html {

namespace {

struct LightKey {
  std::uint64_t k0, k1;
};

// Drawn from the registry's secret, so as unknown to a page as it is.
const LightKey& light_key() {
  static const LightKey key{heading_ids::keyed_hash("page identifiers, first key"),
                            heading_ids::keyed_hash("page identifiers, second key")};
  return key;
}

// Folds the high half of the 128-bit product into the low half, since the low bits choose the slot
// and would otherwise miss what the upper input bits contribute.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// Past this many slots a probe is taken for a page made to collide.
constexpr std::size_t kLongProbe = 48;

}  // namespace

std::uint64_t PageIds::hash(std::string_view value) const {
  if (strong_) return heading_ids::keyed_hash(value);
  const LightKey& key = light_key();
  const char* p = value.data();
  std::size_t n = value.size();
  // The length enters the seed because the tail below is padded with zeros: "a" and "a" followed
  // by a zero byte would otherwise hash alike.
  std::uint64_t h = key.k0 ^ (n * 0x9e3779b97f4a7c15ull);
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w, key.k1);
  }
  std::uint64_t last = 0;
  // "ab" becomes 0x6261. The cast to unsigned char keeps a byte above 0x7F from being
  // sign-extended over the bytes after it.
  for (std::size_t i = 0; i < n; ++i) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return mix(h ^ last, key.k1 ^ 0xa0761d6478bd642full);
}

void PageIds::index() {
  indexed_ = true;
  // An anchor's "name" stands in for an "id" it lacks, and is dropped
  // beside one.
  auto has_id = [](const tree::Tree::Named& n) {
    for (const tree::Attribute& a : n.attributes)
      if (a.name == "id" && !a.value.empty()) return true;
    return false;
  };
  auto names_id = [&](const tree::Attribute& a, const tree::Tree::Named& n) {
    return !a.value.empty() && (a.name == "id" || (a.name == "name" && n.name == "a" && !has_id(n)));
  };
  std::size_t count = 0;
  for (const tree::Tree::Named& n : named_)
    for (const tree::Attribute& a : n.attributes) count += names_id(a, n);
  // 20 identifiers need 56 slots and get 64; none get 16. The power of two lets a mask replace the
  // modulo, and the spare slots ensure that a probe ends.
  std::size_t size = 16;
  while (size < 2 * count + 16) size *= 2;
  slots_.resize(size);
  entries_.reserve(count);
  for (std::uint32_t i = 0; i < named_.size(); ++i)
    for (const tree::Attribute& a : named_[i].attributes)
      if (names_id(a, named_[i])) {
        std::uint64_t h = hash(a.value);
        // find may switch to the strong hash and update h, so add has to receive h after this
        // call.
        Slot& s = find(a.value, h);
        add(s, a.value, h, i);
      }
}

PageIds::Slot& PageIds::find(std::string_view value, std::uint64_t& h) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t steps = 0;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.first || (s.hash == static_cast<std::uint32_t>(h) && entries_[s.first - 1].value == value)) return s;
    // The restart happens at most once, as strong_ is set by then; the table has been rebuilt, so
    // the probe begins anew with the new hash.
    if (++steps == kLongProbe && !strong_) {
      rehash_strong();
      h = hash(value);
      return find(value, h);
    }
  }
}

void PageIds::rehash_strong() {
  // Set before place(), whose calls to hash() choose the function by this flag.
  strong_ = true;
  place(slots_.size(), true);
}

void PageIds::place(std::size_t size, bool rehash) {
  std::vector<Slot> old(size);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  // Slots are copied with their flags and holder positions, so earlier answers survive the move.
  // Their values are distinct, so the first free slot will do without comparing.
  for (Slot s : old) {
    if (!s.first) continue;
    if (rehash) s.hash = static_cast<std::uint32_t>(hash(entries_[s.first - 1].value));
    std::size_t i = s.hash & mask;
    while (slots_[i].first) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void PageIds::add(Slot& slot, std::string_view value, std::uint64_t hash, std::uint32_t named) {
  // The new entry links to the previous head, and links are 1-based so that 0 can end the chain.
  // Holders must be added before known() runs for the slot, as it does not look again.
  entries_.push_back({value, named, slot.first});
  slot.first = static_cast<std::uint32_t>(entries_.size());
  slot.hash = static_cast<std::uint32_t>(hash);
}

PageIds::Slot& PageIds::known(Slot& s) {
  if (s.known) return s;
  // Once a value: every holder is looked at (the entries run from the
  // last one back).
  s.known = true;
  // Walking backwards, each earlier holder overwrites the "first" fields, while last_strong keeps
  // the first one met. Holders weak at index 2, strong at 5 and firm at 7 leave first_kept 3,
  // first_firm 6 and last_strong 6.
  for (std::uint32_t k = s.first; k; k = entries_[k - 1].next) {
    const Entry& entry = entries_[k - 1];
    if (entry.named == kNone) continue;
    const Hold hold = holds_(context_, named_[entry.named]);
    if (hold == Hold::None) continue;
    const std::uint32_t at = entry.named + 1;
    s.first_kept = at;
    if (hold == Hold::Weak) continue;
    s.first_firm = at;
    if (hold == Hold::Strong && !s.last_strong) s.last_strong = at;
  }
  return s;
}

std::uint32_t PageIds::position(const tree::Element& e) {
  if (positions_.empty() && !named_.empty()) {
    positions_.reserve(named_.size());
    for (std::uint32_t i = 0; i < named_.size(); ++i) positions_.emplace_back(named_[i].attributes.data(), i + 1);
    std::sort(positions_.begin(), positions_.end());
  }
  // Stored positions start at 1, so pairing the address with 0 lands on the first entry for that
  // address. The lookup relies on the attribute lists staying where they were when noted.
  auto it = std::lower_bound(positions_.begin(), positions_.end(), std::pair{e.attributes.data(), std::uint32_t{0}});
  return it != positions_.end() && it->first == e.attributes.data() ? it->second : 0;
}

std::string_view PageIds::keep(std::string_view value) { return {text_.keep(value), value.size()}; }

bool PageIds::claim(std::string_view identifier) {
  Slot& s = slot(identifier);
  if (s.claimed || s.given || kept(s)) return false;
  s.claimed = true;
  return true;
}

bool PageIds::give(std::string_view identifier) {
  Slot& s = slot(identifier);
  // A claimed value is a generated heading's: an element the index took
  // for one whose identifier is lost (one in preformatted text that a
  // paragraph's inline content holds after all) does not repeat it.
  if (s.given || s.claimed) return false;
  s.given = true;
  return true;
}

bool PageIds::give_weak(std::string_view identifier, const tree::Element& e) {
  Slot& s = slot(identifier);
  if (s.given || s.claimed) return false;
  // A table at position 4 yields to a span at 10, and the flag stays clear so that the span can
  // still take the value. An element that was not noted has position 0 and does not yield.
  if (known(s).last_strong) {
    const std::uint32_t own = position(e);
    if (own && s.last_strong > own) return false;
  }
  s.given = true;
  return true;
}

bool PageIds::give_out_of_order(std::string_view identifier, const tree::Element& e, bool weak) {
  Slot& s = slot(identifier);
  if (s.given || s.claimed) return false;
  known(s);
  if (const std::uint32_t own = position(e)) {
    // A weak element loses to a strong holder anywhere or to a kept one before it; others lose
    // only to an earlier firm or strong one. A span at position 8 thus wins over a table at 3.
    if (weak ? s.last_strong || (s.first_kept && s.first_kept < own) : s.first_firm && s.first_firm < own)
      return false;
  }
  s.given = true;
  return true;
}

PageIds::Slot& PageIds::slot(std::string_view identifier) {
  if (!indexed_) index();
  std::uint64_t h = hash(identifier);
  Slot* s = &find(identifier, h);
  if (s->first) return *s;
  // With 16 slots the ninth entry doubles the table. Entries are counted rather than distinct
  // values, so the table is at most half full.
  if (2 * (entries_.size() + 1) > slots_.size()) {
    place(2 * slots_.size(), false);
    // place() has replaced the array, so the earlier pointer is no longer valid.
    s = &find(identifier, h);
  }
  // The identifier is copied because the entry outlasts this call and the caller's text may not.
  add(*s, keep(identifier), h, kNone);
  return *s;
}

}  // namespace velorin::readers::html
