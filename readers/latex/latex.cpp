#include "readers/latex/latex.hpp"

#include <algorithm>

#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex {

using core::extensions::Extension;
using support::is_ascii_letter;

namespace {

// The first occurrence of a control sequence `needle` (starting with a
// backslash) outside "%" comments, verbatim environments and "\verb" spans,
// or the text's size. A manual that shows a whole document in a verbatim
// block must not end where its example does.
std::size_t find_command(std::u32string_view hay, std::u32string_view needle) {
  static constexpr std::u32string_view kBeginEnv = U"\\begin";
  for (std::size_t i = 0; i < hay.size(); ++i) {
    char32_t c = hay[i];
    if (c == '%') {
      while (i < hay.size() && hay[i] != '\n') ++i;
    } else if (c == '\\') {
      std::u32string_view rest = hay.substr(i);
      if (rest.substr(0, needle.size()) == needle) return i;
      if (rest.substr(0, kBeginEnv.size()) == kBeginEnv) {
        std::size_t k = i + kBeginEnv.size();
        while (k < hay.size() && hay[k] == ' ') ++k;
        if (k < hay.size() && hay[k] == '{') {
          // Verbatim names are short: a bounded look keeps a text of many
          // unclosed "\begin{" linear.
          std::size_t close = hay.substr(0, std::min(hay.size(), k + 16)).find(U'}', k);
          if (close != std::u32string_view::npos && support::verbatim_env(hay.substr(k + 1, close - k - 1))) {
            std::u32string end = U"\\end{" + std::u32string(hay.substr(k + 1, close - k - 1)) + U"}";
            std::size_t e = hay.find(end, close);
            if (e == std::u32string_view::npos) return hay.size();
            i = e + end.size() - 1;
            continue;
          }
        }
      } else if (auto verb = support::verb_span(hay, i)) {
        i = verb->end - 1;
        continue;
      }
      ++i;  // an escaped character, "\%" included
    }
  }
  return hay.size();
}

// Reserves the names given by every `command{name}` of the body (after an
// optional bracketed argument where `optional`). Each character is looked
// at a bounded number of times, whatever the brackets left open.
void reserve_names(Parser& p, std::u32string_view body, std::u32string_view command, bool optional) {
  for (std::size_t at = 0;;) {
    at += find_command(body.substr(at), command);
    if (at >= body.size()) break;
    at += command.size();
    if (at < body.size() && is_ascii_letter(body[at])) continue;
    auto skip_ws = [&] {
      while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\n')) ++at;
    };
    skip_ws();
    if (optional && at < body.size() && body[at] == '[') {
      std::size_t close = body.find_first_of(U"]{}", at + 1);
      if (close == std::u32string_view::npos) break;
      at = close;
      if (body[close] != ']') continue;
      ++at;
      skip_ws();
    }
    if (at >= body.size() || body[at] != '{') continue;
    std::size_t close = body.find_first_of(U"{}", at + 1);
    if (close == std::u32string_view::npos) break;
    if (body[close] == '}') p.expect_label(support::utf8(support::trim_ws(body.substr(at + 1, close - at - 1))));
    at = close;
  }
}

}  // namespace

namespace {

// The class "\documentclass[options]{name}" names, with its options;
// nothing without one.
std::optional<std::pair<std::string, std::vector<std::string>>> document_class(std::u32string_view preamble) {
  static constexpr std::u32string_view kClass = U"\\documentclass";
  std::size_t at = preamble.find(kClass);
  if (at == std::u32string_view::npos) return std::nullopt;
  std::size_t k = at + kClass.size();
  auto blanks = [&] {
    while (k < preamble.size() && (preamble[k] == ' ' || preamble[k] == '\n' || preamble[k] == '\t')) ++k;
  };
  blanks();
  std::vector<std::string> options;
  if (k < preamble.size() && preamble[k] == '[') {
    std::size_t close = preamble.find(U']', k);
    if (close == std::u32string_view::npos) return std::nullopt;
    for (std::size_t from = k + 1; from <= close;) {
      std::size_t comma = std::min(preamble.find(U',', from), close);
      options.push_back(support::utf8(support::trim_ws(preamble.substr(from, comma - from))));
      from = comma + 1;
    }
    k = close + 1;
  }
  blanks();
  if (k >= preamble.size() || preamble[k] != '{') return std::nullopt;
  std::size_t close = preamble.find(U'}', k);
  if (close == std::u32string_view::npos) return std::nullopt;
  return std::pair{support::utf8(support::trim_ws(preamble.substr(k + 1, close - k - 1))), std::move(options)};
}

}  // namespace

