/*
 * Answers position questions about one text, such as where the next ">", a matching closing tag or
 * a template's end lies, and reads tags with the help of those answers. TextIndex builds a table
 * by a pass over the text when a question first needs it and searches it afterwards, so asking
 * from many positions does not rescan the text each time. The tag readers take a name with
 * name_run and the tag's end from the index; verbatim regions, block tokens and list item bounds
 * are built on them. Positions count code points, and the tables hold them in 32 bits. Lookups
 * report kNone or an empty optional when there is no answer.
 */
#include "readers/mediawiki/scan.hpp"

#include <algorithm>
#include <array>

#include "ast/unicode.hpp"

namespace velorin::readers::mediawiki {

namespace {

// Stands for "no position" in the 32-bit tables; widen turns it back into kNone for callers.
constexpr std::uint32_t kNone32 = 0xFFFFFFFFu;
// Must be tested before widen is applied, which would pass it on as if it were a real position.
constexpr std::uint32_t kUnknown = 0xFFFFFFFEu;  // an answer not yet worked out

std::size_t widen(std::uint32_t v) { return v == kNone32 ? kNone : v; }

// The cast keeps only the low byte of other characters, so callers make sure that the character is
// ASCII before they rely on the result.
char ascii_lower(char32_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The ASCII letters and digits from p, lower-cased; `end` receives the
// position after them.
std::string name_run(Chars chars, std::size_t p, std::size_t& end) {
  // For "<Ref name" with p at the "R" this gives "ref" and puts `end` at the space. The name is
  // empty, with `end` equal to p, when no letter or digit stands at p.
  std::string name;
  std::size_t i = p;
  while (i < chars.size() && is_ascii_alnum(chars[i])) name.push_back(ascii_lower(chars[i++]));
  end = i;
  return name;
}

// What must follow a tag name for it to be that name: "<li>" and "<li/" match "li", "<link" does
// not.
bool is_name_delimiter(char32_t c) { return c == '>' || c == '/' || is_white_space(c); }

// Both tables are searched by binary search, so they must stay in alphabetical order. The size
// must equal the number of names too, since surplus entries would be empty strings at the end and
// break that order.
constexpr std::array<std::string_view, 23> kInline = {
    "abbr", "b", "bdi", "bdo", "big", "cite", "data", "dfn", "em", "font", "i", "ins",
    "q", "rb", "rt", "rtc", "ruby", "s", "small", "span", "strong", "u", "wbr"};
constexpr std::array<std::string_view, 25> kBlock = {
    "caption", "center", "col", "colgroup", "dd", "div", "dl", "dt", "h1", "h2", "h3", "h4", "h5",
    "h6", "hr", "li", "ol", "references", "rp", "table", "td", "th", "time", "tr", "ul"};

}  // namespace

bool is_white_space(char32_t c) { return unicode::is_white_space(c); }
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

// Clamps `to` to the text and returns early for an empty range. That also keeps substr from
// throwing when `from` lies past the end.
std::string collect_range(Chars chars, std::size_t from, std::size_t to) {
  to = std::min(to, chars.size());
  if (from >= to) return {};
  return unicode::to_utf8(chars.substr(from, to - from));
}

// Works on UTF-8 but tests whole code points, so wide spaces outside ASCII are trimmed as well and
// no character is cut in half.
std::string trim_white_space(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e) {
    std::size_t i = b;
    if (!is_white_space(unicode::decode_utf8(text, i))) break;
    b = i;
  }
  while (e > b) {
    // Steps back over continuation bytes (binary 10xxxxxx) to the first byte of the last
    // character, which can then be decoded.
    std::size_t s = e - 1;
    while (s > b && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
    std::size_t i = s;
    if (!is_white_space(unicode::decode_utf8(text, i))) break;
    e = s;
  }
  return std::string(text.substr(b, e - b));
}

// Expects a lower-case name, as name_run delivers. Names in neither table, such as "pre" or "ref",
// have the role None.
TagRole html_tag_role(std::string_view name) {
  if (std::binary_search(kInline.begin(), kInline.end(), name)) return TagRole::Inline;
  if (std::binary_search(kBlock.begin(), kBlock.end(), name)) return TagRole::Block;
  if (name == "p" || name == "gallery") return TagRole::ParagraphBreak;
  return TagRole::None;
}

// ------------------------------------------------------------ TextIndex

struct TextIndex::TagEvents {
  std::vector<std::uint32_t> pos;           // "<" of each tag of the name, in order
  // Has one entry more than `pos`, so a lookup from behind the last tag still finds a value.
  std::vector<std::int32_t> balance;        // opening minus closing tags before each event, and after all
  std::map<std::int32_t, std::vector<std::uint32_t>> closes;  // balance -> indices of closing events
  std::vector<std::uint32_t> close_pos;  // "<" of each closing tag, in order
};

// Runs of an opening and a closing character ("{" and "}", or "[" and "]")
// with the pairs they hold; the running sum of opened minus closed pairs
// over the runs, with a minimum tree over it.
struct TextIndex::Braces {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> length;
  // Has one entry more than there are runs: prefix[0] is 0 and the last one is the sum over all
  // runs.
  std::vector<std::int64_t> prefix;  // prefix[m]: pairs opened minus closed by runs before m
  std::vector<std::int64_t> tree;    // minimum tree over prefix
  // The number of leaves, a power of two no smaller than prefix.size(). Leaf m stands at
  // tree[leaves + m], and node k has the children 2k and 2k + 1.
  std::size_t leaves = 1;

