#include "writers/common/fill.hpp"

#include <algorithm>
#include <cstring>

#include "core/options.hpp"
#include "core/saturating.hpp"
#include "writers/common/width.hpp"

namespace velorin::writers::common::fill {

using width::display_width;

namespace {

// column + extra > width, without overflow when width is kNoWrap.
bool exceeds(std::size_t column, std::size_t extra, std::size_t width) {
  return column > width || extra > width - column;
}

bool holds_line_feed(std::string_view s) {
  return !s.empty() && std::memchr(s.data(), '\n', s.size()) != nullptr;
}

// Display width after the last line feed, or of the whole text.
std::size_t last_line_width(std::string_view s) {
  std::size_t nl = s.rfind('\n');
  return display_width(nl == std::string_view::npos ? s : s.substr(nl + 1));
}

// Writes one word: when space_before, a space or, if the word's first line
// would pass the width from a column above 0, a line break; then the
// fragments. The column follows the word's last line.
// may_hold_line_feed false promises that no fragment holds one.
void write_word(Sink& sink, std::size_t& column, bool space_before,
                std::span<const std::string_view> fragments, std::size_t word_width,
                std::size_t width, bool may_hold_line_feed = true) {
  WordMetrics m = may_hold_line_feed ? word_line_metrics(fragments, word_width)
                                     : WordMetrics{word_width, false, word_width};
  if (space_before) {
    if (column > 0 && exceeds(column, 1 + m.first_width, width)) {
      sink.line_break();
      column = 0;
    } else {
      sink.write_segment(" ");
      column += 1;
    }
  }
  if (m.has_line_feed) {
    for (std::string_view f : fragments) sink.write(f);
  } else {
    for (std::string_view f : fragments) sink.write_segment(f);
  }
  column = m.has_line_feed ? m.last_width : column + word_width;
}

// Printable ASCII: one column a byte and certainly no line feed.
bool printable_ascii(std::string_view s) {
  for (unsigned char b : s)
    if (b < 0x20 || b > 0x7E) return false;
  return true;
}

// Templated on the sink so that a final sink's calls are inlined, and on
// whether a format's rules apply, so that filling without them pays nothing
// for them.
template <class SinkT, bool Ruled>
class Filler {
 public:
  Filler(SinkT& sink, std::span<const Piece> pieces, std::size_t width, std::size_t first_column,
         bool preserve_breaks, bool leading_space, std::span<const ProtectedRange> ranges,
         const Rules& rules)
      : sink_(sink),
        pieces_(pieces),
        width_(width),
        preserve_(preserve_breaks),
        ranges_(ranges),
        rules_(rules),
        column_(first_column),
        fresh_(first_column == 0 && !leading_space) {
    if (Ruled && rules_.reserve > 0) {
      for (std::size_t i = pieces_.size(); i-- > 0;) {
        if (pieces_[i].is_text()) {
          last_text_ = i;
          break;
        }
      }
    }
  }

  void run() {
    const std::size_t n = pieces_.size();
    std::size_t ri = 0;
    std::size_t p = 0;
    while (p < n) {
      while (ri < ranges_.size() && ranges_[ri].second <= p) ++ri;
      if (ri < ranges_.size() && ranges_[ri].second <= n && ranges_[ri].first == p) {
        lay_range(ranges_[ri].first, ranges_[ri].second);
        p = ranges_[ri].second;
        ++ri;
        continue;
      }
      piece(pieces_[p], p);
      ++p;
    }
    if (!frags_.empty()) flush_word();
  }

 private:
  void piece(const Piece& pc, std::size_t index) {
    switch (pc.kind) {
      case Piece::Kind::Text:
        if constexpr (Ruled) {
          if (pc.held) {
            if (!rules_.held_lines) {
              if (!frags_.empty()) flush_word();
              return place(pc.str, true, index == last_text_, &pc);
            }
            // Piece words gather nothing: the held piece is a word alone.
            if (rules_.piece_words) return place_by_lines(pc, index == last_text_);
            if (index == last_text_) holds_last_ = true;
            return add_held(pc);
          }
          if (rules_.piece_words) return place(pc.str, pc.markup, index == last_text_);
          if (index == last_text_) holds_last_ = true;
        }
        add_fragment(pc.str, pc.markup);
        return;
      case Piece::Kind::SoftBreak:
        if (preserve_) return forced_break();
        [[fallthrough]];
      case Piece::Kind::Space:
        if (!frags_.empty()) flush_word();
        pending_space_ = true;
        return;
      case Piece::Kind::LineBreak:
        if (!Ruled || rules_.inline_break.empty()) return forced_break();
        pending_space_ = false;
        if (rules_.piece_words) return place(rules_.inline_break, true, false);
        add_fragment(rules_.inline_break, true);
        return;
    }
  }

