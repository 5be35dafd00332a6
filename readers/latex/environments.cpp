// Environments met at the start of a block: lists, quotations, alignment,
// floats, tables, verbatim code, comments, the abstract and the rest.
#include <algorithm>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"
#include "readers/latex/tables.hpp"

namespace velorin::readers::latex {

using ast::Block;
using ast::Blocks;
using core::extensions::Extension;

namespace {


ast::Attr class_attr(std::string cls) {
  ast::Attr attr;
  attr.classes.emplace_back(std::move(cls));
  return attr;
}

// A paragraph of images (and breaks between them) is shown as it is, not as
// a paragraph.
Block demote_image_para(Block b) {
  auto* para = b.get_if<Block::Para>();
  if (!para) return b;
  bool image = false;
  for (const auto& i : para->content) {
    switch (i.kind()) {
      case ast::Inline::Kind::Image: image = true; break;
      case ast::Inline::Kind::Space: case ast::Inline::Kind::SoftBreak: case ast::Inline::Kind::LineBreak: break;
      default: return b;
    }
  }
  if (!image) return b;
  return Block::plain(std::move(para->content));
}

// The label an item shows in place of its bullet or number: it opens the
// item's first paragraph, or stands as a paragraph of its own before a
// block that is not one. An empty label shows nothing.
Blocks with_item_label(std::optional<ast::Inlines> label, Blocks item) {
  if (!label || label->empty()) return item;
  ast::Inlines* first = nullptr;
  if (!item.empty()) {
    if (auto* p = item.front().get_if<Block::Para>()) first = &p->content;
    else if (auto* p = item.front().get_if<Block::Plain>()) first = &p->content;
  }
  if (!first) {
    item.insert(item.begin(), Block::para(std::move(*label)));
    return item;
  }
  label->push_back(ast::Inline::space());
  first->insert(first->begin(), std::make_move_iterator(label->begin()), std::make_move_iterator(label->end()));
  return item;
}

// A labelled enumerate item takes no number, so the numbered items after it
// continue the count. When labelled and numbered items mix, the labelled
// runs are split out as bullet lists and each numbered run starts at the
// number it shows; a list whose items are all numbered or all labelled stays
// one ordered list.
Blocks enumerate_blocks(std::vector<Blocks> items, const std::vector<bool>& labelled) {
  std::size_t n_labelled = static_cast<std::size_t>(std::count(labelled.begin(), labelled.end(), true));
  if (n_labelled == 0 || n_labelled == items.size())
    return support::one_block(Block::ordered_list(ast::ListAttributes{}, std::move(items)));
  Blocks out;
  std::int32_t number = 1;
  std::size_t i = 0;
  while (i < items.size()) {
    bool run_labelled = labelled[i];
    std::vector<Blocks> run;
    for (; i < items.size() && labelled[i] == run_labelled; ++i) run.push_back(std::move(items[i]));
    if (run_labelled) {
      out.push_back(Block::bullet_list(std::move(run)));
    } else {
      ast::ListAttributes attrs;
      attrs.start = number;
      number += static_cast<std::int32_t>(run.size());
      out.push_back(Block::ordered_list(attrs, std::move(run)));
    }
  }
  return out;
}

std::string lower(std::u32string_view s) { return unicode::to_lower(support::utf8(s)); }

// The environments the reader gives a reading of their own (a list, a
// figure, a table, code, the abstract's metadata...). A document that
// redefines one mostly restyles it; running its code instead would lose
// that reading, so these keep it.
bool known_environment(std::u32string_view name) {
  return support::one_of(name, U"itemize", U"enumerate", U"description", U"itemize*", U"enumerate*",
                         U"description*", U"compactitem", U"compactenum", U"compactdesc", U"quote", U"quotation",
                         U"verse", U"center", U"flushleft", U"flushright", U"minipage", U"document", U"abstract",
                         U"figure", U"figure*", U"wrapfigure", U"SCfigure", U"marginfigure", U"table", U"table*",
                         U"tabular", U"tabular*", U"tabularx", U"tabulary", U"array", U"longtable",
                         U"supertabular", U"alltt", U"list", U"thebibliography", U"multicols", U"multicols*",
                         U"letter", U"tabbing") ||
         support::math_env(name) || support::silent_verbatim_env(name) || support::verbatim_env(name) ||
         support::drawing_env(name) || support::switch_kind(support::utf8(name));
}

}  // namespace

std::string Parser::environment_key(std::u32string_view name, bool end) {
  return (end ? "\\end{" : "\\begin{") + support::utf8(name) + "}";
}

const Macro* Parser::own_environment(std::u32string_view name) const {
  if (!has(Extension::latex_macros) || known_environment(name)) return nullptr;
  return find_macro(environment_key(name, false));
}

bool Parser::code_sets_inline(std::u32string_view code, int depth) {
  Budget& b = budget();
  if ((b.looked_ahead += code.size()) > b.pushed_cap) return false;
  // A blank line is a \\par.
  for (std::size_t i = code.find(U'\n'); i != std::u32string_view::npos; i = code.find(U'\n', i + 1)) {
    std::size_t j = i + 1;
    while (j < code.size() && (code[j] == ' ' || code[j] == '\t' || code[j] == '\r')) ++j;
    if (j < code.size() && code[j] == '\n') return false;
  }
  bool at = at_is_letter();
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] != '\\') continue;
    std::size_t e = i + 1;
    while (e < code.size() && support::is_name_letter(code[e], at)) ++e;
    if (e == i + 1) {
      ++i;
      continue;
    }
    std::string word = support::utf8(code.substr(i + 1, e - i - 1));
    i = e - 1;
    if (word == "begin" || word == "end") {
      // Only declarations and inline math open within the line.
      std::size_t close = code.find(U'}', e);
      if (e >= code.size() || code[e] != '{' || close == std::u32string_view::npos) return false;
      if (!support::begins_within_line(code.substr(e + 1, close - e - 1))) return false;
      continue;
    }
    // An environment whose own code adds vertical space stands apart.
    if (support::ends_paragraph(word) || support::vertical_space(word)) return false;
    if (const Macro* m = find_macro(word); m && !m->builtin) {
      if (depth == 0 || !code_sets_inline(m->body, depth - 1)) return false;
    }
  }
  return true;
}