  // The first m >= from with prefix[m] <= bound, or kNone.
  std::size_t first_at_most(std::size_t from, std::int64_t bound) const {
    const std::size_t n = prefix.size();
    if (from >= n) return kNone;
    // Walk up from the leaf, then down into the first subtree that qualifies.
    std::size_t node = from + leaves;
    if (tree[node] <= bound) return from;
    while (node > 1) {
      // An even node is a left child, so the sibling at node + 1 covers the positions directly to
      // its right. Going up this way meets those ranges from left to right, and the first that
      // qualifies holds the answer.
      if ((node & 1) == 0 && tree[node + 1] <= bound) {
        node = node + 1;
        while (node < leaves) node = tree[2 * node] <= bound ? 2 * node : 2 * node + 1;
        const std::size_t m = node - leaves;
        return m < n ? m : kNone;
      }
      node >>= 1;
    }
    return kNone;
  }
};

// Notes the last ">" and the last "</" in one pass, so that questions with no possible answer can
// be turned down before a table is built.
TextIndex::TextIndex(Chars chars) : chars_(chars) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '>') {
      hints_.has_gt = true;
      hints_.last_gt = i;
    } else if (chars[i] == '<' && i + 1 < chars.size() && chars[i + 1] == '/') {
      hints_.has_close = true;
      hints_.last_close = i;
    }
  }
}

// Defined here because TagEvents and Braces are complete only in this file, and the unique_ptr
// members need the full types to delete them.
TextIndex::~TextIndex() = default;

// Binary search works because build_occurrences adds positions in ascending order. The result is
// an index into `at`, equal to its size when nothing lies at or after p.
std::size_t TextIndex::Occurrences::first_from(std::size_t p) const {
  return static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), p) - at.begin());
}

std::size_t TextIndex::Occurrences::next(std::size_t p) const {
  const std::size_t k = first_from(p);
  return k < at.size() ? at[k] : kNone;
}

template <class Pred>
void TextIndex::build_occurrences(Occurrences& o, Pred here) {
  for (std::size_t i = 0; i < size(); ++i)
    if (here(i)) o.at.push_back(static_cast<std::uint32_t>(i));
  // The tables live as long as the index, so the spare capacity from growing is given back.
  o.at.shrink_to_fit();
  // A separate flag is needed because a text without any match leaves an empty table, which must
  // not be built again at each question.
  o.built = true;
}

std::size_t TextIndex::next_gt(std::size_t p) {
  if (p >= size()) return kNone;
  if (!next_gt_.built) build_occurrences(next_gt_, [&](std::size_t i) { return chars_[i] == '>'; });
  return next_gt_.next(p);
}

