// The block structure of pages written with the document macros: title,
// sections, lists, displays and references, in the tree man pages give.
#include <algorithm>
#include <utility>

#include "core/stack.hpp"
#include "core/walk.hpp"
#include "readers/common/depth.hpp"
#include "readers/man/parser.hpp"
#include "readers/man/requests.hpp"

namespace velorin::readers::man {

namespace {

bool has_word(const std::vector<mdoc::Word>& words, std::string_view name) {
  return std::any_of(words.begin(), words.end(), [&](const mdoc::Word& w) { return !w.quoted && w.text == name; });
}

void glue_on(ast::Inlines& into, ast::Inlines more, bool glued) {
  if (more.empty()) return;
  if (!glued && !into.empty()) into.push_back(ast::Inline::space());
  for (ast::Inline& in : more) into.push_back(std::move(in));
}

bool ends_level(std::string_view name) { return name == "Sh" || name == "Ss"; }

// Lists of items without marks nested this deep still give their blocks
// to the level around them.
constexpr std::size_t kFlatItemLevels = 4;

// Whether a list's or display's options indent it: "-offset" with any
// width but "left".
bool indented(const std::vector<mdoc::Word>& options) {
  for (std::size_t k = 0; k + 1 < options.size(); ++k) {
    if (options[k].text == "-offset" && options[k + 1].text != "left") return true;
  }
  return false;
}

// A section's title as ".Sx" names it: the words joined by spaces.
std::string section_title(const std::vector<mdoc::Word>& words) {
  std::string out;
  for (const mdoc::Word& w : words) {
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

}  // namespace

bool Parser::mdoc_at(std::string_view name) {
  auto cur = current();
  if (!cur || requests::is_comment_line(*cur)) return false;
  auto parts = requests::control_parts(*cur);
  return parts && parts->name == name;
}

void Parser::mdoc_break(ast::Inlines& para, ast::Blocks& out, bool& opened) {
  flush_para(para, out, opened);
  glue_para_ = nullptr;
  joined_font_.reset();
  text_font_ = text_previous_ = inline_::Font::Roman;
}

ast::Inlines Parser::mdoc_inlines(const mdoc::Line& line) {
  ast::Inlines out;
  for (const mdoc::Piece& piece : line.pieces) {
    bool gap = piece.gap || (!piece.text.empty() && piece.text.front() == ' ');
    ast::Inlines inl = tokenize(piece.text);
    if (piece.url) {
      std::string url = inline_::address(*piece.url, strings_);
      if (inl.empty()) inl.push_back(ast::Inline::str(ast::Text(url)));
      ast::Target t;
      t.url = ast::Text(std::move(url));
      ast::Inline link = ast::Inline::link(ast::Attr{}, std::move(inl), std::move(t));
      inl.clear();
      inl.push_back(std::move(link));
    }
    glue_on(out, std::move(inl), !gap);
  }
  return out;
}

std::string Parser::mdoc_flat(const mdoc::Line& line) {
  std::string out;
  for (const mdoc::Piece& piece : line.pieces) {
    if (piece.gap) out += ' ';
    out += inline_::flatten(piece.text, strings_);
  }
  return out;
}

void Parser::mdoc_append(const mdoc::Line& line, ast::Inlines& para, bool& opened) {
  ast::Inlines inl = mdoc_inlines(line);
  // Closing punctuation or a closer at the head of the line joins the
  // text before it, and an opener at its end the text after it.
  if (line.glue_before && !para.empty() && !inl.empty()) {
    glue_para_ = &para;
    glue_size_ = para.size();
    glue_space_ = false;
  }
  append_joined(para, std::move(inl), line.glue_after ? "\\c" : "");
  opened = true;
}

Parser::MdocStep Parser::mdoc_request(const std::string& name, const std::string& args, ast::Inlines& para,
                                      ast::Blocks& out, bool& opened) {
  if (name == "Dd") {
    mdoc_page_.link_sections = heading_ids_.style != IdStyle::Off;
    mdoc_ = true;
    advance();
    // The page's own definitions, read before this line, stand.
    for (const mdoc::PredefinedString& s : mdoc::predefined_strings())
      strings_.table.emplace(std::string(s.name), std::string(s.value));
    std::string date = joined_args(args);
    // A revision keyword's wrapping is no part of the date.
    if (date.starts_with("$Mdocdate: ") && date.ends_with(" $")) date = date.substr(11, date.size() - 13);
    if (!date.empty()) meta_.insert(ast::Text("date"), ast::MetaValue::inlines(tokenize(date)));
    return MdocStep::Done;
  }
  if (!mdoc_ || name.empty()) return MdocStep::No;
  // Other capitalised names are macros of the set this reader does not
  // know: their words are kept. Roff requests are left to the man reader.
  bool known = mdoc::is_known(name);
  if (!known && (requests::find_request(name) || !((name[0] >= 'A' && name[0] <= 'Z') || name[0] == '%')))
    return MdocStep::No;
  if (ends_level(name) && (mdoc_lists_ > 0 || mdoc_displays_ > 0)) return MdocStep::End;
  if ((name == "It" || name == "El") && mdoc_skipped_lists_ == 0 && mdoc_lists_ > 0) return MdocStep::End;
  if (name == "Ed" && !mdoc_open_displays_.empty() && mdoc_open_displays_.back()) return MdocStep::End;
  advance();
  std::vector<mdoc::Word> words = mdoc::split_words(args);
  if (name != "Dl") dl_out_ = nullptr;
  if (name == "Dt") {
    std::vector<std::string> a = requests::split_args(args);
    if (!a.empty() && !a[0].empty()) meta_.insert(ast::Text("title"), ast::MetaValue::inlines(tokenize(a[0])));
    if (a.size() > 1 && !a[1].empty()) {
      meta_.insert(ast::Text("section"), ast::MetaValue::inlines(tokenize(a[1])));
      std::string_view volume = mdoc::volume_of(a[1]);
      if (!volume.empty()) meta_.insert(ast::Text("header"), ast::MetaValue::inlines(tokenize(volume)));
    }
  } else if (name == "Os") {
    std::string footer = joined_args(args);
    if (!footer.empty()) meta_.insert(ast::Text("footer"), ast::MetaValue::inlines(tokenize(footer)));
  } else if (ends_level(name)) {
    // A section ends the displays left open before it.
    mdoc_open_displays_.clear();
    mdoc_break(para, out, opened);
    ast::Inlines inl = mdoc_inlines(mdoc::render("No", words, mdoc_page_));
    mdoc_page_.synopsis = name == "Sh" && args == "SYNOPSIS";
    mdoc_page_.library = name == "Sh" && args == "LIBRARY";
    ast::Attr attr;
    attr.identifier = ast::Text(heading_ids_.identifier_for(inl));
    section_ids_.emplace(section_title(words), attr.identifier.view());
    out.push_back(ast::Block::header(name == "Sh" ? 1 : 2, std::move(attr), std::move(inl)));
  } else if (name == "Pp" || name == "Lp") {
    mdoc_break(para, out, opened);
  } else if (name == "Bl") {
    mdoc_break(para, out, opened);
    for (ast::Block& b : mdoc_list(args)) out.push_back(std::move(b));
  } else if (name == "Bd") {
    mdoc_break(para, out, opened);
    for (ast::Block& b : mdoc_display(args)) out.push_back(std::move(b));
  } else if (name == "Dl" || name == "D1") {
    mdoc_break(para, out, opened);
    mdoc::Line line = mdoc::render("No", words, mdoc_page_);
    if (name == "D1") {
      out.push_back(ast::Block::block_quote({ast::Block::para(mdoc_inlines(line))}));
    } else if (auto* code = dl_out_ == &out && dl_size_ == out.size() ? out.back().get_if<ast::Block::CodeBlock>()
                                                                        : nullptr) {
      // Lines of one-line displays in a row are one block.
      code->text.append("\n");
      code->text.append(mdoc_flat(line));
    } else {
      out.push_back(ast::Block::code_block(ast::Attr{}, ast::Text(mdoc_flat(line))));
    }
    dl_out_ = &out;
    dl_size_ = out.size();
  } else if (name == "Rs") {
    mdoc::Line line;
    line.pieces.push_back({mdoc_reference(), std::nullopt, false});
    mdoc_append(line, para, opened);
  } else if (name == "It" || name == "El") {
    // Items of a list too deep to build are read as paragraphs.
    if (name == "El") {
      if (mdoc_skipped_lists_ > 0) --mdoc_skipped_lists_;
    } else {
      mdoc_break(para, out, opened);
      mdoc_append(mdoc::render("No", words, mdoc_page_), para, opened);
    }
  } else if (name == "Ed") {
    if (!mdoc_open_displays_.empty()) {
      mdoc_open_displays_.pop_back();
      mdoc_break(para, out, opened);
    }
  } else if (name == "Bf" || name == "Ef") {
    // A font block: its text lines are set in the font, up to ".Ef".
    std::string_view f = name == "Bf" && !words.empty() ? std::string_view(words[0].text) : "";
    using inline_::Font;
    text_font_ = f == "-emphasis" || f == "Em"  ? Font::Italic
                 : f == "-symbolic" || f == "Sy" ? Font::Bold
                 : f == "-literal" || f == "Li"  ? Font::Code
                                                 : Font::Roman;
    text_previous_ = Font::Roman;
  } else if (name == "Re" || name == "Bk" || name == "Ek" || name == "Db" || name == "Tg" ||
             name == "Hf") {
    // Ends without a beginning, and layout that prints nothing.
  } else {
    // Each name, function head and include of a synopsis stands on a
    // line of its own.
    if (mdoc_page_.synopsis && !para.empty() &&
        (name == "Nm" || name == "Ft" || name == "Fd" || name == "In" ||
         ((name == "Fn" || name == "Fo") && !mdoc_page_.after_type)))
      mdoc_break(para, out, opened);
    // In the LIBRARY section each library stands on a line of its own.
    if (name == "Lb" && mdoc_page_.library && !para.empty() && para.back().kind() != ast::Inline::Kind::LineBreak)
      para.push_back(ast::Inline::line_break());
    mdoc_page_.after_type = name == "Ft";
    // With spacing off, a macro line runs on from the one before it when
    // that one too began with spacing off (not from the ".Sm" line).
    bool run_on = !mdoc_page_.spacing;
    mdoc::Line line = mdoc::render(name, words, mdoc_page_);
    if (run_on && mdoc_page_.run_on) line.glue_before = true;
    mdoc_page_.run_on = run_on;
    mdoc_append(line, para, opened);
  }
  return MdocStep::Done;
}

ast::Inlines Parser::mdoc_term(const std::vector<mdoc::Word>& words) {
  mdoc::Line head = mdoc::render("No", words, mdoc_page_);
  ast::Inlines term = mdoc_inlines(head);
  if (!has_word(words, "Xo") || has_word(words, "Xc")) return term;
  bool glue = head.glue_after;
  while (auto cur = current_past_comments()) {
    auto parts = requests::control_parts(*cur);
    if (!parts) {
      std::string text(*cur);
      advance();
      glue_on(term, tokenize(text), glue);
      glue = false;
      continue;
    }
    std::string name(parts->name);
    if (name == "Xc") {
      advance();
      break;
    }
    if (name == "It" || name == "El" || ends_level(name)) break;
    std::vector<mdoc::Word> ws = mdoc::split_words(parts->args);
    advance();
    // A tag for searching prints nothing.
    if (!mdoc::is_known(name) || name == "Tg") continue;
    // With spacing off a line runs on from one that began so, as in text.
    bool run_on = !mdoc_page_.spacing;
    mdoc::Line line = mdoc::render(name, ws, mdoc_page_);
    if (run_on && mdoc_page_.run_on) line.glue_before = true;
    mdoc_page_.run_on = run_on;
    glue_on(term, mdoc_inlines(line), glue || line.glue_before);
    glue = line.glue_after;
    if (has_word(ws, "Xc")) break;
  }
  return term;
}

ast::Blocks Parser::mdoc_list(std::string_view args) {
  std::vector<mdoc::Word> options = mdoc::split_words(args);
  // Items: an "-item" list, whose items have no mark; their blocks stand
  // one after another, as groff sets them.
  enum class Kind : std::uint8_t { Definitions, Bullets, Numbers, Columns, Items };
  Kind kind = Kind::Definitions;
  // A diagnostics list sets its item heads in bold.
  bool diagnostics = has_word(options, "-diag");
  for (const mdoc::Word& w : options) {
    if (w.text == "-bullet" || w.text == "-dash" || w.text == "-hyphen") kind = Kind::Bullets;
    else if (w.text == "-item") kind = Kind::Items;
    else if (w.text == "-enum") kind = Kind::Numbers;
    else if (w.text == "-column") kind = Kind::Columns;
    else continue;
    break;
  }
  if (depth_ >= depth::kMaxNesting) {
    ++mdoc_skipped_lists_;
    return {};
  }
  return core::stack::ensure_writer_stack([&]() -> ast::Blocks {
    depth::Level level(depth_);
    ++mdoc_lists_;
    struct ItemLevel {
      std::size_t& open;
      bool on;
      ItemLevel(std::size_t& o, bool b) : open(o), on(b) {}
      ~ItemLevel() {
        if (on) --open;
      }
    };
    // Counted open while its items are read, itself included.
    ItemLevel item_level(mdoc_item_lists_, kind == Kind::Items);
    if (kind == Kind::Items) ++mdoc_item_lists_;
    ast::Blocks result;
    std::vector<ast::Blocks> items;
    std::vector<ast::DefinitionItem> definitions;
    std::vector<ast::Row> rows;
    std::size_t columns = 0;
    // Where the blocks read after an item's head go: its body, its last
    // cell, or before the list when no item has begun.
    auto body_of = [&]() -> ast::Blocks& {
      if (kind == Kind::Definitions && !definitions.empty()) {
        auto& d = definitions.back().definitions;
        if (d.empty()) d.emplace_back();
        return d.back();
      }
      if (kind == Kind::Columns && !rows.empty() && !rows.back().cells.empty()) return rows.back().cells.back().content;
      if ((kind == Kind::Bullets || kind == Kind::Numbers || kind == Kind::Items) && !items.empty()) return items.back();
      return result;
    };
    while (auto cur = current_past_comments()) {
      auto parts = requests::control_parts(*cur);
      std::string_view name = parts ? parts->name : std::string_view();
      if (name == "El") {
        advance();
        break;
      }
      if (ends_level(name)) break;
      if (name == "It") {
        std::vector<mdoc::Word> words = mdoc::split_words(parts->args);
        advance();
        if (kind == Kind::Columns) {
          ast::Row row;
          std::vector<mdoc::Word> cell;
          auto close_cell = [&] {
            ast::Cell c;
            ast::Inlines inl = mdoc_inlines(mdoc::render("No", cell, mdoc_page_));
            if (!inl.empty()) c.content.push_back(ast::Block::plain(std::move(inl)));
            row.cells.push_back(std::move(c));
            cell.clear();
          };
          for (mdoc::Word& w : words) {
            if (!w.quoted && w.text == "Ta") {
              close_cell();
              continue;
            }
            if (w.tab && !cell.empty()) close_cell();
            cell.push_back(std::move(w));
          }
          close_cell();
          columns = std::max(columns, row.cells.size());
          rows.push_back(std::move(row));
        } else if (kind == Kind::Definitions) {
          ast::DefinitionItem item;
          item.term = mdoc_term(words);
          if (diagnostics && !item.term.empty()) {
            ast::Inlines head;
            head.push_back(ast::Inline::strong(std::move(item.term)));
            item.term = std::move(head);
          }
          definitions.push_back(std::move(item));
        } else {
          items.emplace_back();
        }
      }
      // The item's body (or what stands before the first item); a line it
      // cannot take ends the list.
      std::size_t at = pos_, queued = pending_.size(), offset = offset_;
      ast::Blocks body = parse_blocks(false, false);
      ast::Blocks& into = body_of();
      for (ast::Block& b : body) into.push_back(std::move(b));
      if (name != "It" && pos_ == at && pending_.size() == queued && offset_ == offset) break;
    }
    --mdoc_lists_;
    switch (kind) {
      case Kind::Definitions:
        if (!definitions.empty()) result.push_back(ast::Block::definition_list(std::move(definitions)));
        break;
      case Kind::Bullets:
        if (!items.empty()) result.push_back(ast::Block::bullet_list(std::move(items)));
        break;
      case Kind::Items: {
        ast::Blocks flat;
        for (ast::Blocks& item : items) {
          for (ast::Block& b : item) flat.push_back(std::move(b));
        }
        // An indented one reads as an indented display does; past a few
        // levels of such lists one division holds them, so that no block
        // is moved up through every level of a deep nest.
        if (flat.empty()) break;
        if (indented(options)) {
          result.push_back(ast::Block::block_quote(std::move(flat)));
        } else if (mdoc_item_lists_ <= kFlatItemLevels) {
          for (ast::Block& b : flat) result.push_back(std::move(b));
        } else {
          result.push_back(ast::Block::div(ast::Attr{}, std::move(flat)));
        }
        break;
      }
      case Kind::Numbers:
        if (!items.empty()) {
          ast::ListAttributes attrs;
          attrs.style = ast::ListNumberStyle::Decimal;
          attrs.delim = ast::ListNumberDelim::Period;
          result.push_back(ast::Block::ordered_list(attrs, std::move(items)));
        }
        break;
      case Kind::Columns:
        if (!rows.empty()) {
          ast::Table t;
          for (ast::Row& r : rows) r.cells.resize(columns);
          t.colspecs.assign(columns, ast::ColSpec{ast::Alignment::AlignDefault, ast::ColWidth::default_width()});
          ast::TableBody body;
          body.body = std::move(rows);
          t.bodies.push_back(std::move(body));
          result.push_back(ast::Block::table(std::move(t)));
        }
        break;
    }
    return result;
  });
}

ast::Blocks Parser::mdoc_display(std::string_view args) {
  std::vector<mdoc::Word> options = mdoc::split_words(args);
  bool literal = has_word(options, "-literal") || has_word(options, "-unfilled");
  bool offset = indented(options);
  ast::Blocks out;
  if (!literal && (!offset || depth_ >= depth::kMaxNesting)) {
    // A display at the margin adds no structure: its text runs on in the
    // blocks around it, and no nested loop copies them up level by level.
    mdoc_open_displays_.push_back(false);
    return out;
  }
  if (!literal) {
    std::size_t at = mdoc_open_displays_.size();
    mdoc_open_displays_.push_back(true);
    ++mdoc_displays_;
    ast::Blocks inner = parse_blocks(false, false);
    --mdoc_displays_;
    mdoc_open_displays_.resize(at);
    if (mdoc_at("Ed")) advance();
    if (!inner.empty()) out.push_back(ast::Block::block_quote(std::move(inner)));
    return out;
  }
  // Lines as written, the macros among them printed as their text.
  std::string text;
  bool first = true;
  auto add = [&](std::string_view line) {
    if (!first) text += '\n';
    text += line;
    first = false;
  };
  // Lists opened inside the display, and the head of the item now open,
  // which the item's first text line follows on the same line.
  std::size_t lists = 0;
  std::string head;
  auto flush_head = [&] {
    if (!head.empty()) add(head);
    head.clear();
  };
  while (auto cur = current()) {
    auto parts = requests::control_parts(*cur);
    if (!parts) {
      std::string raw(*cur);
      advance();
      std::string line = inline_::flatten(raw, strings_);
      if (!head.empty()) line = std::exchange(head, {}) + (line.empty() ? "" : " ") + line;
      add(line);
      continue;
    }
    if (requests::is_comment_line(*cur)) {
      advance();
      continue;
    }
    std::string name(parts->name);
    if (name == "Ed") {
      advance();
      break;
    }
    if (ends_level(name) || ((name == "It" || name == "El") && lists == 0 && mdoc_lists_ > 0)) break;
    if (requests::action_of(name) == requests::Action::Condition) {
      conditional(parts->name, parts->args);
      continue;
    }
    std::string a(parts->args);
    if (run_definition(name, a)) continue;
    advance();
    flush_head();
    if (name == "Pp" || name == "Lp" || name == "sp") {
      add("");
    } else if (name == "Bl" || name == "El") {
      if (name == "Bl") ++lists;
      else if (lists > 0) --lists;
    } else if (name == "It") {
      head = mdoc_flat(mdoc::render("No", mdoc::split_words(a), mdoc_page_));
    } else if (name == "Rs") {
      std::string ref = mdoc_reference();
      if (!ref.empty()) add(inline_::flatten(ref, strings_));
    } else if (mdoc::is_known(name) && name != "Bd") {
      // A macro that prints nothing ("Re", "Bf", "Bk"...) adds no line.
      std::string line = mdoc_flat(mdoc::render(name, mdoc::split_words(a), mdoc_page_));
      if (!line.empty()) add(line);
    }
  }
  flush_head();
  out.push_back(ast::Block::code_block(ast::Attr{}, ast::Text(text)));
  return out;
}

std::string Parser::mdoc_table_line(std::string_view line) {
  auto parts = requests::control_parts(line);
  if (!parts || requests::is_comment_line(line)) return std::string(line);
  std::string name(parts->name);
  if (!mdoc::is_known(name) || name == "Bl" || name == "Bd" || name == "Rs") return std::string(line);
  std::string out = "\\&";
  for (const mdoc::Piece& piece : mdoc::render(name, mdoc::split_words(parts->args), mdoc_page_).pieces) {
    if (piece.gap) out += ' ';
    out += piece.text;
  }
  return out;
}

std::string Parser::mdoc_reference() {
  mdoc::Reference ref;
  while (auto cur = current_past_comments()) {
    auto parts = requests::control_parts(*cur);
    if (!parts) {
      ref.fields.emplace_back('O', std::string(*cur));
      advance();
      continue;
    }
    std::string_view name = parts->name;
    if (name == "Re") {
      advance();
      break;
    }
    if (ends_level(name) || name == "It" || name == "El") break;
    if (name.size() == 2 && name[0] == '%') {
      std::string text = joined_args(parts->args);
      if (name[1] == 'A') ref.authors.push_back(std::move(text));
      else ref.fields.emplace_back(name[1], std::move(text));
    }
    advance();
  }
  return mdoc::reference_text(ref);
}

}  // namespace velorin::readers::man

namespace velorin::readers::man {

namespace {

using SectionIds = std::map<std::string, std::string, std::less<>>;

// Points each section link at its heading's identifier; a link to a title
// no heading took (one inside a skipped condition or an unused macro)
// gives its words back as text.
class SectionLinks : public core::walk::ListVisitor {
 public:
  explicit SectionLinks(const SectionIds& ids) : ids_(ids) {}

  void inlines(ast::Inlines& inlines) {
    core::walk::splice_words(inlines, [&](ast::Inline& in) -> ast::Inlines* {
      return resolve(in) ? nullptr : &in.as<ast::Inline::Link>().content;
    });
  }

 private:
  // Points a section link at its heading; false for one no heading took.
  // Most elements are no link: that test stays in the scan's loop.
  [[gnu::always_inline]] bool resolve(ast::Inline& in) const {
    return in.kind() != ast::Inline::Kind::Link || resolve(in.as<ast::Inline::Link>());
  }

  bool resolve(ast::Inline::Link& link) const {
    std::string_view url = link.target->url.view();
    if (!url.starts_with(mdoc::kSectionMarker)) return true;
    auto it = ids_.find(url.substr(mdoc::kSectionMarker.size()));
    if (it == ids_.end()) return false;
    link.target->url = ast::Text("#" + it->second);
    return true;
  }

  const SectionIds& ids_;
};

}  // namespace

void Parser::point_section_links(ast::Blocks& blocks) {
  if (mdoc_page_.section_links == 0) return;
  SectionLinks links(section_ids_);
  core::walk::walk_lists(blocks, links);
}

}  // namespace velorin::readers::man