std::optional<Macro> Parser::declaration_code(std::u32string_view name) {
  std::string word = support::utf8(name);
  if (!support::switch_kind(word) && !support::cancelled_switches(word)) return std::nullopt;
  Macro code;
  code.body = U"\\" + std::u32string(name);
  return code;
}

bool Parser::em_cancels() const {
  auto k = static_cast<std::size_t>(Switch::Italic);
  return italic_shape_ && switches_on_[k] > 0 && cancels_ignored_[k] == 0;
}

std::optional<std::uint8_t> Parser::hold_declaration(std::string_view word, bool typewriter) {
  if (groups_.empty()) return std::nullopt;
  GroupSave& g = groups_.back();
  auto bit = [](Switch k) { return static_cast<std::uint8_t>(1u << static_cast<int>(k)); };
  // \em in italic is \upshape.
  bool em_upright = word == "em" && ((g.held | g.held_around) & bit(Switch::Italic));
  std::uint8_t cancels = support::cancelled_switches(em_upright ? "upshape" : word);
  if (cancels) {
    cancel_in_group(cancels);
    return std::uint8_t{0};
  }
  auto kind = support::switch_kind(word);
  if (!kind || (*kind == Switch::Typewriter && !typewriter)) return std::nullopt;
  g.held |= bit(*kind);
  switch_on_in_group(bit(*kind));
  return bit(*kind);
}

