// The HTML bodies written a run of top-level blocks at a time: the same
// text as render_with_flavor() over the whole list, without needing the
// whole tree at once.
#include "writers/html/html.hpp"
#include "writers/html/internal.hpp"

namespace velorin::writers::html {
namespace {

class HtmlBodyStream final : public core::BodyStream {
 public:
  HtmlBodyStream(Flavor flavor, const core::WriterOptions& options)
      : state_(flavor, options.highlight.highlighter, options.math.is_katex()),
        wrap_(options.wrap),
        columns_(options.columns_or_default()) {}

  void expect_input(std::size_t bytes) override {
    // HTML from markdown runs to about 1.25 times its input; room beyond
    // what is written costs address space only (large blocks are mapped
    // and their pages touched as they are filled), while growing copies
    // the page and faults in its pages twice.
    if (page_.empty()) page_.reserve(bytes + bytes / 2);
  }

  void add(const ast::Blocks& blocks) override {
    // Runs are joined as blocks_span() joins blocks: one line feed between
    // runs that wrote something.
    if (wrote_) marked_.push_back('\n');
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
    flush();
  }

  core::Result<std::string> finish() override {
    state_.push_footnote_section(marked_);
    flush();
    std::string out = std::move(page_);
    core::trim_trailing_line_feeds(out);
    if (is_html4_family(state_.flavor)) return strip_xml_invalid(std::move(out));
    return out;
  }

 private:
  void flush() {
    fill_append(marked_.data(), marked_.size(), wrap_, columns_, page_);
    marked_.resize(0);
  }

  State state_;
  Out marked_;
  std::string page_;
  bool wrote_ = false;
  core::WrapMode wrap_;
  std::uint64_t columns_;
};

}  // namespace

std::unique_ptr<core::BodyStream> HtmlWriter::body_stream(const core::WriterOptions& options) const {
  return std::make_unique<HtmlBodyStream>(Flavor::Html5, options);
}

std::unique_ptr<core::BodyStream> Html4Writer::body_stream(const core::WriterOptions& options) const {
  return std::make_unique<HtmlBodyStream>(Flavor::Html4, options);
}

}  // namespace velorin::writers::html