core::Result<ast::Document> LatexReader::read(std::string_view input, const core::ReaderOptions& options) const {
  std::u32string text = support::utf32(input);
  std::u32string_view all(text);
  static constexpr std::u32string_view kBegin = U"\\begin{document}";
  static constexpr std::u32string_view kEnd = U"\\end{document}";
  std::optional<std::u32string_view> preamble;
  std::u32string_view body = all;
  if (std::size_t b = find_command(all, kBegin); b < all.size()) {
    preamble = all.substr(0, b);
    body = all.substr(b + kBegin.size());
    body = body.substr(0, find_command(body, kEnd));
  }
  // A \chapter that "\let" made another heading starts no chapter, unless
  // the class has chapters.
  std::int32_t level_base = 1;
  auto cls = preamble ? document_class(*preamble) : std::nullopt;
  bool chapters = cls && support::one_of(cls->first, "book", "report", "memoir", "scrbook", "scrreprt", "amsbook");
  if (support::has_command(body, "part")) level_base = -1;
  else if (support::has_command(body, "chapter") && (chapters || !support::lets_chapter_to_heading(all)))
    level_base = 0;

  Budget budget;
  budget.pushed_cap = core::limits::kLatexPushedPerInputByte * static_cast<std::uint64_t>(input.size()) + core::limits::kLatexPushedBase;
  budget.made_cap = core::limits::kLatexMadePerInputByte * static_cast<std::uint64_t>(input.size()) + core::limits::kLatexMadeBase;
  budget.padding = budget::PaddingBudget::for_input(input.size());
  budget.child_chars_cap = core::limits::kLatexChildCharsPerInputByte * static_cast<std::uint64_t>(input.size()) + core::limits::kLatexChildCharsBase;
  Parser p(options.extensions, level_base, &budget);
  if (cls) p.set_class_switches(cls->first, cls->second);
  bool chaptered = chapters || support::has_command(body, "chapter");
  // The standard classes, KOMA-Script's and the AMS ones number down to
  // subsubsections, or to subsections where there are chapters (amsbook
  // deeper); memoir to sections. A fragment without a class reads as the
  // standard ones.
  std::optional<std::int64_t> secnumdepth;
  if (!cls) secnumdepth = chaptered ? 2 : 3;
  else if (support::one_of(cls->first, "article", "scrartcl", "amsart", "amsproc", "amsbook")) secnumdepth = 3;
  else if (support::one_of(cls->first, "report", "book", "scrreprt", "scrbook")) secnumdepth = 2;
  else if (cls->first == "memoir") secnumdepth = 1;
  p.define_section_counters(chaptered, secnumdepth, cls ? std::string_view(cls->first) : std::string_view());
  if (preamble) {
    p.set_source(std::u32string(*preamble));
    p.parse_blocks(StopAt::end());
  }
  // Labels and bibliography keys are reserved first: a heading given an
  // automatic identifier before the label's own element (or the entry's)
  // must not take its name.
  reserve_names(p, body, U"\\label", false);
  reserve_names(p, body, U"\\bibitem", true);
  p.start_body();
  p.set_source(std::u32string(body));
  ast::Document doc;
  doc.blocks = p.parse_body();
  doc.meta = std::move(p.meta);
  return doc;
}

namespace {

// The kernel's small macros that documents call in their own definitions
// under \makeatletter, with their LaTeX meaning; the document may define
// them anew like any macro.
std::shared_ptr<MacroMap> kernel_macros() {
  static const std::shared_ptr<MacroMap> kernel = [] {
    auto map = std::make_shared<MacroMap>();
    auto define = [&map](std::string name, std::u32string body, std::uint32_t params) {
      Macro m;
      m.body = std::move(body);
      m.params = params;
      m.at_letter = true;
      m.flat = m.body.find(U'\\') == std::u32string::npos;
      map->emplace(std::move(name), std::move(m));
    };
    define("@empty", U"", 0);
    define("empty", U"", 0);
    // The format's name, which documents compare with \ifx.
    define("fmtname", U"LaTeX2e", 0);
    define("@firstofone", U"#1", 1);
    define("@iden", U"#1", 1);
    define("@gobble", U"", 1);
    define("@firstoftwo", U"#1", 2);
    define("@secondoftwo", U"#2", 2);
    define("@gobbletwo", U"", 2);
    define("@gobblethree", U"", 3);
    define("@gobblefour", U"", 4);
    return map;
  }();
  return kernel;
}

}  // namespace