// The ">" that ends an opening tag, passing over quoted attribute values. In <a t="x>y"> the
// search from behind the name meets the first quote, whose answer is the final ">", not the one
// between x and y.
std::size_t TextIndex::tag_gt(std::size_t p) {
  if (p >= size()) return kNone;
  if (!tag_gt_.built) {
    // Each ">" answers itself; a quote answers what the first ">" or quote
    // after its closing quote answers (the quoted run is skipped), or none
    // when it is never closed.
    build_occurrences(tag_gt_, [&](std::size_t i) { return chars_[i] == '>' || chars_[i] == '"' || chars_[i] == '\''; });
    const std::vector<std::uint32_t>& at = tag_gt_.at;
    const std::size_t m = at.size();
    tag_gt_.value.assign(m, kNone32);
    std::size_t next_dq = m, next_sq = m;  // the nearest quote of each kind to the right
    // Goes from right to left, since the answer of a quote depends on the entry after its closing
    // quote, which must already be known.
    for (std::size_t k = m; k-- > 0;) {
      const char32_t c = chars_[at[k]];
      if (c == '>') {
        tag_gt_.value[k] = at[k];
        continue;
      }
      std::size_t& same = c == '"' ? next_dq : next_sq;
      // With no later quote of the same kind, or nothing after it, the value stays kNone32 from
      // the assignment above.
      if (same != m && same + 1 < m) tag_gt_.value[k] = tag_gt_.value[same + 1];
      same = k;
    }
  }
  const std::size_t k = tag_gt_.first_from(p);
  return k < tag_gt_.at.size() ? widen(tag_gt_.value[k]) : kNone;
}

std::size_t TextIndex::next_bracket(std::size_t p) {
  if (p >= size()) return kNone;
  if (!next_bracket_.built) build_occurrences(next_bracket_, [&](std::size_t i) { return chars_[i] == ']'; });
  return next_bracket_.next(p);
}

std::size_t TextIndex::next_line_feed(std::size_t p) {
  if (p >= size()) return kNone;
  if (!next_line_feed_.built) build_occurrences(next_line_feed_, [&](std::size_t i) { return chars_[i] == '\n'; });
  return next_line_feed_.next(p);
}

// Matches may overlap: in "]]]" both of the first two positions are answers.
std::size_t TextIndex::next_double_bracket(std::size_t p) {
  if (p >= size()) return kNone;
  if (!next_double_bracket_.built)
    build_occurrences(next_double_bracket_,
                      [&](std::size_t i) { return chars_[i] == ']' && i + 1 < chars_.size() && chars_[i + 1] == ']'; });
  return next_double_bracket_.next(p);
}

// Gives the position of the first dash of "-->", so callers add 3 to get past the comment.
std::size_t TextIndex::next_comment_close(std::size_t p) {
  if (p >= size()) return kNone;
  if (!next_comment_close_.built)
    build_occurrences(next_comment_close_, [&](std::size_t i) {
      return chars_[i] == '-' && i + 2 < chars_.size() && chars_[i + 1] == '-' && chars_[i + 2] == '>';
    });
  return next_comment_close_.next(p);
}

// Records the tags of every name in a single pass, each with the count of openings minus closings
// of its name before it. A "<" counts only when its name is followed by a delimiter.
void TextIndex::build_tag_events() {
  tag_events_ = std::make_unique<std::map<std::string, TagEvents, std::less<>>>();
  auto& events = *tag_events_;
  std::map<std::string, std::int32_t, std::less<>> running;
  const std::size_t n = size();
  for (std::size_t q = 0; q + 1 < n; ++q) {
    if (chars_[q] != '<') continue;
    const bool closing = chars_[q + 1] == '/';
    std::size_t end = 0;
    std::string name = name_run(chars_, q + (closing ? 2 : 1), end);
    if (name.empty() || end >= n || !is_name_delimiter(chars_[end])) continue;
    TagEvents& e = events[name];
    std::int32_t& bal = running[name];
    e.pos.push_back(static_cast<std::uint32_t>(q));
    e.balance.push_back(bal);
    if (closing) {
      // The index of the event is filed under the balance before the closing tag. The indices in
      // each list ascend, as the binary search in matching_close needs.
      e.closes[bal].push_back(static_cast<std::uint32_t>(e.pos.size() - 1));
      e.close_pos.push_back(static_cast<std::uint32_t>(q));
      --bal;
    } else {
      ++bal;
    }
  }
  // Adds the balance after the last tag, the extra entry that a question from behind all tags
  // reads.
  for (auto& [name, e] : events) e.balance.push_back(running[name]);
}

