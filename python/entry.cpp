#include "python/entry.hpp"

#include "convert/convert.hpp"
#include "core/alloc.hpp"
#include "python/options.hpp"
#include "python/text.hpp"

#include <optional>

namespace velorin::python {

namespace {
// Inputs below this size leave the allocator's pages resident.
constexpr std::size_t kKeepPagesBelow = std::size_t{1} << 20;
}  // namespace

PyObject* run_convert(ConvertArgs&& args) {
    auto built = build_options(args);
    if (auto* message = std::get_if<std::string>(&built)) {
        set_error_text(PyExc_RuntimeError, *message);
        return nullptr;
    }
    Options& options = std::get<Options>(built);

    // Options first: their errors come before any input error.
    std::string storage;
    Utf8Buffer buffer;
    std::string_view input;
    bool from_text = false;
    if (!input_to_bytes(args.input_text, storage, buffer, input, from_text)) return nullptr;
    options.reader.input_is_utf8 = from_text;

    // The input's copy is freed as soon as the reader is done with it: the
    // tree owns its texts, and the writer's page should not sit beside it.
    // A large one's pages go back at once, even when its buffer is kept for
    // the next call.
    const bool large = input.size() >= kKeepPagesBelow;
    auto release_input = [&] {
        if (large) buffer.release();
        else buffer.reset();
        std::string().swap(storage);
    };
    // A large text result is made into its str as it is written, by a
    // writer that can (others ignore the sink), when the input's characters
    // suggest one byte a character: a wider str made during the conversion
    // would sit beside the reader's memory, where the text's page is much
    // smaller. A text from such a writer whose input holds characters past
    // U+FFFF is made whole at the end in that kind, without a pass to
    // measure it: a narrower guess, widened, would copy what came before.
    int width = 0;
    std::size_t chars = input.size();
    if (from_text && !PyUnicode_IS_ASCII(args.input_text)) {
        const int kind = PyUnicode_KIND(args.input_text);
        width = kind == PyUnicode_1BYTE_KIND ? 1 : kind == PyUnicode_2BYTE_KIND ? 2 : 4;
        chars = static_cast<std::size_t>(PyUnicode_GET_LENGTH(args.input_text));
    }
    StrSink sink(width, chars + chars / 2, input.size() + input.size() / 2);
    std::optional<core::pages::SinkScope> scope;
    if (large) scope.emplace(&sink);
    // A text result the writer can hand over while it holds it becomes the
    // str at once.
    StrTaker taker(input.size(), width);
    std::optional<convert::TakerScope> taking(std::in_place, &taker);
    auto out = convert::convert(args.from_format, args.to_format, input, options.reader,
                                options.writer, release_input);
    taking.reset();
    scope.reset();
    // The pages the conversion left empty are no longer needed: give them
    // back before the result object doubles the memory in use (the copy is
    // gone already, unless the conversion failed before reading). A small
    // conversion keeps its pages for the next call, which would otherwise
    // fault them in afresh (and the kernel zero them); what stays resident
    // is bounded by what an input of that size needs.
    release_input();
    // A small package can unpack into a large tree: judge by the result too.
    if (large || (out && out.value().data.size() >= kKeepPagesBelow)) core::alloc::trim();
    if (!out) {
        set_error_text(PyExc_RuntimeError, out.error().message());
        return nullptr;
    }
    if (taker.taken()) return taker.result();
    if (sink.finished()) return sink.result();
    core::Output& result = out.value();
    if (sink.was_claimed() && result.is_text() && width == 4) return sink.result(std::move(result.data));
    if (result.is_text()) return utf8_to_str(std::move(result.data));
    return to_bytes(std::move(result.data));
}

}  // namespace velorin::python
