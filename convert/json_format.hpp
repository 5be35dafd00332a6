// The `json` reader and writer: the document-tree JSON format through the
// codec of the document model.
#pragma once

#include "core/interfaces.hpp"

namespace velorin::readers::json {

// Reads the document exactly as the JSON gives it, API version included;
// extensions and other options have no effect.
class JsonReader final : public core::Reader {
public:
    core::Result<ast::Document> read(std::string_view text,
                                     const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::json

namespace velorin::writers::json {

// Writes the document-tree JSON; options have no effect.
class JsonWriter final : public core::Writer {
public:
    core::Result<std::string> write(const ast::Document& doc,
                                    const core::WriterOptions& options) const override;
};

}  // namespace velorin::writers::json
