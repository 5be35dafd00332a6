/*
 * Scans HTML or XML text, handed over in pieces, for id values of the form "footnotes" or
 * "footnotes-N", so that the least number not yet used can be found. A state machine moves byte by
 * byte from text through tags and attributes to values, and its state lives in members, so a piece
 * may end in the middle of a tag or a value. Once an HTML page opens an svg or math element, a
 * second scanner reads the rest as well, looking for "id=" without regard to tags, and its finds
 * join the result. When a set for note identifiers is given, values beginning with "fn" go there
 * instead. Pieces must come in document order.
 */
#include "writers/html/section_ids.hpp"

#include <algorithm>
#include <cstring>

#include "writers/html/wrap.hpp"

namespace velorin::writers::html {

namespace {

// The bare stem is recorded as 0 and "footnotes-N" as N, so both kinds share one list of numbers.
constexpr std::string_view kStem = "footnotes";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Setting bit 0x20 folds upper case onto lower; the neighbours "@" and "[" become "`" and "{",
// which stay outside the range.
bool ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Gives -1 for a byte that is no digit of the base; "F" gives 15 when hex is set and -1 otherwise.
int digit_value(unsigned char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Elements whose text an HTML parser reads without tags, to their end tag.
bool raw_text_element(std::string_view name) {
  // The name must already be in lower case, as the tag name state stores it.
  for (std::string_view n : {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"})
    if (name == n) return true;
  return false;
}

// A character that, before "id", makes it part of a longer name or value.
bool name_char(unsigned char c) {
  return ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

}  // namespace

// In marked text two marker bytes also count as white space, so an attribute after such a marker
// is still seen as separate.
bool SectionIds::space(unsigned char c, bool marked) const {
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') return true;
  return marked && (c == static_cast<unsigned char>(MARK_SPACE) || c == static_cast<unsigned char>(MARK_SOFT_BREAK));
}

// Puts the reader back into plain text but keeps the numbers gathered so far, and the second
// scanner with its own numbers.
void SectionIds::restart() {
  state_ = kData;
  ref_ = 0;
  after_name_char_ = false;
  if (plain_) plain_->restart();
}

// Leaves the name's first letter unread; the tag name state takes it.
void SectionIds::start_tag(bool end_tag) {
  end_tag_ = end_tag;
  tag_has_id_ = false;
  name_len_ = 0;
  state_ = kTagName;
}

void SectionIds::start_attr() {
  attr_len_ = 0;
  attr_is_id_ = false;
  state_ = kAttrName;
}

// Runs when the name is complete, before its value is known, and decides whether that value will
// count.
void SectionIds::end_attr_name() {
  const std::string_view name(attr_, std::min<std::size_t>(attr_len_, sizeof attr_));
  // The length stops at one past the buffer, which marks a name as too long; without this test a
  // cut-off name could pass for a short one.
  const bool id = attr_len_ <= sizeof attr_ && (name == "id" || (xml_ && name == "xml:id"));
  // An HTML parser keeps the first of repeated attributes; XML allows none.
  attr_is_id_ = id && !end_tag_ && (xml_ || !tag_has_id_);
  // Set even for an id that does not count, so a later repeat in the same HTML tag is passed over.
  if (id) tag_has_id_ = true;
}

void SectionIds::start_value() {
  matched_ = 0;
  mismatch_ = false;
  digits_ = 0;
  number_ = 0;
  ref_ = 0;
  value_.clear();
}

// Takes one byte, or one code point from a character reference, and matches as it goes, so the
// footnotes form needs no buffer. After the first mismatch the rest of the value is ignored.
void SectionIds::value_char(std::uint32_t c) {
  if (mismatch_) return;
  if (note_ids_) {
    // A note's identifier is "fn" or "fnref", its number and perhaps a
    // hyphen and another number: far shorter than this.
    if (((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') && value_.size() < 64)
      value_.push_back(static_cast<char>(c));
    else
      mismatch_ = true;
    return;
  }
  // matched_ runs from 0 to 9 over the stem and becomes 10 after the hyphen; from then on digits
  // are expected.
  if (matched_ < kStem.size()) {
    if (c == static_cast<unsigned char>(kStem[matched_])) ++matched_;
    else mismatch_ = true;
  } else if (matched_ == kStem.size()) {
    if (c == '-') ++matched_;
    else mismatch_ = true;
  } else if (c >= '0' && c <= '9' && digits_ < 18 && (digits_ || c != '0')) {
    // "footnotes-01" is not an identifier the section would take.
    number_ = number_ * 10 + (c - '0');
    // At most 18 digits are taken, so the number stays below 10^18 and fits in 64 bits.
    ++digits_;
  } else {
    mismatch_ = true;
  }
}

void SectionIds::end_value() {
  // A numeric reference may be cut short by the end of the value: "footnotes-&#49" still yields
  // the digit 1. A lone "&" or "&#" spoils the match instead.
  if (ref_ == 4) value_char(ref_value_);
  else if (ref_) mismatch_ = true;
  ref_ = 0;
  if (!attr_is_id_ || mismatch_) return;
  if (note_ids_) {
    if (value_.starts_with("fn")) note_ids_->insert(value_);
    return;
  }
  // "foot" stops at 4 and "footnotes-" at 10 without digits, so neither is recorded.
  if (matched_ == kStem.size()) taken(0);
  else if (matched_ > kStem.size() && digits_) taken(number_);
}

// Called at the ">" of a tag, including "/>", and chooses the state that reads what follows. The
// caller still has to consume the ">", so this must not depend on the position.
void SectionIds::end_tag() {
  state_ = kData;
  if (xml_ || end_tag_ || plain_search_) return;
  const std::string_view name(name_, std::min<std::size_t>(name_len_, sizeof name_));
  // A longer name was cut off in the buffer and equals none of the names below.
  if (name_len_ > sizeof name_) return;
  if (name == "svg" || name == "math") {
    // Only a flag is set here, since the text is not at hand; the reading loop acts on it once the
    // ">" is consumed.
    if (!plain_) foreign_met_ = true;
  } else if (name == "plaintext") {
    state_ = kPlainText;
  } else if (raw_text_element(name)) {
    std::memcpy(raw_name_, name_, name.size());
    raw_name_len_ = static_cast<std::uint8_t>(name.size());
    end_len_ = 0;
    state_ = kRawText;
  }
}

void SectionIds::taken(std::uint64_t n) {
  // Repeats are merged whenever the list has doubled: hostile text naming
  // one identifier over and over keeps it small.
  taken_.push_back(n);
  // With 10 distinct numbers the list is merged at 84 entries. The doubling spreads the cost of
  // sorting, and the constant spares short lists a sort at each insertion.
  if (taken_.size() < 2 * distinct_ + 64) return;
  std::sort(taken_.begin(), taken_.end());
  taken_.erase(std::unique(taken_.begin(), taken_.end()), taken_.end());
  distinct_ = taken_.size();
}

// Sorts a copy, as the list itself is in no order and may hold repeats. A result of 0 means the
// bare stem is free.
std::uint64_t SectionIds::least_free() const {
  std::vector<std::uint64_t> sorted = taken_;
  if (plain_) sorted.insert(sorted.end(), plain_->taken_.begin(), plain_->taken_.end());
  if (sorted.empty()) return 0;
  std::sort(sorted.begin(), sorted.end());
  std::uint64_t free = 0;
  // For 0, 1, 1, 3 the candidate goes to 1, then 2; the second 1 is below it and skipped, and 3
  // leaves a gap, so the result is 2.
  for (std::uint64_t n : sorted) {
    if (n == free) ++free;
    else if (n > free) break;
  }
  return free;
}

void SectionIds::read(std::string_view text, bool marked) {
  // The second scanner goes first. If the tag reader creates it during this piece, it is given the
  // remainder there, and running it afterwards would read that text twice.
  if (plain_) plain_->read_tags(text, marked);
  read_tags(text, marked);
}

void SectionIds::read_tags(std::string_view text, bool marked) {
  // The code below looks at the last byte, which an empty piece lacks; returning also keeps what
  // is known of the byte before.
  if (text.empty()) return;
  // The character before this piece, for the plain search.
  const bool after_last = after_name_char_;
  // Stored before scanning, because the loop has several early returns.
  if (plain_search_) after_name_char_ = name_char(static_cast<unsigned char>(text.back()));
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::size_t upper_at = 0;
  bool upper_known = false;
  // Each case consumes the byte (++i) or leaves it to the state it moves to.
  while (i < size) {
    const auto c = static_cast<unsigned char>(begin[i]);
    switch (state_) {
      case kData: {
        if (plain_search_) {
          // The next "i" or "I" that no name character precedes; the next
          // "I" is remembered, as it is rare.
          for (;;) {
            // The remembered position is good until the search passes it. Looking anew for "I" at
            // each "i" could scan the whole rest of the piece every time.
            if (!upper_known || upper_at < i) {
              const void* u = std::memchr(begin + i, 'I', size - i);
              upper_at = u ? static_cast<std::size_t>(static_cast<const char*>(u) - begin) : size;
              upper_known = true;
            }
            // Searching no further than the next "I" makes the result the earlier of the two, or
            // the size when neither is left.
            const void* l = std::memchr(begin + i, 'i', upper_at - i);
            const std::size_t at = l ? static_cast<std::size_t>(static_cast<const char*>(l) - begin) : upper_at;
            if (at == size) return;
            i = at + 1;
            // This passes over the "id" in "grid=" and "data-id=". At the start of a piece the
            // byte before comes from the previous one.
            if (!(at ? name_char(static_cast<unsigned char>(begin[at - 1])) : after_last)) break;
          }
          state_ = kPlainI;
          break;
        }
        const void* lt = std::memchr(begin + i, '<', size - i);
        if (!lt) return;
        i = static_cast<std::size_t>(static_cast<const char*>(lt) - begin) + 1;
        state_ = kTagOpen;
        break;
      }
      case kTagOpen:
        if (c == '!') {
          markup_len_ = 0;
          markup_ways_ = 3;
          state_ = kMarkup;
          ++i;
        } else if (c == '/') {
          state_ = kEndTagOpen;
          ++i;
        } else if (ascii_letter(c) || (xml_ && (c == '_' || c == ':' || c >= 0x80))) {
          start_tag(false);
        } else if (c == '?') {
          end_len_ = 0;
          state_ = xml_ ? kPi : kBogus;
          ++i;
        } else {
          // The byte is not consumed, so in "<<p" the second "<" is found again and opens the tag.
          state_ = kData;  // a "<" of the text
        }
        break;
      case kEndTagOpen:
        if (ascii_letter(c) || (xml_ && (c == '_' || c == ':' || c >= 0x80))) {
          start_tag(true);
        } else {
          // "</>" vanishes whole, while "</" before any other byte that starts no name is skipped
          // up to the next ">".
          state_ = c == '>' ? kData : kBogus;
          if (c == '>') ++i;
        }
        break;
      case kTagName:
        if (space(c, marked)) {
          state_ = kBeforeAttrName;
        } else if (c == '/') {
          state_ = kSelfClosing;
        } else if (c == '>') {
          end_tag();
        } else if (name_len_ <= sizeof name_) {
          // The length may reach one past the buffer but no more, which marks the name as too long
          // without overflowing the counter.
          if (name_len_ < sizeof name_) name_[name_len_] = lower(static_cast<char>(c));
          ++name_len_;
        }
        ++i;
        break;
      case kBeforeAttrName:
        if (space(c, marked)) {
          ++i;
        } else if (c == '/' || c == '>') {
          state_ = kAfterAttrName;
        } else {
          start_attr();
          // A "=" here begins the attribute's name.
          if (c == '=') {
            attr_[0] = '=';
            attr_len_ = 1;
            ++i;
          }
        }
        break;
      case kAttrName:
        if (space(c, marked) || c == '/' || c == '>') {
          // The byte is left for the next state, which also allows white space before the "=", as
          // in "id = x".
          end_attr_name();
          state_ = kAfterAttrName;
        } else if (c == '=') {
          end_attr_name();
          state_ = kBeforeValue;
          ++i;
        } else {
          if (attr_len_ <= sizeof attr_) {
            if (attr_len_ < sizeof attr_) attr_[attr_len_] = lower(static_cast<char>(c));
            ++attr_len_;
          }
          ++i;
        }
        break;
      case kPlainI:
        if ((c | 0x20) == 'd') {
          attr_is_id_ = true;
          state_ = kAfterAttrName;
          ++i;
        } else {
          state_ = kData;
        }
        break;
      case kAfterAttrName:
        if (plain_search_ && !space(c, marked) && c != '=') {
          state_ = kData;  // "id" without a value
        } else if (space(c, marked)) {
          ++i;
        } else if (c == '/') {
          state_ = kSelfClosing;
          ++i;
        } else if (c == '=') {
          state_ = kBeforeValue;
          ++i;
        } else if (c == '>') {
          end_tag();
          ++i;
        } else {
          start_attr();
        }
        break;
      case kBeforeValue:
        if (space(c, marked)) {
          ++i;
        } else if (c == '>') {
          end_tag();  // no value
          ++i;
        } else {
          start_value();
          // An unquoted value's first byte stays unread, since it already belongs to the value and
          // may be an "&".
          state_ = c == '"' ? kValueDq : c == '\'' ? kValueSq : kValueUnq;
          if (c == '"' || c == '\'') ++i;
        }
        break;
      case kValueDq:
      case kValueSq:
      case kValueUnq: {
        const bool quoted = state_ != kValueUnq;
        if (quoted && !attr_is_id_) {
          // Only an identifier's value is looked at.
          const void* q = std::memchr(begin + i, state_ == kValueDq ? '"' : '\'', size - i);
          if (!q) return;
          i = static_cast<std::size_t>(static_cast<const char*>(q) - begin) + 1;
          state_ = kAfterValue;
          break;
        }
        // ref_ is 1 after "&", 2 after "&#", 3 after "&#x" and 4 once a digit is read. For
        // "&#x31;" the value goes 3, then 3 * 16 + 1 = 49, the character "1".
        if (ref_) {
          const int d = digit_value(c, ref_hex_);
          if (ref_ == 1 && c == '#') {
            ref_ = 2;
            ++i;
            break;
          }
          if (ref_ == 2 && (c | 0x20) == 'x') {
            ref_ = 3;
            ref_hex_ = true;
            ++i;
            break;
          }
          // The cap also keeps the product within 32 bits, however many digits follow.
          if (ref_ >= 2 && d >= 0) {
            // Past the last code point the value only needs to stay past it.
            ref_value_ = ref_ == 4 ? std::min<std::uint32_t>(ref_value_ * (ref_hex_ ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000)
                                   : static_cast<std::uint32_t>(d);
            ref_ = 4;
            ++i;
            break;
          }
          if (ref_ == 4) {
            value_char(ref_value_);
            if (c == ';') ++i;
          } else {
            // "&", "&#" or "&#x" without digits stands for itself; a named
            // reference stands for no letter, digit or hyphen.
            mismatch_ = true;
          }
          // Apart from a ";" that closes a number, the byte is read again as part of the value, so
          // a quote right after "&" still ends it.
          ref_ = 0;
          break;
        }
        if (plain_search_ && quoted && (c == '<' || c == '>')) {
          // No section id holds "<" or ">": text that only looked like a
          // quoted value is left, so it cannot swallow a real tag after it.
          ref_ = 0;
          state_ = kData;
          break;
        }
        // A "/" does not end an unquoted value: in "id=a/" it belongs to the value.
        const bool ends = quoted ? c == (state_ == kValueDq ? '"' : '\'') : space(c, marked) || c == '>';
        if (ends) {
          end_value();
          if (plain_search_) {
            state_ = kData;
            if (quoted) ++i;
          } else if (quoted) {
            state_ = kAfterValue;
            ++i;
          } else {
            state_ = kBeforeAttrName;  // reads the ">" there
          }
        } else if (c == '&') {
          ref_ = 1;
          ref_hex_ = false;
          ref_value_ = 0;
          ++i;
        } else {
          value_char(c);
          ++i;
        }
        break;
      }
      case kAfterValue:
        if (space(c, marked)) {
          state_ = kBeforeAttrName;
          ++i;
        } else if (c == '/') {
          state_ = kSelfClosing;
          ++i;
        } else if (c == '>') {
          end_tag();
          ++i;
        } else {
          state_ = kBeforeAttrName;
        }
        break;
      case kSelfClosing:
        if (c == '>') {
          end_tag();
          ++i;
        } else {
          // A "/" not followed by ">" merely separates attributes.
          state_ = kBeforeAttrName;
        }
        break;
      case kMarkup: {
        // Which of "--" and "[CDATA[" still match. A declaration ends at
        // the next ">", as anything else after "<!" does.
        constexpr std::string_view ways[2] = {"--", "[CDATA["};
        std::uint8_t left = 0;
        // Bit 0 stands for "--" and bit 1 for "[CDATA["; their first characters differ, so one at
        // most survives the first byte. The progress is kept in members because a piece may end
        // between these bytes.
        for (int w = 0; w < 2; ++w) {
          if (!(markup_ways_ & (1u << w)) || markup_len_ >= ways[w].size()) continue;
          if (c == static_cast<unsigned char>(ways[w][markup_len_])) left |= 1u << w;
        }
        if (!left) {
          // The byte is left unread, so that a ">" right after "<!" ends the declaration.
          state_ = kBogus;
          break;
        }
        ++markup_len_;
        ++i;
        markup_ways_ = left;
        if ((left & 1) && markup_len_ == 2) {
          state_ = kCommentStart;
        } else if ((left & 2) && markup_len_ == 7) {
          end_len_ = 0;
          // Outside SVG and MathML an HTML parser takes it for a comment
          // ending at the next ">" (inside them, where it hides tags, the
          // plain search reads them).
          state_ = xml_ ? kCdata : kBogus;
        }
        break;
      }
      case kCommentStart:
      case kCommentStartDash:
        if (c == '-') {
          // Two dashes right after the opening count as the start of an end, so "<!---->" is a
          // complete, empty comment.
          state_ = state_ == kCommentStart ? kCommentStartDash : kCommentEnd;
          ++i;
        } else if (c == '>') {
          state_ = kData;  // "<!-->" and "<!--->" are whole comments
          ++i;
        } else {
          state_ = kComment;
        }
        break;
      case kComment: {
        const void* dash = std::memchr(begin + i, '-', size - i);
        if (!dash) return;
        i = static_cast<std::size_t>(static_cast<const char*>(dash) - begin) + 1;
        state_ = kCommentEndDash;
        break;
      }
      case kCommentEndDash:
        if (c == '-') {
          state_ = kCommentEnd;
          ++i;
        } else {
          state_ = kComment;
        }
        break;
      case kCommentEnd:
        if (c == '>') {
          state_ = kData;
          ++i;
        } else if (c == '!') {
          state_ = kCommentEndBang;
          ++i;
        } else if (c == '-') {
          // Further dashes keep the end open: "--->" closes the comment too.
          ++i;
        } else {
          state_ = kComment;
        }
        break;
      case kCommentEndBang:
        if (c == '>') {
          state_ = kData;
          ++i;
        } else if (c == '-') {
          // The dash after "--!" may be the first of a new "-->".
          state_ = kCommentEndDash;
          ++i;
        } else {
          state_ = kComment;
        }
        break;
      case kBogus: {
        const void* gt = std::memchr(begin + i, '>', size - i);
        if (!gt) return;
        i = static_cast<std::size_t>(static_cast<const char*>(gt) - begin) + 1;
        state_ = kData;
        break;
      }
      case kCdata:
      case kPi: {
        // "]]>" or "?>".
        const std::string_view close = state_ == kCdata ? "]]>" : "?>";
        if (c == static_cast<unsigned char>(close[end_len_])) {
          if (++end_len_ == close.size()) state_ = kData;
        } else if (state_ == kCdata && end_len_ == 2 && c == ']') {
          // "]]]": the last two may still begin the end.
        } else {
          end_len_ = c == static_cast<unsigned char>(close[0]) ? 1 : 0;
        }
        ++i;
        break;
      }
      case kRawText: {
        // "</" and the element's name, then white space, "/" or ">".
        if (end_len_ == 0) {
          const void* lt = std::memchr(begin + i, '<', size - i);
          if (!lt) return;
          i = static_cast<std::size_t>(static_cast<const char*>(lt) - begin) + 1;
          end_len_ = 1;
          break;
        }
        if (end_len_ == 1) {
          end_len_ = c == '/' ? 2 : 0;
          if (c == '/') ++i;
          break;
        }
        const std::size_t k = end_len_ - 2u;
        if (k < raw_name_len_) {
          if (lower(static_cast<char>(c)) == raw_name_[k]) {
            ++end_len_;
            ++i;
          } else {
            // The byte is not consumed, so the second "<" in "</scr</script>" is found and the
            // real end tag is not missed.
            end_len_ = 0;
          }
          break;
        }
        // Without this test "</scripts>" would end a script element.
        if (space(c, marked) || c == '/' || c == '>') {
          // The end tag: read on as a tag, whose attributes count for nothing.
          end_tag_ = true;
          tag_has_id_ = false;
          name_len_ = 0;
          state_ = kTagName;
        } else {
          end_len_ = 0;
        }
        break;
      }
      case kPlainText:
        // No byte leads out of this state; restart() does.
        return;
    }
    // By now the tag's ">" is consumed, so the second scanner starts right behind it; the tag's
    // own id was read as usual. Inside such elements other parsing rules hold, and the tag reader
    // alone could take real tags for raw text. An "id=" that was mere text costs at worst a
    // skipped number.
    if (foreign_met_) [[unlikely]] {
      // The rest of the page is also searched plainly.
      foreign_met_ = false;
      plain_.reset(new SectionIds(Plain{}));
      plain_->read_tags(text.substr(i), marked);
    }
  }
}

}  // namespace velorin::writers::html
