#include "readers/rtf/rtf.hpp"

#include "readers/rtf/parser.hpp"

namespace velorin::readers::rtf {

core::Result<core::ReadOutput> RtfReader::read_media(std::string_view input, const core::ReaderOptions&) const {
  parser::Parser p(input);
  p.process();
  core::ReadOutput out;
  out.document = p.finish(out.media);
  return out;
}

}  // namespace velorin::readers::rtf
