// Titles, list items, no-fill blocks, links and table regions: the
// constructs that read their own run of lines.
#include <algorithm>

#include "core/stack.hpp"
#include "readers/common/inline_text.hpp"
#include "readers/man/lists.hpp"
#include "readers/common/depth.hpp"
#include "readers/man/expressions.hpp"
#include "readers/man/parser.hpp"
#include "readers/man/requests.hpp"
#include "readers/man/tables.hpp"
#include "ast/unicode.hpp"

namespace velorin::readers::man {

namespace {

// The input line with each run of spaces after a sentence's end (".",
// "?" or "!", then any closing quotes, parentheses or brackets) made one
// space. Font changes stand aside; any other escape ends the sentence
// test: "A.\&  B" keeps both spaces, and "\ " is no space of the input.
std::string sentence_gaps_closed(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool after_end = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      // `last` is the escape's last character.
      std::size_t last = i + 1;
      if (line[last] == 'f' && last + 1 < line.size()) {
        // "\fB", "\f(BI", "\f[BI]": the sentence test goes on past it.
        char k = line[++last];
        if (k == '(') last = std::min(line.size() - 1, last + 2);
        if (k == '[') last = std::min(line.size() - 1, line.find(']', last));
      } else {
        after_end = false;
      }
      out.append(line.substr(i, last + 1 - i));
      i = last;
      continue;
    }
    if (c == ' ' && after_end && !out.empty() && out.back() == ' ') continue;
    // Closing marks count only right after the end: "a. ]  b" keeps its gap.
    bool closing = (c == '"' || c == '\'' || c == ')' || c == ']' || c == '*') && !out.empty() && out.back() != ' ';
    out += c;
    if (c == '.' || c == '?' || c == '!') after_end = true;
    else if (c != ' ' && !closing) after_end = false;
  }
  return out;
}

// Whether the inlines are words and spaces in no font.
bool plain_words(const ast::Inlines& xs) {
  return std::all_of(xs.begin(), xs.end(), [](const ast::Inline& x) {
    return x.kind() == ast::Inline::Kind::Str || x.kind() == ast::Inline::Kind::Space;
  });
}

}  // namespace

void Parser::parse_title(std::string_view args) {
  static constexpr std::string_view kKeys[] = {"title", "section", "date", "footer", "header"};
  std::vector<std::string> a = requests::split_args(args);
  for (std::size_t i = 0; i < a.size() && i < std::size(kKeys); ++i) {
    if (a[i].empty()) continue;
    meta_.insert(ast::Text(kKeys[i]), ast::MetaValue::inlines(tokenize(a[i])));
  }
}

std::optional<ast::Inlines> Parser::no_fill_term() {
  auto cur = current();
  if (!cur || requests::is_comment_line(*cur)) return std::nullopt;
  auto p = requests::control_parts(*cur);
  if (!p || requests::action_of(p->name) != requests::Action::NoFill) return std::nullopt;
  std::string open(*cur);
  advance();
  inline_::Font font = text_font_, previous = text_previous_;
  while (auto line = current()) {
    if (requests::is_comment_line(*line)) {
      advance();
      continue;
    }
    auto parts = requests::control_parts(*line);
    if (!parts) break;
    const requests::Request* r = requests::find_request(parts->name);
    if (r && r->action == requests::Action::Condition) {
      conditional(parts->name, parts->args);
    } else if (spacing_request(parts->name, parts->args)) {
      advance();
    } else if (parts->name == "ft") {
      select_ft(parts->args, font, previous);
      advance();
    } else if (r && (r->action == requests::Action::Font || r->action == requests::Action::Alternating)) {
      // A font request sets the tag as it does anywhere; the block goes on
      // after it with the item's body.
      std::string args(parts->args);
      advance();
      std::optional<ast::Inlines> term =
          r->action == requests::Action::Font ? font_request(r->first, args, nullptr)
                                              : std::optional(alternating_request({r->first, r->second}, args));
      push_read_front(std::move(open));
      return std::move(term).value_or(ast::Inlines{});
    } else if (r && r->layout && r->name != "sp" && r->name != "br") {
      advance();
    } else {
      // Something else opens the block: the tag is empty and the block,
      // that line and all, is the item's body.
      push_read_front(std::move(open));
      return ast::Inlines{};
    }
  }
  auto line = take_line();
  if (!line) return ast::Inlines{};
  ast::Inlines term = inline_::tokenize_carried(*line, font, previous, strings_);
  // The body goes on in no-fill text, unless the block ends here.
  auto next = current();
  auto np = next && !requests::is_comment_line(*next) ? requests::control_parts(*next) : std::nullopt;
  if (np && (np->name == "fi" || np->name == "EE")) {
    advance();
  } else {
    push_read_front(std::move(open));
  }
  return term;
}

void Parser::select_ft(std::string_view args, inline_::Font& font, inline_::Font& previous) {
  std::vector<std::string> a = requests::split_args(args);
  if (a.empty() || a[0] == "P") {
    std::swap(font, previous);
  } else if (auto chosen = inline_::select_font(a[0])) {
    previous = font;
    font = *chosen;
  }
}

