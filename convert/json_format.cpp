#include "convert/json_format.hpp"

#include "ast/codec.hpp"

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
    // The encoder cannot fail.
    return ast::codec::to_json(doc);
}

}  // namespace velorin::writers::json