namespace {

// Elements whose content the wiki cuts out before anything else is read:
// the first closing tag ends them, an opening tag inside is text.
bool closes_at_first(std::string_view name) {
  return name == "pre" || name == "ref" || name == "gallery" || name == "poem";
}

}  // namespace

// Finds the closing tag for content starting at s, so s must lie after the opening tag. The pair
// holds the position of its "<" and the position after its ">". Nothing is returned when no tag
// fits or no ">" follows it.
std::optional<std::pair<std::size_t, std::size_t>> TextIndex::matching_close(std::size_t s, std::string_view name) {
  if (s >= size() || !hints_.close_possible(s)) return std::nullopt;
  if (!tag_events_) build_tag_events();
  auto it = tag_events_->find(name);
  if (it == tag_events_->end()) return std::nullopt;
  const TagEvents& e = it->second;
  std::size_t q = 0;
  if (closes_at_first(name)) {
    auto j = std::lower_bound(e.close_pos.begin(), e.close_pos.end(), static_cast<std::uint32_t>(s));
    if (j == e.close_pos.end()) return std::nullopt;
    q = *j;
  } else {
    // Tags of the name from s on: the match is the first closing tag at
    // which as many have opened as closed since s.
    const std::size_t i = static_cast<std::size_t>(std::lower_bound(e.pos.begin(), e.pos.end(), s) - e.pos.begin());
    // In <ul><ul></ul></ul> the balances before the four tags are 0, 1, 2, 1. Asked from behind
    // the first tag, the next event has balance 1, and the first closing tag filed under 1 is the
    // last one, so the inner pair is passed over.
    auto list = e.closes.find(e.balance[i]);
    if (list == e.closes.end()) return std::nullopt;
    auto j = std::lower_bound(list->second.begin(), list->second.end(), static_cast<std::uint32_t>(i));
    if (j == list->second.end()) return std::nullopt;
    q = e.pos[*j];
  }
  const std::size_t gt = next_gt(q);
  if (gt == kNone) return std::nullopt;
  return std::make_pair(q, gt + 1);
}

// Unlike verbatim_region_end, an unclosed region gives nothing here, so build_pairs goes on
// counting the braces behind it.
std::optional<std::size_t> TextIndex::closed_verbatim_end(std::size_t p) {
  auto tag = open_tag_bounded(*this, p);
  if (!tag || !is_verbatim_tag(tag->name)) return std::nullopt;
  if (tag->self_closing) return tag->end;
  if (auto close = matching_close(tag->end, tag->name)) return close->second;
  return std::nullopt;
}

