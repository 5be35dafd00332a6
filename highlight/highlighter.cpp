// The tokenizer: runs a grammar's contexts over the lines of a code block.
#include "highlight/highlighter.hpp"

// Must come before pcre2.h, which picks its 8-bit functions from it. Code units are then bytes, so
// the offsets PCRE2 reports can be used directly as offsets into the line.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "highlight/registry.hpp"
#include "highlight/tokenizer.hpp"

#include <algorithm>
#include <map>

namespace velorin::highlight {

namespace {

// Upper bound on steps per line. Steps may switch contexts without taking text, so the length of
// the line alone would not bound the loop in tokenize_line.
constexpr std::size_t kStepLimit = core::limits::kHighlightStepsPerLine;
// An include at this depth matches nothing. This ends the recursion when contexts include each
// other.
constexpr int kIncludeDepthLimit = core::limits::kHighlightIncludeDepth;
// From this include depth on, a context that failed at a position is not
// tried again there at the same depth within the same step.
constexpr int kIncludeMemoDepth = 4;
// Caps the matching work of one pcre2_match call. Going over it yields a negative code, which
// match_regex treats like any other failure to match.
constexpr std::uint32_t kMatchLimit = core::limits::kHighlightMatchSteps;
// A pattern first sees this many bytes of the rest of the line; one that
// reads to their end sees twice as many, and so on. The bytes shown past
// the first window are charged to the line, which may spend
// kScanPerByte times its length plus kScanAllowance: past that the rest of
// the line is one plain token, so a line costs time in proportion to its
// length whatever its patterns do.
constexpr std::size_t kFirstWindow = core::limits::kHighlightFirstWindow;
constexpr std::size_t kScanPerByte = core::limits::kHighlightScanPerByte;
constexpr std::size_t kScanAllowance = core::limits::kHighlightScanAllowance;

inline bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool is_alnum_unicode(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  return velorin::unicode::is_alphabetic(c) || velorin::unicode::is_numeric(c);
}

inline bool is_space_char(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13);
  return velorin::unicode::is_white_space(c);
}

// Sequence length as told by the lead byte alone. A stray continuation byte or invalid lead counts
// as 1, so loops still advance. The result can reach past the end of a truncated string, so
// callers check the sum against the size.
inline std::size_t utf8_len(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// Decodes at i without advancing; ASCII fast path.
inline char32_t peek(std::string_view s, std::size_t i, std::size_t* len = nullptr) {
  // Reads s[i] unchecked, so i must be below s.size(). char_after is the variant that accepts the
  // end of the line.
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    if (len) *len = 1;
    return b;
  }
  std::size_t j = i;
  char32_t c = velorin::unicode::decode_utf8(s, j);
  if (len) *len = j - i;
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Compiled patterns

struct CompiledRegex {
  // Both pointers are owned here and freed by the destructor, so the struct is shared through
  // shared_ptr and must not be copied by value. Each match with this pattern overwrites
  // match_data, so offsets have to be read before the pattern runs again.
  pcre2_code* code = nullptr;
  pcre2_match_data* match_data = nullptr;
  std::uint32_t capture_count = 0;
  ~CompiledRegex() {
    if (match_data) pcre2_match_data_free(match_data);
    if (code) pcre2_code_free(code);
  }
};

// Compiles a pattern so that it can match only at the start of the text it is given. Returns null
// when the pattern does not compile or match data cannot be allocated; callers cache that null so
// a bad pattern is not compiled again.
std::shared_ptr<CompiledRegex> build_regex(const RegexKey& key) {
  std::string source;
  source.reserve(key.pattern.size() + 16);
  if (key.insensitive) source += "(?i)";
  // (?U) swaps the greediness of quantifiers: a plain * becomes lazy and *? becomes greedy.
  if (key.minimal) source += "(?U)";
  // The group keeps alternatives under the anchor. For "a|b" the source is "\A(?:a|b)"; without
  // the group, "\Aa|b" could find a "b" further along the line.
  source += "\\A(?:";
  source += key.pattern;
  source += ")";
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
  if (!code) return nullptr;
  // Falls back to the interpreter.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
  // Partial-hard code is requested from the JIT as well as complete code because scan uses both
  // modes. From here on r owns the code, so the early return below frees it through the
  // destructor.
  auto r = std::make_shared<CompiledRegex>();
  r->code = code;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &r->capture_count);
  r->match_data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (!r->match_data) return nullptr;
  return r;
}

// ---------------------------------------------------------------------------
// Keyword sets

void KeywordSet::index() {
  // Records the range of byte lengths and the first bytes, which contains uses to reject words
  // without hashing. Words must not be empty because w[0] is read; collect_words skips empty
  // items. Call this after the last word is inserted, or contains will reject words that are
  // present.
  for (const std::string& w : words) {
    min_len = std::min(min_len, w.size());
    max_len = std::max(max_len, w.size());
    first.insert(static_cast<unsigned char>(w[0]));
  }
}

// Looks a word up, cheapest tests first. For case-insensitive sets the stored words are already
// lower-cased, so only the argument needs folding.
bool KeywordSet::contains(std::string_view word) const {
  if (word.empty()) return false;
  unsigned char b = static_cast<unsigned char>(word[0]);
  // A non-ASCII first byte in a case-insensitive set skips this filter, since lower-casing may
  // change that byte.
  if (case_sensitive || b < 0x80) {
    // Lower-casing keeps ASCII lengths and maps an ASCII first byte simply.
    unsigned char key = !case_sensitive && b >= 'A' && b <= 'Z' ? b + 32 : b;
    if (!first.contains(key)) return false;
    bool ascii = true;
    for (unsigned char c : word) ascii = ascii && c < 0x80;
    // Lengths are compared only for all-ASCII words. Lower-casing other characters can change
    // their byte count, so the stored length need not equal the length of the word in the text.
    if (ascii && (word.size() < min_len || word.size() > max_len)) return false;
  }
  if (case_sensitive) return words.find(word) != words.end();
  // A word of ASCII without capitals is its own lower-case form, so the lookup can use the view
  // directly and avoid building a string.
  bool plain = true;
  for (unsigned char b : word)
    if (b >= 0x80 || (b >= 'A' && b <= 'Z')) {
      plain = false;
      break;
    }
  if (plain) return words.find(word) != words.end();
  return words.find(velorin::unicode::to_lower(word)) != words.end();
}

// ---------------------------------------------------------------------------
// Helpers

namespace helpers {

bool is_word_char(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c) || c == '_';
  return velorin::unicode::is_alphabetic(c) || velorin::unicode::is_numeric(c);
}

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

// Returns the byte length of an optional minus and at least one digit. "-12px" gives 3, and "-"
// alone gives nothing because i never moves past d.
std::optional<std::size_t> match_decimal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  std::size_t d = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  if (i == d) return std::nullopt;
  return i;
}

