// Text between Python's `str` and the UTF-8 the converter works in.
#pragma once

#include "python/pyref.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace velorin::python {

struct FreeDeleter {
    void operator()(char* p) const noexcept { std::free(p); }
};
using Utf8Buffer = std::unique_ptr<char, FreeDeleter>;

// The UTF-8 form of `text` (a str): a view of the object itself when it is
// ASCII, else encoded into `buffer`. False with the interpreter's
// exception set when the text cannot be encoded (a lone surrogate).
bool str_to_utf8(PyObject* text, Utf8Buffer& buffer, std::string_view& out);

// A new str holding the UTF-8 `text`, or null with an exception set
// (malformed UTF-8 raises the interpreter's own decoding error).
PyObject* utf8_to_str(std::string_view text);

}  // namespace velorin::python