ast::Inlines Parser::read_term(bool item) {
  bool skipped = false;
  while (true) {
    // A tag in no-fill text is its first line, and the item's body the
    // lines after it (".TP", ".nf", "tag", "body"...).
    if (auto term = no_fill_term()) return std::move(*term);
    // Another item before the tag replaces this one: its tag is the next
    // line (".TP", ".TP", "tag", or a page macro that calls ".TP"). A
    // further tag before any tag adds no line: ".TP", ".TQ", "tag".
    if (auto cur = current(); item && cur && !requests::is_comment_line(*cur)) {
      if (auto p = requests::control_parts(*cur); p && (p->name == "TP" || p->name == "TQ")) {
        advance();
        continue;
      }
    }
    // After a layout request, another request is left to the item's body.
    if (skipped && current_is_other_request()) return {};
    // A condition before the term is run: what it yields may be the term.
    if (auto cur = current(); cur && !requests::is_comment_line(*cur)) {
      auto p = requests::control_parts(*cur);
      if (p && requests::action_of(p->name) == requests::Action::Condition) {
        conditional(p->name, p->args);
        continue;
      }
      // A definition (".ds", ".nr", ".de") prints nothing: the term is after it.
      if (p && requests::action_of(p->name) == requests::Action::Definition) {
        std::string name(p->name), args(p->args);
        if (run_definition(name, args)) continue;
      }
    }
    auto line = take_line();
    if (!line) return {};
    // Blank lines only space the item: the tag is the text after them.
    if (requests::is_comment_line(*line) || line->empty()) continue;
    auto parts = requests::control_parts(*line);
    if (!parts) {
      // A text line is set in the running font, or in the one a font
      // request's "\c" left pending.
      if (joined_font_) {
        auto [font, previous] = *joined_font_;
        joined_font_.reset();
        return inline_::tokenize_carried(*line, font, previous, strings_);
      }
      inline_::Font font = text_font_, previous = text_previous_;
      return inline_::tokenize_carried(*line, font, previous, strings_);
    }
    const requests::Request* r = requests::find_request(parts->name);
    if (r && (r->action == requests::Action::Font || r->action == requests::Action::SmallType)) {
      // A font escape inside changes the font, as in running text. Without
      // arguments the term is the next line, in that font (".TP", ".I",
      // "ESTABLISHED").
      std::string args(parts->args);
      if (auto inl = font_request(r->first, args, nullptr)) return std::move(*inl);
      continue;
    }
    if (r && r->action == requests::Action::Alternating) {
      return inline_::alternating(parts->args, r->first, r->second, strings_);
    }
    // Spacing and layout requests between the item and its term print
    // nothing: the term is the line after them (".TP" then ".PD 0").
    if (running_layout(parts->name, parts->args) || (r && r->layout)) {
      skipped = true;
      continue;
    }
    // A page's own macro prints the tag as it would any line (".SB"
    // setting its words small and bold).
    if ((!r || r->action == requests::Action::Unknown) && macros_.count(parts->name) != 0) {
      expand_call(parts->name, parts->args);
      continue;
    }
    // A heading's title prints as the tag, in the heading's bold.
    if (r && r->action == requests::Action::Heading) {
      ast::Inlines title = tokenize(request_text(parts->args));
      return title.empty() ? title : inline_::wrap_forced(inline_::Font::Bold, std::move(title));
    }
    return tokenize(parts->args);
  }
}

namespace {

// An item's indentation in basic units as "IP", "HP" and "RS" take it
// (ens by default: "4", "4n", "0.2i"); what cannot be reckoned, or lies
// past 1,000 columns, keeps the usual seven ens.
constexpr std::size_t kUsualItem = 7 * 24;
std::size_t item_indent(std::string_view n, inline_::Strings& strings) {
  auto units = expressions::evaluate(n, strings, 'n');
  if (!units || *units < 0 || *units > 24 * 1000) return kUsualItem;
  return static_cast<std::size_t>(*units);
}

// Whether an item's first line draws its mark itself, back in the
// indentation and joined to the text ("\h'-2n'\(bu\c").
bool draws_own_mark(std::optional<std::string_view> line) {
  return line && line->size() > 4 && line->substr(0, 2) == "\\h" && (*line)[3] == '-' && ends_in_join(*line);
}

}  // namespace

bool Parser::section_ends_here() {
  auto line = current_past_comments();
  if (!line) return true;
  auto parts = requests::control_parts(*line);
  return parts && requests::action_of(parts->name) == requests::Action::Heading;
}

bool Parser::bare_indent_follows() {
  auto line = current_past_comments();
  auto parts = line ? requests::control_parts(*line) : std::nullopt;
  return parts && parts->name == "in" && parts->args.find_first_not_of(" \t") == std::string_view::npos;
}

Parser::NextItem Parser::item_follows(std::size_t width) {
  auto line = current_past_comments();
  auto parts = line ? requests::control_parts(*line) : std::nullopt;
  if (!parts) return NextItem::None;
  if (parts->name == "TP" || parts->name == "TQ") return NextItem::Tagged;
  if (parts->name != "IP") return NextItem::None;
  std::vector<std::string> args = requests::split_args(parts->args);
  if (args.empty()) return NextItem::Bare;
  if (!inline_::flatten(args[0], strings_).empty()) return NextItem::Tagged;
  // An empty mark with an indent of its own stands at that indent, a new
  // item: only the tag's own indent (or none given) keeps to its body.
  bool own_width = args.size() > 1 && !args[1].empty();
  return !own_width || item_indent(args[1], strings_) == width ? NextItem::EmptyMark : NextItem::Tagged;
}

