// Typst inlines: the pieces of inline lists, the Typst rules of filling
// them and the inline renderers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "ast/plain.hpp"
#include "core/stack.hpp"
#include "writers/common/dimensions.hpp"
#include "core/saturating.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/render.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/common/uri.hpp"
#include "writers/common/width.hpp"
#include "writers/typst/internal.hpp"
#include "writers/common/line_feeds.hpp"

namespace velorin::writers::typst::inline_ {
namespace {

// A forced line break stays inside the line.
constexpr std::string_view kLineBreak = " \\ ";

using ast::Inline;
using K = ast::Inline::Kind;
using common::fill::Piece;

bool has_class(const ast::Attr& a, std::string_view name) {
  return std::find(a.classes.begin(), a.classes.end(), name) != a.classes.end();
}

// What a line's start would open in Typst: a "+", "-" or "/", or one or
// more "=", before a space or the end (a list item, a term or a heading),
// or digits and a full stop likewise (a numbered item: "1986. Then" moved
// to a line start). A dash spelled "--" or "---" opens nothing and keeps
// its spelling. Read a character at a time, so that a text read as it
// grows is read once, and across pieces (next_piece) until it decides.
class MarkerStart {
 public:
  // Where the backslash goes: a piece (counted by next_piece) and an offset.
  struct At {
    std::size_t piece = 0;
    std::size_t offset = 0;
  };

  explicit MarkerStart(std::size_t start) : at_(start) {}

  // Reads on through text[at, end) of the current piece; true once decided.
  bool read(std::string_view text) {
    while (state_ != State::Done && at_ < text.size()) {
      const char c = text[at_];
      switch (state_) {
        case State::Open:
          if (c == '+' || c == '-' || c == '/' || c == '=') {
            mark_ = {piece_, at_++};
            state_ = c == '=' ? State::Equals : State::Marker;
          } else if (c >= '0' && c <= '9') {
            state_ = State::Digits;
            ++at_;
          } else {
            decide(std::nullopt);
          }
          break;
        case State::Equals:
          if (c == '=') {
            ++at_;
            break;
          }
          [[fallthrough]];
        case State::Marker:
        case State::Stop: decide(is_space(c) ? std::optional(mark_) : std::nullopt); break;
        case State::Digits:
          if (c >= '0' && c <= '9') {
            ++at_;
          } else if (c == '.') {
            state_ = State::Stop;
            mark_ = {piece_, at_++};
          } else {
            decide(std::nullopt);
          }
          break;
        case State::Done: break;
      }
    }
    return state_ == State::Done;
  }
  // The reading goes on at the start of the next piece.
  void next_piece() {
    ++piece_;
    at_ = 0;
  }
  // The text ends where the reading stands: a marker there opens its
  // block too.
  void end() {
    const bool open = state_ == State::Marker || state_ == State::Equals || state_ == State::Stop;
    if (state_ != State::Done) decide(open ? std::optional(mark_) : std::nullopt);
  }
  // Not open (digits without their stop, or other text): nothing to escape.
  void none() { decide(std::nullopt); }
  bool decided() const { return state_ == State::Done; }
  std::optional<At> escape_at() const { return escape_; }
  // Within a single text.
  std::optional<std::size_t> escape() const {
    return escape_ ? std::optional(escape_->offset) : std::nullopt;
  }

 private:
  // Typst opens a marker before any white space, U+2003 and U+3000 among
  // them; a marker before another letter past ASCII is escaped too, which
  // shows the same.
  static bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || static_cast<unsigned char>(c) >= 0x80;
  }
  void decide(std::optional<At> at) {
    escape_ = at;
    state_ = State::Done;
  }
  enum class State { Open, Marker, Equals, Digits, Stop, Done };
  std::size_t piece_ = 0;
  std::size_t at_;
  At mark_;
  State state_ = State::Open;
  std::optional<At> escape_;
};

// A link's text, laid on one line as its words come: the fill of the
// paragraph rules without a width (soft breaks kept under Preserve), written
// straight into the text of the outermost link, so that the links nested in
// it are neither built nor measured once per level. A word is written when
// it starts; the separators after it wait for the next word, so that the
// closing markup of the wrappers ending there still joins it, and the
// escape of a word that starts a line is made once the word is whole.
class OneLine {
 public:
  OneLine(std::string& text, bool preserve) : text_(text), preserve_(preserve) {}
  // The other way of laying a run: each separator written as it stands
  // (a space, or the forced break) and only the run's own start escaped,
  // as the content of a superscript, a span with an identifier, a
  // citation or a link to a label is joined.
  struct Joined {};
  OneLine(std::string& text, Joined) : text_(text), joined_(true), start_(text.size()), start_at_(text.size()) {}