std::optional<Macro> Parser::inline_environment_code(const std::u32string& name, bool text_follows) {
  Macro code;
  if (const Macro* begin = own_environment(name)) {
    const Macro* end = find_macro(environment_key(name, true));
    if (!code_sets_inline(begin->body, 3) || (end && !code_sets_inline(end->body, 3))) return std::nullopt;
    code = *begin;
  } else if (support::declaration_env(name)) {
    // The declaration itself, where the reader sets it ("\\em").
    if (auto declaration = declaration_code(name)) code = std::move(*declaration);
  } else if (support::one_of(name, U"otherlanguage", U"otherlanguage*", U"hyphenrules")) {
    // A language's environments: the language is read and is no text.
    code.params = 1;
  } else {
    return std::nullopt;
  }
  if (!environment_ends_in_paragraph(name, text_follows)) return std::nullopt;
  return code;
}

bool Parser::at_own_environment_end() {
  return !open_environments_.empty() && !open_environments_.back().ending && peek(0) == '\\' &&
         env_after_is("\\end", open_environments_.back().name);
}

void Parser::consume_source_end() {
  if (!at_raw_environment_end()) consume_env_marker("\\end");
}

bool Parser::reading_environment_code() const {
  if (open_environments_.empty()) return false;
  const OpenEnvironment& e = open_environments_.back();
  if (e.code_serial == 0 || e.code_frame >= frames_.size() || frames_[e.code_frame].serial != e.code_serial)
    return false;
  // Read to its end, the code's text may linger until the next character
  // is taken: the read position is then in the body.
  for (std::size_t i = frames_.size(); i-- > e.code_frame;)
    if (!frames_[i].exhausted()) return true;
  return false;
}

bool Parser::environment_end_closes_group() {
  if (open_environments_.empty()) return false;
  OpenEnvironment& e = open_environments_.back();
  if (!e.end_closes_group) {
    const Macro* end = find_macro(environment_key(e.name, true));
    e.end_closes_group = end && support::find_control_word(end->body, U"\\endgroup") != std::u32string_view::npos;
  }
  return *e.end_closes_group;
}

bool Parser::run_environment_end() {
  if (!at_own_environment_end()) return false;
  const std::u32string& name = open_environments_.back().name;
  open_environments_.back().ending = true;
  // No arguments at the end, as in TeX. Past the budget the code is not
  // run; the \end still closes the environment.
  const Macro* end = find_macro(environment_key(name, true));
  bool run = expansion_depth < kMaxExpansionDepth && !budget().exhausted();
  if (open_environments_.back().in_text) {
    // The \end is read here; the end of the code after it closes the group
    // (no text of its own, which a formula or an argument the code leaves
    // open would read).
    bool caller_at = at_is_letter();
    consume_env_marker("\\end");
    std::size_t group = open_environments_.back().group;
    open_environments_.pop_back();
    std::uint64_t serial = frame_serial_;
    if (end && run) push_expansion(*end, {}, caller_at);
    if (frame_serial_ == serial) {
      frames_.emplace_back();
      frames_.back().serial = ++frame_serial_;
      ++expansion_depth;
    }
    frames_.back().closes_group = group;
    frames_.back().end_code = true;
    ++end_code_frames_;
    settle_end_code();
    return true;
  }
  if (end && run) push_expansion(*end, {}, at_is_letter());
  return true;
}

void Parser::enter_own_environment(const std::u32string& name, const Macro& begin, bool in_text) {
  // The begin code with its arguments is read as if it stood where the
  // \begin was; the environment's group holds its declarations to the \end
  // (in text a \begingroup of its own, elsewhere the caller's).
  bool caller_at = at_is_letter();
  std::vector<PieceBounds> bounds;
  std::vector<std::u32string> args = read_call_arguments(begin, &bounds);
  if (in_text) open_group(true);
  // Past the budget (an environment whose code opens itself again) the
  // code is no longer run and the environment reads as an unknown one.
  OpenEnvironment opened;
  opened.name = name;
  opened.in_text = in_text;
  if (in_text) opened.group = groups_.size();
  std::uint64_t serial = frame_serial_;
  if (expansion_depth < kMaxExpansionDepth && !budget().exhausted()) push_expansion(begin, args, caller_at, &bounds);
  if (frame_serial_ != serial) {
    opened.code_frame = frames_.size() - 1;
    opened.code_serial = frame_serial_;
  }
  open_environments_.push_back(std::move(opened));
}