// Needs a leading zero and at least one octal digit after it: "017" gives 3, while "0" and "08"
// give nothing and are left to match_decimal in an Int rule.
std::optional<std::size_t> match_octal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size() || t[i] != '0') return std::nullopt;
  ++i;
  std::size_t d = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '7') ++i;
  if (i == d) return std::nullopt;
  return i;
}

std::optional<std::size_t> match_hex(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i + 1 >= t.size() || t[i] != '0' || (t[i + 1] != 'x' && t[i + 1] != 'X')) return std::nullopt;
  i += 2;
  std::size_t d = i;
  while (i < t.size() && is_hex(t[i])) ++i;
  if (i == d) return std::nullopt;
  return i;
}

// Returns the length of a floating-point literal, or nothing when the text is only an integer. It
// collects which parts are present first and judges the combination at the end.
std::optional<std::size_t> match_float(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t int_start = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  bool int_digits = i > int_start;
  bool point = false;
  bool frac_digits = false;
  if (i < t.size() && t[i] == '.') {
    point = true;
    ++i;
    std::size_t f = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    frac_digits = i > f;
  }
  bool exponent = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    // The exponent is scanned with a separate index and accepted only if digits follow. In "1.5em"
    // the "e" is left alone and the length stays 3.
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '-' || t[j] == '+')) ++j;
    std::size_t e = j;
    while (j < t.size() && is_digit(t[j])) ++j;
    if (j > e) {
      exponent = true;
      i = j;
    }
  }
  // A second point rejects the whole match, so "1.2.3" does not yield "1.2" as a float.
  if (i < t.size() && t[i] == '.') return std::nullopt;
  // With integer digits, "1.5", "1." and "1e5" pass, but "1" has neither point nor exponent and
  // "1.e5" has an exponent after a bare point, so both fail. Without integer digits only a point
  // followed by digits passes, as in ".5".
  bool ok = int_digits ? ((point && frac_digits) || (point && !exponent) || (!point && exponent))
                       : (point && frac_digits);
  if (!ok) return std::nullopt;
  return i;
}

// Matches one backslash escape and returns its byte length. "\0" takes all octal digits that
// follow, so "\012" gives 4; "\x" needs at least one hex digit; the rest must be one of the listed
// single characters, so "\1" fails.
std::optional<std::size_t> match_c_string_char(std::string_view t) {
  if (t.size() < 2 || t[0] != '\\') return std::nullopt;
  char c = t[1];
  if (c == '0') {
    std::size_t i = 2;
    while (i < t.size() && t[i] >= '0' && t[i] <= '7') ++i;
    return i;
  }
  if (c == 'x' || c == 'X') {
    std::size_t i = 2;
    while (i < t.size() && is_hex(t[i])) ++i;
    if (i == 2) return std::nullopt;
    return i;
  }
  static constexpr std::string_view kSimple = "abefnrtv\"'?\\";
  if (kSimple.find(c) != std::string_view::npos) return 2;
  return std::nullopt;
}

// Matches a quoted character, both quotes included: 'a' gives 3 and '\n' gives 4. An empty pair of
// quotes, an unknown escape and a missing closing quote all fail.
std::optional<std::size_t> match_c_char(std::string_view t) {
  if (t.empty() || t[0] != '\'') return std::nullopt;
  std::size_t i = 1;
  if (auto n = match_c_string_char(t.substr(1))) {
    i += *n;
  } else {
    if (i >= t.size() || t[i] == '\'' || t[i] == '\\') return std::nullopt;
    // May step past the end when the text is cut inside a character; the bounds check below covers
    // that.
    i += utf8_len(static_cast<unsigned char>(t[i]));
  }
  if (i >= t.size() || t[i] != '\'') return std::nullopt;
  return i + 1;
}

// Replaces %0 to %9 with captures, where %0 is the whole match. Only one digit is read, so "%12"
// is capture 1 followed by "2". A capture that does not exist becomes empty text.
std::string substitute(std::string_view pattern, const std::vector<std::string>& captures,
                       bool escape_regex) {
  static constexpr std::string_view kMeta = "\\^$.|?*+()[]{}";
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
      std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '0');
      if (n < captures.size()) {
        for (char x : captures[n]) {
          // Captured text going into a regular expression must match literally. A captured "a.b"
          // is inserted as "a\.b"; unescaped, its point would match any character. StringDetect
          // passes false because its text is compared as is.
          if (escape_regex && kMeta.find(x) != std::string_view::npos) out += '\\';
          out += x;
        }
      }
      i += 2;
      continue;
    }
    out += c;  // a '%' before another character is copied; that character is read next
    ++i;
  }
  return out;
}

}  // namespace helpers

// ---------------------------------------------------------------------------
// The highlighter

struct Highlighter::Impl {
  std::unique_ptr<Registry> registry;
  // Holds dynamic patterns under their text after substitution, including null entries for
  // patterns that failed to compile. Static patterns are cached on their rule instead.
  std::map<RegexKey, std::shared_ptr<CompiledRegex>> regex_cache;
  // Keyed by grammar name, then list name. The transparent comparator lets lookups use a
  // string_view without building a string.
  std::map<std::string, std::map<std::string, std::shared_ptr<const KeywordSet>, std::less<>>, std::less<>>
      keyword_cache;
  pcre2_match_context* match_context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  // One match context and one JIT stack serve every pattern of this highlighter. If the context
  // cannot be created it stays null and PCRE2 runs with its own limits; if only the JIT stack
  // fails, matching goes on without the larger stack.
  explicit Impl(std::unique_ptr<Registry> r) : registry(std::move(r)) {
    match_context = pcre2_match_context_create(nullptr);
    if (match_context) {
      pcre2_set_match_limit(match_context, kMatchLimit);
      jit_stack = pcre2_jit_stack_create(64 * 1024, 4 * 1024 * 1024, nullptr);
      if (jit_stack) pcre2_jit_stack_assign(match_context, nullptr, jit_stack);
    }
  }
  ~Impl() {
    // The stack is assigned to the match context, so both live as long as this object and are
    // released together.
    if (jit_stack) pcre2_jit_stack_free(jit_stack);
    if (match_context) pcre2_match_context_free(match_context);
  }

  std::shared_ptr<CompiledRegex> compiled_regex(const RegexKey& key) {
    if (auto it = regex_cache.find(key); it != regex_cache.end()) return it->second;
    auto r = build_regex(key);
    regex_cache.emplace(key, r);
    return r;
  }

