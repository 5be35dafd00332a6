#include "readers/man/inline.hpp"

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/man/expressions.hpp"
#include "readers/man/requests.hpp"

namespace velorin::readers::man::inline_ {
namespace {

constexpr unsigned kMaxStringDepth = core::limits::kManStringDepth;

// The characters of one text with the position of the next one.
class Stream {
 public:
  explicit Stream(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  char32_t next() { return unicode::decode_utf8(text_, pos_); }
  // The next character without consuming it; 0 at the end.
  char32_t peek() const {
    if (at_end()) return 0;
    std::size_t p = pos_;
    return unicode::decode_utf8(text_, p);
  }
  // The text up to the next `end` (consumed, not included) or to the end.
  std::string_view read_delimited(char32_t end) {
    std::size_t start = pos_;
    while (!at_end()) {
      std::size_t before = pos_;
      if (next() == end) return text_.substr(start, before - start);
    }
    return text_.substr(start);
  }
  // Up to `n` characters.
  std::string_view take(unsigned n) {
    std::size_t start = pos_;
    for (unsigned k = 0; k < n && !at_end(); ++k) next();
    return text_.substr(start, pos_ - start);
  }
  // The rest of a "[name]" (the "[" consumed). An escape inside the name
  // keeps its own brackets: ‹\F[\n[.fam]]› ends at the second "]".
  std::string_view read_bracketed() {
    std::size_t start = pos_;
    std::size_t depth = 0;
    while (!at_end()) {
      std::size_t before = pos_;
      char32_t c = next();
      if (c == ']') {
        if (depth == 0) return text_.substr(start, before - start);
        --depth;
      } else if (c == '\\' && !at_end()) {
        // A special character's \[name] ends at the first "]" as the name
        // does; an escape's own bracket (\n[...], \*[...]) nests.
        char32_t e = next();
        if (e == '[') continue;
        if ((e == 'n' || e == 's') && (peek() == '+' || peek() == '-')) next();
        if (peek() != '[') continue;
        next();
        ++depth;
      }
    }
    return text_.substr(start);
  }
  // "[name]", "(xy", or one character.
  std::string_view read_escape_name() {
    if (at_end()) return {};
    std::size_t start = pos_;
    char32_t c = next();
    if (c == '[') return read_bracketed();
    if (c == '(') return take(2);
    return text_.substr(start, pos_ - start);
  }
  // A delimited argument, escapes inside it skipped whole: ‹\h'-\w'x'u'›
  // ends at the last quote. The open delimiters are a list, not a
  // recursion, so deep nesting costs no stack.
  void skip_delimited() {
    if (at_end()) return;
    std::vector<char32_t> open{next()};
    while (!open.empty() && !at_end()) {
      char32_t c = next();
      if (c == open.back()) {
        open.pop_back();
        continue;
      }
      if (c != '\\' || at_end()) continue;
      char32_t e = next();
      if (at_end()) break;
      if (std::u32string_view(U"ABDLNRXZbhlovw").find(e) != std::u32string_view::npos) {
        open.push_back(next());
      } else if (e == '(') {
        take(2);
      } else if (e == '[') {
        read_bracketed();
      } else if (std::u32string_view(U"*nfFgkmMVY$s").find(e) != std::u32string_view::npos) {
        read_escape_name();
      }
    }
  }
  // The same, returning the text between the delimiters.
  std::string_view delimited() {
    std::size_t start = pos_;
    skip_delimited();
    std::size_t from = std::min(start + 1, pos_), to = pos_;
    if (to > from && text_.substr(0, to).back() == text_[start]) --to;
    return text_.substr(from, to - from);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};


// The columns the motion "\h" with `amount` moves, `at` columns into the
// line: forward (positive) or back (negative) by that much, or up to a
// position (one measured from a mark or from what this reader cannot
// reckon goes nowhere; one behind `at` moves back). A move of more than 1,000
// columns is one column: wider than any page, it still parts the words.
std::int64_t motion_columns(std::string_view amount, Strings& strings, std::size_t at) {
  const bool absolute = !amount.empty() && amount.front() == '|';
  if (absolute) amount.remove_prefix(1);
  auto units = expressions::evaluate(amount, strings, 'm');
  if (!units) return 0;
  std::int64_t columns = *units < 0 ? -expressions::column_of(-*units) : expressions::column_of(*units);
  // A jump is measured from the columns set so far; one left of them is a
  // motion back.
  if (absolute) columns -= static_cast<std::int64_t>(std::min<std::size_t>(at, 1000000));
  if (columns > 1000 || columns < -1000) return columns > 0 ? 1 : -1;
  return columns;
}

}  // namespace

std::optional<Font> select_font(std::string_view name) {
  if (name.size() == 1) {
    // Letters, or the positions the formatter mounts them at.
    switch (name[0]) {
      case '3':
      case 'B': return Font::Bold;
      case '2':
      case 'I': return Font::Italic;
      case '4': return Font::BoldItalic;
      case 'C': return Font::Code;
      case '1':
      case 'R': return Font::Roman;
      default: return std::nullopt;
    }
  }
  if (name == "BI" || name == "IB") return Font::BoldItalic;
  if (name == "CW" || name == "CR") return Font::Code;
  if (name == "CB") return Font::CodeBold;
  if (name == "CI") return Font::CodeItalic;
  if (name == "CR") return Font::Code;
  return std::nullopt;
}

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// \s: the size argument is consumed and nothing is produced.
void skip_size(Stream& s) {
  if (s.at_end()) return;
  char32_t c = s.peek();
  if (c == '\'') {
    s.next();
    s.read_delimited('\'');
    return;
  }
  if (c == '[') {
    s.next();
    s.read_bracketed();
    return;
  }
  if (c == '(') {
    s.next();
    s.take(2);
    return;
  }
  // After a sign the change is one digit ("\s-11.0" is 1.0 one point
  // smaller); without one, a second digit only follows a first 1, 2 or 3.
  bool sign = c == '+' || c == '-';
  if (sign) {
    s.next();
    c = s.peek();
    if (c == '(' || c == '[' || c == '\'') {
      skip_size(s);
      return;
    }
  }
  if (is_digit(c)) {
    s.next();
    if (!sign && c >= '1' && c <= '3' && is_digit(s.peek())) s.next();
  }
}

void push_char(std::vector<ScanItem>& items, char32_t c, Font f) { items.push_back({c, false, f}); }

void translate(std::vector<ScanItem>& items, const Strings& strings) {
  if (strings.translations.empty()) return;
  for (ScanItem& item : items) {
    if (item.blank) continue;
    if (auto t = strings.translations.find(item.ch); t != strings.translations.end()) {
      item.ch = t->second;
      item.blank = t->second == U' ';
    }
  }
}

}  // namespace

void scan_into(std::string_view text, Font& current, Font& previous, std::vector<ScanItem>& items,
               Strings& strings, unsigned depth) {
  Stream s(text);
  // Columns a motion back went behind the line's end, and where: a motion
  // forward right after it covers them first.
  std::size_t owed = 0, owed_at = std::string_view::npos;
  while (!s.at_end()) {
    char32_t c = s.next();
    if (c == ' ' || c == '\t') {
      items.push_back({c, true, current});
      continue;
    }
    if (c != '\\') {
      push_char(items, c, current);
      continue;
    }
    if (s.at_end()) return;  // a lone final backslash
    char32_t e = s.next();
    switch (e) {
      case '"':
      case '#':
        return;
      case ' ': items.push_back({U' ', true, current}); break;
      case 't': items.push_back({U'\t', true, current}); break;
      case '\\':
      case 'e': push_char(items, U'\\', current); break;
      case '-': push_char(items, U'-', current); break;
      case '.': push_char(items, U'.', current); break;
      case '0': push_char(items, U'\u2007', current); break;
      case '|': push_char(items, U'\u2006', current); break;
      case '^': push_char(items, U'\u200A', current); break;
      case '~': push_char(items, U'\u00A0', current); break;
      case '(':
        push_char(items, special_char(s.take(2)).value_or(unicode::kReplacement), current);
        break;
      case '[':
        push_char(items, bracket_char(s.read_delimited(']')).value_or(unicode::kReplacement), current);
        break;
      case 'C': {
        std::string_view name;
        if (!s.at_end()) {
          char32_t delim = s.next();
          name = s.read_delimited(delim);
        }
        push_char(items, bracket_char(name).value_or(unicode::kReplacement), current);
        break;
      }
      case '*': {
        std::string_view name = s.read_escape_name();
        if (depth >= kMaxStringDepth) break;
        auto it = strings.table.find(name);
        if (it == strings.table.end()) break;
        // Charged before scanning, so a value that refers to itself cannot
        // spend more than the allowance.
        std::uint64_t cost = it->second.size() + 1;
        if (strings.interpolation_left < cost) {
          strings.interpolation_left = 0;
          break;
        }
        strings.interpolation_left -= cost;
        scan_into(it->second, current, previous, items, strings, depth + 1);
        break;
      }
      case 'f': {
        std::string_view name = s.read_escape_name();
        if (name.empty() || name == "P") {
          std::swap(current, previous);
        } else if (auto font = select_font(name)) {
          previous = current;
          current = *font;
        }
        break;
      }
      case 's': skip_size(s); break;
      case 'z':
        if (!s.at_end()) s.next();
        break;
      case 'n': {
        // A register the page set prints its value (after the step for
        // "\n+"); of the formatter's own, those a terminal run fixes
        // (".$" outside a macro is 0) print theirs, the others nothing.
        int sign = 0;
        if (!s.at_end() && (s.peek() == '+' || s.peek() == '-')) sign = s.next() == '+' ? 1 : -1;
        std::string_view name = s.read_escape_name();
        auto reg = strings.registers.find(name);
        if (reg == strings.registers.end()) {
          if (name.empty() || name.front() != '.') break;
          if (auto v = expressions::register_value(name, strings)) {
            for (char d : std::to_string(*v)) push_char(items, static_cast<unsigned char>(d), current);
          }
          break;
        }
        Strings::Register& r = reg->second;
        if (sign != 0) r.step_by(sign);
        for (char d : std::to_string(r.value)) push_char(items, static_cast<unsigned char>(d), current);
        break;
      }
      case '$': case 'F': case 'M': case 'V': case 'Y': case 'g': case 'k': case 'm':
        s.read_escape_name();
        break;
      case 'h': {
        // A motion to the right parts the words it stands between, as
        // spaces do ("/bin/more\h'|\n(L1u'probably"), and sets no-fill text
        // as far in. A motion back takes back the spaces just made; what
        // it moves back further is taken from a relative motion forward right
        // after it ("\h'-3n'\h'6n'" moves three). The spaces beyond the first are
        // paid from the motions' own allowance.
        std::string_view amount = s.delimited();
        std::int64_t move = motion_columns(amount, strings, items.size());
        // A jump to a column is measured from what is set, whatever a motion
        // back owed before it: left of that, it owes the difference.
        if (!amount.empty() && amount.front() == '|') owed = 0;
        if (move < 0) {
          auto back = static_cast<std::size_t>(-move);
          while (back > 0 && !items.empty() && items.back().blank && items.back().ch == U' ') {
            items.pop_back();
            --back;
          }
          owed = back;
          owed_at = items.size();
          break;
        }
        auto columns = static_cast<std::size_t>(move);
        if (owed_at == items.size()) {
          std::size_t paid = std::min(owed, columns);
          owed -= paid;
          columns -= paid;
        }
        if (columns > 1 && strings.motion_left >= columns - 1) strings.motion_left -= columns - 1;
        else columns = std::min<std::size_t>(columns, 1);
        for (std::size_t k = 0; k < columns; ++k) items.push_back({U' ', true, current, true});
        owed_at = items.size();
        break;
      }
      case 'A': case 'B': case 'D': case 'L': case 'N': case 'R': case 'X': case 'Z': case 'b':
      case 'l': case 'o': case 'v': case 'w':
        s.skip_delimited();
        break;
      case '!': case '%': case '&': case ')': case ',': case '/': case ':': case 'a': case 'c':
      case 'd': case 'p': case 'u': case '{': case '}':
        break;
      default: push_char(items, e, current); break;
    }
  }
}

ast::Inlines wrap_forced(Font font, ast::Inlines list) {
  ast::Inlines out;
  switch (font) {
    case Font::Roman: return list;
    case Font::Bold: out.push_back(ast::Inline::strong(std::move(list))); break;
    case Font::Italic: out.push_back(ast::Inline::emph(std::move(list))); break;
    case Font::BoldItalic: {
      ast::Inlines inner;
      inner.push_back(ast::Inline::strong(std::move(list)));
      out.push_back(ast::Inline::emph(std::move(inner)));
      break;
    }
    case Font::Code: out.push_back(code_inline(list)); break;
    case Font::CodeBold: {
      ast::Inlines inner;
      inner.push_back(code_inline(list));
      out.push_back(ast::Inline::strong(std::move(inner)));
      break;
    }
    case Font::CodeItalic: {
      ast::Inlines inner;
      inner.push_back(code_inline(list));
      out.push_back(ast::Inline::emph(std::move(inner)));
      break;
    }
  }
  return out;
}

void collect_code_text(const ast::Inlines& list, std::string& out) {
  for (const ast::Inline& in : list) {
    switch (in.kind()) {
      case ast::Inline::Kind::Str: out += in.as<ast::Inline::Str>().text.view(); break;
      case ast::Inline::Kind::Space: out += ' '; break;
      case ast::Inline::Kind::Emph: collect_code_text(in.as<ast::Inline::Emph>().content, out); break;
      case ast::Inline::Kind::Strong: collect_code_text(in.as<ast::Inline::Strong>().content, out); break;
      default: break;
    }
  }
}

ast::Inline code_inline(const ast::Inlines& list) {
  std::string text;
  collect_code_text(list, text);
  return ast::Inline::code(ast::Attr{}, ast::Text(text));
}

namespace {

// Words and font runs from scanned items.
class Tokenizer {
 public:
  void push(const ScanItem& item) {
    if (item.blank) {
      flush_word();
      pending_space_ = true;
      return;
    }
    if (!word_.empty() && item.font != word_font_) flush_word();
    if (word_.empty()) word_font_ = item.font;
    unicode::append_utf8(word_, item.ch);
  }

