// Running text: words, white space, comments, dashes, quotation marks, math,
// brace groups and control symbols; control words go to the command table.
#include <algorithm>
#include <array>
#include <vector>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex {

using ast::Inline;
using ast::Inlines;
using ast::MathType;
using support::append;
using support::emit;
using support::flush_buf;
using support::is_ascii_letter;

namespace {

constexpr char32_t kNbsp = 0xA0;

// A formula with its \bgroup and \egroup written as the braces TeX takes
// them for, where they pair with a brace or with one another: the formula's
// readers know braces only. Unpaired ones stay as written.
std::u32string explicit_braces(std::u32string body) {
  struct Open {
    std::size_t at;
    bool implicit;
  };
  std::vector<Open> open;
  // Spans of "\bgroup"/"\egroup" (start, length) that become a brace.
  std::vector<std::pair<std::size_t, char32_t>> marks;
  auto word_at = [&](std::size_t i, std::u32string_view w) {
    return body.compare(i + 1, w.size(), w) == 0 &&
           (i + 1 + w.size() >= body.size() || !is_ascii_letter(body[i + 1 + w.size()]));
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    char32_t c = body[i];
    if (c == '{') {
      open.push_back({i, false});
    } else if (c == '}' || (c == '\\' && word_at(i, U"egroup"))) {
      bool implicit = c == '\\';
      if (!open.empty()) {
        if (open.back().implicit) marks.emplace_back(open.back().at, '{');
        if (implicit) marks.emplace_back(i, '}');
        open.pop_back();
      }
      if (implicit) i += 6;
    } else if (c == '\\' && word_at(i, U"bgroup")) {
      open.push_back({i, true});
      i += 6;
    } else if (c == '\\') {
      ++i;
      while (i + 1 < body.size() && is_ascii_letter(body[i]) && is_ascii_letter(body[i + 1])) ++i;
    } else if (c == '%') {
      while (i + 1 < body.size() && body[i + 1] != '\n') ++i;
    }
  }
  if (marks.empty()) return body;
  std::sort(marks.begin(), marks.end());
  std::u32string out;
  std::size_t from = 0;
  for (auto [at, brace] : marks) {
    out.append(body, from, at - from);
    out.push_back(brace);
    from = at + 7;
  }
  out.append(body, from);
  return out;
}

// The body of a math environment read inside a paragraph, as TeX source.
Inline environment_math(const std::u32string& name, std::u32string_view source) {
  std::u32string written = explicit_braces(std::u32string(source));
  std::u32string_view body = written;
  if (name == U"math") return Inline::math(MathType::InlineMath, support::utf8(support::trim_ws(body)));
  if (name == U"displaymath") return Inline::math(MathType::DisplayMath, support::utf8(support::trim_ws(body)));
  std::size_t b = 0, e = body.size();
  while (b < e && (body[b] == '\n' || body[b] == '\r')) ++b;
  while (e > b && unicode::is_white_space(body[e - 1])) --e;
  std::u32string text = U"\\begin{" + name + U"}\n";
  text.append(body.substr(b, e - b));
  text += U"\n\\end{" + name + U"}";
  return Inline::math(MathType::DisplayMath, support::utf8(text));
}

}  // namespace

Inlines Parser::parse_inlines_nested(InlineStop mode) {
  // At the nesting limit the caller's loop reads the content instead: it
  // stays in order, without the formatting of the deepest levels.
  if (budget().nesting_full()) return {};
  depth::Level level(budget().nesting);
  if (mode != InlineStop::Group) return core::stack::ensure_writer_stack([&] { return parse_inlines(mode); });
  GroupScope group(*this);
  // The loop reading the group's content is the one an \egroup ends.
  next_loop_owns_group_ = true;
  return core::stack::ensure_writer_stack([&] { return parse_inlines(mode); });
}

Inlines Parser::parse_opened_nested(InlineStop mode) {
  if (budget().nesting_full()) {
    // An empty group's close is the caller's to take; any other close is
    // met later by a loop that must know it closes nothing.
    bool bracket = mode == InlineStop::Bracket;
    if (peek(0) != (bracket ? ']' : '}')) ++(bracket ? budget().flat_brackets : budget().flat_braces);
    return {};
  }
  return parse_inlines_nested(mode);
}

bool Parser::at_close_of(const GroupSave& g) {
  if (g.lengths_only || g.spans_paragraphs) return peek(0) == '}' || at_control_word("egroup");
  return g.semi_simple &&
         (at_control_word("endgroup") || end_code_close_here() == static_cast<std::size_t>(&g - groups_.data()) + 1);
}