  std::string& text() { return text_; }
  std::size_t words() const { return words_; }
  std::size_t separators() const { return seps_.size(); }
  void drop_separators(std::size_t from) { seps_.resize(from); }
  void separator(Piece::Kind k) { seps_.push_back(k); }
  // The last word, when nothing has come after it.
  std::optional<std::string_view> last_word() const {
    if (words_ == 0 || !seps_.empty()) return std::nullopt;
    return std::string_view(text_).substr(word_start_);
  }

  // Starts a word (document text, or markup that a line start leaves
  // alone), whose text the caller then appends.
  void start_word(bool markup) {
    if (joined_) {
      lay_joined();
      ++words_;
      word_start_ = text_.size();
      return;
    }
    const bool glued = seps_.empty();
    // An empty markup word (an empty span) leaves a line's start to the
    // word after it.
    const bool after_empty = glued && line_start_ == LineStart::Markup && text_.size() == markup_at_;
    if (glued) read_line_start();
    else settle_line_start();
    lay_separators();
    if (fresh_ || after_empty) {
      // Markup at a line's start is left as written.
      line_start_ = markup ? LineStart::Markup : LineStart::Reading;
      markup_at_ = text_.size();
      reading_ = MarkerStart(text_.size());
    }
    if (pending_space_ && !fresh_) text_.push_back(' ');
    fresh_ = pending_space_ = false;
    word_start_ = text_.size();
    ++words_;
  }

  // Escapes the character right before a joined run, the end of the text
  // it continues, while the run has written nothing: one character moves,
  // and the run's positions with it. False once the run has written.
  bool escape_before_start() {
    if (!joined_ || start_decided_ || start_at_ == 0 || text_.size() != start_at_) return false;
    text_.insert(start_at_ - 1, 1, '\\');
    ++start_at_;
    start_ = MarkerStart(start_at_);
    if (words_) word_start_ = start_at_;
    return true;
  }

  // The separators after the last word; a pending space is dropped.
  void finish() {
    if (joined_) {
      lay_joined();
      if (!start_decided_) {
        start_.end();
        escape_start();
      }
      return;
    }
    settle_line_start();
    lay_separators();
  }

 private:
  // The separators, then the decision on the run's start as far as the
  // text now shows it. Decided before the next word is written, an escape
  // moves a few characters, never the levels nested after them.
  void lay_joined() {
    for (Piece::Kind k : seps_) {
      if (k == Piece::Kind::LineBreak) text_.append(kLineBreak);
      else text_.push_back(' ');
    }
    seps_.clear();
    scan_start();
  }

  // The run's start, read as far as the text now goes.
  void scan_start() {
    if (start_decided_ || !start_.read(text_)) return;
    escape_start();
  }
  void escape_start() {
    start_decided_ = true;
    if (auto at = start_.escape()) text_.insert(*at, 1, '\\');
  }

  // A line's start is read across the words glued to its first, as they
  // come, until it decides; a separator after them decides it.
  void read_line_start() {
    if (line_start_ == LineStart::Markup && text_.size() != markup_at_) line_start_ = LineStart::None;
    if (line_start_ != LineStart::Reading || !reading_.read(text_)) return;
    escape_line_start();
  }
  void settle_line_start() {
    if (line_start_ == LineStart::Reading && !reading_.read(text_)) reading_.end();
    escape_line_start();
  }
  void escape_line_start() {
    if (line_start_ == LineStart::Reading) {
      if (auto at = reading_.escape()) text_.insert(*at, 1, '\\');
    }
    line_start_ = LineStart::None;
  }

  void lay_separators() {
    for (Piece::Kind k : seps_) {
      switch (k) {
        case Piece::Kind::SoftBreak:
          if (preserve_) {
            if (!fresh_) text_.push_back('\n');
            fresh_ = true;
            pending_space_ = false;
            break;
          }
          [[fallthrough]];
        case Piece::Kind::Space: pending_space_ = true; break;
        case Piece::Kind::LineBreak:
          text_.append(kLineBreak);
          fresh_ = pending_space_ = false;
          break;
        case Piece::Kind::Text: break;
      }
    }
    seps_.clear();
  }

