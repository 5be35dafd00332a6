// The inline parser: markers paired into formatting, dashes, citations,
// monospace, colour spans, anchors, emoticons, escapes, links and images.
#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/common/entities.hpp"
#include "readers/jira/jira.hpp"

namespace velorin::readers::jira::inline_ {

using shared::is_space;
using shared::matches_at;

namespace {

// This one limit bounds both the recursion through inlines_with and the nested "{{" search in
// monospace_close.
constexpr unsigned kMaxDepth = core::limits::kJiraNesting;

bool alnum(char32_t c) { return unicode::is_alphanumeric(c); }

// Eight steps per character plus 64, capped at 200000: a range of 10 characters gets 144, and the
// cap is reached at 24992 characters. A range that is empty or reversed still gets 64.
std::size_t step_budget(std::size_t from, std::size_t to) {
  std::size_t n = to > from ? to - from : 0;
  return std::min<std::size_t>(200000, 8 * n + 64);
}

struct SymbolRow {
  std::string_view text;
  char32_t ch;
};
// Order matters here. Rows 0 to 17 start with '(' and rows 18 to 22 with ':' or ';', and
// first_pass passes these bounds as literal numbers, so adding or moving a row means changing them
// too.
constexpr SymbolRow kSymbols[] = {
    {"(flagoff)", 0x2690}, {"(flag)", 0x2691}, {"(off)", 0x1F319}, {"(on)", 0x1F4A1}, {"(*r)", 0x2B50},
    {"(*g)", 0x2B50},      {"(*b)", 0x2B50},   {"(*y)", 0x2B50},   {"(*)", 0x2B50},   {"(!)", 0x2757},
    {"(x)", 0x274C},       {"(/)", 0x2714},    {"(i)", 0x2139},    {"(?)", 0x2753},   {"(y)", 0x1F44D},
    {"(n)", 0x1F44E},      {"(+)", 0x2795},    {"(-)", 0x2796},    {":)", 0x1F642},   {":(", 0x1F641},
    {":P", 0x1F61B},       {":D", 0x1F603},    {";)", 0x1F609},
};

// The first row of [from, to) whose text starts at `pos` and is not
// followed by an alphanumeric character.
const SymbolRow* match_token_symbol(Chars chars, std::size_t pos, std::size_t from, std::size_t to) {
  for (std::size_t r = from; r < to; ++r) {
    const SymbolRow& row = kSymbols[r];
    if (!matches_at(chars, pos, row.text)) continue;
    std::size_t after = pos + row.text.size();
    // The next character is looked up in the whole text, not in the parsed range. "(y)es"
    // therefore stays as written, while "(y)," becomes the symbol.
    if (after < chars.size() && alnum(chars[after])) continue;
    return &row;
  }
  return nullptr;
}

// A token of the first pass. Tokens are small, since a paragraph's tokens
// all exist at once: a word is a range of the parser's text arena, an atom
// an index into its atom list, and blanks and line breaks have kinds of
// their own.
struct Tok {
  enum class Kind : std::uint8_t { Atom, Text, Marker, Space, Break } kind;
  bool can_open = false, can_close = false;
  // Set by pair_markers so that the content of such an opener is not built and measured again for
  // each later closer.
  bool failed = false;  // an opener whose content already nests too deep
  bool braced = false;  // written "{*}": left over, it reads as written
  char32_t marker = 0;
  std::size_t at = 0, size = 0;  // Text: range in the arena; Atom: index
};

// These are the six kinds that wrap can produce. Callers rely on a true result before they
// dereference children().
bool is_formatting(ast::Inline::Kind k) {
  using K = ast::Inline::Kind;
  return k == K::Emph || k == K::Underline || k == K::Strong || k == K::Strikeout || k == K::Superscript ||
         k == K::Subscript;
}

// Must agree with wrap, because pair_markers asks for the kind and checks the nesting before it
// builds the node. In both, '-' is the default case.
ast::Inline::Kind kind_of(char32_t marker) {
  switch (marker) {
    case '*': return ast::Inline::Kind::Strong;
    case '_': return ast::Inline::Kind::Emph;
    case '+': return ast::Inline::Kind::Underline;
    case '^': return ast::Inline::Kind::Superscript;
    case '~': return ast::Inline::Kind::Subscript;
    default: return ast::Inline::Kind::Strikeout;
  }
}

ast::Inline wrap(char32_t marker, ast::Inlines content) {
  switch (marker) {
    case '*': return ast::Inline::strong(std::move(content));
    case '_': return ast::Inline::emph(std::move(content));
    case '+': return ast::Inline::underline(std::move(content));
    case '^': return ast::Inline::superscript(std::move(content));
    case '~': return ast::Inline::subscript(std::move(content));
    default: return ast::Inline::strikeout(std::move(content));
  }
}

unsigned same_marker_depth(const ast::Inlines& list, ast::Inline::Kind k);

// Counts how many nodes of kind k lie on the deepest chain of formatting nodes: strong around emph
// around strong gives 2 for Strong. A node that is not formatting ends the chain with 0, so what
// sits inside a link or a span is not counted.
unsigned node_marker_depth(const ast::Inline& in, ast::Inline::Kind k) {
  if (!is_formatting(in.kind())) return 0;
  return (in.kind() == k ? 1u : 0u) + same_marker_depth(*in.children(), k);
}

unsigned same_marker_depth(const ast::Inlines& list, ast::Inline::Kind k) {
  unsigned best = 0;
  for (const ast::Inline& in : list) best = std::max(best, node_marker_depth(in, k));
  return best;
}

void append_merged(ast::Inlines& out, ast::Inline in) {
  if (!out.empty()) {
    ast::Inline& last = out.back();
    if (in.kind() == ast::Inline::Kind::Str && last.kind() == ast::Inline::Kind::Str) {
      ast::Text& t = last.as<ast::Inline::Str>().text;
      t = ast::Text(std::string(t.view()) + std::string(in.as<ast::Inline::Str>().text.view()));
      return;
    }
    // Neighbouring nodes of the same formatting become one: "{*}a{*}{*}b{*}" gives a single strong
    // node holding "a" and "b". The children are only moved across, so the two strings remain
    // separate nodes.
    if (is_formatting(in.kind()) && last.kind() == in.kind()) {
      ast::Inlines& dst = *last.children();
      for (ast::Inline& c : *in.children()) dst.push_back(std::move(c));
      return;
    }
  }
  out.push_back(std::move(in));
}

// Parses one range [start, end) in two passes: first_pass turns characters into tokens, and
// pair_markers folds matching markers into nodes. Nested content such as a citation or a colour
// span goes through inlines_with, which creates a fresh parser with its own budgets. An object
// serves for one run, since the second pass gives up the token list and moves the atoms out.
class InlineParser {
 public:
  InlineParser(Chars chars, std::size_t start, std::size_t end, bool autolink, unsigned depth, bool in_code)
      : c_(chars), start_(start), end_(end), autolink_(autolink), depth_(depth), in_code_(in_code),
        budget_(step_budget(start, end)), mono_budget_(budget_) {}