std::size_t Parser::leading_advance(std::string_view line, std::size_t* consumed) {
  constexpr std::size_t kCell = expressions::kCell, kTab = 5 * kCell;  // the formatter's stops, every half inch
  std::size_t units = 0, i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') {
      units += kCell;
    } else if (c == '\t' && tab_stops_) {
      // A stop set right or centred places the text after the tab by its
      // printed width (escapes as they print): the text up to the next
      // tab goes with it.
      std::size_t column = units / kCell, start = column;
      std::string_view after = line.substr(i + 1);
      after = after.substr(0, after.find('\t'));
      std::string shown = inline_::flatten(after, strings_);
      std::string set = tabs::expand("\t" + shown, column, *tab_stops_, [](std::size_t) { return true; });
      // The tab's spaces, then the text's own leading ones, counted here.
      std::size_t own = std::min(after.find_first_not_of(' '), after.size());
      units = (start + (set.size() > shown.size() ? set.size() - shown.size() : 0) + own) * kCell;
      i += own;
    } else if (c == '\t') {
      units = (units / kTab + 1) * kTab;
    } else if (c == '\\' && i + 1 < line.size() && std::string_view(" 0~").find(line[i + 1]) != std::string_view::npos) {
      units += kCell;  // an unbreakable space or a digit's width
      ++i;
    } else if (c == '\\' && i + 1 < line.size() && std::string_view("&|^%").find(line[i + 1]) != std::string_view::npos) {
      ++i;  // no width on a terminal
    } else if (c == '\\' && i + 2 < line.size() && line[i + 1] == 'h') {
      // A horizontal motion forward moves the first character as far.
      char delim = line[i + 2];
      std::size_t close = line.find(delim, i + 3);
      if (close == std::string_view::npos) break;
      auto by = expressions::evaluate(line.substr(i + 3, close - i - 3), strings_, 'm');
      if (!by || *by < 0 || *by > expressions::kCell * 1000) break;
      units += static_cast<std::size_t>(*by);
      i = close;
    } else {
      break;
    }
  }
  if (consumed) *consumed = i;
  return units;
}

Parser::Resume Parser::item_resumes(bool& spaced_over, ListIndent& indent) {
  spaced_over = false;
  spaced_lead_ = 0;
  while (auto line = current_past_comments()) {
    // Blank lines (spaces alone too), spacing and layout print nothing:
    // what follows them decides.
    if (line->find_first_not_of(" \t") == std::string_view::npos) {
      spaced_over = spaced_over || line->empty();
      advance();
      continue;
    }
    auto parts = requests::control_parts(*line);
    // Text whose leading blanks reach the item's column prints there: it
    // stays in the item (the formatter's margin is back at the list's),
    // the blanks its indentation.
    if (!parts) {
      std::size_t lead = 0;
      if (item_width_ == 0) return Resume::No;
      auto column = indent.now * static_cast<std::int64_t>(expressions::kCell) + static_cast<std::int64_t>(leading_advance(*line, &lead));
      if (column < static_cast<std::int64_t>(item_width_)) return Resume::No;
      spaced_lead_ = lead;
      return Resume::Spaced;
    }
    // A condition is run in place: what it leaves (an item, spacing,
    // nothing) decides, as ".ie n .IP" or a spacing macro made of
    // conditions have it.
    if (requests::action_of(parts->name) == requests::Action::Condition) {
      conditional(parts->name, parts->args);
      continue;
    }
    std::string name(parts->name), args(parts->args);
    // An indentation moves the margin the next text is set at: that text
    // decides, as spaced text does (a further ".in", ".RS" or an item may
    // come first). A page's macro that sets it from the margin it saved
    // reads the block's margin from the macro package's register. One that
    // cannot be reckoned is taken as setting the item's indent again.
    if (name == "in" && move_indent(args, indent)) {
      // It breaks the line as spacing does.
      spaced_over = true;
      advance();
      continue;
    }
    if (name == "in" || name == "RS") return Resume::Indented;
    const requests::Request* r = requests::find_request(name);
    if (r && r->layout && name != "ti") {
      spaced_over = spaced_over || r->action == requests::Action::BlockEnd;
      running_layout(name, args);
      advance();
      continue;
    }
    // ".\}" closing a condition's block and ".." print nothing.
    if (requests::only_dots(name)) {
      advance();
      continue;
    }
    if ((!r || r->action == requests::Action::Unknown) && macros_.count(name) != 0) {
      // A page's own macro is looked into: one made of spacing and an
      // item (".sp" then ".TP") goes on with the list.
      call_macro(name, args);
      continue;
    }
    if (!r || r->action != requests::Action::Definition || !run_definition(name, args)) {
      // What else prints (code, a font's words) stands at the margin the
      // page's ".in" set: in the item where that reaches its column.
      bool reaches = item_width_ != 0 && indent.now * static_cast<std::int64_t>(expressions::kCell) >= static_cast<std::int64_t>(item_width_);
      return reaches ? Resume::Spaced : Resume::No;
    }
  }
  return Resume::No;
}

bool Parser::current_is_other_request() {
  auto line = current();
  if (!line || requests::is_comment_line(*line)) return false;
  auto parts = requests::control_parts(*line);
  if (!parts) return false;
  const requests::Request* r = requests::find_request(parts->name);
  // A heading's title, small type and a page's own macro print the tag,
  // as right after the item.
  if ((!r || r->action == requests::Action::Unknown) && macros_.count(parts->name) != 0) return false;
  return !r || (r->action != requests::Action::Font && r->action != requests::Action::Alternating &&
                r->action != requests::Action::SmallType && r->action != requests::Action::Heading &&
                !r->layout);
}

