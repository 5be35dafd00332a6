// Turns the converted option arguments into reader and writer options.
#pragma once

#include "core/options.hpp"
#include "python/args.hpp"

#include <string>
#include <variant>

namespace velorin::python {

struct Options {
    core::ReaderOptions reader;
    core::WriterOptions writer;
};

// The options, or the message of the RuntimeError that ends the call: an
// invalid wrap mode or math method, an unknown highlight style or a theme
// that does not parse. Checks run in that order. Moves out of `args`.
std::variant<Options, std::string> build_options(ConvertArgs& args);

}  // namespace velorin::python