  ast::Inlines run() {
    first_pass();
    return pair_markers();
  }

 private:
  // Bounded by the whole text and not by end_, so a parser of a nested range still sees the real
  // characters beside it. Past the text it yields 0; exists tells that case from a real character.
  char32_t at(std::size_t i) const { return i < c_.size() ? c_[i] : 0; }
  bool exists(std::size_t i) const { return i < c_.size(); }
  static bool is_marker(char32_t c) {
    return c == '*' || c == '_' || c == '+' || c == '^' || c == '~' || c == '-';
  }

  // Must run before any other token is pushed, or the pending word would end up behind it. The
  // start offset is taken before the word is appended to the arena.
  void flush_word() {
    if (word_.empty()) return;
    Tok t{Tok::Kind::Text};
    t.at = text_.size();
    t.size = word_.size();
    text_ += word_;
    word_.clear();
    toks_.push_back(t);
  }
  // Blanks and line breaks need no payload, as finalize creates them anew. Other nodes go into
  // atoms_, which only grows, so an index held by a token stays valid.
  Tok atom_tok(ast::Inline in) {
    Tok t{Tok::Kind::Atom};
    if (in.kind() == ast::Inline::Kind::Space) {
      t.kind = Tok::Kind::Space;
    } else if (in.kind() == ast::Inline::Kind::LineBreak) {
      t.kind = Tok::Kind::Break;
    } else {
      t.at = atoms_.size();
      atoms_.push_back(std::move(in));
    }
    return t;
  }
  void push_atom(ast::Inline in) { toks_.push_back(atom_tok(std::move(in))); }

