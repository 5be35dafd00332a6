#include "convert/convert.hpp"

#include "convert/format_spec.hpp"
#include "convert/registry.hpp"
#include "convert/standalone.hpp"
#include "core/alloc.hpp"
#include "core/pages.hpp"
#include "core/sections.hpp"
#include "core/stack.hpp"
#include "writers/html/html.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velorin::convert {

namespace {

core::ReaderOptions options_for(const format_spec::ParsedSpec& spec, const core::ReaderOptions& reader_options) {
    core::ReaderOptions options = reader_options;
    options.extensions = spec.extensions | reader_options.extensions;
    // Every markdown dialect named "markdown..." reads with greedy paragraphs.
    if (spec.base.size() >= 8 && spec.base.starts_with("markdown"))
        options.greedy_paragraphs = true;
    return options;
}

core::WriterOptions options_for(const format_spec::ParsedSpec& spec, const core::WriterOptions& writer_options,
                                core::media::MediaBag media) {
    core::WriterOptions options = writer_options;
    options.extensions = spec.extensions | writer_options.extensions;
    options.media = std::make_shared<const core::media::MediaBag>(std::move(media));
    return options;
}

// The conversion of a reader that hands out its blocks as it builds them
// into a writer that renders them as they come, when nothing needs the
// whole document (no standalone assembly, no section numbering): the same
// output without the whole tree in memory. Nothing when the pair or the
// options do not allow it.
std::optional<core::Result<core::Output>> convert_streaming(const format_spec::ParsedSpec& rspec,
                                                            const core::AnyReader& any_reader,
                                                            const format_spec::ParsedSpec& wspec,
                                                            const core::AnyWriter& any_writer, std::string_view input,
                                                            const core::ReaderOptions& reader_options,
                                                            const core::WriterOptions& writer_options,
                                                            core::FunctionRef<void()> input_read) {
    if (!any_writer.text()) return std::nullopt;
    const core::Writer& writer = *any_writer.text();
    if (writer_options.template_text || writer_options.standalone) return std::nullopt;
    if (writer_options.number_sections && writer.numbers_sections_in_tree()) return std::nullopt;
    // A stream may claim the caller's text sink; the claim holds only if
    // the reader hands out its blocks and the stream writes the text.
    core::pages::ClaimTrial claim;
    // A body stream embeds no resources: it takes an empty media bag.
    auto stream = writer.body_stream(options_for(wspec, writer_options, core::media::MediaBag()));
    if (!stream) return std::nullopt;

    stream->expect_input(input.size());
    auto meta = any_reader.read_each(input, options_for(rspec, reader_options),
                                     [&](ast::Blocks& run) { stream->add(run); });
    if (!meta || stream->wants_whole_document()) return std::nullopt;
    claim.keep();
    input_read();
    if (!*meta) return core::Result<core::Output>(std::move(*meta).error());
    // The reader's pages are empty now; the wrapping passes that finish the
    // body need room of their own.
    core::alloc::trim();
    auto body = stream->finish();
    if (!body) return core::Result<core::Output>(std::move(body).error());
    return core::Result<core::Output>(core::Output::text(std::move(body).value()));
}

core::Result<core::Output> render_with(const format_spec::ParsedSpec& spec, const core::AnyWriter& any_writer,
                                       ast::Document document, core::media::MediaBag media,
                                       const core::WriterOptions& writer_options);

// The format string of this thread's previous call on one side, parsed: a
// program converting many documents names the same formats each time, and
// parsing a format string walks every format's extension tables (a tenth of
// a small call's cost).
struct SpecMemo {
    std::string text;
    format_spec::ParsedSpec spec;
    bool valid = false;
};
struct SpecMemos {
    SpecMemo reader;
    SpecMemo writer;
};
// Reached at a fixed offset from the thread pointer (initial-exec), not
// through a look-up call; the owner that frees them at the thread's end is
// made once.
[[gnu::tls_model("initial-exec")]] constinit thread_local SpecMemos* t_specs = nullptr;

struct SpecOwner {
    SpecMemos* memos = new SpecMemos;
    ~SpecOwner() {
        delete memos;
        memos = nullptr;
        t_specs = nullptr;
    }
};

[[gnu::noinline]] SpecMemos& thread_specs() {
    thread_local SpecOwner owner;
    // A conversion run by another object's destructor as the thread ends
    // finds the owner gone: it gets memos of its own, never freed.
    t_specs = owner.memos ? owner.memos : new SpecMemos;
    return *t_specs;
}

inline SpecMemos& specs() { return t_specs ? *t_specs : thread_specs(); }

core::Result<format_spec::ParsedSpec> parse_remembered(SpecMemo& memo, std::string_view text,
                                                      core::Result<format_spec::ParsedSpec> (*parse)(std::string_view)) {
    if (memo.valid && memo.text == text) return memo.spec;
    auto parsed = parse(text);
    memo.valid = false;
    if (parsed) {
        memo.text.assign(text);
        memo.spec = *parsed;
        memo.valid = true;
    }
    return parsed;
}

}  // namespace