ast::Blocks Parser::parse_list() {
  return core::stack::ensure_writer_stack([&]() -> ast::Blocks {
    depth::Level level(depth_);
    ast::Blocks result;
    lists::Pending open(result);
    // The indent the last item gave, which an item without one keeps.
    std::size_t prevailing = kUsualItem;
    // An item's body, read knowing the column it stands at.
    auto body_blocks = [&](bool tagged = true) {
      std::size_t outer = item_width_, outer_margin = margin_units_;
      item_width_ = prevailing;
      margin_units_ += prevailing;
      item_tagged_ = tagged;
      // Only the text the last item sets out of its list counts.
      set_out_at_.reset();
      ast::Blocks body = parse_blocks(false, true);
      item_width_ = outer;
      margin_units_ = outer_margin;
      return body;
    };
    // An indented paragraph without a mark after the tag or its body
    // stands at the body's indent: it goes on with the body. After an item
    // whose text draws its own mark, one with an empty mark is the next
    // such item (a page drawing its marks, "\h'-2n'\(bu\c"); otherwise
    // it goes on with the body as well.
    auto go_on = [&](ast::Blocks& body, bool empty_mark) {
      while (true) {
        NextItem next = item_follows(prevailing);
        if (next != NextItem::Bare && (next != NextItem::EmptyMark || empty_mark)) break;
        advance();
        joined_font_.reset();
        text_font_ = text_previous_ = inline_::Font::Roman;
        for (ast::Block& b : body_blocks(false)) body.push_back(std::move(b));
      }
    };
    while (true) {
      auto line = current();
      if (!line) break;
      auto parts = requests::control_parts(*line);
      if (!parts) break;
      if (requests::is_comment_line(*line)) {
        advance();
        continue;
      }
      // A further tag with no item before it opens one as ".TP" does.
      if (parts->name == "TP" || parts->name == "TQ") {
        if (parts->name == "TP") {
          std::vector<std::string> args = requests::split_args(parts->args);
          if (!args.empty() && !args[0].empty()) prevailing = item_indent(args[0], strings_);
        }
        advance();
        ast::Inlines term = read_term(true);
        // The tag keeps the font running before it; its body starts roman.
        joined_font_.reset();
        text_font_ = text_previous_ = inline_::Font::Roman;
        while (auto next = current()) {
          if (requests::is_comment_line(*next)) break;
          auto np = requests::control_parts(*next);
          if (!np || np->name != "TQ") break;
          advance();
          term.push_back(ast::Inline::line_break());
          for (ast::Inline& in : read_term()) term.push_back(std::move(in));
        }
        // A blank line after the tag is the item's body, however empty:
        // an item after it is the next one, not one nested in this. Where
        // the page or its section ends there, nothing can nest and the tag
        // stays a paragraph, as with no blank line (a file's last newline).
        auto after = current_past_comments();
        bool spaced = after && after->empty();
        ast::Blocks body = body_blocks();
        go_on(body, false);
        if (!body.empty() || (spaced && !section_ends_here())) {
          open.push_definition(std::move(term), std::move(body));
          continue;
        }
        // A tag with no body right before the next item is set beside it,
        // at the same indent: the two are items of one list, the first with
        // an empty body, not the second nested in the first.
        // So is the last tag of a list before a paragraph, a heading or
        // the end: groff sets it as it set the tags before it.
        if (item_follows(prevailing) == NextItem::Tagged || (!term.empty() && open.holds_definitions())) {
          open.push_definition(std::move(term), {});
          continue;
        }
        open.flush();
        // An empty tag with nothing after it prints nothing.
        if (!term.empty()) result.push_back(ast::Block::para(std::move(term)));
        continue;
      }
      if (parts->name == "IP") {
        std::vector<std::string> args = requests::split_args(parts->args);
        if (args.size() > 1 && !args[1].empty()) prevailing = item_indent(args[1], strings_);
        advance();
        // A font request alone before the item sets its tag, as does the
        // running font (".ft B"): the tag, like ".TP"'s, keeps it.
        std::optional<inline_::Font> tag_font;
        if (joined_font_) tag_font = joined_font_->first;
        else if (text_font_ != inline_::Font::Roman) tag_font = text_font_;
        joined_font_.reset();
        text_font_ = text_previous_ = inline_::Font::Roman;
        if (args.empty()) {
          open.flush();
          ast::Blocks body = body_blocks(false);
          if (!body.empty()) result.push_back(ast::Block::block_quote(std::move(body)));
          continue;
        }
        auto [mark, term] = inline_::flatten_and_tokenize(args[0], strings_);
        lists::Mark kind = lists::classify_mark(mark);
        const bool draws_mark = mark.empty() && draws_own_mark(current_past_comments());
        ast::Blocks body = body_blocks();
        const bool bodiless = body.empty();
        go_on(body, draws_mark);
        // A tag with no body is an empty item as a ".TP" tag is; a bullet or
        // a number keeps an empty line to stand on, also when an indented
        // paragraph goes on below it (the mark printed alone).
        auto filled = [bodiless](ast::Blocks blocks) {
          if (bodiless) blocks.insert(blocks.begin(), ast::Block::para({}));
          return blocks;
        };
        if (tag_font && !term.empty() && plain_words(term)) term = inline_::wrap_forced(*tag_font, std::move(term));
        auto* o = std::get_if<lists::MarkOrdered>(&kind);
        if (std::holds_alternative<lists::MarkBullet>(kind)) {
          open.push_bullet(filled(std::move(body)));
        } else if (o && (plain_words(term) || o->attrs.delim != ast::ListNumberDelim::DefaultDelim)) {
          // A mark with its delimiter numbers a list in any font ("\fB1.\fR",
          // "\fI(a)\fP").
          open.push_ordered(o->attrs, filled(std::move(body)));
        } else {
          // The term keeps its fonts: "\fB-a\fR" is a bold option, and a
          // bold bare "\fB0\fR" an exit status rather than a list's number.
          open.push_definition(std::move(term), std::move(body));
        }
        continue;
      }
      break;
    }
    open.flush();
    return result;
  });
}