  // Turns the tokens from `from` onwards into inlines. Markers still present found no partner and
  // become text. Atoms are moved out of atoms_, so a token may be finalized only once;
  // pair_markers keeps to this by replacing the tokens it has consumed.
  ast::Inlines finalize(std::vector<Tok>& toks, std::size_t from) {
    ast::Inlines out;
    // Adjacent text is joined once, when something else follows it: joining
    // each piece onto the last Str would copy a long run of markers again
    // at every marker.
    std::string pending;
    bool have_text = false;
    auto flush = [&] {
      if (!have_text) return;
      out.push_back(ast::Inline::str(ast::Text(pending)));
      pending.clear();
      have_text = false;
    };
    for (std::size_t i = from; i < toks.size(); ++i) {
      Tok& t = toks[i];
      switch (t.kind) {
        case Tok::Kind::Text:
          pending.append(text_, t.at, t.size);
          have_text = true;
          break;
        case Tok::Kind::Marker:
          if (t.braced) pending += '{';
          unicode::append_utf8(pending, t.marker);
          if (t.braced) pending += '}';
          have_text = true;
          break;
        case Tok::Kind::Atom: {
          ast::Inline& a = atoms_[t.at];
          // Strings come back as atoms when pair_markers rejects a pair and puts the content back.
          // They join the pending text so that the pieces form one string again.
          if (a.kind() == ast::Inline::Kind::Str) {
            pending += a.as<ast::Inline::Str>().text.view();
            have_text = true;
            break;
          }
          flush();
          append_merged(out, std::move(a));
          break;
        }
        case Tok::Kind::Space:
          flush();
          out.push_back(ast::Inline::space());
          break;
        case Tok::Kind::Break:
          flush();
          out.push_back(ast::Inline::line_break());
          break;
      }
    }
    flush();
    return out;
  }
  void add(char32_t ch) { unicode::append_utf8(word_, ch); }

  // Each branch consumes at least one character and returns or sets the next position. Syntax that
  // does not match is kept as text by adding its first character only, so the characters after it
  // are still read normally.
  void first_pass() {
    std::size_t limit = std::min(end_, c_.size());
    std::size_t p = start_;
    while (p < limit) {
      char32_t ch = c_[p];
      if (is_space(ch)) {
        flush_word();
        bool newline = false;
        // Every blank is consumed; the run is a line break if any of it was one.
        for (; p < limit && is_space(c_[p]); ++p)
            if (c_[p] == '\n') newline = true;
        push_atom(newline ? ast::Inline::line_break() : ast::Inline::space());
        continue;
      }
      // A URL must not start inside a word, and the character before start_ counts too. The check
      // comes before the switch, so markers such as '_' within a matched URL are consumed with it
      // and never become marker tokens.
      if (autolink_ && (p == 0 || !alnum(c_[p - 1]))) {
        if (auto url_end = links::match_bare_url(c_, p, end_)) {
          flush_word();
          std::string url = shared::slice_to_string(c_, p, *url_end);
          ast::Inlines label;
          label.push_back(ast::Inline::str(ast::Text(url)));
          ast::Target t;
          t.url = ast::Text(url);
          push_atom(ast::Inline::link(ast::Attr{}, std::move(label), std::move(t)));
          p = *url_end;
          continue;
        }
      }
      switch (ch) {
        case '!':
        case '[': {
          auto r = ch == '!' ? links::parse_image(c_, p, end_, budget_)
                             : links::parse_link(c_, p, end_, depth_, budget_);
          if (r) {
            flush_word();
            push_atom(std::move(r->first));
            p = r->second;
          } else {
            add(ch);
            ++p;
          }
          continue;
        }
        case '&': {
          if (auto ref = entities::read_reference(c_, p, std::min(end_, c_.size()), false)) {
            // The decoded text goes straight into the word, so a reference that yields '*' gives a
            // plain star and not a marker.
            word_ += ref->text;
            p = ref->end;
          } else {
            add(ch);
            ++p;
          }
          continue;
        }
        case '(':
        case ':':
        case ';': {
          const SymbolRow* row = ch == '(' ? match_token_symbol(c_, p, 0, 18) : match_token_symbol(c_, p, 18, 23);
          if (row) {
            // The symbol joins the current word instead of becoming a token, so "hi:)" remains one
            // piece of text.
            add(row->ch);
            p += row->text.size();
          } else {
            add(ch);
            ++p;
          }
          continue;
        }
        case '*':
        case '_':
        case '+':
        case '^':
        case '~':
          marker(p);
          ++p;
          continue;
        case '-':
          p = dash(p);
          continue;
        case '?':
          p = citation(p);
          continue;
        case '{':
          p = brace(p);
          continue;
        case '\\':
          p = backslash(p);
          continue;
        default:
          add(ch);
          ++p;
      }
    }
    flush_word();
  }

