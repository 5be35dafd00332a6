// The block loop: paragraphs, headings, indented blocks and the request
// dispatcher.
#include <algorithm>
#include <cstdint>

#include "core/stack.hpp"
#include "readers/common/depth.hpp"
#include "readers/man/expressions.hpp"
#include "readers/man/parser.hpp"
#include "readers/man/requests.hpp"

namespace velorin::readers::man {

using inline_::Font;

namespace {

bool is_gap(const ast::Inline& in) {
  return in.kind() == ast::Inline::Kind::Space || in.kind() == ast::Inline::Kind::SoftBreak;
}

}  // namespace

bool Parser::current_runs_request() {
  auto line = current();
  if (!line || requests::is_comment_line(*line)) return false;
  auto parts = requests::control_parts(*line);
  return parts && (requests::find_request(parts->name) || macros_.count(parts->name) != 0);
}

requests::Action Parser::request_ending_title() {
  auto line = current_past_comments();
  auto parts = line ? requests::control_parts(*line) : std::nullopt;
  const requests::Request* r = parts ? requests::find_request(parts->name) : nullptr;
  if (!r) return requests::Action::Unknown;
  switch (r->action) {
    // A further tag there opens an item as ".TP" does.
    case requests::Action::Paragraph: return parts->name == "TQ" ? requests::Action::Item : r->action;
    case requests::Action::Item:
    case requests::Action::Heading: return r->action;
    default: return requests::Action::Unknown;
  }
}

std::string Parser::joined_args(std::string_view args) {
  std::string out;
  bool first = true;
  for (const std::string& a : requests::split_args(args)) {
    if (!first) out += ' ';
    out += a;
    first = false;
  }
  return out;
}

std::optional<ast::Inlines> Parser::font_request(Font font, std::string_view args, std::string* source,
                                                 std::pair<Font, Font>* left) {
  if (!args.empty()) {
    if (source) source->assign(args);
    // "\fP" in the arguments returns to the font running before the
    // request: ".B "pattern (\fPclass\fB Pattern)"" sets "class" roman.
    Font current = font, previous = text_font_;
    ast::Inlines inl = inline_::tokenize_carried(joined_args(args), current, previous, strings_);
    if (left) *left = {current, previous};
    // Wrapped even when empty: the request still stands in the text.
    return inl.empty() ? inline_::wrap_forced(font, {}) : inl;
  }
  // A request or macro on the next line runs as usual: its name is no
  // text. Comment lines before it are passed over.
  current_past_comments();
  if (current_runs_request()) return std::nullopt;
  std::string line = take_line().value_or(std::string());
  Font current = font, previous = text_font_;
  ast::Inlines inl = inline_::tokenize_carried(line, current, previous, strings_);
  if (left) *left = {current, previous};
  if (source) *source = std::move(line);
  return inl;
}

ast::Inlines Parser::alternating_request(std::pair<Font, Font> fonts, std::string_view args) {
  // Without arguments the formatter prints nothing and the next line is
  // ordinary text: alternating its words would run them together.
  if (args.empty()) return {};
  return inline_::alternating(args, fonts.first, fonts.second, strings_);
}

std::string Parser::request_text(std::string_view args) {
  if (!args.empty()) return joined_args(args);
  return take_line().value_or(std::string());
}

namespace {

// Whether `text` ends in the escape of `c` (an odd run of backslashes).
bool escaped_at_end(std::string_view text, char c) {
  if (text.size() < 2 || text.back() != c) return false;
  std::size_t backslashes = 0;
  for (std::size_t i = text.size() - 1; i > 0 && text[i - 1] == '\\'; --i) ++backslashes;
  return backslashes % 2 == 1;
}

// An escaped space just before the "\c" (‹\-L\ \c›) is kept: the words
// stay apart.
// So is a rightward motion (‹\(bu\h'+03'\c›, a bullet and its gap).
bool space_before_join(std::string_view text) {
  while (!text.empty() && requests::is_blank(text.back())) text.remove_suffix(1);
  text.remove_suffix(2);
  if (escaped_at_end(text, ' ') || escaped_at_end(text, '~')) return true;
  if (text.empty() || text.back() != '\'') return false;
  std::size_t open = text.rfind("\\h'", text.size() - 1);
  if (open == std::string_view::npos || !escaped_at_end(text.substr(0, open + 2), 'h')) return false;
  std::string_view amount = text.substr(open + 3, text.size() - open - 4);
  return !amount.empty() && amount.front() != '-' && amount.find_first_not_of("+0.") != std::string_view::npos;
}

// Words glued by "\c" are one word: "one\c" then "two" is the text
// "onetwo", not two texts side by side.
void join_words(ast::Inlines& xs, std::size_t seam) {
  if (seam == 0 || seam >= xs.size()) return;
  auto* a = xs[seam - 1].get_if<ast::Inline::Str>();
  auto* b = xs[seam].get_if<ast::Inline::Str>();
  if (!a || !b) return;
  a->text.append(b->text.view());
  xs.erase(xs.begin() + static_cast<std::ptrdiff_t>(seam));
}

}  // namespace

bool ends_in_join(std::string_view text) {
  while (!text.empty() && requests::is_blank(text.back())) text.remove_suffix(1);
  return escaped_at_end(text, 'c');
}

void Parser::append_joined(ast::Inlines& para, ast::Inlines more, std::string_view source) {
  if (more.empty()) return;
  // Glued only to the very paragraph and end that the "\c" closed.
  if (glue_para_ == &para && glue_size_ == para.size() && !para.empty()) {
    if (glue_space_) para.push_back(ast::Inline::space());
    // Glued text in the font before it runs on in the one span: "\fBVim\c"
    // then "-files" is one bold word.
    auto* a = para.back().get_if<ast::Inline::Strong>();
    auto* b = more.front().get_if<ast::Inline::Strong>();
    auto* c = para.back().get_if<ast::Inline::Emph>();
    auto* d = more.front().get_if<ast::Inline::Emph>();
    ast::Inlines* into = !glue_space_ && a && b ? &a->content : !glue_space_ && c && d ? &c->content : nullptr;
    if (into) {
      ast::Inlines& from = b ? b->content : d->content;
      std::size_t seam = into->size();
      for (ast::Inline& in : from) into->push_back(std::move(in));
      if (!glue_space_) join_words(*into, seam);
      more.erase(more.begin());
    }
    std::size_t seam = para.size();
    for (ast::Inline& in : more) para.push_back(std::move(in));
    if (!glue_space_) join_words(para, seam);
  } else {
    append_text(para, std::move(more));
  }
  bool join = ends_in_join(source);
  glue_para_ = join ? &para : nullptr;
  glue_space_ = join && space_before_join(source);
  glue_size_ = para.size();
}

void Parser::append_text(ast::Inlines& para, ast::Inlines more) {
  if (more.empty()) return;
  if (!para.empty() && para.back().kind() != ast::Inline::Kind::LineBreak) para.push_back(ast::Inline::space());
  for (ast::Inline& in : more) para.push_back(std::move(in));
}

void Parser::flush_para(ast::Inlines& para, ast::Blocks& out, bool& opened) {
  std::size_t b = 0, e = para.size();
  while (b < e && is_gap(para[b])) ++b;
  while (e > b && is_gap(para[e - 1])) --e;
  if (b < e) {
    ast::Inlines content(std::make_move_iterator(para.begin() + static_cast<std::ptrdiff_t>(b)),
                         std::make_move_iterator(para.begin() + static_cast<std::ptrdiff_t>(e)));
    out.push_back(ast::Block::para(std::move(content)));
  } else if (opened) {
    out.push_back(ast::Block::para({}));
  }
  para.clear();
  opened = false;
}

ast::Blocks Parser::parse_blocks(bool in_rs, bool in_item) {
  return core::stack::ensure_writer_stack([&]() -> ast::Blocks {
    depth::Level level(depth_);
    ast::Blocks out;
    // A run of one-line displays goes on only in this loop's own list,
    // which is gone once the loop returns.
    struct DlReset {
      const ast::Blocks*& at;
      explicit DlReset(const ast::Blocks*& p) : at(p) { at = nullptr; }
      ~DlReset() { at = nullptr; }
    } dl_reset(dl_out_);
    ast::Inlines para;
    bool opened = false;
    // An ".RS" block in an item's body: ".in" there that sets the text
    // short of the item's column sets it out of the block and the item,
    // which end before the text that stands there.
    const std::size_t left_before = left_rs_.size();
    const bool block_in_item = in_rs && rs_in_item_;
    rs_in_item_ = false;
    // Any other ".RS" block is left in the same way by text set short of
    // its own margin.
    const std::int64_t block_column = in_rs ? columns_from_list_margin(margin_units_) : 0;
    ListIndent block_indent{block_column, block_column};
    const std::int64_t block_at = block_column + list_margin_column();  // from the body's margin
    if (in_rs && block_entry_)
      block_indent = from_list_margin(*block_entry_);
    const std::optional<ListIndent> entry = block_entry_;
    block_entry_.reset();
    const bool reentered = reentering_;
    reentering_ = false;
    // The indentation the block's text last stood at, left for the block
    // around it: after ".RE" an ".in" alone sets the text there again.
    // Kept from the body's margin: the block around it counts from its own.
    struct LastIndent {
      const ListIndent& in;
      std::int64_t& to;
      const std::int64_t from;
      ~LastIndent() { to = in.now + from; }
    } last_indent{block_indent, closed_indent_, list_margin_column()};
    bool short_of_item = false;
    // A blank line only ends the paragraph (and a pending "\c" font): the
    // running font runs on.
    auto end_para = [&] {
      flush_para(para, out, opened);
      glue_para_ = nullptr;
      joined_font_.reset();
    };
    auto flush = [&] {
      end_para();
      // The paragraph macros set the body font again.
      text_font_ = text_previous_ = Font::Roman;
    };
    // A break that is no paragraph macro (".RS", ".in", ".nf"...) leaves the
    // font as it is, and a font request's pending "\c" too.
    auto break_para = [&] {
      flush_para(para, out, opened);
      glue_para_ = nullptr;
    };

    // After an item's ".RE", text that spaces reach the item's column kept
    // it open, but the margin is the list's: a new line not spaced as far
    // (after a break, or one its own leading spaces make) leaves the item.
    // ".in" moves that margin.
    bool at_list_margin = false;
    ListIndent indent;
    // The indentation ".in" sets in the item's own body, which starts at
    // the item's column and goes back to the list's margin: a stray ".RE"
    // leaves the text there.
    ListIndent body_indent{in_item ? columns_from_list_margin(margin_units_) : 0, 0};
    // After a tag an ".in" alone goes back to the page's edge.
    if (in_item && item_tagged_) body_indent.before = indent_request("0", 0).value_or(0);
    item_tagged_ = false;
    // Ends the paragraph at a break: a trailing line break goes with it.
    auto break_at_end = [&] {
      while (!para.empty() && (is_gap(para.back()) || para.back().kind() == ast::Inline::Kind::LineBreak))
        para.pop_back();
      break_para();
    };
    // An indentation that sets the body's own text short of the item's
    // column puts it at the list's margin: the next line decides, as after
    // ".RE".
    auto leave_body_if_short = [&] {
      if (in_item && !at_list_margin && body_indent.now * expressions::kCell < static_cast<std::int64_t>(item_width_)) {
        indent = body_indent;
        at_list_margin = true;
      }
    };
    bool spaced_over = false;
    auto item_goes_on = [&] {
      Resume r = item_resumes(spaced_over, indent);
      at_list_margin = r == Resume::Spaced;
      return r != Resume::No;
    };
    // A no-fill block breaks the line: its text stands at the list's
    // margin as a line after a break does.
    auto breaks_into_code = [&](std::string_view next) {
      auto parts = requests::control_parts(next);
      return parts && requests::action_of(parts->name) == requests::Action::NoFill;
    };
    // Whether the next line prints text: a text line, or a request that
    // sets words or a display.
    auto text_follows = [&] {
      auto next = current_past_comments();
      if (!next || next->empty()) return false;
      auto parts = requests::control_parts(*next);
      if (!parts) return true;
      switch (requests::action_of(parts->name)) {
        case requests::Action::Font:
        case requests::Action::SmallType:
        case requests::Action::Alternating:
        case requests::Action::NoFill:
        case requests::Action::Table:
        case requests::Action::Synopsis:
        case requests::Action::OptionSynopsis:
        case requests::Action::Link: return true;
        default: return false;
      }
    };

    auto leaves_item = [&] {
      if (!at_list_margin || indent.now * expressions::kCell >= static_cast<std::int64_t>(item_width_)) return false;
      auto last = std::find_if(para.rbegin(), para.rend(), [](const ast::Inline& in) { return !is_gap(in); });
      bool line_start = last == para.rend() || last->kind() == ast::Inline::Kind::LineBreak;
      if (!line_start) {
        auto next = current();
        if (!next || next->empty() || (next->front() != ' ' && !breaks_into_code(*next))) return false;
      }
      if (item_goes_on()) {
        // The blank line or spacing passed on the way still parts the
        // paragraphs.
        if (spaced_over) break_at_end();
        return false;
      }
      break_at_end();
      if (text_follows()) {
        set_out_indent_ = from_body_margin(indent);
        set_out_at_ = set_out_indent_.now;
      }
      return true;
    };

    // After a list or block that text set short of its margin left: this
    // block is left too while the text stands short of its margin.
    auto set_out_here = [&] {
      if (!set_out_at_) return false;
      if (!in_rs || *set_out_at_ >= block_at) {
        // The text stands in this block where the ".in" set it.
        if (in_rs) block_indent = from_list_margin(set_out_indent_);
        set_out_at_.reset();
        return false;
      }
      break_para();
      add_left_block({open_rs_, margin_units_, item_width_, block_at}, left_before);
      rs_left_item_ = block_in_item;
      return true;
    };

    // The left block that text here stands right outside of: the
    // outermost of those left around it, the ones nested in it one level
    // each after it (so the walk is no longer than the nesting).
    auto left_around = [&]() -> std::optional<std::size_t> {
      std::size_t k = left_rs_.size();
      while (k > 0 && left_rs_[k - 1].open > open_rs_ + 1 &&
             (k == left_rs_.size() || left_rs_[k - 1].open + 1 == left_rs_[k].open))
        --k;
      if (k == 0 || left_rs_[k - 1].open != open_rs_ + 1) return std::nullopt;
      return k - 1;
    };
    // Text that ".in" set out of a block in an item stands outside it only
    // up to a paragraph or item macro: the formatter keeps the block open
    // to its ".RE" and the macro goes back to its margin, here indented.
    auto back_into_left_block = [&](std::optional<ListIndent> entry = std::nullopt) {
      auto k = left_around();
      if (!k || depth_ >= depth::kMaxNesting) return false;
      const LeftBlock left = left_rs_[*k];
      left_rs_.erase(left_rs_.begin() + static_cast<std::ptrdiff_t>(*k));
      block_entry_ = entry;
      // Blocks left inside it that the text reaches are entered in turn.
      reentering_ = true;
      const std::size_t outer_margin = margin_units_, outer_width = item_width_;
      margin_units_ = left.margin;
      // Still a block of the item: an ".in" short of its column sets text
      // out of it again.
      item_width_ = left.item_width;
      rs_in_item_ = item_width_ != 0;
      const std::int64_t outer_register = set_margin_register();
      ++open_rs_;
      ast::Blocks inner = parse_blocks(true, false);
      --open_rs_;
      rs_left_item_ = false;
      item_width_ = outer_width;
      margin_units_ = outer_margin;
      restore_margin_register(outer_register);
      out.push_back(ast::Block::block_quote(std::move(inner)));
      return true;
    };
    // The formatter keeps a block that ".in" set text out of open, so an
    // ".in" that sets the text back at its margin or past it puts the text
    // in it again.
    auto in_reaches_left_block = [&](std::string_view args) {
      auto k = left_around();
      if (!k) return false;
      ListIndent moved = from_list_margin(set_out_indent_);
      if (!move_indent(args, moved)) return false;
      set_out_indent_ = from_body_margin(moved);
      return set_out_indent_.now >= left_rs_[*k].at;
    };
    // A block taken back goes on into a block left inside it that its
    // text reaches too (a paragraph macro reaches the innermost).
    if (reentered) {
      auto k = left_around();
      if (k && (!entry || entry->now >= left_rs_[*k].at)) back_into_left_block(entry);
    }

    while (true) {
      // The last of the ".RE" lines of an ".RE n" is read: the text goes
      // back into the left block of the level it named.
      if (rejoin_left_ && closing_res_ == 0) {
        rejoin_left_ = false;
        back_into_left_block();
      }
      if (unwind_to_) {
        // The blocks ".in" left inside the one being closed close with it,
        // as each ".RE" of the ".RE n" would close them.
        while (open_rs_levels() > *unwind_to_ && !left_rs_.empty() && left_rs_.back().open > open_rs_)
          left_rs_.pop_back();
        if (open_rs_ <= *unwind_to_) unwind_to_.reset();
        else if (in_rs || open_rs_ > 0) return out;
      }
      if (leaves_item()) return out;
      if (short_of_item && text_follows()) {
        break_para();
        set_out_indent_ = from_body_margin(block_indent);
        set_out_at_ = set_out_indent_.now;
        add_left_block({open_rs_, margin_units_, item_width_, block_at}, left_before);
        rs_left_item_ = block_in_item;
        return out;
      }
      auto line_opt = current();
      if (!line_opt) break;
      std::string_view line = *line_opt;
      if (line.empty()) {
        end_para();
        advance();
        continue;
      }
      auto parts = requests::control_parts(line);
      if (!parts) {
        std::string text(line);
        // Blanks that set the line at the item's column print as nothing.
        if (spaced_lead_ != 0 && text.find('\\') < spaced_lead_) text.replace(0, spaced_lead_, " ");
        spaced_lead_ = 0;
        advance();
        if (joined_font_) {
          // The lines that a font request's "\c" continues are set in its
          // font, up to one that ends without "\c"; each starts in the font
          // the one before ended in.
          auto& [font, previous] = *joined_font_;
          append_joined(para, inline_::tokenize_carried(text, font, previous, strings_), text);
          if (!ends_in_join(text)) joined_font_.reset();
        } else {
          append_joined(para, inline_::tokenize_carried(text, text_font_, text_previous_, strings_), text);
        }
        opened = true;
        continue;
      }
      if (requests::is_comment_line(line)) {
        advance();
        continue;
      }
      const requests::Request* request = requests::find_request(parts->name);
      const requests::Action action = request ? request->action : requests::Action::Unknown;
      // Conditions and "nop" rewrite the line in place: no copy of its
      // rest, so a chain of them on one line stays linear.
      if (action == requests::Action::Condition) {
        conditional(parts->name, parts->args);
        continue;
      }
      if (action == requests::Action::InputLine) {
        reprocess_as(parts->args);
        continue;
      }
      // A block an ".RE n" kept open for the text that ".in" alone set
      // back holds no more than that text: a request that sets text at a
      // level's margin closes it, and the rest of that ".RE n", first (also
      // from a left block that ".in" took the text back into).
      if (deferred_close_ && closing_res_ == 0 && open_rs_ >= deferred_close_->at &&
          (action == requests::Action::Indent || action == requests::Action::Paragraph ||
           action == requests::Action::Item)) {
        break_para();
        unwind_to_ = deferred_close_->to;
        deferred_close_.reset();
        continue;
      }
      const bool no_break = line.front() == '\'';
      // Views into the line stay valid only until the line is consumed.
      std::string name(parts->name);
      std::string args(parts->args);
      bool done = true;
      switch (action) {
        case requests::Action::Font:
        case requests::Action::SmallType: {
          // Another font request takes the place of a pending "\c" font.
          joined_font_.reset();
          // Small type keeps its words, in bold for "SB".
          advance();
          std::string source;
          std::pair<Font, Font> left;
          auto inl = font_request(request->first, args, &source, &left);
          // The macro returns to roman after its line, whatever font the
          // text before it left open.
          text_font_ = text_previous_ = Font::Roman;
          if (!inl) {
            // A request on the next line runs first, and the font waits
            // for the text it sets: an item's tag, or the next text line.
            if (args.empty()) joined_font_ = std::pair{request->first, Font::Roman};
            break;
          }
          if (ends_in_join(source)) joined_font_ = left;
          append_joined(para, std::move(*inl), source);
          opened = true;
          break;
        }
        case requests::Action::Alternating: {
          joined_font_.reset();
          advance();
          ast::Inlines inl = alternating_request({request->first, request->second}, args);
          text_font_ = text_previous_ = Font::Roman;
          opened = opened || !inl.empty();
          append_joined(para, std::move(inl), args);
          break;
        }
        case requests::Action::Paragraph:
          if (name == "TQ" && !in_item) {
            // A further tag with no item before it opens one as ".TP" does.
            break_para();
            if (back_into_left_block()) break;
            for (ast::Block& b : parse_list()) out.push_back(std::move(b));
            if (set_out_here()) return out;
            break;
          }
          flush();
          // The paragraph macros set the indentation back to the block's
          // margin: an ".in" short of the item's column is undone.
          block_indent = {block_column, block_column};
          short_of_item = false;
          if (in_item) return out;
          advance();
          back_into_left_block();
          break;
        case requests::Action::Heading: {
          flush();
          if (in_rs || in_item) return out;
          advance();
          // Every block is closed here: no ".RE" waits to close more.
          deferred_close_.reset();
          unwind_to_.reset();
          // Without arguments the heading is the next line, which may be a
          // font request (".SH" then ".B Options"), read as a list term is.
          // An item, a paragraph or a heading there leaves the title empty
          // and runs; an item's tag keeps the heading's bold. Another
          // heading there takes the place of this one.
          ast::Inlines inl;
          if (!args.empty()) {
            inl = tokenize(joined_args(args));
          } else if (auto step = request_ending_title(); step == requests::Action::Heading) {
            break;
          } else if (step != requests::Action::Unknown) {
            if (step == requests::Action::Item) text_font_ = text_previous_ = Font::Bold;
          } else {
            inl = read_term();
          }
          std::string id = heading_ids_.identifier_for(inl);
          ast::Attr attr;
          attr.identifier = ast::Text(id);
          out.push_back(ast::Block::header(name == "SH" ? 1 : 2, std::move(attr), std::move(inl)));
          break;
        }
        case requests::Action::Item:
          // The item sets its fonts: a ".TP" term keeps the running one.
          break_para();
          if (in_item) return out;
          if (back_into_left_block()) break;
          for (ast::Block& b : parse_list()) out.push_back(std::move(b));
          if (set_out_here()) return out;
          break;
        case requests::Action::Indent: {
          break_para();
          advance();
          if (depth_ >= depth::kMaxNesting) {
            ++skipped_rs_;
            break;
          }
          // The margin this level goes back to when ".RE n" names it or one
          // deeper.
          saved_margin(open_rs_levels()) = list_margin_units(in_item);
          ++open_rs_;
          std::size_t outer_margin = margin_units_;
          // Where the text stood before the block: ".in" alone there sets
          // it again.
          const std::int64_t stood_at =
              (at_list_margin ? indent : in_rs ? block_indent : body_indent).now + list_margin_column();
          margin_units_ = indented_margin(args, in_item);
          block_entry_ = ListIndent{columns_from_list_margin(margin_units_) + list_margin_column(), stood_at};
          std::size_t block_margin = margin_units_;
          std::int64_t outer_register = set_margin_register();
          rs_in_item_ = in_item;
          ast::Blocks inner = parse_blocks(true, false);
          margin_units_ = outer_margin;
          restore_margin_register(outer_register);
          --open_rs_;
          if (in_item) {
            // The block stands at the item's indent, and its ".RE" goes
            // back to the margin before the item: the item ends with it,
            // unless ".in" sets the item's indent again (a page's own
            // macro ending its blocks so) or another ".RS" block follows.
            // ".in" alone goes back to the block's indent, which ".RE" left.
            for (ast::Block& b : inner) out.push_back(std::move(b));
            if (rs_left_item_) {
              rs_left_item_ = false;
              return out;
            }
            indent = {0, columns_from_list_margin(block_margin)};
            if (!item_goes_on()) return out;
          } else {
            out.push_back(ast::Block::block_quote(std::move(inner)));
            if (set_out_here()) return out;
            // ".RE" sets the text back at this block's margin; ".in" alone
            // then goes back to where the closed block's text stood.
            if (in_rs) block_indent = {block_column, closed_indent_ - list_margin_column()};
          }
          break;
        }
        case requests::Action::IndentEnd: {
          break_para();
          std::optional<std::size_t> to = closing_level(args);
          if (deferred_close_ && open_rs_ < deferred_close_->at) deferred_close_.reset();
          if (deferred_close_ && closing_res_ == 0 &&
              args.find_first_not_of(" \t") == std::string::npos) {
            // A plain ".RE" goes one level further back than ".RE n" did,
            // from a left block the text went back into too.
            to = deferred_close_->to - std::min<std::size_t>(deferred_close_->to, 1);
            deferred_close_.reset();
          }
          if (to && *to >= open_rs_levels()) {
            // A level not open keeps the text at the margin this level went
            // back to last: this block's own, once a block inside it
            // closed; the page's edge, or another block's, before, which
            // stays read as a plain ".RE".
            const std::size_t here = list_margin_units(in_item);
            if (in_rs && saved_margin(open_rs_levels()) == here) {
              advance();
              break;
            }
          } else if (to) {
            // ".RE n" closes every block down to the n-th margin (the
            // body's is the first) at once: one ".RE" each, read in turn,
            // except the left blocks this text stands outside of, which
            // close together. (A level not open sets the text at the page's
            // edge and closes nothing, and the next ".RE" then closes a
            // block: that stays read as a plain ".RE".)
            std::size_t closes = open_rs_levels() - *to;
            advance();
            std::size_t past_bound = std::min(skipped_rs_, closes);
            skipped_rs_ -= past_bound;
            closes -= past_bound;
            bool left_closed = false;
            for (; closes > 0 && !left_rs_.empty() && left_rs_.back().open > open_rs_; --closes) {
              left_rs_.pop_back();
              left_closed = true;
            }
            if (closes == 0) {
              if (in_rs) block_indent = {block_column, block_indent.now};
              if (left_closed) back_into_left_block();
              break;
            }
            // An ".in" alone right after sets the text back where it
            // stood: it stays in the block around the innermost one, as
            // after a plain ".RE" (or in a block ".in" left, which that
            // ".in" reaches), until the ".RE" that ends that block closes
            // the rest.
            if (closes > 1 && skipped_rs_ == 0 && bare_indent_follows()) {
              deferred_close_ = DeferredClose{open_rs_ - 1, *to};
              closes = 1;
            }
            rejoin_left_ = left_closed;
            closing_res_ += closes;
            for (; closes > 0; --closes) push_read_front(".RE");
            break;
          }
          if (skipped_rs_ > 0) {
            re_read();
            --skipped_rs_;
            break;
          }
          // The ".RE" of a block that its ".in" left closes nothing: the
          // text after it already stands outside.
          // Its text stands at the margin of the block around it, taken
          // back there when that block was left too (not while an ".RE n"
          // closes it with the rest).
          if (!left_rs_.empty() && left_rs_.back().open > open_rs_) {
            // It sets the text at this block's margin all the same.
            if (in_rs) block_indent = {block_column, block_indent.now};
            left_rs_.pop_back();
            re_read();
            if (closing_res_ == 0) {
              rejoin_left_ = false;
              back_into_left_block();
            }
            break;
          }
          // ".RE" ends the ".RS" block open around this one, with the
          // items and lists read inside it: the text after it, and a new
          // item, stand where they stood before the ".RS".
          if (!in_rs && open_rs_ > 0) return out;
          re_read();
          if (in_rs) return out;
          // A stray ".RE" in an item goes back to the margin, out of it;
          // ".in" alone then goes back to where the text stood.
          indent = {0, at_list_margin ? indent.now : body_indent.now};
          if (in_item && !item_goes_on()) return out;
          break;
        }
        case requests::Action::NoFill:
          break_para();
          advance();
          out.push_back(parse_verbatim(name == "nf", at_list_margin ? &indent : &body_indent));
          leave_body_if_short();
          break;
        case requests::Action::BlockEnd:
          // ".sp" ends the paragraph but keeps a pending "\c" font, as a
          // blank line does not.
          break_para();
          advance();
          break;
        case requests::Action::Table:
          // The table and the text after it run on in the font set before.
          end_para();
          advance();
          for (ast::Block& b : parse_tbl()) out.push_back(std::move(b));
          break;
        case requests::Action::Break: {
          advance();
          // A break with nothing on the line since the last one does
          // nothing: ".sp" / ".br" or ".br" / ".br" leave no empty line.
          auto last = std::find_if(para.rbegin(), para.rend(), [](const ast::Inline& in) { return !is_gap(in); });
          if (last != para.rend() && last->kind() != ast::Inline::Kind::LineBreak)
            para.push_back(ast::Inline::line_break());
          break;
        }
        case requests::Action::Title:
          advance();
          parse_title(args);
          break;
        case requests::Action::Synopsis:
          joined_font_.reset();
          advance();
          append_text(para, inline_::font_macro(Font::Bold, request_text(args), strings_));
          opened = true;
          break;
        case requests::Action::SynopsisEnd: advance(); break;
        case requests::Action::OptionSynopsis:
          joined_font_.reset();
          advance();
          append_text(para, inline_::option_synopsis(args, strings_));
          opened = true;
          break;
        case requests::Action::Link: {
          joined_font_.reset();
          advance();
          auto a = requests::split_args(args);
          std::string target = a.empty() ? std::string() : inline_::address(a[0], strings_);
          if (name == "MT") target = "mailto:" + target;
          if (link_label_is_plain()) {
            parse_link(std::move(target), para);
          } else {
            parse_formatted_link(std::move(target), para);
          }
          opened = true;
          break;
        }
        case requests::Action::Definition: run_definition(name, args); break;
        case requests::Action::Condition:
        case requests::Action::InputLine:
        case requests::Action::Layout:
        case requests::Action::Unknown: done = false; break;
      }
      if (done) continue;
      if (macros_.count(name)) {
        // What a page's macro prints first is its own affair: no joining.
        glue_para_ = nullptr;
        joined_font_.reset();
        call_macro(name, args);
        continue;
      }
      if (MdocStep step = mdoc_request(name, args, para, out, opened); step != MdocStep::No) {
        if (step == MdocStep::Done) continue;
        flush();
        return out;
      }
      if (requests::only_dots(name)) {
        advance();
        continue;
      }
      if (name == "in" && in_reaches_left_block(args)) {
        break_para();
        advance();
        back_into_left_block(set_out_indent_);
        continue;
      }
      // ".ft" changes the running font as "\\f" does, and ends nothing.
      running_layout(name, args);
      // An indentation set while the item's text stands at the list's
      // margin moves its text: a line short of the item's column leaves it.
      // One that sets the body's own text short of that column puts the
      // text at the list's margin in the same way.
      if (name == "in") move_indent(args, at_list_margin ? indent : body_indent);
      if (name == "in" && block_in_item && item_width_ != 0 && move_indent(args, block_indent))
        short_of_item = block_indent.now * expressions::kCell < static_cast<std::int64_t>(item_width_);
      else if (name == "in" && in_rs && !block_in_item && move_indent(args, block_indent))
        short_of_item = block_indent.now < block_column;
      // Other requests are dropped with their arguments; only those that
      // break in the formatter end the paragraph, and not when opened by
      // the no-break control character.
      if (!no_break && requests::breaks_line(name)) break_para();
      advance();
      if (name == "in") leave_body_if_short();
    }
    flush();
    return out;
  });
}

}  // namespace velorin::readers::man
