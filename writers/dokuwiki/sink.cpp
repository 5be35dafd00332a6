#include "writers/dokuwiki/sink.hpp"

#include <algorithm>

namespace velorin::writers::dokuwiki {

namespace {
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
}  // namespace

void Sink::put(std::string_view text) {
  if (text.empty()) return;
  // Separators go out before what follows them. Line feeds alone only reach
  // the innermost quote (they may still end it); anything else reaches all.
  const bool feeds_only = text.find_first_not_of('\n') == std::string_view::npos;
  deliver(feeds_only ? depth() : 0);
  write_raw(text);
}

void Sink::write_raw(std::string_view text) {
  if (frames_.empty()) {
    out_ += text;
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      line_feeds(depth(), 1);
      ++i;
    } else if (c == '\r') {
      // Dropped together with the line feed after it.
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        continue;
      }
      carriage_return();
      ++i;
    } else {
      std::size_t j = i;
      while (j < text.size() && text[j] != '\n' && text[j] != '\r') ++j;
      text_run(text.substr(i, j - i));
      i = j;
    }
  }
}

void Sink::text_run(std::string_view text) {
  settle_carriage_return();
  cr_pos_ = kNone;
  if (line_start_from_ < depth()) flush_line_start(text.front());
  out_ += text;
}

void Sink::flush_line_start(char first) {
  std::uint64_t feeds = 0;
  for (std::size_t f = line_start_from_; f < depth(); ++f) {
    feeds += frames_[f].held;
    frames_[f].held = 0;
  }
  // Held line feeds reach every frame below the one holding them, so after
  // them every quote starts a line here.
  const std::size_t markers = feeds > 0 ? depth() : depth() - line_start_from_;
  out_.append(feeds, '\n');
  out_.append(markers, '>');
  if (first != '>') out_ += ' ';
  line_start_from_ = depth();
}

void Sink::line_feeds(std::size_t frame_depth, std::uint64_t count) {
  if (cr_deferred_) {
    cr_deferred_ = false;  // the line held only a carriage return: it is empty
  } else if (cr_pos_ != kNone && cr_pos_ + 1 == out_.size() && std::min(cr_depth_, frame_depth) >= 1) {
    out_.pop_back();
  }
  cr_pos_ = kNone;
  if (frame_depth == 0) {
    out_.append(count, '\n');
    return;
  }
  frames_[frame_depth - 1].held += count;
  line_start_from_ = std::min(line_start_from_, frame_depth - 1);
}

void Sink::carriage_return() {
  settle_carriage_return();
  if (line_start_from_ < depth()) {
    // Whether this line is empty shows only with the next character.
    cr_deferred_ = true;
    cr_depth_ = depth();
    return;
  }
  out_ += '\r';
  cr_pos_ = out_.size() - 1;
  cr_depth_ = depth();
}

void Sink::settle_carriage_return() {
  if (!cr_deferred_) return;
  cr_deferred_ = false;
  flush_line_start('\r');
  out_ += '\r';
  cr_pos_ = out_.size() - 1;
}

void Sink::open_quote() {
  if (cr_deferred_) {
    deliver(0);
    settle_carriage_return();
  }
  frames_.push_back(Frame{});
}

void Sink::close_quote() {
  if (frames_.empty()) return;
  if (cr_deferred_) {
    deliver(0);
    settle_carriage_return();
  }
  const std::uint64_t held = frames_.back().held;
  frames_.pop_back();
  const std::size_t d = depth();
  line_start_from_ = std::min(line_start_from_, d);
  cr_depth_ = std::min(cr_depth_, d);
  // The last line feed of a quote's content ends the quote; the others go on.
  if (held >= 2) {
    deliver(d);
    line_feeds(d, held - 1);
  }
}

void Sink::expect(std::string_view separator) {
  announced_.push_back(Announced{separator, depth(), false});
  undelivered_.push_back(announced_.size() - 1);
}

bool Sink::settle() {
  const bool delivered = announced_.back().delivered;
  announced_.pop_back();
  if (!delivered) undelivered_.pop_back();
  return delivered;
}

void Sink::deliver(std::size_t min_depth) {
  // Announcement depths never decrease towards the top, so the ones at
  // min_depth or deeper are the last entries.
  std::size_t k = undelivered_.size();
  while (k > 0 && announced_[undelivered_[k - 1]].depth >= min_depth) --k;
  for (std::size_t i = k; i < undelivered_.size(); ++i) deliver_one(announced_[undelivered_[i]]);
  undelivered_.resize(k);
}

void Sink::deliver_one(Announced& a) {
  a.delivered = true;
  if (a.separator.empty()) return;
  if (a.depth < depth() && a.separator.find_first_not_of('\n') == std::string_view::npos) {
    // Quotes opened since then have written nothing yet: the line feeds
    // belong to the quote the block was announced in.
    line_feeds(a.depth, a.separator.size());
    return;
  }
  write_raw(a.separator);
}

std::string Sink::take() {
  while (!frames_.empty()) close_quote();
  return std::move(out_);
}

}  // namespace velorin::writers::dokuwiki