  // An opener needs no alphanumeric before it and no blank after it; a closer needs the reverse.
  // In "a*b" the star is neither and is plain text, while in "*a*" the first opens and the second
  // closes. Between punctuation a marker can be both, and pair_markers then tries it as a closer
  // first.
  void marker(std::size_t p) {
    char32_t ch = c_[p];
    bool can_open = (p == 0 || !alnum(c_[p - 1])) && exists(p + 1) && !is_space(c_[p + 1]);
    bool can_close = p > 0 && !is_space(c_[p - 1]) && (!exists(p + 1) || !alnum(c_[p + 1]));
    if (!can_open && !can_close) {
      add(ch);
      return;
    }
    flush_word();
    Tok t{Tok::Kind::Marker};
    t.marker = ch;
    t.can_open = can_open;
    t.can_close = can_close;
    toks_.push_back(t);
  }

  std::size_t dash(std::size_t p) {
    std::size_t run = 0;
    std::size_t limit = std::min(end_, c_.size());
    while (p + run < limit && c_[p + run] == '-') ++run;
    bool after_alnum = p > 0 && alnum(c_[p - 1]);
    // Directly after a letter or digit the first hyphen belongs to the word. "a -- b" has n = 2
    // and gives an en dash; "a--- b" also has n = 2 and gives "a-" followed by an en dash. The run
    // holds at least one hyphen, so this can't wrap below zero.
    std::size_t n = run - (after_alnum ? 1 : 0);
    char32_t next = at(p + run);
    if (exists(p + run) && (next == ' ' || next == '\t') && n >= 2) {
      if (after_alnum) word_ += '-';
      if (n == 2) {
        add(U'\u2013');
      } else {
        // The last three hyphens make the em dash and those before them stay: n = 5 gives two
        // hyphens and an em dash.
        word_.append(n - 3, '-');
        add(U'\u2014');
      }
      return p + run;
    }
    // No later hyphen of the run makes a dash either (its run is shorter,
    // its next character the same): each is a marker, read once.
    for (std::size_t q = p; q < p + run; ++q) marker(q);
    return p + run;
  }

  // The first closing "??" at or after i, from a table built on first use.
  std::optional<std::size_t> next_citation_close(std::size_t i) {
    std::size_t limit = std::min(end_, c_.size());
    if (!closers_built_) {
      closers_built_ = true;
      next_close_.assign(limit - start_ + 1, SIZE_MAX);
      for (std::size_t j = limit; j-- > start_;) {
        bool ok = j + 1 < c_.size() && c_[j] == '?' && c_[j + 1] == '?' && j > 0 && !is_space(c_[j - 1]) &&
                  (j + 2 >= c_.size() || !alnum(c_[j + 2]));
        next_close_[j - start_] = ok ? j : next_close_[j + 1 - start_];
      }
    }
    if (i >= limit) return std::nullopt;
    std::size_t j = next_close_[i - start_];
    if (j == SIZE_MAX) return std::nullopt;
    return j;
  }

