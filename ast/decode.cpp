// Document JSON decoder: a single-pass, recursive-descent reader over the
// input bytes that builds each node where it reads it (no generic JSON
// value tree). Failures unwind with an internal exception that the entry
// point turns into the one error message.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "ast/codec.hpp"
#include "ast/json_scan.hpp"
#include "ast/unicode.hpp"
#include "core/limits.hpp"

namespace velorin::ast::codec::de {
namespace {

// Bounds the recursion too: list(), fixed(), object() and the array branch of skip_value() pass
// through enter(), which compares depth_ with this, so input nesting cannot drive the call stack
// past it.
constexpr std::size_t kMaxDepth = core::limits::kJsonDepth;

// Thrown by fail_at() and caught in from_json_bytes(), so it does not leave this translation unit.
// The message already carries its byte offset.
struct Failure {
  std::string message;
};

// The c <= 0x20 test must come first: a shift of a 64-bit value by 64 or more is undefined, and a
// letter such as 'A' (0x41) would shift by 65.
inline bool is_ws(unsigned char c) {
  // One bit mask over 0x00..0x20: space, TAB, LF, CR.
  return c <= 0x20 && ((1ull << c) & ((1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r')));
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for a byte that is no hex digit; hex4() turns that into an error.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Variant lookup by exact tag bytes.
template <std::size_t N>
int lookup(const std::string_view (&names)[N], std::string_view tag) {
  // The loop reads tag[0], so an empty tag has to leave before it. Size and first byte are
  // compared ahead of memcmp because they reject most names cheaply.
  if (tag.empty()) return -1;
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view& n = names[i];
    if (n.size() == tag.size() && n[0] == tag[0] && std::memcmp(n.data(), tag.data(), n.size()) == 0)
      return static_cast<int>(i);
  }
  // Callers must test for -1 (or let it fall to a default case) before casting the index to an
  // enum.
  return -1;
}

// The position in this table is cast straight to Block::Kind, so the order must match that enum
// and the list in name(Block::Kind). Inserting a tag in the middle of one of them alone would
// decode blocks as the wrong kind.
constexpr std::string_view kBlockTags[] = {
    "Plain",      "Para",           "LineBlock", "CodeBlock", "RawBlock", "BlockQuote", "OrderedList",
    "BulletList", "DefinitionList", "Header",    "HorizontalRule", "Table", "Figure",   "Div"};
// Same rule as for blocks: the index becomes Inline::Kind by a cast, so "Str" is 0, "Emph" is 1
// and so on, in enum order.
constexpr std::string_view kInlineTags[] = {
    "Str",   "Emph", "Underline", "Strong", "Strikeout", "Superscript", "Subscript",
    "SmallCaps", "Quoted", "Cite", "Code", "Space", "SoftBreak", "LineBreak",
    "Math",  "RawInline", "Link", "Image", "Note", "Span"};
constexpr std::string_view kMetaTags[] = {"MetaMap",    "MetaList",    "MetaBool",
                                          "MetaString", "MetaInlines", "MetaBlocks"};
// This and the next five tables, up to kModeTags, are also cast by index to their enums, through
// tag_only().
constexpr std::string_view kAlignTags[] = {"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"};
constexpr std::string_view kStyleTags[] = {"DefaultStyle", "Example",    "Decimal",   "LowerRoman",
                                           "UpperRoman",   "LowerAlpha", "UpperAlpha"};
constexpr std::string_view kDelimTags[] = {"DefaultDelim", "Period", "OneParen", "TwoParens"};
constexpr std::string_view kQuoteTags[] = {"SingleQuote", "DoubleQuote"};
constexpr std::string_view kMathTags[] = {"InlineMath", "DisplayMath"};
constexpr std::string_view kModeTags[] = {"AuthorInText", "SuppressAuthor", "NormalCitation"};
// Not cast to an enum: the indices 0 and 1 are the case labels in col_width().
constexpr std::string_view kWidthTags[] = {"ColWidth", "ColWidthDefault"};

// The indices 0 to 5 are the case labels and the `seen` slots in citation(). The order also
// decides which missing field is named first.
constexpr std::string_view kCitationFields[] = {"citationId",   "citationPrefix",  "citationSuffix",
                                                "citationMode", "citationNoteNum", "citationHash"};


// Nodes of the lists being read, innermost list on top. A finished list is
// moved out into a vector of exactly its size, so node lists are allocated
// once instead of growing step by step.
struct Scratch {
  // Lists of one node type share one vector. An inner list works above the entries of the outer
  // one and shrinks the vector back before the outer list pushes its next node.
  std::vector<Block> blocks;
  std::vector<Inline> inlines;
  // The argument is a null pointer that serves only to pick the overload, so list() can reach the
  // right stack from its element type.
  std::vector<Block>& of(Block*) { return blocks; }
  std::vector<Inline>& of(Inline*) { return inlines; }
};

// A cursor over the input. Token readers skip whitespace before their token and leave pos_ just
// after it, except number() and literal(), whose callers skip first. A fault throws out of the
// whole decode, so no method returns an error and nothing has to restore pos_, depth_ or the
// scratch stacks after one.
class Reader {
 public:
  // Position and depth are parameters because tagged() starts a second Reader in the middle of the
  // same input. Both readers then report offsets from the start of the whole text and share one
  // Scratch.
  Reader(const char* s, std::size_t n, std::size_t pos, std::size_t depth, Scratch& scratch)
      : s_(s), n_(n), pos_(pos), depth_(depth), scratch_(scratch) {}

  std::size_t pos() const { return pos_; }

  [[noreturn]] void fail_at(std::string_view msg, std::size_t at) {
    std::string m;
    m.reserve(msg.size() + 32);
    m.append(msg);
    m.append(" at byte ");
    // The largest 64-bit offset has 20 digits, so to_chars cannot run out of room. It writes no
    // terminating zero, hence the length taken from the returned pointer.
    char buf[24];
    m.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, at).ptr - buf));
    throw Failure{std::move(m)};
  }
  [[noreturn]] void fail(std::string_view msg) { fail_at(msg, pos_); }
  // Yields for example "unknown variant `Foo` at byte 9". The offset is the current position,
  // which is after the name and may be after its value as well.
  [[noreturn]] void fail_named(std::string_view what, std::string_view name) {
    std::string m(what);
    m += " `";
    m.append(name);
    m += '`';
    fail(m);
  }

  // ------------------------------------------------------------ tokens

  void skip_ws() {
    while (pos_ < n_ && is_ws(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool at(char c) const { return pos_ < n_ && s_[pos_] == c; }
  // Whitespace is skipped before the test, so the reported offset is that of the unexpected byte
  // and not of the blanks before it.
  void expect(char c, std::string_view msg) {
    skip_ws();
    if (!at(c)) fail(msg);
    ++pos_;
  }
  // Tests before counting, so depth_ stays within kMaxDepth. Whoever calls this must see depth_
  // lowered again at the closer: by close_array(), by separator(), or by hand for an empty
  // container.
  void enter() {
    if (depth_ + 1 > kMaxDepth) fail("recursion limit exceeded");
    ++depth_;
  }
  void open_array() {
    enter();
    expect('[', "expected '['");
  }
  void comma() { expect(',', "expected ','"); }
  // Used by fixed() alone; lists and objects end through separator(), which lowers the depth
  // itself.
  void close_array() {
    expect(']', "expected ']'");
    --depth_;
  }
  // The separator step: true when another element follows.
  bool separator(char closer) {
    // On the closer this also ends the container and gives its depth level back, so callers must
    // not do so again. After a comma it does not look ahead: in "[1,]" it returns true and the
    // element reader then fails on the bracket.
    skip_ws();
    const char* msg = closer == ']' ? "expected ',' or ']'" : "expected ',' or '}'";
    if (pos_ >= n_) fail(msg);
    // The byte is consumed before it is judged, so an error here reports the offset one past it.
    char c = s_[pos_++];
    if (c == ',') return true;
    if (c == closer) {
      --depth_;
      return false;
    }
    fail(msg);
  }
  bool literal(std::string_view lit) {
    // pos_ never exceeds n_, so the subtraction cannot wrap. What follows the word is not looked
    // at: in "truex" the word matches, and the next separator or end check rejects the x.
    if (n_ - pos_ >= lit.size() && std::memcmp(s_ + pos_, lit.data(), lit.size()) == 0) {
      pos_ += lit.size();
      return true;
    }
    return false;
  }

  // Reads one JSON string (after whitespace). Without escapes the result is
  // a slice of the input; otherwise it is decoded into scratch. With
  // scratch null the string is only validated.
  std::string_view string(std::string* scratch) {
    // The view points into the input when there is no escape and into the buffer otherwise, so a
    // caller must keep its scratch alive and unchanged while it uses the view.
    skip_ws();
    if (!at('"')) fail("expected '\"'");
    ++pos_;
    const std::size_t start = pos_;
    const char* q = detail::find_special(s_ + pos_, s_ + n_);
    pos_ = static_cast<std::size_t>(q - s_);
    if (pos_ >= n_) fail("unterminated string");
    if (*q == '"') {
      ++pos_;
      return {s_ + start, pos_ - 1 - start};
    }
    // Without a scratch the decoded bytes go to a buffer that ends with this call; skip_value()
    // passes null and ignores the returned view.
    std::string local;
    std::string& buf = scratch ? *scratch : local;
    // Starts the buffer with the plain bytes before the first special one; assign also clears what
    // an earlier key left. For "ab\tc" the buffer holds "ab", then the TAB is added by the switch
    // and "c" by the run copy below.
    buf.assign(s_ + start, pos_ - start);
    for (;;) {
      if (pos_ >= n_) fail("unterminated string");
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return buf;
      }
      // Raw bytes below 0x20 must be written as escapes inside a JSON string, so a literal newline
      // or TAB fails here.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= n_) fail("unterminated escape");
        const char e = s_[pos_++];
        switch (e) {
          case '"': buf += '"'; break;
          case '\\': buf += '\\'; break;
          case '/': buf += '/'; break;
          case 'b': buf += '\b'; break;
          case 'f': buf += '\f'; break;
          case 'n': buf += '\n'; break;
          case 'r': buf += '\r'; break;
          case 't': buf += '\t'; break;
          case 'u': unicode_escape(buf); break;
          default: fail("invalid escape");
        }
        continue;
      }
      // Copies the plain run up to the next quote, backslash or control byte in one append. The
      // next turn of the loop handles that byte or reports the end of the input.
      const char* r = detail::find_special(s_ + pos_, s_ + n_);
      buf.append(s_ + pos_, static_cast<std::size_t>(r - (s_ + pos_)));
      pos_ = static_cast<std::size_t>(r - s_);
    }
  }

  // Takes exactly four hex digits, so the result is at most 0xFFFF. The offset of a failure is
  // that of the first bad digit.
  unsigned hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= n_) fail("unterminated unicode escape");
      int h = hex_value(s_[pos_]);
      if (h < 0) fail("invalid unicode escape");
      ++pos_;
      v = v * 16 + static_cast<unsigned>(h);
    }
    return v;
  }

