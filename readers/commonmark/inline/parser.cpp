// The inline parser's main loop and the handlers of its special characters.
#include "readers/commonmark/inline/parser.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/common/emoji.hpp"
#include "readers/common/math_spans.hpp"
#include "readers/common/smart_fold.hpp"
#include "readers/commonmark/inline/chars.hpp"
#include "readers/commonmark/inline/autolink.hpp"
#include "readers/commonmark/inline/emphasis.hpp"
#include "readers/commonmark/inline/native_span.hpp"

namespace velorin::readers::commonmark {

namespace inlines {

namespace {

using chars::ascii_alnum;
using chars::ascii_letter;
using chars::ascii_punct;

std::size_t skip_spaces_tabs(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  return i;
}

// Whether the byte at j marks what a bare link needs: "@", "://", "www.",
// or an escape or an entity, which may make them. These are the marks
// autolink::may_link looks for; the words of a parse hold a link only if
// the text they come from holds one.
inline bool link_mark_at(std::string_view t, std::size_t j) {
  switch (t[j]) {
    case '@': case '&': case '\\': return true;
    case ':': return j + 2 < t.size() && t[j + 1] == '/' && t[j + 2] == '/';
    case '.': return j >= 3 && t[j - 1] == 'w' && t[j - 2] == 'w' && t[j - 3] == 'w';
    default: return false;
  }
}

std::size_t run_length(std::string_view t, std::size_t i, char c) {
  std::size_t j = i;
  while (j < t.size() && t[j] == c) ++j;
  return j - i;
}

// A budget of `per_byte` steps per byte of `text` plus `base`, kept at the
// largest value instead of overflowing.
std::size_t scaled_budget(std::string_view text, std::size_t per_byte, std::size_t base) {
  const std::size_t big = static_cast<std::size_t>(-1);
  return text.size() > (big - base) / per_byte ? big : text.size() * per_byte + base;
}

}  // namespace

bool is_punctuation(char32_t c) {
  if (c < 0x80) return ascii_punct(static_cast<char>(c));
  return unicode::is_punctuation(c) || unicode::is_symbol(c);
}

bool is_flank_space(std::optional<char32_t> c) { return !c || chars::white_space(*c); }

bool is_alnum_char(char32_t c) {
  if (c < 0x80) return ascii_alnum(static_cast<char>(c));
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::pair<bool, bool> flanking(char ch, std::optional<char32_t> before, std::optional<char32_t> after) {
  const bool ws_before = is_flank_space(before);
  const bool ws_after = is_flank_space(after);
  if (ch == '^' || ch == '~') return {!ws_after, !ws_before};
  const bool p_before = before && is_punctuation(*before);
  const bool p_after = after && is_punctuation(*after);
  const bool left = !ws_after && (!p_after || ws_before || p_before);
  const bool right = !ws_before && (!p_before || ws_after || p_after);
  if (ch == '_') return {left && (!right || p_before), right && (!left || p_after)};
  return {left, right};
}

std::pair<bool, bool> quote_flanking(std::optional<char32_t> before, std::optional<char32_t> after) {
  enum Class { Ws, Punct, Other };
  auto cls = [](std::optional<char32_t> c) {
    if (is_flank_space(c)) return Ws;
    return is_punctuation(*c) ? Punct : Other;
  };
  const Class b = cls(before), a = cls(after);
  switch (b) {
    case Ws: return {a != Ws, false};
    case Punct: return {a != Ws, a != Other};
    case Other:
      if (a == Ws || a == Punct) return {false, true};
      return {!is_alnum_char(*before), !is_alnum_char(*after)};
  }
  return {false, false};
}

ast::Text normalize_code(std::string_view content, bool markdown_family) {
  // Trimmed first, then line ends replaced: both are white space, so the
  // trim is the same either way, and the text is copied once.
  std::string_view v = content;
  auto space = [](char c) { return c == ' ' || c == '\n'; };
  if (markdown_family) v = chars::trim_white_space(v);
  else if (v.size() >= 2 && space(v.front()) && space(v.back()) && !std::all_of(v.begin(), v.end(), space))
    v = v.substr(1, v.size() - 2);
  ast::Text t(v);
  if (v.find('\n') != std::string_view::npos) std::replace(t.data(), t.data() + t.size(), '\n', ' ');
  return t;
}

namespace {

// The working lists of finished parses, kept for the next parses on this
// thread: a document makes thousands of short parses, and each would
// otherwise allocate and free lists of its own. Only a few lists of modest
// size are kept.
struct Scratch {
  // The special-byte tables of the extension sets met so far, made once
  // each: a parse starts by looking its set up. Tables are never moved or
  // dropped, so a parse keeps a pointer to its own.
  static constexpr std::size_t kTables = 16;
  std::vector<std::pair<core::Extensions, std::unique_ptr<std::array<bool, 256>>>> special;
  static constexpr std::size_t kLists = 4;
  static constexpr std::size_t kMaxNodes = 4096;
  std::vector<Nodes> nodes;
  std::vector<std::vector<std::size_t>> brackets;
};
// Reached through a plain pointer in the initial-exec model, which reads it
// without a call; the owner below frees it when the thread ends.
[[gnu::tls_model("initial-exec")]] thread_local Scratch* t_scratch = nullptr;

Scratch& scratch() {
  if (Scratch* s = t_scratch) return *s;
  struct Owner {
    ~Owner() {
      delete t_scratch;
      t_scratch = nullptr;
    }
  };
  thread_local Owner owner;
  t_scratch = new Scratch();
  return *t_scratch;
}

template <class List>
void take_scratch(std::vector<List>& pool, List& into) {
  if (pool.empty()) return;
  into = std::move(pool.back());
  pool.pop_back();
}

template <class List>
void give_scratch(std::vector<List>& pool, List& list) {
  if (list.capacity() == 0 || list.capacity() > Scratch::kMaxNodes || pool.size() >= Scratch::kLists) return;
  list.clear();
  pool.push_back(std::move(list));
}

// The special-byte table of the extension set, shared by the parses of
// the thread; null when too many sets were met to keep another.
const bool* shared_special(const core::Extensions& extensions) {
  Scratch& s = scratch();
  for (const auto& [ext, table] : s.special)
    if (ext == extensions) return table->data();
  if (s.special.size() >= Scratch::kTables) return nullptr;
  s.special.emplace_back(extensions, std::make_unique<std::array<bool, 256>>());
  InlineParser::fill_special(extensions, *s.special.back().second);
  return s.special.back().second->data();
}

// A text without a special byte is words and spaces only; `may_link`
// tells whether it holds a mark of a bare link.
ast::Inlines plain_inlines(std::string_view text, const core::Extensions& extensions, bool markdown_family,
                           bool may_link) {
  ast::Inlines out = text_inlines(text);
  if (extensions.contains(core::Extension::autolink_bare_uris) && may_link)
    autolink::autolink_inlines(out, markdown_family);
  return out;
}

}  // namespace

InlineParser::InlineParser(std::string_view text, const LinkRefs& link_refs, const InlineContext& context,
                           const core::Extensions& extensions, int depth, std::size_t& nested_budget,
                           const bool* special)
    : text_(text),
      link_refs_(link_refs),
      context_(context),
      extensions_(extensions),
      depth_(depth),
      nested_budget_(nested_budget) {
  Scratch& s = scratch();
  take_scratch(s.nodes, nodes_);
  take_scratch(s.brackets, brackets_);
  special_ = special;
  if (!special_) {
    fill_special(extensions, own_special_);
    special_ = own_special_.data();
  }
  tex_budget_ = scaled_budget(text, core::limits::kMarkdownMathScanPerByte, core::limits::kMarkdownScanBase);
  link_budget_ = scaled_budget(text, core::limits::kMarkdownLinkScanPerByte, core::limits::kMarkdownScanBase);
}

void InlineParser::fill_special(const core::Extensions& extensions, std::array<bool, 256>& special) {
  auto has = [&](Ext e) { return extensions.contains(e); };
  special.fill(false);
  for (char c : {'\n', '!', '&', '*', '<', '[', '\\', ']', '_', '`'}) special[static_cast<unsigned char>(c)] = true;
  if (has(Ext::smart))
    for (char c : {'"', '\'', '-', '.'}) special[static_cast<unsigned char>(c)] = true;
  if (has(Ext::strikeout) || has(Ext::subscript)) special['~'] = true;
  if (has(Ext::superscript) || has(Ext::inline_notes)) special['^'] = true;
  if (has(Ext::tex_math_dollars) || has(Ext::tex_math_gfm)) special['$'] = true;
  if (has(Ext::example_lists) || has(Ext::citations)) special['@'] = true;
  if (has(Ext::mark)) special['='] = true;
  if (has(Ext::emoji)) special[':'] = true;
}

InlineParser::~InlineParser() {
  Scratch& s = scratch();
  give_scratch(s.nodes, nodes_);
  give_scratch(s.brackets, brackets_);
}

scan::TextIndex& InlineParser::index() {
  Lazy& z = lazy();
  if (!z.index_) z.index_ = std::make_unique<scan::TextIndex>(text_);
  return *z.index_;
}

std::optional<char32_t> InlineParser::char_before(std::size_t p) const { return chars::char_before(text_, p); }

std::optional<char32_t> InlineParser::char_after(std::size_t p) const {
  if (p >= text_.size()) return std::nullopt;
  return unicode::decode_utf8(text_, p);
}

void InlineParser::push_str(std::string_view s) {
  if (s.empty()) return;
  const auto at = reinterpret_cast<std::uintptr_t>(s.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(text_.data());
  const bool in_text = at >= begin && at - begin <= text_.size() && s.size() <= text_.size() - (at - begin);
  if (!nodes_.empty())
    if (auto* t = std::get_if<TextNode>(&nodes_.back())) {
      // A piece right after the slice extends it; anything else makes the
      // node's text its own.
      if (t->is_slice() && in_text && s.data() == t->slice_end()) {
        t->extend(s.size());
        return;
      }
      t->append(s);
      return;
    }
  if (in_text) nodes_.emplace_back(std::in_place_type<TextNode>, TextNode::kView, s);
  else nodes_.emplace_back(std::in_place_type<TextNode>, s);
}

std::size_t InlineParser::next_special(const bool* special, std::string_view text, std::size_t from, bool* mark) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  // Every byte that may be special, or mark a bare link, is a line feed or
  // ASCII punctuation: sixteen bytes at a time pass over letters, digits,
  // spaces and the bytes of multibyte characters, and only the others are
  // looked at.
  const __m128i letter_bias = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
  const __m128i letter_top = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digit_bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digit_top = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i zero = _mm_setzero_si128();
  auto others = [&](std::size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    // Letters of either case, once folded; the fold sends no other byte
    // into a to z.
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(x, lower), letter_bias), letter_top);
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(x, digit_bias), digit_top);
    const __m128i plain = _mm_or_si128(_mm_or_si128(letter, digit),
                                       _mm_or_si128(_mm_cmpeq_epi8(x, lower), _mm_cmplt_epi8(x, zero)));
    return static_cast<unsigned>(_mm_movemask_epi8(plain)) ^ 0xFFFFu;
  };
  // The first special among the bytes at `at` + the set bits of `rest`.
  auto first_of = [&](std::size_t at, unsigned rest) -> std::size_t {
    for (; rest; rest &= rest - 1) {
      const std::size_t j = at + static_cast<std::size_t>(__builtin_ctz(rest));
      if (special[p[j]]) return j;
      if (mark && !*mark) *mark = link_mark_at(text, j);
    }
    return n;
  };
  for (; i + 16 <= n; i += 16)
    if (const std::size_t j = first_of(i, others(i)); j < n) return j;
  if (i < n && n >= 16) {
    // The rest from the last sixteen bytes, less those already seen.
    const std::size_t at = n - 16, seen = i - at;
    return first_of(at, others(at) >> seen << seen);
  }
#endif
  for (; i < n && !special[p[i]]; ++i)
    if (mark && !*mark) *mark = link_mark_at(text, i);
  return i;
}

