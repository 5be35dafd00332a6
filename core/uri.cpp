#include "core/uri.hpp"

#include <array>

namespace velorin::core::uri {

namespace {

constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\t\n\f\r \"<>[]^`{|}")) t[c] = true;
  return t;
}();

bool needs_uri_escape(unsigned char c) { return kEscaped[c]; }

}  // namespace

bool needs_escape(std::string_view text) {
  for (char c : text)
    if (needs_uri_escape(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string escape_uri(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Runs of characters that stay go out in one append.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_uri_escape(c)) continue;
    out.append(text.data() + run, i - run);
    const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(esc, 3);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  return out;
}

}  // namespace velorin::core::uri