Blocks Parser::read_own_environment(const std::u32string& name, const Macro& begin) {
  enter_own_environment(name, begin, false);
  Blocks body = parse_blocks(StopAt::end_of(name));
  // Met by this loop, not by a construct the code opened: the end code
  // runs here, before the \end.
  if (!at_end() && run_environment_end())
    for (auto& b : parse_blocks(StopAt::end_of(name))) body.push_back(std::move(b));
  open_environments_.pop_back();
  consume_env_marker("\\end");
  return body;
}

void Parser::skip_layout_arguments(bool options, int groups) {
  if (options)
    while (peek(0) == '[') read_optional_raw();
  for (int i = 0; i < groups; ++i) {
    skip_argument_gap();
    // A wrapped float's overhang stands between its groups.
    if (i > 0 && options)
      while (peek(0) == '[') {
        read_optional_raw();
        skip_argument_gap();
      }
    read_group_raw();
  }
}

std::u32string Parser::read_environment_source(std::u32string_view name) {
  std::u32string marker = U"\\end{" + std::u32string(name) + U"}";
  std::u32string text;
  SourceWord word;
  // An environment the document's own code opened ends at that
  // environment's \end at the latest: its end code holds the marker.
  while (!lookahead_starts_with(marker) && !at_raw_environment_end())
    if (take_source(text, word) == kNone) break;
  return text;
}

Parser::FloatParts Parser::collect_float(std::u32string_view name) {
  bool saved = in_float;
  in_float = true;
  FloatParts parts;
  while (true) {
    skip_block_ws();
    if (at_end() || env_after_is("\\end", name)) break;
    if (at_control_word("caption")) {
      ast::Inlines caption = read_caption(parts.label);
      parts.caption.clear();
      parts.caption.push_back(Block::plain(std::move(caption)));
    } else if (at_control_word("centering") || at_control_word("small") || at_control_word("footnotesize")) {
      consume_control_word();
    } else if (at_control_word("label")) {
      consume_control_word();
      if (auto raw = read_group_raw()) parts.label = label_identifier(support::utf8(*raw));
      else parts.label.reset();
    } else if (auto blocks = parse_block_construct()) {
      for (auto& b : *blocks) parts.body.push_back(std::move(b));
    } else {
      std::uint64_t before = consumed();
      auto inlines = support::trim_inlines(parse_inlines(InlineStop::Paragraph));
      if (!inlines.empty()) parts.body.push_back(Block::para(std::move(inlines)));
      else if (consumed() == before && !advance_over_stray()) break;
    }
  }
  consume_env_marker("\\end");
  in_float = saved;
  return parts;
}

namespace {

// The source of a tabbing environment with its tab commands turned into the
// spaces they leave between columns and its "\kill" lines removed.
std::u32string tabbing_text(const std::u32string& src) {
  std::u32string out;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < src.size(); ++i) {
    char32_t c = src[i];
    if (c == '%') {  // a comment's text is no tab command
      while (i < src.size() && src[i] != '\n') out.push_back(src[i++]);
      if (i < src.size()) out.push_back(src[i]);
      continue;
    }
    if (c != '\\' || i + 1 == src.size()) {
      out.push_back(c);
      continue;
    }
    char32_t d = src[i + 1];
    if (d == '=' || d == '>') {
      out.push_back(' ');
      ++i;
    } else if (d == '<' || d == '+' || d == '-') {
      ++i;
    } else if (src.compare(i + 1, 4, U"kill") == 0 && (i + 5 == src.size() || !support::is_ascii_letter(src[i + 5]))) {
      out.resize(line_start);
      i += 4;
    } else {
      out.push_back(c);
      out.push_back(d);
      ++i;
      if (d == '\\') line_start = out.size();
    }
  }
  return out;
}

