// Notes inside notes: held aside as marks while the note around them is
// built, spliced in once when the outermost note is done.
#include <algorithm>
#include <cstring>

#include "writers/common/width.hpp"
#include "writers/latex/internal.hpp"

namespace velorin::writers::latex {

using common::width::display_width;

namespace {

constexpr unsigned char kMarkByte = 0xFF;
constexpr std::size_t kMarkSize = 5;

}  // namespace

// Each byte after the first carries six bits of the index.
bool HeldNotes::has_room() const { return notes_.size() < (std::size_t{1} << (6 * (kMarkSize - 1))); }

bool HeldNotes::holds_mark(std::string_view text) {
  return !text.empty() && std::memchr(text.data(), kMarkByte, text.size()) != nullptr;
}

std::size_t HeldNotes::mark_at(std::string_view text, std::size_t at) const {
  // A stray 0xFF from a malformed input is text, not a mark.
  if (static_cast<unsigned char>(text[at]) != kMarkByte || text.size() - at < kMarkSize) return kNoMark;
  std::size_t i = 0;
  for (std::size_t k = 1; k < kMarkSize; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return kNoMark;
    i = (i << 6) | (b & 0x3F);
  }
  return i < notes_.size() ? i : kNoMark;
}

std::size_t HeldNotes::next_stop(std::string_view s, std::size_t from) const {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == '\n' || mark_at(s, i) != kNoMark) return i;
  return s.size();
}

std::size_t HeldNotes::next_mark(std::string_view s, std::size_t from) const {
  for (;;) {
    const void* at = from < s.size() ? std::memchr(s.data() + from, kMarkByte, s.size() - from) : nullptr;
    if (!at) return s.size();
    from = static_cast<const char*>(at) - s.data();
    if (mark_at(s, from) != kNoMark) return from;
    ++from;
  }
}

// The lines of a note's text: a note held in it takes its prefix on the
// lines after its first.
common::fill::WordMetrics HeldNotes::measure(std::string_view text) const {
  common::fill::WordMetrics m;
  for (std::size_t at = 0;;) {
    const std::size_t mark = next_mark(text, at);
    common::fill::extend(m, common::fill::text_metrics(text.substr(at, mark - at)));
    if (mark == text.size()) return m;
    const Note& n = notes_[mark_at(text, mark)];
    common::fill::WordMetrics held = n.lines;
    if (held.has_line_feed) held.last_width += display_width(n.prefix);
    common::fill::extend(m, held);
    at = mark + kMarkSize;
  }
}

common::fill::WordMetrics HeldNotes::metrics(const Piece& piece) const { return notes_[piece.held - 1].lines; }

std::size_t HeldNotes::line_feeds(const Piece& piece) const {
  return piece.held ? notes_[piece.held - 1].line_feeds
                    : static_cast<std::size_t>(std::count(piece.str.begin(), piece.str.end(), '\n'));
}

std::size_t HeldNotes::line_feeds(std::string_view text) const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++n;
    } else if (const std::size_t k = mark_at(text, i); k != kNoMark) {
      n += notes_[k].line_feeds;
      i += kMarkSize - 1;
    }
  }
  return n;
}

bool HeldNotes::holds_blank_line(std::string_view text, bool own_lines) const {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (own_lines && text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') return true;
    if (const std::size_t k = mark_at(text, i); k != kNoMark) {
      if (notes_[k].blank_line) return true;
      i += kMarkSize - 1;
    }
  }
  return false;
}

void HeldNotes::set_prefix(const Piece& piece, const std::string& prefix) {
  if (piece.held) notes_[piece.held - 1].prefix = prefix;
}

Piece HeldNotes::hold(std::string text) {
  Note n;
  n.lines = measure(text);
  n.line_feeds = line_feeds(text);
  n.blank_line = holds_blank_line(text, true);
  n.text = std::move(text);
  const std::size_t i = notes_.size();
  notes_.push_back(std::move(n));
  Piece mark = Piece::text(std::string(kMarkSize, '\0'));
  mark.str[0] = static_cast<char>(kMarkByte);
  for (std::size_t k = 1; k < kMarkSize; ++k)
    mark.str[k] = static_cast<char>(0x80 | ((i >> (6 * (kMarkSize - 1 - k))) & 0x3F));
  mark.held = static_cast<std::uint32_t>(i + 1);
  return mark;
}

std::string HeldNotes::spliced(std::string_view text) const {
  // Iterative, as notes nest as deep as the tree. A held note's lines after
  // its first take the prefixes of every paragraph around it, outermost
  // first, when they have content.
  struct Frame {
    std::string_view rest;
    std::size_t prefix_size;
  };
  std::vector<Frame> stack;
  std::string out;
  std::string prefix;
  std::size_t due = 0;  // the prefix owed to a line just begun
  bool line_begun = false;
  std::string_view cur = text;
  for (;;) {
    if (cur.empty()) {
      if (stack.empty()) break;
      cur = stack.back().rest;
      prefix.resize(stack.back().prefix_size);
      stack.pop_back();
      continue;
    }
    if (cur.front() == '\n') {
      out.push_back('\n');
      line_begun = true;
      due = prefix.size();
      cur.remove_prefix(1);
      continue;
    }
    if (line_begun) {
      out.append(prefix, 0, due);
      line_begun = false;
    }
    if (const std::size_t k = mark_at(cur, 0); k != kNoMark) {
      const Note& n = notes_[k];
      stack.push_back({cur.substr(kMarkSize), prefix.size()});
      prefix += n.prefix;
      cur = n.text;
      continue;
    }
    const std::size_t stop = next_stop(cur, 0);
    out.append(cur.substr(0, stop));
    cur.remove_prefix(stop);
  }
  return out;
}

}  // namespace velorin::writers::latex