Parser::Parser(core::extensions::Extensions ext, std::int32_t base, Budget* budget)
    : extensions(ext), level_base(base), smart(ext.contains(Extension::smart)),
      budget_(budget) {
  // Definitions go to the last scope: the kernel's map is never written.
  scopes_.push_back(kernel_macros());
  scopes_.push_back(std::make_shared<MacroMap>());
  frames_.emplace_back();
}

void Parser::set_source(std::u32string text) {
  frames_.clear();
  end_code_frames_ = 0;
  frames_.emplace_back();
  frames_.back().chars = std::move(text);
  expansion_depth = 0;
  open_conditions_.clear();
  unended_ = {};
  environment_ends_ = {};
  endgroup_found_ = kNoEndgroup;
  endgroup_scanned_ = 0;
}

bool Parser::endgroup_in_source_ahead() {
  const Frame& f = frames_.front();
  if (endgroup_found_ != kNoEndgroup && endgroup_found_ >= f.pos) return true;
  // Each character of the source is looked at once: the search goes on
  // from where the last one ended.
  std::size_t at = support::find_control_word(f.chars, U"\\endgroup", std::max(endgroup_scanned_, f.pos));
  if (at == std::u32string_view::npos) {
    endgroup_scanned_ = f.chars.size();
    return false;
  }
  endgroup_found_ = at;
  endgroup_scanned_ = at;
  return true;
}

std::optional<Parser> Parser::child(std::u32string text, bool figure) const {
  if (child_depth_ >= kMaxChildDepth || budget_->children_full()) return std::nullopt;
  std::uint64_t text_size = text.size();
  Parser c(extensions, level_base, budget_);
  c.scopes_ = scopes_;
  c.scopes_.push_back(std::make_shared<MacroMap>());
  c.frames_.back().chars = std::move(text);
  c.expansion_depth = expansion_depth;
  c.smart = smart;
  c.anchors = anchors;
  c.shared_ = shared_;
  c.in_figure = figure;
  c.at_letter = at_letter;
  c.child_depth_ = child_depth_ + 1;
  c.charge_ = ChildCharge(budget_, text_size);
  // The text was read just before.
  c.expanded_text_ = cells_expanded_ || read_from_expansion(text_size);
  return c;
}

const Macro* Parser::lookup_macro(std::string_view name) const {
  for (std::size_t i = scopes_.size(); i-- > 0;)
    if (auto it = scopes_[i]->find(name); it != scopes_[i]->end()) return &it->second;
  return nullptr;
}

const Macro* Parser::find_macro(std::string_view name) const {
  const Macro* m = lookup_macro(name);
  return m && !m->undefined ? m : nullptr;
}

void Parser::define_macro(std::string name, Macro m) {
  // A document's own \makeatletter (plain TeX's "\def\makeatletter{\catcode`\@=11 }")
  // does what the reader's does.
  if (name == "makeatletter" || name == "makeatother") return;
  if (name.starts_with("if") || name == "fi" || name == "else" || name == "or") ++conditional_definitions_;
  if (m.condition && !name.starts_with("if")) shared_->conditions_elsewhere = true;
  // An environment kept for later runs it wherever it is used.
  if (!shared_->named_by_kept_code.empty() && shared_->named_by_kept_code.contains(name)) kept_code_defines(m);
  ++shared_->definitions;
  MacroMap& scope = *scopes_.back();
  if (control_symbol(name) && !groups_.empty()) {
    auto it = scope.find(name);
    symbol_saves_.push_back({name, it == scope.end() ? std::nullopt : std::optional<Macro>(it->second)});
  }
  scope.insert_or_assign(std::move(name), std::move(m));
}