// Turns the text into runs of `open` and `close` and sums their pairs. With `verbatim` set,
// comments and closed verbatim regions contribute no runs.
std::unique_ptr<TextIndex::Braces> TextIndex::build_pairs(char32_t open, char32_t close, bool verbatim) {
  auto out = std::make_unique<Braces>();
  Braces& b = *out;
  const Chars chars = chars_;
  const std::size_t n = chars.size();
  b.prefix.push_back(0);
  for (std::size_t i = 0; i < n;) {
    const char32_t c = chars[i];
    if (verbatim && c == '<') {
      // Regions are skipped whole, so each character is looked at once.
      // An unclosed comment is text, as comment removal leaves it.
      const std::size_t e = i + 3 < n && chars[i + 1] == '!' && chars[i + 2] == '-' && chars[i + 3] == '-'
                                ? next_comment_close(i + 4)
                                : kNone;
      if (e != kNone) {
        i = e + 3;
      } else if (auto end = closed_verbatim_end(i)) {
        i = *end;
      } else {
        ++i;
      }
      continue;
    }
    if (c != open && c != close) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && chars[j] == c) ++j;
    b.start.push_back(static_cast<std::uint32_t>(i));
    b.length.push_back(static_cast<std::uint32_t>(j - i));
    // Integer division, so an odd character at the end of a run is ignored: "{{{" opens one pair
    // and a single "{" opens none.
    const std::int64_t pairs = static_cast<std::int64_t>((j - i) / 2);
    b.prefix.push_back(b.prefix.back() + (c == open ? pairs : -pairs));
    i = j;
  }
  while (b.leaves < b.prefix.size()) b.leaves *= 2;
  // Unused leaves hold the largest value, so a search with any real bound passes them by.
  b.tree.assign(2 * b.leaves, INT64_MAX);
  for (std::size_t m = 0; m < b.prefix.size(); ++m) b.tree[b.leaves + m] = b.prefix[m];
  // Parents are filled from the highest index down, so both children are ready when their minimum
  // is taken.
  for (std::size_t k = b.leaves; k-- > 1;) b.tree[k] = std::min(b.tree[2 * k], b.tree[2 * k + 1]);
  return out;
}

// The position after the "}}" that closes the template opened at s, or kNone when s is not at "{{"
// or the template never closes.
std::size_t TextIndex::template_end(std::size_t s) {
  if (s + 1 >= size() || chars_[s] != '{' || chars_[s + 1] != '{') return kNone;
  if (!braces_) braces_ = build_pairs('{', '}', true);
  std::size_t r0 =
      static_cast<std::size_t>(std::upper_bound(braces_->start.begin(), braces_->start.end(), s) - braces_->start.begin());
  // A template opening inside a verbatim region, read by a caller on its
  // own, counts the braces around it as they stand.
  const bool counted = r0 > 0 && braces_->start[r0 - 1] + braces_->length[r0 - 1] > s;
  if (!counted && !all_braces_) all_braces_ = build_pairs('{', '}', false);
  const Braces& b = counted ? *braces_ : *all_braces_;
  // The run holding s opens its pairs from s on; every later run of "{"
  // opens and every run of "}" closes all of its pairs, so the template
  // ends in the first run of "}" that closes more pairs than are open.
  r0 = static_cast<std::size_t>(std::upper_bound(b.start.begin(), b.start.end(), s) - b.start.begin()) - 1;
  const std::int64_t opened = static_cast<std::int64_t>((b.start[r0] + b.length[r0] - s) / 2);
  // For "{{a{{b}}c}}" the prefixes are 0, 1, 2, 1, 0. From s = 0 one pair is opened and prefix[1]
  // is 1, so the bound is 0, first reached at m = 4.
  const std::int64_t bound = b.prefix[r0 + 1] - opened;
  const std::size_t m = b.first_at_most(r0 + 2, bound);
  if (m == kNone) return kNone;
  const std::size_t j = m - 1;
  // Pairs still open when the closing run begins. In the example above run 3 starts at 9 with one
  // pair open, so the end is 9 + 2 = 11; further braces of a longer run are left over.
  const std::int64_t depth = opened + (b.prefix[j] - b.prefix[r0 + 1]);
  return b.start[j] + static_cast<std::size_t>(2 * depth);
}

