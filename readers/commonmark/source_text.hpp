// A block's text: a slice of the input while its lines are consecutive lines
// of it, a string of its own once they are not (a container's marker or
// indentation stood between them, or the text was rewritten). Most blocks
// are consecutive lines, so most of the document is never copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velorin::readers::commonmark {

class SourceText {
 public:
  SourceText() = default;
  SourceText(std::string s) { adopt(new std::string(std::move(s))); }
  SourceText(std::string_view s) { adopt(new std::string(s)); }
  SourceText(const char* s) { adopt(new std::string(s)); }
  SourceText(const SourceText& o) {
    if (o.owned()) adopt(new std::string(*o.string()));
    else data_ = o.data_, size_ = o.size_;
  }
  SourceText(SourceText&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  SourceText& operator=(const SourceText& o) {
    if (this != &o) *this = SourceText(o);
    return *this;
  }
  SourceText& operator=(SourceText&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  SourceText& operator=(std::string s) {
    if (owned()) *string() = std::move(s);
    else adopt(new std::string(std::move(s)));
    return *this;
  }
  ~SourceText() { release(); }

  std::string_view view() const {
    return owned() ? std::string_view(*string()) : std::string_view(data_, size_);
  }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return owned() ? string()->empty() : size_ == 0; }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  const char* begin() const { return view().data(); }
  const char* end() const { return view().data() + view().size(); }
  friend bool operator==(const SourceText& a, std::string_view b) { return a.view() == b; }

  // The text as a string of its own, for rewriting.
  std::string& own() {
    if (!owned()) adopt(new std::string(data_, size_));
    return *string();
  }
  void clear() {
    if (owned()) string()->clear();
    else data_ = nullptr, size_ = 0;
  }
  void append(std::string_view s) { own().append(s); }
  void push_back(char c) { own().push_back(c); }
  SourceText& operator+=(std::string_view s) {
    own().append(s);
    return *this;
  }

  // Appends `line` and a line feed. When `line` is a whole line of `input`
  // (the input's line feed follows it) and starts where this text ends in
  // the input, or this text is empty, the text stays a slice.
  void append_line(std::string_view line, std::string_view input) {
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    const auto lo = reinterpret_cast<std::uintptr_t>(input.data());
    if (at >= lo && at - lo < input.size() && line.size() < input.size() - (at - lo) &&
        line.data()[line.size()] == '\n') {
      if (empty()) {
        release();
        data_ = line.data();
        size_ = line.size() + 1;
        return;
      }
      if (!owned() && data_ + size_ == line.data()) {
        size_ += line.size() + 1;
        return;
      }
    }
    std::string& t = own();
    // Most blocks hold one line: the first is given room for itself alone,
    // so that short blocks do not each hold a larger block's slack; a second
    // line makes room for a few more.
    const std::size_t need = t.size() + line.size() + 1;
    if (t.empty()) t.reserve(need);
    else if (need > t.capacity()) t.reserve(std::max<std::size_t>(need, std::max<std::size_t>(2 * t.capacity(), 256)));
    t.append(line);
    t.push_back('\n');
  }

  // Keeps only `part`, a slice of view().
  void cut(std::string_view part) {
    if (part.empty()) {
      clear();
      return;
    }
    if (!owned()) {
      data_ = part.data();
      size_ = part.size();
      return;
    }
    std::string& t = *string();
    const std::size_t offset = static_cast<std::size_t>(part.data() - t.data());
    const std::size_t length = part.size();
    if (offset) t.erase(0, offset);
    t.resize(length);
  }

  // The text taken out as a string; this text is left empty.
  std::string take() {
    std::string s = owned() ? std::move(*string()) : std::string(data_, size_);
    release();
    return s;
  }
  // Whether the text has storage of its own, rather than being a slice.
  bool owns_storage() const { return owned(); }
  // Empties the text and frees its storage.
  void release() {
    if (owned()) delete string();
    data_ = nullptr;
    size_ = 0;
  }

 private:
  // Two words: a slice of the input (data and size), or, with size kOwned,
  // a string of its own that data points to. Most texts are slices.
  static constexpr std::size_t kOwned = SIZE_MAX;
  bool owned() const { return size_ == kOwned; }
  std::string* string() const { return reinterpret_cast<std::string*>(const_cast<char*>(data_)); }
  void adopt(std::string* s) {
    release();
    data_ = reinterpret_cast<const char*>(s);
    size_ = kOwned;
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velorin::readers::commonmark