namespace {

// Body text stands seven ens (columns on a terminal) in from the page's edge.
constexpr std::size_t kBodyMargin = 7;

std::size_t columns_of(std::size_t units) {
  return static_cast<std::size_t>(expressions::column_of(static_cast<std::int64_t>(units)));
}

// The indentation ".in" or ".ti" sets with the expression `text`, in
// columns from a margin that stands `base` columns from the page's edge:
// "+n" and "-n" move `now`, a bare number is measured from the page's
// edge; ems by default. It may fall left of that margin (below zero).
// Nothing when the expression is missing or cannot be reckoned.
std::optional<std::int64_t> signed_indentation(std::string_view text, std::int64_t now, inline_::Strings& strings,
                                               std::int64_t base) {
  if (text.empty()) return std::nullopt;
  char sign = text.front() == '+' || text.front() == '-' ? text.front() : 0;
  if (sign) text.remove_prefix(1);
  auto units = expressions::evaluate(text, strings, 'm');
  if (!units || *units < 0) return std::nullopt;
  // A move past 1,000 columns is not one a page means.
  std::int64_t columns = expressions::column_of(*units);
  if (columns > 1000) return std::nullopt;
  if (sign == '+') return now + columns;
  if (sign == '-') return now - columns;
  return columns - base;
}

// The same from the page's edge, never left of it.
std::optional<std::size_t> indentation(std::string_view text, std::size_t now, inline_::Strings& strings) {
  auto to = signed_indentation(text, static_cast<std::int64_t>(now), strings, 0);
  if (!to) return std::nullopt;
  return static_cast<std::size_t>(std::max<std::int64_t>(*to, 0));
}

}  // namespace

std::size_t Parser::indented_margin(std::string_view args, bool in_item) {
  // In an item the block moves from the list's margin, by default to the
  // item's column; elsewhere from the block's own, seven ens by default.
  std::size_t from = in_item ? margin_units_ - std::min(margin_units_, item_width_) : margin_units_;
  std::vector<std::string> given = requests::split_args(args);
  std::size_t by = !given.empty() ? item_indent(given[0], strings_) : in_item ? item_width_ : kUsualItem;
  // Nesting is bounded, and so is each step: the sum cannot wrap.
  return from + by;
}

namespace {
constexpr std::string_view kMarginRegister = "an-margin";
}  // namespace

std::int64_t Parser::set_margin_register() {
  auto& r = strings_.registers[std::string(kMarginRegister)];
  std::int64_t was = r.value;
  r.value = static_cast<std::int64_t>(kBodyMargin) * expressions::kCell + static_cast<std::int64_t>(margin_units_);
  return was;
}

void Parser::restore_margin_register(std::int64_t value) { strings_.registers[std::string(kMarginRegister)].value = value; }

std::int64_t Parser::columns_from_list_margin(std::size_t margin) {
  std::size_t list_margin = margin_units_ - std::min(margin_units_, item_width_);
  return static_cast<std::int64_t>(columns_of(margin - std::min(margin, list_margin)));
}

std::int64_t Parser::list_margin_column() {
  return static_cast<std::int64_t>(columns_of(list_margin_units(true)));
}

std::optional<std::size_t> Parser::closing_level(std::string_view args) {
  std::string_view level = expressions::leading_expression(args).first;
  if (level.empty()) return std::nullopt;
  auto n = expressions::evaluate(level, strings_, expressions::kCount);
  // Text that is no number names no open level, as one past them does;
  // one with an escape this reader cannot reckon is read as a plain ".RE".
  if (!n) return level.find('\\') == std::string_view::npos ? std::optional{kNoLevel} : std::nullopt;
  // The body's margin is the first level; none lies left of it.
  return static_cast<std::size_t>(std::max<std::int64_t>(*n, 1) - 1);
}

void Parser::add_left_block(LeftBlock block, std::size_t before) {
  left_rs_.insert(left_rs_.begin() + static_cast<std::ptrdiff_t>(std::min(before, left_rs_.size())), block);
}

bool Parser::move_indent(std::string_view args, ListIndent& indent) {
  auto to = args.empty() ? std::optional<std::int64_t>(indent.before) : indent_request(args, indent.now);
  if (!to) return false;
  indent.before = indent.now;
  indent.now = *to;
  return true;
}

std::optional<std::int64_t> Parser::indent_request(std::string_view args, std::int64_t now) {
  std::size_t list_margin = margin_units_ - std::min(margin_units_, item_width_);
  return signed_indentation(expressions::leading_expression(args).first, now, strings_,
                            static_cast<std::int64_t>(kBodyMargin + columns_of(list_margin)));
}

