#include "convert/json_format.hpp"

#include "ast/codec.hpp"
#include "core/pages.hpp"
#include "core/stack.hpp"

namespace velorin::readers::json {

core::Result<ast::Document> JsonReader::read(std::string_view text,
                                             const core::ReaderOptions&) const {
    auto decoded = ast::codec::from_json(text);
    if (!decoded.ok()) return core::Error::json(std::move(decoded.error.message));
    return std::move(*decoded.document);
}

}  // namespace velorin::readers::json

namespace velorin::writers::json {

core::Result<std::string> JsonWriter::write(const ast::Document& doc,
                                            const core::WriterOptions& options) const {
    // The text goes to the caller's sink as it is written when it is the
    // whole output (a template or standalone assembly would wrap it), and
    // when the input takes two bytes a character: the text mostly does too,
    // and its str made as it comes takes the place of the UTF-8 text and
    // the str made of it afterwards, which are held together for a while. A
    // narrower input's text often widens as it goes (references to
    // punctuation and arrows), and a str of two bytes a character beside the
    // document would then outgrow the UTF-8 text made whole. JSON runs to
    // about twice its HTML and more of other inputs.
    core::pages::TextSink* sink = nullptr;
    if (!options.template_text && !options.standalone)
        sink = core::pages::claim_sink(
            {.percent = 300, .widest = 2, .from_input = std::size_t{256} << 10, .narrowest = 2});
    // The encoder cannot fail. Readers build documents of any depth, so the
    // encoder continues on fresh stack segments as the writers do.
    return ast::codec::to_json(
        doc, [](void (*fn)(void*), void* arg) { core::stack::ensure_writer_stack([&] { fn(arg); }); }, sink);
}

}  // namespace velorin::writers::json