  ast::Inlines finish() {
    flush_word();
    if (!run_.empty()) append_run();
    std::size_t b = 0, e = out_.size();
    while (b < e && is_gap(out_[b])) ++b;
    while (e > b && is_gap(out_[e - 1])) --e;
    if (b == 0 && e == out_.size()) return std::move(out_);
    return ast::Inlines(std::make_move_iterator(out_.begin() + static_cast<std::ptrdiff_t>(b)),
                        std::make_move_iterator(out_.begin() + static_cast<std::ptrdiff_t>(e)));
  }

 private:
  static bool is_gap(const ast::Inline& in) {
    return in.kind() == ast::Inline::Kind::Space || in.kind() == ast::Inline::Kind::SoftBreak;
  }

  void append_run() {
    ast::Inlines wrapped = wrap_forced(run_font_, std::move(run_));
    run_.clear();
    for (ast::Inline& in : wrapped) out_.push_back(std::move(in));
  }

  void flush_word() {
    if (word_.empty()) return;
    ast::Inline s = ast::Inline::str(ast::Text(word_));
    word_.clear();
    if (!run_.empty() && word_font_ == run_font_) {
      if (pending_space_) run_.push_back(ast::Inline::space());
      run_.push_back(std::move(s));
    } else {
      if (!run_.empty()) append_run();
      // Between words of two fonts the space stands outside both.
      if (pending_space_ && !out_.empty() && out_.back().kind() != ast::Inline::Kind::Space) {
        out_.push_back(ast::Inline::space());
      }
      run_font_ = word_font_;
      run_.push_back(std::move(s));
    }
    pending_space_ = false;
  }

