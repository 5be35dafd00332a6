/*
 * Each entry point runs a fresh parser over the input, then finishes it: one returns document and
 * pictures, the other streams blocks and returns metadata.
 */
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

std::optional<core::Result<ast::MetaMap>> RtfReader::read_each(std::string_view input, const core::ReaderOptions&,
                                                              core::BlockSink sink) const {
  parser::Parser p(input);
  p.hand_out_to(&sink);
  p.process();
  // Pictures were not kept, so this bag only satisfies finish().
  core::media::MediaBag media;
  return core::Result<ast::MetaMap>(std::move(p.finish(media).meta));
}

}  // namespace velorin::readers::rtf
