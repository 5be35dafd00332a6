#include "writers/math/token.hpp"

#include <functional>

namespace velorin::writers::math {

namespace {

// Names are short control words and digit runs: a byte-wise FNV-1a hash,
// inline, costs less than the library's general one.
std::size_t hash_of(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

std::size_t Names::slot_of(std::string_view s, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint32_t v = slots_[i];
    if (v == 0 || (*this)[v - 1] == s) return i;
  }
}

void Names::grow() {
  // A formula of a line or two names a few dozen texts: start with room
  // for them rather than growing three times.
  std::vector<std::uint32_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t v : old) {
    if (v == 0) continue;
    std::size_t i = hash_of((*this)[v - 1]) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = v;
  }
}

std::optional<std::uint32_t> Names::find(std::string_view s) const {
  if (slots_.empty()) return std::nullopt;
  std::uint32_t v = slots_[slot_of(s, hash_of(s))];
  if (v == 0) return std::nullopt;
  return v - 1;
}

std::uint32_t Names::intern(std::string_view s) {
  // Keep the table at most half full.
  if ((ends_.size() + 1) * 2 > slots_.size()) grow();
  std::size_t i = slot_of(s, hash_of(s));
  if (slots_[i] != 0) return slots_[i] - 1;
  bytes_.append(s);
  ends_.push_back(bytes_.size());
  auto id = static_cast<std::uint32_t>(ends_.size() - 1);
  slots_[i] = id + 1;
  return id;
}

}  // namespace velorin::writers::math