  std::string word_;
  Font word_font_ = Font::Roman;
  ast::Inlines run_;
  Font run_font_ = Font::Roman;
  ast::Inlines out_;
  bool pending_space_ = false;
};

}  // namespace

namespace {

ast::Inlines tokenize_items(std::vector<ScanItem>& items, Strings& strings) {
  translate(items, strings);
  Tokenizer t;
  for (const ScanItem& item : items) t.push(item);
  return t.finish();
}

}  // namespace

ast::Inlines tokenize(std::string_view text, Font font, Strings& strings) {
  std::vector<ScanItem> items;
  Font current = font, previous = font;
  scan_into(text, current, previous, items, strings, 0);
  return tokenize_items(items, strings);
}

ast::Inlines tokenize_carried(std::string_view text, Font& current, Font& previous, Strings& strings) {
  std::vector<ScanItem> items;
  scan_into(text, current, previous, items, strings, 0);
  return tokenize_items(items, strings);
}

std::pair<std::string, ast::Inlines> flatten_and_tokenize(std::string_view text, Strings& strings) {
  std::vector<ScanItem> items;
  Font current = Font::Roman, previous = Font::Roman;
  scan_into(text, current, previous, items, strings, 0);
  translate(items, strings);
  std::size_t from = 0, to = items.size();
  while (from < to && items[from].motion) ++from;
  while (to > from && items[to - 1].motion) --to;
  std::string flat;
  flat.reserve(items.size());
  Tokenizer t;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k >= from && k < to) unicode::append_utf8(flat, items[k].ch);
    t.push(items[k]);
  }
  return {std::move(flat), t.finish()};
}