  std::string& text_;
  bool preserve_ = false;
  bool joined_ = false;
  // Joined: the run's start, and whether its escape is settled.
  MarkerStart start_{0};
  std::size_t start_at_ = 0;
  bool start_decided_ = false;
  bool fresh_ = true;          // at the start of a line
  bool pending_space_ = false;
  // The start of the line being laid: still read, or a markup word whose
  // text (at markup_at_) may be empty.
  enum class LineStart { None, Reading, Markup };
  LineStart line_start_ = LineStart::None;
  MarkerStart reading_{0};
  std::size_t markup_at_ = 0;
  std::size_t word_start_ = 0;
  std::size_t words_ = 0;
  std::vector<Piece::Kind> seps_;
};

// The run joined on one line into `out`, as inline_run gives it. With
// `glued`, the run continues the text written right before it: `glued`
// comes in holding that text's end and goes out holding the run's, its
// `escape_last` set when the text before must escape its hyphen.
void join_into(std::string& out, const ast::Inlines& xs, const Params& p, escape::Glued* glued = nullptr);

// Inlines of which a run always writes something. Citations without a key
// and plain spans write their content: it is looked into (with a list of
// its own, not the stack, as they may nest deep), so that nested ones are
// written in place rather than each copying the text inside it. The look
// stops after 16,384 inlines and answers no (the content is then
// written apart and copied, as a run that may write nothing is): deeper
// than the readers nest, so a chain of citations is looked through whole,
// while a wide subtree under many levels is not walked again at each.
bool surely_writes(const ast::Inlines& top) {
  constexpr std::size_t kLooked = 16384;
  std::size_t looked = 0;
  std::vector<const ast::Inlines*> todo{&top};
  while (!todo.empty()) {
    const ast::Inlines& xs = *todo.back();
    todo.pop_back();
    for (const Inline& x : xs) {
      if (++looked > kLooked) return false;
      switch (x.kind()) {
        case K::Str:
          if (!x.as<Inline::Str>().text.empty()) return true;
          break;
        case K::Space: case K::SoftBreak: case K::LineBreak: case K::Emph: case K::Underline: case K::Strong:
        case K::Strikeout: case K::SmallCaps: case K::Superscript: case K::Subscript: case K::Code: case K::Math:
        case K::Note: case K::Link: case K::Quoted:
          return true;
        case K::Span: {
          const ast::Attr& a = *x.as<Inline::Span>().attr;
          if (!a.identifier.empty() || has_class(a, "mark") || has_class(a, "underline") || has_class(a, "smallcaps"))
            return true;
          todo.push_back(&x.as<Inline::Span>().content);
          break;
        }
        case K::Cite: {
          const auto& c = x.as<Inline::Cite>();
          if (c.content.empty() && !c.citations.empty()) return true;
          todo.push_back(&c.content);
          break;
        }
        default: break;
      }
    }
  }
  return false;
}

// Builds the pieces of nested inline lists into one list, or a link's text
// into one line. The opening markup of a wrapper waits in `pending_` until
// the first word of its content takes it, so nested wrappers cost their
// own length only.
class Builder {
 public:
  Builder(Pieces& out, const Params& p, HeldNotes* held) : out_(&out), p_(p), held_(held) {}
  Builder(OneLine& line, const Params& p) : line_(&line), p_(p), held_(nullptr) {}
  // The run continues the text before it, whose end `before` holds.
  Builder(OneLine& line, const Params& p, const escape::Glued& before)
      : line_(&line), p_(p), held_(nullptr), glued_(before), hyphen_before_(true) {
    glued_.escape_last = false;
  }

  // The end of the text written, and whether the text before the run must
  // escape its hyphen; as `before` when the run wrote no text.
  escape::Glued glued() const {
    escape::Glued g = glued_;
    g.escape_last = escape_before_;
    return g;
  }

  void run(const ast::Inlines& xs) {
    core::stack::ensure_writer_stack([&] {
      bool after_space = true, first = true;
      for (const Inline& x : xs) {
        if (node(x, after_space, first)) first = false;
        after_space = x.is<Inline::Space>() || x.is<Inline::SoftBreak>();
      }
    });
  }

 private:
  // Document text, escaped with the text written right before it when
  // nothing visible stands between them.
  void text(std::string_view raw, bool after_space, bool first) {
    escape::Glued g = pending_.empty() ? glued_ : escape::Glued{};
    std::string s = escape::escape_text(raw, after_space, first, p_.smart, &g, p_.term_colons);
    // The hyphen to escape may stand before the run, out of its reach.
    const bool before = g.escape_last && hyphen_before_;
    // Escaped now, before the run's text follows it, rather than moved
    // with all of it (and every level around it) once the run is written.
    if (before && !(line_ && line_->escape_before_start())) escape_before_ = true;
    word(false, std::move(s), g.escape_last && !before);
    glued_ = g;
    if (!raw.empty()) {
      glued_piece_ = last_word_;
      hyphen_before_ = false;
    }
  }