  // Entered with pos_ just after the 'u'. Code points above 0xFFFF come as two escapes, a high
  // half followed at once by a low half; either half alone is refused, because a lone surrogate
  // has no valid UTF-8 form.
  void unicode_escape(std::string& buf) {
    unsigned u = hex4();
    char32_t c = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (!(n_ - pos_ >= 2 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u')) fail("unpaired surrogate in escape");
      pos_ += 2;
      unsigned lo = hex4();
      if (lo < 0xDC00 || lo > 0xDFFF) fail("unpaired surrogate in escape");
      c = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      fail("unpaired surrogate in escape");
    }
    unicode::append_utf8(buf, c);
  }

  Text text() {
    std::string scratch;
    std::string_view v = string(&scratch);
    return Text(v);
  }

  // A member name or tag; may point into scratch.
  std::string_view key(std::string& scratch) { return string(&scratch); }

  // One number token (no whitespace skipped); sets *fraction when it has a
  // fraction or an exponent.
  std::string_view number(bool* fraction) {
    // Checks the JSON number grammar itself, so the conversions that follow can rely on at least
    // one digit and on no stray characters. A leading '+' or a bare '.' gives "expected value".
    const std::size_t start = pos_;
    *fraction = false;
    if (at('-')) ++pos_;
    if (pos_ >= n_ || !is_digit(s_[pos_])) fail("expected value");
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails.
    if (s_[pos_] == '0') {
      ++pos_;
      if (pos_ < n_ && is_digit(s_[pos_])) fail("invalid number");
    } else {
      while (pos_ < n_ && is_digit(s_[pos_])) ++pos_;
    }
    if (at('.')) {
      ++pos_;
      if (pos_ >= n_ || !is_digit(s_[pos_])) fail("invalid number");
      while (pos_ < n_ && is_digit(s_[pos_])) ++pos_;
      *fraction = true;
    }
    if (at('e') || at('E')) {
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      if (pos_ >= n_ || !is_digit(s_[pos_])) fail("invalid number");
      while (pos_ < n_ && is_digit(s_[pos_])) ++pos_;
      *fraction = true;
    }
    return {s_ + start, pos_ - start};
  }

  // Magnitude of an integer token's digits, saturated above 2^40.
  static std::uint64_t magnitude(std::string_view digits) {
    // v is at most 2^40 before each step, so v * 10 + 9 cannot overflow 64 bits. The early return
    // gives a value that is not exact but lies above the limits i32() and u32() compare with,
    // which is all they need for a very long number.
    std::uint64_t v = 0;
    for (char c : digits) {
      v = v * 10 + static_cast<unsigned>(c - '0');
      if (v > (1ull << 40)) return v;
    }
    return v;
  }

  // A fraction or exponent is refused by its form and not by its value, so "1.0" and "1e3" both
  // fail here.
  std::int32_t i32() {
    skip_ws();
    bool frac;
    std::string_view t = number(&frac);
    if (frac) fail("expected an integer");
    const bool neg = t[0] == '-';
    std::uint64_t m = magnitude(neg ? t.substr(1) : t);
    // The negative range is one longer: -2147483648 passes with magnitude 2147483648, while the
    // same digits without the sign fail. The negation is done in 64 bits because that magnitude
    // does not fit an int32.
    if (neg ? m > 2147483648ull : m > 2147483647ull) fail("integer out of range for i32");
    return neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(m)) : static_cast<std::int32_t>(m);
  }

