#include "ast/unicode.hpp"
#include "readers/common/white_space.hpp"
#include "readers/dokuwiki/dokuwiki.hpp"

namespace velorin::readers::dokuwiki::helpers {

std::size_t leading_spaces(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == ' ') ++n;
  return n;
}

std::optional<std::size_t> find_subsequence(Chars chars, std::size_t end, std::size_t start, std::u32string_view needle) {
  end = std::min(end, chars.size());
  if (needle.size() > end || start > end - needle.size()) return std::nullopt;
  std::size_t k = chars.substr(0, end).find(needle, start);
  if (k == Chars::npos) return std::nullopt;
  return k;
}

bool is_ws(char32_t c) { return unicode::is_white_space(c); }

std::string_view trim(std::string_view s) { return white_space::trim(s); }
bool is_blank(std::string_view s) { return white_space::is_white(s); }

std::size_t line_holding(const std::vector<std::size_t>& offsets, std::size_t from, std::size_t pos) {
  while (from + 1 < offsets.size() && offsets[from + 1] <= pos) ++from;
  return from;
}

namespace {
// The next occurrence of a needle in [from, end), remembered so that a line
// full of openers without a closer is still searched once.
class LineHit {
 public:
  explicit LineHit(std::string_view needle) : needle_(needle) {}
  std::size_t find(std::string_view text, std::size_t from, std::size_t end) {
    if (end != end_ || from < from_ || (hit_ != std::string_view::npos && from > hit_)) {
      end_ = end;
      from_ = from;
      hit_ = text.substr(0, end).find(needle_, from);
    }
    return hit_;
  }

 private:
  std::string_view needle_;
  std::size_t end_ = std::string_view::npos, from_ = 0, hit_ = std::string_view::npos;
};
}  // namespace

Runs::End Runs::extend(std::size_t k, std::size_t start, RegionEnd region_end) {
  std::size_t last = k, end = offsets_[k] + lines_[k].size();
  bool code = false;
  // Each of these closes where its first closer stands, and the run goes on
  // to the end of the closer's line.
  auto reach = [&](std::size_t close) {
    last = line_holding(offsets_, last, close);
    end = offsets_[last] + lines_[last].size();
  };
  auto pair_at = [&](std::size_t m, char c) { return m + 1 < t_.size() && t_[m] == c && t_[m + 1] == c; };
  // A pair or a tagged span holds no blank line: the blocks after one keep
  // their shape, and the opener stays text.
  auto reach_span = [&](std::size_t close) {
    if (!past_blank(last, close)) reach(close);
  };
  // Inline HTML or PHP closing on the line is taken as it stands: a "(("
  // inside opens no footnote.
  LineHit html_close("</html>"), php_close("</php>");
  // The closer of the last strong and underline pair opened; it is passed
  // over, not taken for an opener.
  std::size_t strong_closer = std::string_view::npos, underline_closer = std::string_view::npos,
              emphasis_closer = std::string_view::npos;
  for (std::size_t at = start; at < end;) {
    const std::size_t mark = t_.substr(0, end).find_first_of("<'%([{*_/wW", at);
    if (mark == std::string_view::npos) break;
    at = mark;
    if (const std::size_t after = address_from(at); after != at) {
      // An address opens nothing up to its end.
      at = after;
      continue;
    }
    if (t_[at] == 'w' || t_[at] == 'W') {
      ++at;
      continue;
    }
    if (const std::size_t after = whole_.skip(at); after != at) {
      // A span the inline reader takes whole holds the lines up to its
      // close: a mark inside it opens nothing, on this line or the next.
      if (after > end) reach(after - 1);
      at = after;
      continue;
    }
    if (t_[at] == '*' || t_[at] == '_') {
      const char m = t_[at];
      if (!pair_at(at, m)) {
        ++at;
        continue;
      }
      std::size_t& closer = m == '*' ? strong_closer : underline_closer;
      if (at == closer) {
        at += 2;
        continue;
      }
      // The wiki closes a pair at the next marker pair outside verbatim
      // spans, whatever stands around it ("****" is an empty pair); the
      // run goes on to it when it is on a later line. What the pair holds
      // is looked at as usual.
      auto c = (m == '*' ? strong_close_ : underline_close_).find(at + 2);
      if (c) closer = *c;
      if (c && *c >= end) reach_span(*c);
      at += 2;
      continue;
    }
    if (t_[at] == '/') {
      // An emphasis closes at the next "//" that ends no address's scheme
      // ("http://").
      if (!pair_at(at, '/') || at == emphasis_closer) {
        at += pair_at(at, '/') ? 2 : 1;
        continue;
      }
      auto c = emphasis_close(at + 2);
      if (c) emphasis_closer = *c;
      if (c && *c >= end) reach_span(*c);
      at += 2;
      continue;
    }
    const std::string_view rest = t_.substr(at, end - at);
    // Subscript, superscript and deletion run to their first closing tag
    // when they hold more than blanks.
    if (auto after = tagged_end(at)) {
      if (*after > end) reach_span(*after - 1);
      at = *after;
      continue;
    }
    auto on_line = [&](LineHit& h, std::size_t from, std::size_t len) {
      const std::size_t c = h.find(t_, from, end);
      return c == std::string_view::npos ? at : c + len;
    };
    if (const std::size_t after = rest.starts_with("<html>")  ? on_line(html_close, at + 6, 7)
                                  : rest.starts_with("<php>") ? on_line(php_close, at + 5, 6)
                                                              : at;
        after != at) {
      at = after;
      continue;
    }
    auto closed = rest.starts_with("<code") || rest.starts_with("<file") ? region_end(at) : std::nullopt;
    if (!closed) {
      ++at;
      continue;
    }
    code = true;
    reach(*closed);
    at = *closed;
  }
  return End{last, end, code};
}