  // Document text, or generated markup that a line start leaves alone.
  // With `escape_hyphen`, the hyphen that ends the text before is escaped
  // first.
  void word(bool markup, std::string s, bool escape_hyphen = false) {
    // Anything written but an empty markup word stands between texts; an
    // empty word leaves a call before it open to the text after it.
    const bool wrote = !s.empty() || !pending_.empty();
    if (wrote) glued_ = {};
    // The start of a content block is a line start: "#strong[1. Intro]"
    // would open a numbered list.
    if (!markup && !pending_.empty() && pending_.back() == '[') s = escape_open_marker(std::move(s));
    if (line_) {
      start_line_word(markup);
      // Only empty words followed the character: it still ends the line.
      if (escape_hyphen) line_->text().insert(line_->text().size() - 1, 1, '\\');
      line_->text().append(s);
    } else {
      if (escape_hyphen) escape_glued_hyphen();
      if (!pending_.empty()) {
        s.insert(0, pending_);
        pending_.clear();
      }
      last_word_ = out_->size();
      out_->emplace_back(Piece::Kind::Text, markup, 0u, std::move(s));
    }
    if (wrote && markup) glued_.after_call = ends_call();
  }
  // Markup written straight into the text it belongs to, the runs nested
  // in it included, so that each level costs its own length only. Without
  // `markup`, what is written is document text, which a line's start is
  // read through.
  template <class Write>
  void in_place(Write write, bool markup = true) {
    glued_ = {};
    if (line_) {
      start_line_word(markup);
      write(line_->text());
    } else {
      std::string s = std::move(pending_);
      pending_.clear();
      write(s);
      last_word_ = out_->size();
      out_->emplace_back(Piece::Kind::Text, markup, 0u, std::move(s));
    }
    glued_.after_call = ends_call();
  }
  void called(std::string& out, std::string_view open, const ast::Inlines& xs) {
    out.append(open);
    join_into(out, xs, p_);
    out.push_back(']');
  }

  // A word of the line begun, the waiting markup written.
  void start_line_word(bool markup) {
    line_->start_word(markup);
    line_->text().append(pending_);
    pending_.clear();
  }
  void separator(Piece p) {
    glued_ = {};
    if (line_) line_->separator(p.kind);
    else out_->push_back(std::move(p));
  }

  // The last word, with nothing after it, ends a call ("#emph[...]",
  // "#link(...)"), which text right after it could continue.
  bool ends_call() const {
    std::string_view s;
    if (line_) {
      auto w = line_->last_word();
      if (!w) return false;
      s = *w;
    } else {
      if (out_->empty() || !out_->back().is_text()) return false;
      s = out_->back().str;
    }
    if (s.size() < 2 || (s.back() != ']' && s.back() != ')')) return false;
    // An odd run of backslashes escapes the bracket; an even one is escaped
    // backslashes ("#emph[C:\\]").
    std::size_t slashes = 0;
    for (std::size_t i = s.size() - 1; i-- > 0 && s[i] == '\\';) ++slashes;
    return slashes % 2 == 0;
  }

  // The content's pieces, glued to the opening and closing markup.
  void wrapped(const ast::Inlines& content, std::string_view open, std::string_view close) {
    std::size_t pending_before = pending_.size();
    // Content that writes nothing leaves the text before as it was.
    const escape::Glued glued = glued_;
    if (line_) {
      const std::size_t words = line_->words(), seps = line_->separators();
      pending_.append(open);
      run(content);
      if (line_->words() == words) {
        pending_.resize(pending_before);
        line_->drop_separators(seps);
        glued_ = glued;
        word(true, std::string(open) + std::string(close));
      } else {
        // The separators after the last word wait: the text ends with it.
        line_->text().append(close);
        if (!close.empty()) glued_ = {.after_call = ends_call()};
      }
      return;
    }
    std::size_t start = out_->size();
    pending_.append(open);
    run(content);
    if (last_word_ == kNone || last_word_ < start) {
      pending_.resize(pending_before);
      out_->resize(start);
      glued_ = glued;
      word(true, std::string(open) + std::string(close));
    } else {
      (*out_)[last_word_].str.append(close);
      if (!close.empty()) glued_ = {.after_call = ends_call()};
    }
  }