Inlines Parser::parse_inlines(InlineStop mode) {
  Inlines out;
  bool rejoined = false;
  // A paragraph begun inside a group whose font switch an earlier
  // paragraph's end left open is set in that font up to the group's close;
  // closed by an environment's \end, the paragraph goes on in the fonts
  // held in the group around. (Once per group: a switch's own loop inside
  // the paragraph is no new paragraph.)
  while (mode == InlineStop::Paragraph && !in_held_paragraph_ && !budget().nesting_full()) {
    std::uint8_t held = groups_.empty() ? 0 : groups_.back().held | groups_.back().held_around;
    // A group a cancel turned the held fonts off in reads its paragraph
    // unset; closed within it, the paragraph goes on in the fonts around.
    std::size_t n = groups_.size();
    if (!held && !(n >= 2 && (groups_[n - 1].off & (groups_[n - 2].held | groups_[n - 2].held_around)))) break;
    depth::Level level(budget().nesting);
    std::size_t held_at = switch_group_depth_ = groups_.size();
    std::array<std::size_t, 4> marks = cancel_marks_;
    for (std::uint8_t k = 0; k < 4; ++k)
      if (held & (1u << k)) ++switches_on_[k];
    Inlines inner;
    in_held_paragraph_ = true;
    {
      ShapeScope shape(*this, (held & (1u << static_cast<int>(Switch::Italic))) != 0);
      core::stack::ensure_writer_stack([&] { parse_inlines_into(mode, inner); });
    }
    in_held_paragraph_ = false;
    for (std::uint8_t k = 0; k < 4; ++k)
      if (held & (1u << k)) {
        --switches_on_[k];
        inner = switched_here(static_cast<Switch>(k), std::move(inner), marks[k]);
      }
    // A blank the text starts with joins one the group before ended with;
    // after a group's close, its font's run goes on in the one around.
    std::size_t seam = out.size();
    support::append_joining_blank(out, std::move(inner));
    if (rejoined) support::join_switch_seam(out, seam);
    // An end code read to its end closes the group here.
    if (groups_.size() == held_at && end_code_close_here() == held_at) settle_end_code();
    if (groups_.size() < held_at) continue;
    // Stopped by the paragraph's end, not by the group's close: the
    // paragraph is whole.
    if (groups_.empty() || !at_close_of(groups_.back())) return out;
    // A group holding a blank line closed inside the paragraph, by its
    // brace or by the word that closes it: the rest of it is in the fonts
    // held in the group around.
    bool semi_simple = groups_.back().semi_simple;
    const char* word = semi_simple ? "endgroup" : "egroup";
    bool raw_word = false;
    if (groups_.back().spans_paragraphs && peek(0) == '}') {
      bump();
    } else if (at_control_word(word)) {
      consume_control_word();
      raw_word = !semi_simple && has(core::extensions::Extension::raw_tex);
    } else {
      break;
    }
    close_groups(groups_.size() - 1);
    if (raw_word) out.push_back(Inline::raw_inline("latex", support::utf8(reconstruct_command(word))));
    rejoined = true;
    continue;
  }
  parse_inlines_into(mode, out);
  return out;
}

// A quotation left open gives its opening mark followed by its inlines, so
// the nested call appends straight after the mark: no level copies the
// inlines of the levels inside it. A quotation ends, closed or not, where the
// group, bracket or paragraph it was opened in ends: a stray backquote
// ("\texttt{`}") must not take the rest of the document with it.
void Parser::parse_quoted(InlineStop mode, InlineStop outer, Inlines& out, CodeBound code) {
  bool dbl = mode == InlineStop::InDoubleQuotes;
  std::size_t mark = out.size();
  out.push_back(Inline::str(dbl ? "\u201C" : "\u2018"));
  if (budget().nesting_full()) return;
  depth::Level level(budget().nesting);
  // A quotation nests a level with its own stack.
  charge_step(kQuotationBytes);
  InlineStop saved = quote_base_;
  if (outer != InlineStop::InSingleQuotes && outer != InlineStop::InDoubleQuotes) quote_base_ = outer;
  CodeBound saved_code = std::exchange(quote_code_, code);
  core::stack::ensure_writer_stack([&] { parse_inlines_into(mode, out); });
  quote_base_ = saved;
  quote_code_ = saved_code;
  if (paragraph_broken_ || past_code(code)) return;
  bool closed = dbl ? peek(0) == '\'' && peek(1) == '\'' && !code_ends_after_next() : peek(0) == '\'';
  if (!closed) return;
  bump();
  if (dbl) bump();
  Inlines content(std::make_move_iterator(out.begin() + mark + 1), std::make_move_iterator(out.end()));
  out.resize(mark + 1);
  out[mark] = Inline::quoted(dbl ? ast::QuoteType::DoubleQuote : ast::QuoteType::SingleQuote, std::move(content));
}