std::optional<std::size_t> Runs::heading_start(std::size_t k, RegionEnd region_end) {
  const std::size_t first = offsets_[k], end = first + lines_[k].size();
  auto pair_at = [&](std::size_t m, char c) { return m + 1 < end && t_[m] == c && t_[m + 1] == c; };
  for (std::size_t at = first; at < end;) {
    const std::size_t mark = t_.substr(0, end).find_first_of("<'%([{*_/=wW$", at);
    if (mark == std::string_view::npos) break;
    at = mark;
    // The end of the span opening here, past its closer, if one does.
    std::optional<std::size_t> after;
    const std::string_view rest = t_.substr(at, end - at);
    if (const std::size_t a = address_from(at); a != at) {
      after = a;
    } else if (t_[at] == 'w' || t_[at] == 'W') {
    } else if (const std::size_t w = whole_.skip(at); w != at) {
      after = w;
    } else if (rest.starts_with("<html>") || rest.starts_with("<php>")) {
      // Inline HTML or PHP closing on the line is taken as it stands.
      const bool html = rest[1] == 'h';
      const std::string_view close = html ? "</html>" : "</php>";
      auto c = (html ? html_close_ : php_close_).find(at + close.size() - 1, t_.size(), [&](std::size_t m) {
        return t_.substr(m).starts_with(close);
      });
      if (c && *c + close.size() <= end) after = *c + close.size();
    } else if (t_[at] == '$') {
      after = math_end(at, end);
    } else if (t_[at] == '=') {
      if (at > first && pair_at(at, '=')) return at - first;
    } else if (t_[at] == '*' || t_[at] == '_') {
      if (pair_at(at, t_[at])) {
        if (auto c = (t_[at] == '*' ? strong_close_ : underline_close_).find(at + 2)) after = *c + 2;
      }
    } else if (t_[at] == '/') {
      if (pair_at(at, '/')) {
        if (auto c = emphasis_close(at + 2)) after = *c + 2;
      }
    } else if (auto tag = tagged_end(at)) {
      after = tag;
    } else if (t_.substr(at).starts_with("<code") || t_.substr(at).starts_with("<file")) {
      after = region_end(at);
    }
    // A pair or a tagged span holds no blank line.
    const bool pair = t_[at] == '*' || t_[at] == '_' || t_[at] == '/' || rest.starts_with("<sub>") ||
                      rest.starts_with("<sup>") || rest.starts_with("<del>");
    if (pair && after && *after > end && past_blank(k, *after - 1)) after.reset();
    // A span running past the line holds the "==" there.
    if (after && *after > end) return std::nullopt;
    at = after ? *after : at + (t_[at] == '=' ? 2 : 1);
  }
  return std::nullopt;
}

bool Runs::past_blank(std::size_t k, std::size_t pos) {
  auto blank = blank_line_.find(k + 1, lines_.size(), [&](std::size_t i) { return is_blank(lines_[i]); });
  return blank && offsets_[*blank] <= pos;
}

std::optional<std::size_t> Runs::emphasis_close(std::size_t from) {
  return emphasis_close_.find(from, t_.size() - 1, [&](std::size_t m) {
    return t_[m] == '/' && t_[m + 1] == '/' && address_from(m) == m;
  });
}

namespace {
// Whether the character ending before byte p is a letter or a digit.
bool alnum_before(std::string_view t, std::size_t p) {
  if (p == 0) return false;
  std::size_t k = p - 1;
  while (k > 0 && p - k < 4 && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80) --k;
  const std::u32string c = unicode::to_utf32(t.substr(k, p - k));
  if (c.empty()) return false;
  const char32_t ch = c.back();
  if (ch < 0x80) return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
  return unicode::is_alphabetic(ch) || unicode::is_numeric(ch);
}
}  // namespace