  void add_fragment(std::string_view s, bool markup) {
    if (Ruled && frags_.empty()) first_markup_ = markup;
    frags_.push_back(s);
    if (printable_ascii(s)) {
      word_width_ += s.size();
    } else {
      word_width_ += display_width(s);
      word_may_break_ = true;
    }
  }

  // A held piece inside the word around it, measured when the word is
  // placed. Held pieces are rare: this and place_by_lines stay out of line
  // so that the filling loop stays small enough to take place() inline.
  [[gnu::noinline]] void add_held(const Piece& pc) {
    if (frags_.empty()) first_markup_ = true;
    held_.push_back({frags_.size(), &pc});
    frags_.push_back(pc.str);
  }

  void forced_break() {
    if (!frags_.empty()) {
      flush_word();
      break_line();
    } else if (fresh_) {
      pending_space_ = false;
    } else {
      break_line();
    }
  }

  void break_line() {
    sink_.line_break();
    column_ = rest_column();
    fresh_ = true;
    pending_space_ = false;
  }

  // What goes before a word whose first line is `first` wide, `extra` kept
  // after it: a pending space, or a line break when the word would pass the
  // width from a column above 0 (any column for piece words). True when
  // the word starts a line.
  bool space_before(std::size_t first, std::size_t extra) {
    if (fresh_) return true;
    if (!pending_space_) return false;
    if ((column_ > 0 || (Ruled && rules_.piece_words)) &&
        exceeds(column_, Ruled ? core::saturating_add(1 + first, extra) : 1 + first, width_)) {
      sink_.line_break();
      column_ = rest_column();
      return true;
    }
    sink_.write_segment(" ");
    column_ += 1;
    return false;
  }

  // Writes the gathered word; the column follows its last line.
  void flush_word() {
    if constexpr (!Ruled) {
      write_word(sink_, column_, pending_space_ && !fresh_, frags_, word_width_, width_, word_may_break_);
    } else {
      const WordMetrics m = word_metrics();
      const bool at_start = space_before(m.first_width, holds_last_ ? rules_.reserve : 0);
      std::size_t i = 0;
      if (at_start && rules_.line_start && !first_markup_) {
        sink_.write(rules_.line_start(frags_[0]));
        i = 1;
      }
      std::size_t h = 0;
      while (h < held_.size() && held_[h].first < i) ++h;
      for (; i < frags_.size(); ++i) {
        if (h < held_.size() && held_[h].first == i) sink_.write_held(*held_[h++].second);
        else if (m.has_line_feed) sink_.write(frags_[i]);
        else sink_.write_segment(frags_[i]);
      }
      advance(m);
      held_.clear();
      // A held piece or a piece word may follow with nothing between.
      pending_space_ = false;
      holds_last_ = false;
    }
    fresh_ = false;
    frags_.clear();
    word_width_ = 0;
    word_may_break_ = false;
  }

  // The gathered word's lines; a held piece in it measured by the sink.
  WordMetrics word_metrics() {
    if (held_.empty())
      return word_may_break_ ? word_line_metrics(frags_, word_width_) : WordMetrics{word_width_, false, word_width_};
    WordMetrics m;
    std::size_t h = 0;
    for (std::size_t i = 0; i < frags_.size(); ++i) {
      if (h < held_.size() && held_[h].first == i) extend(m, sink_.held_metrics(*held_[h++].second));
      else extend(m, text_metrics(frags_[i]));
    }
    return m;
  }

  // A word of one piece (piece words, a held piece), measured as one line.
  // A held piece's content is measured only when a line may break.
  void place(std::string_view s, bool markup, bool last, const Piece* held = nullptr) {
    const bool ascii = printable_ascii(s);
    std::size_t w = ascii ? s.size() : display_width(s);
    if (held && width_ != kNoWrap) w = core::saturating_add(w, sink_.held_width(*held));
    const bool at_start = space_before(w, last ? rules_.reserve : 0);
    if (held) sink_.write_held(*held);
    else if (at_start && rules_.line_start && !markup) write(rules_.line_start(s), ascii);
    else if (ascii) sink_.write_segment(s);
    else sink_.write(s);
    column_ = core::saturating_add(column_, w);
    fresh_ = false;
    pending_space_ = false;
  }