ast::Block Parser::parse_verbatim(bool carry_font, ListIndent* running) {
  inline_::Font font = text_font_, previous = text_previous_;
  // The lines set: each one's column (none for a line with nothing to
  // indent) and its text after the indentation.
  constexpr std::size_t kNoLead = std::string::npos;
  std::vector<std::pair<std::size_t, std::string>> set;
  bool first = true;
  bool join = false;  // the last line ended in "\c": the next one continues it
  // `source` is the line's raw text, whose ending decides a join.
  // An item's indentation and its mark, which leads the next line; the
  // least indentation given to a line, which every line then loses.
  // A hanging paragraph's indentation waits for its first line.
  // An item without an indentation takes the last one given (in basic
  // units), until a paragraph.
  std::size_t indent = 0, least = std::string::npos, prevailing = kUsualItem;
  std::optional<std::size_t> hang;
  std::string mark;
  // The left margin ".RS" moves (with the margins and indentations to go
  // back to at ".RE"), an indentation ".in" sets in its place until the
  // next macro sets the margin again, the one it replaced, and a line's
  // own ".ti". All count from the page's edge, where an absolute ".in"
  // is measured; the block's first margin is `bias` columns in, and what
  // every line has in common is dropped at the end.
  const std::size_t bias = kBodyMargin + columns_of(margin_units_);
  std::size_t margin = bias;
  std::vector<std::pair<std::size_t, std::size_t>> saved;
  std::optional<std::size_t> set_in, previous_in, temporary;
  auto reset_in = [&] {
    set_in.reset();
    temporary.reset();
  };
  // The width of the output line being made, which a joined line continues.
  // Stops count from the line's indentation, `origin`, not its start.
  std::size_t column = 0, origin = 0;
  // After the space a paragraph or an item makes, no further space is
  // made until a line is set (the macros' no-space mode).
  bool no_space = false;
  const tabs::Allow allow = [this](std::size_t spaces) { return pay_padding(spaces); };
  auto add = [&](std::string_view line, std::string_view source) {
    if (!line.empty() || !mark.empty()) no_space = false;
    if (first || !join) {
      set.emplace_back(kNoLead, std::string());
      column = 0;
    }
    std::string& text = set.back().second;
    if (!join) {
      std::size_t lead = set_in ? *set_in : margin + indent;
      if (temporary && !line.empty()) {
        lead = *temporary;
        temporary.reset();
      }
      // A mark stands at the margin and pads itself out to the item.
      std::size_t at = mark.empty() ? lead : margin;
      origin = lead;
      if (!line.empty() || !mark.empty()) {
        set.back().first = at;
        column = at;
        least = std::min(least, at);
      }
      text.append(mark);
      column += unicode::display_width(mark);
      mark.clear();
      if (hang && !line.empty()) {
        indent = *hang;
        hang.reset();
      }
    }
    if (tab_stops_ && line.find('\t') != std::string_view::npos) {
      std::size_t from = column > origin ? column - origin : 0, start = from;
      text += tabs::expand(line, from, *tab_stops_, allow);
      column += from - start;
    } else {
      text += line;
      column += unicode::display_width(line);
    }
    first = false;
    join = ends_in_join(source);
  };
  // The alternating requests glue their pieces: ‹.BI "RND" request› is
  // one word, as in running text.
  auto request_words = [](std::string_view args, requests::Action action) {
    std::string text;
    if (action == requests::Action::Font) {
      text = joined_args(args);
    } else {
      for (const std::string& a : requests::split_args(args)) text += a;
    }
    return text;
  };
  // The line after ".TP", its tag: a text line or a font request's words,
  // consumed. Comments, definitions, conditions and requests that print
  // nothing before it are run or passed over, as the formatter does;
  // another request leaves the tag empty.
  auto no_fill_tag = [&]() -> std::string {
    while (auto line = current_past_comments()) {
      auto parts = requests::control_parts(*line);
      if (!parts) {
        std::string raw(*line);
        advance();
        return inline_::flatten_carried(raw, font, previous, strings_);
      }
      const requests::Request* r = requests::find_request(parts->name);
      requests::Action action = r ? r->action : requests::Action::Unknown;
      if (action == requests::Action::Font || action == requests::Action::Alternating) {
        std::string text = request_words(parts->args, action);
        advance();
        return inline_::flatten(text, strings_);
      }
      if (action == requests::Action::Condition) {
        conditional(parts->name, parts->args);
        continue;
      }
      if (macros_.count(parts->name) != 0) return {};
      if (run_definition(std::string(parts->name), std::string(parts->args))) continue;
      // Indentations are the block's own affair.
      bool quiet = !r || (r->layout && r->name != "in" && r->name != "ti");
      if (!quiet) return {};
      spacing_request(parts->name, parts->args);
      advance();
    }
    return {};
  };
  // A break before an item's first line leaves its mark on a line of its
  // own, the body below it.
  auto mark_alone = [&] {
    if (mark.empty()) return;
    mark.erase(mark.find_last_not_of(' ') + 1);
    add("", "");
  };
  // The input as set: with no sentence space, the gaps after a sentence
  // close before escapes are read.
  auto as_set = [&](std::string_view input) {
    return no_sentence_space_ ? sentence_gaps_closed(input) : std::string(input);
  };
  while (auto line = current()) {
    auto parts = requests::control_parts(*line);
    if (!parts) {
      std::string raw = as_set(*line);
      std::string flat = inline_::flatten_carried(raw, font, previous, strings_, !ends_in_join(raw));
      advance();
      if (raw.empty() && !join) mark_alone();
      // An empty line is a space too.
      if (!raw.empty() || !no_space || join) add(flat, raw);
      continue;
    }
    if (requests::is_comment_line(*line)) {
      advance();
      continue;
    }
    std::string_view name = parts->name;
    const requests::Request* r = requests::find_request(name);
    const requests::Action action = r ? r->action : requests::Action::Unknown;
    if (action == requests::Action::Font || action == requests::Action::Alternating) {
      std::string text = as_set(request_words(parts->args, action));
      std::string flat = inline_::flatten(text, strings_);
      advance();
      add(flat, text);
      continue;
    }
    if (name == "fi" || name == "EE") {
      advance();
      break;
    }
    // An item in no-fill text: an empty line, its mark, and its lines
    // indented as groff sets them (by the given ens, seven by default).
    // A ".TP" item's mark is the line after it.
    if (name == "IP" || name == "TP") {
      std::vector<std::string> args = requests::split_args(parts->args);
      std::size_t given = name == "IP" ? 1 : 0;
      if (args.size() > given) prevailing = item_indent(args[given], strings_);
      indent = columns_of(prevailing);
      hang.reset();
      reset_in();
      advance();
      std::string m;
      if (name == "IP") m = args.empty() ? std::string() : inline_::flatten(args[0], strings_);
      else m = no_fill_tag();
      if (!first && !no_space) add("", "");
      no_space = true;
      mark.clear();
      if (!m.empty()) {
        std::size_t w = unicode::display_width(m);
        // A mark that leaves no space before the indentation stands on a
        // line of its own.
        if ((w + 1) * 24 > prevailing) {
          std::size_t item = indent;
          indent = 0;
          add(m, m);
          indent = item;
        } else {
          std::size_t spaces = indent - w;
          mark = m + std::string(spaces <= 1 || pay_padding(spaces) ? spaces : 1, ' ');
        }
      }
      continue;
    }
    // A paragraph or a space in no-fill text is an empty line between
    // the lines around it.
    if (action == requests::Action::Paragraph || name == "sp") {
      // ".sp N" makes N lines, rounded as a terminal rounds them (".sp .5"
      // none, ".sp 1.7" two); ".sp 0" and a move back up (".sp -1") none.
      std::size_t spaces = 1;
      if (std::vector<std::string> amount = requests::split_args(parts->args); name == "sp" && !amount.empty()) {
        if (auto units = expressions::evaluate(amount[0], strings_, 'v')) {
          spaces = *units <= 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>((*units + 19) / 40, 1000));
        }
      }
      std::vector<std::string> args = name == "HP" ? requests::split_args(parts->args) : std::vector<std::string>{};
      advance();
      if (name == "sp") mark_alone();
      if (spaces > 1 && !pay_padding(spaces - 1)) spaces = 1;
      for (std::size_t k = 0; k < spaces && !first && !no_space; ++k) add("", "");
      if (name != "sp") no_space = true;
      if (name != "sp") {
        indent = 0;
        mark.clear();
        hang.reset();
        reset_in();
      }
      // The lines after a hanging paragraph's first stand indented.
      if (name == "HP") {
        if (!args.empty()) prevailing = item_indent(args[0], strings_);
        hang = columns_of(prevailing);
      } else if (name != "sp") {
        prevailing = kUsualItem;
      }
      continue;
    }
    if (action == requests::Action::Heading) break;
    // Pages wrap the no-fill requests in macros of their own, so calls and
    // conditions are followed here as in running text.
    if (action == requests::Action::Condition) {
      conditional(name, parts->args);
      continue;
    }
    if (run_definition(std::string(name), std::string(parts->args))) continue;
    if (macros_.count(name)) {
      call_macro(name, parts->args);
      continue;
    }
    if (name == "RS") {
      std::vector<std::string> args = requests::split_args(parts->args);
      saved.emplace_back(margin, prevailing);
      margin += columns_of(args.empty() ? prevailing : item_indent(args[0], strings_));
      prevailing = kUsualItem;
      indent = 0;
      hang.reset();
      reset_in();
    } else if (name == "RE") {
      // An ".RE" for an ".RS" outside the block leaves its lines as they are.
      if (!saved.empty()) {
        std::tie(margin, prevailing) = saved.back();
        saved.pop_back();
      }
      indent = 0;
      hang.reset();
      reset_in();
    } else if (name == "in" || name == "ti") {
      std::size_t now = set_in ? *set_in : margin + indent;
      std::string_view expr = expressions::leading_expression(parts->args).first;
      std::optional<std::size_t> to = indentation(expr, now, strings_);
      if (name == "in" && running) move_indent(parts->args, *running);
      if (name == "ti") {
        temporary = to;
      } else if (to || expr.empty()) {
        // ".in" alone goes back to the indentation before the last one.
        std::size_t back = to ? *to : previous_in.value_or(margin + indent);
        previous_in = now;
        set_in = back;
      }
    }
    if (name == "ft") select_ft(parts->args, font, previous);
    spacing_request(name, parts->args);
    if (name == "br") mark_alone();
    advance();
  }
  // Every line loses the indentation all share; what is left of it is
  // made-up space, paid for (one space once the allowance is spent).
  std::string text;
  for (auto& [at, line] : set) {
    if (&line != &set.front().second) text += '\n';
    if (at != kNoLead) {
      std::size_t spaces = at - least;
      text.append(spaces <= 1 || pay_padding(spaces) ? spaces : 1, ' ');
    }
    text += line;
  }
  if (carry_font) {
    text_font_ = font;
    text_previous_ = previous;
  }
  return ast::Block::code_block(ast::Attr{}, ast::Text(text));
}

