// Titles, list items, no-fill blocks, links and table regions: the
// constructs that read their own run of lines.
#include "core/stack.hpp"
#include "readers/common/inline_text.hpp"
#include "readers/man/lists.hpp"
#include "readers/common/depth.hpp"
#include "readers/man/parser.hpp"
#include "readers/man/requests.hpp"
#include "readers/man/tables.hpp"

namespace velorin::readers::man {

void Parser::parse_title(std::string_view args) {
  static constexpr std::string_view kKeys[] = {"title", "section", "date", "footer", "header"};
  std::vector<std::string> a = requests::split_args(args);
  for (std::size_t i = 0; i < a.size() && i < std::size(kKeys); ++i) {
    if (a[i].empty()) continue;
    meta_.insert(ast::Text(kKeys[i]), ast::MetaValue::inlines(tokenize(a[i])));
  }
}

ast::Inlines Parser::read_term() {
  bool skipped = false;
  while (true) {
    // After a layout request, another request is left to the item's body.
    if (skipped && current_is_other_request()) return {};
    // A condition before the term is run: what it yields may be the term.
    if (auto cur = current(); cur && !requests::is_comment_line(*cur)) {
      auto p = requests::control_parts(*cur);
      if (p && requests::action_of(p->name) == requests::Action::Condition) {
        conditional(p->name, p->args);
        continue;
      }
    }
    auto line = take_line();
    if (!line) return {};
    if (requests::is_comment_line(*line)) continue;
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
    if (r && r->action == requests::Action::Font) {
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
    if (r && r->layout) {
      skipped = true;
      continue;
    }
    return tokenize(parts->args);
  }
}

bool Parser::current_is_other_request() const {
  auto line = current();
  if (!line || requests::is_comment_line(*line)) return false;
  auto parts = requests::control_parts(*line);
  if (!parts) return false;
  const requests::Request* r = requests::find_request(parts->name);
  return !r || (r->action != requests::Action::Font && r->action != requests::Action::Alternating && !r->layout);
}

ast::Blocks Parser::parse_list() {
  return core::stack::ensure_writer_stack([&]() -> ast::Blocks {
    depth::Level level(depth_);
    ast::Blocks result;
    lists::Pending open(result);
    while (true) {
      auto line = current();
      if (!line) break;
      auto parts = requests::control_parts(*line);
      if (!parts) break;
      if (requests::is_comment_line(*line)) {
        advance();
        continue;
      }
      if (parts->name == "TP") {
        advance();
        ast::Inlines term = read_term();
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
        ast::Blocks body = parse_blocks(false, true);
        if (!body.empty()) {
          open.push_definition(std::move(term), std::move(body));
          continue;
        }
        ast::Blocks nested = depth_ < depth::kMaxNesting ? parse_list() : ast::Blocks{};
        if (!nested.empty()) {
          open.push_definition(std::move(term), std::move(nested));
        } else {
          open.flush();
          result.push_back(ast::Block::para(std::move(term)));
        }
        continue;
      }
      if (parts->name == "IP") {
        std::vector<std::string> args = requests::split_args(parts->args);
        advance();
        joined_font_.reset();
        text_font_ = text_previous_ = inline_::Font::Roman;
        if (args.empty()) {
          open.flush();
          ast::Blocks body = parse_blocks(false, true);
          if (!body.empty()) result.push_back(ast::Block::block_quote(std::move(body)));
          continue;
        }
        std::string mark = inline_::flatten(args[0], strings_);
        lists::Mark kind = lists::classify_mark(mark);
        ast::Blocks body = parse_blocks(false, true);
        if (body.empty()) body.push_back(ast::Block::para({}));
        if (std::holds_alternative<lists::MarkBullet>(kind)) {
          open.push_bullet(std::move(body));
        } else if (auto* o = std::get_if<lists::MarkOrdered>(&kind)) {
          open.push_ordered(o->attrs, std::move(body));
        } else {
          // The term keeps its fonts: "\fB-a\fR" is a bold option.
          open.push_definition(tokenize(args[0]), std::move(body));
        }
        continue;
      }
      break;
    }
    open.flush();
    return result;
  });
}

ast::Block Parser::parse_verbatim(bool carry_font) {
  inline_::Font font = text_font_, previous = text_previous_;
  std::string text;
  bool first = true;
  bool join = false;  // the last line ended in "\c": the next one continues it
  // `source` is the line's raw text, whose ending decides a join.
  auto add = [&](std::string_view line, std::string_view source) {
    if (!first && !join) text += '\n';
    text += line;
    first = false;
    join = ends_in_join(source);
  };
  while (auto line = current()) {
    auto parts = requests::control_parts(*line);
    if (!parts) {
      std::string raw(*line);
      std::string flat = inline_::flatten_carried(raw, font, previous, strings_);
      advance();
      add(flat, raw);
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
      // The alternating requests glue their pieces: ‹.BI "RND" request› is
      // one word, as in running text.
      std::string text;
      if (action == requests::Action::Font) {
        text = joined_args(parts->args);
      } else {
        for (const std::string& a : requests::split_args(parts->args)) text += a;
      }
      std::string flat = inline_::flatten(text, strings_);
      advance();
      add(flat, text);
      continue;
    }
    if (name == "fi" || name == "EE") {
      advance();
      break;
    }
    // An item's mark is printed in no-fill text as well.
    if (name == "IP") {
      std::vector<std::string> args = requests::split_args(parts->args);
      std::string mark = args.empty() ? std::string() : inline_::flatten(args[0], strings_);
      advance();
      if (!mark.empty()) add(mark, mark);
      continue;
    }
    // A paragraph or a space in no-fill text is an empty line between
    // the lines around it.
    if (action == requests::Action::Paragraph || name == "sp") {
      // ".sp 0" and a move back up (".sp -1") add no line.
      std::string_view amount = parts->args;
      while (!amount.empty() && requests::is_blank(amount.front())) amount.remove_prefix(1);
      bool none = name == "sp" && !amount.empty() &&
                  (amount.front() == '-' || amount.find_first_not_of("0.uvn") == std::string_view::npos);
      advance();
      if (!first && !none) add("", "");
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
    advance();
  }
  if (carry_font) {
    text_font_ = font;
    text_previous_ = previous;
  }
  return ast::Block::code_block(ast::Attr{}, ast::Text(text));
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
  while (auto line = current()) {
    if (requests::is_comment_line(*line)) {
      advance();
      continue;
    }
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
    region.emplace_back(*line);
    advance();
  }
  ast::Blocks out;
  if (auto b = tables::build_tbl(region, padding_, strings_)) out.push_back(std::move(*b));
  return out;
}

}  // namespace velorin::readers::man
