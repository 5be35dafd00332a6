// First-byte sets: which bytes a rule's match can start with, so that rules
// are skipped with one bit test at positions where they cannot match.
#include "highlight/grammar.hpp"

#include "ast/unicode.hpp"

namespace velorin::highlight {

namespace {

// First byte of the character's UTF-8 form: U+00E9 is below 0x800, and 0xC0 | (0xE9 >> 6) gives
// 0xC3.
unsigned char lead_byte(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (c < 0x800) return static_cast<unsigned char>(0xC0 | (c >> 6));
  if (c < 0x10000) return static_cast<unsigned char>(0xE0 | (c >> 12));
  return static_cast<unsigned char>(0xF0 | (c >> 18));
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Flips the case bit, which is right only for ASCII letters; callers test `is_ascii_letter` first.
char32_t other_case(char32_t c) { return c ^ 0x20; }

void insert_char(FirstBytes& set, char32_t c, bool insensitive) {
  set.insert(lead_byte(c));
  if (insensitive) {
    if (is_ascii_letter(c)) set.insert(static_cast<unsigned char>(other_case(c)));
    // Case pairs can cross the ASCII border (k and the Kelvin sign U+212A) or change the lead
    // byte, so ignoring case lets in all high bytes.
    set.insert_range(0x80, 0xFF);
  }
}

// Handles \d, \s, \w and their upper-case opposites. On any other letter it returns false and
// leaves `out` alone, so the caller can try the escape as a single character.
bool escape_class(char letter, FirstBytes& out) {
  FirstBytes s;
  char lower = static_cast<char>(letter | 0x20);
  switch (lower) {
    case 'd': s.insert_range('0', '9'); break;
    case 's': s.insert_range(9, 13); s.insert(' '); break;
    case 'w':
      s.insert_range('0', '9'); s.insert_range('a', 'z'); s.insert_range('A', 'Z'); s.insert('_');
      break;
    default: return false;
  }
  if (letter != lower) {
    // The upper-case form is the complement, which takes in the bytes from 0x80 up as well.
    for (auto& w : s.bits) w = ~w;
  }
  out = s;
  return true;
}

// Adds the named class to `s`. An unknown name, a negated one like "^alpha" included, returns
// false, and the whole pattern then falls back to the full set.
bool posix_class(std::string_view name, FirstBytes& s) {
  if (name == "word") { s.insert_range('0', '9'); s.insert_range('a', 'z'); s.insert_range('A', 'Z'); s.insert('_'); }
  else if (name == "xdigit") { s.insert_range('0', '9'); s.insert_range('a', 'f'); s.insert_range('A', 'F'); }
  else if (name == "alnum") { s.insert_range('0', '9'); s.insert_range('a', 'z'); s.insert_range('A', 'Z'); }
  else if (name == "alpha") { s.insert_range('a', 'z'); s.insert_range('A', 'Z'); }
  else if (name == "ascii") s.insert_range(0, 127);
  else if (name == "blank") { s.insert(9); s.insert(32); }
  else if (name == "cntrl") { s.insert_range(0, 31); s.insert(127); }
  else if (name == "digit") s.insert_range('0', '9');
  else if (name == "graph") s.insert_range(33, 126);
  else if (name == "lower") s.insert_range('a', 'z');
  else if (name == "print") s.insert_range(32, 126);
  else if (name == "punct") { s.insert_range(33, 47); s.insert_range(58, 64); s.insert_range(91, 96); s.insert_range(123, 126); }
  else if (name == "space") { s.insert_range(9, 13); s.insert(32); }
  else if (name == "upper") s.insert_range('A', 'Z');
  else return false;
  return true;
}

// What an element tells its branch. After Consumes, later elements no longer matter for the first
// byte; after Nullable the match may start with the next element, so its bytes count too; GiveUp
// abandons the whole pattern.
enum class Outcome { Consumes, Nullable, GiveUp };

// Recursive descent over the pattern with one cursor, `i_`: alternation, branch, element, atom,
// group and back to alternation. It need not understand every construct, because giving up is
// always open to it and ends in the full set, which rules nothing out. `ci_` is the case flag in
// force at the cursor.
class Parser {
 public:
  Parser(std::string_view p, bool insensitive) : p_(p), ci_(insensitive) {}

  bool at_end() const { return i_ >= p_.size(); }

  // Union of the branches, or nullopt on give-up.
  std::optional<FirstBytes> alternation(int depth) {
    // Bounds the recursion: a pattern nested this deep is given up.
    if (depth >= 25) return std::nullopt;
    FirstBytes total;
    bool saved_ci = ci_;
    while (true) {
      auto b = branch(depth);
      if (!b) return std::nullopt;
      total.add(*b);
      if (!at_end() && p_[i_] == '|') {
        ++i_;
        continue;
      }
      break;
    }
    (void)saved_ci;
    return total;
  }

 private:
  // Adds up the sets of the leading elements, up to and including the first that must consume. In
  // "a*bc", `a*` is nullable and gives a, `b` consumes and gives b, and `c` adds nothing, so the
  // set is {a, b}. The rest is still parsed, to move the cursor and to notice what has to be given
  // up.
  std::optional<FirstBytes> branch(int depth) {
    FirstBytes set;
    bool all_nullable = true;
    while (!at_end() && p_[i_] != ')' && p_[i_] != '|') {
      FirstBytes s;
      Outcome o = element(depth, s);
      if (o == Outcome::GiveUp) return std::nullopt;
      if (all_nullable) {
        set.add(s);
        if (o == Outcome::Consumes) all_nullable = false;
      }
    }
    // A branch that can match nothing at all can match in front of any byte. The empty branch in
    // "a|" ends here too.
    if (all_nullable) return FirstBytes::full();
    return set;
  }

  // One atom with its quantifier. `*`, `?` and a minimum of zero turn it nullable; `+` and a
  // higher minimum keep the atom's own outcome.
  Outcome element(int depth, FirstBytes& s) {
    Outcome o = atom(depth, s);
    if (o == Outcome::GiveUp) return o;
    if (at_end()) return o;
    char c = p_[i_];
    if (c == '*' || c == '?') {
      ++i_;
      o = Outcome::Nullable;
    } else if (c == '+') {
      ++i_;
    } else if (c == '{') {
      ++i_;
      std::size_t d = i_;
      while (!at_end() && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
      std::string_view min = p_.substr(d, i_ - d);
      if (!at_end() && p_[i_] == ',') {
        ++i_;
        while (!at_end() && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
      }
      if (at_end() || p_[i_] != '}') return Outcome::GiveUp;
      ++i_;
      // True for zeros and for no digits at all, so {0,3} and {,3} are nullable while {2,5} is
      // not.
      if (min.find_first_not_of('0') == std::string_view::npos) o = Outcome::Nullable;
    } else {
      return o;
    }
    // Skips a lazy or possessive mark, which does not change where a match can start.
    if (!at_end() && (p_[i_] == '?' || p_[i_] == '+')) ++i_;
    return o;
  }

  Outcome atom(int depth, FirstBytes& s) {
    char c = p_[i_];
    switch (c) {
      case '^':
      case '$':
        ++i_;
        return Outcome::Nullable;
      case '.':
        ++i_;
        s = FirstBytes::full();
        return Outcome::Consumes;
      // A quantifier with nothing before it to repeat.
      case '*':
      case '+':
      case '?':
        return Outcome::GiveUp;
      case '[':
        return char_class(s);
      case '\\': {
        if (i_ + 1 >= p_.size()) return Outcome::GiveUp;
        char e = p_[i_ + 1];
        // These assert a position and take no bytes, so the next element decides the first byte.
        if (e == '<' || e == '>' || e == 'A' || e == 'B' || e == 'Z' || e == 'b' || e == 'z') {
          i_ += 2;
          return Outcome::Nullable;
        }
        if (escape_class(e, s)) {
          i_ += 2;
          return Outcome::Consumes;
        }
        // What a back-reference matches depends on an earlier group, so its first byte is not
        // known here.
        if ((e >= '0' && e <= '9') || e == 'g' || e == 'k') return Outcome::GiveUp;
        ++i_;
        auto ch = escape_char();
        if (!ch) return Outcome::GiveUp;
        insert_char(s, *ch, ci_);
        return Outcome::Consumes;
      }
      case '(':
        return group(depth, s);
      default: {
        auto ch = literal_char();
        if (!ch) return Outcome::GiveUp;
        insert_char(s, *ch, ci_);
        return Outcome::Consumes;
      }
    }
  }

  // Parses a plain, named, non-capturing, flagged or look-around group, or bare flags such as
  // `(?i)`. The cursor stands on the opening parenthesis.
  Outcome group(int depth, FirstBytes& s) {
    ++i_;  // '('
    bool look = false;
    bool saved_ci = ci_;
    bool group_ci = ci_;
    if (!at_end() && p_[i_] == '?') {
      ++i_;
      if (at_end()) return Outcome::GiveUp;
      char h = p_[i_];
      if (h == ':') {
        ++i_;
      } else if (h == '<') {
        ++i_;
        // Only `<=` and `<!` open a look-behind; after any other `(?<` the name is skipped up to
        // its '>'.
        if (!at_end() && (p_[i_] == '=' || p_[i_] == '!')) {
          ++i_;
          look = true;
        } else {
          std::size_t e = p_.find('>', i_);
          if (e == std::string_view::npos) return Outcome::GiveUp;
          i_ = e + 1;
        }
      } else if (h == '=' || h == '!') {
        ++i_;
        look = true;
      } else {
        // Flags after '-' are switched off: `(?i)` sets `group_ci`, `(?-i)` clears it. The other
        // flags listed are passed over.
        bool negate = false;
        while (!at_end()) {
          char f = p_[i_];
          if (f == '-') negate = true;
          else if (f == 'i') group_ci = !negate;
          else if (f != 'm' && f != 's' && f != 'x' && f != 'U' && f != 'R') break;
          ++i_;
        }
        if (at_end()) return Outcome::GiveUp;
        if (p_[i_] == ')') {
          ++i_;
          ci_ = group_ci;  // stays in force to the end of the enclosing group
          return Outcome::Nullable;
        }
        // Forms that start with some other character, such as `(?>` or `(?P<`, end here and are
        // given up.
        if (p_[i_] != ':') return Outcome::GiveUp;
        ++i_;
      }
    }
    ci_ = group_ci;
    auto inner = alternation(depth + 1);
    // Also undoes a bare `(?i)` met inside the group, so in "(a(?i)b)c" the c is case-sensitive
    // again.
    ci_ = saved_ci;
    if (!inner) return Outcome::GiveUp;
    if (at_end() || p_[i_] != ')') return Outcome::GiveUp;
    ++i_;
    // A look-around takes no bytes, so `s` is left without its content: "(?=a)b" yields just {b}.
    if (look) return Outcome::Nullable;
    s = *inner;
    // A full set may come from a branch that can match nothing, and the two cases look alike here.
    // Nullable is the cautious answer, and costs nothing as the set is already full.
    return s.is_full() ? Outcome::Nullable : Outcome::Consumes;
  }

  // Builds the set of a bracket expression, the cursor standing on '['. For characters beyond
  // ASCII it records lead bytes at best, so the set may be wider than the class.
  Outcome char_class(FirstBytes& out) {
    ++i_;  // '['
    bool negate = false;
    if (!at_end() && p_[i_] == '^') {
      negate = true;
      ++i_;
    }
    if (at_end()) return Outcome::GiveUp;
    FirstBytes set;
    bool first = true;
    while (true) {
      if (at_end()) return Outcome::GiveUp;
      // A ']' in first place, also after '^', is an ordinary character: "[]a]" holds ']' and 'a'.
      if (p_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      // One item: a POSIX class, a class escape or a character.
      bool is_class = false;
      char32_t ch = 0;
      FirstBytes cls;
      if (!item(is_class, ch, cls)) return Outcome::GiveUp;
      // A '-' just before the closing bracket is not a range; the next round reads it as a
      // character of its own.
      if (!at_end() && p_[i_] == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        ++i_;  // '-'
        bool end_is_class = false;
        char32_t end = 0;
        FirstBytes cls2;
        if (!item(end_is_class, end, cls2)) return Outcome::GiveUp;
        if (is_class || end_is_class) {
          // A range with a class at one end has no clear bounds, so every byte is let in.
          set = FirstBytes::full();
        } else if (ch < 128 && end < 128) {
          for (char32_t b = ch; b <= end; ++b) {
            set.insert(static_cast<unsigned char>(b));
            if (ci_ && is_ascii_letter(b)) set.insert(static_cast<unsigned char>(other_case(b)));
          }
          if (ci_) set.insert_range(0x80, 0xFF);
        } else if (ch < 128) {
          // A range that leaves ASCII covers the rest of ASCII from `ch` on, plus any lead byte.
          set.insert_range(ch, 127);
          set.insert_range(0x80, 0xFF);
        } else {
          set.insert_range(0x80, 0xFF);
        }
        continue;
      }
      if (!at_end() && p_[i_] == '-' && i_ + 1 >= p_.size()) return Outcome::GiveUp;
      if (is_class) set.add(cls);
      else insert_char(set, ch, ci_);
    }
    if (negate) {
      for (auto& w : set.bits) w = ~w;
      // The high bytes must go back in after the flip. "[^é]" marks 0xC3 and the flip would drop
      // it, yet è starts with 0xC3 too and does match.
      set.insert_range(0x80, 0xFF);
    }
    out = set;
    return Outcome::Consumes;
  }

  // Reads one member at the cursor, which must not be at the end of the pattern. On success either
  // `is_class` is true and `cls` holds the bytes, or it is false and `ch` holds the character.
  bool item(bool& is_class, char32_t& ch, FirstBytes& cls) {
    if (p_.compare(i_, 2, "[:") == 0) {
      std::size_t e = p_.find(":]", i_ + 2);
      if (e == std::string_view::npos) return false;
      if (!posix_class(p_.substr(i_ + 2, e - i_ - 2), cls)) return false;
      i_ = e + 2;
      is_class = true;
      return true;
    }
    if (p_[i_] == '\\') {
      if (i_ + 1 < p_.size() && escape_class(p_[i_ + 1], cls)) {
        i_ += 2;
        is_class = true;
        return true;
      }
      ++i_;
      auto c = escape_char();
      if (!c) return false;
      ch = *c;
      is_class = false;
      return true;
    }
    auto c = literal_char();
    if (!c) return false;
    ch = *c;
    is_class = false;
    return true;
  }

  // At the character after a backslash.
  std::optional<char32_t> escape_char() {
    if (at_end()) return std::nullopt;
    unsigned char c = static_cast<unsigned char>(p_[i_]);
    // Only bracket expressions get this far with \0, since `atom` gives up on digits first.
    if (c == '0') {
      ++i_;
      return U'\0';
    }
    if (c >= '1' && c <= '9') return std::nullopt;
    switch (c) {
      case 'a': ++i_; return 7;
      case 'e': ++i_; return 27;
      case 'f': ++i_; return 12;
      case 'n': ++i_; return 10;
      case 'r': ++i_; return 13;
      case 't': ++i_; return 9;
      case 'x': ++i_; return hex_escape(2);
      case 'u': ++i_; return hex_escape(4);
      case 'U': ++i_; return hex_escape(8);
      default: break;
    }
    // A letter not listed above may have a meaning of its own, so it is not taken as a literal;
    // punctuation such as `\.` is.
    if (is_ascii_letter(c)) return std::nullopt;
    if (c >= 0x80) return literal_char();
    ++i_;
    return c;
  }

  // Reads either braces with any number of digits, as in \x{1F600}, or up to `n` digits, fewer
  // only where the pattern ends. Anything that is not a hexadecimal digit gives up.
  std::optional<char32_t> hex_escape(std::size_t n) {
    std::string_view digits;
    if (!at_end() && p_[i_] == '{') {
      std::size_t e = p_.find('}', i_ + 1);
      if (e == std::string_view::npos) return std::nullopt;
      digits = p_.substr(i_ + 1, e - i_ - 1);
      i_ = e + 1;
    } else {
      digits = p_.substr(i_, std::min(n, p_.size() - i_));
      i_ += digits.size();
    }
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char d : digits) {
      int x;
      if (d >= '0' && d <= '9') x = d - '0';
      else if (d >= 'a' && d <= 'f') x = d - 'a' + 10;
      else if (d >= 'A' && d <= 'F') x = d - 'A' + 10;
      else return std::nullopt;
      v = v * 16 + x;
      // Checking after each digit keeps a long run of digits from overflowing `v`.
      if (v > 0x10FFFF) return std::nullopt;
    }
    // Surrogates are not characters and have no UTF-8 form.
    if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
    return static_cast<char32_t>(v);
  }

  std::optional<char32_t> literal_char() {
    if (at_end()) return std::nullopt;
    return velorin::unicode::decode_utf8(p_, i_);
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool ci_;
};

}  // namespace

FirstBytes first_bytes_of_pattern(std::string_view pattern, bool insensitive) {
  Parser p(pattern, insensitive);
  auto set = p.alternation(0);
  // Text is left over when a ')' has no opening partner, as in "a)b": the top-level alternation
  // stops there.
  if (!set || !p.at_end()) return FirstBytes::full();
  return *set;
}

// The set must hold each byte a match can start with: one too many costs a wasted attempt, one too
// few would hide a match. Where nothing can be said, the answer is the full set.
FirstBytes first_bytes_of(const Rule& r, const KeywordSettings& keywords) {
  if (r.dynamic) return FirstBytes::full();
  FirstBytes s;
  switch (r.kind) {
    case RuleKind::DetectChar:
    case RuleKind::Detect2Chars:
    case RuleKind::RangeDetect:
    case RuleKind::LineContinue:
      // Only the first character counts here, even for the kinds that go on to look for a second
      // one.
      s.insert(lead_byte(r.ch));
      break;
    case RuleKind::AnyChar: {
      std::size_t i = 0;
      while (i < r.text.size()) s.insert(lead_byte(velorin::unicode::decode_utf8(r.text, i)));
      break;
    }
    case RuleKind::StringDetect:
    case RuleKind::WordDetect:
      // Without text the set stays as it was created.
      if (!r.text.empty()) {
        std::size_t i = 0;
        char32_t c = velorin::unicode::decode_utf8(r.text, i);
        insert_char(s, c, r.insensitive);
      }
      break;
    case RuleKind::RegExpr:
      s = first_bytes_of_pattern(r.text, r.insensitive);
      break;
    case RuleKind::Keyword:
      // A byte that is a delimiter cannot begin a keyword. The delimiter test is asked for ASCII
      // alone; all higher bytes are let in.
      for (char32_t b = 0; b < 128; ++b)
        if (!keywords.is_delimiter(b)) s.insert(static_cast<unsigned char>(b));
      s.insert_range(0x80, 0xFF);
      break;
    case RuleKind::Int:
      s.insert('-');
      s.insert_range('0', '9');
      break;
    case RuleKind::Float:
      s.insert('+');
      s.insert('-');
      s.insert('.');
      s.insert_range('0', '9');
      break;
    case RuleKind::HlCOct:
    case RuleKind::HlCHex:
      // The sign is allowed for, and after it both forms begin with 0.
      s.insert('-');
      s.insert('0');
      break;
    case RuleKind::HlCStringChar:
      s.insert('\\');
      break;
    case RuleKind::HlCChar:
      s.insert('\'');
      break;
    case RuleKind::DetectSpaces:
      s.insert_range(9, 13);
      s.insert(32);
      break;
    case RuleKind::DetectIdentifier:
      s.insert_range('a', 'z');
      s.insert_range('A', 'Z');
      s.insert('_');
      break;
    case RuleKind::IncludeRules:
      s = FirstBytes::full();
      break;
  }
  return s;
}

}  // namespace velorin::highlight