ast::Inlines InlineParser::run(std::size_t first, bool may_link) {
  link_mark_ = may_link;
  if (first == text_.size()) return plain_inlines(text_, extensions_, md(), link_mark_);
  bool* const mark = has(Ext::autolink_bare_uris) ? &link_mark_ : nullptr;
  // About one node per eight bytes of ordinary prose; the working list is
  // dropped after the parse, so a rough guess only spares regrowth.
  nodes_.reserve(text_.size() / 8 + 4);
  push_str(text_.substr(0, first));
  pos_ = first;
  while (pos_ < text_.size()) {
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (special_[c]) {
      if (mark && !link_mark_) link_mark_ = link_mark_at(text_, pos_);
      dispatch(static_cast<char>(c));
      continue;
    }
    const std::size_t j = next_special(special_, text_, pos_, mark);
    push_str(text_.substr(pos_, j - pos_));
    pos_ = j;
  }
  if (runs_pushed_) {
    if (has(Ext::mark)) emphasis::resolve_mark(nodes_, extensions_, md());
    emphasis::process_emphasis(nodes_, 0, extensions_, md());
  }
  ast::Inlines out = collapse(std::move(nodes_));
  if (mark && link_mark_) autolink::autolink_inlines(out, md());
  // A span tag is raw HTML, whose text always comes from this text: with no
  // "<" in it there is nothing to pair.
  if (has(Ext::native_spans) && text_.find('<') != std::string_view::npos)
    out = native_span::pair_native_spans(std::move(out));
  return out;
}

