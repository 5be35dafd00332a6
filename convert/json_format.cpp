#include "convert/json_format.hpp"

#include "ast/codec.hpp"
#include "convert/hand_over.hpp"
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
    // The encoder cannot fail. Readers build documents of any depth, so the
    // encoder continues on fresh stack segments as the writers do.
    constexpr ast::codec::Deepen deepen = [](void (*fn)(void*), void* arg) {
        core::stack::ensure_writer_stack([&] { fn(arg); });
    };
    // A text that becomes a page of its own is the result itself: the
    // caller may take it from the encoder's buffer.
    if (options.standalone || options.template_text) return ast::codec::to_json(doc, deepen);
    convert::TextTaker* taker = convert::claim_taker();
    if (!taker) return ast::codec::to_json(doc, deepen);
    return ast::codec::to_json(doc, deepen, taker->expect, [](void* t, std::string_view text) {
        static_cast<convert::TextTaker*>(t)->take(text);
    }, taker);
}

}  // namespace velorin::writers::json
