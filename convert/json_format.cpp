#include "convert/json_format.hpp"

#include "ast/codec.hpp"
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
                                            const core::WriterOptions&) const {
    // The encoder cannot fail. Readers build documents of any depth, so the
    // encoder continues on fresh stack segments as the writers do.
    return ast::codec::to_json(doc, [](void (*fn)(void*), void* arg) {
        core::stack::ensure_writer_stack([&] { fn(arg); });
    });
}

}  // namespace velorin::writers::json
