// The HTML bodies written a run of top-level blocks at a time: the same
// text as render_with_flavor() over the whole list, without needing the
// whole tree at once.
#include "writers/html/html.hpp"
#include "writers/html/internal.hpp"

#include "core/pages.hpp"

namespace velorin::writers::html {
namespace {

class HtmlBodyStream final : public core::BodyStream {
 public:
  HtmlBodyStream(Flavor flavor, const core::WriterOptions& options)
      : state_(flavor, options.highlight.highlighter, options.math.is_katex()),
        wrap_(options.wrap),
        columns_(options.columns_or_default()),
        // HTML4 text is checked whole for characters XML cannot hold.
        sink_(flavor == Flavor::Html5 ? core::pages::claim_sink() : nullptr) {}

  void expect_input(std::size_t bytes) override {
    if (sink_) {
      page_.reserve(2 * kSlice);
      return;
    }
    // HTML from markdown runs to about 1.25 times its input; room beyond
    // what is written costs address space only (large blocks are mapped
    // and their pages touched as they are filled), while growing copies
    // the page and faults in its pages twice.
    if (page_.empty()) {
      page_.reserve(bytes + bytes / 2);
      // HTML is seldom shorter than its markdown: the room up to the
      // input's size is written.
      hint_.ask(page_.data(), page_.data() + bytes);
    }
  }

  void add(const ast::Blocks& blocks) override {
    // Runs are joined as blocks_span() joins blocks: one line feed between
    // runs that wrote something.
    if (wrote_) marked_.push_back('\n');
    // The note ids give way to the identifiers met so far: those of a run
    // still to come are not known when a note is written.
    state_.reserve_note_ids_now(blocks);
    const std::size_t before = marked_.size();
    state_.blocks_span(marked_, blocks);
    if (marked_.size() == before) {
      marked_.resize(0);
      return;
    }
    wrote_ = true;
    // Each run after the first begins at its joining line feed, where the
    // fill starts afresh: the run is filled into the page at once and its
    // marked text is written over by the next, so the marked text of the
    // whole body never exists.
    const std::size_t start = page_.size();
    flush();
    read_ids(start);
    if (sink_ && page_.size() >= kSlice) pass_on();
  }

  // A note numbered before a later run named its identifier: redone on
  // the whole tree, unless pieces of the page are gone to the sink.
  bool wants_whole_document() const override { return state_.note_ids_reserved_late() && !passed_on_; }

  core::Result<std::string> finish() override {
    if (!state_.notes.empty() && unread_ != kAllRead) state_.read_ids(std::string_view(page_).substr(unread_), false);
    state_.push_footnote_section(marked_);
    flush();
    // The page becomes the result, freed by others.
    hint_.undo();
    std::string out = std::move(page_);
    core::trim_trailing_line_feeds(out);
    if (sink_) {
      if (!out.empty()) sink_->take(out);
      sink_->finish();
      return std::string();
    }
    if (is_html4_family(state_.flavor)) return strip_xml_invalid(std::move(out));
    return out;
  }

 private:
  // Text handed to a sink at once, the slice still in cache when the sink
  // copies it; the page is then a window the text passes through.
  static constexpr std::size_t kSlice = std::size_t{4} << 10;

  // The run written from `start` on is read for identifiers the notes
  // section must not take, while in cache, where it may hold one: a run
  // with neither raw HTML nor an identifier of that form, begun between
  // tags, holds none. Without a sink nothing need be read before the first
  // note: the runs from the first that may hold one are read then.
  void read_ids(std::size_t start) {
    const bool written = state_.take_ids_written();
    if (unread_ == kAllRead) {
      if (!written && state_.ids_read_between_tags()) return;
      if (sink_ || !state_.notes.empty()) {
        state_.read_ids(std::string_view(page_).substr(start), false);
        return;
      }
      unread_ = start;
    }
    if (state_.notes.empty()) return;
    state_.read_ids(std::string_view(page_).substr(unread_), false);
    unread_ = kAllRead;
  }

  void flush() {
    // Filling never lengthens the text; a page that may grow is moved,
    // and its old room freed, without the request.
    if (page_.size() + marked_.size() > page_.capacity()) hint_.undo();
    fill_append(marked_.data(), marked_.size(), wrap_, columns_, page_);
    marked_.resize(0);
  }

  // Hands the page to the sink but for its trailing line feeds, which the
  // body drops at its end and keeps elsewhere.
  void pass_on() {
    std::size_t n = page_.size();
    while (n > 0 && page_[n - 1] == '\n') --n;
    if (n == 0) return;
    passed_on_ = true;
    sink_->take(std::string_view(page_.data(), n));
    page_.erase(0, n);
  }

  State state_;
  Out marked_;
  std::string page_;
  core::pages::HugeHint hint_;  // over page_'s room; goes before it
  bool wrote_ = false;
  bool passed_on_ = false;
  // Without a sink, the page from this offset on has not been read for
  // identifiers.
  static constexpr std::size_t kAllRead = std::string::npos;
  std::size_t unread_ = kAllRead;
  core::WrapMode wrap_;
  std::uint64_t columns_;
  core::pages::TextSink* sink_;
};

}  // namespace

std::unique_ptr<core::BodyStream> HtmlWriter::body_stream(const core::WriterOptions& options) const {
  return std::make_unique<HtmlBodyStream>(Flavor::Html5, options);
}

std::unique_ptr<core::BodyStream> Html4Writer::body_stream(const core::WriterOptions& options) const {
  return std::make_unique<HtmlBodyStream>(Flavor::Html4, options);
}

}  // namespace velorin::writers::html