void Parser::close_groups(std::size_t depth) {
  MacroMap& scope = *scopes_.back();
  while (groups_.size() > depth) {
    bool lengths_only = groups_.back().lengths_only;
    if (!lengths_only) {
      at_letter = groups_.back().at_letter;
      obey_lines = groups_.back().obey_lines;
    }
    while (!lengths_only && symbol_saves_.size() > groups_.back().symbols) {
      SymbolSave& s = symbol_saves_.back();
      if (s.old) scope.insert_or_assign(std::move(s.name), std::move(*s.old));
      else scope.erase(s.name);
      ++shared_->definitions;
      symbol_saves_.pop_back();
    }
    auto& log = shared_->length_log;
    while (log.size() > groups_.back().lengths) {
      auto& save = log.back();
      auto global = shared_->global_length_set.find(save.name);
      bool kept = global != shared_->global_length_set.end() && global->second > save.at;
      if (auto it = shared_->lengths.find(save.name); it != shared_->lengths.end() && !kept) it->second = save.value;
      log.pop_back();
    }
    if (shared_->open_groups > 0) --shared_->open_groups;
    groups_.pop_back();
    ++group_writes_;
  }
}

// ---------------------------------------------------------------- reading

void Parser::pop_frame() {
  std::size_t group = frames_.back().closes_group;
  if (frames_.back().end_code) --end_code_frames_;
  frames_.pop_back();
  if (expansion_depth > 0) --expansion_depth;
  close_end_code_group(group);
}

std::size_t Parser::end_code_frame() const {
  // A macro the code ends with leaves its own text read to its end above it.
  for (std::size_t i = frames_.size(); i-- > 1 && frames_[i].exhausted();)
    if (frames_[i].closes_group != 0) return i;
  return 0;
}

std::size_t Parser::end_code_close_here() const {
  std::size_t i = end_code_frame();
  return i > 0 ? frames_[i].closes_group : 0;
}

Parser::CodeBound Parser::end_code_bound() const {
  // A macro the code calls has its text on top of the code's.
  if (end_code_frames_ == 0) return {};
  bool unread = false;
  for (std::size_t i = frames_.size(); i-- > 1;) {
    unread = unread || !frames_[i].exhausted();
    if (frames_[i].end_code && unread) return {i + 1, frames_[i].serial};
  }
  return {};
}

bool Parser::past_code(const CodeBound& b) const {
  if (b.frame == 0) return false;
  if (b.frame > frames_.size() || frames_[b.frame - 1].serial != b.serial) return true;
  for (std::size_t i = b.frame - 1; i < frames_.size(); ++i)
    if (!frames_[i].exhausted()) return false;
  return true;
}

bool Parser::code_ends_after_next() const {
  CodeBound b = end_code_bound();
  if (b.frame == 0) return false;
  std::size_t unread = 0;
  for (std::size_t i = b.frame - 1; i < frames_.size() && unread < 2; ++i)
    unread += frames_[i].chars.size() - std::min(frames_[i].pos, frames_[i].chars.size());
  return unread == 1;
}

char32_t Parser::peek(std::size_t k) {
  for (std::size_t i = frames_.size(); i-- > 0;) {
    const Frame& f = frames_[i];
    std::size_t avail = f.chars.size() - f.pos;
    if (k < avail) return f.chars[f.pos + k];
    k -= avail;
  }
  return kNone;
}

char32_t Parser::bump() {
  while (frames_.size() > 1 && frames_.back().exhausted()) pop_frame();
  Frame& f = frames_.back();
  if (f.exhausted()) return kNone;
  char32_t c = f.chars[f.pos++];
  ++consumed_;
  if (frames_.size() > 1) {
    last_expanded_ = consumed_;
    ++expanded_read_;
  } else if (expanded_text_) {
    // A child's own text was charged by the parser that read it from
    // expansion: reading it marks the turn as expansion's (its nodes are
    // charged) but its characters are not charged again.
    ++expanded_read_;
    ++expanded_charged_;
  }
  // Only the document's own characters: a definition kept as raw LaTeX
  // expands nothing, and a title's source is what the document wrote.
  if (recorder_ && frames_.size() == 1) recorder_->push_back(c);
  return c;
}

void Parser::charge_step(std::uint64_t weight) {
  // Frames read to their end stay until the next character is taken, as
  // bump() leaves them: their count is the expansion depth macros see.
  std::size_t top = frames_.size() - 1;
  while (top > 0 && frames_[top].exhausted()) --top;
  if (top > 0 || expanded_text_) charge(weight);
}

void Parser::charge_turn(std::size_t nodes, Turn& seen) {
  bool expanded = expanded_read_ != seen.expanded;
  std::size_t added = nodes > seen.nodes ? nodes - seen.nodes : 0;
  seen = {expanded_read_, nodes};
  if (!expanded) return;
  std::uint64_t text = expanded_read_ - expanded_charged_;
  expanded_charged_ = expanded_read_;
  charge(text + added * kNodeBytes);
}

