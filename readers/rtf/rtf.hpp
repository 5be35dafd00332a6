// The "rtf" input format: Rich Text Format documents, with their pictures in
// the media bag.
#pragma once

#include <string_view>

#include "core/interfaces.hpp"

namespace velorin::readers::rtf {

class RtfReader final : public core::BytesReader {
 public:
  core::Result<core::ReadOutput> read_media(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::rtf