std::string flatten(std::string_view text, Strings& strings) {
  Font current = Font::Roman, previous = Font::Roman;
  return flatten_carried(text, current, previous, strings);
}

std::string address(std::string_view text, Strings& strings) {
  std::string target = flatten(text, strings);
  std::string kept;
  kept.reserve(target.size());
  for (std::size_t at = 0; at < target.size(); ++at) {
    std::string_view rest = std::string_view(target).substr(at);
    if (rest.starts_with("\u2006") || rest.starts_with("\u200A")) {
      at += 2;
      continue;
    }
    kept += target[at];
  }
  return kept;
}

std::string flatten_carried(std::string_view text, Font& current, Font& previous, Strings& strings,
                            bool line_end) {
  std::vector<ScanItem> items;
  scan_into(text, current, previous, items, strings, 0);
  while (line_end && !items.empty() && items.back().motion) items.pop_back();
  translate(items, strings);
  std::string out;
  out.reserve(items.size());
  for (const ScanItem& item : items) unicode::append_utf8(out, item.ch);
  return out;
}

ast::Inlines font_macro(Font font, std::string_view text, Strings& strings) {
  ast::Inlines inner = tokenize(text, Font::Roman, strings);
  if (inner.empty()) return inner;
  return wrap_forced(font, std::move(inner));
}