namespace {

// The closing braces and \end{...} of `text` that close groups opened before
// it: dropped expansion keeps them, or a group it opened would run on over
// the rest of the document.
void append_closers(std::u32string_view text, std::u32string& out) {
  std::size_t braces = 0, environments = 0;
  auto is_letter = [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == '%') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{') {
      ++braces;
    } else if (c == '}') {
      if (braces > 0) --braces;
      else out.push_back(c);
    } else if (c == '\\' && i + 1 < text.size()) {
      std::size_t j = i + 1;
      while (j < text.size() && is_letter(text[j])) ++j;
      if (j == i + 1) {
        ++i;  // an escaped character
        continue;
      }
      std::u32string_view name = text.substr(i + 1, j - i - 1);
      bool begin = name == U"begin", end = name == U"end";
      std::size_t close = j < text.size() && text[j] == '{' ? text.find('}', j) : std::u32string_view::npos;
      if ((begin || end) && close != std::u32string_view::npos) {
        if (begin) ++environments;
        else if (environments > 0) --environments;
        else out.append(text.substr(i, close + 1 - i));
        i = close;
      } else {
        i = j - 1;
      }
    }
  }
}

}  // namespace

void Parser::charge(std::uint64_t weight) {
  Budget& b = budget();
  b.made += weight;
  if (b.made <= b.made_cap || cut_) return;
  cut_ = true;
  std::u32string closers;
  for (std::size_t i = frames_.size(); i-- > (expanded_text_ ? 0 : 1);)
    append_closers(std::u32string_view(frames_[i].chars).substr(std::min(frames_[i].pos, frames_[i].chars.size())),
                   closers);
  while (frames_.size() > 1) pop_frame();
  if (expanded_text_) frames_[0].pos = frames_[0].chars.size();
  if (closers.empty()) return;
  frames_.emplace_back();
  frames_.back().chars = std::move(closers);
  ++expansion_depth;
}

bool Parser::read_from_expansion(std::uint64_t n) const {
  return expanded_text_ || (last_expanded_ > 0 && consumed_ - last_expanded_ <= n + 64);
}

bool Parser::lookahead_starts_with(std::u32string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (peek(i) != s[i]) return false;
  return true;
}

bool Parser::lookahead_starts_with(std::string_view ascii) {
  for (std::size_t i = 0; i < ascii.size(); ++i)
    if (peek(i) != static_cast<unsigned char>(ascii[i])) return false;
  return true;
}

void Parser::skip_block_ws() {
  while (true) {
    char32_t c = peek(0);
    if (c == '%') {
      bump();
      while (true) {
        char32_t d = peek(0);
        if (d == kNone || d == '\n') break;
        bump();
      }
    } else if (c != kNone && support::is_block_ws(c)) {
      bump();
    } else {
      return;
    }
  }
}

bool Parser::blank_line_follows(std::size_t at) {
  std::size_t k = at + 1;
  while (peek(k) == ' ' || peek(k) == '\t' || peek(k) == '\r') ++k;
  return peek(k) == '\n';
}

std::size_t Parser::argument_gap_length() {
  // Looked at first, then consumed: a blank line keeps the line end before
  // it, a comment's included, so that the paragraph still ends there.
  std::size_t k = 0, last_line_end = 0;
  bool line_start = false;
  while (true) {
    char32_t c = peek(k);
    if (c == ' ' || c == '\t' || c == '\r') {
      ++k;
    } else if (c == '%') {
      while (peek(k) != kNone && peek(k) != '\n') ++k;
      if (peek(k) == kNone) break;
      last_line_end = k++;
      line_start = true;
    } else if (c == '\n' && !line_start) {
      last_line_end = k++;
      line_start = true;
    } else {
      if (c == '\n') k = last_line_end;
      break;
    }
  }
  return k;
}

bool Parser::line_break_argument_follows(std::size_t k) {
  std::u32string window;
  for (std::size_t i = 0; i < support::kLineBreakArgument; ++i) {
    char32_t c = peek(k + i);
    if (c == kNone) break;
    window.push_back(c);
  }
  return support::line_break_argument_end(window, 0, false).has_value();
}

void Parser::skip_argument_gap() {
  for (std::size_t i = argument_gap_length(); i > 0; --i) bump();
}

bool Parser::argument_follows(char32_t open) {
  std::size_t k = argument_gap_length();
  if (peek(k) != open) return false;
  while (k-- > 0) bump();
  return true;
}

