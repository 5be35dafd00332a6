#include "convert/convert.hpp"

#include "convert/format_spec.hpp"
#include "convert/registry.hpp"
#include "convert/standalone.hpp"
#include "core/alloc.hpp"
#include "core/sections.hpp"
#include "core/stack.hpp"

#include <memory>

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
// options do not allow it, or when a format name is wrong (the full path
// then reports the errors in their usual order).
std::optional<core::Result<core::Output>> convert_streaming(std::string_view from_format,
                                                            std::string_view to_format, std::string_view input,
                                                            const core::ReaderOptions& reader_options,
                                                            const core::WriterOptions& writer_options,
                                                            core::FunctionRef<void()> input_read) {
    auto rspec = format_spec::parse_reader_format_spec(from_format);
    if (!rspec) return std::nullopt;
    auto any_reader = registry::any_reader_for(rspec->base);
    if (!any_reader) return std::nullopt;
    auto wspec = format_spec::parse_format_spec(to_format);
    if (!wspec) return std::nullopt;
    auto any_writer = registry::any_writer_for(wspec->base);
    if (!any_writer || !any_writer->text()) return std::nullopt;
    const core::Writer& writer = *any_writer->text();
    if (writer_options.template_text || writer_options.standalone) return std::nullopt;
    if (writer_options.number_sections && writer.numbers_sections_in_tree()) return std::nullopt;
    // A body stream embeds no resources: it takes an empty media bag.
    auto stream = writer.body_stream(options_for(*wspec, writer_options, core::media::MediaBag()));
    if (!stream) return std::nullopt;

    stream->expect_input(input.size());
    auto meta = any_reader->read_each(input, options_for(*rspec, reader_options),
                                      [&](ast::Blocks& run) { stream->add(run); });
    if (!meta) return std::nullopt;
    input_read();
    if (!*meta) return core::Result<core::Output>(std::move(*meta).error());
    // The reader's pages are empty now; the wrapping passes that finish the
    // body need room of their own.
    core::alloc::trim();
    auto body = stream->finish();
    if (!body) return core::Result<core::Output>(std::move(body).error());
    return core::Result<core::Output>(core::Output::text(std::move(body).value()));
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

    core::WriterOptions options = options_for(*spec, writer_options, std::move(media));
    standalone::merge_metadata(document, options);

    if (const core::BytesWriter* bw = any_writer->bytes()) {
        auto bytes = bw->write(document, options);
        if (!bytes) return std::move(bytes).error();
        return core::Output::bytes(std::move(bytes).value());
    }
    const core::Writer& writer = *any_writer->text();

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

    auto out = standalone::render(writer, document, std::move(body).value(), options, spec->base,
                                  std::move(toc));
    if (!out) return std::move(out).error();
    return core::Output::text(std::move(out).value());
}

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
            if (auto streamed = convert_streaming(from_format, to_format, input, reader_options, writer_options,
                                                  input_read))
                return std::move(*streamed);
            auto read = read_document(from_format, input, reader_options);
            input_read();
            if (!read) return std::move(read).error();
            return render_body(to_format, std::move(read->document), std::move(read->media),
                               writer_options);
        });
}

}  // namespace velorin::convert