  // True when the inline produced a word.
  bool node(const Inline& x, bool after_space, bool first) {
    switch (x.kind()) {
      case K::Str: {
        std::string spaced;
        text(common::line_feeds::spaced(x.as<Inline::Str>().text, spaced), after_space, first);
        return true;
      }
      case K::Emph: wrapped(x.as<Inline::Emph>().content, "#emph[", "]"); return true;
      case K::Underline: wrapped(x.as<Inline::Underline>().content, "#underline[", "]"); return true;
      case K::Strong: wrapped(x.as<Inline::Strong>().content, "#strong[", "]"); return true;
      case K::Strikeout: wrapped(x.as<Inline::Strikeout>().content, "#strike[", "]"); return true;
      case K::SmallCaps: wrapped(x.as<Inline::SmallCaps>().content, "#smallcaps[", "]"); return true;
      case K::Quoted: {
        const auto& q = x.as<Inline::Quoted>();
        auto [open, close] = common::smart_punct::quote_marks(q.type, p_.smart);
        wrapped(q.content, open, close);
        return true;
      }
      case K::Superscript:
        in_place([&](std::string& o) { called(o, "#super[", x.as<Inline::Superscript>().content); });
        return true;
      case K::Subscript:
        in_place([&](std::string& o) { called(o, "#sub[", x.as<Inline::Subscript>().content); });
        return true;
      case K::Cite: return cite(x.as<Inline::Cite>());
      case K::Code: {
        std::string_view code = x.as<Inline::Code>().text;
        // A line feed would take the indentation of a list item or a cell
        // into the code: such code is a string on one line.
        if (code.find_first_of("`\n\r") == std::string_view::npos) return markup("`" + std::string(code) + "`");
        return markup("#raw(\"" + escape::escape_string(code) + "\")");
      }
      case K::Space: separator(Piece::space()); return false;
      case K::SoftBreak: separator(Piece::soft_break()); return false;
      case K::LineBreak: separator(Piece::line_break()); return false;
      case K::Math: return markup(math(x.as<Inline::Math>()));
      case K::RawInline: {
        const auto& r = x.as<Inline::RawInline>();
        return r.format == "typst" ? markup(r.text.str()) : false;
      }
      case K::Link: {
        in_place([&](std::string& o) { link(x.as<Inline::Link>(), o); });
        return true;
      }
      case K::Image: {
        const auto& i = x.as<Inline::Image>();
        // Typst reads local files only: the description stands for the
        // picture, or its address when it has none.
        bool wrote = false;
        if (common::picture_stand_in(
                i, loadable_picture(i.target->url),
                [&](const ast::Inlines& d) {
                  wrapped(d, "", "");
                  wrote = true;
                },
                [&](std::string_view url) { wrote = markup("#link(\"" + escape::escape_string(url) + "\")"); }))
          return wrote;
        return markup("#box(" + image_call(*i.attr, i.content, *i.target) + ")");
      }
      case K::Note: return note(x.as<Inline::Note>());
      case K::Span: return span(x.as<Inline::Span>());
    }
    return false;
  }

  bool note(const Inline::Note& n) {
    // Past the pieces' count of held notes, a paragraph's further notes are
    // written into their pieces.
    if (held_ && held_->size() < Piece::kMaxHeld) {
      held_->push_back({&n, pending_.size() + kFootnote.size()});
      word(true, std::string(kFootnote) + "]");
      out_->back().held = static_cast<std::uint32_t>(held_->size());
      return true;
    }
    // Written into the piece: its own notes are written there too, not
    // measured.
    Params q = p_;
    q.tally = nullptr;
    std::string body = blocks_text(n.content, q);
    core::trim_trailing_line_feeds(body);
    return markup(std::string(kFootnote) + body + "]");
  }

  bool markup(std::string s, bool escape_hyphen = false) {
    if (s.empty()) return false;
    word(true, std::move(s), escape_hyphen);
    return true;
  }

  std::string math(const Inline::Math& m) {
    bool display = m.type == ast::MathType::DisplayMath;
    if (p_.math) {
      if (auto r = p_.math(m.text, display)) {
        std::string l = r->second.value_or(std::string());
        return display ? "$ " + r->first + " $" + l : "$" + r->first + "$" + l;
      }
    }
    std::string tex = display ? "$$" + m.text.str() + "$$" : "$" + m.text.str() + "$";
    return escape::escape_text(tex, false, true, p_.smart, nullptr, p_.term_colons);
  }

  // The citation as written, linked to what its first key names in the
  // document: the document has no bibliography of its own, and Typst stops
  // on a reference to nothing (or to a heading without a number).
  bool cite(const Inline::Cite& c) {
    Params q = p_;
    q.in_label_link = true;
    const bool key_only = c.content.empty() && !c.citations.empty();
    auto text = [&](std::string& o) {
      if (key_only) o.append(escape::escape_text("@" + c.citations.front().id.str(), false, false, false));
      else join_into(o, c.content, q);
    };
    if (!c.citations.empty() && !p_.in_label_link) {
      in_place([&](std::string& o) { linked_to_label(c.citations.front().id, text, o); });
      return true;
    }
    if (key_only) {
      in_place(text);
      return true;
    }
    // Unwrapped, the citation's text joins the text around it in Typst's
    // reading: "a-" then "–b" must not spell "a---b".
    escape::Glued g = pending_.empty() ? glued_ : escape::Glued{};
    if (surely_writes(c.content)) {
      in_place([&](std::string& o) {
        const std::size_t at = o.size();
        join_into(o, c.content, q, &g);
        if (!g.escape_last) return;
        // Written in the line, the hyphen ends what stood before `at`
        // (escaped by the run itself unless it wrote first).
        if (at > 0) o.insert(at - 1, 1, '\\');
        else escape_glued_hyphen();
      }, false);
      glue_after_citation(g);
      return true;
    }
    // Possibly nothing, which is no word.
    std::string alone;
    join_into(alone, c.content, q, &g);
    if (!markup(std::move(alone), g.escape_last)) return false;
    glue_after_citation(g);
    return true;
  }