void Parser::parse_inlines_into(InlineStop mode, Inlines& out) {
  bool quoting = mode == InlineStop::InSingleQuotes || mode == InlineStop::InDoubleQuotes;
  // Where this call stops besides its own closing quote.
  InlineStop base = quoting ? quote_base_ : mode;
  // An \egroup ends the brace group this loop reads, as its "}" would (TeX
  // takes them for one another); a quotation open in it stops there too.
  bool owns_group = std::exchange(next_loop_owns_group_, false) && mode == InlineStop::Group;
  struct LoopCount {
    std::size_t& n;
    explicit LoopCount(std::size_t& c) : n(++c) {}
    ~LoopCount() { --n; }
  } loop_count(inline_loops_);
  struct Base {
    bool& flag;
    bool saved;
    ~Base() { flag = saved; }
  } base_restore{paragraph_loop_, std::exchange(paragraph_loop_, base == InlineStop::Paragraph)};
  std::size_t saved_owned = owned_group_depth_;
  if (owns_group) owned_group_depth_ = groups_.size();
  struct Restore {
    std::size_t& depth;
    std::size_t saved;
    ~Restore() { depth = saved; }
  } restore{owned_group_depth_, saved_owned};
  auto egroup_ends_group = [&] {
    return base == InlineStop::Group && (owns_group || quoting) && owned_group_depth_ == groups_.size() &&
           !groups_.empty() && !groups_.back().lengths_only && !groups_.back().semi_simple &&
           at_control_word("egroup");
  };
  // The \bgroup groups and the "}" an \egroup left that are this loop's:
  // inside an argument they close there, and the argument ends at its own
  // brace.
  std::size_t groups_at_entry = groups_.size();
  std::size_t egroups_at_entry = braces_closed_by_egroup_;
  // A switch's loop inside a \bgroup or \begingroup stops where what
  // closes that group stands, for the loop that opened it to close it there.
  std::size_t switch_at = std::exchange(switch_group_depth_, 0);
  auto closes_outer_bgroup = [&] {
    return switch_at > 0 && groups_.size() == groups_at_entry && at_close_of(groups_[switch_at - 1]);
  };
  // Whether the read position closes a \bgroup or \begingroup this loop
  // opened.
  auto closes_own_bgroup = [&] { return groups_.size() > groups_at_entry && at_close_of(groups_.back()); };
  // Whether the read position is the \end of an environment set within
  // the line whose group is the innermost.
  auto at_inline_environment_end = [&] {
    return at_own_environment_end() && open_environments_.back().in_text &&
           open_environments_.back().group == groups_.size();
  };
  // The document's environments opened in this loop's text and not ended
  // in it end with it, so that an environment around it meets its own \end.
  // One set within a paragraph that ended before its \end (a \par or a list
  // a macro held) stays open with its group: its font goes on in the next
  // paragraphs up to the \end, which the block-level reading runs.
  struct EndEnvironments {
    Parser& p;
    std::size_t at_entry;
    ~EndEnvironments() {
      std::vector<OpenEnvironment>& open = p.open_environments_;
      while (open.size() > at_entry && open.back().in_text && !open.back().within_paragraph) open.pop_back();
    }
  } end_environments{*this, open_environments_.size()};
  std::string buf;
  charge_step(kNestingBytes);
  Turn seen{expanded_read_, out.size()};
  while (true) {
    charge_turn(out.size(), seen);
    // A declaration's span ends with the group it was made in, closed
    // under it (an environment's \end a span inside ran): the loops of
    // the spans in that group stop, and the first loop outside it reads on.
    if (switch_at > groups_.size()) goto stop;
    char32_t c = peek(0);
    if (c == kNone) break;
    // A quotation the end code opened ends with it, unclosed.
    if (quoting && past_code(quote_code_)) goto stop;
    // An end code read to its end: its group closes before what follows
    // is read, here or, where a span of the code's declarations is open,
    // once that span's loop has stopped (a span read without a group of
    // its own, in a quotation, stops before the group closes under it).
    if (closes_outer_bgroup()) goto stop;
    settle_end_code();
    if (closes_outer_bgroup()) goto stop;
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case '%': {
        // A blank line is two line ends of one text (of one piece of an
        // expansion's text): a macro's text ending in a line end, used
        // before one, gives a space, as TeX made its tokens when the macro
        // was defined and its arguments read. Once two line ends of one
        // text have met, the run is a blank line whatever follows. A line
        // end whose line holds nothing else is one too, the one before it
        // taken by the command before (TeX skips it after a control word).
        // A line of only a comment is nothing: its line end goes with it.
        std::size_t line_feeds = 0;
        // A comment takes its line end, and the next line's leading blanks
        // are skipped: only blanks on the run's first line or a line end
        // no comment took make a space ("ab%c\ncd" is one word).
        bool spaced = false;
        bool blank = false;
        bool line_start = false;
        bool line_comment = false;
        const char32_t* line_text = nullptr;
        std::size_t line_piece = 0;
        // What this run reads of the text it starts in needs no looking back.
        const Frame& first = reading_frame();
        const char32_t* run_text = first.chars.data();
        std::size_t run_from = first.pos;
        std::uint64_t start = consumed_;
        while (true) {
          // White space at the end of an end code: the span of a
          // declaration the code made ends there, before the text after
          // the \end (which the next turn reads).
          settle_end_code();
          if (consumed_ != start && end_code_close_here() != 0) break;
          char32_t d = peek(0);
          if (d != ' ' && d != '\t' && d != '\r' && d != '\n' && d != '%') break;
          const Frame& f = reading_frame();
          const char32_t* text = f.chars.data();
          std::size_t piece = f.piece_at(f.pos);
          if (text != line_text || piece != line_piece) {
            line_start = false;
            line_comment = false;
          }
          line_text = text;
          line_piece = piece;
          if (d == '\n') {
            // The line end a control word ran to is taken as a comment's.
            if (text == unspaced_line_end_text_ && f.pos == unspaced_line_end_pos_) {
              unspaced_line_end_text_ = nullptr;
              line_comment = true;
            }
            if (!line_comment) spaced = true;
            if (!line_start) {
              std::size_t k = text == run_text ? std::min(f.pos, run_from) : f.pos;
              std::size_t floor = f.piece_start(f.pos);
              while (k > floor && (f.chars[k - 1] == ' ' || f.chars[k - 1] == '\t' || f.chars[k - 1] == '\r')) --k;
              line_start = k > floor && f.chars[k - 1] == '\n';
            }
            if (line_start && !line_comment) blank = true;
            line_start = true;
            line_comment = false;
            bump();
            ++line_feeds;
          } else if (d == '%') {
            line_comment = true;
            bump();
            while (true) {
              char32_t e = peek(0);
              if (e == kNone || e == '\n') break;
              bump();
            }
          } else {
            if (line_feeds == 0) spaced = true;
            bump();
          }
        }
        saw_newline = line_feeds > 0;
        if (base == InlineStop::Paragraph && blank) {
          // The paragraph ends for every quotation open in it as well.
          paragraph_broken_ = quoting;
          goto stop;
        }
        if (!spaced) continue;
        flush_buf(buf, out);
        if (!at_end()) support::push_whitespace(out, line_feeds ? Inline::soft_break() : Inline::space());
        continue;
      }
      case '~':
        bump();
        append(buf, kNbsp);
        continue;
      case '$': {
        flush_buf(buf, out);
        bool in_code = reading_environment_code();
        bump();
        if (peek(0) == '$') {
          bump();
          out.push_back(Inline::math(MathType::DisplayMath, support::utf8(read_math_body(U"$$", in_code))));
        } else {
          out.push_back(Inline::math(MathType::InlineMath, support::utf8(read_math_body(U"$", in_code))));
        }
        continue;
      }
      case '-': {
        std::size_t n = 0;
        CodeBound code = frames_.size() > 1 ? end_code_bound() : CodeBound{};
        while (peek(0) == '-' && (n == 0 || !past_code(code))) {
          bump();
          ++n;
        }
        for (std::size_t i = 0; i < n / 3; ++i) buf += "\u2014";
        if (n % 3 == 2) buf += "\u2013";
        else if (n % 3 == 1) buf += '-';
        continue;
      }
      case '\'': {
        if (mode == InlineStop::InSingleQuotes && !support::is_alnum(peek(1))) goto stop;
        if (mode == InlineStop::InDoubleQuotes && peek(1) == '\'' && !code_ends_after_next()) {
          char32_t after = peek(2);
          if (after == kNone || !support::is_alnum(after)) goto stop;
        }
        CodeBound code = frames_.size() > 1 ? end_code_bound() : CodeBound{};
        bump();
        if (peek(0) == '\'' && !past_code(code)) {
          bump();
          buf += "\u201D";
        } else {
          buf += "\u2019";
        }
        continue;
      }
      case '`': {
        if (!smart) {
          bump();
          buf.push_back('`');
          continue;
        }
        flush_buf(buf, out);
        CodeBound code = frames_.size() > 1 ? end_code_bound() : CodeBound{};
        bump();
        if (peek(0) == '`' && !past_code(code)) {
          bump();
          parse_quoted(InlineStop::InDoubleQuotes, mode, out, code);
        } else {
          parse_quoted(InlineStop::InSingleQuotes, mode, out, code);
        }
        // The quotation's loop appended to this list and charged what it
        // added: it is not charged again here.
        seen.nodes = out.size();
        if (paragraph_broken_) {
          paragraph_broken_ = quoting;
          goto stop;
        }
        continue;
      }
      case '{': {
        // A group with a blank line in it, met in a paragraph: its
        // paragraphs are the document's, in the group's fonts.
        if (base == InlineStop::Paragraph && group_spans_paragraphs()) {
          bump();
          open_group(false);
          groups_.back().spans_paragraphs = true;
          continue;
        }
        bump();
        Inlines group = parse_opened_nested(InlineStop::Group);
        if (peek(0) == '}') bump();
        if (auto span = support::group_span(std::move(group))) emit(out, buf, std::move(*span));
        continue;
      }
      case '}':
        if (budget().flat_braces > 0) {
          --budget().flat_braces;
          bump();
          continue;
        }
        if (closes_outer_bgroup()) goto stop;
        if (base == InlineStop::Group) {
          if (groups_.size() > groups_at_entry && (groups_.back().lengths_only || groups_.back().spans_paragraphs)) {
            bump();
            close_groups(groups_.size() - 1);
            continue;
          }
          if (braces_closed_by_egroup_ > egroups_at_entry) {
            bump();
            --braces_closed_by_egroup_;
            continue;
          }
          goto stop;
        }
        bump();
        // A "}" closes a \bgroup as an \egroup would; one left over where
        // an \egroup closed its "{" prints nothing either.
        if (!groups_.empty() && (groups_.back().lengths_only || groups_.back().spans_paragraphs)) {
          close_groups(groups_.size() - 1);
          continue;
        }
        if (braces_closed_by_egroup_ > 0) {
          --braces_closed_by_egroup_;
          continue;
        }
        buf.push_back('}');
        continue;
      case ']':
        if (budget().flat_brackets > 0) {
          --budget().flat_brackets;
          bump();
          continue;
        }
        if (base == InlineStop::Bracket) goto stop;
        bump();
        buf.push_back(']');
        continue;
      case '\\':
        break;
      default:
        bump();
        append(buf, c);
        continue;
    }

    // A backslash.
    if (egroup_ends_group()) {
      if (!quoting) {
        consume_control_word();
        ++braces_closed_by_egroup_;
      }
      goto stop;
    }
    // A "\\begin{name}" here, its name read once (a formula's or a
    // drawing's is short).
    std::optional<EnvSpan> begin = env_after("\\begin");
    std::optional<std::u32string> begin_name;
    auto begin_named = [&]() -> const std::u32string& {
      if (!begin_name) begin_name = env_name(*begin);
      return *begin_name;
    };
    bool begin_math = begin && begin->length <= 16 && support::math_env(begin_named());
    if (base == InlineStop::Paragraph) {
      if (begin && !begin_math) {
        // Within a paragraph, an environment TeX sets within the line
        // (a declaration's, or the document's own whose code starts no
        // paragraph) goes on with it.
        // At the paragraph's start it needs text after its \end, unless
        // it opens first in one set within the line, which has that text.
        bool first = out.empty() && buf.empty() &&
                     !(!open_environments_.empty() && open_environments_.back().within_paragraph &&
                       !open_environments_.back().ending);
        std::optional<Macro> code;
        if (begin->length <= 64) code = inline_environment_code(begin_named(), first);
        if (!code) goto stop;
        flush_buf(buf, out);
        consume_env_marker("\\begin");
        enter_own_environment(begin_named(), *code, true);
        open_environments_.back().within_paragraph = true;
        continue;
      }
      if (env_after("\\end")) {
        // A declaration's span inside an environment set within the line
        // ends at its \end, which the loop that opened it reads.
        // Its end code is still in the span's font: the group closes after
        // it, where the span stops.
        if (switch_at > 0 && groups_.size() == groups_at_entry && groups_.size() == switch_at &&
            at_inline_environment_end()) {
          if (run_environment_end() && groups_.size() == groups_at_entry) continue;
          goto stop;
        }
        // The end code of the document's own environment goes on with
        // the paragraph its \end stands in.
        if (run_environment_end()) continue;
        goto stop;
      }
      if (auto word = peek_control_word()) {
        if (support::section_intrinsic(*word)) goto stop;
        // A document's own \cc or \closing is its macro, not the letter class's.
        if ((support::letter_paragraph(*word) || *word == "bibitem") && !find_macro(*word)) goto stop;
        if ((in_float && *word == "caption") || *word == "item") goto stop;
        // \par and a page break end the paragraph, unless the document made
        // them something else: the text after one is the next paragraph.
        if (breaks_paragraph(*word)) goto stop;
      }
    }
    if (begin) {
      // The document's own environment in an argument or a caption runs its
      // code as in a paragraph of its own.
      std::u32string name = begin_named();
      const Macro* code = own_environment(name);
      // So does a declaration's ("\\begin{em}"): its code is the declaration.
      std::optional<Macro> declaration;
      if (!code && (declaration = declaration_code(name))) code = &*declaration;
      if (code) {
        consume_env_marker("\\begin");
        enter_own_environment(name, *code, true);
        continue;
      }
    }
    if (begin && begin->length <= 16) {
      std::u32string name = begin_named();
      raw_ends_environment_ = reading_environment_code();
      if (begin_math) {
        consume_env_marker("\\begin");
        std::u32string body = read_environment_source(name);
        // Opened by the begin code, the formula may be closed by the end code.
        if (at_raw_environment_end()) body += read_math_source(U"\\end{" + name + U"}", true);
        else consume_source_end();
        emit(out, buf, environment_math(name, body));
        continue;
      }
      // A drawing inside a group or an argument is no text either.
      if (!has(core::extensions::Extension::raw_tex) && support::drawing_env(name)) {
        consume_env_marker("\\begin");
        read_environment_source(name);
        consume_source_end();
        continue;
      }
    }
    if (try_expand_macro()) continue;
    if (auto word = peek_control_word()) {
      // \em in italic is \upshape; read again after it cut a switch's loop
      // short, it is that cancel still (or nothing, italic being off now).
      bool em = *word == "em";
      // Nested deeper, \em is italic again: each level would take apart
      // all the levels inside it.
      bool em_cancel = em && em_depth_ < kSharedCancelDepth && (em_cancels() || em_cancel_pending_);
      if (em && em_cancel_pending_ && !em_cancels()) {
        em_cancel_pending_ = false;
        consume_control_word();
        continue;
      }
      em_cancel_pending_ = false;
      if (auto kind = support::switch_kind(*word); kind && !em_cancel) {
        // Cut short by a cancelling declaration, the switch leaves the rest
        // to this loop.
        if (apply_switch(*kind, mode, out, buf) || closes_own_bgroup() || at_inline_environment_end()) continue;
        goto stop;
      }
      std::size_t depth = groups_.size();
      std::uint8_t kinds = support::cancelled_switches(em_cancel ? "upshape" : *word);
      em_depth_ += em_cancel;
      bool cancelled = kinds && apply_cancel(kinds, mode, out, buf);
      em_depth_ -= em_cancel;
      if (cancelled) {
        em_cancel_pending_ = em_cancel && switch_cut_;
        // The cancel's span ran to this loop's end, unless the group it
        // was made in closed under it (an environment's \end).
        if (closes_own_bgroup() || groups_.size() < depth) continue;
        goto stop;
      }
    }
    if (at_control_word_start() || peek(1) == kNone) {
      std::string name = consume_control_word();
      exec_named(name, out, buf);
      continue;
    }
    bool in_code = (peek(1) == '(' || peek(1) == '[') && reading_environment_code();
    bump();
    {
      char32_t s = bump();
      switch (s) {
        case ' ': case '\t': case '\n':
          append(buf, kNbsp);
          break;
        case '!': case ')': case '-': case '/': case ':': case ';': case ']': case '@':
          break;
        case '#': case '$': case '%': case '&': case '_': case '{': case '}':
          append(buf, s);
          break;
        case ',':
          buf += "\u2006";
          break;
        case '\'': read_accent_symbol(Accent::Acute, buf); break;
        case '`': read_accent_symbol(Accent::Grave, buf); break;
        case '^': read_accent_symbol(Accent::Circumflex, buf); break;
        case '"': read_accent_symbol(Accent::Umlaut, buf); break;
        case '~': read_accent_symbol(Accent::Tilde, buf); break;
        case '=': read_accent_symbol(Accent::Macron, buf); break;
        case '.': read_accent_symbol(Accent::DotAbove, buf); break;
        case '(':
          flush_buf(buf, out);
          out.push_back(Inline::math(MathType::InlineMath, support::utf8(read_math_body(U"\\)", in_code))));
          break;
        case '[':
          flush_buf(buf, out);
          out.push_back(Inline::math(MathType::DisplayMath, support::utf8(read_math_body(U"\\]", in_code))));
          break;
        case '\\': {
          // Its star only right after it (a "*" on the next line is text);
          // its spacing argument past blanks, one line end and comments,
          // where its "]" comes before the paragraph or the group ends.
          if (peek(0) == '*') bump();
          if (std::size_t k = argument_gap_length(); peek(k) == '[' && line_break_argument_follows(k)) {
            while (k-- > 0) bump();
            read_optional_raw();
          }
          flush_buf(buf, out);
          while (!out.empty() && (out.back().kind() == Inline::Kind::Space ||
                                  out.back().kind() == Inline::Kind::SoftBreak))
            out.pop_back();
          out.push_back(Inline::line_break());
          break;
        }
        default:
          append(buf, s);
          break;
      }
    }
  }