bool Parser::pay_padding(std::size_t spaces) {
  constexpr std::size_t cell = budget::PaddingBudget::kCellBytes;
  std::size_t cells = (padded_spaces_ % cell + spaces) / cell;
  if (!padding_.take(cells)) return false;
  padded_spaces_ += spaces;
  return true;
}

bool Parser::running_layout(std::string_view name, std::string_view args) {
  if (name != "ft") return spacing_request(name, args);
  select_ft(args, text_font_, text_previous_);
  return true;
}

bool Parser::spacing_request(std::string_view name, std::string_view args) {
  if (name == "ta") {
    set_tab_stops(args);
  } else if (name == "DT") {
    tab_stops_.reset();
  } else if (name == "ss") {
    // ".ss word sentence": only a sentence space given as nothing matters
    // on a terminal (‹.ss \n[.ss] 0›).
    auto a = requests::split_args(args);
    if (a.size() >= 2) {
      auto v = expressions::evaluate(a[1], strings_);
      no_sentence_space_ = v && *v == 0;
    }
  } else {
    return false;
  }
  return true;
}

void Parser::set_tab_stops(std::string_view args) {
  // Without arguments, or with stops this reader cannot place, the tabs
  // stay as written rather than run the words together.
  if (args.find_first_not_of(" \t") == std::string_view::npos) {
    tab_stops_.reset();
    return;
  }
  // A stop measured on a text ("+\w'unsigned char\0\0'u") is the text's
  // width in basic units, 24 a column.
  std::string stops;
  for (std::size_t i = 0; i < args.size();) {
    if (args.compare(i, 2, "\\w") == 0 && i + 2 < args.size()) {
      std::size_t at = i + 2;
      auto units = expressions::width_of(args, at, strings_);
      if (!units) break;
      stops += std::to_string(*units);
      i = at;
    } else {
      stops.push_back(args[i++]);
    }
  }
  tab_stops_ = tabs::parse_stops(stops);
}