void Parser::skip_spaces_tabs() {
  while (true) {
    char32_t c = peek(0);
    if (c != ' ' && c != '\t') return;
    bump();
  }
}

std::size_t Parser::next_close(Frame& f, std::size_t from) {
  if (f.close_known && f.close_from <= from && f.close_at >= from) return f.close_at;
  std::size_t i = from;
  while (i < f.chars.size() && f.chars[i] != '}') ++i;
  f.close_known = true;
  f.close_from = from;
  f.close_at = i;
  return i;
}

std::optional<EnvSpan> Parser::env_after(std::string_view prefix) {
  if (!lookahead_starts_with(prefix)) return std::nullopt;
  std::size_t k = prefix.size();
  while (peek(k) == ' ') ++k;
  if (peek(k) != '{') return std::nullopt;
  std::size_t start = k + 1;
  // Find the frame and index of lookahead offset `start`, then the first
  // "}" from there down the stack.
  std::size_t offset = 0;  // lookahead offset of the current frame's first unread character
  bool located = false;
  for (std::size_t i = frames_.size(); i-- > 0;) {
    Frame& f = frames_[i];
    std::size_t avail = f.chars.size() - f.pos;
    std::size_t from = f.pos;
    if (!located) {
      if (start >= offset + avail) {
        offset += avail;
        continue;
      }
      located = true;
      from = f.pos + (start - offset);
    }
    std::size_t at = next_close(f, from);
    if (at < f.chars.size()) return EnvSpan{start, offset + (at - f.pos) - start};
    offset += avail;
  }
  return std::nullopt;
}

std::u32string Parser::env_name(const EnvSpan& span) {
  std::u32string name;
  name.reserve(span.length);
  for (std::size_t i = 0; i < span.length; ++i) name.push_back(peek(span.start + i));
  return name;
}

std::optional<std::u32string> Parser::peek_env_after(std::string_view prefix) {
  auto span = env_after(prefix);
  if (!span) return std::nullopt;
  return env_name(*span);
}