void InlineParser::dispatch(char c) {
  const std::size_t start = pos_;
  bool handled = true;
  switch (c) {
    case '\n': handle_newline(); break;
    case '\\': handle_backslash(); break;
    case '`': handle_code_span(); break;
    case '*': case '_': handle_delimiter_run(c); break;
    case '"': case '\'': handle_delimiter_run(c); break;
    case '=': handle_delimiter_run(c); break;
    case '~': handle_tilde(); break;
    case '^': handle_caret(); break;
    case '-': handle_dashes(); break;
    case '.': handle_dots(); break;
    case '&': handled = handle_entity(); break;
    case '<': handled = handle_angle(); break;
    case '$': handled = handle_dollar(); break;
    case ':': handled = handle_emoji(); break;
    case '@': handled = handle_at(); break;
    case '[': open_bracket(false); break;
    case '!':
      if (peek(pos_ + 1) == '[') open_bracket(true);
      else handled = false;
      break;
    case ']': close_bracket(); break;
    default: handled = false;
  }
  if (!handled) {
    pos_ = start + 1;
    push_here(start);
  }
}

void InlineParser::handle_newline() {
  bool hard = false;
  if (!nodes_.empty()) {
    if (auto* t = std::get_if<TextNode>(&nodes_.back())) {
      const std::string_view s = t->view();
      hard = s.size() >= 2 && s.ends_with("  ");
      std::size_t spaces = 0;
      while (spaces < s.size() && s[s.size() - 1 - spaces] == ' ') ++spaces;
      if (spaces == s.size()) nodes_.pop_back();
      else t->shorten(spaces);
    } else {
      hard = std::holds_alternative<LineBreakNode>(nodes_.back());
    }
  }
  pos_ = skip_spaces_tabs(text_, pos_ + 1);
  if (hard || has(Ext::hard_line_breaks)) nodes_.emplace_back(LineBreakNode{});
  else nodes_.emplace_back(SoftBreakNode{});
}

