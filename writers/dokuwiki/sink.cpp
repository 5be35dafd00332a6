#include "writers/dokuwiki/sink.hpp"

#include <algorithm>

namespace velorin::writers::dokuwiki {

void Sink::put(std::string_view text) {
  if (text.empty()) return;
  // Separators of this quote go out before the text; those of the quotes
  // around it once something reaches them (text_run).
  deliver_at(depth());
  write_raw(text);
}

void Sink::put_verbatim(std::string_view text) {
  if (text.empty()) return;
  if (frames_.empty()) {
    put(text);
    return;
  }
  deliver_at(depth());
  deliver_all();
  if (line_start_from_ < depth()) flush_line_start(text.front());
  out_ += text;
}

void Sink::write_raw(std::string_view text) {
  if (frames_.empty()) {
    out_ += text;
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      line_feeds(depth(), 1);
      ++i;
      continue;
    }
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    text_run(text.substr(i, j - i));
    i = j;
  }
}

void Sink::text_run(std::string_view text) {
  deliver_all();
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
  std::size_t markers = feeds > 0 ? depth() : depth() - line_start_from_;
  if (markers > 1 && allowance_ && !allowance_->take(markers)) markers = 1;
  out_.append(feeds, '\n');
  out_.append(markers, '>');
  if (first != '>') out_ += ' ';
  line_start_from_ = depth();
}

void Sink::line_feeds(std::size_t frame_depth, std::uint64_t count) {
  if (frame_depth == 0) {
    out_.append(count, '\n');
    return;
  }
  frames_[frame_depth - 1].held += count;
  line_start_from_ = std::min(line_start_from_, frame_depth - 1);
}

void Sink::deliver_all() {
  if (undelivered_.empty()) return;
  // Taken off the list first: writing a separator may deliver again.
  const std::vector<std::size_t> due = std::move(undelivered_);
  undelivered_.clear();
  for (std::size_t i : due) deliver_one(announced_[i]);
}

void Sink::deliver_at(std::size_t d) {
  // Announcement depths never decrease towards the end of the list.
  std::size_t n = undelivered_.size();
  while (n > 0 && announced_[undelivered_[n - 1]].depth >= d) --n;
  if (n == undelivered_.size()) return;
  const std::vector<std::size_t> due(undelivered_.begin() + static_cast<std::ptrdiff_t>(n), undelivered_.end());
  undelivered_.resize(n);
  for (std::size_t i : due) deliver_one(announced_[i]);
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

void Sink::open_quote() { frames_.push_back(Frame{}); }

void Sink::close_quote() {
  if (frames_.empty()) return;
  const std::uint64_t held = frames_.back().held;
  frames_.pop_back();
  const std::size_t d = depth();
  line_start_from_ = std::min(line_start_from_, d);
  // The last line feed of a quote's content ends the quote; the others go on.
  if (held >= 2) {
    deliver_at(d);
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

char Sink::last() const {
  for (auto i = undelivered_.rbegin(); i != undelivered_.rend(); ++i)
    if (!announced_[*i].separator.empty()) return announced_[*i].separator.back();
  if (line_start_from_ < depth()) return ' ';
  return out_.empty() ? '\n' : out_.back();
}

std::string Sink::take() {
  while (!frames_.empty()) close_quote();
  return std::move(out_);
}

}  // namespace velorin::writers::dokuwiki
