/*
 * Builds output text in which each line's prefix is put in only when the line gets its first
 * content. append moves the buffer and line_start_ forward together, and marks save both, so that
 * rolling back or trimming leaves them in step. Delimited blocks record buffer positions, which
 * the sizer uses when the text is taken.
 */
#include "writers/common/prefixed_out.hpp"

#include <algorithm>

namespace velorin::writers::common {

void PrefixedOut::append(std::string_view text) {
  // A large text (a table drawn inside a cell) is appended line by line:
  // room for all of it at once, so that the buffer is not regrown through
  // every doubling on the way, each one a fresh allocation to fault in.
  if (text.size() > 4096 && text.size() > buf_.capacity() - buf_.size()) {
    std::size_t need = buf_.size() + text.size();
    if (!prefix_.empty()) {
      const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      // 5,000 bytes with 100 line feeds under a 4-byte prefix may need 101 x 4 = 404 bytes more.
      need += (lines + 1) * prefix_.size();
    }
    buf_.reserve(std::max(need, 2 * buf_.capacity()));
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view seg = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!seg.empty()) {
      // The prefix is paid once per line, since line_start_ is cleared next; it starts out false,
      // so the very first line gets none.
      if (line_start_ && !prefix_.empty() && (!allowance_ || allowance_->take(prefix_.size()))) buf_.append(prefix_);
      line_start_ = false;
      buf_.append(seg);
    }
    if (nl == std::string_view::npos) break;
    if (seg.empty() && line_start_ && blank_prefix_) blank_line_prefix();
    if (drop_cr_ && !prefix_.empty() && !buf_.empty() && buf_.back() == '\r') buf_.pop_back();
    buf_.push_back('\n');
    line_start_ = true;
    start = nl + 1;
  }
}

std::size_t PrefixedOut::open_delimited(char stand_in, SizeDelimiters size, DelimitedOptions options) {
  const std::size_t prefix = prefix_size();
  append(stand_in);
  size_ = size;
  delimited_.push_back(
      {.open = buf_.size() - 1, .prefix = prefix, .stand_in = stand_in, .open_block = options.open_block});
  return delimited_.size() - 1;
}

void PrefixedOut::close_delimited(std::size_t block) {
  // The handle of a block whose opening was rolled back can lie past the end; nothing is written
  // for it.
  if (block >= delimited_.size()) return;
  append(delimited_[block].stand_in);
  delimited_[block].close = buf_.size() - 1;
}

void write_table_cells(PrefixedOut& out, const ast::Table& table, core::FunctionRef<void(const ast::Blocks&)> blocks) {
  bool any = false;
  TableNesting::for_each_part(table, [&](const ast::Blocks& bs) {
    // Two marks: `start` tells whether the cell wrote anything, `before` also takes back the blank
    // line ahead of it.
    const PrefixedOut::Mark before = out.mark();
    if (any) out.append("\n\n");
    const PrefixedOut::Mark start = out.mark();
    blocks(bs);
    if (!out.wrote_since(start)) out.rollback(before);
    else any = true;
  });
}

void PrefixedOut::blank_line_prefix() {
  if (ends_.empty()) return;
  // Under "> " pushed twice this is 3, giving "> >"; spaces pushed after that do not change it.
  std::size_t n = ends_.back().trimmed;
  if (!allowance_ || allowance_->take(n)) buf_.append(prefix_, 0, n);
}

void PrefixedOut::trim_line_feeds(Mark floor) {
  std::size_t n = buf_.size();
  while (n > floor.size && buf_[n - 1] == '\n') --n;
  if (n == buf_.size()) return;
  buf_.resize(n);
  line_start_ = n == floor.size ? floor.line_start : false;
}

}  // namespace velorin::writers::common
