// The identifiers of a page that the notes section must not repeat: every
// "footnotes" or "footnotes-N" a parser reads as an element's identifier.
// The page is read as an HTML parser's tokenizer reads it (an XML parser's
// for the XHTML of EPUB 3): start tags and their attributes, character
// references in values, comments, declarations, and the text of script,
// style and the like, which holds no tags. Text may come in pieces that
// end anywhere, even inside a tag; the reading goes on where the last one
// ended.
//
// Inside SVG and MathML a browser reads differently (no raw text, CDATA
// sections): once one begins, every "id=" of the page is also counted by a
// plain search, which may take an identifier too many but misses none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velorin::writers::html {

class SectionIds {
 public:
  explicit SectionIds(bool xml = false) : xml_(xml) {}
  // The plain search of every "id=" for values a note's identifier could
  // repeat ("fn" and more lowercase letters, digits and hyphens), which it
  // adds to `note_ids`. Reads raw HTML before the page is written, where a
  // value too many only costs a note a suffix.
  explicit SectionIds(std::unordered_set<std::string>& note_ids) : plain_search_(true), note_ids_(&note_ids) {}

  // Reads the next piece of the page. `marked` text is the renderer's (its
  // marked spaces and soft breaks are white space there).
  void read(std::string_view text, bool marked);
  // Whether the reading stands between tags, outside comments and raw text.
  bool between_tags() const { return state_ == kData && (!plain_ || plain_->state_ == kData); }
  // The next piece is read from the start of a page.
  void restart();
  // The least N whose identifier no element has taken (0 for "footnotes").
  std::uint64_t least_free() const;

 private:
  enum State : std::uint8_t {
    kData,
    kTagOpen,
    kEndTagOpen,
    kTagName,
    kBeforeAttrName,
    kAttrName,
    kAfterAttrName,
    kBeforeValue,
    kValueDq,
    kValueSq,
    kValueUnq,
    kAfterValue,
    kSelfClosing,
    kMarkup,  // after "<!"
    kCommentStart,
    kCommentStartDash,
    kComment,
    kCommentEndDash,
    kCommentEnd,
    kCommentEndBang,
    kBogus,      // to the next ">"
    kCdata,      // XML: to "]]>"
    kPi,         // XML: to "?>"
    kRawText,    // to the end tag of the element holding it
    kPlainText,  // to the end of the page
    kPlainI,     // the plain search: after an "i" that may begin "id"
  };

  struct Plain {};
  explicit SectionIds(Plain) : plain_search_(true) {}
  void read_tags(std::string_view text, bool marked);

  bool space(unsigned char c, bool marked) const;
  void start_tag(bool end_tag);
  void start_attr();
  void end_attr_name();
  void start_value();
  void value_char(std::uint32_t c);
  void end_value();
  void end_tag();
  void taken(std::uint64_t n);

  bool xml_ = false;
  // This reading is the plain search for "id=" of another.
  bool plain_search_ = false;
  // Whether the last character read may belong to an attribute's name.
  bool after_name_char_ = false;
  // The plain search, from the first SVG or MathML start tag on.
  std::unique_ptr<SectionIds> plain_;
  bool foreign_met_ = false;
  State state_ = kData;
  // The tag being read.
  bool end_tag_ = false;
  bool tag_has_id_ = false;
  char name_[10] = {};
  std::uint8_t name_len_ = 0;  // past sizeof name_: too long to matter
  // The attribute being read.
  char attr_[7] = {};
  std::uint8_t attr_len_ = 0;
  bool attr_is_id_ = false;
  // Its value against "footnotes" and "footnotes-N": the characters of
  // "footnotes" matched, then 9 when complete, 10 after the hyphen.
  std::uint8_t matched_ = 0;
  bool mismatch_ = false;
  std::uint8_t digits_ = 0;
  std::uint64_t number_ = 0;
  // A character reference in a value: 1 after "&", 2 after "&#", 3 after
  // "&#x", 4 among its digits.
  std::uint8_t ref_ = 0;
  bool ref_hex_ = false;
  std::uint32_t ref_value_ = 0;
  // "<!" matched so far against "--" and "[CDATA[".
  std::uint8_t markup_len_ = 0;
  std::uint8_t markup_ways_ = 0;
  // The end of a CDATA section, an instruction or raw text matched so far.
  std::uint8_t end_len_ = 0;
  char raw_name_[10] = {};
  std::uint8_t raw_name_len_ = 0;
  // N of each "footnotes-N" taken, 0 for "footnotes"; repeats are merged
  // once the list doubles past the distinct count last merged.
  std::vector<std::uint64_t> taken_;
  std::size_t distinct_ = 0;
  // The note search: where its values go, and the value being read.
  std::unordered_set<std::string>* note_ids_ = nullptr;
  std::string value_;
};

}  // namespace velorin::writers::html