  std::uint32_t u32() {
    skip_ws();
    bool frac;
    std::string_view t = number(&frac);
    if (frac) fail("expected an integer");
    // The sign is tested first, as magnitude() accepts digits only. This refuses "-0" too.
    if (t[0] == '-' || magnitude(t) > 4294967295ull) fail("integer out of range for u32");
    return static_cast<std::uint32_t>(magnitude(t));
  }

  double f64() {
    skip_ws();
    bool frac;
    std::string_view t = number(&frac);
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars leaves v unchanged when the value is out of range, so the token is parsed again.
    // strtod needs a terminated string, which a slice of the input is not, hence the copy. "1e400"
    // becomes infinity and "1e-400" zero.
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow gives infinity, underflow zero (strtod does both).
      std::string z(t);
      v = std::strtod(z.c_str(), nullptr);
    }
    return v;
  }

  // Passes over one value without building anything, yet still checks its syntax, string escapes
  // and depth. A malformed value in an ignored member therefore fails the decode. It stops right
  // after the value, which tagged() relies on to mark the end of deferred content.
  void skip_value() {
    skip_ws();
    if (pos_ >= n_) fail("expected value");
    const char c = s_[pos_];
    switch (c) {
      case '"':
        string(nullptr);
        return;
      case 't':
      case 'f':
      case 'n':
        if (!literal("true") && !literal("false") && !literal("null")) fail("invalid literal");
        return;
      case '[':
        enter();
        ++pos_;
        skip_ws();
        if (at(']')) {
          ++pos_;
          --depth_;
          return;
        }
        do skip_value();
        while (separator(']'));
        return;
      case '{':
        // The null argument lets an empty object pass; object() does the depth counting for this
        // branch.
        object(nullptr, [&](std::string_view) { skip_value(); });
        return;
      default:
        if (c == '-' || is_digit(c)) {
          bool frac;
          number(&frac);
          return;
        }
        fail("expected value");
    }
  }

  // --------------------------------------------------------- structure

  template <class T, class F>
  void list(std::vector<T>& out, F&& element) {
    // Appends to out without clearing it. The closing bracket is consumed by separator() or by the
    // empty-list branch, so there is no close_array() here.
    open_array();
    skip_ws();
    if (at(']')) {
      ++pos_;
      --depth_;
      return;
    }
    // Node lists nest, which is why they use the shared stack. Take a quote holding [Para, Div
    // [Para, Para]]: the outer base is 0 and the first Para sits at 0; the inner list has base 1,
    // fills 1 and 2, moves both out and shrinks the stack to 1; the Div then lands at 1.
    if constexpr (std::is_same_v<T, Block> || std::is_same_v<T, Inline>) {
      std::vector<T>& stack = scratch_.of(static_cast<T*>(nullptr));
      // An index is kept instead of an iterator because pushes by inner lists may move the
      // vector's storage.
      const std::size_t base = stack.size();
      // On failure the pending nodes stay behind; the whole decode ends.
      do stack.push_back(element());
      while (separator(']'));
      out.reserve(out.size() + (stack.size() - base));
      for (std::size_t i = base; i < stack.size(); ++i) out.push_back(std::move(stack[i]));
      // Drops the moved-from nodes so that the enclosing list finds the stack as it left it.
      stack.resize(base);
    } else {
      do out.push_back(element());
      while (separator(']'));
    }
  }

  // Accepts both {"t":"Space"} and {"t":"Space","c":null}; other content is an error.
  void content_free(bool present) {
    if (!present) return;
    skip_ws();
    if (!literal("null")) fail("expected a content-free tagged value");
  }
  void require_present(bool present) {
    if (!present) fail("missing field `c`");
  }

  // An object: on(name) reads the value of each member (the scanner stands
  // past the colon). An empty object fails with `if_empty` unless it is
  // null.
  template <class F>
  void object(const char* if_empty, F&& on) {
    // Duplicate names are not noticed here; callbacks that care keep their own flags.
    enter();
    expect('{', "expected '{'");
    skip_ws();
    if (at('}')) {
      ++pos_;
      --depth_;
      if (if_empty) fail(if_empty);
      return;
    }
    // One buffer serves the member names of this object in turn, so the name given to `on` holds
    // only until the next key is read. Nested objects have a buffer of their own and do not
    // disturb it.
    std::string name_buf;
    do {
      std::string_view name = key(name_buf);
      expect(':', "expected ':'");
      on(name);
    } while (separator('}'));
  }

  // The value of a "t" member.
  void tag_member(std::string_view& tag, bool& have_tag, std::string& buf) {
    // The duplicate test comes before the read, since reading a second tag could overwrite the
    // buffer that the first tag's view points into.
    if (have_tag) fail("duplicate field `t`");
    tag = key(buf);
    have_tag = true;
  }

  // A tagged object {"t": tag, "c": content}; read calls the content
  // reader of the type with (tag, present).
  template <class Node>
  Node tagged(Node (Reader::*read)(std::string_view, bool)) {
    // With the tag first, content is built as it is met. With content first, its type is still
    // unknown, so its byte range is noted and read a second time once the object has ended.
    // tag_buf lives for the whole call because tag may point into it.
    std::string tag_buf;
    std::string_view tag;
    bool have_tag = false, have_c = false;
    std::optional<Node> built;
    std::size_t defer_start = 0, defer_end = 0;
    object("missing field `t`", [&](std::string_view name) {
      if (name == "t") {
        tag_member(tag, have_tag, tag_buf);
      } else if (name == "c") {
        if (have_c) fail("duplicate field `c`");
        have_c = true;
        if (have_tag) {
          built.emplace((this->*read)(tag, true));
        } else {
          // Whitespace goes first so that defer_start is the value's first byte. In
          // {"c":[],"t":"Para"} the range is bytes 5 to 7.
          skip_ws();
          defer_start = pos_;
          skip_value();
          defer_end = pos_;
        }
      } else {
        skip_value();
      }
    });
    // Reached with members present but no tag; object() has already refused "{}" with the same
    // message.
    if (!have_tag) fail("missing field `t`");
    if (built) return std::move(*built);
    // No content at all: the reader for the type decides whether that is allowed, through
    // content_free() or require_present().
    if (!have_c) return (this->*read)(tag, false);
    // depth_ is already back to the level outside this object, but the nesting limit still holds
    // for the content: skip_value() checked it one level deeper on the first pass.
    Reader deferred(s_, n_, defer_start, depth_, scratch_);
    Node node = (deferred.*read)(tag, true);
    // The typed read has to consume exactly the range that skip_value() measured.
    if (deferred.pos_ != defer_end) fail("trailing content in tagged value");
    return node;
  }

  // An object whose only member that counts is "t"; returns the variant
  // index in names.
  template <std::size_t N>
  int tag_only(const std::string_view (&names)[N]) {
    // A "c" member is skipped like other extras, so {"t":"Period","c":1} is accepted. The tag is
    // looked up once the object is complete, so a syntax fault later in the object is reported
    // ahead of an unknown variant.
    std::string tag_buf;
    std::string_view tag;
    bool have_tag = false;
    object("missing field `t`", [&](std::string_view name) {
      if (name == "t") tag_member(tag, have_tag, tag_buf);
      else skip_value();
    });
    if (!have_tag) fail("missing field `t`");
    int k = lookup(names, tag);
    if (k < 0) fail_named("unknown variant", tag);
    return k;
  }

  // -------------------------------------------------------------- nodes

  // A fixed array: each part reads one element, in order.
  template <class First, class... Rest>
  void fixed(First&& first, Rest&&... rest) {
    // The folded calls run left to right, with a comma demanded before each part after the first.
    // Too few elements give "expected ','" and too many give "expected ']'".
    open_array();
    first();
    ((comma(), rest()), ...);
    close_array();
  }

  void blocks(Blocks& out) {
    list(out, [&] { return tagged(&Reader::block); });
  }
  void inlines(Inlines& out) {
    list(out, [&] { return tagged(&Reader::inline_); });
  }
  // Turns a reader that fills an out parameter into one that returns a value, the form list()
  // wants for its elements.
  template <class T>
  T read(void (Reader::*reader)(T&)) {
    T x;
    (this->*reader)(x);
    return x;
  }
  void block_lists(std::vector<Blocks>& out) {
    list(out, [&] { return read(&Reader::blocks); });
  }

  // The form is [id, [class, ...], [[key, value], ...]]. All three parts must be present even when
  // empty: ["",[],[]].
  void attr(Attr& a) {
    fixed([&] { a.identifier = text(); },
          [&] { list(a.classes, [&] { return text(); }); },
          [&] {
            list(a.attributes, [&] {
              std::pair<Text, Text> kv;
              fixed([&] { kv.first = text(); }, [&] { kv.second = text(); });
              return kv;
            });
          });
  }

  void caption(Caption& c) {
    fixed(
        [&] {
          // null leaves the short caption unset, while [] sets it to an empty list; the two stay
          // distinct in the document. literal() does not skip whitespace, so that is done here.
          skip_ws();
          if (!literal("null")) inlines(c.short_caption.emplace());
        },
        [&] { blocks(c.long_caption); });
  }

  void sparse_attr(SparseBox<Attr>& out) {
    Attr a;
    attr(a);
    out = std::move(a);
  }
  // A node's attributes, boxed or sparse.
  void attr_into(Box<Attr>& out) { attr(*out); }
  // The two overloads let attr_text(), attr_list() and link() serve payloads whichever box holds
  // their attributes.
  void attr_into(SparseBox<Attr>& out) { sparse_attr(out); }

  // A row is [attr, cells] and a cell is [attr, alignment, row span, column span, blocks]. Spans
  // are checked against the i32 range and not against the shape of the table.
  void rows(std::vector<Row>& out) {
    list(out, [&] {
      Row r;
      fixed([&] { sparse_attr(r.attr); },
            [&] {
              list(r.cells, [&] {
                Cell c;
                fixed([&] { sparse_attr(c.attr); }, [&] { c.alignment = static_cast<Alignment>(tag_only(kAlignTags)); },
                      [&] { c.row_span = i32(); }, [&] { c.col_span = i32(); }, [&] { blocks(c.content); });
                return c;
              });
            });
      return r;
    });
  }

  void head_or_foot(Attr& a, std::vector<Row>& rs) {
    fixed([&] { attr(a); }, [&] { rows(rs); });
  }

  // Has the (tag, present) signature that tagged() calls. It reads {"t":"ColWidth","c":0.5} or
  // {"t":"ColWidthDefault"}.
  ColWidth col_width(std::string_view tag, bool present) {
    switch (lookup(kWidthTags, tag)) {
      case 0:
        require_present(present);
        return ColWidth::fraction(f64());
      case 1:
        content_free(present);
        return ColWidth::default_width();
      default:
        fail_named("unknown variant", tag);
    }
  }

  // Six elements in fixed order: attributes, caption, column specs, head, bodies, foot. Each body
  // has four: attributes, number of row head columns, head rows and body rows.
  void table(Table& t) {
    fixed([&] { attr(t.attr); }, [&] { caption(t.caption); },
          [&] {
            list(t.colspecs, [&] {
              ColSpec cs;
              fixed([&] { cs.alignment = static_cast<Alignment>(tag_only(kAlignTags)); },
                    [&] { cs.width = tagged(&Reader::col_width); });
              return cs;
            });
          },
          [&] { head_or_foot(t.head.attr, t.head.rows); },
          [&] {
            list(t.bodies, [&] {
              TableBody b;
              fixed([&] { attr(b.attr); }, [&] { b.row_head_columns = i32(); }, [&] { rows(b.head); },
                    [&] { rows(b.body); });
              return b;
            });
          },
          [&] { head_or_foot(t.foot.attr, t.foot.rows); });
  }

  // The [attr, text] content of CodeBlock and Code.
  template <class P>
  P attr_text() {
    P p;
    fixed([&] { attr_into(p.attr); }, [&] { p.text = text(); });
    return p;
  }
  // The [format, text] content of RawBlock and RawInline.
  template <class P>
  P raw() {
    P p;
    fixed([&] { p.format = text(); }, [&] { p.text = text(); });
    return p;
  }
  // The [attr, list] content of Div and Span.
  template <class P, class L>
  P attr_list(void (Reader::*items)(L&)) {
    P p;
    fixed([&] { attr_into(p.attr); }, [&] { (this->*items)(p.content); });
    return p;
  }
  // Content that is one list: Plain, Para, BlockQuote, the wrappers, Note,
  // MetaInlines, MetaBlocks.
  template <class P, class L>
  P one_list(void (Reader::*items)(L&)) {
    P p;
    (this->*items)(p.content);
    return p;
  }

  Block block(std::string_view tag, bool present) {
    using K = Block::Kind;
    const int k = lookup(kBlockTags, tag);
    if (k < 0) fail_named("unknown variant", tag);
    // The one block kind that may lack content, so it is handled before require_present() is
    // applied to the others.
    if (static_cast<K>(k) == K::HorizontalRule) {
      content_free(present);
      return Block::horizontal_rule();
    }
    require_present(present);
    switch (static_cast<K>(k)) {
      case K::Plain: return one_list<Block::Plain>(&Reader::inlines);
      case K::Para: return one_list<Block::Para>(&Reader::inlines);
      case K::LineBlock: {
        Block::LineBlock l;
        list(l.lines, [&] { return read(&Reader::inlines); });
        return l;
      }
      case K::CodeBlock: return attr_text<Block::CodeBlock>();
      case K::RawBlock: return raw<Block::RawBlock>();
      case K::BlockQuote: return one_list<Block::BlockQuote>(&Reader::blocks);
      // The content is [[start, style, delimiter], items], where each item is a list of blocks.
      case K::OrderedList: {
        Block::OrderedList l;
        fixed(
            [&] {
              fixed([&] { l.attrs.start = i32(); },
                    [&] { l.attrs.style = static_cast<ListNumberStyle>(tag_only(kStyleTags)); },
                    [&] { l.attrs.delim = static_cast<ListNumberDelim>(tag_only(kDelimTags)); });
            },
            [&] { block_lists(l.items); });
        return l;
      }
      case K::BulletList: {
        Block::BulletList l;
        block_lists(l.items);
        return l;
      }
      // Each item is a pair [term, definitions]: the term is a list of inlines, and each
      // definition is itself a list of blocks.
      case K::DefinitionList: {
        Block::DefinitionList l;
        list(l.items, [&] {
          DefinitionItem it;
          fixed([&] { inlines(it.term); }, [&] { block_lists(it.definitions); });
          return it;
        });
        return l;
      }
      case K::Header: {
        Block::Header h;
        fixed([&] { h.level = i32(); }, [&] { attr(*h.attr); }, [&] { inlines(h.content); });
        return h;
      }
      case K::Table: {
        Block::Table t;
        table(*t.table);
        return t;
      }
      case K::Figure: {
        Block::Figure f;
        fixed([&] { attr(*f.attr); }, [&] { caption(*f.caption); }, [&] { blocks(f.content); });
        return f;
      }
      case K::Div: return attr_list<Block::Div>(&Reader::blocks);
      case K::HorizontalRule:
        break;
    }
    return Block::horizontal_rule();
  }

  // Stricter than tagged objects: each of the six members must occur exactly once, in whatever
  // order, and an unknown name is an error.
  Citation citation() {
    Citation c;
    bool seen[6] = {};
    object("missing field `citationId`", [&](std::string_view name) {
      const int f = lookup(kCitationFields, name);
      switch (f) {
        case 0: {
          Text id = text();
          // The value of a repeated member is still read, so a fault inside it is reported before
          // the duplicate itself, which the check after the switch raises.
          if (!seen[0]) c.id = std::move(id);
          break;
        }
        case 1:
        case 2: {
          Inlines xs;
          inlines(xs);
          if (!seen[f]) (f == 1 ? c.prefix : c.suffix) = std::move(xs);
          break;
        }
        case 3: {
          auto m = static_cast<CitationMode>(tag_only(kModeTags));
          if (!seen[3]) c.mode = m;
          break;
        }
        case 4:
        case 5: {
          std::int32_t v = i32();
          if (!seen[f]) (f == 4 ? c.note_num : c.hash) = v;
          break;
        }
        default:
          fail_named("unknown field", name);
      }
      if (seen[f]) fail_named("duplicate field", kCitationFields[f]);
      seen[f] = true;
    });
    // Goes in table order, so with several fields missing the first in kCitationFields is named.
    // That agrees with the citationId message given for an empty object.
    for (int f = 0; f < 6; ++f)
      if (!seen[f]) fail_named("missing field", kCitationFields[f]);
    return c;
  }

  // Link and Image: [attr, inlines, target].
  template <class P>
  P link() {
    // The target is a nested pair, giving [attr, inlines, [url, title]].
    P p;
    fixed([&] { attr_into(p.attr); }, [&] { inlines(p.content); },
          [&] { fixed([&] { p.target->url = text(); }, [&] { p.target->title = text(); }); });
    return p;
  }

  Inline inline_(std::string_view tag, bool present) {
    using K = Inline::Kind;
    const int k = lookup(kInlineTags, tag);
    if (k < 0) fail_named("unknown variant", tag);
    // Two passes over the kind: the three that carry no content return here, so one
    // require_present() can cover the remaining seventeen.
    switch (static_cast<K>(k)) {
      case K::Space:
        content_free(present);
        return Inline::space();
      case K::SoftBreak:
        content_free(present);
        return Inline::soft_break();
      case K::LineBreak:
        content_free(present);
        return Inline::line_break();
      default:
        break;
    }
    require_present(present);
    switch (static_cast<K>(k)) {
      case K::Str: return Inline(Inline::Str{text()});
      case K::Emph: return one_list<Inline::Emph>(&Reader::inlines);
      case K::Underline: return one_list<Inline::Underline>(&Reader::inlines);
      case K::Strong: return one_list<Inline::Strong>(&Reader::inlines);
      case K::Strikeout: return one_list<Inline::Strikeout>(&Reader::inlines);
      case K::Superscript: return one_list<Inline::Superscript>(&Reader::inlines);
      case K::Subscript: return one_list<Inline::Subscript>(&Reader::inlines);
      case K::SmallCaps: return one_list<Inline::SmallCaps>(&Reader::inlines);
      case K::Quoted: {
        Inline::Quoted q;
        fixed([&] { q.type = static_cast<QuoteType>(tag_only(kQuoteTags)); }, [&] { inlines(q.content); });
        return q;
      }
      case K::Cite: {
        Inline::Cite c;
        fixed([&] { list(c.citations, [&] { return citation(); }); }, [&] { inlines(c.content); });
        return c;
      }
      case K::Code: return attr_text<Inline::Code>();
      case K::Math: {
        Inline::Math m;
        fixed([&] { m.type = static_cast<MathType>(tag_only(kMathTags)); }, [&] { m.text = text(); });
        return m;
      }
      case K::RawInline: return raw<Inline::RawInline>();
      case K::Link: return link<Inline::Link>();
      case K::Image: return link<Inline::Image>();
      case K::Note: return one_list<Inline::Note>(&Reader::blocks);
      case K::Span: return attr_list<Inline::Span>(&Reader::inlines);
      default:
        break;
    }
    return Inline::space();
  }

  void meta_map(MetaMap& out) {
    // A repeated key is no error, unlike a repeated member elsewhere: MetaMap keeps the value
    // inserted last. The name stays valid while the value is read, because nested readers use
    // their own buffers. An empty map is allowed.
    object(nullptr, [&](std::string_view name) { out.insert(Text(name), tagged(&Reader::meta)); });
  }

  MetaValue meta(std::string_view tag, bool present) {
    using K = MetaValue::Kind;
    const int k = lookup(kMetaTags, tag);
    if (k < 0) fail_named("unknown variant", tag);
    require_present(present);
    switch (static_cast<K>(k)) {
      case K::MetaMap: {
        MetaValue::MetaMap m;
        meta_map(m.map);
        return m;
      }
      case K::MetaList: {
        MetaValue::MetaList l;
        list(l.items, [&] { return tagged(&Reader::meta); });
        return l;
      }
      // fail() does not return, so this case cannot run on into MetaString.
      case K::MetaBool:
        skip_ws();
        if (literal("true")) return MetaValue::boolean(true);
        if (literal("false")) return MetaValue::boolean(false);
        fail("expected a boolean");
      case K::MetaString:
        return MetaValue::string(text());
      case K::MetaInlines: return one_list<MetaValue::MetaInlines>(&Reader::inlines);
      case K::MetaBlocks: return one_list<MetaValue::MetaBlocks>(&Reader::blocks);
    }
    return MetaValue();
  }

  // Does not go through object() or enter(): the Reader was started at depth 1, which already
  // counts this outermost object.
  void document(Document& d) {
    expect('{', "expected '{'");
    skip_ws();
    bool have_version = false, have_meta = false, have_blocks = false;
    if (at('}')) {
      ++pos_;
      --depth_;
    } else {
      std::string name_buf;
      do {
        std::string_view name = key(name_buf);
        expect(':', "expected ':'");
        if (name == "verodu-api-version") {
          if (have_version) fail("duplicate field `verodu-api-version`");
          have_version = true;
          // list() appends, so numbers that a fresh Document may hold have to be removed first.
          d.api_version.numbers.clear();
          list(d.api_version.numbers, [&] { return u32(); });
        } else if (name == "meta") {
          if (have_meta) fail("duplicate field `meta`");
          have_meta = true;
          meta_map(d.meta);
        } else if (name == "blocks") {
          if (have_blocks) fail("duplicate field `blocks`");
          have_blocks = true;
          blocks(d.blocks);
        } else {
          fail_named("unknown field", name);
        }
      } while (separator('}'));
    }
    // `meta` may be absent; the other two may not. The version is tested first, so "{}" reports it
    // as missing at byte 2.
    if (!have_version) fail("missing field `verodu-api-version`");
    if (!have_blocks) fail("missing field `blocks`");
    // Whitespace after the document, such as a final newline, is accepted; a second value or stray
    // text is not.
    skip_ws();
    if (pos_ < n_) fail("trailing characters");
  }

 private:
  // The input is borrowed and must outlive the Reader. It need not end in a zero byte, so reads
  // are bounded by n_.
  const char* s_;
  std::size_t n_;
  std::size_t pos_;
  // Number of arrays and objects open at pos_, the document object included.
  std::size_t depth_;
  Scratch& scratch_;
};

