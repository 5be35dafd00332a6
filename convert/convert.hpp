// The conversion pipeline: read the input with the reader named by the input
// format spec, then render the tree with the writer named by the output spec.
#pragma once

#include "ast/document.hpp"
#include "core/error.hpp"
#include "core/function_ref.hpp"
#include "core/interfaces.hpp"
#include "core/media.hpp"
#include "core/options.hpp"

#include <string_view>
#include <utility>

namespace velorin::convert {

// The whole road of one call. Reading and rendering both run with at least
// 256 MiB of stack, on a fresh segment of this thread when less remains, so
// deeply nested input cannot overflow the caller's stack.
core::Result<core::Output> convert(std::string_view from_format, std::string_view to_format,
                                   std::string_view input,
                                   const core::ReaderOptions& reader_options,
                                   const core::WriterOptions& writer_options);
// The same; `input_read` is called once the reader is done with the input
// (the tree owns every text it holds), so that a caller holding a copy of
// the input can free it before the writer runs.
core::Result<core::Output> convert(std::string_view from_format, std::string_view to_format,
                                   std::string_view input,
                                   const core::ReaderOptions& reader_options,
                                   const core::WriterOptions& writer_options,
                                   core::FunctionRef<void()> input_read);

core::Result<core::ReadOutput> read_document(
    std::string_view from_format, std::string_view input,
    const core::ReaderOptions& reader_options);

core::Result<core::Output> render_body(std::string_view to_format, ast::Document document,
                                       core::media::MediaBag media,
                                       const core::WriterOptions& writer_options);

}  // namespace velorin::convert