// The end of a balanced group opening at src[i] ("{" or "["), or the size
// of the text when it is not closed. Brackets end at a "]" outside braces.
// Where each brace or bracket group of a text ends, found in one pass from
// the end so that many unclosed groups cost no rescans. A bracket group
// ends at its first "]" outside braces; a "\\" escapes the next character.
class GroupEnds {
 public:
  static constexpr std::size_t kOpen = std::u32string_view::npos;

  explicit GroupEnds(std::u32string_view src) : close_(src.size() + 2, kOpen), bracket_(src.size() + 2, kOpen) {
    // close_[k]: the "}" ending a group whose content resumes at k;
    // bracket_[k]: the "]" ending an optional argument resuming at k.
    for (std::size_t k = src.size(); k-- > 0;) {
      char32_t c = src[k];
      if (c == '}') {
        close_[k] = k;
        bracket_[k] = bracket_[k + 1];  // a stray "}" is passed over
      } else if (c == '{') {
        std::size_t e = close_[k + 1];
        close_[k] = e == kOpen ? kOpen : close_[e + 1];
        bracket_[k] = e == kOpen ? kOpen : bracket_[e + 1];
      } else if (c == '\\') {
        close_[k] = close_[k + 2];
        bracket_[k] = bracket_[k + 2];
      } else {
        close_[k] = close_[k + 1];
        bracket_[k] = c == ']' ? k : bracket_[k + 1];
      }
    }
  }

  // The index after the group opening at src[i] ("{" or "["); kOpen when it
  // is never closed.
  std::size_t end(std::u32string_view src, std::size_t i) const {
    std::size_t e = src[i] == '{' ? close_[i + 1] : bracket_[i + 1];
    return e == kOpen ? kOpen : e + 1;
  }

 private:
  std::vector<std::size_t> close_, bracket_;
};

bool is_accent_command(std::u32string_view cmd) {
  return support::one_of(cmd, U"\\'", U"\\`", U"\\^", U"\\\"", U"\\~", U"\\=", U"\\.", U"\\H", U"\\c", U"\\k",
                         U"\\r", U"\\u", U"\\v");
}

// The length of the command at src[i] (a backslash) together with what it
// reads: the arguments written right after a control word, an accent's
// base, the formula after "\(" or "\[".
// An argument group never closed is no argument: it stays text.
std::size_t command_extent(std::u32string_view src, const GroupEnds& groups, std::size_t i) {
  std::size_t k = i + 1;
  if (k == src.size()) return 1;
  if (src[k] == '(' || src[k] == '[') {
    std::u32string_view close = src[k] == '(' ? U"\\)" : U"\\]";
    std::size_t e = k + 1;
    while (e < src.size() && src.substr(e, 2) != close) e += src[e] == '\\' ? 2 : 1;
    return std::min(src.size(), e + 2) - i;
  }
  if (!support::is_ascii_letter(src[k])) {
    ++k;
  } else {
    while (k < src.size() && support::is_ascii_letter(src[k])) ++k;
  }
  if (is_accent_command(src.substr(i, k - i))) {
    std::size_t b = k;
    while (b < src.size() && src[b] == ' ') ++b;
    if (b == src.size()) return k - i;
    if (src[b] == '{') {
      std::size_t e = groups.end(src, b);
      return e == GroupEnds::kOpen ? k - i : e - i;
    }
    if (src[b] == '\\' && b + 1 < src.size()) {
      std::size_t e = b + 1;
      if (support::is_ascii_letter(src[e])) {
        while (e < src.size() && support::is_ascii_letter(src[e])) ++e;
      } else {
        ++e;
      }
      return e - i;
    }
    return b + 1 - i;
  }
  if (support::is_ascii_letter(src[i + 1])) {
    if (k < src.size() && src[k] == '*') ++k;
    while (k < src.size() && (src[k] == '{' || src[k] == '[')) {
      std::size_t e = groups.end(src, k);
      if (e == GroupEnds::kOpen) break;
      k = e;
    }
  }
  return k - i;
}