  void collect_words(const Grammar& h, std::string_view list, bool case_sensitive,
                     std::unordered_set<std::string, StringHash, std::equal_to<>>& words,
                     std::set<std::pair<std::string, std::string>>& visited) {
    // The visited pair stops lists that include each other, directly or across languages, from
    // recursing forever. It also keeps a list reached by two routes from being collected twice.
    if (!visited.emplace(h.name, std::string(list)).second) return;
    if (auto it = h.lists.find(std::string(list)); it != h.lists.end()) {
      for (const std::string& item : it->second) {
        if (item.empty()) continue;
        // Folding follows the setting of the grammar that asked first, which is passed down
        // unchanged, so words from an included language obey the rules of the including one.
        words.insert(case_sensitive ? item : velorin::unicode::to_lower(item));
      }
    }
    for (const KeywordInclude& inc : h.keyword_includes) {
      if (inc.list != list) continue;
      // An include within the same grammar recurses directly and skips the registry. A language
      // the registry cannot resolve adds no words.
      if (inc.target_language == h.name) {
        collect_words(h, inc.target_list, case_sensitive, words, visited);
      } else if (GrammarPtr other = registry->resolve_reference(inc.target_language)) {
        collect_words(*other, inc.target_list, case_sensitive, words, visited);
      }
    }
  }

  // Builds the set on first use and caches it. A list that is not defined anywhere yields an empty
  // set, which is cached as well and matches nothing.
  std::shared_ptr<const KeywordSet> keyword_set(const Grammar& g, std::string_view list) {
    if (auto gi = keyword_cache.find(g.name); gi != keyword_cache.end())
      if (auto li = gi->second.find(list); li != gi->second.end()) return li->second;
    auto set = std::make_shared<KeywordSet>();
    set->case_sensitive = g.keywords.case_sensitive;
    std::set<std::pair<std::string, std::string>> visited;
    collect_words(g, list, g.keywords.case_sensitive, set->words, visited);
    // Must follow collect_words, since the length range and first bytes are taken from the
    // finished word set.
    set->index();
    keyword_cache[g.name][std::string(list)] = set;
    return set;
  }
};

namespace {

// One entry of the context stack. The captures belong to the entry, so dynamic rules see them
// again when contexts pushed above are popped. Equality compares the grammar by address and
// includes the captures, which cycle detection needs because dynamic rules depend on them.
struct Frame {
  const Grammar* grammar;
  int context;
  std::vector<std::string> captures;
  bool operator==(const Frame&) const = default;
};

struct Span {
  std::size_t start;
  std::size_t end;
  TokenKind kind;
};

// Matched means a rule decided the step without producing text, as look-ahead rules do; the search
// still stops there. Token means the result carries a span.
enum class Outcome { NoMatch, Matched, Token };

struct Result {
  Outcome outcome = Outcome::NoMatch;
  Span token{0, 0, TokenKind::Normal};
};

// Bytes advance pos_ and characters advance column_. The two differ outside ASCII: "é" in UTF-8 is
// 2 bytes and 1 character.
struct Length {
  std::size_t bytes;
  std::size_t chars;
};

// Holds the state that passes from line to line, so one instance must be fed the lines of a block
// in order. A step tries the rules of the top context; a match may add a span and switch contexts,
// and otherwise the context falls through or takes default text.
class Tokenizer {
 public:
  Tokenizer(Highlighter::Impl& hl, const Grammar& g) : hl_(hl), serial_(hl.registry->serial()) {
    // Context 0 is the start context. This bottom frame is never popped, so stack_.back() is valid
    // throughout.
    stack_.push_back(Frame{&g, 0, {}});
  }

  TokenLine tokenize_line(std::string_view line) {
    line_ = line;
    // Positions restart at 0 on each line, so the remembered keyword scan must be dropped or it
    // would describe the previous line's word.
    word_pos_ = SIZE_MAX;
    pos_ = 0;
    prev_ = U'\n';
    spans_.clear();
    const Frame& top = stack_.back();
    // Covers a grammar without contexts, where index 0 is out of range. The line becomes plain
    // text and the stack stays as it is.
    if (top.context < 0 || static_cast<std::size_t>(top.context) >= top.grammar->contexts.size()) {
      TokenLine out;
      if (!line.empty()) out.push_back(Token{std::string(line), TokenKind::Normal});
      return out;
    }
    // Both values are taken out of the frame before any switch, because a push may reallocate the
    // stack and leave top dangling. The line-begin and empty-line switches below therefore both
    // come from the context that was on top when the line started.
    const Grammar* begin_grammar = top.grammar;
    const Context& begin_ctx = begin_grammar->contexts[top.context];
    bool continued = continuation_;
    if (continuation_) {
      // The flag covers only the next line. On a continued line column_ and first_non_space_ keep
      // their values, so column rules go on counting from the earlier line while pos_ restarts at
      // 0.
      continuation_ = false;
    } else {
      column_ = 0;
      first_non_space_ = compute_first_non_space(line);
    }
    // An empty line after a continuation does not run the line-begin switch, but the empty-line
    // switch below still applies.
    if (!(line.empty() && continued))
      apply_switch(begin_ctx.line_begin_context, *begin_grammar, begin_ctx.line_begin_target);
    if (line.empty() && begin_ctx.line_empty_context)
      apply_switch(*begin_ctx.line_empty_context, *begin_grammar, begin_ctx.line_empty_target);

    stall_pos_ = SIZE_MAX;
    scan_left_ = kScanPerByte * line_.size() + kScanAllowance;
    scan_spent_ = false;
    for (std::size_t step = 1; pos_ < line_.size(); ++step) {
      // Position and mutation count are noted so the code after run_step can tell whether the step
      // changed anything. A step that changed neither would repeat identically.
      std::size_t step_pos = pos_;
      std::uint64_t step_mutations = mutations_;
      run_step();
      if (pos_ >= line_.size()) break;
      // Set by scan when the reading budget ran out. The check comes after the step, so a match
      // found by a later rule in the same step is kept and only the remaining text becomes plain.
      if (scan_spent_) {
        spans_.push_back({pos_, line_.size(), TokenKind::Normal});
        pos_ = line_.size();
        break;
      }
      // Steps that take no text from a state they have been in before repeat
      // themselves until the step limit. Skip to the state the limit would
      // find (a whole number of periods on) and end the line as it would.
      bool stuck = pos_ == step_pos && mutations_ == step_mutations;
      if (!stuck && step < kStepLimit) {
        if (std::size_t period = watch_for_cycle()) {
          // With a limit of 100, a period of 7 found at step 40 leaves 60 steps. Since 60 % 7 is
          // 4, four more steps reach the state that step 100 would have had.
          for (std::size_t r = (kStepLimit - step) % period; r > 0; --r) run_step();
          stuck = true;
        }
      }
      // The rest of the line takes the kind of the context now on top. The stack is kept, so the
      // next line starts from there.
      if (step == kStepLimit || stuck) {
        const Frame& t = stack_.back();
        TokenKind k = TokenKind::Normal;
        if (t.context >= 0 && static_cast<std::size_t>(t.context) < t.grammar->contexts.size())
          k = t.grammar->contexts[t.context].attribute_kind;
        spans_.push_back({pos_, line_.size(), k});
        pos_ = line_.size();
        break;
      }
    }

    // A continued line skips the line-end switches and stays in its context. Otherwise they chain:
    // after a pop, the context uncovered applies its own line-end switch, until one stays. The
    // limit bounds chains that keep pushing.
    if (!continuation_) {
      std::size_t limit = stack_.size() + 1;
      for (std::size_t n = 0; n < limit; ++n) {
        const Frame& t = stack_.back();
        if (t.context < 0 || static_cast<std::size_t>(t.context) >= t.grammar->contexts.size()) break;
        const Context& c = t.grammar->contexts[t.context];
        if (c.line_end_context.is_stay()) break;
        const Grammar* g = t.grammar;
        int idx = t.context;
        apply_switch(c.line_end_context, *g, c.line_end_target);
        // The switch left the same context on top, for example a pop on the bottom frame.
        // Repeating it would not lead further.
        if (stack_.back().grammar == g && stack_.back().context == idx) break;
      }
    }
    return normalize();
  }