void InlineParser::handle_backslash() {
  const char next = peek(pos_ + 1);
  if (has(Ext::tex_math_double_backslash) && next == '\\' && scan_backslash_math(2)) return;
  if (has(Ext::tex_math_single_backslash) && scan_backslash_math(1)) return;
  if (has(Ext::raw_tex) && ascii_letter(next) && try_raw_tex_command()) return;
  if (handle_escape()) return;
  push_here(pos_);
  ++pos_;
}

bool InlineParser::handle_escape() {
  if (pos_ + 1 >= text_.size()) return false;
  const char n = text_[pos_ + 1];
  if (n == '\n') {
    if (md() && !has(Ext::escaped_line_breaks)) return false;
    pos_ = skip_spaces_tabs(text_, pos_ + 2);
    nodes_.emplace_back(LineBreakNode{});
    return true;
  }
  const bool all_symbols = has(Ext::all_symbols_escapable);
  if (n == ' ' && md() && all_symbols) {
    push_str("\u00A0");
    pos_ += 2;
    return true;
  }
  bool escapable;
  if (md() && !all_symbols) escapable = std::string_view("!#()*+-.>[\\]_`{}").find(n) != std::string_view::npos;
  else escapable = ascii_punct(n);
  if (!escapable) return false;
  push_here(pos_ + 1);
  pos_ += 2;
  return true;
}