bool Parser::link_label_is_plain() const {
  auto closes = [](std::string_view line, bool& decided) {
    if (requests::is_comment_line(line)) return false;
    auto parts = requests::control_parts(line);
    if (!parts) return false;
    decided = true;
    return parts->name == "UE" || parts->name == "ME";
  };
  bool decided = false;
  bool first = true;
  for (const std::string& line : pending_) {
    bool r = closes(std::string_view(line).substr(first ? offset_ : 0), decided);
    first = false;
    if (decided) return r;
  }
  for (std::size_t i = pos_; i < lines_.size(); ++i) {
    bool r = closes(std::string_view(lines_[i]).substr(first ? offset_ : 0), decided);
    first = false;
    if (decided) return r;
  }
  return false;
}

void Parser::parse_link(std::string target, ast::Inlines& para) {
  std::string label;
  bool any = false;
  std::string trailing;
  while (auto line = current_past_comments()) {
    auto parts = requests::control_parts(*line);
    if (!parts) {
      if (any) label += ' ';
      label += *line;
      any = true;
      advance();
      continue;
    }
    if (parts->name == "UE" || parts->name == "ME") trailing = joined_args(parts->args);
    advance();
    break;
  }
  finish_link(std::move(target), tokenize(label), trailing, para);
}

void Parser::finish_link(std::string target, ast::Inlines label, std::string_view trailing, ast::Inlines& para) {
  // Without a text the formatter prints the address: it is the link's text.
  if (label.empty()) label.push_back(ast::Inline::str(std::string_view(target).starts_with("mailto:")
                                                          ? std::string_view(target).substr(7)
                                                          : std::string_view(target)));
  ast::Inlines link;
  ast::Target t;
  t.url = ast::Text(target);
  link.push_back(ast::Inline::link(ast::Attr{}, std::move(label), std::move(t)));
  append_text(para, std::move(link));
  // The text after the link runs in the running font, and its escapes move it.
  for (ast::Inline& in : inline_::tokenize_carried(trailing, text_font_, text_previous_, strings_))
    para.push_back(std::move(in));
}

void Parser::parse_formatted_link(std::string target, ast::Inlines& para) {
  // The label keeps its fonts and the link its target: the formatter prints
  // both, so neither may be dropped.
  ast::Inlines label;
  std::string trailing;
  while (auto line = current()) {
    auto parts = requests::control_parts(*line);
    if (!parts) {
      std::string text(*line);
      advance();
      append_text(label, tokenize(text));
      continue;
    }
    if (requests::is_comment_line(*line)) {
      advance();
      continue;
    }
    // Conditions rewrite the line in place, so they get the line's own view.
    const requests::Request* r = requests::find_request(parts->name);
    const requests::Action action = r ? r->action : requests::Action::Unknown;
    if (action == requests::Action::Condition) {
      conditional(parts->name, parts->args);
      continue;
    }
    std::string name(parts->name);
    std::string args(parts->args);
    if (action == requests::Action::Font) {
      advance();
      append_text(label, font_request(r->first, args).value_or(ast::Inlines{}));
      continue;
    }
    if (action == requests::Action::Break) {
      advance();
      label.push_back(ast::Inline::line_break());
      continue;
    }
    if (action == requests::Action::Alternating) {
      advance();
      append_text(label, alternating_request({r->first, r->second}, args));
      continue;
    }
    if (name == "UE" || name == "ME") {
      trailing = joined_args(args);
      advance();
    }
    break;
  }
  finish_link(std::move(target), std::move(label), trailing, para);
}

ast::Blocks Parser::parse_tbl() {
  std::vector<std::string> region;
  while (auto line = current()) {
    if (requests::is_comment_line(*line)) {
      advance();
      continue;
    }
    if (auto parts = requests::control_parts(*line)) {
      if (parts->name == "TE") {
        advance();
        break;
      }
      if (parts->name == "SH" || parts->name == "SS") break;
    }
    region.push_back(mdoc_ ? mdoc_table_line(*line) : std::string(*line));
    advance();
  }
  ast::Blocks out;
  if (auto b = tables::build_tbl(region, padding_, strings_, text_font_)) out.push_back(std::move(*b));
  return out;
}

}  // namespace velorin::readers::man