core::Result<core::ReadOutput> read_document(
    std::string_view from_format, std::string_view input,
    const core::ReaderOptions& reader_options) {
    auto spec = format_spec::parse_reader_format_spec(from_format);
    if (!spec) return std::move(spec).error();
    auto reader = registry::any_reader_for(spec->base);
    if (!reader) return std::move(reader).error();

    return reader->read_media(input, options_for(*spec, reader_options));
}

core::Result<core::Output> render_body(std::string_view to_format, ast::Document document,
                                       core::media::MediaBag media,
                                       const core::WriterOptions& writer_options) {
    auto spec = format_spec::parse_format_spec(to_format);
    if (!spec) return std::move(spec).error();
    auto any_writer = registry::any_writer_for(spec->base);
    if (!any_writer) return std::move(any_writer).error();
    return render_with(*spec, *any_writer, std::move(document), std::move(media), writer_options);
}

namespace {

// The body flavour of the writers whose pages list the title block's notes
// with the body's.
std::optional<writers::html::Flavor> html_page_flavor(std::string_view format) {
    if (format == "html" || format == "html5") return writers::html::Flavor::Html5;
    if (format == "html4") return writers::html::Flavor::Html4;
    if (format == "revealjs") return writers::html::Flavor::Slides;
    return std::nullopt;
}

core::Result<core::Output> render_with(const format_spec::ParsedSpec& spec, const core::AnyWriter& any_writer,
                                       ast::Document document, core::media::MediaBag media,
                                       const core::WriterOptions& writer_options) {
    core::WriterOptions options = options_for(spec, writer_options, std::move(media));
    standalone::merge_metadata(document, options);

    if (const core::BytesWriter* bw = any_writer.bytes()) {
        auto bytes = bw->write_owned(std::move(document), options);
        if (!bytes) return std::move(bytes).error();
        return core::Output::bytes(std::move(bytes).value());
    }
    const core::Writer& writer = *any_writer.text();

    const bool standalone_due = options.template_text || options.standalone;
    standalone::TocSource toc = standalone::TocSource::not_built();
    if (options.number_sections && writer.numbers_sections_in_tree()) {
        // The table is taken before the headers carry their numbers;
        // build_toc numbers its entries itself.
        if (options.toc && standalone_due && !writer.renders_own_toc())
            toc = standalone::TocSource::built_from(core::sections::build_toc(
                document.blocks, options.toc_depth.value_or(3), true, writer.toc_link_anchors()));
        core::sections::number_sections(document.blocks);
    }

    auto body = writer.write(document, options);
    if (!body) return std::move(body).error();
    if (!standalone_due) return core::Output::text(std::move(body).value());

    // The notes of an HTML page's title block were numbered with the body's
    // and written in its notes section: the values keep their references.
    if (auto flavor = html_page_flavor(spec.base))
        writers::html::take_page_meta_notes(document.meta, document.blocks, *flavor, options);
    auto out = standalone::render(writer, document, std::move(body).value(), options, spec.base,
                                  std::move(toc));
    if (!out) return std::move(out).error();
    return core::Output::text(std::move(out).value());
}

}  // namespace

core::Result<core::Output> convert(std::string_view from_format, std::string_view to_format,
                                   std::string_view input,
                                   const core::ReaderOptions& reader_options,
                                   const core::WriterOptions& writer_options) {
    return convert(from_format, to_format, input, reader_options, writer_options, [] {});
}

core::Result<core::Output> convert(std::string_view from_format, std::string_view to_format,
                                   std::string_view input,
                                   const core::ReaderOptions& reader_options,
                                   const core::WriterOptions& writer_options,
                                   core::FunctionRef<void()> input_read) {
    // One guard covers both steps: reading nests as deeply as the input does,
    // and rendering as deeply as the tree.
    return core::stack::ensure(
        core::stack::kRenderMinimum, core::stack::kRenderSegment,
        [&]() -> core::Result<core::Output> {
            // Each format string is parsed and each format looked up once. The errors
            // keep their order: the reader's name, the reading, then the
            // writer's name.
            auto rspec = parse_remembered(specs().reader, from_format, &format_spec::parse_reader_format_spec);
            if (!rspec) return std::move(rspec).error();
            auto reader = registry::any_reader_for(rspec->base);
            if (!reader) return std::move(reader).error();
            auto wspec = parse_remembered(specs().writer, to_format, &format_spec::parse_format_spec);
            std::optional<core::Result<core::AnyWriter>> writer;
            if (wspec) {
                writer.emplace(registry::any_writer_for(wspec->base));
                if (*writer) {
                    if (auto streamed = convert_streaming(*rspec, *reader, *wspec, **writer, input, reader_options,
                                                          writer_options, input_read))
                        return std::move(*streamed);
                }
            }
            auto read = reader->read_media(input, options_for(*rspec, reader_options));
            input_read();
            if (!read) return std::move(read).error();
            if (!wspec) return std::move(wspec).error();
            if (!*writer) return std::move(*writer).error();
            return render_with(*wspec, **writer, std::move(read->document), std::move(read->media), writer_options);
        });
}

}  // namespace velorin::convert