  // A citation becomes an em dash, a space and the emphasised content. Without a closer only one
  // '?' is consumed, and the second is then looked at on its own.
  std::size_t citation(std::size_t p) {
    bool applies = at(p + 1) == '?' && (p == 0 || !alnum(c_[p - 1])) && exists(p + 2) && !is_space(c_[p + 2]) &&
                   p + 2 < end_;
    if (applies) {
      if (auto j = next_citation_close(p + 3)) {
        add(U'\u2014');
        flush_word();
        push_atom(ast::Inline::space());
        push_atom(ast::Inline::emph(inlines_with(c_, p + 2, *j, autolink_, depth_ + 1, in_code_)));
        return *j + 2;
      }
    }
    add(U'?');
    return p + 1;
  }

  // The closing "}}" of the "{{" at pos, or nothing; nested "{{" runs and
  // escaped characters are skipped, so "{{\{a\}}}" closes after "\}". Every
  // position costs a unit of this search's own limit and of the call's shared
  // monospace budget.
  std::optional<std::size_t> monospace_close(std::size_t pos, std::size_t limit, std::size_t& own, unsigned depth) {
    if (depth > kMaxDepth) return std::nullopt;
    std::size_t i = pos + 2;
    while (i < limit) {
      // `own` is passed by reference, so nested searches draw on the same limit as the one that
      // started them. mono_budget_ also bounds the sum over all the searches of this parser, which
      // repeated unclosed "{{" would otherwise drive up.
      if (own == 0 || mono_budget_ == 0) return std::nullopt;
      --own;
      --mono_budget_;
      if (c_[i] == '\\') {
        i += 2;
        continue;
      }
      // The last condition keeps "{{}}" from closing with nothing inside.
      if (c_[i] == '}' && at(i + 1) == '}' && i > pos + 2) {
        if (!is_space(c_[i - 1]) && (i + 2 >= c_.size() || !alnum(c_[i + 2]))) return i;
      }
      if (c_[i] == '{' && at(i + 1) == '{' && (i == 0 || !alnum(c_[i - 1])) && exists(i + 2) &&
          !is_space(c_[i + 2])) {
        // A nested "{{" that has its own closer is jumped over whole. If it has none, the scan
        // goes on with the next character, and the braces count as ordinary content.
        if (auto inner = monospace_close(i, limit, own, depth + 1)) {
          i = *inner + 2;
          continue;
        }
      }
      ++i;
    }
    return std::nullopt;
  }

  // Tries a braced marker, monospace, a colour span and an anchor in that order. A form that does
  // not match falls through to the next, and in the end the '{' is plain text.
  std::size_t brace(std::size_t p) {
    // A marker in braces ("{*}", "{_}" ...) opens or closes inside a word:
    // "a{*}b{*}c" is "a", strong "b", "c". Only a blank beside it keeps it
    // from opening (after it) or closing (before it).
    if (const char32_t m = at(p + 1); is_marker(m) && at(p + 2) == '}' && p + 2 < end_) {
      if (in_code_) {
        // Monospace keeps its content's characters, so a braced marker
        // there is the three characters it is written with.
        add(U'{');
        add(m);
        add(U'}');
        return p + 3;
      }
      flush_word();
      Tok t{Tok::Kind::Marker};
      t.marker = m;
      t.can_open = exists(p + 3) && !is_space(c_[p + 3]);
      t.can_close = p > 0 && !is_space(c_[p - 1]);
      t.braced = true;
      toks_.push_back(t);
      return p + 3;
    }
    if (at(p + 1) == '{' && (p == 0 || !alnum(c_[p - 1])) && exists(p + 2) && !is_space(c_[p + 2])) {
      std::size_t own = step_budget(p, end_);
      if (auto q = monospace_close(p, std::min(end_, c_.size()), own, depth_)) {
        // The content is parsed first, so escapes, references and symbols in it are resolved, and
        // then reduced to plain text because the code node holds a string. The final true makes
        // braced markers inside stay as written.
        ast::Inlines inner = inlines_with(c_, p + 2, *q, autolink_, depth_ + 1, true);
        flush_word();
        push_atom(ast::Inline::code(ast::Attr{}, ast::Text(ast::to_plain_text(inner))));
        return *q + 2;
      }
    }
    if (matches_at(c_, p, "{color:") && p + 7 < end_) {
      if (auto r = color_span(p)) return *r;
    }
    if (matches_at(c_, p, "{anchor:") && p + 8 < end_) {
      std::size_t limit = std::min(end_, c_.size());
      // The name runs to the first '}' and loses its blanks: "{anchor:my place}" gives the
      // identifier "myplace" on an empty span. If the budget runs out or no '}' follows, the brace
      // is kept as text.
      for (std::size_t i = p + 8; i < limit; ++i) {
        if (budget_ == 0) break;
        --budget_;
        if (c_[i] != '}') continue;
        std::string name;
        for (std::size_t k = p + 8; k < i; ++k) {
          if (!is_space(c_[k])) unicode::append_utf8(name, c_[k]);
        }
        flush_word();
        ast::Attr a;
        a.identifier = ast::Text(name);
        push_atom(ast::Inline::span(std::move(a), {}));
        return i + 1;
      }
    }
    add(U'{');
    return p + 1;
  }

