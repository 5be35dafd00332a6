// The "rtf" input format: Rich Text Format documents, with their pictures in
// the media bag.
#pragma once

#include <optional>
#include <string_view>

#include "core/interfaces.hpp"

namespace velorin::readers::rtf {

class RtfReader final : public core::BytesReader {
 public:
  core::Result<core::ReadOutput> read_media(std::string_view input, const core::ReaderOptions& options) const override;
  std::optional<core::Result<ast::MetaMap>> read_each(std::string_view input, const core::ReaderOptions& options,
                                                      core::BlockSink sink) const override;
};

}  // namespace velorin::readers::rtf