stop:
  flush_buf(buf, out);
}

Inlines Parser::parse_group_inlines() {
  if (!argument_follows('{')) return {};
  bump();
  Inlines inlines = parse_opened_nested(InlineStop::Group);
  if (peek(0) == '}') bump();
  return inlines;
}

ast::Blocks Parser::parse_group_blocks() {
  // Past the limits the group is left to the caller's loop, which reads its
  // content in place.
  if (!argument_follows('{') || budget().groups_in_place()) return {};
  depth::Level level(budget().nesting);
  std::u32string raw = read_group_raw().value_or(U"");
  auto c = child(std::move(raw), in_figure);
  if (!c) return {};
  // A note's text is set in a box: a group of its own.
  GroupScope group(*this);
  return core::stack::ensure_writer_stack([&] {
    // Its declarations hold to the group's end, across its paragraphs.
    GroupScope own(*c, true);
    return c->parse_blocks(StopAt::end());
  });
}

namespace {

// The delimiters that close a formula as `delimiter` does: TeX reads "$",
// "\)" and the math environment as one construct.
std::array<std::u32string_view, 3> same_closers(std::u32string_view delimiter) {
  if (support::one_of(delimiter, U"$", U"\\)", U"\\end{math}")) return {U"$", U"\\)", U"\\end{math}"};
  if (support::one_of(delimiter, U"$$", U"\\]", U"\\end{displaymath}")) return {U"$$", U"\\]", U"\\end{displaymath}"};
  return {delimiter, delimiter, delimiter};
}

}  // namespace

