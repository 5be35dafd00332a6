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

void HeldNotes::walk(std::string_view text, bool written, Shape& shape, bool& first_done) const {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t stop = next_stop(text, at);
    const std::size_t w = display_width(text.substr(at, stop - at));
    if (!first_done) shape.first += w;
    shape.last += w;
    if (stop == text.size()) break;
    if (text[stop] == '\n') {
      shape.line_feed = first_done = true;
      shape.last = 0;
      at = stop + 1;
      continue;
    }
    const Note& n = notes_[mark_at(text, stop)];
    if (!first_done) shape.first += n.shape.first;
    if (n.shape.line_feed) {
      shape.line_feed = first_done = true;
      shape.last = (written ? display_width(n.prefix) : 0) + n.shape.last;
    } else {
      shape.last += n.shape.first;
    }
    at = stop + kMarkSize;
  }
}

HeldNotes::Shape HeldNotes::shape(std::span<const std::string_view> fragments) const {
  Shape s;
  bool first_done = false;
  for (std::string_view f : fragments) walk(f, false, s, first_done);
  return s;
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

void HeldNotes::set_prefix(std::string_view text, const std::string& prefix) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t k = mark_at(text, i); k != kNoMark) {
      notes_[k].prefix = prefix;
      i += kMarkSize - 1;
    }
  }
}

std::string HeldNotes::hold(std::string text) {
  Note n;
  bool first_done = false;
  walk(text, true, n.shape, first_done);
  n.line_feeds = line_feeds(text);
  n.blank_line = holds_blank_line(text, true);
  n.text = std::move(text);
  const std::size_t i = notes_.size();
  notes_.push_back(std::move(n));
  std::string mark(kMarkSize, '\0');
  mark[0] = static_cast<char>(kMarkByte);
  for (std::size_t k = 1; k < kMarkSize; ++k)
    mark[k] = static_cast<char>(0x80 | ((i >> (6 * (kMarkSize - 1 - k))) & 0x3F));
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

// The plain greedy fill, reading a held note as the text it stands for.
void HeldNotes::fill(common::fill::Sink& sink, std::span<const Piece> pieces, std::size_t width,
                     bool preserve_breaks) const {
  std::size_t column = 0;
  bool fresh = true;
  bool pending_space = false;
  std::vector<std::string_view> frags;
  auto flush = [&] {
    const Shape m = shape(frags);
    if (pending_space && !fresh) {
      if (column > 0 && (column > width || 1 + m.first > width - column)) {
        sink.line_break();
        column = 0;
      } else {
        sink.write_segment(" ");
        column += 1;
      }
    }
    for (std::string_view f : frags) sink.write(f);
    column = m.line_feed ? m.last : column + m.first;
    fresh = false;
    frags.clear();
  };
  auto forced_break = [&] {
    if (!frags.empty()) flush();
    else if (fresh) {
      pending_space = false;
      return;
    }
    sink.line_break();
    column = 0;
    fresh = true;
    pending_space = false;
  };
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::Text: frags.push_back(p.str); break;
      case Piece::Kind::SoftBreak:
        if (preserve_breaks) {
          forced_break();
          break;
        }
        [[fallthrough]];
      case Piece::Kind::Space:
        if (!frags.empty()) flush();
        pending_space = true;
        break;
      case Piece::Kind::LineBreak: forced_break(); break;
    }
  }
  if (!frags.empty()) flush();
}

}  // namespace velorin::writers::latex