  // The hyphen that ends the glued text of an earlier piece, escaped.
  void escape_glued_hyphen() {
    if (!out_ || glued_piece_ == kNone) return;
    std::string& h = (*out_)[glued_piece_].str;
    if (!h.empty()) h.insert(h.size() - 1, 1, '\\');
  }
  // The text after a citation continues the citation's text: written,
  // its text ends the last word, as nothing else written keeps the glue.
  void glue_after_citation(escape::Glued g) {
    g.escape_last = false;
    glued_ = g;
    if (g.last != 0) glued_piece_ = last_word_;
  }

  // The text that `write` appends, linked to the element labelled `id`
  // when the document has exactly one (Typst stops on a link to a missing
  // or repeated label), else the text alone.
  template <class Write>
  static void linked_to_label(std::string_view id, Write write, std::string& out) {
    std::string key = "label(\"" + escape::escape_string(id) + "\")";
    out.append("#context if query(" + key + ").len() == 1 { link(" + key + ")[");
    const std::size_t from = out.size();
    write(out);
    const std::size_t n = out.size() - from;
    out.append("] } else [");
    out.reserve(out.size() + n + 1);
    out.append(out, from, n);
    out.push_back(']');
  }

  // A link that is itself a target (a table of contents' entry that its
  // heading links back to) carries its label, in content of its own as a
  // span's does.
  // Appended to `out`. A link is never empty.
  void link(const Inline::Link& l, std::string& out) {
    auto id = label(l.attr->identifier);
    if (id) out.append("#[");
    link_call(l, out);
    if (id) {
      out.append(*id);
      out.push_back(']');
    }
  }

  void link_call(const Inline::Link& l, std::string& out) {
    std::string_view url = l.target->url;
    // Typst refuses a link to nothing.
    if (url.empty()) {
      called(out, "#[", l.content);
      return;
    }
    // A link into the document goes to its label: a string is an address,
    // which in the PDF leaves the document.
    if (url.size() > 1 && url.front() == '#') {
      Params q = p_;
      q.in_label_link = true;
      auto text = [&](std::string& o) {
        if (l.content.empty()) o.append(escape::escape_text(url, false, false, false));
        else join_into(o, l.content, q);
      };
      if (p_.in_label_link) {
        out.append("#[");
        text(out);
        out.push_back(']');
      } else {
        linked_to_label(url.substr(1), text, out);
      }
      return;
    }
    out.append("#link(\"" + escape::escape_string(url) + "\")");
    // Typst shows a bare mail or telephone link without its scheme: a text
    // that spells the scheme out is written as the link's content.
    if (ast::plain_text_is(l.content, url) && !url.starts_with("mailto:") && !url.starts_with("tel:")) return;
    // The text on one line, written in place.
    out.push_back('[');
    OneLine line(out, p_.preserve());
    Builder(line, p_).run(l.content);
    line.finish();
    out.push_back(']');
  }