std::size_t InlineParser::next_backtick_run(std::size_t from, std::size_t length) {
  Lazy& z = lazy();
  if (!z.code_runs_built_) {
    z.code_runs_built_ = true;
    for (std::size_t i = text_.find('`'); i < text_.size(); i = text_.find('`', i)) {
      std::size_t n = run_length(text_, i, '`');
      z.code_runs_.emplace_back(n, i);
      i += n;
    }
    std::sort(z.code_runs_.begin(), z.code_runs_.end());
  }
  auto p = std::lower_bound(z.code_runs_.begin(), z.code_runs_.end(), std::make_pair(length, from));
  return p == z.code_runs_.end() || p->first != length ? std::string_view::npos : p->second;
}

void InlineParser::handle_code_span() {
  const std::size_t r = run_length(text_, pos_, '`');
  const std::size_t open_end = pos_ + r;
  // Usually the next run of backticks closes the span: look there first.
  // Such looks cover the text between neighbouring runs once each; only
  // when that run differs is the index of all runs consulted.
  std::size_t closer = text_.find('`', open_end);
  if (closer != std::string_view::npos && run_length(text_, closer, '`') != r) closer = next_backtick_run(open_end, r);
  if (closer == std::string_view::npos) {
    push_str(text_.substr(pos_, r));
    pos_ = open_end;
    return;
  }
  std::string_view content = text_.substr(open_end, closer - open_end);
  if (!context_.with_tabs.empty() && depth_ == 0) {
    Lazy& z = lazy();
    if (!z.kept_tabs_) z.kept_tabs_.emplace(text_, context_.with_tabs);
    content = z.kept_tabs_->slice(open_end, closer);
  }
  pos_ = closer + r;
  if (has(Ext::raw_attribute) && peek(pos_) == '{') {
    std::size_t i = skip_spaces_tabs(text_, pos_ + 1);
    if (peek(i) == '=') {
      std::size_t name_start = i + 1, j = i + 1;
      while (j < text_.size() && (ascii_alnum(text_[j]) || text_[j] == '-' || text_[j] == '_')) ++j;
      std::size_t k = skip_spaces_tabs(text_, j);
      if (j > name_start && peek(k) == '}') {
        emit(ast::Inline::RawInline{ast::Text(text_.substr(name_start, j - name_start)), normalize_code(content, md())});
        pos_ = k + 1;
        return;
      }
    }
  }
  ast::Attr attr;
  if (has(Ext::inline_code_attributes) || has(Ext::attributes)) {
    if (auto a = scan_attr_block(pos_)) {
      attr = std::move(a->first);
      pos_ = a->second;
    }
  }
  emit(ast::Inline::Code{std::move(attr), normalize_code(content, md())});
}

