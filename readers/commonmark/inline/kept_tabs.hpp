// Code spans of a paragraph read from its text as the input has it. The
// inline parser reads the text with tabs expanded to spaces; a paragraph
// whose lines held tabs also carries that text with its tabs, and the two
// differ only in runs of white space, so a position between two runs maps
// to the same position of the other text.
#pragma once

#include <cstddef>
#include <string_view>

namespace velorin::readers::commonmark::inlines {

class KeptTabs {
 public:
  KeptTabs(std::string_view expanded, std::string_view kept) : expanded_(expanded), kept_(kept) {}

  // The bytes [from, to) of the expanded text as the kept text has them;
  // the expanded bytes themselves when the texts do not match there (or
  // either end lies inside a run of white space).
  std::string_view slice(std::size_t from, std::size_t to);

 private:
  std::size_t offset(std::size_t at);  // npos when it does not map

  std::string_view expanded_, kept_;
  // Where the last walk stopped, in both texts: code spans come in text
  // order, so the walk goes on from there.
  std::size_t at_ = 0, kept_at_ = 0;
  // Bytes walked: past a few times the text's size (spans asked out of
  // order) the texts are no longer compared, so the work stays linear.
  std::size_t walked_ = 0;
  bool failed_ = false;
};

}  // namespace velorin::readers::commonmark::inlines