std::u32string Parser::read_math_body(std::u32string_view delimiter, bool opened_in_code) {
  return explicit_braces(std::u32string(support::trim_ws(read_math_source(delimiter, opened_in_code))));
}

std::u32string Parser::read_math_source(std::u32string_view delimiter, bool opened_in_code) {
  // Groups and environments opened in the formula: inside them a "}" or a
  // "$" belongs to them (as in "\text{ if $b$ holds}"), and a blank line
  // may be a paragraph of a "\parbox" or a minipage. At the outer level a
  // "}" closes the group the formula stands in, and a blank line ends the
  // paragraph and the formula with it, so a stray "$" takes no more than
  // that.
  std::size_t braces = 0;
  std::size_t environments = 0;
  auto command_follows_at = [this](std::size_t at, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
      if (peek(at + i) != static_cast<unsigned char>(name[i])) return false;
    return !support::is_ascii_letter(peek(at + name.size()));
  };
  // Opened by an environment's begin code, the formula goes on, at that
  // environment's \end, into its end code, which closes it (as "{$}{$}"
  // does) or ends it by its own end.
  std::size_t code_frame = 0;
  std::uint64_t code_serial = 0;
  auto in_end_code = [&] {
    return code_frame < frames_.size() && frames_[code_frame].serial == code_serial &&
           !frames_[code_frame].exhausted();
  };
  auto closer_here = [&]() -> std::size_t {
    if (lookahead_starts_with(delimiter)) return delimiter.size();
    if (code_serial != 0)
      for (std::u32string_view c : same_closers(delimiter))
        if (lookahead_starts_with(c)) return c.size();
    return 0;
  };
  std::u32string body;
  SourceWord word;
  while (true) {
    if (code_serial != 0 && !in_end_code()) break;
    char32_t c = peek(0);
    if (braces == 0) {
      if (std::size_t n = closer_here()) {
        for (std::size_t i = 0; i < n; ++i) bump();
        break;
      }
      if (c == '}') break;
      // Likewise an "\end" the formula opened no environment for closes
      // the one it stands in.
      if (environments == 0 && c == '\\' && command_follows_at(1, "end")) {
        std::uint64_t serial = frame_serial_;
        if (!opened_in_code || code_serial != 0 || !at_own_environment_end() || !run_environment_end() ||
            frame_serial_ == serial)
          break;
        code_frame = frames_.size() - 1;
        code_serial = frame_serial_;
        if (std::exchange(word, {}).in_word) body.push_back(' ');
        continue;
      }
      if (c == '\n' && environments == 0 && blank_line_follows()) break;
    }
    if (c == kNone) break;
    const bool after_name = word.in_word;
    take_source(body, word);
    if (c == '{') {
      ++braces;
    } else if (c == '}') {
      --braces;
    } else if (c == '%') {
      // A comment is nothing to the formula, its braces included: it goes
      // with its line end and the next line's leading blanks. A control word
      // before it keeps a space, not to run into the next line.
      body.pop_back();
      // A blank line after it still ends the formula at the outer level.
      auto at = [this](std::size_t k) { return peek(k); };
      auto blanks = [this](std::size_t k) {
        while (peek(k) == ' ' || peek(k) == '\t') ++k;
        return k;
      };
      auto blank_line = [&](std::size_t k) { return braces == 0 && environments == 0 && blank_line_follows(k); };
      for (std::size_t n = support::comment_reach(at, 0, blanks, blank_line).end; n > 0; --n) bump();
      word = {};
      if (after_name) body.push_back(' ');
    } else if (c == '\\') {
      if (command_follows_at(0, "begin")) ++environments;
      else if (command_follows_at(0, "end") && environments > 0) --environments;
      if (take_source(body, word) == kNone) break;
    }
  }
  return body;
}