ast::Inlines alternating(std::string_view text, Font first, Font second, Strings& strings) {
  ast::Inlines out;
  std::vector<std::string> args = requests::split_args(text);
  // Pieces are glued, except where an argument begins or ends with a blank
  // (‹.BI \-f " file"›): that blank separates the words.
  bool gap = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An escaped space (‹.BI \-\-opt \ value›) separates them as well, also
    // after a font change (‹\fI\ pid›).
    // Each piece starts in its font; a font escape inside it changes the
    // font (‹.IR x " == " \fBP_PID\fP› is bold, not bold italic).
    std::vector<ScanItem> items;
    Font current = i % 2 == 0 ? first : second, previous = current;
    scan_into(arg, current, previous, items, strings, 0);
    bool lead = !items.empty() && items.front().blank;
    bool trail = !items.empty() && items.back().blank;
    ast::Inlines piece = tokenize_items(items, strings);
    if (piece.empty()) {
      gap = gap || lead || trail;
      continue;
    }
    if ((gap || lead) && !out.empty() && out.back().kind() != ast::Inline::Kind::Space) {
      out.push_back(ast::Inline::space());
    }
    for (ast::Inline& in : piece) out.push_back(std::move(in));
    gap = trail;
  }
  return out;
}

ast::Inlines option_synopsis(std::string_view text, Strings& strings) {
  std::vector<std::string> args = requests::split_args(text);
  ast::Inlines out;
  out.push_back(ast::Inline::str("["));
  if (!args.empty()) {
    out.push_back(ast::Inline::space());
    ast::Inlines first = tokenize(args[0], Font::Roman, strings);
    if (!first.empty()) out.push_back(ast::Inline::strong(std::move(first)));
    // The option's argument is set in italic, as the formatter prints it.
    if (args.size() > 1) {
      ast::Inlines arg = tokenize(args[1], Font::Roman, strings);
      if (!arg.empty()) {
        out.push_back(ast::Inline::space());
        out.push_back(ast::Inline::emph(std::move(arg)));
      }
    }
    std::string rest;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (i > 2) rest += ' ';
      rest += args[i];
    }
    if (!rest.empty()) {
      out.push_back(ast::Inline::space());
      for (ast::Inline& in : tokenize(rest, Font::Roman, strings)) out.push_back(std::move(in));
    }
  }
  out.push_back(ast::Inline::space());
  out.push_back(ast::Inline::str("]"));
  return out;
}

}  // namespace velorin::readers::man::inline_