void InlineParser::handle_delimiter_run(char c) {
  const std::size_t n = run_length(text_, pos_, c);
  const auto before = char_before(pos_);
  const auto after = char_after(pos_ + n);
  std::pair<bool, bool> flags;
  if (c == '"' || c == '\'') flags = quote_flanking(before, after);
  else if (c == '_') flags = flanking(md() && !has(Ext::intraword_underscores) ? '*' : '_', before, after);
  else flags = flanking(c, before, after);
  pos_ += n;
  // Filled in its node: a run made on the stack and copied in would be
  // stored by fields and read back whole, which stalls.
  Delim& d = std::get<Delim>(nodes_.emplace_back(std::in_place_type<Delim>));
  d.count = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
  d.pos = pos_;
  d.ch = c;
  d.can_open = flags.first;
  d.can_close = flags.second;
  runs_pushed_ = true;
}

void InlineParser::handle_tilde() {
  if (has(Ext::subscript) && has(Ext::short_subsuperscripts) && try_short_script('~')) return;
  handle_delimiter_run('~');
}

void InlineParser::handle_caret() {
  if (has(Ext::inline_notes) && peek(pos_ + 1) == '[' && try_inline_note()) return;
  if (!has(Ext::superscript)) {
    push_here(pos_);
    ++pos_;
    return;
  }
  if (has(Ext::short_subsuperscripts) && try_short_script('^')) return;
  handle_delimiter_run('^');
}

void InlineParser::handle_dashes() {
  const std::size_t n = run_length(text_, pos_, '-');
  pos_ += n;
  if (n == 1) push_here(pos_ - 1);
  else push_str(smart_fold::fold_dash_run_thirds(n));
}

void InlineParser::handle_dots() {
  const std::size_t n = run_length(text_, pos_, '.');
  pos_ += n;
  // One or two dots stay as they are.
  if (n < 3) push_here(pos_ - n, n);
  else push_str(smart_fold::fold_ellipsis_run(n));
}

bool InlineParser::handle_entity() {
  auto e = scan::scan_entity(text_, pos_);
  if (!e) return false;
  push_str(e->text);
  pos_ = e->end;
  return true;
}

bool InlineParser::handle_angle() {
  if (auto a = scan::scan_autolink(text_, pos_)) {
    ast::Attr attr;
    std::string url = std::move(a->url);
    if (md()) {
      attr.classes.emplace_back(a->text != url ? "email" : "uri");
      url = scan::escape_uri(url);
    }
    ast::Inlines content;
    content.push_back(ast::Inline::str(ast::Text(a->text)));
    push_inline(ast::Inline::link(std::move(attr), std::move(content), ast::Target{ast::Text(url), {}}));
    pos_ = a->end;
    return true;
  }
  if (auto end = scan::scan_html_tag(text_, pos_, &index())) {
    std::string_view tag = text_.substr(pos_, *end - pos_);
    if (!has(Ext::raw_html)) {
      // The tag stays text, and its words may hold bare links.
      push_str(tag);
      if (!link_mark_) link_mark_ = autolink::may_link(tag);
    } else {
      emit(ast::Inline::RawInline{"html", ast::Text(tag)});
    }
    pos_ = *end;
    return true;
  }
  return false;
}

bool InlineParser::handle_dollar() {
  // $`x`$: a code span right between two dollar signs is inline math.
  if (has(Ext::tex_math_gfm) && peek(pos_ + 1) == '`') {
    const std::size_t from = pos_ + 1;
    const std::size_t r = run_length(text_, from, '`');
    std::size_t closer = text_.find('`', from + r);
    if (closer != std::string_view::npos && run_length(text_, closer, '`') != r) closer = next_backtick_run(from + r, r);
    if (closer != std::string_view::npos && peek(closer + r) == '$') {
      const std::string_view content = text_.substr(from + r, closer - from - r);
      push_inline(ast::Inline::math(ast::MathType::InlineMath, normalize_code(content, md())));
      pos_ = closer + r + 1;
      return true;
    }
  }
  if (!has(Ext::tex_math_dollars)) return false;
  if (peek(pos_ + 1) == '$') {
    if (auto m = inline_scan::scan_display_math_bytes(text_, pos_)) {
      push_inline(ast::Inline::math(ast::MathType::DisplayMath, ast::Text(m->content)));
      pos_ = m->end;
      return true;
    }
    return false;
  }
  if (auto m = inline_scan::scan_inline_math_bytes(text_, pos_)) {
    push_inline(ast::Inline::math(ast::MathType::InlineMath, ast::Text(m->content)));
    pos_ = m->end;
    return true;
  }
  return false;
}

