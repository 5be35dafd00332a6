// Text between Python's `str` and the UTF-8 the converter works in.
#pragma once

#include "core/pages.hpp"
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

// A str made as its UTF-8 text is written, a slice at a time: each slice is
// copied while it is still in cache, and the text never exists whole. The
// str is made in the kind the input suggests with room for what the input
// suggests (room costs address space only until written); a wider
// character widens it once per kind, and at the end it is narrowed to the
// kind of its widest character, as every str must be, and cut to its
// length. Python is called from take(), so the thread holds the
// interpreter throughout.
class StrSink final : public core::pages::TextSink {
 public:
  // `width`: 0 for ASCII, else bytes a character (1, 2 or 4) of the kind
  // expected; `chars`: the characters expected.
  StrSink(int width, std::size_t chars) noexcept : width_(width), expect_(chars) {}
  ~StrSink() override { Py_XDECREF(str_); }
  StrSink(const StrSink&) = delete;
  StrSink& operator=(const StrSink&) = delete;

  void take(std::string_view bytes) override;
  void finish() override { finished_ = true; }
  bool finished() const noexcept { return finished_; }
  // The str (a new reference), or null with an exception set; once.
  PyObject* result();

 private:
  void make(int width, std::size_t room);
  void fail(std::string_view bytes);

  PyObject* str_ = nullptr;  // its length is its room until result()
  int width_;                // of str_ (or of the one to make)
  int widest_ = 0;           // of the characters taken
  std::size_t expect_;
  std::size_t used_ = 0;     // characters written
  std::size_t room_ = 0;
  std::size_t ready_ = 0;    // bytes of str_'s characters faulted in
  bool finished_ = false;
  bool malformed_ = false;
  std::string text_;         // the UTF-8 text, once a slice was malformed
};

// A new bytes object holding `data`, handed over the same way.
PyObject* to_bytes(std::string&& data);

}  // namespace velorin::python
