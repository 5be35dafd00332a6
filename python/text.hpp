// Text between Python's `str` and the UTF-8 the converter works in.
#pragma once

#include "convert/hand_over.hpp"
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
    // Huge pages for the first `bytes` of the room, about to be written;
    // taken back before the room is freed, moved or kept for the next call.
    void prefer_huge(std::size_t bytes) noexcept { hint_.ask(p_, p_ + (bytes < cap_ ? bytes : cap_)); }
    void reset() noexcept;
    // reset(), the pages handed back to the system at once (a buffer kept
    // for the next input keeps its addresses, not its memory).
    void release() noexcept;

 private:
    char* p_ = nullptr;
    std::size_t cap_ = 0;
    core::pages::HugeHint hint_;
};

// The UTF-8 form of `text` (a str): a view of the object itself when it is
// ASCII, else encoded into `buffer`. False with the interpreter's
// exception set when the text cannot be encoded (a lone surrogate).
bool str_to_utf8(PyObject* text, Utf8Buffer& buffer, std::string_view& out);

// A new str holding the UTF-8 `text`, or null with an exception set
// (malformed UTF-8 raises the interpreter's own decoding error).
PyObject* utf8_to_str(std::string_view text);
// The same for a text whose characters likely take `width` bytes (0 for
// ASCII, 1, 2 or 4; those of the input it was made from): measured only
// when they do not.
PyObject* utf8_to_str_like(std::string_view text, int width);
// The same for a result that is dropped afterwards: a large one is copied a
// slice at a time and each copied slice's memory handed back at once, so it
// is not resident twice; `text` is left empty.
PyObject* utf8_to_str(std::string&& text);

// A str made as its UTF-8 text is written, a slice at a time, for a text
// expected to take one byte a character: each slice is copied into the str
// while it is still in cache, and neither the whole text nor a page for it
// exists in between. A wider str is not made while the conversion runs (it
// would sit beside the reader's memory, which the text's page is much
// smaller than): from the first character past U+00FF on, the text is
// gathered as UTF-8, each slice measured as it comes, and copied on at the
// end in one pass, the str made so far widened once. The str gets room for
// what the input suggests (room costs address space only until written)
// and is cut to its length, or narrowed to the kind of its widest
// character, at the end. Python is called from take(), so the thread holds
// the interpreter.
class StrSink final : public core::pages::TextSink {
 public:
  // Widest kind made as the text comes: Latin-1.
  static constexpr int kWidestMade = 1;

  // `width`: 0 for ASCII, 1 for Latin-1, the kind expected; `chars`: the
  // characters expected; `bytes`: the UTF-8 bytes expected.
  StrSink(int width, std::size_t chars, std::size_t bytes) noexcept
      : width_(width), expect_(chars), likely_(chars - chars / 3), expect_bytes_(bytes) {}
  ~StrSink() override {
    hint_.undo();
    Py_XDECREF(str_);
  }
  StrSink(const StrSink&) = delete;
  StrSink& operator=(const StrSink&) = delete;

  void take(std::string_view bytes) override;
  void finish() override { finished_ = true; }
  bool takes_pieces() const override { return width_ <= kWidestMade; }
  void claimed() override { claimed_ = true; }
  void unclaimed() override { claimed_ = false; }
  bool finished() const noexcept { return finished_; }
  // Whether a writer that writes pieces made the text, whole or not.
  bool was_claimed() const noexcept { return claimed_; }
  // The str (a new reference), or null with an exception set; once.
  PyObject* result();
  // The str of a whole text that such a writer gave (not in pieces),
  // copied in one pass in the kind of the input, which its characters
  // almost always take (a writer that writes pieces keeps them), and
  // narrowed at the end when they do not.
  PyObject* result(std::string&& text);

 private:
  void make(int width, std::size_t room);
  void gather(std::string_view bytes);
  // Copies the slice into the str; false when it holds a character wider
  // than may be made now (any is, with `any_width`) or a malformed one.
  bool put(std::string_view bytes, bool any_width);

  PyObject* str_ = nullptr;  // its length is its room until result()
  // Over str_'s likely room while it is written here: taken back before
  // str_ is resized, dropped or handed to the caller, whom Python frees.
  core::pages::HugeHint hint_;
  int width_;                // of str_ (or of the one to make)
  int widest_ = 0;           // of the characters taken
  std::size_t expect_;
  std::size_t likely_;       // characters the text will likely reach
  std::size_t expect_bytes_;
  std::size_t used_ = 0;     // characters written
  std::size_t room_ = 0;
  std::size_t ready_ = 0;    // bytes of str_'s characters faulted in
  bool finished_ = false;
  bool gathering_ = false;
  bool claimed_ = false;
  bool measured_ = true;     // gathered_chars_ and gathered_width_ known
  std::size_t gathered_chars_ = 0;
  int gathered_width_ = 0;
  std::string text_;         // the UTF-8 text after str_, once gathered
};

// The str of a text result taken straight from its writer's buffer while
// the conversion runs (the thread holds the interpreter).
class StrTaker final : public convert::TextTaker {
 public:
  // `width`: the bytes a character the text likely takes (0 for ASCII).
  StrTaker(std::size_t expect_bytes, int width) noexcept : width_(width) { expect = expect_bytes; }
  ~StrTaker() override { Py_XDECREF(str_); }
  StrTaker(const StrTaker&) = delete;
  StrTaker& operator=(const StrTaker&) = delete;

  void take(std::string_view text) override {
    Py_XDECREF(str_);
    str_ = utf8_to_str_like(text, width_);
    taken_ = true;
  }
  bool taken() const noexcept { return taken_; }
  // The str (a new reference), or null with an exception set; once.
  PyObject* result() noexcept {
    PyObject* out = str_;
    str_ = nullptr;
    return out;
  }

 private:
  PyObject* str_ = nullptr;
  int width_;
  bool taken_ = false;
};

// A new bytes object holding `data`, handed over the same way.
PyObject* to_bytes(std::string&& data);

}  // namespace velorin::python
