#include "core/uri.hpp"

namespace velorin::core::uri {

namespace {

bool needs_uri_escape(unsigned char c) {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ': case '"': case '<': case '>':
    case '[': case ']': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string escape_uri(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (needs_uri_escape(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace velorin::core::uri
