// The mail addresses DokuWiki links: its reader and its writer both go by this rule.
#pragma once

#include <algorithm>
#include <string_view>
#include <utility>

namespace velorin::core::dokuwiki_mail {

namespace detail {
inline bool is_alnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}
inline bool is_alpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
inline bool box_char(char ch) {
  return is_alnum(ch) || std::string_view("!#$%&'*+/=?^_`{|}~-").find(ch) != std::string_view::npos;
}
inline bool host_char(char ch) { return is_alnum(ch) || ch == '-' || ch == '.'; }

// Dot-separated non-empty parts, each checked whole; with their count.
template <class Part>
std::pair<bool, std::size_t> parts_ok(std::string_view s, Part&& part) {
  std::size_t start = 0, count = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view piece = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (piece.empty() || !part(piece, dot == std::string_view::npos)) return {false, count};
    ++count;
    if (dot == std::string_view::npos) return {true, count};
    start = dot + 1;
  }
}

// Exactly one address: dot-separated runs of the characters a mail box name
// may hold, "@", and dot-separated host labels (a letter or digit first)
// under a top-level name of two letters or more.
inline bool whole(std::string_view t) {
  const std::size_t at = t.find('@');
  if (at == std::string_view::npos) return false;
  const auto box = parts_ok(t.substr(0, at), [](std::string_view piece, bool) {
    return std::all_of(piece.begin(), piece.end(), box_char);
  });
  const auto host = parts_ok(t.substr(at + 1), [](std::string_view piece, bool last) {
    if (last) return piece.size() >= 2 && std::all_of(piece.begin(), piece.end(), is_alpha);
    return is_alnum(piece.front()) &&
           std::all_of(piece.begin(), piece.end(), [](char ch) { return is_alnum(ch) || ch == '-'; });
  });
  return box.first && host.first && host.second >= 2;
}
}  // namespace detail

// An address the wiki links. Anchored (in angle brackets), the whole text
// must be one; in a link's target, any address inside makes it a mail link
// ("[[mailto:a@b.org|x]]"), while "[[a@b.c|x]]" stays a page.
inline bool is_mail_address(std::string_view t, bool anchored) {
  if (anchored) return detail::whole(t);
  // Each "@" with the longest address around it: the box name runs back and
  // the host on, neither crossing another "@", so each byte is looked at
  // at most twice.
  for (std::size_t at = t.find('@'); at != std::string_view::npos; at = t.find('@', at + 1)) {
    std::size_t b = at, e = at + 1;
    while (b > 0 && (detail::box_char(t[b - 1]) || t[b - 1] == '.')) --b;
    while (b < at && t[b] == '.') ++b;
    while (e < t.size() && detail::host_char(t[e])) ++e;
    while (e > at + 1 && (t[e - 1] == '.' || t[e - 1] == '-')) --e;
    if (detail::whole(t.substr(b, e - b))) return true;
  }
  return false;
}

}  // namespace velorin::core::dokuwiki_mail
