// Text between Python's `str` and the UTF-8 the converter works in.
#pragma once

#include "python/pyref.hpp"

#include <cstdlib>
#include <cstddef>
#include <string>
#include <string_view>

namespace velorin::python {

// Room for the UTF-8 form of an input. A small buffer goes back to its
// thread when released and serves the next call: a fresh one's pages would
// be faulted in and zeroed by the kernel every time.
class Utf8Buffer {
 public:
    Utf8Buffer() = default;
    Utf8Buffer(const Utf8Buffer&) = delete;
    Utf8Buffer& operator=(const Utf8Buffer&) = delete;
    ~Utf8Buffer() { reset(); }

    // At least n bytes (throws std::bad_alloc); what was held is released.
    char* allocate(std::size_t n);
    // At least n bytes, what was written kept (throws std::bad_alloc).
    char* grow(std::size_t n);
    char* get() const noexcept { return p_; }
    void reset() noexcept;
    // reset(), the pages handed back to the system at once (a buffer kept
    // for the next input keeps its addresses, not its memory).
    void release() noexcept;

 private:
    char* p_ = nullptr;
    std::size_t cap_ = 0;
};

// The UTF-8 form of `text` (a str): a view of the object itself when it is
// ASCII, else encoded into `buffer`. False with the interpreter's
// exception set when the text cannot be encoded (a lone surrogate).
bool str_to_utf8(PyObject* text, Utf8Buffer& buffer, std::string_view& out);

// A new str holding the UTF-8 `text`, or null with an exception set
// (malformed UTF-8 raises the interpreter's own decoding error).
PyObject* utf8_to_str(std::string_view text);
// The same for a result that is dropped afterwards: a large one is copied a
// slice at a time and each copied slice's memory handed back at once, so it
// is not resident twice; `text` is left empty.
PyObject* utf8_to_str(std::string&& text);

// A new bytes object holding `data`, handed over the same way.
PyObject* to_bytes(std::string&& data);

}  // namespace velorin::python