char32_t Parser::take_source(std::u32string& text, SourceWord& word) {
  char32_t c = peek(0);
  if (c == kNone) return kNone;
  bool letter = support::is_ascii_letter(c);
  // Read to its end, the text the word came from is still on top.
  if (word.in_word && letter && frames_.size() > 1 && frames_.back().exhausted()) text.push_back(' ');
  bump();
  text.push_back(c);
  word.in_word = letter && (word.in_word || word.escape);
  word.escape = c == '\\' && !word.escape;
  return c;
}

std::optional<std::u32string> Parser::read_verb(bool tex_verb) {
  // One an environment's end code opens ends with that code: what follows
  // the \end is never its text.
  std::size_t code = frames_.size() - 1;
  bool bounded = code > 0 && frames_[code].end_code;
  auto more = [&] { return !bounded || !frames_[code].exhausted(); };
  if (tex_verb) {
    // The blanks after the name are behind when there were any. Past a
    // space a "*" is the delimiter, not the star; past a line end (a CR
    // among them) there is no delimiter on the line.
    const Frame& f = reading_frame();
    std::size_t end = std::min(f.pos, f.chars.size()), k = end;
    while (k > 0 && (f.chars[k - 1] == ' ' || f.chars[k - 1] == '\t')) --k;
    if (k > 0 && f.chars[k - 1] == '\r') return std::nullopt;
    if (more() && support::verb_starred(std::u32string_view(f.chars).substr(k, end - k), peek(0))) bump();
    while (more() && (peek(0) == ' ' || peek(0) == '\t')) bump();
  } else if (more() && peek(0) == '*') {
    bump();
  }
  // The span never runs past its line: unclosed, it ends before the line
  // end, which stays to end the line (or the paragraph).
  if (!more() || support::line_end(peek(0))) return std::nullopt;
  char32_t delim = bump();
  if (delim == kNone) return std::nullopt;
  std::u32string body;
  while (true) {
    // Cut short by the code's end, what it read stands as written.
    if (!more()) return body.empty() ? std::nullopt : std::optional(body);
    if (support::line_end(peek(0))) break;
    char32_t c = bump();
    if (c == kNone || c == delim) break;
    body.push_back(c);
  }
  return body;
}

std::u32string Parser::reconstruct_command(const std::string& name) {
  std::u32string out = U"\\";
  for (char ch : name) out.push_back(static_cast<unsigned char>(ch));
  while (true) {
    char32_t c = peek(0);
    if (c == '[') {
      out += U"[" + read_optional_raw().value_or(U"") + U"]";
    } else if (c == '{') {
      out += U"{" + read_group_raw().value_or(U"") + U"}";
    } else {
      break;
    }
  }
  return out;
}

}  // namespace velorin::readers::latex