  bool span(const Inline::Span& s) {
    const ast::Attr& a = *s.attr;
    std::string_view open, close;
    if (has_class(a, "mark")) open = "#highlight[", close = "]";
    else if (has_class(a, "underline")) open = "#underline[", close = "]";
    else if (has_class(a, "smallcaps")) open = "#smallcaps[", close = "]";
    if (a.identifier.empty()) {
      wrapped(s.content, open, close);
      return true;
    }
    // Content of its own: a label in a heading's line ends the heading,
    // and the rest of the line would fall into the paragraph after it. A
    // zero width space gives an empty span's label something to name.
    in_place([&](std::string& o) {
      o.append("#[");
      const std::size_t from = o.size();
      o.append(open);
      join_into(o, s.content, p_);
      if (o.size() == from) o.append("\u200B");
      o.append(close);
      if (auto l = label(a.identifier)) o.append(*l);
      o.push_back(']');
    });
    return true;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::string_view kFootnote = "#footnote[";
  Pieces* out_ = nullptr;
  OneLine* line_ = nullptr;  // set: the text of a link, laid as it comes
  const Params& p_;
  HeldNotes* held_;
  std::string pending_;
  std::size_t last_word_ = kNone;
  // The text written last, while nothing visible has followed it.
  escape::Glued glued_;
  std::size_t glued_piece_ = kNone;
  // A run continuing the text before it: no text of its own written yet,
  // and whether that text's hyphen must be escaped.
  bool hyphen_before_ = false;
  bool escape_before_ = false;
};

void join_into(std::string& out, const ast::Inlines& xs, const Params& p, escape::Glued* glued) {
  OneLine line(out, OneLine::Joined{});
  if (!glued) {
    Builder(line, p).run(xs);
  } else {
    Builder b(line, p, *glued);
    b.run(xs);
    *glued = b.glued();
  }
  line.finish();
}

// Non-empty lines after a line feed.
std::size_t continued_lines(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
    if (nl + 1 < text.size() && text[nl + 1] != '\n') ++n;
  }
  return n;
}

NoteExtent extent(const Inline::Note& note, const Params& p) {
  if (auto it = p.extents->find(&note); it != p.extents->end()) return it->second;
  // Measured on a copy of the allowance, so that the writing that follows
  // finds it as the measure did.
  std::optional<common::NestingAllowance> allowance;
  if (p.nest.allowance) allowance = *p.nest.allowance;
  common::NestingAllowance* a = allowance ? &*allowance : nullptr;
  PrefixedOut scratch = common::render::output(a, false);
  scratch.set_drop_cr_in_prefixed(p.in_list);
  NoteExtent inner;
  Params q = p;
  q.nest.allowance = a;
  q.tally = &inner;
  blocks(scratch, note.content, q);
  scratch.trim_line_feeds({});
  const std::string& t = scratch.text();
  const NoteExtent e{core::saturating_add(common::width::display_width(t), inner.width),
                     core::saturating_add(continued_lines(t), inner.lines)};
  p.extents->emplace(&note, e);
  return e;
}

// Fills a paragraph into the output; a held note's blocks are written in
// place, or only counted while the note around them is measured. The text
// between notes is gathered and appended to the output in one piece.
class OutSink final : public common::fill::Sink {
 public:
  OutSink(PrefixedOut& out, const HeldNotes& held, const Params& p) : out_(out), held_(held), p_(p) {}
  ~OutSink() override { out_.append(text_); }
  void write_segment(std::string_view segment) override { text_.append(segment); }
  void line_break() override { text_.push_back('\n'); }
  std::size_t held_width(const Piece& piece) override { return extent(*note(piece).note, p_).width; }
  void write_held(const Piece& piece) override {
    const HeldNote& h = note(piece);
    std::string_view s = piece.str;
    text_.append(s.substr(0, h.at));
    out_.append(text_);
    text_.clear();
    if (p_.tally) {
      const NoteExtent e = extent(*h.note, p_);
      p_.tally->width = core::saturating_add(p_.tally->width, e.width);
      p_.tally->width = core::saturating_add(p_.tally->width, e.lines * out_.prefix_size());
      p_.tally->lines = core::saturating_add(p_.tally->lines, e.lines);
    } else {
      const PrefixedOut::Mark m = out_.mark();
      blocks(out_, h.note->content, p_);
      out_.trim_line_feeds(m);
    }
    text_.append(s.substr(h.at));
  }

 private:
  const HeldNote& note(const Piece& piece) const { return held_[piece.held - 1]; }
  PrefixedOut& out_;
  const HeldNotes& held_;
  const Params& p_;
  std::string text_;
};

}  // namespace

Pieces pieces(const ast::Inlines& inlines, const Params& p, HeldNotes* held) {
  Pieces out;
  out.reserve(inlines.size());
  Builder(out, p, held).run(inlines);
  escape_split_markers(out, false);
  return out;
}

void escape_split_markers(Pieces& ps, bool block_start) {
  // A markup piece ending in an open bracket (a style whose first word is
  // an empty span) starts a content block: the run after it starts a line.
  auto opens_block = [](std::string_view s) {
    std::size_t slashes = 0;
    for (std::size_t k = s.size() - 1; k-- > 0 && s[k] == '\\';) ++slashes;
    return s.back() == '[' && slashes % 2 == 0;
  };
  bool block = block_start;
  std::size_t i = 0;
  while (i < ps.size()) {
    if (!ps[i].is_text()) {
      ++i;
      continue;
    }
    const std::size_t run = i;
    MarkerStart m(0);
    bool opened = false;
    for (; i < ps.size() && !m.decided(); ++i) {
      const Piece& pc = ps[i];
      // What follows a separator stands after a space.
      if (!pc.is_text()) {
        m.read(" ");
      } else if (pc.held || (pc.markup && !pc.str.empty())) {
        m.none();
        opened = !pc.held && opens_block(pc.str);
      } else {
        m.read(pc.str);
      }
      if (!m.decided()) m.next_piece();
    }
    if (!m.decided()) m.end();
    auto at = m.escape_at();
    // A marker within the run's first piece is escaped by the filling,
    // when that piece starts a line.
    if (at && (at->piece > 0 || block)) ps[run + at->piece].str.insert(at->offset, 1, '\\');
    block = opened;
    if (!opened) {
      while (i < ps.size() && ps[i].is_text()) ++i;
    }
  }
}