 private:
  // One step of the line loop at the current position.
  void run_step() {
    // Remembered include failures hold only within a step, because the stack or captures may
    // differ in the next one.
    if (!failed_includes_.empty()) failed_includes_.clear();
    const Frame& f = stack_.back();
    // g and ctx refer to the grammar and not to the stack entry, so they stay valid when a match
    // pushes or pops frames. f must not be used after first_match.
    const Grammar& g = *f.grammar;
    if (f.context < 0 || static_cast<std::size_t>(f.context) >= g.contexts.size()) {
      spans_.push_back({pos_, line_.size(), TokenKind::Normal});
      pos_ = line_.size();
      return;
    }
    const Context& ctx = g.contexts[f.context];
    Result res = first_match(g, ctx, 0);
    if (res.outcome == Outcome::Token) spans_.push_back(res.token);
    if (res.outcome != Outcome::NoMatch) return;
    // Falling through takes no text. Without a switch of its own the context pops once; on the
    // bottom frame that changes nothing, and the line loop then sees the step as stuck and ends
    // the line.
    if (ctx.fallthrough) {
      static const ContextSwitch kPop{1, std::nullopt};
      apply_switch(ctx.fallthrough_context.is_stay() ? kPop : ctx.fallthrough_context, g, ctx.fallthrough_target);
    } else {
      default_token(ctx.attribute_kind);
    }
  }

  // Cycle detection (Brent) over the tokenizer state while the position
  // stands still; starts after a run of such steps, so normal lines never
  // pay for it. Returns the period once a state repeats, else 0.
  std::size_t watch_for_cycle() {
    // Any advance restarts the count, so only an unbroken run of steps at one position reaches the
    // snapshot stage.
    if (pos_ != stall_pos_) {
      stall_pos_ = pos_;
      stall_steps_ = 0;
      return 0;
    }
    if (++stall_steps_ < kStallSteps) return 0;
    if (stall_steps_ == kStallSteps) {
      take_snapshot();
      power_ = 1;
      lambda_ = 0;
      return 0;
    }
    ++lambda_;
    if (snapshot_stack_ == stack_ && snapshot_pending_ == pending_ && snapshot_continuation_ == continuation_ &&
        snapshot_column_ == column_ && snapshot_prev_ == prev_)
      return lambda_;
    // The gap between snapshots doubles until it covers the period. With a period of 3, snapshots
    // are replaced after 1 and then 2 steps, and the third is met again after 3 steps, which is
    // the value returned.
    if (lambda_ == power_) {
      take_snapshot();
      power_ *= 2;
      lambda_ = 0;
    }
    return 0;
  }

  void take_snapshot() {
    snapshot_stack_ = stack_;
    snapshot_pending_ = pending_;
    snapshot_continuation_ = continuation_;
    snapshot_column_ = column_;
    snapshot_prev_ = prev_;
  }

