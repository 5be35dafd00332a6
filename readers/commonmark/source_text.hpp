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

namespace velorin::readers::commonmark {

class SourceText {
 public:
  SourceText() = default;
  SourceText(std::string s) : owned_(std::make_unique<std::string>(std::move(s))) {}
  SourceText(std::string_view s) : owned_(std::make_unique<std::string>(s)) {}
  SourceText(const char* s) : owned_(std::make_unique<std::string>(s)) {}
  SourceText(const SourceText& o)
      : slice_(o.slice_), owned_(o.owned_ ? std::make_unique<std::string>(*o.owned_) : nullptr) {}
  SourceText(SourceText&&) noexcept = default;
  SourceText& operator=(const SourceText& o) {
    if (this != &o) *this = SourceText(o);
    return *this;
  }
  SourceText& operator=(SourceText&&) noexcept = default;
  SourceText& operator=(std::string s) {
    slice_ = {};
    if (owned_) *owned_ = std::move(s);
    else owned_ = std::make_unique<std::string>(std::move(s));
    return *this;
  }

  // While slice_ is not empty it is the text and the owned string, if any,
  // is empty.
  std::string_view view() const {
    if (!slice_.empty()) return slice_;
    return owned_ ? std::string_view(*owned_) : std::string_view();
  }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return slice_.empty() && (!owned_ || owned_->empty()); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  const char* begin() const { return view().data(); }
  const char* end() const { return view().data() + view().size(); }
  friend bool operator==(const SourceText& a, std::string_view b) { return a.view() == b; }

  // The text as a string of its own, for rewriting.
  std::string& own() {
    if (!owned_) owned_ = std::make_unique<std::string>();
    if (!slice_.empty()) {
      owned_->assign(slice_);
      slice_ = {};
    }
    return *owned_;
  }
  void clear() {
    slice_ = {};
    if (owned_) owned_->clear();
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
        slice_ = std::string_view(line.data(), line.size() + 1);
        return;
      }
      if (!slice_.empty() && slice_.data() + slice_.size() == line.data()) {
        slice_ = std::string_view(slice_.data(), slice_.size() + line.size() + 1);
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
    if (!slice_.empty()) {
      slice_ = part;
      return;
    }
    const std::size_t offset = static_cast<std::size_t>(part.data() - owned_->data());
    const std::size_t length = part.size();
    if (offset) owned_->erase(0, offset);
    owned_->resize(length);
  }

  // The text taken out as a string; this text is left empty.
  std::string take() {
    std::string s = !slice_.empty() ? std::string(slice_) : owned_ ? std::move(*owned_) : std::string();
    release();
    return s;
  }
  // Empties the text and frees its storage.
  void release() {
    slice_ = {};
    owned_.reset();
  }

 private:
  // Most texts are slices: the string of their own, when they need one,
  // lives apart, so that a text costs three words, not six.
  std::string_view slice_;
  std::unique_ptr<std::string> owned_;
};

}  // namespace velorin::readers::commonmark