// Expects s behind an opening "[[", which is not counted itself. The result is the position after
// the "]]" that closes it.
std::size_t TextIndex::label_end(std::size_t s) {
  if (s >= size()) return kNone;
  if (!brackets_) brackets_ = build_pairs('[', ']', false);
  const Braces& b = *brackets_;
  // From the first run at or after s, the label ends in the first run of
  // "]" that closes more pairs than the runs since s have opened.
  const std::size_t r = static_cast<std::size_t>(std::lower_bound(b.start.begin(), b.start.end(), s) - b.start.begin());
  // One below the sum before the first run from s on, meaning one more pair closed than opened
  // since. When no run follows, r is the last index of prefix and the search returns kNone.
  const std::int64_t bound = b.prefix[r] - 1;
  const std::size_t m = b.first_at_most(r + 1, bound);
  if (m == kNone) return kNone;
  const std::size_t j = m - 1;
  const std::int64_t depth = b.prefix[j] - b.prefix[r];
  // The inner pairs close first, then the label's own two brackets. For "[[a[[b]]]]" from s = 2,
  // the closing run starts at 6 with one inner pair open, which gives 6 + 2 + 2 = 10.
  return b.start[j] + static_cast<std::size_t>(2 * depth) + 2;
}

// The next "]" from p on that does not belong to a closed "[[...]]" label. In "a [[b]] c]" from 0
// the brackets of the inner label are passed over and the last one is the answer.
std::size_t TextIndex::free_bracket(std::size_t p) {
  if (!next_double_open_.built) {
    build_occurrences(next_double_open_,
                      [&](std::size_t i) { return chars_[i] == '[' && i + 1 < size() && chars_[i + 1] == '['; });
    next_double_open_.value.assign(next_double_open_.at.size(), kUnknown);
  }
  // Each "[[" answers for every start before it, so the answer is kept
  // there: a text of many labels is walked once, not once per label.
  std::vector<std::size_t> walked;
  std::size_t result = kNone;
  while (p < size()) {
    const std::size_t close = next_bracket(p);
    const std::size_t k = next_double_open_.first_from(p);
    // No "[[" opens before the nearest "]", so that bracket is free; with no "]" left at all the
    // result is kNone.
    if (close == kNone || k == next_double_open_.at.size() || next_double_open_.at[k] > close) {
      result = close;
      break;
    }
    if (next_double_open_.value[k] != kUnknown) {
      result = widen(next_double_open_.value[k]);
      break;
    }
    walked.push_back(k);
    const std::size_t inner_end = label_end(next_double_open_.at[k] + 2);
    // An unclosed "[[" is text: the first "]" ends the label.
    if (inner_end == kNone) {
      result = close;
      break;
    }
    p = inner_end;
  }
  // The labels passed on the way all lead to the same answer, so each of them gets it, whichever
  // way the loop ended.
  for (const std::size_t k : walked) next_double_open_.value[k] = static_cast<std::uint32_t>(result);
  return result;
}

std::size_t TextIndex::next_pipe(std::size_t p) {
  if (p >= size()) return kNone;
  if (!next_pipe_.built) build_occurrences(next_pipe_, [&](std::size_t i) { return chars_[i] == '|'; });
  return next_pipe_.next(p);
}

std::size_t TextIndex::next_white_space(std::size_t p) {
  if (p >= size()) return kNone;
  if (!next_white_space_.built)
    build_occurrences(next_white_space_, [&](std::size_t i) { return is_white_space(chars_[i]); });
  return next_white_space_.next(p);
}

// ------------------------------------------------------------ tags

bool tag_name_matches(Chars chars, std::size_t p, std::string_view name) {
  for (std::size_t k = 0; k < name.size(); ++k) {
    // The range test comes before the cast in ascii_lower, which would turn U+0170 into "p" and
    // let a foreign letter match.
    if (p + k >= chars.size() || chars[p + k] > 0x7F || ascii_lower(chars[p + k]) != name[k]) return false;
  }
  const std::size_t after = p + name.size();
  return after < chars.size() && is_name_delimiter(chars[after]);
}

bool starts_block_tag(Chars chars, std::size_t p) {
  if (p >= chars.size() || chars[p] != '<') return false;
  for (std::string_view name : {"pre", "source", "syntaxhighlight", "blockquote", "ul", "ol"})
    if (tag_name_matches(chars, p + 1, name)) return true;
  return false;
}

