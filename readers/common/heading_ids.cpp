#include "readers/common/heading_ids.hpp"

#include "ast/plain.hpp"

#include <cstring>

namespace velorin::readers::heading_ids {

namespace {

constexpr std::size_t kChunk = 4096;

std::size_t hash_of(std::string_view s) noexcept {
  // FNV-1a: identifiers are short.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

ViewTable::Slot* ViewTable::probe(std::string_view key, std::size_t hash) noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.data) return &s;
    if (s.hash == hash && s.size == key.size() && std::memcmp(s.data, key.data(), key.size()) == 0) return &s;
  }
}

std::uint32_t* ViewTable::find(std::string_view key) noexcept {
  if (slots_.empty()) return nullptr;
  Slot* s = probe(key, hash_of(key));
  return s->data ? &s->value : nullptr;
}

const char* ViewTable::keep(std::string_view key) {
  // Empty keys still need a non-null address: null marks an empty slot.
  const std::size_t need = key.size() ? key.size() : 1;
  if (need > room_left_) {
    const std::size_t size = need > kChunk / 4 ? need : kChunk;
    chunks_.push_back(std::make_unique<char[]>(size));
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
    if (!s.data) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].data) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::uint32_t& ViewTable::get(std::string_view key, bool* added) {
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t hash = hash_of(key);
  Slot* s = probe(key, hash);
  if (added) *added = !s->data;
  if (!s->data) {
    s->data = keep(key);
    s->size = static_cast<std::uint32_t>(key.size());
    s->value = 0;
    s->hash = hash;
    ++count_;
  }
  return s->value;
}

void IdRegistry::reserve_native(std::string_view identifier) { used_.get(identifier); }

std::string IdRegistry::assign_with_separator(std::string_view base_in, char separator) {
  const std::string_view base = base_in.empty() ? std::string_view("section") : base_in;
  bool added = false;
  used_.get(base, &added);
  if (added) return std::string(base);
  std::string key(base);
  key.push_back(separator);
  std::uint32_t& next = next_suffix_.get(key);
  std::uint32_t n = next ? next : 1;
  std::string candidate = key;
  while (true) {
    candidate.resize(key.size());
    candidate += std::to_string(n);
    used_.get(candidate, &added);
    if (added) break;
    ++n;
  }
  // `next` stays put: the loop grows used_, not next_suffix_.
  next = n + 1;
  return candidate;
}

std::string IdRegistry::assign(bool github, std::string_view text) {
  if (!github) return assign_with_separator(ast::slug(text), '-');
  std::string out = ast::slug_gfm(text);
  std::uint32_t& k = github_counts_.get(out);
  const std::uint32_t seen = k++;
  if (seen != 0) {
    out.push_back('-');
    out += std::to_string(seen);
  }
  return out;
}

}  // namespace velorin::readers::heading_ids