  // A held piece as a word of its own (piece words), weighed by its lines.
  [[gnu::noinline]] void place_by_lines(const Piece& held, bool last) {
    const WordMetrics m = sink_.held_metrics(held);
    space_before(m.first_width, last ? rules_.reserve : 0);
    sink_.write_held(held);
    advance(m);
    fresh_ = false;
    pending_space_ = false;
  }

  // The column after what was written last: a line that a line feed inside
  // it begins starts where those after a break do.
  void advance(const WordMetrics& m) {
    column_ = m.has_line_feed ? core::saturating_add(rest_column(), m.last_width)
                              : core::saturating_add(column_, m.first_width);
  }

  std::size_t rest_column() const { return Ruled ? rules_.rest_column : 0; }

  // The text at once when it holds no line feed.
  void write(std::string_view s, bool no_line_feed) {
    if (no_line_feed) sink_.write_segment(s);
    else sink_.write(s);
  }

  void lay_range(std::size_t start, std::size_t end) {
    bool flushed = false;
    if (!frags_.empty()) {
      flush_word();
      flushed = true;
    }
    auto range = pieces_.subspan(start, end - start);
    std::string text;
    {
      LineSink inner(text);
      fill_pieces(inner, range, width_, 0, preserve_, false);
    }
    std::size_t nl = text.find('\n');
    std::size_t first = display_width(std::string_view(text).substr(0, nl));
    if (fresh_) {
      column_ = 0;
    } else {
      bool broke = false;
      if (!flushed && pending_space_) {
        if (exceeds(column_, 1 + first, width_)) {
          sink_.line_break();
          column_ = 0;
          broke = true;
        } else {
          sink_.write_segment(" ");
          column_ += 1;
        }
      }
      if (!broke && nl != std::string::npos && column_ > 0) {
        std::string again;
        LineSink inner(again);
        fill_pieces(inner, range, width_, column_, preserve_, false);
        text = std::move(again);
      }
    }
    sink_.write(text);
    column_ = holds_line_feed(text) ? last_line_width(text) : column_ + display_width(text);
    pending_space_ = false;
    fresh_ = false;
  }

  SinkT& sink_;
  std::span<const Piece> pieces_;
  std::size_t width_;
  bool preserve_;
  std::span<const ProtectedRange> ranges_;
  const Rules& rules_;
  std::size_t column_;
  bool fresh_;
  bool pending_space_ = false;
  std::vector<std::string_view> frags_;
  std::size_t word_width_ = 0;
  bool word_may_break_ = false;  // a fragment beyond printable ASCII, maybe a line feed
  bool first_markup_ = false;    // the word's first fragment is markup
  std::size_t last_text_ = static_cast<std::size_t>(-1);  // the reserve's word, when there is one
  bool holds_last_ = false;
  // The word's held pieces (Rules::held_lines), by their fragment's index.
  std::vector<std::pair<std::size_t, const Piece*>> held_;
};

}  // namespace

void Sink::write(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      write_segment(text.substr(start));
      return;
    }
    write_segment(text.substr(start, nl - start));
    line_break();
    start = nl + 1;
  }
}

WordMetrics Sink::held_metrics(const Piece& piece) { return text_metrics(piece.str); }

void LineSink::write_segment(std::string_view segment) {
  if (segment.empty()) return;
  if (pending_breaks > 0) {
    out->append(pending_breaks, '\n');
    pending_breaks = 0;
  }
  if (at_line_start && !skip_prefix) out->append(prefix);
  at_line_start = false;
  out->append(segment);
}

void LineSink::line_break() {
  ++pending_breaks;
  at_line_start = true;
  skip_prefix = false;
}

void LineVecSink::line_break() {
  lines.push_back(std::move(current));
  current.clear();
}

WordMetrics text_metrics(std::string_view text) {
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) {
    const std::size_t w = display_width(text);
    return {w, false, w};
  }
  return {display_width(text.substr(0, nl)), true, last_line_width(text)};
}

void extend(WordMetrics& word, const WordMetrics& part) {
  if (!word.has_line_feed) word.first_width = core::saturating_add(word.first_width, part.first_width);
  if (part.has_line_feed) {
    word.has_line_feed = true;
    word.last_width = part.last_width;
  } else {
    word.last_width = core::saturating_add(word.last_width, part.first_width);
  }
}