// Reads only the name and the extent of the tag, leaving attributes to tag_attribute. The tag
// counts as self-closing when "/" stands directly before its ">".
std::optional<OpenTag> open_tag_bounded(TextIndex& index, std::size_t p) {
  if (!index.hints().tag_possible(p)) return std::nullopt;
  std::size_t after = 0;
  std::string name = name_run(index.chars(), p + 1, after);
  if (name.empty() || after >= index.size()) return std::nullopt;
  const std::size_t gt = index.tag_gt(after);
  if (gt == kNone) return std::nullopt;
  return OpenTag{std::move(name), p, gt + 1, index.chars()[gt - 1] == '/'};
}

std::optional<CloseTag> close_tag_parse(TextIndex& index, std::size_t p) {
  const Chars chars = index.chars();
  if (p + 1 >= chars.size() || chars[p] != '<' || chars[p + 1] != '/') return std::nullopt;
  if (!index.hints().tag_possible(p)) return std::nullopt;
  std::size_t after = 0;
  std::string name = name_run(chars, p + 2, after);
  if (name.empty() || after >= chars.size()) return std::nullopt;
  // Uses the plain next ">", without regard to quotes, as matching_close does for the end of a
  // closing tag.
  const std::size_t gt = index.next_gt(after);
  if (gt == kNone) return std::nullopt;
  return CloseTag{std::move(name), p, gt + 1};
}

bool is_verbatim_tag(std::string_view name) {
  return name == "pre" || name == "math" || name == "nowiki" || name == "source" || name == "syntaxhighlight";
}

// An unclosed region runs to the end of the text, so a caller that skips to the result passes over
// everything behind it.
std::optional<std::size_t> verbatim_region_end(TextIndex& index, std::size_t p) {
  auto tag = open_tag_bounded(index, p);
  if (!tag) return std::nullopt;
  const std::string& n = tag->name;
  if (!is_verbatim_tag(n)) return std::nullopt;
  if (tag->self_closing) return tag->end;
  if (auto close = index.matching_close(tag->end, n)) return close->second;
  return index.size();
}

// The text from s up to the matching closing tag, with the position after that tag; without one,
// all the rest of the text is taken.
std::pair<std::string, std::size_t> enclosed(TextIndex& index, std::size_t s, std::string_view name) {
  if (auto close = index.matching_close(s, name))
    return {collect_range(index.chars(), s, close->first), close->second};
  return {collect_range(index.chars(), s, index.size()), index.size()};
}

// Accepts opening and closing tags alike and keeps the source as written. Names with an inline
// role or with none give nothing, so the caller treats them in another way.
std::optional<BlockTagToken> block_tag_token(TextIndex& index, std::size_t p) {
  const Chars chars = index.chars();
  std::string name;
  std::size_t start = p;
  std::size_t end = 0;
  if (p + 1 < chars.size() && chars[p + 1] == '/') {
    auto tag = close_tag_parse(index, p);
    if (!tag) return std::nullopt;
    name = std::move(tag->name);
    end = tag->end;
  } else {
    auto tag = open_tag_bounded(index, p);
    if (!tag) return std::nullopt;
    name = std::move(tag->name);
    end = tag->end;
  }
  const TagRole role = html_tag_role(name);
  if (role != TagRole::Block && role != TagRole::ParagraphBreak) return std::nullopt;
  return BlockTagToken{role == TagRole::ParagraphBreak, collect_range(chars, start, end), end};
}

// Walks the whole tag from its "<", so the tag's own name is read as a key without a value and
// passed over. In <ol start="5"> it skips "ol", then finds "start" with the value 5. Keys are
// lower-cased, and the first match wins.
std::optional<std::string> tag_attribute(std::u32string_view text, std::string_view name) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_ascii_alpha(text[i])) {
      ++i;
      continue;
    }
    std::string key;
    while (i < n && (is_ascii_alnum(text[i]) || text[i] == '-' || text[i] == '_')) key.push_back(ascii_lower(text[i++]));
    if (i >= n) return std::nullopt;
    while (i < n && is_white_space(text[i])) ++i;
    // The position stays on the character after the white space, where the next key may begin.
    if (i >= n || text[i] != '=') continue;  // no value
    ++i;
    while (i < n && is_white_space(text[i])) ++i;
    std::size_t from = i;
    std::size_t to = i;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char32_t quote = text[i];
      from = i + 1;
      to = from;
      while (to < n && text[to] != quote) ++to;
      // A quoted value without its closing quote runs to the end of the given text.
      i = to < n ? to + 1 : n;
    } else {
      while (to < n && !is_white_space(text[to]) && text[to] != '/' && text[to] != '>') ++to;
      i = to;
    }
    // Tested only after the value has been consumed, so words inside another attribute's value are
    // not taken for keys.
    if (key == name) return collect_range(text, from, to);
  }
  return std::nullopt;
}