  // Returns the position after the closing tag, or nothing if the colour is rejected, the tag is
  // unclosed or the budget is spent. No token is pushed before success, so the caller can go on
  // and treat the '{' as text.
  std::optional<std::size_t> color_span(std::size_t p) {
    std::size_t limit = std::min(end_, c_.size());
    std::size_t close = SIZE_MAX;
    for (std::size_t i = p + 7; i < limit; ++i) {
      if (budget_ == 0) return std::nullopt;
      --budget_;
      if (c_[i] == '}') {
        close = i;
        break;
      }
    }
    if (close == SIZE_MAX) return std::nullopt;
    auto value = color_value(shared::slice_to_string(c_, p + 7, close));
    if (!value) return std::nullopt;
    std::size_t level = 0;
    // `level` counts colour tags opened inside this one, so the span ends at its own closing tag.
    // For "{color:red}a{color}" close is 10, the closing tag is found at 12, the content is [11,
    // 12) and 19 is returned, 7 being the length of "{color}". A character after a backslash is
    // skipped and can't start a tag.
    for (std::size_t i = close; i < limit; ++i) {
      if (budget_ == 0) return std::nullopt;
      --budget_;
      const int tag = shared::color_tag_at(c_, i);
      if (c_[i] == '\\') {
        ++i;
      } else if (tag > 0) {
        ++level;
      } else if (tag < 0 && i + 7 <= limit) {
        if (level == 0) {
          ast::Attr a;
          a.attributes.emplace_back("color", ast::Text(*value));
          flush_word();
          push_atom(ast::Inline::span(std::move(a), inlines_with(c_, close + 1, i, autolink_, depth_ + 1, in_code_)));
          return i + 7;
        }
        --level;
      }
    }
    return std::nullopt;
  }

  // An escaped character goes into the word and so loses any special meaning. Before other
  // characters the backslash itself is kept and the next character is read normally.
  std::size_t backslash(std::size_t p) {
    std::size_t limit = std::min(end_, c_.size());
    if (p + 1 >= limit) {
      add(U'\\');
      return p + 1;
    }
    char32_t n = c_[p + 1];
    if (n != '\\') {
      static constexpr std::u32string_view kEscapable = U"!\"#%&'()*,-./:;?[]_{}@";
      if (kEscapable.find(n) != std::u32string_view::npos) {
        add(n);
        return p + 2;
      }
      add(U'\\');
      return p + 1;
    }
    // With three or more in a row, one backslash becomes text and the rest are read afresh. Three
    // before a letter thus give two backslashes and no line break.
    if (at(p + 2) == '\\') {
      add(U'\\');
      return p + 2;
    }
    // The word has to be flushed before the last token is inspected: with "b" still pending in "a
    // b", the blank before "b" would be taken for one beside the break and removed.
    flush_word();
    if (!toks_.empty() && toks_.back().kind == Tok::Kind::Space) toks_.pop_back();
    push_atom(ast::Inline::line_break());
    std::size_t q = p + 2;
    while (q < limit && is_space(c_[q])) ++q;
    return q;
  }