// The text an "alltt" environment prints: its lines and spaces as written,
// every other character as itself, while commands (with their arguments)
// still give their text and braces only group. "\\" ends a line of the
// code. One child parser reads every command, so that definitions last to
// the end of the environment as they do in TeX.
std::string alltt_text(Parser& p, std::u32string_view src) {
  std::string out;
  std::optional<Parser> reader = p.child(std::u32string(src), p.in_figure);
  std::uint32_t depth = reader ? reader->expansion_depth : 0;
  GroupEnds groups(src);
  for (std::size_t i = 0; i < src.size();) {
    char32_t c = src[i];
    if (c == '\\' && i + 1 < src.size() && src[i + 1] == '\\') {
      out.push_back('\n');
      i += 2;
      if (i < src.size() && src[i] == '*') ++i;
      if (i < src.size() && src[i] == '[') i = std::min(groups.end(src, i), src.size());
      continue;
    }
    if (c == '\\') {
      std::size_t n = command_extent(src, groups, i);
      if (reader) {
        reader->set_source(std::u32string(src.substr(i, n)));
        reader->expansion_depth = depth;
        out += ast::to_plain_text(reader->parse_inlines(InlineStop::Group));
      }
      i += n;
      continue;
    }
    if (c != '{' && c != '}') support::append(out, c);
    ++i;
  }
  return out;
}

}  // namespace

