// The "odt" input format: OpenDocument text packages, with their pictures in
// the media bag.
#pragma once

#include <string_view>

#include "core/interfaces.hpp"

namespace velorin::readers::odt {

class OdtReader final : public core::BytesReader {
 public:
  core::Result<core::ReadOutput> read_media(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::odt