// Finds where the content of an <li> starting at `a` ends and where the list goes on. The two
// differ only when a </li> is consumed; an item ended by the next <li> or by the list's closing
// tag leaves that tag for the caller.
std::pair<std::size_t, std::size_t> html_li_content_bounds(TextIndex& index, std::size_t a) {
  const Chars chars = index.chars();
  const std::size_t n = chars.size();
  std::size_t depth = 0;
  std::size_t q = a;
  while (q < n) {
    if (chars[q] != '<') {
      ++q;
      continue;
    }
    const bool closing = q + 1 < n && chars[q + 1] == '/';
    if (closing && (tag_name_matches(chars, q + 2, "ul") || tag_name_matches(chars, q + 2, "ol"))) {
      // At depth 0 this closes the list that holds the item, so the item ends with it.
      if (depth == 0) return {q, q};
      --depth;
      if (auto tag = close_tag_parse(index, q)) {
        q = tag->end;
        continue;
      }
      ++q;
      continue;
    }
    // Inside a nested list, </li> and <li> belong to that list's items, hence the test of the
    // depth here and below.
    if (closing && depth == 0 && tag_name_matches(chars, q + 2, "li")) {
      if (auto tag = close_tag_parse(index, q)) return {q, tag->end};
      ++q;
      continue;
    }
    if (!closing && (tag_name_matches(chars, q + 1, "ul") || tag_name_matches(chars, q + 1, "ol"))) {
      if (auto tag = open_tag_bounded(index, q)) {
        if (!tag->self_closing) ++depth;
        q = tag->end;
        continue;
      }
    }
    if (!closing && depth == 0 && tag_name_matches(chars, q + 1, "li")) return {q, q};
    ++q;
  }
  return {n, n};
}

// Moves the scan forward to t and keeps one entry on the stack for each <ref> open there. The
// position never goes back, so calls need ascending t; an earlier t changes nothing.
void RefScan::advance(TextIndex& index, std::size_t t) {
  const Chars chars = index.chars();
  while (pos_ < t && pos_ < chars.size()) {
    if (chars[pos_] != '<') {
      ++pos_;
      continue;
    }
    // References inside verbatim text are not elements. The region is skipped whole, which may
    // carry the position beyond t.
    if (auto end = verbatim_region_end(index, pos_)) {
      pos_ = *end;
      continue;
    }
    if (pos_ + 1 < chars.size() && chars[pos_ + 1] == '/' && tag_name_matches(chars, pos_ + 2, "ref")) {
      // A closing tag with nothing open is ignored, since popping an empty stack is undefined.
      if (!stack_.empty()) stack_.pop_back();
      ++pos_;
      continue;
    }
    if (tag_name_matches(chars, pos_ + 1, "ref")) {
      if (auto tag = open_tag_bounded(index, pos_)) {
        if (!tag->self_closing) {
          // Block-bodied: nothing but spaces and tabs after the tag on its line.
          std::size_t k = tag->end;
          while (k < chars.size() && (chars[k] == ' ' || chars[k] == '\t')) ++k;
          // The entry is true when the line ends right after the tag, apart from spaces and tabs,
          // and false when text follows on the same line.
          stack_.push_back(k >= chars.size() || chars[k] == '\n');
        }
        pos_ = tag->end;
        continue;
      }
    }
    ++pos_;
  }
}

}  // namespace velorin::readers::mediawiki