  // A closer is compared with the innermost waiting opener only, so formatting can't overlap. In
  // "*a _b* c_" the second star meets '_' and stays text; the last '_' then pairs, giving "*a" and
  // a blank, then emphasised "b* c".
  ast::Inlines pair_markers() {
    std::vector<Tok> out;
    out.reserve(toks_.size());
    // Positions rise towards the back. Nothing after the last one is a waiting opener, which is
    // why truncating `out` behind it leaves the other entries valid.
    std::vector<std::size_t> openers;  // positions in `out` of open-capable markers
    for (Tok& t : toks_) {
      if (t.kind != Tok::Kind::Marker || !t.can_close) {
        bool opens = t.kind == Tok::Kind::Marker && t.can_open;
        out.push_back(std::move(t));
        if (opens) openers.push_back(out.size() - 1);
        continue;
      }
      bool paired = false;
      if (!openers.empty()) {
        std::size_t o = openers.back();
        Tok& opener = out[o];
        // The size test refuses empty content, so "{*}{*}" forms no pair.
        if (opener.marker == t.marker && out.size() - o > 1 && !opener.failed) {
          ast::Inlines inner = finalize(out, o + 1);
          out.resize(o + 1);
          ast::Inline::Kind k = kind_of(t.marker);
          // Wrapping adds one level, so a marker may be nested in itself at most twice along a
          // chain of formatting nodes.
          if (same_marker_depth(inner, k) < 2) {
            out.pop_back();
            openers.pop_back();
            out.push_back(atom_tok(wrap(t.marker, std::move(inner))));
            paired = true;
          } else {
            // Its content only grows, so this opener fails every later closer too.
            out[o].failed = true;
            // finalize has consumed the old tokens and moved their atoms, so the content must be
            // put back from the nodes it built.
            for (ast::Inline& in : inner) out.push_back(atom_tok(std::move(in)));
          }
        }
      }
      if (!paired) {
        // A marker that closed nothing can still open what follows, provided its surroundings
        // allow it.
        bool opens = t.can_open;
        out.push_back(std::move(t));
        if (opens) openers.push_back(out.size() - 1);
      }
    }
    // Every token now lives in `out`; the first list would only add to the
    // peak while the inlines are built.
    std::vector<Tok>().swap(toks_);
    std::vector<std::size_t>().swap(openers);
    return finalize(out, 0);
  }

  Chars c_;
  std::size_t start_, end_;
  bool autolink_;
  unsigned depth_;
  bool in_code_;  // inside monospace
  // Spent by the anchor and colour searches and handed to the link and image parsers. Monospace
  // has its own allowance, so a costly search for "}}" does not use up this one.
  std::size_t budget_;
  std::size_t mono_budget_;
  std::string word_;
  std::string text_;               // the words of all Text tokens
  std::vector<ast::Inline> atoms_;  // the payloads of Atom tokens
  std::vector<Tok> toks_;
  bool closers_built_ = false;
  std::vector<std::size_t> next_close_;
};

}  // namespace

// Beyond the nesting limit the range is returned as one string with its markup unread, which ends
// the recursion without losing text. In that case an empty range or one past the end of the text
// gives an empty list.
ast::Inlines inlines_with(Chars chars, std::size_t start, std::size_t end, bool autolink, unsigned depth, bool in_code) {
  if (depth > kMaxDepth) {
    ast::Inlines out;
    if (start < end && end <= chars.size()) out.push_back(ast::Inline::str(ast::Text(shared::slice_to_string(chars, start, end))));
    return out;
  }
  return InlineParser(chars, start, end, autolink, depth, in_code).run();
}

// Accepts '#' with six hex digits, a word made of letters only, or six hex digits that start with
// a decimal digit, which gain a '#'. So "00ff00" becomes "#00ff00" and "red" stays, while "#fff"
// and "ff0000" are refused. Refusal makes color_span leave the tag as text.
std::optional<std::string> color_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (text[0] == '#') {
    if (text.size() != 7) return std::nullopt;
    for (char c : text.substr(1)) {
      if (!hex(c)) return std::nullopt;
    }
    return std::string(text);
  }
  bool alpha = true;
  // There is no increment in the loop header because decode_utf8 moves i past the character it
  // reads.
  for (std::size_t i = 0; i < text.size();) {
    if (!unicode::is_alphabetic(unicode::decode_utf8(text, i))) alpha = false;
  }
  if (alpha) return std::string(text);
  if (text.size() == 6 && text[0] >= '0' && text[0] <= '9') {
    for (char c : text) {
      if (!hex(c)) return std::nullopt;
    }
    return "#" + std::string(text);
  }
  return std::nullopt;
}

}  // namespace velorin::readers::jira::inline_