bool InlineParser::handle_emoji() {
  std::size_t j = pos_ + 1;
  while (j < text_.size() && (ascii_alnum(text_[j]) || text_[j] == '+' || text_[j] == '-' || text_[j] == '_')) ++j;
  if (j == pos_ + 1 || peek(j) != ':') return false;
  const std::string_view name = text_.substr(pos_ + 1, j - pos_ - 1);
  auto e = emoji::lookup(name);
  if (!e) return false;
  ast::Attr attr;
  attr.classes.emplace_back("emoji");
  attr.attributes.emplace_back("data-emoji", ast::Text(name));
  ast::Inlines content;
  content.push_back(ast::Inline::str(ast::Text(*e)));
  push_inline(ast::Inline::span(std::move(attr), std::move(content)));
  pos_ = j + 1;
  return true;
}

bool InlineParser::handle_at() {
  if (has(Ext::example_lists)) {
    std::size_t j = pos_ + 1;
    while (j < text_.size() && (ascii_alnum(text_[j]) || text_[j] == '-' || text_[j] == '_')) ++j;
    if (j > pos_ + 1) {
      auto it = context_.example_labels.find(text_.substr(pos_ + 1, j - pos_ - 1));
      if (it != context_.example_labels.end()) {
        push_str(std::to_string(it->second));
        pos_ = j;
        return true;
      }
    }
  }
  if (has(Ext::citations)) return try_in_text_citation();
  return false;
}

void InlineParser::open_bracket(bool image) {
  pos_ += image ? 2 : 1;
  brackets_.push_back(nodes_.size());
  Delim& d = std::get<Delim>(nodes_.emplace_back(std::in_place_type<Delim>));
  d.count = 1;
  d.pos = pos_;
  d.note_snapshot = context_.citation_counter;
  d.ch = '[';
  d.can_open = true;
  d.image = image;
  d.active = true;
}

bool InlineParser::reserve_nested(std::size_t bytes) {
  if (depth_ >= kMaxNesting || bytes > nested_budget_) return false;
  nested_budget_ -= bytes;
  return true;
}

ast::Inlines parse_nested(std::string_view text, const LinkRefs& link_refs, const InlineContext& context,
                          const core::Extensions& extensions, int depth, std::size_t& nested_budget) {
  // Most short texts (items, cells, headings) hold no special byte: they
  // need none of a parser's state.
  bool may_link = false;
  bool* const mark = extensions.contains(core::Extension::autolink_bare_uris) ? &may_link : nullptr;
  const bool* special = shared_special(extensions);
  std::size_t first = special ? InlineParser::next_special(special, text, 0, mark) : 0;
  if (special && first == text.size()) return plain_inlines(text, extensions, context.markdown_family, may_link);
  InlineParser parser(text, link_refs, context, extensions, depth, nested_budget, special);
  if (!special) first = InlineParser::next_special(parser.special_, text, 0, mark);
  return parser.run(first, may_link);
}

}  // namespace inlines

ast::Inlines parse_inlines(std::string_view text, const LinkRefs& link_refs, const InlineContext& context,
                           const core::Extensions& extensions) {
  std::size_t budget = inlines::scaled_budget(text, inlines::kNestedBudgetFactor, inlines::kNestedBudgetBase);
  return inlines::parse_nested(text, link_refs, context, extensions, 0, budget);
}

ast::Inlines parse_meta_inlines(std::string_view text, const core::Extensions& extensions, bool markdown_family) {
  const LinkRefs no_refs;
  const NoteLabels no_labels;
  const NoteBodies no_notes;
  const ExampleLabels no_examples;
  std::int32_t counter = 0;
  InlineContext context{no_labels, no_notes, no_examples, counter, false, markdown_family};
  return parse_inlines(text, no_refs, context, extensions);
}

}  // namespace velorin::readers::commonmark