  // Counts characters, not bytes, because try_rule compares the result with column_. A line that
  // is empty or all white space gives nothing, so first-non-space rules cannot match on it.
  static std::optional<std::uint64_t> compute_first_non_space(std::string_view line) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t len;
      char32_t c = peek(line, i, &len);
      if (!is_space_char(c)) return n;
      ++n;
      i += len;
    }
    return std::nullopt;
  }

  // Turns spans into tokens, dropping empty ones and joining neighbours of equal kind. The pieces
  // default_token emits one by one thus come out as a single token.
  TokenLine normalize() {
    TokenLine out;
    for (const Span& s : spans_) {
      if (s.end <= s.start) continue;
      if (!out.empty() && out.back().kind == s.kind) {
        out.back().text.append(line_.substr(s.start, s.end - s.start));
      } else {
        out.push_back(Token{std::string(line_.substr(s.start, s.end - s.start)), s.kind});
      }
    }
    return out;
  }

  void consume(std::size_t bytes, std::size_t chars) {
    // Finds the last character consumed by stepping back over UTF-8 continuation bytes. The
    // boundary and delimiter tests of the next rules read it through prev_, so pos_, column_ and
    // prev_ must move together here.
    if (bytes > 0) {
      std::size_t last = pos_ + bytes - 1;
      while (last > pos_ && (static_cast<unsigned char>(line_[last]) & 0xC0) == 0x80) --last;
      prev_ = peek(line_, last);
    }
    pos_ += bytes;
    column_ += chars;
  }

  // Takes text that no rule matched: a run of spaces, a whole word if it starts with an ASCII
  // letter or digit, or else one character. It always advances, and rules are not tried inside
  // such a word. pos_ must be inside the line.
  void default_token(TokenKind kind) {
    std::size_t start = pos_;
    std::size_t end = pos_;
    std::size_t chars = 0;
    std::size_t len;
    char32_t c = peek(line_, pos_, &len);
    if (c == ' ') {
      while (end < line_.size() && line_[end] == ' ') {
        ++end;
        ++chars;
      }
    } else if (is_ascii_alnum(c)) {
      end += len;
      chars = 1;
      while (end < line_.size()) {
        std::size_t l;
        char32_t d = peek(line_, end, &l);
        if (!is_alnum_unicode(d)) break;
        end += l;
        ++chars;
      }
    } else {
      end += len;
      chars = 1;
    }
    consume(end - start, chars);
    spans_.push_back({start, end, kind});
  }

  // --- context switches ---------------------------------------------------

  std::optional<std::pair<const Grammar*, int>> resolve_target(const ContextTarget& t, const Grammar& g,
                                                               ResolvedTarget& cache) {
    // The cache lives in the grammar and is stamped with the registry serial, so another registry
    // resolves again. A failure is cached too, as a null grammar, and is not looked up a second
    // time.
    if (cache.owner != serial_) {
      cache.owner = serial_;
      cache.grammar = nullptr;
      cache.index = -1;
      if (!t.foreign) {
        int i = g.find_context(t.name);
        if (i >= 0) {
          cache.grammar = &g;
          cache.index = i;
        }
      } else if (GrammarPtr other = hl_.registry->resolve_reference(t.language)) {
        // A foreign target without a named context means the start context of that language.
        int i = t.context ? other->find_context(*t.context) : 0;
        if (i >= 0) {
          // Only a raw pointer is kept, so this relies on the registry holding on to the grammar
          // after the local pointer is gone.
          cache.grammar = other.get();
          cache.index = i;
        }
      }
    }
    if (!cache.grammar) return std::nullopt;
    return std::make_pair(cache.grammar, cache.index);
  }

  void apply_switch(const ContextSwitch& sw, const Grammar& g, ResolvedTarget& cache) {
    // Pops first, then pushes. Surplus pops are ignored: five pops on a stack of three leave the
    // bottom frame.
    for (std::uint32_t i = 0; i < sw.pops && stack_.size() >= 2; ++i) {
      stack_.pop_back();
      ++mutations_;
    }
    if (!sw.target) return;
    // A target that does not resolve is skipped, but the pops already made stand.
    if (auto r = resolve_target(*sw.target, g, cache)) {
      stack_.push_back(Frame{r->first, r->second, {}});
      ++mutations_;
    }
  }

  // --- rules --------------------------------------------------------------

  static inline void ensure_first_bytes(const Rule& r, const Grammar& g) {
    if (__builtin_expect(!r.first_bytes_ready, 0)) {
      r.first_bytes_cache = first_bytes_of(r, g.keywords);
      r.first_bytes_ready = true;
    }
  }

  // The bytes at which some rule of the context (includes followed) can
  // start. Skipping a context's rules at other bytes changes nothing: each
  // would fail its own first-byte test before doing anything.
  const FirstBytes& context_bytes(const Grammar& g, const Context& c) {
    if (c.rule_bytes_owner != serial_) {
      FirstBytes set;
      std::vector<const Context*> visited;
      add_context_bytes(g, c, set, visited);
      c.rule_bytes = set;
      c.rule_bytes_owner = serial_;
    }
    return c.rule_bytes;
  }

  void add_context_bytes(const Grammar& g, const Context& c, FirstBytes& set,
                         std::vector<const Context*>& visited) {
    // Includes may form a loop, so each context is entered once. Include depth is not limited here
    // as it is in include_rules; the set may be too large, which costs a failed try, but it must
    // not be too small or matches would be lost.
    for (const Context* v : visited)
      if (v == &c) return;
    visited.push_back(&c);
    for (const Rule& r : c.rules) {
      if (r.kind != RuleKind::IncludeRules) {
        ensure_first_bytes(r, g);
        set.add(r.first_bytes_cache);
        continue;
      }
      auto t = resolve_target(r.target, g, r.include_target);
      if (t && t->second >= 0 && static_cast<std::size_t>(t->second) < t->first->contexts.size())
        add_context_bytes(*t->first, t->first->contexts[t->second], set, visited);
    }
  }

  // The checks that reject most rules, kept inline in the rule loops.
  inline Result try_rule(const Rule& r, const Grammar& g, TokenKind context_kind, int depth) {
    // These checks come before match_rule because that clears the pending captures; a rule
    // rejected here leaves no trace.
    if (r.column && column_ != *r.column) return {};
    if (r.first_non_space && (!first_non_space_ || *first_non_space_ != column_)) return {};
    if (r.kind == RuleKind::IncludeRules) return include_rules(r, g, context_kind, depth);
    // At the end of the line there is no byte to test. Child rules get here when their parent
    // consumed the rest of the line, and a regular expression can still match there.
    if (pos_ < line_.size()) {
      ensure_first_bytes(r, g);
      if (!r.first_bytes_cache.contains(static_cast<unsigned char>(line_[pos_]))) return {};
    }
    return match_rule(r, g, context_kind, depth);
  }

  Result match_rule(const Rule& r, const Grammar& g, TokenKind context_kind, int depth) {
    if (!pending_.empty()) {
      pending_.clear();
      ++mutations_;
    }
    std::optional<Length> m = match(r, g);
    if (!m) return {};
    // An empty match counts only for look-ahead rules, since other rules must take text.
    if (m->bytes == 0 && !r.look_ahead) return {};

    std::size_t start = pos_;
    std::uint64_t saved_column = column_;
    char32_t saved_prev = prev_;
    // Moves past the match first, so child rules are tried on the text after it.
    consume(m->bytes, m->chars);
    std::size_t end = pos_;
    for (const Rule& child : r.children) {
      Result cr = try_rule(child, g, context_kind, depth);
      if (cr.outcome == Outcome::NoMatch) continue;
      // The first child that matches decides. Its text is joined to the parent's span and takes
      // the parent's kind; the child's own kind is dropped.
      if (cr.outcome == Outcome::Token) end = cr.token.end;
      break;
    }
    TokenKind kind = r.attribute ? r.attribute_kind : context_kind;
    Result res;
    if (r.look_ahead) {
      // A look-ahead rule gives its text back by restoring position, column and previous
      // character. Its context switch below still happens, so the new context reads the same text
      // again.
      pos_ = start;
      column_ = saved_column;
      prev_ = saved_prev;
      res.outcome = Outcome::Matched;
    } else if (end == start) {
      res.outcome = Outcome::Matched;
    } else {
      res.outcome = Outcome::Token;
      res.token = Span{start, end, kind};
    }
    // The switch comes before the captures are stored, so they land on the frame now on top. A
    // rule that captures a closing word and pushes a context thereby lets that context's dynamic
    // rules use it as %1. If the rule stays, its captures replace those of the current frame.
    apply_switch(r.context, g, r.switch_target);
    if (!pending_.empty()) {
      stack_.back().captures = std::move(pending_);
      pending_.clear();
      ++mutations_;
    }
    return res;
  }

  Result include_rules(const Rule& r, const Grammar& g, TokenKind context_kind, int depth) {
    if (depth >= kIncludeDepthLimit) return {};
    auto target = resolve_target(r.target, g, r.include_target);
    if (!target) return {};
    const Grammar& h = *target->first;
    if (target->second < 0 || static_cast<std::size_t>(target->second) >= h.contexts.size()) return {};
    const Context& ctx = h.contexts[target->second];
    const int d = depth + 1;
    // A context that includes itself more than once would be retried
    // exponentially often before the depth limit. Trying a context changes
    // nothing but the pending captures unless it matches, and within one
    // step everything else it reads is fixed by the position, so a failure
    // is replayed instead of recomputed.
    std::vector<std::string> before;
    if (d >= kIncludeMemoDepth) {
      for (const FailedInclude& e : failed_includes_) {
        // Depth is part of the key because it decides how many further includes are allowed. The
        // pending captures are compared since they are the one thing a failed try can change.
        if (e.context != &ctx || e.depth != d || e.pos != pos_ || e.before != pending_) continue;
        if (pending_ != e.after) {
          pending_ = e.after;
          ++mutations_;
        }
        return {};
      }
      // Copied before the try, because first_match may clear or replace the pending captures.
      before = pending_;
    }
    Result res = first_match(h, ctx, d);
    if (d >= kIncludeMemoDepth && res.outcome == Outcome::NoMatch)
      failed_includes_.push_back({&ctx, d, pos_, std::move(before), pending_});
    // The included context's own kind has already been applied to rules without an attribute. Only
    // a token still Normal after that takes the kind of the including context.
    if (r.include_attrib && res.outcome == Outcome::Token && res.token.kind == TokenKind::Normal)
      res.token.kind = context_kind;
    return res;
  }

  // Tries the context's rules in order; the first match decides. Inside the
  // line only the rules whose first-byte set holds the current byte are
  // tried: the others would fail that test without any effect.
  Result first_match(const Grammar& g, const Context& ctx, int depth) {
    if (pos_ < line_.size()) {
      if (const std::uint64_t* masks = rule_masks(g, ctx)) {
        std::uint64_t m = masks[static_cast<unsigned char>(line_[pos_])];
        while (m) {
          // The lowest set bit is the earliest rule and the next line clears it, so rule order is
          // kept. A mask of binary 1010 tries rule 1 and then rule 3.
          const Rule& r = ctx.rules[static_cast<std::size_t>(__builtin_ctzll(m))];
          m &= m - 1;
          Result res = try_rule(r, g, ctx.attribute_kind, depth);
          if (res.outcome != Outcome::NoMatch) return res;
        }
        return {};
      }
      // Contexts with more than 64 rules have no masks and use the union of first bytes as a
      // single test for the whole context.
      if (!context_bytes(g, ctx).contains(static_cast<unsigned char>(line_[pos_]))) return {};
    }
    for (const Rule& r : ctx.rules) {
      Result res = try_rule(r, g, ctx.attribute_kind, depth);
      if (res.outcome != Outcome::NoMatch) return res;
    }
    return {};
  }

  // Per byte value, the rules of a context (up to 64) that may start there.
  const std::uint64_t* rule_masks(const Grammar& g, const Context& c) {
    if (c.rules.size() > 64) return nullptr;
    if (c.rule_masks_owner != serial_) {
      c.rule_masks.assign(256, 0);
      for (std::size_t i = 0; i < c.rules.size(); ++i) {
        const Rule& r = c.rules[i];
        FirstBytes fb;
        if (r.kind == RuleKind::IncludeRules) {
          auto t = resolve_target(r.target, g, r.include_target);
          // An include that does not resolve leaves its byte set empty, so its bit is set for no
          // byte and the rule is never tried inside a line.
          if (t && t->second >= 0 && static_cast<std::size_t>(t->second) < t->first->contexts.size())
            fb = context_bytes(*t->first, t->first->contexts[t->second]);
        } else {
          ensure_first_bytes(r, g);
          fb = r.first_bytes_cache;
        }
        for (unsigned b = 0; b < 256; ++b)
          if (fb.contains(static_cast<unsigned char>(b))) c.rule_masks[b] |= std::uint64_t{1} << i;
      }
      // The stamp is written last, once every rule has been entered into the table.
      c.rule_masks_owner = serial_;
    }
    return c.rule_masks.data();
  }

  const std::vector<std::string>& top_captures() const { return stack_.back().captures; }

  std::optional<char32_t> dynamic_char(char32_t c) const {
    // In a dynamic rule a digit stands for the first character of that capture: '1' becomes 'E'
    // when capture 1 is "END". Other characters stand for themselves. A missing or empty capture
    // makes the rule fail.
    if (c < '0' || c > '9') return c;
    const auto& caps = top_captures();
    std::size_t n = c - '0';
    if (n >= caps.size() || caps[n].empty()) return std::nullopt;
    return peek(caps[n], 0);
  }

  char32_t char_after(std::size_t at) const { return at < line_.size() ? peek(line_, at) : U'\n'; }

  std::optional<Length> match_literal(std::string_view t, bool insensitive) const {
    // An empty text would match anywhere without taking anything. Refusing it also lets WordDetect
    // subtract 1 from the length.
    if (t.empty()) return std::nullopt;
    std::string_view rest = line_.substr(pos_);
    if (!insensitive) {
      if (!rest.starts_with(t)) return std::nullopt;
      return Length{t.size(), velorin::unicode::count_chars(t)};
    }
    // The same number of characters is taken from the line and compared after folding. Bytes
    // cannot be counted instead, as upper and lower case may differ in length.
    std::size_t want = velorin::unicode::count_chars(t);
    std::size_t i = 0, n = 0;
    bool ascii = true;
    while (n < want && i < rest.size()) {
      ascii = ascii && static_cast<unsigned char>(rest[i]) < 0x80;
      i += utf8_len(static_cast<unsigned char>(rest[i]));
      ++n;
    }
    if (n < want) return std::nullopt;
    // The last character of the line may be cut short, in which case its lead byte promises more
    // bytes than there are.
    if (i > rest.size()) return std::nullopt;
    std::string_view prefix = rest.substr(0, i);
    bool t_ascii = true;
    for (unsigned char b : t) t_ascii = t_ascii && b < 0x80;
    // When both sides are ASCII, one character is one byte, so i equals t.size() and t[k] stays in
    // range.
    if (ascii && t_ascii) {
      for (std::size_t k = 0; k < i; ++k) {
        char a = prefix[k], b = t[k];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return std::nullopt;
      }
      return Length{i, n};
    }
    if (velorin::unicode::to_lower(prefix) != velorin::unicode::to_lower(t)) return std::nullopt;
    return Length{i, n};
  }

  std::optional<Length> match_number(RuleKind kind) const {
    // Tests the character before the position as well, so a number is not started in the middle of
    // a word such as "a1".
    if (!helpers::is_word_boundary(prev_, char_after(pos_))) return std::nullopt;
    std::string_view rest = line_.substr(pos_);
    std::optional<std::size_t> n;
    switch (kind) {
      case RuleKind::Int:
        // Hexadecimal has to be tried before decimal: on "0x1F" match_decimal would stop after the
        // "0" and return 1.
        n = helpers::match_hex(rest);
        if (!n) n = helpers::match_octal(rest);
        if (!n) n = helpers::match_decimal(rest);
        break;
      case RuleKind::Float: n = helpers::match_float(rest); break;
      case RuleKind::HlCOct: n = helpers::match_octal(rest); break;
      default: n = helpers::match_hex(rest); break;
    }
    if (!n) return std::nullopt;
    return Length{*n, *n};  // ASCII only
  }

  // Matches at the start of `rest`, showing the pattern a growing window of
  // it while the pattern reads to the window's end (a partial match).
  int scan(const CompiledRegex& re, std::string_view rest) {
    std::size_t window = kFirstWindow;
    for (;;) {
      if (window >= rest.size())
        return pcre2_match(re.code, reinterpret_cast<PCRE2_SPTR>(rest.data()), rest.size(), 0, 0, re.match_data,
                           hl_.match_context);
      // Cut at a character boundary.
      while (window < rest.size() && (static_cast<unsigned char>(rest[window]) & 0xC0) == 0x80) ++window;
      // With the hard partial option PCRE2 reports a partial match as soon as it needs to look
      // past the window. Any other result did not depend on the cut and is final.
      int rc = pcre2_match(re.code, reinterpret_cast<PCRE2_SPTR>(rest.data()), window, 0, PCRE2_PARTIAL_HARD,
                           re.match_data, hl_.match_context);
      if (rc != PCRE2_ERROR_PARTIAL) return rc;
      window *= 2;
      // Each enlargement is charged in full, not just the added bytes, because the pattern starts
      // over from the beginning. If the first window were 64, the next try would cost 128, or the
      // rest of the line if that is shorter.
      const std::size_t charge = std::min(window, rest.size());
      if (charge > scan_left_) {
        scan_spent_ = true;
        return PCRE2_ERROR_NOMATCH;
      }
      scan_left_ -= charge;
    }
  }

  std::optional<Length> match_regex(const Rule& r) {
    // The pattern sees only the text from the current position, so for it every start follows a
    // non-word character. Testing the real previous character keeps "\bfor" from matching inside
    // "xfor".
    if (r.text.starts_with("\\b") && !helpers::is_word_boundary(prev_, char_after(pos_))) return std::nullopt;
    std::shared_ptr<CompiledRegex> re;
    if (r.dynamic) {
      // Captures change from frame to frame, so the pattern is built for each try and looked up by
      // its final text. The rule's own cache could not hold it.
      re = hl_.compiled_regex(RegexKey{helpers::substitute(r.text, top_captures(), true), r.insensitive, r.minimal});
    } else {
      if (!r.regex_ready) {
        r.regex_cache = build_regex(RegexKey{r.text, r.insensitive, r.minimal});
        r.regex_ready = true;
      }
      re = r.regex_cache;
    }
    if (!re) return std::nullopt;
    std::string_view rest = line_.substr(pos_);
    int rc = scan(*re, rest);
    // Negative codes cover no match, an exceeded match limit and other errors alike; the rule then
    // simply fails.
    if (rc < 0) return std::nullopt;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(re->match_data);
    // The pattern is anchored, but \K can move the reported start. Such a match is refused,
    // because the span has to begin at the current position.
    if (ov[0] != 0) return std::nullopt;
    std::size_t len = ov[1];
    // A pattern without groups leaves pending_ empty, so match_rule does not overwrite the
    // captures of the frame.
    if (re->capture_count > 0) {
      ++mutations_;
      pending_.clear();
      std::uint32_t pairs = pcre2_get_ovector_count(re->match_data);
      // Entry 0 is the whole match, so capture numbers equal list positions. Groups that took no
      // part are stored as empty strings to keep later numbers in place. The text is copied and so
      // outlives the line.
      for (std::uint32_t k = 0; k <= re->capture_count; ++k) {
        if (k < pairs && static_cast<int>(k) < rc && ov[2 * k] != PCRE2_UNSET)
          pending_.emplace_back(rest.substr(ov[2 * k], ov[2 * k + 1] - ov[2 * k]));
        else
          pending_.emplace_back();
      }
    }
    return Length{len, velorin::unicode::count_chars(rest.substr(0, len))};
  }

  std::optional<Length> match_keyword(const Rule& r, const Grammar& g) {
    const KeywordSettings& kw = g.keywords;
    // A keyword may start only after a delimiter; the line start counts through prev_, which is
    // then a newline.
    if (!kw.is_delimiter(prev_)) return std::nullopt;
    // Consecutive keyword rules scan the same word; remember the last scan.
    if (word_pos_ != pos_ || word_settings_ != &kw) {
      std::size_t i = pos_, chars = 0;
      while (i < line_.size()) {
        std::size_t l;
        char32_t c = peek(line_, i, &l);
        if (kw.is_delimiter(c)) break;
        i += l;
        ++chars;
      }
      word_pos_ = pos_;
      // The settings are part of the key because rules included from another grammar may split
      // words at other delimiters.
      word_settings_ = &kw;
      word_end_ = i;
      word_chars_ = chars;
    }
    std::size_t i = word_end_, chars = word_chars_;
    if (i == pos_) return std::nullopt;
    if (!r.keyword_set_cache) r.keyword_set_cache = hl_.keyword_set(g, r.text);
    // The whole word up to the next delimiter must be in the list; a keyword that is only the
    // beginning of a longer word does not match.
    if (!r.keyword_set_cache->contains(line_.substr(pos_, i - pos_))) return std::nullopt;
    return Length{i - pos_, chars};
  }

  std::optional<Length> match(const Rule& r, const Grammar& g) {
    bool at_end = pos_ >= line_.size();
    // At the end of the line only a regular expression may match, for instance "$" in a child or
    // look-ahead rule. The cases below can therefore read line_[pos_].
    if (at_end && r.kind != RuleKind::RegExpr) return std::nullopt;
    std::size_t clen = 0;
    char32_t c = at_end ? U'\n' : peek(line_, pos_, &clen);
    switch (r.kind) {
      case RuleKind::DetectChar: {
        auto want = r.dynamic ? dynamic_char(r.ch) : std::optional<char32_t>(r.ch);
        if (!want || c != *want) return std::nullopt;
        return Length{clen, 1};
      }
      case RuleKind::Detect2Chars: {
        auto a = r.dynamic ? dynamic_char(r.ch) : std::optional<char32_t>(r.ch);
        auto b = r.dynamic ? dynamic_char(r.ch1) : std::optional<char32_t>(r.ch1);
        // The last test ensures there is a second character, since peek does not check bounds.
        if (!a || !b || c != *a || pos_ + clen >= line_.size()) return std::nullopt;
        std::size_t l2;
        if (peek(line_, pos_ + clen, &l2) != *b) return std::nullopt;
        return Length{clen + l2, 2};
      }
      case RuleKind::AnyChar: {
        std::size_t i = 0;
        while (i < r.text.size())
          if (velorin::unicode::decode_utf8(r.text, i) == c) return Length{clen, 1};
        return std::nullopt;
      }
      case RuleKind::StringDetect:
        if (r.dynamic) return match_literal(helpers::substitute(r.text, top_captures(), false), r.insensitive);
        return match_literal(r.text, r.insensitive);
      case RuleKind::WordDetect: {
        auto m = match_literal(r.text, r.insensitive);
        if (!m) return std::nullopt;
        // Both ends are checked: the previous character against the first one here, and the last
        // matched character against the next one below. Past the end of the line the next
        // character is a newline.
        if (!helpers::is_word_boundary(prev_, c)) return std::nullopt;
        std::size_t last = pos_ + m->bytes - 1;
        while (last > pos_ && (static_cast<unsigned char>(line_[last]) & 0xC0) == 0x80) --last;
        if (!helpers::is_word_boundary(peek(line_, last), char_after(pos_ + m->bytes))) return std::nullopt;
        return m;
      }
      case RuleKind::RegExpr:
        return match_regex(r);
      case RuleKind::Keyword:
        return match_keyword(r, g);
      case RuleKind::Int:
      case RuleKind::Float:
      case RuleKind::HlCOct:
      case RuleKind::HlCHex:
        return match_number(r.kind);
      case RuleKind::HlCStringChar: {
        auto n = helpers::match_c_string_char(line_.substr(pos_));
        if (!n) return std::nullopt;
        return Length{*n, *n};
      }
      case RuleKind::HlCChar: {
        auto n = helpers::match_c_char(line_.substr(pos_));
        if (!n) return std::nullopt;
        // Characters are counted separately because the quoted one may take several bytes: 'é' is
        // 4 bytes and 3 characters.
        return Length{*n, velorin::unicode::count_chars(line_.substr(pos_, *n))};
      }
      case RuleKind::RangeDetect: {
        if (c != r.ch) return std::nullopt;
        // The search starts after the opening character, so equal opening and closing characters
        // work, as with quotes. The match includes both, and fails if the closing one is not on
        // this line.
        std::size_t i = pos_ + clen, chars = 1;
        while (i < line_.size()) {
          std::size_t l;
          char32_t d = peek(line_, i, &l);
          i += l;
          ++chars;
          if (d == r.ch1) return Length{i - pos_, chars};
        }
        return std::nullopt;
      }
      case RuleKind::DetectSpaces: {
        std::size_t i = pos_;
        while (i < line_.size()) {
          char x = line_[i];
          if (x != ' ' && x != '\t' && x != '\n' && x != '\f' && x != '\r') break;
          ++i;
        }
        if (i == pos_) return std::nullopt;
        return Length{i - pos_, i - pos_};
      }
      case RuleKind::DetectIdentifier: {
        auto start_ok = [](char x) { return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || x == '_'; };
        if (!start_ok(line_[pos_])) return std::nullopt;
        std::size_t i = pos_ + 1;
        while (i < line_.size() && (start_ok(line_[i]) || (line_[i] >= '0' && line_[i] <= '9'))) ++i;
        return Length{i - pos_, i - pos_};
      }
      case RuleKind::LineContinue:
        // The character must be the last on the line. The flag set below is read by the line-end
        // handling of this line and cleared when the next line starts.
        if (c != r.ch || pos_ + clen != line_.size()) return std::nullopt;
        continuation_ = true;
        ++mutations_;
        return Length{clen, 1};
      case RuleKind::IncludeRules:
        break;
    }
    return std::nullopt;
  }

  // Held by reference, so the highlighter's Impl must outlive the tokenizer.
  Highlighter::Impl& hl_;
  std::uint64_t serial_;
  std::vector<Frame> stack_;
  // Captures of the latest regular-expression match, until match_rule moves them to the top frame
  // or the next rule to be matched clears them.
  std::vector<std::string> pending_;
  // A view of the caller's text, reset for each line. Nothing kept between lines may point into
  // it.
  std::string_view line_;
  std::size_t pos_ = 0;
  // What patterns may still read of this line past their first windows.
  std::size_t scan_left_ = 0;
  bool scan_spent_ = false;
  // Counted in characters and carried on over continued lines, so it can be larger than pos_.
  std::uint64_t column_ = 0;
  std::optional<std::uint64_t> first_non_space_;
  char32_t prev_ = U'\n';
  bool continuation_ = false;
  // Counts changes to the stack, captures and continuation flag.
  std::uint64_t mutations_ = 0;
  // Cycle detection while the position stands still.
  static constexpr std::size_t kStallSteps = core::limits::kHighlightStallSteps;
  std::size_t stall_pos_ = SIZE_MAX;
  std::size_t stall_steps_ = 0;
  std::size_t power_ = 1;
  std::size_t lambda_ = 0;
  std::vector<Frame> snapshot_stack_;
  std::vector<std::string> snapshot_pending_;
  bool snapshot_continuation_ = false;
  std::uint64_t snapshot_column_ = 0;
  char32_t snapshot_prev_ = 0;
  std::vector<Span> spans_;
  struct FailedInclude {
    const Context* context;
    int depth;
    std::size_t pos;
    std::vector<std::string> before;  // pending captures before the try
    std::vector<std::string> after;   // and after it
  };
  std::vector<FailedInclude> failed_includes_;  // of the current step
  std::size_t word_pos_ = SIZE_MAX;
  const KeywordSettings* word_settings_ = nullptr;
  std::size_t word_end_ = 0;
  std::size_t word_chars_ = 0;
};

}  // namespace