std::size_t Runs::address_at(std::size_t p) const {
  const char ch = t_[p];
  if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) || alnum_before(t_, p)) return p;
  std::size_t run_end = p;
  while (run_end < t_.size() && is_scheme_char(t_[run_end])) ++run_end;
  std::size_t host_end = run_end;
  while (host_end > p && (t_[host_end - 1] == '.' || t_[host_end - 1] == '-')) --host_end;
  return bare_address(t_, t_.size(), p, run_end, host_end).end;
}

std::size_t Runs::address_from(std::size_t at) const {
  if (t_[at] == 'w' || t_[at] == 'W') {
    // Only a "www." is worth the look: a letter starting a scheme has its
    // "://" found from the slashes.
    if (!(at + 3 < t_.size() && (t_[at + 1] | 0x20) == 'w' && (t_[at + 2] | 0x20) == 'w' && t_[at + 3] == '.'))
      return at;
    return address_at(at);
  }
  if (!(at > 0 && t_[at - 1] == ':' && at + 1 < t_.size() && t_[at] == '/' && t_[at + 1] == '/')) return at;
  // The scheme's letters stand right before the ":"; the inline reader tries
  // each letter after no letter or digit, the first from the left first.
  const std::size_t colon = at - 1;
  std::size_t from = colon;
  while (from > 0 && colon - from <= max_scheme_length() && is_scheme_char(t_[from - 1])) --from;
  for (std::size_t p = from; p < colon; ++p) {
    const std::size_t e = address_at(p);
    if (e != p) return e > at ? e : at;
  }
  return at;
}

std::optional<std::size_t> Runs::math_end(std::size_t at, std::size_t end) {
  // As the inline reader reads "$...$" and "$$...$$" when "$" opens math.
  if (!tex_ || at + 1 >= end) return std::nullopt;
  if (t_[at + 1] == '$') {
    auto k = display_close_.find(at + 2, t_.size() - 1, [&](std::size_t m) { return t_[m] == '$' && t_[m + 1] == '$'; });
    if (k && *k > at + 2 && *k + 2 <= end) return *k + 2;
    return std::nullopt;
  }
  auto ws = [&](std::size_t m) { return std::string_view(" \t\n\r\f\v").find(t_[m]) != std::string_view::npos; };
  if (ws(at + 1)) return std::nullopt;
  // Math closing past the line is no span of the line's.
  auto k = math_close_.find(at + 2, t_.size(), [&](std::size_t m) {
    return t_[m] == '$' && !ws(m - 1) && !(m + 1 < t_.size() && t_[m + 1] >= '0' && t_[m + 1] <= '9');
  });
  if (k && *k < end) return *k + 1;
  return std::nullopt;
}

std::optional<std::size_t> Runs::tagged_end(std::size_t at) {
  static constexpr std::string_view kNames[] = {"sub>", "sup>", "del>"};
  const std::string_view rest = t_.substr(at);
  for (std::size_t w = 0; w < 3; ++w) {
    if (!rest.starts_with("<") || !rest.substr(1).starts_with(kNames[w])) continue;
    const std::string close = "</" + std::string(kNames[w]);
    auto c = tagged_[w].find(at + 5, t_.size(), [&](std::size_t m) { return t_.substr(m).starts_with(close); });
    if (c && !is_blank(t_.substr(at + 5, *c - at - 5))) return *c + close.size();
  }
  return std::nullopt;
}

std::size_t WholeSpans::skip(std::size_t at) {
  if (const std::size_t after = verbatim_.skip(at); after != at) return after;
  auto pair_at = [&](std::size_t m, char c) { return m + 1 < t_.size() && t_[m] == c && t_[m + 1] == c; };
  std::optional<std::size_t> close;
  if (pair_at(at, '(')) {
    // A note of blanks only is no note.
    close = note_close_.find(at + 2);
    if (close && is_blank(t_.substr(at + 2, *close - at - 2))) close.reset();
  } else if (pair_at(at, '[') || pair_at(at, '{')) {
    // A link or a media reference runs to its first closer on any line.
    const char c = t_[at] == '[' ? ']' : '}';
    close = (c == ']' ? link_close_ : media_close_).find(at + 2, t_.size(), [&](std::size_t m) { return pair_at(m, c); });
  }
  return close ? *close + 2 : at;
}

std::optional<std::size_t> Finder::find(std::size_t start, std::u32string_view needle) {
  auto it = by_needle_.find(needle);
  if (it == by_needle_.end()) it = by_needle_.emplace(std::u32string(needle), NextHit{}).first;
  std::size_t limit = std::min(end_, c_.size());
  if (needle.size() > limit) return std::nullopt;
  // The memo answers for every start up to its hit; the search itself is
  // the plain forward search.
  return it->second.find(start, limit - needle.size() + 1,
                         [&](std::size_t i) { return c_.compare(i, needle.size(), needle) == 0; });
}

}  // namespace velorin::readers::dokuwiki::helpers
