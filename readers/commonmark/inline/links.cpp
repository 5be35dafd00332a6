// Closing brackets (links, images, footnote references, bracketed spans,
// citation groups), inline notes and in-text citations.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "ast/unicode.hpp"
#include "readers/commonmark/attr.hpp"
#include "readers/commonmark/inline/chars.hpp"
#include "readers/commonmark/inline/emphasis.hpp"
#include "readers/commonmark/inline/parser.hpp"

namespace velorin::readers::commonmark::inlines {

namespace {

constexpr std::size_t kMaxLabel = 3996;
constexpr std::int32_t kCounterMax = 2147483647;

// Adding 1 to the largest value would be signed overflow, which is undefined, so the counter stays
// there.
std::int32_t saturating_inc(std::int32_t v) { return v == kCounterMax ? v : v + 1; }

using chars::ascii_punct;
using chars::trim_white_space;
bool is_ws_char(char32_t c) { return chars::white_space(c); }

bool is_blank(std::string_view v) { return trim_white_space(v).empty(); }

const LinkDef* find_in(const LinkRefs& refs, std::string_view key) {
  auto it = refs.find(key);
  return it == refs.end() ? nullptr : &it->second;
}

// The link map entry of a label. Short ASCII labels are normalised here,
// into a buffer on the stack, as scan::normalize_label would (white-space
// runs to one space, trimmed, letters lower-cased); others through it.
const LinkDef* find_ref(const LinkRefs& refs, std::string_view label) {
  char key[192];
  std::size_t n = 0;
  bool pending_space = false;
  for (char c : label) {
    const auto b = static_cast<unsigned char>(c);
    // Room for two more bytes is needed, a pending space and the character itself. A label that
    // would not fit, or that has a non-ASCII byte, starts over in normalize_label.
    if (b >= 0x80 || n + 2 > sizeof key) return find_in(refs, scan::normalize_label(label));
    if (b == ' ' || (b >= '\t' && b <= '\r')) {
      // White space is only noted here and written before the next character, which drops it at
      // both ends: " Foo  Bar " gives "foo bar".
      pending_space = n > 0;
      continue;
    }
    if (pending_space) key[n++] = ' ', pending_space = false;
    key[n++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  return find_in(refs, std::string_view(key, n));
}

ast::Target def_target(const LinkDef& def) { return ast::Target{ast::Text(def.destination), ast::Text(def.title)}; }

// Key characters of citations: ASCII letters and digits, "_", and letters
// and numbers of any script.
bool citation_char(char32_t c) {
  if (c < 0x80) {
    char a = static_cast<char>(c);
    return (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') || a == '_';
  }
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

}  // namespace

// The citation key after "@" at `p` (bounded by `end`): the key and the
// position after it.
std::optional<std::pair<std::string_view, std::size_t>> scan_citation_id(std::string_view text, std::size_t p,
                                                                          std::size_t end) {
  std::size_t i = p;
  if (i >= end) return std::nullopt;
  // decode_utf8 moves i past the character, so i > end means that a multi-byte character straddles
  // the bound.
  if (!citation_char(unicode::decode_utf8(text, i)) || i > end) return std::nullopt;
  while (i < end) {
    std::size_t j = i;
    char32_t c = unicode::decode_utf8(text, j);
    if (j > end) break;
    if (citation_char(c)) {
      i = j;
      continue;
    }
    // Punctuation belongs to the key only between key characters: "doe:99." gives "doe:99", and
    // "a--b" gives "a".
    if ((c == U'-' || c == U'.' || c == U'/' || c == U':') && j < end) {
      std::size_t k = j;
      char32_t n = unicode::decode_utf8(text, k);
      if (k <= end && citation_char(n)) {
        i = k;
        continue;
      }
    }
    break;
  }
  return std::make_pair(text.substr(p, i - p), i);
}

void InlineParser::truncate_brackets(std::size_t size) {
  if (brackets_.size() > size) brackets_.resize(size);
  // Without the clamp, a mark left by closed brackets would also cover brackets pushed later at
  // the same depth.
  if (inactive_below_ > brackets_.size()) inactive_below_ = brackets_.size();
}

void InlineParser::literalize_bracket(std::size_t b) {
  const Delim d = std::get<Delim>(nodes_[b]);
  nodes_[b] = TextNode{d.image ? "![" : "["};
}

ast::Inlines InlineParser::resolve_taken(Nodes&& taken) {
  if (has(Ext::mark)) emphasis::resolve_mark(taken, extensions_, md());
  emphasis::process_emphasis(taken, 0, extensions_, md());
  return collapse(std::move(taken));
}

bool InlineParser::attr_block_closes(std::size_t at) {
  Lazy& z = lazy();
  // No block opens here: spare building the memo over the whole text.
  if (at >= text_.size() || text_[at] != '{') return false;
  if (!z.attr_blocks_) z.attr_blocks_ = std::make_unique<AttrBlockMemo>(text_);
  return z.attr_blocks_->closes(at);
}

// Reads adjacent blocks as one: "{.a}{.b}" gives both classes and the end of the second block.
// Each "{" is checked for a close before it is parsed, and a result without any attribute counts
// as no block, so the braces are not consumed.
std::optional<std::pair<ast::Attr, std::size_t>> InlineParser::scan_attr_block(std::size_t at) {
  if (!attr_block_closes(at)) return std::nullopt;
  auto first = attr::parse_attributes_bytes_with(text_, at, true);
  if (!first) return std::nullopt;
  ast::Attr merged = std::move(first->attr);
  std::size_t end = first->end;
  while (attr_block_closes(end)) {
    auto more = attr::parse_attributes_bytes_with(text_, end, true);
    if (!more) break;
    attr::merge(merged, more->attr);
    end = more->end;
  }
  if (merged.empty()) return std::nullopt;
  return std::make_pair(std::move(merged), end);
}

// Expects pos_ on the "]" and tries the readings of the bracket in a fixed order: footnote, inline
// target, full or collapsed reference, span, shortcut reference, citation group, and plain text
// last. The first that fits wins, so "[a]{.x}" is a span even if a is a defined label. Once an
// opening bracket is found, every outcome takes it off brackets_ exactly once.
void InlineParser::close_bracket() {
  const std::size_t close = pos_;
  ++pos_;
  if (brackets_.empty()) {
    push_here(close);
    return;
  }
  const std::size_t b = brackets_.back();
  const Delim& d = std::get<Delim>(nodes_[b]);
  const bool image = d.image;
  const std::string_view btext = text_.substr(d.pos, close - d.pos);

  // The nodes after the bracket stay in place, so a delimiter run among them can still pair with
  // one outside the brackets.
  auto literal = [&] {
    truncate_brackets(brackets_.size() - 1);
    literalize_bracket(b);
    push_here(close);
  };
  auto try_span = [&] {
    if (image || !has(Ext::bracketed_spans)) return false;
    auto a = scan_attr_block(pos_);
    if (!a) return false;
    make_span(b, std::move(a->first), a->second);
    return true;
  };

  // A link has already been finished inside this bracket, so it cannot become one itself, but a
  // span or a citation group is still possible.
  if (!bracket_active_top()) {
    if (try_span()) return;
    if (has(Ext::citations) && try_citations(b, close)) return;
    literal();
    return;
  }

  if (has(Ext::footnotes) && !context_.note_labels.empty() && try_footnote(b, close)) return;

  if (peek(pos_) == '(' && link_budget_ > 0) {
    std::optional<Destination> target;
    std::size_t reach = pos_;
    auto scanned = [&] {
      if (auto t = scan::scan_inline_target(text_, pos_, &reach))
        target = Destination{ast::Target{std::move(t->url), std::move(t->title)}, t->end, std::nullopt};
    };
    if (!md()) {
      scanned();
    } else {
      // An address in angle brackets goes to scan_inline_target in either mode; only a bare one is
      // read by markdown_destination.
      std::size_t q = pos_ + 1;
      while (q < text_.size() && (text_[q] == ' ' || text_[q] == '\t')) ++q;
      if (peek(q) == '<') scanned();
      else target = markdown_destination(pos_, reach);
    }
    // An attempt costs the bytes it looked at, at least 1, and the budget stops at 0. This keeps a
    // long series of "](" without a closing ")" from scanning the rest of the text each time.
    const std::size_t cost = reach > pos_ ? reach - pos_ : 1;
    link_budget_ = cost >= link_budget_ ? 0 : link_budget_ - cost;
    if (target) {
      finish_link(b, image, std::move(target->target), target->end, target->needs_escape);
      return;
    }
  }

  std::size_t lp = pos_;
  if (has(Ext::spaced_reference_links))
    while (lp < text_.size() && (text_[lp] == ' ' || text_[lp] == '\t' || text_[lp] == '\n')) ++lp;
  if (auto label = scan::scan_following_label(text_, lp)) {
    // A label after the bracket settles the matter: if b is undefined, "[a][b]" leaves this
    // bracket as text, and a is not tried as a shortcut reference.
    if (link_refs_.empty()) return literal();
    std::string_view raw = label->text.empty() ? btext : label->text;
    if (label->text.empty() && btext.size() > kMaxLabel) return literal();
    const LinkDef* def = find_ref(link_refs_, raw);
    if (!def || !take_link_copy(*def)) return literal();
    finish_link(b, image, def_target(*def), label->end);
    return;
  }

  if (try_span()) return;

  if (!link_refs_.empty() && btext.size() <= kMaxLabel) {
    if (const LinkDef* def = find_ref(link_refs_, btext)) {
      if (!take_link_copy(*def)) return literal();
      finish_link(b, image, def_target(*def), pos_);
      return;
    }
  }

  if (has(Ext::citations) && try_citations(b, close)) return;
  literal();
}

bool InlineParser::try_footnote(std::size_t b, std::size_t close) {
  const Delim& d = std::get<Delim>(nodes_[b]);
  const std::string_view btext = text_.substr(d.pos, close - d.pos);
  // False leaves the bracket untouched for the other readings in close_bracket; true means it has
  // been dealt with, even when it ended up as text.
  if (btext.size() < 2 || btext[0] != '^') return false;
  const std::string_view rest = btext.substr(1);
  if (rest.find_first_of("[]") != std::string_view::npos) return false;
  const std::string label = scan::normalize_label(rest);
  if (context_.note_labels.find(label) == context_.note_labels.end()) return false;
  // Copied now, since d refers into nodes_ and the resize below destroys it.
  const bool image = d.image;
  const ast::Blocks* body = nullptr;
  // Inside a note a reference gets no body, which keeps notes that refer to each other from
  // expanding without end.
  if (!context_.in_note) {
    auto it = context_.notes.find(label);
    if (it != context_.notes.end()) body = &it->second;
    if (body && context_.budgets && !context_.budgets->note_copies.take(note_size(label, *body))) {
      // Past the copy budget the reference stays as written.
      truncate_brackets(brackets_.size() - 1);
      literalize_bracket(b);
      push_here(close);
      return true;
    }
  }
  nodes_.resize(b);
  truncate_brackets(brackets_.size() - 1);
  // The "!" of "![^1]" marks no image here and stays as text before the note.
  if (image) push_text('!');
  if (context_.in_note)
    push_inline(ast::Inline::str(""));
  else
    push_inline(ast::Inline::note(body ? *body : ast::Blocks{}));
  return true;
}

std::size_t InlineParser::note_size(std::string_view label, const ast::Blocks& body) const {
  if (context_.note_sizes) {
    auto it = context_.note_sizes->find(label);
    if (it != context_.note_sizes->end()) return it->second;
  }
  return copy_size(body);
}

// Each use of a definition copies its address and title, so an address of 200 bytes with a title
// of 56 costs 256 per reference. Without budgets there is no limit.
bool InlineParser::take_link_copy(const LinkDef& def) {
  return !context_.budgets || context_.budgets->link_copies.take(def.destination.size() + def.title.size());
}

void InlineParser::finish_link(std::size_t b, bool image, ast::Target target, std::size_t end,
                               std::optional<bool> needs_escape) {
  truncate_brackets(brackets_.size() - 1);
  pos_ = end;
  ast::Attr attr;
  if (has(Ext::link_attributes) || has(Ext::attributes)) {
    if (auto a = scan_attr_block(pos_)) {
      attr = std::move(a->first);
      pos_ = a->second;
    }
  }
  if (md() && (needs_escape ? *needs_escape : core::uri::needs_escape(target.url)))
    target.url = ast::Text(scan::escape_uri(target.url.view()));
  // Must come before the resize, which drops the opening bracket and the nodes the content is made
  // from.
  ast::Inlines content = resolve_from(b + 1);
  nodes_.resize(b);
  if (image) {
    emit(ast::Inline::Image{std::move(attr), std::move(content), std::move(target)});
  } else {
    emit(ast::Inline::Link{std::move(attr), std::move(content), std::move(target)});
    // Links do not nest: in "[a [b](u)](v)" one outer bracket is left after the inner link, the
    // mark becomes 1, and the outer "(v)" is not tried. An image does not raise the mark, so a
    // link may hold an image.
    inactive_below_ = brackets_.size();
  }
}

// Uses up the nodes from the given index on, so callers must cut nodes_ back to the bracket
// afterwards.
ast::Inlines InlineParser::resolve_from(std::size_t from) {
  // Marks are paired over a list of their own.
  if (has(Ext::mark)) {
    Nodes taken(std::make_move_iterator(nodes_.begin() + static_cast<std::ptrdiff_t>(from)),
                std::make_move_iterator(nodes_.end()));
    return resolve_taken(std::move(taken));
  }
  // The usual link text is one piece of text: nothing to resolve.
  if (from + 1 == nodes_.size())
    if (const auto* t = std::get_if<TextNode>(&nodes_[from])) return text_inlines(t->view());
  if (from == nodes_.size()) return {};
  // Works in nodes_ itself but only on the tail, so runs before the bracket stay open for later
  // closers. With no run pushed there is nothing to pair.
  if (runs_pushed_) emphasis::process_emphasis(nodes_, from, extensions_, md());
  return collapse_range(nodes_, from, nodes_.size());
}

// Unlike finish_link it does not raise inactive_below_, so a bracket around a span can still
// become a link.
void InlineParser::make_span(std::size_t b, ast::Attr attr, std::size_t end) {
  truncate_brackets(brackets_.size() - 1);
  ast::Inlines content = resolve_from(b + 1);
  nodes_.resize(b);
  emit(ast::Inline::Span{std::move(attr), std::move(content)});
  pos_ = end;
}

// Reads a bare address and an optional title after "(". In "(my file "T")" the run "my" is
// followed by a blank and more text, so dest becomes "my%20" and then "my%20file"; the next blank
// precedes a quote and ends the address, and the title is T. Without a closing ")" there is no
// result.
std::optional<InlineParser::Destination> InlineParser::markdown_destination(std::size_t open_paren,
                                                                           std::size_t& reach) const {
  const std::string_view t = text_;
  std::size_t i = open_paren + 1;
  // Every exit below has examined the text up to i (or the end).
  struct Reach {
    std::size_t& out;
    const std::size_t& at;
    std::size_t size;
    ~Reach() { out = std::min(at + 1, size); }
  } record{reach, i, t.size()};
  // A line ending counts as a blank here: a destination or title written on
  // the line after "(" or after the destination is not part of the address.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (i < t.size() && blank(t[i])) ++i;
  // The destination is a piece of the text as written unless spaces in it
  // become "%20"; only then is it built up in `dest`.
  const std::size_t dest_start = i;
  std::string dest;
  bool built = false;
  auto substitute_space = [&] {
    if (!built) dest.assign(t.data() + dest_start, i - dest_start), built = true;
    dest += "%20";
  };
  auto keep = [&](std::size_t from, std::size_t to) {
    if (built) dest.append(t.data() + from, to - from);
  };
  // Per byte: bit 1 ends a run of plain destination characters, bit 2 marks
  // one a destination must be escaped for (as core::uri::needs_escape
  // decides), gathered on the way for destinations taken as written.
  static const std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> cls{};
    for (unsigned d = 0; d < 256; ++d) {
      const char ch = static_cast<char>(d);
      if (core::uri::needs_escape(std::string_view(&ch, 1))) cls[d] |= 2;
    }
    for (unsigned char d : std::string_view("() \t\n\\")) cls[d] |= 1;
    return cls;
  }();
  unsigned char escape = 0;
  std::size_t dest_end = 0;
  std::size_t depth = 0;
  std::size_t title_start = std::string_view::npos;
  std::size_t end = 0;
  for (;;) {
    if (i >= t.size()) return std::nullopt;
    const char c = t[i];
    if (c == '(') {
      keep(i, i + 1);
      escape |= kClass['('];
      // Parentheses in the address have to balance: in "(a(b)" the ")" only brings the depth back
      // to 0, and the text ends without a result.
      ++depth;
      ++i;
    } else if (c == ')') {
      if (depth == 0) {
        dest_end = i;
        end = i + 1;
        break;
      }
      keep(i, i + 1);
      escape |= kClass[')'];
      --depth;
      ++i;
    } else if (blank(c)) {
      std::size_t j = i;
      while (j < t.size() && blank(t[j])) ++j;
      if (j >= t.size()) {
        i = j;
        return std::nullopt;
      }
      // A quote opens a title only after a blank and outside nested parentheses; elsewhere it
      // belongs to the address.
      if (depth == 0 && (t[j] == '"' || t[j] == '\'')) {
        dest_end = i;
        title_start = j;
        break;
      }
      if (depth == 0 && t[j] == ')') {
        dest_end = i;
        end = j + 1;
        break;
      }
      substitute_space();
      i = j;
    } else if (c == '\\' && i + 1 < t.size() && (t[i + 1] == ' ' || t[i + 1] == '\t')) {
      substitute_space();
      i += 2;
    } else if (c == '\\' && i + 1 < t.size() && ascii_punct(t[i + 1])) {
      // Both bytes are kept, since unescaping comes last, and an escaped parenthesis leaves the
      // depth alone. The escape bits need no update: the backslash makes changes() true, so
      // needs_escape stays unset and finish_link tests the address itself.
      keep(i, i + 2);
      i += 2;
    } else {
      // A run of characters with no meaning here.
      escape |= kClass[static_cast<unsigned char>(c)];
      // Starts one past i so that a lone backslash, which has bit 1 set, is consumed here instead
      // of stalling the loop.
      std::size_t j = i + 1;
      while (j < t.size()) {
        const unsigned char cls = kClass[static_cast<unsigned char>(t[j])];
        if (cls & 1) break;
        escape |= cls;
        ++j;
      }
      keep(i, j);
      i = j;
    }
  }
  // The title is always the text between its quotes as written.
  std::string_view title;
  if (title_start != std::string_view::npos) {
    const char q = t[title_start];
    i = title_start + 1;
    for (;;) {
      if (i >= t.size()) return std::nullopt;
      const char c = t[i];
      if (c == '\\' && i + 1 < t.size() && ascii_punct(t[i + 1])) {
        i += 2;
      } else if (c == q) {
        title = t.substr(title_start + 1, i - title_start - 1);
        std::size_t j = i + 1;
        while (j < t.size() && blank(t[j])) ++j;
        // Once a title has begun there is no way back to the address: anything but blanks and a
        // ")" after its closing quote means no inline target.
        if (j >= t.size() || t[j] != ')') return std::nullopt;
        end = j + 1;
        break;
      } else {
        std::size_t j = i + 1;
        while (j < t.size() && t[j] != q && t[j] != '\\') ++j;
        i = j;
      }
    }
  }
  // Only a backslash or an ampersand can change in unescaping.
  auto changes = [](std::string_view v) {
    return !v.empty() && (std::memchr(v.data(), '\\', v.size()) || std::memchr(v.data(), '&', v.size()));
  };
  auto unescaped = [&](std::string_view v) {
    return changes(v) ? ast::Text(scan::unescape_string(v)) : ast::Text(v);
  };
  const std::string_view dest_view = built ? std::string_view(dest) : t.substr(dest_start, dest_end - dest_start);
  Destination out{ast::Target{unescaped(dest_view), unescaped(title)}, end, std::nullopt};
  // A destination taken as written was read whole above.
  if (!built && !changes(dest_view)) out.needs_escape = (escape & 2) != 0;
  return out;
}

// Entry i of the table holds the number of "@" before position i. For "a@b@" it reads 0 0 1 1 2,
// so the range from 1 to 4 gives 2 - 0 = 2. The table is built once, after which a bracket is
// checked in constant time.
std::size_t InlineParser::count_at_signs(std::size_t from, std::size_t to) {
  Lazy& z = lazy();
  if (z.at_prefix_.empty()) {
    z.at_prefix_.resize(text_.size() + 1);
    std::size_t n = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      z.at_prefix_[i] = n;
      if (text_[i] == '@') ++n;
    }
    z.at_prefix_[text_.size()] = n;
  }
  return z.at_prefix_[to] - z.at_prefix_[from];
}

// Returns true if it has moved i past a bracket, an escape or a code span; on false the caller
// must advance i itself. A backtick run whose partner does not fit before the end is skipped
// alone.
bool InlineParser::step_citation_scan(std::size_t& i, std::size_t end, std::size_t& depth) {
  const char c = text_[i];
  if (c == '[') {
    ++depth;
    ++i;
    return true;
  }
  if (c == ']') {
    if (depth > 0) --depth;
    ++i;
    return true;
  }
  if (c == '\\') {
    ++i;
    if (i < end) unicode::decode_utf8(text_, i);
    return true;
  }
  if (c == '`') {
    std::size_t n = 0;
    while (i + n < end && text_[i + n] == '`') ++n;
    const std::size_t closer = next_backtick_run(i + n, n);
    if (closer != std::string_view::npos && closer + n <= end) i = closer + n;
    else i += n;
    return true;
  }
  return false;
}

bool InlineParser::try_citations(std::size_t b, std::size_t close) {
  const Delim bracket = std::get<Delim>(nodes_[b]);
  const std::size_t start = bracket.pos;
  if (count_at_signs(start, close) == 0) return false;
  // Prefixes and suffixes are parsed anew from the text, so nested groups would read the same
  // bytes again at each level; the reservation bounds that work.
  if (!reserve_nested(close - start)) return false;

  // Pieces at ";" on bracket depth 0, outside escapes and code spans.
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  {
    std::size_t depth = 0, i = start, piece_start = start;
    while (i < close) {
      if (step_citation_scan(i, close, depth)) continue;
      if (text_[i] == ';' && depth == 0) {
        pieces.emplace_back(piece_start, i);
        piece_start = i + 1;
      }
      unicode::decode_utf8(text_, i);
    }
    pieces.emplace_back(piece_start, close);
  }
  // A blank piece, as in "[@a;]", means the whole bracket is no citation group.
  for (auto [a, z] : pieces)
    if (is_blank(text_.substr(a, z - a))) return false;

  // Counts on from the value stored with the bracket, as in-text citations read since then may
  // have advanced the counter.
  context_.citation_counter = saturating_inc(bracket.note_snapshot);

  std::vector<ast::Citation> citations;
  for (auto [a, z] : pieces) {
    std::size_t depth = 0, i = a;
    std::optional<std::pair<std::string_view, std::size_t>> key;
    std::size_t at = 0;
    while (i < z) {
      if (step_citation_scan(i, z, depth)) continue;
      if (text_[i] == '@' && depth == 0) {
        key = scan_citation_id(text_, i + 1, z);
        if (key) {
          at = i;
          break;
        }
      }
      unicode::decode_utf8(text_, i);
    }
    // One piece without a key rejects the group. nodes_ has not been touched yet, so the bracket
    // can still become text.
    if (!key) return false;
    ast::Citation cit;
    cit.id = ast::Text(key->first);
    std::size_t prefix_end = at;
    cit.mode = ast::CitationMode::NormalCitation;
    // A "-" suppresses the author only at the start of a piece or after white space: it does in
    // "see -@doe", while in "x-@doe" the dash stays in the prefix.
    if (at > a && text_[at - 1] == '-') {
      const std::size_t dash = at - 1;
      bool after_ws = dash == a;
      if (!after_ws) after_ws = is_ws_char(*chars::char_before(text_, dash));
      if (after_ws) {
        cit.mode = ast::CitationMode::SuppressAuthor;
        prefix_end = dash;
      }
    }
    cit.prefix = parse_nested(trim_white_space(text_.substr(a, prefix_end - a)), link_refs_, context_,
                              extensions_, depth_ + 1, nested_budget_);
    cit.suffix = parse_nested(trim_white_space(text_.substr(key->second, z - key->second), false, true), link_refs_,
                              context_, extensions_, depth_ + 1, nested_budget_);
    cit.hash = 0;
    citations.push_back(std::move(cit));
  }
  // Set after the loop so that the citations of a group share one number, whatever the nested
  // parses did to the counter.
  for (auto& c : citations) c.note_num = context_.citation_counter;

  // The group as written, split at white space.
  ast::Inlines content;
  {
    // "[see @a]" comes out as "[see", a space and "@a]"; a run of white space with a line ending
    // in it gives one soft break.
    std::string written = "[";
    written.append(text_.substr(start, close - start));
    written += ']';
    std::string_view w = written;
    std::size_t i = 0, word = 0;
    while (i < w.size()) {
      std::size_t j = i;
      if (!is_ws_char(unicode::decode_utf8(w, j))) {
        i = j;
        continue;
      }
      if (i > word) content.push_back(ast::Inline::str(ast::Text(w.substr(word, i - word))));
      bool newline = false;
      std::size_t k = i;
      while (k < w.size()) {
        std::size_t m = k;
        char32_t c = unicode::decode_utf8(w, m);
        if (!is_ws_char(c)) break;
        newline = newline || c == U'\n';
        k = m;
      }
      content.push_back(newline ? ast::Inline::soft_break() : ast::Inline::space());
      i = word = k;
    }
    if (word < w.size()) content.push_back(ast::Inline::str(ast::Text(w.substr(word))));
  }

  // Discards the nodes first made from the bracket's content; the cite carries its own parse of
  // the same text.
  nodes_.resize(b);
  truncate_brackets(brackets_.size() - 1);
  if (bracket.image) push_text('!');
  push_inline(ast::Inline::cite(std::move(citations), std::move(content)));
  return true;
}

bool InlineParser::try_in_text_citation() {
  // A letter or digit before the "@", as in "a@b", rules out a citation.
  if (auto before = char_before(pos_); before && is_alnum_char(*before)) return false;
  auto key = scan_citation_id(text_, pos_ + 1, text_.size());
  if (!key) return false;
  context_.citation_counter = saturating_inc(context_.citation_counter);
  ast::Citation cit;
  cit.id = ast::Text(key->first);
  cit.mode = ast::CitationMode::AuthorInText;
  cit.note_num = context_.citation_counter;
  cit.hash = 0;
  std::vector<ast::Citation> citations;
  citations.push_back(std::move(cit));
  ast::Inlines content;
  content.push_back(ast::Inline::str(ast::Text("@" + std::string(key->first))));
  push_inline(ast::Inline::cite(std::move(citations), std::move(content)));
  pos_ = key->second;
  return true;
}

std::size_t InlineParser::note_close_of(std::size_t open) {
  Lazy& z = lazy();
  if (!z.note_close_built_) {
    // A flag of its own, since a text without pairs leaves the table empty and would otherwise be
    // scanned again on each call.
    z.note_close_built_ = true;
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < text_.size();) {
      const char c = text_[i];
      if (c == '\\') {
        ++i;
        if (i < text_.size()) unicode::decode_utf8(text_, i);
        continue;
      }
      if (c == '[') {
        stack.push_back(i);
      } else if (c == ']' && !stack.empty()) {
        // Inner pairs finish first: "[a[b]]" yields 2 4 0 5, which the sort below turns into 0 5 2
        // 4.
        z.note_close_.emplace_back(stack.back());
        z.note_close_.emplace_back(i);
        stack.pop_back();
      }
      ++i;
    }
    // Pairs sorted by opening position, for bisection.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t k = 0; k + 1 < z.note_close_.size(); k += 2) pairs.emplace_back(z.note_close_[k], z.note_close_[k + 1]);
    std::sort(pairs.begin(), pairs.end());
    z.note_close_.clear();
    for (auto& [o, c] : pairs) z.note_close_.push_back(o), z.note_close_.push_back(c);
  }
  // Finds the first pair whose opening is not below the one asked for; openings sit at even
  // indices, each closing right after its opening.
  std::size_t lo = 0, hi = z.note_close_.size() / 2;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (z.note_close_[2 * mid] < open) lo = mid + 1;
    else hi = mid;
  }
  if (lo < z.note_close_.size() / 2 && z.note_close_[2 * lo] == open) return z.note_close_[2 * lo + 1];
  return std::string_view::npos;
}

bool InlineParser::try_inline_note() {
  const std::size_t open = pos_ + 1;
  const std::size_t close = note_close_of(open);
  // Also covers a "^" with no "[" after it, since the table lists only positions of brackets.
  if (close == std::string_view::npos) return false;
  if (!reserve_nested(close - open)) return false;
  // The content is parsed from the text between the brackets, one level deeper, and pos_ then
  // skips past it, so the outer list receives only the finished note.
  ast::Inlines content = parse_nested(text_.substr(open + 1, close - open - 1), link_refs_, context_, extensions_,
                                      depth_ + 1, nested_budget_);
  ast::Blocks body;
  body.push_back(ast::Block::para(std::move(content)));
  push_inline(ast::Inline::note(std::move(body)));
  pos_ = close + 1;
  return true;
}

}  // namespace velorin::readers::commonmark::inlines