std::optional<Blocks> Parser::parse_environment(const std::u32string& name) {
  if (budget().nesting_full()) {
    // Too deep to open a level: the body is read where the environment
    // stands, and its \end closes nothing.
    consume_env_marker("\\begin");
    return Blocks{};
  }
  depth::Level level(budget().nesting);
  GroupScope group(*this, true);
  return core::stack::ensure_writer_stack([&]() -> std::optional<Blocks> {
    raw_ends_environment_ = reading_environment_code();
    consume_env_marker("\\begin");
    if (const Macro* begin = own_environment(name))
      return support::one_block(Block::div(class_attr(support::utf8(name)), read_own_environment(name, *begin)));
    auto body_then_end = [&] {
      Blocks body = parse_blocks(StopAt::end_of(name));
      consume_env_marker("\\end");
      return body;
    };

    // The compact and starred lists of the list packages are the same lists.
    std::u32string list_kind = support::one_of(name, U"itemize*", U"compactitem")       ? U"itemize"
                               : support::one_of(name, U"enumerate*", U"compactenum")    ? U"enumerate"
                               : support::one_of(name, U"description*", U"compactdesc") ? U"description"
                                                                                          : name;
    if (support::one_of(list_kind, U"itemize", U"enumerate", U"description")) {
      read_optional_raw();
      bool description = list_kind == U"description";
      std::vector<Blocks> items;
      std::vector<ast::DefinitionItem> defs;
      std::vector<bool> labelled;
      // A declaration before the first item holds in the environment's
      // group, as one after an \item does: it sets each item's paragraphs
      // until a cancelling declaration ends it (once per kind, as a
      // declaration's environment does).
      std::uint8_t declared = 0;
      while (true) {
        skip_block_ws();
        if (at_end() || env_after_is("\\end", name)) break;
        if (items.empty() && defs.empty()) {
          if (auto word = peek_control_word(); word && !find_macro(*word)) {
            if (auto on = hold_declaration(*word, true)) {
              consume_control_word();
              declared |= *on;
              continue;
            }
          }
        }
        if (at_control_word("item")) {
          consume_control_word();
          if (description) {
            ast::Inlines term;
            if (argument_follows('[')) {
              bump();
              term = parse_opened_nested(InlineStop::Bracket);
              if (peek(0) == ']') bump();
            }
            // The term is set in the list's declarations still held.
            std::uint8_t held = declared & groups_.back().held;
            for (std::size_t k = 0; k < 4; ++k)
              if ((held & (1u << k)) && static_cast<Switch>(k) != Switch::Typewriter)
                term = support::switched(static_cast<Switch>(k), std::move(term));
            ast::DefinitionItem item;
            item.term = std::move(term);
            item.definitions.push_back(parse_blocks(StopAt::item_or_end_of(name)));
            defs.push_back(std::move(item));
          } else {
            std::optional<ast::Inlines> label;
            if (argument_follows('[')) {
              bump();
              label = support::trim_inlines(parse_opened_nested(InlineStop::Bracket));
              if (peek(0) == ']') bump();
            }
            labelled.push_back(label.has_value());
            items.push_back(with_item_label(std::move(label), parse_blocks(StopAt::item_or_end_of(name))));
          }
        } else if (!advance_over_stray()) {
          break;
        }
      }
      consume_env_marker("\\end");
      if (description) return support::one_block(Block::definition_list(std::move(defs)));
      if (list_kind == U"enumerate") return enumerate_blocks(std::move(items), labelled);
      return support::one_block(Block::bullet_list(std::move(items)));
    }
    if (support::one_of(name, U"quote", U"quotation", U"verse")) return support::one_block(Block::block_quote(body_then_end()));
    if (support::one_of(name, U"center", U"flushleft", U"flushright"))
      return support::one_block(Block::div(class_attr(support::utf8(name)), body_then_end()));
    if (name == U"minipage") {
      while (peek(0) == '[') read_optional_raw();
      read_group_raw();
      return support::one_block(Block::div(class_attr("minipage"), body_then_end()));
    }
    if (name == U"document") return body_then_end();
    if (name == U"abstract") {
      meta.insert("abstract", ast::MetaValue::blocks(body_then_end()));
      return Blocks{};
    }
    if (support::silent_verbatim_env(name)) {
      while (!at_end() && !env_after_is("\\end", name) && !at_raw_environment_end()) bump();
      consume_source_end();
      return Blocks{};
    }
    if (support::one_of(name, U"figure", U"figure*", U"wrapfigure", U"SCfigure", U"marginfigure")) {
      if (auto layout = support::layout_arguments(name)) skip_layout_arguments(layout->options, layout->groups);
      else read_optional_raw();
      bool saved = in_figure;
      in_figure = true;
      FloatParts parts = collect_float(name);
      in_figure = saved;
      ast::Attr attr;
      if (parts.label) attr.identifier = *parts.label;
      ast::Caption caption;
      caption.long_caption = std::move(parts.caption);
      Blocks content;
      for (auto& b : parts.body) content.push_back(demote_image_para(std::move(b)));
      return support::one_block(Block::figure(std::move(attr), std::move(caption), std::move(content)));
    }
    if (name == U"table" || name == U"table*") {
      read_optional_raw();
      FloatParts parts = collect_float(name);
      if (!parts.caption.empty()) {
        for (auto& b : parts.body) {
          if (auto* t = b.get_if<Block::Table>()) {
            t->table->caption = ast::Caption{std::nullopt, std::move(parts.caption)};
            if (parts.label) t->table->attr.identifier = *parts.label;
            break;
          }
        }
      }
      return std::move(parts.body);
    }
    if (support::one_of(name, U"tabular", U"tabular*", U"tabularx", U"tabulary", U"array", U"longtable", U"supertabular")) {
      // Real files put the arguments on the lines after "\begin{tabular}".
      skip_argument_gap();
      if (support::one_of(name, U"tabular*", U"tabularx", U"tabulary")) {
        read_group_raw();
        skip_argument_gap();
      }
      read_optional_raw();
      skip_argument_gap();
      auto aligns = tables::parse_column_spec(read_group_raw().value_or(U""));
      std::u32string body = read_environment_source(name);
      // The cells are read later, each by a parser of its own: whether they
      // come from expanded text is known only now, just after the body.
      const bool outer = cells_expanded_;
      cells_expanded_ = outer || read_from_expansion(body.size());
      consume_source_end();
      ast::Block table = tables::build_table(*this, aligns, std::move(body), name == U"longtable");
      cells_expanded_ = outer;
      return support::one_block(std::move(table));
    }
    if (support::verbatim_env(name)) {
      ast::Attr attr;
      // fancyvrb's environments and listings take their options in brackets.
      bool capital = support::verbatim_named(name) && name.find(U"Verbatim") != std::u32string::npos;
      if (capital || name == U"lstlisting") {
        if (auto options = read_optional_raw()) {
          for (auto& [key, value] : tables::parse_key_values(*options)) {
            if (key == "language" && !value.empty()) attr.classes.emplace_back(unicode::to_lower(value));
            attr.attributes.emplace_back(std::move(key), std::move(value));
          }
        }
      } else if (name == U"minted") {
        read_optional_raw();
        std::u32string language = read_group_raw().value_or(U"");
        if (!language.empty()) attr.classes.emplace_back(lower(language));
      }
      std::u32string text = read_environment_source(name);
      consume_source_end();
      std::size_t b = 0, e = text.size();
      while (b < e && text[b] == '\n') ++b;
      while (e > b && text[e - 1] == '\n') --e;
      return support::one_block(Block::code_block(std::move(attr), support::utf8(std::u32string_view(text).substr(b, e - b))));
    }
    if (name == U"alltt") {
      std::string text = alltt_text(*this, read_environment_source(name));
      consume_source_end();
      std::size_t b = 0, e = text.size();
      while (b < e && text[b] == '\n') ++b;
      while (e > b && text[e - 1] == '\n') --e;
      return support::one_block(Block::code_block(ast::Attr{}, text.substr(b, e - b)));
    }
    // Drawing code is no text: without raw LaTeX to keep it in, a picture
    // gives nothing rather than its coordinates as a paragraph.
    if (!has(Extension::raw_tex) && support::drawing_env(name)) {
      read_environment_source(name);
      consume_source_end();
      return Blocks{};
    }
    // Arguments of standard and common package environments that are
    // layout or settings, not text: the widest label of a bibliography, a
    // list's label and settings, the column count, a language, a spacing,
    // margins, a box's options, a subfigure's width.
    if (!has(Extension::raw_tex)) {
      if (auto layout = support::layout_arguments(name)) {
        skip_layout_arguments(layout->options, layout->groups);
        return support::one_block(Block::div(class_attr(support::utf8(name)), body_then_end()));
      }
    }
    // A letter of the letter class: the sender's address, the recipient's
    // (its argument), then the text.
    if (name == U"letter" && !has(Extension::raw_tex)) {
      skip_argument_gap();
      Blocks content;
      if (auto from = sender_block(); from && !from->empty()) content.push_back(Block::para(std::move(*from)));
      if (auto to = support::trim_inlines(parse_group_inlines()); !to.empty()) content.push_back(Block::para(std::move(to)));
      for (auto& b : body_then_end()) content.push_back(std::move(b));
      return support::one_block(Block::div(class_attr("letter"), std::move(content)));
    }
    if (name == U"tabbing" && !has(Extension::raw_tex)) {
      // "\=", "\>", "\<", "\+" and "\-" set and move to tab stops here,
      // not accents or text; a line ended by "\kill" only sets stops.
      auto c = child(tabbing_text(read_environment_source(name)), in_figure);
      consume_source_end();
      if (!c) return Blocks{};
      return support::one_block(Block::div(class_attr("tabbing"), c->parse_blocks(StopAt::end())));
    }
    if (has(Extension::raw_tex)) {
      std::u32string raw = U"\\begin{" + name + U"}";
      while (!env_after_is("\\end", name) && !at_raw_environment_end()) {
        char32_t c = bump();
        if (c == kNone) break;
        raw.push_back(c);
      }
      raw += U"\\end{" + name + U"}";
      consume_source_end();
      return support::one_block(Block::raw_block("latex", support::utf8(raw)));
    }
    // A declaration's environment is its group: the font holds for every
    // paragraph in it, or a cancelling one turns the fonts around it off.
    // The typewriter font is left out: set as code, a paragraph would lose
    // its links, notes and citations.
    hold_declaration(support::utf8(name), false);
    return support::one_block(Block::div(class_attr(support::utf8(name)), body_then_end()));
  });
}

}  // namespace velorin::readers::latex