bool Parser::env_after_is(std::string_view prefix, std::u32string_view name) {
  auto span = env_after(prefix);
  if (!span || span->length != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (peek(span->start + i) != name[i]) return false;
  return true;
}

// A control word's letters all come from the text that holds its backslash:
// the name ends where an expansion ends, and letters after it are text.
std::size_t Parser::frame_run(std::size_t k) {
  for (std::size_t i = frames_.size(); i-- > 0;) {
    const Frame& f = frames_[i];
    std::size_t avail = f.chars.size() - f.pos;
    if (k < avail) return avail - k;
    k -= avail;
  }
  return 0;
}

void Parser::PieceTracker::note(std::size_t read) {
  if (!bounds) return;
  const Frame& f = p.reading_frame();
  std::size_t at = static_cast<std::size_t>(&f - p.frames_.data());
  std::size_t k = f.piece_at(f.pos);
  if (started && (at != frame || k != piece)) bounds->push_back(read);
  frame = at;
  piece = k;
  started = true;
}

const Frame& Parser::read_frame() const {
  for (std::size_t i = frames_.size(); i-- > 1;)
    if (!frames_[i].exhausted()) return frames_[i];
  return frames_[0];
}

bool Frame::at_letter_here(bool base) const {
  if (flipped.empty()) return base;
  auto after = std::upper_bound(flipped.begin(), flipped.end(), pos,
                                [](std::size_t p, const std::pair<std::size_t, std::size_t>& s) { return p < s.first; });
  return after != flipped.begin() && pos < std::prev(after)->second ? !base : base;
}

bool Parser::at_is_letter() {
  const Frame& f = read_frame();
  return f.at_letter_here(&f == &frames_[0] ? at_letter : f.at_letter);
}

bool Parser::at_control_word_start() {
  return peek(0) == '\\' && frame_run(0) > 1 && support::is_name_letter(peek(1), at_is_letter());
}

bool Parser::at_control_word(std::string_view name) {
  if (peek(0) != '\\') return false;
  std::size_t run = frame_run(0);
  if (1 + name.size() > run) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (peek(1 + i) != static_cast<unsigned char>(name[i])) return false;
  return 1 + name.size() == run || !support::is_name_letter(peek(1 + name.size()), at_is_letter());
}

std::optional<std::string> Parser::peek_control_word() {
  // A control word's letters are all in the frame that holds its backslash
  // (see frame_run): read them there.
  const Frame& f = read_frame();
  std::u32string_view s(f.chars);
  std::size_t i = f.pos;
  if (i + 1 >= s.size() || s[i] != '\\') return std::nullopt;
  bool at = f.at_letter_here(&f == &frames_[0] ? at_letter : f.at_letter);
  if (!support::is_name_letter(s[i + 1], at)) return std::nullopt;
  std::string name;
  for (++i; i < s.size() && support::is_name_letter(s[i], at); ++i) name.push_back(static_cast<char>(s[i]));
  return name;
}

void Parser::consume_env_marker(std::string_view prefix) {
  if (lookahead_starts_with(prefix))
    for (std::size_t i = 0; i < prefix.size(); ++i) bump();
  while (peek(0) == ' ') bump();
  if (peek(0) == '{') {
    while (true) {
      char32_t c = bump();
      if (c == kNone || c == '}') break;
    }
  }
}

std::string Parser::consume_control_word() {
  std::size_t run = frame_run(0);
  bool at = at_is_letter();
  bump();
  std::string name;
  std::size_t k = 1;
  for (; k < run && support::is_name_letter(peek(0), at); ++k) name.push_back(static_cast<char>(bump()));
  // Spaces after the name are skipped only in its own text. The line end
  // they run to gives no space either ("kilo\\relax" then "lima" is one
  // word), but stays where it is: arguments are not looked for past it, and
  // a blank line there still ends the paragraph.
  for (; k < run && (peek(0) == ' ' || peek(0) == '\t' || peek(0) == '\r'); ++k) bump();
  // A command of the page's layout (\appendix, \maketitle) ends the line
  // of text it stands in: the words either side of it stay apart. A skip
  // within a paragraph ("one\bigskip" then "two") only adds space after
  // the line it stands in: the words join.
  if (k < run && peek(0) == '\n' && !obey_lines &&
      (!support::block_command(name) || support::vertical_space(name))) {
    const Frame& f = reading_frame();
    unspaced_line_end_text_ = f.chars.data();
    unspaced_line_end_pos_ = f.pos;
  }
  return name;
}

bool Parser::advance_over_stray() {
  // The \end of the document's own environment, met by a list its code
  // opened: the end code closes that list first.
  if (run_environment_end()) return true;
  if (lookahead_starts_with("\\end") && env_after("\\end")) {
    consume_env_marker("\\end");
    return true;
  }
  if (at_control_word_start()) {
    std::size_t run = frame_run(0);
    bool at = at_is_letter();
    bump();
    for (std::size_t k = 1; k < run && support::is_name_letter(peek(0), at); ++k) bump();
    read_optional_raw();
    return true;
  }
  if (!at_end()) {
    bump();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- block loop

namespace {

// The paragraph break (as its bit) whose name starts at `at`, 0 for none.
unsigned paragraph_break_at(std::u32string_view text, std::size_t at) {
  std::size_t e = at;
  while (e < text.size() && support::is_ascii_letter(text[e])) ++e;
  if (e < text.size() && text[e] == '@') return 0;
  return support::paragraph_break_bit(text.substr(at, e - at));
}

}  // namespace

bool Parser::breaks_paragraph(std::string_view word) const {
  if (support::paragraph_break_bit(word) == 0) return false;
  // Redefined, it ends one only as a copy of another break ("\let\par\endgraf").
  const Macro* m = find_macro(word);
  if (!m) return true;
  std::u32string_view body = m->body;
  return m->builtin && body.starts_with(U"\\") && support::paragraph_break_bit(body.substr(1)) != 0;
}

unsigned Parser::paragraph_breaks_in_force() const {
  if (cell_text_) return 0;
  unsigned bits = 0;
  for (std::string_view name : support::kParagraphBreaks)
    if (breaks_paragraph(name)) bits |= support::paragraph_break_bit(name);
  return bits;
}

bool Parser::group_spans_paragraphs() {
  if (&read_frame() != &frames_[0]) return false;
  const std::u32string& text = frames_[0].chars;
  if (paragraph_groups_text_ != text.data()) {
    // One pass: a blank line or a paragraph break marks the innermost open
    // group; a marked group marks the one around it when it closes (or the
    // text ends). Which breaks count is asked when a group is met, as the
    // document may redefine them on the way.
    paragraph_groups_text_ = text.data();
    paragraph_groups_.clear();
    std::vector<ParagraphGroup> open;
    auto close = [&] {
      ParagraphGroup g = open.back();
      open.pop_back();
      if (!g.blank && g.breaks == 0) return;
      paragraph_groups_.push_back(g);
      if (!open.empty()) {
        open.back().blank |= g.blank;
        open.back().breaks |= g.breaks;
      }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c == '\\') {
        if (!open.empty()) open.back().breaks |= paragraph_break_at(text, i + 1);
        // A "\verb" span's braces are its text's.
        auto verb = support::verb_span(text, i);
        i = verb ? verb->end - 1 : i + 1;
      } else if (c == '%') {
        while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
      } else if (c == '{') {
        open.push_back({i, false, 0});
      } else if (c == '}' && !open.empty()) {
        close();
      } else if (c == '\n' && !open.empty()) {
        std::size_t k = i + 1;
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r')) ++k;
        if (k < text.size() && text[k] == '\n') open.back().blank = true;
      }
    }
    // Groups the text never closes hold their paragraphs as well.
    while (!open.empty()) close();
    std::sort(paragraph_groups_.begin(), paragraph_groups_.end(),
              [](const ParagraphGroup& a, const ParagraphGroup& b) { return a.at < b.at; });
  }
  std::size_t pos = frames_[0].pos;
  auto it = std::lower_bound(paragraph_groups_.begin(), paragraph_groups_.end(), pos,
                             [](const ParagraphGroup& g, std::size_t at) { return g.at < at; });
  if (it == paragraph_groups_.end() || it->at != pos) return false;
  return it->blank || (it->breaks & paragraph_breaks_in_force()) != 0;
}

ast::Blocks Parser::parse_body() {
  GroupScope group(*this, true);
  return parse_blocks(StopAt::end_of(U"document"));
}

ast::Blocks Parser::parse_cell_blocks() {
  ast::Blocks out;
  std::size_t depth = groups_.size();
  open_group(true);
  cell_text_ = true;
  // The first paragraph is the cell's plain text; a list or further
  // paragraphs follow it as blocks.
  auto inlines = support::trim_inlines(parse_inlines(InlineStop::Paragraph));
  if (!inlines.empty()) out.push_back(ast::Block::plain(std::move(inlines)));
  skip_block_ws();
  if (!at_end()) {
    auto rest = core::stack::ensure_writer_stack([&] { return parse_blocks(StopAt::end()); });
    for (auto& b : rest) out.push_back(std::move(b));
  }
  close_groups(depth);
  return out;
}

ast::Blocks Parser::parse_blocks(const StopAt& stop) {
  // Blocks inside running text (a note's) are set apart from its switches:
  // what cancels one inside them is no mark for the text's switch to take.
  auto switches_on = std::exchange(switches_on_, {});
  bool in_held = std::exchange(in_held_paragraph_, false);
  auto loops = std::exchange(switch_loops_, {});
  struct Restore {
    Parser& p;
    std::array<std::uint32_t, 4> on;
    bool held;
    std::vector<SwitchLoop> loops;
    ~Restore() {
      p.switches_on_ = on;
      p.in_held_paragraph_ = held;
      p.switch_loops_ = std::move(loops);
    }
  } restore{*this, switches_on, in_held, std::move(loops)};
  ShapeScope shape(*this, false);
  ast::Blocks out;
  charge_step(kNestingBytes);
  Turn seen{expanded_read_, 0};
  while (true) {
    charge_turn(out.size(), seen);
    skip_block_ws();
    if (at_end()) break;
    if (stop.kind != StopAt::Kind::End) {
      if (env_after_is("\\end", stop.name)) break;
      if (stop.kind == StopAt::Kind::ItemOrEndOf && at_control_word("item")) break;
    }
    if (auto blocks = parse_block_construct()) {
      for (auto& b : *blocks) out.push_back(std::move(b));
      continue;
    }
    std::uint64_t before = consumed_;
    bool was_cut = cut_;
    auto inlines = support::trim_inlines(parse_inlines(InlineStop::Paragraph));
    if (!inlines.empty()) {
      out.push_back(ast::Block::para(std::move(inlines)));
      continue;
    }
    // A cut for the budget leaves the closers of the groups expansion opened
    // ahead: they are looked at again, not skipped as stray text.
    if (consumed_ != before || cut_ != was_cut) continue;
    if (!advance_over_stray()) break;
  }
  return out;
}

}  // namespace velorin::readers::latex