Highlighter::Highlighter() : Highlighter(std::make_unique<Registry>()) {}
Highlighter::Highlighter(std::unique_ptr<Registry> registry)
    : impl_(std::make_unique<Impl>(std::move(registry))) {}
// Defined here because destroying impl_ needs the complete Impl type.
Highlighter::~Highlighter() = default;

Registry& Highlighter::registry() const { return *impl_->registry; }

bool Highlighter::is_known(std::string_view language) const { return impl_->registry->is_known(language); }

// Splits the code at newlines and runs them through one tokenizer, so open contexts carry over. An
// unknown language gives no value, while empty code gives an empty list. A final newline adds no
// extra line: "a\n" yields one line and "a\n\n" yields two, the second one empty.
std::optional<std::vector<TokenLine>> Highlighter::highlight(std::string_view language,
                                                             std::string_view code) const {
  GrammarPtr g = impl_->registry->resolve(language);
  if (!g) return std::nullopt;
  std::vector<TokenLine> lines;
  if (code.empty()) return lines;
  // The tokenizer stores a plain pointer to the grammar, and g keeps it alive for the whole loop.
  Tokenizer tok(*impl_, *g);
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t nl = code.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? code.size() : nl;
    lines.push_back(tok.tokenize_line(code.substr(start, end - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace velorin::highlight