std::string inline_run(const ast::Inlines& inlines, const Params& p) {
  std::string out;
  join_into(out, inlines, p);
  return out;
}

namespace {
common::fill::Rules rules(std::size_t rest_column, std::size_t reserve) {
  return {.inline_break = kLineBreak,
          .reserve = reserve,
          .rest_column = rest_column,
          .line_start = [](std::string_view word) { return escape_open_marker(std::string(word)); },
          .piece_words = true};
}
}  // namespace

void fill_paragraph(PrefixedOut& out, const Pieces& ps, const HeldNotes& held, const Params& p) {
  OutSink sink(out, held, p);
  common::fill::fill_pieces(sink, ps, p.width(), 0, p.preserve(), rules(0, 0));
}

std::string filled(const Pieces& ps, std::size_t width, std::size_t first_column, std::size_t rest_column,
                   bool preserve, std::size_t reserve) {
  std::string out;
  common::fill::TextSink sink(out);
  common::fill::fill_pieces(sink, ps, width, first_column, preserve, rules(rest_column, reserve));
  return out;
}

std::string escape_open_marker(std::string text) {
  MarkerStart start(0);
  if (!start.read(text)) start.end();
  if (auto at = start.escape()) text.insert(*at, 1, '\\');
  return text;
}

namespace {

// Picture formats Typst does not decode (office metafiles, TIFF,
// PostScript): it stops on them as on a missing file.
bool undecodable_picture(std::string_view url) {
  std::size_t dot = url.rfind('.');
  if (dot == std::string_view::npos || url.find('/', dot) != std::string_view::npos) return false;
  std::string ext;
  for (char c : url.substr(dot + 1)) ext.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  for (std::string_view no : {"wmf", "emf", "wmz", "emz", "tif", "tiff", "eps", "ps"}) {
    if (ext == no) return true;
  }
  return false;
}

}  // namespace

bool loadable_picture(std::string_view url) {
  if (url.empty() || url.substr(0, 2) == "//" || undecodable_picture(url)) return false;
  // A scheme of two or more letters ("https:", "data:"); "C:" is a drive.
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2) return true;
  return !common::uri::is_uri_scheme(url.substr(0, colon));
}

namespace {

// The size as a Typst length above zero: a number, then a unit Typst
// knows. A number Typst reads in another spelling (".3", "3.", "1e2") is
// written out in decimals. Anything else (a negative or zero size, a word,
// a unit it lacks) would stop it or draw nothing: the picture keeps its own
// size instead.
constexpr std::string_view kUnits[] = {"pt", "mm", "cm", "in", "em", "%"};

std::optional<std::string> typst_length(std::string_view d) {
  if (d.empty() || !((d[0] >= '0' && d[0] <= '9') || d[0] == '.')) return std::nullopt;
  double x = 0;
  auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), x);
  if (ec != std::errc() || !std::isfinite(x) || x <= 0) return std::nullopt;
  const std::string_view number = d.substr(0, static_cast<std::size_t>(end - d.data()));
  const std::string_view unit = d.substr(number.size());
  if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits)) return std::nullopt;
  // Plain decimals with a digit on each side of the point stay as written.
  if (number.front() != '.' && number.back() != '.' && number.find_first_of("eE") == std::string_view::npos)
    return std::string(d);
  std::string written = common::dimensions::format_length_dimension(x, "");
  // Too small to show in five decimals: nothing would be drawn.
  if (written.find_first_of("123456789") == std::string::npos) return std::nullopt;
  return written + std::string(unit);
}

void size_argument(std::string& s, const ast::Attr& attr, std::string_view name) {
  auto value = common::dimensions::attribute_value(attr, name);
  if (!value) return;
  if (auto d = typst_length(escape::dimension(*value))) s += ", " + std::string(name) + ": " + *d;
}

}  // namespace

std::string image_call(const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target) {
  std::string s = "image(\"" + escape::escape_string(target.url) + "\"";
  size_argument(s, attr, "height");
  size_argument(s, attr, "width");
  std::string text = ast::to_plain_text(alt);
  if (!text.empty()) s += ", alt: \"" + escape::escape_string(text) + "\"";
  s.push_back(')');
  return s;
}

}  // namespace velorin::writers::typst::inline_