WordMetrics word_line_metrics(std::span<const std::string_view> fragments,
                              std::size_t word_width) {
  bool lf = false;
  for (std::string_view f : fragments) {
    if (holds_line_feed(f)) {
      lf = true;
      break;
    }
  }
  if (!lf) return {word_width, false, word_width};
  std::string joined;
  for (std::string_view f : fragments) joined.append(f);
  std::size_t first_nl = joined.find('\n');
  return {display_width(std::string_view(joined).substr(0, first_nl)), true,
          last_line_width(joined)};
}

void fill_pieces(Sink& sink, std::span<const Piece> pieces, std::size_t width,
                 std::size_t first_column, bool preserve_breaks, bool leading_space,
                 std::span<const ProtectedRange> protected_ranges) {
  static constexpr Rules kPlain;
  Filler<Sink, false>(sink, pieces, width, first_column, preserve_breaks, leading_space, protected_ranges, kPlain)
      .run();
}

void fill_pieces(Sink& sink, std::span<const Piece> pieces, std::size_t width,
                 std::size_t first_column, bool preserve_breaks, const Rules& rules) {
  Filler<Sink, true>(sink, pieces, width, first_column, preserve_breaks, false, {}, rules).run();
}

void fill_pieces(TextSink& sink, std::span<const Piece> pieces, std::size_t width,
                 std::size_t first_column, bool preserve_breaks, const Rules& rules) {
  Filler<TextSink, true>(sink, pieces, width, first_column, preserve_breaks, false, {}, rules).run();
}

std::size_t wrap_width(std::size_t columns, core::WrapMode wrap) {
  return wrap == core::WrapMode::Auto ? std::max<std::size_t>(columns, 1) : kNoWrap;
}

std::string fill_offset(std::span<const Piece> pieces, std::size_t columns,
                        std::size_t first_column, core::WrapMode wrap) {
  std::string out;
  LineSink sink(out);
  fill_pieces(sink, pieces, wrap_width(columns, wrap), first_column, wrap == core::WrapMode::Preserve, false);
  return out;
}

void place_word(LineVecSink& sink, std::size_t& column, bool& at_line_start,
                bool pending_space, std::span<const std::string_view> fragments,
                std::size_t word_width, std::size_t width) {
  if (fragments.empty()) return;
  write_word(sink, column, pending_space && !at_line_start, fragments, word_width, width);
  at_line_start = false;
}

std::vector<std::string> fill_lines(std::span<const Piece> pieces, std::size_t width) {
  const std::size_t w = std::max<std::size_t>(width, 1);
  LineVecSink sink;
  std::size_t column = 0;
  bool at_line_start = true;
  bool pending_space = false;
  std::vector<std::string_view> frags;
  std::size_t word_width = 0;
  auto place = [&] {
    place_word(sink, column, at_line_start, pending_space, frags, word_width, w);
    frags.clear();
    word_width = 0;
  };
  for (const Piece& pc : pieces) {
    switch (pc.kind) {
      case Piece::Kind::Text:
        frags.push_back(pc.str);
        word_width += display_width(pc.str);
        break;
      case Piece::Kind::Space:
      case Piece::Kind::SoftBreak:
        place();
        pending_space = true;
        break;
      case Piece::Kind::LineBreak:
        place();
        if (!at_line_start) {
          sink.line_break();
          column = 0;
          at_line_start = true;
        }
        pending_space = false;
        break;
    }
  }
  place();
  sink.line_break();
  std::vector<std::string> lines = std::move(sink.lines);
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string indent_block(std::string_view text, std::string_view first_prefix,
                         std::string_view rest_prefix) {
  std::string out;
  out.reserve(text.size() + first_prefix.size());
  out.append(first_prefix);
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    std::string_view seg =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!first) {
      out.push_back('\n');
      if (!seg.empty()) out.append(rest_prefix);
    }
    out.append(seg);
    first = false;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string join_pieces(std::span<const Piece> pieces, char line_break) {
  return join_pieces(pieces, std::string_view(&line_break, 1));
}

std::string join_pieces(std::span<const Piece> pieces, std::string_view line_break) {
  std::string out;
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::Text: out += p.str; break;
      case Piece::Kind::Space:
      case Piece::Kind::SoftBreak: out += ' '; break;
      case Piece::Kind::LineBreak: out += line_break; break;
    }
  }
  return out;
}

}  // namespace velorin::writers::common::fill