// The UTF-8 check's description, or empty when the input is valid. ASCII
// runs are skipped in words; only the non-ASCII runs go to the validator.
std::string utf8_problem(std::string_view in) {
  const char* b = in.data();
  const char* e = b + in.size();
  const char* p = b;
  for (;;) {
    p = detail::find_non_ascii(p, e);
    if (p == e) return {};
    // In UTF-8 the bytes of a multi-byte character are all 0x80 or above, so a run of such bytes
    // can be checked on its own without splitting a character.
    const char* q = p;
    while (q < e && static_cast<unsigned char>(*q) >= 0x80) ++q;
    std::size_t bad = 0;
    std::string_view run(p, static_cast<std::size_t>(q - p));
    std::size_t ok = unicode::valid_utf8_prefix(run, &bad);
    if (ok < run.size()) {
      // `ok` counts from the start of the run; adding the run's position gives an index into the
      // whole input.
      const std::size_t at = static_cast<std::size_t>(p - b) + ok;
      // A sequence is incomplete only if the input itself ends inside it. For bytes 41 E2 82 the
      // message is "incomplete ... from index 1"; with 42 after them the missing byte can no
      // longer come, so it becomes an invalid sequence of 2 bytes from index 1.
      if (bad == 0 && q < e) bad = run.size() - ok;  // cut short by an ASCII byte
      if (bad == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(at);
      return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " + std::to_string(at);
    }
    p = q;
  }
}

}  // namespace

// The encoding is checked over the whole input first, so the Reader can copy string bytes as they
// are. An encoding fault is therefore reported even when a JSON fault comes earlier in the text.
Decoded from_json_bytes(std::string_view input) {
  Decoded r;
  std::string bad = utf8_problem(input);
  if (!bad.empty()) {
    r.error.message = "invalid UTF-8: " + bad;
    return r;
  }
  try {
    Document d;
    // Owned outside the Reader, so nodes left on the stacks by a failure are freed as the
    // exception unwinds.
    Scratch scratch;
    Reader(input.data(), input.size(), 0, 1, scratch).document(d);
    // Reached only when document() has returned, so a failed decode yields no partly filled
    // document. Just Failure is caught below; other exceptions, such as running out of memory, go
    // on to the caller.
    r.document.emplace(std::move(d));
  } catch (Failure& f) {
    r.error.message = std::move(f.message);
  }
  return r;
}

}  // namespace velorin::ast::codec::de

namespace velorin::ast::codec {
Decoded from_json(std::string_view input) { return de::from_json_bytes(input); }
}  // namespace velorin::ast::codec
